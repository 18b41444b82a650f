#include "bench_project.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

// A DDM error in a benchmark is a fault of the benchmark: it is shown,
// and the failing call's result stops the benchmark.
extern "C" void dmOnError(const char *text)
{
    std::fprintf(stderr, "bench_streams: DDM error %d: %s\n", static_cast<int>(dmErrorNumber), text);
}

namespace bench {

namespace {

constexpr const char *cellName = "bench";

fs::path scratch;

// A project and its cells; the first of each view in new, the second
// in old.
struct Project {
    const char *directory;
    const char *release;
    DmProjectKey *key = nullptr;
    DmCellKey *layout = nullptr;
    DmCellKey *circuit = nullptr;
};
Project projects[] = {{"project", "302"}, {"project3", "3"}};

bool makeScratch()
{
    std::string pattern = (fs::temp_directory_path() / "celltools-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("bench_streams: mkdtemp");
        return false;
    }
    scratch = pattern;
    return true;
}

bool makeProject(const fs::path &dir, const char *release)
{
    std::error_code error;
    for (const char *view : {"layout", "circuit", "floorplan"}) fs::create_directories(dir / view, error);
    std::ofstream(dir / ".dmrc") << release << "\n1\n1.0\n4\n";
    if (error || !fs::exists(dir / ".dmrc")) {
        std::fprintf(stderr, "bench_streams: cannot create the project in %s\n", dir.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool openProject()
{
    if (!makeScratch()) return false;
    for (Project &p : projects)
        if (!makeProject(scratch / p.directory, p.release)) return false;
    // The DDM records an installation root at start-up; the benchmarks
    // use none, so the scratch directory serves.
    setenv("ZYDPATH", scratch.c_str(), 1);
    if (dmStart("bench_streams") != 0) return false;
    for (Project &p : projects) {
        p.key = dmOpenProject((scratch / p.directory).c_str(), 3);
        if (p.key == nullptr) return false;
        p.layout = dmCheckOut(p.key, cellName, "layout", DM_NEW_CELL);
        p.circuit = dmCheckOut(p.key, cellName, "circuit", DM_NEW_CELL);
        if (p.layout == nullptr || p.circuit == nullptr) return false;
    }
    return true;
}

void closeProject()
{
    for (Project &p : projects) {
        if (p.layout != nullptr) dmCheckIn(p.layout, DM_ABANDON);
        if (p.circuit != nullptr) dmCheckIn(p.circuit, DM_ABANDON);
        if (p.key != nullptr) dmCloseProject(p.key, DM_RELEASE);
        p = {p.directory, p.release};
    }
    dmStop();
    std::error_code ignored;
    if (!scratch.empty()) fs::remove_all(scratch, ignored);
}

DmCellKey *benchCell(const char *view, bool newReals)
{
    const Project &p = projects[newReals ? 0 : 1];
    return std::string_view(view) == "circuit" ? p.circuit : p.layout;
}

std::string cellFile(const std::string &name, const char *view, bool newReals)
{
    return (scratch / projects[newReals ? 0 : 1].directory / view / cellName / name).string();
}

}  // namespace bench
