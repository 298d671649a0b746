#!/usr/bin/env bash
# Fuzzes the progress file reader with libFuzzer for a bounded time (default 60 s).
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh test
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_progress
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp progress/fuzz/seeds/* "$corpus/"
build-fuzz/fuzz_progress -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
