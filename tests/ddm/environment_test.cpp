/*
 * Covers the DDM's support routines: the _dmSprintf formatter, report composition, error texts and
 * their printing, string duplication, start-up through ZYDPATH, and fatal exit. Reports are
 * captured by the test support code and read through reports(), and stderr output through
 * captureStderr. Death tests pin the exit statuses: 1 for start-up failures and 2 for dmFatal.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "test_support.h"

using namespace ddmtest;

namespace {

// One error-text case; a null expected text stands for the system message of savedErrno.
struct ErrorTextCase {
    int32_t number;
    int savedErrno;
    const char *expected;
};

}  // namespace

TEST(DmSprintf, UnderstandsOnlyStringAndInteger)
{
    char buffer[64];
    EXPECT_EQ(_dmSprintf(buffer, sizeof buffer, "%s/%s", "a", "b"), 0);
    EXPECT_STREQ(buffer, "a/b");
    // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    EXPECT_EQ(_dmSprintf(buffer, sizeof buffer, "n=%d m=%d", -2147483647 - 1, 42), 0);
    EXPECT_STREQ(buffer, "n=-2147483648 m=42");
}

TEST(DmSprintf, OtherConversionIsInternalError)
{
    clearReports();
    char buffer[64];
    // On an unknown conversion, output stops before the '%', -1 is returned with error 2, and the
    // report holds the format text after the '%'. A trailing lone '%' reports an empty rest.
    EXPECT_EQ(_dmSprintf(buffer, sizeof buffer, "ab%xcd", 1), -1);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(dmErrorNumber, 2);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], "_dmSprintf: xcd");

    clearReports();
    EXPECT_EQ(_dmSprintf(buffer, sizeof buffer, "tail%"), -1);
    EXPECT_STREQ(buffer, "tail");
    EXPECT_EQ(reports().at(0), "_dmSprintf: ");
}

TEST(DmSprintf, CutsToTheBuffer)
{
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    // A size of 6 yields five characters plus the terminator; buffer[6] keeps its 'z', so nothing
    // past the given size is written.
    EXPECT_EQ(_dmSprintf(buffer, 6, "%s%d", "abcdef", 123), 0);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(buffer[6], 'z');
}

TEST(DmReportAt, ComposesAndCutsTo256Bytes)
{
    clearReports();
    dmReportAt("dmOpenStream", "info");
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], "dmOpenStream: info");

    clearReports();
    std::string longDetail(1000, 'x');
    dmReportAt("ctx", longDetail.c_str());
    // A 1000-character detail is cut to 255 characters, leaving room for the terminator in 256
    // bytes, with the "ctx: " prefix kept.
    EXPECT_EQ(reports().at(0).size(), 255u);
    EXPECT_EQ(reports()[0].substr(0, 5), "ctx: ");
}

TEST(DmErrorText, MessagesAndUnknownNumbers)
{
    // Number 1 appends the system text only when errno is set; 0 and numbers without a message
    // (42, -3) print as "DMI error number: n".
    const ErrorTextCase cases[] = {
        {0, 0, "DMI error number: 0"},
        {1, 0, "error in system call"},
        {1, ENOENT, nullptr},  // filled below with the system text
        {16, 0, "bad format"},
        {32, 0, "cannot open file .dmrc"},
        {41, 0, "no/wrong mask present"},
        {42, 0, "DMI error number: 42"},
        {-3, 0, "DMI error number: -3"},
    };
    for (const auto &c : cases) {
        dmErrorNumber = c.number;
        errno = c.savedErrno;
        std::string expected = c.expected != nullptr
                                   ? c.expected
                                   : std::string("error in system call: ") + std::strerror(ENOENT);
        EXPECT_EQ(dmErrorText(), expected) << c.number;
    }
}

TEST(DmReportError, PrintsTextMessageAndAdvice)
{
    dmErrorNumber = 0;
    // The output is "context: text"; a null context prints the text alone, and number 18 adds two
    // advice lines naming ZYDPATH and .dmrc.
    EXPECT_EQ(captureStderr([] { dmReportError("x"); }), "x: DMI error number: 0\n");

    dmErrorNumber = 22;
    EXPECT_EQ(captureStderr([] { dmReportError(nullptr); }), "bad name\n");

    dmErrorNumber = 1;
    EXPECT_EQ(captureStderr([] { errno = ENOTDIR; dmReportError("dmOpenProject"); }),
              std::string("dmOpenProject: error in system call: ") + std::strerror(ENOTDIR) + "\n");
    EXPECT_EQ(captureStderr([] { errno = 0; dmReportError("p"); }), "p: error in system call\n");

    dmErrorNumber = 18;
    EXPECT_EQ(captureStderr([] { dmReportError("/x/maskdata"); }),
              "/x/maskdata: cannot access process data\n"
              "   Check the value of the variable 'ZYDPATH' and/or\n"
              "   the process id or path on the second line in the .dmrc file\n");
}

TEST(DmStrDup, CopiesAndAcceptsNull)
{
    EXPECT_EQ(dmStrDup(nullptr), nullptr);
    char *copy = dmStrDup("abc");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    dmStrFree(copy);
    dmStrFree(nullptr);
}

class DmStart : public ::testing::Test {
protected:
    void TearDown() override { dmStop(); }
};

// dmStart stores the ZYDPATH link resolved to the real directory, and the working directory is the
// same afterwards. A second start does nothing, even with ZYDPATH now invalid, and dmStop may be
// called again.
TEST_F(DmStart, RecordsTheResolvedInstallationRoot)
{
    ScratchDir dir;
    std::string real = dir.mkdir("real-tree");
    std::filesystem::create_directory_symlink(real, dir.path() + "/link");
    setenv("ZYDPATH", (dir.path() + "/link").c_str(), 1);
    char before[DM_MAXPATHLEN];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);

    EXPECT_EQ(dmStart("tool"), 0);
    EXPECT_STREQ(dmInstallRoot, real.c_str());
    char after[DM_MAXPATHLEN];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);

    // A second start while started does nothing.
    setenv("ZYDPATH", "/nonexistent-zydpath", 1);
    EXPECT_EQ(dmStart("tool"), 0);
    EXPECT_STREQ(dmInstallRoot, real.c_str());
    EXPECT_EQ(dmStop(), 0);
    EXPECT_EQ(dmStop(), 0);
}

TEST(DmStartDeathTest, ZydpathUnset)
{
    EXPECT_EXIT(
        {
            unsetenv("ZYDPATH");
            dmStart("tool");
        },
        ::testing::ExitedWithCode(1),
        "^Cannot get environment ZYDPATH\\.\nPlease set your environment ZYDPATH correctly\\.\n$");
}

TEST(DmStartDeathTest, ZydpathNotADirectory)
{
    EXPECT_EXIT(
        {
            setenv("ZYDPATH", "/nonexistent-zydpath", 1);
            dmStart("tool");
        },
        ::testing::ExitedWithCode(1),
        "^Cannot chdir to ZYDPATH `/nonexistent-zydpath'\\.\n"
        "Please set your environment ZYDPATH correctly\\.\n$");
}

TEST(DmFatalDeathTest, PrintsAndExitsWithStatus2)
{
    // dmFatal formats its arguments, prefixes "fatal error in function " and exits with status 2.
    EXPECT_EXIT(dmFatal("dmCheckIn: cannot update celllist for cell: %s", "inv", nullptr),
                ::testing::ExitedWithCode(2),
                "^fatal error in function dmCheckIn: cannot update celllist for cell: inv\n$");
}
