#!/usr/bin/env python3
# Independent figures for the planar reflection: the camera's world frame
# reflected in the plane (Householder reflection of its axes and eye, the
# up axis rebuilt as forward x right), inverted by Gauss-Jordan into the
# view matrix; and the blur taps. Writes reflection_golden.inc.
import math, random

def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]
def dot(a, b): return sum(a[i]*b[i] for i in range(3))
def norm(a):
    l = math.sqrt(dot(a, a)); return [x / l for x in a]

def inverse(m):
    n = 4
    a = [list(m[i]) + [1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        d = a[c][c]
        a[c] = [x / d for x in a[c]]
        for r in range(n):
            if r != c:
                k = a[r][c]
                a[r] = [a[r][j] - k * a[c][j] for j in range(2 * n)]
    return [row[n:] for row in a]

def reflect(v, n):
    # (I - 2 n n^T) v
    R = [[(1.0 if i == j else 0.0) - 2 * n[i] * n[j] for j in range(3)] for i in range(3)]
    return [sum(R[i][j] * v[j] for j in range(3)) for i in range(3)]

def case(r, f, e, n, p0):
    r2, f2 = reflect(r, n), reflect(f, n)
    e2 = [x + y for x, y in zip(reflect([e[i] - p0[i] for i in range(3)], n), p0)]
    u2 = cross(f2, r2)
    world = [r2 + [0], u2 + [0], f2 + [0], e2 + [1]]
    return inverse(world)

rnd = random.Random(122)
def frame():
    f = norm([rnd.uniform(-1, 1) for _ in range(3)])
    r = norm(cross([rnd.uniform(-1, 1) for _ in range(3)], f))
    return r, f

cases = []
# Looking straight down at y = 0 from y = 5 (forward axis is the back of the view).
cases.append(([1, 0, 0], [0, 1, 0], [0, 5, 0], [0, 1, 0], [0, 0, 0]))
for s in (1e-3, 1e-1, 1, 10, 1e3):
    for _ in range(3):
        r, f = frame()
        e = [rnd.uniform(-1, 1) * s for _ in range(3)]
        n = norm([rnd.uniform(-1, 1) for _ in range(3)])
        p0 = [rnd.uniform(-1, 1) * s for _ in range(3)]
        cases.append((r, f, e, n, p0))

def taps(n, s, W):
    js = list(range(-(n // 2), -(n // 2) + n))
    if s <= 0:
        w = [1.0 if j == 0 else 0.0 for j in js]
    else:
        w = [math.exp(-j * j / (2 * s * s)) for j in js]
        t = sum(w); w = [x / t for x in w]
    return [j / W for j in js], w

out = ["// Written by golden_reflection.py.",
       "struct ReflectionCase { float r[3], f[3], e[3], n[3], p0[3]; float view[4][4]; };",
       "const ReflectionCase kReflectionCases[] = {"]
fmt = lambda v: "{" + ", ".join("%.9g" % x for x in v) + "}"
for r, f, e, n, p0 in cases:
    v = case(r, f, e, n, p0)
    out.append("    {%s, %s, %s, %s, %s, {%s}}," % (fmt(r), fmt(f), fmt(e), fmt(n), fmt(p0), ", ".join(fmt(row) for row in v)))
out.append("};")
out.append("struct TapCase { uint32_t n; float s; uint32_t width; float offsets[7], weights[7]; };")
out.append("const TapCase kTapCases[] = {")
for n, s, W in [(3, 2.0, 1), (3, 2.0, 256), (5, 2.0, 160), (7, 2.0, 64), (2, 2.0, 64), (4, 1.0, 64), (6, 3.0, 100),
                (7, 1e-3, 64), (7, 1e3, 64), (5, 0.0, 64), (4, -1.0, 64), (2, 0.5, 1000)]:
    o, w = taps(n, s, W)
    o += [0] * (7 - n); w += [0] * (7 - n)
    out.append("    {%d, %.9g, %d, %s, %s}," % (n, s, W, fmt(o), fmt(w)))
out.append("};")
open(__file__.replace("golden_reflection.py", "reflection_golden.inc"), "w").write("\n".join(out) + "\n")
