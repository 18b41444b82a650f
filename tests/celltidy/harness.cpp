#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace celltidytest {

Sandbox::Sandbox() : ScratchRoot("celltidy-test")
{
    fs::create_directories(install());
    fs::create_directories(project());
    write(".dmrc", "301\n1\n0.001\n1\n");
    for (const char *view : {"layout", "circuit", "floorplan"})
        write(std::string(view) + "/celllist", "");
}

void Sandbox::write(const std::string &relative, const std::string &bytes) const
{
    fs::path p = fs::path(project()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

void Sandbox::mkdir(const std::string &relative) const
{
    fs::create_directories(fs::path(project()) / relative);
}

RunResult Sandbox::celltidy(std::vector<std::string> args) const
{
    RunOptions options;
    options.cwd = project();
    options.args = std::move(args);
    options.env["ZYDPATH"] = install();
    options.env["CWD"] = std::nullopt;
    return run(options);
}

std::string Sandbox::tree() const
{
    std::vector<std::string> lines;
    for (const auto &entry : fs::recursive_directory_iterator(project())) {
        std::string name = fs::relative(entry.path(), project()).string();
        if (entry.is_symlink()) lines.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        else if (entry.is_directory()) lines.push_back(name + "/");
        else lines.push_back(name + " " + std::to_string(entry.file_size()));
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    return text;
}

std::string aborted() { return "\ncelltidy: -- program aborted --\n"; }

}  // namespace celltidytest

// The tests use the DDM only to pack records; any error is a test failure.
extern "C" void dmOnError(const char *text)
{
    std::fprintf(stderr, "unexpected DDM error: %s\n", text != nullptr ? text : "");
    std::abort();
}
