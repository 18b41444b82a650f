/*
 * Builds a scratch celldump project and runs the celldump binary inside it. The constructor lays
 * out an installation directory and a project with a cell c in each of three views, a one-line
 * cell list per view and a .dmrc. options fixes each run's program, directory and environment;
 * celldump adds an optional standard input, and restore puts -r in front of the arguments.
 */
#include "sandbox.h"

#include <filesystem>
#include <fstream>

namespace celldumptest {

Sandbox::Sandbox() : ScratchRoot("celldump")
{
    std::filesystem::create_directories(install());
    for (const char *view : {"layout", "circuit", "floorplan"}) {
        std::filesystem::create_directories(project() + "/" + view + "/c");
        write(project() + "/" + view + "/celllist", "c\n");
    }
    write(project() + "/.dmrc", "302\n1\n1.0\n4\n");
}

void Sandbox::write(const std::string &path, const std::string &bytes) const
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

testsupport::RunOptions Sandbox::options(const std::vector<std::string> &args, const std::string &directory) const
{
    testsupport::RunOptions options;
    options.program = CELLDUMP_BINARY;
    options.cwd = directory.empty() ? project() : directory;
    options.args = args;
    options.env["ZYDPATH"] = install();
    // CWD is removed rather than inherited, so only the working directory can decide where the run
    // acts.
    options.env["CWD"] = std::nullopt;
    return options;
}

RunResult Sandbox::celldump(const std::vector<std::string> &args, const std::string *input) const
{
    testsupport::RunOptions run = options(args);
    if (input != nullptr) {
        run.input = root() + "/input";
        // The input is a file under the root, outside the project, and each call that gives input
        // overwrites it.
        write(run.input, *input);
    }
    return testsupport::run(run);
}

RunResult Sandbox::restore(const std::vector<std::string> &args, const std::string &input) const
{
    std::vector<std::string> all = {"-r"};
    all.insert(all.end(), args.begin(), args.end());
    return celldump(all, &input);
}

std::string viewOf(int format)
{
    // Formats below 100 map to layout, 100 to 199 to circuit, and 200 and up to floorplan; for
    // example viewOf(150) gives "circuit" and viewOf(200) gives "floorplan".
    return format < 100 ? "layout" : format < 200 ? "circuit" : "floorplan";
}

}  // namespace celldumptest
