#!/usr/bin/env python3
"""Checks the layer rules of the source tree: which folder may include which.

    app -> backend -> platform,  app -> game -> platform,  platform/services -> platform/core
    game includes no backend or app header and no SDL, Bullet, SQLite or curl header
    backends include no game or app header
    platform includes no game, backend or app header
    platform/core includes no platform/services header (the core is what the game is written against; the
    services sit beside it and build on it), and every platform source is in one of the two folders

Every include of every source under app/, backend/, game/ and platform/ is read (quoted includes name the
project file from the tree's root, as the build's include path has it; a quoted include that is not found
from the root is resolved beside the including file). Prints one line per offending include, as
FILE:LINE: LAYER includes "HEADER" (WHY), and exits 1 when there is one.

    check_layers.py [ROOT]        (default: the tree this script is in)
"""
import os
import re
import sys

LAYERS = ("app", "backend", "game", "platform")
# Folders split into layers of their own, by their sub-folders.
SPLIT = {"platform": ("core", "services")}
PLATFORM = {"platform/core", "platform/services"}
# The project layers each layer may include.
ALLOWED = {
    "app": {"app", "backend", "game"} | PLATFORM,
    "backend": {"backend"} | PLATFORM,
    "game": {"game"} | PLATFORM,
    "platform/core": {"platform/core"},
    "platform/services": PLATFORM,
}
# Library headers a layer must not include, by the library's name.
FORBIDDEN_LIBRARIES = {
    "game": [
        ("SDL", re.compile(r"^(SDL2?/|SDL[_.])")),
        ("Bullet", re.compile(r"^(bt[A-Z]\w*\.h$|BulletCollision/|BulletDynamics/|BulletSoftBody/|LinearMath/)")),
        ("SQLite", re.compile(r"^sqlite3(ext)?\.h$")),
        ("curl", re.compile(r"^curl/")),
    ],
}
SOURCE = re.compile(r"\.(h|hpp|cpp|cc|inl)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(root, path):
    """The layer a file under `root` belongs to, or None outside the layered folders. A file of a split folder
    that is in none of its sub-folders gets the folder's own name, which is no layer of ALLOWED."""
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    parts = rel.split("/")
    top = parts[0]
    if top not in LAYERS:
        return None
    if top in SPLIT:
        return f"{top}/{parts[1]}" if len(parts) > 2 and parts[1] in SPLIT[top] else top
    return top


def check_file(root, path):
    problems = []
    layer = layer_of(root, path)
    rel = os.path.relpath(path, root)
    if layer not in ALLOWED:
        folders = " nor ".join(f"{layer}/{sub}/" for sub in SPLIT[layer])
        return [f"{rel}: {layer} source in neither {folders} (put it in the layer it belongs to)"]
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, header = m.group(1) == '"', m.group(2).strip()
            if quoted:
                target = os.path.join(root, header)
                if not os.path.exists(target):
                    beside = os.path.join(os.path.dirname(path), header)
                    if os.path.exists(beside):
                        target = beside
                included = layer_of(root, os.path.normpath(target))
                if included is not None and included not in ALLOWED[layer]:
                    problems.append(f'{rel}:{number}: {layer} includes "{header}" '
                                    f"({layer} may include only {', '.join(sorted(ALLOWED[layer]))})")
                    continue
            for library, pattern in FORBIDDEN_LIBRARIES.get(layer, []):
                if pattern.search(header):
                    problems.append(f'{rel}:{number}: {layer} includes "{header}" '
                                    f"({layer} includes no {library} header)")
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    problems = []
    checked = 0
    for layer in LAYERS:
        folder = os.path.join(root, layer)
        if not os.path.isdir(folder):
            print(f"check_layers: no folder {layer}/ under {root}", file=sys.stderr)
            return 2
        for dirpath, _, files in os.walk(folder):
            for name in sorted(files):
                if SOURCE.search(name):
                    checked += 1
                    problems += check_file(root, os.path.join(dirpath, name))
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layer rules in {checked} files")
        return 1
    print(f"check_layers: {checked} files, every include within the layer rules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
