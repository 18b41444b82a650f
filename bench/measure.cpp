#include "measure.h"

#include "records_table.h"

namespace bench {

namespace {

void countRecords(benchmark::State &state, const Side &side, int format)
{
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(recordsPerRun));
    state.counters["bytes_per_record"] = bytesPerRecord(side.runFile(format));
}

}  // namespace

void measureWrites(benchmark::State &state, const Side &side)
{
    const int format = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!side.writeRun(format)) {
            state.SkipWithError("writing the run failed");
            break;
        }
    }
    countRecords(state, side, format);
}

void measureReads(benchmark::State &state, const Side &side)
{
    const int format = static_cast<int>(state.range(0));
    const uint64_t expected = format == 0 ? expectedCellInfoSum() : expectedPlacementSum();
    if (!side.writeRun(format)) {
        state.SkipWithError("writing the run to read failed");
        return;
    }
    for (auto _ : state) {
        uint64_t sum = 0;
        if (!side.readRun(format, sum) || sum != expected) {
            state.SkipWithError("the run did not read back as written");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    countRecords(state, side, format);
}

}  // namespace bench
