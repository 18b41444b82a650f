// celltidy never acts outside its project: symbolic links to views and
// cells, closed standard descriptors, hard-linked info streams, the host
// prefix, files that are not regular files, resource limits, runs without
// the superuser's rights, and names that hold control characters.  Every
// test keeps a decoy directory outside the project, which a run must leave
// exactly as it was.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ddm.h"
#include "harness.h"

using namespace celltidytest;
namespace fs = std::filesystem;

namespace {

class Containment : public ::testing::Test {
protected:
    // A layout cell with the streams that define it, a full info and a
    // file to remove.
    void layoutCell(const std::string &cell, const std::string &info)
    {
        for (const char *name : {"mc", "box", "term", "junk"}) box.write("layout/" + cell + "/" + name, "x");
        box.write("layout/" + cell + "/info", info);
    }
    void celllist(const std::string &view, const std::string &names) { box.write(view + "/celllist", names); }
    std::string file(const std::string &relative) const { return readFile(path(relative)); }
    std::string path(const std::string &relative) const { return box.project() + "/" + relative; }
    bool exists(const std::string &relative) const { return fs::exists(fs::symlink_status(path(relative))); }

    RunResult run(std::vector<std::string> args, RunOptions options = {}) const
    {
        options.cwd = options.cwd.empty() ? box.project() : options.cwd;
        options.args = std::move(args);
        options.env["ZYDPATH"] = box.install();
        options.env["CWD"] = std::nullopt;
        return celltidytest::run(options);
    }

    Sandbox box;
    Decoy decoy{box.root() + "/decoy"};
};

std::string cannotOpenDir(const std::string &path) { return "celltidy: warning: " + path + ": cannot open dir\n"; }

std::string dmiError(const std::string &text, const std::string &messageText)
{
    return "celltidy: " + text + ": " + messageText + "\ncelltidy: error in DMI function\n" + aborted();
}

std::string cannotRewrite(const std::string &cell)
{
    return "celltidy: error: " + cell + ": cannot rewrite \"info\"\n" + aborted();
}

}  // namespace

// ---------------------------------------------------------------------
// Views and cells are entered only as the directories they are.

TEST_F(Containment, CellsThatAreLinksAreSkipped)
{
    celllist("layout", "up self out real");
    fs::create_directory_symlink("..", path("layout/up"));       // the project
    fs::create_directory_symlink(".", path("layout/self"));      // the view
    fs::create_directory_symlink(decoy.path(), path("layout/out"));
    layoutCell("real", infoBytes(3));
    celllist("circuit", "out");
    fs::create_directory_symlink(decoy.path(), path("circuit/out"));
    celllist("floorplan", "out");
    fs::create_directory_symlink(decoy.path(), path("floorplan/out"));

    RunResult r = run({"-a"});
    EXPECT_EQ(r.err, cannotOpenDir("layout/up") + cannotOpenDir("layout/self") + cannotOpenDir("layout/out") +
                         cannotOpenDir("circuit/out") + cannotOpenDir("floorplan/out"));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(decoy.changes(), "");
    for (const char *kept : {".dmrc", "layout/celllist", "circuit/celllist", "layout/up", "layout/self"})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_EQ(file("layout/real/info"), infoBytes(3).substr(0, 195));
    EXPECT_FALSE(exists("layout/real/junk"));
}

TEST_F(Containment, ViewsThatAreLinksAreSkipped)
{
    for (const char *view : {"layout", "circuit", "floorplan"}) {
        fs::remove_all(path(view));
        fs::create_directory_symlink(decoy.path(), path(view));
    }
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-a"}, {"cell"}}) {
        RunResult r = run(args);
        EXPECT_EQ(r.err, cannotOpenDir("layout") + cannotOpenDir("circuit") + cannotOpenDir("floorplan"));
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(decoy.changes(), "");
    }
}

// A second process swaps cells for links (to the decoy, and to the
// project itself) and back again, over and over, while celltidy runs.
TEST_F(Containment, CellsSwappedForLinksDuringARun)
{
    constexpr int cells = 300;
    std::string names;
    for (int k = 0; k < cells; ++k) names += "c" + std::to_string(k) + "\n";
    celllist("layout", names);
    celllist("circuit", names);
    std::vector<std::string> swapped;
    for (int k = 0; k < cells; ++k)
        for (const char *view : {"layout/", "circuit/"}) swapped.push_back(path(view + ("c" + std::to_string(k))));
    for (int round = 0; round < 5; ++round) {
        for (int k = 0; k < cells; ++k) {
            const std::string cell = "c" + std::to_string(k);
            layoutCell(cell, k % 2 == 0 ? infoBytes(k) : looseInfoBytes(k));
            box.write("circuit/" + cell + "/vsm", "x");
        }
        pid_t swapper = fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0) {
            for (;;) {
                for (size_t k = 0; k < swapped.size(); ++k) {
                    const std::string &cell = swapped[k];
                    if (rename(cell.c_str(), (cell + ".aside").c_str()) != 0) continue;
                    const std::string target = k % 4 < 2 ? decoy.path() : "..";
                    (void)!symlink(target.c_str(), cell.c_str());
                }
                usleep(300);
                for (const std::string &cell : swapped) {
                    (void)!unlink(cell.c_str());
                    (void)!rename((cell + ".aside").c_str(), cell.c_str());
                }
                usleep(300);
            }
        }
        RunResult r = run({"-a"});
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);
        // Put back the cells the swapper left aside.
        for (const std::string &cell : swapped) {
            if (fs::exists(fs::symlink_status(cell + ".aside"))) {
                fs::remove(cell);
                fs::rename(cell + ".aside", cell);
            }
        }
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
        ASSERT_EQ(decoy.changes(), "") << "round " << round;
        for (const char *kept : {".dmrc", "layout/celllist", "circuit/celllist"})
            ASSERT_TRUE(exists(kept)) << kept << ", round " << round;
    }
}

// ---------------------------------------------------------------------
// A run started with closed standard descriptors writes its messages
// nowhere rather than into the files it opens.

TEST_F(Containment, ClosedStandardDescriptors)
{
    celllist("layout", "a b");
    layoutCell("a", looseInfoBytes(1));
    // b's info is cut inside its second record: the run aborts there with
    // a report.
    layoutCell("b", infoBytes(2, "").substr(0, 100));
    for (const std::vector<int> &closed : {std::vector<int>{2}, {1, 2}, {0, 1, 2}}) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        layoutCell("a", looseInfoBytes(1));
        RunOptions options;
        options.closed = closed;
        RunResult r = run({"-V", "-a"}, options);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(file("layout/a/info"), infoBytes(1).substr(0, 195));
        EXPECT_EQ(file("layout/b/info"), infoBytes(2, "").substr(0, 100));
        EXPECT_EQ(file("layout/a/mc"), "x");
        EXPECT_EQ(file("layout/b/mc"), "x");
        EXPECT_EQ(file(".dmrc"), "301\n1\n0.001\n1\n");
        EXPECT_EQ(decoy.changes(), "");
    }
}

// ---------------------------------------------------------------------
// An info with other names is replaced, never changed in place: the other
// names keep their bytes.

TEST_F(Containment, HardLinkedInfoKeepsTheOtherNamesBytes)
{
    celllist("layout", "exact loose");
    layoutCell("exact", infoBytes(5));
    layoutCell("loose", looseInfoBytes(6));
    fs::create_hard_link(path("layout/exact/info"), decoy.path() + "/exact-backup");
    fs::create_hard_link(path("layout/loose/info"), decoy.path() + "/loose-backup");
    decoy.remember();

    RunResult r = run({"-a"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(file("layout/exact/info"), infoBytes(5).substr(0, 195));
    EXPECT_EQ(file("layout/loose/info"), infoBytes(6).substr(0, 195));
    EXPECT_EQ(fs::hard_link_count(path("layout/exact/info")), 1u);
    EXPECT_EQ(readFile(decoy.path() + "/exact-backup"), infoBytes(5));
    EXPECT_EQ(readFile(decoy.path() + "/loose-backup"), looseInfoBytes(6));
    // The backups are now the only names of the old files.
    decoy.remember();
    EXPECT_EQ(fs::hard_link_count(decoy.path() + "/exact-backup"), 1u);
}

// ---------------------------------------------------------------------
// The host prefix is left out of the project path only when the path
// without it is the same directory.  With the host named "tmp", a project
// in /tmp/tmp/N/proj must not become /tmp/N/proj, which is another
// project here (the decoy); where /tmp/N is the way to the same directory
// (as an automounter makes it), the prefix is left out.

class HostPrefix : public Containment {
protected:
    void SetUp() override
    {
        if (!canSetHostname()) GTEST_SKIP() << "cannot give a run a host name of its own";
        char pattern[] = "/tmp/celltidy-host.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        name = fs::path(pattern).filename();
        fs::create_directories("/tmp/tmp/" + name);
    }
    void TearDown() override
    {
        if (name.empty()) return;
        std::error_code ignored;
        fs::remove_all("/tmp/" + name, ignored);
        fs::remove_all("/tmp/tmp/" + name, ignored);
        fs::remove("/tmp/tmp", ignored);  // only when no one else uses it
    }

    // A copy of the sandbox's project at the given place.
    void copyProject(const std::string &to) const
    {
        fs::create_directories(fs::path(to).parent_path());
        fs::copy(box.project(), to, fs::copy_options::recursive);
    }

    RunResult runAsHost(const std::string &project) const
    {
        RunOptions options;
        options.cwd = project;
        options.hostname = "tmp";
        return run({"-v", "-l", "-a"}, options);
    }

    std::string name;
};

TEST_F(HostPrefix, KeptWhenThePathWithoutItIsAnotherDirectory)
{
    celllist("layout", "c");
    layoutCell("c", infoBytes(7));
    const std::string real = "/tmp/tmp/" + name + "/proj";
    const std::string other = "/tmp/" + name + "/proj";
    copyProject(real);
    Decoy otherProject(other);
    fs::copy(box.project(), other, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    otherProject.remember();

    RunResult r = runAsHost(real);
    EXPECT_EQ(r.err, "celltidy: " + real + "\ncelltidy: layout/c\ncelltidy: -- program finished --\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(readFile(real + "/layout/c/info"), infoBytes(7).substr(0, 195));
    EXPECT_FALSE(fs::exists(real + "/layout/c/junk"));
    EXPECT_EQ(otherProject.changes(), "");
    EXPECT_EQ(decoy.changes(), "");
}

TEST_F(HostPrefix, LeftOutWhenThePathWithoutItIsTheSameDirectory)
{
    celllist("layout", "c");
    layoutCell("c", infoBytes(8));
    const std::string real = "/tmp/tmp/" + name + "/proj";
    copyProject(real);
    fs::remove("/tmp/" + name);
    fs::create_directory_symlink("/tmp/tmp/" + name, "/tmp/" + name);

    RunResult r = runAsHost(real);
    EXPECT_EQ(r.err, "celltidy: /tmp/" + name + "/proj\ncelltidy: layout/c\ncelltidy: -- program finished --\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(readFile(real + "/layout/c/info"), infoBytes(8).substr(0, 195));
    EXPECT_EQ(decoy.changes(), "");
}

// ---------------------------------------------------------------------
// Files that are not regular files never hold up a run.

enum class Odd { fifo, deviceLink, directory, hugeSparseFile };

// Puts a file of the given kind in place of the project's file relative.
void makeOdd(const Sandbox &box, const std::string &relative, Odd kind)
{
    const std::string path = box.project() + "/" + relative;
    fs::remove(path);
    switch (kind) {
    case Odd::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case Odd::deviceLink: fs::create_symlink("/dev/zero", path); break;
    case Odd::directory: fs::create_directory(path); break;
    case Odd::hugeSparseFile:
        box.write(relative, "");
        ASSERT_EQ(truncate(path.c_str(), off_t{1} << 40), 0);
        break;
    }
}

TEST_F(Containment, FilesThatAreNotRegularFiles)
{
    const struct Case {
        const char *file;
        Odd kind;
        std::vector<std::string> args;
        std::function<std::string(const std::string &project)> err;
        int exitStatus;
    } cases[] = {
        {"layout/c/info", Odd::fifo, {"-a"}, [](auto &) { return cannotRewrite("c"); }, 1},
        {"layout/c/info", Odd::deviceLink, {"-a"}, [](auto &) { return cannotRewrite("c"); }, 1},
        {"layout/c/info", Odd::directory, {"-a"}, [](auto &) { return cannotRewrite("c"); }, 1},
        {"layout/c/info", Odd::hugeSparseFile, {"-a"},
         [](auto &) { return dmiError("_dmUnpack: damaged record", "dmGetDesignData read error"); }, 1},
        {".dmrc", Odd::fifo, {"-a"}, [](auto &project) { return dmiError(project, "cannot open file .dmrc"); }, 1},
        {"layout/celllist", Odd::fifo, {"-a"}, [](auto &) { return dmiError("_dmCelllist", "no celllist present"); },
         1},
        // Counts as absent: is_macro stays.
        {".dmxdata", Odd::fifo, {"-a"}, [](auto &) { return std::string(); }, 0},
        // Counts as absent: no cell is excluded.
        {"exp_dat", Odd::fifo, {"-e", "-a"}, [](auto &) { return std::string(); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " of kind " + std::to_string(static_cast<int>(c.kind)));
        Sandbox fresh;
        fresh.write("layout/celllist", "c\n");
        for (const char *name : {"mc", "is_macro", "junk"}) fresh.write(std::string("layout/c/") + name, "x");
        fresh.write("layout/c/info", infoBytes(9));
        makeOdd(fresh, c.file, c.kind);
        Decoy outside(fresh.root() + "/decoy");

        RunOptions options;
        options.cwd = fresh.project();
        options.args = c.args;
        options.env["ZYDPATH"] = fresh.install();
        options.timeoutSeconds = 20;
        RunResult r = celltidytest::run(options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.err, c.err(fresh.project()));
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(outside.changes(), "");
        if (c.exitStatus == 0) {
            EXPECT_EQ(readFile(fresh.project() + "/layout/c/info"), infoBytes(9).substr(0, 195));
            EXPECT_TRUE(fs::exists(fresh.project() + "/layout/c/is_macro"));
            EXPECT_FALSE(fs::exists(fresh.project() + "/layout/c/junk"));
        }
    }
}

// ---------------------------------------------------------------------
// A file-size limit makes a failed write, reported, not a death by signal.

TEST_F(Containment, FileSizeLimitIsAnErrorAndLeavesNoReplacement)
{
    celllist("layout", "c");
    // Limits at which the replacement cannot be written at all (the write
    // fails at its start), or only in part.
    for (rlim_t limit : {rlim_t{0}, rlim_t{100}}) {
        SCOPED_TRACE(limit);
        layoutCell("c", looseInfoBytes(10));
        RunOptions options;
        options.limits = {{RLIMIT_FSIZE, limit}};
        RunResult r = run({"-a"}, options);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.err, cannotRewrite("c"));
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(file("layout/c/info"), looseInfoBytes(10));
        EXPECT_FALSE(exists("layout/c/.info.celltidy"));
        EXPECT_EQ(decoy.changes(), "");
    }
}

// ---------------------------------------------------------------------
// Runs without the superuser's rights: a cell directory the user cannot
// write, an info of a teammate, a project that may be entered but not
// listed.

class Unprivileged : public Containment {
protected:
    static constexpr uid_t user = 65534;
    static constexpr gid_t userGroup = 65534;
    static constexpr uid_t teammate = 64000;
    static constexpr gid_t team = 64000;

    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to run as other users";
        fs::permissions(box.root(), fs::perms(0755));
        celllist("layout", "c");
    }

    RunResult runAsUser(std::vector<gid_t> groups = {})
    {
        RunOptions options;
        options.runAs = RunAs{user, userGroup, std::move(groups)};
        return run({"-a"}, options);
    }

    static void chownTree(const std::string &top, uid_t uid, gid_t gid)
    {
        ASSERT_EQ(lchown(top.c_str(), uid, gid), 0);
        for (const auto &entry : fs::recursive_directory_iterator(top))
            ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0);
    }
};

TEST_F(Unprivileged, CellDirectoryWithoutWriteAccessIsRewrittenInPlace)
{
    layoutCell("c", looseInfoBytes(11));
    fs::permissions(path("layout/c/info"), fs::perms(0666));
    RunResult r = runAsUser();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(file("layout/c/info"), infoBytes(11).substr(0, 195));
    EXPECT_TRUE(exists("layout/c/junk"));  // could not be removed
    EXPECT_EQ(decoy.changes(), "");
}

TEST_F(Unprivileged, TeammatesInfoKeepsItsOwnerAndGroup)
{
    layoutCell("c", looseInfoBytes(12));
    chownTree(path("layout"), user, userGroup);
    ASSERT_EQ(chown(path("layout/c/info").c_str(), teammate, team), 0);
    fs::permissions(path("layout/c/info"), fs::perms(0664));
    RunResult r = runAsUser({team});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(file("layout/c/info"), infoBytes(12).substr(0, 195));
    struct stat status;
    ASSERT_EQ(stat(path("layout/c/info").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, teammate);
    EXPECT_EQ(status.st_gid, team);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    EXPECT_FALSE(exists("layout/c/junk"));
    EXPECT_FALSE(exists("layout/c/.info.celltidy"));
    EXPECT_EQ(decoy.changes(), "");
}

TEST_F(Unprivileged, ProjectThatMayBeEnteredButNotListed)
{
    layoutCell("c", infoBytes(13));
    for (const char *view : {"layout", "circuit", "floorplan"}) chownTree(path(view), user, userGroup);
    fs::permissions(box.project(), fs::perms(0711));
    RunResult r = runAsUser();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(file("layout/c/info"), infoBytes(13).substr(0, 195));
    EXPECT_FALSE(exists("layout/c/junk"));
    EXPECT_EQ(decoy.changes(), "");
}

// ---------------------------------------------------------------------
// No failure passes for success.

// Whether the program runs with the address sanitizer, whose run time
// needs descriptors of its own: for its leak check at exit, and for the
// checks of the undefined-behaviour sanitizer built with it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

TEST_F(Containment, RunningOutOfDescriptorsAborts)
{
    celllist("layout", "c");
    layoutCell("c", infoBytes(14));
    // The run holds 0, 1 and 2, then the project directory (3), the view
    // (4), then a cell directory or the cell list (5).
    const struct Case {
        const char *name;
        rlim_t limit;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"the view", 4, {"c"}, cannotOpenDir("layout") + aborted()},
        {"a cell", 5, {"c"}, cannotOpenDir("layout/c") + aborted()},
        {"the cell list", 5, {"-a"}, dmiError("_dmCelllist", "error in system call: Too many open files")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (sanitized && c.limit < 5) continue;  // no room for the sanitizers' own
        RunOptions options;
        options.limits = {{RLIMIT_NOFILE, c.limit}};
        if (sanitized) {
            const char *given = std::getenv("ASAN_OPTIONS");
            options.env["ASAN_OPTIONS"] = std::string(given != nullptr ? given : "") + ":detect_leaks=0";
        }
        RunResult r = run(c.args, options);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_TRUE(exists("layout/c/junk"));
        EXPECT_EQ(decoy.changes(), "");
    }
}

TEST_F(Containment, ProjectPathTooLongForTheLibraryIsAnError)
{
    // A project path whose .dmrc fits the library's path buffers (1024
    // bytes with the terminator), though the paths of its views do not.
    constexpr size_t length = DM_MAXPATHLEN - 1 - std::string_view("/.dmrc").size();
    std::string deep = box.root() + "/deep";
    while (deep.size() < length - 100) deep += "/" + std::string(std::min<size_t>(200, length - 100 - deep.size()), 'd');
    deep += "/" + std::string(length - deep.size() - 1, 'p');
    ASSERT_EQ(deep.size(), length);
    fs::create_directories(deep);
    fs::copy(box.project(), deep, fs::copy_options::recursive);
    RunOptions options;
    options.cwd = deep;
    RunResult r = run({"-a"}, options);
    EXPECT_EQ(r.err, dmiError("dmViewExists", "error in system call: File name too long"));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(decoy.changes(), "");
}

// ---------------------------------------------------------------------
// Control characters in names are printed escaped.

TEST_F(Containment, NamesWithControlCharactersArePrintedEscaped)
{
    layoutCell("c", infoBytes(15));
    box.write("layout/c/x\ncelltidy: remove info", "x");
    box.write("layout/c/esc\033[2J", "x");
    box.write("layout/c/del\177", "x");
    RunResult r = run({"-V", "-l", "c", "odd\001"});
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.err.substr(start, end - start));
    ASSERT_GE(lines.size(), 4u) << r.err;
    std::sort(lines.begin() + 2, lines.begin() + 6);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "celltidy: " + box.project(),
                         "celltidy: layout/c",
                         "celltidy: remove del\\177",
                         "celltidy: remove esc\\033[2J",
                         "celltidy: remove junk",
                         "celltidy: remove x\\012celltidy: remove info",
                         "celltidy: layout/odd\\001",
                         "celltidy: warning: layout/odd\\001: cannot open dir",
                         "celltidy: -- program finished --",
                     }));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(file("layout/c/info"), infoBytes(15).substr(0, 195));
    EXPECT_EQ(decoy.changes(), "");
}
