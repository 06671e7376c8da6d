#!/usr/bin/env python3
"""Runs duskmere_content_check on a copy of a project, then on the same copy
lacking one sound, one model node and one colour, and expects exactly those
three new problems and exit status 1. Leaves nothing behind.

    content_check_removals.py <duskmere_content_check> <project>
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

EXPECTED = {
    "missing sound '%s' (Assets/Audio/<sfx|music|amb>/%s.ogg)" % (SOUND, SOUND),
    "model Assets/%s has no node '%s'" % (MODEL, NODE),
    "palette.json has no color '%s'" % COLOR,
}


def problems(check, project):
    result = subprocess.run([check, project], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = {line for line in result.stdout.splitlines() if not line.startswith("Duskmere content: ")}
    return result.returncode, lines


def fail(message):
    print("content_check_removals: " + message)
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        fail("usage: content_check_removals.py <duskmere_content_check> <project>")
    check, project = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="duskmere-removals-") as temp:
        copy = os.path.join(temp, "project")
        shutil.copytree(project, copy, ignore=shutil.ignore_patterns("Library"))
        # Without the generators, so that removing files does not also show
        # as files a generator writes again.
        shutil.rmtree(os.path.join(copy, "Tools"), ignore_errors=True)
        assets = os.path.join(copy, "Assets")
        _, before = problems(check, copy)
        if before & EXPECTED:
            fail("the project already lacks what the test removes: " + "; ".join(sorted(before & EXPECTED)))

        # Every variant of the sound, with its sidecar.
        pattern = re.compile(re.escape(SOUND) + r"(_[0-9]{2})?\.ogg(\.meta)?$")
        removed = [p for p in glob.glob(os.path.join(assets, "Audio", "*", "*")) if pattern.match(os.path.basename(p))]
        if not removed:
            fail("no sound %s to remove" % SOUND)
        for path in removed:
            os.remove(path)

        # The node renamed in place: same length, so a binary file stays whole.
        model = os.path.join(assets, MODEL)
        if not os.path.exists(model):
            fail("no model " + MODEL)
        with open(model, "rb") as f:
            data = f.read()
        needle = json.dumps(NODE).encode()
        if needle not in data:
            fail("%s names no node %s" % (MODEL, NODE))
        with open(model, "wb") as f:
            f.write(data.replace(needle, needle[:-2] + b'x"'))

        palette_path = os.path.join(assets, "Data", "palette.json")
        with open(palette_path, encoding="utf-8") as f:
            palette = json.load(f)
        if COLOR not in palette.get("colors", {}):
            fail("palette.json has no colour " + COLOR)
        del palette["colors"][COLOR]
        palette["emissive"] = [name for name in palette.get("emissive", []) if name != COLOR]
        with open(palette_path, "w", encoding="utf-8") as f:
            json.dump(palette, f, indent=2)

        status, after = problems(check, copy)
    if status != 1:
        fail("the check exited with %d, not 1" % status)
    added, gone = after - before, before - after
    if added != EXPECTED or gone:
        fail("expected exactly the three removals; new: %s; gone: %s" % (sorted(added), sorted(gone)))
    print("content_check_removals: the check names %s" % "; ".join(sorted(EXPECTED)))


if __name__ == "__main__":
    main()
