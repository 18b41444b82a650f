#!/bin/sh
# Builds the stream benchmarks in Release (-O2), runs them three times and
# prints the records per second of each case (medians) with the ratios
# DDM / Protocol Buffers.  The repetitions of all cases are interleaved in
# random order, so that a slow spell of a shared machine falls on both
# sides alike.  Options are passed on to the benchmark program
# (e.g. --benchmark_filter=format:2).  BUILD_DIR chooses the build
# directory (default build-bench).
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCELLTOOLS_BENCH=ON -DCELLTOOLS_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build "$build" -j 2 --target bench_streams >/dev/null
results="$build/bench_streams.csv"
"$build/bench/bench_streams" --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$results" --benchmark_out_format=csv "$@"

echo
echo "nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
# Rows are "Side+Op/format:N/real_time[_median]"; the medians are used
# when there are repetitions, else the single runs.
awk -F, '
    NR == 1 || !/^"/ {
        for (i = 1; i <= NF; i++) if ($i == "items_per_second") column = i
        next
    }
    {
        name = $1
        gsub(/"/, "", name)
        median = sub(/_median$/, "", name)
        if (name ~ /_(mean|stddev|cv)$/) next
        split(name, part, "/")
        key = part[1] "/" part[2]
        if (median) medians[key] = $column
        else if (!(key in medians)) singles[key] = $column
    }
    END {
        for (key in singles) if (!(key in medians)) medians[key] = singles[key]
        printf "%-10s %-9s %16s %16s %8s\n", "operation", "format", "DDM rec/s", "protobuf rec/s", "ratio"
        split("Write Read", ops, " ")
        split("0 2", formats, " ")
        for (o = 1; o <= 2; o++) for (f = 1; f <= 2; f++) {
            ddm = medians["Ddm" ops[o] "/format:" formats[f]]
            peer = medians["Protobuf" ops[o] "/format:" formats[f]]
            if (ddm == "") continue
            if (peer == "") printf "%-10s %-9s %16.0f %16s %8s\n", ops[o], formats[f], ddm, "-", "-"
            else printf "%-10s %-9s %16.0f %16.0f %8.2f\n", ops[o], formats[f], ddm, peer, ddm / peer
        }
    }' "$results"
