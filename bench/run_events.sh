#!/bin/sh
# Builds the event benchmarks in Release (-O2), runs them three times and
# prints, per case, the rate of the support library and of its peer
# (medians) with their ratio: line echo round trips per second against
# libevent with 1 and 100 clients, memory pool pieces per second against
# std::pmr::monotonic_buffer_resource.  Options are passed on to the
# benchmark program (e.g. --benchmark_filter=Echo).  BUILD_DIR chooses the
# build directory (default build-bench).
set -eu
cd "$(dirname "$0")/.."
. bench/common.sh
build_and_run bench_events "$@"

echo
machine
medians | awk '
    { rate[$1] = $2 }
    END {
        printf "%-22s %16s %16s %8s %6s\n", "case", "libstd /s", "peer /s", "ratio", "goal"
        split("StdEcho/clients:1 StdEcho/clients:100 StdMemoryPool", ours, " ")
        split("LibeventEcho/clients:1 LibeventEcho/clients:100 PmrMonotonic", peers, " ")
        split("1.0 0.6 1.0", goals, " ")
        for (i = 1; i <= 3; i++) {
            mine = rate[ours[i]]
            peer = rate[peers[i]]
            if (mine == "") continue
            if (peer == "") printf "%-22s %16.0f %16s %8s %6s\n", ours[i], mine, "-", "-", goals[i]
            else printf "%-22s %16.0f %16.0f %8.2f %6s\n", ours[i], mine, peer, mine / peer, goals[i]
        }
    }'
