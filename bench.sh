#!/usr/bin/env bash
# Runs every benchmark and prints the tables: tick timing and CPU beside a busy-polling
# reference (idle and loaded), frame cost, start-up time and peak memory in a real X server.
#   ./bench.sh            full run (about three minutes)
#   QUORREL_BENCH_SCALE=0.2 ./bench.sh   a quick look
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORREL_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" --target quorrel bench_timer bench_frame >/dev/null
export SDL_AUDIODRIVER=dummy

echo "## Tick timer (offscreen; error = spacing - interval, in ms)"
QT_QPA_PLATFORM=offscreen build/bench_timer 2>/dev/null

echo
echo "## Frame cost (offscreen, Google Benchmark)"
QT_QPA_PLATFORM=offscreen build/bench_frame --benchmark_format=console 2>/dev/null | grep -E "median|Benchmark"

# A private X server with a window manager for the real-window figures.
work=$(mktemp -d)
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
trap 'kill $x_pid ${wm_pid:-} ${game_pid:-} 2>/dev/null; rm -rf "$work"' EXIT
read -r -t 10 display <&3
export DISPLAY=":$display"
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1.5

echo
echo "## Start-up: process start to first exposed window (Xvfb + openbox)"
(cd build && QUORREL_STARTUP_PROBE=1 ./quorrel >/dev/null 2>&1) || true  # warm the caches once
times=()
for _ in $(seq 9); do
  t0=$(date +%s%N)
  shown=$(cd build && QUORREL_STARTUP_PROBE=1 ./quorrel 2>/dev/null | awk '/^exposed/ { print $2 }')
  times+=($(( (shown - t0) / 1000 )))
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.1f ms (min %.1f, max %.1f, %d runs)\n", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }'

echo
echo "## Peak memory during a minute of play (a new game whenever one ends)"
(cd build && exec ./quorrel) >/dev/null 2>&1 &
game_pid=$!
sleep 1
win=$(xdotool search --onlyvisible --name '^Quorrel\(' | head -1)
xdotool windowactivate --sync "$win" 2>/dev/null || true
seconds=${QUORREL_RSS_SECONDS:-60}
end=$(( $(date +%s) + seconds ))
while [ "$(date +%s)" -lt "$end" ]; do
  xdotool key --clearmodifiers alt+g; sleep 0.1; xdotool key n
  xdotool keydown Right; sleep 0.6; xdotool keyup Right; sleep 1
done
grep -E 'VmHWM|VmRSS' /proc/$game_pid/status | tr -s ' \t' ' '
