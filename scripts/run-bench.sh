#!/bin/sh
# Runs every benchmark program of the build and prints their reports.
set -eu
BUILD_DIR="${1:-build}"
status=0
for b in "$BUILD_DIR"/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_min_time=0.2 || status=1
done
exit $status
