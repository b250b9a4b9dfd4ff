"""The window's open menu as a screen reader works it, for the end-to-end tests.

Usage: stop_menu.py state|choose ITEM [SUBMENU ITEM]: finds the open menu named Ormelund-Radio,
opens the submenus on the way, prints the last item's states ("checked"|"unchecked"
"sensitive"|"insensitive"; a plain item is unchecked) and, for choose, does its action (a click).
"""
import sys
import time

import pyatspi

from atspi_tree import find, open_menu


def main():
    mode, path = sys.argv[1], sys.argv[2:]
    node = open_menu()
    for depth, name in enumerate(path):
        last = depth == len(path) - 1
        roles = ("check menu item", "menu item") if last else ("menu",)
        found = None
        for _ in range(50):
            found = find(node, lambda n: n.getRoleName() in roles and n.name == name)
            if found is not None:
                break
            time.sleep(0.1)
        if found is None:
            print(f"no {' or '.join(roles)} {name!r}")
            return 1
        node = found
        if not last:
            node.queryAction().doAction(0)
            time.sleep(0.3)
    states = node.getState()
    print("checked" if states.contains(pyatspi.STATE_CHECKED) else "unchecked",
          "sensitive" if states.contains(pyatspi.STATE_SENSITIVE) else "insensitive")
    if mode == "choose":
        node.queryAction().doAction(0)
    return 0


sys.exit(main())
