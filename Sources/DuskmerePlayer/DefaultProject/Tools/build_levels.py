#!/usr/bin/env python3
"""Bakes Duskmere's maps: Assets/Levels/levels_build.json and Assets/Scenes/<map>.scene.

    python3 Tools/build_levels.py [assets folder] [--check]

Builds the engine's small bake program (duskmere_bake_levels) from the source
tree this project sits in and runs it on the project. The scenes are written
by the engine's own scene saver, from Assets/Data/levels/<map>.txt and the
palette and tuning beside them. With an assets folder the files go there
instead of the project's Assets; with --check nothing is written and the
files that are out of date are named.

QUARN_BAKE_LEVELS names a bake program already built; otherwise the tree is
built in QUARN_BUILD_DIR, or build/bake at the top of the tree.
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
    sys.exit("build_levels.py: the project is not inside the engine's source tree; set QUARN_BAKE_LEVELS")


def bake_program():
    given = os.environ.get("QUARN_BAKE_LEVELS")
    if given:
        return pathlib.Path(given)
    tree = source_tree()
    build = pathlib.Path(os.environ.get("QUARN_BUILD_DIR") or tree / "build" / "bake")
    if not (build / "CMakeCache.txt").is_file():
        subprocess.run(["cmake", "-S", str(tree), "-B", str(build), "-G", "Ninja"], check=True)
    subprocess.run(["cmake", "--build", str(build), "--target", TARGET], check=True)
    return build / "bin" / TARGET


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    if len(rest) > 1:
        sys.exit(__doc__)
    command = [str(bake_program())] + (["--check"] if check else []) + [str(PROJECT)] + rest
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
