// Floorplan cells: the cell's area (info) and the cells it places (mc, empty
// in a leaf, so that every cell of the hierarchy can be read).
#include <vector>

#include "ddm_io.h"
#include "views.h"

namespace mkproject {

void writeFloorplanCell(const Context &context, const std::vector<CellPlan> &cells, uint32_t index)
{
    const CellPlan &plan = cells[index];
    NewCell cell(context.project, plan.name, "floorplan");

    if (!context.options.mcOnly) {
        Stream info(cell, "info");
        flpRecord201 = DmFlpRecord201{plan.box.x1, plan.box.x2, plan.box.y1, plan.box.y2};
        info.put(201);
        info.close();
    }

    Stream mc(cell, "mc");
    int number = 0;
    for (const Placement &placement : plan.placements) {
        const CellPlan &child = cells[placement.child];
        const Box box = placedBox(placement, child);
        DmFlpRecord200 &r = flpRecord200;
        r = DmFlpRecord200{};
        setName(r.name, "F" + std::to_string(++number));
        setName(r.cellName, child.name);
        r.i2 = 1, r.i4 = placement.x;
        r.i6 = 1, r.i7 = placement.y;
        r.j1 = box.x1, r.j2 = box.x2, r.j3 = box.y1, r.j4 = box.y2;
        r.xStep = placement.copies > 0 ? child.box.width() : 0;
        r.xCount = placement.copies;
        mc.put(200);
    }
    mc.close();
    cell.commit();
}

}  // namespace mkproject
