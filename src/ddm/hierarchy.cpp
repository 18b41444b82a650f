// The hierarchy of a view read from its cells' mc streams: the child
// references of a cell, and the root test (is the cell placed by any other
// cell of the view?).
//
// A damaged mc fails the query: read as "places nothing", a cell still
// placed by it would be found to be a root and could be removed.
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "ddm_internal.h"
#include "hierarchy_internal.h"

namespace ddm::hierarchy {

namespace {

constexpr int placementFormats[] = {2, 100, 200};
constexpr const char *viewNames[] = {"layout", "circuit", "floorplan"};

const char *placedName(int view)
{
    switch (view) {
    case DM_VIEW_CIRCUIT: return cirRecord100.cellName;
    case DM_VIEW_FLOORPLAN: return flpRecord200.cellName;
    default: return geoRecord2.cellName;
    }
}

bool exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

}  // namespace

bool readPlacements(FILE *file, DmProjectKey *key, int view, const PlacedCell &visit)
{
    // The records are read through a stream of the project, so that its
    // release settings apply; the keys live only for this reading.
    DmCellKey cellKey{};
    cellKey.project = key;
    DmStreamKey stream{};
    stream.cellKey = &cellKey;
    stream.file = file;

    const int format = placementFormats[view];
    // A record cut short is reported by the packed reader (error 15) and
    // then read as the end of the stream; the error number tells the two
    // apart, and is put back when the stream reads whole.
    const int32_t savedError = dmErrorNumber;
    dmErrorNumber = 0;
    for (;;) {
        int fields = dmGetDesignData(&stream, format);
        if (fields < 0 || (fields == 0 && dmErrorNumber == 15)) return false;
        if (fields == 0) break;
        // Format 100 allocates the record's text and lists: they are not needed.
        bool more = visit(placedName(view));
        if (format == 100) dmFreeRecordData(100);
        if (!more) break;
    }
    dmErrorNumber = savedError;
    return true;
}

bool readChildReferences(DmProjectKey *key, int view, const char *cell, const char *query,
                         const PlacedCell &visit)
{
    // The stream is read through a buffer of its own, which spares stdio
    // looking for one (a system call and an allocation per cell).
    char buffer[8192];
    char mcPath[DM_MAXPATHLEN];
    std::unique_ptr<FILE, int (*)(FILE *)> file(nullptr, std::fclose);
    // A path too long for the library's buffers cannot be opened.
    if (joinPath(mcPath, {key->path, viewNames[view], cell, "mc"})) file.reset(std::fopen(mcPath, "rb"));
    if (!file) {
        const std::string cellDirectory = std::string(key->path) + "/" + viewNames[view] + "/" + cell;
        if (view == DM_VIEW_CIRCUIT && !exists(cellDirectory + "/mc") && exists(cellDirectory + "/fterm"))
            return true;
        reportAt(26, query, (cellDirectory + "/mc").c_str());
        return false;
    }
    std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
    if (!readPlacements(file.get(), key, view, visit)) {
        reportAt(15, query, mcPath);
        return false;
    }
    return true;
}

int isRoot(DmProjectKey *key, int view, char **cells, const char *cell, const char *query)
{
    bool listed = false;
    for (char **entry = cells; *entry != nullptr; ++entry) {
        // The cell's own placements do not count: a cell that places only
        // itself is still a root.
        if (!listed && std::strcmp(*entry, cell) == 0) {
            listed = true;
            continue;
        }
        bool placed = false;
        bool read = readChildReferences(key, view, *entry, query, [&](const char *child) {
            placed = std::strcmp(child, cell) == 0;
            return !placed;
        });
        if (!read) return -1;
        if (placed) return 0;
    }
    if (listed) return 1;
    reportAt(7, query, cell);
    return -1;
}

}  // namespace ddm::hierarchy

extern "C" int _dmCellIsRoot(DmProjectKey *key, const char *cell, const char *view)
{
    constexpr const char *query = "_dmCellIsRoot";
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, "_dmCellIsRoot: project key");
        return -1;
    }
    // The view is checked before it is made part of any path.
    const int index = ddm::viewIndex(view);
    if (index < 0) {
        ddm::report(6, query);
        return -1;
    }
    if (cell == nullptr) {
        ddm::reportAt(7, query, "NULL");
        return -1;
    }
    std::unique_ptr<char *[], void (*)(char **)> cells(ddm::readCellListFile(key, view, query),
                                                       ddm::releaseCellList);
    if (!cells) return -1;
    return ddm::hierarchy::isRoot(key, index, cells.get(), cell, query);
}
