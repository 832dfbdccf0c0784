#!/usr/bin/env python3
"""The shooting name tag's place on its station's 960 x 540 frame, worked
out from the camera's target, view height and scale and the viewport's
size, in single precision step by step. Writes name_tag_golden.inc."""
import math
import random
import struct


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def place(tx, ty, vh, scale, w, h, wx, wy):
    if h == 0 or scale == 0 or w == 0 or vh == 0:
        return None
    f = f32(f32(vh / scale) / h)
    hw = f32(f32(f * w) / 2)
    hh = f32(f32(f * h) / 2)
    right = f32(tx + hw)
    W = f32(2 * hw)
    top = f32(ty + hh)
    H = f32(2 * hh)
    sx = f32(f32(960 / W) * f32(wx + right))
    sy = f32(f32(540 / H) * f32(top - wy))
    # Rows on the edge of a whole number would rest on the last bit.
    for v in (sx, sy):
        if abs(v - round(v)) < 1e-3 and v != round(v):
            return "edge"
    return int(math.trunc(sx)), int(math.trunc(sy))


rows = [
    # the shooting station cameras: target (0, 125), view height 250, scale 1
    (0, 125, 250, 1, 480, 270, 0, 125),
    (0, 125, 250, 1, 480, 270, -151, 33),
    (0, 125, 250, 1, 480, 270, 180, 240),
    (0, 125, 250, 1, 960, 540, -217, 3),
    (12.5, 125, 250, 2, 320, 240, 7, 160),
]
rnd = random.Random(924)
while len(rows) < 24:
    scale = 10 ** rnd.uniform(-3, 3)
    r = (round(rnd.uniform(-300, 300), 2), round(rnd.uniform(-50, 300), 2), round(rnd.uniform(1, 600), 1),
         float(f32(scale)), rnd.choice([320, 480, 640, 960]), rnd.choice([180, 240, 270, 540]),
         rnd.randint(-400, 400), rnd.randint(-100, 400))
    p = place(*r)
    if p == "edge" or p is None or max(abs(p[0]), abs(p[1])) > 1e9:
        continue
    rows.append(r)

with open("name_tag_golden.inc", "w") as out:
    out.write("// Written by name_tag_golden.py.\n")
    out.write("static const TagPlace kTagPlaces[] = {\n")
    for r in rows:
        p = place(*r)
        assert p not in (None, "edge"), r
        out.write("    {%r, %r, %r, %.9g, %d, %d, %d, %d, %d, %d},\n" % (r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], p[0], p[1]))
    out.write("};\n")
