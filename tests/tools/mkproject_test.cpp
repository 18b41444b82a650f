// The sample-project generator: what it writes, read back through the DDM,
// and what celltidy makes of it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ddm.h"
#include "harness.h"

using namespace celltidytest;
namespace fs = std::filesystem;

namespace {

// The streams a layout cell keeps under celltidy -a, apart from is_macro; info is among them but
// is cut, as tidied shows. OptionsShapeTheProject also uses this set as the only streams, besides
// is_macro, that its project may write.
const std::set<std::string> layoutKeep = {"box", "info", "mc", "nor", "annotations", "term"};
// The value a snapshot holds for a directory, so that directories are compared too and tidied can
// keep them out of its stream rules.
const std::string directoryMark = "<directory>";

// Every entry below root: files with their bytes, directories marked.
std::map<std::string, std::string> snapshot(const std::string &root)
{
    // Keys are paths relative to root, such as "layout/inv_0/info", so snapshots of projects in
    // different directories compare equal when their trees match. The ordered map makes the
    // comparison independent of iteration order. recursive_directory_iterator throws when root is
    // missing, and an unreadable file is recorded as empty.
    std::map<std::string, std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        entries[name] = entry.is_directory() ? directoryMark : readFile(entry.path().string());
    }
    return entries;
}

std::vector<std::string> split(const std::string &path)
{
    std::vector<std::string> parts;
    // Iterating a path yields its components, so "layout/inv_0/info" gives {"layout", "inv_0",
    // "info"} and a top-level file such as ".dmrc" gives a single part.
    for (const auto &part : fs::path(path)) parts.push_back(part.string());
    return parts;
}

// What celltidy -a leaves of a project, by its rules: layout cells keep
// their defining streams (is_macro only without .dmxdata) with info cut to
// its three cell records; circuit cells lose vsm and vsm.o; exp_dat goes.
std::map<std::string, std::string> tidied(const std::map<std::string, std::string> &before)
{
    // Whether is_macro survives depends on the whole project, so it is decided once, before the
    // walk.
    const bool projectData = before.count(".dmxdata") != 0;
    std::map<std::string, std::string> after;
    for (const auto &[path, bytes] : before) {
        const std::vector<std::string> parts = split(path);
        if (path == "exp_dat") continue;
        // Three parts under layout name a stream of one cell; a directory at that depth skips
        // these rules and is kept.
        if (parts.size() == 3 && parts[0] == "layout" && bytes != directoryMark) {
            const std::string &name = parts[2];
            if (name == "info") {
                // Keeps the first 195 bytes. The test below checks that info was 341 bytes before
                // and 195 after.
                after[path] = bytes.substr(0, 195);
                continue;
            }
            // For example, "layout/inv_0/drc.log" is dropped and "layout/inv_0/box" is kept, while
            // "layout/inv_0/is_macro" is kept only when the project has no .dmxdata.
            if (layoutKeep.count(name) == 0 && !(name == "is_macro" && !projectData)) continue;
        }
        // Only these two circuit streams go; every other circuit entry is copied as it is.
        if (parts.size() == 3 && parts[0] == "circuit" && (parts[2] == "vsm" || parts[2] == "vsm.o")) continue;
        after[path] = bytes;
    }
    return after;
}

// The names in entries of the form view/cell/stream, per cell.
std::map<std::string, std::set<std::string>> cellStreams(const std::map<std::string, std::string> &entries,
                                                         const std::string &view)
{
    std::map<std::string, std::set<std::string>> cells;
    for (const auto &[path, bytes] : entries) {
        const std::vector<std::string> parts = split(path);
        // Skips the view's own directory (a single part), other views, and the list files that sit
        // beside the cells. A cell directory on its own still creates an entry with no streams, so
        // a cell without streams is counted. Paths deeper than three parts register the cell but
        // add nothing.
        if (parts[0] != view || parts.size() < 2 || parts[1] == "celllist" || parts[1] == "impcelllist") continue;
        std::set<std::string> &streams = cells[parts[1]];
        if (parts.size() == 3) streams.insert(parts[2]);
    }
    return cells;
}

std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> result;
    size_t start = 0;
    // Splits on spaces, tabs and newlines, so empty or blank text gives no words. When the last
    // word runs to the end, end is npos: substr takes the rest, and the next search from npos ends
    // the loop.
    while ((start = text.find_first_not_of(" \t\n", start)) != std::string::npos) {
        const size_t end = text.find_first_of(" \t\n", start);
        result.push_back(text.substr(start, end - start));
        start = end;
    }
    return result;
}

// The default project directory of a sandbox. It does not exist until mkproject makes it, which
// BadCommandLines relies on.
std::string generated(const Sandbox &box) { return box.root() + "/generated"; }

// Runs mkproject with the sandbox's installation tree; the project goes to
// directory, by default generated(box).
RunResult mkproject(const Sandbox &box, std::vector<std::string> args, const std::string &directory = "")
{
    RunOptions options;
    options.program = MKPROJECT_BINARY;
    options.args = std::move(args);
    // The project directory is always the last argument, after the options. For example, {"-l",
    // "1"} becomes {"-l", "1", "<root>/generated"}.
    options.args.push_back(directory.empty() ? generated(box) : directory);
    // The sandbox's installation tree is passed through ZYDPATH, and CWD is removed from the
    // child's environment.
    options.env["ZYDPATH"] = box.install();
    options.env["CWD"] = std::nullopt;
    return run(options);
}

RunResult celltidyIn(const Sandbox &box, const std::string &project, std::vector<std::string> args)
{
    RunOptions options;
    // celltidy works on the project it is started in, so the project is the working directory
    // rather than an argument. The environment matches mkproject's.
    options.cwd = project;
    options.args = std::move(args);
    options.env["ZYDPATH"] = box.install();
    options.env["CWD"] = std::nullopt;
    return run(options);
}

void expectClean(const RunResult &r, const std::string &label = "")
{
    // A clean run exits 0 and writes nothing to either stream. The label tells loop iterations
    // apart in failure messages, and the exit check also shows stderr.
    EXPECT_EQ(r.exitStatus, 0) << label << r.err;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.out, "") << label;
}

// Each test gets a new Sandbox, so projects and installation trees never carry over from one test
// to the next.
class Mkproject : public ::testing::Test {
protected:
    std::string project() const { return generated(box); }
    RunResult make(std::vector<std::string> args, const std::string &directory = "") const
    {
        return mkproject(box, std::move(args), directory);
    }

    Sandbox box;
};

TEST_F(Mkproject, CelltidyCleansWhatToolsLeft)
{
    // Each mode is combined below with 14 layout cells, 7 circuit cells and seed 3; the empty mode
    // is the generator's default.
    const std::vector<std::vector<std::string>> modes = {{}, {"-e", "-x"}, {"-b"}, {"-r", "3", "-g", "9"}};
    for (const auto &mode : modes) {
        const std::string label = ::testing::PrintToString(mode);
        // A sandbox of its own for each mode, since mkproject refuses a directory that already
        // holds something.
        Sandbox fresh;
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"-l", "14", "-c", "7", "-s", "3"});
        expectClean(mkproject(fresh, args), label);
        const auto before = snapshot(generated(fresh));

        // The tree after celltidy must equal, byte for byte, the model tidied applied to the tree
        // before.
        expectClean(celltidyIn(fresh, generated(fresh), {"-a"}), label);
        const auto after = snapshot(generated(fresh));
        EXPECT_EQ(after, tidied(before)) << label;

        // The project gave celltidy work in every layout and circuit cell.
        const auto layoutBefore = cellStreams(before, "layout");
        const auto layoutAfter = cellStreams(after, "layout");
        // The common -l 14 gives 14 layout cells.
        ASSERT_EQ(layoutBefore.size(), 14u) << label;
        for (const auto &[cell, streams] : layoutBefore) {
            // Every layout cell's info was longer than 195 bytes, so the cut is checked in each
            // cell. At least six streams went from each cell, so the keep rule had work
            // everywhere.
            EXPECT_EQ(before.at("layout/" + cell + "/info").size(), 341u) << label << cell;
            EXPECT_EQ(after.at("layout/" + cell + "/info").size(), 195u) << label << cell;
            EXPECT_GE(streams.size(), layoutAfter.at(cell).size() + 6) << label << cell;
        }
        // Every circuit cell had both of the streams celltidy removes.
        for (const auto &[cell, streams] : cellStreams(before, "circuit"))
            EXPECT_TRUE(streams.count("vsm") != 0 && streams.count("vsm.o") != 0) << label << cell;
    }
}

TEST_F(Mkproject, BenchLayoutHasExactlyTheBenchmarkStreams)
{
    // With -b, nine layout cells and five circuit cells, each cell gets a fixed set of streams, so
    // the sets are compared whole.
    expectClean(make({"-b", "-l", "9", "-c", "5"}));
    const auto entries = snapshot(project());
    const std::set<std::string> layout = {"box", "cell.gds", "drc.log", "ext.out", "fterm",
                                          "info", "lvs.rep", "mc", "nor.bak", "term"};
    const std::set<std::string> circuit = {"mc", "net", "term", "vsm", "vsm.o"};
    const auto layoutCells = cellStreams(entries, "layout");
    const auto circuitCells = cellStreams(entries, "circuit");
    EXPECT_EQ(layoutCells.size(), 9u);
    EXPECT_EQ(circuitCells.size(), 5u);
    for (const auto &[cell, streams] : layoutCells) EXPECT_EQ(streams, layout) << cell;
    for (const auto &[cell, streams] : circuitCells) EXPECT_EQ(streams, circuit) << cell;
    // No floorplan cells are made, but floorplan/celllist exists and is empty (at throws if it is
    // missing). Neither exp_dat nor .dmxdata is written.
    EXPECT_TRUE(cellStreams(entries, "floorplan").empty());
    EXPECT_EQ(entries.count("exp_dat") + entries.count(".dmxdata"), 0u);
    EXPECT_EQ(entries.at("floorplan/celllist"), "");
}

TEST_F(Mkproject, SameSeedSameProject)
{
    // The same seed in two directories gives identical snapshots. Since snapshot keys are
    // relative, this also shows that no file holds the project's own path.
    const std::string other = box.root() + "/other";
    expectClean(make({"-s", "77", "-e", "-x"}));
    ASSERT_EQ(make({"-s", "77", "-e", "-x"}, other).exitStatus, 0);
    EXPECT_EQ(snapshot(project()), snapshot(other));

    // Emptied first, because mkproject refuses a directory that already holds something.
    fs::remove_all(other);
    ASSERT_EQ(make({"-s", "78", "-e", "-x"}, other).exitStatus, 0);
    // Seed 78 with the same options must give a different project.
    EXPECT_NE(snapshot(project()), snapshot(other));
}

// The options of the command line reach the project.
TEST_F(Mkproject, OptionsShapeTheProject)
{
    // Asks for five layout cells, no circuit cells, two floorplan cells and release 302, which
    // .dmrc states on its first line.
    expectClean(make({"-l", "5", "-c", "0", "-f", "2", "-g", "0", "-r", "302", "-e"}));
    const auto entries = snapshot(project());
    EXPECT_TRUE(entries.at(".dmrc").starts_with("302\n"));
    EXPECT_EQ(words(entries.at("layout/celllist")).size(), 5u);
    EXPECT_EQ(entries.at("circuit/celllist"), "");
    // The floorplan list holds inv_0 and then top.
    EXPECT_EQ(words(entries.at("floorplan/celllist")), (std::vector<std::string>{"inv_0", "top"}));
    EXPECT_EQ(entries.count(".dmxdata"), 0u);
    // exp_dat names layout cells: a leaf and a block.
    const std::vector<std::string> excluded = words(entries.at("exp_dat"));
    ASSERT_EQ(excluded.size(), 2u);
    // The count is 1 only when a layout directory of that name exists.
    for (const auto &cell : excluded) EXPECT_EQ(entries.count("layout/" + cell), 1u) << cell;
    // Every layout stream written with these options is one that celltidy keeps, or is_macro.
    for (const auto &[cell, streams] : cellStreams(entries, "layout")) {
        for (const auto &stream : streams)
            EXPECT_TRUE(layoutKeep.count(stream) != 0 || stream == "is_macro") << cell << "/" << stream;
    }
}

// Each bad command line must exit 1, give its error after "mkproject: " followed by the usage, and
// create no project directory.
TEST_F(Mkproject, BadCommandLines)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"-l", "x"}, "-l: not a number from 0 to 10000000: `x'"},
        {{"-c", "-1"}, "-c: not a number from 0 to 10000000: `-1'"},
        {{"-l", "10000001"}, "-l: not a number from 0 to 10000000: `10000001'"},
        {{"-g", "12abc"}, "-g: not a number from 0 to 1000: `12abc'"},
        {{"-r", "300"}, "-r: the release is 3, 301 or 302, not `300'"},
        {{"-q"}, "-q: unknown option"},
        {{"-b", "-x"}, "-b fixes the files of each cell: it takes no -g, -e or -x"},
        {{"extra"}, "more than one project directory given"},
    };
    // make appends the default directory to every case, so {"extra"} reaches mkproject as two
    // directories. The {"-c", "-1"} case shows that a value starting with a dash is taken as the
    // option's value, and ranges are inclusive: 10000001 is refused for -l.
    for (const auto &c : cases) {
        RunResult r = make(c.args);
        EXPECT_EQ(r.exitStatus, 1) << c.error;
        EXPECT_TRUE(r.err.starts_with("mkproject: " + c.error + "\nusage: mkproject ")) << r.err;
        EXPECT_FALSE(fs::exists(project())) << c.error;
    }

    // Built by hand because make always appends a directory. Without one, mkproject reports that
    // the directory is missing.
    RunOptions missing;
    missing.program = MKPROJECT_BINARY;
    missing.args = {"-s", "1"};
    missing.env["ZYDPATH"] = box.install();
    RunResult r = run(missing);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.err.starts_with("mkproject: the project directory is missing\n")) << r.err;
}

TEST_F(Mkproject, RefusesADirectoryThatHoldsSomething)
{
    // The sandbox's own project directory holds a .dmrc already.
    RunResult r = make({}, box.project());
    // The refusal names the directory and changes nothing: .dmrc keeps its content and no cell is
    // written.
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "mkproject: `" + box.project() + "' is not an empty directory\n");
    EXPECT_EQ(readFile(box.project() + "/.dmrc"), "301\n1\n0.001\n1\n");
    EXPECT_FALSE(fs::exists(box.project() + "/layout/inv_0"));

    // Created empty beforehand. A single layout cell makes a list holding only the name inv_0.
    fs::create_directory(project());
    expectClean(make({"-l", "1", "-c", "0", "-f", "0"}));  // an empty directory is fine
    EXPECT_EQ(readFile(project() + "/layout/celllist"), "inv_0\n");
}

// Reads the generated project back through the DDM: every stream holds the
// records it should, and the hierarchy places only cells of the view that
// were written before their parents.
class ReadBack : public Mkproject {
protected:
    // Generates 40 layout, 25 circuit and 8 floorplan cells from seed 11; the tests below check
    // these counts.
    void SetUp() override { open({"-l", "40", "-c", "25", "-f", "8", "-s", "11"}); }
    // Pairs the dmStart of open and runs even when a test fails.
    void TearDown() override { dmStop(); }

    // Generates the project and opens it, with the value 2 in its mode.
    void open(std::vector<std::string> args)
    {
        RunResult made = make(std::move(args));
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        // The DDM in this process reads ZYDPATH, so it gets the same installation tree the
        // generator was given. dmStart must come before the project is opened.
        setenv("ZYDPATH", box.install().c_str(), 1);
        dmStart("tools_tests");
        // key stays null when the open fails, and the ASSERT stops open there.
        key = dmOpenProject(project().c_str(), 2);
        ASSERT_NE(key, nullptr);
    }

    // The names under which the view imports cells.
    std::set<std::string> importedCells(const char *view)
    {
        std::set<std::string> names;
        // The query returns an array of imported-cell pointers ended by a null entry; each cell is
        // collected under its alias.
        for (auto **list = static_cast<DmImportedCell **>(dmQueryProject(0, key, view)); *list != nullptr; ++list)
            names.insert((*list)->alias);
        return names;
    }

    std::vector<std::string> cellList(const char *view)
    {
        std::vector<std::string> cells;
        // Query 3 gives the view's cells as names in list order, ended by a null entry; a null
        // result gives an empty list.
        for (auto **list = static_cast<char **>(dmQueryProject(3, key, view)); list != nullptr && *list != nullptr;
             ++list)
            cells.push_back(*list);
        return cells;
    }

    // Calls each(record count so far) after every record of the stream.
    template <typename Each>
    int readStream(DmCellKey *cell, const char *stream, int format, Each each)
    {
        // ASSERT cannot be used in a function returning int, so a failed open is reported by
        // EXPECT and marked by -1, which no record count equals.
        DmStreamKey *in = dmOpenStream(cell, stream, "r");
        EXPECT_NE(in, nullptr);
        if (in == nullptr) return -1;
        int count = 0;
        // A positive result is a record and 0 is the end. each sees 0 for the first record, 1 for
        // the second and so on, and the count after the loop is the number of records.
        while (dmGetDesignData(in, format) > 0) {
            each(count++);
            dmFreeRecordData(format);  // each read allocates anew
        }
        // The stream was only read, so it is closed with DM_KEEP.
        dmCloseStream(in, DM_KEEP);
        return count;
    }

    // Set by open; every query a test makes goes through it.
    DmProjectKey *key = nullptr;
};

TEST_F(ReadBack, LayoutInfoCountsWhatTheCellHolds)
{
    // Cells come in list order and the last one is top. The placement check relies on an earlier
    // index meaning a cell written before.
    const std::vector<std::string> cells = cellList("layout");
    const std::set<std::string> imported = importedCells("layout");
    ASSERT_EQ(cells.size(), 40u);
    EXPECT_EQ(cells.back(), "top");
    // These options give four imported cells.
    EXPECT_EQ(imported.size(), 4u);
    int importedPlacements = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        DmCellKey *cell = dmCheckOut(key, cells[i].c_str(), "layout", DM_READ_ONLY);
        ASSERT_NE(cell, nullptr);
        // Each read fills globals that the next read overwrites, so the bounds and the contents
        // record are copied right after they are read.
        DmGeoRecord0 bounds{};
        DmGeoRecord13 contents{};
        DmStreamKey *info = dmOpenStream(cell, "info", "r");
        ASSERT_NE(info, nullptr);
        // The info stream holds five records in a fixed order: three of format 0, one of format
        // 13, one more of format 0, then the end. The first record gives the bounds, and the
        // format 13 record gives the counts checked below.
        ASSERT_EQ(dmGetDesignData(info, 0), 4);
        bounds = geoRecord0;
        ASSERT_EQ(dmGetDesignData(info, 0), 4);
        ASSERT_EQ(dmGetDesignData(info, 0), 4);
        ASSERT_EQ(dmGetDesignData(info, 13), 5);
        contents = geoRecord13;
        ASSERT_EQ(dmGetDesignData(info, 0), 4);
        EXPECT_EQ(dmGetDesignData(info, 0), 0);
        dmCloseStream(info, DM_KEEP);

        // info2 holds a format 13 record whose i3 matches the instance count in info.
        DmStreamKey *info2 = dmOpenStream(cell, "info2", "r");
        ASSERT_EQ(dmGetDesignData(info2, 13), 5);
        EXPECT_EQ(geoRecord13.i3, contents.i3);
        dmCloseStream(info2, DM_KEEP);

        // The bounds are non-empty in both directions.
        EXPECT_LT(bounds.i1, bounds.i2) << cells[i];
        EXPECT_LT(bounds.i3, bounds.i4) << cells[i];
        const int instances = readStream(cell, "mc", 2, [&](int) {
            const DmGeoRecord2 &r = geoRecord2;
            // Only cells before index i count as written before this one, so a placed name found
            // nowhere earlier must be imported.
            auto placed = std::find(cells.begin(), cells.begin() + static_cast<long>(i), std::string(r.cellName));
            const bool isImported = imported.count(r.cellName) != 0;
            EXPECT_TRUE(placed != cells.begin() + static_cast<long>(i) || isImported)
                << cells[i] << " places " << r.cellName;
            // i1 is 1 for an imported cell and 0 otherwise.
            EXPECT_EQ(r.i1, isImported ? 1 : 0) << cells[i] << " places " << r.cellName;
            importedPlacements += isImported;
            // Instances, copies included, lie inside the cell.
            EXPECT_GE(r.j1, bounds.i1);
            // The right edge includes the copies along x. For example, j2 10 with xCount 2 and
            // xStep 5 reaches 20, which must not pass i2.
            EXPECT_LE(r.j2 + r.xCount * r.xStep, bounds.i2) << cells[i] << " " << r.name;
            EXPECT_GE(r.j3, bounds.i3);
            EXPECT_LE(r.j4, bounds.i4);
        });
        // Each count in the contents record matches its stream: i3 the instances, i1 the box
        // records, and i2 both the term and the fterm records.
        EXPECT_EQ(instances, contents.i3) << cells[i];
        EXPECT_EQ(readStream(cell, "box", 1, [](int) {}), contents.i1) << cells[i];
        EXPECT_EQ(readStream(cell, "term", 4, [](int) {}), contents.i2) << cells[i];
        EXPECT_EQ(readStream(cell, "fterm", 4, [](int) {}), contents.i2) << cells[i];
        // Blocks and the top each place at least two cells.
        if (cells[i].starts_with("blk_") || cells[i] == "top") {
            EXPECT_GE(instances, 2) << cells[i];
        }
        dmCheckIn(cell, DM_RELEASE);
    }
    // Some cell placed an imported cell, so the imported branch was exercised.
    EXPECT_GT(importedPlacements, 0);
}

TEST_F(ReadBack, CircuitAndFloorplanPlaceCellsOfTheirView)
{
    // For each view: its name, its cell count under SetUp's options, the record format of its mc
    // stream, and a reader of the placed cell's name from the global that the last read filled.
    struct View {
        const char *name;
        size_t cells;
        int format;
        const char *(*placed)();
    } views[] = {
        {"circuit", 25, 100, [] { return static_cast<const char *>(cirRecord100.cellName); }},
        {"floorplan", 8, 200, [] { return static_cast<const char *>(flpRecord200.cellName); }},
    };
    for (const View &view : views) {
        const std::vector<std::string> cells = cellList(view.name);
        const std::set<std::string> imported = importedCells(view.name);
        ASSERT_EQ(cells.size(), view.cells);
        int placements = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            DmCellKey *cell = dmCheckOut(key, cells[i].c_str(), view.name, DM_READ_ONLY);
            ASSERT_NE(cell, nullptr);
            // Leaf cells have no mc stream; skipping them keeps readStream's failed-open check
            // from firing.
            if (fs::exists(project() + "/" + view.name + "/" + cells[i] + "/mc")) {
                placements += readStream(cell, "mc", view.format, [&](int) {
                    auto end = cells.begin() + static_cast<long>(i);
                    // As in layout, each placed cell comes before the placing one in the list or
                    // is imported.
                    EXPECT_TRUE(std::find(cells.begin(), end, std::string(view.placed())) != end ||
                                imported.count(view.placed()) != 0)
                        << view.name << "/" << cells[i] << " places " << view.placed();
                });
            }
            if (std::string(view.name) == "circuit") {
                // Each circuit cell has at least three terminals and as many net records as
                // terminals.
                const int terminals = readStream(cell, "term", 101, [](int) {});
                EXPECT_GE(terminals, 3) << cells[i];
                EXPECT_EQ(readStream(cell, "net", 102, [](int) {}), terminals) << cells[i];
            }
            dmCheckIn(cell, DM_RELEASE);
        }
        // Each view places something, so the order check had work to do.
        EXPECT_GT(placements, 0) << view.name;
    }
}

// A generated hierarchy read through the father-cell and root queries
// agrees with the placements in the mc streams, and the generated
// installation tree holds the project's process data.
class GeneratedHierarchy : public ReadBack {
protected:
    // A larger project from seed 5 with release 302. With these options, SeveralLevels expects 54
    // of the 60 layout cells to be blocks of four to eight placements.
    void SetUp() override { open({"-t", "-p", "6", "-l", "60", "-c", "20", "-f", "10", "-s", "5", "-r", "302"}); }

    // For each placed name, the cells that place it, in list order, once each.
    std::map<std::string, std::vector<std::string>> placedBy(const char *view, int format,
                                                            const char *(*placed)())
    {
        // Cells are read in list order, and each father is recorded once per placed name. If blk_1
        // places inv_0 twice and top places it once, with blk_1 listed first, inv_0 gets {blk_1,
        // top}.
        std::map<std::string, std::vector<std::string>> fathers;
        for (const std::string &name : cellList(view)) {
            DmCellKey *cell = dmCheckOut(key, name.c_str(), view, DM_READ_ONLY);
            EXPECT_NE(cell, nullptr) << name;
            // A cell that cannot be checked out is skipped without reading, so the rest are still
            // checked.
            if (cell == nullptr) continue;
            readStream(cell, "mc", format, [&](int) {
                std::vector<std::string> &list = fathers[placed()];
                if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
            });
            dmCheckIn(cell, DM_RELEASE);
        }
        return fathers;
    }
};

TEST_F(GeneratedHierarchy, QueriesAgreeWithThePlacements)
{
    struct View {
        const char *name;
        int format;
        const char *(*placed)();
    } views[] = {
        {"layout", 2, [] { return static_cast<const char *>(geoRecord2.cellName); }},
        {"circuit", 100, [] { return static_cast<const char *>(cirRecord100.cellName); }},
        {"floorplan", 200, [] { return static_cast<const char *>(flpRecord200.cellName); }},
    };
    for (const View &view : views) {
        // this-> tells the member function apart from the local of the same name.
        const auto placedBy = this->placedBy(view.name, view.format, view.placed);
        const std::set<std::string> imported = importedCells(view.name);
        // The names cover both listed and imported cells, so cells that nothing places are checked
        // too.
        std::set<std::string> names = imported;
        for (const std::string &cell : cellList(view.name)) names.insert(cell);
        size_t shared = 0, importedPlaced = 0;
        for (const std::string &name : names) {
            // Handed out most recently found first.
            std::vector<std::string> expected;
            if (auto found = placedBy.find(name); found != placedBy.end())
                expected.assign(found->second.rbegin(), found->second.rend());
            std::vector<std::string> fathers;
            while (const char *father = _dmFatherCell(key, name.c_str(), view.name)) fathers.emplace_back(father);
            // Each call hands out the next father and returns null after the last one;
            // dmErrorNumber must then hold 38.
            EXPECT_EQ(dmErrorNumber, 38);
            EXPECT_EQ(fathers, expected) << view.name << "/" << name;
            // shared counts names with more than one father; importedPlaced counts imported names
            // that are placed at all.
            shared += expected.size() > 1;
            if (imported.count(name) != 0) {
                importedPlaced += !expected.empty();
            } else {
                // A listed cell is a root exactly when nothing places it; the root query is not
                // asked of imported names.
                EXPECT_EQ(_dmCellIsRoot(key, name.c_str(), view.name), expected.empty() ? 1 : 0) << name;
            }
        }
        EXPECT_GT(shared, 0u) << view.name;
        EXPECT_GT(importedPlaced, 0u) << view.name;
        // top is a root in every view.
        EXPECT_EQ(_dmCellIsRoot(key, "top", view.name), 1) << view.name;
    }
}

TEST_F(GeneratedHierarchy, SeveralLevelsAndAboutTheChosenPlacements)
{
    // The layout children of each cell, in mc order and with repeats.
    std::map<std::string, std::vector<std::string>> children;
    size_t placements = 0, blocks = 0;
    for (const std::string &name : cellList("layout")) {
        DmCellKey *cell = dmCheckOut(key, name.c_str(), "layout", DM_READ_ONLY);
        ASSERT_NE(cell, nullptr);
        const int read = readStream(cell, "mc", 2, [&](int) { children[name].push_back(geoRecord2.cellName); });
        // Only blocks have placements; read is 0 or -1 for every other cell.
        if (read > 0) {
            EXPECT_GE(read, 4) << name;
            EXPECT_LE(read, 8) << name;
            placements += static_cast<size_t>(read);
            ++blocks;
        }
        dmCheckIn(cell, DM_RELEASE);
    }
    EXPECT_EQ(blocks, 54u);  // one cell in ten is a leaf
    // The mean number of placements per block lies between five and seven.
    EXPECT_NEAR(static_cast<double>(placements) / static_cast<double>(blocks), 6.0, 1.0);
    // The levels below the top: the longest chain of placements.
    std::map<std::string, int> depth;
    // A memoised depth that counts the cell itself, so any cell without children, imported or not,
    // is 1. For example, top → blk_a → blk_b → inv_0 gives inv_0 1, blk_b 2, blk_a 3 and top 4.
    // children[cell] inserts an empty entry for such cells.
    std::function<int(const std::string &)> levels = [&](const std::string &cell) {
        if (auto known = depth.find(cell); known != depth.end()) return known->second;
        int deepest = 0;
        for (const std::string &child : children[cell]) deepest = std::max(deepest, levels(child));
        return depth[cell] = deepest + 1;
    };
    // So top has at least three levels below it.
    EXPECT_GE(levels("top"), 4);
}

TEST_F(GeneratedHierarchy, RemovingCellsUpdatesTheQueries)
{
    // The top's children are placed by the top alone or by others as well.
    std::vector<std::string> fathersBefore;
    const char *child = nullptr;
    DmCellKey *top = dmCheckOut(key, "top", "floorplan", DM_READ_ONLY);
    ASSERT_NE(top, nullptr);
    std::string firstChild;
    // Keeps only the first mc record of the floorplan top. firstChild holds its name after the
    // stream is closed, and child points into that string.
    readStream(top, "mc", 200, [&](int n) {
        if (n == 0) firstChild = flpRecord200.cellName;
    });
    dmCheckIn(top, DM_RELEASE);
    child = firstChild.c_str();
    while (const char *father = _dmFatherCell(key, child, "floorplan")) fathersBefore.emplace_back(father);
    // Fathers come most recently found first, and top is read last because it is last in the list,
    // so top heads the fathers.
    ASSERT_EQ(fathersBefore.front(), "top");

    // Removes the floorplan top; its directory, its place among the child's fathers and its list
    // entry all go.
    ASSERT_EQ(dmRemoveCell(key, "top", "actual", nullptr, "floorplan"), 0);
    EXPECT_FALSE(fs::exists(project() + "/floorplan/top"));
    std::vector<std::string> fathersAfter;
    while (const char *father = _dmFatherCell(key, child, "floorplan")) fathersAfter.emplace_back(father);
    // Exactly top is gone from the father list, and the rest keep their order.
    EXPECT_EQ(fathersAfter, std::vector<std::string>(fathersBefore.begin() + 1, fathersBefore.end()));
    EXPECT_EQ(_dmCellIsRoot(key, child, "floorplan"), fathersAfter.empty() ? 1 : 0);
    const std::vector<std::string> cells = cellList("floorplan");
    EXPECT_EQ(std::find(cells.begin(), cells.end(), "top"), cells.end());
    // The ten floorplan cells less top leave nine.
    EXPECT_EQ(cells.size(), 9u);
}

TEST_F(GeneratedHierarchy, InstallationTreeHoldsTheProcess)
{
    // Query 2 gives the process recorded for the project in the installation tree.
    auto *process = static_cast<DmProcess *>(dmQueryProject(2, key));
    ASSERT_NE(process, nullptr);
    EXPECT_STREQ(process->processName, "sample_cmos");
    EXPECT_EQ(process->maskCount, 9);
    EXPECT_STREQ(process->maskNames[0], "nwell");
    EXPECT_STREQ(process->maskNames[8], "metal2");
    EXPECT_STREQ(process->maskComments[8], "top metal");
    EXPECT_EQ(process->maskPair1[2].first, 20);
    // Query 7 with "maskdata" gives that file's path in the installation tree.
    EXPECT_EQ(static_cast<char *>(dmQueryProject(7, key, "maskdata")),
              box.install() + "/share/lib/process/sample_cmos/maskdata");

    // A second project leaves the process files as they are.
    const std::string list = readFile(box.install() + "/share/lib/process/processlist");
    // The temporary stream closes at the end of the statement, so "kept" is on disk before the
    // second run starts.
    std::ofstream(box.install() + "/share/lib/process/sample_cmos/maskdata") << "kept\n";
    // A second project in its own directory, using the same installation tree.
    expectClean(make({"-t", "-l", "3"}, box.root() + "/second"));
    EXPECT_EQ(readFile(box.install() + "/share/lib/process/processlist"), list);
    EXPECT_EQ(readFile(box.install() + "/share/lib/process/sample_cmos/maskdata"), "kept\n");
}

TEST_F(Mkproject, HierarchyOnlyProject)
{
    // With -m, every cell of every view has an mc stream and nothing else.
    expectClean(make({"-m", "-l", "12", "-c", "6", "-f", "4"}));
    const auto entries = snapshot(project());
    for (const char *view : {"layout", "circuit", "floorplan"}) {
        for (const auto &[cell, streams] : cellStreams(entries, view))
            EXPECT_EQ(streams, std::set<std::string>{"mc"}) << view << "/" << cell;
    }
    // One imported cell, and one more per eight cells: lines of three words.
    EXPECT_EQ(words(entries.at("layout/impcelllist")).size(), 2u * 3);
    // With 12 layout cells that is one line plus one, two lines, hence six words. The floorplan
    // view gets an impcelllist too.
    EXPECT_EQ(entries.count("floorplan/impcelllist"), 1u);

    // -m together with -b is refused, using an unused directory.
    RunResult r = make({"-m", "-b"}, box.root() + "/other");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.err.starts_with("mkproject: -m writes mc streams only: it takes no -b or -g\n")) << r.err;
}

}  // namespace

namespace {

// Blocks of a deep hierarchy would outgrow the numbers a record holds if
// every child took room of its own.
TEST_F(Mkproject, DeepHierarchyFitsItsRecords)
{
    // 600 layout cells with -p 11 and no circuit or floorplan cells; a clean run and a full cell
    // list show the records held the hierarchy.
    expectClean(make({"-p", "11", "-l", "600", "-c", "0", "-f", "0"}));
    EXPECT_EQ(words(readFile(project() + "/layout/celllist")).size(), 600u);
}

}  // namespace
