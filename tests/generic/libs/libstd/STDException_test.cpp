#include "libstd/STDException.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

using namespace libstd;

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
    EXPECT_STREQ(level_name(7), "");
}

TEST(STDSystemException, MessageFromContextAndErrno)
{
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
        errno = ENOENT;
        STDSystemException e(c.context);
        EXPECT_EQ(e.message(), std::string(c.expected_prefix) + std::strerror(ENOENT) + ".")
            << c.context;
        EXPECT_EQ(e.level(), 2);
    }
}

TEST(STDExecuteException, KeepsStatusWhenCopied)
{
    STDExecuteException e("Command exited with status `3'.", 3);
    STDExecuteException copy = e;
    EXPECT_EQ(copy.exit_status(), 3);
    EXPECT_EQ(copy.full_message(), "error: Command exited with status `3'.");
}
