/*
 * Tests of STDEventLoop with its sources, tasks and timers, plus STDObject identities. Probe,
 * RecordingFDSource and IterationCounter are sources whose hooks record or steer what the loop
 * calls, and FunctionTask wraps a lambda as a queued task. Per the file's own comments, an
 * iteration dispatches in two passes: first sources whose prepare answers true, then those whose
 * check answers true. Sources come in address order, which in_address_order reproduces so a test
 * can pick which of two comes first. Cross-thread tests run a loop on another thread, get its
 * pointers back through a promise and wait for iterations with IterationCounter.
 */
#include "libstd/STDEventLoop.h"

#include "event_test_support.h"
#include "libstd/STDObject.h"
#include "libstd/STDTask.h"
#include "libstd/threads.h"
#include "test_support.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace libstd;
using eventtest::DescriptorPair;

namespace {

// A source whose hooks are given by the test.  Without a prepare hook it
// asks for no wait and is dispatched in pass 2 (check() answers true), so
// that an iteration never blocks.
class Probe : public STDEventSource {
public:
    // Hooks set by each test; when empty, the defaults in prepare and dispatch apply.
    std::function<bool(int64_t &)> on_prepare;
    std::function<void()> on_dispatch;
    int dispatches = 0;
    // Points at a counter the test owns, so a deletion made by the loop can still be counted after
    // the object is gone.
    int *deletions = nullptr;

    ~Probe() override
    {
        if (deletions != nullptr) ++*deletions;
    }
    bool prepare(int64_t &timeout) override
    {
        if (on_prepare) return on_prepare(timeout);
        // A zero timeout keeps the poll from blocking; answering false leaves the source for pass
        // 2.
        timeout = 0;
        return false;
    }
    void dispatch() override
    {
        ++dispatches;
        // A copy: the hook may delete this source, and its own copy with it.
        if (std::function<void()> hook = on_dispatch) hook();
    }
};

// Dispatched in pass 1 (prepare answers true) or in pass 2.
enum class Pass { one, two };

void dispatch_in(Probe &probe, Pass pass)
{
    // Pass two needs no hook, because the default prepare already leaves the source for pass 2.
    if (pass == Pass::one)
        probe.on_prepare = [](int64_t &timeout) {
            timeout = 0;
            return true;
        };
}

// Two new objects, the one at the lower address first: the order of the
// loop's passes.
template <typename T>
std::pair<T *, T *> in_address_order(T *a, T *b)
{
    // std::less gives a total order even on pointers to unrelated objects, which the built-in <
    // does not promise.
    if (std::less<T *>{}(b, a)) std::swap(a, b);
    return {a, b};
}

// A descriptor source that records what the loop calls.
class RecordingFDSource : public STDFDEventSource {
public:
    RecordingFDSource(std::string name, std::vector<std::string> &log, int fd, uint64_t mask)
        : STDFDEventSource(fd, mask), _name(std::move(name)), _log(log)
    {
    }
    // Roles are given after construction so that they can be assigned once in_address_order has
    // sorted the two objects.
    void become(std::string name, int fd, uint64_t mask)
    {
        _name = std::move(name);
        _fd = fd;
        _mask = mask;
    }
    std::function<void()> readable;
    std::function<void()> writable;

    void on_readable() override
    {
        _log.push_back(_name + " readable");
        if (readable) readable();
    }
    void on_writable() override
    {
        _log.push_back(_name + " writable");
        if (writable) writable();
    }
    // Records the raw flags, logged after the readable or writable line, so tests check both the
    // order of the calls and the flag values.
    void on_events(uint64_t flags) override { _log.push_back(_name + " events " + std::to_string(flags)); }

private:
    std::string _name;
    std::vector<std::string> &_log;
};

// Counts the iterations a loop has begun, for a thread that waits for the
// loop to reach one.
class IterationCounter : public STDEventSource {
public:
    bool prepare(int64_t &timeout) override
    {
        // A timeout of -1 means this source never shortens the wait, so an iteration with nothing
        // else blocks in poll until woken.
        timeout = -1;
        std::lock_guard lock(_mutex);
        // Counting in prepare marks the start of each iteration; notify_all wakes a test thread
        // blocked in wait_for.
        ++_count;
        _changed.notify_all();
        return false;
    }
    // Answering false in both prepare and check keeps it from ever being dispatched; it only
    // observes.
    bool check() override { return false; }

    void wait_for(int count)
    {
        std::unique_lock lock(_mutex);
        // Blocks the calling thread until at least count iterations have begun; the predicate also
        // guards against spurious wake-ups.
        _changed.wait(lock, [&] { return _count >= count; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _count = 0;
};

// A task that runs a function and counts its deletion.
class FunctionTask : public STDTask {
public:
    // deletions may be null, in which case the destructor counts nothing.
    explicit FunctionTask(std::function<void()> work, int *deletions = nullptr)
        : _work(std::move(work)), _deletions(deletions)
    {
    }
    ~FunctionTask() override
    {
        if (_deletions != nullptr) ++*_deletions;
    }

protected:
    void body() override { _work(); }

private:
    std::function<void()> _work;
    int *_deletions;
};

}  // namespace

// ---------------------------------------------------------------------------
// Identities

TEST(STDObject, IdentitiesAreUniqueAndFoundUntilDestruction)
{
    auto *a = new STDObject;
    auto *b = new STDObject;
    // Identities start above 0 and grow with each new object.
    EXPECT_NE(a->id(), 0u);
    EXPECT_GT(b->id(), a->id());
    EXPECT_EQ(STDObject::find(a->id()), a);
    EXPECT_EQ(STDObject::find(b->id()), b);
    const uint64_t gone = a->id();
    delete a;
    // find answers null once an object is deleted, and for identity 0.
    EXPECT_EQ(STDObject::find(gone), nullptr);
    EXPECT_EQ(STDObject::find(0), nullptr);
    auto *c = new STDObject;
    EXPECT_GT(c->id(), b->id());  // never reused
    delete b;
    delete c;
}

// ---------------------------------------------------------------------------
// Running, waking, quitting

TEST(STDEventLoop, WaitsInPollUntilWokenOrToldToQuitFromAnotherThread)
{
    initialize();
    std::promise<std::pair<STDEventLoop *, IterationCounter *>> made;
    std::future<void> done = eventtest::FunctionThread::launch([&made] {
        STDEventLoop loop;
        auto *counter = new IterationCounter;
        loop.add_source(counter);
        // The loop lives on the other thread's stack, so the pointers stay valid only until run
        // returns; done.get waits for that.
        made.set_value({&loop, counter});
        loop.run();
    });
    auto [loop, counter] = made.get_future().get();
    // Each iteration drains the pipe before it prepares its sources, so a
    // wake made after the count has moved ends that iteration's wait.
    counter->wait_for(1);
    loop->wake();
    // Reaching 2 shows the wake ended the first wait, since the counter asked for no timeout and
    // nothing else was pending.
    counter->wait_for(2);
    loop->quit();
    done.get();
}

TEST(STDEventLoop, ATaskQueuedFromAnotherThreadWakesALoopWithoutSources)
{
    initialize();
    std::promise<STDEventLoop *> made;
    std::future<void> done = eventtest::FunctionThread::launch([&made] {
        STDEventLoop loop;
        made.set_value(&loop);
        loop.run();
    });
    STDEventLoop *loop = made.get_future().get();
    std::promise<void> ran;
    // The loop has no sources, so it waits without a timeout; queuing the task has to wake it for
    // ran to be set.
    loop->queue_task(new FunctionTask([&ran] { ran.set_value(); }));
    ran.get_future().wait();
    loop->quit();
    done.get();
}

TEST(STDEventLoop, AStopRequestForItsThreadEndsRun)
{
    initialize();
    std::promise<std::pair<STDThread *, IterationCounter *>> made;
    std::future<void> done = eventtest::FunctionThread::launch([&made] {
        STDEventLoop loop;
        auto *counter = new IterationCounter;
        loop.add_source(counter);
        made.set_value({STDThread::current(), counter});
        loop.run();
    });
    auto [thread, counter] = made.get_future().get();
    counter->wait_for(1);
    thread->request_stop(1);  // wakes the loop, a wakeable of its thread
    // The stop surfaces from run as STDThreadStopException, which the future rethrows here.
    EXPECT_THROW(done.get(), STDThreadStopException);
}

TEST(STDEventLoop, FinishWhenIdleEndsAfterAnIterationWithNothingToDo)
{
    initialize();
    STDEventLoop loop;
    std::vector<std::string> ran;
    loop.queue_task(new FunctionTask([&ran] { ran.push_back("first"); }));
    loop.queue_task(new FunctionTask([&ran] { ran.push_back("second"); }));
    loop.finish_when_idle();
    // Both tasks run in queue order before the idle iteration ends run.
    loop.run();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    // The mode stays: another run ends at once.
    loop.run();
}

// The wake-up pipe neither takes the place of a closed standard descriptor
// (where a program's output would land in it) nor reaches the commands a
// loop starts.
TEST(STDEventLoopDeathTest, TheWakeUpPipeStaysOffTheStandardDescriptorsAndIsCloseOnExec)
{
    initialize();
    EXPECT_EXIT(
        {
            for (int fd = 0; fd < 3; ++fd) close(fd);
            bool open_before[64];
            for (int fd = 0; fd < 64; ++fd) open_before[fd] = fcntl(fd, F_GETFD) >= 0;
            STDEventLoop loop;
            bool sound = true;
            for (int fd = 0; fd < 3; ++fd) sound = sound && fcntl(fd, F_GETFD) == -1;
            for (int fd = 3; fd < 64; ++fd) {
                // Descriptors 0 to 2 were checked above to stay closed; here only descriptors that
                // appeared with the loop must carry FD_CLOEXEC, and those already open belong to
                // the test runner.
                const int flags = fcntl(fd, F_GETFD);
                if (flags >= 0 && !open_before[fd]) sound = sound && (flags & FD_CLOEXEC) != 0;
            }
            _exit(sound ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(STDEventLoop, FinishWhenIdleWithANegativeDescriptorSleepsTenSecondsOnceAndEnds)
{
    initialize();
    STDEventLoop loop;
    std::vector<std::string> log;
    // A negative descriptor is never polled; with nothing else to wait for, the idle iteration
    // still sleeps, and the test times that sleep.
    auto *source = new RecordingFDSource("none", log, -1, 13);
    loop.add_source(source);
    loop.finish_when_idle();
    const auto start = std::chrono::steady_clock::now();
    loop.run();
    const auto slept = std::chrono::steady_clock::now() - start;
    // The bound allows one second of slack below ten.
    EXPECT_GE(slept, std::chrono::seconds(9));
    EXPECT_TRUE(log.empty());
    // poll_index stays -1 because the source never got an entry in the poll array.
    EXPECT_EQ(source->poll_index(), -1);
}

// ---------------------------------------------------------------------------
// Dispatching

TEST(STDEventLoop, SourcesReadyAtPrepareAreDispatchedInPassOneOthersAfterCheck)
{
    initialize();
    STDEventLoop loop;
    auto *ready = new Probe;
    dispatch_in(*ready, Pass::one);
    auto *checked = new Probe;
    loop.add_source(ready);
    loop.add_source(checked);
    // Two iterations: each source is dispatched once per iteration, each in its own pass.
    loop.iterate();
    loop.iterate();
    EXPECT_EQ(ready->dispatches, 2);
    EXPECT_EQ(checked->dispatches, 2);
}

TEST(STDEventLoop, AnSTDExceptionFromDispatchIsReportedAndThePassGoesOn)
{
    initialize();
    for (Pass pass : {Pass::one, Pass::two}) {
        SCOPED_TRACE(pass == Pass::one ? "pass 1" : "pass 2");
        STDEventLoop loop;
        auto [first, second] = in_address_order(new Probe, new Probe);
        for (Probe *p : {first, second}) dispatch_in(*p, pass);
        // Only the lower-addressed source throws, so the later dispatch of second shows that the
        // pass continues after the exception.
        first->on_dispatch = [] { throw STDException("Broken handler."); };
        loop.add_source(first);
        loop.add_source(second);
        testing::internal::CaptureStderr();
        loop.iterate();
        // An STDException from dispatch is printed as "error: " and its message, and is not
        // rethrown.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: Broken handler.\n");
        EXPECT_EQ(second->dispatches, 1);
    }
}

TEST(STDEventLoop, AStopRequestFromDispatchLeavesTheIterationUnreported)
{
    initialize();
    for (Pass pass : {Pass::one, Pass::two}) {
        SCOPED_TRACE(pass == Pass::one ? "pass 1" : "pass 2");
        STDEventLoop loop;
        auto *probe = new Probe;
        dispatch_in(*probe, pass);
        probe->on_dispatch = [] { throw STDThreadStopException(); };
        loop.add_source(probe);
        testing::internal::CaptureStderr();
        // Unlike an STDException, a stop request leaves iterate without anything printed.
        EXPECT_THROW(loop.iterate(), STDThreadStopException);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The loop is fit for further iterations.
        probe->on_dispatch = nullptr;
        loop.iterate();
        EXPECT_EQ(probe->dispatches, 2);
    }
}

TEST(STDEventLoop, TwoSourcesOnOnePipeSeeEachOthersWritesInPassTwo)
{
    initialize();
    STDEventLoop loop;
    DescriptorPair pipe = DescriptorPair::pipe();
    std::vector<std::string> log;
    // Roles follow the addresses: the writer comes first in the pass.
    auto [writer, reader] = in_address_order(new RecordingFDSource("", log, -1, 0),
                                             new RecordingFDSource("", log, -1, 0));
    // The write end asks for mask 2 and the read end for 1, matching the flags logged below.
    writer->become("writer", pipe.second(), 2);
    reader->become("reader", pipe.first(), 1);
    bool written = false;
    writer->writable = [&] {
        // Only the first writable call writes, so the pipe holds exactly one byte.
        if (!written && write(pipe.second(), "x", 1) == 1) written = true;
    };
    loop.add_source(writer);
    loop.add_source(reader);
    loop.iterate();
    // The reader's own poll comes after the writer's handler in the same
    // pass, so it sees the byte at once.
    EXPECT_EQ(log, (std::vector<std::string>{"writer writable", "writer events 2", "reader readable",
                                             "reader events 1"}));
}

TEST(STDEventLoop, ADescriptorThatIsNotOpenIsReportedAsAnError)
{
    initialize();
    STDEventLoop loop;
    DescriptorPair pipe = DescriptorPair::pipe();
    // release_first takes the descriptor out of the pair, so the pair does not close the number
    // again.
    const int closed = pipe.release_first();
    close(closed);
    std::vector<std::string> log;
    loop.add_source(new RecordingFDSource("stale", log, closed, 13));
    loop.iterate();
    // The stale descriptor reaches only on_events, with neither on_readable nor on_writable
    // called.
    EXPECT_EQ(log, (std::vector<std::string>{"stale events 8"}));
}

TEST(STDEventLoop, OnlyEventsInTheMaskAreDispatched)
{
    initialize();
    STDEventLoop loop;
    DescriptorPair pipe = DescriptorPair::pipe();
    // A byte waiting in the pipe makes the read end readable before the iteration starts.
    ASSERT_EQ(write(pipe.second(), "x", 1), 1);
    std::vector<std::string> log;
    // Writable is not asked for on the read end, nor readable on the write
    // end: only the reader has something to report.
    loop.add_source(new RecordingFDSource("reader", log, pipe.first(), 13));
    // The write end is writable, but this source asked only for mask 1, so it gets no call.
    loop.add_source(new RecordingFDSource("idle", log, pipe.second(), 1));
    loop.iterate();
    EXPECT_EQ(log, (std::vector<std::string>{"reader readable", "reader events 1"}));
}

// ---------------------------------------------------------------------------
// Detaching and deleting

namespace {

// The ways a source leaves its loop during a pass.
struct LeaveCase {
    const char *name;
    Pass pass;
    bool destroy;  // deleted at once, else detached with remove_source
};
const LeaveCase leave_cases[] = {{"detach in pass 1", Pass::one, false},
                                 {"detach in pass 2", Pass::two, false},
                                 {"destroy in pass 1", Pass::one, true},
                                 {"destroy in pass 2", Pass::two, true}};

void leave(STDEventLoop &loop, Probe *source, bool destroy)
{
    if (destroy) {
        // Deleting a source still attached to the loop must not upset the pass in progress.
        delete source;
        return;
    }
    uint64_t id = source->id();
    // remove_source detaches at once; the object is deleted only by process_pending_deletions.
    loop.remove_source(id);
    EXPECT_EQ(source->event_loop, nullptr);
}

}  // namespace

TEST(STDEventLoop, ASourceMayDetachOrDestroyItselfDuringDispatch)
{
    initialize();
    for (const LeaveCase &c : leave_cases) {
        SCOPED_TRACE(c.name);
        int deletions = 0;
        STDEventLoop loop;
        auto *probe = new Probe;
        probe->deletions = &deletions;
        dispatch_in(*probe, c.pass);
        // The hook uses the captured pointer, not its own object, and Probe::dispatch calls a copy
        // of the hook, so deleting the probe inside its own dispatch leaves the running hook
        // intact.
        probe->on_dispatch = [&loop, probe, destroy = c.destroy] { leave(loop, probe, destroy); };
        auto *other = new Probe;
        loop.add_source(probe);
        loop.add_source(other);
        loop.iterate();
        // A detached probe is deleted here; a destroyed one was already counted, so either way the
        // count is 1.
        loop.process_pending_deletions();
        EXPECT_EQ(deletions, 1);
        loop.iterate();
        // The other source, dispatched once per iteration, shows the loop went on after the probe
        // left.
        EXPECT_EQ(other->dispatches, 2);
    }
}

TEST(STDEventLoop, ASourceMayDetachOrDestroyTheNextSourceOfThePass)
{
    initialize();
    for (const LeaveCase &c : leave_cases) {
        SCOPED_TRACE(c.name);
        int deletions = 0;
        STDEventLoop loop;
        auto [first, next] = in_address_order(new Probe, new Probe);
        dispatch_in(*first, c.pass);
        dispatch_in(*next, c.pass);
        next->deletions = &deletions;
        // first comes before next in the pass, so next leaves before its own turn.
        first->on_dispatch = [&loop, next = next, destroy = c.destroy] { leave(loop, next, destroy); };
        loop.add_source(first);
        loop.add_source(next);
        loop.iterate();
        // The pass went on past the source that left; a detached one is
        // deleted only now.
        EXPECT_EQ(deletions, c.destroy ? 1 : 0);
        loop.process_pending_deletions();
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(first->dispatches, 1);
    }
}

TEST(STDEventLoop, RemoveSourceOfAnIdentityThatIsGoneDeletesNothing)
{
    initialize();
    int deletions = 0;
    STDEventLoop loop;
    auto *gone = new Probe;
    uint64_t id = gone->id();
    delete gone;
    auto *kept = new Probe;
    kept->deletions = &deletions;
    loop.add_source(kept);
    // id names a deleted object, so remove_source finds nothing, sets id to 0 and deletes nothing,
    // not even the attached source.
    loop.remove_source(id);
    EXPECT_EQ(id, 0u);
    loop.process_pending_deletions();
    EXPECT_EQ(deletions, 0);
    uint64_t none = 0;
    // Identity 0 is likewise ignored.
    loop.remove_source(none);
    loop.process_pending_deletions();
    EXPECT_EQ(deletions, 0);
}

TEST(STDEventLoop, AnyObjectHandedToRemoveSourceIsDeletedAfterTheIteration)
{
    initialize();
    // An object that is no source, as a process whose sources refer to it
    // by identity.
    class Counted : public STDObject {
    public:
        explicit Counted(int &deletions) : _deletions(deletions) {}
        ~Counted() override { ++_deletions; }

    private:
        int &_deletions;
    };
    int deletions = 0;
    STDEventLoop loop;
    // The object belongs to no loop, yet remove_source still takes it and deletes it with the
    // pending deletions.
    uint64_t id = (new Counted(deletions))->id();
    loop.remove_source(id);
    // A found object leaves the identity unchanged, unlike the missing case above.
    EXPECT_NE(id, 0u);
    EXPECT_EQ(deletions, 0);
    loop.process_pending_deletions();
    EXPECT_EQ(deletions, 1);
}

TEST(STDEventLoop, DestructionDeletesSourcesAndReleasesQueuedTasks)
{
    initialize();
    int source_deletions = 0;
    int task_deletions = 0;
    {
        STDEventLoop loop;
        for (int i = 0; i < 3; ++i) {
            auto *probe = new Probe;
            probe->deletions = &source_deletions;
            loop.add_source(probe);
        }
        loop.queue_task(new FunctionTask([] {}, &task_deletions));
    }
    // The loop's destructor deleted all three attached sources and released the queued task, whose
    // only reference it held.
    EXPECT_EQ(source_deletions, 3);
    EXPECT_EQ(task_deletions, 1);
}

TEST(STDEventLoopDeathTest, SourcesOfAnotherLoopAreRefused)
{
    initialize();
    EXPECT_EXIT(
        {
            STDEventLoop loop;
            auto *probe = new Probe;
            loop.add_source(probe);
            loop.add_source(probe);
        },
        testing::KilledBySignal(SIGABRT),
        libstdtest::literal("internal: *** Assertion `source->event_loop == 0' failed at libstd/STDEventLoop.cpp:"));
    EXPECT_EXIT(
        {
            STDEventLoop one;
            STDEventLoop other;
            auto *probe = new Probe;
            one.add_source(probe);
            uint64_t id = probe->id();
            other.remove_source(id);
        },
        testing::KilledBySignal(SIGABRT),
        libstdtest::literal("Assertion `source->event_loop == nullptr || source->event_loop == this' failed"));
}

// ---------------------------------------------------------------------------
// Tasks

TEST(STDEventLoop, TasksRunInOrderAndACancelledOneNever)
{
    initialize();
    STDEventLoop loop;
    std::vector<std::string> ran;
    int deletions = 0;
    loop.queue_task(new FunctionTask([&ran] { ran.push_back("1"); }, &deletions));
    auto *cancelled = new FunctionTask([&ran] { ran.push_back("2"); }, &deletions);
    loop.queue_task(cancelled);
    loop.queue_task(new FunctionTask([&ran] { ran.push_back("3"); }, &deletions));
    // Cancelled after queuing, the task stays in the queue; its body is skipped but it is still
    // released with the others.
    cancelled->cancel();
    loop.finish_when_idle();
    // With finish_when_idle, one iteration runs every queued task.
    loop.iterate();
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(deletions, 3);  // the queue's references were the only ones
}

TEST(STDEventLoop, AStopRequestMeetingATaskEndsTheIterationQuietly)
{
    initialize();
    STDEventLoop loop;
    auto *task = new FunctionTask([] { STDThread::current()->request_stop(1); });
    // An extra reference keeps the task alive after the loop releases it, so its state can be read
    // below.
    task->add_ref();
    loop.queue_task(task);
    loop.finish_when_idle();
    testing::internal::CaptureStderr();
    EXPECT_THROW(loop.iterate(), STDThreadStopException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    STDThread::current()->request_stop(-1);
    // The task counts as finished although its body ended in a stop request.
    EXPECT_EQ(task->state(), STDTask::finished);
    task->release();
}

TEST(STDEventLoopDeathTest, AStandardExceptionEscapingATaskIsFatal)
{
    initialize();
    EXPECT_EXIT(
        {
            STDEventLoop loop;
            loop.queue_task(new FunctionTask([] { throw std::runtime_error("task broke"); }));
            loop.finish_when_idle();
            loop.iterate();
        },
        testing::KilledBySignal(SIGABRT), libstdtest::exactly("fatal: Exception not caught.\ntask broke\n"));
}

// ---------------------------------------------------------------------------
// Timers

namespace {

// A timer that reads a clock the test sets.
class FakeClockTimer : public STDTimerEventSource {
public:
    using STDTimerEventSource::STDTimerEventSource;

    void advance(int64_t microseconds)
    {
        // Converts to total microseconds and back, so a negative step borrows from the seconds:
        // {100000, 0} advanced by -1 gives {99999, 999999}.
        const int64_t total = _now.seconds * 1000000 + _now.microseconds + microseconds;
        _now = {total / 1000000, total % 1000000};
    }

protected:
    // The timer reads this fake time in place of the real clock.
    STDTimeOfDay wall_clock() const override { return _now; }

private:
    // The fake time starts behind the real clock that is read at construction.
    STDTimeOfDay _now{100000, 0};
};

}  // namespace

TEST(STDTimerEventSource, AsksForItsRemainingTimeInMilliseconds)
{
    int64_t timeout = -2;
    STDTimerEventSource second(1000000);
    EXPECT_FALSE(second.prepare(timeout));
    EXPECT_GE(timeout, 0);
    // A one-second timer asks for at most 1000 ms of wait.
    EXPECT_LE(timeout, 1000);

    STDTimerEventSource long_one(2000000000);
    EXPECT_FALSE(long_one.prepare(timeout));
    // The 2000-second timer asks for 1000000 ms, not the 2000000 ms remaining, so the wait it asks
    // for is capped.
    EXPECT_EQ(timeout, 1000000);
}

TEST(STDTimerEventSource, CountsWallClockTimeAndTakesABackwardStepAsNoTime)
{
    struct Step {
        const char *name;
        int64_t advance;  // microseconds
        bool prepare;     // else check
        bool fires;
        uint64_t remaining;
        int64_t timeout;  // after prepare
    };
    const int64_t hour = 3600 * 1000000LL;
    // Trace from 1000000 µs remaining: 300 ms leaves 700000, the hour back counts as no time, 200
    // ms leaves 500000, and 499999 leaves 1. One more µs fires and re-arms to 1000000, and three
    // hours at once fire a single time rather than once per missed period.
    const Step steps[] = {
        // The real clock read at construction lies ahead of the fake one.
        {"clock behind construction", 0, true, false, 1000000, 1000},
        {"300 ms", 300000, true, false, 700000, 700},
        {"an hour back", -hour, false, false, 700000, 0},
        {"200 ms after the step", 200000, false, false, 500000, 0},
        {"across a second", 499999, true, false, 1, 0},
        {"expiry re-arms", 1, false, true, 1000000, 0},
        {"three hours at once", 3 * hour, true, true, 1000000, 0},
    };
    FakeClockTimer timer(1000000);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        timer.advance(s.advance);
        int64_t timeout = -2;
        // check has no timeout output, so only prepare steps compare the timeout.
        const bool fired = s.prepare ? timer.prepare(timeout) : timer.check();
        EXPECT_EQ(fired, s.fires);
        EXPECT_EQ(timer.remaining(), s.remaining);
        if (s.prepare) {
            EXPECT_EQ(timeout, s.timeout);
        }
    }
}

TEST(STDTimerEventSource, FiresPeriodicallyInALoop)
{
    initialize();
    class CountingTimer : public STDTimerEventSource {
    public:
        CountingTimer() : STDTimerEventSource(10000) {}
        int fired = 0;
        void dispatch() override
        {
            // Quits on the third firing; the watchdog's flag shows whether it ran out first.
            if (++fired == 3) event_loop->quit();
        }
    };
    STDEventLoop loop;
    auto *timer = new CountingTimer;
    bool expired = false;
    loop.add_source(timer);
    loop.add_source(new eventtest::Watchdog(expired));
    loop.run();
    EXPECT_FALSE(expired);
    EXPECT_EQ(timer->fired, 3);
}

TEST(STDTimerEventSource, ATimerThatFiresAtPrepareStillLimitsTheWait)
{
    initialize();
    STDEventLoop loop;
    auto *timer = new FakeClockTimer(1000000);
    int64_t timeout;
    // The first prepare takes the fake clock as its base, so advancing a full second makes the
    // timer due.
    timer->prepare(timeout);  // takes the fake clock as its base
    timer->advance(1000000);
    bool expired = false;
    loop.add_source(timer);
    loop.add_source(new eventtest::Watchdog(expired, 5000));
    testing::internal::CaptureStderr();
    loop.iterate();  // fires in pass 1; the wait must not outlast the timer
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Timer event.\n");
    EXPECT_FALSE(expired);
    // Firing re-arms the timer with the full period.
    EXPECT_EQ(timer->remaining(), 1000000u);
}

TEST(STDTimerEventSource, TheBaseDispatchWritesTimerEvent)
{
    STDTimerEventSource timer(1000);
    testing::internal::CaptureStderr();
    // Without an override, dispatch prints "Timer event." to standard error.
    timer.dispatch();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Timer event.\n");
}
