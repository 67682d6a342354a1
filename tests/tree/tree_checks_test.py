#!/usr/bin/env python3
"""The drift and formatting checks name the file that is wrong: each case damages one file in a copy of the
tree and expects the check to fail naming exactly that file.

    tree_checks_test.py GEN_SOUNDS CLANG_FORMAT
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
HERE = os.path.dirname(os.path.abspath(__file__))
GEN_SOUNDS = CLANG_FORMAT = None


def copy_tree(tmp, parts):
    for part in parts:
        source = os.path.join(ROOT, part)
        (shutil.copytree if os.path.isdir(source) else shutil.copy)(source, os.path.join(tmp, part))


def append(path, text):
    with open(path, "a") as f:
        f.write(text)


class Generated(unittest.TestCase):
    # (what to damage, how, the file the report must name, what it must say about it)
    CASES = [
        ("a committed scene edited by hand",
         lambda t: append(os.path.join(t, "assets/scenes/game.json"), " "),
         "assets/scenes/game.json", "differs"),
        ("a sound cut short",
         lambda t: open(os.path.join(t, "assets/sounds/jump.wav"), "r+b").truncate(100),
         "assets/sounds/jump.wav", "differs"),
        ("a template the generator no longer makes",
         lambda t: append(os.path.join(t, "assets/templates/left_over.json"), "{}\n"),
         "assets/templates/left_over.json", "no generator makes it"),
        ("a generated template missing",
         lambda t: os.remove(os.path.join(t, "assets/templates/coin.json")),
         "assets/templates/coin.json", "not committed"),
        ("a new generator the check does not know",
         lambda t: append(os.path.join(t, "tools/gen_more.py"), "print('more')\n"),
         "tools/gen_more.py", "no row"),
    ]

    def test_each_drift_is_named(self):
        for name, damage, path, says in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                copy_tree(tmp, ["assets", "tools"])
                damage(tmp)
                result = subprocess.run([sys.executable, os.path.join(HERE, "check_generated.py"), GEN_SOUNDS, tmp],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                named = [line for line in result.stdout.splitlines() if line.startswith(path + ":")]
                self.assertEqual(len(named), 1, result.stdout)
                self.assertIn(says, named[0])
                self.assertEqual(len(result.stdout.splitlines()), 2, "only the damaged file is named")


class Format(unittest.TestCase):
    def test_an_unformatted_file_is_named_with_its_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy_tree(tmp, [".clang-format", "app", "backend", "game", "platform", "tests", "tools"])
            target = os.path.join(tmp, "game/planted.cpp")
            with open(target, "w") as f:
                f.write("int planted() {\n    return 1;\n}\nint  badly ( ) { return 2 ; }\n")
            result = subprocess.run([sys.executable, os.path.join(HERE, "check_format.py"), CLANG_FORMAT, tmp],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            self.assertIn("game/planted.cpp:4: differs from .clang-format", result.stdout)
            self.assertEqual(sum(line.startswith("game/planted.cpp") for line in result.stdout.splitlines()), 1)
            self.assertIn("1 of ", result.stdout.splitlines()[-1])


if __name__ == "__main__":
    GEN_SOUNDS, CLANG_FORMAT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
