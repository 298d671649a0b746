#!/usr/bin/env bash
# Runs every benchmark and prints the tables: tick timing and CPU beside a busy-polling
# reference (idle and loaded), frame cost, start-up time and peak memory in a real X server,
# and the desktop cost (the game's, the X server's and a private sound server's CPU,
# wake-ups, cue latency) of a level-1 game.
#   ./bench.sh            full run (about five and a half minutes)
#   ./bench.sh --peers    the same, with three other worm games of the Debian archive in the
#                         desktop-cost table (installs them; about seven minutes)
#   QUORREL_BENCH_SCALE=0.2 ./bench.sh   a quick look (QUORREL_DESKTOP_SECONDS=5 shortens
#                         each desktop-cost row, 20 s by default)
set -euo pipefail
cd "$(dirname "$0")"
peers=0
[ "${1:-}" = "--peers" ] && peers=1
./install-deps.sh test
# The other worm games are only for the comparison, and PipeWire (the sound server of a Debian
# 12 desktop) only for a second cue-latency figure; nothing of them is used by the game.
extra_pkgs=(pipewire pipewire-pulse wireplumber dbus-daemon)
[ $peers = 1 ] && extra_pkgs+=(gnome-nibbles ksnakeduel nsnake xterm)
missing=()
for p in "${extra_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
  "${as_root[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
cmake --preset bench >/dev/null
cmake --build build-bench -j"$(nproc)" --target quorrel bench_timer bench_frame bench_desktop >/dev/null
export SDL_AUDIODRIVER=dummy

echo "## Tick timer (offscreen; error = spacing - interval, in ms)"
timer_out=$(QT_QPA_PLATFORM=offscreen build-bench/bench_timer 2>/dev/null)
echo "$timer_out"
busy_cpu=$(echo "$timer_out" | sed -n 's/.*busy-poll \([0-9.]*\)%, ratio.*/\1/p')

echo
echo "## Frame cost (offscreen, Google Benchmark)"
QT_QPA_PLATFORM=offscreen build-bench/bench_frame --benchmark_format=console 2>/dev/null | grep -E "median|Benchmark"

# A private X server with a window manager for the real-window figures.
work=$(mktemp -d)
source tests/xsession.sh
trap 'kill ${game_pid:-} ${pa_pid:-} ${peer_pid:-} 2>/dev/null; xsession_stop; wait 2>/dev/null; rm -rf "$work" 2>/dev/null || true' EXIT
xsession_start 1280x1024
x_pid=$xsession_x_pid

echo
echo "## Start-up: process start to first exposed window (Xvfb + openbox)"
(cd build-bench && QUORREL_STARTUP_PROBE=1 ./quorrel >/dev/null 2>&1) || true  # warm the caches once
times=()
for _ in $(seq 9); do
  t0=$(date +%s%N)
  shown=$(cd build-bench && QUORREL_STARTUP_PROBE=1 ./quorrel 2>/dev/null | awk '/^exposed/ { print $2 }')
  times+=($(( (shown - t0) / 1000 )))
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.1f ms (min %.1f, max %.1f, %d runs)\n", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }'

echo
echo "## Peak memory during a minute of play (a new game whenever one ends)"
(cd build-bench && exec ./quorrel) >/dev/null 2>&1 &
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
kill $game_pid; wait $game_pid 2>/dev/null || true; game_pid=""

echo
echo "## Desktop cost at level 1 (Xvfb + openbox, private PulseAudio with a null sink)"
# The sound server of its own, in its own runtime folder, as a desktop session would have it.
export XDG_RUNTIME_DIR="$work/runtime" PULSE_RUNTIME_PATH="$work/runtime/pulse"
export PULSE_STATE_PATH="$work/pulse-state" PULSE_SERVER="unix:$work/runtime/pulse/native"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$PULSE_RUNTIME_PATH/native" \
  -L "module-null-sink sink_name=bench" >"$work/pulse.log" 2>&1 &
pa_pid=${!}
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
unset SDL_AUDIODRIVER  # the game finds the sound server as on a desktop

# CPU in ns and voluntary context switches, summed over every thread of a process.
counters() {
  local ns=0 vol=0 t
  for t in /proc/"$1"/task/[0-9]*; do
    [ -e "$t/schedstat" ] || continue
    read -r run _ < "$t/schedstat" 2>/dev/null || continue
    ns=$((ns + run))
    vol=$((vol + $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null || echo 0)))
  done
  echo "$ns $vol"
}
# Per-thread lines for the game: name, CPU %, voluntary switches per second.
threads() {
  local t run
  for t in /proc/"$1"/task/[0-9]*; do
    read -r run _ < "$t/schedstat" 2>/dev/null || continue
    echo "${t##*/} $(tr ' ' '_' < "$t/comm") $run $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")"
  done
}
seconds=${QUORREL_DESKTOP_SECONDS:-20}
rows=()
# measure NAME PID [note]: the process, the X server and the sound server over `seconds`.
measure() {
  local name=$1 pid=$2 note=${3:-}
  sleep 3  # past start-up
  local g0 x0 p0 g1 x1 p1 t0 t1
  threads "$pid" > "$work/threads0"
  g0=$(counters "$pid") x0=$(counters $x_pid) p0=$(counters $pa_pid) t0=$(date +%s%N)
  sleep "$seconds"
  g1=$(counters "$pid") x1=$(counters $x_pid) p1=$(counters $pa_pid) t1=$(date +%s%N)
  threads "$pid" > "$work/threads1"
  local streams; streams=$(pactl list short sink-inputs | wc -l)
  rows+=("$(awk -v n="$name" -v g0="$g0" -v g1="$g1" -v x0="$x0" -v x1="$x1" -v p0="$p0" -v p1="$p1" \
    -v w=$(( t1 - t0 )) -v s="$streams" -v note="$note" 'BEGIN {
      split(g0, a, " "); split(g1, b, " "); split(x0, c, " "); split(x1, d, " "); split(p0, e, " "); split(p1, f, " ")
      printf "| %s | %.3f | %.3f | %.3f | %.1f | %d | %s |", n, 100 * (b[1] - a[1]) / w, 100 * (d[1] - c[1]) / w,
        100 * (f[1] - e[1]) / w, (b[2] - a[2]) / (w / 1e9), s, note }')")
  last_game_cpu=$(awk -v a="${g0%% *}" -v b="${g1%% *}" -v w=$(( t1 - t0 )) 'BEGIN { print 100 * (b - a) / w }')
}
per_thread() {
  join <(sort "$work/threads0") <(sort "$work/threads1") |
    awk -v s="$seconds" '{ printf "  %-16s CPU %.3f%%, %.1f wake-ups/s\n", $2, 100 * ($6 - $3) / (s * 1e9), ($7 - $4) / s }'
}

(cd build-bench && exec ./bench_desktop cues bench.monitor) 2>/dev/null > "$work/cues" || true
cue_line="PulseAudio null sink: $(cat "$work/cues")"
# The same through PipeWire with a null sink, in a session bus and runtime folder of its own.
pw_cues() {
  local rt="$work/pw-runtime"
  mkdir -p "$rt" && chmod 700 "$rt"
  env -u PULSE_RUNTIME_PATH -u PULSE_STATE_PATH XDG_RUNTIME_DIR="$rt" PULSE_SERVER="unix:$rt/pulse/native" \
    dbus-run-session -- bash -c '
    pipewire & sleep 0.5; wireplumber & pipewire-pulse &
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl load-module module-null-sink sink_name=bench >/dev/null && pactl set-default-sink bench
    sleep 1
    (cd build-bench && ./bench_desktop cues bench.monitor)
    kill $(jobs -p) 2>/dev/null; wait' 2>/dev/null
}
pw_line=$(pw_cues || true)
cue_line+=$'\n'"PipeWire null sink: ${pw_line:-(did not run)}"
for scenario in zero circle; do
  (cd build-bench && exec ./bench_desktop play $scenario) >"$work/play.out" 2>&1 &
  game_pid=${!}
  for _ in $(seq 100); do grep -q ready "$work/play.out" && break; sleep 0.1; done
  if [ $scenario = zero ]; then label="Quorrel, zero-segment worm"; else label="Quorrel, 40-segment worm circling"; fi
  measure "$label" $game_pid
  [ $scenario = circle ] && circle_cpu=$last_game_cpu
  echo "per thread, $label:" >> "$work/per-thread"
  per_thread >> "$work/per-thread"
  kill $game_pid; wait $game_pid 2>/dev/null || true; game_pid=""
done

# The same game as a native Wayland client, beside the X rows (bench/wayland_rows.sh).
source bench/wayland_rows.sh
wayland_rows

if [ $peers = 1 ]; then
  # Each is started, put into a round, and kept playing with a key now and then.
  peer() {  # peer NAME WINDOW-NAME KEYS-TO-START KEY-EVERY-2S COMMAND...
    local name=$1 wname=$2 start=$3 keep=$4; shift 4
    "$@" >/dev/null 2>&1 &
    peer_pid=${!}
    local w=""
    for _ in $(seq 100); do w=$(xdotool search --onlyvisible --name "$wname" 2>/dev/null | head -1 || true); [ -n "$w" ] && break; sleep 0.1; done
    sleep 2
    [ -n "$w" ] && xdotool windowactivate --sync "$w" >/dev/null 2>&1
    for k in $start; do xdotool key "$k"; sleep 0.5; done
    ( while sleep 2; do for k in $keep; do xdotool key "$k"; done; done ) &
    local keeper=${!}
    local pid=$peer_pid
    # A game started through a wrapper (a terminal, a session bus): the game itself.
    case "$1" in xterm|dbus-run-session) pid=$(pgrep -n -P "$peer_pid" || echo "$peer_pid") ;; esac
    measure "$name" "$pid" "X and sound server: whole"
    kill $keeper 2>/dev/null || true; wait $keeper 2>/dev/null || true
    kill $peer_pid 2>/dev/null || true; wait $peer_pid 2>/dev/null || true; peer_pid=""
    sleep 1
  }
  peer "KSnakeDuel" "KSnakeDuel" "space" "Right space" dbus-run-session -- /usr/games/ksnakeduel
  peer "nSnake in xterm" "nsnake" "Return" "Down Right" xterm -title nsnake -e /usr/games/nsnake
  peer "GNOME Nibbles" "Nibbles" "Return Return" "Right Up Return" /usr/games/gnome-nibbles
fi

echo "| program | game CPU % | X server (or compositor) CPU % | sound server CPU % | wake-ups/s | streams at end | note |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "$cue_line"
awk -v b="$busy_cpu" -v g="$circle_cpu" 'BEGIN { if (b > 0 && g > 0) printf "40-segment game vs the busy-poll reference at 100 ms: %.0f x less CPU\n", b / g }'
echo "(CPU % of one core over ${seconds} s, all threads; wake-ups = voluntary context switches)"
cat "$work/per-thread"
