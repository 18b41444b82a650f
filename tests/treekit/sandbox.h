// A scratch area for treekit runs:
//   install/  the installation tree, named by ZYDPATH, with a Version.txt;
//   tmp/      the parent of temporary directories, named by ZYD_TMPDIR;
//   work/     the working directory of the runs, where patches are made.
#ifndef TREEKIT_SANDBOX_H
#define TREEKIT_SANDBOX_H

#include <map>
#include <string>
#include <vector>

#include "program_run.h"
#include "scratch_root.h"

namespace treekittest {

using testsupport::RunOptions;
using testsupport::RunResult;

// The usage text and the empty line that follows it wherever it is shown.
extern const std::string usage;

class Sandbox : public testsupport::ScratchRoot {
public:
    Sandbox();

    std::string install() const { return root() + "/install"; }
    std::string tmp() const { return root() + "/tmp"; }
    std::string work() const { return root() + "/work"; }

    // Writes a file (parents made); a path that is not absolute is taken
    // below the sandbox's root.
    void write(const std::string &path, const std::string &bytes, bool executable = false) const;

    // Makes a gzip'd tar archive `name` in work/ holding the given files
    // (relative path -> content; a path ending in "/" is a directory), its
    // members in name order as tar lists them.
    std::string makePatch(const std::string &name,
                          const std::map<std::string, std::string> &files) const;

    // A directory in the sandbox holding links to the named programs of
    // the system, for a PATH that lacks the others.
    std::string binWith(const std::string &name, const std::vector<std::string> &programs) const;

    // Options for a run of treekit in work/ with ZYDPATH, ZYD_TMPDIR set to
    // the sandbox's and TMP, NORV_KEEP_TMP, CWD unset; the pid of the run
    // is stored in pid() before it starts.
    RunOptions options(std::vector<std::string> args);
    RunResult treekit(std::vector<std::string> args);
    RunResult run(const RunOptions &options);

    int pid() const { return _pid; }
    // The name of the n-th temporary directory of the last run.
    std::string temporaryDirectory(int n = 1) const;

    // Every entry below tmp/ as a sorted list of paths relative to it
    // (directories end in "/"): what the runs left.
    std::string leftovers() const;

private:
    int _pid = 0;
};

using testsupport::readFile;

}  // namespace treekittest

#endif
