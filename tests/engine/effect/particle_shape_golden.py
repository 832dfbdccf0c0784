#!/usr/bin/env python3
"""Shape particle grids: ring bands, spheroids with pole caps (plain, tiled
and projected textures) and flat bands, cut into cells with row colours,
soft edges, turned corner cells and view weights. Each case is one particle
with an identity frame at `pos`, seen from the origin; every primitive is
listed in submission order with its vertices in strip order (position,
colour, u and v x 4096 truncated)."""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


SIN = [f32(math.sin(2 * math.pi * k / 4096)) for k in range(4096)]
def sin_i(k): return SIN[k % 4096]
def cos_i(k): return SIN[(k + 1024) % 4096]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def angle_index(i, n, s0):
    ii = 0 if i == n else i
    return trunc_div((ii - n // 2 + s0) * 4096, n) % 4096


def place(axis, sine, cosine, height):
    if axis == 0: return (height, cosine, sine)
    if axis == 1: return (sine, height, cosine)
    return (cosine, sine, height)


def fade_weight(mode, a, b, c):
    # Position c on the ramp (a, b); an empty ramp is passed at once.
    def ramp(n, d, empty): return trunc_div(n * 256, d) if d else empty
    if c == 0 or mode == 0: return 0
    if mode == 1: return ramp(c, b, 256) if c < b else 256
    if mode == 2:
        if c == b: return 0
        if c < a: return ramp(c, a, 256)
        if c > a: return ramp(b - c, b - a, 0)
        return 256
    if mode == 3: return ramp(c - a, b - a, 256) if c > a else 0
    if mode == 4: return ramp(c, a, 256) if c < a else 256
    return 256


def mix_colour(a, b, w):
    out = 0
    for s in (0, 8, 16, 24):
        x, y = (a >> s) & 255, (b >> s) & 255
        out |= ((x + (((y - x) * w) >> 8)) & 255) << s
    return out


def row_colour(case, n):
    if case['fade'] == 0: return case['A']
    return mix_colour(case['A'], case['B'], fade_weight(case['fade'], case['bound'], case['grid'][4], n))


def clear(c): return c & 0x00FFFFFF
def scale_alpha(c, w): return (c & 0x00FFFFFF) | ((((c >> 24) * w) >> 8) & 255) << 24


def unit(v):
    n = math.sqrt(sum(x * x for x in v))
    return v if n < 1.1920929e-07 else tuple(x / n for x in v)


def ease(a, b, t):
    return ((3 * a - 3 * b + 1) * t + (3 * b - 6 * a)) * t * t + 3 * a * t


def view_weight(case, P, n):
    full, zero, ea, eb = case['view']
    n = unit(n)
    v = unit(tuple(-x for x in P))   # the eye is the origin
    c = max(-1.0, min(1.0, sum(x * y for x, y in zip(v, n))))
    if not case['word'] & 0x20000000: c = abs(c)
    ang = f32(math.acos(c))
    if ang <= full: f = 1.0
    elif ang >= zero: f = 0.0
    else: f = ease(ea, eb, (zero - ang) / (zero - full))
    if case['word'] & 0x40000000: f = 1.0 - f
    return int(f * 256)


def uv_rect(case):
    u0, v0, u1, v1 = 0.0, 0.0, 1.0, 1.0
    if case['mirror_u']: u0, u1 = u1, u0
    if case['mirror_v']: v0, v1 = v1, v0
    if case['turned']:
        return [(u1, v0), (u1, v1), (u0, v0), (u0, v1)]
    return [(u0, v0), (u1, v0), (u0, v1), (u1, v1)]


def vtx(pos, colour, uv=(0.0, 0.0)):
    return {'p': pos, 'c': colour, 'uv': uv}


def grid_shape(case):
    """Rings (sub-types 0, 1) and bands (4, 5)."""
    N, U, S0, S1, M, V, R0, R1 = case['grid']
    sub, axis, sh = case['sub'], case['axis'], case['shape']
    band, textured = sub in (4, 5), sub in (1, 5)
    if N == 0 or M == 0: return []
    K = S1 - S0 + 2
    if K < 1: return []
    ox, oy, oz = case['pos']
    def world(l): return (l[0] + ox, l[1] + oy, l[2] + oz)
    faded = (case['word'] >> 28) != 0 and not band
    A, B, wA, wB = [], [], [], []
    dr, dh = abs(sh[1] - sh[0]), abs(sh[3] - sh[2])
    if dr < 0.01: radial, axial = 1.0, 0.0
    elif dh < 0.01: radial, axial = 0.0, 1.0
    else:
        radial, axial = dr, dr * dr / dh
        if sh[0] > sh[1]: axial = -axial
        if sh[3] > sh[2]: axial = -axial
    for i in range(K):
        if band:
            s = (S0 - N // 2 + i) * f32(1.0 / N)
            A.append(world(place(axis, s * sh[0], 0.0, sh[2])))
            B.append(world(place(axis, s * sh[1], 0.0, sh[3])))
            continue
        k = angle_index(i, N, S0)
        s, c = sin_i(k), cos_i(k)
        A.append(world(place(axis, s * sh[0], c * sh[0], sh[2])))
        B.append(world(place(axis, s * sh[1], c * sh[1], sh[3])))
        if faded:
            n = place(axis, s * radial, c * radial, axial)
            wA.append(view_weight(case, A[-1], n))
            wB.append(view_weight(case, B[-1], n))
    if S0 > S1 or R0 > R1: return []
    soft = case['soft']
    opened = band or S0 > 0 or S1 < N - 1
    corners = uv_rect(case)
    cc, rc = (1, 0) if case['turned'] else (0, 1)
    q = [list(c) for c in corners]
    h = f32(1.0 / M)
    prims = []
    for j in range(S0, S1 + 1):
        a = j - S0
        if textured and U:
            m = j % (U + 1)
            t0, t1 = m * f32(1.0 / (U + 1)), (m + 1) * f32(1.0 / (U + 1))
            q[0][cc] = corners[0][cc] + (corners[1][cc] - corners[0][cc]) * t0
            q[1][cc] = corners[0][cc] + (corners[1][cc] - corners[0][cc]) * t1
            q[2][cc] = corners[2][cc] + (corners[3][cc] - corners[2][cc]) * t0
            q[3][cc] = corners[2][cc] + (corners[3][cc] - corners[2][cc]) * t1
        for r in range(R0, R1 + 1):
            c0, c1 = row_colour(case, r), row_colour(case, r + 1)
            f0, f1 = r * h, (r + 1) * h
            def lerp(p, qq, f): return tuple(x + (y - x) * f for x, y in zip(p, qq))
            pos = [lerp(A[a], B[a], f0), lerp(A[a + 1], B[a + 1], f0), lerp(A[a], B[a], f1), lerp(A[a + 1], B[a + 1], f1)]
            col = [c0, c0, c1, c1]
            if faded:
                for k, (wa, wb, f) in enumerate([(wA[a], wB[a], f0), (wA[a + 1], wB[a + 1], f0),
                                                 (wA[a], wB[a], f1), (wA[a + 1], wB[a + 1], f1)]):
                    m8 = int(f * 256)
                    col[k] = scale_alpha(col[k], wa + (((wb - wa) * m8) >> 8))
            if textured and V:
                m = r % (V + 1)
                t0, t1 = m * f32(1.0 / (V + 1)), (m + 1) * f32(1.0 / (V + 1))
                q[0][rc] = corners[0][rc] + (corners[2][rc] - corners[0][rc]) * t0
                q[2][rc] = corners[0][rc] + (corners[2][rc] - corners[0][rc]) * t1
                q[1][rc] = corners[1][rc] + (corners[3][rc] - corners[1][rc]) * t0
                q[3][rc] = corners[1][rc] + (corners[3][rc] - corners[1][rc]) * t1
            turn = False
            if soft:
                if opened:
                    if j == S0: col[0], col[2] = clear(col[0]), clear(col[2])
                    elif j == S1: col[1], col[3] = clear(col[1]), clear(col[3])
                if r == R0: col[0], col[1] = clear(col[0]), clear(col[1])
                elif r == R1: col[2], col[3] = clear(col[2]), clear(col[3])
                turn = (j == S0 and r == R0) or (j == S1 and r == R1)
            vs = [vtx(pos[k], col[k], tuple(q[k]) if textured else (0.0, 0.0)) for k in range(4)]
            prims.append([vs[1], vs[3], vs[0], vs[2]] if turn else vs)
    return prims


def spheroid(case):
    N, Tc, S0, S1, M, Tr, R0, R1 = case['grid']
    sub, axis, sh = case['sub'], case['axis'], case['shape']
    textured, projected = sub == 3, sub == 3 and case['projected'] != 0
    if N == 0 or M < 2: return []
    K = S1 - S0 + 2
    if K < 1: return []
    R1 = min(R1, M - 1)
    ox, oy, oz = case['pos']
    def world(l): return (l[0] + ox, l[1] + oy, l[2] + oz)
    faded = (case['word'] >> 28) != 0
    def ring(r):
        x = f32(f32(f32(r * f32(1.0 / M)) * f32(math.pi)) * f32(4096 / (2 * math.pi)))
        t = round(x) % 4096
        st, ct = sin_i(t), cos_i(t)
        qq, hh = st * sh[0], ct * sh[2] + sh[3]
        pts, pairs, ws = [], [], []
        for k in range(K):
            p = angle_index(k, N, S0)
            l = place(axis, qq * sin_i(p), qq * cos_i(p), hh)
            pts.append(world(l))
            pairs.append(((sin_i(p) * st + 1) * 0.5, (cos_i(p) * st + 1) * 0.5))
            ws.append(view_weight(case, pts[-1], l) if faded else 256)
        return pts, pairs, ws
    northL, southL = place(axis, 0.0, 0.0, sh[3] + sh[2]), place(axis, 0.0, 0.0, sh[3] - sh[2])
    north, south = world(northL), world(southL)
    soft = case['soft']
    opened = S0 > 0 or S1 < N - 1
    corners = uv_rect(case)
    hc, vc = (1, 0) if case['turned'] else (0, 1)
    q = [list(c) for c in corners]   # P0, P1, Q0, Q1
    rows = {}
    prims = []
    if R1 < R0: return []
    for r in range(R0, R1 + 1):
        if r not in rows and r >= 1: rows[r] = ring(r)
        if r + 1 < M: rows[r + 1] = ring(r + 1)
        c0, c1 = row_colour(case, r), row_colour(case, r + 1)
        north_cap, south_cap = r == 0, r != 0 and r == M - 1
        pw = 256
        if faded and (north_cap or south_cap):
            pw = view_weight(case, north if north_cap else south, northL if north_cap else southL)
        if textured and not projected and Tr:
            m = r % (Tr + 1)
            a, b = m * f32(1.0 / (Tr + 1)), (m + 1) * f32(1.0 / (Tr + 1))
            q[0][vc] = corners[0][vc] + (corners[2][vc] - corners[0][vc]) * a
            q[1][vc] = corners[1][vc] + (corners[3][vc] - corners[1][vc]) * a
            q[2][vc] = corners[0][vc] + (corners[2][vc] - corners[0][vc]) * b
            q[3][vc] = corners[1][vc] + (corners[3][vc] - corners[1][vc]) * b
        for j in range(S0, S1 + 1):
            k = j - S0
            P = rows.get(r)
            Q = rows.get(r + 1)
            def point(R, i, c, w_default=256):
                return R[0][i], scale_alpha(c, R[2][i]) if faded else c
            P0 = list(point(P, k, c0)) if P else None
            P1 = list(point(P, k + 1, c0)) if P else None
            Q0 = list(point(Q, k, c1)) if Q else None
            Q1 = list(point(Q, k + 1, c1)) if Q else None
            pole_c = scale_alpha(c0 if north_cap else c1, pw) if faded else (c0 if north_cap else c1)
            uvs = [(0.0, 0.0)] * 5   # P0 P1 Q0 Q1 pole
            if textured and not projected:
                if Tc:
                    m = j % (Tc + 1)
                    a, e = m * f32(1.0 / (Tc + 1)), (m + 1) * f32(1.0 / (Tc + 1))
                    q[0][hc] = corners[0][hc] + (corners[1][hc] - corners[0][hc]) * a
                    q[1][hc] = corners[0][hc] + (corners[1][hc] - corners[0][hc]) * e
                    q[2][hc] = corners[2][hc] + (corners[3][hc] - corners[2][hc]) * a
                    q[3][hc] = corners[2][hc] + (corners[3][hc] - corners[2][hc]) * e
                else:
                    for c in range(4): q[c][hc] = corners[c][hc]
                pole = [0.0, 0.0]
                if north_cap:
                    pole = list(q[1]); pole[hc] = (q[0][hc] + q[1][hc]) * 0.5
                elif south_cap:
                    pole = list(q[2]); pole[hc] = (q[2][hc] + q[3][hc]) * 0.5
                uvs = [tuple(q[0]), tuple(q[1]), tuple(q[2]), tuple(q[3]), tuple(pole)]
            elif projected:
                c = corners
                def pu(second, a): return (c[2][0] + (c[3][0] - c[2][0]) * a) if second else (c[0][0] + (c[1][0] - c[0][0]) * a)
                def pv(end, b): return (c[1][1] + (c[3][1] - c[1][1]) * b) if end else (c[0][1] + (c[2][1] - c[0][1]) * b)
                got = []
                for (R, i, second, end) in ((P, k, False, False), (P, k + 1, False, True), (Q, k, True, False), (Q, k + 1, True, True)):
                    if R: got.append((pu(second, R[1][i][0]), pv(end, R[1][i][1])))
                    else: got.append((0.0, 0.0))
                if north_cap: pole = (c[0][0] + (c[1][0] - c[0][0]) * 0.5, c[1][1] + (c[3][1] - c[1][1]) * 0.5)
                elif south_cap: pole = (c[2][0] + (c[3][0] - c[2][0]) * 0.5, c[0][1] + (c[2][1] - c[0][1]) * 0.5)
                else: pole = (0.0, 0.0)
                uvs = got + [pole]
            if north_cap:
                if soft and opened:
                    if j == S0: Q0[1] = clear(Q0[1])
                    elif j == S1: Q1[1] = clear(Q1[1])
                prims.append([vtx(Q0[0], Q0[1], uvs[2]), vtx(north, pole_c, uvs[4]), vtx(Q1[0], Q1[1], uvs[3])])
            elif south_cap:
                if soft:
                    if opened:
                        if j == S0: P0[1] = clear(P0[1])
                        elif j == S1: P1[1] = clear(P1[1])
                    if r == R0: P0[1], P1[1] = clear(P0[1]), clear(P1[1])
                prims.append([vtx(P0[0], P0[1], uvs[0]), vtx(P1[0], P1[1], uvs[1]), vtx(south, pole_c, uvs[4])])
            else:
                turn = False
                if soft:
                    if opened:
                        if j == S0: P0[1], Q0[1] = clear(P0[1]), clear(Q0[1])
                        elif j == S1: P1[1], Q1[1] = clear(P1[1]), clear(Q1[1])
                    if r == R0: P0[1], P1[1] = clear(P0[1]), clear(P1[1])
                    elif r == R1: Q0[1], Q1[1] = clear(Q0[1]), clear(Q1[1])
                    turn = (j == S0 and r == R1) or (j == S1 and r == R0)
                vs = [vtx(P0[0], P0[1], uvs[0]), vtx(P1[0], P1[1], uvs[1]), vtx(Q0[0], Q0[1], uvs[2]), vtx(Q1[0], Q1[1], uvs[3])]
                prims.append([vs[1], vs[3], vs[0], vs[2]] if turn else vs)
    return prims


def case(name, sub, grid, shape, **kw):
    c = {'name': name, 'sub': sub, 'grid': grid, 'shape': shape, 'axis': 2, 'fade': 0, 'bound': 0,
         'A': 0xFF2060A0, 'B': 0x80E0C040, 'soft': False, 'projected': 0, 'view_mode': 0,
         'view': (0.0, 1.0, 0.0, 1.0), 'pos': (0.0, 0.0, 0.0), 'mirror_u': False, 'mirror_v': False,
         'turned': False}
    c.update(kw)
    c['word'] = c['sub'] | c['axis'] << 4 | c['view_mode'] << 28
    return c


CASES = [
    case('ring N4 closed', 0, (4, 0, 0, 3, 1, 0, 0, 0), (1.0, 2.0, 0.0, 0.0)),
    case('ring N8 arc soft fade1', 0, (8, 0, 2, 5, 2, 0, 0, 1), (0.5, 2.5, 0.0, 1.0), soft=True, fade=1, axis=1),
    case('ring N8 closed soft', 0, (8, 0, 0, 7, 3, 0, 0, 2), (0.0, 1.5, 0.5, 0.5), soft=True, fade=2, bound=1, axis=0),
    case('ring single cell soft', 0, (6, 0, 1, 1, 4, 0, 2, 2), (1.0, 2.0, -1.0, 1.0), soft=True),
    case('textured ring U3 V1', 1, (8, 3, 0, 7, 4, 1, 0, 3), (1.0, 2.0, 0.0, 0.0)),
    case('textured ring S0 2 turned', 1, (8, 3, 2, 4, 2, 0, 0, 1), (1.0, 3.0, 0.0, 2.0), turned=True, soft=True),
    case('textured ring mirrored', 1, (4, 0, 0, 3, 1, 0, 0, 0), (1.0, 2.0, 0.0, 0.0), mirror_u=True, mirror_v=True),
    case('sphere M4 N6', 2, (6, 0, 0, 5, 4, 0, 0, 3), (1.0, 0.0, 1.0, 0.0), fade=1),
    case('sphere M3 wedge soft', 2, (8, 0, 1, 3, 3, 0, 0, 2), (2.0, 0.0, 1.5, 0.5), soft=True, axis=1),
    case('zone single quad soft', 2, (8, 0, 2, 2, 5, 0, 2, 2), (1.0, 0.0, 1.0, 0.0), soft=True, axis=0),
    case('sphere M2 caps', 2, (4, 0, 0, 3, 2, 0, 0, 1), (1.0, 0.0, 2.0, 1.0)),
    case('zone south rows soft', 2, (6, 0, 0, 2, 4, 0, 2, 3), (1.0, 0.0, 1.0, 0.0), soft=True),
    case('rows past the pole', 2, (4, 0, 0, 3, 3, 0, 1, 6), (1.0, 0.0, 1.0, 0.0)),
    case('tiled sphere', 3, (8, 1, 0, 7, 4, 1, 0, 3), (1.0, 0.0, 1.0, 0.0)),
    case('tiled sphere turned', 3, (6, 0, 1, 4, 4, 1, 0, 3), (1.0, 0.0, 0.5, 0.0), turned=True, soft=True),
    case('projected sphere', 3, (8, 0, 0, 7, 4, 0, 0, 3), (1.0, 0.0, 1.0, 0.0), projected=1),
    case('projected zone byte 2', 3, (8, 0, 2, 5, 6, 0, 1, 4), (1.5, 0.0, 1.0, 0.0), projected=2, soft=True),
    case('band N3', 4, (3, 0, 0, 2, 2, 0, 0, 1), (2.0, 2.0, 0.0, 1.0), axis=1),
    case('band N4 trapezoid soft', 4, (4, 0, 0, 3, 2, 0, 0, 1), (2.0, 1.0, 0.0, 1.0), soft=True, fade=3, bound=1),
    case('textured band J1 L1', 5, (4, 1, 1, 3, 3, 1, 0, 2), (2.0, 2.0, 0.0, 1.5)),
    case('textured band turned', 5, (2, 0, 0, 1, 2, 1, 0, 1), (2.0, 2.0, 0.0, 1.0), turned=True),
    # View weights: the camera at the origin looks down -z at the shapes.
    case('flat ring head-on', 0, (8, 0, 0, 7, 1, 0, 0, 0), (1.0, 3.0, 0.0, 0.0), view_mode=1,
         view=(0.2, 1.2, 0.3, 0.7), pos=(0.0, 0.0, -10.0)),
    case('flat ring head-on inverted', 0, (8, 0, 0, 7, 1, 0, 0, 0), (1.0, 3.0, 0.0, 0.0), view_mode=4,
         view=(0.2, 1.2, 0.3, 0.7), pos=(0.0, 0.0, -10.0)),
    case('flat ring signed from behind', 0, (8, 0, 0, 7, 1, 0, 0, 0), (1.0, 3.0, 0.0, 0.0), view_mode=2,
         view=(0.2, 3.0, 0.3, 0.7), pos=(0.0, 0.0, -10.0)),
    case('cylinder edge-on', 0, (8, 0, 0, 7, 2, 0, 0, 1), (1.0, 1.0, -1.0, 1.0), view_mode=1,
         view=(0.1, 1.4, 0.3, 0.7), pos=(0.0, 0.0, -10.0), fade=1),
    case('cone', 1, (8, 0, 0, 7, 2, 0, 0, 1), (0.5, 2.0, 1.0, -1.0), view_mode=1,
         view=(0.3, 1.5, 0.3, 0.7), pos=(0.5, 0.0, -8.0)),
    case('faded sphere', 2, (8, 0, 0, 7, 4, 0, 0, 3), (2.0, 0.0, 2.0, 0.0), view_mode=1,
         view=(0.3, 1.4, 0.3, 0.7), pos=(0.0, 1.0, -12.0), soft=True, fade=1),
    case('faded projected', 3, (6, 0, 0, 5, 3, 0, 0, 2), (2.0, 0.0, 1.0, 0.0), view_mode=8, projected=1,
         view=(0.3, 1.4, 0.3, 0.7), pos=(0.0, 0.0, -12.0)),
    # Counts that divide: nothing drawn.
    case('N 0', 0, (0, 0, 0, 3, 1, 0, 0, 0), (1.0, 2.0, 0.0, 0.0)),
    case('M 0', 4, (4, 0, 0, 3, 0, 0, 0, 0), (1.0, 2.0, 0.0, 0.0)),
    case('sphere M 1', 2, (4, 0, 0, 3, 1, 0, 0, 0), (1.0, 0.0, 1.0, 0.0)),
    case('empty columns', 0, (4, 0, 3, 2, 1, 0, 0, 0), (1.0, 2.0, 0.0, 0.0)),
]


def fl(x):
    s = repr(float(f32(x)))
    return s + 'f'


def main():
    cases, prims = [], []
    for c in CASES:
        out = spheroid(c) if c['sub'] in (2, 3) else grid_shape(c)
        first = len(prims)
        prims.extend(out)
        cases.append((c, first, len(out)))
    print('// Generated by particle_shape_golden.py; do not edit.')
    print('struct ShapeGoldenCase {')
    print('    const char* name;')
    print('    uint32_t sub, axis, fadeMode, fadeBound, viewMode, projected;')
    print('    bool soft, mirrorU, mirrorV, turned;')
    print('    uint16_t grid[8];')
    print('    float shape[4], view[4], pos[3];')
    print('    uint32_t colourA, colourB, first, count;')
    print('};')
    print('struct ShapeGoldenPrim {')
    print('    uint32_t count;')
    print('    float pos[4][3];')
    print('    uint32_t colour[4];')
    print('    int32_t uv[4][2];')
    print('};')
    print('const ShapeGoldenCase kShapeCases[] = {')
    for c, first, n in cases:
        b = lambda v: 'true' if v else 'false'
        print('    {"%s", %d, %d, %d, %d, %d, %d, %s, %s, %s, %s, {%s}, {%s}, {%s}, {%s}, 0x%08Xu, 0x%08Xu, %d, %d},' % (
            c['name'], c['sub'], c['axis'], c['fade'], c['bound'], c['view_mode'], c['projected'], b(c['soft']),
            b(c['mirror_u']), b(c['mirror_v']), b(c['turned']), ', '.join(str(g) for g in c['grid']),
            ', '.join(fl(x) for x in c['shape']), ', '.join(fl(x) for x in c['view']),
            ', '.join(fl(x) for x in c['pos']), c['A'], c['B'], first, n))
    print('};')
    print('const ShapeGoldenPrim kShapePrims[] = {')
    for p in prims:
        vs = p + [vtx((0.0, 0.0, 0.0), 0)] * (4 - len(p))
        pos = ', '.join('{%s}' % ', '.join(fl(x) for x in v['p']) for v in vs)
        col = ', '.join('0x%08Xu' % v['c'] for v in vs)
        uv = ', '.join('{%d, %d}' % (int(f32(v['uv'][0]) * 4096), int(f32(v['uv'][1]) * 4096)) for v in vs)
        print('    {%d, {%s}, {%s}, {%s}},' % (len(p), pos, col, uv))
    if not prims: print('    {0, {}, {}, {}},')
    print('};')


main()
