#!/usr/bin/env python3
"""Bakes Duskmere's maps: Assets/Levels/levels_build.json, Assets/Levels/<map>.gridmap
and Assets/Scenes/<map>.scene.

    python3 Tools/build_levels.py [assets folder] [--check]

Runs the engine's small bake program (duskmere_bake_levels) on the project.
The grid maps come from Assets/Data/levels/<map>.txt and the tuning beside
them; each scene holds its map's game root and an instance of the grid map's
prefab, imported with the tile builds of Assets/Models/Tiles and written by
the engine's own scene saver. With an assets folder the files go there
instead of the project's Assets; with --check nothing is written and the
files that are out of date are named.

QUARN_BAKE_LEVELS names the bake program. Without it the one already built in
QUARN_BUILD_DIR (or build/dev at the top of the tree) is used; the script
never configures or builds the tree itself.
"""

import os
import pathlib
import subprocess
import sys

PROJECT = pathlib.Path(__file__).resolve().parent.parent
TARGET = "duskmere_bake_levels"


def source_tree():
    for folder in PROJECT.parents:
        if (folder / "CMakeLists.txt").is_file() and (folder / "Sources" / "Duskmere").is_dir():
            return folder
    return None


def bake_program():
    given = os.environ.get("QUARN_BAKE_LEVELS")
    if given:
        return pathlib.Path(given)
    builds = []
    if os.environ.get("QUARN_BUILD_DIR"):
        builds.append(pathlib.Path(os.environ["QUARN_BUILD_DIR"]))
    tree = source_tree()
    if tree:
        builds.append(tree / "build" / "dev")
    for build in builds:
        program = build / "bin" / TARGET
        if program.is_file() and os.access(program, os.X_OK):
            return program
    sys.exit("build_levels.py: no bake program built; build the target " + TARGET +
             " and set QUARN_BAKE_LEVELS to it (or QUARN_BUILD_DIR to its build folder)")


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    if len(rest) > 1:
        sys.exit(__doc__)
    command = [str(bake_program())] + (["--check"] if check else []) + [str(PROJECT)] + rest
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
