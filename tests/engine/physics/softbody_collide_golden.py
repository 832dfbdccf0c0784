#!/usr/bin/env python3
"""Golden state of a soft body whose vertices all hang on their anchors,
pushed each step by a capsule, a box and the approximate ground map, from
the list texels the unit's description gives and the collide formulas the
device's stages write down (not from the code).

The strip: vertex i at column c = i % 16, row r = i // 16, anchored at
(16 c - 120, 45 - 29 r, 0). The contacts: a capsule from (-80, 40, 0) to
(-40, 40, 0) of radius 8 and a box from (20, 30, -10) to (60, 50, 10);
the ground probe 7 everywhere, so every map cell is the plane y = 17
(normal (0, 1, 0), offset -17). Vertex size 3, z-fight offset 1.

Then the scroll planes of a static floor (below).

Writes softbody_collide_golden.inc.

    python3 softbody_collide_golden.py
"""
import math
import os

H, AVOID, E = 3.0, 1.0, 2.0 ** -23


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def add(a, b):
    return [x + y for x, y in zip(a, b)]


def mul(a, k):
    return [x * k for x in a]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def length(a):
    return math.sqrt(dot(a, a))


def pack(n):
    x = math.floor((n[0] + 1.0) / 2.0 * 255.0)
    y = math.floor((n[1] + 1.0) / 2.0 * 255.0)
    z = math.floor((n[2] + 1.0) / 2.0 * 127.0)
    return x + 256 * y + 65536 * z


def unpack(v):
    x, y, z = v % 256, (v // 256) % 256, v // 65536
    n = [(x + 0.5) / 255 * 2 - 1, (y + 0.5) / 255 * 2 - 1, (z + 0.5) / 127 * 2 - 1]
    return mul(n, 1.0 / length(n))


# The list texels: capsule (p0, length), (axis, radius); box three texels
# (packed axis, -(axis . centre), half extent).
p0, p1, radius = [-80.0, 40.0, 0.0], [-40.0, 40.0, 0.0], 8.0
L = length(sub(p1, p0))
capsule = (p0, L, mul(sub(p1, p0), 1.0 / L), radius)
lo, hi = [20.0, 30.0, -10.0], [60.0, 50.0, 10.0]
centre = mul(add(lo, hi), 0.5)
axes = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
box = [(pack(a), -dot(a, centre), (hi[k] - lo[k]) / 2.0) for k, a in enumerate(axes)]
plane = ([0.0, 1.0, 0.0], -17.0)


def collide(q):
    last = None

    def sphere(q, c, r):
        v = sub(q, c)
        l = length(v)
        if l < r + H and l >= E:
            return add(c, mul(v, (r + H) / l)), mul(v, 1.0 / l)
        return q, None

    p0, L, u, r = capsule
    t = min(max(dot(sub(q, p0), u), 0.0), L)
    q, d = sphere(q, add(p0, mul(u, t)), r)
    last = d or last
    s = [dot(unpack(b[0]), q) + b[1] for b in box]
    if all(abs(s[k]) < box[k][2] + H for k in range(3)):
        k = min(range(3), key=lambda k: box[k][2] + H - abs(s[k]))
        n = mul(unpack(box[k][0]), 1.0 if s[k] >= 0 else -1.0)
        q = add(q, mul(n, box[k][2] + H - abs(s[k])))
        last = n
    n, dd = plane
    s = dot(n, q) + dd
    if s < H and s > -40 * H:
        q = add(q, mul(n, H - s))
        last = n
    if last:
        q = add(q, mul(last, AVOID))
    return q


state = []
for i in range(32):
    c, r = i % 16, i // 16
    state.append(collide([16.0 * c - 120.0, 45.0 - 29.0 * r, 0.0]))

# The scroll planes: a static floor of two triangles at y = 0 (x and z
# within 200, facing +y) and nothing else; the strip at y = 10 (row 0) and
# y = -5 (row 1). A triangle (v0, v1, v2): n = normalise((v1 - v0) x
# (v2 - v0)), s = (q - v0) . n; when -4 h < s < h and q projects into it:
# q = q + n (h - s).
floor = [([-200.0, 0.0, -200.0], [-200.0, 0.0, 200.0], [200.0, 0.0, -200.0]),
         ([200.0, 0.0, -200.0], [-200.0, 0.0, 200.0], [200.0, 0.0, 200.0])]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def scroll(q):
    last = None
    for v0, v1, v2 in floor:
        n = cross(sub(v1, v0), sub(v2, v0))
        n = mul(n, 1.0 / length(n))
        s = dot(sub(q, v0), n)
        p = sub(q, mul(n, s))
        sides = [dot(cross(sub(b, a), sub(p, a)), n) for a, b in ((v0, v1), (v1, v2), (v2, v0))]
        if -4 * H < s < H and (all(x >= 0 for x in sides) or all(x <= 0 for x in sides)):
            q = add(q, mul(n, H - s))
            last = n
    if last:
        q = add(q, mul(last, AVOID))
    return q


scrolled = [scroll([16.0 * (i % 16) - 120.0, 10.0 - 15.0 * (i // 16), 0.0]) for i in range(32)]

out = ["// Written by softbody_collide_golden.py; do not edit."]
out.append("const float kCollideState[32][3] = {")
for p in state:
    out.append("    {%s}," % ", ".join("%.9g" % float(v) for v in p))
out.append("};")
out.append("const float kScrollState[32][3] = {")
for p in scrolled:
    out.append("    {%s}," % ", ".join("%.9g" % float(v) for v in p))
out.append("};")
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "softbody_collide_golden.inc")
with open(path, "w") as f:
    f.write("\n".join(out) + "\n")
