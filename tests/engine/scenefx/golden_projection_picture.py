#!/usr/bin/env python3
# Independent picture of the projection draw over a small view: a ground
# plane y = 0 seen by a perspective camera (right-handed, depth 0-1), its
# depth packed in 24 bits; a projector (look-at, orthographic or
# perspective) casts an 8 x 8 texture (bilinear, wrapping) through the
# texture bias, tiled by the wrap and moved by the offset, faded along its
# depth, times the colour; the result is blended over two background
# rectangles (alpha-over, or added). The view's targets are sRGB: the
# colour is encoded before it is blended with the stored bytes, alpha is
# not. Pixels whose place in the volume lies
# within a margin of its faces are marked: either side is right.
# Writes projection_picture.inc.
import math, struct

W, H = 64, 36
RECTS = [(0, 0, 32, 36, 0xFF336699), (32, 0, 64, 36, 0xFF996633)]

def sub(a, b): return [a[i] - b[i] for i in range(3)]
def add(a, b): return [a[i] + b[i] for i in range(3)]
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

def inverse(m):
    # Gauss-Jordan with partial pivoting.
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

BIAS = [[0.5, 0, 0, 0], [0, -0.5, 0, 0], [0, 0, 1, 0], [0.5, 0.5, 0, 1]]

# The scene camera.
EYE, AT, UP = [0, 40, 60], [0, 0, 0], [0, 1, 0]
VIEW = look_at(EYE, AT, UP)
PROJ = persp(math.radians(60), W / H, 1.0, 200.0)
VP = mul(VIEW, PROJ)
IVP = inverse(VP)

# The depth under each pixel: the ground where the ray meets it, else clear.
depth = []
for y in range(H):
    for x in range(W):
        nx, ny = 2 * (x + 0.5) / W - 1, 1 - 2 * (y + 0.5) / H
        a = vec([nx, ny, 0, 1], IVP); b = vec([nx, ny, 1, 1], IVP)
        a = [a[i] / a[3] for i in range(3)]; b = [b[i] / b[3] for i in range(3)]
        n = 0xFFFFFF
        if a[1] > 0 and b[1] < 0:
            t = a[1] / (a[1] - b[1])
            p = [a[i] + t * (b[i] - a[i]) for i in range(3)] + [1]
            c = vec(p, VP)
            n = int(c[2] / c[3] * 0xFFFFFF)
        depth.append(n)

# The texture: an LCG's bytes, r g b a.
seed = 104
texels = []
for i in range(64):
    px = []
    for k in range(4):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        px.append((seed >> 16) & 255)
    px[3] = 128 + px[3] // 2
    texels.append(px[3] << 24 | px[0] << 16 | px[1] << 8 | px[2])

def texel(i, j):
    w = texels[(j % 8) * 8 + (i % 8)]
    return [(w >> 16 & 255) / 255, (w >> 8 & 255) / 255, (w & 255) / 255, (w >> 24) / 255]

def bilinear(u, v):
    x, y = u * 8 - 0.5, v * 8 - 0.5
    i, j = math.floor(x), math.floor(y)
    fx, fy = x - i, y - j
    out = [0.0] * 4
    for di, dj, wgt in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
        t = texel(i + di, j + dj)
        for k in range(4): out[k] += wgt * t[k]
    return out

def encode(c):
    c = min(max(c, 0.0), 1.0)
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055

def fades(n, f, fin, fout):
    f1 = min(max((fin - n) / (f - n), 0.0), 1.0)
    f2 = min(max((fout - n) / (f - n), f1), 1.0)
    return f1, f2

def background(x, y):
    c = 0
    for l, t, r, b, argb in RECTS:
        if l <= x < r and t <= y < b: c = argb
    return c

# name, mode, pos, dir, up, width, height, fov, aspect, near, far, fade in end, fade out start,
# colour, wrap, offset, blend, path (1 full screen, 2 box)
CASES = [
    ("ortho", 0, [0, 50, 0], [0, -1, 0], [0, 0, -1], 40, 30, 45, 1, 10, 100, 20, 80,
     [1, 1, 1, 1], 2.0, [0.25, 0.0], 0, 2),
    ("perspective", 1, [10, 25, 20], [-10, -25, -20], [0, 1, 0], 1000, 1000, 50, 1.5, 5, 60, 25, 35,
     [1, 0.5, 0.25, 0.75], 1.0, [0.0, 0.5], 1, 2),
    ("inside", 0, [0, 100, 0], [0, -1, 0], [0, 0, -1], 150, 150, 45, 1, 1, 200, 100, 150,
     [0.5, 1, 1, 1], 3.0, [0.0, 0.0], 0, 1),
]

MARGIN = 0.02
def picture(case):
    (_, mode, pos, d, up, w, h, fov, asp, zn, zf, fin, fout, K, wrap, off, blend, _) = case
    V = look_at(pos, add(pos, d), up)
    P = persp(math.radians(fov), asp, zn, zf) if mode else ortho(w, h, zn, zf)
    T = mul(mul(V, P), BIAS)
    f1, f2 = fades(zn, zf, fin, fout)
    out, edge = [], []
    for y in range(H):
        for x in range(W):
            dst = background(x, y)
            D = [(dst >> 16 & 255) / 255, (dst >> 8 & 255) / 255, (dst & 255) / 255, (dst >> 24) / 255]
            src = [0.0] * 4
            near_face = False
            z = depth[y * W + x]
            if z < 0xFFFFFF:
                zz = z / 0xFFFFFF
                Q = vec([2 * (x + 0.5) / W - 1, 1 - 2 * (y + 0.5) / H, zz, 1], IVP)
                Q = [Q[i] / Q[3] for i in range(3)] + [1]
                q = vec(Q, T)
                if q[3] > 0:
                    s, t, dd = q[0] / q[3], q[1] / q[3], q[2] / q[3]
                    near_face = min(abs(s), abs(1 - s), abs(t), abs(1 - t), abs(dd), abs(1 - dd)) < MARGIN
                    if 0 <= s <= 1 and 0 <= t <= 1 and 0 <= dd <= 1:
                        a = 1.0
                        if f1 > 0: a = min(a, dd / f1)
                        if f2 < 1: a = min(a, (1 - dd) / (1 - f2))
                        a = min(max(a, 0.0), 1.0)
                        c = bilinear(s * wrap + off[0], t * wrap + off[1])
                        src = [c[k] * K[k] for k in range(4)]
                        src[3] *= a
                        src = [encode(src[k]) for k in range(3)] + [src[3]]
            if blend == 1:
                o = [min(src[k] + D[k], 1.0) for k in range(4)]
            else:
                o = [src[k] * src[3] + D[k] * (1 - src[3]) for k in range(4)]
            b = [int(min(max(v, 0.0), 1.0) * 255 + 0.5) for v in o]
            out.append(b[3] << 24 | b[0] << 16 | b[1] << 8 | b[2])
            edge.append(1 if near_face else 0)
    return out, edge

fl = lambda v: "{" + ", ".join("%.9g" % x for x in v) + "}"
hx = lambda v: ", ".join("0x%08Xu" % x for x in v)
lines = ["// Written by golden_projection_picture.py.",
         "constexpr uint32_t kPicW = %d, kPicH = %d;" % (W, H),
         "const uint32_t kPicRects[2][5] = {" + ", ".join("{%d, %d, %d, %d, 0x%08Xu}" % r for r in RECTS) + "};",
         "const float kPicEye[3] = %s, kPicAt[3] = %s, kPicUp[3] = %s;" % (fl(EYE), fl(AT), fl(UP)),
         "const float kPicFov = %.9g, kPicNear = 1.0f, kPicFar = 200.0f;" % math.radians(60),
         "const uint32_t kPicDepth[%d] = {%s};" % (W * H, ", ".join("0x%06X" % v for v in depth)),
         "const uint32_t kPicTexels[64] = {%s};" % hx(texels),
         "struct PicCase { const char* name; uint32_t mode; float pos[3], dir[3], up[3]; float width, height, fov, aspect,",
         "                 nearZ, farZ, fadeIn, fadeOut; float colour[4]; float wrap; float offset[2]; uint32_t blend, path;",
         "                 uint32_t pixels[%d]; uint8_t edge[%d]; };" % (W * H, W * H),
         "const PicCase kPicCases[] = {"]
for c in CASES:
    px, edge = picture(c)
    (name, mode, pos, d, up, w, h, fov, asp, zn, zf, fin, fout, K, wrap, off, blend, path) = c
    lines.append('    {"%s", %d, %s, %s, %s, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %s, %.9g, %s, %d, %d,'
                 % (name, mode, fl(pos), fl(d), fl(up), w, h, fov, asp, zn, zf, fin, fout, fl(K), wrap, fl(off), blend, path))
    lines.append("     {%s}," % hx(px))
    lines.append("     {%s}}," % ", ".join(str(e) for e in edge))
lines.append("};")
open(__file__.replace("golden_projection_picture.py", "projection_picture.inc"), "w").write("\n".join(lines) + "\n")
