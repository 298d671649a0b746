#!/usr/bin/env bash
# End-to-end tests on GNOME: the built game as a native Wayland client of a headless
# gnome-shell, driven by keys and clicks from the shell's own virtual input devices, checked by
# the shell's view of its windows, its screenshots and the files the game saves.
#
#   gnome_e2e.sh <path to quorrel> [case ...]
#
# Run as root it becomes an unprivileged user in a private mount namespace with private buses
# (desktop_session.sh). QUORREL_E2E_SHOTS=<folder> keeps the screenshots. Exits 77 (skipped)
# where gnome-shell is missing or does not start.
# SPDX-License-Identifier: MIT
set -uo pipefail
here=$(dirname "$(realpath "$0")")
command -v gnome-shell >/dev/null || { echo "SKIPPED: gnome-shell is not installed"; exit 77; }
source "$here/desktop_session.sh"
desktop_session "$0" "$@"
game=$(realpath "$1"); shift
shots=${QUORREL_E2E_SHOTS:-}
source "$here/cases.sh"
export QT_QPA_PLATFORM=wayland

cleanup() {
  [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null
  [ -n "${other_pid:-}" ] && kill "$other_pid" 2>/dev/null
  stop_shell
}
trap cleanup EXIT

shell() { python3 "$here/gnome_shell.py" "$@"; }
js() { shell eval "$1"; }

# The shell's own input devices, made once per shell and kept on its global object.
devices='const {Clutter, GLib, Meta, Shell} = imports.gi;
if (!global.quorrel) {
  const seat = Clutter.get_default_backend().get_default_seat();
  global.quorrel = {
    kb: seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE),
    ptr: seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE),
  };
}
const q = global.quorrel;
const now = () => GLib.get_monotonic_time();
const keyval = k => k.length === 1 ? Clutter.unicode_to_keysym(k.charCodeAt(0)) : Clutter["KEY_" + k];
const press = k => q.kb.notify_keyval(now(), keyval(k), Clutter.KeyState.PRESSED);
const release = k => q.kb.notify_keyval(now(), keyval(k), Clutter.KeyState.RELEASED);
'

start_shell() {  # start_shell <width>x<height>
  gnome-shell --headless --wayland --virtual-monitor "$1" --unsafe-mode --no-x11 \
    >"$work/shell.log" 2>&1 &
  shell_pid=$!
  shell_up() { js "$devices; Main.layoutManager._startingUp ? 0 : 1" 2>/dev/null | grep -qx 1; }
  if ! wait_for 30 shell_up; then
    tail -20 "$work/shell.log"
    echo "SKIPPED: gnome-shell did not start"
    exit 77
  fi
  WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" | head -1)")
  export WAYLAND_DISPLAY
  js "Main.overview.hide()" >/dev/null  # the session starts in the overview
}
stop_shell() {
  [ -n "${shell_pid:-}" ] && kill "$shell_pid" 2>/dev/null && wait "$shell_pid" 2>/dev/null
  shell_pid=""
}

key() { js "$devices; press('$1'); release('$1')" >/dev/null; }
alt() { js "$devices; press('Alt_L'); press('$1'); release('$1'); release('Alt_L')" >/dev/null; }
type_text() { js "$devices; for (const c of '$1') { press(c); release(c); }" >/dev/null; }
# Holds a key for $2 seconds: pressed now, released by the shell itself later, whatever has the
# focus meanwhile.
hold() {  # hold <key> <seconds>
  js "$devices; press('$1');
      GLib.timeout_add(GLib.PRIORITY_DEFAULT, $(awk -v s="$2" 'BEGIN { printf "%d", s * 1000 }'),
                       () => { release('$1'); return false; })" >/dev/null
}
hold_and_wait() { hold "$@"; sleep "$2"; sleep 0.1; }
click() {  # click <x> <y> in stage pixels: the pointer comes in first, as a hand's would
  js "$devices; q.ptr.notify_absolute_motion(now(), $1 - 20, $2)" >/dev/null
  sleep 0.1
  js "$devices; q.ptr.notify_absolute_motion(now(), $1, $2)" >/dev/null
  sleep 0.1
  js "$devices; q.ptr.notify_button(now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
      q.ptr.notify_button(now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED)" >/dev/null
}

# The shell's windows as JSON (Eval hands back its result as JSON): title, app id, client type,
# frame in stage pixels, state.
windows() {
  js "$devices; global.get_window_actors().map(a => a.meta_window).map(w => {
        const r = w.get_frame_rect(), app = Shell.WindowTracker.get_default().get_window_app(w);
        return {title: w.get_title(), app_id: w.get_wm_class(), wayland:
                  w.get_client_type() === Meta.WindowClientType.WAYLAND,
                x: r.x, y: r.y, w: r.width, h: r.height, maximized: w.get_maximized(),
                minimized: w.minimized, focused: w.has_focus(), resizable: w.allows_resize(),
                entry: app ? app.get_id() : ''}; })"
}
app_id=org.example.Quorrel
main_window() { windows | jq -c --arg id "$app_id" '[.[] | select(.app_id == $id and (.title | startswith("Quorrel(")))][0] // empty'; }
focused() { windows | jq -c '[.[] | select(.focused)][0] // empty'; }
focused_is() { [ "$(focused | jq -r '.title // ""')" = "$1" ]; }
main_focused() { focused | jq -e --arg id "$app_id" '.app_id == $id and (.title | startswith("Quorrel("))' >/dev/null; }
dialog_focused() { focused | jq -e --arg id "$app_id" '.app_id == $id and (.title | startswith("Quorrel(") | not)' >/dev/null; }
scale_now() { js 'global.display.get_monitor_scale(0)' | awk '{ printf "%d", $1 }'; }
work_area() { js 'const r = global.workspace_manager.get_active_workspace().get_work_area_for_monitor(0); ({x: r.x, y: r.y, w: r.width, h: r.height})'; }

# Qt's own frame on GNOME: 3 logical pixels round the window, a 30 pixel title bar on top.
frame_left=3 frame_top=30 frame_sides=6 frame_height=33

# Starts the game in a folder of its own and waits until its window is mapped and focused.
start_game() {
  cp -r "$(dirname "$game")/sounds" "$work/run/" 2>/dev/null
  (cd "$work/run" && exec env "$@" "$game") >"$work/game.log" 2>&1 &
  game_pid=$!
  wait_for 15 main_focused || fail "no focused game window; the game said: $(head -c 600 "$work/game.log")" || return 1
  # The shell may report a place before it has put the window there: the window is where
  # its menu bar shows.
  wait_for 10 shown_in_place || fail "never shown where the shell says: $(main_window)" || return 1
  # Now and then the shell moves a new window once more shortly after showing it.
  local first="$FX,$FY"; sleep 1
  wait_for 10 shown_in_place || fail "never shown where the shell says: $(main_window)" || return 1
  [ "$first" = "$FX,$FY" ] || echo "    (the shell moved the new window from $first to $FX,$FY)"
}
shown_in_place() { menu_bar_drawn; }
# From the frame, in stage pixels: the client area's top-left X, Y, the menu bar's height M,
# and K, stage pixels per design pixel of the play area. S is the output's scale.
read_geometry() {
  local node; node=$(main_window)
  S=$(scale_now)
  FX=$(jq .x <<<"$node") FY=$(jq .y <<<"$node") FW=$(jq .w <<<"$node") FH=$(jq .h <<<"$node")
  X=$((FX + frame_left * S)) Y=$((FY + frame_top * S))
  K=$(((FW - frame_sides * S) / 502))
  M=$((FH - frame_height * S - 576 * K))
}
# Stops the game and waits until the shell has let go of its window: a window still closing
# stands where the next game's window would go, and the shell places that one elsewhere.
stop_game() {
  if [ -n "${game_pid:-}" ] && kill -0 "$game_pid" 2>/dev/null; then
    kill "$game_pid"; wait "$game_pid" 2>/dev/null
  fi
  game_pid=""
  no_game_window() { [ "$(windows | jq --arg id "$app_id" '[.[] | select(.app_id == $id)] | length')" = 0 ]; }
  [ -n "${shell_pid:-}" ] && wait_for 5 no_game_window
}

# A picture of part of the stage. The shell takes the area in its interface's logical pixels
# (stage pixels over the output's scale) and hands back stage pixels: the area asked for is
# rounded outwards, and the picture cut to the part wanted.
stage_shot() {  # stage_shot <x> <y> <w> <h> <file>
  local lx=$(($1 / S)) ly=$(($2 / S))
  local dx=$(($1 - lx * S)) dy=$(($2 - ly * S))
  shell shot "$lx" "$ly" $(((dx + $3 + S - 1) / S)) $(((dy + $4 + S - 1) / S)) "$5" &&
    { [ "$S" -eq 1 ] || convert "$5" -crop "$3x$4+$dx+$dy" +repage "$5"; }
}
# Pixels of the stage as "#RRGGBB" lines; x, y from the client area's top-left, read afresh
# each time: the shell now and then moves a new window a while after it first showed it.
pixels() {  # pixels <x> <y> <w> <h>
  read_geometry
  stage_shot "$((X + $1))" "$((Y + $2))" "$3" "$4" "$work/part.png" &&
    convert "$work/part.png" -alpha off -depth 8 txt:- 2>/dev/null | awk 'NR > 1 { print $3 }'
}
count_colour() { pixels "$@" | grep -c "^#FFFFFF$"; }
# Most of the menu bar's left end is its light grey: neither the play area's black nor the
# desktop's blue.
menu_bar_drawn() {
  read_geometry
  [ "$M" -gt 0 ] && stage_shot "$X" "$Y" 100 "$M" "$work/part.png" &&
    convert "$work/part.png" -alpha off -colorspace gray -format '%[fx:mean > 0.7]' info: | grep -qx 1
}
# The Game menu's popup, white, drops over the play area's top-left corner.
popup_open() { [ "$(count_colour 10 $((M + 5)) $((110 * S)) $((100 * S)))" -gt $((4000 * S * S)) ]; }
popup_closed() { ! popup_open; }
play_pixel() { pixels $(($1 * K)) $((M + $2 * K)) 1 1; }  # in design pixels
red_pixels() {  # red_pixels x y w h, in play-area stage pixels
  read_geometry
  stage_shot "$((X + $1))" "$((Y + M + $2))" "$3" "$4" "$work/part.png" &&
    convert "$work/part.png" -alpha off -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR > 1 && $3 > 200 && $4 < 80 && $5 < 80 { n++ } END { print n + 0 }'
}
game_over_shown() { [ "$(red_pixels $((100 * K)) $((300 * K)) $((300 * K)) $((60 * K)))" -gt $((500 * K * K)) ]; }
screenshot() {  # screenshot <name>: the game's window with its frame
  read_geometry; [ -n "$shots" ] && stage_shot "$FX" "$FY" "$FW" "$FH" "$shots/gnome-$1.png"
  return 0
}

menu() {  # menu [item key]: opens the Game menu and picks an item
  read_geometry  # the shell may have moved the window since
  alt g
  wait_for 10 popup_open || { screenshot no-menu; fail "the Game menu did not open"; return 1; }
  if [ $# -gt 0 ]; then
    key "$1"
    wait_for 5 popup_closed || fail "the Game menu did not close after '$1'" || return 1
  fi
}
file_dialog() {  # file_dialog <item key> <path>
  menu || return 1
  key "$1"
  wait_for 10 dialog_focused || fail "no file dialog" || return 1
  sleep 0.3  # the dialog fills its list and may reset the name box meanwhile
  type_text "$2"; key Return
  wait_for 10 main_focused || fail "the file dialog did not close" || return 1
}

focus_game() {
  js "global.get_window_actors().map(a => a.meta_window)
        .filter(w => w.get_wm_class() === '$app_id' && w.get_title().startsWith('Quorrel('))
        .forEach(w => w.activate(global.get_current_time()))" >/dev/null
}

exited_with() {  # exited_with <status>: the game ends within 5 s with that status
  for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$game_pid" 2>/dev/null && { fail "still running 5 s later"; return 1; }
  wait "$game_pid"; local status=$?
  game_pid=""
  [ "$status" -eq "$1" ] || fail "exit status $status"
}

# Qt's frame draws its buttons from the right: close, maximise, minimise, 18 pixels square,
# 5 apart, 8 from the edge, centred in the title bar.
button_at() {  # button_at <close|maximise|minimise> <frame as JSON>: x y in stage pixels
  local n; case $1 in close) n=0 ;; maximise) n=1 ;; minimise) n=2 ;; esac
  jq -r --argjson n "$n" --argjson s "$S" \
    '"\(.x + .w - (8 + 18 * ($n + 1) + 5 * $n - 9) * $s) \(.y + 15 * $s)"' <<<"$2"
}

# --- cases -----------------------------------------------------------------------------

case_native_with_the_entry_app_id() {
  start_game || return 1
  local node; node=$(main_window)
  jq -e '.wayland' <<<"$node" >/dev/null || fail "not a native Wayland window: $node" || return 1
  [ "$(jq -r .entry <<<"$node")" = "$app_id.desktop" ] ||
    fail "the shell matched it to '$(jq -r .entry <<<"$node")', not the desktop entry" || return 1
  [ "$(play_pixel 250 300)" = "#000000" ] || fail "play area not black before a game" || return 1
  screenshot startup
  [ -s "$work/game.log" ] && fail "the game wrote: $(head -c 600 "$work/game.log")" && return 1
  return 0
}

case_fixed_size_and_frame_buttons() {
  start_game || return 1
  local node; node=$(main_window)
  [ "$FW" -eq $((502 + frame_sides)) ] && [ "$M" -gt 10 ] && [ "$M" -lt 60 ] ||
    fail "frame ${FW}x$FH" || return 1
  jq -e '.resizable | not' <<<"$node" >/dev/null || fail "the shell may resize it" || return 1
  # Qt's frame shows minimise and maximise as well as close whatever the window asks for
  # (maximise: its own case). The headless shell answers minimise from that frame with a fresh
  # configuration and leaves the window as it is (its own minimise works), so that one is not
  # pressed here. The close button ends the game.
  screenshot frame
  click $(button_at close "$(main_window)")
  exited_with 0
}

# Qt's frame offers maximise although the window asks for none: the window stays put.
case_maximise_button_changes_nothing() {
  start_game || return 1
  local before; before=$(main_window | jq -c '{x, y, w, h}')
  click $(button_at maximise "$(main_window)")
  sleep 1
  local after; after=$(main_window)
  jq -e '.maximized == 0' <<<"$after" >/dev/null || fail "maximised: $after" || return 1
  [ "$(jq -c '{x, y, w, h}' <<<"$after")" = "$before" ] || fail "moved from $before to $after" || return 1
  screenshot after-maximise
  # The About box likewise.
  alt a
  wait_for 10 focused_is 关于 || fail "no About box" || return 1
  local about; about=$(focused)
  before=$(jq -c '{x, y, w, h}' <<<"$about")
  click $(button_at maximise "$about")
  sleep 1
  after=$(windows | jq -c '[.[] | select(.title == "关于")][0]')
  jq -e '.maximized == 0' <<<"$after" >/dev/null || fail "About box maximised: $after" || return 1
  [ "$(jq -c '{x, y, w, h}' <<<"$after")" = "$before" ] || fail "About box moved from $before to $after" || return 1
  [ -n "$shots" ] && stage_shot "$(jq .x <<<"$after")" "$(jq .y <<<"$after")" \
    "$(jq .w <<<"$after")" "$(jq .h <<<"$after")" "$shots/gnome-about.png"
  key Escape
  wait_for 5 main_focused || fail "About box did not close" || return 1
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
  menu n || return 1
  other_window || return 1
  sleep 2.5  # a game left alone ends in under 2 s; with another program in front it must wait
  hold Right 1.5
  sleep 0.3  # pressed while the other window has the focus
  focus_game
  wait_for 5 main_focused || fail "the game did not come to the front" || return 1
  sleep 1.3
  close_other
  state_now || return 1
  [ "$heading" = 4 ] && [ "$head_x" -gt 100 ] || fail "heading $heading at x $head_x: the key held at focus was not seen" || return 1
}

case_menu_holds_play() {
  start_game || return 1
  menu n || return 1
  menu || return 1
  sleep 3  # a game left alone ends in under 2 s
  screenshot menu-open
  # The text lies below the popup: seen now, play went on behind the menu.
  game_over_shown && { fail "play went on behind the open menu"; return 1; }
  key Escape
  wait_for 5 popup_closed || fail "the menu did not close" || return 1
  wait_for 8 game_over_shown || fail "play did not resume after the menu" || return 1
  screenshot game-over
}

# 1920 x 1080 at output scale 2: 960 x 540 logical, too short for the window at twice its
# size; the play area is drawn at one device pixel per design pixel and the window fits.
case_output_scale_2() {
  stop_shell
  start_shell 1920x1080
  shell scale 2 || fail "the shell refused scale 2" || return 1
  [ "$(scale_now)" = 2 ] || fail "scale is $(scale_now)" || return 1
  start_game || return 1
  local area; area=$(work_area)
  local ax ay aw ah
  ax=$(jq .x <<<"$area") ay=$(jq .y <<<"$area") aw=$(jq .w <<<"$area") ah=$(jq .h <<<"$area")
  [ "$FX" -ge "$ax" ] && [ "$FY" -ge "$ay" ] && [ $((FX + FW)) -le $((ax + aw)) ] &&
    [ $((FY + FH)) -le $((ay + ah)) ] || cp "$work/game.log" /tmp/x/shots/; [ $((FY + FH)) -le $((ay + ah)) ] || fail "frame $FX,$FY ${FW}x$FH outside the work area $area" || return 1
  # One device pixel per design pixel: the play area is 502 stage pixels wide.
  [ "$K" -eq 1 ] && [ "$FW" -eq $((502 + frame_sides * S)) ] ||
    fail "frame ${FW} wide, wanted $((502 + frame_sides * S))" || return 1
  menu n || return 1
  wait_for 3 eval '[ "$(play_pixel 250 100)" != "#000000" ]' || fail "no field drawn after Start" || return 1
  screenshot scale-2
  # The bottom row, where the hills are, is on screen: green there, not black.
  [ "$(play_pixel 250 570)" != "#000000" ] || fail "the bottom row is not drawn" || return 1
  cp "$work/game.log" /tmp/x/shots/ 2>/dev/null
  stop_game
  stop_shell
  start_shell 1280x1024
}

# Qt's own scale doubled on a 1280 x 1024 monitor: as at output scale 2, the whole window on it.
case_qt_scale_factor_2() {
  start_game QT_SCALE_FACTOR=2 || return 1
  local area; area=$(work_area)
  local ax ay aw ah
  ax=$(jq .x <<<"$area") ay=$(jq .y <<<"$area") aw=$(jq .w <<<"$area") ah=$(jq .h <<<"$area")
  [ "$FX" -ge "$ax" ] && [ "$FY" -ge "$ay" ] && [ $((FX + FW)) -le $((ax + aw)) ] &&
    [ $((FY + FH)) -le $((ay + ah)) ] || fail "frame $FX,$FY ${FW}x$FH outside the work area $area" || return 1
  [ "$K" -eq 1 ] || fail "$K device pixels per design pixel" || return 1
  screenshot qt-scale-2
}

case_alt_q_quits() {
  start_game || return 1
  menu n || return 1
  alt q
  exited_with 0
}

[ -x "$game" ] || { echo "gnome e2e: no game at $game"; exit 1; }
# The desktop entry, where the shell finds applications, so that it can match the window; its
# Exec names the game here, as an entry whose program is missing is passed over.
mkdir -p "$XDG_DATA_HOME/applications"
[ -f "$here/$app_id.desktop" ] &&
  sed "s|^Exec=.*|Exec=$game|" "$here/$app_id.desktop" >"$XDG_DATA_HOME/applications/$app_id.desktop"
start_shell 1280x1024
run_cases "$@"
