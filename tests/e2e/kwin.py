# kwin_wayland's windows, read through its scripting interface.
# SPDX-License-Identifier: MIT
"""Asks a running kwin_wayland about its windows through its scripting interface, for
kde_e2e.sh. A script prints its answer into kwin's log, which this reads back.

  kwin.py <kwin's log> windows            the windows as JSON
  kwin.py <kwin's log> activate <caption> gives the window whose caption starts so the focus
"""
import json
import os
import sys
import tempfile
import time

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)

WINDOWS = """
// The frame, and the client's own surface within it.
const rects = c => [c.frameGeometry, c.bufferGeometry];
print("%(marker)s " + JSON.stringify(workspace.clientList().map(c => ({
  caption: c.caption, app_id: String(c.resourceClass), entry: c.desktopFileName,
  wayland: !c.x11Client ? true : false, x: rects(c)[0].x, y: rects(c)[0].y,
  w: rects(c)[0].width, h: rects(c)[0].height, cx: rects(c)[1].x,
  cy: rects(c)[1].y, cw: rects(c)[1].width, ch: rects(c)[1].height,
  maximizable: c.maximizable, minimizable: c.minimizable, resizeable: c.resizeable,
  minimized: c.minimized, focused: c.active, noBorder: c.noBorder,
  normal: c.normalWindow}))));
"""
ACTIVATE = """
workspace.clientList().filter(c => c.caption.startsWith(%(caption)s))
  .forEach(c => { workspace.activeClient = c; });
print("%(marker)s []");
"""


def call(path, iface, method, args, reply):
    return bus.call_sync("org.kde.KWin", path, iface, method, args,
                         GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def run(log, source):
    marker = "QUORREL-%d-%d" % (os.getpid(), time.monotonic_ns())
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(source.replace("%(marker)s", marker))
        path = f.name
    try:
        (sid,) = call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                      GLib.Variant("(ss)", (path, marker)), "(i)")
        # Loaded scripts run at the scripting interface's start (the script's own object,
        # "/Scripting/Script<id>" or "/<id>" by version, is not there on every kwin).
        call("/Scripting", "org.kde.kwin.Scripting", "start", None, None)
        for _ in range(100):
            with open(log, errors="replace") as f:
                for line in f:
                    at = line.find(marker + " ")
                    if at >= 0:
                        return line[at + len(marker) + 1:].strip()
            time.sleep(0.02)
        raise SystemExit("kwin.py: no answer from kwin's script")
    finally:
        call("/Scripting", "org.kde.kwin.Scripting", "unloadScript",
             GLib.Variant("(s)", (marker,)), None)
        os.unlink(path)


def main(argv):
    log = argv[1]
    if argv[2] == "windows":
        print(run(log, WINDOWS))
        return 0
    if argv[2] == "activate":
        run(log, ACTIVATE.replace("%(caption)s", json.dumps(argv[3])))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
