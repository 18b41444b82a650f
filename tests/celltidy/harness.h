// Runs the celltidy binary in sandboxed projects through the shared program
// runner.
#ifndef CELLTIDY_HARNESS_H
#define CELLTIDY_HARNESS_H

#include <string>
#include <vector>

#include "program_run.h"
#include "scratch_root.h"

namespace celltidytest {

using testsupport::RunResult;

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

// The end of every aborted run.
std::string aborted();

}  // namespace celltidytest

#endif
