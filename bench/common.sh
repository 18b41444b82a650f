# Shared by the run_*.sh scripts, which source it from the repository root.
#
# build_and_run TARGET [options]: builds the benchmark program TARGET in
# Release (-O2) in $BUILD_DIR (default build-bench), runs it three times
# with the repetitions of all cases interleaved in random order, so that a
# slow spell of a shared machine falls on every case alike, and leaves the
# results in the CSV file named by $results.  Options go to the program.
#
# machine: prints a line on the processors and the load.
#
# medians: prints, for every case of $results, its name (without the
# /real_time suffix) and its items per second: the median when there are
# repetitions, else the single run.

build_and_run() {
  target=$1
  shift
  build=${BUILD_DIR:-build-bench}
  cmake -S . -B "$build" -DCELLTOOLS_BENCH=ON -DCELLTOOLS_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  cmake --build "$build" -j 2 --target "$target" >/dev/null
  results="$build/$target.csv"
  "$build/bench/$target" --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
      --benchmark_out="$results" --benchmark_out_format=csv "$@"
}

machine() {
  echo "nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
}

medians() {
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
          sub(/\/real_time$/, "", name)
          if (median) medians[name] = $column
          else if (!(name in medians)) singles[name] = $column
      }
      END {
          for (name in singles) if (!(name in medians)) medians[name] = singles[name]
          for (name in medians) print name, medians[name]
      }' "$results"
}
