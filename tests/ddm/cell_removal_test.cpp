// Removing cells from a view: what is refused, what is removed, and a
// celllist that is replaced whole or not at all.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "design_fixture.h"

using namespace ddmtest;
namespace fs = std::filesystem;

namespace {

// Fixture that builds a layout hierarchy in project p: leaf places nothing, mid places leaf, top
// places mid and spare places leaf. That leaves top and spare as roots and gives leaf two fathers.
// Each check-in appends its cell, so the order of these calls fixes the starting celllist
// "leaf\nmid\ntop\nspare\n" that every expected list below is derived from.
class CellRemoval : public DesignFixture {
protected:
    void SetUp() override
    {
        DesignFixture::SetUp();
        addCell(key, "layout", "leaf", {});
        addCell(key, "layout", "mid", {"leaf"});
        addCell(key, "layout", "top", {"mid"});
        addCell(key, "layout", "spare", {"leaf"});
        // The check-ins above may report; clearing here lets each test assert on its own reports
        // only.
        clearReports();
    }

    std::string layoutFile(const std::string &name) const { return dir.path() + "/p/layout/" + name; }
    // Read verbatim, so comparisons cover exact bytes, including newlines and an empty list.
    std::string cellList() const { return readFile(layoutFile("celllist")); }
    // The entries of the layout view directory.
    Names layoutEntries() const
    {
        // directory_iterator gives no order, so the names are sorted; before/after snapshots then
        // catch any entry created or removed by a call.
        Names names;
        for (const auto &entry : fs::directory_iterator(dir.path() + "/p/layout"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};
using CellRemovalDeathTest = CellRemoval;

}  // namespace

// The cases run in an order where each cell is a root by the time it is removed: top first, then
// spare, then mid (its only father top is gone), then leaf. Each of the four version strings is
// accepted. After the last removal the view holds only celllist, which is left empty rather than
// deleted.
TEST_F(CellRemoval, RemovesARootCellWithAnyOfTheFourVersions)
{
    struct Case {
        const char *cell, *version;
        std::string listAfter;
    } cases[] = {
        {"top", "actual", "leaf\nmid\nspare\n"},
        {"spare", "derived", "leaf\nmid\n"},
        {"mid", "working", "leaf\n"},
        {"leaf", "backup", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dmRemoveCell(key, c.cell, c.version, nullptr, "layout"), 0) << c.cell;
        EXPECT_EQ(cellList(), c.listAfter) << c.cell;
        EXPECT_FALSE(fs::exists(layoutFile(c.cell))) << c.cell;
    }
    // The streamed front() is evaluated only when the expectation fails, so it never runs on an
    // empty vector.
    EXPECT_TRUE(reports().empty()) << reports().front();
    EXPECT_EQ(layoutEntries(), Names{"celllist"});
}

// With spare checked out read-only, every case must return -1, set its error number, emit exactly
// one report and leave the list and directory untouched. mid and leaf are still placed; "current"
// and a null version are refused; ghost does not exist; spare is open; schematic is no view; a
// slash and the three path-like names fail as names. Name and view failures report only the
// offending text, without the "_dmRmCell: " prefix.
TEST_F(CellRemoval, RefusedRemovalsChangeNothing)
{
    DmCellKey *open = dmCheckOut(key, "spare", "layout", DM_READ_ONLY);
    ASSERT_NE(open, nullptr);
    const std::string listBefore = cellList();
    const Names entriesBefore = layoutEntries();
    struct Case {
        const char *cell, *version, *view;
        int32_t error;
        std::string report;
    } cases[] = {
        {"mid", "actual", "layout", 37, "_dmRmCell: mid"},
        {"leaf", "actual", "layout", 37, "_dmRmCell: leaf"},
        {"top", "current", "layout", 3, "_dmRmCell: current"},
        {"top", nullptr, "layout", 3, "_dmRmCell: NULL"},
        {"ghost", "actual", "layout", 7, "_dmRmCell: ghost"},
        {"spare", "actual", "layout", 9, "_dmRmCell: spare"},
        {"top", "actual", "schematic", 6, "schematic"},
        {"a/b", "actual", "layout", 22, "a/b"},
        // As cell names these would be the view directory and the project.
        {"", "actual", "layout", 22, ""},
        {".", "actual", "layout", 22, "."},
        {"..", "actual", "layout", 22, ".."},
    };
    for (const Case &c : cases) {
        clearReports();
        EXPECT_EQ(dmRemoveCell(key, c.cell, c.version, nullptr, c.view), -1) << c.report;
        EXPECT_EQ(dmErrorNumber, c.error) << c.report;
        EXPECT_EQ(reports(), Names{c.report});
        EXPECT_EQ(cellList(), listBefore) << c.report;
        EXPECT_EQ(layoutEntries(), entriesBefore) << c.report;
    }
    // The ".." case must not have touched the project itself, whose .dmrc is still there.
    EXPECT_TRUE(fs::exists(dir.path() + "/p/.dmrc"));

    clearReports();
    // The trailing 1 asks for a forced removal, as in ForceRemovesAPlacedCell; a null project key
    // is still refused first.
    EXPECT_EQ(_dmRmCell(nullptr, "top", "actual", nullptr, "layout", 1), -1);
    EXPECT_EQ(reports(), Names{"_dmRmCell: project key"});
}

// Each mode gets its own fresh project (ro0, ro1, ro4). addCell still succeeds through these keys,
// yet removal fails with error 4 and a bare "_dmRmCell" report, and the cell directory stays.
TEST_F(CellRemoval, NeedsAProjectOpenForUpdate)
{
    for (int mode : {0, 1, 4}) {
        const std::string name = "ro" + std::to_string(mode);
        makeProject(name);
        DmProjectKey *readOnly = dmOpenProject((dir.path() + "/" + name).c_str(), mode);
        ASSERT_NE(readOnly, nullptr);
        addCell(readOnly, "layout", "top", {});
        clearReports();
        EXPECT_EQ(dmRemoveCell(readOnly, "top", "actual", nullptr, "layout"), -1);
        EXPECT_EQ(dmErrorNumber, 4);
        EXPECT_EQ(reports(), Names{"_dmRmCell"});
        EXPECT_TRUE(fs::exists(dir.path() + "/" + name + "/layout/top"));
    }
}

TEST_F(CellRemoval, ForceRemovesAPlacedCell)
{
    // Forced, leaf goes although mid and spare still place it; only its line leaves the list.
    EXPECT_EQ(_dmRmCell(key, "leaf", "actual", nullptr, "layout", 1), 0);
    EXPECT_EQ(cellList(), "mid\ntop\nspare\n");
    EXPECT_FALSE(fs::exists(layoutFile("leaf")));
    // Forced, a cell missing from the list still goes.
    fs::create_directory(layoutFile("stray"));
    EXPECT_EQ(_dmRmCell(key, "stray", "actual", nullptr, "layout", 1), 0);
    EXPECT_EQ(cellList(), "mid\ntop\nspare\n");
    EXPECT_FALSE(fs::exists(layoutFile("stray")));
}

TEST_F(CellRemoval, OnlyTheFirstEntryOfTheCellGoesAndPermissionsStay)
{
    // The hand-written list has two names on one line, a blank line and top twice. Removing top
    // drops only its first occurrence and rewrites the list one name per line: "top  leaf
    // mid\n\nspare top\n" becomes "leaf\nmid\nspare\ntop\n". The 0640 mode must survive the
    // rewrite.
    dir.write("p/layout/celllist", "top  leaf mid\n\nspare top\n");
    ASSERT_EQ(chmod(layoutFile("celllist").c_str(), 0640), 0);
    EXPECT_EQ(_dmRmCell(key, "top", "actual", nullptr, "layout", 1), 0);
    EXPECT_EQ(cellList(), "leaf\nmid\nspare\ntop\n");
    struct stat status;
    ASSERT_EQ(stat(layoutFile("celllist").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(CellRemoval, ALinkToADirectoryIsUnlinkedNotFollowed)
{
    const std::string target = dir.mkdir("elsewhere/cell");
    dir.write("elsewhere/cell/mc", "");
    // The cell entry is a symlink to a directory outside the project. Removal deletes the link
    // itself (symlink_status finds nothing) but keeps the target's mc, and drops linked from the
    // list.
    fs::create_directory_symlink(target, layoutFile("linked"));
    dir.write("p/layout/celllist", cellList() + "linked\n");
    EXPECT_EQ(dmRemoveCell(key, "linked", "actual", nullptr, "layout"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(layoutFile("linked"))));
    EXPECT_TRUE(fs::exists(target + "/mc"));
    EXPECT_EQ(cellList(), "leaf\nmid\ntop\nspare\n");

    // A file is no cell at all.
    dir.write("p/layout/note", "not a cell directory");
    // Even forced, a regular file is refused with the same error as the absent ghost, and it
    // stays.
    EXPECT_EQ(_dmRmCell(key, "note", "actual", nullptr, "layout", 1), -1);
    EXPECT_EQ(dmErrorNumber, 7);
    EXPECT_TRUE(fs::exists(layoutFile("note")));
}

TEST_F(CellRemoval, AFailedRewriteLeavesTheListAsItWas)
{
    // A list larger than the file-size limit in force when it is rewritten
    // (the filler cells have no directories: the removal is forced).
    std::string list;
    // 10 names of 14 bytes, 90 of 15 and 300 of 16 give 6290 bytes, plus 19 for the real cells.
    // Even without top, the list is far past the 1024-byte limit set in the child.
    for (int i = 0; i < 400; ++i) list += "filler_cell_" + std::to_string(i) + "\n";
    list += "leaf\nmid\ntop\nspare\n";
    dir.write("p/layout/celllist", list);
    const Names entriesBefore = layoutEntries();

    // The file-size limit and the ignored SIGXFSZ apply only inside the forked child, so the test
    // process and the list written above are unaffected.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past the limit fails with EFBIG instead of a signal.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        clearReports();
        int result = _dmRmCell(key, "top", "actual", nullptr, "layout", 1);
        bool reported = reports() == Names{"_dmRmCell: " + layoutFile("celllist")} && dmErrorNumber == 26;
        // _exit hands only the verdict to the parent and skips gtest and atexit handling in the
        // child.
        _exit(result == -1 && reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The list must match byte for byte, and top's directory must remain, so a failed rewrite
    // leaves the cell fully in place.
    EXPECT_EQ(cellList(), list);
    EXPECT_EQ(layoutEntries(), entriesBefore);
    EXPECT_TRUE(fs::is_directory(layoutFile("top")));
}

TEST_F(CellRemoval, FatherQueriesSeeTheRemoval)
{
    // leaf's fathers come out as spare, then mid.
    EXPECT_EQ(fathers(key, "leaf", "layout"), (Names{"spare", "mid"}));
    // A cell list read and held before the removal stays valid.
    char **held = _dmCelllist(key, "layout");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(dmRemoveCell(key, "spare", "actual", nullptr, "layout"), 0);
    // The array read earlier still holds "spare" at index 3 (the fourth list entry) after spare is
    // removed.
    EXPECT_STREQ(held[3], "spare");
    EXPECT_EQ(fathers(key, "leaf", "layout"), (Names{"mid"}));
    // mid still places leaf, so leaf is not yet a root; the forced removal of mid below leaves it
    // without fathers and a root.
    EXPECT_EQ(_dmCellIsRoot(key, "leaf", "layout"), 0);
    EXPECT_EQ(_dmRmCell(key, "mid", "actual", nullptr, "layout", 1), 0);
    EXPECT_EQ(fathers(key, "leaf", "layout"), Names{});
    EXPECT_EQ(_dmCellIsRoot(key, "leaf", "layout"), 1);
    EXPECT_TRUE(reports().empty()) << reports().front();
}

TEST_F(CellRemoval, AMissingCellListIsReported)
{
    fs::remove(layoutFile("celllist"));
    // Without a celllist, even a forced removal fails, reports the missing list's path and keeps
    // top's directory.
    EXPECT_EQ(_dmRmCell(key, "top", "actual", nullptr, "layout", 1), -1);
    EXPECT_EQ(dmErrorNumber, 28);
    EXPECT_EQ(reports(), Names{"_dmRmCell: " + layoutFile("celllist")});
    EXPECT_TRUE(fs::is_directory(layoutFile("top")));
}

TEST_F(CellRemovalDeathTest, ACellListChangedWhileReadIsFatal)
{
    struct Case {
        const char *text;
        int (*query)(DmProjectKey *);
    } cases[] = {
        {"fatal error in function _dmCellIsRoot: read error",
         [](DmProjectKey *k) { return _dmCellIsRoot(k, "top", "layout"); }},
        {"fatal error in function _dmRmCell: read error",
         [](DmProjectKey *k) { return dmRemoveCell(k, "leaf", "actual", nullptr, "layout"); }},
    };
    // Both versions of the list keep every placement of leaf, so no reading
    // of either lets the removal go ahead.
    const std::string shorter = "leaf mid top\n";
    // The list alternates between "leaf mid top\nspare\n" and its first line alone while the query
    // reads it. Both the root query and the removal must end the process with status 2 and a "read
    // error" fatal text rather than return.
    for (const Case &c : cases) {
        EXPECT_EXIT(readWhileChanging(layoutFile("celllist"), shorter + "spare\n", [&] { c.query(key); },
                                      shorter.size()),
                    ::testing::ExitedWithCode(2), c.text);
    }
}
