#include "hierarchy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace mkproject {

namespace {

constexpr std::array<const char *, 10> leafNames = {"inv",   "nand2", "nor2", "buf", "xor2",
                                                    "aoi21", "oai21", "mux2", "dff", "latch"};
// Cells of the I/O library that every view imports, as many as it has room for.
constexpr std::array<const char *, 4> importedNames = {"pad_in", "pad_out", "pad_vdd", "esd_clamp"};
constexpr int64_t rowHeight = 240;  // of a leaf cell
constexpr int64_t gap = 20;         // between placed instances
constexpr size_t instancesPerRow = 4;
constexpr int64_t maxExtent = 100'000'000;

std::string cellName(uint32_t index, CellKind kind)
{
    switch (kind) {
    case CellKind::leaf: return std::string(leafNames[index % leafNames.size()]) + "_" + std::to_string(index);
    case CellKind::block: return "blk_" + std::to_string(index);
    case CellKind::top:
    case CellKind::imported: break;
    }
    return "top";
}

// Places the children in rows and sets the parent's box around them.  A
// child that would reach past maxExtent goes to the origin, over the
// others, so that no box of a deep hierarchy outgrows a packed number.
void placeChildren(CellPlan &parent, const std::vector<uint32_t> &children,
                   const std::vector<CellPlan> &cells, Random &random)
{
    int64_t x = 0, y = 0, tallest = 0, right = 0, top = 0;
    size_t inRow = 0;
    for (uint32_t child : children) {
        const Box &box = cells[child].box;
        if (inRow == instancesPerRow) {
            x = 0;
            y += tallest + gap;
            tallest = 0;
            inRow = 0;
        }
        const int64_t copies = random.oneIn(6) ? random.between(1, 3) : 0;
        const bool fits = x + box.width() * (copies + 1) <= maxExtent && y + box.height() <= maxExtent;
        if (!fits) {
            parent.placements.push_back(Placement{child, -box.x1, -box.y1, 0});
            right = std::max(right, box.width());
            top = std::max(top, box.height());
            continue;
        }
        parent.placements.push_back(Placement{child, x - box.x1, y - box.y1, copies});
        x += box.width() * (copies + 1);
        right = std::max(right, x);
        top = std::max(top, y + box.height());
        x += gap;
        tallest = std::max(tallest, box.height());
        ++inRow;
    }
    parent.box = Box{0, right, 0, top};
}

// A leaf's box: one row high, 40 to 400 wide.
Box leafBox(Random &random) { return Box{0, 10 * random.between(4, 40), 0, rowHeight}; }

// The number of children of a block (low to high by default) or the top.
int64_t childCount(const HierarchyShape &shape, int64_t low, int64_t high, Random &random)
{
    if (shape.placements == 0) return random.between(low, high);
    const int64_t about = shape.placements;
    return random.between(std::max<int64_t>(1, about - 2), about + 2);
}

std::vector<uint32_t> pickChildren(int64_t count, uint32_t first, uint32_t end, Random &random)
{
    std::vector<uint32_t> children;
    for (int64_t i = 0; i < count; ++i) children.push_back(static_cast<uint32_t>(random.between(first, end - 1)));
    return children;
}

}  // namespace

std::vector<CellPlan> planHierarchy(const HierarchyShape &shape, Random &random)
{
    const uint32_t count = shape.cells;
    const uint32_t imported = count < 3 ? 0 : std::min<uint32_t>(importedNames.size(), 1 + count / 8);
    std::vector<CellPlan> cells(imported + count);
    for (uint32_t k = 0; k < imported; ++k) {
        cells[k].kind = CellKind::imported;
        cells[k].name = importedNames[k];
        cells[k].box = leafBox(random);
    }
    // Three cells in five are leaves, or one in ten when the blocks place a
    // chosen number of cells; the last cell is the top when there is room
    // for one beside a leaf.
    const uint64_t leafTenths = shape.placements == 0 ? 6 : 1;
    const uint32_t leaves =
        count < 2 ? count : std::max<uint32_t>(1, static_cast<uint32_t>(count * leafTenths / 10));
    const uint32_t lowerCells = imported + leaves;  // what the top places when there are no blocks
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = imported + i;
        CellPlan &cell = cells[at];
        cell.kind = i < leaves ? CellKind::leaf : i + 1 == count ? CellKind::top : CellKind::block;
        cell.name = cellName(i, cell.kind);
        if (cell.kind == CellKind::leaf) {
            cell.box = leafBox(random);
        } else if (cell.kind == CellKind::block) {
            placeChildren(cell, pickChildren(childCount(shape, 2, 5, random), 0, at, random), cells, random);
        } else {
            const bool blocks = at > lowerCells;
            placeChildren(cell,
                          pickChildren(childCount(shape, 3, 8, random), blocks ? lowerCells : 0,
                                       blocks ? at : lowerCells, random),
                          cells, random);
        }
    }
    return cells;
}

std::string importedCellLine(const CellPlan &cell)
{
    std::string libraryName = cell.name;
    for (char &c : libraryName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return cell.name + " " + libraryName + " ${ZYDPATH}/share/lib/celllib/io";
}

Box placedBox(const Placement &placement, const CellPlan &child)
{
    return Box{placement.x + child.box.x1, placement.x + child.box.x2, placement.y + child.box.y1,
               placement.y + child.box.y2};
}

}  // namespace mkproject
