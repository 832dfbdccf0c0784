#!/usr/bin/env python3
"""Golden rows for GjkTest.cpp, from closed forms written independently of
the solver: sphere pairs (distance d - r1 - r2, closest points along the
centre line), axis-aligned box pairs apart (per-axis gaps), oriented box
pairs overlapping (the least overlap over the fifteen separating axes),
point-triangle and segment-triangle distances, and the time of impact of
two spheres moving toward each other. Writes gjk_golden.inc beside this
file:

    python3 tests/engine/collision/gjk_golden.py
"""
import math
import os


def sub(a, b): return [a[i] - b[i] for i in range(3)]
def add(a, b): return [a[i] + b[i] for i in range(3)]
def mul(a, s): return [a[i] * s for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def norm(a): return math.sqrt(dot(a, a))


def sphere_rows():
    pairs = [
        ([0, 0, 0], 1.0, [5, 0, 0], 2.0),
        ([1, 2, 3], 0.5, [-2, 6, 3], 1.5),
        ([0, 0, 0], 3.0, [2, 2, 1], 2.5),      # overlapping, depth 2.5
        ([10, -4, 2], 2.0, [11, -3, 1], 3.0),  # deep overlap
        ([0, 0, 0], 1.0, [0, 0, -7], 1.0),
        ([-3, 1, 0], 4.0, [3, 1, 0], 4.0),     # depth 2
    ]
    rows = []
    for c1, r1, c2, r2 in pairs:
        d = sub(c2, c1)
        L = norm(d)
        u = mul(d, 1 / L)
        pa = add(c1, mul(u, r1))
        pb = sub(c2, mul(u, r2))
        rows.append(c1 + [r1] + c2 + [r2, L - r1 - r2] + pa + pb)
    return rows


def aabb_apart_rows():
    # (min A, max A, min B, max B): apart along one axis, two, and three.
    boxes = [
        ([0, 0, 0], [1, 1, 1], [3, 0.2, 0.3], [4, 0.8, 0.9]),
        ([0, 0, 0], [2, 1, 1], [-1, 3.5, 0], [1, 4, 1]),
        ([0, 0, 0], [1, 1, 1], [2, 3, 0.5], [3, 4, 2]),
        ([0, 0, 0], [1, 1, 1], [2, 2, 2], [3, 3, 3]),
        ([-5, -5, -5], [-4, -4, -4], [1, 2, 3], [2, 3, 4]),
    ]
    rows = []
    for amin, amax, bmin, bmax in boxes:
        g = [max(0.0, bmin[i] - amax[i], amin[i] - bmax[i]) for i in range(3)]
        rows.append(amin + amax + bmin + bmax + [norm(g)])
    return rows


def rot(axis, angle):
    a = mul(axis, 1 / norm(axis))
    c, s = math.cos(angle), math.sin(angle)
    x, y, z = a
    # rows are the box axes (row vectors, p' = p M)
    return [[c + x * x * (1 - c), x * y * (1 - c) + z * s, x * z * (1 - c) - y * s],
            [y * x * (1 - c) - z * s, c + y * y * (1 - c), y * z * (1 - c) + x * s],
            [z * x * (1 - c) + y * s, z * y * (1 - c) - x * s, c + z * z * (1 - c)]]


def sat_depth(ca, ea, ra, cb, eb, rb):
    axes = [ra[i] for i in range(3)] + [rb[i] for i in range(3)]
    for i in range(3):
        for j in range(3):
            c = cross(ra[i], rb[j])
            if norm(c) > 1e-9:
                axes.append(mul(c, 1 / norm(c)))
    best = float('inf')
    t = sub(cb, ca)
    for n in axes:
        pa = sum(ea[i] * abs(dot(ra[i], n)) for i in range(3))
        pb = sum(eb[i] * abs(dot(rb[i], n)) for i in range(3))
        best = min(best, pa + pb - abs(dot(t, n)))
    return best


def obb_overlap_rows():
    cases = [
        ([0, 0, 0], [3, 3, 3], [1, 0, 0], 0.0, [4, 0.5, 0.2], [2, 2, 2], [0, 1, 0], 0.3),
        ([0, 0, 0], [4, 2, 3], [0, 0, 1], 0.2, [1, 2.5, 0], [3, 3, 3], [1, 1, 0], 0.7),
        ([1, 1, 1], [5, 5, 5], [1, 2, 3], 0.5, [1, 8, 1], [4, 4, 4], [3, 1, 2], 0.25),
        ([0, 0, 0], [3, 4, 5], [0, 1, 0], 0.0, [0, 0, 6], [3, 3, 3], [0, 1, 0], 0.0),
    ]
    rows = []
    for ca, ea, axa, anga, cb, eb, axb, angb in cases:
        ra, rb = rot(axa, anga), rot(axb, angb)
        depth = sat_depth(ca, ea, ra, cb, eb, rb)
        rows.append(ca + ea + axa + [anga] + cb + eb + axb + [angb, depth])
    return rows


def point_triangle(p, a, b, c):
    ab, ac, ap = sub(b, a), sub(c, a), sub(p, a)
    n = cross(ab, ac)
    # projection inside?
    q = sub(p, mul(n, dot(ap, n) / dot(n, n)))
    def inside(q):
        for u, v in ((a, b), (b, c), (c, a)):
            if dot(cross(sub(v, u), sub(q, u)), n) < 0:
                return False
        return True
    if inside(q):
        return norm(sub(p, q)), q
    best = None
    for u, v in ((a, b), (b, c), (c, a)):
        d = sub(v, u)
        t = max(0.0, min(1.0, dot(sub(p, u), d) / dot(d, d)))
        r = add(u, mul(d, t))
        dist = norm(sub(p, r))
        if best is None or dist < best[0]:
            best = (dist, r)
    return best


def seg_seg(p0, p1, q0, q1):
    # exact minimum by the stationary points and the clamped edges
    d1, d2, r = sub(p1, p0), sub(q1, q0), sub(p0, q0)
    cands = []
    a, e, b, c, f = dot(d1, d1), dot(d2, d2), dot(d1, d2), dot(d1, r), dot(d2, r)
    den = a * e - b * b
    if den > 1e-12:
        s = (b * f - c * e) / den
        t = (a * f - b * c) / den
        if 0 <= s <= 1 and 0 <= t <= 1:
            cands.append(norm(sub(add(p0, mul(d1, s)), add(q0, mul(d2, t)))))
    for s in (0.0, 1.0):
        x = add(p0, mul(d1, s))
        t = max(0.0, min(1.0, dot(sub(x, q0), d2) / e))
        cands.append(norm(sub(x, add(q0, mul(d2, t)))))
    for t in (0.0, 1.0):
        y = add(q0, mul(d2, t))
        s = max(0.0, min(1.0, dot(sub(y, p0), d1) / a))
        cands.append(norm(sub(y, add(p0, mul(d1, s)))))
    return min(cands)


def point_triangle_rows():
    tri = ([0, 0, 0], [4, 0, 0], [0, 3, 0])
    pts = [[1, 1, 2], [5, -1, 0.5], [-2, -2, -1], [3, 3, 1], [0.5, -2, 0], [2, 1.5, -3]]
    rows = []
    for p in pts:
        d, q = point_triangle(p, *tri)
        rows.append(p + tri[0] + tri[1] + tri[2] + [d] + q)
    tri2 = ([1, 2, 3], [-2, 5, 1], [3, -1, 4])
    for p in ([0, 0, 0], [5, 5, 5], [-3, 6, 0]):
        d, q = point_triangle(p, *tri2)
        rows.append(p + tri2[0] + tri2[1] + tri2[2] + [d] + q)
    return rows


def segment_triangle_rows():
    tri = ([0, 0, 0], [4, 0, 0], [0, 3, 0])
    segs = [([1, 1, 2], [2, 1, 3]), ([5, 1, 1], [6, 2, -1]), ([-1, -1, 1], [-3, 4, 2]), ([2, 2, 1], [3, 3, 4])]
    rows = []
    for s0, s1 in segs:
        cands = [point_triangle(s0, *tri)[0], point_triangle(s1, *tri)[0]]
        for u, v in ((tri[0], tri[1]), (tri[1], tri[2]), (tri[2], tri[0])):
            cands.append(seg_seg(s0, s1, u, v))
        rows.append(s0 + s1 + tri[0] + tri[1] + tri[2] + [min(cands)])
    return rows


def toi_rows():
    cases = [
        ([0, 0, 0], 1.0, [5, 0, 0], [10, 0, 0], 1.0, [-5, 0, 0]),
        ([0, 0, 0], 0.5, [8, 3, 0], [6, 2, 0], 1.0, [0, 0, 0]),
        ([0, 0, 0], 0.5, [3, 1, 0], [6, 2, 0], 1.0, [0, 0, 0]),
        ([1, 2, 3], 1.0, [0, 0, -8], [1, 2, -6], 2.0, [0, 0, 1]),
        ([0, 0, 0], 1.0, [2, 3, 0], [4, 4, 0], 1.5, [-1, -1, 0]),
    ]
    rows = []
    for c1, r1, m1, c2, r2, m2 in cases:
        out = []
        for extra in (0.0, 0.08):
            # |(c1 - c2) + t (m1 - m2)| = r1 + r2 + extra, smallest t in [0, 1]
            p, q, R = sub(c1, c2), sub(m1, m2), r1 + r2 + extra
            a, b, c = dot(q, q), 2 * dot(p, q), dot(p, p) - R * R
            disc = b * b - 4 * a * c
            t = (-b - math.sqrt(disc)) / (2 * a) if disc >= 0 and a > 0 else -1
            out.append(t if 0 <= t <= 1 else -1)
        rows.append(c1 + [r1] + m1 + c2 + [r2] + m2 + out)
    return rows


def emit(f, name, rows):
    f.write('static const double %s[][%d] = {\n' % (name, len(rows[0])))
    for r in rows:
        f.write('    {' + ', '.join('%.17g' % float(v) for v in r) + '},\n')
    f.write('};\n\n')


if __name__ == '__main__':
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'gjk_golden.inc')
    with open(out, 'w') as f:
        f.write('// Generated by gjk_golden.py; do not edit.\n')
        f.write('// Read once where several sources of one batch include it.\n#pragma once\n\n')
        # c1 r1 c2 r2 | signed distance | point on A | point on B
        emit(f, 'kSpherePairs', sphere_rows())
        # minA maxA minB maxB | distance
        emit(f, 'kBoxesApart', aabb_apart_rows())
        # centreA extentA axisA angleA centreB extentB axisB angleB | depth
        emit(f, 'kBoxesOverlap', obb_overlap_rows())
        # p t0 t1 t2 | distance | closest point
        emit(f, 'kPointTriangle', point_triangle_rows())
        # s0 s1 t0 t1 t2 | distance
        emit(f, 'kSegmentTriangle', segment_triangle_rows())
        # c1 r1 move1 c2 r2 move2 | fraction (margins 0) | fraction (margins 0.04 each); -1 no contact
        emit(f, 'kSphereImpact', toi_rows())
