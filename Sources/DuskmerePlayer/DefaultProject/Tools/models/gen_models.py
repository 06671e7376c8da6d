#!/usr/bin/env python3
"""Builds Duskmere's models and effect meshes under Assets/Models/.

Every model is a small hierarchy of named nodes made of boxes and lathes
(surfaces of revolution: cylinders, cones, domes, rings), written as a
binary glTF at "Models/<name>.meshbuild" with a sidecar that names the glTF
importer, so the database imports it whatever the extension says. The game
turns, moves, hides, tints and lights nodes by their names, so each name
here is one the game looks up; geometry hangs off its node's pivot.

Models face +z with y up; the knight's right is -x. Materials that the game
lights through a renderer's emissive strength carry an emissive colour;
materials that the game tints with a palette colour are white.

Only this file decides the output: fixed formats, sorted keys, rounded
numbers and ids drawn from the asset paths, so a rerun gives the same bytes.

usage: gen_models.py [output folder]   (default: the project's Assets/Models)
"""
import hashlib
import json
import math
import os
import struct
import sys

# Importing the tiles' module must not leave its bytecode in the project.
sys.dont_write_bytecode = True
import gen_tiles  # noqa: E402

TAU = 2 * math.pi


# ---- colours: sRGB hex, stored linear as glTF asks; a material named after
# a palette colour (Assets/Data/palette.json) takes that colour's value

def linear(hex_colour):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    v = int(hex_colour.lstrip("#"), 16)
    return tuple(round(channel((v >> s) & 255), 4) for s in (16, 8, 0))


class Mat:
    def __init__(self, name, colour, emissive=None, rough=0.8, metal=0.0):
        self.name = name
        self.colour = linear(colour)
        self.emissive = linear(emissive) if emissive else None
        self.rough = rough
        self.metal = metal


STEEL = Mat("steel", "#A9B4C2", rough=0.45, metal=0.6)
STEEL_DARK = Mat("steel_dark", "#5E6670", rough=0.5, metal=0.5)
TABARD = Mat("tabard_blue", "#2F5D9E")
LEATHER = Mat("leather", "#6B4A2E")
GOLD = Mat("gold", "#D9B04A", rough=0.35, metal=0.8)
PLUME = Mat("plume", "#C23B32")
VISOR = Mat("visor", "#1E2024")
STONE = Mat("stone_mid", "#7D776E")
STONE_DARK = Mat("stone_dark", "#4A4640")
STONE_LIGHT = Mat("stone_light", "#B9B2A6")
MOSS = Mat("moss_mid", "#5E8F3A")
MOSS_DARK = Mat("moss_dark", "#34552A")
SLIME = Mat("slime_green", "#7BD14B", rough=0.3)
LEAF = Mat("leaf_dark", "#2E4A24")
THORN = Mat("thorn_red", "#C23B32", emissive="#FF4A3A")
THORN_BULB = Mat("thorn_bulb", "#7A2A28")
WOOD = Mat("wood", "#8A5A34")
CLAY = Mat("clay", "#B0673E")
IRON = Mat("iron", "#3C3F44", rough=0.5, metal=0.7)
INK = Mat("ui_ink", "#1C1A22")
CREAM = Mat("ui_cream", "#F4EAD2")
# Lit from outside: the game sets the emissive strength (and sometimes tint).
CRYSTAL = Mat("crystal_glow", "#A8F4FF", emissive="#A8F4FF", rough=0.2)
CRYSTAL_WHITE = Mat("crystal_white", "#BFEFFF", emissive="#FFFFFF", rough=0.2)
EMBER = Mat("ember", "#FFE27A", emissive="#FF9A3C", rough=0.4)
RUNE = Mat("rune", "#3A5560", emissive="#A8F4FF")
SHARD = Mat("shard", "#FFD45C", emissive="#FFB020", rough=0.25)
HEART = Mat("heart", "#E0413A", emissive="#B0201A", rough=0.35)
VERDANT = Mat("relic_verdant", "#6FE07A", emissive="#3FC04A", rough=0.25)
TIDE = Mat("relic_tide", "#5FA8FF", emissive="#2F78E8", rough=0.25)
AMBER = Mat("relic_stone", "#E8A050", emissive="#C06A20", rough=0.3)
CHARM = Mat("vine_charm", "#8FD860", emissive="#4FA030", rough=0.3)
WYRM_CRYSTAL = Mat("corrupt_magenta", "#D0339B", emissive="#D0339B", rough=0.2)
WYRM_EYE = Mat("wyrm_eye", "#FFE070", emissive="#FFC030", rough=0.2)
WYRM_THROAT = Mat("wyrm_throat", "#FF7A3A", emissive="#FF5A10", rough=0.4)


# ---- geometry: every shape adds flat-shaded polygons to a mesh

def rotate(p, r):
    """Rotates point p by Euler angles r = (x, y, z): x first, then y, then z."""
    x, y, z = p
    ax, ay, az = r
    if ax:
        c, s = math.cos(ax), math.sin(ax)
        y, z = y * c - z * s, y * s + z * c
    if ay:
        c, s = math.cos(ay), math.sin(ay)
        x, z = x * c + z * s, -x * s + z * c
    if az:
        c, s = math.cos(az), math.sin(az)
        x, y = x * c - y * s, x * s + y * c
    return (x, y, z)


def quat(r):
    """The quaternion (x, y, z, w) of rotate()'s Euler angles."""
    def axis(a, i):
        q = [0.0, 0.0, 0.0, math.cos(a / 2)]
        q[i] = math.sin(a / 2)
        return q

    def mul(a, b):
        ax, ay, az, aw = a
        bx, by, bz, bw = b
        return [aw * bx + ax * bw + ay * bz - az * by,
                aw * by - ax * bz + ay * bw + az * bx,
                aw * bz + ax * by - ay * bx + az * bw,
                aw * bw - ax * bx - ay * by - az * bz]
    q = mul(axis(r[2], 2), mul(axis(r[1], 1), axis(r[0], 0)))
    return [round(v, 6) for v in q]


class Mesh:
    def __init__(self):
        self.positions = []
        self.normals = []
        self.indices = []

    def polygon(self, points):
        """A planar convex polygon, counter-clockwise seen from its front."""
        pts = []
        for p in points:
            if not pts or max(abs(a - b) for a, b in zip(p, pts[-1])) > 1e-7:
                pts.append(p)
        if len(pts) > 1 and max(abs(a - b) for a, b in zip(pts[0], pts[-1])) <= 1e-7:
            pts.pop()
        if len(pts) < 3:
            return
        nx = ny = nz = 0.0
        for i, (x0, y0, z0) in enumerate(pts):
            x1, y1, z1 = pts[(i + 1) % len(pts)]
            nx += (y0 - y1) * (z0 + z1)
            ny += (z0 - z1) * (x0 + x1)
            nz += (x0 - x1) * (y0 + y1)
        length = math.sqrt(nx * nx + ny * ny + nz * nz)
        if length < 1e-12:
            return
        n = (nx / length, ny / length, nz / length)
        base = len(self.positions)
        for p in pts:
            self.positions.append(p)
            self.normals.append(n)
        for i in range(1, len(pts) - 1):
            self.indices += [base, base + i, base + i + 1]


class Shape:
    """A shape placed in its node: offset `at`, Euler rotation `rot`, scale."""

    def __init__(self, at=(0, 0, 0), rot=(0, 0, 0), scale=(1, 1, 1)):
        self.at, self.rot, self.scale = at, rot, scale

    def place(self, p):
        p = (p[0] * self.scale[0], p[1] * self.scale[1], p[2] * self.scale[2])
        p = rotate(p, self.rot)
        return (p[0] + self.at[0], p[1] + self.at[1], p[2] + self.at[2])

    def emit(self, mesh):
        for poly in self.polygons():
            mesh.polygon([self.place(p) for p in poly])


class Box(Shape):
    def __init__(self, size, **kw):
        super().__init__(**kw)
        self.size = size

    def polygons(self):
        x, y, z = (s / 2 for s in self.size)
        return [
            [(x, -y, -z), (x, y, -z), (x, y, z), (x, -y, z)],
            [(-x, -y, -z), (-x, -y, z), (-x, y, z), (-x, y, -z)],
            [(-x, y, -z), (-x, y, z), (x, y, z), (x, y, -z)],
            [(-x, -y, -z), (x, -y, -z), (x, -y, z), (-x, -y, z)],
            [(-x, -y, z), (x, -y, z), (x, y, z), (-x, y, z)],
            [(-x, -y, -z), (-x, y, -z), (x, y, -z), (x, -y, -z)],
        ]


class Lathe(Shape):
    """The profile [(radius, y), ...] turned about y in `sides` steps from
    angle a0 to a1; going up the outside gives outward faces. A closed
    profile (first point repeated last) makes a ring."""

    def __init__(self, profile, sides=8, a0=0.0, a1=TAU, twist=0.0, **kw):
        super().__init__(**kw)
        self.profile, self.sides, self.a0, self.a1, self.twist = profile, sides, a0, a1, twist

    def polygons(self):
        polys = []
        steps = [self.a0 + (self.a1 - self.a0) * j / self.sides + self.twist for j in range(self.sides + 1)]

        def point(i, j):
            r, y = self.profile[i]
            return (r * math.sin(steps[j]), y, r * math.cos(steps[j]))
        for i in range(len(self.profile) - 1):
            for j in range(self.sides):
                polys.append([point(i, j + 1), point(i + 1, j + 1), point(i + 1, j), point(i, j)])
        full = abs(self.a1 - self.a0 - TAU) < 1e-9
        if not full:
            # The two cut faces of a partial turn.
            polys.append([point(i, 0) for i in range(len(self.profile))])
            polys.append([point(i, self.sides) for i in reversed(range(len(self.profile)))])
        return polys


def cylinder(r, h, sides=8, y=0.0, r_top=None, **kw):
    """A closed cylinder (or cone) standing on height y."""
    top = r if r_top is None else r_top
    return Lathe([(0, y), (r, y), (top, y + h), (0, y + h)], sides, **kw)


def ring(radius, tube, sides=10, tube_sides=6, **kw):
    """A torus about y."""
    prof = [(radius + tube * math.cos(TAU * k / tube_sides), tube * math.sin(TAU * k / tube_sides))
            for k in range(tube_sides + 1)]
    return Lathe(prof, sides, **kw)


def gem(r, h_low, h_high, sides=6, y=0.0, **kw):
    """A double cone: an octahedral crystal."""
    return Lathe([(0, y - h_low), (r, y), (0, y + h_high)], sides, **kw)


# ---- nodes and the glTF writer

class Node:
    def __init__(self, name, at=(0, 0, 0), rot=(0, 0, 0), mat=None, shapes=(), children=()):
        self.name, self.at, self.rot, self.mat = name, at, rot, mat
        self.shapes, self.children = list(shapes), list(children)
        assert not self.shapes or mat is not None, name


def f32(v):
    return struct.unpack("<f", struct.pack("<f", round(v, 5)))[0]


def glb(root_nodes):
    """The binary glTF of a scene whose roots are the given nodes."""
    doc = {"asset": {"version": "2.0", "generator": "gen_models.py"},
           "scene": 0, "scenes": [{"nodes": []}], "nodes": [], "meshes": [],
           "materials": [], "accessors": [], "bufferViews": [], "buffers": []}
    blob = bytearray()
    materials = {}

    def view(data, target):
        while len(blob) % 4:
            blob.append(0)
        doc["bufferViews"].append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data), "target": target})
        blob.extend(data)
        return len(doc["bufferViews"]) - 1

    def material(m):
        if m.name not in materials:
            entry = {"name": m.name, "pbrMetallicRoughness": {
                "baseColorFactor": list(m.colour) + [1.0], "metallicFactor": m.metal, "roughnessFactor": m.rough}}
            if m.emissive:
                entry["emissiveFactor"] = list(m.emissive)
            materials[m.name] = len(doc["materials"])
            doc["materials"].append(entry)
        return materials[m.name]

    def mesh(node):
        m = Mesh()
        for s in node.shapes:
            s.emit(m)
        pos = [tuple(f32(c) for c in p) for p in m.positions]
        nrm = [tuple(f32(c) for c in n) for n in m.normals]
        assert len(pos) < 65536, node.name
        pv = view(b"".join(struct.pack("<3f", *p) for p in pos), 34962)
        nv = view(b"".join(struct.pack("<3f", *n) for n in nrm), 34962)
        iv = view(b"".join(struct.pack("<H", i) for i in m.indices), 34963)
        acc = doc["accessors"]
        acc.append({"bufferView": pv, "componentType": 5126, "count": len(pos), "type": "VEC3",
                    "min": [min(p[k] for p in pos) for k in range(3)],
                    "max": [max(p[k] for p in pos) for k in range(3)]})
        acc.append({"bufferView": nv, "componentType": 5126, "count": len(nrm), "type": "VEC3"})
        acc.append({"bufferView": iv, "componentType": 5123, "count": len(m.indices), "type": "SCALAR"})
        n = len(acc)
        doc["meshes"].append({"name": node.name, "primitives": [
            {"attributes": {"POSITION": n - 3, "NORMAL": n - 2}, "indices": n - 1, "material": material(node.mat)}]})
        return len(doc["meshes"]) - 1

    def add(node):
        index = len(doc["nodes"])
        entry = {"name": node.name}
        doc["nodes"].append(entry)
        if any(abs(c) > 1e-9 for c in node.at):
            entry["translation"] = [round(c, 5) for c in node.at]
        if any(abs(c) > 1e-9 for c in node.rot):
            entry["rotation"] = quat(node.rot)
        if node.shapes:
            entry["mesh"] = mesh(node)
        kids = [add(c) for c in node.children]
        if kids:
            entry["children"] = kids
        return index

    doc["scenes"][0]["nodes"] = [add(n) for n in root_nodes]
    while len(blob) % 4:
        blob.append(0)
    doc["buffers"].append({"byteLength": len(blob)})
    text = json.dumps(doc, sort_keys=True, separators=(",", ":")).encode()
    while len(text) % 4:
        text += b" "
    body = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(blob), b"BIN\0") + bytes(blob)
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


def sidecar(asset_path):
    """The sidecar naming the glTF importer, with an id drawn from the path."""
    digest = hashlib.sha256(("duskmere-model:" + asset_path).encode()).hexdigest()[:32]
    return '{\n  "id" : "%s",\n  "importer" : "gltf",\n  "version" : 1\n}\n' % digest


# ---- the knight

def knight():
    def leg(side):
        x = 0.11 * side
        s = "L" if side > 0 else "R"
        return Node("hip" + s, at=(x, -0.04, 0), mat=STEEL, shapes=[Box((0.16, 0.44, 0.18), at=(0, -0.22, 0))], children=[
            Node("knee" + s, at=(0, -0.44, 0), mat=STEEL, shapes=[Box((0.14, 0.34, 0.16), at=(0, -0.19, 0))], children=[
                Node("boot" + s, mat=LEATHER, shapes=[Box((0.16, 0.1, 0.26), at=(0, -0.39, 0.04))])])])

    sword = Node("sword", at=(0, -0.32, 0.02), rot=(-0.5, 0, 0), mat=LEATHER,
                 shapes=[Box((0.05, 0.16, 0.05), at=(0, 0, 0))], children=[
                     Node("swordGuard", mat=GOLD, shapes=[Box((0.06, 0.05, 0.26), at=(0, -0.1, 0))]),
                     Node("swordBlade", mat=STEEL, shapes=[Box((0.02, 0.78, 0.07), at=(0, -0.51, 0))])])
    arm_r = Node("shoulderR", at=(-0.3, 0.46, 0), mat=STEEL,
                 shapes=[Box((0.2, 0.14, 0.24), at=(-0.02, 0.02, 0)), Box((0.12, 0.3, 0.13), at=(0, -0.16, 0))],
                 children=[Node("elbowR", at=(0, -0.32, 0), mat=STEEL,
                                shapes=[Box((0.11, 0.28, 0.12), at=(0, -0.14, 0))], children=[sword])])
    shield = Node("shield", at=(0.09, -0.16, 0.02), mat=TABARD,
                  shapes=[Box((0.05, 0.5, 0.42), at=(0, 0, 0)), Box((0.05, 0.16, 0.24), at=(0, -0.32, 0))],
                  children=[Node("shieldEmblem", at=(0.03, 0, 0), mat=GOLD,
                                 shapes=[Box((0.02, 0.3, 0.06)), Box((0.02, 0.06, 0.22), at=(0, 0.06, 0))])])
    arm_l = Node("shoulderL", at=(0.3, 0.46, 0), mat=STEEL,
                 shapes=[Box((0.2, 0.14, 0.24), at=(0.02, 0.02, 0)), Box((0.12, 0.3, 0.13), at=(0, -0.16, 0))],
                 children=[Node("elbowL", at=(0, -0.32, 0), mat=STEEL,
                                shapes=[Box((0.11, 0.28, 0.12), at=(0, -0.14, 0))], children=[shield])])
    head = Node("head", at=(0, 0.58, 0), mat=STEEL, shapes=[cylinder(0.16, 0.3, 8, y=0.02, r_top=0.14)], children=[
        Node("visor", mat=VISOR, shapes=[Box((0.22, 0.05, 0.04), at=(0, 0.18, 0.15))]),
        Node("plume", mat=PLUME, shapes=[Box((0.05, 0.1, 0.3), at=(0, 0.36, -0.04))])])
    torso = Node("torso", at=(0, 0.06, 0), mat=STEEL,
                 shapes=[Box((0.46, 0.34, 0.28), at=(0, 0.38, 0)), Box((0.38, 0.2, 0.24), at=(0, 0.12, 0))],
                 children=[
                     Node("tabard", mat=TABARD, shapes=[Box((0.34, 0.5, 0.04), at=(0, 0.12, 0.14)),
                                                        Box((0.34, 0.5, 0.04), at=(0, 0.12, -0.14))]),
                     head, arm_r, arm_l,
                     Node("vineCharm", at=(0.16, 0.0, 0.15), mat=CHARM,
                          shapes=[gem(0.05, 0.06, 0.06, 4, rot=(0, 0.4, 0))])])
    pelvis = Node("pelvis", at=(0, 0.92, 0), mat=LEATHER, shapes=[Box((0.42, 0.12, 0.26))],
                  children=[torso, leg(1), leg(-1)])
    return [Node("body", children=[pelvis])]


def thrown_shield():
    return [Node("spin", mat=TABARD, shapes=[cylinder(0.28, 0.06, 8, y=-0.03, rot=(0, 0, 0))], children=[
        Node("shieldRim", mat=STEEL, shapes=[ring(0.28, 0.03, 8, 4)]),
        Node("shieldEmblem", mat=GOLD, shapes=[Box((0.06, 0.02, 0.3), at=(0, 0.035, 0)),
                                               Box((0.22, 0.02, 0.06), at=(0, 0.035, 0.05))])])]


def lumen():
    return [Node("lumen", mat=CREAM, shapes=[Lathe([(0, -0.55), (0.12, -0.5), (0.3, -0.1), (0.26, 0.15), (0, 0.2)], 8)],
                 children=[Node("flame", at=(0, 0.35, 0), mat=EMBER,
                                shapes=[Lathe([(0, -0.15), (0.16, -0.05), (0.1, 0.15), (0, 0.35)], 6)]),
                           Node("lumenEyes", mat=INK, shapes=[Box((0.05, 0.07, 0.02), at=(0.08, 0.02, 0.26)),
                                                              Box((0.05, 0.07, 0.02), at=(-0.08, 0.02, 0.26))])])]


# ---- enemies

def moss_slime():
    return [Node("body", mat=SLIME,
                 shapes=[Lathe([(0, 0), (0.5, 0), (0.55, 0.2), (0.42, 0.5), (0.2, 0.66), (0, 0.7)], 8)],
                 children=[Node("mossCap", mat=MOSS_DARK,
                                shapes=[Lathe([(0, 0.6), (0.34, 0.56), (0.3, 0.66), (0, 0.76)], 8)]),
                           Node("slimeEyes", mat=INK, shapes=[Box((0.08, 0.12, 0.04), at=(0.15, 0.38, 0.48)),
                                                              Box((0.08, 0.12, 0.04), at=(-0.15, 0.38, 0.48))])])]


def ruin_wisp():
    wings = [Node("wing%d" % i, at=(0.4 * math.cos(i * math.pi / 2), 0, 0.4 * math.sin(i * math.pi / 2)),
                  mat=STONE, shapes=[Box((0.12, 0.3, 0.08), rot=(0.3, -i * math.pi / 2, 0))]) for i in range(4)]
    return [Node("body", children=[
        Node("core", mat=CRYSTAL, shapes=[gem(0.18, 0.22, 0.22, 6)]),
        Node("crown", mat=STONE_DARK, shapes=[ring(0.2, 0.04, 6, 4, at=(0, 0.2, 0))]),
        Node("wings", children=wings)])]


def thorn_archer():
    head = Node("head", at=(0, 1.1, 0), mat=THORN_BULB,
                shapes=[Lathe([(0, -0.15), (0.26, -0.05), (0.24, 0.2), (0, 0.32)], 7)], children=[
                    Node("glow", at=(0, 0.05, 0.22), mat=THORN, shapes=[gem(0.08, 0.06, 0.06, 5, rot=(math.pi / 2, 0, 0))]),
                    Node("thorns", mat=LEAF, shapes=[cylinder(0.04, 0.2, 4, r_top=0, at=(0.2, 0.1, 0), rot=(0, 0, -1.2)),
                                                     cylinder(0.04, 0.2, 4, r_top=0, at=(-0.2, 0.1, 0), rot=(0, 0, 1.2)),
                                                     cylinder(0.04, 0.2, 4, r_top=0, at=(0, 0.28, -0.1), rot=(-0.5, 0, 0))])])
    stalk = Node("stalk", mat=MOSS, shapes=[cylinder(0.1, 1.0, 6, r_top=0.07)], children=[head])
    leaves = Node("leaves", mat=LEAF, shapes=[Box((0.5, 0.04, 0.16), at=(0.25 * math.cos(a), 0.03, 0.25 * math.sin(a)),
                                                  rot=(0, -a, 0.2)) for a in (0.3, 2.4, 4.5)])
    return [Node("body", children=[stalk, leaves])]



def stone_sentinel():
    def arm(side):
        s = "L" if side > 0 else "R"
        return Node("arm" + s, at=(0.62 * side, 0.75, 0), mat=STONE,
                    shapes=[Box((0.34, 0.3, 0.4), at=(0.04 * side, 0.02, 0)), Box((0.28, 0.8, 0.3), at=(0.04 * side, -0.45, 0))],
                    children=[Node("fist" + s, mat=STONE_DARK, shapes=[Box((0.38, 0.34, 0.38), at=(0.04 * side, -0.98, 0.02))])])

    torso = Node("torso", at=(0, 0.1, 0), mat=STONE, shapes=[Box((0.96, 0.8, 0.66), at=(0, 0.42, 0))], children=[
        Node("headStone", mat=STONE_DARK, shapes=[Box((0.46, 0.36, 0.46), at=(0, 1.0, 0.04))]),
        Node("eyeL", at=(0.12, 1.02, 0.28), mat=CRYSTAL, shapes=[Box((0.1, 0.06, 0.03))]),
        Node("eyeR", at=(-0.12, 1.02, 0.28), mat=CRYSTAL, shapes=[Box((0.1, 0.06, 0.03))]),
        Node("rune", at=(0, 0.48, 0.335), mat=RUNE, shapes=[Box((0.3, 0.3, 0.02), rot=(0, 0, math.pi / 4))]),
        Node("mossPatch", mat=MOSS, shapes=[Box((0.5, 0.08, 0.4), at=(-0.15, 0.86, -0.05))]),
        arm(1), arm(-1)])
    legs = Node("legs", mat=STONE_DARK, shapes=[Box((0.3, 0.9, 0.36), at=(0.26, -0.45, 0)),
                                                Box((0.3, 0.9, 0.36), at=(-0.26, -0.45, 0))])
    hips = Node("hips", at=(0, 0.9, 0), mat=STONE_DARK, shapes=[Box((0.8, 0.24, 0.5), at=(0, 0.02, 0))],
                children=[torso, legs])
    return [Node("body", children=[hips])]


def thorn_projectile():
    return [Node("thorn", mat=THORN, shapes=[Lathe([(0, -0.25), (0.07, -0.1), (0.05, 0.05), (0, 0.3)], 5,
                                                   rot=(math.pi / 2, 0, 0))])]


# ---- props

def pot():
    return [Node("pot", mat=CLAY, shapes=[Lathe([(0, 0), (0.24, 0), (0.36, 0.25), (0.32, 0.5), (0.2, 0.64),
                                                 (0.22, 0.72), (0, 0.72)], 8)],
                 children=[Node("potBand", mat=STONE_DARK, shapes=[cylinder(0.37, 0.06, 8, y=0.24)])])]


def checkpoint_shrine():
    return [Node("shrine", mat=STONE, shapes=[cylinder(0.7, 0.2, 8), cylinder(0.5, 0.2, 8, y=0.2),
                                              cylinder(0.18, 0.7, 6, y=0.4, r_top=0.14)], children=[
        Node("bowl", at=(0, 1.1, 0), mat=CRYSTAL,
             shapes=[Lathe([(0, 0), (0.16, 0), (0.42, 0.18), (0.46, 0.26), (0, 0.26)], 8)]),
        Node("shrineRunes", mat=RUNE, shapes=[Box((0.12, 0.12, 0.02), at=(0, 0.3, 0.51), rot=(0, 0, math.pi / 4))])])]


def shop_shrine():
    return [Node("shop", mat=STONE, shapes=[Box((1.4, 0.3, 1.0)), Box((1.2, 0.7, 0.8), at=(0, 0.5, 0))], children=[
        Node("counter", mat=WOOD, shapes=[Box((1.5, 0.1, 1.1), at=(0, 0.9, 0)),
                                          Box((0.1, 1.4, 0.1), at=(0.65, 1.6, -0.4)),
                                          Box((0.1, 1.4, 0.1), at=(-0.65, 1.6, -0.4))]),
        Node("canopy", mat=PLUME, shapes=[Box((1.7, 0.08, 1.0), at=(0, 2.35, -0.1), rot=(0.25, 0, 0))]),
        Node("shopShard", at=(0, 1.25, 0.1), mat=SHARD, shapes=[gem(0.14, 0.18, 0.18, 6)])])]


def tablet():
    return [Node("tablet", mat=STONE, shapes=[Box((1.2, 0.2, 0.5), at=(0, 0.1, 0)),
                                              Box((1.0, 1.5, 0.22), at=(0, 0.95, 0), rot=(-0.08, 0, 0))],
                 children=[Node("tabletRunes", mat=RUNE, shapes=[Box((0.7, 0.05, 0.02), at=(0, 0.7 + 0.18 * k, 0.13))
                                                                 for k in range(4)])])]


def pedestal():
    return [Node("pedestal", mat=STONE_LIGHT, shapes=[Lathe([(0, 0), (0.5, 0), (0.5, 0.15), (0.3, 0.25), (0.24, 0.85),
                                                             (0.42, 0.92), (0.42, 1.02), (0, 1.02)], 8)])]


def grapple_ring():
    return [Node("post", mat=WOOD, shapes=[cylinder(0.09, 1.35, 6)], children=[
        Node("ring", at=(0, 1.6, 0), mat=CRYSTAL, shapes=[ring(0.26, 0.05, 10, 5, rot=(math.pi / 2, 0, 0))]),
        Node("ringMount", mat=STONE_DARK, shapes=[Box((0.14, 0.08, 0.14), at=(0, 1.33, 0))])])]


def crystal_switch():
    return [Node("switchBase", mat=STONE, shapes=[cylinder(0.45, 0.25, 8), cylinder(0.3, 0.4, 6, y=0.25, r_top=0.22)],
                 children=[Node("crystal", at=(0, 1.05, 0), mat=CRYSTAL_WHITE, shapes=[gem(0.22, 0.3, 0.4, 6)])])]


def pressure_plate():
    return [Node("plate", mat=STONE_DARK, shapes=[Box((1.5, 0.06, 1.5), at=(0, 0.03, 0))], children=[
        Node("top", mat=STONE, shapes=[Box((1.2, 0.1, 1.2), at=(0, 0.1, 0))], children=[
            Node("rune", mat=RUNE, shapes=[Box((0.5, 0.02, 0.5), at=(0, 0.16, 0), rot=(0, math.pi / 4, 0))])])])]


def door_portcullis():
    bars = [Box((0.09, 2.9, 0.09), at=(x, 1.45, 0)) for x in (-0.72, -0.36, 0.0, 0.36, 0.72)]
    bars += [Box((1.6, 0.08, 0.07), at=(0, y, 0)) for y in (0.9, 2.0)]
    return [Node("frame", mat=STONE, shapes=[Box((0.36, 3.4, 0.6), at=(-0.98, 1.7, 0)),
                                             Box((0.36, 3.4, 0.6), at=(0.98, 1.7, 0)),
                                             Box((2.32, 0.4, 0.6), at=(0, 3.2, 0))], children=[
        Node("grille", mat=IRON, shapes=bars + [Box((0.1, 0.16, 0.1), at=(x, 0.05, 0)) for x in (-0.72, 0.0, 0.72)]),
        Node("countdown", at=(0, 3.2, 0.31), mat=CRYSTAL, shapes=[Box((1.6, 0.1, 0.04))])])]


def arena_gate():
    vines = [Box((0.12, 2.6, 0.12), at=(x, 1.3, 0.05 * (i % 2)), rot=(0, 0, 0.18 * (1 if i % 2 else -1)))
             for i, x in enumerate((-0.7, -0.35, 0.0, 0.35, 0.7))]
    vines += [Box((1.8, 0.1, 0.1), at=(0, y, 0), rot=(0, 0, 0.12 * s)) for y, s in ((0.8, 1), (1.7, -1))]
    return [Node("gate", mat=STONE, shapes=[Box((0.34, 2.8, 0.5), at=(-0.98, 1.4, 0)),
                                            Box((0.34, 2.8, 0.5), at=(0.98, 1.4, 0))], children=[
        Node("vines", mat=MOSS_DARK, shapes=vines, children=[
            Node("vineThorns", mat=THORN, shapes=[cylinder(0.04, 0.16, 4, r_top=0, at=(x, y, 0.08), rot=(1.4, 0, 0))
                                                  for x, y in ((-0.5, 0.5), (0.2, 1.1), (-0.2, 1.9), (0.55, 2.2))])])])]


def boss_door():
    sockets = [Node("socket%d" % i, at=(x, 3.55, 0.34), mat=m, shapes=[gem(0.14, 0.14, 0.14, 6, rot=(math.pi / 2, 0, 0))])
               for i, (x, m) in enumerate(((-0.6, VERDANT), (0.0, TIDE), (0.6, AMBER)))]
    return [Node("frame", mat=STONE_DARK, shapes=[Box((0.5, 4.0, 0.7), at=(-1.6, 2.0, 0)),
                                                  Box((0.5, 4.0, 0.7), at=(1.6, 2.0, 0)),
                                                  Box((3.7, 0.7, 0.7), at=(0, 3.65, 0))], children=[
        Node("doorL", at=(-1.35, 0, 0), mat=STONE, shapes=[Box((1.35, 3.3, 0.3), at=(0.675, 1.65, 0))], children=[
            Node("doorRuneL", mat=RUNE, shapes=[Box((0.5, 0.5, 0.02), at=(1.0, 1.7, 0.16), rot=(0, 0, math.pi / 4))])]),
        Node("doorR", at=(1.35, 0, 0), mat=STONE, shapes=[Box((1.35, 3.3, 0.3), at=(-0.675, 1.65, 0))], children=[
            Node("doorRuneR", mat=RUNE, shapes=[Box((0.5, 0.5, 0.02), at=(-1.0, 1.7, 0.16), rot=(0, 0, math.pi / 4))])]),
        *sockets])]


# ---- pickups

def shard():
    return [Node("shard", mat=SHARD, shapes=[gem(0.12, 0.16, 0.2, 5, y=0.2)])]


def heart_shape(name, mat, size, y):
    lobes = [Lathe([(0, -1), (0.7, -0.7), (1, 0), (0.7, 0.7), (0, 1)], 6, at=(x * size, y + 0.14 * size, 0),
                   rot=(math.pi / 2, 0, 0), scale=(0.3 * size, 0.22 * size, 0.3 * size)) for x in (-0.24, 0.24)]
    point = Box((0.52 * size, 0.52 * size, 0.36 * size), at=(0, y - 0.1 * size, 0), rot=(0, 0, math.pi / 4))
    return Node(name, mat=mat, shapes=lobes + [point])


def heart():
    return [heart_shape("heart", HEART, 0.32, 0.25)]


def heart_vessel():
    h = heart_shape("vessel", HEART, 0.5, 0.4)
    h.children = [Node("vesselFrame", mat=GOLD, shapes=[ring(0.38, 0.03, 10, 4, at=(0, 0.42, 0), rot=(math.pi / 2, 0, 0))])]
    return [h]


def relic(mat, shapes):
    return [Node("relic", mat=GOLD, shapes=[ring(0.2, 0.035, 10, 4, at=(0, 0.35, 0), rot=(math.pi / 2, 0, 0))],
                 children=[Node("gem", mat=mat, shapes=shapes)])]


def vine_charm():
    return [Node("charm", mat=MOSS, shapes=[ring(0.16, 0.035, 10, 4, at=(0, 0.32, 0), rot=(math.pi / 2, 0, 0))],
                 children=[Node("charmLeaf", mat=CHARM, shapes=[gem(0.1, 0.12, 0.12, 4, at=(0, 0.32, 0),
                                                                    scale=(1, 1, 0.35))])])]


# ---- the boss

def wyrm_head():
    jaw = Node("jaw", at=(0, -0.18, 0.1), mat=STONE_DARK, shapes=[Box((0.8, 0.18, 1.0), at=(0, -0.08, 0.45))], children=[
        Node("throat", at=(0, 0.04, 0.3), mat=WYRM_THROAT, shapes=[Box((0.5, 0.04, 0.6))]),
        Node("teethLow", mat=CREAM, shapes=[cylinder(0.04, 0.14, 4, r_top=0, at=(x, 0.01, 0.85)) for x in (-0.28, 0.28)])])
    return [Node("head", mat=STONE_DARK, shapes=[Box((1.0, 0.55, 0.9), at=(0, 0.1, 0)),
                                                 Box((0.8, 0.3, 0.8), at=(0, 0.02, 0.8))], children=[
        jaw,
        Node("brow", mat=STONE, shapes=[Box((1.06, 0.14, 0.3), at=(0, 0.4, 0.3), rot=(0.2, 0, 0))]),
        Node("eyeL", at=(0.34, 0.24, 0.45), mat=WYRM_EYE, shapes=[Box((0.16, 0.08, 0.06))]),
        Node("eyeR", at=(-0.34, 0.24, 0.45), mat=WYRM_EYE, shapes=[Box((0.16, 0.08, 0.06))]),
        Node("Horn Left", at=(0.36, 0.38, -0.2), rot=(-0.9, 0, -0.35), mat=WYRM_CRYSTAL,
             shapes=[cylinder(0.11, 0.7, 5, r_top=0)]),
        Node("Horn Right", at=(-0.36, 0.38, -0.2), rot=(-0.9, 0, 0.35), mat=WYRM_CRYSTAL,
             shapes=[cylinder(0.11, 0.7, 5, r_top=0)])])]


def wyrm_segment():
    return [Node("segment", mat=STONE_DARK, shapes=[Lathe([(0, -0.8), (0.55, -0.75), (0.85, -0.3), (0.85, 0.3),
                                                           (0.55, 0.75), (0, 0.8)], 8, rot=(math.pi / 2, 0, 0),
                                                          twist=math.pi / 8)],
                 children=[Node("Spine", mat=WYRM_CRYSTAL, shapes=[
                     cylinder(0.14, 0.5, 4, r_top=0, at=(0, 0.78, z), rot=(-0.4, 0, 0)) for z in (-0.45, 0.05, 0.5)])])]


def wyrm_crystal():
    return [Node("crystalMount", children=[
        Node("Collar", mat=STONE, shapes=[ring(0.55, 0.14, 8, 4)]),
        Node("crystal", mat=WYRM_CRYSTAL, shapes=[gem(0.42, 0.3, 0.9, 6)]),
        Node("crystalShards", mat=WYRM_CRYSTAL, shapes=[gem(0.12, 0.1, 0.35, 4, at=(x, 0.05, z), rot=(0.4 * z, 0, -0.5 * x))
                                                        for x, z in ((0.5, 0.2), (-0.5, 0.1), (0.1, -0.5))])])]


def crystal_spike():
    return [Node("spike", mat=WYRM_CRYSTAL, shapes=[cylinder(0.32, 1.6, 5, r_top=0),
                                                    cylinder(0.18, 0.9, 5, r_top=0, at=(0.3, 0, 0.12), rot=(0.2, 0, -0.4)),
                                                    cylinder(0.16, 0.8, 5, r_top=0, at=(-0.26, 0, -0.1), rot=(-0.2, 0, 0.45))],
                 children=[Node("spikeBase", mat=STONE_DARK, shapes=[cylinder(0.55, 0.12, 7, r_top=0.4)])])]


# ---- the effect meshes: unit sizes the game scales

def fx_primitives():
    half_turn = dict(a0=-math.pi / 2, a1=math.pi / 2)

    # Tinted and lit entirely by their renderers, so white.
    def fx(name, shapes):
        m = Mat(name, "#FFFFFF", emissive="#FFFFFF", rough=0.6)
        return Node(name, mat=m, shapes=shapes)
    band = [(0.45, -0.025), (0.5, -0.025), (0.5, 0.025), (0.45, 0.025), (0.45, -0.025)]
    arc = [(0.3, -0.01), (0.5, -0.01), (0.5, 0.01), (0.3, 0.01), (0.3, -0.01)]
    return [Node("fx_primitives", children=[
        fx("chunk", [Box((1, 1, 1))]),
        fx("glow", [Lathe([(0, -0.5), (0.35, -0.35), (0.5, 0), (0.35, 0.35), (0, 0.5)], 8)]),
        fx("ring", [Lathe(band, 16)]),
        fx("disc", [cylinder(0.5, 0.02, 16, y=-0.01)]),
        fx("vine", [cylinder(0.045, 1.0, 6, y=-0.5)]),
        fx("leaf", [gem(0.06, 0.1, 0.1, 4, rot=(math.pi / 2, 0, 0), scale=(1, 1, 0.15))]),
        fx("trail", [Lathe(arc, 10, **half_turn)]),
        fx("beam", [cylinder(0.5, 1.0, 8, y=-0.5)])])]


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
    "Pickups/pick_shard": shard,
    "Pickups/pick_heart": heart,
    "Pickups/pick_heart_vessel": heart_vessel,
    "Pickups/pick_relic_verdant": lambda: relic(VERDANT, [Lathe([(0, -0.2), (0.12, -0.05), (0.1, 0.1), (0, 0.22)], 5,
                                                                 at=(0, 0.35, 0), scale=(1, 1, 0.4))]),
    "Pickups/pick_relic_tide": lambda: relic(TIDE, [Lathe([(0, -0.15), (0.12, -0.1), (0.15, 0.02), (0.08, 0.12),
                                                           (0, 0.22)], 7, at=(0, 0.33, 0))]),
    "Pickups/pick_relic_stone": lambda: relic(AMBER, [Box((0.2, 0.24, 0.12), at=(0, 0.35, 0), rot=(0, 0.3, 0.2))]),
    "Pickups/pick_vine_charm": vine_charm,
    "Boss/boss_wyrm_head": wyrm_head,
    "Boss/boss_wyrm_segment": wyrm_segment,
    "Boss/boss_wyrm_crystal": wyrm_crystal,
    "Boss/boss_crystal_spike": crystal_spike,
    "FX/fx_primitives": fx_primitives,
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


def main():
    if len(sys.argv) > 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) == 2 else os.path.join(here, "..", "..", "Assets", "Models")
    for name in sorted(MODELS):
        asset = "Models/" + name + ".meshbuild"
        target = os.path.join(out, name + ".meshbuild")
        write(target, glb(MODELS[name]()))
        write(target + ".meta", sidecar(asset))
    gen_tiles.write_tiles(out)


if __name__ == "__main__":
    main()
