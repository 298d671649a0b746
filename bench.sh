#!/usr/bin/env bash
# Runs every benchmark and prints the tables: tick timing, rate and CPU beside a busy-polling
# reference (idle and loaded), frame cost, start-up time and memory beside a bare Qt window in
# a real X server, memory over 600 new games, and the desktop cost (the game's, the X server's
# and a private sound server's CPU, wake-ups, cue latency) of a level-1 game.
#   ./bench.sh            full run (about eight minutes)
#   ./bench.sh --peers    the same, with three other worm games of the Debian archive played
#                         in the desktop-cost table (installs them; about eleven minutes)
#   QUORREL_BENCH_SCALE=0.2 ./bench.sh   a quick look (QUORREL_DESKTOP_SECONDS=5 shortens
#                         each desktop-cost row, 20 s by default; QUORREL_GAMES=20 the games)
#   QUORREL_BENCH_ONLY=startup,x11,wayland ./bench.sh   only those parts, of: timer, frame,
#                         startup, memory, rss, cues, x11, games, wayland (peers with --peers)
# SPDX-License-Identifier: MIT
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
# QUORREL_BENCH_NO_BUILD=1 measures the programs already in build-bench/ as they are (an
# older build of the game put there to compare, say).
if [ -z "${QUORREL_BENCH_NO_BUILD:-}" ]; then
cmake --preset bench >/dev/null
cmake --build build-bench -j"$(nproc)" --target quorrel bench_timer bench_frame bench_desktop bench_bare >/dev/null
# The Wayland rows' floor and virtual keyboard, where wayland-protocols is installed.
cmake --build build-bench -j"$(nproc)" --target bench_floor bench_keys >/dev/null 2>&1 || true
fi
export PULSE_SERVER=unix:/nonexistent/native  # silent until the private sound server below
want() { [ -z "${QUORREL_BENCH_ONLY:-}" ] || [[ ",$QUORREL_BENCH_ONLY," == *",$1,"* ]]; }
busy_cpu="" circle_cpu="" cue_line=""

if want timer; then
echo "## Tick timer (offscreen; error = spacing - interval, in ms)"
timer_out=$(QT_QPA_PLATFORM=offscreen build-bench/bench_timer 2>/dev/null)
echo "$timer_out"
busy_cpu=$(echo "$timer_out" | sed -n 's/.*busy-poll \([0-9.]*\)%, ratio.*/\1/p')
fi

if want frame; then
echo
echo "## Frame cost (offscreen, Google Benchmark)"
QT_QPA_PLATFORM=offscreen build-bench/bench_frame --benchmark_format=console 2>/dev/null | grep -E "median|Benchmark"
fi

# A private X server with a window manager for the real-window figures.
work=$(mktemp -d)
source tests/xsession.sh
trap 'kill ${game_pid:-} ${pa_pid:-} ${peer_pid:-} 2>/dev/null; xsession_stop; wait 2>/dev/null; rm -rf "$work" 2>/dev/null || true' EXIT
xsession_start 1280x1024
x_pid=$xsession_x_pid
: >"$work/per-thread"

if want startup; then
echo
echo "## Start-up: exec to the first exposed window, beside a bare Qt window (Xvfb + openbox)"
# The bare window (bench/bench_bare.cpp) has the game's size and a menu bar and nothing else,
# built with the same flags; the two are started in turn, so both see the same machine.
startup_once() {  # startup_once PROGRAM: microseconds from exec to the first expose
  local t0 shown
  t0=$(date +%s%N)
  shown=$(cd build-bench && QUORREL_STARTUP_PROBE=1 "./$1" 2>/dev/null | awk '/^exposed/ { print $2 }')
  echo $(( (shown - t0) / 1000 ))
}
startup_once quorrel >/dev/null; startup_once bench_bare >/dev/null  # warm the caches once
game_us=() bare_us=()
for _ in $(seq 11); do game_us+=("$(startup_once quorrel)"); bare_us+=("$(startup_once bench_bare)"); done
stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f %.1f %.1f %d", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }'; }
read -r gm gmin gmax gn <<<"$(stats "${game_us[@]}")"
read -r bm bmin bmax bn <<<"$(stats "${bare_us[@]}")"
echo "| program | median ms | min | max | runs |"
echo "|---|---|---|---|---|"
echo "| Quorrel | $gm | $gmin | $gmax | $gn |"
echo "| bare Qt window with a menu bar | $bm | $bmin | $bmax | $bn |"
awk -v g="$gm" -v b="$bm" 'BEGIN { printf "game / bare: %.2f x\n", g / b }'
fi

if want memory; then
echo
echo "## Memory at rest: private dirty pages (USS) and peak resident size (VmHWM)"
# Private dirty: what the process alone costs in memory. Clean library pages are left out:
# they are shared with every other Qt program and can be dropped and read again at any time.
sync  # pages of a binary just linked count as dirty until written back
mem_row() {  # mem_row LABEL PID
  awk -v n="$1" '/^Private_Dirty/ { d = $2 } END { printf "| %s | %.1f |", n, d / 1024 }' /proc/"$2"/smaps_rollup
  awk -v t="$(ls /proc/"$2"/task | wc -l)" '/^VmHWM/ { printf " %.1f | %d |\n", $2 / 1024, t }' /proc/"$2"/status
}
echo "| program, moment | USS MB | VmHWM MB | threads |"
echo "|---|---|---|---|"
printf '70\r\n120\r\n4\r\n1\r\n0\r\n0\r\n0\r\n225\r\n300\r\n' > "$work/still.savl"  # heading 0
# open_file PID TITLE KEY LABEL: Game → KEY opens a file dialog, a row while it is open, then
# the saved game's path typed and Enter.
open_file() {
  win=$(xdotool search --onlyvisible --name "$2" | head -1)
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool key --clearmodifiers alt+g; sleep 0.5; xdotool key "$3"; sleep 1.5
  mem_row "$4, the dialog open" "$1"
  xdotool type --delay 5 "$work/still.savl"; xdotool key Return
  sleep 3
}
# The bare window's Game → Open… runs one plain Qt file dialog like the game's load, driven by
# the same keys: what any Qt program keeps after one such dialog, beside the game's figures.
at_rest() {  # at_rest PROGRAM: starts it and gives it three seconds to settle (game_pid)
  (cd build-bench && exec "./$1") >/dev/null 2>&1 &
  game_pid=$!
  sleep 3
}
at_rest bench_bare
mem_row "bare Qt window with a menu bar" $game_pid
open_file $game_pid '^Bare$' o "bare Qt window"
mem_row "bare Qt window after one file dialog" $game_pid
kill $game_pid; wait $game_pid 2>/dev/null || true
at_rest quorrel
mem_row "Quorrel, idle after start-up" $game_pid
open_file $game_pid '^Quorrel\(' r "Quorrel"
mem_row "Quorrel, after Game → Load (the game still on screen)" $game_pid
kill $game_pid; wait $game_pid 2>/dev/null || true
# A game on screen without any dialog: what the load adds beyond the game itself.
at_rest quorrel
win=$(xdotool search --onlyvisible --name '^Quorrel\(' | head -1)
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers alt+g; sleep 0.5; xdotool key n
sleep 3
mem_row "Quorrel, after Game → New (no dialog)" $game_pid
kill $game_pid; wait $game_pid 2>/dev/null || true; game_pid=""
fi

if want rss; then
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
fi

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
  # Streams the server is running (a corked one, kept for the next cue, asks for nothing).
  local streams; streams=$({ pactl list sink-inputs 2>/dev/null || true; } | grep -c 'Corked: no' || true)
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

# Keys as a player gives them: `pilot` holds each key named on its input ("key NAME") from
# 50 to 150 ms after the line (through XTest here; bench_keys, one persistent virtual
# keyboard, on Wayland). The circling game names each turn a tick ahead, so the keys alone
# steer it round its loop; a reference window gets the same pattern from `key_pattern`: a
# turn after 11, 10, 11 and 10 ticks, as the loop's sides, over and over.
x11_pilot() {
  local what key
  while read -r what key; do
    [ "$what" = key ] || continue
    ( sleep 0.05; xdotool keydown "$key"; sleep 0.1; xdotool keyup "$key" ) &
  done
  wait
}
key_pattern() {  # until the file $work/stop exists
  while [ ! -e "$work/stop" ]; do
    for turn in "Right 1.1" "Down 1.0" "Left 1.1" "Up 1.0"; do
      echo "key ${turn% *}"
      sleep "${turn#* }"
    done
  done
}
# circling_note FILE: whether the keys kept the worm on its loop.
circling_note() {
  local lost turns
  lost=$(grep -c '^lost' "$1" || true) turns=$(grep -c '^key' "$1" || true)
  if [ "$lost" -eq 0 ]; then echo "steered by keys: $turns turns, kept circling"; else echo "steered by keys: LEFT THE LOOP ($lost ticks off it)"; fi
}

if want cues; then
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
fi

if want x11; then
for scenario in zero wake circle bare; do
  : >"$work/play.out"
  if [ $scenario = bare ]; then
    (cd build-bench && exec ./bench_bare tick) >"$work/play.out" 2>&1 &
    game_pid=${!}
    rm -f "$work/stop"
    key_pattern | x11_pilot &
  elif [ $scenario = wake ]; then
    (cd build-bench && exec ./bench_bare wake) >"$work/play.out" 2>&1 &
    game_pid=${!}
  else
    (cd build-bench && exec ./bench_desktop play $scenario) > >(tee "$work/play.out" | x11_pilot) 2>/dev/null &
    game_pid=${!}
  fi
  pilot_pid=${!}
  for _ in $(seq 100); do grep -q ready "$work/play.out" && break; sleep 0.1; done
  note=""
  case $scenario in
    zero) label="Quorrel, zero-segment worm (every frame the same)" ;;
    circle) label="Quorrel, 40-segment worm circling" ;;
    bare) label="bare Qt window repainting one cell every 100 ms, the same keys" ;;
    wake) label="bare Qt window waking every 100 ms, drawing nothing (a tick's least cost)" ;;
  esac
  [ $scenario = bare ] && { win=$(xdotool search --onlyvisible --name '^Bare$' | head -1); xdotool windowactivate --sync "$win" 2>/dev/null || true; }
  measure "$label" $game_pid
  [ $scenario = circle ] && { circle_cpu=$last_game_cpu; rows[${#rows[@]}-1]="${rows[${#rows[@]}-1]% |}$(circling_note "$work/play.out") |"; }
  echo "per thread, $label:" >> "$work/per-thread"
  per_thread >> "$work/per-thread"
  kill $game_pid; wait $game_pid 2>/dev/null || true; game_pid=""
  [ $scenario = bare ] && touch "$work/stop"
  wait "$pilot_pid" 2>/dev/null || true
done
fi

# New games one after another through the sound server (a start and a game-over cue each).
games=${QUORREL_GAMES:-600}
want games && { (cd build-bench && exec ./bench_desktop games "$games") 2>/dev/null > "$work/games" || true; }
# The same game as a native Wayland client, beside the X rows (bench/wayland_rows.sh).
source bench/wayland_rows.sh
want wayland && wayland_rows

if [ $peers = 1 ]; then
  # Each peer runs in a session (a process group) of its own with its own settings folder and
  # session bus, is driven into a round, kept playing by a key every 0.4 s (which also starts
  # the next round where one has ended), and shown to be in play at the row's end: two
  # screenshots of its window a second apart differ (a menu or a between-rounds message
  # stands still); of five such checks, how many found play. The last
  # shot is kept in bench-shots/. Every process of the row, its session bus too, carries a
  # marker in its environment, and all of them are ended at the row's end: the process group
  # first, then anything that left the group (a terminal's child, a daemon that forked away)
  # by its marker.
  shots=bench-shots
  mkdir -p "$shots"
  peer_cfg="$work/peer-config"
  mkdir -p "$peer_cfg/glib-2.0/settings"
  # GNOME Nibbles: no first-run welcome; its settings in a key file of this run.
  printf '[org/gnome/nibbles]\nfirst-run=false\n' > "$peer_cfg/glib-2.0/settings/keyfile"
  click_bottom_centre() {  # the Next / Start button of a Nibbles page
    local w=$1 geo width height
    geo=$(xdotool getwindowgeometry --shell "$w")
    width=$(echo "$geo" | sed -n 's/^WIDTH=//p') height=$(echo "$geo" | sed -n 's/^HEIGHT=//p')
    xdotool mousemove --window "$w" 10 10; sleep 0.2
    xdotool mousemove --window "$w" $((width / 2)) $((height - 47)); sleep 0.2
    xdotool click 1
  }
  start_nibbles() {  # players (1 human, 3 computer), speed, controls: Next, Next, Start
    for _ in 1 2 3; do click_bottom_centre "$1"; sleep 1.5; done
  }
  start_keys() { xdotool key "$2"; }
  row_pids() {  # row_pids MARKER: every process of the row
    { grep -lz "^QUORREL_PEER_ROW=$1\$" /proc/[0-9]*/environ 2>/dev/null || true; } | cut -d/ -f3
  }
  end_row() {  # end_row PGID MARKER: every process of the row, and nothing else
    local pgid=$1 marker=$2 p
    kill -TERM -- "-$pgid" 2>/dev/null || true
    for _ in $(seq 20); do pgrep -g "$pgid" >/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pgid" 2>/dev/null || true
    for p in $(row_pids "$marker"); do
      kill -KILL "$p" 2>/dev/null || true
    done
    wait "$pgid" 2>/dev/null || true
    sleep 0.5
    local left
    left=$(row_pids "$marker" | wc -l)
    [ "$left" -eq 0 ] || echo "warning: $left processes of the $marker row outlived it" >&2
  }
  # peer NAME WM-CLASS GAME-PROCESS START-FUNCTION START-ARG KEEP-KEYS COMMAND...
  peer() {
    local name=$1 class=$2 game=$3 start=$4 arg=$5 keep=$6; shift 6
    local marker; marker="peer-$$-${class}"
    # Not in the background of an interactive shell, so setsid runs the command itself: its
    # pid is the new process group's id.
    QUORREL_PEER_ROW=$marker XDG_CONFIG_HOME="$peer_cfg" GSETTINGS_BACKEND=keyfile \
      setsid dbus-run-session -- "$@" >/dev/null 2>&1 &
    local pgid=${!} w="" pid=""
    for _ in $(seq 150); do
      w=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | tail -1 || true)
      [ -n "$w" ] && break; sleep 0.1
    done
    sleep 2
    if [ -n "$w" ]; then
      xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
      "$start" "$w" "$arg"
    fi
    ( while :; do for k in $keep; do xdotool key "$k" 2>/dev/null; sleep 0.4; done; done ) &
    local keeper=${!} p
    for p in $(row_pids "$marker"); do [ "$(cat /proc/"$p"/comm 2>/dev/null)" = "$game" ] && pid=$p; done
    measure "$name" "${pid:-$pgid}" "X and sound server: whole"
    local played=0 changed=0 check
    for check in 1 2 3 4 5; do
      [ -n "$w" ] || break
      import -window "$w" "$work/shot1.png" 2>/dev/null || true
      sleep 1
      import -window "$w" "$shots/${class}.png" 2>/dev/null || true
      changed=$(compare -metric AE "$work/shot1.png" "$shots/${class}.png" null: 2>&1 >/dev/null | cut -d' ' -f1 || true)
      changed=${changed%.*}
      [ "${changed:-0}" -gt 20 ] 2>/dev/null && played=$((played + 1))
    done
    rows[${#rows[@]}-1]="${rows[${#rows[@]}-1]% |}; in play at $played of 5 checks ($shots/${class}.png) |"
    kill $keeper 2>/dev/null || true; wait $keeper 2>/dev/null || true
    end_row "$pgid" "$marker"
  }
  # KSnakeDuel's trails stay, so a worm turning in a square meets its own: it heads on and
  # starts the next round with the same key. The others turn in a small square.
  peer "KSnakeDuel" ksnakeduel ksnakeduel start_keys Up "Up" /usr/games/ksnakeduel
  peer "nSnake in xterm" XTerm nsnake start_keys Return "Up Right Down Left" \
    xterm -title nsnake -e /usr/games/nsnake
  peer "GNOME Nibbles" gnome-nibbles gnome-nibbles start_nibbles "" "Up Right Down Left" \
    /usr/games/gnome-nibbles
fi

echo "| program | game CPU % | X server (or compositor) CPU % | sound server CPU % | wake-ups/s | running streams at end | note |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
[ -n "$cue_line" ] && echo "$cue_line"
awk -v b="$busy_cpu" -v g="$circle_cpu" 'BEGIN { if (b > 0 && g > 0) printf "40-segment game vs the busy-poll reference at 100 ms: %.0f x less CPU\n", b / g }'
echo "(CPU % of one core over ${seconds} s, all threads; wake-ups = voluntary context switches)"
cat "$work/per-thread"
if want games; then
echo
echo "## Memory over $games new games (private PulseAudio; private dirty pages, in-process)"
cat "$work/games"
fi
