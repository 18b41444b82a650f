// The three view passes: layout cells lose everything but the streams that
// define them and get their info rewritten to its three cell records;
// circuit cells lose the simulator output; floorplan cells are checked.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "celltidy.h"

namespace celltidy {

namespace {

// Cell names read from exp_dat; filled once, at the start of the layout
// pass, and only with -e.
std::unordered_set<std::string> excludedCells;

constexpr size_t maxExcludedNameLength = 255;

// Name of the replacement info while it is being written.  A leftover from
// a killed run is not in the keep list, so the cleaning removes it before
// the next rewrite needs the name.
constexpr const char *newInfoName = ".info.celltidy";

constexpr int infoRecordCount = 3;

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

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
    FilePtr file(std::fopen("exp_dat", "r"));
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

// Reads the three cell records at the start of info.  False when the file
// holds fewer (it is then left as it is).
bool readInfoRecords(const char *cell, DmGeoRecord0 (&records)[infoRecordCount], struct stat &status)
{
    FilePtr in(std::fopen("info", "rb"));
    if (!in || fstat(fileno(in.get()), &status) != 0) message(MSG_CANNOT_REWRITE_INFO, cell);
    for (DmGeoRecord0 &record : records) {
        if (dmGetGeoRecord(in.get(), 0) <= 0) return false;
        record = geoRecord0;
    }
    return true;
}

// Writes the records to a new file beside info and renames it over info, so
// that an interrupt, a full disk or a failed write leaves the old info or
// the new one, never a truncated file.
void replaceInfo(const char *cell, const DmGeoRecord0 (&records)[infoRecordCount],
                 const struct stat &status)
{
    // A write-protected info stays as it is, as it would if it were
    // rewritten in place.
    int probe = open("info", O_WRONLY | O_NOCTTY);
    if (probe < 0) message(MSG_CANNOT_REWRITE_INFO, cell);
    close(probe);

    armInterruptCleanup(newInfoName);
    int fd = open(newInfoName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        disarmInterruptCleanup();  // the name is somebody else's file
        message(MSG_CANNOT_REWRITE_INFO, cell);
    }
    FILE *out = fdopen(fd, "wb");
    if (out == nullptr) {
        close(fd);
        message(MSG_CANNOT_REWRITE_INFO, cell);
    }
    if (status.st_uid != geteuid() || status.st_gid != getegid())
        (void)!fchown(fd, status.st_uid, status.st_gid);
    bool ok = fchmod(fd, status.st_mode & 07777) == 0;
    for (const DmGeoRecord0 &record : records) {
        if (!ok) break;
        geoRecord0 = record;
        ok = dmPutGeoRecord(out, 0) == 0;
    }
    ok = std::fflush(out) == 0 && ok && std::ferror(out) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(newInfoName, "info") != 0) message(MSG_CANNOT_REWRITE_INFO, cell);
    disarmInterruptCleanup();
}

void rewriteInfo(const char *cell)
{
    DmGeoRecord0 records[infoRecordCount];
    struct stat status;
    if (!readInfoRecords(cell, records, status)) return;
    replaceInfo(cell, records, status);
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
    enterDirectory(cellPath.c_str());
    while (const dirent *entry = readdir(dir.get())) {
        if (!keptInLayoutCell(entry->d_name)) removeEntry(entry->d_name);
    }
    dir.reset();
    rewriteInfo(cell);
    enterDirectory(project->path);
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
        enterDirectory(cellPath.c_str());
        while (const dirent *entry = readdir(dir.get())) {
            if (std::strcmp(entry->d_name, "vsm") == 0 || std::strcmp(entry->d_name, "vsm.o") == 0)
                removeEntry(entry->d_name);
        }
        dir.reset();
        enterDirectory(project->path);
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
