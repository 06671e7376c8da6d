"""Builds the tiles Duskmere's grid maps place, under Models/Tiles/.

Each of the eight tile kinds comes in three tones, "<kind> 1" darkest to
"<kind> 3" lightest, so neighbouring tiles read apart; the level bake picks
a tone per cell. A tile stands on the middle of its cell at floor height,
in metres, sized from the tuning's tile and wall sizes and coloured from
the palette, so both files stay the one place those are set.

write_tiles(out) writes every tile and its sidecar below the models folder
`out`; gen_models.py calls it. Sorted keys, numbers rounded to four places
and ids drawn from the asset paths, so a rerun gives the same bytes.
"""
import hashlib
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "Assets", "Data")

TONES = 3


def read_data(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return json.load(f)


def linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def encoded(c):
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def toned(hex_colour, darken):
    """The sRGB colour with its light scaled by 1 - darken, as a tint would."""
    v = int(hex_colour.lstrip("#"), 16)
    return [round(encoded(linear(((v >> s) & 255) / 255) * (1 - darken)), 3) for s in (16, 8, 0)]


def tile_kinds(tuning):
    """(name, palette colour, look, shape, width fraction, height, centre height, spread, glow)."""
    world = tuning["world"]
    wall, low = world["wall_height_m"], world["low_wall_height_m"]
    return [
        ("floor", "stone_mid", "stone", "box", 1, 0.2, -0.1, 0.12, 0),
        ("grass", "moss_dark", "grass", "box", 1, 0.2, -0.08, 0.2, 0),
        ("water", "water", "glass", "box", 1, 0.1, -0.35, 0.1, 0),
        ("pit", "void", "dirt", "box", 1, 0.2, -4, 0.1, 0),
        ("wall", "stone_dark", "stone", "box", 1, wall, wall / 2, 0.15, 0),
        ("low wall", "stone_light", "stone", "box", 0.9, low, low / 2, 0.1, 0),
        ("pillar", "stone_light", "stone", "cylinder", 0.7, 2.4, 1.2, 0.1, 0),
        ("crystal", "crystal_cyan", "glass", "cone", 0.7, 2.2, 1.1, 0.1, 0.6),
    ]


def tile_asset(kind, tone):
    """The asset path of a tile, as the level bake names it."""
    return "Models/Tiles/tile_%s_%d.meshbuild" % (kind.replace(" ", "_"), tone)


def number(v):
    if isinstance(v, (list, tuple)):
        return [number(c) for c in v]
    if isinstance(v, dict):
        return {k: number(c) for k, c in v.items()}
    if isinstance(v, (bool, str)):
        return v
    r = round(float(v), 4)
    if r == 0:
        return 0
    return int(r) if r == int(r) else r


def tile_document(part):
    text = json.dumps(number(part), sort_keys=True, separators=(", ", ": "), ensure_ascii=False)
    return "\n".join(["{", '  "animations": [],', '  "parts": [', "    " + text, "  ]", "}", ""])


def tile_sidecar(asset_path):
    digest = hashlib.sha256(("duskmere-model:" + asset_path).encode()).hexdigest()[:32]
    return '{\n  "id" : "%s",\n  "importer" : "meshbuild",\n  "version" : 1\n}\n' % digest


def tile_part(kind, tone, palette, size):
    name, colour, look, shape, width, height, centre, spread, glow = kind
    # Tone 1 is darkened the most; the middle tone is today's average tint.
    darken = spread * (2 * (TONES - tone) + 1) / (2 * TONES)
    part = {"name": "%s %d" % (name, tone), "shape": shape, "look": look,
            "color": toned(palette[colour], darken),
            "size": [width * size, height, width * size], "position": [0, centre, 0]}
    if shape != "box":
        part["segments"] = 12 if shape == "cylinder" else 8
    if glow:
        part["glow"] = [round(c * glow, 3) for c in toned(palette[colour], darken)]
    return part


def write_tiles(out):
    palette = read_data("palette.json")["colors"]
    tuning = read_data("tuning.json")
    size = tuning["world"]["tile_size_m"]
    for kind in tile_kinds(tuning):
        for tone in range(1, TONES + 1):
            asset = tile_asset(kind[0], tone)
            target = os.path.join(out, asset[len("Models/"):])
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8", newline="\n") as f:
                f.write(tile_document(tile_part(kind, tone, palette, size)))
            with open(target + ".meta", "w", encoding="utf-8", newline="\n") as f:
                f.write(tile_sidecar(asset))
