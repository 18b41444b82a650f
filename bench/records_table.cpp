/*
 * Builds four tables of 65,536 records each, from fixed seeds, once per process on first use, and
 * serves record k of a run as entry k modulo the table size, so a run of 1,000,000 records cycles
 * through a table about 15 times. expectedSum walks the same records through the same adding
 * functions the readers use, and bytesPerRecord turns a run file's size into bytes per record.
 */
#include "records_table.h"

#include <array>
#include <filesystem>
#include <random>

namespace bench {

namespace {

// Large enough that values do not repeat within a few cache lines, small
// enough to stay out of the way of the files being measured.
constexpr size_t tableSize = 1 << 16;

const std::array<const char *, 8> cellNames = {"nand2", "nor2",  "inv",  "dff_r",
                                               "mux2",  "xor2", "aoi21", "buf4"};

// The eight orientations of a placed cell as the 2x2 part of its
// transformation.
const std::array<std::array<int64_t, 4>, 8> orientations = {{
    {1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0},
    {-1, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 1, 0}, {0, -1, -1, 0},
}};

// Numbers drawn evenly from low to high, both included.
struct Uniform {
    std::mt19937_64 random;

    explicit Uniform(uint64_t seed) : random(seed) {}
    // A new distribution per call draws from low to high, both included, from the shared engine.
    int64_t operator()(int64_t low, int64_t high)
    {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    }
};

std::vector<Placement> makePlacements()
{
    // A fixed seed gives the same table in every process, so written files and sums are
    // repeatable.
    Uniform uniform(20240611);
    std::vector<Placement> table(tableSize);
    for (size_t k = 0; k < tableSize; ++k) {
        Placement &p = table[k];
        p.name = "inst_" + std::to_string(k);
        p.cellName = cellNames[static_cast<size_t>(uniform(0, cellNames.size() - 1))];
        const int64_t x = uniform(-2'000'000, 2'000'000);
        const int64_t y = uniform(-2'000'000, 2'000'000);
        const int64_t width = uniform(800, 40'000);
        const int64_t height = uniform(800, 40'000);
        const auto &m = orientations[static_cast<size_t>(uniform(0, orientations.size() - 1))];
        // The imported flag is 1 with chance one in ten.
        p.i1 = uniform(0, 9) == 0 ? 1 : 0;
        // The transformation is stored as rows (i2, i3, i4) and (i5, i6, i7): the 2x2 orientation
        // with x and y as the translation.
        p.i2 = m[0];
        p.i3 = m[1];
        p.i4 = x;
        p.i5 = m[2];
        p.i6 = m[3];
        p.i7 = y;
        // Most cells stand alone; some are arrays in one or two directions.
        p.xCount = uniform(0, 3) == 0 ? uniform(1, 63) : 0;
        p.xStep = p.xCount != 0 ? width + uniform(0, 2'000) : 0;
        p.yCount = uniform(0, 7) == 0 ? uniform(1, 15) : 0;
        // Steps in y are negative, so rows of an array go downward.
        p.yStep = p.yCount != 0 ? -(height + uniform(0, 2'000)) : 0;
        p.j1 = x;
        // The box covers all copies: x 0, width 1,000, xCount 2 and xStep 1,500 give j2 = 0 +
        // 1,000 + 3,000 = 4,000; j3 lies below y by yCount steps.
        p.j2 = x + width + p.xCount * p.xStep;
        p.j3 = y + p.yCount * p.yStep;
        p.j4 = y + height;
    }
    return table;
}

std::vector<CellInfo> makeCellInfos()
{
    Uniform uniform(20240612);
    std::vector<CellInfo> table(tableSize);
    for (CellInfo &c : table) {
        // A cell's bounding box: left, right, bottom, top.
        c.i1 = uniform(-5'000'000, 1'000'000);
        // Right always exceeds left by 1,000 to 4,000,000, and top exceeds bottom likewise.
        c.i2 = c.i1 + uniform(1'000, 4'000'000);
        c.i3 = uniform(-5'000'000, 1'000'000);
        c.i4 = c.i3 + uniform(1'000, 4'000'000);
    }
    return table;
}

const std::vector<Placement> &placements()
{
    // A function-local static is built once, thread-safely, on the first call.
    static const std::vector<Placement> table = makePlacements();
    return table;
}

const std::vector<CellInfo> &cellInfos()
{
    static const std::vector<CellInfo> table = makeCellInfos();
    return table;
}

std::vector<RealShape> makeRealShapes()
{
    Uniform uniform(20240613);
    std::vector<RealShape> table(tableSize);
    for (RealShape &s : table) {
        s.kind = 3;
        s.i1 = uniform(0, 63);  // the mask
        // A corner, a size and two more coordinates in microns; some on
        // whole microns, some at the origin, most with nanometres.
        for (double &x : s.r) {
            // One value in ten is exactly zero.
            const int64_t nanometres = uniform(0, 9) == 0 ? 0 : uniform(-2'000'000, 2'000'000);
            // One in five is cut to whole microns by integer division, truncating toward zero:
            // 1,234,567 nm gives 1234.0, otherwise 1234.567.
            x = static_cast<double>(uniform(0, 4) == 0 ? nanometres / 1000 * 1000 : nanometres) / 1000;
        }
    }
    return table;
}

Net makeNet(Uniform &uniform, const std::string &name, bool nested)
{
    Net n;
    n.name = name;
    n.text = uniform(0, 3) == 0 ? "clock" : "";
    // Top-level nets get 2 to 8 connections, nested ones 1 to 3.
    const int64_t connections = nested ? uniform(1, 3) : uniform(2, 8);
    for (int64_t k = 0; k < connections; ++k) {
        n.instances.push_back(uniform(0, 50'000));
        n.terminals.push_back(uniform(0, 11));
    }
    // Only top-level nets have nested nets, so nesting is one level deep; three in four get 1 to
    // 3, named after the parent, e.g. n5_0.
    if (!nested) {
        const int64_t subs = uniform(0, 3) == 0 ? 0 : uniform(1, 3);
        for (int64_t k = 0; k < subs; ++k) n.subs.push_back(makeNet(uniform, name + "_" + std::to_string(k), true));
    }
    return n;
}

std::vector<Net> makeNets()
{
    Uniform uniform(20240614);
    std::vector<Net> table(tableSize);
    // Nets are made in index order from one engine, so each net's values depend on all nets before
    // it.
    for (size_t k = 0; k < tableSize; ++k) table[k] = makeNet(uniform, "n" + std::to_string(k), false);
    return table;
}

const std::vector<RealShape> &realShapes()
{
    static const std::vector<RealShape> table = makeRealShapes();
    return table;
}

const std::vector<Net> &nets()
{
    static const std::vector<Net> table = makeNets();
    return table;
}

// Adds the net, then each nested net depth-first, the order readers use.
uint64_t addWholeNet(uint64_t sum, const Net &n)
{
    sum = addNetPart(sum, n.name[0], n.instances.size(), n.instances.data(), n.terminals.data());
    for (const Net &sub : n.subs) sum = addWholeNet(sum, sub);
    return sum;
}

}  // namespace

// k = 70,000 gives entry 70,000 - 65,536 = 4,464.
const Placement &placement(size_t k) { return placements()[k % tableSize]; }

const CellInfo &cellInfo(size_t k) { return cellInfos()[k % tableSize]; }

const RealShape &realShape(size_t k) { return realShapes()[k % tableSize]; }

const Net &net(size_t k) { return nets()[k % tableSize]; }

double bytesPerRecord(const std::string &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing or unreadable file gives 0; a 25,000,000-byte file gives 25.0.
    return error ? 0.0 : static_cast<double>(size) / recordsPerRun;
}

uint64_t expectedSum(int format)
{
    uint64_t sum = 0;
    for (size_t k = 0; k < recordsPerRun; ++k) {
        switch (format) {
        case cellInfoFormat: {
            const CellInfo &c = cellInfo(k);
            sum = addCellInfo(sum, c.i1, c.i2, c.i3, c.i4);
            break;
        }
        case placementFormat: {
            const Placement &p = placement(k);
            const int64_t fields[15] = {p.j1, p.j2, p.j3, p.j4, p.i1, p.i2, p.i3, p.i4,
                                        p.i5, p.i6, p.i7, p.xStep, p.xCount, p.yStep, p.yCount};
            sum = addPlacement(sum, p.name[0], p.cellName[0], fields);
            break;
        }
        case realShapeFormat: {
            const RealShape &s = realShape(k);
            sum = addRealShape(sum, s.kind, s.i1, s.r);
            break;
        }
        // Any format other than 0, 2 and 14 is summed as nets.
        default: sum = addWholeNet(sum, net(k)); break;
        }
    }
    return sum;
}

}  // namespace bench
