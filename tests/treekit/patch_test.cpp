// treekit --patch: installations that succeed and every way they fail,
// what each leaves in the parent of the temporary directories, and the
// states the program may be started in.
#include "sandbox.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace treekittest;
namespace fs = std::filesystem;

namespace {

// A runme that installs a file into the tree and talks on both outputs.
const std::map<std::string, std::string> goodPatch = {
    {"patch/payload.txt", "payload\n"},
    {"patch/runme",
     "echo \"installing into $ZYDPATH\"\n"
     "echo \"to stderr\" >&2\n"
     "echo \"in $(pwd), CWD $CWD\"\n"
     "cp payload.txt \"$ZYDPATH/payload.txt\"\n"},
};

const std::string goodListing = "patch/\npatch/payload.txt\npatch/runme\n";

// What the good patch's runme writes on standard output.
std::string goodRunmeOutput(const Sandbox &box)
{
    const std::string here = box.temporaryDirectory() + "/patch";
    return "installing into " + box.install() + "\nin " + here + ", CWD " + here + "\n";
}

// The temporary directory of a failed run as it stays: the marker and
// whatever the installation got to.
std::string leftDirectory(const std::string &entries = "")
{
    return "norvtmp-PID-1/\nnorvtmp-PID-1/.tmp_pid\n" + entries;
}

}  // namespace

TEST(TreekitPatch, Installs)
{
    Sandbox box;
    box.makePatch("p.tgz", goodPatch);
    const RunResult r = box.treekit({"--patch", "p.tgz"});
    EXPECT_EQ(r.out, goodListing + goodRunmeOutput(box));
    EXPECT_EQ(r.err, "to stderr\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(readFile(box.install() + "/payload.txt"), "payload\n");
    EXPECT_EQ(box.leftovers(), "");
}

// The archive is named as on the command line: relative to the working
// directory at the start, absolute, with "=" attached, or beginning with
// "-" (which cp must not take for an option; such a name can only be given
// attached with "=", as a word of its own it is an option).
TEST(TreekitPatch, NamesOfTheArchive)
{
    Sandbox box;
    const std::string archive = box.makePatch("p.tgz", goodPatch);
    fs::create_directory(box.work() + "/sub");
    fs::copy_file(archive, box.work() + "/sub/-p.tgz");
    const std::vector<std::string> commandLines[] = {
        {"--patch", archive},
        {"--patch=p.tgz"},
        {"--patch", "sub/-p.tgz"},
        {"--patch", "./sub/-p.tgz"},
    };
    for (const auto &args : commandLines) {
        fs::remove(box.install() + "/payload.txt");
        const RunResult r = box.treekit(args);
        EXPECT_EQ(r.err, "to stderr\n") << args.back();
        EXPECT_EQ(r.exitStatus, 0) << args.back();
        EXPECT_TRUE(fs::exists(box.install() + "/payload.txt")) << args.back();
        EXPECT_EQ(box.leftovers(), "") << args.back();
    }
    RunOptions options = box.options({"--patch=-p.tgz"});
    options.cwd = box.work() + "/sub";
    const RunResult r = box.run(options);
    EXPECT_EQ(r.err, "to stderr\n");
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(TreekitPatch, KeepingTheTemporaryDirectory)
{
    struct Case {
        const char *keep;
        bool kept;
    } cases[] = {{"1", true}, {"12abc", true}, {"0", false}, {"yes", false}, {"", false}};
    for (const Case &c : cases) {
        Sandbox box;
        box.makePatch("p.tgz", goodPatch);
        RunOptions options = box.options({"--patch", "p.tgz"});
        options.env["NORV_KEEP_TMP"] = c.keep;
        const RunResult r = box.run(options);
        EXPECT_EQ(r.exitStatus, 0) << c.keep;
        EXPECT_EQ(box.leftovers(),
                  c.kept ? leftDirectory("norvtmp-PID-1/patch.tar\nnorvtmp-PID-1/patch/\n"
                                         "norvtmp-PID-1/patch/payload.txt\n"
                                         "norvtmp-PID-1/patch/runme\n")
                         : "")
            << "NORV_KEEP_TMP=" << c.keep;
        if (c.kept) {
            EXPECT_EQ(readFile(box.temporaryDirectory() + "/.tmp_pid"), std::to_string(box.pid()));
        }
    }
}

// A relative ZYD_TMPDIR is taken from the working directory at the start,
// and the clean-up finds the directory again.
TEST(TreekitPatch, RelativeTemporaryParent)
{
    Sandbox box;
    box.makePatch("p.tgz", goodPatch);
    fs::create_directory(box.work() + "/scratch");
    RunOptions options = box.options({"--patch", "p.tgz"});
    options.env["ZYD_TMPDIR"] = "scratch";
    const RunResult r = box.run(options);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "to stderr\n");
    EXPECT_TRUE(fs::is_empty(box.work() + "/scratch"));
}

// Failing steps: the message (after the failing command's own), status 1,
// and the temporary directory left as the installation got to it.
TEST(TreekitPatch, FailingSteps)
{
    struct Case {
        const char *what;
        std::map<std::string, std::string> files;  // of the archive; none: no archive
        std::string out;                           // "@" stands for the tar listing
        std::string err;
        std::string left;  // entries of the temporary directory besides the marker
    } cases[] = {
        {"no patch directory",
         {{"other/runme", "true\n"}},
         "other/\nother/runme\n",
         "error: Cannot chdir to `patch'.\n",
         "norvtmp-PID-1/other/\nnorvtmp-PID-1/other/runme\nnorvtmp-PID-1/patch.tar\n"},
        {"runme fails",
         {{"patch/runme", "echo trying; echo failing >&2; exit 3\n"}},
         "patch/\npatch/runme\ntrying\n",
         "failing\nerror: Command exited with status `3'.\n",
         "norvtmp-PID-1/patch.tar\nnorvtmp-PID-1/patch/\nnorvtmp-PID-1/patch/runme\n"},
        {"runme killed",
         {{"patch/runme", "kill -9 $$\n"}},
         "patch/\npatch/runme\n",
         "error: Command exited with status `-1'.\n",
         "norvtmp-PID-1/patch.tar\nnorvtmp-PID-1/patch/\nnorvtmp-PID-1/patch/runme\n"},
        {"no runme",
         {{"patch/README", "x\n"}},
         "patch/\npatch/README\n",
         "/bin/sh: 0: cannot open runme: No such file\nerror: Command exited with status `2'.\n",
         "norvtmp-PID-1/patch.tar\nnorvtmp-PID-1/patch/\nnorvtmp-PID-1/patch/README\n"},
    };
    for (const Case &c : cases) {
        Sandbox box;
        box.makePatch("p.tgz", c.files);
        const RunResult r = box.treekit({"--patch", "p.tgz"});
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.exitStatus, 1) << c.what;
        EXPECT_EQ(box.leftovers(), leftDirectory(c.left)) << c.what;
    }
}

// cp and gunzip report the problem themselves; their messages are the
// system's, so the test takes them from the same program run alike.
TEST(TreekitPatch, ArchiveThatCannotBeCopiedOrUnpacked)
{
    Sandbox box;
    RunOptions cp;
    cp.program = "/bin/sh";
    cp.cwd = box.work();
    cp.args = {"-c", "cp missing.tgz \"$0\"", box.root() + "/copy"};
    const std::string cpSays = testsupport::run(cp).err;
    ASSERT_NE(cpSays, "");

    RunResult r = box.treekit({"--patch", "missing.tgz"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, cpSays + "error: Command exited with status `1'.\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(box.leftovers(), leftDirectory());

    Sandbox plain;
    plain.write(plain.work() + "/p.tgz", "not compressed\n");
    r = plain.treekit({"--patch", "p.tgz"});
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("not in gzip format\nerror: Command exited with status `1'.\n"))
        << r.err;
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(plain.leftovers(), leftDirectory("norvtmp-PID-1/patch.tar.gz\n"));
}

TEST(TreekitPatch, CommandNotOnPath)
{
    struct Case {
        std::vector<std::string> programs;  // on PATH
        std::string missing;
        std::string left;
    } cases[] = {
        {{}, "cp", ""},
        {{"cp"}, "gunzip", "norvtmp-PID-1/patch.tar.gz\n"},
        {{"cp", "gunzip", "gzip"}, "tar", "norvtmp-PID-1/patch.tar\n"},
    };
    for (const Case &c : cases) {
        Sandbox box;
        box.makePatch("p.tgz", goodPatch);
        RunOptions options = box.options({"--patch", "p.tgz"});
        options.env["PATH"] = box.binWith("bin", c.programs);
        const RunResult r = box.run(options);
        EXPECT_EQ(r.err, "error: Unable to find executable `" + c.missing + "'.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(box.leftovers(), leftDirectory(c.left)) << c.missing;
    }
}

TEST(TreekitPatch, TemporaryDirectoryCannotBeMade)
{
    Sandbox box;
    box.makePatch("p.tgz", goodPatch);
    box.write(box.root() + "/plain", "");
    RunOptions options = box.options({"--patch", "p.tgz"});
    options.env["ZYD_TMPDIR"] = box.root() + "/plain";
    const RunResult r = box.run(options);
    EXPECT_EQ(r.err, "error: Unable to create temporary directory `" + box.root() + "/plain/norvtmp-"
                         + std::to_string(box.pid()) + "-1'.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitStatus, 1);
}

// Another user's directory or link at the predictable names is passed over
// and left as it is: the patch is unpacked and run only in a directory that
// treekit made itself.
TEST(TreekitPatch, PlantedNamesAreNotUsed)
{
    Sandbox box;
    box.makePatch("p.tgz", goodPatch);
    fs::create_directory(box.root() + "/theirs");
    RunOptions options = box.options({"--patch", "p.tgz"});
    options.beforeStart = [&](int pid) {
        const std::string prefix = box.tmp() + "/norvtmp-" + std::to_string(pid) + "-";
        box.write(prefix + "1/.tmp_pid", std::to_string(pid));
        box.write(prefix + "1/patch/runme", "echo planted\n");
        fs::create_directory_symlink(box.root() + "/theirs", prefix + "2");
    };
    const RunResult r = box.run(options);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.find("planted"), std::string::npos);
    EXPECT_EQ(r.err, "to stderr\n");
    EXPECT_TRUE(fs::is_empty(box.root() + "/theirs"));
    // The planted directory was not treekit's to remove either.
    EXPECT_EQ(box.leftovers(),
              "norvtmp-PID-1/\nnorvtmp-PID-1/.tmp_pid\nnorvtmp-PID-1/patch/\n"
              "norvtmp-PID-1/patch/runme\nnorvtmp-PID-2\n");
}

// Started with SIGCHLD ignored, treekit would never see its commands end.
TEST(TreekitPatch, SigchldIgnoredAtStart)
{
    Sandbox box;
    box.makePatch("p.tgz", goodPatch);
    RunOptions options = box.options({"--patch", "p.tgz"});
    options.ignoreSigchld = true;
    options.timeoutSeconds = 120;
    const RunResult r = box.run(options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, goodListing + goodRunmeOutput(box));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(box.leftovers(), "");
}

// A runme that reads its standard input finds it at its end at once.
TEST(TreekitPatch, RunmeReadingItsInput)
{
    Sandbox box;
    box.makePatch("p.tgz", {{"patch/runme", "read line; echo \"read [$line]\"\ncat\necho done\n"}});
    RunOptions options = box.options({"--patch", "p.tgz"});
    options.timeoutSeconds = 120;
    const RunResult r = box.run(options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "patch/\npatch/runme\nread []\ndone\n");
    EXPECT_EQ(r.exitStatus, 0);
}

// Started with standard input or output closed, treekit still gives its
// commands working standard streams: runme's output reaches its pipe and
// the installation completes.
TEST(TreekitPatch, StandardDescriptorsClosedAtStart)
{
    for (const std::vector<int> &closed : {std::vector<int>{1}, std::vector<int>{0, 1}}) {
        Sandbox box;
        box.makePatch("p.tgz", {{"patch/runme", "echo installing || exit 9\n"
                                                "echo oops >&2 || exit 8\n"
                                                "cp /dev/null \"$ZYDPATH/done\"\n"}});
        RunOptions options = box.options({"--patch", "p.tgz"});
        options.closed = closed;
        const RunResult r = box.run(options);
        EXPECT_EQ(r.err, "oops\n") << closed.size() << " closed";
        EXPECT_EQ(r.exitStatus, 0) << closed.size() << " closed";
        EXPECT_TRUE(fs::exists(box.install() + "/done")) << closed.size() << " closed";
        EXPECT_EQ(box.leftovers(), "") << closed.size() << " closed";
    }
}

// A clean-up that fails at the end of a successful installation is
// reported, and the installation still counts as done.
TEST(TreekitPatch, FailingCleanUp)
{
    Sandbox box;
    box.makePatch("p.tgz", goodPatch);
    const std::string bin = box.binWith("bin", {"cp", "gunzip", "gzip", "tar"});
    box.write(bin + "/rm", "#!/bin/sh\necho \"rm: cannot remove '$2'\" >&2\nexit 1\n", true);
    RunOptions options = box.options({"--patch", "p.tgz"});
    options.env["PATH"] = bin;
    RunResult r = box.run(options);
    EXPECT_EQ(r.err, "to stderr\nrm: cannot remove '" + box.temporaryDirectory()
                         + "'\nerror: Command exited with status `1'.\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, goodListing + goodRunmeOutput(box));
    EXPECT_NE(box.leftovers(), "");

    fs::remove(bin + "/rm");
    r = box.run(options);
    EXPECT_EQ(r.err, "to stderr\nerror: Unable to find executable `rm'.\n");
    EXPECT_EQ(r.exitStatus, 0);
}
