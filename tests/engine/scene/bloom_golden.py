#!/usr/bin/env python3
"""The bloom filter, from its description, in double precision.

Weights: for level L, s = 2^(3-L); x_i = i s / 4 and w_i = exp(-x_i^2 / D)
for i = 0..7, divided by w_0 + 2 (w_1 + ... + w_7). A dispersion D of 0 or
below gives the centre tap alone. Rectangles: Q = the viewport with every
coordinate divided by 4 (towards zero), Q_i = Q shifted right by i bits.

The picture: a 64 x 32 screen and viewport, so the levels are 16 x 8,
8 x 4, 4 x 2 and 2 x 1 and each Q_i fills its target. The quarter copy
(16 x 8, plain bytes) holds a bright spot. The device converts colour, so
the levels are sRGB targets: colour is stored as the nearest encoded byte
and read back decoded, alpha stored plain; textures are read bilinearly
(each texel decoded first) with clamped
addressing, a target pixel's centre at ((x + 0.5) / w_target) of the source.
  - extraction: max(0, c - threshold) x colour, alpha 0;
  - 2:1 reductions: the bilinear read between four texels (their mean);
  - blur, per level from 3 to 0, across then down: w_0 c + sum w_k (c(+k) +
    c(-k)) with k texels of that level; level 0 with the cone filter uses
    the triangle weights (8 - k) / 64 instead;
  - level 0 += levels 1, 2 and 3 read at level 0's pixel centres: that
    add blends the sum encoded over level 0's stored bytes;
  - the composite adds level 0, read bilinearly over the 64 x 32 screen,
    onto the picture: its program's target is sRGB, and the device blends
    such a program's colour encoded over the stored bytes, so stored =
    dst + srgb(add) (clamped).

Writes bloom_golden.inc beside this script.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 64, 32
BACKGROUND = 0xFF202020
RECTS = [(32, 0, 64, 32, 0xFF405080)]
QW, QH = W // 4, H // 4
SPOTS = {(5, 3): (255, 255, 255), (6, 3): (255, 200, 100), (5, 4): (230, 230, 230), (12, 5): (100, 100, 100),
         (13, 2): (40, 250, 250)}
THRESHOLD = 0.5
COLOR = (1.0, 0.8, 0.6)
VIEWPORTS = [(0, 0, 1280, 720), (0, 0, 7, 5), (3, 5, 640, 360)]
DISPERSIONS = [8.0, 1e-3, 1.0, 1e3, 0.0, -2.0]


def weights(level, d):
    if not (d > 0) or math.isinf(d):
        return [1.0] + [0.0] * 7
    s = 2.0 ** (3 - level)
    w = [math.exp(-(i * s * 0.25) ** 2 / d) for i in range(8)]
    total = w[0] + 2 * sum(w[1:])
    return [v / total for v in w]


def level_rect(v, i):
    q = [int(c / 4) for c in v]
    return [c >> i for c in q]


def byte(v):
    return int(math.floor(min(max(v, 0.0), 1.0) * 255.0 + 0.5))


def srgb_byte(v):
    return int(math.floor(to_srgb(min(max(v, 0.0), 1.0)) * 255.0 + 0.5))


def quant(img):
    """A level target: the sRGB code, so colour is stored encoded and read
    back decoded; alpha is stored as it is."""
    return [[[to_linear(srgb_byte(c) / 255.0) for c in px[:3]] + [byte(px[3]) / 255.0] for px in row] for row in img]


def at(img, x, y):
    h, w = len(img), len(img[0])
    return img[min(max(y, 0), h - 1)][min(max(x, 0), w - 1)]


def bilinear(img, u, v):
    h, w = len(img), len(img[0])
    x, y = u * w - 0.5, v * h - 0.5
    i, j = math.floor(x), math.floor(y)
    fx, fy = x - i, y - j
    out = []
    for ch in range(4):
        a = at(img, i, j)[ch] + (at(img, i + 1, j)[ch] - at(img, i, j)[ch]) * fx
        b = at(img, i, j + 1)[ch] + (at(img, i + 1, j + 1)[ch] - at(img, i, j + 1)[ch]) * fx
        out.append(a + (b - a) * fy)
    return out


def resample(src, w, h):
    return [[bilinear(src, (x + 0.5) / w, (y + 0.5) / h) for x in range(w)] for y in range(h)]


def blur(img, w, dx, dy):
    h, wd = len(img), len(img[0])
    out = []
    for y in range(h):
        row = []
        for x in range(wd):
            c = [w[0] * v for v in img[y][x]]
            for k in range(1, 8):
                p, q = at(img, x + k * dx, y + k * dy), at(img, x - k * dx, y - k * dy)
                for ch in range(4):
                    c[ch] += w[k] * (p[ch] + q[ch])
            row.append(c)
        out.append(row)
    return out


def quarter():
    img = [[[0.0, 0.0, 0.0, 1.0] for _ in range(QW)] for _ in range(QH)]
    for (x, y), rgb in SPOTS.items():
        img[y][x] = [c / 255.0 for c in rgb] + [1.0]
    return img


def chain(dispersion, cone):
    q = quarter()
    lv = [quant([[[max(0.0, px[c] - THRESHOLD) * COLOR[c] for c in range(3)] + [0.0] for px in row] for row in q])]
    for i in range(1, 4):
        lv.append(quant(resample(lv[i - 1], QW >> i, QH >> i)))
    for L in (3, 2, 1, 0):
        w = [(8 - k) / 64.0 for k in range(8)] if L == 0 and cone else weights(L, dispersion)
        g = quant(blur(lv[L], w, 1, 0))
        lv[L] = quant(blur(g, w, 0, 1))
    add = [resample(lv[i], QW, QH) for i in (1, 2, 3)]
    # The add onto the sRGB level blends the sum encoded over the stored bytes.
    out = []
    for y in range(QH):
        row = []
        for x in range(QW):
            s = [min(sum(a[y][x][c] for a in add), 1.0) for c in range(4)]
            stored = [byte(to_srgb(lv[0][y][x][c])) / 255.0 for c in range(3)] + [lv[0][y][x][3]]
            rgb = [to_linear(byte(min(stored[c] + to_srgb(s[c]), 1.0)) / 255.0) for c in range(3)]
            row.append(rgb + [byte(min(stored[3] + s[3], 1.0)) / 255.0])
        out.append(row)
    return out


def to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(c):
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1.0 / 2.4) - 0.055


def word(px):
    return byte(px[3]) << 24 | byte(px[0]) << 16 | byte(px[1]) << 8 | byte(px[2])


def level_word(px):
    """A level's texel as stored: its colour encoded."""
    return byte(px[3]) << 24 | srgb_byte(px[0]) << 16 | srgb_byte(px[1]) << 8 | srgb_byte(px[2])


def composite(level0):
    pic = [BACKGROUND] * (W * H)
    for l, t, r, b, c in RECTS:
        for y in range(t, b):
            for x in range(l, r):
                pic[y * W + x] = c
    up = resample(level0, W, H)
    out = []
    for y in range(H):
        for x in range(W):
            d = pic[y * W + x]
            dst = [(d >> 16 & 255) / 255.0, (d >> 8 & 255) / 255.0, (d & 255) / 255.0]
            rgb = [min(dst[c] + to_srgb(min(up[y][x][c], 1.0)), 1.0) for c in range(3)]
            out.append(word(rgb + [(d >> 24) / 255.0 + up[y][x][3]]))
    return out


def cfloat(v):
    if abs(v) < 1e-37:   # below the floats' normal range: the test's tolerance covers it
        v = 0.0
    t = '%.9g' % v
    if not any(c in t for c in '.en'):
        t += '.0'
    return t + 'f'


def main():
    out = ["// Written by bloom_golden.py; do not edit."]
    out.append("const float kBloomDispersions[] = {%s};" % ", ".join(cfloat(d) for d in DISPERSIONS))
    out.append("const float kBloomWeights[][4][8] = {")
    for d in DISPERSIONS:
        out.append("    {%s}," % ", ".join("{%s}" % ", ".join(cfloat(v) for v in weights(L, d)) for L in range(4)))
    out.append("};")
    out.append("const int32_t kBloomViewports[][4] = {%s};" % ", ".join("{%d, %d, %d, %d}" % v for v in VIEWPORTS))
    out.append("const int32_t kBloomRects[][4][4] = {")
    for v in VIEWPORTS:
        out.append("    {%s}," % ", ".join("{%d, %d, %d, %d}" % tuple(level_rect(v, i)) for i in range(4)))
    out.append("};")
    out.append("constexpr uint32_t kBloomPicW = %d, kBloomPicH = %d, kBloomPicBackground = 0x%08Xu;" % (W, H, BACKGROUND))
    out.append("const uint32_t kBloomPicRects[][5] = {%s};" % ", ".join("{%d, %d, %d, %d, 0x%08Xu}" % r for r in RECTS))
    out.append("constexpr float kBloomPicThreshold = %s;" % cfloat(THRESHOLD))
    out.append("const float kBloomPicColor[3] = {%s};" % ", ".join(cfloat(c) for c in COLOR))
    q = quarter()
    out.append("const uint32_t kBloomPicQuarter[] = {%s};" % ", ".join("0x%08Xu" % word(px) for row in q for px in row))
    for name, disp, cone in (("Cone", 8.0, True), ("Gauss", 8.0, False), ("Narrow", 0.5, False)):
        lv0 = chain(disp, cone)
        out.append("constexpr float kBloomPic%sDispersion = %s;" % (name, cfloat(disp)))
        out.append("const uint32_t kBloomPic%sLevel0[] = {%s};" % (name, ", ".join("0x%08Xu" % level_word(px) for row in lv0 for px in row)))
        shot = composite(lv0)
        out.append("const uint32_t kBloomPic%sShot[] = {" % name)
        for y in range(H):
            out.append("    " + ", ".join("0x%08Xu" % shot[y * W + x] for x in range(W)) + ",")
        out.append("};")
    with open(os.path.join(HERE, "bloom_golden.inc"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
