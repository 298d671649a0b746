# What the full desktops' compositors (gnome-shell, kwin_wayland) need from a test machine
# beyond what sway and weston need: an unprivileged user, a mount namespace, private buses and
# a compositor binary without file capabilities. Source it from a suite and call
#   desktop_session "$0" "$@"
# first thing: as root it re-runs the suite as that user inside the namespace and exits with
# its status; in the re-run (or for a user who started the suite) it starts the buses and
# returns, with the suite's environment set.
#
# Exit status 77 is ctest's SKIPPED, for a machine where the compositor cannot run at all.
# SPDX-License-Identifier: MIT

desktop_user=quorrel-e2e

desktop_session() {
  local suite; suite=$(realpath "$1"); shift
  if [ "$(id -u)" -eq 0 ]; then
    desktop_session_as_root "$suite" "$@"
    exit $?
  fi
  desktop_session_buses "$suite" "$@"
}

desktop_session_as_root() {
  local suite=$1 game; game=$(realpath "$2"); shift 2
  local here; here=$(dirname "$suite")
  # 1. Compositors refuse to run as root (gnome-shell, sway) or run with more than a player
  #    has: a system user of the suites' own, without a home or a login shell.
  id "$desktop_user" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$desktop_user" ||
    { echo "desktop e2e: cannot create the user $desktop_user"; return 1; }
  # 2. A work folder the user owns, holding copies of the game, its sounds and the suite's
  #    scripts: the build and source folders may sit where only their owner enters.
  local work; work=$(mktemp -d)
  mkdir "$work/bin"
  cp "$game" "$work/bin/"; cp -r "$(dirname "$game")/sounds" "$work/bin/" 2>/dev/null
  cp "$suite" "$here"/cases.sh "$here"/desktop_session.sh "$here"/*.py "$work/bin/"
  [ -n "${QUORREL_DESKTOP_ENTRY:-}" ] && cp "$QUORREL_DESKTOP_ENTRY" "$work/bin/"
  # 3. kwin_wayland is installed with file capabilities (CAP_SYS_RESOURCE, to raise its own
  #    limits), and exec of such a file fails in a container that may not grant them. A plain
  #    copy carries no capabilities; it keeps the name, which kwin uses to find its plugins'
  #    settings and to tell itself apart from its wrapper.
  local kwin; kwin=$(command -v kwin_wayland || true)
  [ -n "$kwin" ] && cp "$kwin" "$work/bin/kwin_wayland"
  local shots=${QUORREL_E2E_SHOTS:-}
  [ -n "$shots" ] && mkdir -p "$shots" && chown "$desktop_user" "$shots"
  chown -R "$desktop_user" "$work"; chmod 755 "$work"
  # 4. A private mount namespace in which an empty tmpfs hides /run/systemd: with logind's
  #    folders there, mutter takes itself for part of a logind session, asks logind for a seat
  #    and a session this user does not have, and gives up. The mount is gone with the
  #    namespace; nothing outside sees it.
  # 5. Then the suite again, as the user, with the copies on its PATH.
  local hide='true'
  [ -d /run/systemd ] && hide='mount -t tmpfs -o mode=755 tmpfs /run/systemd'
  unshare --mount --propagation private -- sh -c "$hide"' && exec "$@"' sh \
    runuser -u "$desktop_user" -- env PATH="$work/bin:/usr/bin:/bin" QUORREL_E2E_WORK="$work" \
    QUORREL_E2E_SHOTS="$shots" bash "$work/bin/$(basename "$suite")" "$work/bin/$(basename "$game")" "$@"
  local status=$?
  rm -rf "$work"
  return "$status"
}

desktop_session_buses() {
  local suite=$1; shift
  if [ -z "${QUORREL_DESKTOP_BUSES:-}" ]; then
    work=${QUORREL_E2E_WORK:-$(mktemp -d)}
    mkdir -p "$work/runtime" "$work/home" "$work/config" "$work/data" "$work/run"
    chmod 700 "$work/runtime"
    # 6. A system bus of the suite's own: the shell asks it for accounts, power, network and
    #    the like, and a private bus answers at once that there are none, where the machine's
    #    bus (or none at all) would make it wait or act on the machine.
    cat >"$work/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --config-file="$work/system-bus.conf" --fork --print-pid >"$work/system-bus.pid" ||
      { echo "desktop e2e: no private system bus"; exit 1; }
    # 7. A session bus of its own too, through which the suite drives the compositor and the
    #    compositor starts its helpers (their complaints go to its log). Both buses are
    #    stopped when the suite returns, or when this shell is stopped itself (a time-out).
    local session
    session=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile 2>"$work/session-bus.log") ||
      { echo "desktop e2e: no private session bus"; exit 1; }
    local buses; buses="$(sed -n 2p <<<"$session") $(cat "$work/system-bus.pid")"
    # shellcheck disable=SC2064  # the buses' ids are known now
    trap "kill $buses 2>/dev/null" EXIT TERM INT
    DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system_bus_socket QUORREL_DESKTOP_BUSES=1 \
      DBUS_SESSION_BUS_ADDRESS=$(head -1 <<<"$session") QUORREL_E2E_WORK=$work \
      XDG_RUNTIME_DIR=$work/runtime bash "$suite" "$@"
    local status=$?
    [ -z "${QUORREL_E2E_WORK:-}" ] && rm -rf "$work"
    exit "$status"
  fi
  # 8. Inside both buses: the user's folders, all in the work folder, and no display of the
  #    caller's.
  work=$QUORREL_E2E_WORK
  export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/config \
    XDG_DATA_HOME=$work/data PULSE_SERVER=unix:/nonexistent/native
  unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SWAYSOCK QT_SCALE_FACTOR QT_QPA_PLATFORM
}
