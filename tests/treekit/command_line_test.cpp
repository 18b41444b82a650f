// treekit's command line and its actions that print: the usage, the
// version and the installation path, with every error of the command line
// and of the installation tree.
#include "sandbox.h"

#include <filesystem>

#include <gtest/gtest.h>

using namespace treekittest;
namespace fs = std::filesystem;

// Each case runs in a new sandbox holding a patch p.tgz whose runme would write a file. Every bad
// command line exits 1 with its exact message on stderr, nothing on stdout and nothing left
// behind. The usage follows every message except "Too many arguments". The cases show that
// --version is not taken as --patch's argument, that "--" ends the options so a following word is
// an extra argument, and that "--" alone counts as no options at all.
TEST(TreekitCommandLine, ErrorsOfTheCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "error: No options specified.\n" + usage},
        {{"--bogus"}, "error: Unknown option `--bogus'.\n" + usage},
        {{"-x"}, "error: Unknown option `-x'.\n" + usage},
        {{"--patch"}, "error: Option `--patch' should have exactly 1 argument.\n" + usage},
        {{"--patch", "--version"},
         "error: Option `--patch' should have exactly 1 argument.\n" + usage},
        {{"--version=1"}, "error: Option `--version' should have no arguments.\n" + usage},
        {{"-h=1"}, "error: Option `-h' should have no arguments.\n" + usage},
        {{"p.tgz", "--patch"}, "error: Parse error.\n" + usage},
        {{"--patch", "p.tgz", "extra"}, "error: Too many arguments.\n"},
        {{"extra"}, "error: Too many arguments.\n"},
        {{"--", "extra"}, "error: Too many arguments.\n"},
        {{"--"}, "error: No options specified.\n" + usage},
    };
    for (const Case &c : cases) {
        Sandbox box;
        box.makePatch("p.tgz", {{"patch/runme", "echo ran > ran\n"}});
        const RunResult r = box.treekit(c.args);
        std::string line;
        // The command line is rebuilt as text to name the case in failure messages.
        for (const std::string &arg : c.args) line += " " + arg;
        EXPECT_EQ(r.err, c.err) << "treekit" << line;
        EXPECT_EQ(r.out, "") << "treekit" << line;
        EXPECT_EQ(r.exitStatus, 1) << "treekit" << line;
        EXPECT_EQ(box.leftovers(), "") << "treekit" << line;
    }
}

// "--help" ends the run before anything else is looked at.
TEST(TreekitCommandLine, HelpComesFirst)
{
    // -h or --help in any position, even beside other actions or an extra argument, prints the
    // usage on stderr and exits 0.
    const std::vector<std::string> commandLines[] = {
        {"--help"},
        {"-h"},
        {"--help", "--patch", "p.tgz"},
        {"--version", "--show-path", "-h"},
        {"-h", "extra"},
    };
    for (const auto &args : commandLines) {
        Sandbox box;
        box.makePatch("p.tgz", {{"patch/runme", "echo ran > ran\n"}});
        RunOptions options = box.options(args);
        // An unset ZYDPATH is otherwise fatal, as InstallationTreeProblems shows.
        options.env["ZYDPATH"] = std::nullopt;  // not even looked at
        const RunResult r = box.run(options);
        EXPECT_EQ(r.err, usage) << args.front();
        EXPECT_EQ(r.out, "") << args.front();
        EXPECT_EQ(r.exitStatus, 0) << args.front();
        EXPECT_EQ(box.leftovers(), "") << args.front();
    }
}

TEST(TreekitCommandLine, VersionAndPath)
{
    // One sandbox for all cases, with Version.txt rewritten before each run. --version prints the
    // file followed by a newline, so "NORV 4.2\n" ends in two newlines and an empty file gives a
    // lone one. --version wins over --show-path, and --show-path over --patch; an extra argument
    // is ignored by either action.
    Sandbox box;
    struct Case {
        std::vector<std::string> args;
        std::string version;  // content of Version.txt
        std::string out;
    } cases[] = {
        {{"--version"}, "NORV 4.2\n", "NORV 4.2\n\n"},
        {{"--version"}, "NORV 4.2", "NORV 4.2\n"},
        {{"--version"}, "", "\n"},
        {{"--version", "extra"}, "NORV 4.2", "NORV 4.2\n"},
        {{"--show-path", "--version"}, "NORV 4.2", "NORV 4.2\n"},
        {{"--show-path"}, "NORV 4.2", box.install() + "\n"},
        {{"--show-path", "extra"}, "NORV 4.2", box.install() + "\n"},
        {{"--patch", "p.tgz", "--show-path"}, "NORV 4.2", box.install() + "\n"},
    };
    for (const Case &c : cases) {
        box.write(box.install() + "/Version.txt", c.version);
        const RunResult r = box.treekit(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.front() << " with " << c.version;
        EXPECT_EQ(r.err, "") << c.args.front();
        EXPECT_EQ(r.exitStatus, 0) << c.args.front();
    }
    // Across all cases, the printing actions left nothing behind.
    EXPECT_EQ(box.leftovers(), "");
}

// The path is printed as ZYDPATH has it, not normalised, and any existing
// file will do.
TEST(TreekitCommandLine, PathAsWritten)
{
    Sandbox box;
    // A trailing slash, a doubled slash with "..", and the path of a plain file are each printed
    // unchanged.
    for (const std::string &root :
         {box.install() + "/", box.root() + "//install/../install", box.install() + "/Version.txt"}) {
        RunOptions options = box.options({"--show-path"});
        options.env["ZYDPATH"] = root;
        const RunResult r = box.run(options);
        EXPECT_EQ(r.out, root + "\n");
        EXPECT_EQ(r.exitStatus, 0) << root;
    }
}

// A ZYDPATH that is unset, empty or names nothing fails both printing actions alike, with exit 1
// and an empty stdout.
TEST(TreekitCommandLine, InstallationTreeProblems)
{
    Sandbox box;
    struct Case {
        std::optional<std::string> zydpath;
        std::string err;
    } cases[] = {
        {std::nullopt, "fatal: Your `ZYDPATH' variable is not set properly.\n"},
        {"", "fatal: Your `ZYDPATH' variable points to a non-existing directory.\n"},
        {box.root() + "/missing",
         "fatal: Your `ZYDPATH' variable points to a non-existing directory.\n"},
    };
    for (const Case &c : cases) {
        for (const char *action : {"--version", "--show-path"}) {
            RunOptions options = box.options({action});
            options.env["ZYDPATH"] = c.zydpath;
            const RunResult r = box.run(options);
            EXPECT_EQ(r.err, c.err) << action << " " << c.zydpath.value_or("(unset)");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.exitStatus, 1);
        }
    }

    // With the tree valid but Version.txt removed, --version fails and names the file.
    fs::remove(box.install() + "/Version.txt");
    const RunResult r = box.treekit({"--version"});
    EXPECT_EQ(r.err, "error: Unable to open file `" + box.install() + "/Version.txt'.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitStatus, 1);
}
