#!/usr/bin/env python3
"""Draws Duskmere's HUD and map icons as PNG files under Assets/UI/.

Every icon is a few flat shapes (polygons, circles, segments) with a dark
outline, drawn from signed distances with one pixel of antialiasing, so the
output depends on nothing but this file: rerunning it gives the same bytes.
The overlay tints them (white, or grey for a slot that is not ready), so the
colours here are the icons' own. Each gets a sidecar with an id drawn from its
name, importing it without the sRGB decode: the UI blends in display values,
as it does its solid colours.

usage: gen_ui_images.py [output folder]   (default: the project's Assets/UI)
"""
import hashlib
import math
import os
import struct
import sys
import zlib

SIZE = 64

INK = (42, 38, 34)
CREAM = (243, 234, 211)
GOLD = (224, 181, 74)
RED = (224, 65, 58)
CYAN = (95, 227, 232)
STEEL = (176, 188, 204)
DARK = (70, 64, 60)


# ---- shapes: each is a signed distance function of a point (negative inside)

def polygon(points):
    def sdf(x, y):
        d = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            dx, dy = wx - ex * t, wy - ey * t
            d = min(d, dx * dx + dy * dy)
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        d = math.sqrt(d)
        return -d if inside else d
    return sdf


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def segment(ax, ay, bx, by, r):
    def sdf(x, y):
        ex, ey = bx - ax, by - ay
        wx, wy = x - ax, y - ay
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        return math.hypot(wx - ex * t, wy - ey * t) - r
    return sdf


def arc(cx, cy, r, width, start, end):
    """A ring of radius r between two angles (radians, y down), round ends."""
    def sdf(x, y):
        a = math.atan2(y - cy, x - cx)
        lo, hi = start, end
        while a < lo:
            a += 2 * math.pi
        if a <= hi:
            return abs(math.hypot(x - cx, y - cy) - r) - width
        ends = [(cx + r * math.cos(lo), cy + r * math.sin(lo)), (cx + r * math.cos(hi), cy + r * math.sin(hi))]
        return min(math.hypot(x - px, y - py) for px, py in ends) - width
    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def clip_left(shape, edge):
    """The part of a shape left of x = edge."""
    return lambda x, y: max(shape(x, y), x - edge)


def grown(shape, amount):
    return lambda x, y: shape(x, y) - amount


def heart_points(cx, cy, scale):
    pts = []
    for i in range(72):
        t = 2 * math.pi * i / 72
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        pts.append((cx + x * scale, cy - y * scale))
    return pts


def star_points(cx, cy, outer, inner, count=5, turn=-math.pi / 2):
    pts = []
    for i in range(count * 2):
        r = outer if i % 2 == 0 else inner
        a = turn + math.pi * i / count
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


# ---- drawing

class Canvas:
    def __init__(self):
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(SIZE * SIZE)]

    def fill(self, shape, rgb, alpha=1.0):
        r, g, b = (c / 255.0 for c in rgb)
        for j in range(SIZE):
            for i in range(SIZE):
                cover = max(0.0, min(1.0, 0.5 - shape(i + 0.5, j + 0.5))) * alpha
                if cover <= 0:
                    continue
                p = self.px[j * SIZE + i]
                # Source over, premultiplied.
                keep = 1 - cover
                p[0] = r * cover + p[0] * keep
                p[1] = g * cover + p[1] * keep
                p[2] = b * cover + p[2] * keep
                p[3] = cover + p[3] * keep

    def outlined(self, shape, rgb, outline=INK, width=3.0, alpha=1.0):
        self.fill(grown(shape, width), outline, alpha)
        self.fill(shape, rgb, alpha)

    def png(self):
        rows = bytearray()
        for j in range(SIZE):
            rows.append(0)
            for i in range(SIZE):
                r, g, b, a = self.px[j * SIZE + i]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                rows.extend(int(round(max(0.0, min(1.0, c)) * 255)) for c in (r, g, b, a))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                + chunk(b"IEND", b""))


def shade(rgb, f):
    return tuple(max(0, min(255, int(round(c * f)))) for c in rgb)


# ---- icons

def heart(kind):
    c = Canvas()
    shape = polygon(heart_points(32, 31, 1.6))
    if kind == "empty":
        c.outlined(shape, DARK)
        c.fill(grown(shape, -5), shade(DARK, 0.7))
        return c
    c.outlined(shape, DARK if kind == "half" else RED)
    body = clip_left(shape, 32) if kind == "half" else shape
    c.fill(body, RED)
    c.fill(circle(22, 22, 4.5), shade(RED, 1.35), 0.8)
    return c


def shield():
    c = Canvas()
    rim = polygon([(12, 10), (32, 5), (52, 10), (50, 34), (32, 58), (14, 34)])
    c.outlined(rim, GOLD)
    c.fill(grown(rim, -5), STEEL)
    c.fill(polygon([(29, 12), (35, 12), (35, 50), (32, 54), (29, 50)]), GOLD)
    c.fill(polygon([(17, 22), (47, 22), (46, 28), (18, 28)]), GOLD)
    return c


def grapple():
    c = Canvas()
    hook = union(segment(32, 8, 32, 40, 3),
                 arc(32, 38, 12, 3, math.radians(0), math.radians(180)),
                 polygon([(17, 38), (20, 28), (25, 38)]),
                 polygon([(47, 38), (44, 28), (39, 38)]))
    c.outlined(hook, STEEL)
    c.outlined(circle(32, 9, 6), GOLD)
    c.fill(circle(32, 9, 2.5), INK)
    return c


RELICS = {
    # A leaf, a drop and a carved stone.
    "verdant": ((112, 196, 96), lambda: union(
        polygon([(32, 6), (46, 20), (50, 34), (42, 50), (32, 56), (22, 50), (14, 34), (18, 20)]))),
    "tide": ((72, 150, 230), lambda: polygon(
        [(32, 5)] + [(32 + 18 * math.cos(a), 38 + 18 * math.sin(a))
                     for a in (math.radians(d) for d in range(-30, 211, 15))])),
    "stone": ((168, 150, 128), lambda: polygon([(32, 6), (54, 18), (54, 44), (32, 58), (10, 44), (10, 18)])),
}


def relic(name, owned):
    colour, make = RELICS[name]
    shape = make()
    c = Canvas()
    if not owned:
        # The slot's silhouette only, so the empty row still reads.
        c.outlined(shape, shade(DARK, 0.8), outline=shade(STEEL, 0.6), alpha=0.75)
        return c
    c.outlined(shape, colour)
    c.fill(grown(shape, -7), shade(colour, 1.25))
    if name == "verdant":
        c.fill(segment(32, 12, 32, 50, 1.6), shade(colour, 0.6))
    elif name == "tide":
        c.fill(arc(32, 40, 9, 1.8, math.radians(20), math.radians(160)), CREAM)
    else:
        c.fill(polygon([(32, 18), (40, 32), (32, 46), (24, 32)]), GOLD)
    return c


def shard():
    c = Canvas()
    gem = polygon([(32, 4), (48, 26), (32, 60), (16, 26)])
    c.outlined(gem, CYAN)
    c.fill(polygon([(32, 8), (44, 26), (32, 26)]), shade(CYAN, 1.25))
    c.fill(polygon([(32, 26), (44, 26), (32, 54)]), shade(CYAN, 0.75))
    return c


def heart_vessel():
    c = Canvas()
    shape = polygon(heart_points(32, 31, 1.6))
    c.outlined(grown(shape, 3), GOLD)
    c.fill(shape, RED)
    c.fill(union(segment(32, 22, 32, 38, 2.5), segment(24, 30, 40, 30, 2.5)), CREAM)
    return c


def map_disc(rgb):
    c = Canvas()
    c.outlined(circle(32, 32, 24), rgb)
    return c


def map_checkpoint(lit):
    c = Canvas()
    base = polygon([(14, 54), (50, 54), (44, 44), (20, 44)])
    flame = polygon([(32, 6), (44, 26), (40, 40), (24, 40), (20, 26)])
    c.outlined(base, shade(STEEL, 0.8))
    if lit:
        c.fill(circle(32, 28, 22), GOLD, 0.35)
        c.outlined(flame, GOLD)
        c.fill(polygon([(32, 18), (38, 30), (34, 38), (30, 38), (26, 30)]), CREAM)
    else:
        c.outlined(flame, shade(DARK, 1.3))
    return c


def map_exit():
    c = map_disc((96, 176, 120))
    c.fill(polygon([(18, 27), (34, 27), (34, 17), (48, 32), (34, 47), (34, 37), (18, 37)]), CREAM)
    return c


def map_relic():
    c = Canvas()
    c.outlined(polygon(star_points(32, 33, 27, 11)), GOLD)
    return c


def map_door(open_):
    c = Canvas()
    frame = polygon([(14, 58), (14, 20), (22, 9), (42, 9), (50, 20), (50, 58)])
    c.outlined(frame, (128, 92, 60))
    if open_:
        c.fill(grown(frame, -6), INK)
        c.fill(polygon([(20, 56), (20, 22), (28, 26), (28, 58)]), (176, 130, 84))
    else:
        c.fill(grown(frame, -6), (176, 130, 84))
        c.fill(polygon([(14, 34), (50, 34), (50, 40), (14, 40)]), shade(STEEL, 0.8))
        c.fill(circle(41, 46, 3), GOLD)
    return c


def map_heart_vessel():
    c = Canvas()
    shape = polygon(heart_points(32, 31, 1.55))
    c.outlined(grown(shape, 2), GOLD)
    c.fill(shape, RED)
    return c


def map_shop():
    c = map_disc(GOLD)
    c.fill(circle(32, 32, 16), shade(GOLD, 1.15))
    c.fill(union(segment(32, 18, 32, 46, 3), segment(24, 25, 40, 25, 3), segment(24, 39, 40, 39, 3)), INK)
    return c


def map_npc():
    c = Canvas()
    body = union(circle(32, 18, 10), polygon([(16, 56), (22, 32), (42, 32), (48, 56)]))
    c.outlined(body, (170, 140, 230))
    c.fill(circle(32, 18, 5), CREAM)
    return c


def map_player():
    c = Canvas()
    c.outlined(circle(32, 32, 22), CREAM, outline=GOLD, width=5)
    c.fill(circle(32, 32, 10), GOLD)
    return c


def icons():
    out = {}
    for kind in ("full", "half", "empty"):
        out["ui_heart_" + kind] = heart(kind)
    out["ui_shield"] = shield()
    out["ui_grapple"] = grapple()
    for name in RELICS:
        out["ui_relic_" + name] = relic(name, True)
        out["ui_relic_" + name + "_empty"] = relic(name, False)
    out["ui_shard"] = shard()
    out["ui_heart_vessel"] = heart_vessel()
    out["map_checkpoint"] = map_checkpoint(True)
    out["map_checkpoint_unlit"] = map_checkpoint(False)
    out["map_exit"] = map_exit()
    out["map_relic"] = map_relic()
    out["map_door_open"] = map_door(True)
    out["map_door_closed"] = map_door(False)
    out["map_heart_vessel"] = map_heart_vessel()
    out["map_shop"] = map_shop()
    out["map_npc"] = map_npc()
    out["map_player"] = map_player()
    return out


def sidecar(name):
    digest = hashlib.sha256(("Duskmere UI/" + name + ".png").encode("utf-8")).hexdigest()[:32]
    return ('{\n  "id" : "' + digest + '",\n  "importer" : "texture",\n  "settings" : {\n'
            '    "mipmaps" : true,\n    "sRGB" : false\n  },\n  "version" : 1\n}\n').encode("utf-8")


def write_replacing(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    if len(sys.argv) > 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) == 2 else os.path.join(here, "..", "..", "Assets", "UI")
    os.makedirs(folder, exist_ok=True)
    for name, canvas in sorted(icons().items()):
        path = os.path.join(folder, name + ".png")
        write_replacing(path, canvas.png())
        write_replacing(path + ".meta", sidecar(name))


if __name__ == "__main__":
    main()
