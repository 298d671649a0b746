#!/usr/bin/env bash
# Builds the game and runs every test with ctest. With --sanitize, does the same in a separate
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh test

dir=build args=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUORREL_BENCH=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_SANITIZE=ON -DBUILD_TESTING=ON -DQUORREL_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
fi
cmake -S . -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir" && ctest --output-on-failure -j"$(nproc)"
