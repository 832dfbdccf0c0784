#!/usr/bin/env python3
"""Golden values of the colour grade's correctors, from their description
alone: the 4 x 4 matrix of every corrector type (row vectors, c x M, offsets
in the fourth row) at neutral and two other factor sets, factors across
scales, equal levels points, folds of correctors left to right, and the
distance fade. Luma types are A x T x B in 32-bit floats. The hue rotation
is worked out here by Rodrigues' formula, not from a quaternion.

Writes color_correct_golden.inc beside this script.

    python3 color_correct_golden.py
"""
import math
import os
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


W = [f32(0.29891), f32(0.58661), f32(0.11448)]
A = [[0.29891, -0.16874, 0.5, 0], [0.58661, -0.33126, -0.41869, 0], [0.11448, 0.5, -0.08131, 0], [0, 0, 0, 1]]
B = [[1, 1, 1, 0], [0, -0.34414, 1.772, 0], [1.402, -0.71414, 0, 0], [0, 0, 0, 1]]
A = [[f32(v) for v in r] for r in A]
B = [[f32(v) for v in r] for r in B]
SEPIA = [f32(0.941176), f32(0.784314), f32(0.568627)]
WARM = [f32(0.156863), 0.0, f32(-0.078431)]


def ident():
    return [[1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]


def mul(a, b):
    out = [[0.0] * 4 for _ in range(4)]
    for i in range(4):
        for j in range(4):
            s = 0.0
            for k in range(4):
                s = f32(s + f32(a[i][k] * b[k][j]))
            out[i][j] = s
    return out


def channels(a, b):
    """Per channel c' = a_c c + b_c."""
    m = ident()
    for c in range(3):
        m[c][c] = f32(a[c])
        m[3][c] = f32(b[c])
    return m


def luma(a, b):
    t = ident()
    t[0][0] = f32(a)
    t[3][0] = f32(b)
    return mul(mul(A, t), B)


def hue(fx):
    ang = 2 * math.pi * fx - math.pi
    k = [1 / math.sqrt(3)] * 3
    c, s = math.cos(ang), math.sin(ang)
    m = ident()
    for i in range(3):        # the image of basis vector i is row i
        v = [1.0 if j == i else 0.0 for j in range(3)]
        kv = sum(k[j] * v[j] for j in range(3))
        cross = [k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]]
        for j in range(3):
            m[i][j] = f32(v[j] * c + cross[j] * s + k[j] * kv * (1 - c))
    return m


def bright(f):
    return (2 * f, 0.0) if f <= 0.5 else (2 - 2 * f, 2 * f - 1)


def levels_in(f, g):
    if g - f == 0:
        return None
    return (1 / (g - f), -f / (g - f))


def corrector(t, f, g):
    f = [f32(v) for v in f]
    g = [f32(v) for v in g]
    m = ident()
    s = 2 * f[0]
    if t == 1:
        return hue(f[0])
    if t == 2:
        return channels([2 * x for x in f], [0.5 - x for x in f])
    if t == 3:
        return luma(2 * f[0], 0.5 - f[0])
    if t == 4:
        for i in range(3):
            si = 2 * f[i]
            for j in range(3):
                m[i][j] = f32((1 - si) * f32(0.33333) + (si if i == j else 0))
        return m
    if t in (5, 14, 15):
        for i in range(3):
            for j in range(3):
                tint = SEPIA[j] if t == 14 else 1.0
                m[i][j] = f32(W[i] * (1 - s) * tint + (s if i == j else 0))
        if t == 15:
            for c in range(3):
                m[3][c] = f32((1 - s) * WARM[c])
        return m
    if t == 6:
        ab = [bright(x) for x in f]
        return channels([x[0] for x in ab], [x[1] for x in ab])
    if t == 7:
        return luma(*bright(f[0]))
    if t == 8:
        return channels(f, [0, 0, 0])
    if t == 9:
        return luma(f[0], 0)
    if t == 10:
        for c in range(3):
            ab = levels_in(f[c], g[c])
            if ab:           # equal points: the channel is left alone
                m[c][c], m[3][c] = f32(ab[0]), f32(ab[1])
        return m
    if t == 11:
        ab = levels_in(f[0], g[0]) or (1.0, 0.0)
        return luma(*ab)
    if t == 12:
        return channels([g[c] - f[c] for c in range(3)], f)
    if t == 13:
        return luma(g[0] - f[0], f[0])
    if t == 16:
        return channels([-1] * 3, [1] * 3)
    if t == 17:
        return luma(-1, 1)
    if t == 18:
        tot = f[0] + f[1] + f[2]
        k = 1 / tot if tot > 0 else tot
        for i in range(3):
            for j in range(3):
                m[i][j] = f32(f[i] * k)
        return m
    if t in (19, 20, 21):
        for i in range(3):
            m[i][t - 19] = f[i]
        return m
    if t in (22, 23):
        for c in range(3):
            m[3][c] = f[c] if t == 22 else -f[c]
        return m
    return m


def fold(cs):
    m = ident()
    for (enable, t, f, g) in cs:
        if enable and t != 0:
            m = mul(m, corrector(t, f, g))
    return m


def distance_weight(start, end, d):
    if d > end:
        return 0.0
    if d <= start:
        return 1.0
    if end <= start:
        return 0.0
    return (end - d) / (end - start)


def fmt(v):
    if math.isinf(v):
        return '-INFINITY' if v < 0 else 'INFINITY'
    return cfloat(v)


FACTORS = [
    ((0.5, 0.5, 0.5), (1, 1, 1)),
    ((0.75, 0.6, 0.25), (0.9, 1.2, 0.4)),
    ((0.1, 0.3, 0.95), (1.0, 0.5, 2.0)),
    ((0.001, 1000.0, 0.02), (3.0, 0.004, 250.0)),
    ((0.5, 0.2, 0.7), (0.5, 0.9, 0.7)),      # equal levels points in red and blue
    ((0.0, 0.0, 0.0), (0.0, 1.0, 0.0)),
]


def cfloat(v):
    t = '%.9g' % v
    if not any(c in t for c in '.en'):
        t += '.0'
    return t + 'f'


def main():
    rows = []
    for t in range(25):
        for f, g in FACTORS:
            rows.append(([(1, t, f, g)], fold([(1, t, f, g)])))
    folds = [
        [(1, 8, (0.5, 0.5, 0.5), (1, 1, 1)), (1, 22, (0.1, 0.2, 0.3), (1, 1, 1)), (1, 5, (0.25, 0, 0), (1, 1, 1))],
        [(1, 1, (0.75, 0, 0), (1, 1, 1)), (0, 16, (0.5, 0.5, 0.5), (1, 1, 1)), (1, 10, (0.5, 0.5, 0.5), (1, 1, 1))],
        [(1, 3, (0.8, 0, 0), (1, 1, 1)), (1, 0, (0.1, 0.1, 0.1), (1, 1, 1)), (1, 18, (0.75, 0.6, 0.25), (1, 1, 1))],
    ]
    for cs in folds:
        rows.append((cs, fold(cs)))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'color_correct_golden.inc'), 'w') as out:
        out.write('// Written by color_correct_golden.py; do not edit.\n')
        out.write('const CorrectorRow kCorrectorRows[] = {\n')
        for cs, m in rows:
            cs = cs + [(0, 0, (0, 0, 0), (0, 0, 0))] * (3 - len(cs))
            parts = []
            for (e, t, f, g) in cs:
                parts.append('{%d, %d, {%s}, {%s}}' % (e, t, ', '.join(fmt(f32(v)) for v in f),
                                                         ', '.join(fmt(f32(v)) for v in g)))
            out.write('    {{%s}, {%s}},\n' % (', '.join(parts), ', '.join(fmt(v) for r in m for v in r)))
        out.write('};\n')
        out.write('const WeightRow kWeightRows[] = {\n')
        for start, end, d in [(10, 20, 10), (10, 20, 15), (10, 20, 20), (10, 20, 20.5), (10, 20, 0), (0, 0, 0),
                              (0, 0, 0.001), (5, 5, 5), (20, 10, 15), (-1, 1000, 999.5), (0.001, 0.002, 0.0015)]:
            w = distance_weight(f32(start), f32(end), f32(d))
            out.write('    {%s, %s, %s, %s},\n' % (fmt(f32(start)), fmt(f32(end)), fmt(f32(d)), fmt(f32(w))))
        out.write('};\n')


if __name__ == '__main__':
    main()
