# What both real-window suites (X11 and Wayland) share: failing with a reason, polling, reading
# a saved file, and running the cases. Source it; each suite defines case_* functions and its
# own stop_game and close_other.
# SPDX-License-Identifier: MIT

fail() { echo "    $*"; return 1; }

wait_for() {  # wait_for <seconds> <command...>: polls until the command succeeds
  local until=$(( $(date +%s%N) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1e9 }') )); shift
  while [ "$(date +%s%N)" -lt "$until" ]; do "$@" && return 0; sleep 0.05; done
  "$@"
}

line() { sed -n "${2}p" "$1" | tr -d '\r'; }  # line <file> <n>, without its CR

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
