#!/usr/bin/env bash
# Runs one command in a private X session (Xvfb + openbox) on Qt's X platform, for the window
# tests that must reach a real X server. Its exit status is the command's.
#   in_xsession.sh <command> [arguments...]
set -uo pipefail
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
source "$(dirname "$0")/xsession.sh"
xsession_start 1280x1024 || exit 1
QT_QPA_PLATFORM=xcb "$@"
status=$?
xsession_stop
exit "$status"
