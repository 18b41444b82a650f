// The command line, start-up, DDM error reports and signals of celltidy,
// run end to end on projects in temporary directories.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"

using namespace celltidytest;
namespace fs = std::filesystem;

namespace {

// The usage text every rejected command line ends with; it begins and ends with a blank line.
const std::string usage = "\nUsage: celltidy [-aelcfvV] [cell ...]\n\n";

// The exact report of a failed DDM call: what the call was about, its message, the fixed DMI line,
// then the harness's abort text.
std::string dmiError(const std::string &text, const std::string &messageText)
{
    return "celltidy: " + text + ": " + messageText + "\ncelltidy: error in DMI function\n" +
           aborted();
}

}  // namespace

// Each unknown letter gets its own line, in order, even inside one bundle such as -axq. A command
// line with neither -a nor a cell name then gets the 'must specify' line, even when all its
// options are known. A lone '-' counts as neither.
TEST(CelltidyUsage, RejectedCommandLines)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "You must specify -a or cell ...\n" + usage},
        {{"-x", "-a"}, "celltidy: -x: unknown option\n" + usage},
        {{"-axq"}, "celltidy: -x: unknown option\ncelltidy: -q: unknown option\n" + usage},
        {{"-v"}, "You must specify -a or cell ...\n" + usage},
        {{"-", "-lv"}, "You must specify -a or cell ...\n" + usage},
        {{"-z"}, "celltidy: -z: unknown option\nYou must specify -a or cell ...\n" + usage},
    };
    Sandbox box;
    // Nothing may be touched by a rejected command line: the project has
    // no .dmrc that would make a started run fail differently.
    fs::remove(box.project() + "/.dmrc");
    for (const auto &c : cases) {
        RunResult r = box.celltidy(c.args);
        std::string joined;
        // The arguments are joined only to label a failed expectation.
        for (const auto &a : c.args) joined += a + " ";
        EXPECT_EQ(r.err, c.err) << joined;
        EXPECT_EQ(r.exitStatus, 1) << joined;
        EXPECT_EQ(r.out, "") << joined;
    }
}

// Accepted forms include -a after a lone '-', -a bundled as -Va, and -l repeated after the cell
// name A; each must exit 0 and print nothing to standard output.
TEST(CelltidyUsage, AcceptedCommandLines)
{
    Sandbox box;
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-a"}, {"-", "-a"}, {"cell"}, {"-lcf", "A", "-l"}, {"-Va"}}) {
        RunResult r = box.celltidy(args);
        EXPECT_EQ(r.exitStatus, 0) << args.front() << "\n" << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(CelltidyStartup, InstallationTreeProblems)
{
    Sandbox box;
    RunOptions options;
    options.cwd = box.project();
    options.args = {"-a"};

    // The same options are reused, so only ZYDPATH differs between the two runs: first it is
    // absent, then it names a directory that does not exist.
    options.env["ZYDPATH"] = std::nullopt;
    RunResult r = run(options);
    EXPECT_EQ(r.err,
              "Cannot get environment ZYDPATH.\nPlease set your environment ZYDPATH correctly.\n");
    EXPECT_EQ(r.exitStatus, 1);

    options.env["ZYDPATH"] = box.root() + "/missing";
    r = run(options);
    // The directory is quoted between a backquote and an apostrophe.
    EXPECT_EQ(r.err, "Cannot chdir to ZYDPATH `" + box.root() +
                         "/missing'.\nPlease set your environment ZYDPATH correctly.\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
}

TEST(CelltidyStartup, OutsideAProject)
{
    Sandbox box;
    fs::remove(box.project() + "/.dmrc");
    RunResult r = box.celltidy({"-a"});
    // Without a .dmrc the report names the project directory, while a bad .dmrc is reported
    // against its own path in DmrcContents.
    EXPECT_EQ(r.err, dmiError(box.project(), "cannot open file .dmrc"));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
}

// Releases 3, 301 and 302 open and 300 and 4 do not. CRLF line ends are accepted. Spaces or a tab
// around a field, an empty field, a missing last newline or line, a 0xff byte, and overlong fields
// are format errors: 12345 passes as the second field but 123456 does not.
TEST(CelltidyStartup, DmrcContents)
{
    struct Case {
        const char *dmrc;
        const char *message;  // nullptr: the project opens
    } cases[] = {
        {"3\n1\n0.001\n1\n", nullptr},
        {"301\n1\n0.001\n1\n", nullptr},
        {"302\n1\n0.001\n1\n", nullptr},
        {"302\r\n/some/process/dir\r\n0.5\r\n12\r\n", nullptr},
        {"301\n12345\n1\n1\n", nullptr},
        {"300\n1\n0.001\n1\n", "bad release"},
        {"4\n1\n0.001\n1\n", "bad release"},
        {"301\n123456\n0.001\n1\n", "bad format"},
        {"301\n1\n0.001\n1", "bad format"},
        {"301\n1\n0.001\n", "bad format"},
        {"301\n1 \n0.001\n1\n", "bad format"},
        {"301\n 1\n0.001\n1\n", "bad format"},
        {"301\n1\t\n0.001\n1\n", "bad format"},
        {"301\n\n0.001\n1\n", "bad format"},
        {"3011\n1\n0.001\n1\n", "bad format"},
        {"301\n1\n0.001\n123456\n", "bad format"},
        {"301\n1\n123456789012345678901\n1\n", "bad format"},
        {"301\n1\xff\n0.001\n1\n", "bad format"},
        {"", "bad format"},
    };
    for (const auto &c : cases) {
        // A fresh sandbox per case keeps one case's .dmrc from reaching the next.
        Sandbox box;
        box.write(".dmrc", c.dmrc);
        RunResult r = box.celltidy({"-a"});
        if (c.message == nullptr) {
            EXPECT_EQ(r.err, "") << c.dmrc;
            EXPECT_EQ(r.exitStatus, 0) << c.dmrc;
        } else {
            EXPECT_EQ(r.err, dmiError(box.project() + "/.dmrc", c.message)) << c.dmrc;
            EXPECT_EQ(r.exitStatus, 1) << c.dmrc;
        }
        EXPECT_EQ(r.out, "");
    }
}

TEST(CelltidyStartup, HugeDmrcLineIsAFormatError)
{
    Sandbox box;
    // 10 << 20 is 10485760 bytes on one line, which must end in the same format error as the short
    // bad cases.
    box.write(".dmrc", "301\n" + std::string(10 << 20, 'p') + "\n0.001\n1\n");
    RunResult r = box.celltidy({"-a"});
    EXPECT_EQ(r.err, dmiError(box.project() + "/.dmrc", "bad format"));
    EXPECT_EQ(r.exitStatus, 1);
}

TEST(CelltidyStartup, VerboseRunShowsTheResolvedProjectPath)
{
    Sandbox box;
    // The run starts in a symbolic link to the project, yet the verbose first line must name
    // box.project(), the directory the link points to.
    fs::create_directory_symlink(box.project(), box.root() + "/alias");
    RunOptions options;
    options.cwd = box.root() + "/alias";
    options.args = {"-v", "-a"};
    options.env["ZYDPATH"] = box.install();
    options.env["CWD"] = std::nullopt;
    RunResult r = run(options);
    EXPECT_EQ(r.err, "celltidy: " + box.project() + "\ncelltidy: -- program finished --\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "");
}

// A CWD naming the working directory (by another path) is the base the
// DDM resolves "." against; one naming another directory must not send the
// run there.
TEST(CelltidyStartup, CwdOnlyCountsWhenItNamesTheWorkingDirectory)
{
    Sandbox box;
    Sandbox other;
    // A run that followed CWD into other would remove inv's junk, which the check after the loop
    // looks for.
    other.write("layout/celllist", "inv\n");
    other.write("layout/inv/junk", "x");
    fs::create_directory_symlink(box.project(), box.root() + "/alias");

    RunOptions options;
    options.cwd = box.project();
    options.args = {"-v", "-a"};
    options.env["ZYDPATH"] = box.install();
    // CWD names, in turn, an alias of the working directory, a different project, and a path that
    // does not exist; every run must report the same project path.
    for (const std::string &cwd : {box.root() + "/alias", other.project(), box.root() + "/missing"}) {
        options.env["CWD"] = cwd;
        RunResult r = run(options);
        EXPECT_EQ(r.err, "celltidy: " + box.project() + "\ncelltidy: -- program finished --\n") << cwd;
        EXPECT_EQ(r.exitStatus, 0) << cwd;
    }
    EXPECT_TRUE(fs::exists(other.project() + "/layout/inv/junk"));
}

// Signals are sent while celltidy is blocked writing to standard error: it
// is run verbose on more cells than the pipe holds, and the test reads
// nothing until it has acted.  The program is then certainly started,
// with its signal handling in place, and in the middle of a pass.
class CelltidySignals : public ::testing::Test {
protected:
    RunResult runWith(bool ignoreSigint, const std::function<void(int pid)> &act)
    {
        RunOptions options;
        options.cwd = box.project();
        options.args = {"-v"};
        // Each name is 200 'c' followed by its index, so k = 42 gives a 202-byte name, and each
        // cell adds one long verbose line.
        for (int k = 0; k < 300; ++k) options.args.push_back(std::string(200, 'c') + std::to_string(k));
        options.env["ZYDPATH"] = box.install();
        options.ignoreSigint = ignoreSigint;
        // An ASSERT failure here returns only from this lambda, so act is skipped while the run
        // goes on to finish.
        options.whileRunning = [&](int pid) {
            ASSERT_TRUE(blockedWritingToStandardError(pid));
            act(pid);
        };
        return run(options);
    }

    // Waits until the process is blocked in a write to descriptor 2.
    static bool blockedWritingToStandardError(int pid)
    {
        // /proc/<pid>/syscall begins with the call number in decimal and then the first argument
        // in hex. On x86-64 a write to descriptor 2 therefore reads "1 0x2 ".
        const std::string writing = std::to_string(SYS_write) + " 0x2 ";
        // Polls once a millisecond for at most 10000 tries, about ten seconds, before giving up.
        for (int wait = 0; wait < 10000; ++wait) {
            if (readFile("/proc/" + std::to_string(pid) + "/syscall").starts_with(writing)) return true;
            usleep(1000);
        }
        return false;
    }

    Sandbox box;
};

TEST_F(CelltidySignals, InterruptAndTerminateAbort)
{
    for (int sig : {SIGINT, SIGTERM}) {
        RunResult r = runWith(false, [&](int pid) { kill(pid, sig); });
        // The signal number is printed in decimal, e.g. 15 for SIGTERM on Linux, and the abort
        // text follows it.
        const std::string end = "\ncelltidy: interrupted due to signal: " + std::to_string(sig) + "\n" + aborted();
        // On failure only the last 500 bytes are shown, since the output holds hundreds of long
        // lines.
        ASSERT_TRUE(r.err.ends_with(end)) << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 500));
        // Only whole lines of the run come before it.
        const std::string before = r.err.substr(0, r.err.size() - end.size());
        EXPECT_TRUE(before.ends_with("\n"));
        // No finished line may appear: the signal must have ended the pass early.
        EXPECT_EQ(before.find("-- program finished --"), std::string::npos);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, "");
    }
}

// The signals the running program ignores, read from /proc.
uint64_t ignoredSignals(int pid)
{
    // The SigIgn line holds a hex mask in which bit sig-1 stands for signal sig; stoull skips the
    // tab after the colon and stops at the newline. A missing line yields 0.
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigIgn:");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
}

TEST_F(CelltidySignals, DispositionsWhileRunning)
{
    uint64_t ignored = 0;
    RunResult r = runWith(false, [&](int pid) { ignored = ignoredSignals(pid); });
    EXPECT_EQ(r.exitStatus, 0);
    // For example, bit(SIGHUP) is 1 << 0 = 1, and bit(SIGPIPE) is 1 << 12 = 4096 on Linux, where
    // SIGPIPE is 13.
    auto bit = [](int sig) { return uint64_t{1} << (sig - 1); };
    const uint64_t expected = bit(SIGPIPE) | bit(SIGHUP) | bit(SIGQUIT) | bit(SIGXFSZ);
    EXPECT_EQ(ignored & expected, expected);
    // SIGINT and SIGTERM must stay caught, not ignored, or InterruptAndTerminateAbort could not
    // see its report.
    EXPECT_EQ(ignored & (bit(SIGINT) | bit(SIGTERM)), 0u);
}

TEST_F(CelltidySignals, IgnoredSignalsDoNotStopTheRun)
{
    // The run starts with SIGINT ignored. All four signals are sent while it is blocked, and the
    // run must still reach its finished line with no interrupt report.
    RunResult r = runWith(true, [&](int pid) {
        kill(pid, SIGINT);
        kill(pid, SIGHUP);
        kill(pid, SIGQUIT);
        kill(pid, SIGXFSZ);
        // The 100 ms pause gives the signals time to be delivered before the blocked write is
        // released.
        usleep(100 * 1000);
    });
    EXPECT_TRUE(r.err.ends_with("celltidy: -- program finished --\n"));
    EXPECT_EQ(r.err.find("interrupted"), std::string::npos);
    EXPECT_EQ(r.exitStatus, 0);
}
