// Father cells and the root test on projects whose cells place each other.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "design_fixture.h"

using namespace ddmtest;
namespace fs = std::filesystem;

namespace {

// Fixture over DesignFixture whose key opens project p; addDesign builds the same five-cell
// hierarchy in whichever view a test names, so the view alone changes between runs.
class Hierarchy : public DesignFixture {
protected:
    // leaf and inv placed by mid and by top; mid placed by top; top places
    // leaf twice; lone places itself.
    void addDesign(const char *view)
    {
        addCell(key, view, "leaf", {});
        addCell(key, view, "inv", {});
        addCell(key, view, "mid", {"leaf", "inv"});
        // top places leaf twice, yet leaf's father list expects top only once.
        addCell(key, view, "top", {"mid", "leaf", "leaf", "inv"});
        // lone places itself: it is its own father, and RootTest still expects it to count as a
        // root.
        addCell(key, view, "lone", {"lone"});
    }

    int rootQuery(const char *cell, const char *view)
    {
        // Query kind 8 returns the root answer inside the pointer itself; converting through
        // intptr_t gives back 1, 0 or -1 to compare with _dmCellIsRoot.
        return static_cast<int>(reinterpret_cast<intptr_t>(dmQueryProject(8, key, cell, view)));
    }
};

}  // namespace

TEST_F(Hierarchy, FathersOfEveryViewMostRecentlyFoundFirst)
{
    for (const char *view : {"layout", "circuit", "floorplan"}) {
        addDesign(view);
        clearReports();
        // top was added after mid, so it comes first; once the walk reaches its end, the error
        // number is left at 38.
        EXPECT_EQ(fathers(key, "leaf", view), (Names{"top", "mid"})) << view;
        EXPECT_EQ(dmErrorNumber, 38) << view;
        // The cursor starts again after the end.
        EXPECT_EQ(fathers(key, "leaf", view), (Names{"top", "mid"})) << view;
        EXPECT_EQ(fathers(key, "mid", view), (Names{"top"})) << view;
        EXPECT_EQ(fathers(key, "top", view), Names{}) << view;
        EXPECT_EQ(fathers(key, "lone", view), (Names{"lone"})) << view;
        // Query kind 9 gives the first father of a cell, the same one the father walk would give
        // first.
        EXPECT_STREQ(static_cast<char *>(dmQueryProject(9, key, "inv", view)), "top") << view;
        EXPECT_TRUE(reports().empty()) << view << ": " << reports().front();
    }
}

TEST_F(Hierarchy, CursorOfEachCellIsItsOwn)
{
    addDesign("layout");
    // Walks for leaf and inv interleave: inv's first call does not move leaf's cursor, so leaf
    // goes on to mid.
    EXPECT_STREQ(_dmFatherCell(key, "leaf", "layout"), "top");
    EXPECT_STREQ(_dmFatherCell(key, "inv", "layout"), "top");
    EXPECT_STREQ(_dmFatherCell(key, "leaf", "layout"), "mid");
    // Past the last father a null marks the end, error 38; the next call restarts at top.
    EXPECT_EQ(_dmFatherCell(key, "leaf", "layout"), nullptr);
    EXPECT_EQ(dmErrorNumber, 38);
    EXPECT_STREQ(_dmFatherCell(key, "leaf", "layout"), "top");
    // inv's cursor kept its place through leaf's restart and gives its second father.
    EXPECT_STREQ(_dmFatherCell(key, "inv", "layout"), "mid");
}

TEST_F(Hierarchy, ImportedCellsHaveFathers)
{
    // ext is imported under the name pad; a cell of the list named like an
    // imported one is found as the imported one, added after it.
    dir.write("p/layout/impcelllist", "pad ext /lib/pads\nmid other /lib/blocks\n");
    addCell(key, "layout", "mid", {"pad"});
    addCell(key, "layout", "top", {"mid", "pad", "nowhere"});
    EXPECT_EQ(fathers(key, "pad", "layout"), (Names{"top", "mid"}));
    EXPECT_EQ(fathers(key, "mid", "layout"), (Names{"top"}));
    // A placed name that is neither listed nor imported fails the lookup with error 7 and a report
    // naming it.
    EXPECT_EQ(_dmFatherCell(key, "nowhere", "layout"), nullptr);
    EXPECT_EQ(dmErrorNumber, 7);
    EXPECT_EQ(reports(), Names{"_dmFatherCell: nowhere"});
}

TEST_F(Hierarchy, NoImportedListImportsNothing)
{
    addDesign("layout");
    EXPECT_EQ(fathers(key, "inv", "layout"), (Names{"top", "mid"}));
    EXPECT_TRUE(reports().empty());
    // With no impcelllist file, the first imported-list slot stays null.
    EXPECT_EQ(key->importedCellLists[0], nullptr);
}

TEST_F(Hierarchy, BadArguments)
{
    addDesign("layout");
    const auto fatherFails = [](DmProjectKey *k, const char *cell, const char *view) {
        return _dmFatherCell(k, cell, view) == nullptr;
    };
    const auto rootFails = [](DmProjectKey *k, const char *cell, const char *view) {
        return _dmCellIsRoot(k, cell, view) == -1;
    };
    // Each case gives the query to run, its arguments, whether the fixture's key or a null key is
    // passed, and the error number and single report expected.
    struct Case {
        bool (*fails)(DmProjectKey *, const char *, const char *);
        const char *cell, *view;
        bool validKey;
        int32_t error;
        std::string report;
    } cases[] = {
        {fatherFails, "leaf", "layout", false, 8, "_dmFatherCell"},
        {fatherFails, "leaf", "schematic", true, 6, "schematic"},
        {fatherFails, "ghost", "layout", true, 7, "_dmFatherCell: ghost"},
        {fatherFails, nullptr, "layout", true, 7, "_dmFatherCell: NULL"},
        {rootFails, "leaf", "layout", false, 8, "_dmCellIsRoot: project key"},
        {rootFails, "leaf", "../layout", true, 6, "_dmCellIsRoot"},
        {rootFails, "ghost", "layout", true, 7, "_dmCellIsRoot: ghost"},
        {rootFails, "leaf", "floorplan", true, 28, "_dmCellIsRoot: " + dir.path() + "/p/floorplan/celllist"},
    };
    for (const Case &c : cases) {
        clearReports();
        EXPECT_TRUE(c.fails(c.validKey ? key : nullptr, c.cell, c.view)) << c.report;
        EXPECT_EQ(dmErrorNumber, c.error) << c.report;
        EXPECT_EQ(reports(), Names{c.report});
    }

    // Process queries check the key before they touch it.
    for (int kind : {2, 7}) {
        clearReports();
        // Kinds 2 and 7 with a null key fail with error 8 rather than reading through it.
        EXPECT_EQ(dmQueryProject(kind, nullptr, "maskdata"), nullptr);
        EXPECT_EQ(dmErrorNumber, 8);
        EXPECT_EQ(reports(), Names{"project key"});
    }
}

TEST_F(Hierarchy, RootTest)
{
    addDesign("floorplan");
    clearReports();
    struct Case {
        const char *cell;
        int root;
    } cases[] = {{"top", 1}, {"mid", 0}, {"leaf", 0}, {"inv", 0}, {"lone", 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(_dmCellIsRoot(key, c.cell, "floorplan"), c.root) << c.cell;
        EXPECT_EQ(rootQuery(c.cell, "floorplan"), c.root) << c.cell;
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(Hierarchy, RootTestReadsTheListAfresh)
{
    addDesign("layout");
    // The celllist is loaded once before new exists; the answers below show later queries see the
    // rewritten list.
    ASSERT_NE(_dmCelllist(key, "layout"), nullptr);
    EXPECT_EQ(_dmCellIsRoot(key, "new", "layout"), -1);
    addCell(key, "layout", "new", {"top"});
    EXPECT_EQ(_dmCellIsRoot(key, "new", "layout"), 1);
    // top is now placed by new, so it stops being a root.
    EXPECT_EQ(_dmCellIsRoot(key, "top", "layout"), 0);
}

TEST_F(Hierarchy, CellListedTwicePlacesItselfTheSecondTime)
{
    addDesign("layout");
    // The celllist names lone twice; the second entry is read as lone placing itself, so it is no
    // longer a root.
    dir.write("p/layout/celllist", "lone top lone\n");
    EXPECT_EQ(_dmCellIsRoot(key, "lone", "layout"), 0);
    // Its father list holds it once.
    EXPECT_EQ(fathers(key, "lone", "layout"), (Names{"lone"}));
}

TEST_F(Hierarchy, CircuitCellWithTermsOnlyPlacesNothing)
{
    addDesign("circuit");
    // An empty fterm in the circuit view lets model, which has no mc, be read as placing nothing.
    dir.write("p/circuit/model/fterm", "");
    dir.write("p/circuit/celllist", readFile(dir.path() + "/p/circuit/celllist") + "model\n");
    clearReports();
    EXPECT_EQ(_dmCellIsRoot(key, "model", "circuit"), 1);
    EXPECT_EQ(fathers(key, "mid", "circuit"), (Names{"top"}));
    EXPECT_TRUE(reports().empty());

    // Without fterm, and in a layout cell in any case, a missing mc cannot
    // be read.
    for (const char *view : {"circuit", "layout"}) {
        const std::string project = std::string("q_") + view;
        DmProjectKey *other = openNewProject(project);
        ASSERT_NE(other, nullptr);
        dir.write(project + "/" + view + "/celllist", "bare\n");
        // fterm is written only under layout, so the circuit cell lacks it and the layout cell has
        // it but may not use it; both queries then fail on bare's missing mc with error 26.
        dir.write(project + "/layout/bare/fterm", "");
        clearReports();
        // other is not a listed cell, yet the scan fails first on bare's mc.
        EXPECT_EQ(_dmCellIsRoot(other, "other", view), -1) << view;
        EXPECT_EQ(_dmFatherCell(other, "bare", view), nullptr) << view;
        const std::string mc = cellDir(project, view, "bare") + "/mc";
        EXPECT_EQ(dmErrorNumber, 26) << view;
        EXPECT_EQ(reports(), (Names{"_dmCellIsRoot: " + mc, "_dmFatherCell: " + mc})) << view;
    }
}

TEST_F(Hierarchy, DamagedMcFailsTheQueries)
{
    addDesign("layout");
    // mid's placements of leaf and inv, cut inside the second record.
    const std::string mc = cellDir("p", "layout", "mid") + "/mc";
    // Cutting six bytes leaves the second placement record of mid's mc incomplete.
    fs::resize_file(mc, fs::file_size(mc) - 6);
    clearReports();
    EXPECT_EQ(_dmCellIsRoot(key, "inv", "layout"), -1);
    EXPECT_EQ(dmErrorNumber, 15);
    // The unpack report comes first, then the query's own report with the mc path; the error
    // number is 15.
    EXPECT_EQ(reports(), (Names{"_dmUnpack: premature End Of File", "_dmCellIsRoot: " + mc}));

    clearReports();
    EXPECT_EQ(_dmFatherCell(key, "inv", "layout"), nullptr);
    EXPECT_EQ(reports(), (Names{"_dmUnpack: premature End Of File", "_dmFatherCell: " + mc}));
    // mid is placed by top, which is read first: mid's own mc is never read.
    clearReports();
    EXPECT_EQ(_dmCellIsRoot(key, "mid", "layout"), 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(Hierarchy, EachProjectAnsweredFromItsOwnHierarchy)
{
    addDesign("layout");
    // A second project holds its own leaf, placed only by alt.
    DmProjectKey *other = openNewProject("other");
    ASSERT_NE(other, nullptr);
    addCell(other, "layout", "leaf", {});
    addCell(other, "layout", "alt", {"leaf"});

    EXPECT_EQ(fathers(key, "leaf", "layout"), (Names{"top", "mid"}));
    EXPECT_EQ(fathers(other, "leaf", "layout"), (Names{"alt"}));
    // mid exists only in p, so in other it is unknown, error 7.
    EXPECT_EQ(_dmFatherCell(other, "mid", "layout"), nullptr);
    EXPECT_EQ(dmErrorNumber, 7);
    EXPECT_EQ(fathers(key, "leaf", "layout"), (Names{"top", "mid"}));

    // The same project opened again is the same project.
    ASSERT_EQ(dmCloseProject(key, DM_RELEASE), 0);
    // Reopening with mode 3 gives a fresh key, and leaf's walk starts again at top.
    key = dmOpenProject((dir.path() + "/p").c_str(), 3);
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(_dmFatherCell(key, "leaf", "layout"), "top");
}

TEST_F(Hierarchy, ACellPlacingManyCells)
{
    // More children than are looked up together, some of them placed
    // twice, some unknown.
    Names children;
    // Forty childless cells, c0 to c39, all placed by top below.
    for (int i = 0; i < 40; ++i) {
        addCell(key, "layout", "c" + std::to_string(i), {});
        children.push_back("c" + std::to_string(i));
    }
    // c5 is inserted again at index 17 and appended at the end, so top places it three times;
    // ghost at index 33 is not a cell.
    children.insert(children.begin() + 17, "c5");
    children.insert(children.begin() + 33, "ghost");
    children.push_back("c5");
    addCell(key, "layout", "mid", {"c5", "c39"});
    addCell(key, "layout", "top", children);
    for (int i = 0; i < 40; ++i) {
        const std::string cell = "c" + std::to_string(i);
        // Only c5 and c39 are also placed by mid; c5's extra placements still give top once.
        const Names expected = i == 5 || i == 39 ? Names{"top", "mid"} : Names{"top"};
        EXPECT_EQ(fathers(key, cell.c_str(), "layout"), expected) << cell;
    }
    // In this test top does not place mid, so mid has no fathers; ghost draws no report either.
    EXPECT_EQ(fathers(key, "mid", "layout"), Names{});
    EXPECT_TRUE(reports().empty());
}

TEST_F(Hierarchy, ImportedNamesAreCutLikePlacedNames)
{
    // A placement holds at most 255 characters of a name; so does the
    // index, for an imported cell named at greater length.
    const std::string longName(300, 'p');
    dir.write("p/layout/impcelllist", longName + " lib /lib/pads\n");
    addCell(key, "layout", "top", {longName});
    // The lookup uses only the first 255 characters of the imported name, the same cut a placement
    // makes.
    EXPECT_EQ(fathers(key, longName.substr(0, 255).c_str(), "layout"), Names{"top"});
    EXPECT_TRUE(reports().empty());
}
