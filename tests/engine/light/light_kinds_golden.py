#!/usr/bin/env python3
"""Writes light_kinds_golden.inc from the light model's formulas, in double
precision: the registers, bounding sphere and shader of capsule and cuboid
lights; the intensities of the four shadow-region shapes; the fades of the
point and capsule cube-map lights; the ambient shadow's decay values and
shadow matrix; and the spherical-harmonic projections of a direction and of
a hemisphere by numeric integration over the sphere."""
import math

EPS = 2.0 ** -23


def inv(d):
    return 1.0 / d if d > 0 else 0.0


def fade(t, start, end):
    """1 inside start, 0 beyond end, linear between; a hard edge when end <= start."""
    if t < start:
        return 1.0
    if t > end:
        return 0.0
    k = inv(end - start)
    if k == 0:
        return 0.0
    return min(max(1 - (t - start) * k, 0.0), 1.0)


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def length(a):
    return math.sqrt(dot(a, a))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    n = length(a)
    return a if n < EPS else [x / n for x in a]


def mul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def ident():
    return [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]


def look_at_rh(eye, target, up):
    z = unit(sub(eye, target))
    x = unit(cross(up, z))
    y = cross(z, x)
    return [[x[0], y[0], z[0], 0], [x[1], y[1], z[1], 0], [x[2], y[2], z[2], 0],
            [-dot(x, eye), -dot(y, eye), -dot(z, eye), 1]]


def ortho_rh(w, h, n, f):
    if w == 0 or h == 0 or n == f:
        return None
    return [[2 / w, 0, 0, 0], [0, 2 / h, 0, 0], [0, 0, 1 / (n - f), 0], [0, 0, n / (n - f), 1]]


def persp_rh(n, f, fov, aspect):
    h = 1 / math.tan(fov / 2)
    return [[h / aspect, 0, 0, 0], [0, h, 0, 0], [0, 0, -f / (f - n), -1], [0, 0, -n * f / (f - n), 0]]


def tex_map(wrap):
    return [[0.5 * wrap, 0, 0, 0], [0, -0.5 * wrap, 0, 0], [0, 0, 1, 0], [0.5, 0.5, 0, 1]]


def common(colour, attr, bal, g0=1.0, g1=0.0):
    s = -1.0 if attr & 4 else 1.0
    return [s * c for c in colour] + [bal + 1], g0, g1


CUB = {0: 0x2c11349f, 1: 0x196964a1, -1: 0x213514a2, None: 0x233a34a0}

# attr, colour, balance, end 0, end 1, start, end
CAPSULES = [
    (0x48, [1, 0.5, 0.25], 0.0, [0, 0, 0], [1, 1, 1], 100, 3000),
    (0x48, [2, 2, 2], 1.0, [-5, 3, 2], [5, 3, 2], 1, 4),
    (0x4C, [1, 1, 1], -0.5, [1e3, 0, 0], [1e3, 0, 0], 5, 5),
    (0x4A, [1, 1, 1], 0.0, [0, 0, 0], [0, 1e-3, 0], 2e-3, 1e-3),
]


def capsule_row(C):
    attr, colour, bal, a, b, start, end = C
    regs = [[0.0] * 4 for _ in range(12)]
    c2, g0, g1 = common(colour, attr, bal)
    k = 1 - abs(bal) * 0.5
    regs[0] = a + [g0]
    regs[1] = b + [g1]
    regs[2] = [x * k for x in c2[:3]] + [c2[3]]
    regs[3] = [start, inv(end - start), 0, 0]
    lo = [min(a[i], b[i]) - end for i in range(3)]
    hi = [max(a[i], b[i]) + end for i in range(3)]
    sph = [(lo[i] + hi[i]) / 2 for i in range(3)] + [0.5 * length(sub(hi, lo))]
    return regs, sph, 0 if attr & 2 else 0x5021949e


# attr, colour, balance, pos, dir, up, width, height, inc start, inc end, dec start, dec end, spread, wrap
CUBOIDS = [
    (0x40, [1, 1, 1], 0.0, [0, 1000, 0], [0, 0, 1], [0, 1, 0], 1000, 1000, 50, 100, 2000, 3000, 0.2, 1.0),
    (0x40, [3, 2, 1], 0.5, [10, 20, 30], [0, -1, 0], [0, 0, 1], 4, 2, 0, 1, 9, 10, 0.5, 2.0),
    (0x44, [1, 1, 1], 1.0, [0, 0, 0], [1, 0, 0], [0, 1, 0], 1e-3, 2e-3, 1e-3, 2e-3, 3e-3, 4e-3, 0, 1.0),
    (0x40, [1, 1, 1], -1.0, [0, 0, 0], [0, 0, 1], [0, 1, 0], 10, 10, 5, 5, 5, 5, 0, 1.0),
    (0x42, [1, 1, 1], 0.0, [0, 0, 0], [0, 0, 1], [0, 1, 0], 10, 10, 0, 1, 2, 3, 0, 1.0),
]


def cuboid_row(C):
    attr, colour, bal, pos, d, up, w, h, i0, i1, d0, d1, spread, wrap = C
    regs = [[0.0] * 4 for _ in range(12)]
    c2, g0, g1 = common(colour, attr, bal)
    mid = (i0 + d1) / 2
    sph = [pos[i] + d[i] * mid for i in range(3)] + [math.sqrt((h / 2) ** 2 + ((d1 - i0) / 2) ** 2 + (w / 2) ** 2)]
    regs[0] = pos + [g0]
    regs[1] = [-x for x in d] + [g1]
    regs[2] = c2
    depth = inv(d1 - i0)
    regs[3] = [wrap, (1 - spread) * wrap, (i1 - i0) * depth, (d0 - i0) * depth]
    o = ortho_rh(w, h, i0, d1)
    m = ident() if o is None else mul(mul(look_at_rh(pos, [pos[i] + d[i] for i in range(3)], up), o), tex_map(wrap))
    for k in range(4):
        regs[8 + k] = m[k]
    if attr & 2:
        hd = 0
    elif bal in (0.0, 1.0, -1.0):
        hd = CUB[int(bal)]
    else:
        hd = CUB[None]
        regs[2] = [x * (1 - abs(bal) * 0.5) for x in regs[2][:3]] + [regs[2][3]]
    return regs, sph, hd


# point region: pos, start, end, intensity; object centre, radius
POINT_REGIONS = [
    ([0, 0, 0], 100, 3000, 1.0, [0, 50, 0], 10),
    ([0, 0, 0], 100, 3000, 0.5, [0, 0, 3100], 0),
    ([0, 0, 0], 100, 3000, 1.0, [0, 0, 3200], 100),
    ([0, 0, 0], 100, 3000, 1.0, [1550, 0, 0], 0),
    ([5, 5, 5], 5, 5, 2.0, [5, 5, 10], 0),
    ([5, 5, 5], 5, 5, 2.0, [5, 5, 10.5], 0),
    ([1e-3, 0, 0], 1e-3, 2e-3, 1.0, [0, 0, 0], 0),
]


def point_region(P):
    pos, start, end, inten, c, r = P
    return fade(length(sub(c, pos)) - r, start, end) * inten


# spot region: pos, dir, start, end, cone, spread, intensity; object centre, radius
SPOT_REGIONS = [
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 10, 1.0, [0, 0, 50], 0),
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 10, 1.0, [0, 0, 2000], 0),
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 10, 1.0, [math.tan(math.radians(12)) * 1000, 0, 1000], 0),
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 10, 1.0, [math.tan(math.radians(16)) * 1000, 0, 1000], 0),
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 0, 0.5, [math.tan(math.radians(14)) * 1000, 0, 1000], 0),
    ([4, 5, 6], [0, 1, 0], 5, 5, 40, 10, 1.0, [4, 5, 6], 0),
    ([0, 0, 0], [0, 0, 1], 1e-3, 1e-3, 180, 10, 1.0, [0, 1e-3, 5e-4], 0),
    ([0, 0, 0], [1, 0, 0], 10, 1, 200, -5, 1.0, [3, 0, 0], 0),
]


def spot_region(S):
    pos, d, start, end, cone, spread, inten, c, r = S
    v = sub(c, pos)
    n = length(v)
    u = d if n < EPS else [x / n for x in v]
    cc = dot(d, u)
    outer = math.cos(math.radians(cone / 2))
    if outer > cc:
        return 0.0
    f = fade(n - r, start, end)
    ci = math.cos(math.radians((cone - spread) / 2))
    if cc < ci and ci - outer > 0:
        f *= max(1 - (cc - ci) / (outer - ci), 0.0)
    return f * inten


def spot_sphere(pos, d, end, cone):
    half = math.radians(cone / 2)
    if half >= math.pi / 2:
        return pos + [end]
    return [pos[i] + d[i] * end / 2 for i in range(3)] + [end * math.sqrt(math.tan(half) ** 2 + 0.25)]


def seg_dist(a, b, p):
    ab = sub(b, a)
    l2 = dot(ab, ab)
    t = 0.0 if l2 == 0 else min(max(dot(sub(p, a), ab) / l2, 0.0), 1.0)
    q = [a[i] + ab[i] * t for i in range(3)]
    return length(sub(p, q))


# capsule region: end A, end B, start, end, intensity; object centre, radius
CAPSULE_REGIONS = [
    ([0, 0, 0], [100, 0, 0], 10, 20, 1.0, [50, 5, 0], 0),
    ([0, 0, 0], [100, 0, 0], 10, 20, 1.0, [50, 15, 0], 0),
    ([0, 0, 0], [100, 0, 0], 10, 20, 1.0, [-15, 0, 0], 1),
    ([0, 0, 0], [100, 0, 0], 10, 20, 1.0, [130, 0, 0], 5),
    ([1, 1, 1], [1, 1, 1], 3, 3, 0.25, [1, 1, 4], 0),
]


def capsule_region(C):
    a, b, start, end, inten, c, r = C
    return fade(seg_dist(a, b, c) - r, start, end) * inten


def quat_rows(q):
    x, y, z, w = q
    return [[1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y],
            [2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x],
            [2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y]]


def cuboid_decay(centre, q, faces, decay, p):
    """faces: top, bottom, front, back, left, right."""
    top, bottom, front, back, left, right = faces
    R = quat_rows(q)
    off = [(right - left) / 2, (top - bottom) / 2, (back - front) / 2]
    bc = [centre[j] + sum(off[k] * R[k][j] for k in range(3)) for j in range(3)]
    half = [(left + right) / 2, (top + bottom) / 2, (front + back) / 2]
    # p in the unit box: along each axis row, over the half extent
    d = sub(p, bc)
    prod = 1.0
    for k in range(3):
        t = min(abs(dot(d, R[k]) / half[k]), 1.0) if half[k] else 1.0
        over = max(t - decay[k], 0.0)
        if over > 0:
            kk = 1 / (1 - decay[k])
            prod *= max(1 - kk * over, 0.0)
    sph = bc + [length(half)]
    return prod, sph


S45 = math.sqrt(0.5)
# centre, quaternion, faces (top, bottom, front, back, left, right), decay start, intensity, point
CUBOID_REGIONS = [
    ([0, 0, 0], [0, 0, 0, 1], [500] * 6, [0.8, 0.8, 0.8], 1.0, [0, 0, 0]),
    ([0, 0, 0], [0, 0, 0, 1], [500] * 6, [0.8, 0.8, 0.8], 1.0, [450, 0, 0]),
    ([0, 0, 0], [0, 0, 0, 1], [500] * 6, [0.8, 0.8, 0.8], 1.0, [450, 450, 450]),
    ([0, 0, 0], [0, 0, 0, 1], [500] * 6, [0.8, 0.8, 0.8], 1.0, [600, 0, 0]),
    ([10, 0, 0], [0, S45, 0, S45], [100, 100, 50, 150, 20, 80], [0.5, 0, 0.25], 0.5, [40, 50, 30]),
    ([0, 0, 0], [0, 0, 0, 1], [1, 1, 1, 1, 1, 1], [1.0, 1.5, 1.0], 1.0, [0.99, 2, 0.5]),
    ([0, 0, 0], [0, 0, 0, 1], [1e3, 1e3, 1e-3, 1e-3, 2, 3], [0.999999, 0, 0.5], 1.0, [2.5, 10, 0]),
]

# cube-map light fades: point (pos, start, end, centre, radius)
CUBE_POINTS = [
    ([0, 0, 0], 100, 3000, [0, 50, 0], 0),
    ([0, 0, 0], 100, 3000, [0, 1550, 0], 0),
    ([0, 0, 0], 100, 3000, [0, 3100, 0], 50),
    ([0, 0, 0], 100, 3000, [0, 3200, 0], 50),
    ([2, 2, 2], 7, 7, [2, 2, 9], 0),
]
CUBE_CAPSULES = [
    ([0, 0, 0], [0, 100, 0], 10, 20, [15, 50, 0], 0),
    ([0, 0, 0], [0, 100, 0], 10, 20, [0, 130, 0], 0),
    ([0, 0, 0], [0, 0, 0], 1, 1, [0, 0, 0], 0),
]

# ambient shadow: start, end, start decay, end decay
SHADOW_DECAYS = [
    (1, 100, 10, 50),
    (5, 5, 10, 50),
    (10, 2, 1, 1),
    (0, 1e3, 0, 1e-3),
    (1e-3, 2e-3, 1e3, 0),
]

# ambient shadow matrices: type, pos, dir, size, fov, start, end
SHADOW_MATRICES = [
    (0, [0, 100, 0], [0, 0, 1], 50, 30, 1, 100),
    (0, [3, -2, 7], [0, 0, 1], 1e3, 30, 1e-3, 1e3),
    (1, [0, 10, 0], [0, -1, 1e-3], 50, 45, 1, 100),
    (2, [1, 2, 3], [0, 0, 1], 50, 30, 1, 100),
]


def shadow_matrix(S):
    kind, p, d, size, fov, n, f = S
    if kind == 0:
        return mul(look_at_rh(p, [p[0], p[1] - 1, p[2]], [0, 0, 1]), ortho_rh(size, size, n, f))
    if kind == 1:
        return mul(look_at_rh(p, [p[i] + d[i] for i in range(3)], [0, 1, 0]), persp_rh(n, f, math.radians(fov), 1))
    return ident()


BASIS = [lambda x, y, z: 0.2820948, lambda x, y, z: -0.488603 * y, lambda x, y, z: 0.488603 * z,
         lambda x, y, z: -0.488603 * x, lambda x, y, z: 1.092548 * x * y, lambda x, y, z: -1.092548 * y * z,
         lambda x, y, z: 0.315392 * (3 * z * z - 1), lambda x, y, z: -1.092548 * x * z,
         lambda x, y, z: 0.546274 * (x * x - y * y)]


def integrate(fn, n=240):
    """The nine projections of fn over the sphere, midpoint rule in (cos theta, phi)."""
    out = [0.0] * 9
    w = (2.0 / n) * (2 * math.pi / (2 * n))
    for i in range(n):
        ct = -1 + (i + 0.5) * 2.0 / n
        st = math.sqrt(1 - ct * ct)
        for j in range(2 * n):
            ph = (j + 0.5) * 2 * math.pi / (2 * n)
            x, y, z = st * math.cos(ph), st * math.sin(ph), ct
            v = fn(x, y, z)
            if v:
                for k in range(9):
                    out[k] += v * BASIS[k](x, y, z) * w
    return out


HEMIS = [([0, 1, 0], 1.0, 0.0), ([0.6, 0.8, 0], 3.0, 1.0), ([0, 0, -1], 0.25, 2.0)]
DIRS = [[0, 0, 1], [0.48, 0.6, 0.64], [-1, 0, 0]]


def f(v):
    return repr(float(v))


def row(xs):
    return "{" + ", ".join(f(x) for x in xs) + "}"


def main():
    out = ["// Written by light_kinds_golden.py; do not edit."]
    out.append("const CapsuleGolden kCapsuleGolden[] = {")
    for C in CAPSULES:
        regs, sph, h = capsule_row(C)
        attr, colour, bal, a, b, start, end = C
        out.append("    {0x%x, %s, %s, %s, %s, %s, %s, %s, %s, 0x%x}," % (
            attr, row(colour), f(bal), row(a), row(b), f(start), f(end), row(sum(regs, [])), row(sph), h))
    out.append("};")
    out.append("const CuboidGolden kCuboidGolden[] = {")
    for C in CUBOIDS:
        regs, sph, h = cuboid_row(C)
        attr, colour, bal, pos, d, up, w, hh, i0, i1, d0, d1, spread, wrap = C
        out.append("    {0x%x, %s, %s, %s, %s, %s, {%s}, %s, %s, %s, 0x%x}," % (
            attr, row(colour), f(bal), row(pos), row(d), row(up),
            ", ".join(f(x) for x in (w, hh, i0, i1, d0, d1, spread, wrap)), row(sum(regs, [])), row(sph),
            "0", h))
    out.append("};")
    out.append("const PointRegionGolden kPointRegionGolden[] = {")
    for P in POINT_REGIONS:
        pos, start, end, inten, c, r = P
        out.append("    {%s, %s, %s, %s, %s, %s, %s}," % (row(pos), f(start), f(end), f(inten), row(c), f(r),
                                                        f(point_region(P))))
    out.append("};")
    out.append("const SpotRegionGolden kSpotRegionGolden[] = {")
    for S in SPOT_REGIONS:
        pos, d, start, end, cone, spread, inten, c, r = S
        out.append("    {%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s}," % (
            row(pos), row(d), f(start), f(end), f(cone), f(spread), f(inten), row(c), f(r), f(spot_region(S)),
            row(spot_sphere(pos, d, end, cone))))
    out.append("};")
    out.append("const CapsuleRegionGolden kCapsuleRegionGolden[] = {")
    for C in CAPSULE_REGIONS:
        a, b, start, end, inten, c, r = C
        out.append("    {%s, %s, %s, %s, %s, %s, %s, %s}," % (row(a), row(b), f(start), f(end), f(inten), row(c),
                                                            f(r), f(capsule_region(C))))
    out.append("};")
    out.append("const CuboidRegionGolden kCuboidRegionGolden[] = {")
    for C in CUBOID_REGIONS:
        centre, q, faces, decay, inten, p = C
        prod, sph = cuboid_decay(centre, q, faces, decay, p)
        out.append("    {%s, %s, %s, %s, %s, %s, %s, %s}," % (row(centre), row(q), row(faces), row(decay), f(inten),
                                                            row(p), f(prod * inten), row(sph)))
    out.append("};")
    out.append("const CubeFadeGolden kCubePointGolden[] = {")
    for pos, start, end, c, r in CUBE_POINTS:
        d = length(sub(c, pos)) - r
        out.append("    {%s, %s, %s, %s, %s, %s, %d, %s}," % (row(pos), row(pos), f(start), f(end), row(c), f(r),
                                                            d <= end, f(fade(d, start, end) if d <= end else 0)))
    out.append("};")
    out.append("const CubeFadeGolden kCubeCapsuleGolden[] = {")
    for a, b, start, end, c, r in CUBE_CAPSULES:
        d = seg_dist(a, b, c) - r
        out.append("    {%s, %s, %s, %s, %s, %s, %d, %s}," % (row(a), row(b), f(start), f(end), row(c), f(r),
                                                            d <= end, f(fade(d, start, end) if d <= end else 0)))
    out.append("};")
    out.append("const ShadowDecayGolden kShadowDecayGolden[] = {")
    for s0, e0, sd, ed in SHADOW_DECAYS:
        if e0 > s0:
            s = 1 / (e0 - s0)
            a = inv(sd * s)
            b = inv(ed * s)
        else:
            s, a, b = 1.0, 0.0, 1.0
        out.append("    {%s, %s, %s, %s, %s, %s, %s}," % (f(s0), f(e0), f(sd), f(ed), f(s), f(a), f(b)))
    out.append("};")
    out.append("const ShadowMatrixGolden kShadowMatrixGolden[] = {")
    for S in SHADOW_MATRICES:
        kind, p, d, size, fov, n, fa = S
        out.append("    {%d, %s, %s, %s, %s, %s, %s, %s}," % (kind, row(p), row(d), f(size), f(fov), f(n), f(fa),
                                                            row(sum(shadow_matrix(S), []))))
    out.append("};")
    out.append("const HemisphereGolden kHemisphereGolden[] = {")
    for axis, up, down in HEMIS:
        sh = integrate(lambda x, y, z: up if x * axis[0] + y * axis[1] + z * axis[2] > 0 else down, 600)
        out.append("    {%s, %s, %s, %s}," % (row(axis), f(up), f(down), row(sh)))
    out.append("};")
    out.append("const DirectionGolden kDirectionGolden[] = {")
    # A narrow smooth lobe round d (von Mises-Fisher, concentration K),
    # normalised on the same grid; each band divided by the lobe's known
    # attenuation leaves the projection of the direction itself.
    K = 400.0
    a1 = 1 / math.tanh(K) - 1 / K
    atten = [1.0, a1, a1, a1] + [1 - 3 * a1 / K] * 5
    for d in DIRS:
        lobe = lambda x, y, z: math.exp(K * (x * d[0] + y * d[1] + z * d[2] - 1))
        norm = integrate(lobe, 500)[0] / 0.2820948
        sh = [v / norm / atten[k] for k, v in enumerate(integrate(lobe, 500))]
        out.append("    {%s, %s}," % (row(d), row(sh)))
    out.append("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
