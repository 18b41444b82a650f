#!/bin/sh
# Builds celltidy, makes a sample design project and an installation tree in
# a scratch directory and runs celltidy on the project.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh cmake make g++ libgtest-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target celltidy
scratch=$(mktemp -d "${TMPDIR:-/tmp}/celltidy-demo.XXXXXX")
mkdir -p "$scratch/install" "$scratch/project"
project="$scratch/project"
printf '301\n1\n0.001\n1\n' >"$project/.dmrc"
for view in layout circuit floorplan; do
  mkdir -p "$project/$view"
  : >"$project/$view/celllist"
  for cell in inv nand2 top; do
    mkdir -p "$project/$view/$cell"
    echo "$cell" >>"$project/$view/celllist"
  done
done
echo "sample project: $project" >&2
cd "$project"
ZYDPATH="$scratch/install" "$OLDPWD/build/src/celltidy/celltidy" -V -a
