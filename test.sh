#!/usr/bin/env bash
# Builds the game and runs every test with ctest (in build-test/). With --sanitize, does the same
# in a separate AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/). Extra arguments
# go to ctest, e.g. ./test.sh -LE e2e for everything but the real-window suite.
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh test

preset=test
if [ "${1:-}" = "--sanitize" ]; then
  preset=asan
  shift
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
fi
dir=build-$preset
cmake --preset "$preset" >/dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir" && ctest --output-on-failure -j"$(nproc)" "$@"
