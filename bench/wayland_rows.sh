# The Wayland rows of bench.sh's desktop-cost table: the same two scenarios as a native
# Wayland client of a headless sway (pixman renderer, as a desktop without a GPU would draw),
# the compositor's CPU in the display-server column. Sourced by bench.sh; uses its `measure`,
# `per_thread`, `rows`, `work` and `x_pid`. sway refuses root: as root, the compositor and the
# game run as the unprivileged user of the Wayland e2e suite.
wayland_rows() {
  if ! command -v sway >/dev/null; then
    rows+=("| Quorrel on Wayland | - | - | - | - | - | not measured: no sway |")
    return 0
  fi
  local user=quorrel-e2e as=() rt="$work/wayland-runtime"
  if [ "$(id -u)" -eq 0 ]; then
    id "$user" >/dev/null 2>&1 ||
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    as=(runuser -u "$user" --)
    # The user reaches the private sound server's socket through these folders.
    chmod o+x "$work" "$work/runtime" "$work/runtime/pulse"
  fi
  mkdir -p "$rt/home"
  printf 'output HEADLESS-1 resolution 1280x1024\nxwayland disable\n' >"$rt/sway.conf"
  [ ${#as[@]} -gt 0 ] && chown -R "$user" "$rt"
  chmod 700 "$rt"
  "${as[@]}" env XDG_RUNTIME_DIR="$rt" HOME="$rt/home" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$rt/sway.conf" >"$work/sway.log" 2>&1 &
  local launcher=$!
  for _ in $(seq 100); do compgen -G "$rt/wayland-[0-9]" >/dev/null && break; sleep 0.1; done
  local socket; socket=$(basename "$(compgen -G "$rt/wayland-[0-9]" | head -1)")
  local sway_pid; sway_pid=$(pgrep -n -x sway -P "$launcher" || pgrep -n -x sway)
  local x11_pid=$x_pid
  x_pid=$sway_pid  # measure's display-server column
  local scenario label pid
  for scenario in zero circle; do
    (cd build-bench && exec "${as[@]}" env -u DISPLAY XDG_RUNTIME_DIR="$rt" HOME="$rt/home" \
      WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland PULSE_SERVER="$PULSE_SERVER" \
      ./bench_desktop play $scenario) >"$work/play.out" 2>&1 &
    local runner=$!
    for _ in $(seq 100); do grep -q ready "$work/play.out" && break; sleep 0.1; done
    pid=$(pgrep -n -x bench_desktop)
    if [ $scenario = zero ]; then label="Quorrel on Wayland, zero-segment worm"; else label="Quorrel on Wayland, 40-segment worm circling"; fi
    measure "$label" "$pid" "display server: sway (headless, pixman)"
    echo "per thread, $label:" >> "$work/per-thread"
    per_thread >> "$work/per-thread"
    kill "$pid"; wait "$runner" 2>/dev/null || true
  done
  x_pid=$x11_pid
  kill "$sway_pid" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
}
