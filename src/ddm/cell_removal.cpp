// Removal of a cell from a view: its entry in the view's celllist and its
// directory.
//
// Safety: the names "", "." and ".." name no cell (as a cell they would
// be the view directory or the project), so they are refused before any
// path is built.  celllist is never truncated in place: the new list is
// written to a new file of the view directory, checked to the last byte on
// disk, and renamed over the old one, so a full disk or a kill leaves
// either the old list or the new one.  The cell's directory goes only
// after its entry is gone.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ddm_internal.h"
#include "hierarchy_internal.h"

namespace {

constexpr const char *context = "_dmRmCell";

bool isTraversalName(const char *cell)
{
    return std::strcmp(cell, "") == 0 || std::strcmp(cell, ".") == 0 || std::strcmp(cell, "..") == 0;
}

bool isVersion(const char *version)
{
    for (const char *known : {"actual", "working", "backup", "derived"})
        if (version != nullptr && std::strcmp(version, known) == 0) return true;
    return false;
}

// Writes every name of cells but the first occurrence of cell to out, one
// a line, and makes it durable.  False when any of it fails.
bool writeCellList(FILE *out, char **cells, const char *cell)
{
    bool skipped = false;
    for (char **entry = cells; *entry != nullptr; ++entry) {
        if (!skipped && std::strcmp(*entry, cell) == 0) {
            skipped = true;
            continue;
        }
        if (std::fputs(*entry, out) == EOF || std::fputc('\n', out) == EOF) return false;
    }
    return std::fflush(out) == 0 && fsync(fileno(out)) == 0;
}

// Replaces the view's celllist by cells without the first occurrence of
// cell.  False after a report (error 26 with the celllist path); the old
// list is then untouched and no new file is left behind.
bool rewriteCellList(const DmProjectKey *key, const char *view, char **cells, const char *cell)
{
    char listPath[DM_MAXPATHLEN];
    char newPath[DM_MAXPATHLEN];
    if (!ddm::joinPath(listPath, {key->path, view, "celllist"}) ||
        !ddm::joinPath(newPath, {key->path, view, "celllist.XXXXXX"})) {
        ddm::reportAt(26, context, listPath[0] != '\0' ? listPath : view);
        return false;
    }
    // Created exclusively, under a name no other file has.
    int fd = mkostemp(newPath, O_CLOEXEC);
    if (fd < 0) {
        ddm::reportAt(26, context, listPath);
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> out(fdopen(fd, "w"), std::fclose);
    if (!out) close(fd);

    // The new list keeps the permissions of the old one.
    struct stat status;
    bool written = out && stat(listPath, &status) == 0 && fchmod(fd, status.st_mode & 07777) == 0 &&
                   writeCellList(out.get(), cells, cell);
    if (out && std::fclose(out.release()) != 0) written = false;
    if (!written || rename(newPath, listPath) != 0) {
        unlink(newPath);
        ddm::reportAt(26, context, listPath);
        return false;
    }
    return true;
}

// Removes what the view directory holds under the cell's name.
int removeCellEntry(DmProjectKey *key, const char *view, const char *cell)
{
    char path[DM_MAXPATHLEN];
    struct stat status;
    if (!ddm::joinPath(path, {key->path, view, cell}) || lstat(path, &status) != 0) {
        ddm::reportAt(1, "_dmRmCell: stat", path[0] != '\0' ? path : cell);
        return -1;
    }
    if (S_ISDIR(status.st_mode)) return _dmRmDir(key, path);
    if (unlink(path) != 0) {
        ddm::reportAt(1, "_dmRmCell: unlink", path);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" {

int _dmRmCell(DmProjectKey *key, const char *cell, const char *version, const char *, const char *view,
              int force)
{
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, "_dmRmCell: project key");
        return -1;
    }
    if (cell == nullptr || isTraversalName(cell)) {
        ddm::report(22, cell != nullptr ? cell : "NULL");
        return -1;
    }
    int exists = dmCellExists(key, cell, view);
    if (exists < 0) return -1;
    if (exists == 0) {
        ddm::reportAt(7, context, cell);
        return -1;
    }
    if (dmCellIsCheckedOut(key, cell, view) != 0) {
        dmReportAt(context, cell);
        return -1;
    }
    if (!isVersion(version)) {
        ddm::reportAt(3, context, version != nullptr ? version : "NULL");
        return -1;
    }
    if ((key->mode & 2) == 0) {
        ddm::report(4, context);
        return -1;
    }

    const int index = ddm::viewIndex(view);
    std::unique_ptr<char *[], void (*)(char **)> cells(ddm::readCellListFile(key, view, context),
                                                       ddm::releaseCellList);
    if (!cells) return -1;
    if (!force) {
        int root = ddm::hierarchy::isRoot(key, index, cells.get(), cell, context);
        if (root < 0) return -1;
        if (root == 0) {
            ddm::reportAt(37, context, cell);
            return -1;
        }
    }
    if (!rewriteCellList(key, view, cells.get(), cell)) return -1;
    // What was learnt of the view's cells is out of date now.
    ddm::dropFatherIndex(index);
    ddm::retireCachedCellList(key, index);
    return removeCellEntry(key, view, cell);
}

int dmRemoveCell(DmProjectKey *key, const char *cell, const char *version, const char *reserved,
                 const char *view)
{
    return _dmRmCell(key, cell, version, reserved, view, 0);
}

}  // extern "C"
