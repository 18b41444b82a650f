// The timed loops of the stream benchmarks, the same for both sides: a
// side says how it writes a run of records, reads one back (adding up
// what it read) and where a run is stored.
#ifndef BENCH_MEASURE_H
#define BENCH_MEASURE_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace bench {

// A case is a format and a packing of reals (new or old): the packing
// only changes the records of formats with reals.
struct Case {
    int format;
    bool newReals;
};

struct Side {
    bool (*writeRun)(Case c);
    bool (*readRun)(Case c, uint64_t &sum);
    std::string (*runFile)(Case c);
};

// The cases of both sides, as the arguments format and new_reals.
void addCases(benchmark::internal::Benchmark *b);

// Times writing a run of the case given by the benchmark's arguments.
void measureWrites(benchmark::State &state, const Side &side);
// Writes a run once, then times reading it back; a run whose sum is not
// the table's stops the benchmark with an error.
void measureReads(benchmark::State &state, const Side &side);

}  // namespace bench

#endif
