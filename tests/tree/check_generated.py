#!/usr/bin/env python3
"""Checks that the generated assets are what their generators make today: runs every generator into a
temporary folder and compares the result, file by file, with the committed copy under assets/. Names every
file that drifted (differs, is missing from assets/, or is left in a generated folder though no generator
makes it any more) and how to bring it back in line; exits 1 when one did.

    check_generated.py GEN_SOUNDS [ROOT]     GEN_SOUNDS: the built tools/gen_sounds program
"""
import filecmp
import os
import subprocess
import sys
import tempfile

# (the folder of assets/ it writes, its command given the output folder, whether it makes the whole folder,
# the command that regenerates the committed copy). A folder only partly generated (scenes/ also holds the
# hand-made loading scene) is compared only for the files its generator writes.
def generators(root, gen_sounds):
    tools = os.path.join(root, "tools")
    return [
        ("scenes", lambda out: [sys.executable, os.path.join(tools, "gen_game_scene.py"), os.path.join(out, "game.json")],
         False, "python3 tools/gen_game_scene.py"),
        ("templates", lambda out: [sys.executable, os.path.join(tools, "gen_templates.py"), out],
         True, "python3 tools/gen_templates.py"),
        ("sounds", lambda out: [gen_sounds, out], True,
         "cmake --build build --target gen_sounds && build/tools/gen_sounds assets/sounds"),
    ]


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    gen_sounds = os.path.abspath(sys.argv[1])
    root = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", ".."))
    drifted = []
    compared = 0
    # A generator this check does not know of would let its output drift unseen.
    # gen_sprites.cpp compares its own pictures (test assets.sprites_match_generator, `gen_sprites --check`).
    known = {"gen_game_scene.py", "gen_templates.py", "gen_sounds.cpp", "gen_sprites.cpp"}
    for name in sorted(os.listdir(os.path.join(root, "tools"))):
        if name.startswith("gen_") and name not in known:
            drifted.append(f"tools/{name}: a generator with no row in tests/tree/check_generated.py")
    with tempfile.TemporaryDirectory(prefix="tiltrun-generated-") as tmp:
        for folder, command, whole, remedy in generators(root, gen_sounds):
            out = os.path.join(tmp, folder)
            os.makedirs(out)
            result = subprocess.run(command(out), capture_output=True, text=True, cwd=root)
            if result.returncode != 0:
                print(f"check_generated: {' '.join(command(out))} failed ({result.returncode}):\n"
                      f"{result.stdout}{result.stderr}")
                return 1
            made = sorted(os.listdir(out))
            if not made:
                print(f"check_generated: the generator of assets/{folder} wrote nothing")
                return 1
            committed_dir = os.path.join(root, "assets", folder)
            for name in made:
                compared += 1
                committed = os.path.join(committed_dir, name)
                if not os.path.exists(committed):
                    drifted.append(f"assets/{folder}/{name}: made by the generator but not committed (run: {remedy})")
                elif not filecmp.cmp(committed, os.path.join(out, name), shallow=False):
                    drifted.append(f"assets/{folder}/{name}: differs from what the generator makes (run: {remedy})")
            if whole:
                for name in sorted(os.listdir(committed_dir)):
                    if name not in made:
                        drifted.append(f"assets/{folder}/{name}: committed but no generator makes it (remove it, "
                                       f"or generate it: {remedy})")
    for line in drifted:
        print(line)
    if drifted:
        print(f"check_generated: {len(drifted)} generated file(s) drifted from their generators")
        return 1
    print(f"check_generated: {compared} generated files, each equal to what its generator makes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
