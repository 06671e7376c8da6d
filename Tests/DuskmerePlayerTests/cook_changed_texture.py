#!/usr/bin/env python3
"""Cooks a copy of the build's cooked project after changing one texture:
only that texture imports again, everything else comes from the cook cache.

usage: cook_changed_texture.py <quarn-export> <cooked project> <texture path in Assets>

The copy lives in a temporary folder that is removed afterwards. Its cook
cache is hard-linked to the build's: the cook replaces cache files by rename
and removes folders before it refills them, so the build's own files are
never written through the links.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    quarn_export, project, texture = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="duskmere-cook-") as scratch:
        copy = os.path.join(scratch, "DefaultProject")
        shutil.copytree(os.path.join(project, "Assets"), os.path.join(copy, "Assets"))
        shutil.copy2(os.path.join(project, "Project.json"), copy)
        library = os.path.join(project, "Library")
        for name in os.listdir(library):
            source = os.path.join(library, name)
            target = os.path.join(copy, "Library", name)
            if name == "Cooked":
                shutil.copytree(source, target, copy_function=os.link)
            elif os.path.isdir(source):
                shutil.copytree(source, target)
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(source, target)
        with open(os.path.join(copy, "Assets", texture), "ab") as f:
            f.write(b"x")
        run = subprocess.run([quarn_export, "--cook", copy, "--out", os.path.join(scratch, "Out"),
                              "--pack-name", "Duskmere", "--quiet"], capture_output=True, text=True)
        print(run.stdout, end="")
        print(run.stderr, end="", file=sys.stderr)
        if run.returncode != 0:
            return run.returncode
        if not re.search(r"; 1 imported, 0 from Library, [1-9][0-9]* from the cook cache", run.stdout):
            print("expected one import after changing " + texture, file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
