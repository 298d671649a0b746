#!/usr/bin/env bash
# Runs one command in a private X session (Xvfb + openbox) on Qt's X platform, for the window
# tests that must reach a real X server. Its exit status is the command's.
#   in_xsession.sh <command> [arguments...]
# SPDX-License-Identifier: MIT
set -uo pipefail
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
source "$(dirname "$0")/xsession.sh"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
private_home "$home" || exit 1
xsession_start 2048x1536 || { xsession_stop; exit 1; }  # room for the window at twice its size
QT_QPA_PLATFORM=xcb "$@"
status=$?
xsession_stop
exit "$status"
