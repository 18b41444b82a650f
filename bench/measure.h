// The timed loops of the stream benchmarks, the same for both sides: a
// side says how it writes a run of records, reads one back (adding up
// what it read) and where a run is stored.
#ifndef BENCH_MEASURE_H
#define BENCH_MEASURE_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace bench {

struct Side {
    bool (*writeRun)(int format);
    bool (*readRun)(int format, uint64_t &sum);
    std::string (*runFile)(int format);
};

// Times writing a run of the format given by the benchmark's argument.
void measureWrites(benchmark::State &state, const Side &side);
// Writes a run once, then times reading it back; a run whose sum is not
// the table's stops the benchmark with an error.
void measureReads(benchmark::State &state, const Side &side);

}  // namespace bench

#endif
