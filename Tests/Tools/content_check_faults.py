#!/usr/bin/env python3
"""Runs duskmere_content_check on a copy of a project, then on the same copy
with a set of faults put in (one sound, one model node and one colour
removed, a boss grid without its "U", an exit character its grid lacks, a
door whose plate is no plate, a short tile list, a data file that is a link
out of the project), and expects exactly the problems those faults make and
exit status 1. Leaves nothing behind.

    content_check_faults.py <duskmere_content_check> <project>
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOUND = "sfx_dash"
MODEL = "Models/Boss/boss_wyrm_head.meshbuild"
NODE = "Horn Left"
COLOR = "ember"


def fail(message):
    print("content_check_faults: " + message)
    sys.exit(1)


def problems(check, project):
    result = subprocess.run([check, project], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = {line for line in result.stdout.splitlines() if not line.startswith("Duskmere content: ")}
    return result.returncode, lines


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2)


def tile_text(tile):
    return "[" + ", ".join(str(n) for n in tile) + "]"


def remove_sound(assets):
    pattern = re.compile(re.escape(SOUND) + r"(_[0-9]{2})?\.ogg(\.meta)?$")
    removed = [p for p in glob.glob(os.path.join(assets, "Audio", "*", "*")) if pattern.match(os.path.basename(p))]
    if not removed:
        fail("no sound %s to remove" % SOUND)
    for path in removed:
        os.remove(path)
    return ["missing sound '%s' (Assets/Audio/<sfx|music|amb>/%s.ogg)" % (SOUND, SOUND)]


def rename_node(assets):
    # The part and every part below it take the new name, so the document
    # stays whole and only the node the game looks up is gone.
    path = os.path.join(assets, MODEL)
    if not os.path.exists(path):
        fail("no model " + MODEL)
    build = read_json(path)
    parts = build.get("parts", []) if isinstance(build, dict) else []
    renamed = NODE[:-1] + "x"
    found = False
    for part in parts:
        if part.get("name") == NODE:
            part["name"] = renamed
            found = True
        if part.get("parent") == NODE:
            part["parent"] = renamed
    if not found:
        fail("%s has no part %s" % (MODEL, NODE))
    write_json(path, build)
    return ["model Assets/%s has no node '%s'" % (MODEL, NODE)]


def remove_color(assets):
    path = os.path.join(assets, "Data", "palette.json")
    palette = read_json(path)
    if COLOR not in palette.get("colors", {}):
        fail("palette.json has no colour " + COLOR)
    del palette["colors"][COLOR]
    palette["emissive"] = [name for name in palette.get("emissive", []) if name != COLOR]
    write_json(path, palette)
    return ["palette.json has no color '%s'" % COLOR]


def fill_boss_holes(assets):
    path = os.path.join(assets, "Data", "levels", "boss.txt")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if "U" not in text:
        fail("the boss grid has no U")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace("U", "#"))
    expected = ["Data/levels/boss.txt has no 'U'"]
    # The grid changed and the bake did not run again.
    if os.path.exists(os.path.join(assets, "Levels", "levels_build.json")):
        expected.append("Assets/Levels/levels_build.json is stale for map 'boss': run python3 Tools/build_levels.py")
    return expected


def level_faults(assets):
    path = os.path.join(assets, "Data", "levels", "levels.json")
    levels = read_json(path)
    expected = []
    maps = levels["maps"]

    # An exit whose character the grid lacks.
    map_name, info = next((m, i) for m, i in maps.items() if i.get("exits"))
    with open(os.path.join(assets, "Data", "levels", map_name + ".txt"), encoding="utf-8") as f:
        grid = f.read()
    absent = next(c for c in "0123456789" if c not in grid)
    info["exits"][0]["char"] = absent
    expected.append("levels.json: %s exit '%s' is absent from its grid" % (map_name, absent))

    # A timed plate moved onto its own door.
    found = None
    for name, info in maps.items():
        for door in info.get("doors", []):
            rule = door.get("opens_when", door.get("opensWhen"))
            if rule.get("type") == "plate_timed":
                found = name, door, rule
    if not found:
        fail("no door opens by a timed plate")
    name, door, rule = found
    rule["plate"] = list(door["tile"])
    expected.append("levels.json: %s door %s plate %s holds 'D', not 'p'" %
                    (name, tile_text(door["tile"]), tile_text(door["tile"])))

    # A checkpoint of one number.
    name, info = next((m, i) for m, i in maps.items() if i.get("checkpoints"))
    info["checkpoints"][0] = info["checkpoints"][0][:1]
    expected.append("levels.json: %s checkpoint has a short tile list %s" %
                    (name, tile_text(info["checkpoints"][0])))
    write_json(path, levels)
    return expected


def link_outside(assets):
    # The file moves out of the project and a link to it takes its place:
    # the check must not read it through the link.
    path = os.path.join(assets, "Data", "input_map.json")
    outside = os.path.join(os.path.dirname(os.path.dirname(assets)), "input_map.json")
    shutil.move(path, outside)
    os.symlink(outside, path)
    return ["Missing data file: Assets/Data/input_map.json"]


FAULTS = [remove_sound, rename_node, remove_color, fill_boss_holes, level_faults, link_outside]


def main():
    if len(sys.argv) != 3:
        fail("usage: content_check_faults.py <duskmere_content_check> <project>")
    check, project = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="duskmere-faults-") as temp:
        copy = os.path.join(temp, "project")
        shutil.copytree(project, copy, ignore=shutil.ignore_patterns("Library"))
        # Without the generators, so that a changed file does not also show
        # as one its generator no longer reproduces.
        shutil.rmtree(os.path.join(copy, "Tools"), ignore_errors=True)
        assets = os.path.join(copy, "Assets")
        _, before = problems(check, copy)
        expected = set()
        for fault in FAULTS:
            expected |= set(fault(assets))
        if before & expected:
            fail("the project already has: " + "; ".join(sorted(before & expected)))
        status, after = problems(check, copy)
    if status != 1:
        fail("the check exited with %d, not 1" % status)
    added, gone = after - before, before - after
    if added != expected or gone:
        fail("expected exactly the faults put in; missed: %s; unexpected: %s; gone: %s" %
             (sorted(expected - added), sorted(added - expected), sorted(gone)))
    print("content_check_faults: the check names all %d faults" % len(expected))


if __name__ == "__main__":
    main()
