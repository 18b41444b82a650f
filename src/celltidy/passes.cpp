// The three view passes: layout cells lose everything but the streams that
// define them and get their info rewritten to its three cell records;
// circuit cells lose the simulator output; floorplan cells are checked.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_set>

#include "celltidy.h"

namespace celltidy {

namespace {

// Cell names read from exp_dat; filled once, at the start of the layout
// pass, and only with -e.
std::unordered_set<std::string> excludedCells;

constexpr size_t maxExcludedNameLength = 255;

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Only a plain name can be a directory of the view: "", ".", ".." and names
// holding "/" would reach the view, the project or places outside it.
bool isPlainName(std::string_view cell)
{
    return !cell.empty() && cell != "." && cell != ".." && cell.find('/') == std::string_view::npos;
}

// Calls visit(cell) for each cell of the pass: the command line's cells, or
// the view's cell list.
template <typename Visit>
void forEachCell(const char *view, Visit visit)
{
    if (options.hasCellArguments) {
        for (const std::string &cell : options.cells) visit(cell.c_str());
        return;
    }
    auto **list = static_cast<char **>(dmQueryProject(3, project, view));
    for (; list != nullptr && *list != nullptr; ++list) visit(*list);
}

// The cell path ("view/cell") that messages show; printed when verbose.
std::string visitCell(const char *view, const char *cell)
{
    std::string cellPath = std::string(view) + "/" + cell;
    if (options.v != 0) std::fprintf(stderr, "%s: %s\n", programName(), cellPath.c_str());
    return cellPath;
}

// Enters the cell directory that dir has open: the directory that was
// checked, whatever happens to its path meanwhile.
void enterCellDirectory(DIR *dir, const std::string &cellPath)
{
    if (fchdir(dirfd(dir)) != 0) message(MSG_CANNOT_CHDIR, cellPath.c_str());
}

// Opens the directory of a cell; null (after warning 6) when it is not a
// cell directory that can be opened.
DirPtr openCellDirectory(const std::string &cellPath, const char *cell)
{
    DirPtr dir(isPlainName(cell) ? opendir(cellPath.c_str()) : nullptr);
    if (!dir) message(-MSG_CANNOT_OPEN_DIR, cellPath.c_str());
    return dir;
}

void readExclusionFile()
{
    FilePtr file(std::fopen("exp_dat", "r"), std::fclose);
    if (!file) return;
    try {
        std::string word;
        for (int c = std::fgetc(file.get());; c = std::fgetc(file.get())) {
            if (c == EOF || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                if (!word.empty()) excludedCells.insert(word);
                word.clear();
                if (c == EOF) break;
            } else if (word.size() < maxExcludedNameLength) {
                word.push_back(static_cast<char>(c));
            }
        }
    } catch (const std::bad_alloc &) {
        message(MSG_NO_CORE, "");
    }
}

bool keptInLayoutCell(std::string_view entry)
{
    return entry == "." || entry == ".." || entry == "box" || entry == "info" || entry == "mc" ||
           entry == "nor" || entry == "annotations" || entry == "term" ||
           (entry == "is_macro" && noProjectData);
}

void cleanLayoutCell(const char *cell)
{
    std::string cellPath = visitCell("layout", cell);
    if (excludedCells.count(cell) != 0) {
        message(-MSG_EXCLUDED, cell);
        return;
    }
    DirPtr dir = openCellDirectory(cellPath, cell);
    if (!dir) return;
    enterCellDirectory(dir.get(), cellPath);
    while (const dirent *entry = readdir(dir.get())) {
        if (!keptInLayoutCell(entry->d_name)) removeEntry(entry->d_name);
    }
    dir.reset();
    rewriteInfo(cell);
    returnToProject();
}

}  // namespace

void cleanLayout()
{
    if (options.e != 0) readExclusionFile();
    if (dmViewExists(project, "layout") == 1) {
        forEachCell("layout", cleanLayoutCell);
    } else {
        message(-MSG_NO_VIEW, "layout");
    }
    if (options.e == 0) unlink("exp_dat");
}

void cleanCircuit()
{
    if (dmViewExists(project, "circuit") != 1) {
        message(-MSG_NO_VIEW, "circuit");
        return;
    }
    forEachCell("circuit", [](const char *cell) {
        std::string cellPath = visitCell("circuit", cell);
        DirPtr dir = openCellDirectory(cellPath, cell);
        if (!dir) return;
        enterCellDirectory(dir.get(), cellPath);
        while (const dirent *entry = readdir(dir.get())) {
            if (std::strcmp(entry->d_name, "vsm") == 0 || std::strcmp(entry->d_name, "vsm.o") == 0)
                removeEntry(entry->d_name);
        }
        dir.reset();
        returnToProject();
    });
}

void checkFloorplan()
{
    if (dmViewExists(project, "floorplan") != 1) {
        message(-MSG_NO_VIEW, "floorplan");
        return;
    }
    forEachCell("floorplan",
                [](const char *cell) { openCellDirectory(visitCell("floorplan", cell), cell); });
}

}  // namespace celltidy
