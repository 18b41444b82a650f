// The father-cell index of a view: for every cell of the view's cell list
// and every imported cell, the cells of the list that place it.  Built on
// the first father query for the view and kept, with the path of the
// project it describes, until a query names another project, a cell of
// the view is removed, or the library stops.
//
// A name may stand in the index more than once (a cell listed twice, an
// imported cell named like a listed one); lookups find the node added
// last, as if each new node were put in front of a list of them.  A hash
// table of names to that node keeps the build linear in the placements.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "ddm_internal.h"
#include "hierarchy_internal.h"

namespace {

constexpr const char *query = "_dmFatherCell";
constexpr uint32_t noNode = UINT32_MAX;
constexpr size_t maxName = 255;

struct FatherNode {
    std::string name;
    // Fathers (node numbers) in the order they were found; the query hands
    // them out from the back, most recently found first.
    std::vector<uint32_t> fathers;
    size_t handedOut = 0;  // the cursor: fathers returned since it was reset
    // The father whose placements added to this node last: a cell placing
    // the same child again adds nothing.
    uint32_t lastFather = noNode;
    bool childrenRead = false;
};

// Names to the node added last under each name.  Open addressing in one
// array: a lookup for every placement touches the slot and the node, not
// a chain of separately allocated entries.  Each slot holds the high half
// of the name's hash and the node number plus one (0 for an empty slot).
class NameTable {
public:
    explicit NameTable(size_t names)
    {
        size_t size = 16;
        while (size < 2 * names) size *= 2;
        _slots.assign(size, 0);
    }

    static uint64_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

    // Where the search for a name of this hash starts.
    const uint64_t *firstSlot(uint64_t hash) const { return &_slots[hash & mask()]; }

    // The node in the first slot of a hash, which is most often the one
    // searched for; noNode when the slot is empty.
    uint32_t firstCandidate(uint64_t hash) const { return static_cast<uint32_t>(*firstSlot(hash)) - 1; }

    uint32_t find(std::string_view name, uint64_t hash, const std::vector<FatherNode> &nodes) const
    {
        for (size_t at = hash & mask();; at = (at + 1) & mask()) {
            const uint64_t slot = _slots[at];
            if (slot == 0) return noNode;
            const uint32_t node = static_cast<uint32_t>(slot) - 1;
            if ((slot >> 32) == (hash >> 32) && nodes[node].name == name) return node;
        }
    }

    // Makes name find node.  Never more names than the table was made for.
    void assign(std::string_view name, uint32_t node, const std::vector<FatherNode> &nodes)
    {
        const uint64_t hash = hashOf(name);
        for (size_t at = hash & mask();; at = (at + 1) & mask()) {
            uint64_t &slot = _slots[at];
            const bool same = slot != 0 && (slot >> 32) == (hash >> 32) &&
                              nodes[static_cast<uint32_t>(slot) - 1].name == name;
            if (slot == 0 || same) {
                slot = (hash >> 32 << 32) | (uint64_t{node} + 1);
                return;
            }
        }
    }

private:
    size_t mask() const { return _slots.size() - 1; }

    std::vector<uint64_t> _slots;
};

// The names one cell places, gathered while its mc is read.
class ChildNames {
public:
    void clear()
    {
        _text.clear();
        _ends.clear();
    }
    void add(const char *name)
    {
        _text += name;
        _ends.push_back(_text.size());
    }
    size_t size() const { return _ends.size(); }
    std::string_view operator[](size_t i) const
    {
        const size_t start = i == 0 ? 0 : _ends[i - 1];
        return std::string_view(_text).substr(start, _ends[i] - start);
    }

private:
    std::string _text;
    std::vector<size_t> _ends;
};

// Whether father is in child's father list already.  Within one reading of
// father's placements lastFather says so; only a father read a second time
// (a cell listed twice) needs the list searched.
bool holds(const FatherNode &child, uint32_t father, const FatherNode &fatherNode)
{
    if (child.lastFather == father) return true;
    if (!fatherNode.childrenRead) return false;
    return std::find(child.fathers.begin(), child.fathers.end(), father) != child.fathers.end();
}

struct FatherIndex {
    explicit FatherIndex(size_t names) : latest(names) { nodes.reserve(names); }

    // A node holds a cell name of at most 255 characters, as a placement
    // does: a longer name (an imported cell's) is cut to fit.
    void add(const char *name)
    {
        nodes.push_back(FatherNode{std::string(name, strnlen(name, maxName)), {}, 0, noNode, false});
        latest.assign(nodes.back().name, static_cast<uint32_t>(nodes.size() - 1), nodes);
    }

    FatherNode *find(std::string_view name)
    {
        uint32_t node = latest.find(name, NameTable::hashOf(name), nodes);
        return node == noNode ? nullptr : &nodes[node];
    }

    // Adds father to the father lists of the children it places, in order.
    // Every lookup waits for a slot and a node anywhere in a large index;
    // the children are taken a group at a time, and each step asks for
    // the memory of the whole group before the next step uses it, so that
    // the waits overlap.
    void addFather(uint32_t father, const ChildNames &children)
    {
        constexpr size_t group = 16;
        std::array<uint64_t, group> hashes;
        std::array<uint32_t, group> found;
        for (size_t first = 0; first < children.size(); first += group) {
            const size_t count = std::min(group, children.size() - first);
            for (size_t i = 0; i < count; ++i) {
                hashes[i] = NameTable::hashOf(children[first + i]);
                __builtin_prefetch(latest.firstSlot(hashes[i]));
            }
            for (size_t i = 0; i < count; ++i) {
                const uint32_t candidate = latest.firstCandidate(hashes[i]);
                if (candidate != noNode) __builtin_prefetch(&nodes[candidate]);
            }
            for (size_t i = 0; i < count; ++i) {
                found[i] = latest.find(children[first + i], hashes[i], nodes);
                if (found[i] == noNode) continue;
                const std::vector<uint32_t> &fathers = nodes[found[i]].fathers;
                __builtin_prefetch(fathers.data() + fathers.size(), 1);
            }
            for (size_t i = 0; i < count; ++i) {
                if (found[i] == noNode) continue;
                FatherNode &child = nodes[found[i]];
                if (!holds(child, father, nodes[father])) child.fathers.push_back(father);
                child.lastFather = father;
            }
        }
    }

    std::string projectPath;
    std::vector<FatherNode> nodes;
    NameTable latest;
};

std::array<std::unique_ptr<FatherIndex>, 3> indexes;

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
    ChildNames children;
    for (char **cell = cells; *cell != nullptr; ++cell) {
        FatherNode *fatherNode = index.find(*cell);
        if (fatherNode == nullptr) {
            ddm::reportAt(7, query, *cell);
            return false;
        }
        children.clear();
        bool read = ddm::hierarchy::readChildReferences(key, view, *cell, query, [&](const char *name) {
            children.add(name);
            return true;
        });
        if (!read) return false;
        index.addFather(static_cast<uint32_t>(fatherNode - index.nodes.data()), children);
        fatherNode->childrenRead = true;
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
    size_t names = 0;
    while (cells[names] != nullptr) ++names;
    for (DmImportedCell **cell = imported; cell != nullptr && *cell != nullptr; ++cell) ++names;
    try {
        auto index = std::make_unique<FatherIndex>(names);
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
        FatherNode &father = index->nodes[node->fathers[node->fathers.size() - 1 - node->handedOut++]];
        return father.name.data();
    }
    // All handed out: start again, and say so without a report.
    node->handedOut = 0;
    dmErrorNumber = 38;
    return nullptr;
}
