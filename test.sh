#!/usr/bin/env bash
# Builds the game and runs every test with ctest (in build-test/). With --sanitize, does the same
# in a separate AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/). Extra arguments
# go to ctest, e.g. ./test.sh -LE e2e for everything but the real-window suite. With --tsan, the
# threaded suites alone under ThreadSanitizer (build-tsan/).
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh test

preset=test
if [ "${1:-}" = "--sanitize" ]; then
  preset=asan
  shift
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
fi
if [ "${1:-}" = "--tsan" ]; then
  # ThreadSanitizer over the suites whose code runs threads of its own: the sound cues' worker
  # and the tick timer. Any race fails the suite.
  shift
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  cmake --preset tsan >/dev/null
  cmake --build build-tsan -j"$(nproc)" --target test_sound test_timer
  cd build-tsan && exec ctest --output-on-failure -j"$(nproc)" -R '^(test_sound|test_timer)$' "$@"
fi
dir=build-$preset
cmake --preset "$preset" >/dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir" && ctest --output-on-failure -j"$(nproc)" "$@"
