#!/usr/bin/env bash
# End-to-end tests: the built game in a real X server (Xvfb) under a window manager (openbox),
# driven with real keys and clicks through xdotool, checked by caption, window geometry,
# screenshot pixels and the files it writes. Each case starts a fresh game process.
#
#   e2e.sh <path to quorrel> [case ...]
# SPDX-License-Identifier: MIT
set -uo pipefail
# The game must reach the X server started here, whatever platform the caller's tests use.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

game=$(realpath "$1"); shift
here=$(cd "$(dirname "$0")" && pwd)
# The play area's size, from the game's own constants (the build puts the tool beside the game).
read -r surface_width surface_height < <("${QUORREL_SURFACE_SIZE:-$(dirname "$game")/surface_size}") ||
  { echo "no surface_size tool" >&2; exit 1; }
work=$(mktemp -d)
source "$(dirname "$0")/../xsession.sh"
source "$(dirname "$0")/cases.sh"
trap 'cleanup' EXIT
cleanup() {
  [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null
  xsession_stop
  [ -n "${outer_x:-}" ] && kill "$outer_x" "$outer_wm" 2>/dev/null
  rm -rf "$work"
}

# A private X server on the first free display, and openbox on it, all in a throw-away home.
private_home "$work/home" || exit 1
xsession_start 1280x1024 "$work" || exit 1

start_caption='Quorrel(多媒体版)    得分:0    第1关'


# Starts the game from a folder of its own (with the sound cues) and waits for its window.
start_game() {
  mkdir -p "$work/run"
  cp -r "$(dirname "$game")/sounds" "$work/run/" 2>/dev/null
  (cd "$work/run" && exec "$game") >"$work/game.log" 2>&1 &
  game_pid=$!
  win=""
  for _ in $(seq 300); do  # up to 15 s: the very first start may build font caches
    win=$(xdotool search --onlyvisible --name 'Quorrel' 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || fail "no game window; the game said: $(head -c 600 "$work/game.log")" || return 1
  # The game makes itself the active window; tests rely on that, not on luck.
  wait_for 5 is_active || fail "window not active at start-up; $(session_state)" || return 1
  sleep 0.2
  eval "$(xdotool getwindowgeometry --shell "$win")"  # X Y WIDTH HEIGHT of the client
  menu_height=$((HEIGHT - surface_height))
}

# What the X session looks like, for a failure that would otherwise say only what was missing.
session_state() {
  local a; a=$(xdotool getactivewindow 2>/dev/null)
  printf 'active %s (%s); game windows:' "${a:-none}" "$(xdotool getwindowname "$a" 2>/dev/null)"
  local w; for w in $(xdotool search --onlyvisible --name 'Quorrel' 2>/dev/null); do printf ' %s "%s"' "$w" "$(xdotool getwindowname "$w")"; done
  kill -0 "${xsession_wm_pid:-0}" 2>/dev/null && printf '; openbox up' || printf '; openbox gone'
  printf '; the game said: %s' "$(head -c 300 "$work/game.log" | tr '\n' ' ')"
}

error_box_gone() { ! xdotool search --onlyvisible --name '^Quorrel$' >/dev/null; }
about_gone() { ! xdotool search --onlyvisible --name '^关于$' >/dev/null; }
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ]; }

stop_game() {
  if [ -n "${game_pid:-}" ] && kill -0 "$game_pid" 2>/dev/null; then
    kill "$game_pid"; wait "$game_pid" 2>/dev/null
  fi
  game_pid=""
}

# How many windows of the game are mapped: the main window, and each open popup or dialog.
windows() { xdotool search --onlyvisible --class quorrel 2>/dev/null | wc -l; }
windows_are() { [ "$(windows)" -eq "$1" ]; }
# Waits until a popup or dialog beyond the $1 windows counted before it has appeared.
opened() { wait_for 10 windows_more "$1" || fail "no menu or dialog appeared"; }
windows_more() { [ "$(windows)" -gt "$1" ]; }

menu() {  # menu <access key> [item key]: opens a menu by its access key and picks an item
  # The access key goes to whichever window has the focus: after a dialog closes there is a
  # moment with none, where the key would be lost.
  wait_for 5 is_active || fail "game window not active for alt+$1" || return 1
  local before; before=$(windows)
  xdotool key --clearmodifiers "alt+$1"
  [ "$1" = q ] || [ "$1" = a ] && return 0  # top-level items act at once, no popup
  opened "$before" || return 1
  if [ $# -gt 1 ]; then
    xdotool key "$2"
    wait_for 5 windows_are "$before" || fail "menu did not close after '$2'" || return 1
  fi
}

# The colour of play-area pixel (x, y) as "r g b".
pixel() {
  import -window root -crop "1x1+$((X + $1))+$((Y + menu_height + $2))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -1
}

# How many pixels of the play area's rectangle x,y,w,h are clearly red.
red_pixels() {
  import -window root -crop "$3x$4+$((X + $1))+$((Y + menu_height + $2))" -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR > 1 && $3 > 200 && $4 < 80 && $5 < 80 { n++ } END { print n + 0 }'
}


game_over_shown() { [ "$(red_pixels 100 300 300 60)" -gt 500 ]; }
# 17 ticks of 100 ms take 1.7 s; a loaded machine may be slower.
game_over_wait=8

# Types a file name into the file dialog the item opens, once the dialog is up and has focus,
# and waits for the dialog to go.
file_dialog() {  # file_dialog <item key> <path>
  menu g || return 1
  xdotool key "$1"
  wait_for 10 dialog_active || fail "no file dialog" || return 1
  local dialog; dialog=$(xdotool getactivewindow)
  sleep 0.3  # the dialog fills its list and may reset the name box meanwhile
  xdotool type --delay 5 "$2"; xdotool key Return
  wait_for 10 active_is_not "$dialog" || fail "file dialog did not close" || return 1
}
active_is_not() { local a; a=$(xdotool getactivewindow 2>/dev/null); [ -n "$a" ] && [ "$a" != "$1" ]; }
dialog_active() { local a; a=$(xdotool getactivewindow 2>/dev/null); [ -n "$a" ] && [ "$a" != "$win" ]; }


# --- cases -----------------------------------------------------------------------------

case_startup() {
  start_game || return 1
  [ "$(xdotool getwindowname "$win")" = "$start_caption" ] || fail "caption: $(xdotool getwindowname "$win")" || return 1
  [ "$WIDTH" -eq "$surface_width" ] && [ "$menu_height" -gt 10 ] && [ "$menu_height" -lt 60 ] || fail "size ${WIDTH}x${HEIGHT}" || return 1
  [ "$(xdotool getactivewindow)" = "$win" ] || fail "window not active at start-up" || return 1
  [ "$(pixel 250 300)" = "0 0 0" ] || fail "play area not black before a game" || return 1
  local before after
  before=$(xdotool search --onlyvisible --class quorrel 2>/dev/null | wc -l)
  menu g
  after=$(xdotool search --onlyvisible --class quorrel 2>/dev/null | wc -l)
  xdotool key Escape
  [ "$after" -gt "$before" ] || fail "the game menu did not open" || return 1
}

case_game_over_without_keys() {
  start_game || return 1
  menu g n
  wait_for "$game_over_wait" game_over_shown || fail "no game-over frame" || return 1
  # Background, text and food; no worm: the start column is sky, not a segment.
  local food; food=$(pixel 262 362)
  [ "$food" != "$(pixel 112 412)" ] || fail "food cell not drawn" || return 1
}

steer_case() {  # steer_case <xdotool key> <expected direction code>
  start_game || return 1
  menu g n
  sleep 0.15
  xdotool keydown "$1"; sleep 0.25; xdotool keyup "$1"
  save_as "$work/steer.savl" || fail "save failed" || return 1
  [ "$(line "$work/steer.savl" 7)" = "$2" ] || fail "direction $(line "$work/steer.savl" 7), wanted $2" || return 1
}
case_steer_arrow() { steer_case Right 4; }
case_steer_vi_key() { steer_case l 4; }
case_steer_keypad() { steer_case KP_6 4; }
case_steer_vi_left() { steer_case h 3; }

# Another program's window, in front of the game.
other_window() {
  xmessage -title other_window "another program" >/dev/null 2>&1 &
  other_pid=$!
  wait_for 10 xdotool search --onlyvisible --name '^other_window$' >/dev/null || fail "no other window" || return 1
  other=$(xdotool search --onlyvisible --name '^other_window$' | head -1)
}

case_key_held_while_starting() {
  start_game || return 1
  xdotool keydown Right
  menu g n || { xdotool keyup Right; return 1; }
  sleep 0.4
  xdotool keyup Right
  state_now || return 1
  [ "$heading" = 4 ] && [ "$head_x" -gt 100 ] || fail "heading $heading at x $head_x: the held key was not seen" || return 1
}

case_key_held_while_coming_to_front() {
  start_game || return 1
  other_window || return 1
  xdotool windowactivate --sync "$win"; wait_for 5 is_active || fail "game not in front" || return 1
  menu g n || return 1
  xdotool windowactivate --sync "$other"
  wait_for 5 active_is_not "$win" || fail "the other window did not come to the front" || return 1
  # A game left alone ends in under 2 s; with another program in front it must wait.
  sleep 2.5
  game_over_shown && { close_other; fail "play went on while another program was in front"; return 1; }
  xdotool keydown Right
  xdotool windowactivate --sync "$win"; wait_for 5 is_active
  sleep 0.4
  xdotool keyup Right
  close_other
  state_now || return 1
  [ "$heading" = 4 ] && [ "$head_x" -gt 100 ] || fail "heading $heading at x $head_x: the held key was not seen" || return 1
}

case_key_released_in_a_menu() {
  start_game || return 1
  menu g n || return 1
  # Right, not left as a player might: the worm has room that way.
  xdotool keydown Right; sleep 0.25
  local before; before=$(windows)
  xdotool key --clearmodifiers alt+g
  opened "$before" || { xdotool keyup Right; return 1; }
  xdotool keyup Right
  xdotool key Escape
  wait_for 5 windows_are "$before" || fail "menu did not close" || return 1
  xdotool keydown Up; sleep 0.3; xdotool keyup Up
  state_now || return 1
  [ "$heading" = 1 ] && [ "$head_x" -gt 100 ] || fail "heading $heading at x $head_x: the release in the menu was lost" || return 1
}

case_menu_holds_play() {
  start_game || return 1
  menu g n || return 1
  menu g || return 1
  local before=$(( $(windows) - 1 ))
  sleep 3  # a game left alone ends in under 2 s
  xdotool key Escape
  wait_for 5 windows_are "$before" || fail "menu did not close" || return 1
  game_over_shown && { fail "play went on behind the open menu"; return 1; }
  # Play resumes once the menu is closed.
  wait_for "$game_over_wait" game_over_shown || fail "play did not resume after the menu" || return 1
}

case_lone_alt_tap() {
  start_game || return 1
  menu g n || return 1
  xdotool key alt
  xdotool keydown Right; sleep 0.3; xdotool keyup Right
  state_now || return 1
  [ "$heading" = 4 ] || fail "heading $heading: the Alt tap took the arrow keys" || return 1
  # Nor is the menu bar left in keyboard mode, where Down would open the Game menu.
  local before; before=$(windows)
  xdotool key alt; xdotool key Down; sleep 0.5
  windows_are "$before" || { xdotool key Escape; fail "a lone Alt tap put the menu bar in keyboard mode"; return 1; }
  # The access keys still work after a lone tap.
  xdotool key alt
  menu a
  wait_for 10 xdotool search --onlyvisible --name '^关于$' >/dev/null || fail "no About box after an Alt tap" || return 1
  xdotool key Escape
  wait_for 5 about_gone || fail "About box did not close" || return 1
}

case_no_keys_behind_the_about_box() {
  start_game || return 1
  menu g n || return 1
  menu a
  wait_for 10 xdotool search --onlyvisible --name '^关于$' >/dev/null || fail "no About box" || return 1
  xdotool keydown Right; sleep 0.3; xdotool keyup Right
  xdotool key Escape
  wait_for 5 about_gone || fail "About box did not close" || return 1
  state_now || return 1
  [ "$heading" = 1 ] && [ "$head_x" = 100 ] || fail "heading $heading at x $head_x: a key reached the game" || return 1
  [ "$head_y" -lt 400 ] || fail "the game did not tick behind the About box" || return 1
}

# A keyboard mapping change while the game runs: the keys are found again where they now sit.
case_keyboard_mapping_change() {
  command -v setxkbmap >/dev/null || { echo "    (no setxkbmap: skipped)"; return 0; }
  start_game || return 1
  menu g n || return 1
  sleep 0.2  # the game has read the keys, and so learnt where they sit
  menu g || return 1
  local before=$(( $(windows) - 1 ))
  setxkbmap -layout us -variant dvorak || { xdotool key Escape; fail "setxkbmap failed"; return 1; }
  xdotool key Escape
  wait_for 5 windows_are "$before" || { setxkbmap -layout us; fail "menu did not close"; return 1; }
  # On this layout 'l' is the key that was 'p'; xdotool presses whichever key carries it now.
  xdotool keydown l; sleep 0.3; xdotool keyup l
  setxkbmap -layout us
  state_now || return 1
  [ "$heading" = 4 ] || fail "heading $heading after the layout change" || return 1
}

case_save_and_load() {
  start_game || return 1
  menu g n
  sleep 0.35
  save_as "$work/a.savl" || fail "save failed" || return 1
  local lines; lines=$(wc -l < "$work/a.savl")
  [ "$(line "$work/a.savl" 1)" = 100 ] && [ "$(line "$work/a.savl" 4)" = 5 ] && [ "$lines" -eq 17 ] ||
    fail "unexpected file: $(tr '\r\n' '  ' < "$work/a.savl")" || return 1
  grep -q $'\r$' "$work/a.savl" || fail "no CR LF line ends" || return 1
  # A still position (heading 0, one segment, food elsewhere) loads and saves back unchanged.
  printf '70\r\n120\r\n4\r\n1\r\n0\r\n0\r\n0\r\n225\r\n300\r\n' > "$work/still.savl"
  load_from "$work/still.savl" || return 1
  save_as "$work/again.savl" || fail "second save failed" || return 1
  cmp -s "$work/still.savl" "$work/again.savl" || fail "loaded game saved back differently" || return 1
  # Load a position heading into the right wall: the game ends within a few ticks.
  printf '100\r\n40\r\n1\r\n2\r\n0\r\n0\r\n4\r\n425\r\n100\r\n400\r\n100\r\n' > "$work/wall.savl"
  load_from "$work/wall.savl" || return 1
  wait_for "$game_over_wait" game_over_shown || fail "loaded game did not play on into the wall" || return 1
  [ "$(xdotool getactivewindow)" = "$win" ] || fail "window not active after the dialog" || return 1
}

# A second game in the same process starts from scratch, whatever the first one left: a game
# loaded at level 3 with a faster interval eats, scores and runs into the wall, then Start.
case_two_games_in_one_process() {
  start_game || return 1
  printf '80\r\n110\r\n3\r\n2\r\n450\r\n100\r\n4\r\n425\r\n100\r\n400\r\n100\r\n' > "$work/first.savl"
  load_from "$work/first.savl" || return 1
  wait_for "$game_over_wait" game_over_shown || fail "the first game did not end at the wall" || return 1
  local caption; caption=$(xdotool getwindowname "$win")
  [[ "$caption" == *'得分：120    第3关' ]] || fail "first game's caption: $caption" || return 1
  menu g n || return 1
  [ "$(xdotool getwindowname "$win")" = "$start_caption" ] || fail "caption after Start: $(xdotool getwindowname "$win")" || return 1
  save_as "$work/second.savl" || fail "save failed" || return 1
  local got; got=$(head -7 "$work/second.savl" | tr -d '\r' | tr '\n' ' ')
  # interval, score, level, length, food x, food y, heading
  [ "$got" = "100 0 1 5 250 350 1 " ] || fail "second game started from: $got" || return 1
}

case_bad_file_shows_error() {
  start_game || return 1
  printf '100\r\nten\r\n' > "$work/bad.savl"
  load_from "$work/bad.savl" || return 1
  wait_for 10 xdotool search --onlyvisible --name '^Quorrel$' >/dev/null ||
    fail "no error box titled Quorrel" || return 1
  xdotool key Return
  wait_for 5 error_box_gone || fail "error box did not close" || return 1
  kill -0 "$game_pid" || fail "the game did not carry on" || return 1
}

# Saves onto what is already there, unlike save_as.
save_onto() {
  file_dialog s "$1"
}
error_box_up() { xdotool search --onlyvisible --name '^Quorrel$' >/dev/null; }
same_file() { [ "$(stat -c %i "$1")" = "$(stat -c %i "$2")" ] && cmp -s "$1" "$2" && ! grep -q old "$1"; }

# Odd targets through the real dialogs: a pipe and a link loop are refused with an error box
# and stay as they were, a hard-linked file is written for both names, a dangling link gets
# its file, and an 8 GB file of nothing is refused at once.
case_odd_files() {
  start_game || return 1
  menu g n
  local d="$work/odd"; mkdir -p "$d"
  mkfifo "$d/pipe.savl"
  save_onto "$d/pipe.savl"
  wait_for 2 error_box_up || fail "no error box for a pipe" || return 1
  xdotool key Return; sleep 0.3
  [ -p "$d/pipe.savl" ] || fail "the pipe was replaced" || return 1
  echo old > "$d/one.savl"; ln "$d/one.savl" "$d/two.savl"
  save_onto "$d/one.savl"
  wait_for 3 same_file "$d/one.savl" "$d/two.savl" || fail "hard link broken or not written" || return 1
  ln -s made.savl "$d/link.savl"
  save_onto "$d/link.savl"
  wait_for 3 test -s "$d/made.savl" || fail "dangling link: no file where it points" || return 1
  [ -L "$d/link.savl" ] || fail "the link was replaced" || return 1
  ln -s b.savl "$d/a.savl"; ln -s a.savl "$d/b.savl"
  save_onto "$d/a.savl"
  wait_for 2 error_box_up || fail "no error box for a link loop" || return 1
  xdotool key Return; sleep 0.3
  [ -L "$d/a.savl" ] && [ -L "$d/b.savl" ] || fail "the loop's links were replaced" || return 1
  truncate -s 8G "$d/blank.savl" || return 0  # no room for a sparse file: the rest is covered
  load_from "$d/blank.savl"
  wait_for 2 error_box_up || fail "an 8 GB blank file was not refused within 2 s" || return 1
  xdotool key Return; sleep 0.3
  kill -0 "$game_pid" || fail "the game did not carry on" || return 1
}

case_about_box() {
  start_game || return 1
  menu a
  wait_for 10 xdotool search --onlyvisible --name '^关于$' >/dev/null || fail "no About box" || return 1
  local about; about=$(xdotool search --onlyvisible --name '^关于$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$about")"
  [ "$WIDTH" -eq 302 ] && [ "$HEIGHT" -eq 257 ] || fail "About box is ${WIDTH}x${HEIGHT}" || return 1
  import -window root "$work/about.png" 2>/dev/null
  xdotool key Escape
  wait_for 5 about_gone || fail "About box did not close" || return 1
}

case_quit() {
  start_game || return 1
  menu g n
  menu q
  local status=""
  for _ in $(seq 60); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.05; done
  wait "$game_pid"; status=$?
  game_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status" || return 1
}

# SIGTERM (a session ending) closes the game with status 0 even while one of its dialogs is
# open: the dialog is dismissed and the window closes after it. SIGHUP (the terminal or the
# session going away) is taken the same way; $signal picks one.
terminate_with() {  # terminate_with <how to open the dialog...>
  start_game || return 1
  menu g n || return 1
  "$@" || return 1
  kill -"${signal:-TERM}" "$game_pid"
  local status=""
  for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$game_pid" 2>/dev/null && fail "still running 5 s after SIG${signal:-TERM}" && return 1
  wait "$game_pid"; status=$?
  game_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status after SIG${signal:-TERM}" || return 1
}
about_up() {
  menu a
  wait_for 10 xdotool search --onlyvisible --name '^关于$' >/dev/null || fail "no About box"
}
save_dialog_up() {
  menu g || return 1
  xdotool key s
  wait_for 10 dialog_active || fail "no file dialog"
}
case_terminate_with_the_about_box_open() { terminate_with about_up; }
case_terminate_with_a_file_dialog_open() { terminate_with save_dialog_up; }
case_hang_up_with_a_file_dialog_open() { signal=HUP terminate_with save_dialog_up; }

# The About box's links as a screen reader meets them, over AT-SPI on a private session bus:
# two link objects with a press action, the focus on the first after one Tab, and a press
# from the reader opens it (through a stand-in for xdg-open that notes what it was given).
atspi_session() {
  /usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0)' 2>/dev/null  # starts the bus
  start_game || return 1
  menu a
  wait_for 10 xdotool search --onlyvisible --name '^关于$' >/dev/null || fail "no About box" || return 1
  xdotool key Tab
  sleep 0.5
  /usr/bin/python3 "$here/atspi_links.py" dump >"$work/atspi-tree.txt" 2>&1
  /usr/bin/python3 "$here/atspi_links.py" check 2>&1 || fail "$(cat "$work/atspi-tree.txt")" || return 1
  for _ in $(seq 40); do [ -s "$work/opened" ] && break; sleep 0.05; done
  [ "$(cat "$work/opened" 2>/dev/null)" = "https://quorrel.example.org/" ] ||
    fail "the press action opened: $(cat "$work/opened" 2>/dev/null)" || return 1
}
case_about_links_over_atspi() {
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { fail "python3-pyatspi is not installed"; return 1; }
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s" "$1" >"%s/opened"\n' "$work" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  rm -f "$work/opened"
  export -f atspi_session start_game menu wait_for fail is_active windows windows_are opened windows_more stop_game
  export game work start_caption here
  PATH="$work/bin:$PATH" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    dbus-run-session -- bash -c 'atspi_session; status=$?; stop_game; exit $status' 2>/dev/null
}

# The play area as a screen reader follows a game, over AT-SPI on a private session bus: found
# by its name, described with score and level, and when the game ends and when the next one
# starts, a notification saying so and a description-changed event (atspi_play_area.py drives
# the keys and listens).
atspi_play_area_session() {
  /usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0)' 2>/dev/null  # starts the bus
  start_game || return 1
  /usr/bin/python3 "$here/atspi_play_area.py" >"$work/atspi-events.txt" 2>&1
  local status=$?
  cat "$work/atspi-events.txt"
  [ "$status" -eq 0 ] || fail "the play area over AT-SPI: see above"
}
case_play_area_over_atspi() {
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { fail "python3-pyatspi is not installed"; return 1; }
  export -f atspi_play_area_session start_game wait_for fail is_active stop_game
  export game work here
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    dbus-run-session -- bash -c 'atspi_play_area_session; status=$?; stop_game; exit $status' 2>/dev/null
}

# The same with the screen reader itself: Orca, on the private session bus, speaks the game's
# end and the next start, whatever has the focus after the menu. What it said is read from
# its debug log, which holds each text sent to speech (with or without a synthesiser) and is
# complete once Orca has stopped. Run on request only (QUORREL_E2E_ORCA=1, with the orca
# package installed): about one run in fifteen here, the game's toolkit never learns that Orca
# listens for showing events and sends it none, so the case is not steady enough for every run.

# Whether Orca has asked the accessibility registry for the notifications' showing events:
# before that, a game that starts may not learn of it and send none.
orca_listening() {
  local bus
  bus=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
          --method org.a11y.Bus.GetAddress 2>/dev/null | sed "s/^('\(.*\)',)$/\1/")
  gdbus call --address "$bus" --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/registry \
    --method org.a11y.atspi.Registry.GetRegisteredEvents 2>/dev/null | grep -q "Object:StateChanged:Showing"
}
orca_session() {
  /usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0)' 2>/dev/null  # starts the bus
  orca --replace -u "$work/orca-prefs" --debug-file="$work/orca.log" >/dev/null 2>&1 &
  local orca_pid=$!
  wait_for 20 orca_listening || { kill "$orca_pid"; fail "Orca did not come up"; return 1; }
  start_game || { kill "$orca_pid"; return 1; }
  # Game, Start; the menu needs a moment to come up.
  local new_game='xdotool key --clearmodifiers alt+g; sleep 0.5; xdotool key n'
  eval "$new_game"
  wait_for "$game_over_wait" game_over_shown
  sleep 0.5
  eval "$new_game"
  sleep 1
  kill "$orca_pid"; wait "$orca_pid"
  local said; said=$(grep -a "SPEECH OUTPUT: 'notification" "$work/orca.log")
  grep -qF "'notification 游戏结束    得分：0    第1关.'" <<<"$said" &&
    grep -qF "'notification 得分：0    第1关.'" <<<"$said" ||
    fail "Orca said: $(grep -a "SPEECH OUTPUT" "$work/orca.log" | sed 's/^[0-9:. -]*SPEECH OUTPUT: //' | tr '\n' ' ')"
}
[ -n "${QUORREL_E2E_ORCA:-}" ] && case_play_area_spoken_by_orca() {
  command -v orca >/dev/null || { fail "orca is not installed"; return 1; }
  export -f orca_listening orca_session start_game wait_for fail is_active stop_game game_over_shown red_pixels
  export game work here game_over_wait
  dbus-run-session -- bash -c 'orca_session; status=$?; stop_game; exit $status' 2>/dev/null
}

# The window icon carries every drawn size, so a window list shows the drawn 16 and 24 px
# pictures instead of a scaled-down larger one.
case_window_icon_sizes() {
  start_game || return 1
  local sizes
  sizes=$(xprop -len 1000000 -id "$win" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | awk '{print $2}' |
          tr -d '(' | sort -n | tr '\n' ' ')
  [ "$sizes" = "16 24 32 48 64 128 256 " ] || fail "icon sizes in _NET_WM_ICON: $sizes" || return 1
}

# Without any Chinese font every text is boxes: the game says which package to install, once,
# and says nothing where a Chinese font is installed.
case_missing_chinese_font_is_named() {
  start_game || return 1
  grep -q "Chinese font" "$work/game.log" && { fail "a font warning with a Chinese font installed"; return 1; }
  stop_game
  mkdir -p "$work/latin-only"
  cat >"$work/latin-only/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/liberation2</dir>
  <cachedir>$work/latin-only/cache</cachedir>
</fontconfig>
CONF
  FONTCONFIG_FILE="$work/latin-only/fonts.conf" start_game || return 1
  local lines; lines=$(grep -c "no Chinese font installed.*fonts-wqy-microhei" "$work/game.log")
  [ "$lines" -eq 1 ] || fail "$lines font lines; the game said: $(head -c 600 "$work/game.log")" || return 1
}

# On a screen just big enough for the window and the frame openbox draws round it (title bar
# and borders, known only once the window is mapped), the whole frame is on screen: the
# designed corner does not fit, the window is fitted when shown and fitted again when the
# frame arrives. At each scale the screen leaves a few pixels to spare.
placed_on_screen() {  # placed_on_screen <scale> <screen WxH>
  local scale=$1 geometry=$2 outer_display=$DISPLAY
  # Kept where cleanup() finds them, should the run end while the small screen is up.
  outer_x=$xsession_x_pid outer_wm=$xsession_wm_pid
  local sw=${geometry%x*} sh=${geometry#*x} result=0 w="" pid
  xsession_start "$geometry" || { fail "no X server at $geometry"; return 1; }
  mkdir -p "$work/run"
  cp -r "$(dirname "$game")/sounds" "$work/run/" 2>/dev/null
  (cd "$work/run" && exec env QT_SCALE_FACTOR="$scale" "$game") >"$work/game.log" 2>&1 &
  pid=$! game_pid=$!
  for _ in $(seq 300); do
    w=$(xdotool search --onlyvisible --name 'Quorrel' 2>/dev/null | head -1); [ -n "$w" ] && break
    sleep 0.05
  done
  local extents="" cx cy cw ch
  if [ -n "$w" ]; then
    for _ in $(seq 100); do
      extents=$(xprop -id "$w" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
      [ -n "$extents" ] && break; sleep 0.05
    done
    sleep 1  # the refit, if any, has long happened by now
    read -r cx cy cw ch < <(xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
      /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  fi
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  game_pid=""
  xsession_stop
  export DISPLAY=$outer_display xsession_x_pid=$outer_x xsession_wm_pid=$outer_wm
  outer_x="" outer_wm=""
  [ -n "$w" ] || fail "no game window at scale $scale on $geometry" || return 1
  [ -n "$extents" ] || fail "openbox put no frame round the window" || return 1
  local left right top bottom
  IFS=, read -r left right top bottom <<<"$extents"
  local fx=$((cx - left)) fy=$((cy - top)) fr=$((cx + cw + right)) fb=$((cy + ch + bottom))
  [ "$top" -gt 0 ] || fail "no title bar in the frame ($extents)" || return 1
  [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ "$fr" -le "$sw" ] && [ "$fb" -le "$sh" ] ||
    fail "scale $scale: frame $fx,$fy to $fr,$fb is not inside the $geometry screen" || result=1
  return $result
}
# The frames: 504 x 617 at scale 1, 630 x 766 at 1.25, 755 x 915 at 1.5 (openbox's 1 px
# borders and 20 px title bar); the screens are 3 to 5 px taller.
case_placed_on_a_small_screen() {
  local ok=0
  placed_on_screen 1 800x620 || ok=1
  placed_on_screen 1.25 1280x770 || ok=1
  placed_on_screen 1.5 1280x920 || ok=1
  return $ok
}

# A sound server that stops answering (kill -STOP) at start-up, before, while or after a cue:
# the window still comes, and Quit ends the game within about 3 s. At start-up the game waits
# for the server's answer to connect, and says on stderr that it gave up; later, its cue stream
# needs no answer, so it quits at once. Runs against a private PulseAudio of its own; skipped
# where there is none.
pulse_start() {
  command -v pulseaudio >/dev/null && command -v pactl >/dev/null || return 1
  local rt="$work/pulse-runtime"
  mkdir -p "$rt/pulse" && chmod 700 "$rt"
  pulse_env=(env XDG_RUNTIME_DIR="$rt" PULSE_RUNTIME_PATH="$rt/pulse"
             PULSE_STATE_PATH="$work/pulse-state" PULSE_SERVER="unix:$rt/pulse/native")
  "${pulse_env[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$rt/pulse/native" \
    -L "module-null-sink sink_name=e2e" >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  wait_for 5 "${pulse_env[@]}" pactl info >/dev/null 2>&1
}
pulse_stop() {
  [ -n "${pulse_pid:-}" ] || return 0
  kill -CONT "$pulse_pid" 2>/dev/null; kill "$pulse_pid" 2>/dev/null; wait "$pulse_pid" 2>/dev/null
  pulse_pid=""
}
# A stream running on the server (the game keeps its cue stream corked while silent).
sink_input_playing() {
  local inputs; inputs=$("${pulse_env[@]}" pactl list sink-inputs 2>/dev/null)
  [[ "$inputs" == *"Corked: no"* ]]
}
# Only the game's stream, there and corked.
sink_input_corked() {
  local inputs; inputs=$("${pulse_env[@]}" pactl list sink-inputs 2>/dev/null)
  [[ "$inputs" == *"Corked: yes"* && "$inputs" != *"Corked: no"* ]]
}
sink_at_rest() {  # the sink's configured latency is long: nothing asks it to wake often
  local us
  us=$("${pulse_env[@]}" pactl list sinks 2>/dev/null | sed -n 's/.*configured \([0-9]*\) usec.*/\1/p' | head -1)
  [ "${us:-0}" -ge 500000 ]
}
start_with_pulse() {  # the game with its cues, on the private sound server
  mkdir -p "$work/run"
  cp -r "$(dirname "$game")/sounds" "$work/run/" 2>/dev/null
  (cd "$work/run" && exec "${pulse_env[@]}" "$game") >"$work/game.log" 2>&1 &
  game_pid=$!
  wait_for 10 xdotool search --onlyvisible --name 'Quorrel' >/dev/null || fail "no window" || return 1
  win=$(xdotool search --onlyvisible --name 'Quorrel' | head -1)
  wait_for 3 is_active || fail "window not active"
}
quit_under_stopped_server() {  # quit_under_stopped_server start|playing|lingering|opening
  pulse_start || { echo "    (no PulseAudio here: skipped)"; return 0; }
  [ "$1" = start ] && kill -STOP "$pulse_pid"
  local t0 t1 running=0 status
  start_with_pulse || { pulse_stop; return 1; }
  case $1 in
    playing|lingering)
      menu g n  # the start cue (half a second) opens the device and plays
      wait_for 3 sink_input_playing || { pulse_stop; fail "the start cue never reached the server"; return 1; }
      [ "$1" = lingering ] && sleep 0.7  # ended, the device still open for the next cue
      kill -STOP "$pulse_pid" ;;
    opening)
      sleep 0.5  # the device probed and closed again
      kill -STOP "$pulse_pid"
      menu g n ;;  # the start cue's open never returns
  esac
  t0=$(date +%s%N)
  menu q
  for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.05; done
  t1=$(date +%s%N)
  kill -0 "$game_pid" 2>/dev/null && running=1
  pulse_stop
  [ $running = 0 ] || fail "still running 5 s after Quit" || return 1
  wait "$game_pid"; status=$?; game_pid=""
  echo "    quit took $(( (t1 - t0) / 1000000 )) ms; $(grep -o "(.*)" "$work/game.log" | head -1)"
  [ "$status" -eq 0 ] || fail "exit status $status" || return 1
  if [ "$1" = start ]; then
    grep -q "has not answered" "$work/game.log" || fail "nothing said: $(cat "$work/game.log")"
  else
    [ $(( (t1 - t0) / 1000000 )) -lt 1500 ] || fail "waited for the stopped server: $(cat "$work/game.log")"
  fi
}
# The cue stream is made at start-up and kept corked; a cue runs it, and once the cue has
# ended it is corked again, so a silent game costs the server nothing.
case_cue_stream_corked_while_silent() {
  pulse_start || { echo "    (no PulseAudio here: skipped)"; return 0; }
  start_with_pulse || { pulse_stop; return 1; }
  wait_for 3 sink_input_corked || { pulse_stop; fail "no corked stream after start-up"; return 1; }
  menu g n
  wait_for 3 sink_input_playing || { pulse_stop; fail "the start cue never ran the stream"; return 1; }
  wait_for 3 sink_input_corked || { pulse_stop; fail "the stream still runs after the cue"; return 1; }
  # PulseAudio runs the sink at the lowest latency any stream asks for, corked ones too.
  if ! wait_for 2 sink_at_rest; then
    local sinks; sinks=$("${pulse_env[@]}" pactl list sinks | grep configured)
    pulse_stop; fail "the corked stream keeps the sink busy: $sinks"; return 1
  fi
  pulse_stop
}
# A sound server that goes away and comes back (a desktop restarting it): the next cue connects
# afresh and plays, also when a cue was asked for while the server was away (it cannot play).
cue_after_the_server_comes_back() {  # cue_after_the_server_comes_back [cue-while-away]
  pulse_start || { echo "    (no PulseAudio here: skipped)"; return 0; }
  start_with_pulse || { pulse_stop; return 1; }
  wait_for 3 sink_input_corked || { pulse_stop; fail "no corked stream after start-up"; return 1; }
  pulse_stop
  if [ -n "${1:-}" ]; then menu g n; sleep 1; fi
  pulse_start || fail "PulseAudio did not start again" || return 1
  menu g n
  wait_for 3 sink_input_playing || { pulse_stop; fail "no cue after the server came back: $(cat "$work/game.log")"; return 1; }
  pulse_stop
}
case_cue_after_the_sound_server_restarts() { cue_after_the_server_comes_back; }
case_cue_after_one_asked_while_the_sound_server_was_down() { cue_after_the_server_comes_back cue-while-away; }
# The sink the cue stream plays on goes away (a device unplugged, its module unloaded) and
# comes back: the game stays up and the next cue plays.
case_cue_after_the_sink_was_removed() {
  pulse_start || { echo "    (no PulseAudio here: skipped)"; return 0; }
  start_with_pulse || { pulse_stop; return 1; }
  wait_for 3 sink_input_corked || { pulse_stop; fail "no corked stream after start-up"; return 1; }
  local module; module=$("${pulse_env[@]}" pactl list short modules | awk '/module-null-sink/ {print $1}')
  "${pulse_env[@]}" pactl unload-module "$module"
  sleep 0.5
  menu g n
  sleep 1
  kill -0 "$game_pid" 2>/dev/null || { pulse_stop; wait "$game_pid"; fail "the game died (status $?): $(cat "$work/game.log")"; game_pid=""; return 1; }
  "${pulse_env[@]}" pactl load-module module-null-sink sink_name=e2e >/dev/null
  menu g n
  wait_for 3 sink_input_playing || { pulse_stop; fail "no cue after the sink came back: $(cat "$work/game.log")"; return 1; }
  pulse_stop
}
case_sound_server_stopped_at_start_up() { quit_under_stopped_server start; }
case_sound_server_stopped_while_a_cue_plays() { quit_under_stopped_server playing; }
case_sound_server_stopped_after_a_cue() { quit_under_stopped_server lingering; }
case_sound_server_stopped_before_a_cue() { quit_under_stopped_server opening; }

run_cases "$@"
