#!/bin/sh
# Installs the build into a scratch prefix, moves the installed tree
# elsewhere (it must not depend on where it was installed, nor on the
# build or source tree), then builds two programs against it and runs
# them in a fresh design project:
#   - a C++ program found through find_package(celltools);
#   - a C program compiled and linked with `pkg-config --cflags --libs ddm`.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [FLAGS]
# FLAGS (e.g. the sanitizer options of the build) go to every compile and
# link of the consumers, which link the libraries built with them.
set -eu
build=$1 source=$2 cc=$3 cxx=$4 flags=${5:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/celltools-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/staged" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
mv "$scratch/staged" "$scratch/prefix"
prefix=$scratch/prefix

# What the installed tree holds.
for file in bin/celltidy bin/treekit bin/celldump include/ddm.h \
            lib/libddm.a lib/libstd.a lib/libval.a lib/cmake/celltools/celltoolsConfig.cmake \
            lib/pkgconfig/ddm.pc lib/pkgconfig/celltools-std.pc lib/pkgconfig/celltools-val.pc \
            share/man/man1/celltidy.1 share/man/man1/treekit.1 share/man/man1/celldump.1; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
# Every header of the C++ libraries' directories.
for library in libstd libval; do
  for header in "$source/src/generic/libs/$library"/*.h; do
    [ -f "$prefix/include/$library/${header##*/}" ] || fail "not installed: include/$library/${header##*/}"
  done
done
# No header of the build tree, the sources' internals or the tests.
for header in ddm_internal.h packing.h records_internal.h; do
  [ ! -e "$prefix/include/$header" ] || fail "internal header installed: $header"
done
if grep -rl -e "$source" -e "$build" "$prefix/lib/cmake" "$prefix/lib/pkgconfig"; then
  fail "the package names the source or build tree"
fi

# A design project: .dmrc and the three views, with an installation tree.
project=$scratch/project
mkdir -p "$project/layout" "$project/circuit" "$project/floorplan" "$scratch/tree"
printf '302\n1\n1.0\n4\n' >"$project/.dmrc"
export ZYDPATH="$scratch/tree"
unset CWD

# The CMake consumer.
cmake -S "$source/tests/install/cmake_consumer" -B "$scratch/cmake_consumer" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log" >&2; fail "find_package consumer: configure failed"; }
cmake --build "$scratch/cmake_consumer" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log" >&2; fail "find_package consumer: build failed"; }
(cd "$project" && "$scratch/cmake_consumer/cmake_consumer" --cell top --child leaf) >"$scratch/out" ||
  fail "find_package consumer: exit status $?"
printf 'top places leaf [0..3]\n{top,leaf,3}\n' | cmp -s - "$scratch/out" ||
  { cat "$scratch/out" >&2; fail "find_package consumer: unexpected output"; }
[ "$(cat "$project/summary.txt")" = "top places leaf [0..3]" ] || fail "find_package consumer: summary.txt"

# The pkg-config consumer, a C program.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
unset PKG_CONFIG_LIBDIR || true
ddm_flags=$(pkg-config --cflags --libs ddm) || fail "pkg-config --cflags --libs ddm failed"
# The libraries are C++: linked by clang's C driver, sanitized code needs
# the C++ parts of the sanitizers' run-time too.
c_link_flags=""
if [ -n "$flags" ] && "$cc" --version 2>/dev/null | grep -q clang; then
  c_link_flags=-fsanitize-link-c++-runtime
fi
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $flags $c_link_flags -o "$scratch/c_consumer" \
  "$source/tests/install/c_consumer.c" $ddm_flags || fail "pkg-config consumer: build failed"
(cd "$project" && "$scratch/c_consumer") >"$scratch/out" || fail "pkg-config consumer: exit status $?"
printf 'box on layer 3 from 0 to 140\nlayout cell inv\n' | cmp -s - "$scratch/out" ||
  { cat "$scratch/out" >&2; fail "pkg-config consumer: unexpected output"; }

echo "install_test: both consumers built and ran against $prefix"
