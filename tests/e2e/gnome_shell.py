# A gnome-shell in unsafe mode driven over the session bus.
# SPDX-License-Identifier: MIT
"""Drives a gnome-shell started with --unsafe-mode over the session bus, for gnome_e2e.sh.

  gnome_shell.py eval <javascript>          prints what the code evaluates to
  gnome_shell.py shot <x> <y> <w> <h> <file> a screenshot of part of the stage
  gnome_shell.py scale <scale>              every monitor at that scale, for this session
"""
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(name, path, iface, method, args, reply):
    return bus.call_sync(name, path, iface, method, args,
                         GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def main(argv):
    if argv[1] == "eval":
        ok, out = call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                       GLib.Variant("(s)", (argv[2],)), "(bs)")
        print(out)
        return 0 if ok else 1
    if argv[1] == "shot":
        x, y, w, h = (int(v) for v in argv[2:6])
        ok, _ = call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                     "org.gnome.Shell.Screenshot", "ScreenshotArea",
                     GLib.Variant("(iiiibs)", (x, y, w, h, False, argv[6])), "(bs)")
        return 0 if ok else 1
    if argv[1] == "scale":
        dc = ("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
              "org.gnome.Mutter.DisplayConfig")
        serial, monitors, _, _ = call(*dc, "GetCurrentState", None, None)
        x = 0
        logical = []
        for (connector, *_), modes, _ in monitors:
            mode = next(m for m in modes if m[6].get("is-current"))
            logical.append((x, 0, float(argv[2]), 0, x == 0, [(connector, mode[0], {})]))
            x += mode[1]
        call(*dc, "ApplyMonitorsConfig",
             GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, logical, {})), None)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
