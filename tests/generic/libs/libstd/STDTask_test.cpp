/*
 * Checks how STDTask::execute drives a task: prebody, body and postbody run once in that order,
 * the way body ends picks the final state, and postbody sees that state. RecordingTask logs each
 * hook with the state it saw and runs work given by the test, so cases can fail, stop, throw or
 * cancel from inside. Further tests cover cancel before, during and after a run, and the stop
 * request that cancel puts on the running thread, which the run withdraws. The last test covers
 * the abort when postbody throws.
 */
#include "libstd/STDTask.h"

#include "event_test_support.h"
#include "libstd/STDThread.h"
#include "libstd/threads.h"
#include "test_support.h"

#include <csignal>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace libstd;

namespace {

// A task whose hooks are given by the test and whose calls are recorded.
class RecordingTask : public STDTask {
public:
    explicit RecordingTask(std::function<void(RecordingTask &)> work = {}) : _work(std::move(work)) {}

    // Hook calls in order; the prebody and postbody entries carry the name of the state the task
    // had at that moment.
    std::vector<std::string> calls;

protected:
    void prebody() override { calls.push_back("prebody " + state_name(state())); }
    void body() override
    {
        calls.push_back("body");
        // The work gets the task itself, so it can cancel its own task from inside body.
        if (_work) _work(*this);
    }
    void postbody() override { calls.push_back("postbody " + state_name(state())); }

private:
    std::function<void(RecordingTask &)> _work;
};

struct EndingCase {
    const char *name;
    std::function<void()> work;
    int32_t state;
    bool passed_on;  // the exception reaches the caller of execute
};

}  // namespace

TEST(STDTask, EveryEndingOfTheWorkBecomesAState)
{
    initialize();
    // Failure and stop exceptions are absorbed into a state; any other exception, including a
    // plain STDException, sets exception and is rethrown from execute.
    const EndingCase cases[] = {
        {"returns", [] {}, STDTask::finished, false},
        {"fails", [] { throw STDTaskFailedException("Expected failure."); }, STDTask::failed, false},
        {"stops", [] { throw STDThreadStopException(); }, STDTask::stopped, false},
        {"throws", [] { throw std::runtime_error("boom"); }, STDTask::exception, true},
        {"throws an STDException", [] { throw STDException("Other."); }, STDTask::exception, true},
    };
    for (const EndingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh task per case, so each one starts queued with an empty call log.
        RecordingTask task([&c](RecordingTask &) { c.work(); });
        EXPECT_EQ(task.state(), STDTask::queued);
        bool passed_on = false;
        try {
            task.execute();
        } catch (...) {
            passed_on = true;
        }
        EXPECT_EQ(passed_on, c.passed_on);
        EXPECT_EQ(STDTask::state_name(task.state()), STDTask::state_name(c.state));
        // postbody runs after the state is final, however the work ended.
        EXPECT_EQ(task.calls, (std::vector<std::string>{"prebody running", "body",
                                                        "postbody " + STDTask::state_name(c.state)}));
        // An absorbed stop exception must leave no stop request pending on the calling thread.
        EXPECT_FALSE(STDThread::current()->stop_requested());
    }
}

TEST(STDTask, RunsAtMostOnceAndNeverAfterCancel)
{
    initialize();
    RecordingTask done;
    done.execute();
    // The second execute does nothing: the log keeps only the three entries of the first run.
    done.execute();
    EXPECT_EQ(done.calls.size(), 3u);
    // Cancel after the run has ended leaves the final state untouched.
    done.cancel();
    EXPECT_EQ(done.state(), STDTask::finished);

    RecordingTask cancelled;
    cancelled.cancel();
    EXPECT_EQ(cancelled.state(), STDTask::cancelled);
    cancelled.execute();
    EXPECT_EQ(cancelled.state(), STDTask::cancelled);
    EXPECT_TRUE(cancelled.calls.empty());
}

TEST(STDTask, StateNames)
{
    const std::vector<std::string> names = {"queued",  "running", "finished",  "failed", "exception",
                                            "stopped", "stopping", "cancelled", "unknown"};
    // States 0 to 7 have names; 8 and any negative value fall back to unknown.
    for (int32_t state = 0; state < 9; ++state) EXPECT_EQ(STDTask::state_name(state), names[state]);
    EXPECT_EQ(STDTask::state_name(-1), "unknown");
}

TEST(STDTask, CancelledAtAStopPointEndsStoppedAndWithdrawsTheRequest)
{
    initialize();
    std::promise<void> waiting;
    std::promise<void> go_on;
    // The task is reference counted: add_ref keeps it alive while both threads use it, and release
    // at the end gives that reference up.
    auto *task = new RecordingTask([&](RecordingTask &) {
        libstdtest::ConditionWakeable waiter;
        // waiting is set only once the worker blocks in the wakeable, so cancel arrives while the
        // task is running.
        waiter.wait([&waiting] { waiting.set_value(); });
        go_on.get_future().wait();
        // The stop request added by cancel makes this stop point throw, which ends the task
        // stopped.
        STDThread::check_stop();
    });
    task->add_ref();
    std::string after;
    std::future<void> done = eventtest::FunctionThread::launch([&] {
        task->execute();
        after = STDThread::current()->stop_requested() ? "stop pending" : "no stop pending";
    });
    waiting.get_future().wait();
    // Cancelling a running task moves it to stopping and puts a stop request on the thread running
    // it.
    task->cancel();
    EXPECT_EQ(task->state(), STDTask::stopping);
    task->cancel();  // a second cancel adds no second request
    go_on.set_value();
    done.get();
    EXPECT_EQ(task->state(), STDTask::stopped);
    // execute withdraws the request its cancel added, even though the task ended stopped.
    EXPECT_EQ(after, "no stop pending");
    task->release();
}

TEST(STDTask, CancelledWhileRunningButReturningEndsFinished)
{
    initialize();
    // A library thread has its stop request withdrawn; a thread the library
    // did not start has no thread object to take one, and cancel copes.
    for (bool library_thread : {true, false}) {
        SCOPED_TRACE(library_thread ? "library thread" : "foreign thread");
        std::promise<void> running;
        std::promise<void> cancelled;
        RecordingTask task([&](RecordingTask &) {
            running.set_value();
            cancelled.get_future().wait();
        });
        std::string after = "no thread object";
        const auto run = [&] {
            task.execute();  // reaches its own stop point without throwing
            if (STDThread *thread = STDThread::current())
                after = thread->stop_requested() ? "stop pending" : "no stop pending";
        };
        std::future<void> done;
        std::thread foreign;
        if (library_thread)
            done = eventtest::FunctionThread::launch(run);
        else
            foreign = std::thread(run);
        running.get_future().wait();
        task.cancel();
        EXPECT_EQ(task.state(), STDTask::stopping);
        cancelled.set_value();
        if (library_thread)
            done.get();
        else
            foreign.join();
        EXPECT_EQ(task.state(), STDTask::finished);
        // On a thread started outside the library current() is null, so after keeps its default.
        EXPECT_EQ(after, library_thread ? "no stop pending" : "no thread object");
    }
}

TEST(STDTask, AHookMayCancelItsOwnTask)
{
    initialize();
    std::vector<std::string> seen;
    RecordingTask task([&seen](RecordingTask &self) {
        // Cancelling from inside body gives stopping and a pending stop on this very thread; since
        // body then returns, the task ends finished and the request is withdrawn.
        self.cancel();
        seen.push_back(STDTask::state_name(self.state()));
        seen.push_back(STDThread::current()->stop_requested() ? "stop pending" : "no stop");
    });
    task.execute();
    EXPECT_EQ(seen, (std::vector<std::string>{"stopping", "stop pending"}));
    EXPECT_EQ(task.state(), STDTask::finished);
    EXPECT_FALSE(STDThread::current()->stop_requested());
}

TEST(STDTask, AStopRequestedBySomebodyElseEndsExecuteAfterTheWork)
{
    initialize();
    RecordingTask task;
    // One stop request that no cancel made: execute runs all three hooks and ends finished, yet
    // throws the stop exception; request_stop(-1) withdraws the request afterwards.
    STDThread::current()->request_stop(1);
    EXPECT_THROW(task.execute(), STDThreadStopException);
    STDThread::current()->request_stop(-1);
    EXPECT_EQ(task.state(), STDTask::finished);
    EXPECT_EQ(task.calls.size(), 3u);
}

TEST(STDTaskDeathTest, AnExceptionFromPostbodyIsFatal)
{
    class ThrowingPostbody : public STDTask {
    public:
        explicit ThrowingPostbody(bool standard) : _standard(standard) {}

    protected:
        void postbody() override
        {
            if (_standard) throw std::runtime_error("cleanup failed");
            throw 42;
        }

    private:
        bool _standard;
    };
    // Either kind of exception prints this fatal line; only a standard one adds its what() text.
    const std::string report = "fatal: (internal) Uncaught exception in STDTask::postbody()\n";
    // EXPECT_EXIT runs the statement in a child process, so the abort does not end the test
    // binary.
    EXPECT_EXIT(ThrowingPostbody(true).execute(), testing::KilledBySignal(SIGABRT),
                libstdtest::exactly(report + "cleanup failed\n"));
    EXPECT_EXIT(ThrowingPostbody(false).execute(), testing::KilledBySignal(SIGABRT),
                libstdtest::exactly(report));
}
