/*
 * Builds the project on disk and through the DDM. The directory, with .dmrc and an empty directory
 * per view, is made first; then the project is opened, and the layout, circuit and floorplan
 * hierarchies are planned and written cell by cell in index order, so every child is written
 * before a cell that places it. Each view's plan draws from a generator of its own under the same
 * seed, so the views do not shift each other's contents. exp_dat and .dmxdata come after all cells
 * are written, and the project is closed last.
 */
#include "project.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ddm.h"
#include "hierarchy.h"
#include "views.h"

namespace fs = std::filesystem;

namespace mkproject {

namespace {

constexpr const char *viewNames[] = {"layout", "circuit", "floorplan"};

void writeTextFile(const fs::path &path, const std::string &text)
{
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    // The stream is checked after close, so a failed open, write or final flush all raise the same
    // error.
    if (!file) throw std::runtime_error("cannot write `" + path.string() + "'");
}

// The project directory with .dmrc and the three views, each with an empty
// celllist that checking cells in fills.  Returns its absolute path, so
// that the DDM does not resolve it against $CWD.
fs::path createProjectDirectory(const Options &options)
{
    const fs::path directory = fs::absolute(options.directory);
    std::error_code error;
    // An existing directory is no error; is_directory catches a path that exists as a plain file.
    fs::create_directories(directory, error);
    if (error || !fs::is_directory(directory))
        throw std::runtime_error("cannot create the directory `" + directory.string() + "'" +
                                 (error ? ": " + error.message() : ""));
    // Any entry, hidden ones too, makes the directory unusable; a directory that cannot be read
    // sets error and is rejected as well.
    if (!fs::is_empty(directory, error) || error)
        throw std::runtime_error("`" + directory.string() + "' is not an empty directory");

    // Release, process id, lambda in microns, and the subsampling factor.
    writeTextFile(directory / ".dmrc", std::to_string(options.release) + "\n1\n0.001\n1\n");
    for (const char *view : viewNames) {
        fs::create_directory(directory / view, error);
        if (error) throw std::runtime_error("cannot create `" + (directory / view).string() + "': " + error.message());
        writeTextFile(directory / view / "celllist", "");
    }
    return directory;
}

// exp_dat names the first leaf and the first block of the layout.
void writeExclusionFile(const fs::path &directory, const std::vector<CellPlan> &layout)
{
    std::string names;
    bool leafNamed = false, blockNamed = false;
    for (const CellPlan &cell : layout) {
        // Leaves share one flag and every kind other than top shares the other, so the first cell
        // of each group in index order is named; with no such cells the file is empty.
        bool &named = cell.kind == CellKind::leaf ? leafNamed : blockNamed;
        if (cell.kind == CellKind::top || named) continue;
        names += cell.name + "\n";
        named = true;
    }
    writeTextFile(directory / "exp_dat", names);
}

void writeProjectData(DmProjectKey *project)
{
    FILE *file = dmProjectDataOpen(project, "w");
    if (file == nullptr) throw std::runtime_error("cannot create .dmxdata");
    // fclose is called whether or not fputs succeeded, so the file is closed on both paths.
    const bool written = std::fputs("sample project data\n", file) >= 0;
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write .dmxdata");
}

}  // namespace

void writeProject(const Options &options)
{
    const fs::path directory = createProjectDirectory(options);
    // The absolute path from createProjectDirectory is passed, not options.directory as typed.
    DmProjectKey *project = dmOpenProject(directory.c_str(), 3);
    if (project == nullptr) throw std::runtime_error("cannot open the project `" + directory.string() + "'");
    const Context context{options, project};

    // Index 0, since each view has one hierarchy; cell contents use their own streams with the
    // cell index.
    Random layoutRandom(options.seed, layoutHierarchy, 0);
    const std::vector<CellPlan> layout = planHierarchy(options.layoutCells, layoutRandom);
    for (uint32_t i = 0; i < layout.size(); ++i) writeLayoutCell(context, layout, i);

    Random circuitRandom(options.seed, circuitHierarchy, 0);
    const std::vector<CellPlan> circuit = planHierarchy(options.circuitCells, circuitRandom);
    for (uint32_t i = 0; i < circuit.size(); ++i) writeCircuitCell(context, circuit, i);

    Random floorplanRandom(options.seed, floorplanHierarchy, 0);
    const std::vector<CellPlan> floorplan = planHierarchy(options.floorplanCells, floorplanRandom);
    for (uint32_t i = 0; i < floorplan.size(); ++i) writeFloorplanCell(context, floorplan, i);

    // exp_dat is built from the layout plan, after the layout cells exist.
    if (options.exclusionFile) writeExclusionFile(directory, layout);
    if (options.projectData) writeProjectData(project);
    dmCloseProject(project, DM_RELEASE);
}

}  // namespace mkproject
