// A design project in a scratch directory, with one cell "c" in each view,
// and the celldump binary run inside it.
#ifndef CELLDUMP_SANDBOX_H
#define CELLDUMP_SANDBOX_H

#include <string>
#include <vector>

#include "program_run.h"
#include "scratch_root.h"

namespace celldumptest {

using testsupport::readFile;
using testsupport::RunResult;

class Sandbox : public testsupport::ScratchRoot {
public:
    Sandbox();

    std::string install() const { return root() + "/install"; }
    std::string project() const { return root() + "/project"; }
    // The file of a stream of cell c.
    std::string stream(const std::string &view, const std::string &name) const
    {
        return project() + "/" + view + "/c/" + name;
    }
    void write(const std::string &path, const std::string &bytes) const;

    // A run of celldump with args in directory (the project by default),
    // with ZYDPATH naming the installation and no CWD.
    testsupport::RunOptions options(const std::vector<std::string> &args, const std::string &directory = "") const;
    // Runs celldump in the project; input, when given, is its standard input.
    RunResult celldump(const std::vector<std::string> &args, const std::string *input = nullptr) const;
    // Runs celldump -r with input and the rest of the arguments.
    RunResult restore(const std::vector<std::string> &args, const std::string &input) const;
};

// The view whose records a format holds.
std::string viewOf(int format);

}  // namespace celldumptest

#endif
