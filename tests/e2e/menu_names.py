"""The names a screen reader reads in the window's open menu, for test_languages.sh.

Usage: menu_names.py: finds the open menu named Ormelund-Radio and prints the names of its items,
one a line, and under each item with a submenu (opened through its action) the names of the
submenu's items, indented by two spaces. Prints nothing when no menu opens within 10 s.
"""
import time

import pyatspi

from atspi_tree import open_menu


def items(menu):
    try:
        return [menu.getChildAtIndex(i) for i in range(menu.childCount)]
    except Exception:
        return []


def main():
    menu = open_menu()
    if menu is None:
        return
    for item in items(menu):
        if item.getRoleName() == "separator":
            continue
        print(item.name, flush=True)
        if item.getRoleName() == "menu" and item.getState().contains(pyatspi.STATE_SENSITIVE):
            item.queryAction().doAction(0)
            time.sleep(0.4)
            for row in items(item):
                print("  " + row.name, flush=True)


main()
