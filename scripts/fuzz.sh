#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer (address and undefined-
# behaviour sanitizers) in their own build folder, and runs each for a
# bounded time (FUZZ_SECONDS, 30 by default) from its seed corpus.
set -eu
cd "$(dirname "$0")/.."
BUILD="${FUZZ_BUILD_DIR:-build-fuzz}"
SECONDS_EACH="${FUZZ_SECONDS:-30}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAYDESK_FUZZ=ON -DPAYDESK_TESTS=OFF -DPAYDESK_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
status=0
for target in "$BUILD"/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target" _fuzz)
    work="$BUILD/corpus/$name"
    mkdir -p "$work"
    [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
    echo "== $name: ${SECONDS_EACH}s"
    if ! "$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$BUILD/$name-" -print_final_stats=1 "$work" 2>"$BUILD/$name.log"; then
        echo "fuzz target $name failed; see $BUILD/$name.log"
        tail -30 "$BUILD/$name.log"
        status=1
    else
        grep -E "stat::number_of_executed_units|Done" "$BUILD/$name.log" | tail -2
    fi
done
exit $status
