// Layout cells: the info stream with its info2 and info3 parts, instances
// (mc), boxes, terminals, and the files that tools leave behind.
#include <algorithm>
#include <array>

#include "ddm_io.h"
#include "views.h"

namespace mkproject {

namespace {

// A box or terminal before it is written; a row repeats the box `copies` more times to the right,
// each `step` further along x.
struct Shape {
    std::string name;  // terminals only
    int64_t layer = 0;
    Box box;
    int64_t copies = 0, step = 0;  // along x
};

// The first six generated files take these names, in this order.
constexpr std::array<const char *, 6> toolFiles = {"fterm", "drc.log", "ext.out", "lvs.rep", "cell.gds", "nor.bak"};
// Height of the vdd and vss rails along the top and bottom edges; the annotation sits on the
// middle line of the vdd rail.
constexpr int64_t railWidth = 20;

Box unite(const Box &a, const Box &b)
{
    return Box{std::min(a.x1, b.x1), std::max(a.x2, b.x2), std::min(a.y1, b.y1), std::max(a.y2, b.y2)};
}

// The smallest box around all shapes, copies included: a box from 0 to 30 with two copies 40 apart
// reaches x2 = 30 + 2 * 40 = 110. An empty list gives the all-zero Box.
Box extent(const std::vector<Shape> &shapes)
{
    if (shapes.empty()) return Box{};
    // Starting from the first box rather than Box{} keeps (0, 0) out of the extent when no shape
    // touches it.
    Box box = shapes.front().box;
    for (const Shape &shape : shapes) {
        Box copy = shape.box;
        copy.x2 += shape.copies * shape.step;
        box = unite(box, copy);
    }
    return box;
}

// A rectangle on the grid of 10, inside the cell, at least 10 wide and high.
Box rectangleIn(const Box &cell, Random &random)
{
    // x1 and y1 lie on the grid of 10 and leave at least one grid step to the far edge: in a cell
    // from 0 to 100, x1 is one of 0, 10, ..., 90.
    const int64_t x1 = cell.x1 + 10 * random.between(0, std::max<int64_t>(0, cell.width() / 10 - 1));
    const int64_t y1 = cell.y1 + 10 * random.between(0, std::max<int64_t>(0, cell.height() / 10 - 1));
    // A width of 10 to 120 and a height of 10 to 60 before clipping to the cell edge; the max
    // below brings back the 10 minimum if clipping cut it shorter.
    const int64_t x2 = std::min(cell.x2, x1 + 10 * random.between(1, 12));
    const int64_t y2 = std::min(cell.y2, y1 + 10 * random.between(1, 6));
    return Box{x1, std::max(x2, x1 + 10), y1, std::max(y2, y1 + 10)};
}

std::vector<Shape> makeBoxes(const CellPlan &plan, Random &random)
{
    std::vector<Shape> boxes;
    // Leaves get three to eight boxes, every other kind one to four, each on a layer from 1 to 6.
    const int64_t count = plan.kind == CellKind::leaf ? random.between(3, 8) : random.between(1, 4);
    for (int64_t i = 0; i < count; ++i) {
        Shape shape{"", random.between(1, 6), rectangleIn(plan.box, random)};
        // Now and then a row of contacts: copies that stay inside the cell.
        const int64_t step = shape.box.width() + 10;
        // step leaves a gap of 10 between copies, and room counts whole steps right of the box: a
        // box from 20 to 50 in a cell ending at 200 gives step 40 and room 150 / 40 = 3. oneIn is
        // drawn only when room is positive, so changing this test shifts every later draw for the
        // cell.
        const int64_t room = (plan.box.x2 - shape.box.x2) / step;
        if (room > 0 && random.oneIn(4)) {
            shape.copies = std::min<int64_t>(room, random.between(1, 3));
            shape.step = step;
        }
        boxes.push_back(shape);
    }
    return boxes;
}

std::vector<Shape> makeTerminals(const CellPlan &plan, Random &random)
{
    std::vector<Shape> terminals;
    for (const std::string &name : terminalNames(plan, random)) {
        Box box;
        // vdd spans the full width along the top edge and vss along the bottom, both railWidth
        // high; other terminals are random rectangles cut to at most 20 by 20. Every terminal is
        // on layer 1.
        if (name == "vdd") {
            box = Box{plan.box.x1, plan.box.x2, plan.box.y2 - railWidth, plan.box.y2};
        } else if (name == "vss") {
            box = Box{plan.box.x1, plan.box.x2, plan.box.y1, plan.box.y1 + railWidth};
        } else {
            box = rectangleIn(plan.box, random);
            box.x2 = std::min(box.x2, box.x1 + 20);
            box.y2 = std::min(box.y2, box.y1 + 20);
        }
        terminals.push_back(Shape{name, 1, box});
    }
    return terminals;
}

void putInfoRecord(Stream &stream, const Box &box)
{
    // The record goes through the shared geoRecord0, set just before put is called with its format
    // number; the writers below follow the same pattern.
    geoRecord0 = DmGeoRecord0{box.x1, box.x2, box.y1, box.y2};
    stream.put(0);
}

// info begins with three cell records: the bounding box of the cell, of its
// own boxes and of its terminals.  Its info2 part counts the cell's
// contents; its info3 part holds the area that extraction covered.  The
// parts are opened by name, as the tools that add them do.
void writeInfo(const NewCell &cell, const CellPlan &plan, const std::vector<Shape> &boxes,
               const std::vector<Shape> &terminals)
{
    Stream info(cell, "info");
    putInfoRecord(info, plan.box);
    // A cell with no boxes or no terminals gets the all-zero box in that record.
    putInfoRecord(info, extent(boxes));
    putInfoRecord(info, extent(terminals));
    info.close();

    Stream info2(cell, "info2");
    // The first three values count boxes, terminals and placement records; copies in a row are not
    // counted separately.
    geoRecord13 = DmGeoRecord13{static_cast<int64_t>(boxes.size()), static_cast<int64_t>(terminals.size()),
                                static_cast<int64_t>(plan.placements.size()), 0, 1};
    info2.put(13);
    info2.close();

    Stream info3(cell, "info3");
    putInfoRecord(info3, plan.box);
    info3.close();
}

void writeBoxes(const NewCell &cell, const std::vector<Shape> &boxes)
{
    Stream stream(cell, "box");
    for (const Shape &shape : boxes) {
        geoRecord1 = DmGeoRecord1{};
        geoRecord1.i1 = shape.layer;
        geoRecord1.x1 = shape.box.x1, geoRecord1.x2 = shape.box.x2;
        geoRecord1.y1 = shape.box.y1, geoRecord1.y2 = shape.box.y2;
        // Both stay 0 for a box without a row of copies.
        geoRecord1.xStep = shape.step, geoRecord1.xCount = shape.copies;
        stream.put(1);
    }
    stream.close();
}

// The stream name is a parameter so that fterm can be written with the same records as term.
void writeTerminals(const NewCell &cell, const char *streamName, const std::vector<Shape> &terminals)
{
    Stream stream(cell, streamName);
    for (const Shape &shape : terminals) {
        geoRecord4 = DmGeoRecord4{};
        setName(geoRecord4.name, shape.name);
        geoRecord4.i1 = shape.layer;
        geoRecord4.x1 = shape.box.x1, geoRecord4.x2 = shape.box.x2;
        geoRecord4.y1 = shape.box.y1, geoRecord4.y2 = shape.box.y2;
        stream.put(4);
    }
    stream.close();
}

void writeAnnotations(const NewCell &cell, const CellPlan &plan)
{
    Stream stream(cell, "annotations");
    geoRecord22 = DmGeoRecord22{};
    geoRecord22.kind = 2;
    // The text is anchored at the cell's horizontal centre, on the middle line of the vdd rail:
    // for a cell from (0, 0) to (200, 120), at (100, 110).
    geoRecord22.r1 = static_cast<double>(plan.box.x1 + plan.box.width() / 2);
    geoRecord22.r2 = static_cast<double>(plan.box.y2 - railWidth / 2);
    geoRecord22.r5 = 0.5;
    geoRecord22.r6 = 0.5;
    setName(geoRecord22.text, std::string(cell.name()) + " of the sample design");
    stream.put(22);
    stream.close();
}

// A log or report: a few lines naming the tool file and the cell.
void writeToolOutput(const NewCell &cell, const std::string &name, Random &random)
{
    Stream stream(cell, name.c_str());
    // Four to twenty-four lines numbered from 1, each drawing its own value from the cell's
    // generator.
    const int64_t lines = random.between(4, 24);
    for (int64_t i = 1; i <= lines; ++i)
        stream.print(name + ": " + cell.name() + ": item " + std::to_string(i) + " of " + std::to_string(lines) +
                     ", value " + std::to_string(random.between(0, 999999)) + "\n");
    stream.close();
}

}  // namespace

void writePlacements(const NewCell &cell, const std::vector<CellPlan> &cells, const CellPlan &plan, int format,
                     const char *prefix)
{
    Stream mc(cell, "mc");
    // Floorplan records go through flpRecord200, all others through geoRecord2; the fields set
    // below are the same for both.
    DmGeoRecord2 &r = format == 200 ? flpRecord200 : geoRecord2;
    int number = 0;
    for (const Placement &placement : plan.placements) {
        const CellPlan &child = cells[placement.child];
        const Box box = placedBox(placement, child);
        r = DmGeoRecord2{};
        // Instance names number the placements from 1 in order: I1, I2, ...
        setName(r.name, prefix + std::to_string(++number));
        setName(r.cellName, child.name);
        // Whether the child is imported; the transformation is the identity
        // moved to (x, y).
        r.i1 = child.kind == CellKind::imported ? 1 : 0;
        r.i2 = 1, r.i3 = 0, r.i4 = placement.x;
        r.i5 = 0, r.i6 = 1, r.i7 = placement.y;
        // j1 to j4 cover the first instance only; a child 40 wide placed at x = 100 with two
        // copies gets xStep 40 and xCount 2, so its instances start at 100, 140 and 180.
        r.j1 = box.x1, r.j2 = box.x2, r.j3 = box.y1, r.j4 = box.y2;
        r.xStep = placement.copies > 0 ? child.box.width() : 0;
        r.xCount = placement.copies;
        mc.put(format);
    }
    mc.close();
}

std::vector<std::string> generatedFileNames(uint32_t count)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(i < toolFiles.size() ? std::string(toolFiles[i]) : "gen" + std::to_string(i + 1) + ".tmp");
    return names;
}

void writeLayoutCell(const Context &context, const std::vector<CellPlan> &cells, uint32_t index)
{
    const CellPlan &plan = cells[index];
    // Seeded by the cell index, so a cell's contents do not change when other cells are added or
    // written in another order.
    Random random(context.options.seed, layoutContents, index);
    NewCell cell(context.project, plan.name, "layout");
    // With -m the cell holds only mc, and no box or terminal is drawn.
    if (context.options.mcOnly) {
        writePlacements(cell, cells, plan, 2, "I");
        cell.commit();
        return;
    }
    // Boxes are drawn before terminals, then is_macro, then the tool files; reordering these calls
    // changes the contents for a given seed.
    const std::vector<Shape> boxes = makeBoxes(plan, random);
    const std::vector<Shape> terminals = makeTerminals(plan, random);

    writeInfo(cell, plan, boxes, terminals);
    writePlacements(cell, cells, plan, 2, "I");
    writeBoxes(cell, boxes);
    writeTerminals(cell, "term", terminals);
    // -b leaves out annotations and is_macro, so every cell has only the fixed benchmark streams.
    if (!context.options.bench) {
        if (plan.kind != CellKind::leaf) writeAnnotations(cell, plan);
        if (plan.kind == CellKind::leaf && random.oneIn(3)) emptyStream(cell, "is_macro");
    }
    // -b always writes the six named files, whatever -g says.
    const uint32_t generated = context.options.bench ? 6 : context.options.generatedFiles;
    for (const std::string &name : generatedFileNames(generated)) {
        // fterm holds the terminals of the flattened cell, in term's records.
        if (name == "fterm")
            writeTerminals(cell, "fterm", terminals);
        else
            writeToolOutput(cell, name, random);
    }
    cell.commit();
}

std::vector<std::string> terminalNames(const CellPlan &cell, Random &random)
{
    std::vector<std::string> names;
    // Only leaves draw from the generator here: one to three inputs, so a leaf with two inputs
    // gets a, b, y, vdd, vss.
    if (cell.kind == CellKind::leaf) {
        const int64_t inputs = random.between(1, 3);
        for (int64_t i = 0; i < inputs; ++i) names.push_back(std::string(1, static_cast<char>('a' + i)));
        names.push_back("y");
    } else {
        // One input per placement record, copies not counted: three placements give in0, in1, in2,
        // out, vdd, vss.
        for (size_t i = 0; i < cell.placements.size(); ++i) names.push_back("in" + std::to_string(i));
        names.push_back("out");
    }
    names.push_back("vdd");
    names.push_back("vss");
    return names;
}

}  // namespace mkproject
