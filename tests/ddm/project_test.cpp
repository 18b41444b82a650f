/*
 * Tests dmOpenProject, dmCloseProject, dmCheckProjectKey and dmStop against projects built in the
 * fixture's scratch directory. An open reads the project's .dmrc, applies the settings of its
 * release and returns a key from a table of open projects. Reaching the same directory again,
 * whether by a symlink, a relative name resolved against CWD, or the working directory, returns
 * the existing key and sets error 25. Each failure is checked by the dmErrorNumber it leaves and
 * the exact texts passed to the report list. The two HostPrefix tests call the path helpers
 * directly, without a started library.
 */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ddm_internal.h"
#include "project_fixture.h"

using namespace ddmtest;
namespace fs = std::filesystem;

namespace {

// One .dmrc content and the dmErrorNumber an open of it must leave; a case with 0 must also open
// without any report.
struct DmrcCase {
    const char *label;
    std::string dmrc;
    int32_t error;  // 0: opens
};

// Returns an empty string when getcwd fails, for example when the path does not fit in
// DM_MAXPATHLEN bytes, so a comparison fails instead of reading an unset buffer.
std::string workingDirectory()
{
    char buffer[DM_MAXPATHLEN];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

class Project : public ProjectFixture {};

}  // namespace

TEST_F(Project, DmrcFormatRules)
{
    // Any line containing only digits is read as a process id; a line starting with "/" is read as
    // a process path. A line of "/" plus 1000 characters (1001 in all) still opens, while one more
    // character is a format error (16). Releases 3, 301 and 302 open, but 300 and 0 are refused
    // with 33.
    const DmrcCase cases[] = {
        {"process id", "302\n1\n1.0\n4\n", 0},
        {"process path", "301\n/opt/proc/cmos\n0.5\n12\n", 0},
        {"carriage returns", "3\r\n7\r\n2.5\r\n-3\r\n", 0},
        {"longest line", "302\n/" + std::string(1000, 'p') + "\n1\n1\n", 0},
        {"six-digit process id", "302\n123456\n1\n1\n", 16},
        {"process id with letters", "302\n12ab\n1\n1\n", 16},
        {"trailing blank", "302\n1 \n1\n1\n", 16},
        {"leading blank", "302\n 1\n1\n1\n", 16},
        {"tab", "302\n1\t2\n1\n1\n", 16},
        {"no final newline", "302\n1\n1\n1", 16},
        {"empty line", "302\n\n1\n1\n", 16},
        {"missing lines", "302\n1\n", 16},
        {"empty file", "", 16},
        {"carriage return inside a line", "302\r1\n1\n1\n", 16},
        {"binary bytes", std::string("302\n\x01\xff\x00\n1\n1\n", 12), 16},
        {"line too long", "302\n/" + std::string(1001, 'p') + "\n1\n1\n", 16},
        {"release of four digits", "3020\n1\n1\n1\n", 16},
        {"release not a number", "abc\n1\n1\n1\n", 16},
        {"real of 21 characters", "302\n1\n" + std::string(21, '1') + "\n1\n", 16},
        {"real not a number", "302\n1\n1.x\n1\n", 16},
        {"integer of 6 characters", "302\n1\n1\n123456\n", 16},
        {"release 300", "300\n1\n1\n1\n", 33},
        {"release 0", "0\n1\n1\n1\n", 33},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The counter gives each case its own directory p0, p1, ..., so no case opens a project
        // left by an earlier one.
        std::string path = makeProject("p" + std::to_string(n++), c.dmrc);
        clearReports();
        DmProjectKey *key = dmOpenProject(path.c_str(), 3);
        if (c.error == 0) {
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(dmErrorNumber, 0);
            EXPECT_TRUE(reports().empty());
            // Releasing each opened key keeps the successful cases from piling up in the key
            // table.
            EXPECT_EQ(dmCloseProject(key, DM_RELEASE), 0);
        } else {
            EXPECT_EQ(key, nullptr);
            EXPECT_EQ(dmErrorNumber, c.error);
            // A format error reports the .dmrc file's full path, and reports it once.
            EXPECT_EQ(reports(), std::vector<std::string>{path + "/.dmrc"});
        }
    }
}

TEST_F(Project, DmrcFieldsAndReleaseSettings)
{
    // Release 3 gives 14-character names and the old real packing. A numeric second line sets
    // processId and leaves processPath empty.
    DmProjectKey *key = openNewProject("old", "3\n17\n2.5\n-3\n");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->release, 3);
    EXPECT_EQ(key->processId, 17);
    EXPECT_STREQ(key->processPath, "");
    EXPECT_DOUBLE_EQ(key->dmrcReal, 2.5);
    EXPECT_EQ(key->dmrcInteger, -3);
    EXPECT_EQ(ddm::maxNameLength, 14);
    EXPECT_FALSE(ddm::newRealPacking);

    // When the second line is a path, processId is -9 and backslashes come back as slashes.
    // Release 301 switches to 32-character names and the new packing.
    key = openNewProject("mid", "301\nC:\\proc\\cmos\n1\n1\n");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->processId, -9);
    EXPECT_STREQ(key->processPath, "C:/proc/cmos");
    EXPECT_EQ(ddm::maxNameLength, 32);
    EXPECT_TRUE(ddm::newRealPacking);

    // The default .dmrc is release 302, which raises the name length to 255.
    key = openNewProject("new");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ddm::maxNameLength, 255);
    EXPECT_TRUE(ddm::newRealPacking);
    EXPECT_STREQ(key->programName, "ddmtest");
    EXPECT_EQ(key->mode, 3);
    EXPECT_STREQ(key->path, (dir.path() + "/new").c_str());
    EXPECT_STREQ(key->name, "new");
    EXPECT_EQ(key->cellLists[0], nullptr);
    EXPECT_EQ(key->processData, nullptr);
}

TEST_F(Project, HugeOrTruncatedDmrcIsAFormatError)
{
    // A 10 MiB line and a file of 4096 NUL bytes must fail as format errors (16), like any shorter
    // bad line.
    std::string path = makeProject("huge", "302\n" + std::string(10 * 1024 * 1024, 'x') + "\n1\n1\n");
    EXPECT_EQ(dmOpenProject(path.c_str(), 3), nullptr);
    EXPECT_EQ(dmErrorNumber, 16);

    path = makeProject("binary", std::string(4096, '\0'));
    EXPECT_EQ(dmOpenProject(path.c_str(), 3), nullptr);
    EXPECT_EQ(dmErrorNumber, 16);
}

TEST_F(Project, OpenErrors)
{
    // An empty or null name fails with 5, and each call reports an empty string.
    EXPECT_EQ(dmOpenProject("", 3), nullptr);
    EXPECT_EQ(dmErrorNumber, 5);
    EXPECT_EQ(dmOpenProject(nullptr, 3), nullptr);
    EXPECT_EQ(dmErrorNumber, 5);
    EXPECT_EQ(reports(), (std::vector<std::string>{"", ""}));

    clearReports();
    EXPECT_EQ(dmOpenProject((dir.path() + "/missing").c_str(), 3), nullptr);
    EXPECT_EQ(dmErrorNumber, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"dmOpenProject"});

    clearReports();
    // A directory with no .dmrc is error 32, and the report names the directory itself.
    std::string bare = dir.mkdir("bare");
    EXPECT_EQ(dmOpenProject(bare.c_str(), 3), nullptr);
    EXPECT_EQ(dmErrorNumber, 32);
    EXPECT_EQ(reports(), std::vector<std::string>{bare});
}

TEST_F(Project, DmrcThatIsNotARegularFileCannotBeOpened)
{
    // The .dmrc is replaced by a FIFO in one project and by a directory in the other; in both
    // modes each must fail like a missing .dmrc.
    const std::string fifo = makeProject("fifo");
    fs::remove(fifo + "/.dmrc");
    ASSERT_EQ(mkfifo((fifo + "/.dmrc").c_str(), 0600), 0);
    const std::string directory = makeProject("directory");
    fs::remove(directory + "/.dmrc");
    fs::create_directory(directory + "/.dmrc");
    for (const std::string &project : {fifo, directory}) {
        for (int mode : {2, 3}) {
            clearReports();
            EXPECT_EQ(dmOpenProject(project.c_str(), mode), nullptr) << project;
            EXPECT_EQ(dmErrorNumber, 32);
            EXPECT_EQ(reports(), std::vector<std::string>{project});
        }
    }
}

TEST_F(Project, OverLongNamesAreErrors)
{
    // An absolute name of 2001 characters is refused with error 1 before any lookup.
    std::string tooLong = "/" + std::string(2000, 'a');
    EXPECT_EQ(dmOpenProject(tooLong.c_str(), 3), nullptr);
    EXPECT_EQ(dmErrorNumber, 1);

    // Fits alone, but not after the base.
    std::string relative(1020, 'b');
    // CWD supplies the base for a relative name; 1020 characters joined to the scratch path exceed
    // the length limit.
    setenv("CWD", dir.path().c_str(), 1);
    clearReports();
    EXPECT_EQ(dmOpenProject(relative.c_str(), 3), nullptr);
    EXPECT_EQ(dmErrorNumber, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"dmOpenProject"});
}

TEST_F(Project, SameProjectBySymlinkRelativeNameAndCwd)
{
    std::string canonical = makeProject("real/proj");
    fs::create_directory_symlink(dir.path() + "/real", dir.path() + "/link");
    std::string before = workingDirectory();

    // Open by the canonical path first, so the later opens by other names must find this key.
    DmProjectKey *key = dmOpenProject(canonical.c_str(), 3);
    ASSERT_NE(key, nullptr);

    EXPECT_EQ(dmOpenProject((dir.path() + "/link/proj").c_str(), 3), key);
    EXPECT_EQ(dmErrorNumber, 25);

    setenv("CWD", (dir.path() + "/link").c_str(), 1);
    // Clearing the error first proves the 25 below comes from this call.
    dmErrorNumber = 0;
    EXPECT_EQ(dmOpenProject("proj", 3), key);
    EXPECT_EQ(dmErrorNumber, 25);
    // Unsetting CWD lets "." resolve against the process's real working directory.
    unsetenv("CWD");

    ASSERT_EQ(chdir((dir.path() + "/link/proj").c_str()), 0);
    dmErrorNumber = 0;
    EXPECT_EQ(dmOpenProject(".", 3), key);
    EXPECT_EQ(dmErrorNumber, 25);
    // A symlinked working directory reports its resolved path, which equals the canonical project
    // path.
    EXPECT_EQ(workingDirectory(), canonical);
    ASSERT_EQ(chdir(before.c_str()), 0);

    // fullPath holds the resolved name, whatever name the key was first opened by.
    EXPECT_STREQ(key->fullPath, canonical.c_str());
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(dmCloseProject(key, DM_RELEASE), 0);
    // After a release the key is no longer in the table, so checking it gives -1.
    EXPECT_EQ(dmCheckProjectKey(key), -1);
}

TEST_F(Project, OpenLeavesTheWorkingDirectory)
{
    std::string before = workingDirectory();
    ASSERT_NE(openNewProject("wd"), nullptr);
    // A failed open must leave the working directory unchanged, just as a successful one does.
    EXPECT_EQ(dmOpenProject((dir.path() + "/missing").c_str(), 3), nullptr);
    EXPECT_EQ(workingDirectory(), before);
}

TEST_F(Project, CloseModesAndKeyChecks)
{
    DmProjectKey *key = openNewProject("c");
    ASSERT_NE(key, nullptr);
    // DM_KEEP returns 0 but leaves the key open and valid.
    EXPECT_EQ(dmCloseProject(key, DM_KEEP), 0);
    EXPECT_EQ(dmCheckProjectKey(key), 0);

    // An unknown close mode fails with error 3 and does not close the key.
    EXPECT_EQ(dmCloseProject(key, 3), -1);
    EXPECT_EQ(dmErrorNumber, 3);
    EXPECT_EQ(dmCheckProjectKey(key), 0);

    // DM_ABANDON removes the key. A second close, or a close of null, fails with 8, and each such
    // close reports once.
    EXPECT_EQ(dmCloseProject(key, DM_ABANDON), 0);
    clearReports();
    EXPECT_EQ(dmCloseProject(key, DM_RELEASE), -1);
    EXPECT_EQ(dmErrorNumber, 8);
    EXPECT_EQ(dmCloseProject(nullptr, DM_RELEASE), -1);
    EXPECT_EQ(reports(), (std::vector<std::string>{"dmCloseProject", "dmCloseProject"}));

    clearReports();
    dmErrorNumber = 0;
    // dmCheckProjectKey fails with 8 but adds no report.
    EXPECT_EQ(dmCheckProjectKey(nullptr), -1);
    EXPECT_EQ(dmErrorNumber, 8);
    EXPECT_TRUE(reports().empty());
}

TEST_F(Project, KeyTableGrowsAndMovesTheLastKeyIntoFreedSlots)
{
    std::vector<DmProjectKey *> keys;
    // 130 keys take indices 0 to 129 in opening order, so the table must grow past whatever size
    // it starts with.
    for (int i = 0; i < 130; ++i) {
        keys.push_back(openNewProject("many/p" + std::to_string(i)));
        ASSERT_NE(keys.back(), nullptr);
        EXPECT_EQ(keys.back()->index, i);
    }
    EXPECT_EQ(dmCloseProject(keys[0], DM_RELEASE), 0);
    // Closing slot 0 moves key 129 into it and rewrites that key's index, while all other keys
    // stay valid.
    EXPECT_EQ(keys[129]->index, 0);
    for (int i = 1; i < 130; ++i) EXPECT_EQ(dmCheckProjectKey(keys[i]), 0) << i;
    for (int i = 1; i < 130; ++i) EXPECT_EQ(dmCloseProject(keys[i], DM_RELEASE), 0);
}

TEST_F(Project, StopClosesEveryKey)
{
    DmProjectKey *a = openNewProject("a");
    DmProjectKey *b = openNewProject("b");
    // Stopping the library invalidates every open key.
    dmStop();
    EXPECT_EQ(dmCheckProjectKey(a), -1);
    EXPECT_EQ(dmCheckProjectKey(b), -1);
}

TEST(ProjectNotStarted, OpenBeforeStartIsError34)
{
    // Without the fixture the library may still be running from elsewhere, so it is stopped first
    // to force the not-started error 34.
    dmStop();
    clearReports();
    EXPECT_EQ(dmOpenProject("/", 3), nullptr);
    EXPECT_EQ(dmErrorNumber, 34);
    EXPECT_EQ(reports(), std::vector<std::string>{"dmOpenProject"});
}

// With the host named "tmp", /tmp/tmp/N/p may be the same directory as
// /tmp/N/p (as an automounter makes it), or another.
TEST(HostPrefix, StrippedOnlyWhenThePathWithoutItIsTheSameDirectory)
{
    // mkdtemp gives a unique name, so real is /tmp/tmp/<name>/p and can be compared with
    // /tmp/<name>/p.
    char pattern[] = "/tmp/ddm-host.XXXXXX";
    if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /tmp";
    const std::string name = fs::path(pattern).filename();
    const std::string real = "/tmp/tmp/" + name + "/p";
    fs::create_directories(real);
    fs::create_directories("/tmp/" + name + "/p");
    // Given "/tmp" as the host prefix, projectPathStart returns 4 only when dropping the prefix
    // leads to the same directory, and returns 0 otherwise.
    EXPECT_EQ(ddm::projectPathStart(real.c_str(), "/tmp"), 0u);  // another directory
    fs::remove_all("/tmp/" + name);
    EXPECT_EQ(ddm::projectPathStart(real.c_str(), "/tmp"), 0u);  // no directory
    fs::create_directory_symlink("/tmp/tmp/" + name, "/tmp/" + name);
    EXPECT_EQ(ddm::projectPathStart(real.c_str(), "/tmp"), 4u);  // the same
    // "/tm" is followed by "p" rather than a slash in the path, so nothing is stripped.
    EXPECT_EQ(ddm::projectPathStart(real.c_str(), "/tm"), 0u);
    // Cleanup uses the error_code overloads, so a missing entry does not throw after the checks.
    std::error_code ignored;
    fs::remove("/tmp/" + name, ignored);
    fs::remove_all("/tmp/tmp/" + name, ignored);
    fs::remove("/tmp/tmp", ignored);  // only when no one else uses it
}

TEST(HostPrefix, StrippedOnlyBeforeASlash)
{
    struct Case {
        const char *path;
        const char *prefix;
        size_t length;
    };
    const Case cases[] = {
        {"/vm/home/p", "/vm", 3},
        {"/vmx/p", "/vm", 0},    // another directory that merely starts alike
        {"/home/x", "/ho", 0},   // would otherwise become "me/x"
        {"/vm", "/vm", 0},       // nothing would be left
        {"/home/x", "/", 0},     // no host name known
        {"/other/vm/p", "/vm", 0},
    };
    // hostPrefixLength returns the prefix length only when the path continues with a slash and
    // more text after it.
    for (const auto &c : cases) EXPECT_EQ(ddm::hostPrefixLength(c.path, c.prefix), c.length) << c.path;
}
