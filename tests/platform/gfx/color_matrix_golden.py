#!/usr/bin/env python3
"""Golden pictures of the colour-matrix filter stage, from its formula alone:
o = the source texel, v = (o.rgb, 1) x M per channel, max(0, v) raised to
the reciprocal gamma, then mixed with o by the weight; alpha is the
source's. Pictures of 1 x 1, 7 x 5 and 64 x 36 (8-bit ARGB words) for a
warm grade with gamma, an inversion and a hue turn whose negative results
the max clips, at weights 0.6, 1 and 0. With the lookup option the
matrix result, clamped to 0..1, reads its channel of a 256 x 1 row
(bilinear, clamped addressing) before the gamma.

Writes color_matrix_golden.inc beside this script.

    python3 color_matrix_golden.py
"""
import math
import os


def lcg(seed):
    x = seed
    while True:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        yield x


def picture(w, h, seed):
    g = lcg(seed)
    return [next(g) >> 7 & 0xFFFFFFFF for _ in range(w * h)]


def channels(word):
    return [(word >> 16 & 255) / 255.0, (word >> 8 & 255) / 255.0, (word & 255) / 255.0, (word >> 24 & 255) / 255.0]


def byte(v):
    return int(math.floor(min(max(v, 0.0), 1.0) * 255.0 + 0.5))


def row_texels():
    """Three curves in one row: red a square root, green inverted, blue a smoothstep."""
    words = []
    for i in range(256):
        x = i / 255.0
        r, g, b = math.sqrt(x), 1.0 - x, x * x * (3 - 2 * x)
        words.append(0xFF << 24 | byte(r) << 16 | byte(g) << 8 | byte(b))
    return words


def row_sample(row, u, j):
    x = u * 256 - 0.5
    i = math.floor(x)
    f = x - i
    at = lambda k: channels(row[min(max(k, 0), 255)])[j]
    return at(i) + (at(i + 1) - at(i)) * f


def stage(word, m, gamma, weight, row=None):
    o = channels(word)
    out = []
    for j in range(3):
        v = o[0] * m[0][j] + o[1] * m[1][j] + o[2] * m[2][j] + m[3][j]
        if row is not None:
            v = row_sample(row, min(max(v, 0.0), 1.0), j)
        v = max(v, 0.0) ** gamma[j]
        out.append(o[j] + (v - o[j]) * weight)
    return byte(o[3]) << 24 | byte(out[0]) << 16 | byte(out[1]) << 8 | byte(out[2])


def hue(turn):
    ang = 2 * math.pi * turn - math.pi
    k = 1 / math.sqrt(3)
    c, s = math.cos(ang), math.sin(ang)
    m = [[0.0] * 4 for _ in range(4)]
    for i in range(3):
        v = [1.0 if j == i else 0.0 for j in range(3)]
        cross = [k * (v[2] - v[1]), k * (v[0] - v[2]), k * (v[1] - v[0])]
        for j in range(3):
            m[i][j] = v[j] * c + cross[j] * s + k * k * (1 - c)
    m[3][3] = 1.0
    return m


ROW = row_texels()
GRADES = [
    ('curved', [[1.2, 0, 0, 0], [0, 0.9, 0, 0], [0, 0, 1.0, 0], [-0.05, 0.05, 0, 1]], (1.0, 1 / 1.5, 1.0), 0.8, ROW),
    ('curved_over', [[2.0, 0, 0, 0], [0, 2.0, 0, 0], [0, 0, -1.0, 0], [0, -0.5, 1.2, 1]], (1.0, 1.0, 1.0), 1.0, ROW),
    ('warm', [[1.1, 0.05, 0.0, 0], [0.1, 0.95, 0.02, 0], [0.0, 0.03, 0.8, 0], [0.05, 0.0, -0.04, 1]],
     (1 / 2.2, 1 / 1.8, 1.0), 0.6, None),
    ('invert', [[-1, 0, 0, 0], [0, -1, 0, 0], [0, 0, -1, 0], [1, 1, 1, 1]], (1.0, 1.0, 1.0), 1.0, None),
    ('hue', hue(0.75), (2.0, 0.5, 1.0), 1.0, None),
    ('off', hue(0.3), (3.0, 3.0, 3.0), 0.0, None),
]
SIZES = [(1, 1), (7, 5), (64, 36)]


def cfloat(v):
    t = '%.9g' % v
    if not any(c in t for c in '.en'):
        t += '.0'
    return t + 'f'


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'color_matrix_golden.inc'), 'w') as out:
        out.write('// Written by color_matrix_golden.py; do not edit.\n')
        cases = []
        out.write('const uint32_t kCmRow[256] = {%s};\n' % ', '.join('0x%08Xu' % v for v in ROW))
        for gi, (name, m, gamma, weight, row) in enumerate(GRADES):
            for (w, h) in SIZES:
                tag = '%s_%dx%d' % (name, w, h)
                src = picture(w, h, 17 + 31 * (gi - 2) + w * h)
                res = [stage(p, m, gamma, weight, row) for p in src]
                for nm, px in (('Src', src), ('Out', res)):
                    out.write('const uint32_t kCm%s_%s[] = {%s};\n' % (nm, tag, ', '.join('0x%08Xu' % v for v in px)))
                block = [r[:] for r in m] + [list(gamma) + [0.0], [1.0, 1.0, 1.0, weight]]
                out.write('const float kCmBlock_%s[6][4] = {%s};\n' % (
                    tag, ', '.join('{%s}' % ', '.join(cfloat(v) for v in r) for r in block)))
                cases.append((tag, w, h, row is not None))
        out.write('const ColorMatrixCase kColorMatrixCases[] = {\n')
        for tag, w, h, row in cases:
            out.write('    {"%s", %d, %d, kCmSrc_%s, kCmOut_%s, kCmBlock_%s, %s},\n' % (
                tag, w, h, tag, tag, tag, 'kCmRow' if row else 'nullptr'))
        out.write('};\n')


if __name__ == '__main__':
    main()
