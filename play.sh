#!/usr/bin/env bash
# Builds a Release build of the game and starts it from build/, where it finds its sounds.
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh play
cmake --preset play >/dev/null
cmake --build build -j"$(nproc)" --target quorrel
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: the game needs a desktop session."
  echo "To run it on a virtual display instead:  xvfb-run -a ./play.sh  (xvfb-run comes with the xvfb package)"
  exit 1
fi
cd build && exec ./quorrel
