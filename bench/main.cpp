// bench_streams: the stream benchmarks.  Google Benchmark's own options
// apply (--benchmark_filter, --benchmark_repetitions, ...).
#include <benchmark/benchmark.h>

#include "bench_project.h"

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!bench::openProject()) {
        bench::closeProject();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::closeProject();
    return 0;
}
