#!/bin/sh
# Replays every fuzz target's seed corpus once (no fuzzing): any crash,
# sanitizer report or leak fails the run.  Usage: fuzz/replay.sh <dir of the
# built targets>
set -eu
bin=$1
corpus=$(dirname "$0")/corpus
for target in record_readers unpack cell_lists maskdata processlist child_references \
    line_splitting base64 compact_load celldump_text notation; do
  echo "replaying $target"
  "$bin/fuzz_$target" -runs=0 "$corpus/$target"
done
