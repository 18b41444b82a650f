/*
 * Tests the libstd error machinery. It covers exception messages prefixed by a level word, system
 * exceptions built from a context string and errno, and execute exceptions that carry an exit
 * status. It also covers fatal internal reports, which print one line to standard error and abort.
 * Dynamic assertions are switched on per source file by an `:assert` control file. The death tests
 * run each fatal or dynamic case in a child process, so an abort or exit does not end the test
 * run, and they match the child's whole standard error against the expected text.
 */
#include "libstd/STDException.h"

#include "test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace libstd;

// With no level given, the level is 2. full_message, what and operator<< all give the same text:
// the level word, a colon, then the message.
TEST(STDException, FullMessageWhatAndStreamAgree)
{
    STDException e("Too many arguments.");
    EXPECT_EQ(e.level(), 2);
    EXPECT_EQ(e.full_message(), "error: Too many arguments.");
    EXPECT_STREQ(e.what(), "error: Too many arguments.");
    std::ostringstream out;
    out << e;
    EXPECT_EQ(out.str(), "error: Too many arguments.");
}

TEST(STDException, LevelWords)
{
    EXPECT_STREQ(level_name(1), "warning");
    EXPECT_STREQ(level_name(2), "error");
    EXPECT_STREQ(level_name(3), "fatal");
    EXPECT_STREQ(level_name(4), "internal");
    // A level outside 1 to 4, such as 7, gives an empty word rather than failing.
    EXPECT_STREQ(level_name(7), "");
}

TEST(STDSystemException, MessageFromContextAndErrno)
{
    // The expected prefixes trace the message rule. An empty context becomes "System error". One
    // trailing period is dropped, so "While reading." gives "While reading" and "While reading.."
    // gives "While reading.". Then ": ", the strerror text and a final period follow.
    struct Case {
        const char *context;
        const char *expected_prefix;
    } cases[] = {
        {"", "System error: "},
        {"While trying to create a pipe", "While trying to create a pipe: "},
        {"While reading.", "While reading: "},
        {"While reading..", "While reading.: "},
    };
    for (const auto &c : cases) {
        // errno is set afresh on each pass, so every case is built from ENOENT whatever the
        // previous pass's calls left in errno.
        errno = ENOENT;
        STDSystemException e(c.context);
        EXPECT_EQ(e.message(), std::string(c.expected_prefix) + std::strerror(ENOENT) + ".")
            << c.context;
        EXPECT_EQ(e.level(), 2);
    }
}

TEST(STDExecuteException, KeepsStatusWhenCopied)
{
    // Copying must keep both the exit status and the error-level message.
    STDExecuteException e("Command exited with status `3'.", 3);
    STDExecuteException copy = e;
    EXPECT_EQ(copy.exit_status(), 3);
    EXPECT_EQ(copy.full_message(), "error: Command exited with status `3'.");
}

TEST(STDException, WhatStaysValidAndCopiesCarryLevelAndMessage)
{
    STDException original("Unable to open file `x'.", STD_WARNING);
    // Asking twice on an unchanged object returns the same pointer, not just equal text.
    const char *first = original.what();
    EXPECT_EQ(first, original.what());
    STDException copy = original;
    EXPECT_EQ(copy.level(), STD_WARNING);
    EXPECT_STREQ(copy.what(), "warning: Unable to open file `x'.");
}

// ---------------------------------------------------------------------------
// Fatal internal reports

namespace {

struct FatalCase {
    const char *name;
    void (*report)();
    const char *expected;
};

// The expected texts show how the reported path is shortened. Only the last two components are
// kept, so "/home/b/src/generic/libs/libstd/exec.cpp" gives "libstd/exec.cpp" and
// "a/b/c/STDPath.cpp" gives "c/STDPath.cpp". A slash at the very start does not count, so
// "/exec.cpp" stays whole. Every report starts and ends with a newline.
const FatalCase fatal_cases[] = {
    {"assertion, build path cut to two components",
     [] { std_assertion_failed("/home/b/src/generic/libs/libstd/exec.cpp", 179, "argv.size() > 0"); },
     "\ninternal: *** Assertion `argv.size() > 0' failed at libstd/exec.cpp:179\n"},
    {"out of memory", [] { std_out_of_memory("/src/libs/libstd/STDArea.cpp", 42); },
     "\ninternal: *** Out of memory at libstd/STDArea.cpp:42\n"},
    {"unreachable", [] { std_unreachable("a/b/c/STDPath.cpp", 7); },
     "\ninternal: *** Unreachable code hit at c/STDPath.cpp:7\n"},
    {"one slash is printed whole", [] { std_assertion_failed("libstd/exec.cpp", 1, "0"); },
     "\ninternal: *** Assertion `0' failed at libstd/exec.cpp:1\n"},
    {"leading slash is not a separator", [] { std_unreachable("/exec.cpp", 2); },
     "\ninternal: *** Unreachable code hit at /exec.cpp:2\n"},
    {"leading slash before two components", [] { std_unreachable("/libstd/exec.cpp", 3); },
     "\ninternal: *** Unreachable code hit at libstd/exec.cpp:3\n"},
    {"no slash", [] { std_out_of_memory("exec.cpp", 4); },
     "\ninternal: *** Out of memory at exec.cpp:4\n"},
    {"empty name", [] { std_out_of_memory("", 5); }, "\ninternal: *** Out of memory at :5\n"},
};

}  // namespace

TEST(FatalReportsDeathTest, PrintOneReportAndAbort)
{
    for (const FatalCase &c : fatal_cases) {
        SCOPED_TRACE(c.name);
        // Each reporting function must end by raising SIGABRT, not by exiting normally.
        EXPECT_EXIT(c.report(), testing::KilledBySignal(SIGABRT), libstdtest::exactly(c.expected));
    }
}

TEST(FatalReportsDeathTest, MacrosNameThisFileAndLine)
{
    // The failing STD_ASSERT sits two lines below this one, and the report names that line. Moving
    // either line breaks the expected text.
    const int line = __LINE__ + 2;
    EXPECT_EXIT(
        STD_ASSERT(1 + 1 == 3), testing::KilledBySignal(SIGABRT),
        libstdtest::exactly("\ninternal: *** Assertion `1 + 1 == 3' failed at libstd/STDException_test.cpp:" +
                            std::to_string(line) + "\n"));
    // Here the line number is matched by a pattern, and `$` requires the report to end right after
    // its newline.
    EXPECT_EXIT(STD_OUT_OF_MEMORY(), testing::KilledBySignal(SIGABRT),
                "Out of memory at libstd/STDException_test\\.cpp:[0-9]+\n$");
    EXPECT_EXIT(STD_UNREACHABLE(), testing::KilledBySignal(SIGABRT),
                "Unreachable code hit at libstd/STDException_test\\.cpp:[0-9]+\n$");
    STD_ASSERT(1 + 1 == 2);  // a true condition does nothing
}

// ---------------------------------------------------------------------------
// Dynamic assertions

namespace {

struct DynamicCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
    std::vector<const char *> queries;
    const char *expected;  // standard error: answers, then the final report
};

// Each case writes its control files, asks about each query name in order, and states the expected
// standard error. Queries match by base name. Entries are split on newlines or spaces. An entry
// containing '/' warns once and matches nothing. A "*" entry matches everything. "@:assert" is
// read only when ":assert" is absent. The final report appears only when some query answered yes,
// and its count equals the number of yes answers, for example "101" gives 2.
const DynamicCase dynamic_cases[] = {
    {"no control file", {}, {"/src/libstd/exec.cpp", "exec.cpp"}, "answers: 00\n"},
    {"listed base names only",
     {{":assert", "exec.cpp\nSTDPath.cpp"}},
     {"/src/libstd/exec.cpp", "/src/libstd/log.cpp", "STDPath.cpp"},
     "answers: 101\ninternal: *** Executed 2 dynamic assertion(s).\n"},
    {"a name with a directory warns once and matches nothing",
     {{":assert", "exec.cpp libstd/log.cpp libstd/STDPath.cpp"}},
     {"/src/libstd/exec.cpp", "/src/libstd/log.cpp", "libstd/log.cpp"},
     "warning: Your `:assert' file should not contain '/' characters.\n"
     "answers: 100\ninternal: *** Executed 1 dynamic assertion(s).\n"},
    {"star switches on every file, the first query included",
     {{":assert", "*"}},
     {"/a/b.cpp", "c.cpp"},
     "answers: 11\ninternal: *** Executed 2 dynamic assertion(s).\n"},
    {"@:assert read when :assert is missing",
     {{"@:assert", "exec.cpp"}},
     {"/src/exec.cpp"},
     "answers: 1\ninternal: *** Executed 1 dynamic assertion(s).\n"},
    {"@:assert ignored when :assert exists, even empty",
     {{":assert", ""}, {"@:assert", "exec.cpp"}},
     {"/src/exec.cpp"},
     "answers: 0\n"},
};

// Runs inside the death-test child and exits with status 0, so the child's standard error holds
// only the warning, the answers and the report.
[[noreturn]] void run_dynamic_case(const DynamicCase &c)
{
    libstdtest::ScratchWorkingDir dir;
    for (const auto &[name, text] : c.files) dir.write(name, text);
    std::string answers;
    // One character per query, in query order: '1' when enabled, '0' when not.
    for (const char *file : c.queries) answers += dynamic_assertion_enabled(file) ? '1' : '0';
    std::fprintf(stderr, "answers: %s\n", answers.c_str());
    // Printed after the answers so the report line follows them in the expected text.
    report_dynamic_assertions();
    std::exit(0);
}

}  // namespace

TEST(DynamicAssertionsDeathTest, ControlFileDecidesAndReportCounts)
{
    for (const DynamicCase &c : dynamic_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_dynamic_case(c), testing::ExitedWithCode(0),
                    libstdtest::exactly(c.expected));
    }
}

TEST(DynamicAssertionsDeathTest, FileWrittenAfterAnEmptyLookIsRead)
{
    // Shows that a look made before any control file exists is not remembered. The first answer
    // and the in-use flag are both false, and after the file is written the same query turns true.
    EXPECT_EXIT(
        {
            libstdtest::ScratchWorkingDir dir;
            const bool before = dynamic_assertion_enabled("exec.cpp");
            const bool in_use_before = dynamic_assertions_in_use();
            dir.write(":assert", "exec.cpp");
            const bool after = dynamic_assertion_enabled("exec.cpp");
            std::fprintf(stderr, "%d%d%d\n", before, in_use_before, after);
            std::exit(0);
        },
        testing::ExitedWithCode(0), libstdtest::exactly("001\n"));
}

TEST(DynamicAssertionsDeathTest, MacroChecksOnlySwitchedOnFiles)
{
    // The file is not listed, so the false assertion is skipped and the child exits quietly.
    EXPECT_EXIT(
        {
            libstdtest::ScratchWorkingDir dir;
            dir.write(":assert", "other.cpp");
            STD_DYNAMIC_ASSERT(1 == 2);  // this file is not switched on
            std::exit(0);
        },
        testing::ExitedWithCode(0), libstdtest::exactly(""));
    // This file is listed by base name. The true assertion is silent and the false one aborts with
    // the same report format as STD_ASSERT. The `^` shows that nothing, not even a warning, comes
    // before it.
    EXPECT_EXIT(
        {
            libstdtest::ScratchWorkingDir dir;
            dir.write(":assert", "STDException_test.cpp");
            STD_DYNAMIC_ASSERT(2 == 2);
            STD_DYNAMIC_ASSERT(1 == 2);
        },
        testing::KilledBySignal(SIGABRT),
        "^\ninternal: \\*\\*\\* Assertion `1 == 2' failed at libstd/STDException_test\\.cpp:[0-9]+\n$");
}
