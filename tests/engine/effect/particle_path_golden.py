#!/usr/bin/env python3
"""Path-length tables and path positions of the strip path shape, written
from the description of the tables (cumulative chord lengths of n samples per
segment; Hermite segments through three points, Lagrange segments inside
four-point windows) and of the distance-to-position reading. Run it to
regenerate particle_path_golden.inc."""
import math, struct

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def sub(a, b): return [a[i] - b[i] for i in range(3)]
def dist(a, b): return math.sqrt(sum((a[i] - b[i]) ** 2 for i in range(3)))
def lerp(a, b, t): return [a[i] + (b[i] - a[i]) * t for i in range(3)]

def hermite(p0, p1, p2, t):
    m0, m1 = sub(p1, p0), sub(p2, p1)
    h00 = 2 * t**3 - 3 * t**2 + 1; h10 = t**3 - 2 * t**2 + t
    h01 = 3 * t**2 - 2 * t**3; h11 = t**3 - t**2
    return [h00 * p0[i] + h10 * m0[i] + h01 * p1[i] + h11 * m1[i] for i in range(3)]

def lagrange(w, x):
    # Through w[0..3] at parameters 0, 1/3, 2/3, 1.
    xs = [0, 1 / 3, 2 / 3, 1]
    out = [0.0, 0.0, 0.0]
    for j in range(4):
        l = 1.0
        for m in range(4):
            if m != j: l *= (x - xs[m]) / (xs[j] - xs[m])
        for i in range(3): out[i] += l * w[j][i]
    return out

def samples(n): return n if n else 1

def segment_samples(eval_at, start, end, n, total):
    out = []
    prev = start
    for k in range(1, n):
        at = eval_at(k / n)
        total += dist(prev, at); out.append(total); prev = at
    total += dist(prev, end); out.append(total)
    return out, total

def lagrange_fits(c, closed): return c >= 3 if closed else c >= 4

def windows(P, c, closed, i):
    if closed:
        return [P[(i + c - 1 + k) % c] for k in range(4)], 1
    g = 0 if i == 0 else (2 if i == c - 2 else 1)
    return [P[i - g + k] for k in range(4)], g

def table(P, kind, closed, n):
    c = len(P)
    if c < 2 or kind not in (1, 2, 3): return []
    n = samples(n)
    if kind == 3 and not lagrange_fits(c, closed): kind = 1
    segs = c if closed else c - 1
    out, total = [], 0.0
    for i in range(segs):
        a, b = P[i], P[(i + 1) % c]
        if kind == 1 or (kind == 2 and not closed and i == c - 2):
            s, total = segment_samples(lambda t: lerp(a, b, t), a, b, n, total)
        elif kind == 2:
            q = P[(i + 2) % c]
            s, total = segment_samples(lambda t: hermite(a, b, q, t), a, b, n, total)
        else:
            w, g = windows(P, c, closed, i)
            s, total = segment_samples(lambda t: lagrange(w, g / 3 + t / 3), w[g], w[g + 1], n, total)
        out += s
    return out

def find_segment(tab, n, d):
    prev = 0.0
    for i in range(n):
        if d < tab[i]: return i + (d - prev) / (tab[i] - prev)
        prev = tab[i]
    return float(n)

def position(P, kind, closed, n, d):
    """World position (no joint, no angles) and the end flag at distance d."""
    c = len(P); n = samples(n)
    tab = table(P, kind, closed, n)
    N = len(tab)
    L = tab[-1] if N else 0.0
    end = 0
    if L <= 0: t = 0.0
    elif not closed:
        if d < 0: t = 0.0
        elif d >= L: t, end = float(N), 0x400
        else: t = find_segment(tab, N, d)
    else:
        if d >= L: d = d - math.trunc(d / L) * L
        if d < 0: d = L - (-d - math.trunc(-d / L) * L)
        if not d < L: d = 0.0
        t = find_segment(tab, N, d)
    if N == 0 or t >= N: return P[c - 1], end
    k = int(t); i = k // n; f = ((k % n) + (t - k)) / n
    mode = kind
    if mode == 3 and not lagrange_fits(c, closed): mode = 1
    j, k2 = (i + 1) % c, (i + 2) % c
    if mode == 2 and not closed and k2 <= j: mode = 1
    if mode == 1: return lerp(P[i], P[j], f), end
    if mode == 2: return hermite(P[i], P[j], P[k2], f), end
    w, g = windows(P, c, closed, i)
    return lagrange(w, g / 3 + f / 3), end

def shape(name, s):
    base = {
        'square': [[0, 0, 0], [1, 0, 0], [1, 0, 1], [0, 0, 1]],
        'zig': [[0, 0, 0], [1, 2, 0], [3, 1, 1], [4, 3, 0], [6, 0, 2]],
        'tri': [[0, 0, 0], [2, 0, 0], [1, 1.5, 0]],
        'pair': [[0, 0, 0], [3, 4, 0]],
        'same': [[1, 1, 1], [1, 1, 1], [1, 1, 1]],
        'one': [[5, 6, 7]],
    }[name]
    return [[f32(v * s) for v in p] for p in base]

TABLE_CASES = []
for s in (1e-3, 1.0, 1e3):
    for name, kind, closed, n in (('square', 1, True, 1), ('square', 1, False, 1), ('square', 1, True, 4),
                                  ('zig', 2, False, 4), ('zig', 2, True, 3), ('pair', 2, False, 3),
                                  ('pair', 2, True, 3), ('zig', 3, False, 4), ('square', 3, True, 3),
                                  ('tri', 3, False, 2), ('tri', 3, True, 5), ('same', 1, True, 2),
                                  ('one', 1, False, 3), ('zig', 1, False, 0), ('zig', 7, False, 2)):
        TABLE_CASES.append((name, s, kind, closed, n))

POS_CASES = []
for s in (1e-3, 1.0, 1e3):
    for name, kind, closed, n, ds in (('square', 1, True, 4, (0.0, 0.5, 1.75, 4.0, 5.25, -0.5, -4.25)),
                                      ('square', 1, False, 1, (-1.0, 0.25, 2.5, 2.999, 3.001, 9.0)),
                                      ('zig', 2, False, 4, (0.0, 1.0, 3.3, 7.7, 100.0)),
                                      ('zig', 3, True, 4, (0.5, 6.0, 12.0, -3.0)),
                                      ('zig', 3, False, 3, (0.2, 4.0, 8.5))):
        for d in ds:
            POS_CASES.append((name, s, kind, closed, n, d * s))

def c_float(x): return repr(float(f32(x))) + 'f'

def main():
    out = ['// Generated by particle_path_golden.py; do not edit.']
    out.append('struct PathTableGolden { const char* shape; float scale; uint32_t kind; bool closed; uint32_t n;'
               ' uint32_t count; float entries[64]; };')
    out.append('const PathTableGolden kPathTableGolden[] = {')
    for name, s, kind, closed, n in TABLE_CASES:
        t = table(shape(name, s), kind, closed, n)
        assert len(t) <= 64
        body = ', '.join(c_float(v) for v in t) or '0.0f'
        out.append('    {"%s", %sf, %d, %s, %d, %d, {%s}},' % (name, repr(s), kind, 'true' if closed else 'false', n,
                                                        len(t), body))
    out.append('};')
    out.append('struct PathPositionGolden { const char* shape; float scale; uint32_t kind; bool closed; uint32_t n;'
               ' float distance; float pos[3]; uint32_t end; };')
    out.append('const PathPositionGolden kPathPositionGolden[] = {')
    for name, s, kind, closed, n, d in POS_CASES:
        p, end = position(shape(name, s), kind, closed, n, f32(d))
        out.append('    {"%s", %sf, %d, %s, %d, %s, {%s}, 0x%x},' % (name, repr(s), kind, 'true' if closed else 'false',
                                                               n, c_float(d), ', '.join(c_float(v) for v in p), end))
    out.append('};')
    open(__file__.replace('.py', '.inc'), 'w').write('\n'.join(out) + '\n')

if __name__ == '__main__':
    main()
