#!/usr/bin/env python3
"""The house's include rules that need the whole graph: no circle of includes between modules and
no include that runs up a floor.

A module is a header and the source of the same name (room/name.h and room/name.cpp): what one
module's files include is what it calls. A room's internal.h holds the tables its own files share
and is no module of its own: it belongs to the room as a whole, and includes of it are left out of
the graph. The floors, from the bottom: the core (base/, station/, store/), then the toolkit, the
desktop and the network (toolkit/, desktop/, net/), then the program (ids/, panels/, player/,
app/). Prints each circle and each upward include with its files; exits 1 when there is any.

Usage: tools/include-rules.py FILE...   (the tree's C and C++ sources, from the top of the tree)
"""
import re
import sys

FLOORS = {"base": 0, "station": 0, "store": 0, "toolkit": 1, "desktop": 1, "net": 1,
          "ids": 2, "panels": 2, "player": 2, "app": 2}
FLOOR_NAMES = ["the core", "the toolkit, desktop and network floor", "the program"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def module(path):
    return re.sub(r"\.(h|cpp)$", "", path)


def room(path):
    return path.split("/", 1)[0]


def circles(graph):
    """The strongly connected components of more than one module (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for target in edges:
                if target not in graph:
                    continue
                if target not in index:
                    index[target] = low[target] = counter
                    counter += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(graph[target]))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main(paths):
    graph = {}  # module -> {module it includes: the file that includes it}
    status = 0
    for path in paths:
        if room(path) not in FLOORS or not re.search(r"\.(h|cpp)$", path):
            continue
        own = module(path)
        if own.endswith("/internal"):
            continue
        edges = graph.setdefault(own, {})
        with open(path, encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                if room(included) not in FLOORS:
                    continue
                if FLOORS[room(included)] > FLOORS[room(path)]:
                    print(f"{path}:{number}: #include \"{included}\"   <- runs up from "
                          f"{FLOOR_NAMES[FLOORS[room(path)]]} to "
                          f"{FLOOR_NAMES[FLOORS[room(included)]]}")
                    status = 1
                target = module(included)
                if target != own and not target.endswith("/internal"):
                    edges.setdefault(target, f"{path}:{number}")
    for component in circles(graph):
        members = set(component)
        print("modules that include each other in a circle: " + ", ".join(component))
        for name in component:
            for target, where in sorted(graph[name].items()):
                if target in members:
                    print(f"  {where}: {name} includes {target}")
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
