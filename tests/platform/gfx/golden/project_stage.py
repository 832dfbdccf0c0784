#!/usr/bin/env python3
# The projection stage over a ground plane, written from the stage's own
# description: a perspective scene camera sees the plane y = 0; its depth
# is stored per pixel, and an orthographic projector casts an 8 x 8 texture
# (tiled twice, offset) with a fade in and out along its depth.
# Writes project_stage.inc.
import math, random, struct

# A small stand-in for the few array operations used (no numpy here).
class M:
    def __init__(s, r): s.r = [list(map(float, x)) for x in r]
    def __matmul__(s, o):
        if isinstance(o, M):
            return M([[sum(s.r[i][k] * o.r[k][j] for k in range(4)) for j in range(4)] for i in range(4)])
        raise TypeError
def vm(v, m): return [sum(v[k] * m.r[k][j] for k in range(4)) for j in range(4)]
def inv(m):
    a = [row[:] + [1.0 if i == j else 0.0 for j in range(4)] for i, row in enumerate(m.r)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c])); a[c], a[p] = a[p], a[c]
        d = a[c][c]; a[c] = [x / d for x in a[c]]
        for r in range(4):
            if r != c:
                f = a[r][c]; a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return M([row[4:] for row in a])
def f32(x): return struct.unpack("f", struct.pack("f", x))[0]
def f32m(m): return M([[f32(x) for x in row] for row in m.r])
def sub(a, b): return [x - y for x, y in zip(a, b)]
def dot(a, b): return sum(x * y for x, y in zip(a, b))
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def unit(a): l = math.sqrt(dot(a, a)); return [x / l for x in a]

W, H = 32, 24
TW = 8

def look_at_rh(eye, at, up):
    z = unit(sub(eye, at)); x = unit(cross(up, z)); y = cross(z, x)
    return M([[x[0], y[0], z[0], 0], [x[1], y[1], z[1], 0], [x[2], y[2], z[2], 0],
              [-dot(x, eye), -dot(y, eye), -dot(z, eye), 1]])

def persp_rh(fovy, aspect, n, f):
    h = 1 / math.tan(fovy / 2); w = h / aspect
    return M([[w, 0, 0, 0], [0, h, 0, 0], [0, 0, f / (n - f), -1], [0, 0, n * f / (n - f), 0]])

def ortho_rh(w, h, n, f):
    return M([[2 / w, 0, 0, 0], [0, 2 / h, 0, 0], [0, 0, 1 / (n - f), 0], [0, 0, n / (n - f), 1]])

scene = look_at_rh([0.0, 8.0, -14.0], [0.0, 0.0, 0.0], [0.0, 1.0, 0.0]) @ persp_rh(math.radians(60), W / H, 1.0, 100.0)
U = f32m(inv(scene))

near, far = 1.0, 30.0
vp = look_at_rh([1.0, 12.0, -3.0], [1.0, 11.0, -2.3], [0.0, 1.0, 0.0]) @ ortho_rh(24.0, 20.0, near, far)
B = M([[0.5, 0, 0, 0], [0, -0.5, 0, 0], [0, 0, 1, 0], [0.5, 0.5, 0, 1]])
T = f32m(vp @ B)
K = [f32(v) for v in (0.9, 0.8, 1.0, 1.0)]
off, wrap = [f32(0.25), f32(0.1)], 2.0
fade_in, fade_out = 9.0, 17.0
f1 = min(max((fade_in - near) / (far - near), 0.0), 1.0)
f2 = min(max((fade_out - near) / (far - near), f1), 1.0)
f1, f2 = f32(f1), f32(f2)

# The depth under each pixel: where its ray meets y = 0, else cleared.
depth = [[1.0] * W for _ in range(H)]
for y in range(H):
    for x in range(W):
        nx = 2 * (x + 0.5) / W - 1; ny = 1 - 2 * (y + 0.5) / H
        a = vm([nx, ny, 0, 1], U); b = vm([0, 0, 1, 0], U)
        # world y over w is 0 where a.y + z b.y = 0
        z = -a[1] / b[1] if b[1] != 0 else 2
        if 0 <= z < 1: depth[y][x] = f32(z)

rng = random.Random(104)
tex = [[[rng.randrange(256) for _ in range(4)] for _ in range(TW)] for _ in range(TW)]   # b g r a bytes

pixels, skip, alphas = [], [], []
for y in range(H):
    for x in range(W):
        z = depth[y][x]
        out, edge = 0, 0
        if z < 1:
            nx = 2 * (x + 0.5) / W - 1; ny = 1 - 2 * (y + 0.5) / H
            Q = vm([nx, ny, z, 1], U)
            Q = [Q[0] / Q[3], Q[1] / Q[3], Q[2] / Q[3], 1.0]
            q = vm(Q, T)
            s, t, d = q[0] / q[3], q[1] / q[3], q[2] / q[3]
            if q[3] > 0 and 0 <= s <= 1 and 0 <= t <= 1 and 0 <= d <= 1:
                a = 1.0
                if f1 > 0: a = min(a, d / f1)
                if f2 < 1: a = min(a, (1 - d) / (1 - f2))
                a = min(max(a, 0.0), 1.0); alphas.append(a)
                u, v = s * wrap + off[0], t * wrap + off[1]
                fu, fv = (u * TW) % 1, (v * TW) % 1
                # Point sampling: a place at a texel's edge may land either side.
                edge = int(min(fu, 1 - fu, fv, 1 - fv) < 0.02 or min(s, 1 - s, t, 1 - t, d, 1 - d) < 0.01)
                bgra = [e / 255.0 for e in tex[int(math.floor(v * TW)) % TW][int(math.floor(u * TW)) % TW]]
                c = [bgra[2] * K[0], bgra[1] * K[1], bgra[0] * K[2], bgra[3] * K[3] * a]
                c = [min(max(int(math.floor(e * 255 + 0.5)), 0), 255) for e in c]
                out = int(c[3]) << 24 | int(c[0]) << 16 | int(c[1]) << 8 | int(c[2])
        pixels.append(out); skip.append(edge)

def lit(e):
    t = "%.9g" % float(e)
    return t + ("f" if "." in t or "e" in t else ".0f")
fl = lambda v: ", ".join(lit(e) for e in v)
flat = lambda m: [e for row in m.r for e in row]
with open(__file__.replace(".py", ".inc"), "w") as o:
    o.write("// Written by project_stage.py.\n")
    o.write("constexpr uint32_t kProjectW = %d, kProjectH = %d, kProjectTexW = %d;\n" % (W, H, TW))
    block = K + flat(T) + [off[0], off[1], wrap, 0.9] + [0.0, 1.0, f1, f2]
    o.write("constexpr float kProjectBlock[28] = {%s};\n" % fl(block))
    o.write("constexpr float kProjectUnproject[16] = {%s};\n" % fl(flat(U)))
    o.write("constexpr float kProjectDepth[%d] = {%s};\n" % (W * H, fl([e for row in depth for e in row])))
    o.write("constexpr uint8_t kProjectTexels[%d] = {%s};\n" % (TW * TW * 4, ", ".join(str(b) for row in tex for t in row for b in t)))
    o.write("constexpr uint32_t kProjectPixels[%d] = {%s};\n" % (W * H, ", ".join("0x%08Xu" % p for p in pixels)))
    o.write("constexpr uint8_t kProjectEdge[%d] = {%s};\n" % (W * H, ", ".join(str(e) for e in skip)))
    lit = sum(1 for p, e in zip(pixels, skip) if p and not e)
    print("faded", sum(1 for a in alphas if a < 0.99), "lit", lit, "edge", sum(skip), "ground", sum(1 for row in depth for e in row if e < 1))
