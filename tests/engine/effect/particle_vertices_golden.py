#!/usr/bin/env python3
# Expected bytes of the particle vertex formats and writers, worked out on
# their own from their rules: the packed 32-byte primitive vertex, a quad's
# strip rows, a ribbon strip with its indices, line gradients and tapers,
# line and length coordinates, texture rectangles and path segments.
#   python3 particle_vertices_golden.py > particle_vertices_golden.inc
import math
import random
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def fbits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def fl(x):
    s = repr(f32(x))
    if 'inf' in s or 'nan' in s:
        raise ValueError(s)
    return s + 'f'


rng = random.Random(67)


def scale():
    return 10.0 ** rng.uniform(-3, 3)


def unit_byte(c):
    return trunc(f32(f32(c * 127.5) + 128.0)) & 0xFF


def pack(v, p16, p8):
    pos, colour, u, vv, alpha, flip, normal, tangent = v
    words = [fbits(pos[0]), fbits(pos[1]), fbits(pos[2]), colour]
    uu = trunc(f32(u * 4096.0)) & 0xFFFF
    vq = trunc(f32(vv * 4096.0)) & 0xFFFF
    words.append(uu | vq << 16)
    words.append(p16 | ((alpha + 0x8000) & 0xFFFF) << 16)
    n = [unit_byte(c) for c in normal]
    t = [unit_byte(c) for c in tangent]
    words.append(n[0] | n[1] << 8 | n[2] << 16 | ((flip + 128) & 0xFF) << 24)
    words.append(t[0] | t[1] << 8 | t[2] << 16 | p8 << 24)
    return words


def rand_vertex():
    s = scale()
    pos = [f32(rng.uniform(-1, 1) * s) for _ in range(3)]
    normal = [f32(rng.uniform(-1, 1)) for _ in range(3)]
    tangent = [f32(rng.uniform(-1, 1)) for _ in range(3)]
    return (pos, rng.getrandbits(32), f32(rng.uniform(-2, 2) * scale() / 10), f32(rng.uniform(0, 1)),
            rng.getrandbits(16), rng.getrandbits(1), normal, tangent)


def vertex_init(v):
    pos, colour, u, vv, alpha, flip, normal, tangent = v
    return '{{%s, %s, %s}, 0x%08xu, %s, %s, %du, %du, {%s, %s, %s}, {%s, %s, %s}}' % (
        fl(pos[0]), fl(pos[1]), fl(pos[2]), colour, fl(u), fl(vv), alpha, flip, *[fl(c) for c in normal],
        *[fl(c) for c in tangent])


print('// Written by particle_vertices_golden.py; do not edit.')
print('#ifdef PACK_CASES')
cases = [((0.0, 0.0, 0.0), 0, 0.0, 0.0, 0, 0, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0)),
         ((1.0, -2.0, 3.0), 0xFF102030, 1.0, 0.5, 0x8000, 1, (1.0, -1.0, 0.0), (-1.0, 1.0, 0.5)),
         ((1e-3, 1e3, -1e3), 0x01020304, 15.99, -0.25, 0xFFFF, 0, (1.5, -1.5, 0.999), (0.001, -0.001, 0.25))]
cases = [(list(map(f32, c[0])), c[1], f32(c[2]), f32(c[3]), c[4], c[5], list(map(f32, c[6])), list(map(f32, c[7])))
         for c in cases]
cases += [rand_vertex() for _ in range(8)]
for i, v in enumerate(cases):
    p16, p8 = (i * 7919) & 0xFFFF, (i * 31) & 0xFF
    w = pack(v, p16, p8)
    print('{%s, %du, %du, {%s}},' % (vertex_init(v), p16, p8, ', '.join('0x%08xu' % x for x in w)))
print('#endif')

# Quad strips: corners 0-1 one edge, 2-3 the other; s + 1 rows.
print('#ifdef QUAD_CASES')
for s in range(4):
    for trial in range(2):
        sc = scale()
        corners = [([f32(rng.uniform(-1, 1) * sc) for _ in range(3)], f32(rng.uniform(0, 1)), f32(rng.uniform(0, 1)))
                   for _ in range(4)]
        rows = s + 1
        strip = [None] * (2 * s + 4)
        strip[0], strip[1] = corners[0], corners[1]
        strip[2 * rows], strip[2 * rows + 1] = corners[2], corners[3]
        for k in range(1, s + 1):
            f = f32(f32(k) / f32(rows))
            for e in range(2):
                a, b = corners[e], corners[2 + e]
                lerp = lambda x, y: f32(x + f32(f * f32(y - x)))
                strip[2 * k + e] = ([lerp(a[0][i], b[0][i]) for i in range(3)], lerp(a[1], b[1]), lerp(a[2], b[2]))
        c = ', '.join('{%s, %s, %s, %s, %s}' % (fl(p[0][0]), fl(p[0][1]), fl(p[0][2]), fl(p[1]), fl(p[2]))
                      for p in corners)
        o = ', '.join('{%s, %s, %s, %s, %s}' % (fl(p[0][0]), fl(p[0][1]), fl(p[0][2]), fl(p[1]), fl(p[2]))
                      for p in strip)
        print('{%du, {%s}, {%s}},' % (s, c, o))
print('#endif')


# Ribbons: two strips in one chunk, then their vertex words and indices.
def ribbon(points, rect, first, nxt):
    n = len(points)
    x, y, w, h = rect
    top = [f32(x), f32(y), f32(x + w), f32(y)]
    bottom = [f32(x), f32(y + h), f32(x + w), f32(y + h)]
    step = [f32(f32(bottom[i] - top[i]) / f32(n - 1)) for i in range(4)]
    words, idx = [], []
    if not first:
        idx.append(nxt)
    for i in range(n):
        p = points[i]
        a = points[0 if i == 0 else i - 1]
        b = points[n - 1 if i == n - 1 else i + 1]
        d = [f32(b[0][k] - a[0][k]) for k in range(3)]
        ln = f32(math.sqrt(f32(f32(f32(d[0] * d[0]) + f32(d[1] * d[1])) + f32(d[2] * d[2]))))
        if ln >= f32(1.1920929e-7):
            d = [f32(c / ln) for c in d]
        db = [trunc(f32(f32(c + 1.0) * 127.5)) & 0xFF for c in d]
        for side in range(2):
            u = trunc(top[2 if side else 0]) & 0xFFFF
            v = trunc(top[3 if side else 1]) & 0xFFFF
            wv = trunc(f32(p[3] - 32768.0)) & 0xFFFF
            words += [fbits(p[0][0]), fbits(p[0][1]), fbits(p[0][2]), p[1], p[2] | wv << 16, u | v << 16,
                      db[0] | db[1] << 8 | db[2] << 16 | p[4] << 24, fbits(16.0 if side else -16.0)]
            idx.append(nxt)
            nxt += 1
        top = [f32(top[k] + step[k]) for k in range(4)]
    idx.append(nxt - 1)
    return words, idx, nxt


print('#ifdef RIBBON_CASES')
nxt = 0
for r, (n, rect) in enumerate([(2, (0, 0, 64, 64)), (5, (32, 16, 8, 100)), (3, (65535, 65535, 1, 1))]):
    sc = scale()
    pts = []
    for i in range(n):
        pos = [f32(rng.uniform(-1, 1) * sc) for _ in range(3)]
        if r == 1 and i == 2:
            pos = list(pts[1][0])   # coincident neighbours
        pts.append((pos, rng.getrandbits(32), rng.getrandbits(16), f32(rng.uniform(0, 65535)), rng.getrandbits(8)))
    words, idx, nxt = ribbon(pts, rect, r == 0, nxt)
    pp = ', '.join('{{%s, %s, %s}, 0x%08xu, %du, %s, %du}' % (fl(p[0][0]), fl(p[0][1]), fl(p[0][2]), p[1], p[2],
                                                            fl(p[3]), p[4]) for p in pts)
    print('{%du, {%du, %du, %du, %du}, {%s}, {%s}, {%s}},' % (n, *rect, pp, ', '.join('0x%08xu' % x for x in words),
                                                            ', '.join('%d' % i for i in idx)))
print('#endif')


def fade(mode, a, b, c):
    # The fade ratio; an empty ramp is passed (rising 1, falling side 0).
    if c == 0 or mode == 0:
        return 0.0
    if mode == 1:
        return f32(c / b) if c < b else 1.0
    if mode == 2:
        if c == b:
            return 0.0
        if c < a:
            return f32(c / a)
        if c > a:
            return 0.0 if b == a else f32((b - c) / (b - a))
        return 1.0
    if mode == 3:
        return 0.0 if c <= a else (1.0 if b == a else f32((c - a) / (b - a)))
    if mode == 4:
        return 1.0 if c >= a else f32(c / a)
    return 1.0


def blend(c0, c1, g):
    out = 0
    for sh in range(0, 32, 8):
        a, b = (c0 >> sh) & 0xFF, (c1 >> sh) & 0xFF
        out |= ((a + (((b - a) * g) >> 8)) & 0xFF) << sh
    return out


# Lines: n points built into k; the count writers scale the bounds.
print('#ifdef LINE_CASES')
for (n, k, mode, bound, tmode, tbound) in [(5, 5, 0, 2, 0, 0), (5, 13, 2, 4, 1, 0), (4, 4, 1, 0, 2, 1),
                                           (6, 16, 3, 3, 3, 2), (3, 7, 4, 1, 4, 1), (1, 1, 2, 3, 2, 3),
                                           (8, 8, 9, 5, 5, 0), (2, 2, 2, 1, 3, 1)]:
    c0, c1 = rng.getrandbits(32), rng.getrandbits(32)
    wa, wb = f32(rng.uniform(0, 2) * scale()), f32(rng.uniform(0, 2) * scale())
    b2 = bound * (k - 1) // (n - 1) if n > 1 else bound
    t2 = tbound * (k - 1) // (n - 1) if n > 1 else tbound
    colours = [blend(c0, c1, trunc(f32(fade(mode, b2, k - 1, j) * 256.0))) if mode else c0 for j in range(k)]
    widths = [f32(wa + f32(f32(fade(tmode, t2, k - 1, j)) * f32(wb - wa))) if tmode else wa for j in range(k)]
    print('{%du, %du, %du, %du, %du, %du, 0x%08xu, 0x%08xu, %s, %s, %du, %du, {%s}, {%s}},' % (
        n, k, mode, bound, tmode, tbound, c0, c1, fl(wa), fl(wb), b2, t2, ', '.join('0x%08xu' % c for c in colours),
        ', '.join(fl(w) for w in widths)))
print('#endif')

# Texture rectangles: the four corners in vertex order, and a line's run.
print('#ifdef RECT_CASES')
for (rect, flags) in [((0, 0, 64, 64), 0), ((16, 32, 16, 32), 0x100), ((16, 32, 16, 32), 0x200),
                      ((16, 32, 16, 32), 0x1300), ((-8, 4, 20, -4), 0x1000), ((100, 200, 0, 0), 0x300)]:
    iw, ih = f32(1.0 / 128.0), f32(1.0 / 256.0)
    x, y, w, h = rect
    l, t, r, b = f32(x * iw), f32(y * ih), f32((x + w) * iw), f32((y + h) * ih)
    if flags & 0x100:
        l, r = r, l
    if flags & 0x200:
        t, b = b, t
    plain = [(l, t), (r, t), (l, b), (r, b)]
    quarter = [(r, t), (r, b), (l, t), (l, b)] if flags & 0x1000 else plain
    # Line coordinates over 5 vertices.
    L, T, R, B = f32(x * iw), f32(y * ih), f32((x + w) * iw), f32((y + h) * ih)
    across = flags & 0x1000
    if across and flags & 0x100:
        L, R = R, L
    if not across and flags & 0x200:
        T, B = B, T
    start, end = (L, R) if across else (T, B)
    line = []
    for i in range(5):
        run = end if i == 4 else (start if i == 0 else f32(start + f32(f32(f32(end - start) * f32(i)) / 4.0)))
        line.append((run, T) if across else (L, run))
    q = lambda pairs: ', '.join('{%s, %s}' % (fl(a), fl(c)) for a, c in pairs)
    print('{{%d, %d, %d, %d}, 0x%xu, {%s}, {%s}, {%s}},' % (*rect, flags, q(plain), q(quarter), q(line)))
print('#endif')

# Length coordinates: u grows by the step length x aspect / 256 / width.
print('#ifdef LENGTH_CASES')
for (aspect, width, n) in [(256, 1.0, 4), (512, 0.25, 6), (65535, 1e-3, 5), (1, 1e3, 3)]:
    pts = [[f32(rng.uniform(-1, 1) * scale()) for _ in range(3)] for _ in range(n)]
    q = f32(f32(aspect / 256.0) / f32(width))
    us = [0.0]
    for i in range(n - 1):
        d = [f32(pts[i + 1][k] - pts[i][k]) for k in range(3)]
        ln = f32(math.sqrt(f32(f32(f32(d[0] * d[0]) + f32(d[1] * d[1])) + f32(d[2] * d[2]))))
        us.append(min(f32(us[-1] + f32(ln * q)), 255.0))
    print('{%du, %s, %du, {%s}, {%s}},' % (aspect, fl(width), n, ', '.join('{%s, %s, %s}' % tuple(map(fl, p)) for p in pts),
                                         ', '.join(fl(u) for u in us)))
print('#endif')

# Path segments on a cumulative length table.
print('#ifdef PATH_CASES')
table = [1.0, 2.5, 2.5, 6.0, 10.0]
tab = [f32(x) for x in table]


def seg(d, s):
    i = max(0, min(trunc(s), len(tab))) if s >= 0 else 0
    prev = tab[i - 1] if i else 0.0
    while i < len(tab):
        if d < tab[i]:
            return f32(i + f32(f32(d - prev) / f32(tab[i] - prev)))
        prev = tab[i]
        i += 1
    return float(len(tab))


for (d, s) in [(0.0, 0.0), (0.5, 0.0), (2.0, 0.0), (2.5, 0.0), (5.0, 2.0), (9.0, 3.5), (10.0, 0.0), (50.0, 0.0),
               (3.0, 4.0), (3.0, 9.0), (0.5, -3.0), (7.0, 5.0)]:
    print('{%s, %s, %s},' % (fl(d), fl(s), fl(seg(f32(d), f32(s)))))
print('#endif')
