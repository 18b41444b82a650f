/*
 * Tests the library's readers of cell lists and imported cell lists against a project that the
 * fixture opens. The tests cover how words and lines are parsed, that parsed lists are cached on
 * the project key, and which error number and reports each failure gives. They also check that a
 * file changing during a read is fatal with exit code 2. reports() and clearReports() expose what
 * the library reported. The two toVector overloads turn null-terminated lists into vectors for
 * comparison.
 */
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "project_fixture.h"

using namespace ddmtest;
namespace fs = std::filesystem;

namespace {

class CellLists : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        key = openNewProject("p");
        // An ASSERT in SetUp stops the test before any test body runs on a null key.
        ASSERT_NE(key, nullptr);
    }
    DmProjectKey *key = nullptr;
};
using CellListsDeathTest = CellLists;

std::vector<std::string> toVector(char **list)
{
    std::vector<std::string> out;
    // A null list gives an empty vector, so the tests check for nullptr separately.
    for (; list != nullptr && *list != nullptr; ++list) out.emplace_back(*list);
    return out;
}

struct Imported {
    std::string alias, cellName, path;
    bool operator==(const Imported &) const = default;
};

std::vector<Imported> toVector(DmImportedCell **list)
{
    std::vector<Imported> out;
    for (; list != nullptr && *list != nullptr; ++list)
        out.push_back({(*list)->alias, (*list)->cellName, (*list)->path});
    return out;
}

}  // namespace

TEST_F(CellLists, CellListReadsWordsAcrossLines)
{
    // Spaces, tabs, CR and LF all separate words. The last word is kept even without a final
    // newline, and the layout list is cached in cellLists[0].
    dir.write("p/layout/celllist", "alu inv  nand\n\tmux\r\nreg");
    char **list = _dmCelllist(key, "layout");
    EXPECT_EQ(toVector(list), (std::vector<std::string>{"alu", "inv", "nand", "mux", "reg"}));
    EXPECT_EQ(key->cellLists[0], list);

    // Reading again replaces the cached list.
    dir.write("p/layout/celllist", "");
    list = _dmCelllist(key, "layout");
    ASSERT_NE(list, nullptr);
    // An empty file gives a non-null list that holds only its terminator.
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(key->cellLists[0], list);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CellLists, ListsOutliveTheirClosedProject)
{
    dir.write("p/layout/celllist", "alu inv\n");
    dir.write("p/layout/impcelllist", "a b /x\n");
    char **cells = _dmCelllist(key, "layout");
    DmImportedCell **imported = _dmImportedCelllist(key, "layout");
    // The lists are checked after the project is released, which shows they do not depend on the
    // open key.
    ASSERT_EQ(dmCloseProject(key, DM_RELEASE), 0);
    EXPECT_EQ(toVector(cells), (std::vector<std::string>{"alu", "inv"}));
    EXPECT_EQ(toVector(imported), (std::vector<Imported>{{"a", "b", "/x"}}));
}

TEST_F(CellLists, CellListErrors)
{
    EXPECT_EQ(_dmCelllist(key, "circuit"), nullptr);
    EXPECT_EQ(dmErrorNumber, 28);
    EXPECT_EQ(_dmCelllist(key, "schematic"), nullptr);
    EXPECT_EQ(dmErrorNumber, 6);
    EXPECT_EQ(_dmCelllist(nullptr, "layout"), nullptr);
    EXPECT_EQ(dmErrorNumber, 8);
    // Each failure adds one report, in call order: the function name, the unknown view and
    // "project key".
    EXPECT_EQ(reports(), (std::vector<std::string>{"_dmCelllist", "schematic", "project key"}));
}

TEST_F(CellLists, CellListOfArbitraryBytes)
{
    std::string bytes = std::string(5000, 'w') + "\n" + std::string("a\0b\xff c", 7);
    dir.write("p/floorplan/celllist", bytes);
    auto list = toVector(_dmCelllist(key, "floorplan"));
    ASSERT_EQ(list.size(), 3u);
    // The 5000-character word is cut to DM_MAXPATHLEN - 1 characters.
    EXPECT_EQ(list[0], std::string(DM_MAXPATHLEN - 1, 'w'));
    EXPECT_EQ(list[1], "a");  // the NUL ends the text, not the word
    EXPECT_EQ(list[2], "c");
}

TEST_F(CellListsDeathTest, CellListChangedWhileReadIsFatal)
{
    EXPECT_EXIT(
        readWhileChanging(dir.path() + "/p/layout/celllist", "a b c\n", [&] { _dmCelllist(key, "layout"); }),
        ::testing::ExitedWithCode(2), "fatal error in function _dmCelllist: read error");
}

TEST_F(CellLists, ListFilesThatAreNotRegularFilesAreMissing)
{
    // A FIFO in place of a list file counts as missing: error 28 for the celllist and 31 for the
    // impcelllist, each with one report.
    for (const std::string name : {"celllist", "impcelllist"}) {
        const std::string path = dir.path() + "/p/circuit/" + name;
        std::error_code ignored;
        fs::remove(path, ignored);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        clearReports();
        if (name == "celllist") {
            EXPECT_EQ(_dmCelllist(key, "circuit"), nullptr);
            EXPECT_EQ(dmErrorNumber, 28);
            EXPECT_EQ(reports(), std::vector<std::string>{"_dmCelllist"});
        } else {
            EXPECT_EQ(_dmImportedCelllist(key, "circuit"), nullptr);
            EXPECT_EQ(dmErrorNumber, 31);
            EXPECT_EQ(reports(), std::vector<std::string>{"_dmImportedCelllist"});
        }
    }
}

// Out of descriptors, a list file is not missing: the failure is the
// system call's.
TEST_F(CellLists, RunningOutOfDescriptorsIsNotAMissingList)
{
    dir.write("p/layout/celllist", "a\n");
    dir.write("p/layout/impcelllist", "a b /c\n");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> taken;
    // With the limit lowered to 64, dup(0) is repeated until it fails, which leaves no free
    // descriptor.
    const struct rlimit low = {64, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
    clearReports();
    errno = 0;
    char **cells = _dmCelllist(key, "layout");
    // Each error number is saved right after its call, since the next call overwrites it.
    const int32_t cellError = dmErrorNumber;
    DmImportedCell **imported = _dmImportedCelllist(key, "layout");
    const int32_t importedError = dmErrorNumber;
    // Descriptors are released and the limit restored before the checks, so the test framework can
    // open files again.
    for (int fd : taken) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(cells, nullptr);
    // Error 1 differs from 28 and 31, the numbers for a missing list.
    EXPECT_EQ(cellError, 1);
    EXPECT_EQ(imported, nullptr);
    EXPECT_EQ(importedError, 1);
    EXPECT_EQ(reports(), (std::vector<std::string>{"_dmCelllist", "_dmImportedCelllist"}));
}

TEST_F(CellLists, ImportedCellList)
{
    setenv("DDMT_LIB", "/libs", 1);
    // $DDMT_LIB is expanded from the environment, and a path runs to the end of its line, blanks
    // included.
    dir.write("p/layout/impcelllist", "inv1 inv $DDMT_LIB/std\nnand2 nand /p/with blank\n");
    auto **list = _dmImportedCelllist(key, "layout");
    EXPECT_EQ(toVector(list), (std::vector<Imported>{{"inv1", "inv", "/libs/std"},
                                                     {"nand2", "nand", "/p/with blank"}}));
    EXPECT_EQ(key->importedCellLists[0], list);
    EXPECT_TRUE(reports().empty());
    // Unset at the end so later tests do not see the variable.
    unsetenv("DDMT_LIB");
}

TEST_F(CellLists, ImportedCellListErrors)
{
    struct Case {
        const char *label;
        std::string content;
        int32_t error;
    };
    const Case cases[] = {
        {"no second blank", "inv1 inv\n", 16},
        {"no blank", "inv1\n", 16},
        {"no final newline", "inv1 inv /lib\nnand2 nand /lib", 16},
        {"line longer than the buffer", "a b /" + std::string(3100, 'x') + "\n", 16},
        {"NUL inside a line", std::string("a b \0/lib\n", 10), 16},
    };
    for (const auto &c : cases) {
        clearReports();
        dir.write("p/circuit/impcelllist", c.content);
        EXPECT_EQ(_dmImportedCelllist(key, "circuit"), nullptr) << c.label;
        EXPECT_EQ(dmErrorNumber, c.error) << c.label;
        EXPECT_EQ(reports(), std::vector<std::string>{"_dmImportedCelllist"}) << c.label;
        // A failed read leaves the circuit cache slot, index 1, null.
        EXPECT_EQ(key->importedCellLists[1], nullptr);
    }

    // Longest line the buffer holds: 3070 characters and the newline.
    dir.write("p/circuit/impcelllist", "a b /" + std::string(3065, 'x') + "\n");
    auto list = toVector(_dmImportedCelllist(key, "circuit"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path.size(), DM_MAXPATHLEN - 1u);  // cut by the expansion buffer

    clearReports();
    // The floorplan view has no impcelllist, which gives the missing-list error 31.
    EXPECT_EQ(_dmImportedCelllist(key, "floorplan"), nullptr);
    EXPECT_EQ(dmErrorNumber, 31);
    EXPECT_EQ(reports(), std::vector<std::string>{"_dmImportedCelllist"});
}

TEST_F(CellListsDeathTest, ImportedCellListChangedWhileReadIsFatal)
{
    EXPECT_EXIT(
        readWhileChanging(dir.path() + "/p/layout/impcelllist", "a b /c\n",
                          [&] { _dmImportedCelllist(key, "layout"); }),
        ::testing::ExitedWithCode(2), "fatal error in function _dmImportedCelllist: read error");
}

TEST_F(CellLists, CellEquivalenceIsAnEmptyList)
{
    char **list = _dmCellEquivalence();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
    // The caller frees the returned array with free.
    std::free(list);
}
