/*
 * Tests the static mutexes and the library's start-up and shutdown. The mutex tests lock from a
 * static initialiser before main, nest recursive and global locks, and count under contention. A
 * helper thread with a timeout shows whether a lock is still held. Start-up and shutdown are
 * checked in death tests, each statement running in its own process, so initialize and finalize
 * there do not touch the state of the other tests.
 */
#include "libstd/threads.h"

#include "libstd/STDThread.h"
#include "libstd/STDException.h"
#include "libstd/log.h"
#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace libstd;

// ---------------------------------------------------------------------------
// Static mutexes

namespace {

STD_STATIC_MUTEX(plain_mutex);
STD_STATIC_RECURSIVE_MUTEX(recursive_mutex);
STD_STATIC_MUTEX(early_mutex);

// Locked from a static initialiser, before main and before anything has
// created the master mutex in this order of initialisation.
struct LockedBeforeMain {
    bool done = false;
    // Runs during static initialisation, before main. done lets the first test confirm that both
    // the lock and the unlock returned.
    LockedBeforeMain()
    {
        early_mutex.lock();
        early_mutex.unlock();
        global_lock();
        global_unlock();
        done = true;
    }
} locked_before_main;

// Runs body in another thread and answers whether it finished in time; a
// thread that hangs on a lock is left behind.
bool finishes_in_other_thread(std::function<void()> body)
{
    // The future reports when body has finished. The thread is detached so that a thread stuck on
    // a lock cannot hold up the test, and the wait gives up after 10 seconds.
    std::packaged_task<void()> task(std::move(body));
    std::future<void> done = task.get_future();
    std::thread(std::move(task)).detach();
    return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

}  // namespace

TEST(STDStaticMutex, UsableFromStaticInitialiser)
{
    EXPECT_TRUE(locked_before_main.done);
    early_mutex.lock();
    early_mutex.unlock();
}

TEST(STDStaticMutex, RecursiveNestsAndIsFreeAfterMatchingUnlocks)
{
    // Two locks need two unlocks. If either lock were still held, the other thread would block and
    // the wait would time out.
    recursive_mutex.lock();
    recursive_mutex.lock();
    recursive_mutex.unlock();
    recursive_mutex.unlock();
    EXPECT_TRUE(finishes_in_other_thread([] {
        recursive_mutex.lock();
        recursive_mutex.unlock();
    }));
}

TEST(STDStaticMutex, GlobalLockNests)
{
    global_lock();
    global_lock();
    global_unlock();
    global_unlock();
    EXPECT_TRUE(finishes_in_other_thread([] {
        global_lock();
        global_unlock();
    }));
}

TEST(STDStaticMutex, PlainMutexExcludesOtherThreads)
{
    long counter = 0;
    // Each thread makes 20000 increments under the guard. Without exclusion, some increments would
    // be lost and the total would come out below 40000.
    auto add = [&counter] {
        for (int i = 0; i < 20000; ++i) {
            STDStaticMutexGuard guard(plain_mutex);
            ++counter;
        }
    };
    std::thread a(add), b(add);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

namespace {

void print_argument(void *text) { std::fputs(static_cast<const char *>(text), stderr); }

// Adds a finaliser while the finalisers are running. The shutdown test expects it never to run.
void register_during_shutdown(void *)
{
    add_finalizer(print_argument, const_cast<char *>("registered late "));
}

}  // namespace

TEST(InitializeDeathTest, IgnoresSigpipe)
{
    // SIGPIPE is set back to its default first, so only initialize can make it ignored. A write to
    // a pipe with a closed read end then fails with EPIPE instead of killing the process. Exit
    // codes 2 and 3 tell the two ways of failing apart.
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            initialize();
            int ends[2];
            if (pipe(ends) != 0) std::exit(2);
            close(ends[0]);
            const bool epipe = write(ends[1], "x", 1) == -1 && errno == EPIPE;
            std::exit(epipe ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(InitializeDeathTest, UncaughtExceptionIsReportedWithTypeAndText)
{
    // After initialize installs its handler, the exception escaping the thread is reported with
    // its type and what() text before the abort.
    EXPECT_EXIT(
        {
            std::set_terminate(std::abort);  // silent until initialize replaces it
            initialize();
            std::thread([] { throw STDException("Nobody caught this."); }).join();
        },
        testing::KilledBySignal(SIGABRT),
        "'libstd::STDException'\n +what\\(\\): +error: Nobody caught this\\.\n");
}

TEST(InitializeDeathTest, SecondCallDoesNothing)
{
    // A second set of keys, main thread object or finalisers would fail an
    // assertion here or when finalize releases the streams twice.
    EXPECT_EXIT(
        {
            initialize();
            STDThread *main = STDThread::current();
            STDLogStream *out = &out_stream();
            initialize();
            if (STDThread::current() != main || &out_stream() != out) std::exit(3);
            finalize();
            std::exit(0);
        },
        testing::ExitedWithCode(0), libstdtest::exactly(""));
}

TEST(FinalizeDeathTest, RunsFinalisersInReverseAndNotThoseAddedMeanwhile)
{
    // Finalisers run newest first: third, second, the late registrar, then first. The finaliser
    // the registrar adds does not run, so its text never appears.
    EXPECT_EXIT(
        {
            initialize();
            add_finalizer(print_argument, const_cast<char *>("first "));
            add_finalizer(register_during_shutdown, nullptr);
            add_finalizer(print_argument, const_cast<char *>("second "));
            add_finalizer(print_argument, const_cast<char *>("third "));
            finalize();
            std::exit(0);
        },
        testing::ExitedWithCode(0), libstdtest::exactly("third second first "));
}

TEST(FinalizeDeathTest, RunsTemporaryDirectoryCleanupWhileStreamsStillWork)
{
    // The clean-up writes to the error stream during finalize, and its text arriving shows the
    // streams still work at that point.
    EXPECT_EXIT(
        {
            initialize();
            set_temporary_directory_cleanup([] { error_stream() << "cleanup" << std::endl; });
            finalize();
            std::exit(0);
        },
        testing::ExitedWithCode(0), libstdtest::exactly("cleanup\n"));
}

TEST(FinalizeDeathTest, ReleasesMainThreadStreams)
{
    // After finalize the main thread's streams are gone, so the next use fails an assertion and
    // aborts.
    EXPECT_EXIT(
        {
            initialize();
            finalize();
            out_stream() << "too late";
        },
        testing::KilledBySignal(SIGABRT),
        "Assertion `initialized == 1' failed at libstd/STDThreadDataKey\\.h:[0-9]+\n$");
}
