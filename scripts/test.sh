#!/usr/bin/env bash
# Builds kelxfer and runs every test (unit, screen, process and tmux
# end-to-end tests) twice: in a normal build, and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; runs the unit and screen
# tests once more in a build with ThreadSanitizer (the export and kelged
# share their work among threads); then builds the fuzz targets and runs
# them over their corpora and for a short time each (scripts/fuzz.sh).
#
# usage: scripts/test.sh   (KELXFER_BUILD names the build folder, default build/, and
#                           with it $BUILD-asan and $BUILD-tsan;
#                           KELXFER_FUZZ_SECONDS the fuzzing time of each target, default 30)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/deps.sh"
kelxfer_install_deps

JOBS=$(nproc 2>/dev/null || echo 2)
BUILD=${KELXFER_BUILD:-$ROOT/build}  # and $BUILD-asan
run() {
    local build=$1
    shift
    echo "=== $build: configure and build"
    cmake -S "$ROOT" -B "$build" -G Ninja "$@" >/dev/null || return 1
    ninja -C "$build" || return 1
    echo "=== $build: tests"
    (cd "$build" && ctest --output-on-failure -j "$JOBS" --timeout 600) || return 1
}

# Both builds run even when the first fails, so that one run shows everything.
failed=""
# Warnings fail the build here, so that no warning lands.
run "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELXFER_SANITIZE=OFF -DKELXFER_WERROR=ON || failed="$failed normal"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    run "$BUILD-asan" -DCMAKE_BUILD_TYPE=Debug -DKELXFER_SANITIZE=ON -DKELXFER_WERROR=ON || failed="$failed sanitizer"
# The test program alone: its tests run the threaded export and kelged
# side by side with one-thread runs of the same work.
tsan() {
    local build=$BUILD-tsan
    echo "=== $build: configure and build"
    cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELXFER_TSAN=ON -DKELXFER_WERROR=ON \
        -DKELXFER_BENCH=OFF -DKELXFER_FUZZ=OFF >/dev/null || return 1
    ninja -C "$build" || return 1
    echo "=== $build: unit and screen tests"
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} "$build/tests/kelxfer_tests" --gtest_brief=1 || return 1
}
tsan || failed="$failed thread-sanitizer"
KELXFER_BUILD="$BUILD" bash "$ROOT/scripts/fuzz.sh" || failed="$failed fuzz"
if [ -n "$failed" ]; then
    echo "=== tests FAILED in the build(s):$failed"
    exit 1
fi
echo "=== all tests passed in the three builds, and fuzzing found nothing"
