#!/bin/sh
# Builds everything and runs every test: unit tests of the libraries and
# end-to-end tests of the programs.  Usage: tools/test.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh cmake make g++ libgtest-dev tar gzip pkgconf mandoc
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
