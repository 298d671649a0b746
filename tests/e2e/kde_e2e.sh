#!/usr/bin/env bash
# End-to-end tests on KDE Plasma's compositor: the built game as a native Wayland client of
# kwin_wayland with its Breeze frame, checked by kwin's own view of its windows (through its
# scripting interface), screenshots and the files the game saves. kwin offers its clients no
# virtual keyboard, so it runs nested in a private X server (its X11 windowed back end) and the
# keys and clicks are real X input to its window, from xdotool.
#
#   kde_e2e.sh <path to quorrel> [case ...]
#
# Run as root it becomes an unprivileged user with private buses (desktop_session.sh), and
# runs a copy of kwin_wayland without its file capabilities. QUORREL_E2E_SHOTS=<folder> keeps
# the screenshots. Exits 77 (skipped) where kwin_wayland is missing or does not start.
# SPDX-License-Identifier: MIT
set -uo pipefail
here=$(dirname "$(realpath "$0")")
command -v kwin_wayland >/dev/null || { echo "SKIPPED: kwin_wayland is not installed"; exit 77; }
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  { echo "SKIPPED: Xvfb and xdotool are needed to give kwin its input"; exit 77; }
source "$here/desktop_session.sh"
desktop_session "$0" "$@"
game=$(realpath "$1"); shift
shots=${QUORREL_E2E_SHOTS:-}
source "$here/cases.sh"
[ -x "$game" ] || { echo "kde e2e: no game at $game"; exit 1; }

cleanup() {
  [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null
  [ -n "${other_pid:-}" ] && kill "$other_pid" 2>/dev/null
  stop_kwin
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null
}
trap cleanup EXIT

# The private X server kwin draws its output into. Its own key repeat is off (a first repeat
# after a minute): X repeats a held key as releases and presses, which kwin would pass on as
# the player letting go; kwin's clients repeat keys themselves.
fifo=$work/displayfd
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ardelay 60000 3>"$fifo" >"$work/xvfb.log" 2>&1 &
x_pid=$!
read -r -t 10 display <"$fifo" || { echo "SKIPPED: Xvfb did not start"; exit 77; }
export DISPLAY=:$display

start_kwin() {  # start_kwin <scale>: one output filling the X screen
  local scale=$1
  # Software drawing (no GPU here); kwin's scripts' print() to its log.
  KWIN_COMPOSE=Q QT_LOGGING_RULES='kwin_scripting.debug=true' WAYLAND_DISPLAY= \
    kwin_wayland --x11-display "$DISPLAY" --width $((1280 / scale)) --height $((1024 / scale)) \
    --scale "$scale" --socket wayland-kde --no-lockscreen --no-global-shortcuts \
    --no-kactivities >"$work/kwin.log" 2>&1 &
  kwin_pid=$!
  kwin_up() { [ -S "$XDG_RUNTIME_DIR/wayland-kde" ] && gdbus introspect --session -d org.kde.KWin -o /Scripting >/dev/null 2>&1; }
  if ! wait_for 30 kwin_up; then
    tail -40 "$work/kwin.log"
    echo "SKIPPED: kwin_wayland did not start"
    exit 77
  fi
  export WAYLAND_DISPLAY=wayland-kde QT_QPA_PLATFORM=wayland
  S=$scale
  # kwin's own window on the X screen takes the X keyboard.
  output_window() { output=$(xwininfo -root -children | awk '/Wayland Compositor/ { print $1; exit }'); [ -n "$output" ]; }
  wait_for 5 output_window || { echo "kde e2e: no window of kwin's on the X screen"; exit 1; }
  xdotool windowfocus "$output" 2>/dev/null
}
stop_kwin() {
  [ -n "${kwin_pid:-}" ] && kill "$kwin_pid" 2>/dev/null && wait "$kwin_pid" 2>/dev/null
  kwin_pid=""
}

windows() { python3 "$here/kwin.py" "$work/kwin.log" windows; }
app_id=org.example.Quorrel
main_window() { windows | jq -c --arg id "$app_id" '[.[] | select(.app_id == $id and (.caption | startswith("Quorrel(")))][0] // empty'; }
focused() { windows | jq -c '[.[] | select(.focused)][0] // empty'; }
focused_is() { [ "$(focused | jq -r '.caption // ""')" = "$1" ]; }
main_focused() { focused | jq -e --arg id "$app_id" '.app_id == $id and (.caption | startswith("Quorrel("))' >/dev/null; }
dialog_focused() { focused | jq -e --arg id "$app_id" '.app_id == $id and (.caption | startswith("Quorrel(") | not)' >/dev/null; }

key() { xdotool key --clearmodifiers "$1"; }
alt() { xdotool key "alt+$1"; }
type_text() { xdotool type --delay 60 "$1"; }  # faster, kwin drops a key now and then (more so on a busy machine)
hold() {  # hold <key> <seconds>; sets hold_pid
  ( xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1" ) &
  hold_pid=$!
}
hold_and_wait() { hold "$@"; wait "$hold_pid"; }
click() {  # click <x> <y> in kwin's logical pixels
  xdotool mousemove $(($1 * S - 20)) $(($2 * S)); sleep 0.1
  xdotool mousemove $(($1 * S)) $(($2 * S)); sleep 0.1
  xdotool click 1
}

# From kwin's view, in its logical pixels: the frame F*, the client area X, Y, the menu bar's
# height M; and K, X pixels per design pixel of the play area.
read_geometry() {
  local node; node=$(main_window)
  [ -n "$node" ] || return 1
  FX=$(jq .x <<<"$node") FY=$(jq .y <<<"$node") FW=$(jq .w <<<"$node") FH=$(jq .h <<<"$node")
  X=$(jq .cx <<<"$node") Y=$(jq .cy <<<"$node") CW=$(jq .cw <<<"$node") CH=$(jq .ch <<<"$node")
  K=$((CW * S / 502))
  M=$((CH - 576 * K / S))
}

start_game() {
  cp -r "$(dirname "$game")/sounds" "$work/run/" 2>/dev/null
  (cd "$work/run" && exec env "$@" "$game") >"$work/game.log" 2>&1 &
  game_pid=$!
  wait_for 15 main_focused || fail "no focused game window; the game said: $(head -c 600 "$work/game.log")" || return 1
  wait_for 10 menu_bar_drawn || fail "never drawn where kwin says: $(main_window)" || return 1
}
stop_game() {
  if [ -n "${game_pid:-}" ] && kill -0 "$game_pid" 2>/dev/null; then
    kill "$game_pid"; wait "$game_pid" 2>/dev/null
  fi
  game_pid=""
  no_game_window() { [ "$(windows | jq --arg id "$app_id" '[.[] | select(.app_id == $id)] | length')" = 0 ]; }
  [ -n "${kwin_pid:-}" ] && wait_for 5 no_game_window
}

# A picture of part of the screen, in X pixels.
x_shot() {  # x_shot <x> <y> <w> <h> <file>
  import -silent -window root -crop "$3x$4+$1+$2" +repage "$5" 2>/dev/null
}
# Pixels as "#RRGGBB" lines; x, y in X pixels from the client area's top-left.
pixels() {
  read_geometry || return 1
  x_shot $((X * S + $1)) $((Y * S + $2)) "$3" "$4" "$work/part.png" &&
    convert "$work/part.png" -alpha off -depth 8 txt:- 2>/dev/null | awk 'NR > 1 { print $3 }'
}
menu_bar_drawn() {
  read_geometry || return 1
  [ "$M" -gt 0 ] && x_shot $((X * S)) $((Y * S)) 100 $((M * S)) "$work/part.png" &&
    convert "$work/part.png" -alpha off -colorspace gray -format '%[fx:mean > 0.7]' info: | grep -qx 1
}
count_colour() { pixels "$@" | grep -c "^#FFFFFF$"; }
popup_open() { [ "$(count_colour 10 $((M * S + 5)) $((110 * S)) $((100 * S)))" -gt $((4000 * S * S)) ]; }
popup_closed() { ! popup_open; }
play_pixel() { pixels $(($1 * K)) $((M * S + $2 * K)) 1 1; }  # in design pixels
red_pixels() {  # red_pixels x y w h, in play-area X pixels
  read_geometry || return 1
  x_shot $((X * S + $1)) $((Y * S + M * S + $2)) "$3" "$4" "$work/part.png" &&
    convert "$work/part.png" -alpha off -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR > 1 && $3 > 200 && $4 < 80 && $5 < 80 { n++ } END { print n + 0 }'
}
game_over_shown() { [ "$(red_pixels $((100 * K)) $((300 * K)) $((300 * K)) $((60 * K)))" -gt $((500 * K * K)) ]; }
screenshot() {  # screenshot <name>: the game's window with its frame
  read_geometry || return 0
  [ -n "$shots" ] && x_shot $((FX * S)) $((FY * S)) $((FW * S)) $((FH * S)) "$shots/kde-$1.png"
  return 0
}

menu() {
  alt g
  wait_for 10 popup_open || { screenshot no-menu; fail "the Game menu did not open"; return 1; }
  if [ $# -gt 0 ]; then
    key "$1"
    wait_for 5 popup_closed || fail "the Game menu did not close after '$1'" || return 1
  fi
}
file_dialog() {
  menu || return 1
  key "$1"
  wait_for 10 dialog_focused || fail "no file dialog" || return 1
  sleep 0.6  # the dialog fills its list and may reset the name box meanwhile (slower on a busy machine)
  # Return only once the name box has taken the whole name: xdotool's keys come faster than
  # through a compositor's own virtual keyboard, and the box's completer lags behind them.
  type_text "$2"; sleep 0.3; key Return
  wait_for 10 main_focused || fail "the file dialog did not close" || return 1
}

focus_game() { python3 "$here/kwin.py" "$work/kwin.log" activate "Quorrel(" >/dev/null; }

exited_with() {
  for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$game_pid" 2>/dev/null && { fail "still running 5 s later"; return 1; }
  wait "$game_pid"; local status=$?
  game_pid=""
  [ "$status" -eq "$1" ] || fail "exit status $status"
}

# --- cases -----------------------------------------------------------------------------

case_native_with_the_entry_app_id() {
  start_game || return 1
  local node; node=$(main_window)
  jq -e '.wayland' <<<"$node" >/dev/null || fail "not a native Wayland window: $node" || return 1
  [ "$(jq -r .entry <<<"$node")" = "$app_id" ] || fail "desktop entry '$(jq -r .entry <<<"$node")'" || return 1
  [ "$(play_pixel 250 300)" = "#000000" ] || fail "play area not black before a game" || return 1
  screenshot startup
  [ -s "$work/game.log" ] && fail "the game wrote: $(head -c 600 "$work/game.log")" && return 1
  return 0
}

# Breeze draws kwin's frame from what the window asks: a fixed size, so no maximise button
# and no resizing; minimise and close are there.
case_fixed_size_and_frame_buttons() {
  start_game || return 1
  local node; node=$(main_window)
  [ "$CW" -eq 502 ] && [ "$M" -gt 10 ] && [ "$M" -lt 60 ] || fail "client ${CW}x$CH" || return 1
  jq -e '(.resizeable | not) and (.maximizable | not) and .minimizable and (.noBorder | not)' \
    <<<"$node" >/dev/null || fail "frame: $node" || return 1
  screenshot frame
  # The title bar's close button, at its right end, ends the game.
  click $((FX + FW - 14)) $((FY + (Y - FY) / 2))
  exited_with 0
}

case_keys_steer() {
  start_game || return 1
  printf '70\r\n120\r\n4\r\n1\r\n0\r\n0\r\n0\r\n100\r\n300\r\n' > "$work/left.savl"
  load_from "$work/left.savl" || return 1
  hold_and_wait Right 1
  state_now || return 1
  [ "$heading" = 4 ] && [ "$head_x" -gt 100 ] || fail "heading $heading at x $head_x, wanted right of 100" || return 1
}

case_key_held_while_coming_to_front() {
  start_game || return 1
  # A still worm, loaded through the file dialog: when the menu's popup closes, kwin hands the
  # keyboard to no surface, and Qt then misses the window's deactivation when another window
  # comes in front (the game plays on behind it); after a dialog kwin gives the keyboard back.
  # At the left wall, so that the worm is still far from the right one when saved.
  printf '70\r\n120\r\n4\r\n1\r\n0\r\n0\r\n0\r\n0\r\n300\r\n' > "$work/still.savl"
  load_from "$work/still.savl" || return 1
  other_window || return 1
  hold Right 1.2
  sleep 0.3
  focus_game
  wait_for 5 main_focused || { wait "$hold_pid"; fail "the game did not come to the front"; return 1; }
  wait "$hold_pid"
  close_other
  state_now || return 1
  [ "$heading" = 4 ] && [ "$head_x" -gt 50 ] || fail "heading $heading at x $head_x: the key held at focus was not seen" || return 1
}

case_menu_holds_play() {
  start_game || return 1
  menu n || return 1
  menu || return 1
  sleep 3
  screenshot menu-open
  game_over_shown && { fail "play went on behind the open menu"; return 1; }
  key Escape
  wait_for 5 popup_closed || fail "the menu did not close" || return 1
  wait_for 8 game_over_shown || fail "play did not resume after the menu" || return 1
  screenshot game-over
}

# kwin's output at scale 2 on the 1280 x 1024 screen: 640 x 512 logical, too short for the
# window at twice its size. The play area is drawn at one device pixel per design pixel and
# the whole window, title bar and menu, is on the output.
case_output_scale_2() {
  stop_kwin
  start_kwin 2
  start_game || return 1
  [ "$FX" -ge 0 ] && [ "$FY" -ge 0 ] && [ $((FX + FW)) -le 640 ] && [ $((FY + FH)) -le 512 ] ||
    fail "frame $FX,$FY ${FW}x$FH outside the 640x512 output" || return 1
  [ "$K" -eq 1 ] || fail "$K device pixels per design pixel" || return 1
  menu n || return 1
  wait_for 3 eval '[ "$(play_pixel 250 100)" != "#000000" ]' || fail "no field drawn after Start" || return 1
  screenshot scale-2
  [ "$(play_pixel 250 570)" != "#000000" ] || fail "the bottom row is not drawn" || return 1
  stop_game
  stop_kwin
  start_kwin 1
}

# Qt's own scale doubled on a 1280 x 1024 output: as at output scale 2, the whole window on it.
case_qt_scale_factor_2() {
  start_game QT_SCALE_FACTOR=2 || return 1
  [ "$FX" -ge 0 ] && [ "$FY" -ge 0 ] && [ $((FX + FW)) -le 1280 ] && [ $((FY + FH)) -le 1024 ] ||
    fail "frame $FX,$FY ${FW}x$FH outside the 1280x1024 output" || return 1
  [ "$CW" -eq 502 ] || fail "client ${CW} wide, wanted one device pixel per design pixel" || return 1
  screenshot qt-scale-2
}

case_alt_q_quits() {
  start_game || return 1
  menu n || return 1
  alt q
  exited_with 0
}

mkdir -p "$XDG_DATA_HOME/applications"
[ -f "$here/$app_id.desktop" ] &&
  sed "s|^Exec=.*|Exec=$game|" "$here/$app_id.desktop" >"$XDG_DATA_HOME/applications/$app_id.desktop"
start_kwin 1
run_cases "$@"
