#!/usr/bin/env python3
# Golden inside tests and decay weights of the zone shapes, worked out in
# double precision from f32 inputs, straight from the shapes' rules:
#   python3 golden_zone_shapes.py > ZoneShapeGolden.inc
# Rows: kind, twelve shape numbers, decay, point, checkInside, inside, weight.
import math
import random
import struct

FLT_EPSILON = 1.1920929e-07


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def sub(a, b): return (a[0] - b[0], a[1] - b[1], a[2] - b[2])
def add(a, b): return (a[0] + b[0], a[1] + b[1], a[2] + b[2])
def mul(a, s): return (a[0] * s, a[1] * s, a[2] * s)
def dot(a, b): return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]
def cross(a, b): return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
def norm(a): return math.sqrt(dot(a, a))


def seg_dist2(p0, p1, p):
    d = sub(p1, p0)
    dd = dot(d, d)
    t = 0.0 if dd == 0 else max(0.0, min(1.0, dot(sub(p, p0), d) / dd))
    q = add(p0, mul(d, t))
    return dot(sub(p, q), sub(p, q))


def radial_weight(d2, r, decay):
    R2 = r * r
    if d2 >= R2:
        return 0.0
    i2 = (r * decay) ** 2
    if i2 >= d2:
        return 1.0
    return 1 - (math.sqrt(d2) - math.sqrt(i2)) / (math.sqrt(R2) - math.sqrt(i2))


def slab_entry(lo, hi, o, d):
    """Ray against a box by slabs: the entry point, or None."""
    enter, leave = -math.inf, math.inf
    for i in range(3):
        if d[i] == 0:
            if o[i] < lo[i] or o[i] > hi[i]:
                return None
            continue
        a, b = (lo[i] - o[i]) / d[i], (hi[i] - o[i]) / d[i]
        a, b = min(a, b), max(a, b)
        enter, leave = max(enter, a), min(leave, b)
    if enter > leave or leave < 0:
        return None
    if enter == -math.inf:
        enter = 0.0
    return add(o, mul(d, enter))


def box_weight(lo, hi, core_lo, core_hi, p):
    c = tuple(min(max(p[i], core_lo[i]), core_hi[i]) for i in range(3))
    t2 = dot(sub(p, c), sub(p, c))
    if t2 <= 0:
        return 1.0
    d = sub(c, p)
    n = norm(d)
    if n >= FLT_EPSILON:
        d = mul(d, 1 / n)
    b = slab_entry(lo, hi, c, d)
    if b is None:
        return 0.0
    B2 = dot(sub(b, c), sub(b, c))
    if t2 >= B2:
        return 0.0
    return 1 - math.sqrt(t2) / math.sqrt(B2) if B2 > 0 else 0.0


# ---- kinds: each gives (inside, weight(checkInside))

def aabb_shape(s, decay, p, check):
    lo, hi = s[0:3], s[3:6]
    inside = all(lo[i] <= p[i] <= hi[i] for i in range(3))
    if check and not inside:
        return inside, 0.0
    if decay >= 1:
        return inside, 1.0
    g = tuple((lo[i] + hi[i]) / 2 for i in range(3))
    core_lo = tuple(g[i] + (lo[i] - g[i]) * decay for i in range(3))
    core_hi = tuple(g[i] + (hi[i] - g[i]) * decay for i in range(3))
    return inside, box_weight(lo, hi, core_lo, core_hi, p)


def rot_y(angle):
    c, s = math.cos(angle), math.sin(angle)
    return [(c, 0.0, -s), (0.0, 1.0, 0.0), (s, 0.0, c)]


def obb_shape(s, decay, p, check):
    centre, ext, angle = s[0:3], s[3:6], s[6]
    axes = [tuple(f32(v) for v in row) for row in rot_y(angle)]
    local = tuple(dot(sub(p, centre), axes[i]) for i in range(3))
    inside = all(-ext[i] <= local[i] <= ext[i] for i in range(3))
    if check and not inside:
        return inside, 0.0
    if decay >= 1:
        return inside, 1.0
    lo, hi = tuple(-e for e in ext), ext
    core = tuple(e * decay for e in ext)
    return inside, box_weight(lo, hi, tuple(-e for e in core), core, local)


def sphere_shape(s, decay, p, check):
    c, r = s[0:3], s[3]
    d2 = dot(sub(p, c), sub(p, c))
    inside = d2 <= r * r
    if check and not inside:
        return inside, 0.0
    if decay >= 1:
        return inside, 1.0
    return inside, radial_weight(d2, r, decay)


def capsule_shape(s, decay, p, check):
    p0, p1, r = s[0:3], s[3:6], s[6]
    d2 = seg_dist2(p0, p1, p)
    inside = d2 <= r * r
    if check and not inside:
        return inside, 0.0
    if decay >= 1:
        return inside, 1.0
    return inside, radial_weight(d2, r, decay)


def cylinder_shape(s, decay, p, check):
    p0, p1, r = s[0:3], s[3:6], s[6]
    axis = sub(p1, p0)
    if dot(axis, axis) == 0:   # no axis: contains nothing, weighs nothing
        return False, 0.0
    u = mul(axis, 1 / norm(axis))
    d = sub(p, p0)
    radial = sub(d, mul(u, dot(d, u)))
    inside = not (dot(radial, radial) > r * r or dot(sub(p0, p), axis) > 0 or dot(sub(p1, p), axis) < 0)
    if check and not inside:
        return inside, 0.0
    if decay >= 1:
        return inside, 1.0
    return inside, radial_weight(seg_dist2(p0, p1, p), r, decay)


def cone_shape(s, decay, p, check):
    c, h, top, bottom = s[0:3], s[3], s[4], s[5]
    R = max(top, bottom)
    dx, dz = p[0] - c[0], p[2] - c[2]
    inside = True
    if c[1] > p[1] or p[1] > c[1] + h:
        inside = False
    elif dx * dx + dz * dz > R * R:
        inside = False
    elif h <= FLT_EPSILON:
        inside = False
    else:
        t = (p[1] - c[1]) / h
        rt = (1 - t) * bottom + t * top
        inside = dx * dx + dz * dz <= rt * rt
    if check and not inside:
        return inside, 0.0
    if decay >= 1:
        return inside, 1.0
    if h == 0:
        return inside, 0.0
    t = (p[1] - c[1]) / h
    Rt = bottom * (1 - t) + top * t
    rt = decay * Rt
    d2 = seg_dist2(c, add(c, (0.0, h, 0.0)), p)
    if rt * rt >= d2:
        return inside, 1.0
    if Rt - rt == 0:
        return inside, 0.0
    return inside, 1 - (math.sqrt(d2) - rt) / (Rt - rt)


# ---- the area's prism

def outline(v, px, pz):
    count = 0
    for i in range(4):
        a, b = v[i], v[(i + 1) % 4]
        if (a[2] >= pz) == (b[2] >= pz):
            continue
        if (a[0] >= px) == (b[0] >= px):
            crosses = a[0] >= px
        else:
            x = (pz - a[2]) * (b[0] - a[0]) / (b[2] - a[2]) + a[0]
            crosses = x >= px
        if crosses:
            count += -1 if a[2] >= pz else 1
    return count != 0


def area_inside(v, height, p):
    y0 = v[0][1]
    lo, hi = min(y0, y0 + height), max(y0, y0 + height)
    return lo <= p[1] <= hi and outline(v, p[0], p[2])


def closest_on_triangle(a, b, c, p):
    ab, ac, ap = sub(b, a), sub(c, a), sub(p, a)
    d1, d2 = dot(ab, ap), dot(ac, ap)
    if d1 <= 0 and d2 <= 0:
        return a
    bp = sub(p, b)
    d3, d4 = dot(ab, bp), dot(ac, bp)
    if d3 >= 0 and d4 <= d3:
        return b
    vc = d1 * d4 - d3 * d2
    if vc <= 0 and d1 >= 0 and d3 <= 0:
        return add(a, mul(ab, d1 / (d1 - d3)))
    cp = sub(p, c)
    d5, d6 = dot(ab, cp), dot(ac, cp)
    if d6 >= 0 and d5 <= d6:
        return c
    vb = d5 * d2 - d1 * d6
    if vb <= 0 and d2 >= 0 and d6 <= 0:
        return add(a, mul(ac, d2 / (d2 - d6)))
    va = d3 * d6 - d5 * d4
    if va <= 0 and (d4 - d3) >= 0 and (d5 - d6) >= 0:
        return add(b, mul(sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))))
    denom = 1 / (va + vb + vc)
    return add(a, add(mul(ab, vb * denom), mul(ac, vc * denom)))


def ray_triangle(o, d, a, b, c):
    e1, e2 = sub(b, a), sub(c, a)
    h = cross(d, e2)
    det = dot(e1, h)
    if abs(det) < 1e-30:
        return None
    f = 1 / det
    s = sub(o, a)
    u = f * dot(s, h)
    if u < 0 or u > 1:
        return None
    q = cross(s, e1)
    w = f * dot(d, q)
    if w < 0 or u + w > 1:
        return None
    t = f * dot(e2, q)
    if t < 0:
        return None
    return add(o, mul(d, t))


def area_shape(s, decay, p, check):
    v = [tuple(s[3 * i:3 * i + 3]) for i in range(4)]
    height = s[12]
    inside = area_inside(v, height, p)
    if check and not inside:
        return inside, 0.0
    if decay >= 1:
        return inside, 1.0
    centre = mul(add(add(v[0], v[1]), add(v[2], v[3])), 0.25)
    centre = add(centre, (0.0, height / 2, 0.0))
    core = [mul(x, decay) for x in v]
    ch = height * decay
    cc = add(mul(add(add(core[0], core[1]), add(core[2], core[3])), 0.25), (0.0, ch / 2, 0.0))
    core = [add(x, sub(centre, cc)) for x in core]
    if area_inside(core, ch, p):
        return inside, 1.0

    def face(t1, t2):
        q1, q2 = closest_on_triangle(*t1, p), closest_on_triangle(*t2, p)
        n1, n2 = norm(sub(p, q1)), norm(sub(p, q2))
        return (n2, q2) if n2 < n1 else (n1, q1)

    B = core
    T = [add(x, (0.0, ch, 0.0)) for x in B]
    best, c = math.inf, None
    for k in range(4):
        n = (k + 1) % 4
        d, q = face((T[k], B[k], B[n]), (T[k], B[n], T[n]))
        if d < best:
            best, c = d, q
    dt, qt = face((T[0], T[1], T[2]), (T[0], T[2], T[3]))
    db, qb = face((B[1], B[0], B[3]), (B[1], B[3], B[2]))
    d, q = (db, qb) if db <= dt else (dt, qt)
    if d < best:
        best, c = d, q
    direction = sub(p, c)
    n = norm(direction)
    if n >= FLT_EPSILON:
        direction = mul(direction, 1 / n)
    OB = v
    OT = [add(x, (0.0, height, 0.0)) for x in OB]

    def cast(t1, t2):
        return ray_triangle(c, direction, *t1) or ray_triangle(c, direction, *t2)

    b = None
    for k in range(4):
        n = (k + 1) % 4
        hit = cast((OT[n], OB[n], OB[k]), (OT[n], OB[k], OT[k]))
        if hit:
            b = hit
    if b is None:
        b = cast((OT[3], OT[2], OT[1]), (OT[3], OT[1], OT[0]))
    if b is None:
        b = cast((OB[2], OB[3], OB[0]), (OB[2], OB[0], OB[1]))
    if b is None:
        return inside, 0.0
    span = norm(sub(b, c))
    return inside, (1 - best / span) if span > 0 else 0.0


KINDS = {'aabb': aabb_shape, 'obb': obb_shape, 'sphere': sphere_shape, 'capsule': capsule_shape,
         'cylinder': cylinder_shape, 'cone': cone_shape, 'area': area_shape}


def random_shape(kind, rng, k):
    c = [rng.uniform(-2, 2) * k for _ in range(3)]
    if kind == 'aabb':
        e = [rng.uniform(0.2, 2) * k for _ in range(3)]
        return [c[i] - e[i] for i in range(3)] + [c[i] + e[i] for i in range(3)]
    if kind == 'obb':
        return c + [rng.uniform(0.2, 2) * k for _ in range(3)] + [rng.uniform(-3, 3)]
    if kind == 'sphere':
        return c + [rng.uniform(0.2, 2) * k]
    if kind in ('capsule', 'cylinder'):
        d = [rng.uniform(-2, 2) * k for _ in range(3)]
        return c + [c[i] + d[i] for i in range(3)] + [rng.uniform(0.2, 2) * k]
    if kind == 'cone':
        return c + [rng.uniform(0.2, 3) * k, rng.uniform(0, 2) * k, rng.uniform(0, 2) * k]
    if kind == 'area':
        # A convex outline around the centre, turned by a random angle.
        a0 = rng.uniform(0, 2 * math.pi)
        y = c[1]
        pts = []
        for i in range(4):
            a = a0 - i * math.pi / 2 + rng.uniform(-0.4, 0.4)
            r = rng.uniform(0.5, 2) * k
            pts += [c[0] + r * math.cos(a), y, c[2] + r * math.sin(a)]
        return pts + [rng.uniform(-3, 3) * k]


def shape_centre(kind, s):
    if kind == 'aabb':
        return [(s[i] + s[i + 3]) / 2 for i in range(3)]
    if kind in ('capsule', 'cylinder'):
        return [(s[i] + s[i + 3]) / 2 for i in range(3)]
    if kind == 'cone':
        return [s[0], s[1] + s[3] / 2, s[2]]
    if kind == 'area':
        return [sum(s[3 * j + i] for j in range(4)) / 4 + (s[12] / 2 if i == 1 else 0) for i in range(3)]
    return s[0:3]


def degenerate_shapes():
    yield 'sphere', [1, 2, 3, 0]                   # zero radius
    yield 'capsule', [1, 1, 1, 1, 1, 1, 2]         # coincident ends: a sphere
    yield 'cylinder', [1, 1, 1, 1, 1, 1, 2]        # coincident ends: nothing
    yield 'cone', [0, 0, 0, 0, 5, 5]               # zero height
    yield 'cone', [0, 0, 0, 10, 0, 0]              # zero radii
    yield 'cone', [0, 0, 0, 10, 0, 5]              # a point on top
    yield 'aabb', [0, 0, 0, 0, 0, 0]               # a point box
    yield 'area', [0, 0, 0, 1, 0, 1, 2, 0, 2, 3, 0, 3, 5]   # collinear vertices
    yield 'obb', [0, 0, 0, 0, 1, 1, 0.5]           # flat box


def rows():
    rng = random.Random(20261219)
    out = []
    cases = []
    for kind in KINDS:
        for k in (1e-3, 1e-1, 1.0, 10.0, 1e3, 1e4):
            for _ in range(3):
                cases.append((kind, random_shape(kind, rng, k), k))
    for kind, s in degenerate_shapes():
        cases.append((kind, s, -1.0))
    for kind, s, k in cases:
        # A collinear outline has no faces to measure from: only its inside
        # test and the weight it gets outside are golden.
        only_checked = kind == 'area' and k < 0
        k = abs(k)
        s = [f32(x) for x in s]
        centre = shape_centre(kind, s)
        for decay in (1.0, 0.5, 0.0, 0.9, 1.5):
            for _ in range(3):
                # Around the shape: about half the points fall inside.
                p = [f32(centre[i] + rng.uniform(-1.2, 1.2) * k) for i in range(3)]
                for check in ((True,) if only_checked else (True, False)):
                    inside, w = KINDS[kind](s, f32(decay), p, check)
                    out.append((kind, s, f32(decay), p, check, inside, w))
    return out


def main():
    print('// Written by golden_zone_shapes.py; do not edit.')
    for kind, s, decay, p, check, inside, w in rows():
        shape = ', '.join('%.9g' % x for x in s + [0.0] * (13 - len(s)))
        print('{"%s", {%s}, %.9g, {%.9g, %.9g, %.9g}, %s, %s, %.17g},' %
              (kind, shape, decay, p[0], p[1], p[2], 'true' if check else 'false', 'true' if inside else 'false', w))


if __name__ == '__main__':
    main()
