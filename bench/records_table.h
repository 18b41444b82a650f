// The records both sides of the stream benchmarks write: tables of
// placements (layout format 2), cell records (layout format 0), shapes
// given by reals (layout format 14) and nets with nested nets (circuit
// format 102), with values like those of real designs, cycled through for
// a run.
#ifndef BENCH_RECORDS_TABLE_H
#define BENCH_RECORDS_TABLE_H

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Records written and read per benchmark iteration.
constexpr size_t recordsPerRun = 1'000'000;

struct Placement {
    std::string name;      // "inst_123"
    std::string cellName;  // "nand2"
    int64_t j1, j2, j3, j4;                  // bounding box
    int64_t i1, i2, i3, i4, i5, i6, i7;      // imported flag, transformation
    int64_t xStep, xCount, yStep, yCount;    // repetition
};

struct CellInfo {
    int64_t i1, i2, i3, i4;
};

// Layout format 14 of kind 3: six reals, microns to the nanometre (so
// that both packings of reals keep them).
struct RealShape {
    int64_t kind, i1;
    double r[6];
};

// Circuit format 102: a net, its connections as pairs (instance,
// terminal) and the nets nested in it.  The other two lists stay empty.
struct Net {
    std::string name;
    std::string text;
    std::vector<int64_t> instances, terminals;
    std::vector<Net> subs;
};

// The formats of the benchmarks.
enum Format { cellInfoFormat = 0, placementFormat = 2, realShapeFormat = 14, netFormat = 102 };

// Record k of a run.
const Placement &placement(size_t k);
const CellInfo &cellInfo(size_t k);
const RealShape &realShape(size_t k);
const Net &net(size_t k);

// The size of a file holding one run, per record.
double bytesPerRecord(const std::string &path);

// What a reader of a whole run of the format adds up with the sums
// below; it shows that every record came back whole.
uint64_t expectedSum(int format);

// The sums a reader keeps: every integer field and the first character
// of each name.
inline uint64_t addPlacement(uint64_t sum, char name, char cellName, const int64_t (&fields)[15])
{
    sum += static_cast<unsigned char>(name) + static_cast<unsigned char>(cellName);
    for (int64_t v : fields) sum += static_cast<uint64_t>(v);
    return sum;
}

inline uint64_t addCellInfo(uint64_t sum, int64_t i1, int64_t i2, int64_t i3, int64_t i4)
{
    return sum + static_cast<uint64_t>(i1) + static_cast<uint64_t>(i2) + static_cast<uint64_t>(i3) +
           static_cast<uint64_t>(i4);
}

// Reals are added as whole nanometres.
inline uint64_t addRealShape(uint64_t sum, int64_t kind, int64_t i1, const double (&r)[6])
{
    sum += static_cast<uint64_t>(kind) + static_cast<uint64_t>(i1);
    for (double x : r) sum += static_cast<uint64_t>(std::llround(x * 1000));
    return sum;
}

// A net adds its first character, its connections and its nested nets.
inline uint64_t addNetPart(uint64_t sum, char name, size_t count, const int64_t *instances,
                           const int64_t *terminals)
{
    sum += static_cast<unsigned char>(name) + count;
    for (size_t k = 0; k < count; ++k)
        sum += static_cast<uint64_t>(instances[k]) * 3 + static_cast<uint64_t>(terminals[k]);
    return sum;
}

}  // namespace bench

#endif
