#!/usr/bin/env python3
"""The layer check names every include that runs against the layer rules, and passes a tree that keeps them:
each case plants one include into a copy of the layered folders and expects exactly that line reported."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "tests", "tree", "check_layers.py")

# (folder a new source with the include goes into, the include line, what the report must say); None: the
# include is allowed and nothing is reported. New files, so that the cases hold whatever the layers' files are.
CASES = [
    ("game", '#include "backend/headless/driver.h"', 'game includes "backend/headless/driver.h"'),
    ("game", '#include "app/application.h"', 'game includes "app/application.h"'),
    ("game", "#include <SDL.h>", "game includes no SDL header"),
    ("game", "#include <SDL2/SDL_mixer.h>", "game includes no SDL header"),
    ("game/world", "#include <btBulletDynamicsCommon.h>", "game includes no Bullet header"),
    ("game/world", "#include <LinearMath/btVector3.h>", "game includes no Bullet header"),
    ("game", "#include <sqlite3.h>", "game includes no SQLite header"),
    ("game/shell", "#include <curl/curl.h>", "game includes no curl header"),
    ("backend/sdl", '#include "game/flow/_GameManager.h"', 'backend includes "game/flow/_GameManager.h"'),
    ("backend/headless", '#include "app/application.h"', 'backend includes "app/application.h"'),
    ("platform/core", '#include "game/flow/_GameManager.h"', 'platform/core includes "game/flow/_GameManager.h"'),
    ("platform/services", '#include "backend/headless/driver.h"',
     'platform/services includes "backend/headless/driver.h"'),
    ("platform/core", '#include "platform/services/physics.h"', 'platform/core includes "platform/services/physics.h"'),
    ("platform/core", '#include "../services/ui.h"', 'platform/core includes "../services/ui.h"'),
    # A platform source outside both layers is named even with no include at all.
    ("platform", "#include <vector>", "platform source in neither platform/core/ nor platform/services/"),
    ("platform/misc", "#include <vector>", "platform source in neither platform/core/ nor platform/services/"),
    # Allowed: the check must stay quiet.
    ("app", '#include "game/flow/_GameManager.h"', None),
    ("backend/sdl", '#include "backend/headless/driver.h"', None),
    ("platform/services", "#include <sqlite3.h>", None),
    ("platform/services", '#include "platform/core/world.h"', None),
    ("platform/core", '#include "platform/core/reflect.h"', None),
    ("game/world", "#include <glm/vec3.hpp>", None),
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_the_tree_keeps_the_rules(self):
        result = run_check(ROOT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_planted_include_is_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            for layer in ("app", "backend", "game", "platform"):
                shutil.copytree(os.path.join(ROOT, layer), os.path.join(tmp, layer))
            for folder, include, report in CASES:
                with self.subTest(folder=folder, include=include):
                    path = folder + "/planted_include.h"
                    target = os.path.join(tmp, path)
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    with open(target, "w") as f:
                        f.write("#pragma once\n" + include + "\n")
                    try:
                        result = run_check(tmp)
                    finally:
                        os.remove(target)
                    if report is None:
                        self.assertEqual(result.returncode, 0, result.stdout)
                    else:
                        self.assertEqual(result.returncode, 1, result.stdout)
                        lines = [line for line in result.stdout.splitlines() if line.startswith(path + ":")]
                        self.assertEqual(len(lines), 1, result.stdout)
                        self.assertIn(report, lines[0])


if __name__ == "__main__":
    unittest.main()
