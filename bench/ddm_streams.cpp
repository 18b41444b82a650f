// The DDM side: records written with dmPutDesignData and read with
// dmGetDesignData through streams of the benchmark cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench_project.h"
#include "ddm.h"
#include "measure.h"
#include "records_table.h"

namespace {

using namespace bench;

const char *streamName(int format)
{
    switch (format) {
    case cellInfoFormat: return "cellinfo";
    case placementFormat: return "placements";
    case realShapeFormat: return "shapes";
    default: return "nets";
    }
}

const char *viewOf(int format) { return format == netFormat ? "circuit" : "layout"; }

template <size_t N>
void copyName(char (&field)[N], const std::string &name)
{
    static_assert(N > 0);
    const size_t length = std::min(name.size(), N - 1);
    std::memcpy(field, name.data(), length);
    field[length] = '\0';
}

// A net of the table as the record of format 102, pointing into the
// table and into subs, which holds the nested nets.  Only the fields that
// nets of the table use are set: the others are 0 from the start of the
// run and stay so, as protobuf's side reuses its messages.
void fillNet(const Net &n, DmCirRecord102 &r, std::vector<DmCirRecord102> &subs)
{
    copyName(r.name, n.name);
    r.text = const_cast<char *>(n.text.c_str());
    r.count1 = static_cast<int64_t>(n.instances.size());
    r.list1a = const_cast<int64_t *>(n.instances.data());
    r.list1b = const_cast<int64_t *>(n.terminals.data());
    // Grown, never shrunk: an element once made keeps its zeros.
    if (subs.size() < n.subs.size()) subs.resize(n.subs.size());
    std::vector<DmCirRecord102> none;
    for (size_t k = 0; k < n.subs.size(); ++k) fillNet(n.subs[k], subs[k], none);
    r.subCount = static_cast<int64_t>(n.subs.size());
    r.subs = n.subs.empty() ? nullptr : subs.data();
}

void fill(int format, size_t k, std::vector<DmCirRecord102> &subs)
{
    switch (format) {
    case cellInfoFormat: {
        const CellInfo &c = cellInfo(k);
        geoRecord0 = {c.i1, c.i2, c.i3, c.i4};
        return;
    }
    case placementFormat: {
        const Placement &p = placement(k);
        DmGeoRecord2 &g = geoRecord2;
        copyName(g.name, p.name);
        copyName(g.cellName, p.cellName);
        g.j1 = p.j1; g.j2 = p.j2; g.j3 = p.j3; g.j4 = p.j4;
        g.i1 = p.i1; g.i2 = p.i2; g.i3 = p.i3; g.i4 = p.i4; g.i5 = p.i5; g.i6 = p.i6; g.i7 = p.i7;
        g.xStep = p.xStep; g.xCount = p.xCount; g.yStep = p.yStep; g.yCount = p.yCount;
        return;
    }
    case realShapeFormat: {
        const RealShape &s = realShape(k);
        geoRecord14 = {s.kind, s.i1, s.r[0], s.r[1], s.r[2], s.r[3], s.r[4], s.r[5]};
        return;
    }
    default: fillNet(net(k), cirRecord102, subs); return;
    }
}

uint64_t addNet(uint64_t sum, const DmCirRecord102 &r)
{
    sum = addNetPart(sum, r.name[0], static_cast<size_t>(r.count1), r.list1a, r.list1b);
    for (int64_t k = 0; k < r.subCount; ++k) sum = addNet(sum, r.subs[k]);
    return sum;
}

uint64_t add(int format, uint64_t sum)
{
    switch (format) {
    case cellInfoFormat: {
        const DmGeoRecord0 &c = geoRecord0;
        return addCellInfo(sum, c.i1, c.i2, c.i3, c.i4);
    }
    case placementFormat: {
        const DmGeoRecord2 &g = geoRecord2;
        const int64_t fields[15] = {g.j1, g.j2, g.j3, g.j4, g.i1, g.i2, g.i3, g.i4,
                                    g.i5, g.i6, g.i7, g.xStep, g.xCount, g.yStep, g.yCount};
        return addPlacement(sum, g.name[0], g.cellName[0], fields);
    }
    case realShapeFormat: {
        const DmGeoRecord14 &g = geoRecord14;
        const double r[6] = {g.r1, g.r2, g.r3, g.r4, g.r5, g.r6};
        return addRealShape(sum, g.kind, g.i1, r);
    }
    default: return addNet(sum, cirRecord102);
    }
}

// The fields a successful read of the format reports.
int fieldsRead(int format)
{
    switch (format) {
    case cellInfoFormat: return 4;
    case placementFormat: return 17;
    case realShapeFormat: return 8;
    default: return 1;
    }
}

DmStreamKey *open(Case c, const char *mode)
{
    return dmOpenStream(benchCell(viewOf(c.format), c.newReals), streamName(c.format), mode);
}

// One run: the stream written from start to end.  False after an error.
bool writeRun(Case c)
{
    DmStreamKey *stream = open(c, "w");
    if (stream == nullptr) return false;
    std::vector<DmCirRecord102> subs;
    cirRecord102 = DmCirRecord102{};
    bool ok = true;
    for (size_t k = 0; k < recordsPerRun && ok; ++k) {
        fill(c.format, k, subs);
        ok = dmPutDesignData(stream, c.format) == 0;
    }
    // The record buffer of the nets pointed into the table.
    cirRecord102 = DmCirRecord102{};
    return dmCloseStream(stream, DM_KEEP) == 0 && ok;
}

// One run read back; the sum of what was read, or nothing after an error
// or a stream that does not hold exactly one run.  What a read of a
// circuit record allocates is released after adding it up.
bool readRun(Case c, uint64_t &sum)
{
    DmStreamKey *stream = open(c, "r");
    if (stream == nullptr) return false;
    const int fields = fieldsRead(c.format);
    bool ok = true;
    sum = 0;
    for (size_t k = 0; k < recordsPerRun && ok; ++k) {
        ok = dmGetDesignData(stream, c.format) == fields;
        if (ok) sum = add(c.format, sum);
        dmFreeRecordData(c.format);
    }
    ok = ok && dmGetDesignData(stream, c.format) == 0;
    return dmCloseStream(stream, DM_KEEP) == 0 && ok;
}

std::string runFile(Case c) { return cellFile(streamName(c.format), viewOf(c.format), c.newReals); }

constexpr Side ddm{writeRun, readRun, runFile};

void DdmWrite(benchmark::State &state) { measureWrites(state, ddm); }

void DdmRead(benchmark::State &state) { measureReads(state, ddm); }

BENCHMARK(DdmWrite)->Apply(addCases);
BENCHMARK(DdmRead)->Apply(addCases);

}  // namespace
