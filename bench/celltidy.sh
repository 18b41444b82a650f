#!/bin/sh
# Times `celltidy -a` against the same clean-up done with standard tools
# (find deleting the same entries, truncate cutting every layout info to
# 195 bytes) on generated projects of 10,000 and 100,000 layout cells, each
# with as many circuit cells.
#
# Every layout cell holds info (341 bytes), mc, box, term and six files that
# tools generated; every circuit cell mc, term, net, vsm and vsm.o.  Each
# project is generated once into a template; every timed run starts from a
# fresh copy of it (hyperfine --prepare).  Before timing, the script checks
# that both methods leave identical trees, and measures celltidy's peak
# memory with /usr/bin/time -v.
#
# Environment:
#   BENCH_DIR    where the projects go (a private directory is made inside;
#                default /tmp); it needs about 13 GB and 3.5 million inodes
#                for 100,000 cells
#   BENCH_SIZES  numbers of layout cells (default "10000 100000"); time per
#                cell is compared between the first and the last
#   BENCH_RUNS   timed runs per method (default 5 below 50,000 cells, else 3)
set -eu
cd "$(dirname "$0")/.."

tools/deps.sh cmake make g++
command -v hyperfine >/dev/null 2>&1 || tools/deps.sh hyperfine
[ -x /usr/bin/time ] || tools/deps.sh time

# GCC 12 at -O3 reports a false -Wrestrict inside std::string in the support
# library; -Werror would stop the Release build on it.
extra_flags=""
if ! ${CXX:-c++} --version 2>/dev/null | grep -qi clang; then extra_flags="-Wno-restrict"; fi
build="$PWD/build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCELLTOOLS_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$extra_flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target celltidy mkproject >/dev/null
celltidy="$build/src/celltidy/celltidy"
mkproject="$build/tools/mkproject"

work=$(mktemp -d "${BENCH_DIR:-/tmp}/celltidy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir "$work/install"
export ZYDPATH="$work/install"
project="$work/project"

# A word for sh -c: the text in single quotes.
quote() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# Every entry below the current directory: directories with a slash, files
# with their size.
tree() {
  find . -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P %s\n' | LC_ALL=C sort
}

# celltidy -a done with standard tools: in layout cells every entry but the
# ones that define the cell (is_macro too when there is no .dmxdata) is
# deleted and info cut to its three cell records; in circuit cells vsm and
# vsm.o are deleted; exp_dat goes.
standard_tools() {
  macro='! -name is_macro'
  [ -e "$1/.dmxdata" ] && macro=''
  echo "cd $(quote "$project") &&" \
    "find layout -mindepth 2 -maxdepth 2 ! -type d ! -name box ! -name info ! -name mc" \
    "! -name nor ! -name annotations ! -name term $macro -delete &&" \
    "find circuit -mindepth 2 -maxdepth 2 ! -type d \\( -name vsm -o -name vsm.o \\) -delete &&" \
    "find layout -mindepth 2 -maxdepth 2 -name info -type f -exec truncate -s 195 {} + &&" \
    "rm -f exp_dat"
}

kib() {
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"
}

summary="$work/summary"
: >"$summary"
sizes=${BENCH_SIZES:-"10000 100000"}
for cells in $sizes; do
  template="$work/template-$cells"
  echo "== $cells layout and $cells circuit cells: generating the template" >&2
  start=$(date +%s.%N)
  "$mkproject" -b -l "$cells" -c "$cells" -s 1 "$template"
  end=$(date +%s.%N)
  awk -v files="$(find "$template" -type f | wc -l)" -v start="$start" -v end="$end" \
    'BEGIN { printf "generated %d files in %.1f s\n", files, end - start }' >&2

  restore="rm -rf $(quote "$project") && cp -a $(quote "$template") $(quote "$project") && sync"
  tidy="cd $(quote "$project") && $(quote "$celltidy") -a"
  standard=$(standard_tools "$template")

  echo "== checking that both methods leave the same tree" >&2
  sh -c "$restore"
  (cd "$project" && /usr/bin/time -v -o "$work/time-$cells" "$celltidy" -a 2>"$work/stderr")
  if [ -s "$work/stderr" ]; then
    echo "celltidy -a reported:" >&2
    head -20 "$work/stderr" >&2
    exit 1
  fi
  (cd "$project" && tree) >"$work/tree-celltidy"
  sh -c "$restore"
  sh -c "$standard"
  (cd "$project" && tree) >"$work/tree-standard"
  if ! cmp -s "$work/tree-celltidy" "$work/tree-standard"; then
    echo "celltidy and the standard tools leave different trees:" >&2
    diff "$work/tree-celltidy" "$work/tree-standard" | head -20 >&2
    exit 1
  fi
  infos=$(grep -c '^layout/[^/]*/info 195$' "$work/tree-celltidy" || true)
  [ "$infos" -eq "$cells" ] || { echo "only $infos of $cells infos are 195 bytes" >&2; exit 1; }

  runs=${BENCH_RUNS:-$([ "$cells" -lt 50000 ] && echo 5 || echo 3)}
  echo "== timing, $runs runs each" >&2
  hyperfine --style basic --runs "$runs" --prepare "$restore" --export-csv "$work/times-$cells.csv" \
    -n "celltidy -a" "$tidy" -n "find + truncate" "$standard" >&2
  awk -F, -v cells="$cells" -v kib="$(kib "$work/time-$cells")" '
    NR == 2 { tidy = $2; tidyDev = $3; tidyCpu = $5 + $6 }
    NR == 3 { standard = $2; standardDev = $3; standardCpu = $5 + $6 }
    END { print cells, tidy, tidyDev, standard, standardDev, kib, tidyCpu, standardCpu }' \
    "$work/times-$cells.csv" >>"$summary"
  rm -rf "$template" "$project"
done

echo
echo "celltidy benchmark: $(nproc) cores, Linux $(uname -r); other work on the machine adds noise"
echo "(cpu: mean user + system time, which waiting for the disk and other work disturb less)"
awk '
  BEGIN {
    printf "%-24s %-22s %-22s %s\n", "cells (layout+circuit)", "celltidy -a", "find + truncate", "ratio (goal <= 1.0)"
  }
  {
    cells[NR] = $1; tidy[NR] = $2; kib[NR] = $6
    printf "%-24s %-22s %-22s %.2f %s\n", $1 " + " $1, sprintf("%.3f s +- %.3f", $2, $3),
      sprintf("%.3f s +- %.3f", $4, $5), $2 / $4, ($2 <= $4 ? "met" : "missed")
    printf "%-24s %-22s %-22s %.2f\n", "", sprintf("cpu %.3f s", $7), sprintf("cpu %.3f s", $8), $7 / $8
  }
  END {
    if (NR >= 2) {
      first = tidy[1] / (2 * cells[1]) * 1e6; last = tidy[NR] / (2 * cells[NR]) * 1e6
      printf "celltidy time per cell: %.1f us at %d, %.1f us at %d: %.2fx (goal <= 1.2x) %s\n",
        first, cells[1], last, cells[NR], last / first, (last / first <= 1.2 ? "met" : "missed")
    }
    printf "celltidy peak memory at %d cells: %.1f MiB maximum resident set size (goal <= 32 MiB) %s\n",
      cells[NR], kib[NR] / 1024, (kib[NR] <= 32 * 1024 ? "met" : "missed")
  }' "$summary"
