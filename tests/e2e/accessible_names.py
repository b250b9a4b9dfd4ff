"""What a screen reader calls the program's parts of some roles, for the end-to-end tests.

Usage: accessible_names.py ROLE...: once the program (the application named ormelund-radio) is on
the accessibility bus, within 10 s, prints the names of its accessibles of each ROLE (AT-SPI role
names: "push button", "panel"...), one "ROLE: NAME" a line, in the tree's order; exit status 1
when the program is not found.
"""
import sys
import time

import pyatspi

from atspi_tree import find


def walk(node, roles, found, depth=0):
    if depth > 20:
        return
    try:
        if node.getRoleName() in roles:
            found.append(f"{node.getRoleName()}: {node.name}")
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    for child in children:
        walk(child, roles, found, depth + 1)


def main():
    roles = set(sys.argv[1:])
    for _ in range(50):
        app = find(pyatspi.Registry.getDesktop(0),
                   lambda n: n.getRoleName() == "application" and n.name == "ormelund-radio", 1)
        if app is not None:
            found = []
            walk(app, roles, found)
            print("\n".join(found))
            return 0
        time.sleep(0.2)
    return 1


sys.exit(main())
