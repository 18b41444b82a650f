// The father-cell index of a view: for every cell of the view's cell list
// and every imported cell, the cells of the list that place it.  Built on
// the first father query for the view and kept, with the path of the
// project it describes, until a query names another project, a cell of
// the view is removed, or the library stops.
//
// A name may stand in the index more than once (a cell listed twice, an
// imported cell named like a listed one); lookups find the node added
// last, as if each new node were put in front of a list of them.  A hash
// of names to that node keeps the build linear in the placements.
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "ddm_internal.h"
#include "hierarchy_internal.h"

namespace {

constexpr const char *query = "_dmFatherCell";

struct FatherNode {
    std::string name;
    // Fathers in the order they were found; the query hands them out from
    // the back, most recently found first.
    std::vector<FatherNode *> fathers;
    size_t handedOut = 0;  // the cursor: fathers returned since it was reset
    // The father whose placements added to this node last: a cell placing
    // the same child again adds nothing.
    const FatherNode *lastFather = nullptr;
    bool childrenRead = false;
};

struct FatherIndex {
    std::string projectPath;
    std::deque<FatherNode> nodes;  // addresses stay put as nodes are added
    std::unordered_map<std::string_view, FatherNode *> latest;

    void add(const char *name)
    {
        FatherNode &node = nodes.emplace_back();
        node.name = name;
        latest[node.name] = &node;
    }

    FatherNode *find(const char *name) const
    {
        auto found = latest.find(name);
        return found == latest.end() ? nullptr : found->second;
    }
};

std::array<std::unique_ptr<FatherIndex>, 3> indexes;

// Whether father is in child's father list already.  Within one reading of
// father's placements lastFather says so; only a father read a second time
// (a cell listed twice) needs the list searched.
bool holds(const FatherNode &child, const FatherNode *father)
{
    if (child.lastFather == father) return true;
    if (!father->childrenRead) return false;
    for (const FatherNode *known : child.fathers)
        if (known == father) return true;
    return false;
}

// The view's imported cells: the cached list, else the file.  A view
// without impcelllist imports nothing.
bool importedCells(DmProjectKey *key, int view, const char *viewName, DmImportedCell **&imported)
{
    imported = key->importedCellLists[view];
    if (imported != nullptr) return true;
    char path[DM_MAXPATHLEN];
    struct stat status;
    if (ddm::joinPath(path, {key->path, viewName, "impcelllist"}) && stat(path, &status) != 0 && errno == ENOENT)
        return true;
    imported = _dmImportedCelllist(key, viewName);
    return imported != nullptr;
}

// Adds the fathers found in the placements of every listed cell.
bool addFathers(FatherIndex &index, DmProjectKey *key, int view, char **cells)
{
    for (char **cell = cells; *cell != nullptr; ++cell) {
        FatherNode *father = index.find(*cell);
        if (father == nullptr) {
            ddm::reportAt(7, query, *cell);
            return false;
        }
        bool read = ddm::hierarchy::readChildReferences(key, view, *cell, query, [&](const char *name) {
            FatherNode *child = index.find(name);
            if (child != nullptr && !holds(*child, father)) child->fathers.push_back(father);
            if (child != nullptr) child->lastFather = father;
            return true;
        });
        if (!read) return false;
        father->childrenRead = true;
    }
    return true;
}

// Builds the index of a view, or null after a report; a failed build
// leaves nothing behind.
std::unique_ptr<FatherIndex> buildIndex(DmProjectKey *key, int view, const char *viewName)
{
    char **cells = key->cellLists[view] != nullptr ? key->cellLists[view] : _dmCelllist(key, viewName);
    DmImportedCell **imported = nullptr;
    if (cells == nullptr || !importedCells(key, view, viewName, imported)) return nullptr;
    try {
        auto index = std::make_unique<FatherIndex>();
        index->projectPath = key->fullPath;
        for (char **cell = cells; *cell != nullptr; ++cell) index->add(*cell);
        for (DmImportedCell **cell = imported; cell != nullptr && *cell != nullptr; ++cell)
            index->add((*cell)->alias);
        if (!addFathers(*index, key, view, cells)) return nullptr;
        return index;
    } catch (const std::bad_alloc &) {
        ddm::report(19, query);
        return nullptr;
    }
}

}  // namespace

namespace ddm {

void dropFatherIndex(int view) { indexes[view].reset(); }

void dropFatherIndexes()
{
    for (auto &index : indexes) index.reset();
}

}  // namespace ddm

extern "C" char *_dmFatherCell(DmProjectKey *key, const char *cell, const char *view)
{
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, query);
        return nullptr;
    }
    const int viewIndex = dmViewIndex(view);
    if (viewIndex < 0) return nullptr;

    std::unique_ptr<FatherIndex> &index = indexes[viewIndex];
    if (index != nullptr && index->projectPath != key->fullPath) index.reset();
    if (index == nullptr) {
        index = buildIndex(key, viewIndex, view);
        if (index == nullptr) return nullptr;
    }

    FatherNode *node = cell != nullptr ? index->find(cell) : nullptr;
    if (node == nullptr) {
        ddm::reportAt(7, query, cell != nullptr ? cell : "NULL");
        return nullptr;
    }
    if (node->handedOut < node->fathers.size()) {
        FatherNode *father = node->fathers[node->fathers.size() - 1 - node->handedOut++];
        return father->name.data();
    }
    // All handed out: start again, and say so without a report.
    node->handedOut = 0;
    dmErrorNumber = 38;
    return nullptr;
}
