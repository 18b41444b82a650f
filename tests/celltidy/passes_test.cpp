// The view passes of celltidy, end to end: which entries each pass removes
// or keeps, the info rewrite, the exclusion file, warnings and aborts, and
// the safety of the rewrite and of cell names.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ddm.h"
#include "harness.h"

using namespace celltidytest;
namespace fs = std::filesystem;

namespace {

// The entries that the layout pass keeps in a cell, as LayoutKeepsItsDefiningStreams shows.
const std::string layoutKeep[] = {"info", "mc", "box", "term", "nor", "annotations"};

// Splits the text at newlines and sorts the lines; any text after the last newline is dropped.
// This lets traces whose line order is not fixed be compared.
std::string sortedLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto &l : lines) out += l + "\n";
    return out;
}

class Passes : public ::testing::Test {
protected:
    // A layout cell with the entries that define it and a full info.
    void layoutCell(const std::string &cell, int64_t base = 1)
    {
        // Each kept entry gets "x", and then info is overwritten with a full infoBytes(base) of
        // 341 bytes: 195 bytes of records plus the 146-byte default trailer.
        for (const auto &name : layoutKeep) box.write("layout/" + cell + "/" + name, "x");
        box.write("layout/" + cell + "/info", infoBytes(base));
    }
    void celllist(const std::string &view, const std::string &names)
    {
        box.write(view + "/celllist", names);
    }
    std::string file(const std::string &relative) const
    {
        return readFile(box.project() + "/" + relative);
    }
    bool exists(const std::string &relative) const
    {
        // symlink_status makes a dangling link count as existing.
        return fs::exists(fs::symlink_status(box.project() + "/" + relative));
    }

    Sandbox box;
};

}  // namespace

// Lists only the direct entries of dir, sorted, so that whole directory listings can be compared.
std::vector<std::string> entriesOf(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Passes, LayoutKeepsItsDefiningStreams)
{
    // The same cell is cleaned with and without .dmxdata. is_macro is removed only when .dmxdata
    // exists, while the other generated files go in both runs.
    for (bool projectData : {true, false}) {
        Sandbox fresh;
        fresh.write("layout/celllist", "inv\n");
        for (const auto &name : layoutKeep) fresh.write("layout/inv/" + name, "x");
        fresh.write("layout/inv/info", infoBytes(7));
        for (const char *generated : {"is_macro", "fterm", "inv.gds", "drc.log"})
            fresh.write(std::string("layout/inv/") + generated, "generated");
        if (projectData) fresh.write(".dmxdata", "");

        RunResult r = fresh.celltidy({"-l", "-a"});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> kept{"annotations", "box", "info", "mc", "nor", "term"};
        // Inserting at position 3 puts is_macro right after "info", which keeps the vector in
        // sorted order for the comparison.
        if (!projectData) kept.insert(kept.begin() + 3, "is_macro");
        EXPECT_EQ(entriesOf(fresh.project() + "/layout/inv"), kept) << "with .dmxdata: " << projectData;
        std::vector<std::string> top{".dmrc", "circuit", "floorplan", "layout"};
        if (projectData) top.insert(top.begin() + 1, ".dmxdata");
        EXPECT_EQ(entriesOf(fresh.project()), top);
    }
}

TEST_F(Passes, InfoKeepsItsFirstThreeRecords)
{
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"as the library writes them", infoBytes(1234567)},
        {"in another packing", looseInfoBytes(1234567)},
    };
    for (const auto &c : cases) {
        Sandbox fresh;
        fresh.write("layout/celllist", "inv\n");
        fresh.write("layout/inv/info", c.bytes);
        // The odd mode 0640 shows that the rewritten info keeps the permissions of the old one.
        fs::permissions(fresh.project() + "/layout/inv/info", fs::perms(0640));

        RunResult r = fresh.celltidy({"-a"});
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.exitStatus, 0) << c.name;
        // Both packings end up as the first 195 bytes of the library's own packing, the three
        // records without the trailer.
        EXPECT_EQ(readFile(fresh.project() + "/layout/inv/info"), infoBytes(1234567).substr(0, 195))
            << c.name;
        EXPECT_EQ(fs::status(fresh.project() + "/layout/inv/info").permissions(), fs::perms(0640))
            << c.name;
        EXPECT_FALSE(fs::exists(fresh.project() + "/layout/inv/.info.celltidy")) << c.name;
    }
}

TEST_F(Passes, ShortInfoIsLeftUnchanged)
{
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"two records", infoBytes(5, "").substr(0, 130)},
    };
    for (const auto &c : cases) {
        Sandbox fresh;
        fresh.write("layout/celllist", "c\n");
        fresh.write("layout/c/info", c.bytes);
        RunResult r = fresh.celltidy({"-a"});
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.exitStatus, 0) << c.name;
        EXPECT_EQ(readFile(fresh.project() + "/layout/c/info"), c.bytes) << c.name;
    }
}

TEST_F(Passes, DamagedInfoAbortsTheRun)
{
    celllist("layout", "c");
    // A 100-byte info stops in the middle of the second record, so unpacking hits end of file and
    // the whole run aborts.
    box.write("layout/c/info", infoBytes(5, "").substr(0, 100));
    RunResult r = box.celltidy({"-a"});
    EXPECT_EQ(r.err,
              "celltidy: _dmUnpack: premature End Of File: dmGetDesignData read error\n"
              "celltidy: error in DMI function\n" +
                  aborted());
    EXPECT_EQ(r.exitStatus, 1);
}

TEST_F(Passes, MissingInfoAbortsAfterTheCellIsCleaned)
{
    celllist("layout", "a b");
    // Cell a comes before b, so its info is already rewritten to 195 bytes when b fails for lack
    // of an info. b's junk is removed before that failure.
    layoutCell("a");
    box.write("layout/b/junk", "x");
    layoutCell("c");
    box.write("layout/c/junk", "x");
    RunResult r = box.celltidy({"-a"});
    EXPECT_EQ(r.err, "celltidy: error: b: cannot rewrite \"info\"\n" + aborted());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(file("layout/a/info").size(), 195u);
    EXPECT_FALSE(exists("layout/b/junk"));
    EXPECT_TRUE(exists("layout/c/junk"));  // the run stopped before it
}

TEST_F(Passes, SubdirectoriesStayAndAreTracedWithV)
{
    celllist("layout", "inv");
    layoutCell("inv");
    box.mkdir("layout/inv/sub");
    box.write("layout/inv/sub/file", "x");
    box.write("layout/inv/log", "x");
    RunResult r = box.celltidy({"-Vl", "-a"});
    EXPECT_EQ(r.exitStatus, 0);
    // The removal lines may come in any order, so the lines are compared sorted. The check after
    // this one still requires the finished line to come last.
    EXPECT_EQ(sortedLines(r.err), sortedLines("celltidy: " + box.project() +
                                              "\n"
                                              "celltidy: layout/inv\n"
                                              "celltidy: remove log\n"
                                              "celltidy: remove sub\n"
                                              "celltidy: -- program finished --\n"));
    EXPECT_TRUE(r.err.ends_with("celltidy: -- program finished --\n")) << r.err;
    // sub is traced as removed, yet it stays along with its file; only the plain file log goes.
    EXPECT_TRUE(exists("layout/inv/sub/file"));
    EXPECT_FALSE(exists("layout/inv/log"));
}

TEST_F(Passes, ExclusionFile)
{
    celllist("layout", "a b");
    layoutCell("a");
    layoutCell("b");
    box.write("layout/a/junk", "x");
    box.write("layout/b/junk", "x");
    // The line names b, so with -e cell b is skipped with a warning. Its junk stays and its info
    // keeps all 341 bytes.
    box.write("exp_dat", "zz\tb\n");

    RunResult r = box.celltidy({"-e", "-a"});
    EXPECT_EQ(r.err, "celltidy: warning: b: cell in \"exp_dat\", not processed\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(exists("exp_dat"));
    EXPECT_TRUE(exists("layout/b/junk"));
    EXPECT_EQ(file("layout/b/info").size(), 341u);
    EXPECT_FALSE(exists("layout/a/junk"));

    // Without -e, exp_dat is itself removed and b is cleaned like any other cell.
    r = box.celltidy({"-a"});
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists("exp_dat"));
    EXPECT_FALSE(exists("layout/b/junk"));
    EXPECT_EQ(file("layout/b/info").size(), 195u);
}

TEST_F(Passes, CircuitLosesOnlySimulatorOutput)
{
    celllist("circuit", "inv");
    // Only the exact names vsm and vsm.o go. Names that only start with them, and the other
    // entries, stay.
    for (const char *name : {"vsm", "vsm.o", "vsmx", "vsm.o.bak", "mc", "term", "sls.out"})
        box.write(std::string("circuit/inv/") + name, "x");
    RunResult r = box.celltidy({"-c", "-a"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    for (const char *gone : {"vsm", "vsm.o"}) EXPECT_FALSE(exists(std::string("circuit/inv/") + gone));
    for (const char *kept : {"vsmx", "vsm.o.bak", "mc", "term", "sls.out"})
        EXPECT_TRUE(exists(std::string("circuit/inv/") + kept));
}

TEST_F(Passes, VerboseRunAndWarnings)
{
    layoutCell("inv");
    fs::remove_all(box.project() + "/floorplan");
    // With named cells and no -a, each name is tried in each view in turn. Missing directories and
    // the removed floorplan view only give warnings, and the exit status is still 0.
    RunResult r = box.celltidy({"-v", "inv", "ghost"});
    EXPECT_EQ(r.err, "celltidy: " + box.project() +
                         "\n"
                         "celltidy: layout/inv\n"
                         "celltidy: layout/ghost\n"
                         "celltidy: warning: layout/ghost: cannot open dir\n"
                         "celltidy: circuit/inv\n"
                         "celltidy: warning: circuit/inv: cannot open dir\n"
                         "celltidy: circuit/ghost\n"
                         "celltidy: warning: circuit/ghost: cannot open dir\n"
                         "celltidy: warning: floorplan: view does not exist\n"
                         "celltidy: -- program finished --\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(Passes, MissingCellListAborts)
{
    fs::remove(box.project() + "/layout/celllist");
    RunResult r = box.celltidy({"-a"});
    EXPECT_EQ(r.err, "celltidy: _dmCelllist: no celllist present\n"
                     "celltidy: error in DMI function\n" +
                         aborted());
    EXPECT_EQ(r.exitStatus, 1);
}

// Names that are not plain directory names must never reach the file
// system: ".." would make the layout pass clean the project directory
// itself, "../.." a directory outside it.
TEST_F(Passes, TraversalNamesAreSkipped)
{
    // keepme and layout/sub/info let the tree comparison catch any cleaning of the project itself,
    // or a rewrite reached through "sub/..".
    box.write("keepme", "project file");
    box.write("layout/sub/info", infoBytes(3));
    const std::string outside = box.root() + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/precious") << "data";
    // The empty name is passed only as an argument. It is left out of the lists, and the loop
    // below skips it for the listed run.
    const std::string names[] = {"..", ".", "../..", "../outside", "sub/..", ""};

    std::string list;
    for (const auto &n : names)
        if (!n.empty()) list += n + "\n";
    celllist("layout", list);
    celllist("circuit", list);
    celllist("floorplan", list);
    // The snapshot is taken after the lists are written, so the two runs must leave every file
    // exactly as it was.
    std::string treeBefore = box.tree();

    RunResult listed = box.celltidy({"-a"});
    std::vector<std::string> args(std::begin(names), std::end(names));
    RunResult named = box.celltidy(args);

    for (const RunResult *r : {&listed, &named}) {
        EXPECT_EQ(r->exitStatus, 0) << r->err;
        for (const auto &n : names) {
            if (r == &listed && n.empty()) continue;
            for (const char *view : {"layout/", "circuit/", "floorplan/"})
                EXPECT_NE(r->err.find("celltidy: warning: " + std::string(view) + n +
                                      ": cannot open dir\n"),
                          std::string::npos)
                    << view << n;
        }
    }
    EXPECT_EQ(box.tree(), treeBefore);
    EXPECT_EQ(readFile(outside + "/precious"), "data");
}

TEST_F(Passes, InfoSymlinkIsReplacedAndItsTargetUntouched)
{
    celllist("layout", "inv");
    const std::string target = box.root() + "/shared-info";
    std::ofstream(target, std::ios::binary) << infoBytes(9);
    fs::create_directories(box.project() + "/layout/inv");
    fs::create_symlink(target, box.project() + "/layout/inv/info");
    RunResult r = box.celltidy({"-a"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The link's target keeps all 341 bytes, while the link itself is replaced by a regular file
    // with the 195 rewritten bytes.
    EXPECT_EQ(readFile(target).size(), 341u);
    EXPECT_FALSE(fs::is_symlink(box.project() + "/layout/inv/info"));
    EXPECT_EQ(file("layout/inv/info"), infoBytes(9).substr(0, 195));
}

TEST_F(Passes, WriteProtectedInfoIsMessage8)
{
    if (geteuid() == 0) GTEST_SKIP() << "the superuser may write any file";
    celllist("layout", "inv");
    layoutCell("inv");
    // With a read-only info the run aborts with status 1, and the info keeps its full 341 bytes.
    fs::permissions(box.project() + "/layout/inv/info", fs::perms(0444));
    RunResult r = box.celltidy({"-a"});
    EXPECT_EQ(r.err, "celltidy: error: inv: cannot rewrite \"info\"\n" + aborted());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(file("layout/inv/info").size(), 341u);
}

TEST_F(Passes, BlockedReplacementNameMeansARewriteInPlace)
{
    celllist("layout", "inv");
    // Loosely packed, like the odd cells of the interrupt test, which need a replacement file.
    box.write("layout/inv/info", looseInfoBytes(4));
    // A directory by the replacement's name cannot be removed by the
    // cleaning nor opened as the new file: info is rewritten where it is.
    box.mkdir("layout/inv/.info.celltidy/x");
    RunResult r = box.celltidy({"-a"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(file("layout/inv/info"), infoBytes(4).substr(0, 195));
    EXPECT_TRUE(exists("layout/inv/.info.celltidy/x"));
}

// An interrupt may arrive at any moment of a run: every info must then be
// either the old one or the rewritten one, and no replacement file may be
// left behind.  The signal is sent once the first cell is rewritten, at a
// different moment of the run each time.  Every other cell's info needs a
// replacement file, the rest are cut in place.
TEST_F(Passes, InterruptNeverLeavesADamagedInfo)
{
    // Many cells make the run long enough for the signal to land at a different point for each
    // delay.
    constexpr int cells = 600;
    std::string names;
    for (int i = 0; i < cells; ++i) names += "c" + std::to_string(i) + "\n";
    celllist("layout", names);
    int interrupted = 0;
    for (int delayUs : {0, 500, 1500, 3000, 6000}) {
        for (int i = 0; i < cells; ++i) {
            // Cells are rebuilt before each of the five runs. Odd cells get the loose packing and
            // all cells get junk.
            layoutCell("c" + std::to_string(i), i);
            if (i % 2 == 1) box.write("layout/c" + std::to_string(i) + "/info", looseInfoBytes(i));
            box.write("layout/c" + std::to_string(i) + "/junk", "x");
        }
        RunOptions options;
        options.cwd = box.project();
        options.args = {"-a"};
        options.env["ZYDPATH"] = box.install();
        options.whileRunning = [&](int pid) {
            const std::string first = box.project() + "/layout/c0/info";
            // Waits up to 50000 × 100 µs, that is 5 seconds, for c0's info to reach 195 bytes.
            // Then the delay passes and SIGTERM is sent.
            for (int wait = 0; wait < 50000 && fs::file_size(first) != 195; ++wait) usleep(100);
            usleep(static_cast<useconds_t>(delayUs));
            kill(pid, SIGTERM);
        };
        RunResult r = run(options);
        // Status 1 means the signal arrived in time; any other outcome must be a normal finish
        // with status 0.
        if (r.exitStatus == 1) {
            ++interrupted;
            EXPECT_EQ(r.err, "\ncelltidy: interrupted due to signal: 15\n" + aborted());
        } else {
            EXPECT_EQ(r.exitStatus, 0) << r.err;  // finished before the signal
        }
        for (int i = 0; i < cells; ++i) {
            std::string cell = "layout/c" + std::to_string(i);
            std::string info = file(cell + "/info");
            std::string old = i % 2 == 1 ? looseInfoBytes(i) : infoBytes(i);
            // Each info is either its old bytes or the rewrite, never anything in between.
            EXPECT_TRUE(info == old || info == infoBytes(i).substr(0, 195)) << cell << " " << info.size();
            EXPECT_FALSE(exists(cell + "/.info.celltidy")) << cell;
        }
    }
    // At least one of the five runs must really have been interrupted for the check above to have
    // meaning.
    EXPECT_GT(interrupted, 0);
}
