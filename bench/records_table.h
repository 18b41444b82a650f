// The records both sides of the stream benchmarks write: a table of
// placements (layout format 2) and cell records (layout format 0) with
// values like those of real layouts, cycled through for a run.
#ifndef BENCH_RECORDS_TABLE_H
#define BENCH_RECORDS_TABLE_H

#include <cstddef>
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

// Record k of a run.
const Placement &placement(size_t k);
const CellInfo &cellInfo(size_t k);

// The size of a file holding one run, per record.
double bytesPerRecord(const std::string &path);

// What a reader of a whole run adds up with the sums below; it shows
// that every record came back whole.
uint64_t expectedPlacementSum();
uint64_t expectedCellInfoSum();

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

}  // namespace bench

#endif
