# The Wayland rows of bench.sh's desktop-cost table, as a native Wayland client of a headless
# sway (pixman renderer, as a desktop without a GPU would draw), the compositor's CPU in the
# display-server column: the game still and circling (steered by keys from one persistent
# virtual keyboard, bench_keys), a bare Qt window repainting one cell every 100 ms given the
# same keys, the same window with its play area on a wl_subsurface of its own written cell by
# cell (bench_subsurface, the trial of that way), and the floor: a toolkit-free client
# changing two cells every 100 ms (bench_floor). Sourced by bench.sh; uses its `measure`, `per_thread`,
# `key_pattern`, `circling_note`, `rows`, `work` and `x_pid`. sway refuses root: as root, the
# compositor and the programs run as the unprivileged user of the Wayland e2e suite.
# SPDX-License-Identifier: MIT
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
  local on=("${as[@]}" env -u DISPLAY XDG_RUNTIME_DIR="$rt" HOME="$rt/home" WAYLAND_DISPLAY="$socket")
  local scenario label pid runner keys
  for scenario in zero circle bare subsurface floor; do
    [ $scenario = floor ] && [ ! -x build-bench/bench_floor ] && continue
    [ $scenario = subsurface ] && [ ! -x build-bench/bench_subsurface ] && continue
    : >"$work/play.out"
    rm -f "$work/stop"
    case $scenario in
      zero | circle)
        (cd build-bench && exec "${on[@]}" QT_QPA_PLATFORM=wayland PULSE_SERVER="$PULSE_SERVER" \
          ./bench_desktop play $scenario) > >(tee "$work/play.out" | (cd build-bench && exec "${on[@]}" ./bench_keys >/dev/null)) 2>/dev/null &
        runner=$! keys="" ;;
      bare)
        (cd build-bench && exec "${on[@]}" QT_QPA_PLATFORM=wayland ./bench_bare tick) >"$work/play.out" 2>&1 &
        runner=$!
        key_pattern | (cd build-bench && exec "${on[@]}" ./bench_keys >/dev/null) &
        keys=$! ;;
      subsurface)
        (cd build-bench && exec "${on[@]}" QT_QPA_PLATFORM=wayland ./bench_subsurface) >"$work/play.out" 2>&1 &
        runner=$!
        key_pattern | (cd build-bench && exec "${on[@]}" ./bench_keys >/dev/null) &
        keys=$! ;;
      floor)
        (cd build-bench && exec "${on[@]}" ./bench_floor) >"$work/play.out" 2>&1 &
        runner=$!
        key_pattern | (cd build-bench && exec "${on[@]}" ./bench_keys >/dev/null) &
        keys=$! ;;
    esac
    for _ in $(seq 100); do grep -q ready "$work/play.out" && break; sleep 0.1; done
    case $scenario in
      zero) label="Quorrel on Wayland, zero-segment worm (every frame the same)"; pid=$(pgrep -n -x bench_desktop) ;;
      circle) label="Quorrel on Wayland, 40-segment worm circling"; pid=$(pgrep -n -x bench_desktop) ;;
      bare) label="bare Qt window on Wayland repainting one cell every 100 ms, the same keys"; pid=$(pgrep -n -x bench_bare) ;;
      subsurface) label="the same bare window, its play area on a subsurface of its own, two cells every 100 ms (trial)"; pid=$(pgrep -n -x bench_subsurfac) ;;
      floor) label="toolkit-free Wayland client (wl_shm + xdg-shell), two cells every 100 ms, the same keys"; pid=$(pgrep -n -x bench_floor) ;;
    esac
    measure "$label" "$pid" "display server: sway (headless, pixman)"
    [ $scenario = circle ] && rows[${#rows[@]}-1]="${rows[${#rows[@]}-1]% |}; $(circling_note "$work/play.out") |"
    echo "per thread, $label:" >> "$work/per-thread"
    per_thread >> "$work/per-thread"
    kill "$pid" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
    touch "$work/stop"
    [ -n "$keys" ] && { wait "$keys" 2>/dev/null || true; }
  done
  x_pid=$x11_pid
  kill "$sway_pid" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
}
