#!/usr/bin/env python3
"""Golden values of the device's fog, from the formulas written in
platform/gfx/ShadeConfig.h, in plain Python (math and struct).

The device samples pixel (i, j) at screen position (i, j), not at its
centre (i + 1/2, j + 1/2).

Fog cases: a quad over an 8 x 4 target, its corners at clip (-1, 1), (1, 1),
(-1, -1), (1, -1) drawn as a strip (triangles 0 1 2 and 1 2 3), each corner
with its own world position; the vertex colour is the base. The amounts are
taken at the corners and interpolated across each triangle (w = 1), the
table read bilinearly with clamped addressing at (u, 1/2).

Curve cases: a quad over a 16 x 1 target, texture coordinate 0 from 0 to 1,
so texel i holds the curve at i / 16.

Writes fog_golden.inc beside this script.

    python3 fog_golden.py
"""
import math
import os
import random
import struct

W, H = 8, 4
CORNERS = [(-1.0, 1.0), (1.0, 1.0), (-1.0, -1.0), (1.0, -1.0)]
BASE = (0.2, 0.45, 0.7, 1.0)
TABLE_W = 16


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def finite(v):
    return not (math.isinf(v) or math.isnan(v))


def clamp(v, a, b):
    return min(max(v, a), b)


def amounts(P, F, V, E, kind, height, rng):
    if kind == 7:
        # The sky's aerial perspective: an amount a channel over the range
        # in metres (the world is in centimetres).
        d = math.sqrt(sum((P[i] - E[i]) ** 2 for i in range(3))) * 0.01
        out = []
        for n in range(3):
            try:
                a = 1 - math.exp(-F[2][n] * d)
            except OverflowError:
                a = float('-inf')
            if math.isnan(F[2][n] * d):
                a = float('nan')
            out.append(clamp(a, 0.0, 1.0) if finite(a) else 0.0)
        return tuple(out)
    if rng:
        d = math.sqrt(sum((P[i] - E[i]) ** 2 for i in range(3)))
    else:
        d = abs(P[0] * V[0][2] + P[1] * V[1][2] + P[2] * V[2][2] + V[3][2])
    S, k = F[1][2], F[1][3]
    if not finite(k):
        f = x = float('nan')
    else:
        x = (d - S) * k
        m = max(d - S, 0.0) * k
        dk = d * k
        f = {1: x, 2: 1 - math.exp(-dk), 3: 1 - math.exp(-dk * dk), 5: 1 - math.exp(-m),
             6: 1 - math.exp(-m * m)}.get(kind, 0.0)
        f *= F[0][3]
    fo = clamp(f, 0.0, 1.0) if finite(f) else 0.0
    if kind == 4:
        # The curve's weight: the table gives the amount.
        fo = 1.0 if finite(k) else 0.0
    u = clamp(x, 0.0, 1.0) if finite(x) else 0.0
    kh = F[1][1]
    if not finite(kh):
        g = 0.0
    else:
        h = (P[1] - F[1][0]) * kh
        hp = max(h, 0.0)
        g = {1: h, 2: 1 - math.exp(-hp), 3: 1 - math.exp(-hp * hp)}.get(height, 0.0) * F[2][3]
        g = clamp(g, 0.0, 1.0) if finite(g) and finite(h) else 0.0
    return fo, g, u


def table_at(table, u):
    # table: TABLE_W texels of (r, g, b, a) in 0..1; bilinear, clamped.
    x = u * TABLE_W - 0.5
    x0 = math.floor(x)
    fx = x - x0
    a = table[clamp(x0, 0, TABLE_W - 1)]
    b = table[clamp(x0 + 1, 0, TABLE_W - 1)]
    return [a[i] + (b[i] - a[i]) * fx for i in range(4)]


def byte(v):
    return int(math.floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5))


def shade(case):
    F, V, E = case['F'], case['V'], case['E']
    per = [amounts(P, F, V, E, case['kind'], case['height'], case['range']) for P in case['P']]
    out = []
    for j in range(H):
        for i in range(W):
            # The device samples pixel (i, j) at screen (i, j), as this
            # platform's programs are written for.
            x = i / W * 2 - 1
            y = 1 - j / H * 2
            # Triangle 0 1 2 above the diagonal y = x, else 1 2 3 (on it both give the same).
            if x <= y:
                # p = c0 + (c1 - c0) a + (c2 - c0) b with c0 (-1, 1), c1 (1, 1), c2 (-1, -1)
                a = (x + 1) / 2
                b = (1 - y) / 2
                w = (1 - a - b, a, b)
                ids = (0, 1, 2)
            else:
                # c3 (1, -1), c1 (1, 1), c2 (-1, -1)
                a = (1 + y) / 2      # towards c1
                b = (1 - x) / 2      # towards c2
                w = (1 - a - b, a, b)
                ids = (3, 1, 2)
            f = sum(w[n] * per[ids[n]][0] for n in range(3))
            g = sum(w[n] * per[ids[n]][1] for n in range(3))
            u = sum(w[n] * per[ids[n]][2] for n in range(3))
            if case['kind'] == 7:
                c = list(BASE[:3])
                for ch in range(3):
                    c[ch] += (F[0][ch] / (4 * math.pi) - c[ch]) * (f, g, u)[ch]
                out.append(0xFF000000 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]))
                continue
            amount = f
            colour = F[0][:3]
            if case['curve'] or case['colours']:
                t = table_at(case['table'], u)
                if case['curve']:
                    amount = clamp(t[3] * F[0][3], 0.0, 1.0) * f
                if case['colours']:
                    colour = t[:3]
            c = list(BASE[:3])
            for ch in range(3):
                c[ch] += (colour[ch] - c[ch]) * amount
                c[ch] += (F[2][ch] - c[ch]) * g
            out.append(0xFF000000 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]))
    return out


def curve(keys, x):
    t = [k[0] for k in keys]
    v = [k[1] for k in keys]
    if not x > 0:
        return v[0]
    if x >= 1:
        for i in range(8):
            if t[i] == 1:
                return v[i]
    i = 0
    while i < 8 and not x <= t[i]:
        i += 1
    if i == 0:
        return v[0]
    k = i - 1 if i < 8 else 0
    D = t[k + 1] - t[k]
    s = v[k + 1] - v[k]
    e = s
    if k > 0 and t[k] - t[k - 1] != 0:
        e = (v[k + 1] - (v[k - 1] + (1 - D / (t[k] - t[k - 1])) * (v[k] - v[k - 1]))) / 2
    d = s
    if t[k + 1] != 1 and k + 2 < 8 and t[k + 2] - t[k + 1] != 0:
        d = (D / (t[k + 2] - t[k + 1]) * (v[k + 2] - v[k + 1]) + s) / 2
    q = (x - t[k]) / D if D != 0 else 0.0
    r = (2 * v[k] - 2 * v[k + 1] + d + e) * q ** 3 + (3 * v[k + 1] - 2 * e - 3 * v[k] - d) * q * q + e * q + v[k]
    return clamp(r, 0.0, 1.0)


def look_at(eye, yaw, pitch):
    # Row-vector view: rows 0-2 hold the camera's right, up and forward as
    # columns, row 3 the translation, so (P, 1) . column 2 = the depth.
    fx, fy, fz = math.cos(pitch) * math.sin(yaw), math.sin(pitch), math.cos(pitch) * math.cos(yaw)
    rx, ry, rz = math.cos(yaw), 0.0, -math.sin(yaw)
    ux, uy, uz = fy * rz - fz * ry, fz * rx - fx * rz, fx * ry - fy * rx
    R, U, Fw = (rx, ry, rz), (ux, uy, uz), (fx, fy, fz)
    V = [[R[i], U[i], Fw[i], 0.0] for i in range(3)]
    V.append([-sum(eye[i] * R[i] for i in range(3)), -sum(eye[i] * U[i] for i in range(3)),
              -sum(eye[i] * Fw[i] for i in range(3)), 1.0])
    return V


def make_case(name, rnd, scale, kind, height, rng, curve_on=False, colours=False, start=None, end=None,
              density=None, hstart=None, hend=None):
    eye = [rnd.uniform(-1, 1) * scale for _ in range(3)]
    V = [[f32(x) for x in row] for row in look_at(eye, rnd.uniform(-3, 3), rnd.uniform(-1, 1))]
    E = [f32(x) for x in eye]
    P = [[f32(eye[i] + rnd.uniform(-3, 3) * scale) for i in range(3)] for _ in range(4)]
    S = start if start is not None else rnd.uniform(0, 1.5) * scale
    Ee = end if end is not None else S + rnd.uniform(0.5, 4) * scale
    # An exponent density whose fourth power is of the distances' size.
    dens = density if density is not None else (rnd.uniform(0.5, 4) * scale) ** 0.25
    exponent = kind in (2, 3, 5, 6)
    k = f32(1.0 / f32(f32(f32(dens * dens) * f32(dens * dens)))) if exponent and dens != 0 else \
        (float('inf') if exponent else (f32(1.0 / f32(Ee - S)) if Ee != S else float('inf')))
    h0 = hstart if hstart is not None else eye[1] + rnd.uniform(-2, 2) * scale
    h1 = hend if hend is not None else h0 - rnd.uniform(0.5, 3) * scale
    kh = f32(1.0 / f32(h1 - h0)) if h1 != h0 else float('inf')
    F = [[f32(rnd.uniform(0, 1)), f32(rnd.uniform(0, 1)), f32(rnd.uniform(0, 1)), f32(rnd.uniform(0.3, 1.5))],
         [f32(h0), kh, f32(S), k],
         [f32(rnd.uniform(0, 1)), f32(rnd.uniform(0, 1)), f32(rnd.uniform(0, 1)), f32(rnd.uniform(0.3, 1.5))],
         [0.0, 0.0, 0.0, 0.0]]
    table = [[byte(rnd.uniform(0, 1)) / 255.0 for _ in range(4)] for _ in range(TABLE_W)]
    c = dict(name=name, F=F, V=V, E=E, P=P, kind=kind, height=height, range=rng, curve=curve_on,
             colours=colours, table=table)
    c['out'] = shade(c)
    return c


def make_sky_case(name, rnd, scale, extinction=None):
    # The sky fog block's first four registers: sunlight (of a sky's size,
    # up to about 25), the Rayleigh term, the extinction per metre (of the
    # size that fogs a path of the scale's metres) and its reciprocal.
    eye = [rnd.uniform(-1, 1) * scale for _ in range(3)]
    V = [[f32(x) for x in row] for row in look_at(eye, rnd.uniform(-3, 3), rnd.uniform(-1, 1))]
    E = [f32(x) for x in eye]
    P = [[f32(eye[i] + rnd.uniform(-3, 3) * scale) for i in range(3)] for _ in range(4)]
    ext = extinction if extinction is not None else [f32(rnd.uniform(0.2, 2) / (0.03 * scale)) for _ in range(3)]
    F = [[f32(rnd.uniform(0, 25)) for _ in range(3)] + [f32(rnd.uniform(1, 1e5))],
         [f32(rnd.uniform(0, 1e-6)) for _ in range(4)],
         list(ext) + [f32(rnd.uniform(0, 1e5))],
         [f32(1 / x) if x else float('inf') for x in ext] + [f32(rnd.uniform(0, 1e5))]]
    c = dict(name=name, F=F, V=V, E=E, P=P, kind=7, height=0, range=False, curve=False, colours=False,
             table=[[0.0] * 4 for _ in range(TABLE_W)])
    c['out'] = shade(c)
    return c


def solve_matrix(P):
    # M with (P_i, 1) M = (corner_i, 1/2, 1): the position input both places
    # the quad's corner and is the fog's world position.
    A = [[P[i][0], P[i][1], P[i][2], 1.0] for i in range(4)]
    B = [[CORNERS[i][0], CORNERS[i][1], 0.5, 1.0] for i in range(4)]
    n = 4
    M = [A[i][:] + B[i][:] for i in range(n)]
    for col in range(n):
        piv = max(range(col, n), key=lambda r: abs(M[r][col]))
        M[col], M[piv] = M[piv], M[col]
        pv = M[col][col]
        M[col] = [x / pv for x in M[col]]
        for r in range(n):
            if r != col:
                fct = M[r][col]
                M[r] = [M[r][k] - fct * M[col][k] for k in range(2 * n)]
    return [M[i][n:] for i in range(n)]


def fl(v):
    if math.isinf(v):
        return 'INFINITY' if v > 0 else '-INFINITY'
    return repr(float(v)) + 'f'


def main():
    rnd = random.Random(107)
    cases = []
    scales = [1e-3, 1e-1, 1.0, 30.0, 1e3]
    for kind in (0, 1, 2, 3, 5, 6):
        for rng in (False, True):
            s = scales[(kind * 2 + rng) % len(scales)]
            cases.append(make_case('kind %d%s x%g' % (kind, ' range' if rng else '', s), rnd, s, kind, 0, rng))
    for height in (1, 2, 3):
        s = scales[height]
        cases.append(make_case('height %d x%g' % (height, s), rnd, s, 1, height, False))
    cases.append(make_case('curve table', rnd, 10.0, 4, 0, False, curve_on=True))
    cases.append(make_case('colour curves, exponent', rnd, 10.0, 2, 0, True, colours=True))
    cases.append(make_case('curves and colours, height 2', rnd, 1e2, 4, 2, True, curve_on=True, colours=True))
    # Degenerate: equal start and end, an exponent density of 0, equal height start and end.
    cases.append(make_case('equal start and end', rnd, 1.0, 1, 0, False, start=2.0, end=2.0))
    cases.append(make_case('exponent density 0', rnd, 1.0, 3, 0, False, density=0.0))
    cases.append(make_case('equal height start and end', rnd, 1.0, 1, 1, True, hstart=0.5, hend=0.5))
    cases.append(make_case('curve with equal start and end', rnd, 1.0, 4, 0, False, curve_on=True, start=1.0, end=1.0))
    sky = random.Random(1071)
    for s in (1e-1, 1e2, 1e4, 1e6):
        cases.append(make_sky_case('sky x%g' % s, sky, s))
    # A sky's own extinction (about 5.6e-5 per metre in blue) over kilometres.
    cases.append(make_sky_case('sky of the sample setting over km', sky, 1e5, [f32(2.7e-5), f32(3.9e-5), f32(5.6e-5)]))
    cases.append(make_sky_case('sky without extinction', sky, 1e3, [0.0, 0.0, 0.0]))
    cases.append(make_sky_case('sky of infinite extinction', sky, 1e3, [float('inf')] * 3))

    curves = []
    curves.append(('default', [(0, 0)] + [(1, 1)] * 7))
    curves.append(('ramp with a bump', [(0, 0.1), (0.2, 0.8), (0.5, 0.3), (0.7, 0.9), (1, 0.2), (1, 1), (1, 1), (1, 1)]))
    curves.append(('first key above 0', [(0.25, 0.5), (0.75, 1.0), (1, 0.0), (1, 0), (1, 0), (1, 0), (1, 0), (1, 0)]))
    curves.append(('no key at 1', [(0, 1.0), (0.1, 0.0), (0.3, 0.5), (0.35, 0.5), (0.6, 0.0), (0.8, 1.0), (0.9, 0.2),
                                   (0.95, 0.6)]))
    keys_random = sorted(round(rnd.uniform(0, 1), 3) for _ in range(8))
    curves.append(('random', [(keys_random[i], round(rnd.uniform(0, 1), 3)) for i in range(8)]))

    lines = ['// Written by fog_golden.py; do not edit.', 'const FogCase kFogCases[] = {']
    for c in cases:
        block = [x for row in c['F'] for x in row] + [x for row in c['V'] for x in row] + [0.0] * 12 + \
            [c['E'][0], c['E'][1], c['E'][2], 1.0]
        pos = [x for P in c['P'] for x in P]
        mat = [f32(x) for row in solve_matrix(c['P']) for x in row]
        tab = []
        for t in c['table']:
            tab.append(byte(t[3]) << 24 | byte(t[0]) << 16 | byte(t[1]) << 8 | byte(t[2]))
        value = c['kind'] | c['height'] << 4 | (0x100 if c['range'] else 0)
        options = (0x100 if c['curve'] else 0) | (0x200 if c['colours'] else 0) | (0x400 if c['kind'] == 7 else 0)
        lines.append('    {"%s", %du, %du, {%s}, {%s}, {%s}, {%s}, {%s}},' % (
            c['name'], value, options, ', '.join(fl(x) for x in block), ', '.join(fl(x) for x in pos),
            ', '.join(fl(x) for x in mat),
            ', '.join('0x%08xu' % x for x in tab), ', '.join('0x%08xu' % x for x in c['out'])))
    lines.append('};')
    lines.append('const FogCurveCase kFogCurveCases[] = {')
    for name, keys in curves:
        block = []
        for t, v in keys:
            block += [float(t), float(v), 0.0, 0.0]
        out = [curve(keys, i / 16) for i in range(16)]
        lines.append('    {"%s", {%s}, {%s}},' % (name, ', '.join(fl(x) for x in block), ', '.join(fl(x) for x in out)))
    lines.append('};')
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'fog_golden.inc'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
