// Writing the cells of the three views.
#ifndef MKPROJECT_VIEWS_H
#define MKPROJECT_VIEWS_H

#include <cstdint>
#include <string>
#include <vector>

#include "ddm.h"
#include "ddm_io.h"
#include "hierarchy.h"
#include "options.h"
#include "random.h"

namespace mkproject {

struct Context {
    const Options &options;
    DmProjectKey *project;
};

// Each view's hierarchy, and each cell's contents, is drawn from a
// generator of its own.
enum RandomStream : uint64_t {
    layoutHierarchy = 1,
    circuitHierarchy,
    floorplanHierarchy,
    layoutContents,
    circuitContents,
};

// cells[index] and the cells it places, written before it.
void writeLayoutCell(const Context &context, const std::vector<CellPlan> &cells, uint32_t index);
void writeCircuitCell(const Context &context, const std::vector<CellPlan> &cells, uint32_t index);
void writeFloorplanCell(const Context &context, const std::vector<CellPlan> &cells, uint32_t index);

// Writes the mc stream of a layout (format 2) or floorplan (format 200)
// cell: a record per placement, the instances named prefix and a number.
void writePlacements(const NewCell &cell, const std::vector<CellPlan> &cells, const CellPlan &plan, int format,
                     const char *prefix);

// The names of the files that tools leave in a layout cell, as many as asked
// for; none of them is a stream that defines the cell.
std::vector<std::string> generatedFileNames(uint32_t count);

// A leaf has inputs a, b, ..., output y and the supplies; a block one input
// per instance, an output and the supplies.
std::vector<std::string> terminalNames(const CellPlan &cell, Random &random);

}  // namespace mkproject

#endif
