#!/usr/bin/env python3
# Golden pixels of the water stages (WATER_SURFACE, HEIGHT_TO_NORMAL, HAZE,
# WATER_BLUR)
# written from their formulas in platform/gfx/ShadeConfig.h, in float32,
# point-sampled: one full-target quad whose texture coordinate 0 and world
# position follow the pixel, on 1 x 1, 7 x 5 and 64 x 36 targets; the
# vertical blur bilinear.
# Writes water_stages_golden.inc beside itself.
import math
import os
import random
import struct


def F(v):   # a float32's value
    return struct.unpack("<f", struct.pack("<f", v))[0]


rng = random.Random(102)
SIZES = [(1, 1), (7, 5), (64, 36)]


def tex(w, h):   # rows of texels (a, r, g, b)
    return [[[rng.randrange(256) for _ in range(4)] for _ in range(w)] for _ in range(h)]


def word(t):   # a texel as the A8R8G8B8 word
    return (t[0] << 24) | (t[1] << 16) | (t[2] << 8) | t[3]


def sample(t, u, v, wrap):
    h, w = len(t), len(t[0])
    i = math.floor(F(u) * w)
    j = math.floor(F(v) * h)
    if wrap:
        i %= w
        j %= h
    else:
        i = min(max(i, 0), w - 1)
        j = min(max(j, 0), h - 1)
    a, r, g, b = (F(c / 255.0) for c in t[j][i])
    return [r, g, b, a]


def sample_r32(d, u, v):
    h, w = len(d), len(d[0])
    i = min(max(math.floor(F(u) * w), 0), w - 1)
    j = min(max(math.floor(F(v) * h), 0), h - 1)
    return d[j][i]


def q8(v):
    v = float(v)
    v = 0.0 if not math.isfinite(v) else min(max(v, 0.0), 1.0)
    return int(v * 255.0 + 0.5)


def out(c):
    return (q8(c[3]) << 24) | (q8(c[0]) << 16) | (q8(c[1]) << 8) | q8(c[2])


def normalise(v):
    n = F(math.sqrt(F(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])))
    if n > 0 and math.isfinite(n):
        return [F(v[0] / n), F(v[1] / n), F(v[2] / n)]
    return [F(0), F(1), F(0)]


# ---- inputs ----
refraction, reflection, detail, detail2, ripple = tex(8, 8), tex(8, 8), tex(4, 4), tex(4, 4), tex(4, 4)
heights = tex(8, 8)
source, noise, heat = tex(8, 8), tex(4, 4), tex(4, 4)
depth = [[F(rng.uniform(0.2, 0.9)) for _ in range(8)] for _ in range(8)]

surface = [[0.0] * 4 for _ in range(33)]
surface[0] = [0.1, 0.2, 0.3, 1.7]
surface[1] = [0.05, -0.1, 0.2, 2.3]
surface[2] = [0.05, 0.03, 0, 0]
surface[4] = [0.9, 0.8, 0.7, 3.0]
surface[5] = [0.8, 0.1, 0, 0]
surface[6] = [0.2, 0.3, 0.4, 0.5]
surface[7] = [1.0, 0.5, 0, 0]
surface[15] = [0.3, 2.0, -1.5, 1.0]
surface[28] = [7.0, 0.5, 0.25, 0.25]   # the ripple block's first register, unread
surface[29] = [0.8, 0.1, 0, 0]
surface[30] = [0.1, 0.7, 0, 0]
surface[31] = [0, 0, 1, 0]
surface[32] = [0.05, -0.02, 0, 1]

# The same surface over the scene's depth: rows 24-27 (C's inverse
# view-projection) give each pixel a scene point behind it.
surface_depth = [list(r) for r in surface]
surface_depth[24] = [1, 0, 0, 0]
surface_depth[25] = [0, 1, 0, 0]
surface_depth[26] = [0, 0, 3, 0.5]
surface_depth[27] = [0, 0, 0, 1]
surface_depth[6] = [0.2, 0.3, 0.4, 1.0]   # full density from distance 0 to 1
surface_depth[7] = [0.0, 1.0, 0, 0]

normal_block = [[0.0] * 4]
normal_block[0] = [2.5, 0, 0, 0]

haze = [[0.0] * 4 for _ in range(26)]
haze[0] = [2.4, 4.0, -0.8, -0.3]
haze[1] = [0.3, 0.8, 0, 0]
haze[2] = [0.1, 0.2, 0.3, 1.5]
haze[3] = [0.05, 0, 0, 0]
haze[4] = [0.04, 100.0, 0, 0]
haze[13] = [0, 0, -2, 1]
haze[22] = [1, 0, 0, 0]
haze[23] = [0, 1, 0, 0]
haze[24] = [0, 0, 3, 0.5]
haze[25] = [0, 0, 0, 1]


# The blur: five taps 1.5 source texels apart, Gaussian weights of
# dispersion 2, in the rows the blurs' block keeps them.
blur = [[0.0] * 4 for _ in range(17)]
gauss = [math.exp(-k * k / (2 * 2.0 * 2.0)) for k in range(-2, 3)]
for k in range(-2, 3):
    blur[3 + k][0] = 1.5 * k / 8
    blur[14 + k][0] = gauss[k + 2] / sum(gauss)


def bilinear(t, u, v):   # clamped, the texel centres at half steps
    h, w = len(t), len(t[0])
    x, y = F(u) * w - 0.5, F(v) * h - 0.5
    x0, y0 = math.floor(x), math.floor(y)
    fx, fy = F(x - x0), F(y - y0)

    def at(i, j):
        a, r, g, b = (F(c / 255.0) for c in t[min(max(j, 0), h - 1)][min(max(i, 0), w - 1)])
        return [r, g, b, a]

    def lerp(p, q, f):
        return [F(p[i] + F(F(q[i] - p[i]) * f)) for i in range(4)]

    return lerp(lerp(at(x0, y0), at(x0 + 1, y0), fx), lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx), fy)


def blur_px(x, y, W, H, vertical):
    t = [F((x + 0.5) / W), F((y + 0.5) / H)]
    c = [F(0)] * 4
    for j in range(5):
        o = blur[1 + j][0]
        s = bilinear(source, t[0], F(t[1] + o)) if vertical else sample(source, F(t[0] + o), t[1], False)
        c = [F(c[i] + F(blur[12 + j][0] * s[i])) for i in range(4)]
    return out(c)


def f32_rows(b):
    for row in b:
        for i in range(4):
            row[i] = F(row[i])


def surface_px(x, y, W, H, k=None, with_depth=False):
    k = k or surface
    s = [F((x + 0.5) / W), F((y + 0.5) / H)]
    P = [F(2 * s[0] - 1), F(1 - 2 * s[1]), F(0.5)]
    n = normalise([F(0), F(0), F(0)])
    for m, t in ((0, detail), (1, detail2)):
        d = k[m]
        a = sample(t, F(P[0] * d[3] + d[0]), F(P[2] * d[3] + d[1]), True)
        n[0] = F(n[0] + d[2] * F(2 * a[0] - 1))
        n[2] = F(n[2] + d[2] * F(2 * a[1] - 1))
    r = [F(P[0] * k[29][j] + P[1] * k[30][j] + P[2] * k[31][j] + k[32][j]) for j in range(4)]
    if r[3] > 0:
        b = sample(ripple, F(0.5 + r[0] / (2 * r[3])), F(0.5 - r[1] / (2 * r[3])), False)
        n[0] = F(n[0] + F(2 * b[0] - 1))
        n[2] = F(n[2] + F(2 * b[1] - 1))
    n = normalise(n)
    E = k[15]
    v = [F(E[0] - P[0]), F(E[1] - P[1]), F(E[2] - P[2])]
    dist = F(math.sqrt(F(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])))
    v = normalise(v)
    nv = F(n[0] * v[0] + n[1] * v[1] + n[2] * v[2])
    f = F(k[5][1] + k[5][0] * F(math.pow(F(1 - abs(nv)), k[4][3])))
    f = min(max(f, F(0)), F(1)) if math.isfinite(f) else F(0)
    refr = sample(refraction, F(s[0] + k[2][1] * n[0]), F(s[1] + k[2][1] * n[2]), False)
    # The mirrored camera's picture is upside down against the screen.
    refl = sample(reflection, F(s[0] + k[2][0] * n[0]), F(1 - F(s[1] + k[2][0] * n[2])), False)
    if with_depth:
        # The depth by texel (the pixel's place scaled to the depth's size).
        d = depth[min(y * 8 // H, 7)][min(x * 8 // W, 7)]
        inp = [F(2 * s[0] - 1), F(1 - 2 * s[1]), d, F(1)]
        q = [F(inp[0] * k[24][j] + inp[1] * k[25][j] + inp[2] * k[26][j] + inp[3] * k[27][j]) for j in range(4)]
        through = F(3.0e38)
        if q[3] > 0:
            Q = [F(q[j] / q[3]) for j in range(3)]
            e = [F(Q[j] - P[j]) for j in range(3)]
            through = F(math.sqrt(F(e[0] * e[0] + e[1] * e[1] + e[2] * e[2])))
        g = F(min(max(F((through - k[7][0]) * k[7][1]), F(0)), F(1)) * k[6][3])
        seen = [F(refr[i] + (k[6][i] - refr[i]) * g) for i in range(3)]
        return out([F(seen[i] + (refl[i] * k[4][i] - seen[i]) * f) for i in range(3)] + [F(1)])
    c = [F(refr[i] + (refl[i] * k[4][i] - refr[i]) * f) for i in range(3)] + [F(1)]
    g = F(min(max(F((dist - k[7][0]) * k[7][1]), F(0)), F(1)) * k[6][3])
    for i in range(3):
        c[i] = F(c[i] + (k[6][i] - c[i]) * g)
    return out(c)


def surface_depth_px(x, y, W, H):
    return surface_px(x, y, W, H, surface_depth, True)


def normal_px(x, y, W, H):
    k = normal_block
    t = [F((x + 0.5) / W), F((y + 0.5) / H)]
    du, dv = F(1) / F(8), F(1) / F(8)
    h = lambda u, v: sample(heights, u, v, False)[0]
    n = [F(k[0][0] * F(h(F(t[0] - du), t[1]) - h(F(t[0] + du), t[1]))),
         F(k[0][0] * F(h(t[0], F(t[1] - dv)) - h(t[0], F(t[1] + dv)))), F(1)]
    ln = F(math.sqrt(F(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])))
    n = [F(e / ln) for e in n]
    return out([F(e * 0.5 + 0.5) for e in n] + [F(1)])


def haze_px(x, y, W, H):
    k = haze
    s = [F((x + 0.5) / W), F((y + 0.5) / H)]
    t = s
    b = F(0)
    d = sample_r32(depth, s[0], s[1])
    inp = [F(2 * s[0] - 1), F(1 - 2 * s[1]), d, F(1)]
    q = [F(inp[0] * k[22][j] + inp[1] * k[23][j] + inp[2] * k[24][j] + inp[3] * k[25][j]) for j in range(4)]
    if q[3] > 0:
        Q = [F(q[j] / q[3]) for j in range(3)]
        E = k[13]
        dx, dy, dz = F(Q[0] - E[0]), F(Q[1] - E[1]), F(Q[2] - E[2])
        dist = F(math.sqrt(F(dx * dx + dy * dy + dz * dz)))
        lo, full, to, hi, alt = k[0][2], k[0][3], k[1][0], k[1][1], Q[1]
        if k[0][0] <= dist <= k[0][1] and lo <= alt <= hi:
            b = F(1)
            if alt < full:
                b = F((alt - lo) / (full - lo)) if full > lo else F(1)
            elif alt > to:
                b = F((hi - alt) / (hi - to)) if hi > to else F(1)
    m = sample(noise, F(s[0] * k[2][3] + k[2][0]), F(s[1] * k[2][3] + k[2][1]), True)
    o = [F(2 * m[0] - 1 + k[3][0]), F(2 * m[1] - 1 + k[3][0])]
    strength = F(k[4][0] * F(1 - sample(heat, s[0], s[1], False)[0]))
    kb = F(strength * b)
    c = sample(source, F(t[0] + kb * o[0]), F(t[1] + kb * o[1]), False)
    return out([c[0], c[1], c[2], F(1)])


f32_rows(surface)
f32_rows(surface_depth)
f32_rows(normal_block)
f32_rows(haze)
f32_rows(blur)


def arr(name, ctype, values, per=8):
    lines = [f"const {ctype} {name}[] = {{"]
    for i in range(0, len(values), per):
        lines.append("    " + ", ".join(values[i:i + per]) + ",")
    lines.append("};")
    return "\n".join(lines)


def words_of(t):
    return ["0x%08Xu" % word(texel) for row in t for texel in row]


def floats(b):
    return ["%.9ef" % F(v) for row in b for v in row]


parts = ["// Written by water_stages_golden.py; do not edit."]
for name, t in (("kRefraction", refraction), ("kReflection", reflection), ("kDetail", detail), ("kDetail2", detail2),
                ("kRipple", ripple), ("kHeights", heights), ("kSource", source), ("kNoise", noise), ("kHeat", heat)):
    parts.append(arr(name, "uint32_t", words_of(t)))
parts.append(arr("kDepth", "float", floats(depth)))
parts.append(arr("kSurfaceBlock", "float", floats(surface)))
parts.append(arr("kSurfaceDepthBlock", "float", floats(surface_depth)))
parts.append(arr("kNormalBlock", "float", floats(normal_block)))
parts.append(arr("kHazeBlock", "float", floats(haze)))
parts.append(arr("kBlurBlock", "float", floats(blur)))
for stage, fn in (("Surface", surface_px), ("SurfaceDepth", surface_depth_px), ("Normal", normal_px),
                  ("Haze", haze_px), ("BlurAcross", lambda x, y, W, H: blur_px(x, y, W, H, False)),
                  ("BlurDown", lambda x, y, W, H: blur_px(x, y, W, H, True))):
    for W, H in SIZES:
        px = ["0x%08Xu" % fn(x, y, W, H) for y in range(H) for x in range(W)]
        parts.append(arr(f"k{stage}{W}x{H}", "uint32_t", px))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "water_stages_golden.inc"), "w") as f:
    f.write("\n".join(parts) + "\n")
