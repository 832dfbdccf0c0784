#!/usr/bin/env python3
"""Golden vertices of the painted grass role: a cell, a blade table, a
directional and a point wind at two phases, and 8-byte instance vertices
of several corners, flips, turns, brightness, scales and height levels,
written from the role's formulas; each vertex's world place and colour,
and the roots the point map's points take. Prints painted_grass_golden.inc."""
import math

ROWS = 97


def clamp01(v):
    return min(max(v, 0.0), 1.0)


def constants(phase):
    C = [[0.0] * 4 for _ in range(ROWS)]
    C[0] = [200.0, 20.0, 200.0, 0.0]     # cell extent
    C[1] = [-100.0, 0.0, -100.0, 0.0]    # cell origin
    for i in range(16):
        k = i % 8
        row = k // 2
        side = 1.0 if k % 2 == 0 else -1.0
        C[2 + i] = [side * 4.0 + row * 3.0 * (1 if i < 8 else -1), row * 10.0, row * 2.0, row / 3.0]
        C[18 + i] = [side * 0.3, 1.0, -0.5 + 0.2 * row, 0.0]
        C[50 + i] = [1.0 - (k % 2), 1.0 - row / 3.0, 0.0, 0.0]
    C[67] = [0.2, 0.5, 0.1, 1.0]         # colour A
    C[68] = [0.3, 0.3, 0.1, 0.0]         # B - A
    C[70] = [1.0, 0.0, 0.0, 0.0]         # fade: alpha 1
    C[72] = [1.0, 2.0, 2.0, 0.0]         # one directional, then one point wind
    C[73] = [6.0, 0.05, phase, 0.0]
    C[81] = [1.0, 0.0, 0.0, 0.0]
    C[74] = [8.0, 0.1, 2.0 * phase, 0.0]
    C[82] = [30.0, 0.0, -20.0, 60.0]
    return C


def winds(C, R):
    s = [0.0, 0.0, 0.0]
    dirs, points, total = int(C[72][0]), int(C[72][1]), int(C[72][2])
    for i in range(total):
        a, kf, t0 = C[73 + i][0], C[73 + i][1], C[73 + i][2]
        S = C[81 + i]
        if i < dirs:
            t = kf * (R[0] * S[0] + R[1] * S[1] + R[2] * S[2]) + t0
            s[0] += a * math.sin(t); s[1] += a * math.cos(t); s[2] += a * math.sin(t)
            continue
        assert i < points
        e = [R[c] - S[c] for c in range(3)]
        r = math.sqrt(sum(x * x for x in e))
        n = [x / r if r > 0 else 0.0 for x in e]
        att = S[3]
        F = clamp01(1.0 - r / att) if att > 0 else 0.0
        t = kf * r + t0
        w = [math.sin(t), math.cos(t), math.sin(t)]
        for c in range(3):
            s[c] += a * F * (n[c] + F * F * (w[c] - n[c]))
    return s


def vertex(C, b, root=False):
    R = [C[1][c] + C[0][c] * b[c] / 255.0 for c in range(3)]
    if root:
        return R, [1.0, 1.0, 1.0]
    k = (b[3] >> 4) & 7
    v = b[3] >> 7
    i = 8 * v + k
    h = k // 2
    scale = b[6] / 255.0
    q = b[7] / (85.0 * h) if h else 1.0
    a = b[4] * 2.0 * math.pi / 256.0
    O = [C[2 + i][0] * scale, C[2 + i][1] * scale * q, C[2 + i][2] * scale]
    Ot = [O[0] * math.cos(a) + O[2] * math.sin(a), O[1], O[2] * math.cos(a) - O[0] * math.sin(a)]
    w = winds(C, R)
    sway = C[2 + i][3] * q
    P = [R[0] + Ot[0] + sway * w[0], R[1] + Ot[1], R[2] + Ot[2] + sway * w[2]]
    col = [(C[67][c] + C[68][c] * h / 3.0) * b[5] / 255.0 for c in range(3)]
    return P, col


# Bytes: x, y, z of the root in the cell, index | vertex << 4 | flip << 7,
# turn, brightness, scale, height level.
VERTICES = [
    [128, 0, 128, 0x00, 0, 255, 255, 0],
    [128, 0, 128, 0x70, 0, 255, 255, 255],
    [128, 0, 128, 0x70, 64, 255, 255, 255],
    [40, 10, 200, 0x65 | 0x80, 200, 128, 180, 170],
    [220, 0, 30, 0x43, 17, 200, 255, 60],
    [10, 255, 250, 0x3F, 128, 255, 100, 85],
    [200, 0, 90, 0x5A | 0x80, 255, 64, 255, 170],
]


def lit(x):
    t = "%.9g" % x
    return (t if ("." in t or "e" in t) else t + ".0") + "f"


print("// Written by painted_grass_golden.py.")
print("struct PaintedCase { float phase; uint8_t in[8]; bool root; float world[3]; float colour[3]; };")
print("constexpr PaintedCase kPaintedCases[] = {")
for phase in (0.0, 1.7):
    C = constants(phase)
    for b in VERTICES:
        for root in (False, True):
            if root and b is not VERTICES[3]:
                continue
            P, col = vertex(C, b, root)
            print("    {%s, {%s}, %s, {%s}, {%s}}," % (lit(phase), ", ".join(str(x) for x in b),
                  "true" if root else "false", ", ".join(lit(x) for x in P), ", ".join(lit(x) for x in col)))
print("};")
