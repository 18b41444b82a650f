// bench_events: the event loop, line sockets and memory pool benchmarks.
// Google Benchmark's own options apply (--benchmark_filter, ...).
#include <benchmark/benchmark.h>

#include "libstd/threads.h"

int main(int argc, char **argv)
{
    libstd::initialize();  // SIGPIPE ignored, as in every program of the library
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
