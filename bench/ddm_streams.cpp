// The DDM side: records written with dmPutDesignData and read with
// dmGetDesignData through streams of the benchmark cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bench_project.h"
#include "ddm.h"
#include "measure.h"
#include "records_table.h"

namespace {

using namespace bench;

const char *streamName(int format) { return format == 0 ? "cellinfo" : "placements"; }

template <size_t N>
void copyName(char (&field)[N], const std::string &name)
{
    static_assert(N > 0);
    const size_t length = std::min(name.size(), N - 1);
    std::memcpy(field, name.data(), length);
    field[length] = '\0';
}

void fill(int format, size_t k)
{
    if (format == 0) {
        const CellInfo &c = cellInfo(k);
        geoRecord0 = {c.i1, c.i2, c.i3, c.i4};
        return;
    }
    const Placement &p = placement(k);
    DmGeoRecord2 &g = geoRecord2;
    copyName(g.name, p.name);
    copyName(g.cellName, p.cellName);
    g.j1 = p.j1; g.j2 = p.j2; g.j3 = p.j3; g.j4 = p.j4;
    g.i1 = p.i1; g.i2 = p.i2; g.i3 = p.i3; g.i4 = p.i4; g.i5 = p.i5; g.i6 = p.i6; g.i7 = p.i7;
    g.xStep = p.xStep; g.xCount = p.xCount; g.yStep = p.yStep; g.yCount = p.yCount;
}

uint64_t add(int format, uint64_t sum)
{
    if (format == 0) {
        const DmGeoRecord0 &c = geoRecord0;
        return addCellInfo(sum, c.i1, c.i2, c.i3, c.i4);
    }
    const DmGeoRecord2 &g = geoRecord2;
    const int64_t fields[15] = {g.j1, g.j2, g.j3, g.j4, g.i1, g.i2, g.i3, g.i4,
                                g.i5, g.i6, g.i7, g.xStep, g.xCount, g.yStep, g.yCount};
    return addPlacement(sum, g.name[0], g.cellName[0], fields);
}

// One run: the stream written from start to end.  False after an error.
bool writeRun(int format)
{
    DmStreamKey *stream = dmOpenStream(benchCell(), streamName(format), "w");
    if (stream == nullptr) return false;
    bool ok = true;
    for (size_t k = 0; k < recordsPerRun && ok; ++k) {
        fill(format, k);
        ok = dmPutDesignData(stream, format) == 0;
    }
    return dmCloseStream(stream, DM_KEEP) == 0 && ok;
}

// One run read back; the sum of what was read, or nothing after an error
// or a stream that does not hold exactly one run.
bool readRun(int format, uint64_t &sum)
{
    DmStreamKey *stream = dmOpenStream(benchCell(), streamName(format), "r");
    if (stream == nullptr) return false;
    const int fields = format == 0 ? 4 : 17;
    bool ok = true;
    sum = 0;
    for (size_t k = 0; k < recordsPerRun && ok; ++k) {
        ok = dmGetDesignData(stream, format) == fields;
        sum = add(format, sum);
    }
    ok = ok && dmGetDesignData(stream, format) == 0;
    return dmCloseStream(stream, DM_KEEP) == 0 && ok;
}

std::string runFile(int format) { return cellFile(streamName(format)); }

constexpr Side ddm{writeRun, readRun, runFile};

void DdmWrite(benchmark::State &state) { measureWrites(state, ddm); }

void DdmRead(benchmark::State &state) { measureReads(state, ddm); }

BENCHMARK(DdmWrite)->ArgName("format")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DdmRead)->ArgName("format")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
