/*
 * Tests the logging streams: the stack of buffers a log stream switches between, a buffer that
 * puts a prefix before each line, and a buffer that passes text only when its level is above zero.
 * It also covers the per-thread out, error and verbose streams with their verbosity levels.
 * Helpers notice when a buffer is deleted, run a body in a library thread and wait for it, and
 * reset the main thread's verbosity. Death tests check the assertions and what shutdown writes.
 */
#include "libstd/log.h"

#include "libstd/STDThread.h"
#include "libstd/threads.h"
#include "test_support.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace libstd;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// A buffer that says when it is deleted.
class WatchedBuffer : public std::stringbuf {
public:
    explicit WatchedBuffer(bool &deleted) : _deleted(deleted) {}
    // Writes through a reference, so the flag must outlive the buffer.
    ~WatchedBuffer() override { _deleted = true; }

private:
    bool &_deleted;
};

// Runs body in a new library thread and waits until the thread has ended.
// Returns the thread object's address, as the prefixes show it.
std::string in_library_thread(std::function<void()> body)
{
    class BodyThread : public STDThread {
    public:
        explicit BodyThread(std::function<void()> body) : _body(std::move(body)) {}

    protected:
        void run() override { _body(); }

    private:
        std::function<void()> _body;
    };
    auto *thread = new BodyThread(std::move(body));
    std::ostringstream address;
    // The address is taken before start, because the thread object may no longer exist once the
    // thread has finished.
    address << static_cast<const void *>(thread);
    thread->start();
    // Returns once the thread has ended, so its output, including what its exit hook writes, is in
    // the captured streams when the caller reads them.
    STDThread::stop_all();
    return address.str();
}

// Restores the main thread's verbosity to 0 after a test.
class MainVerbosity : public testing::Test {
protected:
    void SetUp() override { initialize(); }
    // Lowering by the current level brings it to 0; for example, level 1 is decreased by 1.
    void TearDown() override { decrease_verbosity(verbosity()); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Buffer stack

TEST(STDLogStream, NewStreamHasNoBufferAndLosesText)
{
    // A default stream has no buffer, so writing sets badbit and the text goes nowhere.
    STDLogStream stream;
    stream << "lost";
    EXPECT_TRUE(stream.bad());
    EXPECT_EQ(stream.rdbuf(), nullptr);
    EXPECT_TRUE(stream.streambuf_stack.empty());
}

TEST(STDLogStream, PushAndPopRestoreBuffersAndSynchronise)
{
    std::stringbuf target;
    STDLogStream stream;
    auto *outer = new STDPrefixingStreamBuffer(&target, "outer: ");
    push_streambuf(stream, outer);
    EXPECT_TRUE(stream.good());
    stream << "one\n";
    EXPECT_EQ(target.str(), "");  // held until synchronised

    bool inner_deleted = false;
    auto *inner = new WatchedBuffer(inner_deleted);
    // Pushing flushes the current buffer and saves it on the stack, which then holds the original
    // null buffer and outer.
    push_streambuf(stream, inner);  // synchronises outer
    EXPECT_EQ(target.str(), "outer: one\n");
    EXPECT_EQ(stream.streambuf_stack, (std::vector<std::streambuf *>{nullptr, outer}));
    stream << "two";
    // "two" sits in the plain inner buffer, which is deleted here, so it never reaches the target.
    pop_and_delete_streambuf(stream);
    EXPECT_TRUE(inner_deleted);
    EXPECT_EQ(stream.rdbuf(), outer);
    EXPECT_EQ(stream.streambuf_stack, std::vector<std::streambuf *>{nullptr});

    stream << "three\n";
    pop_streambuf(stream);  // synchronises outer, does not delete it
    EXPECT_EQ(target.str(), "outer: one\nouter: three\n");
    EXPECT_EQ(stream.rdbuf(), nullptr);
    EXPECT_TRUE(stream.streambuf_stack.empty());
    // Popping does not free outer, so the test still owns it.
    delete outer;
}

TEST(STDLogStreamDeathTest, PopOnEmptyStackFails)
{
    // Popping an empty stack fails the assertion, which aborts with exactly this line on stderr.
    EXPECT_EXIT(
        {
            STDLogStream stream;
            pop_streambuf(stream);
        },
        testing::KilledBySignal(SIGABRT),
        "^\ninternal: \\*\\*\\* Assertion `streambuf_stack\\.size\\(\\) > 0' failed at "
        "libstd/log\\.cpp:[0-9]+\n$");
}

// ---------------------------------------------------------------------------
// Buffers

TEST(STDPrefixingStreamBuffer, PrefixesEveryLineOnceAcrossFlushes)
{
    struct Case {
        std::vector<const char *> flushes;
        const char *expected;
    } cases[] = {
        {{"ab", "c\n"}, "> abc\n"},
        {{"a\nb\n"}, "> a\n> b\n"},
        {{"a\n\nb"}, "> a\n> \n> b"},
        {{"a", "", "\n", "b\n"}, "> a\n> b\n"},
        {{""}, ""},
    };
    // Each piece is flushed separately, yet the prefix comes once per line: {"ab","c\n"} gives ">
    // abc\n". An empty line still gets a prefix, and an empty flush writes nothing.
    for (const Case &c : cases) {
        std::stringbuf target;
        STDPrefixingStreamBuffer buffer(&target, "> ");
        std::ostream stream(&buffer);
        for (const char *text : c.flushes) stream << text << std::flush;
        EXPECT_EQ(target.str(), c.expected) << c.flushes.size() << " flushes";
    }
}

TEST(STDVerboseStreamBuffer, PassesTextOnlyAboveLevelZero)
{
    struct Case {
        int64_t level;
        const char *expected;
    } cases[] = {{-1, ""}, {0, ""}, {1, "abc\n"}, {3, "abc\n"}};
    // The buffer reads the level through the pointer; -1 and 0 both drop the text.
    for (const Case &c : cases) {
        std::stringbuf target;
        STDVerboseStreamBuffer buffer(&target, &c.level, false);
        std::ostream stream(&buffer);
        stream << "abc" << std::endl;
        stream << "" << std::flush;  // dropped text does not come back
        EXPECT_EQ(target.str(), c.expected) << "level " << c.level;
    }
}

TEST(STDVerboseStreamBuffer, DeletesTargetOnlyWhenOwned)
{
    const int64_t level = 1;
    bool deleted = false;
    // The third argument makes the buffer own its target, so deleting the buffer deletes the
    // target too.
    delete new STDVerboseStreamBuffer(new WatchedBuffer(deleted), &level, true);
    EXPECT_TRUE(deleted);
    deleted = false;
    WatchedBuffer kept(deleted);
    delete new STDVerboseStreamBuffer(&kept, &level, false);
    EXPECT_FALSE(deleted);
}

TEST(STDVerboseStreamBufferDeathTest, NeedsTarget)
{
    const int64_t level = 0;
    // A null target fails the assertion when the buffer is constructed.
    EXPECT_EXIT(STDVerboseStreamBuffer(nullptr, &level, false), testing::KilledBySignal(SIGABRT),
                "Assertion `sb != 0' failed at libstd/log\\.cpp:[0-9]+\n$");
}

// ---------------------------------------------------------------------------
// Per-thread streams

TEST_F(MainVerbosity, MainThreadWritesStraightToStandardStreams)
{
    CaptureStdout();
    out_stream() << "to stdout" << std::endl;
    EXPECT_EQ(GetCapturedStdout(), "to stdout\n");
    CaptureStderr();
    error_stream() << "to stderr" << std::endl;
    EXPECT_EQ(GetCapturedStderr(), "to stderr\n");
}

TEST_F(MainVerbosity, VerboseStreamFollowsTheLevel)
{
    struct Step {
        int64_t change;
        const char *expected;
    } steps[] = {
        {0, ""},               // level 0
        {1, "verbose: abc\n"},  // level 1
        {-3, ""},              // level -2: below 0 is allowed and silent
        {2, ""},               // level 0
        {1, "verbose: abc\n"},  // level 1
    };
    // The expected level is the running sum of the changes: 0, 1, -2, 0, 1.
    int64_t level = 0;
    for (const Step &s : steps) {
        if (s.change > 0) increase_verbosity(s.change);
        if (s.change < 0) decrease_verbosity(-s.change);
        level += s.change;
        EXPECT_EQ(verbosity(), level);
        CaptureStderr();
        verbose_stream() << "abc" << std::endl;
        EXPECT_EQ(GetCapturedStderr(), s.expected) << "level " << level;
    }
}

TEST_F(MainVerbosity, TextWrittenBeforeALevelChangeObeysTheOldLevel)
{
    increase_verbosity(1);
    CaptureStderr();
    // This text is pending when the level drops, and it is written under the old level; "said at
    // 0" is then dropped.
    verbose_stream() << "said at 1\n";
    decrease_verbosity(1);
    verbose_stream() << "said at 0" << std::endl;
    EXPECT_EQ(GetCapturedStderr(), "verbose: said at 1\n");
}

TEST_F(MainVerbosity, OtherThreadsPrefixLinesWithTheirAddress)
{
    CaptureStdout();
    CaptureStderr();
    // Each line from another thread carries the thread's address and the stream name. The thread's
    // own level starts at 0, so "quiet" is dropped, and raising it affects only that thread.
    const std::string address = in_library_thread([] {
        out_stream() << "out" << std::endl;
        error_stream() << "a\n" << std::flush << "b" << std::endl;
        verbose_stream() << "quiet" << std::endl;  // this thread's level is 0
        increase_verbosity(1);
        verbose_stream() << "loud" << std::endl;
        error_stream() << "pending";  // written out by the exit hook
    });
    EXPECT_EQ(GetCapturedStdout(), address + " stdout: out\n");
    EXPECT_EQ(GetCapturedStderr(), address + " stderr: a\n" + address + " stderr: b\n" + address +
                                       " verbose: loud\n" + address + " stderr: pending");
    EXPECT_EQ(verbosity(), 0);  // the main thread's level is its own
}

TEST(LogDeathTest, ShutdownWritesPendingVerboseTextThenReleasesStreams)
{
    // Runs in a child process. finalize writes the unterminated verbose text, and stderr must
    // contain exactly that.
    EXPECT_EXIT(
        {
            initialize();
            increase_verbosity(1);
            verbose_stream() << "last words";
            finalize();
            std::exit(0);
        },
        testing::ExitedWithCode(0), libstdtest::exactly("verbose: last words"));
}
