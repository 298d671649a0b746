#!/usr/bin/env bash
# Builds the Debian source package and the binary packages with debhelper (dpkg-buildpackage,
# from debian/) in a copy of the tree under build-deb/, so that they land there and the test
# build is left alone; lints every package it makes, the source package too (pedantic
# lintian: any error or warning fails), validates the
# desktop entry and AppStream metadata, installs it, and starts the installed game the way the
# desktop menu would (the entry's Path and Exec) under Xvfb for a smoke check, and once more
# from a folder without cues. Leaves the screenshots in build-deb/.
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh package

# The tree as git sees it, uncommitted edits included and build folders left out: what a fresh
# clone would hold. dpkg-buildpackage writes its results into the folder above the tree.
version=$(sed -n 's/^project(Quorrel VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)
rm -rf build-deb
src=build-deb/src/quorrel-$version
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$src"
# Source and binaries in one run, as from a clone: the native source package is the tree
# itself (debian/source/format), so there is no upstream tarball to make first.
(cd "$src" && dpkg-buildpackage -us -uc) >build-deb/dpkg-buildpackage.log 2>&1 ||
  { tail -40 build-deb/dpkg-buildpackage.log; echo "dpkg-buildpackage failed"; exit 1; }
mv build-deb/src/*.deb build-deb/src/*.dsc build-deb/src/*.tar.* build-deb/src/*.changes \
  build-deb/src/*.buildinfo build-deb/
deb=$(ls build-deb/quorrel_*.deb)
echo "packages: $(cd build-deb && ls ./*.dsc ./*.deb | tr '\n' ' ')"
dpkg-deb -f "$deb" Depends Recommends

# Pedantic lintian on every package made: errors and warnings fail; info and pedantic tags
# are printed.
for package in build-deb/*.dsc build-deb/*.deb; do
  lintian_out=$(lintian --pedantic --display-info --show-overrides "$package" 2>&1) || true
  echo "$(basename "$package"): ${lintian_out:-lintian: no tags}"
  if grep -qE '^[EW]: ' <<<"$lintian_out"; then echo "lintian reports errors or warnings"; exit 1; fi
done

staging=$(mktemp -d)
source tests/xsession.sh
trap 'kill ${game_pid:-} 2>/dev/null || true; xsession_stop; rm -rf "$staging"' EXIT
dpkg-deb -x "$deb" "$staging"
entry="$staging/usr/share/applications/org.example.Quorrel.desktop"
desktop-file-validate "$entry"
appstreamcli validate --no-net "$staging/usr/share/metainfo/org.example.Quorrel.metainfo.xml"
man -l "$staging/usr/share/man/man6/quorrel.6.gz" >/dev/null

# Installed with apt-get, again if this version already is (a rebuild must replace it); with
# --no-install the game runs from the unpacked package instead,
# paths and all, for machines where another job holds the package database.
root=""
if [ "${1:-}" = "--no-install" ]; then
  root=$staging
else
  if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install --reinstall -y -q "./$deb" >/dev/null
fi

# Start it as the desktop would: in the entry's Path, with its Exec line, for a fresh player
# whose home has no data folder yet.
installed_entry="$root/usr/share/applications/org.example.Quorrel.desktop"
exec_line=$root$(sed -n 's/^Exec=//p' "$installed_entry")
path=$root$(sed -n 's/^Path=//p' "$installed_entry")
[ -f "$path/sounds/begin.wav" ] || { echo "no cues in the entry's Path $path"; exit 1; }
player_home="$staging/home"
mkdir -p "$player_home"
xsession_start 1280x1024
(cd "$path" && exec env -u XDG_DATA_HOME HOME="$player_home" LANG=C.UTF-8 $exec_line) \
  >"$staging/game.log" 2>&1 &
game_pid=$!
win=""
for _ in $(seq 200); do
  win=$(xdotool search --onlyvisible --name '^Quorrel\(' 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.05
done
[ -n "$win" ] || { echo "the installed game showed no window"; cat "$staging/game.log"; exit 1; }
sleep 0.5
# The game's windows on screen: the main window and each open menu or dialog.
windows() { xdotool search --onlyvisible --class quorrel 2>/dev/null | wc -l; }
# Opens the Game menu, waits until it is up, and picks the item with access key $1.
game_menu() {
  local before; before=$(windows)
  xdotool key --clearmodifiers alt+g
  for _ in $(seq 100); do [ "$(windows)" -gt "$before" ] && break; sleep 0.05; done
  xdotool key "$1"
}
game_menu n; sleep 0.8
import -window root build-deb/installed.png

# Waits for the active window to be titled $1; fails with $2.
active_titled() {
  for _ in $(seq 100); do
    [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ] && return 0
    sleep 0.05
  done
  echo "$2 (active window: $(xdotool getactivewindow getwindowname 2>/dev/null))"; exit 1
}
# Save and load through the dialogs, as a player would: in the player's data folder and in
# Chinese, whatever the locale.
game_menu s
active_titled "另存为" "the save dialog is not up, or not in Chinese"
sleep 0.5
import -window root build-deb/save-dialog.png
xdotool type --delay 20 smoke; xdotool key Return
# The folder the dialog starts in, and so the one the file lands in, is the game's to say: it
# is looked for in the player's home, where the player's data folder is, not named again here.
saves=""
for _ in $(seq 60); do
  saved=$(find "$player_home" -name smoke.savl -size +0 2>/dev/null | head -1)
  [ -n "$saved" ] && saves=$(dirname "$saved") && break
  sleep 0.05
done
[ -n "$saves" ] || { echo "nothing saved in the player's home $player_home"; exit 1; }
tr -d '\r' <"$saves/smoke.savl" | grep -qvE '^-?[0-9]+$' && { echo "the saved file is not numbers"; exit 1; }
active_titled "$(xdotool getwindowname "$win")" "the game window is not back in front"
game_menu r
active_titled "打开" "the open dialog is not up, or not in Chinese"
sleep 0.3  # the dialog fills its list and may reset the name box meanwhile
xdotool type --delay 20 smoke.savl; xdotool key Return
sleep 0.5
# A failed load would put an error box in front.
active_titled "$(xdotool getwindowname "$win")" "the saved game did not load back"
# A name that does not exist: the error box, its button in Chinese too (see error-box.png).
game_menu r
active_titled "打开" "the open dialog did not come up again"
sleep 0.3
xdotool type --delay 20 nosuch.savl; xdotool key Return
active_titled "Quorrel" "no error box for a missing file"
sleep 0.3
import -window root build-deb/error-box.png
xdotool key Return
active_titled "$(xdotool getwindowname "$win")" "the error box did not close"

xdotool key --clearmodifiers alt+q
for _ in $(seq 60); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.05; done
status=0
wait "$game_pid" || status=$?
game_pid=""
[ "$status" -eq 0 ] || { echo "the installed game exited with $status"; cat "$staging/game.log"; exit 1; }
echo "installed game started from its desktop entry, saved to and loaded from $saves in Chinese dialogs, quit cleanly"

# Typed in a terminal in some other folder: the installed game still plays its own cues (each
# missing one would say so on stderr). Only for the installed game, whose cue folder is built in.
if [ -z "$root" ]; then
  elsewhere="$staging/elsewhere"
  mkdir -p "$elsewhere"
  (cd "$elsewhere" && exec env -u XDG_DATA_HOME HOME="$player_home" LANG=C.UTF-8 \
     PULSE_SERVER=unix:/nonexistent/native /usr/games/quorrel) >"$staging/elsewhere.log" 2>&1 &
  game_pid=$!
  shown=""
  for _ in $(seq 200); do
    xdotool search --onlyvisible --name '^Quorrel\(' >/dev/null 2>&1 && { shown=1; break; }
    sleep 0.05
  done
  sleep 1  # the cues load while the window comes up
  kill -TERM "$game_pid"; wait "$game_pid" || true; game_pid=""
  [ -n "$shown" ] || { echo "the game started elsewhere showed no window"; cat "$staging/elsewhere.log"; exit 1; }
  if grep -q "default sound" "$staging/elsewhere.log"; then
    echo "started outside its data folder, the game did not find its cues:"; cat "$staging/elsewhere.log"; exit 1
  fi
  echo "installed game started from $elsewhere found its own cues"
fi
