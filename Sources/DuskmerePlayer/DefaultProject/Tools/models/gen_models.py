#!/usr/bin/env python3
"""Builds Duskmere's models and effect meshes under Assets/Models/.

Every model is a mesh build: a flat list of named parts in a tree, written
as JSON at "Models/<name>.meshbuild" with a sidecar that names the mesh-build
importer. The game turns, moves, hides, tints and lights nodes by their
names, so each node name here is one the game looks up (or a shape of one).

A node keeps the pivot the game moves it about. A node whose one shape sits
on that pivot is that shape; a node whose shapes sit off it becomes a group
at the pivot with one drawn part per shape, named after the node. Hiding,
tinting and lighting a node reach every part below it.

Models face +z with y up; the knight's right is -x. Colours are sRGB; parts
the game lights carry a glow colour; materials the game tints from the
palette are white with no look.

Only this file decides the output: sorted keys, numbers rounded to four
places, one part a line and ids drawn from the asset paths, so a rerun gives
the same bytes.

usage: gen_models.py [output folder]   (default: the project's Assets/Models)
"""
import hashlib
import json
import math
import os
import sys

# Importing the tiles' module must not leave its bytecode in the project.
sys.dont_write_bytecode = True
import gen_tiles  # noqa: E402

# Sculpts stay coarse: the whole folder imports in a few seconds.
SCULPT_RESOLUTION = 40


def deg(radians):
    return radians * 180 / math.pi


def srgb(hex_colour):
    v = int(hex_colour.lstrip("#"), 16)
    return [round(((v >> s) & 255) / 255, 3) for s in (16, 8, 0)]


# ---- colours (sRGB)

STEEL = srgb("#A9B4C2")
STEEL_DARK = srgb("#5E6670")
GOLD = srgb("#D9B04A")
TABARD = srgb("#2F5D9E")
LEATHER = srgb("#6B4A2E")
LEATHER_DARK = srgb("#4A3220")
PLUME = srgb("#C23B32")
VISOR = srgb("#1E2024")
STONE = srgb("#7D776E")
STONE_DARK = srgb("#4A4640")
STONE_LIGHT = srgb("#B9B2A6")
MOSS = srgb("#5E8F3A")
MOSS_DARK = srgb("#34552A")
SLIME = srgb("#7BD14B")
LEAF = srgb("#2E4A24")
BARK = srgb("#5A4030")
THORN_BULB = srgb("#7A2A28")
WOOD = srgb("#8A5A34")
CLAY = srgb("#B0673E")
IRON = srgb("#5A5048")
INK = srgb("#1C1A22")
CREAM = srgb("#F4EAD2")
WHITE = [1, 1, 1]

# Glowing surfaces: (colour, glow).
THORN = (srgb("#C23B32"), srgb("#FF4A3A"))
CRYSTAL = (srgb("#A8F4FF"), srgb("#A8F4FF"))
EMBER = (srgb("#FFE27A"), srgb("#FF9A3C"))
RUNE = (srgb("#3A5560"), srgb("#A8F4FF"))
SHARD = (srgb("#FFD45C"), srgb("#FFB020"))
HEART = (srgb("#E0413A"), srgb("#B0201A"))
VERDANT = (srgb("#6FE07A"), srgb("#3FC04A"))
TIDE = (srgb("#5FA8FF"), srgb("#2F78E8"))
AMBER = (srgb("#E8A050"), srgb("#C06A20"))
CHARM = (srgb("#8FD860"), srgb("#4FA030"))
WYRM_CRYSTAL = (srgb("#D0339B"), srgb("#D0339B"))
WYRM_EYE = (srgb("#FFE070"), srgb("#FFC030"))
WYRM_THROAT = (srgb("#FF7A3A"), srgb("#FF5A10"))
# Lit and tinted from the palette by the game.
PALETTE_LIT = (WHITE, WHITE)


# ---- surfaces: the part fields of a material

def surface(look=None, colour=None, wear=None, glow=None, **fields):
    out = dict(fields)
    if look:
        out["look"] = look
    if colour is not None:
        out["color"] = list(colour)
    if wear:
        out["wear"] = wear
    if glow is not None:
        out["color"], out["glow"] = list(glow[0]), list(glow[1])
    return out


def metal(colour=STEEL):
    return surface("brushedMetal", colour)


# Trim too small to show a look's grain is plain colour: every look adds three
# textures to each model that uses it.
def gold():
    return surface(colour=GOLD, metallic=1, roughness=0.3)


def polished(colour=STEEL):
    return surface(colour=colour, metallic=1, roughness=0.2)


def iron():
    return surface(colour=IRON, metallic=0.8, roughness=0.6)


def stone(colour=STONE, wear=None):
    return surface("stone", colour, wear=wear)


# Worn edges tessellate a part finely: only the shrines and the pedestal wear.
def worn_stone(colour=STONE):
    return surface("stone", colour, wear=0.6)


def lit(glow_colours, **fields):
    return surface(glow=glow_colours, **fields)


# ---- shapes: a part without its name, parent or node placement

class Shape:
    def __init__(self, shape, size=None, at=(0, 0, 0), rot=(0, 0, 0), label=None, children=(), **fields):
        self.fields = dict(fields)
        self.fields["shape"] = shape
        if size is not None:
            self.fields["size"] = list(size)
        self.at, self.rot, self.label = tuple(at), tuple(rot), label
        # The parts a sculpt melts together.
        self.children = list(children)

    def centred(self):
        return all(abs(c) < 1e-9 for c in self.at + self.rot)


def box(size, bevel=None, **kw):
    if bevel:
        kw["bevel"] = bevel
        kw.setdefault("segments", 3)
    return Shape("box", size, **kw)


def sphere(size, segments=12, **kw):
    return Shape("sphere", size, segments=segments, **kw)


def capsule(size, segments=12, **kw):
    return Shape("capsule", size, segments=segments, **kw)


def cylinder(size, segments=12, **kw):
    return Shape("cylinder", size, segments=segments, **kw)


def cone(size, segments=8, **kw):
    return Shape("cone", size, segments=segments, **kw)


def torus(major, minor, segments=16, **kw):
    r = major + minor
    return Shape("torus", (2 * r, 2 * minor, 2 * r), segments=segments, **kw)


def tube(radius, height, thickness, segments=16, **kw):
    return Shape("tube", (2 * radius, height, 2 * radius), segments=segments, thickness=thickness, **kw)


def lathe(profile, segments=12, **kw):
    return Shape("lathe", profile=[list(p) for p in profile], segments=segments, **kw)


def gem(r, low, high, segments=6, y=0.0, **kw):
    """A double cone about y, its girdle at height y: a cut crystal."""
    return lathe([(0, y - low), (r, y), (0, y + high)], segments, **kw)


def sculpt(children, **kw):
    return Shape("sculpt", children=children, resolution=SCULPT_RESOLUTION, **kw)


def rotate(p, r):
    """Rotates point p by Euler degrees r: x first, then y, then z."""
    x, y, z = p
    ax, ay, az = (math.radians(a) for a in r)
    c, s = math.cos(ax), math.sin(ax)
    y, z = y * c - z * s, y * s + z * c
    c, s = math.cos(ay), math.sin(ay)
    x, z = x * c + z * s, -x * s + z * c
    c, s = math.cos(az), math.sin(az)
    x, y = x * c - y * s, x * s + y * c
    return (x, y, z)


def standing(at, rot, height):
    """The centre of a shape of that height that stands on `at`, turned by rot."""
    d = rotate((0, height / 2, 0), rot)
    return tuple(a + b for a, b in zip(at, d))


def spike(radius, height, at=(0, 0, 0), rot=(0, 0, 0), segments=6, **kw):
    """A cone standing on `at`, its tip along the turned y."""
    return cone((2 * radius, height, 2 * radius), segments, at=standing(at, rot, height), rot=rot, **kw)


# ---- nodes and the writer

class Node:
    def __init__(self, name, at=(0, 0, 0), rot=(0, 0, 0), shapes=(), children=()):
        self.name, self.at, self.rot = name, tuple(at), tuple(rot)
        self.shapes, self.children = list(shapes), list(children)


def piece(name, shape, children=()):
    """A node the game never looks up: its pivot is its one shape's centre."""
    at, rot = shape.at, shape.rot
    shape.at, shape.rot = (0, 0, 0), (0, 0, 0)
    return Node(name, at=at, rot=rot, shapes=[shape], children=children)


def number(v):
    if isinstance(v, bool) or isinstance(v, str):
        return v
    if isinstance(v, (list, tuple)):
        return [number(c) for c in v]
    if isinstance(v, dict):
        return {k: number(c) for k, c in v.items()}
    r = round(float(v), 4)
    if r == 0:
        return 0
    return int(r) if r == int(r) else r


def place(part, at, rot):
    if any(abs(c) > 1e-9 for c in at):
        part["position"] = list(at)
    if any(abs(c) > 1e-9 for c in rot):
        part["rotation"] = list(rot)


def shape_parts(name, parent, shape, out):
    part = {"name": name}
    if parent:
        part["parent"] = parent
    part.update(shape.fields)
    place(part, shape.at, shape.rot)
    out.append(part)
    for k, child in enumerate(shape.children):
        shape_parts("%s %s" % (name, child.label or k + 1), name, child, out)


def node_parts(node, parent, out):
    if len(node.shapes) == 1 and node.shapes[0].centred():
        shape = node.shapes[0]
        part = {"name": node.name}
        if parent:
            part["parent"] = parent
        part.update(shape.fields)
        place(part, node.at, node.rot)
        out.append(part)
        for k, child in enumerate(shape.children):
            shape_parts("%s %s" % (node.name, child.label or k + 1), node.name, child, out)
    else:
        part = {"name": node.name, "shape": "group"}
        if parent:
            part["parent"] = parent
        place(part, node.at, node.rot)
        out.append(part)
        for k, shape in enumerate(node.shapes):
            label = shape.label or (str(k + 1) if len(node.shapes) > 1 else "shape")
            shape_parts("%s %s" % (node.name, label), node.name, shape, out)
    for child in node.children:
        node_parts(child, node.name, out)


def document(roots):
    parts = []
    for root in roots:
        node_parts(root, None, parts)
    names = [p["name"] for p in parts]
    assert len(names) == len(set(names)), [n for n in names if names.count(n) > 1]
    lines = ["{", '  "animations": [],', '  "parts": [']
    for i, part in enumerate(parts):
        text = json.dumps(number(part), sort_keys=True, separators=(", ", ": "), ensure_ascii=False)
        lines.append("    " + text + ("," if i + 1 < len(parts) else ""))
    lines += ["  ]", "}", ""]
    return "\n".join(lines)


def sidecar(asset_path):
    """The sidecar naming the mesh-build importer, with an id drawn from the path."""
    digest = hashlib.sha256(("duskmere-model:" + asset_path).encode()).hexdigest()[:32]
    return '{\n  "id" : "%s",\n  "importer" : "meshbuild",\n  "version" : 1\n}\n' % digest


# ---- the knight: brushed plates, a fabric tabard, leather and gold trim

def knight():
    def leg(side):
        s = "L" if side > 0 else "R"
        return Node("hip" + s, at=(0.11 * side, -0.04, 0), shapes=[
            capsule((0.16, 0.44, 0.18), at=(0, -0.22, 0), label="thigh", **metal()),
            box((0.17, 0.06, 0.19), 0.015, at=(0, -0.02, 0), label="cuisse rim", **gold())], children=[
            Node("knee" + s, at=(0, -0.44, 0), shapes=[
                sphere((0.15, 0.12, 0.16), at=(0, -0.01, 0.01), label="cop", **metal()),
                box((0.13, 0.3, 0.15), 0.03, at=(0, -0.2, 0), label="greave", **metal()),
                box((0.16, 0.1, 0.26), 0.03, at=(0, -0.39, 0.04), label="boot",
                    **surface("leather", LEATHER_DARK))])])

    def arm(side):
        s = "L" if side > 0 else "R"
        return Node("shoulder" + s, at=(0.3 * side, 0.46, 0), shapes=[
            Shape("hemisphere", (0.24, 0.14, 0.27), segments=12, at=(0.02 * side, 0.02, 0), label="pauldron",
                  **metal()),
            capsule((0.12, 0.3, 0.13), at=(0, -0.16, 0), label="upper arm", **metal(STEEL_DARK))], children=[
            Node("elbow" + s, at=(0, -0.32, 0), shapes=[
                capsule((0.11, 0.28, 0.12), at=(0, -0.14, 0), label="forearm", **metal()),
                box((0.12, 0.09, 0.13), 0.02, at=(0, -0.3, 0.01), label="gauntlet",
                    **surface("leather", LEATHER))],
                children=[hand(side)])])

    def hand(side):
        if side < 0:
            return Node("sword", at=(0, -0.32, 0.02), rot=(deg(-0.5), 0, 0), shapes=[
                cylinder((0.045, 0.16, 0.045), 8, **surface("leather", LEATHER))], children=[
                piece("swordGuard", box((0.06, 0.05, 0.26), 0.01, at=(0, -0.1, 0), **gold())),
                piece("swordPommel", sphere((0.06, 0.06, 0.06), 8, at=(0, 0.09, 0), **gold())),
                piece("swordBlade", box((0.02, 0.78, 0.07), 0.004, at=(0, -0.51, 0),
                                           **polished()))])
        return Node("shield", at=(0.09, -0.16, 0.02), shapes=[
            box((0.05, 0.5, 0.42), 0.015, **surface("paintedMetal", TABARD))], children=[
            piece("shieldPoint", Shape("pyramid", (0.05, 0.18, 0.42), at=(0, -0.34, 0), rot=(180, 0, 0),
                                       **surface("paintedMetal", TABARD))),
            Node("shieldEmblem", at=(0.03, 0, 0), shapes=[box((0.02, 0.3, 0.06), 0.005, **gold())], children=[
                piece("shieldBar", box((0.02, 0.06, 0.22), 0.005, at=(0, 0.06, 0), **gold()))])])

    head = Node("head", at=(0, 0.58, 0), shapes=[
        cylinder((0.32, 0.26, 0.3), 14, at=(0, 0.15, 0), label="helm", bevel=0.03,
                 deform=[{"taper": [0.88, 0.88]}], **metal()),
        Shape("hemisphere", (0.28, 0.1, 0.27), segments=14, at=(0, 0.28, 0), label="dome", **metal())], children=[
        piece("visor", box((0.24, 0.05, 0.04), 0.01, at=(0, 0.18, 0.145), **polished(VISOR))),
        piece("crest", box((0.04, 0.05, 0.3), 0.01, at=(0, 0.34, -0.02), **gold())),
        piece("plume", capsule((0.06, 0.28, 0.06), 8, at=(0, 0.42, -0.1), rot=(deg(-1.2), 0, 0),
                                 **surface("fabric", PLUME)))])
    torso = Node("torso", at=(0, 0.06, 0), shapes=[
        box((0.46, 0.34, 0.28), 0.05, at=(0, 0.38, 0), label="breastplate", **metal()),
        box((0.38, 0.2, 0.24), 0.04, at=(0, 0.12, 0), label="fauld", **metal(STEEL_DARK))], children=[
        piece("tabard", box((0.34, 0.5, 0.02), at=(0, 0.12, 0.15), mirror="z", **surface("fabric", TABARD))),
        piece("tabardTrim", box((0.35, 0.03, 0.03), at=(0, -0.12, 0.155), mirror="z", **gold())),
        piece("gorget", cylinder((0.24, 0.06, 0.22), 12, at=(0, 0.57, 0), **metal(STEEL_DARK))),
        head, arm(-1), arm(1),
        Node("vineCharm", at=(0.16, 0.0, 0.15), shapes=[gem(0.05, 0.06, 0.06, 4, **lit(CHARM))])])
    pelvis = Node("pelvis", at=(0, 0.92, 0), shapes=[
        box((0.42, 0.12, 0.26), 0.03, **surface("leather", LEATHER))], children=[
        piece("buckle", box((0.08, 0.07, 0.02), 0.008, at=(0, 0, 0.135), **gold())),
        torso, leg(1), leg(-1)])
    return [Node("body", children=[pelvis])]


def thrown_shield():
    return [Node("spin", shapes=[cylinder((0.56, 0.06, 0.56), 16, bevel=0.01,
                                          **surface("paintedMetal", TABARD))], children=[
        Node("shieldRim", shapes=[torus(0.28, 0.03, 16, **metal())]),
        Node("shieldEmblem", shapes=[box((0.06, 0.02, 0.3), at=(0, 0.035, 0), label="bar", **gold()),
                                     box((0.22, 0.02, 0.06), at=(0, 0.035, 0.05), label="cross", **gold())])])]


def lumen():
    return [Node("lumen", shapes=[lathe([(0, -0.55), (0.12, -0.5), (0.3, -0.1), (0.26, 0.15), (0, 0.2)], 14,
                                        **surface("ceramic", CREAM))], children=[
        Node("flame", at=(0, 0.35, 0), shapes=[lathe([(0, -0.15), (0.16, -0.05), (0.1, 0.15), (0, 0.35)], 10,
                                                     **lit(EMBER))]),
        piece("lumenEyes", sphere((0.05, 0.07, 0.03), 8, at=(0.08, 0.02, 0.26), mirror="x", color=INK,
                                    roughness=0.2))])]


# ---- enemies

def moss_slime():
    blob = sculpt([
        sphere((1.1, 0.7, 1.1), at=(0, 0.33, 0), label="blob"),
        sphere((0.5, 0.3, 0.5), at=(0.32, 0.12, 0.2), label="lump", smooth=0.15),
        sphere((0.44, 0.26, 0.44), at=(-0.3, 0.1, -0.22), label="drip", smooth=0.15),
        sphere((0.76, 0.26, 0.72), at=(0, 0.64, -0.02), label="moss", smooth=0.14,
               **surface("grass", MOSS_DARK))],
        **surface("plastic", SLIME, roughness=0.25))
    return [Node("body", children=[
        Node("slime", shapes=[blob]),
        piece("slimeEyes", sphere((0.09, 0.13, 0.05), 8, at=(0.15, 0.4, 0.5), mirror="x", color=INK,
                                    roughness=0.15))])]


def ruin_wisp():
    wings = [Node("wing%d" % i, at=(0.4 * math.cos(i * math.pi / 2), 0, 0.4 * math.sin(i * math.pi / 2)),
                  shapes=[box((0.12, 0.3, 0.08), 0.02, rot=(deg(0.3), -90 * i, 0), **stone())]) for i in range(4)]
    return [Node("body", children=[
        Node("core", shapes=[gem(0.18, 0.22, 0.22, 6, **lit(CRYSTAL))]),
        Node("crown", shapes=[torus(0.2, 0.04, 8, at=(0, 0.2, 0), **stone(STONE_DARK))]),
        Node("wings", children=wings)])]


def thorn_archer():
    head = Node("head", at=(0, 1.1, 0), shapes=[
        lathe([(0, -0.15), (0.26, -0.05), (0.24, 0.2), (0, 0.32)], 10, **surface("bark", THORN_BULB))], children=[
        Node("glow", at=(0, 0.05, 0.22), shapes=[sphere((0.14, 0.12, 0.1), 6, **lit(THORN))]),
        Node("thorns", shapes=[spike(0.04, 0.2, at=(0.2, 0.1, 0), rot=(0, 0, deg(-1.2)), **lit(THORN)),
                               spike(0.04, 0.2, at=(-0.2, 0.1, 0), rot=(0, 0, deg(1.2)), **lit(THORN)),
                               spike(0.04, 0.2, at=(0, 0.28, -0.1), rot=(deg(-0.5), 0, 0), **lit(THORN))])])
    stalk = Node("stalk", shapes=[cylinder((0.2, 1.0, 0.2), 10, at=(0, 0.5, 0), deform=[{"taper": [0.7, 0.7]}],
                                           **surface("bark", BARK))], children=[head])
    blades = [Shape("plane", (0.55, 1, 0.18), at=(0.27 * math.cos(a), 0.05, 0.27 * math.sin(a)),
                    rot=(0, deg(-a), deg(0.25)), label="blade %d" % (k + 1), **surface("leaves", LEAF))
              for k, a in enumerate((0.3, 2.4, 4.5))]
    return [Node("body", children=[stalk, Node("leaves", shapes=blades)])]


def stone_sentinel():
    def arm(side):
        s = "L" if side > 0 else "R"
        return Node("arm" + s, at=(0.62 * side, 0.75, 0), shapes=[
            box((0.34, 0.3, 0.4), 0.05, at=(0.04 * side, 0.02, 0), label="shoulder", **stone()),
            box((0.28, 0.8, 0.3), 0.05, at=(0.04 * side, -0.45, 0), label="forearm", **stone())], children=[
            piece("fist" + s, box((0.38, 0.34, 0.38), 0.06, at=(0.04 * side, -0.98, 0.02), **stone(STONE_DARK)))])

    torso = Node("torso", at=(0, 0.1, 0), shapes=[box((0.96, 0.8, 0.66), 0.07, at=(0, 0.42, 0), **stone())],
                 children=[
                     piece("headStone", box((0.46, 0.36, 0.46), 0.06, at=(0, 1.0, 0.04), **stone(STONE_DARK))),
                     Node("eyeL", at=(0.12, 1.02, 0.28), shapes=[box((0.1, 0.06, 0.03), **lit(CRYSTAL))]),
                     Node("eyeR", at=(-0.12, 1.02, 0.28), shapes=[box((0.1, 0.06, 0.03), **lit(CRYSTAL))]),
                     Node("rune", at=(0, 0.48, 0.335), shapes=[box((0.3, 0.3, 0.02), rot=(0, 0, 45), **lit(RUNE))]),
                     Node("mossPatch", shapes=[
                         sphere((0.56, 0.12, 0.44), at=(-0.15, 0.84, -0.05), label="back", **surface("grass", MOSS)),
                         sphere((0.3, 0.08, 0.26), at=(-0.52, 0.78, 0), label="shoulder", **surface("grass", MOSS))]),
                     arm(1), arm(-1)])
    legs = Node("legs", shapes=[box((0.3, 0.9, 0.36), 0.05, at=(0.26, -0.45, 0), mirror="x", **stone(STONE_DARK))])
    hips = Node("hips", at=(0, 0.9, 0), shapes=[box((0.8, 0.24, 0.5), 0.05, at=(0, 0.02, 0), **stone(STONE_DARK))],
                children=[torso, legs])
    return [Node("body", children=[hips])]


def thorn_projectile():
    return [Node("thorn", shapes=[lathe([(0, -0.25), (0.07, -0.1), (0.05, 0.05), (0, 0.3)], 6, rot=(90, 0, 0),
                                        **lit(THORN))])]


# ---- props

def pot():
    return [Node("pot", shapes=[lathe([(0, 0), (0.24, 0), (0.36, 0.25), (0.32, 0.5), (0.2, 0.64), (0.22, 0.72),
                                       (0.17, 0.72), (0.15, 0.66)], 16, **surface("ceramic", CLAY))], children=[
        piece("potBand", tube(0.365, 0.06, 0.02, 16, at=(0, 0.27, 0), **surface("ceramic", STONE_DARK)))])]


def checkpoint_shrine():
    return [Node("shrine", shapes=[
        cylinder((1.4, 0.2, 1.4), 12, at=(0, 0.1, 0), label="plinth", bevel=0.04, **worn_stone()),
        cylinder((1.0, 0.2, 1.0), 12, at=(0, 0.3, 0), label="step", bevel=0.04, **worn_stone()),
        cylinder((0.36, 0.7, 0.36), 8, at=(0, 0.75, 0), label="column", bevel=0.03,
                 deform=[{"taper": [0.78, 0.78]}], **worn_stone())], children=[
        Node("bowl", at=(0, 1.1, 0), shapes=[lathe([(0, 0), (0.16, 0), (0.42, 0.18), (0.46, 0.26), (0, 0.26)], 14,
                                                   **lit(CRYSTAL))]),
        piece("shrineRunes", box((0.12, 0.12, 0.02), at=(0, 0.3, 0.51), rot=(0, 0, 45), **lit(RUNE)))])]


def shop_shrine():
    return [Node("shop", shapes=[box((1.4, 0.3, 1.0), 0.04, label="plinth", **worn_stone()),
                                 box((1.2, 0.7, 0.8), 0.04, at=(0, 0.5, 0), label="block", **worn_stone())], children=[
        Node("counter", shapes=[box((1.5, 0.1, 1.1), 0.02, at=(0, 0.9, 0), label="top", **surface("wood", WOOD)),
                                box((0.1, 1.4, 0.1), 0.015, at=(0.65, 1.6, -0.4), label="post", mirror="x",
                                    **surface("wood", WOOD))]),
        piece("canopy", box((1.7, 0.06, 1.0), at=(0, 2.35, -0.1), rot=(deg(0.25), 0, 0), **surface("fabric", PLUME))),
        Node("shopShard", at=(0, 1.25, 0.1), shapes=[gem(0.14, 0.18, 0.18, 6, **lit(SHARD))])])]


def tablet():
    return [Node("tablet", shapes=[box((1.2, 0.2, 0.5), 0.04, at=(0, 0.1, 0), label="base", **stone()),
                                   box((1.0, 1.5, 0.22), 0.05, at=(0, 0.95, 0), rot=(deg(-0.08), 0, 0), label="slab",
                                       **stone())],
                 children=[Node("tabletRunes", shapes=[box((0.7, 0.05, 0.02), at=(0, 0.7 + 0.18 * k, 0.13),
                                                           label="line %d" % (k + 1), **lit(RUNE))
                                                       for k in range(4)])])]


def pedestal():
    return [Node("pedestal", shapes=[lathe([(0, 0), (0.5, 0), (0.5, 0.15), (0.3, 0.25), (0.24, 0.85), (0.42, 0.92),
                                            (0.42, 1.02), (0, 1.02)], 14, **worn_stone(STONE_LIGHT))])]


def grapple_ring():
    return [Node("post", shapes=[cylinder((0.18, 1.35, 0.18), 8, at=(0, 0.675, 0), **surface("wood", WOOD))],
                 children=[
                     Node("ring", at=(0, 1.6, 0), shapes=[torus(0.26, 0.05, 16, rot=(90, 0, 0), **lit(CRYSTAL))]),
                     piece("ringMount", box((0.14, 0.08, 0.14), 0.02, at=(0, 1.33, 0), **iron()))])]


def crystal_switch():
    return [Node("switchBase", shapes=[cylinder((0.9, 0.25, 0.9), 12, at=(0, 0.125, 0), label="plinth", bevel=0.04,
                                                **stone()),
                                       cylinder((0.6, 0.4, 0.6), 8, at=(0, 0.45, 0), label="column", bevel=0.03,
                                                deform=[{"taper": [0.73, 0.73]}], **stone())],
                 children=[Node("crystal", at=(0, 1.05, 0), shapes=[gem(0.22, 0.3, 0.4, 6, **lit(PALETTE_LIT))])])]


def pressure_plate():
    return [Node("plate", shapes=[box((1.5, 0.06, 1.5), 0.02, at=(0, 0.03, 0), **stone(STONE_DARK))], children=[
        Node("top", shapes=[box((1.2, 0.1, 1.2), 0.03, at=(0, 0.1, 0), **stone())], children=[
            Node("rune", shapes=[box((0.5, 0.02, 0.5), at=(0, 0.16, 0), rot=(0, 45, 0), **lit(RUNE))])])])]


def door_portcullis():
    rust = surface("rustyMetal", IRON)
    bars = [box((0.09, 2.9, 0.09), at=(x, 1.45, 0), label="bar %d" % (k + 1), **rust)
            for k, x in enumerate((-0.72, -0.36, 0.0, 0.36, 0.72))]
    bars += [box((1.6, 0.08, 0.07), at=(0, y, 0), label="rail %d" % (k + 1), **rust) for k, y in enumerate((0.9, 2.0))]
    bars += [spike(0.06, 0.16, at=(x, -0.06, 0), rot=(180, 0, 0), label="tip %d" % (k + 1), **rust)
             for k, x in enumerate((-0.72, 0.0, 0.72))]
    return [Node("frame", shapes=[box((0.36, 3.4, 0.6), 0.05, at=(0.98, 1.7, 0), label="jamb", mirror="x",
                                      **stone()),
                                  box((2.32, 0.4, 0.6), 0.05, at=(0, 3.2, 0), label="lintel", **stone())],
                 children=[Node("grille", shapes=bars),
                           Node("countdown", at=(0, 3.2, 0.31), shapes=[box((1.6, 0.1, 0.04), **lit(CRYSTAL))])])]


def arena_gate():
    vine = surface("bark", MOSS_DARK)
    vines = [cylinder((0.12, 2.6, 0.12), 6, at=(x, 1.3, 0.05 * (i % 2)), rot=(0, 0, deg(0.18 * (1 if i % 2 else -1))),
                      label="stem %d" % (i + 1), **vine)
             for i, x in enumerate((-0.7, -0.35, 0.0, 0.35, 0.7))]
    vines += [cylinder((0.1, 1.8, 0.1), 6, at=(0, y, 0), rot=(0, 0, 90 + deg(0.12 * s)), label="tie %d" % (k + 1),
                       **vine) for k, (y, s) in enumerate(((0.8, 1), (1.7, -1)))]
    return [Node("gate", shapes=[box((0.34, 2.8, 0.5), 0.05, at=(0.98, 1.4, 0), mirror="x", **stone())],
                 children=[Node("vines", shapes=vines, children=[
                     Node("vineThorns", shapes=[spike(0.04, 0.16, at=(x, y, 0.08), rot=(deg(1.4), 0, 0),
                                                      label="thorn %d" % (k + 1), **lit(THORN))
                                                for k, (x, y) in enumerate(((-0.5, 0.5), (0.2, 1.1), (-0.2, 1.9),
                                                                            (0.55, 2.2)))])])])]


def boss_door():
    planks = surface("planks", WOOD)
    sockets = [Node("socket%d" % i, at=(x, 3.55, 0.34), shapes=[gem(0.14, 0.14, 0.14, 6, rot=(90, 0, 0), **lit(m))])
               for i, (x, m) in enumerate(((-0.6, VERDANT), (0.0, TIDE), (0.6, AMBER)))]

    def leaf(side):
        s = "L" if side < 0 else "R"
        return Node("door" + s, at=(1.35 * side, 0, 0), shapes=[
            box((1.35, 3.3, 0.3), 0.02, at=(-0.675 * side, 1.65, 0), label="planks", **planks),
            box((1.3, 0.12, 0.05), 0.01, at=(-0.675 * side, 0.6, 0.17), label="band", mirror="z",
                **iron())], children=[
            Node("doorRune" + s, shapes=[box((0.5, 0.5, 0.02), at=(-1.0 * side, 1.7, 0.17), rot=(0, 0, 45),
                                             **lit(RUNE))])])

    return [Node("frame", shapes=[box((0.5, 4.0, 0.7), 0.06, at=(1.6, 2.0, 0), label="jamb", mirror="x",
                                      **stone(STONE_DARK)),
                                  box((3.7, 0.7, 0.7), 0.06, at=(0, 3.65, 0), label="lintel", **stone(STONE_DARK))],
                 children=[leaf(-1), leaf(1), *sockets])]


# ---- pickups

def heart_shapes(size, y):
    return [sphere((0.6 * size, 0.6 * size, 0.44 * size), 12, at=(0.24 * size * x, y + 0.14 * size, 0),
                   label="lobe %d" % (k + 1), **lit(HEART)) for k, x in enumerate((-1, 1))] + [
        box((0.52 * size, 0.52 * size, 0.36 * size), 0.02 * size, at=(0, y - 0.1 * size, 0), rot=(0, 0, 45),
            label="point", **lit(HEART))]


def heart():
    return [Node("heart", shapes=heart_shapes(0.32, 0.25))]


def heart_vessel():
    return [Node("vessel", shapes=heart_shapes(0.5, 0.4), children=[
        Node("vesselFrame", shapes=[torus(0.38, 0.03, 20, at=(0, 0.42, 0), rot=(90, 0, 0), **gold())])])]


def relic(glow, gem_shape):
    return [Node("relic", shapes=[torus(0.2, 0.035, 16, at=(0, 0.35, 0), rot=(90, 0, 0), **gold())],
                 children=[Node("gem", shapes=[gem_shape(**lit(glow))])])]


def vine_charm():
    return [Node("charm", shapes=[torus(0.16, 0.035, 16, at=(0, 0.32, 0), rot=(90, 0, 0), color=MOSS)],
                 children=[Node("charmLeaf", shapes=[sphere((0.2, 0.24, 0.07), 6, at=(0, 0.32, 0), **lit(CHARM))])])]


# ---- the boss

def wyrm_head():
    skull = sculpt([
        sphere((1.05, 0.62, 0.95), at=(0, 0.12, 0), label="cranium"),
        box((0.8, 0.3, 0.8), at=(0, 0.02, 0.8), label="snout", smooth=0.12),
        capsule((0.22, 1.06, 0.3), at=(0, 0.38, 0.3), rot=(0, 0, 90), label="brow", smooth=0.08),
        sphere((0.3, 0.26, 0.3), at=(0.36, 0.38, -0.2), label="horn root L", smooth=0.12),
        sphere((0.3, 0.26, 0.3), at=(-0.36, 0.38, -0.2), label="horn root R", smooth=0.12),
        sphere((0.24, 0.2, 0.24), at=(0.4, 0.3, 0.45), label="eye socket L", blend="subtract", smooth=0.04),
        sphere((0.24, 0.2, 0.24), at=(-0.4, 0.3, 0.45), label="eye socket R", blend="subtract", smooth=0.04)],
        **stone(STONE_DARK))
    jaw = Node("jaw", at=(0, -0.18, 0.1), shapes=[
        box((0.8, 0.18, 1.0), 0.07, at=(0, -0.08, 0.45), label="bone", **stone(STONE_DARK))], children=[
        Node("throat", at=(0, 0.04, 0.3), shapes=[box((0.5, 0.04, 0.6), **lit(WYRM_THROAT))]),
        piece("teethLow", spike(0.04, 0.14, at=(0.28, 0.01, 0.85), mirror="x", color=CREAM, roughness=0.4))])

    def horn(name, side):
        rot = (deg(-0.9), 0, deg(-0.35 * side))
        return Node(name, at=(0.36 * side, 0.38, -0.2), rot=rot, shapes=[
            cone((0.22, 0.7, 0.22), 6, at=(0, 0.35, 0), label="crystal", **lit(WYRM_CRYSTAL))])

    return [Node("head", children=[
        Node("skull", shapes=[skull]),
        jaw,
        piece("teethHigh", spike(0.035, 0.12, at=(0.28, -0.13, 1.08), rot=(180, 0, 0), mirror="x", color=CREAM,
                                roughness=0.4)),
        Node("eyeL", at=(0.34, 0.26, 0.45), shapes=[sphere((0.16, 0.09, 0.1), 8, **lit(WYRM_EYE))]),
        Node("eyeR", at=(-0.34, 0.26, 0.45), shapes=[sphere((0.16, 0.09, 0.1), 8, **lit(WYRM_EYE))]),
        horn("Horn Left", 1), horn("Horn Right", -1)])]


def wyrm_segment():
    return [Node("segment", shapes=[
        lathe([(0, -0.8), (0.55, -0.75), (0.85, -0.3), (0.85, 0.3), (0.55, 0.75), (0, 0.8)], 10, rot=(90, 0, 0),
              **stone(STONE_DARK))], children=[
        Node("Spine", shapes=[spike(0.14, 0.5, at=(0, 0.78, z), rot=(deg(-0.4), 0, 0), label="spike %d" % (k + 1),
                                    **lit(WYRM_CRYSTAL))
                              for k, z in enumerate((-0.45, 0.05, 0.5))])])]


def wyrm_crystal():
    return [Node("crystalMount", children=[
        Node("Collar", shapes=[torus(0.55, 0.14, 16, **stone())]),
        Node("crystal", shapes=[gem(0.42, 0.3, 0.9, 6, **lit(WYRM_CRYSTAL))]),
        Node("crystalShards", shapes=[gem(0.12, 0.1, 0.35, 4, at=(x, 0.05, z), rot=(deg(0.4 * z), 0, deg(-0.5 * x)),
                                          label="shard %d" % (k + 1), **lit(WYRM_CRYSTAL))
                                      for k, (x, z) in enumerate(((0.5, 0.2), (-0.5, 0.1), (0.1, -0.5)))])])]


def crystal_spike():
    glow = lit(WYRM_CRYSTAL)
    return [Node("spike", shapes=[spike(0.32, 1.6, label="main", **glow),
                                  spike(0.18, 0.9, at=(0.3, 0, 0.12), rot=(deg(0.2), 0, deg(-0.4)), label="side 1",
                                        **glow),
                                  spike(0.16, 0.8, at=(-0.26, 0, -0.1), rot=(deg(-0.2), 0, deg(0.45)), label="side 2",
                                        **glow)],
                 children=[piece("spikeBase", cylinder((1.1, 0.12, 1.1), 10, at=(0, 0.06, 0),
                                                         deform=[{"taper": [0.73, 0.73]}], **stone(STONE_DARK)))])]


# ---- the effect meshes: unit sizes the game scales, tinted and lit entirely
# by their renderers, so white

def fx_primitives():
    def fx(name, shape):
        shape.fields.update(color=WHITE, glow=WHITE)
        return Node(name, shapes=[shape])
    # A half turn of a flat band 0.2 wide at radius 0.4, on the +z side.
    arc = [(0.4 * math.sin(a), 0, 0.4 * math.cos(a)) for a in (math.pi * (k / 12 - 0.5) for k in range(13))]
    return [
        fx("chunk", box((1, 1, 1))),
        fx("glow", sphere((1, 1, 1), 12)),
        fx("ring", tube(0.5, 0.05, 0.05, 24)),
        fx("disc", cylinder((1, 0.02, 1), 24)),
        fx("vine", cylinder((0.09, 1, 0.09), 8)),
        fx("leaf", sphere((0.12, 0.018, 0.2), 6)),
        fx("trail", Shape("sweep", path=[list(p) for p in arc], straight=True,
                          profile=[[-0.1, -0.01], [0.1, -0.01], [0.1, 0.01], [-0.1, 0.01]])),
        fx("beam", cylinder((1, 1, 1), 12)),
    ]


MODELS = {
    "Characters/chr_knight": knight,
    "Characters/prop_thrown_shield": thrown_shield,
    "Characters/npc_lumen": lumen,
    "Enemies/enm_moss_slime": moss_slime,
    "Enemies/enm_ruin_wisp": ruin_wisp,
    "Enemies/enm_thorn_archer": thorn_archer,
    "Enemies/enm_stone_sentinel": stone_sentinel,
    "Enemies/proj_thorn": thorn_projectile,
    "Props/prop_pot": pot,
    "Props/prop_checkpoint_shrine": checkpoint_shrine,
    "Props/prop_shop_shrine": shop_shrine,
    "Props/prop_tablet": tablet,
    "Props/prop_pedestal": pedestal,
    "Props/prop_grapple_ring": grapple_ring,
    "Props/prop_crystal_switch": crystal_switch,
    "Props/prop_pressure_plate": pressure_plate,
    "Props/env_door_portcullis": door_portcullis,
    "Props/env_arena_gate": arena_gate,
    "Props/env_boss_door": boss_door,
    "Pickups/pick_shard": lambda: [Node("shard", shapes=[gem(0.12, 0.16, 0.2, 5, y=0.2, **lit(SHARD))])],
    "Pickups/pick_heart": heart,
    "Pickups/pick_heart_vessel": heart_vessel,
    "Pickups/pick_relic_verdant": lambda: relic(VERDANT, lambda **s: lathe(
        [(0, -0.2), (0.12, -0.05), (0.1, 0.1), (0, 0.22)], 6, at=(0, 0.35, 0), **s)),
    "Pickups/pick_relic_tide": lambda: relic(TIDE, lambda **s: lathe(
        [(0, -0.15), (0.12, -0.1), (0.15, 0.02), (0.08, 0.12), (0, 0.22)], 8, at=(0, 0.33, 0), **s)),
    "Pickups/pick_relic_stone": lambda: relic(AMBER, lambda **s: box((0.2, 0.24, 0.12), 0.02, at=(0, 0.35, 0),
                                                                   rot=(0, deg(0.3), deg(0.2)), **s)),
    "Pickups/pick_vine_charm": vine_charm,
    "Boss/boss_wyrm_head": wyrm_head,
    "Boss/boss_wyrm_segment": wyrm_segment,
    "Boss/boss_wyrm_crystal": wyrm_crystal,
    "Boss/boss_crystal_spike": crystal_spike,
    "FX/fx_primitives": fx_primitives,
}


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    if len(sys.argv) > 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) == 2 else os.path.join(here, "..", "..", "Assets", "Models")
    for name in sorted(MODELS):
        asset = "Models/" + name + ".meshbuild"
        target = os.path.join(out, name + ".meshbuild")
        write(target, document(MODELS[name]()))
        write(target + ".meta", sidecar(asset))
    gen_tiles.write_tiles(out)


if __name__ == "__main__":
    main()
