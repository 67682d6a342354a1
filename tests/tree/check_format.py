#!/usr/bin/env python3
"""Checks that every C++ source of the tree is formatted as .clang-format says: runs clang-format --dry-run
-Werror over app/, backend/, game/, platform/, tests/ and tools/ and names every file that differs, with the
command that formats it. Exits 1 when one does.

    check_format.py [CLANG_FORMAT] [ROOT]     (default: clang-format from the PATH, the tree this script is in)
"""
import os
import subprocess
import sys

FOLDERS = ("app", "backend", "game", "platform", "tests", "tools")
SOURCE = (".h", ".hpp", ".cpp", ".cc")


def main():
    clang_format = sys.argv[1] if len(sys.argv) > 1 else "clang-format"
    root = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", ".."))
    if not os.path.exists(os.path.join(root, ".clang-format")):
        print(f"check_format: no .clang-format in {root}", file=sys.stderr)
        return 2
    files = []
    for folder in FOLDERS:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            files += [os.path.join(dirpath, n) for n in names if n.endswith(SOURCE)]
    files.sort()
    if not files:
        print(f"check_format: no sources under {root}", file=sys.stderr)
        return 2
    # One clang-format for all the files: it reports each difference as PATH:LINE:COLUMN: error: ..., and
    # exits non-zero when there is one.
    result = subprocess.run([clang_format, "--dry-run", "-Werror"] + files, capture_output=True, text=True,
                            cwd=root)
    first_line = {}
    for line in result.stderr.splitlines():
        if ": error:" not in line:
            continue
        path, _, rest = line.partition(":")
        if path in files and path not in first_line:
            first_line[path] = rest.split(":", 1)[0]
    unformatted = [(os.path.relpath(path, root), first_line[path], "") for path in files if path in first_line]
    if result.returncode != 0 and not unformatted:
        unformatted.append((".", "", result.stderr.strip() or f"exit status {result.returncode}"))
    for rel, where, failure in unformatted:
        if failure:
            print(f"check_format: clang-format failed: {failure}")
        else:
            print(f"{rel}:{where}: differs from .clang-format from this line on; run: clang-format -i {rel}")
    if unformatted:
        print(f"check_format: {len(unformatted)} of {len(files)} files differ from .clang-format")
        return 1
    print(f"check_format: {len(files)} files, each formatted as .clang-format says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
