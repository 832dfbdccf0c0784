#!/usr/bin/env python3
"""The colour grade drawn over a small scene view: the picture of filled
rectangles, graded by
  - a matrix and a gamma faded to half by distance (mStartZ 10, mEndZ 20,
    the grade 15 away from the camera), without curves;
  - tone curves alone (red and blue bent, green the identity), through
    the 256 x 1 row the curves pass draws.
The pass reads the scene's colours decoded (its targets are sRGB) and
encodes what it writes; the row is stored as plain bytes.

Per pixel, channel j: v = (o.rgb, 1) x M column j; with the curves v =
row channel j at clamp(v, 0, 1), read bilinearly over the 256 texels with
clamped addressing; then max(0, v) ^ (1 / gamma_j), and the result is
o + (v - o) w. Alpha stays.

The row: texel i is the curve at i / 256, the texture coordinate at the
texel's centre of the line from u 0 to 1 drawn across the row half a
pixel up and left. The curve of eight keys (t_j, v_j):
v_0 at or below 0; at or above 1 the first key at time 1; otherwise the
Hermite segment between the keys around x, whose tangents come from the
neighbouring keys, clamped to 0..1.

Writes grade_picture_golden.inc beside this script.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 32, 18
BACKGROUND = 0xFF000000
RECTS = [(8, 4, 12, 14, 0xFFFFFFFF), (20, 2, 28, 8, 0xFFFF0000), (14, 12, 30, 16, 0xFF00FF00),
         (0, 0, 6, 18, 0xFF505050), (2, 10, 10, 16, 0xFFE8C890), (24, 9, 32, 18, 0xFF3060A0)]

MATRIX = [[0.9, 0.1, 0.05, 0.0], [0.2, 0.8, 0.0, 0.0], [0.0, 0.1, 0.7, 0.0], [0.05, 0.02, -0.03, 1.0]]
GAMMA = (1.8, 1.0, 0.7)
DISTANCE = 15.0
START_Z, END_Z = 10.0, 20.0

IDENTITY_CURVE = ([0, 1, 1, 1, 1, 1, 1, 1], [0, 1, 1, 1, 1, 1, 1, 1])
CURVE_R = ([0, 0.25, 0.5, 1, 1, 1, 1, 1], [0, 0.45, 0.7, 1, 1, 1, 1, 1])
CURVE_B = ([0, 0.5, 1, 1, 1, 1, 1, 1], [0.1, 0.3, 0.9, 1, 1, 1, 1, 1])


def f32(x):
    import struct
    return struct.unpack('f', struct.pack('f', x))[0]


def curve(keys, x):
    t, v = keys
    if not (x > 0):
        return v[0]
    if x >= 1:
        for j in range(8):
            if t[j] == 1:
                return v[j]
    i = next((j for j in range(8) if t[j] >= x), 8)
    if i == 0:
        return v[0]
    k = i - 1 if i < 8 else 0
    if k + 1 > 7:
        return v[0]
    D = t[k + 1] - t[k]
    s = v[k + 1] - v[k]
    e = s
    if k > 0 and t[k] - t[k - 1] != 0:
        B = t[k] - t[k - 1]
        e = (v[k + 1] - (v[k - 1] + (1 - D / B) * (v[k] - v[k - 1]))) / 2
    d = s
    if t[k + 1] != 1 and k + 2 < 8 and t[k + 2] - t[k + 1] != 0:
        A = t[k + 2] - t[k + 1]
        d = (D / A * (v[k + 2] - v[k + 1]) + s) / 2
    q = (x - t[k]) / D if D != 0 else 0.0
    c = (2 * v[k] - 2 * v[k + 1] + d + e) * q ** 3 + (3 * v[k + 1] - 2 * e - 3 * v[k] - d) * q ** 2 + e * q + v[k]
    return min(max(c, 0.0), 1.0) if math.isfinite(c) else 0.0


def cfloat(v):
    t = '%.9g' % v
    if not any(c in t for c in '.en'):
        t += '.0'
    return t + 'f'


def byte(v):
    return int(math.floor(min(max(v, 0.0), 1.0) * 255.0 + 0.5))


def channels(word):
    return [(word >> 16 & 255) / 255.0, (word >> 8 & 255) / 255.0, (word & 255) / 255.0, (word >> 24 & 255) / 255.0]


def to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(c):
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1.0 / 2.4) - 0.055


def picture():
    img = [BACKGROUND] * (W * H)
    for l, t, r, b, c in RECTS:
        for y in range(t, b):
            for x in range(l, r):
                img[y * W + x] = c
    return img


def row_of(curves):
    row = []
    for i in range(256):
        x = f32(i / 256)
        row.append([byte(curve(c, x)) / 255.0 for c in curves])
    return row


def row_sample(row, u, j):
    x = u * 256 - 0.5
    i = math.floor(x)
    f = x - i
    at = lambda k: row[min(max(k, 0), 255)][j]
    return at(i) + (at(i + 1) - at(i)) * f


def grade(img, m, gamma, weight, row):
    out = []
    for word in img:
        o = channels(word)
        lo = [to_linear(c) for c in o[:3]]
        res = []
        for j in range(3):
            v = lo[0] * m[0][j] + lo[1] * m[1][j] + lo[2] * m[2][j] + m[3][j]
            if row is not None:
                v = row_sample(row, min(max(v, 0.0), 1.0), j)
            v = max(v, 0.0) ** (1.0 / gamma[j])
            res.append(to_srgb(min(max(lo[j] + (v - lo[j]) * weight, 0.0), 1.0)))
        out.append(byte(o[3]) << 24 | byte(res[0]) << 16 | byte(res[1]) << 8 | byte(res[2]))
    return out


def main():
    img = picture()
    weight = (END_Z - DISTANCE) / (END_Z - START_Z)
    faded = grade(img, MATRIX, GAMMA, weight, None)
    ident = [[1 if i == j else 0 for j in range(4)] for i in range(4)]
    row = row_of([CURVE_R, IDENTITY_CURVE, CURVE_B])
    curved = grade(img, ident, (1, 1, 1), 1.0, row)
    out = ["// Written by grade_picture_golden.py; do not edit."]
    out.append("constexpr uint32_t kGradePicW = %d, kGradePicH = %d;" % (W, H))
    out.append("constexpr uint32_t kGradePicBackground = 0x%08Xu;" % BACKGROUND)
    out.append("const uint32_t kGradePicRects[][5] = {%s};" % ", ".join("{%d, %d, %d, %d, 0x%08Xu}" % r for r in RECTS))
    out.append("const float kGradePicMatrix[16] = {%s};" % ", ".join(cfloat(v) for r in MATRIX for v in r))
    out.append("const float kGradePicGamma[3] = {%s};" % ", ".join(cfloat(v) for v in GAMMA))
    out.append("constexpr float kGradePicDistance = %s, kGradePicStartZ = %s, kGradePicEndZ = %s;" % (
        cfloat(DISTANCE), cfloat(START_Z), cfloat(END_Z)))
    for name, (t, v) in (("kGradePicCurveR", CURVE_R), ("kGradePicCurveB", CURVE_B)):
        out.append("const hermitecurve %s = {{%s}, {%s}};" % (name, ", ".join(cfloat(x) for x in t),
                                                              ", ".join(cfloat(x) for x in v)))
    out.append("const uint32_t kGradePicRow[256] = {%s};" % ", ".join(
        "0x%08Xu" % (0xFF << 24 | byte(r) << 16 | byte(g) << 8 | byte(b)) for r, g, b in row))
    for name, px in (("kGradePicFaded", faded), ("kGradePicCurved", curved)):
        out.append("const uint32_t %s[] = {" % name)
        for y in range(H):
            out.append("    " + ", ".join("0x%08Xu" % px[y * W + x] for x in range(W)) + ",")
        out.append("};")
    with open(os.path.join(HERE, "grade_picture_golden.inc"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
