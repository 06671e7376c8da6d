#!/usr/bin/env python3
"""Writes the "build" section of Duskmere's Project.json: what the pack holds.

    python3 Tools/write_build_settings.py [--check]

The scenes are every ".scene" of Assets, the hub first and the others in
path order; "include" is every other asset of Assets in path order, so the
pack holds the whole game whatever its code looks up by name; textures ship
as they are imported. Hidden files, links and sidecars are no assets. The
file keeps its other settings and the engine's layout (two-space indent,
sorted keys, " : "). With --check nothing is written and a stale file fails.
"""

import json
import pathlib
import sys

PROJECT = pathlib.Path(__file__).resolve().parent.parent
HUB = "Scenes/hub.scene"


def asset_paths(assets):
    paths = []
    for path in assets.rglob("*"):
        relative = path.relative_to(assets)
        if any(part.startswith(".") for part in relative.parts):
            continue
        if path.is_symlink() or not path.is_file() or path.suffix == ".meta":
            continue
        paths.append(relative.as_posix())
    return sorted(paths)


def build_settings(assets):
    paths = asset_paths(assets)
    scenes = [p for p in paths if p.endswith(".scene")]
    if HUB in scenes:
        scenes.remove(HUB)
        scenes.insert(0, HUB)
    include = [p for p in paths if not p.endswith(".scene")]
    return {"include": include, "scenes": scenes, "textures": "asImported"}


def project_text(settings):
    return json.dumps(settings, indent=2, sort_keys=True, separators=(",", " : "), ensure_ascii=False) + "\n"


def main(argv):
    check = "--check" in argv
    if [a for a in argv if a != "--check"]:
        sys.exit(__doc__)
    project_file = PROJECT / "Project.json"
    current = project_file.read_text(encoding="utf-8")
    settings = json.loads(current)
    settings["build"] = build_settings(PROJECT / "Assets")
    wanted = project_text(settings)
    if wanted == current:
        return 0
    if check:
        print("Project.json's build settings are stale: run python3 Tools/write_build_settings.py", file=sys.stderr)
        return 1
    project_file.write_text(wanted, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
