"""The title bar's note as a screen reader reads it, for the end-to-end tests.

Usage: caption_note.py TEXT | --match PATTERN: exit status 0 once the program (the application
named ormelund-radio) has a label named TEXT, or one whose name matches the regular expression
PATTERN, within 10 s; 1 otherwise. With --match, prints the name that matched.
"""
import re
import sys
import time

import pyatspi

from atspi_tree import find


def main():
    if sys.argv[1] == "--match":
        pattern = re.compile(sys.argv[2])
        wanted = lambda name: bool(name) and pattern.fullmatch(name) is not None
    else:
        wanted = lambda name: name == sys.argv[1]
    for _ in range(50):
        app = find(pyatspi.Registry.getDesktop(0),
                   lambda n: n.getRoleName() == "application" and n.name == "ormelund-radio", 1)
        note = app and find(app, lambda n: n.getRoleName() == "label" and wanted(n.name))
        if note:
            if sys.argv[1] == "--match":
                print(note.name)
            return 0
        time.sleep(0.2)
    return 1


sys.exit(main())
