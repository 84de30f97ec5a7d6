#!/usr/bin/env python3
"""Fails when the page's modules (src/*.js) do not form layers: a module imports only from
modules of lower layers, so no two modules import each other, directly or round a circle.
Each circle found is named, and each import that points at its own layer or above."""
import os
import re
import sys

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")

# One line per layer, lowest first. Modules on one line never import each other.
LAYERS = [
    # The text tables; web.js is the web page's classic script and imports nothing.
    "texts-ro.js texts-en.js texts-de.js web.js",
    # Helpers that know nothing of the page: elements, escaping, commands, storage, parts by name.
    "format.js",
    # The state the parts share, and the request for a new status.
    "state.js",
    # The language in use and what is written in it: texts, numbers, times, error texts.
    "texts.js",
    # The day's data and the parts that draw one thing of their own.
    "day-data.js sound.js camera.js phones.js settings-fields.js",
    "chart.js list.js live.js status.js settings-schedule.js settings-web.js",
    # Parts that draw others or route the page's clicks to them.
    "day.js nav.js",
    "player.js settings-kit.js",
    "settings.js",
    # The entry module: loads every part and starts the polling.
    "app.js",
]

# `import ... from './x.js'`, `export ... from './x.js'`, `import './x.js'` and `import('./x.js')`,
# over several lines too.
IMPORT_RE = re.compile(r"""(?:\bimport\b|\bexport\b)[^'";]*?\bfrom\s*['"]([^'"]+)['"]"""
                       r"""|\bimport\s*\(?\s*['"]([^'"]+)['"]""", re.S)
COMMENT_RE = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def imports(path):
    with open(path, encoding="utf-8") as f:
        text = COMMENT_RE.sub("", f.read())
    out = []
    for m in IMPORT_RE.finditer(text):
        target = m.group(1) or m.group(2)
        out.append(os.path.normpath(target).removeprefix("./"))
    return out


def circles(graph):
    """Every elementary circle reached by a depth-first walk, each once, as a list of names."""
    found = []
    seen_sets = set()
    state = {}

    def walk(node, stack):
        state[node] = "open"
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                circle = stack[stack.index(nxt):]
                key = frozenset(circle)
                if key not in seen_sets:
                    seen_sets.add(key)
                    found.append(circle + [nxt])
            elif nxt not in state:
                walk(nxt, stack)
        stack.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            walk(node, [])
    return found


def main():
    rank = {}
    for i, line in enumerate(LAYERS):
        for name in line.split():
            rank[name] = i
    modules = sorted(f for f in os.listdir(SRC) if f.endswith(".js"))
    graph = {m: imports(os.path.join(SRC, m)) for m in modules}
    problems = []
    for m in modules:
        if m not in rank:
            problems.append(f"{m} has no layer: add it to scripts/check-page-modules.py")
        for target in graph[m]:
            if target not in graph:
                problems.append(f"{m} imports {target}, which is not a module of src/")
            elif m in rank and target in rank and rank[target] >= rank[m]:
                where = "its own layer" if rank[target] == rank[m] else "a layer above its own"
                problems.append(f"{m} imports {target}, from {where}")
    for c in circles(graph):
        problems.append("a circle: " + " -> ".join(c))
    for p in problems:
        print("check-page-modules: " + p)
    if problems:
        return 1
    print(f"check-page-modules: the {len(modules)} page modules import only from layers below their own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
