#!/usr/bin/env python3
"""Checks docs/project-files.md against the files it quotes: every block
marked <!-- example: <path> --> must be that file's own text (the whole file
or a piece of it) and parse as JSON (a piece as one value, as the items of a
list or as the members of an object), and the page must be linked from the
README.

    guide_examples.py <source tree>
"""

import json
import pathlib
import re
import sys

EXAMPLE = re.compile(r"<!-- example: (\S+) -->\n```json\n(.*?)\n```", re.S)


def parses(text):
    for candidate in (text, "[" + text + "]", "{" + text + "}"):
        try:
            json.loads(candidate)
            return True
        except ValueError:
            pass
    return False


def main(tree):
    tree = pathlib.Path(tree)
    page = (tree / "docs" / "project-files.md").read_text()
    faults = []
    examples = EXAMPLE.findall(page)
    if not examples:
        faults.append("the page quotes no example")
    for path, block in examples:
        source = tree / path
        if not source.is_file():
            faults.append(f"{path}: no such file")
            continue
        if block not in source.read_text():
            faults.append(f"{path}: the example is not the file's own text:\n{block}")
        if not parses(block):
            faults.append(f"{path}: the example does not parse as JSON:\n{block}")
    if "docs/project-files.md" not in (tree / "README.md").read_text():
        faults.append("README.md does not link docs/project-files.md")
    for fault in faults:
        print("guide_examples: " + fault, file=sys.stderr)
    if not faults:
        print(f"guide_examples: {len(examples)} examples are the fixtures' own text")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
