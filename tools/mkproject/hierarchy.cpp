#include "hierarchy.h"

#include <algorithm>
#include <array>

namespace mkproject {

namespace {

constexpr std::array<const char *, 10> leafNames = {"inv",   "nand2", "nor2", "buf", "xor2",
                                                    "aoi21", "oai21", "mux2", "dff", "latch"};
constexpr int64_t rowHeight = 240;  // of a leaf cell
constexpr int64_t gap = 20;         // between placed instances
constexpr size_t instancesPerRow = 4;

std::string cellName(uint32_t index, CellKind kind)
{
    switch (kind) {
    case CellKind::leaf: return std::string(leafNames[index % leafNames.size()]) + "_" + std::to_string(index);
    case CellKind::block: return "blk_" + std::to_string(index);
    case CellKind::top: break;
    }
    return "top";
}

// Places the children in rows and sets the parent's box around them.
void placeChildren(CellPlan &parent, const std::vector<uint32_t> &children,
                   const std::vector<CellPlan> &cells, Random &random)
{
    int64_t x = 0, y = 0, tallest = 0, width = 0;
    size_t inRow = 0;
    for (uint32_t child : children) {
        const Box &box = cells[child].box;
        if (inRow == instancesPerRow) {
            x = 0;
            y += tallest + gap;
            tallest = 0;
            inRow = 0;
        }
        Placement placement{child, x - box.x1, y - box.y1, random.oneIn(6) ? random.between(1, 3) : 0};
        parent.placements.push_back(placement);
        x += box.width() * (placement.copies + 1);
        width = std::max(width, x);
        x += gap;
        tallest = std::max(tallest, box.height());
        ++inRow;
    }
    parent.box = Box{0, width, 0, y + tallest};
}

std::vector<uint32_t> pickChildren(int64_t count, uint32_t first, uint32_t end, Random &random)
{
    std::vector<uint32_t> children;
    for (int64_t i = 0; i < count; ++i) children.push_back(static_cast<uint32_t>(random.between(first, end - 1)));
    return children;
}

}  // namespace

std::vector<CellPlan> planHierarchy(uint32_t count, Random &random)
{
    std::vector<CellPlan> cells(count);
    // Three in five cells are leaves; the last cell is the top when there is
    // room for one beside a leaf.
    const uint32_t leaves = count < 2 ? count : std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{count} * 3 / 5));
    for (uint32_t i = 0; i < count; ++i) {
        CellPlan &cell = cells[i];
        cell.kind = i < leaves ? CellKind::leaf : i + 1 == count ? CellKind::top : CellKind::block;
        cell.name = cellName(i, cell.kind);
        if (cell.kind == CellKind::leaf) {
            cell.box = Box{0, 10 * random.between(4, 40), 0, rowHeight};
        } else if (cell.kind == CellKind::block) {
            placeChildren(cell, pickChildren(random.between(2, 5), 0, i, random), cells, random);
        } else {
            const bool blocks = i > leaves;
            placeChildren(cell, pickChildren(random.between(3, 8), blocks ? leaves : 0, blocks ? i : leaves, random),
                          cells, random);
        }
    }
    return cells;
}

Box placedBox(const Placement &placement, const CellPlan &child)
{
    return Box{placement.x + child.box.x1, placement.x + child.box.x2, placement.y + child.box.y1,
               placement.y + child.box.y2};
}

}  // namespace mkproject
