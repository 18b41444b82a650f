#!/bin/sh
# Builds the command-execution benchmarks in Release (-O2), runs them three
# times and prints, per measure, the rate of the support library and of the
# plain system calls (medians) with their ratios:
#   latency    time per `true` run by execute_command / by posix_spawn +
#              waitpid                                        (goal <= 1.3)
#   throughput bytes per second of 256 MiB of output through
#              execute_command / through a plain read loop    (goal >= 0.8)
# Options are passed on to the benchmark program.  BUILD_DIR chooses the
# build directory (default build-bench).
set -eu
cd "$(dirname "$0")/.."
. bench/common.sh
build_and_run bench_exec "$@"

echo
machine
medians | awk '
    { rate[$1] = $2 }
    END {
        printf "%-12s %18s %18s %8s %6s\n", "measure", "libstd", "peer", "ratio", "goal"
        mine = rate["SpawnExecuteCommand"]; peer = rate["SpawnPosixSpawn"]
        if (mine != "" && peer != "")
            printf "%-12s %15.0f us %15.0f us %8.2f %6s\n", "latency",
                1e6 / mine, 1e6 / peer, peer / mine, "<= 1.3"
        mine = rate["StreamExecuteCommand"]; peer = rate["StreamReadLoop"]
        if (mine != "" && peer != "")
            printf "%-12s %12.0f MiB/s %12.0f MiB/s %8.2f %6s\n", "throughput",
                mine / 1048576, peer / 1048576, mine / peer, ">= 0.8"
    }'
