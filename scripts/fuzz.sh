#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer; runs each over its seed corpus (fuzz/corpus/)
# and its regression corpus (fuzz/regress/); then fuzzes each for a bounded
# time, all at once. A finding fails the run: its report and input are
# printed, and the input is kept in the build folder's findings/.
#
# usage: scripts/fuzz.sh [HARNESS...]    the harnesses named (linereader,
#                                        settings, import, listing, export,
#                                        kelged), else all
#        scripts/fuzz.sh --seeds         write the seed corpora again
#   KELXFER_FUZZ_SECONDS  seconds of fuzzing for each harness (default 30;
#                         0 runs the corpora only)
#   KELXFER_BUILD         build folder; the fuzzers build in $KELXFER_BUILD-fuzz
#                         (default build-fuzz)
# What a harness finds while fuzzing stays in $KELXFER_BUILD-fuzz/corpus/
# and is fuzzed on from there by the next run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/deps.sh"
kelxfer_install_deps

HARNESSES="linereader settings import listing export kelged"
BUILD=${KELXFER_BUILD:-$ROOT/build}-fuzz
SECONDS_EACH=${KELXFER_FUZZ_SECONDS:-30}
CXX_FUZZ=${KELXFER_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || echo clang++)}

echo "=== $BUILD: configure and build the fuzzers ($CXX_FUZZ)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELXFER_FUZZ=ON -DKELXFER_TESTS=OFF -DKELXFER_BENCH=OFF -DKELXFER_WERROR=ON >/dev/null
ninja -C "$BUILD" fuzzers fuzz_seeds

if [ "${1:-}" = "--seeds" ]; then
    rm -rf "$ROOT/fuzz/corpus"
    "$BUILD/fuzz/fuzz_seeds" "$ROOT/fuzz/corpus"
    echo "=== seeds written to fuzz/corpus"
    exit 0
fi
[ $# -gt 0 ] && HARNESSES="$*"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The checked-in corpora of a harness that exist.
corpora() {
    local d
    for d in "$ROOT/fuzz/corpus/$1" "$ROOT/fuzz/regress/$1"; do [ -d "$d" ] && echo "$d"; done
    return 0
}

# The input a harness failed on, printed so that a CI log holds it.
show() {
    echo "--- input $1 ($(wc -c <"$1") bytes):"
    od -A d -c "$1" | head -60
}

failed=""
echo "=== corpora"
for h in $HARNESSES; do
    # shellcheck disable=SC2046
    files=$(find $(corpora "$h") -type f | sort)
    [ -z "$files" ] && { echo "$h: no corpus"; failed="$failed $h"; continue; }
    log="$BUILD/$h-corpus.log"
    # shellcheck disable=SC2086
    if "$BUILD/fuzz/fuzz_$h" $files >"$log" 2>&1; then
        echo "$h: $(echo "$files" | wc -l) inputs pass"
    else
        echo "$h: FAILED on its corpus"
        tail -40 "$log"
        bad=$(grep -o 'Running: .*' "$log" | tail -1 | cut -d' ' -f2-)
        [ -n "$bad" ] && show "$bad"
        failed="$failed $h"
    fi
done

if [ "$SECONDS_EACH" -gt 0 ]; then
    echo "=== fuzzing each harness for $SECONDS_EACH s"
    pids=""
    for h in $HARNESSES; do
        mkdir -p "$BUILD/corpus/$h" "$BUILD/findings/$h"
        dirs="$BUILD/corpus/$h $(corpora "$h" | tr '\n' ' ')"
        dict=""
        case $h in linereader | import | listing) dict="-dict=$ROOT/fuzz/transfer.dict" ;; esac
        # shellcheck disable=SC2086
        "$BUILD/fuzz/fuzz_$h" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$BUILD/findings/$h/" -print_final_stats=1 $dict $dirs >"$BUILD/$h-fuzz.log" 2>&1 &
        pids="$pids $!"
    done
    set -- $pids
    for h in $HARNESSES; do
        pid=$1
        shift
        if wait "$pid"; then
            echo "$h: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/$h-fuzz.log" | grep -o '[0-9]*$') runs, no finding"
        else
            echo "$h: FINDING"
            sed -n '/^\*\*\* finding\|ERROR: /,$p' "$BUILD/$h-fuzz.log" | head -60
            for f in $(grep -o 'Test unit written to .*' "$BUILD/$h-fuzz.log" | cut -d' ' -f5-); do show "$f"; done
            failed="$failed $h"
        fi
    done
fi

if [ -n "$failed" ]; then
    echo "=== fuzzing FAILED:$failed (inputs kept in $BUILD/findings/; once mended, add each to fuzz/regress/HARNESS/)"
    exit 1
fi
echo "=== fuzzing found nothing"
