"""Finding what a screen reader sees, for the end-to-end tests' at-spi readers."""


def find(node, test, depth=0):
    """The first accessible at or below NODE (depth first, 20 levels at most) for which TEST
    holds, or None; a node that goes away while it is read counts as not found."""
    if node is None or depth > 20:
        return None
    try:
        if test(node):
            return node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return None
    for child in children:
        found = find(child, test, depth + 1)
        if found is not None:
            return found
    return None


def open_menu(name="Ormelund-Radio", tries=100):
    """The open menu named NAME on the desktop's accessibility bus, looked for every 0.1 s until
    TRIES looks have passed; None when none is open."""
    import time

    import pyatspi

    for _ in range(tries):
        menu = find(pyatspi.Registry.getDesktop(0),
                    lambda n: n.getRoleName() == "menu" and n.name == name)
        if menu is not None:
            return menu
        time.sleep(0.1)
    return None
