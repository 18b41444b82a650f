#!/bin/sh
# Times the hierarchy queries of the DDM on generated projects of 20,000 and
# 200,000 layout cells in which every block places about ten cells, side by
# side (bench_hierarchy): reading every cell's mc stream once (the floor),
# building the father-cell index, the root test of a leaf and that of the
# top cell; then compares the time per cell, elapsed and CPU, between the
# smallest and the largest project.
#
# Each project holds its hierarchy alone (mkproject -m: one mc stream per
# cell), about 8 KiB of disk per cell; it is generated into a private
# directory and removed at the end.
#
# Environment:
#   BENCH_DIR     where the projects go (default /tmp)
#   BENCH_SIZES   numbers of layout cells (default "20000 200000")
#   BENCH_ROUNDS  measured rounds per project (default 5)
set -eu
cd "$(dirname "$0")/.."

tools/deps.sh cmake make g++ libbenchmark-dev

# GCC 12 at -O3 reports a false -Wrestrict inside std::string in the support
# library; -Werror would stop the Release build on it.
extra_flags=""
if ! ${CXX:-c++} --version 2>/dev/null | grep -qi clang; then extra_flags="-Wno-restrict"; fi
build="$PWD/build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCELLTOOLS_TESTS=OFF -DCELLTOOLS_BENCH=ON \
  -DCMAKE_CXX_FLAGS="$extra_flags" >/dev/null
cmake --build "$build" -j 2 --target bench_hierarchy mkproject >/dev/null

work=$(mktemp -d "${BENCH_DIR:-/tmp}/hierarchy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir "$work/install"
export ZYDPATH="$work/install"

sizes=${BENCH_SIZES:-"20000 200000"}
echo "machine: nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); load: $(uptime | sed 's/.*load average: //')"
for cells in $sizes; do
  project="$work/p$cells"
  start=$(date +%s)
  "$build/tools/mkproject" -m -p 11 -l "$cells" -c 0 -f 0 -r 302 "$project"
  echo "== $cells cells (generated in $(( $(date +%s) - start )) s, $(du -sh "$project" | cut -f1))"
  "$build/bench/bench_hierarchy" "$project" layout "${BENCH_ROUNDS:-5}" | tee "$work/result$cells"
  rm -rf "$project"
done

# Time per cell of each measurement: the largest project against the smallest.
first=$(echo "$sizes" | awk '{ print $1 }')
last=$(echo "$sizes" | awk '{ print $NF }')
if [ "$first" != "$last" ]; then
  echo "== time per cell, $last cells against $first cells"
  awk -v small="$work/result$first" -v large="$work/result$last" '
    function load(file, elapsed, cpu,    line, f) {
      while ((getline line < file) > 0) {
        split(line, f, " ")
        if (f[1] ~ /^(read|index|leaf|root)$/) { elapsed[f[1]] = f[3]; cpu[f[1]] = f[6] }
      }
    }
    BEGIN {
      load(small, se, sc)
      load(large, le, lc)
      printf "%-6s %12s %12s %8s %12s %12s %8s\n", "what", "elapsed us", "elapsed us", "ratio", "cpu us", "cpu us", "ratio"
      split("read index leaf root", names, " ")
      for (i = 1; i <= 4; i++) {
        n = names[i]
        printf "%-6s %12.3f %12.3f %8.2f %12.3f %12.3f %8.2f\n", n, se[n], le[n], le[n] / se[n], sc[n], lc[n], lc[n] / sc[n]
      }
    }'
fi
echo "load after: $(uptime | sed 's/.*load average: //')"
