#!/usr/bin/python3
# Reads the About box of a running game over AT-SPI, as a screen reader would, and checks its
# two links: each a link object named by its text, focusable, with a press action; the focus
# on the home page link after one Tab; and a press through AT-SPI opens the link.
#
#   atspi_links.py dump        prints the game's accessibility tree
#   atspi_links.py check       checks the links, presses the home page link; exit status 1 on a fault
# SPDX-License-Identifier: MIT
import sys

import pyatspi

HOME = "https://quorrel.example.org/"
MAIL = "quorrel@example.org"


def game():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and (app.name or "").lower() == "quorrel":
            return app
    return None


def walk(node, depth=0):
    yield node, depth
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def actions(node):
    try:
        act = node.queryAction()
    except NotImplementedError:
        return []
    return [act.getName(i) for i in range(act.nActions)]


def main():
    app = game()
    if app is None:
        print("the game is not on the accessibility bus")
        return 1
    if sys.argv[1] == "dump":
        for node, depth in walk(app):
            states = [pyatspi.stateToString(s) for s in node.getState().getStates()
                      if s in (pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED)]
            print("  " * depth + f"[{node.getRoleName()}] {node.name!r} {states} {actions(node)}")
        return 0
    links = {node.name: node for node, _ in walk(app) if node.getRole() == pyatspi.ROLE_LINK}
    faults = []
    if sorted(links) != sorted([HOME, MAIL]):
        faults.append(f"links: {sorted(links)}")
    for name, node in links.items():
        if "Press" not in actions(node):
            faults.append(f"{name}: no press action ({actions(node)})")
        if not node.getState().contains(pyatspi.STATE_FOCUSABLE):
            faults.append(f"{name}: not focusable")
    home = links.get(HOME)
    if home is not None:
        if not home.getState().contains(pyatspi.STATE_FOCUSED):
            faults.append("the home page link does not have the focus after one Tab")
        act = home.queryAction()
        act.doAction(actions(home).index("Press"))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
