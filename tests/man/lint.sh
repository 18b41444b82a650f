#!/bin/sh
# Checks the manual pages given as arguments with every formatter that is
# installed: mandoc -Tlint (warnings and worse) and groff -ww (all
# warnings).  Any message fails the check; with neither formatter it is
# skipped (exit status 77).
set -u
checked=0 failed=0
for page in "$@"; do
  if command -v mandoc >/dev/null 2>&1; then
    checked=1
    if ! out=$(mandoc -Tlint -Wwarning "$page" 2>&1) || [ -n "$out" ]; then
      printf 'mandoc: %s\n%s\n' "$page" "$out" >&2
      failed=1
    fi
  fi
  if command -v groff >/dev/null 2>&1; then
    checked=1
    if ! out=$(groff -ww -man -Tutf8 -z "$page" 2>&1) || [ -n "$out" ]; then
      printf 'groff: %s\n%s\n' "$page" "$out" >&2
      failed=1
    fi
  fi
done
if [ "$checked" -eq 0 ]; then
  echo "neither mandoc nor groff is installed: manual pages not checked" >&2
  exit 77
fi
exit "$failed"
