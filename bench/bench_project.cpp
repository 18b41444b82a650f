#include "bench_project.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
DmProjectKey *project = nullptr;
DmCellKey *cell = nullptr;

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

// A release 302 project: new packing of reals, names up to 255 characters.
bool makeProject(const fs::path &dir)
{
    std::error_code error;
    for (const char *view : {"layout", "circuit", "floorplan"}) fs::create_directories(dir / view, error);
    std::ofstream(dir / ".dmrc") << "302\n1\n1.0\n4\n";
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
    const fs::path dir = scratch / "project";
    if (!makeProject(dir)) return false;
    // The DDM records an installation root at start-up; the benchmarks
    // use none, so the scratch directory serves.
    setenv("ZYDPATH", scratch.c_str(), 1);
    if (dmStart("bench_streams") != 0) return false;
    project = dmOpenProject(dir.c_str(), 3);
    if (project == nullptr) return false;
    cell = dmCheckOut(project, cellName, "layout", DM_NEW_CELL);
    return cell != nullptr;
}

void closeProject()
{
    if (cell != nullptr) dmCheckIn(cell, DM_ABANDON);
    if (project != nullptr) dmCloseProject(project, DM_RELEASE);
    cell = nullptr;
    project = nullptr;
    dmStop();
    std::error_code ignored;
    if (!scratch.empty()) fs::remove_all(scratch, ignored);
}

DmCellKey *benchCell() { return cell; }

std::string cellFile(const std::string &name)
{
    return (scratch / "project" / "layout" / cellName / name).string();
}

}  // namespace bench
