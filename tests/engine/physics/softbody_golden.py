#!/usr/bin/env python3
"""Golden values of the soft body's processor side, written from the
description of the unit, not from its code: the packed normal, the
approximate plane map over three ground probes, the wind sums, and the
texels of the capsule and box lists.

Writes softbody_golden.inc beside this script.

    /usr/bin/python3 softbody_golden.py   (Debian's python3 with python3-numpy)
"""
import math
import os
import numpy as np

F = np.float32
rng = np.random.default_rng(1151)


def pack(n):
    x = math.floor((float(n[0]) + 1.0) / 2.0 * 255.0)
    y = math.floor((float(n[1]) + 1.0) / 2.0 * 255.0)
    z = math.floor((float(n[2]) + 1.0) / 2.0 * 127.0)
    return x + 256 * y + 65536 * z


def fmt(v):
    return "%.9g" % float(v)


out = []


def emit(line):
    out.append(line)


# ---- packed normals: axes, diagonals, random unit vectors and the corners ----
normals = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1), (0, 0, 0),
           (1, 1, 1), (-1, -1, -1)]
s3 = 1.0 / math.sqrt(3.0)
normals.append((s3, s3, s3))
normals.append((-s3, s3, -s3))
for _ in range(12):
    v = rng.normal(size=3)
    v = v / np.linalg.norm(v)
    normals.append(tuple(float(F(c)) for c in v))
emit("// x, y, z, packed")
emit("static const float kGoldenPack[][4] = {")
for n in normals:
    emit("    {%s, %s, %s, %s}," % (fmt(n[0]), fmt(n[1]), fmt(n[2]), fmt(pack(n))))
emit("};")

# ---- the approximate map ----
# Probes: ground height under (x, z); None means nothing is hit.
PROBES = {
    0: lambda x, z: 5.0,                                  # flat
    1: lambda x, z: 0.25 * x - 0.5 * z + 3.0,             # slope
    2: lambda x, z: 40.0 if x > 12.0 else -8.0,           # step
    3: lambda x, z: None if (x * x + z * z) < 150.0 ** 2 else 2.0,   # a hole around the body
}
SPHERES = [(10.0, 50.0, -20.0, 60.0), (0.0, 0.0, 0.0, 0.001), (-3000.0, 12.0, 700.0, 900.0)]


def build_map(probe, c):
    cx, cy, cz, r = (F(v) for v in c)
    x0 = F(cx - r - F(200)); dx = F(F(F(2) * r + F(400)) / F(31))
    z0 = F(cz - r - F(200)); dz = F(F(F(2) * r + F(400)) / F(31))
    y0 = F(cy + r * F(0.5))

    def p(x, z):
        h = probe(float(x), float(z))
        return float(y0) - 1000.0 if h is None else h

    entries = []
    for i in range(32):
        z = F(z0 + F(i) * dz)
        for j in range(32):
            x = F(x0 + F(j) * dx)
            centre = p(x, z)
            h = centre + 10.0
            zm = centre if i == 0 else p(x, F(z - dz))
            zp = p(x, F(z + dz))
            xm = centre if j == 0 else p(F(x - dx), z)
            xp = p(F(x + dx), z)
            n = np.array([-2.0 * float(dz) * (xp - xm), 4.0 * float(dx) * float(dz), -2.0 * float(dx) * (zp - zm)])
            L = np.linalg.norm(n)
            if L >= 2.0 ** -23:
                n = n / L
            entries.append((n[0], n[1], n[2], -(n[1] * h + n[2] * float(z) + n[0] * float(x))))
    return (float(x0), float(z0), float(dx), float(dz)), entries


# Cells kept: the four edges of the grid and a random sample inside.
CELLS = sorted(set([(0, j) for j in range(32)] + [(i, 0) for i in range(32)] + [(31, j) for j in range(32)] +
                   [(i, 31) for i in range(32)] + [tuple(int(v) for v in rng.integers(1, 31, 2)) for _ in range(40)]))
MAPS = [(0, 0), (1, 0), (2, 0), (3, 0), (1, 1), (2, 1), (0, 2), (1, 2)]
emit("// probe, sphere, origin and cells, then per kept cell its row, column and entry")
emit("struct GoldenCell { int i, j; float e[4]; };")
emit("struct GoldenMap { int probe; float sphere[4]; float grid[4]; GoldenCell cells[%d]; };" % len(CELLS))
emit("static const GoldenMap kGoldenMaps[] = {")
for probe, si in MAPS:
    c = SPHERES[si]
    grid, entries = build_map(PROBES[probe], c)
    emit("    {%d, {%s}, {%s}, {" % (probe, ", ".join(fmt(v) for v in c), ", ".join(fmt(v) for v in grid)))
    for i, j in CELLS:
        emit("        {%d, %d, {%s}}," % (i, j, ", ".join(fmt(v) for v in entries[i * 32 + j])))
    emit("    }},")
emit("};")

# ---- wind sums ----
# A case: direction winds (dir, strength), point winds (pos, radius, strength),
# the box around the target, the scales; then the direction, the strength
# and the point list that reach the box.
CASES = [
    ([], [], ((-10, -10, -10), (10, 10, 10)), 10.0, 80.0),
    ([((0.0, 0.0, 1.0), 2.5)], [], ((-10, -10, -10), (10, 10, 10)), 10.0, 80.0),
    ([], [((0, 0, 0), 5.0, 1.0), ((30, 0, 0), 19.0, 2.0), ((0, 40, 0), 31.0, 0.5)],
     ((-10, -10, -10), (10, 10, 10)), 10.0, 80.0),
    ([((1.0, 0.0, 0.0), 1.0), ((-1.0, 0.0, 0.0), 1.0)], [], ((0, 0, 0), (1, 1, 1)), 3.0, 1.0),
    ([((0.6, 0.8, 0.0), 0.001), ((0.0, 0.0, -1.0), 1000.0)], [((500, 500, 500), 1.0, 7.0)],
     ((-1e3, -1e3, -1e3), (1e3, 1e3, 1e3)), 0.5, 2.0),
]


def wind(dirs, points, box, sd, sp):
    d = np.zeros(3)
    for v, s in dirs:
        d = d + np.array(v) * s * sd
    L = float(np.linalg.norm(d))
    if L > 2.0 ** -23:
        dirn, strength = d / L, L
    else:
        dirn, strength = np.array([1.0, 0.0, 0.0]), 0.0
    lo, hi = np.array(box[0], float), np.array(box[1], float)
    kept = []
    for pos, r, s in points:
        q = np.clip(np.array(pos, float), lo, hi)
        if np.sum((np.array(pos) - q) ** 2) <= r * r:
            kept.append((pos, r, s * sp))
    return dirn, strength, kept


emit("struct GoldenWindDir { float d[3]; float s; };")
emit("struct GoldenWindPoint { float p[3]; float r; float s; };")
emit("struct GoldenWind { int dirNum; GoldenWindDir dirs[4]; int pointNum; GoldenWindPoint points[4];")
emit("    float box[6]; float scaleDir, scalePoint; float dir[3]; float strength; int keptNum; GoldenWindPoint kept[4]; };")
emit("static const GoldenWind kGoldenWinds[] = {")
for dirs, points, box, sd, sp in CASES:
    dirn, strength, kept = wind(dirs, points, box, sd, sp)
    ds = ", ".join("{{%s}, %s}" % (", ".join(fmt(c) for c in v), fmt(s)) for v, s in dirs) or "{}"
    ps = ", ".join("{{%s}, %s, %s}" % (", ".join(fmt(c) for c in p), fmt(r), fmt(s)) for p, r, s in points) or "{}"
    ks = ", ".join("{{%s}, %s, %s}" % (", ".join(fmt(c) for c in p), fmt(r), fmt(s)) for p, r, s in kept) or "{}"
    emit("    {%d, {%s}, %d, {%s}, {%s}, %s, %s, {%s}, %s, %d, {%s}}," % (
        len(dirs), ds, len(points), ps, ", ".join(fmt(c) for c in box[0] + box[1]), fmt(sd), fmt(sp),
        ", ".join(fmt(c) for c in dirn), fmt(strength), len(kept), ks))
emit("};")

# ---- capsule and box texels, across scales ----
caps = [((0, 0, 0), (0, 10, 0), 2.0), ((1, 2, 3), (1, 2, 3), 0.5)]
for scale in (1e-3, 1.0, 1e3):
    for _ in range(3):
        a = rng.uniform(-1, 1, 3) * scale
        b = a + rng.uniform(-1, 1, 3) * scale
        caps.append((tuple(float(F(c)) for c in a), tuple(float(F(c)) for c in b), float(F(rng.uniform(0.1, 1) * scale))))
emit("// p0, p1, radius, then the two texels")
emit("static const float kGoldenCapsules[][15] = {")
for a, b, r in caps:
    d = np.array(b, float) - np.array(a, float)
    L = float(np.linalg.norm(d))
    u = d / L if L >= 2.0 ** -23 else d
    emit("    {%s}," % ", ".join(fmt(v) for v in list(a) + list(b) + [r] + list(a) + [L] + list(u) + [r]))
emit("};")


def box_texels(axes, centre, ext):
    t = []
    for k in range(3):
        ax = np.array(axes[k], float)
        t.append((pack(ax), -float(np.dot(ax, centre)), ext[k], 0.0))
    return t


emit("// min, max, then three texels")
emit("static const float kGoldenAABBs[][18] = {")
boxes = [((-1, -2, -3), (1, 2, 3)), ((5, 5, 5), (5, 5, 5))]
for scale in (1e-3, 1.0, 1e3):
    a = rng.uniform(-1, 1, 3) * scale
    boxes.append((tuple(float(F(c)) for c in a), tuple(float(F(c + abs(e))) for c, e in zip(a, rng.uniform(0, 1, 3) * scale))))
for lo, hi in boxes:
    c = (np.array(lo, float) + np.array(hi, float)) / 2
    ext = np.array(hi, float) - c
    t = box_texels([(1, 0, 0), (0, 1, 0), (0, 0, 1)], c, ext)
    emit("    {%s}," % ", ".join(fmt(v) for v in list(lo) + list(hi) + [x for e in t for x in e]))
emit("};")

emit("// three axes (a rotation about y), centre, extents, then three texels")
emit("static const float kGoldenOBBs[][27] = {")
for ang, scale in ((0.0, 1.0), (0.7, 1e-3), (2.2, 1e3), (math.pi / 2, 10.0)):
    c = rng.uniform(-1, 1, 3) * scale
    ext = rng.uniform(0.1, 1, 3) * scale
    ca, sa = math.cos(ang), math.sin(ang)
    axes = [(ca, 0.0, -sa), (0.0, 1.0, 0.0), (sa, 0.0, ca)]
    axes = [tuple(float(F(v)) for v in a) for a in axes]
    c = [float(F(v)) for v in c]
    ext = [float(F(v)) for v in ext]
    t = box_texels(axes, np.array(c), ext)
    emit("    {%s}," % ", ".join(fmt(v) for v in [x for a in axes for x in a] + c + ext + [x for e in t for x in e]))
emit("};")

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "softbody_golden.inc")
with open(path, "w") as f:
    f.write("// Written by softbody_golden.py: do not edit.\n")
    f.write("\n".join(out) + "\n")
