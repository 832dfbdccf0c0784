#!/usr/bin/env python3
"""Golden picture of a soft body's target drawn with its simulated
positions, written from the stage formulas (the anchor stage and a
constrain pass fully towards the anchor), not from the code.

A 16 x 2 strip: vertex i at column c = i % 16, row r = i // 16, bound at
(16 c - 120, 10 - 20 r, -10), anchor weight 1, joints (0, 1) weighed
(1 - c / 15, c / 15). Joint 0 is moved by (0, 35, 0); joint 1 is turned by
0.3 rad about z and moved by the same. Every vertex ends on its anchor:
  anchor = sum_k w_k (bind, 1) M_k   (row vectors, row 3 the place).
The camera is orthographic: clip = (x / 160, y / 90, -z / 100, 1), a
160 x 90 target, so pixel x = (clip.x + 1) 80, y = (1 - clip.y) 45.

Then the image pass over one depth-normal view (below).

Writes softbody_draw_golden.inc: the 32 state texels, the picture as
rows of '#' (covered), '.' (clear of the strip) and '?' (within 0.75
pixel of its outline), and the image pass's 32 texels.

    python3 softbody_draw_golden.py
"""
import math
import os

COLS, ROWS = 16, 2
W, H = 160, 90
theta = 0.3


def matrix(angle, place):
    c, s = math.cos(angle), math.sin(angle)
    return [[c, s, 0.0, 0.0], [-s, c, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [place[0], place[1], place[2], 1.0]]


def times(v, m):
    return [sum(v[r] * m[r][k] for r in range(4)) for k in range(4)]


M = [matrix(0.0, (0, 35, 0)), matrix(theta, (0, 35, 0))]
state = []
for i in range(COLS * ROWS):
    c, r = i % COLS, i // COLS
    bind = [16.0 * c - 120.0, 10.0 - 20.0 * r, -10.0, 1.0]
    w = [1.0 - c / 15.0, c / 15.0]
    q = [times(bind, M[k]) for k in range(2)]
    state.append([w[0] * q[0][j] + w[1] * q[1][j] for j in range(3)])


def pixel(p):
    return ((p[0] / 160.0 + 1.0) * 80.0, (1.0 - p[1] / 90.0) * 45.0)


tris = []
for c in range(COLS - 1):
    a, b, d, e = c, c + 1, c + COLS, c + 1 + COLS
    tris.append((pixel(state[a]), pixel(state[b]), pixel(state[d])))
    tris.append((pixel(state[b]), pixel(state[e]), pixel(state[d])))


def signed(p, a, b):
    # Distance of p from the line a-b, positive on the left.
    ex, ey = b[0] - a[0], b[1] - a[1]
    return ((p[0] - a[0]) * ey - (p[1] - a[1]) * ex) / math.hypot(ex, ey)


def inside(p, t):
    d = [signed(p, t[0], t[1]), signed(p, t[1], t[2]), signed(p, t[2], t[0])]
    return min(d) >= 0 or max(d) <= 0


def covered(p):
    return any(inside(p, t) for t in tris)


# A pixel is sure when its centre and eight points 0.75 pixel around it
# agree (edges between the strip's own triangles are no edges).
ring = [(dx * 0.75, dy * 0.75) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
rows = []
for y in range(H):
    line = ""
    for x in range(W):
        hits = sum(covered((x + 0.5 + dx, y + 0.5 + dy)) for dx, dy in ring)
        line += "#" if hits == len(ring) else "." if hits == 0 else "?"
    rows.append(line)

# The image pass: the same strip on one joint left in place, every vertex
# on its anchor, even columns at z = -10 and odd ones at z = +5. One view:
# the eye at the target's centre (0, 0, -10) plus (0, 0, 110), looking
# along (0, 0, -1) with up (0, 1, 0); half extents 200 x 120, depth 0 to
# 200, push factor 1. Right = dir x up, up' = right x dir;
# clip = ((p - eye).right / 200, (p - eye).up' / 120, ((p - eye).dir - 0) / 200).
# The view's left half of columns (column < 32) holds a surface at depth
# 0.5 with normal (0, 0, 1); the rest the clear (depth 1).
def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


eye = [0.0, 0.0, 100.0]
fwd = [0.0, 0.0, -1.0]
right = cross(fwd, [0.0, 1.0, 0.0])
upv = cross(right, fwd)
image = []
for i in range(COLS * ROWS):
    c, r = i % COLS, i // COLS
    q = [16.0 * c - 120.0, 10.0 - 20.0 * r, -10.0 if c % 2 == 0 else 5.0]
    d = [q[k] - eye[k] for k in range(3)]
    x, y, z = dot(d, right) / 200.0, dot(d, upv) / 120.0, dot(d, fwd) / 200.0
    if -1 <= x <= 1 and -1 <= y <= 1:
        col = min(int(math.floor((x + 1) * 32)), 63)
        depth, normal = (0.5, [0.0, 0.0, 1.0]) if col < 32 else (1.0, [0.0, 0.0, 0.0])
        if z > depth and depth < 1:
            q = [q[k] + normal[k] * (z - depth) * 1.0 * 200.0 for k in range(3)]
    image.append(q)

out = ["// Written by softbody_draw_golden.py; do not edit."]
out.append("const float kDrawState[%d][3] = {" % len(state))
for p in state:
    out.append("    {%s}," % ", ".join("%.9g" % float(v) for v in p))
out.append("};")
out.append("const float kImageState[%d][3] = {" % len(image))
for p in image:
    out.append("    {%s}," % ", ".join("%.9g" % float(v) for v in p))
out.append("};")
out.append("const char* const kDrawPicture[%d] = {" % H)
for r in rows:
    out.append('    "%s",' % r)
out.append("};")
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "softbody_draw_golden.inc")
with open(path, "w") as f:
    f.write("\n".join(out) + "\n")
