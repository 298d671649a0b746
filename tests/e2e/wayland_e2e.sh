#!/usr/bin/env bash
# End-to-end tests on Wayland: the built game as a native Wayland client of a headless sway,
# driven with real keys from wtype, checked by the compositor's window tree, grim screenshots
# and the files the game saves. Each case starts a fresh game process.
#
#   wayland_e2e.sh <path to quorrel> [case ...]
#
# sway will not run as root: started as root, the suite runs itself, the compositor and the
# game as an unprivileged user of its own. QUORREL_E2E_SHOTS=<folder> keeps the screenshots.
# SPDX-License-Identifier: MIT
set -uo pipefail
game=$(realpath "$1"); shift
user=quorrel-e2e

if [ "$(id -u)" -eq 0 ]; then
  id "$user" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" ||
    { echo "wayland e2e: cannot create the user $user"; exit 1; }
  work=$(mktemp -d)
  # The game and its sounds are copied where the user can reach them, whatever the build
  # folder's permissions.
  mkdir "$work/bin"
  cp "$game" "$work/bin/"; cp -r "$(dirname "$game")/sounds" "$work/bin/" 2>/dev/null
  cp "${QUORREL_SURFACE_SIZE:-$(dirname "$game")/surface_size}" "$work/bin/surface_size" ||
    { echo "wayland e2e: no surface_size tool"; exit 1; }
  # So are the suite's own scripts: the source tree may sit in a folder only its owner enters.
  cp "$(realpath "$0")" "$(dirname "$(realpath "$0")")/cases.sh" "$work/bin/"
  shots=${QUORREL_E2E_SHOTS:-}
  [ -n "$shots" ] && mkdir -p "$shots" && chown "$user" "$shots"
  chown -R "$user" "$work"; chmod 755 "$work"
  runuser -u "$user" -- env QUORREL_E2E_WORK="$work" QUORREL_E2E_SHOTS="$shots" \
    QUORREL_SURFACE_SIZE="$work/bin/surface_size" \
    bash "$work/bin/$(basename "$0")" "$work/bin/$(basename "$game")" "$@"
  status=$?
  rm -rf "$work"
  exit "$status"
fi

# The play surface's size, from the same constants as the game.
read -r surface_width surface_height < <("${QUORREL_SURFACE_SIZE:-$(dirname "$game")/surface_size}") ||
  { echo "wayland e2e: no surface_size tool" >&2; exit 1; }
work=${QUORREL_E2E_WORK:-}
own_work=""
[ -n "$work" ] || { work=$(mktemp -d); own_work=1; }
shots=${QUORREL_E2E_SHOTS:-}
runtime="$work/runtime"
mkdir -p "$runtime" "$work/home" "$work/config" "$work/data" "$work/run"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime HOME=$work/home XDG_CONFIG_HOME=$work/config \
  XDG_DATA_HOME=$work/data PULSE_SERVER=unix:/nonexistent/native QT_QPA_PLATFORM=wayland
unset DISPLAY WAYLAND_SOCKET SWAYSOCK QT_SCALE_FACTOR

cleanup() {
  [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null
  [ -n "${other_pid:-}" ] && kill "$other_pid" 2>/dev/null
  [ -n "${keeper_pid:-}" ] && kill "$keeper_pid" 2>/dev/null
  [ -n "${sway_pid:-}" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  [ -n "$own_work" ] && rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$(realpath "$0")")/cases.sh"

cat >"$work/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1280x1024
xwayland disable
focus_on_window_activation focus
EOF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!
sway_up() { compgen -G "$runtime/wayland-[0-9]" >/dev/null && compgen -G "$runtime/sway-ipc.*.sock" >/dev/null; }
wait_for 10 sway_up || { cat "$work/sway.log"; echo "wayland e2e: sway did not start"; exit 1; }
WAYLAND_DISPLAY=$(basename "$(compgen -G "$runtime/wayland-[0-9]" | head -1)")
SWAYSOCK=$(compgen -G "$runtime/sway-ipc.*.sock" | head -1)
export WAYLAND_DISPLAY SWAYSOCK

# One virtual keyboard stays plugged in for the whole run, so that each wtype call joins its
# group instead of making the seat's keyboard anew (which sends every client a fresh enter).
wtype -s 2000000000 &
keeper_pid=$!

start_caption='Quorrel(多媒体版)    得分:0    第1关'
app_id=org.example.Quorrel

tree() { swaymsg -t get_tree; }
# The main window's node: the game's toplevel whose title is the game's caption.
main_node() { tree | jq -c --arg id "$app_id" '[.. | objects | select(.app_id? == $id and (.name // "" | startswith("Quorrel(")))][0] // empty'; }
focused_name() { tree | jq -r '[.. | objects | select(.focused? == true)][0].name // ""'; }
focused_app() { tree | jq -r '[.. | objects | select(.focused? == true)][0].app_id // ""'; }
main_focused() { [ "$(focused_app)" = "$app_id" ] && [[ "$(focused_name)" == Quorrel\(* ]]; }
focused_is() { [ "$(focused_name)" = "$1" ]; }
dialog_focused() { [ "$(focused_app)" = "$app_id" ] && ! main_focused; }

# Starts the game in a folder of its own and waits until its window is mapped and focused.
# Extra arguments are environment settings for the game.
start_game() {
  cp -r "$(dirname "$game")/sounds" "$work/run/" 2>/dev/null
  (cd "$work/run" && exec env "$@" "$game") >"$work/game.log" 2>&1 &
  game_pid=$!
  wait_for 15 main_focused || fail "no focused game window; the game said: $(head -c 600 "$work/game.log")" || return 1
  local node; node=$(main_node)
  # The client area on the screen: the container's place plus the window's within it.
  X=$(jq '.rect.x + .window_rect.x' <<<"$node") Y=$(jq '.rect.y + .window_rect.y' <<<"$node")
  WIDTH=$(jq '.window_rect.width' <<<"$node") HEIGHT=$(jq '.window_rect.height' <<<"$node")
  menu_height=$((HEIGHT - surface_height))
  # The first frame is drawn once the window is up.
  wait_for 5 menu_bar_drawn || fail "the window was never drawn" || return 1
}
stop_game() {
  if [ -n "${game_pid:-}" ] && kill -0 "$game_pid" 2>/dev/null; then
    kill "$game_pid"; wait "$game_pid" 2>/dev/null
  fi
  game_pid=""
}

# Pixels of the screen, through grim: colours as "#RRGGBB" lines, x,y relative to the client.
pixels() {  # pixels <x> <y> <w> <h>
  grim -g "$((X + $1)),$((Y + $2)) $3x$4" -t ppm - 2>/dev/null | convert ppm:- -depth 8 txt:- 2>/dev/null |
    awk 'NR > 1 { print $3 }'
}
count_colour() { pixels "$@" | grep -c "^#FFFFFF$"; }  # count_colour x y w h
menu_bar_drawn() { [ "$(pixels 0 0 100 "$menu_height" | grep -vc '^#000000$')" -gt 1000 ]; }
# The Game menu's popup, white, drops over the play area's top-left corner; the field shows
# at most a few hundred pure white pixels there.
popup_open() { [ "$(count_colour 10 $((menu_height + 5)) 110 100)" -gt 4000 ]; }
popup_closed() { ! popup_open; }
play_pixel() { pixels "$1" $((menu_height + $2)) 1 1; }
red_pixels() {  # red_pixels x y w h, in play-area coordinates
  grim -g "$((X + $1)),$((Y + menu_height + $2)) $3x$4" -t ppm - 2>/dev/null |
    convert ppm:- -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR > 1 && $3 > 200 && $4 < 80 && $5 < 80 { n++ } END { print n + 0 }'
}
game_over_shown() { [ "$(red_pixels 100 300 300 60)" -gt 500 ]; }
game_over_wait=8
screenshot() {  # screenshot <name>: the game's window, kept where QUORREL_E2E_SHOTS says
  [ -n "$shots" ] && grim -g "$X,$Y ${WIDTH}x$HEIGHT" "$shots/$1.png" 2>/dev/null
  return 0
}

key() { wtype "$@"; }
alt() { wtype -M alt -k "$1" -m alt; }
# Holds a key for $2 seconds from a process of its own: press and release come from one
# virtual keyboard, whatever has the focus meanwhile.
hold() {  # hold <key> <seconds>; sets hold_pid
  wtype -P "$1" -s "$(awk -v s="$2" 'BEGIN { printf "%d", s * 1000 }')" -p "$1" &
  hold_pid=$!
}
hold_and_wait() { hold "$@"; wait "$hold_pid"; }

menu() {  # menu [item key]: opens the Game menu and picks an item
  alt g
  wait_for 10 popup_open || fail "the Game menu did not open" || return 1
  if [ $# -gt 0 ]; then
    key "$1"
    wait_for 5 popup_closed || fail "the Game menu did not close after '$1'" || return 1
  fi
}

# Types a file name into the file dialog that the item opens and waits for it to close.
file_dialog() {  # file_dialog <item key> <path>
  menu || return 1
  key "$1"
  wait_for 10 dialog_focused || fail "no file dialog" || return 1
  sleep 0.3  # the dialog fills its list and may reset the name box meanwhile
  key "$2"; key -k Return
  wait_for 10 main_focused || fail "the file dialog did not close" || return 1
}

focus_game() { swaymsg "[app_id=\"$app_id\" title=\"^Quorrel\\(\"] focus" >/dev/null; }

exited_with() {  # exited_with <status>: the game ends within 5 s with that status
  for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$game_pid" 2>/dev/null && { fail "still running 5 s later"; return 1; }
  wait "$game_pid"; local status=$?
  game_pid=""
  [ "$status" -eq "$1" ] || fail "exit status $status"
}

# --- cases -----------------------------------------------------------------------------

case_startup() {
  start_game || return 1
  local node; node=$(main_node)
  [ "$(jq -r .name <<<"$node")" = "$start_caption" ] || fail "caption: $(jq -r .name <<<"$node")" || return 1
  [ "$(jq -r .type <<<"$node")" = floating_con ] || fail "not floating: sway did not see a fixed size" || return 1
  [ "$WIDTH" -eq "$surface_width" ] && [ "$menu_height" -gt 10 ] && [ "$menu_height" -lt 60 ] || fail "size ${WIDTH}x${HEIGHT}" || return 1
  [ "$(play_pixel 250 300)" = "#000000" ] || fail "play area not black before a game" || return 1
  screenshot startup
  menu n || return 1
  # Started: the sky replaces the black.
  wait_for 3 eval '[ "$(play_pixel 250 100)" != "#000000" ]' || fail "no field drawn after Start" || return 1
  screenshot started
  # Silent without a sound server, and saying so is the one line expected.
  grep -qv "^quorrel: no sound server" "$work/game.log" && fail "the game wrote: $(head -c 600 "$work/game.log")" && return 1
  return 0
}

# A still position loaded from a file, then Right held for a second.
case_load_then_hold_right() {
  start_game || return 1
  # At the left edge: a second of ticks to the right stays well clear of the far wall.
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
  # A game left alone ends in under 2 s; with another program in front it must wait.
  sleep 2.5
  hold Right 1.5
  sleep 0.3  # pressed while the other window has the focus
  focus_game
  wait_for 5 main_focused || { wait "$hold_pid"; fail "the game did not come to the front"; return 1; }
  wait "$hold_pid"
  close_other
  state_now || return 1
  [ "$heading" = 4 ] && [ "$head_x" -gt 100 ] || fail "heading $heading at x $head_x: the key held at focus was not seen" || return 1
}

case_menu_holds_play() {
  start_game || return 1
  menu n || return 1
  menu || return 1
  sleep 3  # a game left alone ends in under 2 s
  screenshot menu_open
  key -k Escape
  wait_for 5 popup_closed || fail "the menu did not close" || return 1
  game_over_shown && { fail "play went on behind the open menu"; return 1; }
  wait_for "$game_over_wait" game_over_shown || fail "play did not resume after the menu" || return 1
  screenshot game_over
}

case_key_released_in_a_menu() {
  start_game || return 1
  # A still worm at the right edge: 18 cells of room to the left, more than 1.5 s of ticks
  # however late the menu opens.
  printf '70\r\n120\r\n4\r\n1\r\n0\r\n0\r\n0\r\n450\r\n300\r\n' > "$work/right.savl"
  load_from "$work/right.savl" || return 1
  hold Left 1.5
  sleep 0.35  # a few ticks to the left
  alt g
  wait_for 10 popup_open || { wait "$hold_pid"; fail "the Game menu did not open"; return 1; }
  kill -0 "$hold_pid" 2>/dev/null || { fail "the menu opened only after Left was released"; return 1; }
  wait "$hold_pid"  # Left is released while the menu has the keyboard
  key -k Escape
  wait_for 5 popup_closed || fail "the menu did not close" || return 1
  hold_and_wait Up 0.3
  state_now || return 1
  [ "$heading" = 1 ] && [ "$head_x" -lt 450 ] && [ "$head_y" -lt 300 ] ||
    fail "heading $heading at $head_x,$head_y: the release in the menu was lost" || return 1
}

# The keypad's digits, as NumLock on makes them (KP_8, KP_2, KP_4, KP_6), each read back.
case_keypad_digits() {
  start_game || return 1
  menu n || return 1
  local k want
  for k in KP_6:4 KP_8:1 KP_4:3 KP_2:2; do
    want=${k#*:}
    hold_and_wait "${k%:*}" 0.25
    state_now || return 1
    [ "$heading" = "$want" ] || fail "heading $heading after ${k%:*}, wanted $want" || return 1
  done
}

case_save_and_load() {
  start_game || return 1
  menu n || return 1
  sleep 0.35
  save_as "$work/a.savl" || fail "save failed" || return 1
  local lines; lines=$(wc -l < "$work/a.savl")
  [ "$(line "$work/a.savl" 1)" = 100 ] && [ "$(line "$work/a.savl" 4)" = 5 ] && [ "$lines" -eq 17 ] ||
    fail "unexpected file: $(tr '\r\n' '  ' < "$work/a.savl")" || return 1
  # A still position loads and saves back unchanged.
  printf '70\r\n120\r\n4\r\n1\r\n0\r\n0\r\n0\r\n225\r\n300\r\n' > "$work/still.savl"
  load_from "$work/still.savl" || return 1
  save_as "$work/again.savl" || fail "second save failed" || return 1
  cmp -s "$work/still.savl" "$work/again.savl" || fail "loaded game saved back differently" || return 1
  # A position heading into the right wall: the game ends within a few ticks.
  printf '100\r\n40\r\n1\r\n2\r\n0\r\n0\r\n4\r\n425\r\n100\r\n400\r\n100\r\n' > "$work/wall.savl"
  load_from "$work/wall.savl" || return 1
  wait_for "$game_over_wait" game_over_shown || fail "loaded game did not play on into the wall" || return 1
  main_focused || fail "window not focused after the dialog" || return 1
}

case_about_box() {
  start_game || return 1
  alt a
  wait_for 10 focused_is 关于 || fail "no About box" || return 1
  local about
  about=$(tree | jq -c '[.. | objects | select(.focused? == true)][0].window_rect')
  [ "$(jq .width <<<"$about")" -eq 302 ] && [ "$(jq .height <<<"$about")" -eq 257 ] ||
    fail "About box is $(jq -c . <<<"$about")" || return 1
  [ -n "$shots" ] && grim "$shots/about.png"
  key -k Escape
  wait_for 5 main_focused || fail "About box did not close" || return 1
}

case_alt_q_quits() {
  start_game || return 1
  menu n || return 1
  alt q
  exited_with 0
}

# In play each tick commits only the cells that changed, never the whole window: a present
# costs the compositor two or three cells' worth of copying.
case_presents_damage_only_cells() {
  start_game WAYLAND_DEBUG=1 || return 1
  menu n || return 1
  sleep 0.5  # past the first frame of the field and the menu's uncovering
  local from; from=$(wc -c < "$work/game.log")
  hold_and_wait Right 0.5
  sleep 1
  local damage; damage=$(tail -c +"$((from + 1))" "$work/game.log" | grep -- '-> wl_surface@[0-9]*\.damage_buffer(')
  local commits; commits=$(tail -c +"$((from + 1))" "$work/game.log" | grep -c -- '-> wl_surface@[0-9]*\.commit()')
  [ "$commits" -ge 5 ] || fail "only $commits commits in 1.5 s of play" || return 1
  local big; big=$(sed 's/.*damage_buffer(\(.*\))/\1/' <<<"$damage" | awk -F', ' '$3 > 50 || $4 > 50' | head -3)
  [ -z "$big" ] || fail "damage beyond a few cells: $big" || return 1
}

run_cases "$@"
