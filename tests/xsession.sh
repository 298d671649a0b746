# A private X session for the real-window scripts: Xvfb on the first free display with openbox
# managing it. Source this file, then call xsession_start; xsession_stop ends both (call it from
# the caller's EXIT trap). Used by the end-to-end suite, the benchmarks and the package check.
#
#   xsession_start [WIDTHxHEIGHT] [log folder]   exports DISPLAY; returns non-zero if X did not start
#   private_home <folder>                         a throw-away home for the session's programs
# SPDX-License-Identifier: MIT

xsession_start() {
  local geometry=${1:-1280x1024} logs=${2:-/dev/null}
  local xlog=/dev/null wmlog=/dev/null
  [ "$logs" != /dev/null ] && { xlog=$logs/xvfb.log; wmlog=$logs/openbox.log; }
  local fifo display
  fifo=$(mktemp -u) && mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 "${geometry}x24" -nolisten tcp 3>"$fifo" >"$xlog" 2>&1 &
  xsession_x_pid=$!
  read -r -t 10 display <"$fifo"
  rm -f "$fifo"
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$display"
  openbox >"$wmlog" 2>&1 &
  xsession_wm_pid=$!
  local _
  for _ in $(seq 200); do
    xsession_wm_up && break
    sleep 0.05
  done
  # Without a window manager nothing is ever activated: say so, so that failures after it
  # have their reason (tests that need no window manager still run).
  xsession_wm_up && kill -0 "$xsession_wm_pid" 2>/dev/null ||
    { echo "warning: openbox has not announced itself on $DISPLAY" >&2; [ "$wmlog" != /dev/null ] && cat "$wmlog" >&2; }
  # openbox announces itself before it has finished starting; a window mapped in that gap can
  # stay unmanaged and unmapped, so give it a moment more.
  sleep 1
}

# Whether a window manager has announced itself on the display: the root names its check
# window. Not just "window": before the atom exists xprop says "no such atom on any window".
# No pipe into `grep -q` either: under pipefail a grep that stops reading early fails the
# pipeline with xprop's SIGPIPE.
xsession_wm_up() {
  [[ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" == *"window id #"* ]]
}

# Points HOME and the config and cache folders into folder $1, so that what the session's
# programs keep there (the file dialog's history, openbox's log, D-Bus's address) stays out
# of the developer's own home.
private_home() {
  mkdir -p "$1/.config" "$1/.cache" || return 1
  export HOME=$1 XDG_CONFIG_HOME=$1/.config XDG_CACHE_HOME=$1/.cache
}

xsession_stop() {
  [ -n "${xsession_wm_pid:-}" ] && kill "$xsession_wm_pid" 2>/dev/null
  [ -n "${xsession_x_pid:-}" ] && kill "$xsession_x_pid" 2>/dev/null
  xsession_wm_pid="" xsession_x_pid=""
  return 0
}
