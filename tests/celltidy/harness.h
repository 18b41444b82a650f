// Runs the celltidy binary in sandboxed projects through the shared program
// runner.
#ifndef CELLTIDY_HARNESS_H
#define CELLTIDY_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "program_run.h"
#include "scratch_root.h"

namespace celltidytest {

using testsupport::RunAs;
using testsupport::RunResult;
using testsupport::canSetHostname;

// The shared runner's options, starting celltidy unless told otherwise.
struct RunOptions : testsupport::RunOptions {
    RunOptions() { program = CELLTIDY_BINARY; }
};

using testsupport::run;

// A scratch area holding an installation tree ("install", named by
// ZYDPATH) and a project directory ("project") with a .dmrc and the three
// views, each with an empty cell list.
class Sandbox : public testsupport::ScratchRoot {
public:
    Sandbox();

    std::string install() const { return root() + "/install"; }
    std::string project() const { return root() + "/project"; }

    // Writes a file below the project (parents created).
    void write(const std::string &relative, const std::string &bytes) const;
    void mkdir(const std::string &relative) const;

    // Runs celltidy in the project with ZYDPATH set to the installation.
    RunResult celltidy(std::vector<std::string> args) const;

    // Every entry below the project as "path size" lines (directories end
    // in "/"), sorted: the state of the files a run left.
    std::string tree() const;
};

using testsupport::readFile;

// The three format-0 cell records of an info stream packed with format,
// then trailer, standing for the info2/info3 parts that a tool appended.
// Packed with "WWWW" the records are as the library writes them; with
// "DDDD" they hold the same values in a shorter form that other writers
// may have left: readable, but not as the library writes them.
std::string infoBytes(int64_t base, const std::string &trailer = std::string(146, '\x5a'),
                      const char *format = "WWWW");
std::string looseInfoBytes(int64_t base);

// A directory outside the project, filled with files named like those a
// run removes or rewrites (and a view with a cell), which a run must leave
// exactly as it was.
class Decoy {
public:
    explicit Decoy(std::string path);
    const std::string &path() const { return _path; }
    // Takes the present state as the one to keep (after a test added to it).
    void remember();
    // What differs from the remembered state; empty when untouched.
    std::string changes() const;

private:
    std::string state() const;
    std::string _path;
    std::string _remembered;
};

// The end of every aborted run.
std::string aborted();

}  // namespace celltidytest

#endif
