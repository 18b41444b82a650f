#!/bin/sh
# Builds the value-library and Base64 benchmarks in Release (-O2), runs them
# with repetitions interleaved in random order (so that a slow spell of a
# shared machine falls on both sides alike) and prints the medians with the
# ratios libval / Boost.Flyweight, libval / nlohmann/json (documents read
# or written) and libstd / GLib (above 1: ours is faster).  Rates are per CPU second.  Options are passed on to the
# benchmark program (e.g. --benchmark_repetitions=10).  BUILD_DIR chooses
# the build directory (default build-bench).
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCELLTOOLS_BENCH=ON -DCELLTOOLS_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build "$build" -j 2 --target bench_values >/dev/null
results="$build/bench_values.csv"
"$build/bench/bench_values" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$results" --benchmark_out_format=csv "$@"

echo
echo "nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load$(uptime | sed 's/.*load average//')"
# Rows are "Name[/arg][_median]"; the medians are used when there are
# repetitions, else the single runs.
awk -F, '
    NR == 1 || !/^"/ {
        for (i = 1; i <= NF; i++) {
            if ($i == "items_per_second") items = i
            if ($i == "bytes_per_second") bytes = i
        }
        next
    }
    {
        name = $1
        gsub(/"/, "", name)
        median = sub(/_median$/, "", name)
        if (name ~ /_(mean|stddev|cv)$/) next
        rate = $items != "" ? $items : $bytes
        if (median) medians[name] = rate
        else if (!(name in medians)) singles[name] = rate
    }
    END {
        for (name in singles) if (!(name in medians)) medians[name] = singles[name]
        printf "%-28s %16s %16s %8s\n", "benchmark", "ours /s", "peer /s", "ratio"
        n = split("Intern/100000 Intern/1000000 InternAndRelease/100000 InternAndRelease/1000000", terms, " ")
        for (k = 1; k <= n; k++) {
            split(terms[k], part, "/")
            ours = medians[part[1] "_Val/" part[2]]
            peer = medians[part[1] "_Flyweight/" part[2]]
            row(terms[k] " (items)", ours, peer)
        }
        row("NotationParse (documents)", medians["NotationParse_Val"], medians["NotationParse_Json"])
        row("NotationPrint (documents)", medians["NotationPrint_Val"], medians["NotationPrint_Json"])
        row("NotationPrintSorted (docs)", medians["NotationPrintSorted_Val"], medians["NotationPrint_Json"])
        row("Base64Encode (bytes)", medians["Base64Encode_Ours"], medians["Base64Encode_GLib"])
        row("Base64Decode (bytes)", medians["Base64Decode_Ours"], medians["Base64Decode_GLib"])
        row("ToTermLists (values)", medians["ToTermLists"], "")
        row("CollectHalf (values)", medians["CollectHalf"], "")
    }
    function row(label, ours, peer) {
        if (ours == "") return
        if (peer == "") printf "%-28s %16.0f %16s %8s\n", label, ours, "-", "-"
        else printf "%-28s %16.0f %16.0f %8.2f\n", label, ours, peer, ours / peer
    }' "$results"
