#!/usr/bin/env bash
# The game on Wayland: starts it under weston's headless compositor with Qt's Wayland platform
# (no X display to fall back on), checks that it stays up for two seconds without a word on
# stderr but the one that it has no sound server, then asks it to close with SIGTERM and expects exit status 0.
# Usage: wayland_smoke.sh path/to/quorrel
# SPDX-License-Identifier: MIT
set -uo pipefail
game=$(realpath "$1")
runtime=$(mktemp -d)  # mode 0700, as Wayland's runtime folder must be
chmod 700 "$runtime"
cleanup() {
  [ -n "${game_pid:-}" ] && kill -KILL "$game_pid" 2>/dev/null
  [ -n "${weston_pid:-}" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT
fail() { echo "wayland smoke: $*"; [ -s "$runtime/game.err" ] && cat "$runtime/game.err"; exit 1; }

export XDG_RUNTIME_DIR=$runtime HOME=$runtime/home XDG_CONFIG_HOME=$runtime/home/.config XDG_CACHE_HOME=$runtime/home/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
socket=quorrel-smoke
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$runtime/$socket" ] && break; sleep 0.05; done
[ -S "$runtime/$socket" ] || { cat "$runtime/weston.log"; fail "weston did not start"; }

mkdir "$runtime/data"
(cd "$(dirname "$game")" && exec env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$socket" \
   XDG_DATA_HOME="$runtime/data" PULSE_SERVER=unix:/nonexistent/native "$game") >"$runtime/game.out" 2>"$runtime/game.err" &
game_pid=$!
sleep 2
kill -0 "$game_pid" 2>/dev/null || { wait "$game_pid"; fail "the game ended early with status $?"; }
grep -qv "^quorrel: no sound server" "$runtime/game.err" && fail "the game wrote to stderr on Wayland"
kill -TERM "$game_pid"
for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$game_pid" 2>/dev/null && fail "the game did not close on SIGTERM"
wait "$game_pid"; status=$?
game_pid=""
[ "$status" -eq 0 ] || fail "the game exited with status $status after SIGTERM"
grep -qv "^quorrel: no sound server" "$runtime/game.err" && fail "the game wrote to stderr on Wayland"
echo "wayland smoke: up for 2 s under weston, silent, closed cleanly on SIGTERM"
