# What both real-window suites (X11 and Wayland) share: failing with a reason, polling, reading
# a saved file, and running the cases. Source it; each suite defines case_* functions and its
# own stop_game.
# SPDX-License-Identifier: MIT

fail() { echo "    $*"; return 1; }

wait_for() {  # wait_for <seconds> <command...>: polls until the command succeeds
  local until=$(( $(date +%s%N) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1e9 }') )); shift
  while [ "$(date +%s%N)" -lt "$until" ]; do "$@" && return 0; sleep 0.05; done
  "$@"
}

line() { sed -n "${2}p" "$1" | tr -d '\r'; }  # line <file> <n>, without its CR

# Saves and loads through the game's own dialogs, for the suites that define file_dialog
# <item key> <path>; state_now reads back the heading (line 7) and the head's x, y (lines 8
# and 9) of a save made now.
save_as() { rm -f "$1"; file_dialog s "$1" || return 1; wait_for 3 test -s "$1"; }
load_from() { file_dialog r "$1"; }
state_now() {
  save_as "$work/now.savl" || fail "save failed" || return 1
  heading=$(line "$work/now.savl" 7) head_x=$(line "$work/now.savl" 8) head_y=$(line "$work/now.savl" 9)
}

# Another program's window given the focus (the X suite has its own), and that window closed.
other_window() {
  weston-flower >/dev/null 2>&1 &
  other_pid=$!
  wait_for 10 focused_is Flower || fail "no other window in front" || return 1
}
close_other() { [ -n "${other_pid:-}" ] && kill "$other_pid" 2>/dev/null; other_pid=""; }

# Runs the cases named (all case_* functions when none are), each followed by stop_game and
# close_other, and prints the tally; returns non-zero if any failed.
run_cases() {
  local cases=("$@") c passed=0 failed=0
  [ ${#cases[@]} -eq 0 ] && mapfile -t cases < <(declare -F | awk '{print $3}' | grep '^case_' | sed 's/^case_//')
  for c in "${cases[@]}"; do
    if "case_$c"; then echo "PASS $c"; passed=$((passed + 1)); else echo "FAIL $c"; failed=$((failed + 1)); fi
    stop_game
    close_other
  done
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
