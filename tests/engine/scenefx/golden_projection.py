#!/usr/bin/env python3
# Independent figures for the projector: the view (look-at, right-handed),
# the orthographic or perspective projection (right-handed, depth 0-1), the
# texture bias, and the fades along the volume's depth, for a table of
# volumes across scales and the degenerate ones. Writes projection_golden.inc.
import math, random, struct

def f32(x): return struct.unpack('f', struct.pack('f', x))[0]

def sub(a, b): return [a[i] - b[i] for i in range(3)]
def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]
def dot(a, b): return sum(a[i]*b[i] for i in range(3))
def norm(a):
    l = math.sqrt(dot(a, a)); return [x / l for x in a]
def mul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]

def look_at(eye, at, up):
    z = norm(sub(eye, at)); x = norm(cross(up, z)); y = cross(z, x)
    return [[x[0], y[0], z[0], 0], [x[1], y[1], z[1], 0], [x[2], y[2], z[2], 0],
            [-dot(x, eye), -dot(y, eye), -dot(z, eye), 1]]

def persp(fovy, aspect, zn, zf):
    ys = 1 / math.tan(fovy / 2); xs = ys / aspect
    return [[xs, 0, 0, 0], [0, ys, 0, 0], [0, 0, zf / (zn - zf), -1], [0, 0, zn * zf / (zn - zf), 0]]

def ortho(w, h, zn, zf):
    return [[2 / w, 0, 0, 0], [0, 2 / h, 0, 0], [0, 0, 1 / (zn - zf), 0], [0, 0, zn / (zn - zf), 1]]

BIAS = [[0.5, 0, 0, 0], [0, -0.5, 0, 0], [0, 0, 1, 0], [0.5, 0.5, 0, 1]]

def fades(n, f, fin, fout):
    if f == n: return 0.0, 1.0
    f1 = min(max((fin - n) / (f - n), 0.0), 1.0)
    f2 = min(max((fout - n) / (f - n), f1), 1.0)
    return f1, f2

rnd = random.Random(131)
cases = [  # mode, near, far, width, height, fov (degrees), aspect, fade in end, fade out start, pos, dir, up
    (0, 10, 10000, 1000, 1000, 45, 1, 100, 9900, [0, 1000, 0], [0, -0.5, 0.5], [0, 1, 0]),
    (1, 10, 10000, 1000, 1000, 45, 1, 5, 20000, [0, 1000, 0], [0, -0.5, 0.5], [0, 1, 0]),   # in < near, out > far
    (1, 1, 100, 0, 0, 60, 1.5, 50, 20, [3, 4, 5], [1, 0, 0], [0, 1, 0]),                   # out before in
    (0, 5, 5, 10, 10, 45, 1, 1, 2, [0, 0, 10], [0, 0, -1], [0, 1, 0]),                      # far = near
]
for s in (1e-3, 1e-1, 1, 10, 1e3):
    for mode in (0, 1):
        n = rnd.uniform(0.1, 1) * s
        f = n + rnd.uniform(1, 100) * s
        pos = [rnd.uniform(-1, 1) * s * 10 for _ in range(3)]
        d = [rnd.uniform(-1, 1) for _ in range(3)]
        d[1] = max(min(d[1], 0.7), -0.7) * math.hypot(d[0], d[2])   # well away from the up vector
        cases.append((mode, n, f, rnd.uniform(0.5, 2) * s * 10, rnd.uniform(0.5, 2) * s * 10, rnd.uniform(10, 120),
                      rnd.uniform(0.5, 2), n + (f - n) * rnd.uniform(-0.2, 0.6), n + (f - n) * rnd.uniform(0.4, 1.2),
                      pos, d, [0, 1, 0]))

out = ["// Written by golden_projection.py.",
       "struct ProjectionCase { uint32_t mode; float nearZ, farZ, width, height, fov, aspect, fadeIn, fadeOut;",
       "                        float pos[3], dir[3], up[3]; float t[4][4]; float f1, f2; };",
       "const ProjectionCase kProjectionCases[] = {"]
fmt = lambda v: "{" + ", ".join("%.9g" % x for x in v) + "}"
for mode, n, f, w, h, fov, asp, fin, fout, pos, d, up in cases:
    # The target is the position plus the direction as the unit holds it: in
    # single precision, which far from the origin keeps only part of the direction.
    pos = [f32(x) for x in pos]
    view = look_at(pos, [f32(pos[i] + f32(d[i])) for i in range(3)], up)
    f1, f2 = fades(n, f, fin, fout)
    if f != n:
        proj = persp(fov * 0.017453292, asp, n, f) if mode else ortho(w, h, n, f)
        t = mul(mul(view, proj), BIAS)
    else:
        t = [[0] * 4 for _ in range(4)]
    out.append("    {%d, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %s, %s, %s, {%s}, %.9g, %.9g}," % (
        mode, n, f, w, h, fov, asp, fin, fout, fmt(pos), fmt(d), fmt(up), ", ".join(fmt(r) for r in t), f1, f2))
out.append("};")
open(__file__.replace("golden_projection.py", "projection_golden.inc"), "w").write("\n".join(out) + "\n")
