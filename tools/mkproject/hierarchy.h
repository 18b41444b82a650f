// The cells of one view and how they place each other: cells imported from
// a cell library, leaf cells, blocks placing leaves, imported cells and
// lower blocks, and a top cell placing blocks.
#ifndef MKPROJECT_HIERARCHY_H
#define MKPROJECT_HIERARCHY_H

#include <cstdint>
#include <string>
#include <vector>

#include "random.h"

namespace mkproject {

struct Box {
    int64_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    int64_t width() const { return x2 - x1; }
    int64_t height() const { return y2 - y1; }
};

// One instance of a cell inside another: the child translated by (x, y),
// with `copies` further copies to its right, one child width apart.
struct Placement {
    uint32_t child = 0;
    int64_t x = 0, y = 0;
    int64_t copies = 0;
};

enum class CellKind { imported, leaf, block, top };

struct CellPlan {
    std::string name;
    CellKind kind = CellKind::leaf;
    Box box;  // of the cell's own coordinates, from (0, 0)
    std::vector<Placement> placements;
};

struct HierarchyShape {
    uint32_t cells = 0;       // of the view, imported cells not counted
    // Children of each block and of the top: about this many (from two
    // fewer to two more), with one cell in ten a leaf; 0 for the default
    // of two to five children (three to eight for the top) and three
    // leaves in five cells.
    uint32_t placements = 0;
};

// The imported cells (a few, when the view has three cells or more) and
// then the cells of the view.  A cell places only cells of lower index, so
// writing them in order writes every child before its parents; imported
// cells are not written, they are listed in the view's impcelllist.
std::vector<CellPlan> planHierarchy(const HierarchyShape &shape, Random &random);

// How cells[index] is listed in impcelllist: the name it is known by, the
// name in its library, and where the library is.
std::string importedCellLine(const CellPlan &cell);

// The bounding box of a placement in its parent, without the copies.
Box placedBox(const Placement &placement, const CellPlan &child);

}  // namespace mkproject

#endif
