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

    writePlacements(cell, cells, plan, 200, "F");
    cell.commit();
}

}  // namespace mkproject
