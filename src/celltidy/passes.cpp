// The three view passes: layout cells lose everything but the streams that
// define them and get their info rewritten to its three cell records;
// circuit cells lose the simulator output; floorplan cells are checked.
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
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
    if (options.v != 0) traceName("", cellPath.c_str());
    return cellPath;
}

// A directory that could not be opened: a warning (message 6), and the
// run goes on without it; but when the process ran out of descriptors or
// memory nothing is known about the directory, and the run is aborted.
void cannotOpenDirectory(const std::string &path)
{
    message(hitLimit(errno) ? MSG_CANNOT_OPEN_DIR : -MSG_CANNOT_OPEN_DIR, path.c_str());
}

// Flags for the directories of views and cells: they are entered only as
// the directories they are, never through a symbolic link, which could
// lead out of the project.
constexpr int noLinkDirectory = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the directory of a view, relative to the project directory; -1
// (after message 6) when it is a link or cannot be opened.  Nothing in it
// is read through this descriptor, so it needs no read access.
Descriptor openViewDirectory(const char *view)
{
    Descriptor fd(openat(projectDirectory(), view, O_PATH | noLinkDirectory));
    if (fd.get() < 0) cannotOpenDirectory(view);
    return fd;
}

// Opens the directory of a cell, relative to its view's directory; null
// (after message 6) when it is not a cell directory that can be opened.
DirPtr openCellDirectory(int view, const std::string &cellPath, const char *cell)
{
    if (!isPlainName(cell)) {
        message(-MSG_CANNOT_OPEN_DIR, cellPath.c_str());
        return nullptr;
    }
    Descriptor fd(openat(view, cell, O_RDONLY | noLinkDirectory));
    DirPtr dir(fd.get() >= 0 ? fdopendir(fd.get()) : nullptr);
    if (!dir) {
        cannotOpenDirectory(cellPath);
        return nullptr;
    }
    fd.release();  // the directory stream owns it now
    return dir;
}

// Enters the cell directory that dir has open: the directory that was
// checked, whatever happens to its path meanwhile.
void enterCellDirectory(DIR *dir, const std::string &cellPath)
{
    if (fchdir(dirfd(dir)) != 0) message(MSG_CANNOT_CHDIR, cellPath.c_str());
}

// Runs a pass over the cells of a view that exists and is a directory of
// its own: visit(view descriptor, cell) for each cell.
template <typename Visit>
void forEachCellOfView(const char *view, Visit visit)
{
    if (dmViewExists(project, view) != 1) {
        message(-MSG_NO_VIEW, view);
        return;
    }
    Descriptor viewDirectory = openViewDirectory(view);
    if (viewDirectory.get() < 0) return;
    forEachCell(view, [&](const char *cell) { visit(viewDirectory.get(), cell); });
}

void readExclusionFile()
{
    // Only a regular file is read: any other kind counts as no file.
    struct stat status;
    FilePtr file(nullptr, std::fclose);
    if (Descriptor fd(openRegularFile("exp_dat", O_RDONLY, status)); fd.get() >= 0) {
        file.reset(fdopen(fd.get(), "r"));
        if (file) fd.release();
    }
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

// Enters the directory of a cell and gives every entry that selected(name)
// picks to removeEntry; false when the cell was skipped (after message 6).
// The working directory is then the cell's.
template <typename Selected>
bool removeFromCell(int view, const std::string &cellPath, const char *cell, Selected selected)
{
    DirPtr dir = openCellDirectory(view, cellPath, cell);
    if (!dir) return false;
    enterCellDirectory(dir.get(), cellPath);
    while (const dirent *entry = readdir(dir.get())) {
        if (selected(std::string_view(entry->d_name))) removeEntry(entry->d_name);
    }
    return true;
}

void cleanLayoutCell(int view, const char *cell)
{
    std::string cellPath = visitCell("layout", cell);
    if (excludedCells.count(cell) != 0) {
        message(-MSG_EXCLUDED, cell);
        return;
    }
    if (!removeFromCell(view, cellPath, cell, [](std::string_view entry) { return !keptInLayoutCell(entry); }))
        return;
    rewriteInfo(cell);
    returnToProject();
}

void cleanCircuitCell(int view, const char *cell)
{
    auto simulatorOutput = [](std::string_view entry) { return entry == "vsm" || entry == "vsm.o"; };
    if (removeFromCell(view, visitCell("circuit", cell), cell, simulatorOutput)) returnToProject();
}

void checkFloorplanCell(int view, const char *cell)
{
    openCellDirectory(view, visitCell("floorplan", cell), cell);
}

}  // namespace

void cleanLayout()
{
    if (options.e != 0) readExclusionFile();
    forEachCellOfView("layout", cleanLayoutCell);
    if (options.e == 0) unlink("exp_dat");
}

void cleanCircuit() { forEachCellOfView("circuit", cleanCircuitCell); }

void checkFloorplan() { forEachCellOfView("floorplan", checkFloorplanCell); }

}  // namespace celltidy
