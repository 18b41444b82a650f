#!/bin/sh
# Builds celltidy, treekit and mkproject, has mkproject write a sample
# design project (a few dozen cells, with the files that design tools leave
# behind) next to a small installation tree holding its process data in a
# scratch directory, and runs celltidy -V -a on the project with a summary
# of its state before and after.  Then treekit shows the tree's version and
# path and installs a patch made here into it.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh cmake make g++ libgtest-dev tar gzip
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target celltidy treekit mkproject >/dev/null
bin="$PWD/build"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/celltools-demo.XXXXXX")
project="$scratch/project"
mkdir "$scratch/install"
export ZYDPATH="$scratch/install"
printf 'NORV 4.2 (demo tree)\n' >"$ZYDPATH/Version.txt"
"$bin/tools/mkproject" -e -t -l 16 -c 8 -f 4 -s 1 "$project"

# Every file of the project as "path size", sorted by path.
listing() {
  (cd "$project" && find . -type f -printf '%P %s\n' | LC_ALL=C sort)
}

cells() {
  find "$project/$1" -mindepth 1 -maxdepth 1 -type d | wc -l
}

listing >"$scratch/before"
echo "== sample project $project"
printf '%s layout, %s circuit and %s floorplan cells; ' "$(cells layout)" "$(cells circuit)" "$(cells floorplan)"
awk '{ files++; bytes += $2 } END { printf "%d files, %d bytes\n", files, bytes }' "$scratch/before"
echo "== celltidy -V -a"
status=0
(cd "$project" && "$bin/src/celltidy/celltidy" -V -a) || status=$?
listing >"$scratch/after"

echo "== before and after"
awk -v status="$status" '
  FNR == NR { before[$1] = $2; bytesBefore += $2; next }
  { after[$1] = $2; bytesAfter += $2 }
  END {
    for (path in before) {
      split(path, part, "/")
      if (!(path in after)) {
        removed++
        if (part[1] == "circuit") circuitCells[part[2]] = 1
      } else if (part[1] == "layout" && part[3] == "info" && after[path] != before[path]) {
        rewritten++
      }
    }
    for (cell in circuitCells) circuitCleaned++
    printf "files removed:          %d\n", removed
    printf "bytes freed:            %d (%d -> %d)\n", bytesBefore - bytesAfter, bytesBefore, bytesAfter
    printf "layout cells cleaned:   %d (info rewritten to its first 195 bytes)\n", rewritten
    printf "circuit cells cleaned:  %d (vsm and vsm.o removed)\n", circuitCleaned
    printf "celltidy exit status:   %d\n", status
  }' "$scratch/before" "$scratch/after"

# treekit on the installation tree: its version and path, then a patch
# whose runme adds a file to the tree and raises the version.
treekit="$bin/src/treekit/treekit"
echo "== treekit --version"
"$treekit" --version
echo "== treekit --show-path"
"$treekit" --show-path
mkdir -p "$scratch/patch-source/patch"
printf 'Patch 4.2.1: the demo patch.\n' >"$scratch/patch-source/patch/NEWS"
cat >"$scratch/patch-source/patch/runme" <<'RUNME'
echo "runme: installing into $ZYDPATH from $(pwd)"
mkdir -p "$ZYDPATH/share/doc"
cp NEWS "$ZYDPATH/share/doc/NEWS-4.2.1"
printf 'NORV 4.2.1 (demo tree)\n' >"$ZYDPATH/Version.txt"
RUNME
tar -czf "$scratch/demo-patch.tar.gz" -C "$scratch/patch-source" patch
echo "== treekit --patch demo-patch.tar.gz (temporary directory below $scratch)"
(cd "$scratch" && ZYD_TMPDIR="$scratch" "$treekit" --patch demo-patch.tar.gz)
echo "== treekit --version"
"$treekit" --version
echo "== installation tree after the patch"
(cd "$ZYDPATH" && find . -type f | LC_ALL=C sort)
left=$(find "$scratch" -maxdepth 1 -name 'norvtmp-*' | wc -l)
echo "temporary directories left: $left"

echo "== the project stays in $scratch (remove it with rm -rf)"
exit "$status"
