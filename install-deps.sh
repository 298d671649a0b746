#!/usr/bin/env bash
# Installs the Debian 12 packages the game needs: "play" to build and play, "package" to build
# and check the Debian package (./package.sh), "test" for the whole test suite, benchmarks and
# package checks too. Uses apt-get as root, sudo otherwise,
# and touches apt only when something is missing.
# SPDX-License-Identifier: MIT
set -euo pipefail

play=(cmake g++ make pkg-config qt6-base-dev libx11-dev libsdl2-dev libpulse-dev
      fonts-liberation2 fonts-wqy-microhei qt6-translations-l10n qt6-wayland qt6-base-private-dev
      libwayland-dev libxkbcommon-dev xkb-data)
test=(xvfb xauth openbox xdotool x11-utils x11-xkb-utils imagemagick clang libclang-rt-14-dev
      libbenchmark-dev desktop-file-utils appstream dpkg-dev file lintian man-db weston
      pulseaudio pulseaudio-utils sway wtype grim jq strace acl python3-gi gir1.2-glib-2.0
      python3-pyatspi at-spi2-core dbus gnome-shell kwin-wayland kwin-style-breeze xwayland
      util-linux)
# Building the Debian package (dpkg-buildpackage), checking it and starting the installed game.
package=(build-essential debhelper dpkg-dev lintian desktop-file-utils appstream man-db file xvfb xauth
         openbox xdotool x11-utils imagemagick)

case "${1:-play}" in
  play) wanted=("${play[@]}") ;;
  package) wanted=("${play[@]}" "${package[@]}") ;;
  test) wanted=("${play[@]}" "${test[@]}" "${package[@]}") ;;
  *) echo "usage: $0 [play|package|test]" >&2; exit 2 ;;
esac

# One query for the whole list: a package it does not name as installed is missing.
# dpkg-query exits 1 when it has never heard of one of them (a fresh machine): not a failure.
installed=" $({ dpkg-query -W -f='${Package}:${Status}\n' "${wanted[@]}" 2>/dev/null || true; } |
  sed -n 's/:install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${wanted[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
