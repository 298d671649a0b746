#!/usr/bin/python3
# The installed desktop entry is found by the words a player types into the desktop's search,
# in each Chinese session and in English, through GLib's own search (as GNOME Shell does).
#
#   desktop_search.py <folder holding applications/org.example.Quorrel.desktop>
# SPDX-License-Identifier: MIT
import os
import subprocess
import sys

ENTRY = "org.example.Quorrel.desktop"
# (session language, word typed, found?)
CASES = [
    ("zh_CN", "贪吃蛇", True), ("zh_CN", "蛇", True), ("zh_CN", "小蛇", True),
    ("zh_CN", "游戏", True), ("zh_CN", "贪吃", True), ("zh_CN", "snake", True),
    ("zh_TW", "貪食蛇", True), ("zh_TW", "蛇", True), ("zh_TW", "遊戲", True),
    ("zh_HK", "貪食蛇", True), ("zh_HK", "小蛇", True), ("zh_HK", "遊戲", True),
    ("en_US", "worm", True), ("en_US", "snake", True), ("en_US", "arcade", True),
    ("zh_CN", "赛车", False),  # racing: a word that must not find it
]

QUERY = """
import sys
from gi.repository import Gio
hits = [a for group in Gio.DesktopAppInfo.search(sys.argv[1]) for a in group]
print("yes" if sys.argv[2] in hits else "no")
"""

def main():
    data = sys.argv[1]
    failed = 0
    for lang, word, expected in CASES:
        env = {"PATH": "/usr/bin:/bin", "XDG_DATA_DIRS": data,
               "XDG_DATA_HOME": os.path.join(data, "none"), "LANGUAGE": lang,
               "LANG": lang + ".UTF-8", "LC_ALL": lang + ".UTF-8"}
        out = subprocess.run([sys.executable, "-c", QUERY, word, ENTRY], env=env,
                             capture_output=True, text=True, check=True).stdout.strip()
        ok = (out == "yes") == expected
        failed += not ok
        print(f"{'PASS' if ok else 'FAIL'} {lang} {word!r}: {'found' if out == 'yes' else 'not found'}")
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
