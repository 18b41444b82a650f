// Cells: views, name rules, existence tests, the cell key table, check-out
// and check-in, and removal of directory trees.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ddm_internal.h"

namespace {

constexpr const char *viewNames[] = {"layout", "circuit", "floorplan"};

constexpr size_t cellTableStep = 2048;
std::vector<DmCellKey *> cellKeys;

void releaseCellKey(DmCellKey *key)
{
    DmCellKey *last = cellKeys.back();
    cellKeys[key->index] = last;
    last->index = key->index;
    cellKeys.pop_back();
    dmStrFree(key->cell);
    dmStrFree(key->auxText);
    dmStrFree(key->view);
    delete key;
}

bool isDirectoryAlias(std::string_view name) { return name.empty() || name == "." || name == ".."; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The rule of one character at position i under the current release.
bool isNameCharacter(char c, size_t i)
{
    if (ddm::release <= 100) return isLetter(c) || (i > 0 && (isDigit(c) || c == '_'));
    return c >= 32 && c <= 126 && c != '/';
}

// Applies the project's release and checks a cell name the way the
// existence test and check-out do: a name that had to be cut is an error
// too, since it would name another cell.  Returns false after a report.
bool checkCellName(DmProjectKey *key, const char *cell)
{
    dmApplyRelease(key);
    if (cell == nullptr) {
        ddm::report(22, "NULL");
        return false;
    }
    std::string name(cell);
    int result = dmCheckName(name.data());
    if (result == 1) ddm::report(22, cell);
    return result == 0;
}

// Removes everything inside the directory open as fd (which it takes
// over), depth first; path names it in reports.  Every step goes through
// the descriptor of the directory it works in, never through a path: a
// subdirectory swapped for a symbolic link while the walk runs is removed
// as a link, so the walk cannot be led out of the tree.  False after a
// report.
bool removeContents(int fd, const std::string &path)
{
    std::unique_ptr<DIR, int (*)(DIR *)> dir(fdopendir(fd), closedir);
    if (!dir) {
        close(fd);
        ddm::reportAt(1, "_dmRmDir: opendir", path.c_str());
        return false;
    }
    while (const dirent *entry = readdir(dir.get())) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat status;
        if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            ddm::reportAt(1, "_dmRmDir: stat", path.c_str());
            return false;
        }
        if (!S_ISDIR(status.st_mode)) {
            unlinkat(fd, name, 0);  // a failure shows as a failed rmdir
            continue;
        }
        const std::string child = path + "/" + name;
        const int childFd = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            unlinkat(fd, name, 0);  // no longer a directory: removed itself
            continue;
        }
        if (childFd < 0) {
            ddm::reportAt(1, "_dmRmDir: opendir", child.c_str());
            return false;
        }
        if (!removeContents(childFd, child)) return false;
        if (unlinkat(fd, name, AT_REMOVEDIR) != 0) {
            ddm::reportAt(1, "_dmRmDir: rmdir", child.c_str());
            return false;
        }
    }
    return true;
}

// Appends the new cell's name to the view's celllist.
void registerCell(DmCellKey *key)
{
    char path[DM_MAXPATHLEN];
    FILE *file = nullptr;
    if (ddm::joinPath(path, {key->project->path, key->view, "celllist"})) file = std::fopen(path, "a");
    bool written = file != nullptr && std::fprintf(file, "%s\n", key->cell) > 0;
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) dmFatal("dmCheckIn: cannot update celllist for cell: %s", key->cell, nullptr);
}

}  // namespace

namespace ddm {

int viewIndex(const char *view)
{
    if (view != nullptr) {
        for (int i = 0; i < 3; ++i)
            if (std::strcmp(view, viewNames[i]) == 0) return i;
    }
    return -1;
}

bool isValidCellKey(const DmCellKey *key)
{
    // Searched by address so that a released key is never read.
    if (key == nullptr) return false;
    for (const DmCellKey *open : cellKeys)
        if (open == key) return cellKeys[key->index] == key;
    return false;
}

bool cellPath(std::span<char> buffer, const DmCellKey *key)
{
    return joinPath(buffer, {key->project->path, key->view, key->cell});
}

void abandonAllCellKeys()
{
    while (!cellKeys.empty()) {
        DmCellKey *key = cellKeys.back();
        // A key whose new directory cannot be removed is still dropped:
        // the library is stopping.
        if (dmCheckIn(key, DM_ABANDON) != 0) releaseCellKey(key);
    }
}

}  // namespace ddm

extern "C" {

int dmViewIndex(const char *view)
{
    int index = ddm::viewIndex(view);
    if (index < 0) ddm::report(6, view != nullptr ? view : "NULL");
    return index;
}

int dmCheckName(char *name)
{
    if (ddm::maxNameLength >= 256) {
        ddm::report(2, "NULL");
        return -1;
    }
    if (name == nullptr) {
        ddm::report(22, "NULL");
        return -1;
    }
    const size_t longest = static_cast<size_t>(ddm::maxNameLength);
    if (ddm::release <= 100 && name[0] == '\0') {
        ddm::report(22, name);
        return -1;
    }
    size_t i = 0;
    for (; name[i] != '\0' && i < longest; ++i) {
        if (!isNameCharacter(name[i], i)) {
            ddm::report(22, name);
            return -1;
        }
    }
    if (name[i] == '\0') return 0;
    name[longest] = '\0';
    return 1;
}

int dmCellExists(DmProjectKey *key, const char *cell, const char *view)
{
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, "dmCellExists");
        return -1;
    }
    if (!checkCellName(key, cell) || dmViewIndex(view) < 0) return -1;
    char path[DM_MAXPATHLEN];
    if (!ddm::joinPath(path, {key->path, view, cell})) {
        ddm::report(1, "dmCellExists");
        return -1;
    }
    if (ddm::isDirectory(path)) return 1;
    dmErrorNumber = 7;
    return 0;
}

int dmViewExists(DmProjectKey *key, const char *view)
{
    if (dmViewIndex(view) < 0) return -1;
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, "dmViewExists");
        return -1;
    }
    // A path that does not fit says nothing of the view: it is an error,
    // not a missing view.
    char path[DM_MAXPATHLEN];
    if (!ddm::joinPath(path, {key->path, view})) {
        ddm::report(1, "dmViewExists");
        return -1;
    }
    if (ddm::isDirectory(path)) return 1;
    dmErrorNumber = 23;
    return 0;
}

DmCellKey *_dmMk_cellkey(void)
{
    if (cellKeys.size() == cellKeys.capacity()) {
        try {
            cellKeys.reserve(cellKeys.capacity() + cellTableStep);
        } catch (const std::bad_alloc &) {
            dmFatal("_dmMk_cellkey: too many open cells", nullptr, nullptr);
        }
    }
    auto *key = new (std::nothrow) DmCellKey{};
    if (key == nullptr) dmFatal("_dmMk_cellkey: cannot alloc key", nullptr, nullptr);
    key->index = static_cast<int32_t>(cellKeys.size());
    cellKeys.push_back(key);
    return key;
}

int dmCheckCellKey(DmCellKey *key)
{
    if (ddm::isValidCellKey(key)) return 0;
    dmErrorNumber = 8;
    return -1;
}

int dmCellIsCheckedOut(DmProjectKey *key, const char *cell, const char *view)
{
    if (cell == nullptr || view == nullptr) return 0;
    for (const DmCellKey *open : cellKeys) {
        // Keys made by _dmMk_cellkey may not be filled in yet.
        if (open->project == key && open->cell != nullptr && open->view != nullptr &&
            std::strcmp(open->cell, cell) == 0 &&
            std::strcmp(open->view, view) == 0) {
            dmErrorNumber = 9;
            return -1;
        }
    }
    return 0;
}

DmCellKey *dmCheckOut(DmProjectKey *key, const char *cell, const char *view, uint32_t mode)
{
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, "dmCheckOut");
        return nullptr;
    }
    if ((mode & ~uint32_t{DM_READ_ONLY | DM_NEW_CELL}) != 0 ||
        mode == (DM_READ_ONLY | DM_NEW_CELL)) {
        ddm::report(3, "dmCheckOut");
        return nullptr;
    }
    if (dmViewIndex(view) < 0 || !checkCellName(key, cell)) return nullptr;
    // These name the view or the project, not a cell of the view.
    if (isDirectoryAlias(cell)) {
        ddm::reportAt(22, "dmCheckOut", cell);
        return nullptr;
    }
    if (dmCellIsCheckedOut(key, cell, view) != 0) {
        dmReportAt("dmCheckOut", cell);
        return nullptr;
    }

    char path[DM_MAXPATHLEN];
    bool fits = ddm::joinPath(path, {key->path, view, cell});
    bool exists = fits && ddm::isDirectory(path);
    if ((mode & DM_NEW_CELL) != 0) {
        if (exists) {
            ddm::reportAt(12, "dmCheckOut", cell);
            return nullptr;
        }
        if (!fits || mkdir(path, 0777) != 0) {
            ddm::reportAt(1, "dmCheckOut: mkdir", fits ? path : cell);
            return nullptr;
        }
    } else if (!exists) {
        ddm::reportAt(7, "dmCheckOut", cell);
        return nullptr;
    }

    DmCellKey *cellKey = _dmMk_cellkey();
    cellKey->project = key;
    cellKey->cell = dmStrDup(cell);
    cellKey->view = dmStrDup(view);
    cellKey->mode = mode;
    if (cellKey->cell == nullptr || cellKey->view == nullptr)
        dmFatal("_dmMk_cellkey: cannot alloc key", nullptr, nullptr);
    return cellKey;
}

int dmCheckIn(DmCellKey *key, int mode)
{
    if (!ddm::isValidCellKey(key)) {
        ddm::report(8, "dmCheckIn");
        return -1;
    }
    // A bad mode is refused before anything is closed or removed.
    if (mode < DM_KEEP || mode > DM_ABANDON) {
        ddm::report(3, "dmCheckIn");
        return -1;
    }
    dmCloseCellStreams(key, mode);

    const bool isNew = (key->mode & DM_NEW_CELL) != 0;
    if (mode == DM_ABANDON) {
        if (isNew) {
            char path[DM_MAXPATHLEN];
            if (!ddm::cellPath(path, key)) {
                ddm::report(1, "dmCheckIn");
                return -1;
            }
            if (_dmRmDir(key->project, path) != 0) return -1;
        }
        releaseCellKey(key);
        return 0;
    }
    if (isNew) registerCell(key);
    if (mode == DM_RELEASE)
        releaseCellKey(key);
    else
        key->mode &= ~uint32_t{DM_NEW_CELL};
    return 0;
}

int _dmRmDir(DmProjectKey *, const char *path)
{
    // O_NOFOLLOW: a path that is itself a symbolic link is not descended
    // into, so nothing outside the tree is ever removed.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ddm::reportAt(1, "_dmRmDir: opendir", path);
        return -1;
    }
    if (!removeContents(fd, path)) return -1;
    if (rmdir(path) != 0) {
        ddm::reportAt(1, "_dmRmDir: rmdir", path);
        return -1;
    }
    return 0;
}

}  // extern "C"
