#!/usr/bin/python3
# Follows a game over AT-SPI as a screen reader would: the play area found by its name, with
# the focus and its description read; then, while a game is started with the keyboard
# (xdotool), runs into the wall and is started again, the events it sends: a showing
# notification that carries each new description (what Orca speaks) and the play area's
# description-changed events. Prints each event seen; exit status 1 on a fault.
#
#   atspi_play_area.py
# SPDX-License-Identifier: MIT
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

NAME = "游戏区域"
START = "得分：0    第1关"
OVER = "游戏结束    得分：0    第1关"
EVENTS = ["object:property-change:accessible-description", "object:state-changed:showing"]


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
    if not area.getState().contains(pyatspi.STATE_FOCUSED):
        faults.append("the play area does not have the focus")

    described, announced = [], []
    wanted = [OVER, START]  # what the notifications must say next, in order
    loop = GLib.MainLoop()

    def heard(event):
        source = event.source
        role = source.getRoleName()
        print(f"event {event.type} ({event.detail1}) from [{role}] {source.name!r}, "
              f"description {source.description!r}", flush=True)
        if event.type.startswith("object:property-change") and source.name == NAME:
            described.append(source.description)
        if (event.type.startswith("object:state-changed:showing") and event.detail1
                and source.getRole() == pyatspi.ROLE_NOTIFICATION):
            announced.append(source.name)
            if wanted and source.name == wanted[0]:
                wanted.pop(0)
                if wanted:  # game over heard: start again
                    GLib.timeout_add(300, lambda: new_game() and False)
                else:
                    GLib.timeout_add(300, loop.quit)

    pyatspi.Registry.registerEventListener(heard, *EVENTS)
    # The game learns of the listener over the bus; give it a moment before the first change.
    GLib.timeout_add(500, lambda: new_game() and False)
    GLib.timeout_add_seconds(20, loop.quit)
    loop.run()
    pyatspi.Registry.deregisterEventListener(heard, *EVENTS)

    if announced != [OVER, START]:
        faults.append(f"notifications: {announced!r}, not {[OVER, START]!r}")
    if described != [OVER, START]:
        faults.append(f"descriptions changed to {described!r}, not {[OVER, START]!r}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
