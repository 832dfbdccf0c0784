#!/usr/bin/env python3
# The cells a grid's segment walk visits, in order, written from the walk's
# description: same column or row walks the clamped rectangle (columns
# outer, rows inner); otherwise the segment is clipped to the grid and
# walked in runs along the axis it crosses more cells of. Writes
# grid_walk_golden.inc for a grid of 6 x 4 cells, 2 wide, 3 deep, at
# (-3, 5).
import math
import struct

X, Z, W, D, OX, OZ = 6, 4, 2.0, 3.0, -3.0, 5.0


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


INV = (f32(1.0 / W), f32(1.0 / D))


def clamp_cell(c, n):
    if not c >= 0:
        return 0
    return n - 1 if c > n - 1 else int(c)


def cell_of(v, inv, n):
    c = v * inv
    if not c >= 0:
        return 0
    return n - 1 if c > n - 1 else int(c)


def clip(s, e, lo, hi):
    if lo[0] <= s[0] <= hi[0] and lo[1] <= s[1] <= hi[1]:
        return s
    d = [e[0] - s[0], e[1] - s[1]]
    length = math.hypot(d[0], d[1])
    if not length > 0:
        return None
    d = [d[0] / length, d[1] / length]
    enter, leave = -3.4028234663852886e38, 3.4028234663852886e38
    for k in range(2):
        if abs(d[k]) < 1.1920929e-07:
            if s[k] < lo[k] or s[k] > hi[k]:
                return None
            continue
        t0, t1 = (lo[k] - s[k]) / d[k], (hi[k] - s[k]) / d[k]
        t0, t1 = min(t0, t1), max(t0, t1)
        enter, leave = max(enter, t0), min(leave, t1)
    if enter > leave or enter < 0 or enter > length:
        return None
    return [s[0] + enter * d[0], s[1] + enter * d[1]]


def walk(p, q):
    s = [f32(p[0] - OX), f32(p[1] - OZ)]
    e = [f32(q[0] - OX), f32(q[1] - OZ)]
    cs = [math.trunc(f32(s[0] * INV[0])), math.trunc(f32(s[1] * INV[1]))]
    ce = [math.trunc(f32(e[0] * INV[0])), math.trunc(f32(e[1] * INV[1]))]
    out = []
    if cs[0] == ce[0] or cs[1] == ce[1]:
        x0, x1 = clamp_cell(min(cs[0], ce[0]), X), clamp_cell(max(cs[0], ce[0]), X)
        z0, z1 = clamp_cell(min(cs[1], ce[1]), Z), clamp_cell(max(cs[1], ce[1]), Z)
        for x in range(x0, x1 + 1):
            for z in range(z0, z1 + 1):
                out.append((x, z))
        return out
    size, n = (W, D), (X, Z)
    a = clip(s, e, [0, 0], [W * X, D * Z])
    if a is None:
        return out
    b = clip(e, a, [0, 0], [W * X, D * Z]) or e
    c0 = [cell_of(a[0], INV[0], X), cell_of(a[1], INV[1], Z)]
    c1 = [cell_of(b[0], INV[0], X), cell_of(b[1], INV[1], Z)]
    cell = lambda axis, v, other: (v, other) if axis == 0 else (other, v)
    for run in range(2):
        fixed = 1 - run
        if c0[fixed] != c1[fixed]:
            continue
        step = 1 if c1[run] >= c0[run] else -1
        for v in range(c0[run], c1[run] + step, step):
            out.append(cell(run, v, c0[fixed]))
        return out
    crossed = [abs(c0[0] - c1[0]), abs(c0[1] - c1[1])]
    S = 1 if crossed[0] > crossed[1] else 0
    R = 1 - S
    stepS = 1 if c1[S] > c0[S] else -1
    stepR = 1 if c1[R] > c0[R] else -1
    cur, line = c0[R], c0[S]
    for _ in range(crossed[S] + 1):
        if line == c1[S]:
            last = c1[R]
        else:
            boundary = (line + 1 if stepS > 0 else line) * size[S]
            t = (boundary - a[S]) / (b[S] - a[S])
            last = cell_of(a[R] + t * (b[R] - a[R]), INV[R], n[R])
        last = min(max(last, cur), c1[R]) if stepR > 0 else max(min(last, cur), c1[R])
        for v in range(cur, last + stepR, stepR):
            out.append(cell(R, v, line))
        if line == c1[S]:
            break
        cur = last
        line += stepS
    return out


SEGMENTS = [
    ((-2.5, 6.0), (-2.5, 16.5)),    # one column
    ((-2.5, 5.5), (20.0, 5.5)),     # one row, past the grid
    ((-10.0, 5.5), (-10.0, 30.0)),  # a column left of the grid: clamped
    ((-2.2, 5.3), (8.7, 16.1)),     # across, more columns than rows
    ((8.5, 16.6), (-2.9, 5.4)),     # backwards
    ((0.4, 5.2), (2.2, 16.9)),      # more rows than columns
    ((-9.0, 2.0), (12.0, 20.0)),    # from outside, clipped at both ends
    ((-9.0, 2.0), (-4.0, 30.0)),    # never entering
    ((1.3, 7.7), (4.6, 11.9)),      # inside, a few cells
]

with open('grid_walk_golden.inc', 'w') as f:
    f.write('// Written by grid_walk_golden.py: segment (x, z) to (x, z), visited cells.\n')
    for p, q in SEGMENTS:
        cells = walk(p, q)
        f.write('{%r, %r, %r, %r, {%s}},\n' % (p[0], p[1], q[0], q[1], ', '.join('{%d, %d}' % c for c in cells)))
