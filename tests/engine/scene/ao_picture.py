#!/usr/bin/env python3
"""The ambient occlusion over a small view, from the stages' description.

A 32 x 16 view with a depth picture (a far wall, a near box, a strip of
sky; or a flat ground seen from above at a slant, with a box standing on
it), a perspective camera (near 1, far 11, x and y scales 1), and the
filter's chain: linear depth (same size or the nearer of two by two),
normals from the depth differences, the occlusion over the kernel, the
dispersion table, the two blur directions, and the composite of both
scales into one channel of the ambient mask. Every 8-bit target rounds to
the nearest 1/255; float targets keep float32.

Writes ao_picture.inc beside this script.
"""
import math
import os
import struct

W, H = 32, 16
NEAR, FAR = 1.0, 11.0
FAR_Z = 3.4e38


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def grid(h, w, v=0.0):
    return [[v] * w for _ in range(h)]


def wall_picture():
    # 24-bit depths; the byte D of each channel is the depth D / 255.
    d = grid(H, W, 230)                               # the wall
    for y in range(H):
        for x in range(W):
            if y < 3:
                d[y][x] = 255                         # the sky
            elif 5 <= y < 12 and 10 <= x < 21:
                d[y][x] = 128                         # the box
            elif y >= 8 and 25 <= x < 29:
                d[y][x] = 170                         # a post
    return [[v * 0x010101 for v in r] for r in d]


GROUND_PITCH, GROUND_HEIGHT = math.radians(50), 1.5
BOX_AHEAD, BOX_TOP, BOX_X = 1.6, 0.5, (12, 20)


def depth_of_z(z):
    # The depth byte pattern of view depth z (the inverse of lin), 24 bits.
    if not z < FAR:
        return 0xFFFFFF
    a = P[2][2]
    return min(0xFFFFFF, int(round((a - NEAR * a / z) * 0xFFFFFF)))


def ground_picture():
    # The ground through the eye's rays (u, v, 1), the eye GROUND_HEIGHT
    # above it and looking down by GROUND_PITCH (it fills the view); the
    # box's face stands upright BOX_AHEAD ahead of the eye over columns
    # BOX_X, BOX_TOP high.
    c, s = math.cos(GROUND_PITCH), math.sin(GROUND_PITCH)
    d = grid(H, W, 0xFFFFFF)
    for y in range(H):
        v = 1 - 2 * (y + 0.5) / H
        down = s - v * c
        z = GROUND_HEIGHT / down if down > 0 else FAR_Z
        for x in range(W):
            zz = z
            if BOX_X[0] <= x < BOX_X[1]:
                # The ray's view depth where it reaches the face, and its height there.
                t = BOX_AHEAD / (c + v * s)
                above = GROUND_HEIGHT - t * down
                if 0 <= above <= BOX_TOP and t < z:
                    zz = t
            d[y][x] = depth_of_z(zz)
    return d


PICTURES = [wall_picture, ground_picture]


def proj():
    a = FAR / (FAR - NEAR)
    return [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, a, 1], [0, 0, -NEAR * a, 0]]


P = proj()


def lin(d):
    # (0, 0, d, 1) through the inverse projection: z = n a / (a - d).
    a = P[2][2]
    if not a - d > 0:
        return FAR_Z
    return f32(abs(NEAR * a / (a - d)))  # the distance along the view axis


def q8(v):
    return math.floor(min(max(v, 0.0), 1.0) * 255.0 + 0.5) / 255.0


def kernel(n):
    k = grid(32, 4)
    for i in range(n):
        t = f32(i) / f32(n)
        e = (60 * t + 30) * f32(0.017453292)
        a = f32(15.707964) * t
        k[i] = [math.cos(a) * math.cos(e), math.sin(e), math.sin(a) * math.cos(e), 1]
    return k


def texel(m, i, j):
    h, w = len(m), len(m[0])
    return m[min(max(j, 0), h - 1)][min(max(i, 0), w - 1)]


def linear_full(d):
    return [[lin(f32(d[y][x] / 16777215.0)) for x in range(W)] for y in range(H)]


def reduce(m):
    h, w = len(m) // 2, len(m[0]) // 2
    out = grid(h, w)
    for y in range(h):
        for x in range(w):
            out[y][x] = min(texel(m, 2 * x + i, 2 * y + j) for i in (0, 1) for j in (0, 1))
    return out


def normals(L, ex, ey):
    h, w = len(L), len(L[0])
    out = [[None] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            l = float(texel(L, x, y))
            gx = (float(texel(L, x + 1, y)) - float(texel(L, x - 1, y))) * 0.5
            gy = (float(texel(L, x, y + 1)) - float(texel(L, x, y - 1))) * 0.5
            n = [-gx / (ex * l), gy / (ey * l), 1.0]
            ln = math.sqrt(n[0] ** 2 + n[1] ** 2 + 1.0)
            n = [0.0, 0.0, 1.0] if not math.isfinite(ln) else [c / ln for c in n]
            out[y][x] = [q8(c * 0.5 + 0.5) for c in n] + [1.0]
    return out


def occlusion(L, N, f, radius, falloff, view_w, view_h):
    h, w = len(L), len(L[0])
    tx = 1.0  # (1, 1, 0, 1) through the inverse projection: 1 / P00
    ex, ey = 2 * tx / view_w, 2 * tx / view_h
    reach = f["max_radius"] / ex
    rect = ((0 + 1) / w, (0 + 1) / h, (view_w - 1) / w, (view_h - 1) / h)
    k = kernel(f["n"])
    out = grid(h, w)
    def slope(x, y, dx, dy):
        # One-sided where a neighbour is the sky or off the map.
        l = float(L[y][x])
        a, b = float(texel(L, x - dx, y - dy)), float(texel(L, x + dx, y + dy))
        inside = lambda i, j: 0 <= i < w and 0 <= j < h
        na = a < 3.4e38 and inside(x - dx, y - dy)
        nb = b < 3.4e38 and inside(x + dx, y + dy)
        return (b - a) * 0.5 if na and nb else b - l if nb else l - a if na else 0.0

    for y in range(h):
        for x in range(w):
            tu, tv = (x + 0.5) / w, (y + 0.5) / h
            l = float(L[y][x])
            if not l < 3.4e38:
                continue
            # The tangent plane from the depth's differences (not the 8-bit normals).
            gx, gy = slope(x, y, 1, 0), slope(x, y, 0, 1)
            R = min(radius / abs(ex * l), abs(reach))
            if not math.isfinite(R) or R < 0:
                R = 0.0
            s = 0.0
            for i in range(f["n"]):
                ox, oy = k[i][0] * R, k[i][2] * R
                qu = min(max(tu + ox / w, rect[0]), rect[2])
                qv = min(max(tv + oy / h, rect[1]), rect[3])
                qi, qj = math.floor(qu * w), math.floor(qv * h)
                p = l + gx * (qi - x) + gy * (qj - y)
                hh = (p - float(texel(L, qi, qj))) / radius
                if not hh > 0:
                    continue
                a = min(max(hh / falloff, 0.0), 1.0)
                if hh > 1:
                    a *= max(0.0, 1 - (hh - 1) * f["decay"])
                s += a
            out[y][x] = q8(min(max(s / f["n"], 0.0), 1.0))
    return out


def table(sigma):
    t = [0.0] * 256
    for i in range(256):
        u = (i + 0.5) / 256 * sigma
        t[i] = q8(math.exp(-u * u / 2)) if sigma > 0 else 1.0
    return t


def gauss(taps, size, sigma):
    k0 = -(taps // 2)
    ks = [k0 + i for i in range(taps)]
    w = [math.exp(-k * k / (2 * sigma * sigma)) for k in ks]
    s = sum(w)
    return ks, [v / s for v in w]


def blur(m, f, vertical, tab):
    h, w = len(m), len(m[0])
    ks, ws = gauss(f["taps"], h if vertical else w, f["sigma"])
    out = grid(h, w)
    for y in range(h):
        for x in range(w):
            c0 = m[y][x]
            acc, tot = 0.0, 0.0
            for k, wk in zip(ks, ws):
                s = texel(m, x, y + k) if vertical else texel(m, x + k, y)
                if tab is not None:
                    wk = wk * tab[min(math.floor(abs(s - c0) * 256), 255)]
                acc += wk * s
                tot += wk
            v = acc / tot if tab is None or tot > 0 else c0
            out[y][x] = q8(v)
    return out


def bilinear(m, u, v):
    h, w = len(m), len(m[0])
    x, y = u * w - 0.5, v * h - 0.5
    x0, y0 = math.floor(x), math.floor(y)
    fx, fy = x - x0, y - y0
    a = texel(m, x0, y0) + (texel(m, x0 + 1, y0) - texel(m, x0, y0)) * fx
    b = texel(m, x0, y0 + 1) + (texel(m, x0 + 1, y0 + 1) - texel(m, x0, y0 + 1)) * fx
    return a + (b - a) * fy


def run(f):
    d = PICTURES[f["picture"]]()
    res = f["resolution"]
    ld, gd = {0: (1, 1), 3: (2, 4)}[res]
    tab = table(f["dispersion"]) if f["dispersion"] > 0 else None
    full = linear_full(d)
    Ll = full if ld == 1 else reduce(full)
    Nl = normals(Ll, 2.0 / (W // ld), 2.0 / (H // ld))
    occ_l = occlusion(Ll, Nl, f, f["local_radius"], 1.0, W // ld, H // ld)
    occ_l = blur(blur(occ_l, f, False, tab), f, True, tab)
    if res == 0:
        Lg, Ng = Ll, Nl
    else:
        Lg = reduce(Ll)
        Ng = normals(Lg, 2.0 / (W // gd), 2.0 / (H // gd))
    occ_g = occlusion(Lg, Ng, f, f["global_radius"], 1.0, W // gd, H // gd)
    occ_g = blur(blur(occ_g, f, False, tab), f, True, tab)
    mask = grid(H, W)
    for y in range(H):
        for x in range(W):
            if d[y][x] >= 0xFFFFFF:
                continue
            u, v = (x + 0.5) / W, (y + 0.5) / H
            a, b = bilinear(occ_l, u, v), bilinear(occ_g, u, v)
            mask[y][x] = q8(min(max((1 - (1 - a) * (1 - b)) * f["intensity"], 0), 1))
    g = f["group"]
    shift = [16, 8, 0, 24][g]
    return [int(round(mask[y][x] * 255)) << shift for y in range(H) for x in range(W)]


CASES = [
    dict(name="mode 3, the table, group 0", picture=0, resolution=3, group=0, dispersion=5.0, taps=5, sigma=2.0,
         n=8, local_radius=4.0, global_radius=8.0, max_radius=0.5, decay=2.0, intensity=1.0),
    dict(name="mode 0, seven taps, group 1", picture=0, resolution=0, group=1, dispersion=3.0, taps=7, sigma=1.5,
         n=16, local_radius=3.0, global_radius=6.0, max_radius=0.3, decay=1.0, intensity=0.8),
    dict(name="mode 3, no table, group 2", picture=0, resolution=3, group=2, dispersion=0.0, taps=5, sigma=2.0,
         n=8, local_radius=4.0, global_radius=8.0, max_radius=0.5, decay=2.0, intensity=1.0),
    # The ground alone shades nothing; the box darkens the ground at its foot.
    # (The reach is the maximum everywhere, so that no sample falls on a texel's edge.)
    dict(name="a box on the ground, mode 0", picture=1, resolution=0, group=0, dispersion=0.0, taps=3, sigma=1.0,
         n=8, local_radius=1.5, global_radius=3.0, max_radius=0.15, decay=1.0, intensity=2.5),
    dict(name="a box on the ground, mode 3", picture=1, resolution=3, group=0, dispersion=5.0, taps=3, sigma=1.0,
         n=8, local_radius=0.5, global_radius=1.0, max_radius=0.5, decay=1.0, intensity=1.0),
]


def fl(v):
    t = "%.9g" % v
    return (t if "." in t or "e" in t else t + ".0") + "f"


def main():
    out = ["// Written by ao_picture.py; do not edit.",
           "constexpr uint32_t kAoPicW = %d, kAoPicH = %d;" % (W, H),
           "constexpr float kAoPicProj[16] = {%s};" % ", ".join(fl(v) for r in P for v in r),
           "constexpr uint32_t kAoPicDepth[%d][%d] = {%s};" % (
               len(PICTURES), W * H,
               ", ".join("{%s}" % ", ".join("0x%06xu" % v for r in pic() for v in r) for pic in PICTURES)),
           # The ground picture's linear depth (mode 0, the first step): the
           # whole 24 bits read, not a byte of them.
           "constexpr float kAoPicGroundLinear[%d] = {%s};" % (
               W * H, ", ".join(fl(v) for r in linear_full(ground_picture()) for v in r)),
           "struct AoPicCase { const char* name; uint32_t picture, resolution, group; float dispersion; uint32_t taps;",
           "    float sigma; uint32_t n; float localRadius, globalRadius, maxRadius, decay, intensity;",
           "    uint32_t mask[%d]; };" % (W * H), "const AoPicCase kAoPicCases[] = {"]
    for c in CASES:
        m = run(c)
        out.append('    {"%s", %du, %du, %du, %s, %du, %s, %du, %s, %s, %s, %s, %s, {%s}},' % (
            c["name"], c["picture"], c["resolution"], c["group"], fl(c["dispersion"]), c["taps"], fl(c["sigma"]), c["n"],
            fl(c["local_radius"]), fl(c["global_radius"]), fl(c["max_radius"]), fl(c["decay"]), fl(c["intensity"]),
            ", ".join("0x%08xu" % v for v in m)))
    out.append("};")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ao_picture.inc"), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
