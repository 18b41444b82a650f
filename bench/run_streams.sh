#!/bin/sh
# Builds the stream benchmarks in Release (-O2), runs them three times and
# prints the records per second of each case (medians) with the ratios
# DDM / Protocol Buffers.  Options are passed on to the benchmark program
# (e.g. --benchmark_filter=format:2).  BUILD_DIR chooses the build
# directory (default build-bench).
set -eu
cd "$(dirname "$0")/.."
. bench/common.sh
build_and_run bench_streams "$@"

echo
machine
medians | awk '
    { rate[$1] = $2 }
    END {
        printf "%-10s %-9s %16s %16s %8s\n", "operation", "format", "DDM rec/s", "protobuf rec/s", "ratio"
        split("Write Read", ops, " ")
        split("0 2", formats, " ")
        for (o = 1; o <= 2; o++) for (f = 1; f <= 2; f++) {
            ddm = rate["Ddm" ops[o] "/format:" formats[f]]
            peer = rate["Protobuf" ops[o] "/format:" formats[f]]
            if (ddm == "") continue
            if (peer == "") printf "%-10s %-9s %16.0f %16s %8s\n", ops[o], formats[f], ddm, "-", "-"
            else printf "%-10s %-9s %16.0f %16.0f %8.2f\n", ops[o], formats[f], ddm, peer, ddm / peer
        }
    }'
