/*
 * Checks the files a project keeps beside its views: projlist read through _dmProjectlist and
 * query kind 4, environment variable expansion, the .dmxdata project data file, and the cell lists
 * that dmQueryProject returns for kinds 0, 1 and 3. Each test opens a fresh project in the
 * fixture's scratch directory, writes the file under test, then compares what the library returns,
 * the reports it leaves and dmErrorNumber. Death tests are suffixed DeathTest so that googletest
 * runs them apart from the other tests.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "project_fixture.h"

using namespace ddmtest;
namespace fs = std::filesystem;

namespace {

class ProjectFiles : public ProjectFixture {};
using ProjectFilesDeathTest = ProjectFiles;

// Copies a null-terminated array of C strings; a null list gives an empty vector.
std::vector<std::string> toVector(char **list)
{
    std::vector<std::string> out;
    for (; list != nullptr && *list != nullptr; ++list) out.emplace_back(*list);
    return out;
}

}  // namespace

TEST_F(ProjectFiles, ProjectListSkipsOnlyHashWords)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    dir.write("p/projlist", "# old\n/projects/alu\n  #x /projects/cpu\n");
    // Only words starting with "#" are dropped, not the rest of their line: "old" after "#" and
    // "/projects/cpu" after "#x" are kept.
    EXPECT_EQ(toVector(_dmProjectlist(key)),
              (std::vector<std::string>{"old", "/projects/alu", "/projects/cpu"}));

    // The next call overwrites the table.
    dir.write("p/projlist", "/q\n");
    // Kind 4 of dmQueryProject reads the same projlist.
    EXPECT_EQ(toVector(static_cast<char **>(dmQueryProject(4, key))), std::vector<std::string>{"/q"});
    EXPECT_TRUE(reports().empty());
}

TEST_F(ProjectFiles, ProjectListErrors)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    // A project without projlist fails with error 30.
    EXPECT_EQ(_dmProjectlist(key), nullptr);
    EXPECT_EQ(dmErrorNumber, 30);
    EXPECT_EQ(reports(), std::vector<std::string>{"_dmProjectlist: no projlist"});

    clearReports();
    // A null key is error 8, with "project key" as the report.
    EXPECT_EQ(_dmProjectlist(nullptr), nullptr);
    EXPECT_EQ(dmErrorNumber, 8);
    EXPECT_EQ(reports(), std::vector<std::string>{"project key"});
}

TEST_F(ProjectFiles, ProjectListIsReadLiterallyUnderADollarPath)
{
    // A project directory whose name looks like a variable reference must
    // not send the library to $HOME's projlist.
    DmProjectKey *key = openNewProject("$HOME");
    ASSERT_NE(key, nullptr);
    dir.write("$HOME/projlist", "/mine\n");
    EXPECT_EQ(toVector(_dmProjectlist(key)), std::vector<std::string>{"/mine"});
    EXPECT_TRUE(reports().empty());
}

TEST_F(ProjectFiles, ProjectListHoldsLongWordsCutAnd127Entries)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    // One 5000-character word and 126 short paths make 127 entries.
    std::string text = std::string(5000, 'w') + "\n";
    for (int i = 1; i < 127; ++i) text += "/p" + std::to_string(i) + "\n";
    dir.write("p/projlist", text);
    auto list = toVector(_dmProjectlist(key));
    ASSERT_EQ(list.size(), 127u);
    // The long word is cut to DM_MAXPATHLEN - 1 characters rather than refused.
    EXPECT_EQ(list[0], std::string(DM_MAXPATHLEN - 1, 'w'));
    EXPECT_EQ(list[126], "/p126");
}

TEST_F(ProjectFilesDeathTest, ProjectListOf128EntriesIsFatal)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    std::string text;
    // 128 words on one line; entries are counted by word, not by line.
    for (int i = 0; i < 128; ++i) text += "/p" + std::to_string(i) + " ";
    dir.write("p/projlist", text);
    EXPECT_EXIT(_dmProjectlist(key), ::testing::ExitedWithCode(2),
                "fatal error in function _dmProjectlist: too many projects");
}

TEST_F(ProjectFiles, ExpandVariables)
{
    setenv("DDMT_H", "/h", 1);
    setenv("DDMT_A", "a", 1);
    unsetenv("DDMT_UNSET");
    struct Case {
        const char *text;
        const char *expanded;
        std::vector<std::string> reports;
    };
    // "$$" gives a literal "$", an unclosed "${" still expands its name, and an unset variable or
    // a trailing "$" expands to nothing and leaves a report.
    const Case cases[] = {
        {"$DDMT_H/x", "/h/x", {}},
        {"${DDMT_A}b", "ab", {}},
        {"$$x", "$x", {}},
        {"plain/text", "plain/text", {}},
        {"${DDMT_A", "a", {}},
        {"x$DDMT_UNSET/y",
         "x/y",
         {"_dmProjectlist: The environment variable \"DDMT_UNSET\" is not set!"}},
        {"a$", "a", {"_dmProjectlist: The environment variable \"\" is not set!"}},
    };
    for (const auto &c : cases) {
        clearReports();
        // A sentinel value: expansion reports but must not change dmErrorNumber.
        dmErrorNumber = 77;
        EXPECT_STREQ(dmExpandVariables(c.text), c.expanded) << c.text;
        EXPECT_EQ(reports(), c.reports) << c.text;
        EXPECT_EQ(dmErrorNumber, 77);
    }
    unsetenv("DDMT_H");
    unsetenv("DDMT_A");
}

TEST_F(ProjectFiles, ExpansionIsCutToItsBuffer)
{
    std::string big(3000, 'v');
    setenv("DDMT_BIG", big.c_str(), 1);
    // Two 3000-character values overflow the result: it holds DM_MAXPATHLEN - 1 characters of the
    // first expansions and loses the tail.
    std::string out = dmExpandVariables("${DDMT_BIG}${DDMT_BIG}tail");
    EXPECT_EQ(out, std::string(DM_MAXPATHLEN - 1, 'v'));
    unsetenv("DDMT_BIG");
}

TEST_F(ProjectFiles, ProjectDataFile)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    struct stat status;
    // Before the data file exists, stat fails with -1 and opening for reading fails.
    EXPECT_EQ(dmProjectDataStat(key, &status), -1);
    EXPECT_EQ(dmProjectDataOpen(key, "r"), nullptr);

    FILE *file = dmProjectDataOpen(key, "w+");
    ASSERT_NE(file, nullptr);
    std::fputs("data", file);
    std::fclose(file);
    ASSERT_EQ(dmProjectDataStat(key, &status), 0);
    EXPECT_EQ(status.st_size, 4);
    // The data file is .dmxdata in the project directory.
    EXPECT_EQ(readFile(dir.path() + "/p/.dmxdata"), "data");

    EXPECT_EQ(dmProjectDataRemove(key), 0);
    // Removing again fails, as the file is gone.
    EXPECT_EQ(dmProjectDataRemove(key), -1);
    EXPECT_EQ(dmProjectDataOpen(nullptr, "r"), nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ProjectFiles, ProjectDataOpensLikeFopen)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    const std::string data = dir.path() + "/p/.dmxdata";
    // Each mode starts from a file holding "old": "r+" overwrites in place without truncating
    // ("Rld"), "w" truncates, and "a" and "a+" append.
    const struct {
        const char *mode;
        const char *written;
        const char *after;
    } cases[] = {
        {"r+", "R", "Rld"},
        {"w", "new", "new"},
        {"a", "+", "old+"},
        {"a+", "+", "old+"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        dir.write("p/.dmxdata", "old");
        FILE *file = dmProjectDataOpen(key, c.mode);
        ASSERT_NE(file, nullptr);
        std::fputs(c.written, file);
        std::fclose(file);
        EXPECT_EQ(readFile(data), c.after);
    }
    FILE *file = dmProjectDataOpen(key, "r");
    ASSERT_NE(file, nullptr);
    // The file from "r" cannot be written: fputc returns EOF.
    EXPECT_EQ(std::fputc('x', file), EOF);  // read only
    std::fclose(file);
}

TEST_F(ProjectFiles, ProjectDataIsOnlyARegularFile)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    const std::string data = dir.path() + "/p/.dmxdata";
    ASSERT_EQ(mkfifo(data.c_str(), 0600), 0);
    // Neither waits for a writer or a reader of the FIFO.
    for (const char *mode : {"r", "r+", "w", "a"}) EXPECT_EQ(dmProjectDataOpen(key, mode), nullptr) << mode;
    fs::remove(data);
    fs::create_directory(data);
    // A directory at that path is refused too.
    EXPECT_EQ(dmProjectDataOpen(key, "r"), nullptr);
    fs::remove(data);
    fs::create_symlink("/dev/null", data);
    // A symbolic link is refused, even one to a device that accepts writes.
    EXPECT_EQ(dmProjectDataOpen(key, "w"), nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ProjectFiles, QueryKinds)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    dir.write("p/layout/celllist", "a b\n");
    dir.write("p/circuit/impcelllist", "x y /z\n");

    EXPECT_EQ(toVector(static_cast<char **>(dmQueryProject(3, key, "layout"))),
              (std::vector<std::string>{"a", "b"}));
    // Kind 0 reads impcelllist into imported-cell records; the third word of the line is the path
    // of the first record.
    auto **imported = static_cast<DmImportedCell **>(dmQueryProject(0, key, "circuit"));
    ASSERT_NE(imported, nullptr);
    EXPECT_STREQ(imported[0]->path, "/z");

    // Kind 1 with null arguments still returns a list, empty but non-null, which the caller frees.
    auto **empty = static_cast<char **>(dmQueryProject(1, key, nullptr, nullptr, nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    std::free(empty);

    // Kinds 2 and 7 (process data), 8 and 9 (hierarchy) have tests of
    // their own; the others answer nothing.
    for (int kind : {5, 6, 10, -1}) {
        // Zeroed so the check below shows these kinds also set no error.
        dmErrorNumber = 0;
        EXPECT_EQ(dmQueryProject(kind, key, "a", "layout"), nullptr) << kind;
        EXPECT_EQ(dmErrorNumber, 0) << kind;
    }
    EXPECT_TRUE(reports().empty());
}
