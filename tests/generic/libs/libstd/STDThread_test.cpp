/*
 * Tests STDThread: current() and is_main_thread for library, main and foreign threads, the order
 * of start and exit hooks, stop requests and stop points, deletion of reference-counted thread
 * objects, and assertions on misuse. Hooks installed once per process log through record_hook into
 * thread_events under events_mutex, with the main thread's entries kept in main_events. Each test
 * calls start_library first, then compares the log it takes with hooks_around. The tests read a
 * thread's exit events only after stop_all returns, since by then the thread has ended.
 */
#include "libstd/STDThread.h"

#include "libstd/threads.h"
#include "test_support.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace libstd;

namespace {

// What the recording hooks and thread bodies saw, in order.  Events of the
// main thread are kept apart and never cleared, since the hooks run for it
// only once per process.
std::mutex events_mutex;
std::vector<std::string> thread_events;
std::vector<std::string> main_events;

void record(const std::string &event)
{
    std::lock_guard lock(events_mutex);
    thread_events.push_back(event);
}

std::vector<std::string> take_thread_events()
{
    std::lock_guard lock(events_mutex);
    // Returns the log and empties it in one locked step, so no event can fall between reading and
    // clearing.
    return std::exchange(thread_events, {});
}

// A library thread with a name for the records, a body given by the test,
// and a count of its deletions.
class TestThread : public STDThread {
public:
    TestThread(std::string name, std::atomic<int> &deletions,
               std::function<void(TestThread &)> body = {})
        : _name(std::move(name)), _deletions(deletions), _body(std::move(body))
    {
    }
    ~TestThread() override { ++_deletions; }

    const std::string &name() const { return _name; }

protected:
    void run() override
    {
        record("run " + _name);
        if (_body) _body(*this);
    }

private:
    std::string _name;
    std::atomic<int> &_deletions;
    std::function<void(TestThread &)> _body;
};

void record_hook(const char *hook, STDThread *thread)
{
    // Only TestThread objects and the main thread are logged; hook calls for any other thread are
    // dropped.
    if (auto *t = dynamic_cast<TestThread *>(thread)) {
        record(std::string(hook) + " " + t->name());
    } else if (STDThread::is_main_thread()) {
        std::lock_guard lock(events_mutex);
        main_events.push_back(std::string(hook) + " main");
    }
}

// Added once per process, from the main thread while no other library
// thread runs.
void install_recording_hooks()
{
    // Added hooks stay for the whole process, so a second call, such as from a repeated test, must
    // not add them twice.
    static bool installed = false;
    if (installed) return;
    installed = true;
    STDThread::add_start_hook([](STDThread *t) { record_hook("start-a", t); });
    STDThread::add_start_hook([](STDThread *t) { record_hook("start-b", t); });
    STDThread::add_exit_hook([](STDThread *t) { record_hook("exit-x", t); });
    STDThread::add_exit_hook([](STDThread *t) { record_hook("exit-y", t); });
}

void start_library()
{
    initialize();
    install_recording_hooks();
    // Drops events left by earlier tests, so each test sees only its own.
    take_thread_events();
}

using libstdtest::ConditionWakeable;

// Expected log for one thread: start hooks in the order they were added, then run and body events,
// then exit hooks in reverse order.
const std::vector<std::string> hooks_around(const std::string &name,
                                            std::vector<std::string> body = {})
{
    std::vector<std::string> events = {"start-a " + name, "start-b " + name, "run " + name};
    events.insert(events.end(), body.begin(), body.end());
    events.push_back("exit-y " + name);
    events.push_back("exit-x " + name);
    return events;
}

}  // namespace

TEST(STDThread, CurrentAndMainThread)
{
    start_library();
    STDThread *main = STDThread::current();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(STDThread::is_main_thread());
    EXPECT_TRUE(main->is_running());

    std::atomic<int> deletions{0};
    auto *thread = new TestThread("t", deletions, [main](TestThread &self) {
        record(STDThread::current() == &self ? "current is self" : "current is wrong");
        record(STDThread::is_main_thread() ? "is main" : "is not main");
        record(self.is_running() ? "running" : "not running");
        record(STDThread::current() != main ? "not the main object" : "the main object");
    });
    thread->start();
    // stop_all returns only once the thread has ended, so its exit hook entries are already
    // logged.
    STDThread::stop_all();
    EXPECT_EQ(take_thread_events(), hooks_around("t", {"current is self", "is not main", "running",
                                                       "not the main object"}));
    // A thread made with std::thread has no library thread object.
    std::thread([] { record(STDThread::current() == nullptr ? "foreign: none" : "foreign: some"); })
        .join();
    EXPECT_EQ(take_thread_events(), std::vector<std::string>{"foreign: none"});
}

TEST(STDThread, HooksRunForMainAtOnceAndAroundEveryThreadInOrder)
{
    start_library();
    {
        std::lock_guard lock(events_mutex);
        // Exit hooks of the main thread wait for the library's shutdown.
        EXPECT_EQ(main_events, (std::vector<std::string>{"start-a main", "start-b main"}));
    }
    std::atomic<int> deletions{0};
    auto *thread = new TestThread("t", deletions);
    thread->start();
    // start() returns only after the start hooks have run in the new thread.
    const std::vector<std::string> at_return = take_thread_events();
    ASSERT_GE(at_return.size(), 2u);
    EXPECT_EQ(at_return[0], "start-a t");
    EXPECT_EQ(at_return[1], "start-b t");
    STDThread::stop_all();
    std::vector<std::string> all = at_return;
    for (const std::string &e : take_thread_events()) all.push_back(e);
    EXPECT_EQ(all, hooks_around("t"));
}

TEST(STDThreadDeathTest, MainThreadExitHooksRunAtShutdownLastAddedFirst)
{
    // finalize runs the main thread's exit hooks, last added first; the child prints the whole
    // main log so the parent can check it.
    EXPECT_EXIT(
        {
            start_library();
            finalize();
            std::string text;
            for (const std::string &e : main_events) text += e + "\n";
            std::fputs(text.c_str(), stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        libstdtest::exactly("start-a main\nstart-b main\nexit-y main\nexit-x main\n"));
}

TEST(STDThread, StopRequestWakesBlockedWakeableAndEndsThreadQuietly)
{
    struct Case {
        const char *name;
        void (*stop)(STDThread *thread);
    } cases[] = {
        {"request_stop", [](STDThread *thread) { thread->request_stop(1); }},
        {"stop_all", [](STDThread *) { STDThread::stop_all(); }},
    };
    start_library();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> deletions{0};
        std::promise<void> blocked;
        // Loops until stopped: the stop request must wake the blocked wait, which logs woken once,
        // and the next check_stop then throws and ends run.
        auto *thread = new TestThread("t", deletions, [&blocked](TestThread &) {
            ConditionWakeable wakeable;
            bool first = true;
            for (;;) {
                STDThread::check_stop();
                wakeable.wait([&] {
                    // blocked is set only on the first wait, just as the thread is about to block.
                    if (std::exchange(first, false)) blocked.set_value();
                });
                record("woken");
            }
        });
        thread->start();
        blocked.get_future().wait();
        c.stop(thread);
        // Called in both cases to wait for the thread to end.
        STDThread::stop_all();
        // The thread object nobody held is deleted exactly once, and the stop exception that ended
        // run does not abort.
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(take_thread_events(), hooks_around("t", {"woken"}));
    }
}

TEST(STDThread, ObjectNobodyHoldsIsDeletedOnceHeldOneSurvives)
{
    start_library();
    // Started without add_ref, this object is deleted once its thread ends.
    std::atomic<int> deletions{0};
    (new TestThread("loose", deletions))->start();
    STDThread::stop_all();
    EXPECT_EQ(deletions, 1);

    std::atomic<int> held_deletions{0};
    auto *held = new TestThread("held", held_deletions);
    // An extra reference keeps the object past its thread's end until release.
    held->add_ref();
    held->start();
    STDThread::stop_all();
    EXPECT_EQ(held_deletions, 0);
    EXPECT_FALSE(held->is_running());
    held->release();
    EXPECT_EQ(held_deletions, 1);
    take_thread_events();
}

TEST(STDThread, StopRequestsBeforeStartAreDiscarded)
{
    start_library();
    std::atomic<int> deletions{0};
    std::promise<void> looked;
    auto *thread = new TestThread("t", deletions, [&looked](TestThread &self) {
        record(self.stop_requested() ? "stop requested" : "no stop requested");
        looked.set_value();
    });
    // A request made before start is discarded, so run sees none.
    thread->request_stop(1);
    thread->start();
    looked.get_future().wait();  // before stop_all makes requests of its own
    STDThread::stop_all();
    EXPECT_EQ(take_thread_events(), hooks_around("t", {"no stop requested"}));
}

TEST(STDThread, WithdrawnStopRequestLeavesStopPointSilent)
{
    start_library();
    STDThread *main = STDThread::current();
    // Requests are counted: request_stop adds its argument, and -1 withdraws one, leaving none
    // here.
    main->request_stop(1);
    EXPECT_TRUE(main->stop_requested());
    try {
        STDThread::check_stop();
        ADD_FAILURE() << "no stop at the stop point";
    } catch (const STDThreadStopException &e) {
        EXPECT_STREQ(e.what(), "error: Thread stop not caught.");
    }
    main->request_stop(-1);
    EXPECT_FALSE(main->stop_requested());
    EXPECT_NO_THROW(STDThread::check_stop());
}

TEST(STDThreadDeathTest, StandardExceptionEscapingRunAbortsWithItsText)
{
    // A STDException escaping run aborts the process with its text, so std::exit after stop_all is
    // never reached.
    EXPECT_EXIT(
        {
            initialize();
            std::atomic<int> deletions{0};
            (new TestThread("t", deletions,
                            [](TestThread &) { throw STDException("Boom."); }))->start();
            STDThread::stop_all();
            std::exit(0);
        },
        testing::KilledBySignal(SIGABRT),
        libstdtest::exactly("fatal: Uncaught exception: error: Boom.\n"));
}

namespace {

// A wakeable whose wake does nothing, used only to stay registered.
class NeverWoken : public STDThreadWakeable {
public:
    void wake() override {}
};

struct MisuseCase {
    const char *expression;
    void (*misuse)();
};

// Each entry names the assertion its misuse must fail: asking for the main thread before
// initialize, a second STDThread::initialize, starting the running main thread, withdrawing a
// request never made, adding an exit hook off the main thread, and deleting a thread with a
// wakeable still added.
const MisuseCase misuse_cases[] = {
    {"main_thread != 0", [] { STDThread::is_main_thread(); }},
    {"!current_thread_key_initialized",
     [] {
         initialize();
         STDThread::initialize();
     }},
    {"!_is_running",
     [] {
         initialize();
         STDThread::current()->start();
     }},
    {"_stop_count >= 0",
     [] {
         initialize();
         STDThread::current()->request_stop(-1);
     }},
    {"is_main_thread()",
     [] {
         initialize();
         std::thread([] { STDThread::add_exit_hook([](STDThread *) {}); }).join();
     }},
    {"wakeables.size() == 0",
     [] {
         initialize();
         NeverWoken wakeable;
         auto *thread = new STDThread;
         thread->add_wakeable(&wakeable);
         delete thread;
     }},
};

}  // namespace

TEST(STDThreadDeathTest, MisuseFailsItsAssertion)
{
    for (const MisuseCase &c : misuse_cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EXIT(c.misuse(), testing::KilledBySignal(SIGABRT),
                    "^\ninternal: \\*\\*\\* Assertion `" + libstdtest::literal(c.expression) +
                        "' failed at libstd/STDThread\\.cpp:[0-9]+\n$");
    }
}
