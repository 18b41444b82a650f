#!/bin/sh
# Builds the stream benchmarks in Release (-O2) and runs them RUNS times
# (default 5), each run with three interleaved repetitions of every case.
# For each case it prints the records per second of both sides (the
# median over the runs of each run's median), the ratio DDM / Protocol
# Buffers of every run, and the median of those ratios.  Options are
# passed on to the benchmark program (e.g. --benchmark_filter=format:2).
# BUILD_DIR chooses the build directory (default build-bench).
set -eu
cd "$(dirname "$0")/.."
. bench/common.sh
runs=${RUNS:-5}
build_bench bench_streams
rates=$(mktemp)
trap 'rm -f "$rates"' EXIT
run=1
while [ "$run" -le "$runs" ]; do
  echo "== run $run of $runs: $(machine)"
  run_bench bench_streams "$@" >/dev/null
  medians | sed "s/^/$run /" >>"$rates"
  run=$((run + 1))
done

echo
machine
# Lines of $rates: run, case name (DdmRead/format:2/new_reals:1), rate.
sort -k2,2 -k1,1n "$rates" | awk -v runs="$runs" '
    function median(list, n,    i, j, t, v) {
        split(list, v, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    {
        side = $2 ~ /^Ddm/ ? "ddm" : "peer"
        c = $2
        sub(/^(Ddm|Protobuf)/, "", c)
        rate[side, c, $1] = $3
        if (!(c in seen)) { seen[c] = 1; names[++n] = c }
    }
    END {
        printf "%-36s %14s %14s  %-34s %6s\n", "case", "DDM rec/s", "protobuf rec/s", "ratio of each run", "median"
        for (k = 1; k <= n; k++) {
            c = names[k]
            ddm = peer = ratios = ""
            count = 0
            for (r = 1; r <= runs; r++) {
                if ((("ddm", c, r) in rate) == 0) continue
                ddm = ddm " " rate["ddm", c, r]
                if (("peer", c, r) in rate) {
                    peer = peer " " rate["peer", c, r]
                    ratios = ratios sprintf(" %.2f", rate["ddm", c, r] / rate["peer", c, r])
                    ++count
                }
            }
            if (ddm == "") continue
            d = median(ddm, split(ddm, t, " "))
            if (count == 0) { printf "%-36s %14.0f %14s  %-34s %6s\n", c, d, "-", "-", "-"; continue }
            printf "%-36s %14.0f %14.0f  %-34s %6.2f\n", c, d, median(peer, count), substr(ratios, 2), median(ratios, count)
        }
    }'
