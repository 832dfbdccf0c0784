#!/usr/bin/env python3
# Independent picture of a decal on a floor, 64 x 36. The floor y = 0 is two
# triangles over x, z in [-20, 20], seen by a perspective camera
# (right-handed look-at, depth 0-1). A decal looks down from above through
# an orthographic box; each floor triangle is cut to the box's x and y in
# [-1, 1] (inside vertices, edge crossings with the four lines, box corners
# inside the triangle) and the points ordered into a fan around the normal.
# Each fan vertex gets u, v = its texture-space x / w, y / w (clip space
# through the bias x' = (x + w) / 2, y' = (w - y) / 2) spread over the
# decal's UV rectangle, held as 1/4096 steps, spread over the fan
# perspective-correct. A pixel a fan triangle covers takes the 8 x 8
# texture there (bilinear, clamped) times the decal's colour, added onto
# the background by alpha or laid over it, as the decal's first state word
# says. The fade: the same decal at a lower alpha, and at alpha 0 not drawn
# at all. Pixels near a fan edge are marked: either side is right. The
# targets are plain 8-bit (no sRGB).
# Writes decal_picture.inc.
import math

W, H = 64, 36
BACKGROUND = 0xFF404850
EYE, AT, UP = [0, 18, 24], [0, 0, 0], [0, 1, 0]
FOV = 60.0
FLOOR = [[-20, 0, -20, 20, 0, 20, 20, 0, -20], [-20, 0, -20, -20, 0, 20, 20, 0, 20]]

def sub(a, b): return [a[i] - b[i] for i in range(3)]
def add(a, b): return [a[i] + b[i] for i in range(3)]
def scale(a, s): return [x * s for x in a]
def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]
def dot(a, b): return sum(a[i]*b[i] for i in range(3))
def norm(a):
    l = math.sqrt(dot(a, a)); return [x / l for x in a]
def mul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]
def vec(p, m): return [sum(p[i] * m[i][j] for i in range(4)) for j in range(4)]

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
CAMERA = mul(look_at(EYE, AT, UP), persp(math.radians(FOV), W / H, 1.0, 1000.0))

# The texture: an LCG's bytes, r g b a, alpha 128-255.
seed = 73
texels = []
for i in range(64):
    px = []
    for k in range(4):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        px.append((seed >> 16) & 255)
    px[3] = 128 + px[3] // 2
    texels.append(px[3] << 24 | px[0] << 16 | px[1] << 8 | px[2])

def unpack(c): return [(c >> 16 & 255) / 255, (c >> 8 & 255) / 255, (c & 255) / 255, (c >> 24) / 255]

def project(p, m):
    q = vec(p + [1], m)
    return [q[0] / q[3], q[1] / q[3], q[2] / q[3]]

# The cut of one triangle to the box, as the clipper's steps give it.
def clip(M, tri, N):
    V = [tri[0:3], tri[3:6], tri[6:9]]
    P = [project(v, M) for v in V]
    poly = []
    def put(p):
        for q in poly:
            if all(abs(q[i] - p[i]) <= 1e-6 for i in range(3)): return
        poly.append(p)
    inside = 0
    for i in range(3):
        if abs(P[i][0]) <= 1 and abs(P[i][1]) <= 1:
            put(V[i]); inside += 1
            P[i][0] = min(max(P[i][0], -0.9999), 0.9999); P[i][1] = min(max(P[i][1], -0.9999), 0.9999)
    if inside < 3:
        for i in range(3):
            j = (i + 1) % 3
            dx, dy = P[j][0] - P[i][0], P[j][1] - P[i][1]
            at = lambda t: add(V[i], scale(sub(V[j], V[i]), t))
            if abs(dx) > 0.0001:
                for line in (1, -1):
                    t = (line - P[i][0]) / dx
                    if 0 <= t <= 1 and abs(P[i][1] + t * dy) <= 1: put(at(t))
            if abs(dy) > 0.0001:
                for line in (1, -1):
                    t = (line - P[i][1]) / dy
                    if 0 <= t <= 1 and abs(P[i][0] + t * dx) <= 1: put(at(t))
        n = cross(sub(P[1], P[0]), sub(P[2], P[0]))
        d = -dot(n, P[0])
        inv = inverse(M)
        def edge(i, x, y):
            j = (i + 1) % 3
            return (P[j][0] - P[i][0]) * (y - P[i][1]) - (P[j][1] - P[i][1]) * (x - P[i][0])
        for cx, cy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
            e0 = edge(0, cx, cy)
            if e0 * edge(1, cx, cy) > 0 and e0 * edge(2, cx, cy) > 0:
                z = -(n[0] * cx + n[1] * cy + d) / n[2]
                q = vec([cx, cy, z, 1], inv)
                put([q[0] / q[3], q[1] / q[3], q[2] / q[3]])
    if len(poly) < 3: return []
    # Fan order: a pair votes for the later point around N.
    count = [0] * len(poly)
    for k in range(1, len(poly)):
        for j in range(k + 1, len(poly)):
            if dot(N, cross(sub(poly[k], poly[0]), sub(poly[j], poly[0]))) <= 0: count[j] += 1
            else: count[k] += 1
    rest = sorted(range(1, len(poly)), key=lambda i: count[i])
    pts = [poly[0]] + [poly[i] for i in rest]
    return [(pts[0], pts[k], pts[k + 1]) for k in range(1, len(pts) - 1)]

def inverse(m):
    a = [list(m[i]) + [1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        d = a[c][c]
        a[c] = [x / d for x in a[c]]
        for r in range(4):
            if r != c:
                f = a[r][c]
                a[r] = [a[r][k] - f * a[c][k] for k in range(8)]
    return [row[4:] for row in a]

def texcoord(v, T, uv0, uv1):
    q = vec(v + [1], T)
    u = q[0] / q[3] * (uv1[0] - uv0[0]) + uv0[0]
    w = q[1] / q[3] * (uv1[1] - uv0[1]) + uv0[1]
    return [math.trunc(u * 4096) / 4096, math.trunc(w * 4096) / 4096]

def screen(v):
    p = project(v, CAMERA)
    return [(p[0] + 1) * W / 2, (1 - p[1]) * H / 2, vec(v + [1], CAMERA)[3]]

def texel(i, j):
    return unpack(texels[min(max(j, 0), 7) * 8 + min(max(i, 0), 7)])

# Bilinear between the four nearest texel centres, clamped at the edges.
def bilinear(u, v):
    x, y = u * 8 - 0.5, v * 8 - 0.5
    i, j = math.floor(x), math.floor(y)
    fx, fy = x - i, y - j
    out = [0.0] * 4
    for di, dj, wgt in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
        t = texel(i + di, j + dj)
        for k in range(4): out[k] += wgt * t[k]
    return out

# name, eye, at, up, width, height, far, colour, uv0, uv1, first state word
# (bits 5-15 the blend: 1 adds source x alpha, 0 lays it over by alpha;
# 0x03800020 is a new decal's own)
CASES = [
    ("added", [8, 10, 4], [8, 0, 4], [0, 0, -1], 28, 18, 20, 0xFFFFFFFF, [0, 0], [1, 1], 0x03800020),
    ("laid", [8, 10, 4], [8, 0, 4], [0, 0, -1], 28, 18, 20, 0xFFFFFFFF, [0, 0], [1, 1], 0),
    ("faded", [8, 10, 4], [8, 0, 4], [0, 0, -1], 28, 18, 20, 0x60FFC080, [0, 0], [1, 1], 0),
    ("mirrored", [-6, 10, -2], [-6, 0, -2], [1, 0, 0], 20, 30, 20, 0xFFFFFFFF, [1, 0], [0, 1], 0x03800020),
    ("gone", [8, 10, 4], [8, 0, 4], [0, 0, -1], 28, 18, 20, 0x00FFFFFF, [0, 0], [1, 1], 0),
]

# The device samples pixel (x, y) at the window point (x, y) of the
# (ndc + 1) x size / 2 mapping: the half-pixel rule of its kind, which the
# primitive programs leave as it is.
def picture(case):
    (_, eye, at, up, w, h, f, colour, uv0, uv1, word) = case
    M = mul(look_at(eye, at, up), ortho(w, h, 1.0, f))
    T = mul(M, BIAS)
    fans = []
    for tri in FLOOR:
        for a, b, c in clip(M, tri, [0, 1, 0]):
            fans.append([(screen(v), texcoord(v, T, uv0, uv1)) for v in (a, b, c)])
    K = unpack(colour)
    additive = (word >> 5) & 0x7FF == 1
    out, edge = [], []
    for y in range(H):
        for x in range(W):
            px, py = float(x), float(y)
            src = None
            near = False
            for tri in fans:
                (s0, t0), (s1, t1), (s2, t2) = tri
                area = (s1[0] - s0[0]) * (s2[1] - s0[1]) - (s1[1] - s0[1]) * (s2[0] - s0[0])
                if area == 0: continue
                b1 = ((px - s0[0]) * (s2[1] - s0[1]) - (py - s0[1]) * (s2[0] - s0[0])) / area
                b2 = ((s1[0] - s0[0]) * (py - s0[1]) - (s1[1] - s0[1]) * (px - s0[0])) / area
                b0 = 1 - b1 - b2
                # Within 0.6 of a fan edge: either side is right.
                for (pa, pb) in ((s0, s1), (s1, s2), (s2, s0)):
                    ex, ey = pb[0] - pa[0], pb[1] - pa[1]
                    l = math.hypot(ex, ey)
                    if l > 0 and abs((px - pa[0]) * ey - (py - pa[1]) * ex) / l < 0.6:
                        tt = ((px - pa[0]) * ex + (py - pa[1]) * ey) / (l * l)
                        if -0.05 <= tt <= 1.05: near = True
                if min(b0, b1, b2) < 0 or src is not None: continue
                # Perspective-correct: the weights over w.
                q = [b0 / s0[2], b1 / s1[2], b2 / s2[2]]
                qs = sum(q)
                u = (q[0] * t0[0] + q[1] * t1[0] + q[2] * t2[0]) / qs
                v = (q[0] * t0[1] + q[1] * t1[1] + q[2] * t2[1]) / qs
                t = bilinear(u, v)
                src = [t[k] * K[k] for k in range(4)]
            D = unpack(BACKGROUND)
            if src is None or colour >> 24 == 0:
                o = D
            elif additive:
                o = [min(src[k] * src[3] + D[k], 1.0) for k in range(4)]
            else:
                o = [src[k] * src[3] + D[k] * (1 - src[3]) for k in range(4)]
            b = [int(min(max(v, 0.0), 1.0) * 255 + 0.5) for v in o]
            out.append(b[3] << 24 | b[0] << 16 | b[1] << 8 | b[2])
            edge.append(1 if near else 0)
    return out, edge, len(fans)

fl = lambda v: "{" + ", ".join("%.9g" % x for x in v) + "}"
hx = lambda v: ", ".join("0x%08Xu" % x for x in v)
lines = ["// Written by golden_decal_picture.py.",
         "constexpr uint32_t kDecalW = %d, kDecalH = %d;" % (W, H),
         "constexpr uint32_t kDecalBackground = 0x%08Xu;" % BACKGROUND,
         "const float kDecalEye[3] = %s, kDecalAt[3] = %s;" % (fl(EYE), fl(AT)),
         "constexpr float kDecalFovDegrees = %.9g;" % FOV,
         "const float kDecalFloor[2][9] = {%s};" % ", ".join(fl(t) for t in FLOOR),
         "const uint32_t kDecalTexels[64] = {%s};" % hx(texels),
         "struct DecalCase { const char* name; float eye[3], at[3], up[3]; float width, height, nearZ, farZ;",
         "                   uint32_t colour; float uv0[2], uv1[2]; uint32_t word, fanTriangles;",
         "                   uint32_t pixels[%d]; uint8_t edge[%d]; };" % (W * H, W * H),
         "const DecalCase kDecalCases[] = {"]
for c in CASES:
    px, edge, nfan = picture(c)
    (name, eye, at, up, w, h, f, colour, uv0, uv1, word) = c
    lines.append('    {"%s", %s, %s, %s, %.9g, %.9g, 1.0f, %.9g, 0x%08Xu, %s, %s, 0x%08Xu, %d,'
                 % (name, fl(eye), fl(at), fl(up), w, h, f, colour, fl(uv0), fl(uv1), word, nfan))
    lines.append("     {%s}," % hx(px))
    lines.append("     {%s}}," % ", ".join(str(e) for e in edge))
lines.append("};")
open(__file__.replace("golden_decal_picture.py", "decal_picture.inc"), "w").write("\n".join(lines) + "\n")
