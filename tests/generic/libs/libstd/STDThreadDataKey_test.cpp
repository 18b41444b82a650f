/*
 * Tests STDThreadSpecificDataKey: after create, get hands each thread its own value,
 * default-constructed on first use, and deletes it when that thread ends. release_main deletes the
 * main thread's value and retires the key. Each misuse of the key, and running out of pthread
 * keys, must end the process through an assertion.
 */
#include "libstd/STDThreadDataKey.h"

#include "libstd/threads.h"
#include "test_support.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace libstd;

namespace {

// Counts Tracked destructions across all threads; tests compare it before and after.
std::atomic<int> tracked_deleted{0};

// A per-thread value that counts its deletions.
struct Tracked {
    int64_t value = 0;
    ~Tracked() { ++tracked_deleted; }
};

}  // namespace

TEST(STDThreadSpecificDataKey, EachThreadGetsItsOwnFreshValue)
{
    static STDThreadSpecificDataKey<int64_t> counter;
    // A static key with a static flag makes create run only once per process, so repeating the
    // test does not trip the double-create assertion.
    [[maybe_unused]] static const bool created = (counter.create(), true);
    counter.get() = 5;
    EXPECT_EQ(counter.get(), 5);

    int64_t first_seen = -1, after_change = -1;
    std::thread([&] {
        first_seen = counter.get();
        counter.get() += 9;
        after_change = counter.get();
    }).join();
    // The new thread sees a fresh zero rather than the main thread's 5, and its change stays its
    // own.
    EXPECT_EQ(first_seen, 0);
    EXPECT_EQ(after_change, 9);
    EXPECT_EQ(counter.get(), 5);
}

TEST(STDThreadSpecificDataKey, ValueDeletedWhenItsThreadEnds)
{
    static STDThreadSpecificDataKey<Tracked> key;
    [[maybe_unused]] static const bool created = (key.create(), true);
    const int before = tracked_deleted;
    std::thread([] { key.get().value = 1; }).join();
    EXPECT_EQ(tracked_deleted, before + 1);
    // A thread that never called get has no value, so nothing more is deleted.
    std::thread([] {}).join();  // a thread that never used the key
    EXPECT_EQ(tracked_deleted, before + 1);
}

TEST(STDThreadSpecificDataKeyDeathTest, ReleaseMainDeletesMainValueAndRetiresKey)
{
    // In a child process: after release_main one Tracked is gone, and the next get fails the
    // not-created assertion.
    EXPECT_EXIT(
        {
            initialize();
            static STDThreadSpecificDataKey<Tracked> key;
            key.create();
            key.get();
            key.release_main();
            std::fprintf(stderr, "deleted %d\n", tracked_deleted.load());
            key.get();
        },
        testing::KilledBySignal(SIGABRT),
        "^deleted 1\n\ninternal: \\*\\*\\* Assertion `initialized == 1' failed at "
        "libstd/STDThreadDataKey\\.h:[0-9]+\n$");
}

namespace {

struct MisuseCase {
    const char *expression;
    void (*misuse)();
};

// Each entry names the assertion its misuse must fail: double create, get before create,
// release_main before create or off the main thread, and destroying a null value.
const MisuseCase misuse_cases[] = {
    {"initialized == 0",
     [] {
         static STDThreadSpecificDataKey<int> key;
         key.create();
         key.create();
     }},
    {"initialized == 1",
     [] {
         static STDThreadSpecificDataKey<int> key;
         key.get();
     }},
    {"initialized == 1",
     [] {
         initialize();
         static STDThreadSpecificDataKey<int> key;
         key.release_main();
     }},
    {"STDThread::is_main_thread()",
     [] {
         initialize();
         static STDThreadSpecificDataKey<int> key;
         key.create();
         std::thread([] { key.release_main(); }).join();
     }},
    {"p != 0", [] { STDThreadSpecificDataKey<int>::destroy_value(nullptr); }},
};

}  // namespace

TEST(STDThreadSpecificDataKeyDeathTest, MisuseFailsItsAssertion)
{
    for (const MisuseCase &c : misuse_cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EXIT(c.misuse(), testing::KilledBySignal(SIGABRT),
                    "^\ninternal: \\*\\*\\* Assertion `" + libstdtest::literal(c.expression) +
                        "' failed at libstd/STDThreadDataKey\\.h:[0-9]+\n$");
    }
}

TEST(STDThreadSpecificDataKeyDeathTest, CreateThrowsWhenKeysRunOut)
{
    // Asks for one key more than PTHREAD_KEYS_MAX, a process-wide limit, so some create must
    // throw; get on that key then asserts that it is still not created.
    EXPECT_EXIT(
        {
            auto keys = std::make_unique<STDThreadSpecificDataKey<int>[]>(PTHREAD_KEYS_MAX + 1);
            for (int i = 0; i <= PTHREAD_KEYS_MAX; ++i) {
                try {
                    keys[i].create();
                } catch (const STDException &e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    keys[i].get();  // still not created
                }
            }
        },
        testing::KilledBySignal(SIGABRT),
        "^error: Out of thread-specific keys\\.\n\ninternal: \\*\\*\\* Assertion `initialized == 1'");
}
