/*
 * Exercises the cell layer of the DDM: view lookup, name rules per release, cell and view
 * existence, the check-out/check-in life cycle, the cell key table, and recursive directory
 * removal. Each test opens a fresh project through ProjectFixture and asserts on dmErrorNumber
 * plus the exact list of reports gathered by the support code. Keys from dmCheckOut return through
 * dmCheckIn: DM_KEEP leaves the key valid, while DM_RELEASE and DM_ABANDON invalidate it, as
 * dmCheckCellKey then shows. The name rules are global state switched by applyRelease, so a case's
 * release must be applied before its check.
 */
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ddm_internal.h"
#include "project_fixture.h"

using namespace ddmtest;
namespace fs = std::filesystem;

namespace {

class Cells : public ProjectFixture {
protected:
    // Path of a cell directory of the given project below the scratch directory.
    std::string cellDir(const std::string &project, const char *view, const std::string &cell)
    {
        return dir.path() + "/" + project + "/" + view + "/" + cell;
    }
};
using CellsDeathTest = Cells;

// Hands dmApplyRelease a zeroed key carrying only the release. Later dmCheckName calls follow that
// release's rules, so tests can switch rules without opening projects.
void applyRelease(int32_t release)
{
    DmProjectKey key{};
    key.release = release;
    dmApplyRelease(&key);
}

}  // namespace

TEST_F(Cells, ViewIndex)
{
    // Indices follow the order layout, circuit, floorplan. Lookup is case-sensitive: "Layout"
    // fails with error 6 and is reported, and a null view is reported as "NULL".
    EXPECT_EQ(dmViewIndex("layout"), 0);
    EXPECT_EQ(dmViewIndex("circuit"), 1);
    EXPECT_EQ(dmViewIndex("floorplan"), 2);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(dmViewIndex("Layout"), -1);
    EXPECT_EQ(dmErrorNumber, 6);
    EXPECT_EQ(dmViewIndex(nullptr), -1);
    EXPECT_EQ(reports(), (std::vector<std::string>{"Layout", "NULL"}));
}

// Release 3 wants a leading letter and refuses '-' and spaces. Names past 14 characters are cut
// and return 1 without checking the rest, so "abcdefghijklmn-" passes as "abcdefghijklmn". Release
// 301 cuts at 32 and accepts "1 alu". Release 302 accepts spaces and the empty name, refuses
// slash, tab and DEL, and cuts at 255. Every -1 sets error 22 and reports the original name.
TEST_F(Cells, CheckNamePerRelease)
{
    struct Case {
        int32_t release;
        std::string name;
        int result;
        std::string after;  // the name after the check (cut when 1)
    };
    const Case cases[] = {
        {3, "alu_2", 0, "alu_2"},
        {3, "1alu", -1, "1alu"},
        {3, "_alu", -1, "_alu"},
        {3, "", -1, ""},
        {3, "a-b", -1, "a-b"},
        {3, "a b", -1, "a b"},
        {3, "abcdefghijklmno", 1, "abcdefghijklmn"},
        {3, "abcdefghijklmn-", 1, "abcdefghijklmn"},  // beyond the longest name: not checked
        {301, std::string(33, 'c'), 1, std::string(32, 'c')},
        {301, "1 alu", 0, "1 alu"},
        {302, "a/b", -1, "a/b"},
        {302, "a b", 0, "a b"},
        {302, "", 0, ""},
        {302, "tab\t", -1, "tab\t"},
        {302, "\x7f", -1, "\x7f"},
        {302, std::string(255, 'x'), 0, std::string(255, 'x')},
        {302, std::string(256, 'x'), 1, std::string(255, 'x')},
    };
    for (const auto &c : cases) {
        applyRelease(c.release);
        clearReports();
        std::string name = c.name;
        EXPECT_EQ(dmCheckName(name.data()), c.result) << c.release << " " << c.name;
        EXPECT_EQ(std::string(name.c_str()), c.after) << c.release << " " << c.name;
        if (c.result == -1) {
            EXPECT_EQ(dmErrorNumber, 22);
            EXPECT_EQ(reports(), std::vector<std::string>{c.name});
        } else {
            EXPECT_TRUE(reports().empty());
        }
    }

    clearReports();
    EXPECT_EQ(dmCheckName(nullptr), -1);
    EXPECT_EQ(dmErrorNumber, 22);
    // Setting the global limit to 256 directly makes even "a" fail with error 2; this and the null
    // name both report "NULL".
    ddm::maxNameLength = 256;
    char name[] = "a";
    EXPECT_EQ(dmCheckName(name), -1);
    EXPECT_EQ(dmErrorNumber, 2);
    EXPECT_EQ(reports(), (std::vector<std::string>{"NULL", "NULL"}));
}

TEST_F(Cells, CellExists)
{
    // The dmrc text gives this project the rules that cut names at 14 characters, which the
    // long-name case below relies on.
    DmProjectKey *key = openNewProject("p", "3\n1\n1\n1\n");
    ASSERT_NE(key, nullptr);
    dir.mkdir("p/layout/alu");
    dir.mkdir("p/layout/abcdefghijklmn");
    dir.write("p/layout/notadir", "");

    EXPECT_EQ(dmCellExists(key, "alu", "layout"), 1);
    dmErrorNumber = 0;
    // alu exists only in layout; absence in circuit gives 0 and error 7 without a report, and a
    // plain file is no cell either.
    EXPECT_EQ(dmCellExists(key, "alu", "circuit"), 0);
    EXPECT_EQ(dmErrorNumber, 7);
    EXPECT_EQ(dmCellExists(key, "notadir", "layout"), 0);
    EXPECT_TRUE(reports().empty());

    // Cut to 14 characters it would name another cell.
    EXPECT_EQ(dmCellExists(key, "abcdefghijklmno", "layout"), -1);
    EXPECT_EQ(dmErrorNumber, 22);
    EXPECT_EQ(dmCellExists(key, "1alu", "layout"), -1);
    EXPECT_EQ(dmCellExists(key, "alu", "schematic"), -1);
    EXPECT_EQ(dmErrorNumber, 6);
    EXPECT_EQ(dmCellExists(nullptr, "alu", "layout"), -1);
    EXPECT_EQ(dmErrorNumber, 8);
    EXPECT_EQ(reports(),
              (std::vector<std::string>{"abcdefghijklmno", "1alu", "schematic", "dmCellExists"}));
}

TEST_F(Cells, ViewExists)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    fs::remove(dir.path() + "/p/floorplan");
    // With floorplan's directory gone the view reads as absent (0, error 23, no report); an
    // unknown view is -1 with error 6 and is reported.
    EXPECT_EQ(dmViewExists(key, "layout"), 1);
    EXPECT_EQ(dmViewExists(key, "floorplan"), 0);
    EXPECT_EQ(dmErrorNumber, 23);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(dmViewExists(key, "plan"), -1);
    EXPECT_EQ(dmErrorNumber, 6);
    EXPECT_EQ(reports(), std::vector<std::string>{"plan"});
}

TEST_F(Cells, CheckInNewCellRegistersItOnce)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    dir.write("p/layout/celllist", "old\n");

    // A DM_NEW_CELL check-out creates the directory immediately and the key carries that mode.
    DmCellKey *cell = dmCheckOut(key, "inv", "layout", DM_NEW_CELL);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(fs::is_directory(cellDir("p", "layout", "inv")));
    EXPECT_EQ(cell->mode, uint32_t{DM_NEW_CELL});

    // The first DM_KEEP check-in appends inv to the list and clears the mode to 0. So the second
    // DM_KEEP and the DM_RELEASE add nothing, and "old" is kept ahead of the new entries.
    EXPECT_EQ(dmCheckIn(cell, DM_KEEP), 0);
    EXPECT_EQ(dmCheckCellKey(cell), 0);
    EXPECT_EQ(cell->mode, 0u);
    EXPECT_EQ(dmCheckIn(cell, DM_KEEP), 0);
    EXPECT_EQ(dmCheckIn(cell, DM_RELEASE), 0);
    EXPECT_EQ(dmCheckCellKey(cell), -1);
    EXPECT_EQ(readFile(dir.path() + "/p/layout/celllist"), "old\ninv\n");

    cell = dmCheckOut(key, "nand", "layout", DM_NEW_CELL);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(dmCheckIn(cell, DM_RELEASE), 0);
    EXPECT_EQ(readFile(dir.path() + "/p/layout/celllist"), "old\ninv\nnand\n");
    EXPECT_TRUE(reports().empty());
}

TEST_F(Cells, AbandonRemovesOnlyNewCells)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    // Abandoning a new cell removes its directory with everything written inside and invalidates
    // the key.
    DmCellKey *created = dmCheckOut(key, "inv", "circuit", DM_NEW_CELL);
    ASSERT_NE(created, nullptr);
    dir.write("p/circuit/inv/sub/file", "x");
    EXPECT_EQ(dmCheckIn(created, DM_ABANDON), 0);
    EXPECT_FALSE(fs::exists(cellDir("p", "circuit", "inv")));
    EXPECT_EQ(dmCheckCellKey(created), -1);

    dir.mkdir("p/circuit/old");
    // Abandoning a cell checked out in mode 0 keeps its directory and writes no celllist.
    DmCellKey *existing = dmCheckOut(key, "old", "circuit", 0);
    ASSERT_NE(existing, nullptr);
    EXPECT_EQ(dmCheckIn(existing, DM_ABANDON), 0);
    EXPECT_TRUE(fs::is_directory(cellDir("p", "circuit", "old")));
    EXPECT_FALSE(fs::exists(dir.path() + "/p/circuit/celllist"));
}

TEST_F(Cells, StopAbandonsOpenCellKeys)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(dmCheckOut(key, "inv", "layout", DM_NEW_CELL), nullptr);
    // dmStop abandons keys still open, so the new cell's directory is removed.
    dmStop();
    EXPECT_FALSE(fs::exists(cellDir("p", "layout", "inv")));
}

TEST_F(Cells, CheckInErrors)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    DmCellKey *cell = dmCheckOut(key, "inv", "layout", DM_NEW_CELL);
    ASSERT_NE(cell, nullptr);

    // Mode 3 is refused with error 3, but the key stays valid and the directory stays.
    EXPECT_EQ(dmCheckIn(cell, 3), -1);
    EXPECT_EQ(dmErrorNumber, 3);
    EXPECT_EQ(dmCheckCellKey(cell), 0);
    EXPECT_TRUE(fs::is_directory(cellDir("p", "layout", "inv")));

    EXPECT_EQ(dmCheckIn(nullptr, DM_RELEASE), -1);
    EXPECT_EQ(dmErrorNumber, 8);
    EXPECT_EQ(reports(), (std::vector<std::string>{"dmCheckIn", "dmCheckIn"}));

    dmErrorNumber = 0;
    clearReports();
    // A null key sets error 8 without a report.
    EXPECT_EQ(dmCheckCellKey(nullptr), -1);
    EXPECT_EQ(dmErrorNumber, 8);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CellsDeathTest, UnwritableCelllistOnCheckInIsFatal)
{
    DmProjectKey *key = openNewProject("p");
    ASSERT_NE(key, nullptr);
    // With celllist a directory, the check-in cannot append. dmCheckIn then ends the process with
    // status 2 and a fatal message instead of returning.
    dir.mkdir("p/layout/celllist");  // a directory cannot be appended to
    DmCellKey *cell = dmCheckOut(key, "inv", "layout", DM_NEW_CELL);
    ASSERT_NE(cell, nullptr);
    EXPECT_EXIT(dmCheckIn(cell, DM_RELEASE), ::testing::ExitedWithCode(2),
                "fatal error in function dmCheckIn: cannot update celllist for cell: inv");
}

TEST_F(Cells, CheckOutErrors)
{
    DmProjectKey *key = openNewProject("p", "3\n1\n1\n1\n");
    ASSERT_NE(key, nullptr);
    dir.mkdir("p/layout/alu");
    DmCellKey *alu = dmCheckOut(key, "alu", "layout", DM_READ_ONLY);
    ASSERT_NE(alu, nullptr);
    // alu is open read-only in layout, so the query gives -1 with error 9 there but 0 for circuit.
    EXPECT_EQ(dmCellIsCheckedOut(key, "alu", "layout"), -1);
    EXPECT_EQ(dmErrorNumber, 9);
    EXPECT_EQ(dmCellIsCheckedOut(key, "alu", "circuit"), 0);
    EXPECT_TRUE(reports().empty());

    struct Case {
        DmProjectKey *key;
        const char *cell;
        const char *view;
        uint32_t mode;
        int32_t error;
        const char *report;
    };
    // Each case must return null, set the error and leave exactly one report. The key open in
    // layout blocks both modes with error 9. Bad names and views report only the text. The flag
    // 0x4 and the pair DM_READ_ONLY | DM_NEW_CELL are refused with error 3, and a null key with
    // error 8.
    const Case cases[] = {
        {key, "alu", "layout", 0, 9, "dmCheckOut: alu"},
        {key, "mux", "layout", 0, 7, "dmCheckOut: mux"},
        {key, "alu", "circuit", 0, 7, "dmCheckOut: alu"},
        {key, "alu", "layout", DM_NEW_CELL, 9, "dmCheckOut: alu"},
        {key, "1mux", "layout", DM_NEW_CELL, 22, "1mux"},
        {key, "abcdefghijklmno", "layout", DM_NEW_CELL, 22, "abcdefghijklmno"},
        {key, "mux", "plan", 0, 6, "plan"},
        {key, "mux", "layout", 0x4, 3, "dmCheckOut"},
        {key, "mux", "layout", DM_READ_ONLY | DM_NEW_CELL, 3, "dmCheckOut"},
        {nullptr, "mux", "layout", 0, 8, "dmCheckOut"},
    };
    for (const auto &c : cases) {
        clearReports();
        EXPECT_EQ(dmCheckOut(c.key, c.cell, c.view, c.mode), nullptr) << c.report;
        EXPECT_EQ(dmErrorNumber, c.error) << c.report;
        EXPECT_EQ(reports(), std::vector<std::string>{c.report});
    }
    // The 15-character new cell was refused outright, not cut and created.
    EXPECT_FALSE(fs::exists(cellDir("p", "layout", "abcdefghijklmn")));

    EXPECT_EQ(dmCheckIn(alu, DM_RELEASE), 0);
    dir.mkdir("p/layout/mux");
    clearReports();
    // Once alu is released, mux exists as a directory, so creating it as a new cell fails with
    // error 12.
    EXPECT_EQ(dmCheckOut(key, "mux", "layout", DM_NEW_CELL), nullptr);
    EXPECT_EQ(dmErrorNumber, 12);
    EXPECT_EQ(reports(), std::vector<std::string>{"dmCheckOut: mux"});
}

TEST_F(Cells, CheckOutRefusesNamesOfTheViewAndTheProject)
{
    // Under release 302, "", "." and ".." pass the name rules but would name the view directory
    // and the project; dmCheckOut refuses them in both modes with error 22.
    DmProjectKey *key = openNewProject("p");  // release 302: these pass the name rules
    ASSERT_NE(key, nullptr);
    for (const char *cell : {"", ".", ".."}) {
        for (uint32_t mode : {uint32_t{0}, uint32_t{DM_NEW_CELL}}) {
            clearReports();
            EXPECT_EQ(dmCheckOut(key, cell, "layout", mode), nullptr) << cell;
            EXPECT_EQ(dmErrorNumber, 22);
            EXPECT_EQ(reports(), std::vector<std::string>{std::string("dmCheckOut: ") + cell});
        }
    }
    EXPECT_TRUE(fs::exists(dir.path() + "/p/.dmrc"));
}

TEST_F(Cells, PathsTooLongForTheBuffersAreErrors)
{
    // A project path whose .dmrc fits the buffers (with the terminator),
    // though its views do not.
    std::string project = "p";
    while (dir.path().size() + 1 + project.size() < DM_MAXPATHLEN - 7) project += "/" + std::string(100, 'q');
    project.resize(DM_MAXPATHLEN - 7 - dir.path().size() - 1);
    if (project.back() == '/') project.back() = 'q';
    DmProjectKey *key = openNewProject(project);
    ASSERT_NE(key, nullptr);
    // Adding "/.dmrc" (6) plus the terminator uses exactly DM_MAXPATHLEN bytes, so the project
    // opens. "/layout" (7) plus the terminator needs one byte more, so both queries fail with
    // error 1 and report their function name.
    ASSERT_EQ(std::strlen(key->path), DM_MAXPATHLEN - 7u);
    clearReports();
    EXPECT_EQ(dmViewExists(key, "layout"), -1);
    EXPECT_EQ(dmErrorNumber, 1);
    EXPECT_EQ(dmCellExists(key, "alu", "layout"), -1);
    EXPECT_EQ(dmErrorNumber, 1);
    EXPECT_EQ(reports(), (std::vector<std::string>{"dmViewExists", "dmCellExists"}));
}

TEST_F(Cells, CellKeyTableGrowsAndMovesTheLastKeyIntoFreedSlots)
{
    std::vector<DmCellKey *> keys;
    // Keys receive indices in creation order. Releasing key 5 moves the last key into slot 5, so
    // indices stay dense, the moved key stays valid and the released one does not.
    for (int i = 0; i < 2050; ++i) keys.push_back(_dmMk_cellkey());
    for (int i = 0; i < 2050; ++i) ASSERT_EQ(keys[i]->index, i);
    EXPECT_EQ(dmCheckIn(keys[5], DM_RELEASE), 0);
    EXPECT_EQ(keys[2049]->index, 5);
    EXPECT_EQ(dmCheckCellKey(keys[2049]), 0);
    EXPECT_EQ(dmCheckCellKey(keys[5]), -1);
    // dmStop releases the rest.
}

TEST_F(Cells, RmDirRemovesLinksButNotTheirTargets)
{
    std::string outside = dir.mkdir("outside");
    dir.write("outside/keep", "precious");
    std::string tree = dir.mkdir("tree");
    dir.write("tree/a/b/file", "x");
    dir.write("tree/top", "y");
    // The tree holds a link to a directory, a link to a file and a dangling link; all are removed
    // without being followed, so outside/keep survives.
    fs::create_directory_symlink(outside, tree + "/a/dirlink");
    fs::create_symlink(outside + "/keep", tree + "/filelink");
    fs::create_symlink(dir.path() + "/nowhere", tree + "/dangling");

    EXPECT_EQ(_dmRmDir(nullptr, tree.c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(readFile(outside + "/keep"), "precious");
    EXPECT_TRUE(reports().empty());
}

// A second process swaps the subdirectories of the tree for links to a
// directory outside it, and back, while the tree is removed: the walk may
// fail, but never removes anything outside.
TEST_F(Cells, RmDirIsNotLedOutOfTheTreeByLinksSwappedIn)
{
    // Named as the files in the tree are.
    const std::string outside = dir.mkdir("outside");
    // The outside files share names with the tree's files, so any walk led through a swapped-in
    // link would delete them.
    for (int k = 0; k < 20; ++k) dir.write("outside/f" + std::to_string(k), "precious");
    for (int round = 0; round < 10; ++round) {
        const std::string tree = dir.mkdir("tree");
        std::vector<std::string> subdirectories;
        for (int d = 0; d < 40; ++d) {
            subdirectories.push_back(tree + "/d" + std::to_string(d));
            for (int f = 0; f < 20; ++f) dir.write("tree/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
        }
        pid_t swapper = fork();
        ASSERT_GE(swapper, 0);
        // The child loops until killed: it renames each subdirectory aside and puts a link to
        // outside in its place, then undoes both. Its calls may fail once the parent has removed
        // entries, so their results are discarded.
        if (swapper == 0) {
            for (;;) {
                for (const std::string &sub : subdirectories) {
                    if (rename(sub.c_str(), (sub + ".aside").c_str()) == 0)
                        (void)!symlink(outside.c_str(), sub.c_str());
                }
                for (const std::string &sub : subdirectories) {
                    (void)!unlink(sub.c_str());
                    (void)!rename((sub + ".aside").c_str(), sub.c_str());
                }
            }
        }
        // The result is ignored because the race may make the removal fail; only the survival of
        // all 20 outside files counts. remove_all then clears any leftovers before the next of the
        // ten rounds.
        _dmRmDir(nullptr, tree.c_str());
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);
        std::error_code ignored;
        fs::remove_all(tree, ignored);
        size_t kept = 0;
        for (const auto &entry : fs::directory_iterator(outside)) kept += readFile(entry.path()) == "precious";
        ASSERT_EQ(kept, 20u) << "round " << round;
        clearReports();
    }
}

TEST_F(Cells, RmDirReportsADirectoryItCannotOpen)
{
    std::string missing = dir.path() + "/missing";
    // A missing directory fails with error 1 and a report naming opendir and the path.
    EXPECT_EQ(_dmRmDir(nullptr, missing.c_str()), -1);
    EXPECT_EQ(dmErrorNumber, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"_dmRmDir: opendir: " + missing});

    // A link to a directory is not a directory to descend into.
    clearReports();
    std::string outside = dir.mkdir("outside");
    dir.write("outside/keep", "k");
    fs::create_directory_symlink(outside, dir.path() + "/link");
    // A link to a directory given as the root is refused with -1, and the target's file stays.
    EXPECT_EQ(_dmRmDir(nullptr, (dir.path() + "/link").c_str()), -1);
    EXPECT_EQ(readFile(outside + "/keep"), "k");
}
