#!/usr/bin/env python3
"""Keeps duskmere_content_check's tables in step with the game's code: every
sound, colour, node, image and font name the code passes as a literal must
be a literal of the check too (for a name the code extends, such as
"ui_heart" + "_full", a literal of the check that begins with it).

    content_names_in_code.py <Sources/Duskmere> <DuskmereContentCheck.cpp>
"""
import os
import re
import sys

LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
LOOKUPS = {
    "sound": re.compile(r'"((?:sfx|mus|amb|stg)_[a-z0-9_]+)"'),
    "image": re.compile(r'"((?:ui|map)_[a-z0-9_]*)"'),
    "node": re.compile(r'\bnodes?(?:\.find)?\(\s*"([^"]+)"'),
    "colour": re.compile(r'(?:[cC]olor|fxColor)\((?:[^"()]*,\s*)?"([a-z0-9_]+)"'),
    "font": re.compile(r'"(Fonts/[^"]+)"'),
}
# Effects take colours as arguments among numbers: burst(at, 6, "wood", ...),
# poof(at, {"slime_green", "moss_dark"}, ...).
EFFECT_CALL = re.compile(r'\b(?:poof|burst|rise|ring|spark|sparks|trail|dust)\(([^;]*)')
JOINT_LIST = re.compile(r'enemyJointNames\s*=\s*\{([^}]*)\}')


def game_names(sources):
    names = []
    for folder, _, files in os.walk(sources):
        # The data files' own keys ("sfx_volume", "map_revealed") are no lookups.
        if os.path.basename(folder) == "GameData":
            continue
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for kind, pattern in LOOKUPS.items():
                names += [(kind, m, path) for m in pattern.findall(text)]
            for call in EFFECT_CALL.findall(text):
                names += [("colour", m, path) for m in re.findall(r'"([a-z][a-z0-9_]*)"', call)]
            for joints in JOINT_LIST.findall(text):
                names += [("node", m, path) for m in LITERAL.findall(joints)]
    return names


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: content_names_in_code.py <Sources/Duskmere> <the check's tables>...")
    known = set()
    for tables in sys.argv[2:]:
        with open(tables, encoding="utf-8") as f:
            known |= set(LITERAL.findall(f.read()))
    names = game_names(sys.argv[1])
    if not names:
        sys.exit("content_names_in_code: found no lookups under " + sys.argv[1])
    missing = sorted({(kind, name, os.path.relpath(path, sys.argv[1])) for kind, name, path in names
                      if not any(k.startswith(name) for k in known)})
    for kind, name, path in missing:
        print("%s '%s' (%s) is not in duskmere_content_check's tables" % (kind, name, path))
    if missing:
        sys.exit(1)
    print("content_names_in_code: %d lookups, all checked" % len({(k, n) for k, n, _ in names}))


if __name__ == "__main__":
    main()
