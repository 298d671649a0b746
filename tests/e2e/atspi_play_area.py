#!/usr/bin/python3
# Follows a game over AT-SPI as a screen reader would: the play area found by its name, with
# the focus, its description read, and the description-changed events it sends while a game is started with
# the keyboard (xdotool), runs into the wall and is started again. Prints each event seen;
# exit status 1 on a fault.
#
#   atspi_play_area.py
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

NAME = "游戏区域"
START = "得分：0    第1关"
OVER = "游戏结束    得分：0    第1关"
DESCRIPTION = "object:property-change:accessible-description"


def game():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and (app.name or "").lower() == "quorrel":
            return app
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def new_game():
    # The Game menu by its access key, then Start; the menu needs a moment to come up.
    subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+g"], check=True)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "n"], check=True)


def main():
    app = game()
    if app is None:
        print("the game is not on the accessibility bus")
        return 1
    areas = [node for node in walk(app) if node.name == NAME]
    if len(areas) != 1:
        print(f"{len(areas)} objects named {NAME!r}")
        return 1
    area = areas[0]
    faults = []
    if area.description != START:
        faults.append(f"description at start: {area.description!r}")
    # A screen reader speaks a changed description for the object with the focus.
    if not area.getState().contains(pyatspi.STATE_FOCUSED):
        faults.append("the play area does not have the focus")

    seen = []  # (event type, source name, its description then)
    wanted = [OVER, START]  # what the listener must hear next, in order
    loop = GLib.MainLoop()

    def heard(event):
        source = event.source
        seen.append((event.type, source.name, source.description))
        print(f"event {event.type} from [{source.getRoleName()}] {source.name!r}: "
              f"{source.description!r}", flush=True)
        if wanted and source.name == NAME and source.description == wanted[0]:
            wanted.pop(0)
            if wanted:  # game over heard: start again
                GLib.timeout_add(300, lambda: new_game() and False)
            else:
                loop.quit()

    pyatspi.Registry.registerEventListener(heard, DESCRIPTION)
    # The game learns of the listener over the bus; give it a moment before the first change.
    GLib.timeout_add(500, lambda: new_game() and False)
    GLib.timeout_add_seconds(20, loop.quit)
    loop.run()
    pyatspi.Registry.deregisterEventListener(heard, DESCRIPTION)

    if wanted:
        faults.append(f"not heard: {wanted!r}")
    from_area = [s for s in seen if s[1] == NAME]
    if len(from_area) != 2:
        faults.append(f"{len(from_area)} description events from the play area, not 2")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
