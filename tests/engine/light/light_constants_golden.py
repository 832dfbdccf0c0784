#!/usr/bin/env python3
"""Writes light_constants_golden.inc: the twelve constant registers, the
bounding sphere and the shader handle of a table of infinite and point
lights, and the ambient fade of point lights for objects around them,
computed here from the light model's own formulas (in double precision)."""
import math

INF = {0: 0x5627248a, 1: 0x4a0fb48d, -1: 0x7253c48c, None: 0x705ce48b}
PT = {0: 0xc129348e, 1: 0xf6b65490, -1: 0xceea2491, None: 0xcce5048f}
PTR = {0: 0xbde34492, 1: 0x56a64494, -1: 0x6eef2495, None: 0xfcde2493}


def inv(d):
    return 1.0 / d if d > 0 else 0.0


def by_balance(table, attr, bal, colour):
    if attr & 2:
        return 0, colour
    if bal in (0.0, 1.0, -1.0):
        return table[int(bal)], colour
    k = 1 - abs(bal) * 0.5
    return table[None], [c * k for c in colour]


def common(regs, attr, colour, bal, g0, g1):
    s = -1.0 if attr & 4 else 1.0
    regs[0][3] = g0
    regs[1][3] = g1
    regs[2] = [s * colour[0], s * colour[1], s * colour[2], bal + 1]


# kind, attr, colour, balance, g0, g1, a: dir (infinite) or pos (point),
# start, end, projection angles, range box (axes rows, centre, extent) or None
ROT = [[0.6, 0.8, 0], [-0.8, 0.6, 0], [0, 0, 1]]
LIGHTS = [
    ("inf", 0x08, [1, 0.5, 0.25], 0.0, 1.0, 0.0, [0, 0, 1]),
    ("inf", 0x08, [2, 2, 2], 1.0, 0.5, 0.25, [0.3, -4, 2]),
    ("inf", 0x0C, [0.125, 3, 1], -1.0, 1.0, 0.0, [1, 0, 0]),
    ("inf", 0x08, [1, 1, 1], 0.5, 1.0, 0.0, [0, -1, 0]),
    ("inf", 0x0A, [1, 1, 1], 0.0, 1.0, 0.0, [0, -1, 0]),
    ("pt", 0x48, [1, 0.5, 0.25], 0.0, 1.0, 0.0, [10, 20, -30], 100, 3000, [0, 0, 0], None),
    ("pt", 0x48, [4, 2, 1], 0.5, 0.75, 1.0, [1e-3, 2e-3, 0], 1e-3, 2e-3, [0.3, -1.2, 2.5], None),
    ("pt", 0x4C, [1, 1, 1], -1.0, 1.0, 0.0, [500, -250, 1e3], 0, 1e3, [math.pi, 0.5, -0.5], None),
    ("pt", 0x58, [1, 1, 1], 0.0, 1.0, 0.0, [0, 0, 0], 5, 5, [0, 0, 0], None),
    ("pt", 0xC8, [1, 2, 3], 1.0, 1.0, 0.0, [1, 2, 3], 10, 1, [0, 0, 0],
     (ROT, [5, -7, 11], [2, 0.5, 1e3])),
    ("pt", 0xC8, [1, 2, 3], 0.25, 1.0, 0.0, [1, 2, 3], 10, 100, [0, 0, 0],
     ([[1, 0, 0], [0, 1, 0], [0, 0, 1]], [0, 0, 0], [200, 0, 200])),
    ("pt", 0x4A, [1, 1, 1], 0.0, 1.0, 0.0, [0, 0, 0], 1, 2, [0, 0, 0], None),
]


def light_row(L):
    regs = [[0.0] * 4 for _ in range(12)]
    kind, attr, colour, bal, g0, g1 = L[:6]
    sph = [0, 0, 0, 0]
    if kind == "inf":
        regs[1][:3] = L[6]
        common(regs, attr, colour, bal, g0, g1)
        h, regs[2][:3] = by_balance(INF, attr, bal, regs[2][:3])
    else:
        pos, start, end, ang, box = L[6:]
        if attr & 0x10:
            attr |= 0x08
            bal = 1.0
        regs[0][:3] = pos
        common(regs, attr, colour, bal, g0, g1)
        regs[3] = [start, inv(end - start), 0, 0]
        sx, cx = math.sin(ang[0]), math.cos(ang[0])
        sy, cy = math.sin(ang[1]), math.cos(ang[1])
        sz, cz = math.sin(ang[2]), math.cos(ang[2])
        regs[8] = [cy * cz + sx * sy * sz, cx * sz, sx * cy * sz - sy * cz, 0]
        regs[9] = [sx * sy * cz - cy * sz, cx * cz, sx * cy * cz + sy * sz, 0]
        regs[10] = [cx * sy, -sx, cx * cy, 0]
        regs[11] = [0, 0, 0, 1]
        h, regs[2][:3] = by_balance(PTR if attr & 0x80 else PT, attr, bal, regs[2][:3])
        if h and attr & 0x80:
            axes, c, ext = box
            for k in range(3):
                e = inv(ext[k])
                if e == 0:
                    regs[5 + k] = [0, 0, 0, 2]
                else:
                    d = sum(axes[k][i] * c[i] for i in range(3))
                    regs[5 + k] = [axes[k][0] * e, axes[k][1] * e, axes[k][2] * e, -d * e]
        sph = pos + [end]
    return attr, bal, regs, sph, h


SP = {0: 0xafb78496, 1: 0x6967c498, -1: 0x513bb499, None: 0x53349497}
SPR = {0: 0x2232d49a, 1: 0x98b5949c, -1: 0xa0fcf49d, None: 0x32cdf49b}

# attr, colour, balance, pos, dir, target mode, target, start, end, cone, spread, falloff
SPOTS = [
    (0x48, [1, 0.5, 0.25], 0.0, [0, 100, 0], [0, -1, 0], 0, [0, 0, 0], 100, 3000, 30, 10, 1.0),
    (0x48, [2, 1, 1], 0.5, [1e-3, 0, 0], [0.6, 0, 0.8], 0, [0, 0, 0], 0, 1e-3, 90, 90, 2.0),
    (0x4C, [1, 1, 1], -1.0, [10, 20, 30], [0, 0, 1], 1, [10, 20, 130], 5, 5, 60, 0, 0.5),
    (0x48, [1, 1, 1], 1.0, [3, 3, 3], [0, 0, 1], 1, [3, 3, 3], 1, 10, 180, 10, 1.0),
    (0xC8, [1, 1, 1], 0.0, [0, 0, 0], [1, 0, 0], 0, [0, 0, 0], 10, 1, 200, -5, 1.0),
    (0x4A, [1, 1, 1], 0.0, [0, 0, 0], [1, 0, 0], 0, [0, 0, 0], 1, 2, 20, 5, 1.0),
]


def spot_row(S):
    attr, colour, bal, pos, dirn, tmode, tgt, start, end, cone, spread, fall = S
    if tmode:
        v = [tgt[i] - pos[i] for i in range(3)]
        ln = math.sqrt(sum(x * x for x in v))
        dirn = v if ln < 2 ** -23 else [x / ln for x in v]
    half = math.radians(cone / 2)
    regs = [[0.0] * 4 for _ in range(12)]
    regs[0][:3] = pos
    regs[1][:3] = dirn
    common(regs, attr, colour, bal, 1.0, 0.0)
    outer = math.cos(half)
    inner = math.cos(math.radians((cone - spread) / 2))
    regs[3] = [start, inv(end - start), outer, inv(inner - outer)]
    regs[4] = [fall, 0, 0, 0]
    for k in range(4):
        regs[8 + k][k] = 1.0
    h, regs[2][:3] = by_balance(SPR if attr & 0x80 else SP, attr, bal, regs[2][:3])
    if h and attr & 0x80:   # the default range box: the identity, half extent 200
        for k in range(3):
            regs[5 + k] = [1 / 200 if i == k else 0.0 for i in range(3)] + [0.0]
    if half < math.pi / 2:
        r = end * math.sqrt(math.tan(half) ** 2 + 0.25)
        sph = [pos[i] + dirn[i] * end / 2 for i in range(3)] + [r]
    else:
        sph = pos + [end]
    return regs, sph, h, dirn


# spot (pos, dir, start, end, cone, spread), object (centre, radius)
SPOT_AMBIENT = [
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 10, [0, 0, 50], 0),
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 10, [0, 0, 2000], 0),
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 10, [math.tan(math.radians(12)) * 1000, 0, 1000], 0),
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 10, [math.tan(math.radians(16)) * 1000, 0, 1000], 0),
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 0, [math.tan(math.radians(14)) * 1000, 0, 1000], 0),
    ([0, 0, 0], [0, 0, 1], 100, 3000, 30, 10, [0, 0, 3100], 50),
    ([4, 5, 6], [0, 1, 0], 5, 5, 40, 10, [4, 5, 6], 0),
    ([0, 0, 0], [0, 0, 1], 1e-3, 1e-3, 180, 10, [0, 1e-3, 5e-4], 0),
]


def spot_ambient(A):
    pos, dirn, start, end, cone, spread, c, r = A
    v = [c[i] - pos[i] for i in range(3)]
    d = math.sqrt(sum(x * x for x in v))
    if d - r > end:
        return 0, 0.0, [0, 0, 0]
    u = dirn if d < 2 ** -23 else [x / d for x in v]
    cc = sum(dirn[i] * u[i] for i in range(3))
    outer = math.cos(math.radians(cone / 2))
    if outer > cc:
        return 0, 0.0, [0, 0, 0]
    fd = fade(d - r, start, end)
    ci = math.cos(math.radians((cone - spread) / 2))
    if cc < ci:
        fd *= 1 - (cc - ci) / (outer - ci)
    return 1, fd, [-x for x in u]


def fade(t, start, end):
    if t < start:
        return 1.0
    k = inv(end - start)
    if k == 0:
        return 0.0
    return min(max(1 - (t - start) * k, 0.0), 1.0)


# point light (pos, start, end), object (centre, radius): lit?, fade, direction
AMBIENT = [
    ([0, 0, 0], 100, 3000, [0, 50, 0], 10),
    ([0, 0, 0], 100, 3000, [0, 110, 0], 10),
    ([0, 0, 0], 100, 3000, [1550, 0, 0], 0),
    ([0, 0, 0], 100, 3000, [0, 0, 3000], 0),
    ([0, 0, 0], 100, 3000, [0, 0, 3001], 0),
    ([1e-3, 0, 0], 1e-3, 2e-3, [0, 0, 0], 0),
    ([5, 5, 5], 5, 5, [5, 5, 10], 0),
    ([5, 5, 5], 5, 5, [5, 5, 10.5], 0),
    ([5, 5, 5], 5, 5, [5, 5, 9.5], 0),
    ([7, 8, 9], 1, 2, [7, 8, 9], 0),
    ([0, 0, 0], 10, 1, [0, 3, 4], 0),
]


# Lights carried by units, and the spot's texture projection. A unit's
# matrix is given in row-vector form: rows 0-2 the axes, row 3 the place.
def carry_point(m, p):
    return [p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j] for j in range(3)]


def carry_vector(m, v):
    return [v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] for j in range(3)]


def unit_or_as_is(v):
    ln = math.sqrt(sum(x * x for x in v))
    return list(v) if ln < 2 ** -23 else [x / ln for x in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def look_at_rh(eye, target, up):
    z = unit_or_as_is([eye[i] - target[i] for i in range(3)])
    x = unit_or_as_is(cross(up, z))
    y = cross(z, x)
    return [[x[0], y[0], z[0], 0], [x[1], y[1], z[1], 0], [x[2], y[2], z[2], 0],
            [-dot(x, eye), -dot(y, eye), -dot(z, eye), 1]]


def perspective_rh(near, far, fovy, aspect):
    h = 1 / math.tan(fovy / 2)
    q = far / (near - far)
    return [[h / aspect, 0, 0, 0], [0, h, 0, 0], [0, 0, q, -1], [0, 0, near * q, 0]]


def texture_mapping(wrap):
    return [[0.5 * wrap, 0, 0, 0], [0, -0.5 * wrap, 0, 0], [0, 0, 1, 0], [0.5, 0.5, 0, 1]]


def rot_y(a, t):
    c, s = math.cos(a), math.sin(a)
    return [[c, 0, -s, 0], [0, 1, 0, 0], [s, 0, c, 0], t + [1]]


IDENT = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
# kind (0 point, 1 spot), parent matrix or None, pos, dir, target mode,
# target unit matrix or None, target pos, start, end, cone, projection wrap
# (None: no projection texture)
CARRIED = [
    (0, rot_y(math.pi / 2, [100, -50, 20]), [10, 0, 5], [0, 0, 1], 0, None, [0, 0, 0], 100, 3000, 30, None),
    (0, rot_y(0.3, [1e-3, 2e-3, 0]), [1e-3, 0, 0], [0, 0, 1], 0, None, [0, 0, 0], 1e-3, 2e-3, 30, None),
    (1, rot_y(math.pi / 2, [100, -50, 20]), [10, 0, 5], [0, 0, 2], 0, None, [0, 0, 0], 100, 3000, 30, None),
    (1, None, [0, 10, 0], [0, 0, 1], 1, rot_y(-0.7, [30, 0, 40]), [0, 0, 10], 1, 500, 45, None),
    (1, rot_y(0.25, [0, 5, 0]), [1, 2, 3], [0, 0, 1], 1, rot_y(1.0, [-20, 7, 300]), [5, 0, 0], 10, 800, 60, None),
    (1, None, [0, 100, 200], [0.6, -0.8, 0], 0, None, [0, 0, 0], 100, 3000, 30, 1.0),
    (1, rot_y(0.5, [10, 20, 30]), [0, 0, 0], [0, 0, -1], 0, None, [0, 0, 0], 10, 1e3, 90, 2.5),
    (1, None, [0, 100, 0], [0, -1, 0], 0, None, [0, 0, 0], 10, 150, 40, 1.0),
]


def carried_row(C):
    kind, parent, pos, dirn, tmode, target, tpos, start, end, cone, wrap = C
    wp = carry_point(parent, pos) if parent else list(pos)
    regs = [[0.0] * 4 for _ in range(12)]
    regs[0][:3] = wp
    common(regs, 0x48, [1, 1, 1], 0.0, 1.0, 0.0)
    if kind == 0:
        regs[3] = [start, inv(end - start), 0, 0]
        for k in range(4):
            regs[8 + k][k] = 1.0
        return regs, wp + [end], PT[0]
    if tmode:
        wt = carry_point(target, tpos) if target else list(tpos)
        wd = unit_or_as_is([wt[i] - wp[i] for i in range(3)])
    elif parent:
        wd = unit_or_as_is(carry_vector(parent, dirn))
    else:
        wd = list(dirn)
    regs[1][:3] = wd
    half = math.radians(cone / 2)
    outer = math.cos(half)
    inner = math.cos(math.radians((cone - 10) / 2))
    regs[3] = [start, inv(end - start), outer, inv(inner - outer)]
    regs[4] = [1.0, 0, 0, 0]
    m = IDENT
    if wrap is not None:
        view = look_at_rh(wp, [wp[i] + wd[i] for i in range(3)], [0, 1, 0])
        m = mul(mul(view, perspective_rh(10, end, math.radians(cone), 1)), texture_mapping(wrap))
    for k in range(4):
        regs[8 + k] = list(m[k])
    r = end * math.sqrt(math.tan(half) ** 2 + 0.25)
    return regs, [wp[i] + wd[i] * end / 2 for i in range(3)] + [r], SP[0]


def carried_table():
    out = ["const CarriedGolden kCarriedGolden[] = {"]
    for C in CARRIED:
        regs, sph, h = carried_row(C)
        kind, parent, pos, dirn, tmode, target, tpos, start, end, cone, wrap = C
        mat = lambda m: "{%s}" % ", ".join(f(x) for x in sum([r[:3] for r in (m or IDENT)], []))
        out.append("    {%d, %d, %s, {%s}, {%s}, %d, %d, %s, {%s}, %s, %s, %s, %d, %s," % (
            kind, parent is not None, mat(parent), ", ".join(f(x) for x in pos), ", ".join(f(x) for x in dirn),
            tmode, target is not None, mat(target), ", ".join(f(x) for x in tpos), f(start), f(end), f(cone),
            wrap is not None, f(wrap if wrap is not None else 0)))
        out.append("     {%s}," % ", ".join(f(x) for r in regs for x in r))
        out.append("     {%s}, 0x%x}," % (", ".join(f(x) for x in sph), h))
    out.append("};")
    return out


def f(v):
    return repr(float(v)) if v == v else "NAN"


def main():
    out = ["// Written by light_constants_golden.py; do not edit.", "const LightGolden kLightGolden[] = {"]
    for L in LIGHTS:
        attr, bal, regs, sph, h = light_row(L)
        kind = L[0]
        pos = L[6]
        extra = L[7:10] if kind == "pt" else [0, 0, [0, 0, 0]]
        box = L[10] if kind == "pt" else None
        boxs = "{%s}" % ", ".join(f(x) for x in (
            sum(box[0], []) + box[1] + box[2] if box else [0] * 15))
        out.append("    {%d, 0x%x, {%s}, %s, %s, %s, {%s}, %s, %s, {%s}, %d, %s," % (
            kind == "pt", L[1], ", ".join(f(x) for x in L[2]), f(L[3]), f(L[4]), f(L[5]),
            ", ".join(f(x) for x in pos), f(extra[0]), f(extra[1]), ", ".join(f(x) for x in extra[2]),
            box is not None, boxs))
        out.append("     {%s}," % ", ".join(f(x) for r in regs for x in r))
        out.append("     {%s}, 0x%x}," % (", ".join(f(x) for x in sph), h))
    out.append("};")
    out.append("const AmbientGolden kAmbientGolden[] = {")
    for pos, start, end, c, r in AMBIENT:
        v = [pos[i] - c[i] for i in range(3)]
        d = math.sqrt(sum(x * x for x in v))
        lit = d - r <= end
        fd = fade(d - r, start, end) if lit else 0.0
        dirn = [1, 0, 0] if d < 2 ** -23 else [x / d for x in v]
        out.append("    {{%s}, %s, %s, {%s}, %s, %d, %s, {%s}}," % (
            ", ".join(f(x) for x in pos), f(start), f(end), ", ".join(f(x) for x in c), f(r), lit, f(fd),
            ", ".join(f(x) for x in dirn)))
    out.append("};")
    out.append("const SpotGolden kSpotGolden[] = {")
    for S in SPOTS:
        regs, sph, h, _ = spot_row(S)
        attr, colour, bal, pos, dirn, tmode, tgt, start, end, cone, spread, fall = S
        out.append("    {0x%x, {%s}, %s, {%s}, {%s}, %d, {%s}, %s, %s, %s, %s, %s," % (
            attr, ", ".join(f(x) for x in colour), f(bal), ", ".join(f(x) for x in pos),
            ", ".join(f(x) for x in dirn), tmode, ", ".join(f(x) for x in tgt), f(start), f(end), f(cone),
            f(spread), f(fall)))
        out.append("     {%s}," % ", ".join(f(x) for r in regs for x in r))
        out.append("     {%s}, 0x%x}," % (", ".join(f(x) for x in sph), h))
    out.append("};")
    out.append("const SpotAmbientGolden kSpotAmbientGolden[] = {")
    for A in SPOT_AMBIENT:
        lit, fd, dd = spot_ambient(A)
        pos, dirn, start, end, cone, spread, c, r = A
        out.append("    {{%s}, {%s}, %s, %s, %s, %s, {%s}, %s, %d, %s, {%s}}," % (
            ", ".join(f(x) for x in pos), ", ".join(f(x) for x in dirn), f(start), f(end), f(cone), f(spread),
            ", ".join(f(x) for x in c), f(r), lit, f(fd), ", ".join(f(x) for x in dd)))
    out.append("};")
    out += carried_table()
    print("\n".join(out))


main()
