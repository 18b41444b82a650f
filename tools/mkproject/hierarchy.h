// The cells of one view and how they place each other: leaf cells, blocks
// placing leaves and lower blocks, and a top cell placing blocks.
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

enum class CellKind { leaf, block, top };

struct CellPlan {
    std::string name;
    CellKind kind = CellKind::leaf;
    Box box;  // of the cell's own coordinates, from (0, 0)
    std::vector<Placement> placements;
};

// count cells; a cell places only cells of lower index, so writing them in
// order writes every child before its parents.
std::vector<CellPlan> planHierarchy(uint32_t count, Random &random);

// The bounding box of a placement in its parent, without the copies.
Box placedBox(const Placement &placement, const CellPlan &child);

}  // namespace mkproject

#endif
