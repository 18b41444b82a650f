/*
 * Runs the timed loops shared by every side: the benchmark's two arguments pick the case, the
 * side's function pointers do the work, and after the loop each benchmark reports records
 * processed and the stored run's size per record. A read benchmark first writes its run untimed,
 * then checks every read against the sum computed from the tables.
 */
#include "measure.h"

#include "records_table.h"

namespace bench {

namespace {

// Argument 0 is the format; any nonzero argument 1 selects the new packing of reals.
Case caseOf(const benchmark::State &state) { return {static_cast<int>(state.range(0)), state.range(1) != 0}; }

void countRecords(benchmark::State &state, const Side &side, Case c)
{
    // Items are iterations times records, e.g. 3 iterations give 3,000,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(recordsPerRun));
    state.counters["bytes_per_record"] = bytesPerRecord(side.runFile(c));
}

}  // namespace

void addCases(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"format", "new_reals"});
    // Five cases: only the real-shape format is run with both packings, since the others hold no
    // reals.
    b->Args({cellInfoFormat, 1})->Args({placementFormat, 1});
    b->Args({realShapeFormat, 1})->Args({realShapeFormat, 0});
    b->Args({netFormat, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void measureWrites(benchmark::State &state, const Side &side)
{
    const Case c = caseOf(state);
    for (auto _ : state) {
        if (!side.writeRun(c)) {
            state.SkipWithError("writing the run failed");
            break;
        }
    }
    countRecords(state, side, c);
}

void measureReads(benchmark::State &state, const Side &side)
{
    const Case c = caseOf(state);
    const uint64_t expected = expectedSum(c.format);
    // Written once outside the loop, so only reading is timed.
    if (!side.writeRun(c)) {
        state.SkipWithError("writing the run to read failed");
        return;
    }
    for (auto _ : state) {
        uint64_t sum = 0;
        // A failed read or wrong sum ends the loop, but the counters are still set below.
        if (!side.readRun(c, sum) || sum != expected) {
            state.SkipWithError("the run did not read back as written");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    countRecords(state, side, c);
}

}  // namespace bench
