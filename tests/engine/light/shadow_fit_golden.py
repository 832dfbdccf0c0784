#!/usr/bin/env python3
"""Writes shadow_fit_golden.inc: the directional shadow maps' matrices from
the light model's steps, in 32-bit float (each operation rounded to float,
which double arithmetic followed by one rounding gives exactly), the steps
the model states in double precision in double.

- stable cascades: per cascade the split, radius, snapped coordinates and
  centre, the light view and projection and the eight corners;
- the uniform map's snapped light camera;
- the light-space perspective warp.
The camera matrices are written as inputs too. The general inverse is the
cofactor expansion in float, so that the fit's own steps are compared to a
few ulps; rows whose texel snapping lies within a hundredth of a texel of a
boundary are moved a little until it does not.
"""
import math
import random
import struct

FLT_MAX = 3.4028234663852886e38
EPS = 2.0 ** -23


def f(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def add(a, b):
    return f(a + b)


def sub(a, b):
    return f(a - b)


def mul(a, b):
    return f(a * b)


def div(a, b):
    if b == 0.0:
        # IEEE: a point on the eye plane divides by w = 0.
        return math.copysign(math.inf, a) * math.copysign(1.0, b) if a != 0.0 else math.nan
    return f(a / b)


def v3(x, y, z):
    return [f(x), f(y), f(z)]


def vadd(a, b):
    return [add(a[i], b[i]) for i in range(3)]


def vsub(a, b):
    return [sub(a[i], b[i]) for i in range(3)]


def vscale(a, s):
    return [mul(a[i], s) for i in range(3)]


def dot(a, b):
    return add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]))


def cross(a, b):
    return [sub(mul(a[1], b[2]), mul(a[2], b[1])), sub(mul(a[2], b[0]), mul(a[0], b[2])),
            sub(mul(a[0], b[1]), mul(a[1], b[0]))]


def length(a):
    return f(math.sqrt(dot(a, a)))


def unit(a):
    n = length(a)
    if n < EPS:
        return list(a)
    return vscale(a, div(1.0, n))


def lerp(a, b, t):
    return [add(a[i], mul(sub(b[i], a[i]), t)) for i in range(3)]


def vecmat4(p, m):
    out = []
    for c in range(4):
        s = mul(p[0], m[0][c])
        for r in range(1, 4):
            s = add(s, mul(p[r], m[r][c]))
        out.append(s)
    return out


def project(p, m):
    q = vecmat4([p[0], p[1], p[2], 1.0], m)
    k = 0.0 if q[3] == 0.0 else div(1.0, q[3])
    return [mul(q[0], k), mul(q[1], k), mul(q[2], k)]


def matmul(a, b):
    return [vecmat4(a[r], b) for r in range(4)]


def ident():
    return [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]


def inverse(m):
    """The adjugate over the determinant in float, term by term as the engine's
    general inverse takes it (the expansion of the well-known 4 x 4 cofactor
    formula); a determinant of exactly 0 gives the identity."""
    a = [m[r][c] for r in range(4) for c in range(4)]

    def t(*terms):
        # terms: (sign, i, j, k) for sign * a[i] * a[j] * a[k], summed left to right
        acc = None
        for sign, i, j, k in terms:
            p = mul(mul(a[i], a[j]), a[k])
            if acc is None:
                acc = p if sign > 0 else -p
            else:
                acc = add(acc, p) if sign > 0 else sub(acc, p)
        return acc

    P, N = 1, -1
    inv = [0.0] * 16
    inv[0] = t((P, 5, 10, 15), (N, 5, 11, 14), (N, 9, 6, 15), (P, 9, 7, 14), (P, 13, 6, 11), (N, 13, 7, 10))
    inv[4] = t((N, 4, 10, 15), (P, 4, 11, 14), (P, 8, 6, 15), (N, 8, 7, 14), (N, 12, 6, 11), (P, 12, 7, 10))
    inv[8] = t((P, 4, 9, 15), (N, 4, 11, 13), (N, 8, 5, 15), (P, 8, 7, 13), (P, 12, 5, 11), (N, 12, 7, 9))
    inv[12] = t((N, 4, 9, 14), (P, 4, 10, 13), (P, 8, 5, 14), (N, 8, 6, 13), (N, 12, 5, 10), (P, 12, 6, 9))
    inv[1] = t((N, 1, 10, 15), (P, 1, 11, 14), (P, 9, 2, 15), (N, 9, 3, 14), (N, 13, 2, 11), (P, 13, 3, 10))
    inv[5] = t((P, 0, 10, 15), (N, 0, 11, 14), (N, 8, 2, 15), (P, 8, 3, 14), (P, 12, 2, 11), (N, 12, 3, 10))
    inv[9] = t((N, 0, 9, 15), (P, 0, 11, 13), (P, 8, 1, 15), (N, 8, 3, 13), (N, 12, 1, 11), (P, 12, 3, 9))
    inv[13] = t((P, 0, 9, 14), (N, 0, 10, 13), (N, 8, 1, 14), (P, 8, 2, 13), (P, 12, 1, 10), (N, 12, 2, 9))
    inv[2] = t((P, 1, 6, 15), (N, 1, 7, 14), (N, 5, 2, 15), (P, 5, 3, 14), (P, 13, 2, 7), (N, 13, 3, 6))
    inv[6] = t((N, 0, 6, 15), (P, 0, 7, 14), (P, 4, 2, 15), (N, 4, 3, 14), (N, 12, 2, 7), (P, 12, 3, 6))
    inv[10] = t((P, 0, 5, 15), (N, 0, 7, 13), (N, 4, 1, 15), (P, 4, 3, 13), (P, 12, 1, 7), (N, 12, 3, 5))
    inv[14] = t((N, 0, 5, 14), (P, 0, 6, 13), (P, 4, 1, 14), (N, 4, 2, 13), (N, 12, 1, 6), (P, 12, 2, 5))
    inv[3] = t((N, 1, 6, 11), (P, 1, 7, 10), (P, 5, 2, 11), (N, 5, 3, 10), (N, 9, 2, 7), (P, 9, 3, 6))
    inv[7] = t((P, 0, 6, 11), (N, 0, 7, 10), (N, 4, 2, 11), (P, 4, 3, 10), (P, 8, 2, 7), (N, 8, 3, 6))
    inv[11] = t((N, 0, 5, 11), (P, 0, 7, 9), (P, 4, 1, 11), (N, 4, 3, 9), (N, 8, 1, 7), (P, 8, 3, 5))
    inv[15] = t((P, 0, 5, 10), (N, 0, 6, 9), (N, 4, 1, 10), (P, 4, 2, 9), (P, 8, 1, 6), (N, 8, 2, 5))
    det = add(add(add(mul(a[0], inv[0]), mul(a[1], inv[4])), mul(a[2], inv[8])), mul(a[3], inv[12]))
    if det == 0.0:
        return ident()
    return [[div(inv[r * 4 + c], det) for c in range(4)] for r in range(4)]


def look_at_rh(eye, target, up):
    z = unit(vsub(eye, target))
    x = unit(cross(up, z))
    y = cross(z, x)
    return [[x[0], y[0], z[0], 0.0], [x[1], y[1], z[1], 0.0], [x[2], y[2], z[2], 0.0],
            [f(-dot(x, eye)), f(-dot(y, eye)), f(-dot(z, eye)), 1.0]]


def ortho_rh(w, h, n, fa):
    m = [[0.0] * 4 for _ in range(4)]
    m[0][0] = div(2.0, w)
    m[1][1] = div(2.0, h)
    m[2][2] = div(1.0, sub(n, fa))
    m[3][2] = div(n, sub(n, fa))
    m[3][3] = 1.0
    return m


def perspective_rh(n, fa, fov, aspect):
    h = div(1.0, f(math.tan(mul(fov, 0.5))))
    m = [[0.0] * 4 for _ in range(4)]
    m[0][0] = div(h, aspect)
    m[1][1] = h
    m[2][2] = div(-fa, sub(fa, n))
    m[2][3] = -1.0
    m[3][2] = div(f(-mul(n, fa)), sub(fa, n))
    return m


def finite_matrix(m):
    return all(math.isfinite(x) for row in m for x in row)


class Stop(Exception):
    pass


# ---------------------------------------------------------------------------
# Stable cascade fitting


def fit_cascade(view, proj, near_dist, light, distribution, smooth, view_distance, back, map_size, map_type, i, n):
    d = unit([-light[0], -light[1], -light[2]])   # a unit travel: lengths along it stay lengths
    h = [0.0, 0.0, 1.0] if abs(d[1]) > abs(d[2]) else [0.0, 1.0, 0.0]
    dh = cross(d, h)
    if not length(dh) >= EPS:
        raise Stop('light')
    R = unit(dh)
    B = unit(cross(R, d))
    inv_proj = inverse(proj)
    inv_view = inverse(view)
    near = near_dist
    q = vecmat4([0.0, 0.0, 1.0, 1.0], inv_proj)
    far = div(-q[2], q[3]) if q[3] != 0.0 else math.inf
    ratio = 1.0
    if far > view_distance:
        ratio = div(view_distance, far)
        far = view_distance
    if not near > 0.0 or not far > near or not math.isfinite(far):
        raise Stop('range')
    clip = [(-1, -1, 0), (1, -1, 0), (-1, 1, 0), (1, 1, 0), (-1, -1, 1), (1, -1, 1), (-1, 1, 1), (1, 1, 1)]
    c8 = [project(list(map(float, c)), inv_proj) for c in clip]
    if ratio < 1.0:
        for k in range(4):
            c8[k + 4] = lerp(c8[k], c8[k + 4], ratio)
    t = [div(float(i), float(n)), div(float(i + 1), float(n))]
    rng = sub(far, near)
    split, s = [], []
    for tj in t:
        lg = mul(near, f(math.pow(div(far, near), tj)))
        un = add(near, mul(rng, tj))
        sp = add(lg, mul(sub(un, lg), distribution))
        split.append(sp)
        s.append(min(max(div(sub(sp, near), rng), 0.0), 1.0))
    mn = [FLT_MAX] * 3
    mx = [-FLT_MAX] * 3
    for k in range(4):
        for sj in s:
            v = lerp(c8[k], c8[k + 4], sj)
            mn = [min(mn[a], v[a]) for a in range(3)]
            mx = [max(mx[a], v[a]) for a in range(3)]
    c = [div(add(mn[a], mx[a]), 2.0) for a in range(3)]
    r = length(vsub(mx, c))
    if not r > 0.0:
        raise Stop('radius')
    C = project(c, inv_view)
    half = div(float(map_size), 2.0)
    if half == 0.0:
        raise Stop('size')
    texel = div(r, half)
    per = div(half, r)
    argB = mul(dot(C, B), per)
    argR = mul(dot(C, R), per)
    snapB = mul(float(math.ceil(argB)), texel)
    snapR = mul(float(math.ceil(argR)), texel)
    Cs = vadd(vadd(vscale(d, dot(C, d)), vscale(R, snapR)), vscale(B, snapB))
    extra = r if map_type == 1 else length(vsub(c, c8[4]))
    eye = vsub(Cs, vscale(d, add(back, r)))
    out_view = look_at_rh(eye, Cs, B)
    out_proj = ortho_rh(mul(2.0, r), mul(2.0, r), 0.0, add(add(back, r), extra))
    variance = map_type == 1
    M = matmul(inv_view, out_view)
    fr = mul(s[0], 0.9) if (smooth or variance) else s[0]
    corners = [None] * 8
    for k in range(4):
        corners[k] = project(lerp(c8[k], c8[k + 4], fr), M)
        corners[k + 4] = project(lerp(c8[k], c8[k + 4], s[1]) if variance else c8[k + 4], M)
    margin = min(abs(argB - round(argB)), abs(argR - round(argR)))
    return dict(split=split[1], r=r, snapR=snapR, snapB=snapB, centre=Cs, view=out_view, proj=out_proj,
                corners=corners, margin=margin)


# ---------------------------------------------------------------------------
# Uniform map


def uniform_camera(focus, light, size_x, size_y, view_distance, back, map_size):
    L = light
    up = [0.0, 0.0, 1.0] if abs(L[1]) > f(0.9999) else [0.0, 1.0, 0.0]
    sr = cross(L, up)
    if not length(sr) >= EPS:
        raise Stop('light')
    side = unit(sr)
    second = unit(cross(side, L))
    l = unit(L)
    if map_size == 0:
        raise Stop('size')
    t = div(mul(2.0, max(size_x, size_y)), float(map_size))
    if not t > 0.0:
        raise Stop('size')
    a2, a_s = div(dot(focus, second), t), div(dot(focus, side), t)
    c2 = mul(float(math.floor(a2)), t)
    cs = mul(float(math.floor(a_s)), t)
    cl = dot(focus, l)
    snapped = vadd(vadd(vscale(second, c2), vscale(side, cs)), vscale(l, cl))
    eye = vadd(snapped, vscale(L, back))
    view = look_at_rh(eye, snapped, second)
    depth = sub(1.0, add(view_distance, back))
    if depth == 0.0:
        raise Stop('depth')
    proj = ident()
    proj[0][0] = div(1.0, size_x)
    proj[1][1] = div(1.0, size_y)
    proj[2][2] = proj[3][2] = div(1.0, depth)
    margin = min(abs(a2 - round(a2)), abs(a_s - round(a_s)))
    return dict(view=view, proj=proj, snapped=snapped, margin=margin)


# ---------------------------------------------------------------------------
# Light-space perspective warp


def light_space(inv_view, view_proj, light, back, a, b):
    L = unit(light)   # the direction as a unit: the cosine and the back distance are measured along it
    E = inv_view[3][:3]
    v4 = [-x for x in inv_view[2]]
    vl = f(math.sqrt(add(add(add(mul(v4[0], v4[0]), mul(v4[1], v4[1])), mul(v4[2], v4[2])), mul(v4[3], v4[3]))))
    if vl >= EPS:
        k = div(1.0, vl)
        v4 = [mul(x, k) for x in v4]
    V = v4[:3]
    inv_vp = inverse(view_proj)

    def clipz(dist):
        q = vecmat4([add(E[0], mul(V[0], dist)), add(E[1], mul(V[1], dist)), add(E[2], mul(V[2], dist)), 1.0],
                    view_proj)
        return div(q[2], q[3])

    zA = clipz(a)
    zA = zA if zA > 0.0 else 0.0
    zB = clipz(b)
    zB = zB if zB < 1.0 else 1.0
    corners = []
    for z in (zA, zB):
        for y in (-1.0, 1.0):
            for x in (-1.0, 1.0):
                corners.append(project([x, y, z], inv_vp))
    up_raw = cross(L, cross(V, L))
    if not length(up_raw) >= EPS:
        U = inv_view[1][:3]
        ll = dot(L, L)
        if not ll > 0.0:
            raise Stop('light')
        up_raw = vsub(U, vscale(L, div(dot(U, L), ll)))
        if not length(up_raw) >= EPS:
            raise Stop('light')
    up = unit(up_raw)
    W0 = look_at_rh(E, vsub(E, L), up)
    ys = [project(c, W0)[1] for c in corners]
    min_y, max_y = min(ys), max(ys)
    cosv = dot(L, V)
    # |cos| may round past 1: no sine, the warp's floor.
    s2 = 1.0 - cosv * cosv
    sinv = math.sqrt(s2) if s2 > 0.0 else 0.0
    if sinv < 1e-8:
        sinv = 1e-8
    nd = add(f(math.sqrt(mul(a, b))), a) / sinv
    fd = sub(max_y, min_y) + nd
    if fd - nd == 0.0:
        raise Stop('warp')
    P = ident()
    P[1][1] = f((fd + nd) / (fd - nd))
    P[1][3] = 1.0
    P[2][2] = -1.0
    P[3][1] = f(-2.0 * fd * nd / (fd - nd))
    P[3][3] = 0.0
    eye = vadd(E, vscale(up, sub(min_y, f(nd))))
    out_view = look_at_rh(eye, vsub(eye, L), up)
    VP = matmul(out_view, P)
    pts = [project(c, VP) for c in corners]
    mn = [min(p[a2] for p in pts) for a2 in range(3)]
    mx = [max(p[a2] for p in pts) for a2 in range(3)]
    for c in corners:
        mn[2] = min(mn[2], project(vadd(c, vscale(L, back)), VP)[2])
    wx, wy, wz = sub(mx[0], mn[0]), sub(mx[1], mn[1]), sub(mx[2], mn[2])
    if wx == 0.0 or wy == 0.0 or wz == 0.0:
        raise Stop('crop')
    Cm = [[0.0] * 4 for _ in range(4)]
    Cm[0][0] = div(2.0, wx)
    Cm[1][1] = div(2.0, wy)
    Cm[2][2] = div(1.0, wz)
    Cm[3][0] = div(-add(mx[0], mn[0]), wx)
    Cm[3][1] = div(-add(mx[1], mn[1]), wy)
    Cm[3][2] = div(-mn[2], wz)
    Cm[3][3] = 1.0
    return dict(view=out_view, proj=matmul(P, Cm), sin=sinv)


# ---------------------------------------------------------------------------
# Output


def flat(m):
    return [x for row in m for x in row]


def fl(xs):
    return '{' + ', '.join(repr(float(x)) for x in xs) + '}'


def camera(eye, target, up, fov, aspect, near, far):
    view = look_at_rh(v3(*eye), v3(*target), v3(*up))
    proj = perspective_rh(f(near), f(far), f(fov), f(aspect))
    return view, proj


STABLE = [
    # eye, target, up, fov, aspect, near, far, light, distribution, smooth, viewdist, back, map, type, count
    ((0, 300, 800), (0, 0, 0), (0, 1, 0), 0.8, 4 / 3, 10, 20000, (0.3, 1.0, 0.2), 0.3, False, 8192, 4000, 1024, 0, 3),
    ((0, 300, 800), (0, 0, 0), (0, 1, 0), 0.8, 4 / 3, 10, 20000, (0.0, 1.0, 0.0), 0.0, False, 8192, 4000, 512, 0, 3),
    ((0, 300, 800), (0, 0, 0), (0, 1, 0), 0.8, 4 / 3, 10, 2000, (0.0, 0.0, 1.0), 1.0, False, 8192, 4000, 256, 0, 3),
    ((5, 2, 9), (0, 1, 0), (0, 1, 0), 1.0, 1.5, 0.1, 50, (0.6, 0.0, 0.8), 0.3, True, 8192, 40, 2048, 0, 3),
    ((-40, 120, 30), (10, 0, -20), (0, 1, 0), 0.9, 16 / 9, 1, 50000, (-0.2, 0.9, 0.4), 0.5, False, 6000, 3000, 1024, 1, 3),
    ((200, 900, -3000), (0, 0, 0), (0, 1, 0), 0.6, 4 / 3, 100, 50000, (0.5, 0.7, -0.5), 0.3, False, 30000, 8000, 2048, 0, 1),
    ((0, 0.5, 2), (0, 0.4, 0), (0, 1, 0), 1.2, 4 / 3, 0.1, 10, (0.1, 0.99, 0.05), 0.3, False, 8192, 4, 256, 1, 1),
    ((0, 300, 800), (0, 0, 0), (0, 1, 0), 0.8, 4 / 3, 10, 20000, (0.3, 1.0, 0.2), 0.3, True, 8192, 4000, 1024, 1, 3),
]

UNIFORM = [
    # focus, light, size x, size y, viewdist, back, map
    ((12.3, 4.5, -7.8), (0.3, 0.9, 0.3), 500, 500, 8192, 4000, 512),
    ((1234.5, 0.25, 987.6), (0.0, 1.0, 0.0), 1000, 800, 8192, 4000, 1024),
    ((-0.0123, 0.004, 0.0311), (0.6, 0.0, 0.8), 0.5, 0.5, 10, 2, 256),
    ((40000.0, 10.0, -25000.0), (-0.5, 0.6, 0.62), 3000, 3000, 30000, 8000, 2048),
]

LISPSM = [
    # eye, target, up, fov, aspect, near, far, light, back, a, b
    ((0, 300, 800), (0, 0, 0), (0, 1, 0), 0.8, 4 / 3, 10, 20000, (0.3, 1.0, 0.2), 4000, 10, 3000),
    ((0, 300, 800), (0, 0, 0), (0, 1, 0), 0.8, 4 / 3, 10, 20000, (0.3, 1.0, 0.2), 4000, 1, 30000),
    ((5, 2, 9), (0, 1, 0), (0, 1, 0), 1.0, 1.5, 0.1, 50, (0.6, 0.7, -0.2), 40, 0.5, 20),
]


def nudge(row, k):
    rnd = random.Random(1000 + k)
    eye = tuple(e + rnd.uniform(-1, 1) * max(1e-3, abs(e) * 1e-4) for e in row[0])
    return (eye,) + tuple(row[1:])


def stable_rows():
    out = []
    for base in STABLE:
        row = base
        for attempt in range(50):
            eye, target, up, fov, aspect, near, far, light, dist, smooth, vd, back, size, mtype, count = row
            view, proj = camera(eye, target, up, fov, aspect, near, far)
            fits = [fit_cascade(view, proj, f(near), v3(*light), f(dist), smooth, f(vd), f(back), size, mtype, i, count)
                    for i in range(count)]
            if min(x['margin'] for x in fits) > 0.01:
                break
            row = nudge(base, attempt)
        out.append((row, view, proj, fits))
    return out


# ---------------------------------------------------------------------------
# Receivers of the uniform and light-space maps: block 564 as a draw context
# set up with (view, proj, distance 100) hands them their camera.


def rigid_inverse(m):
    """The camera's inverse view: the rotation transposed, the translation
    taken back through it."""
    out = [[0.0] * 4 for _ in range(4)]
    for r in range(3):
        for c in range(3):
            out[r][c] = m[c][r]
    for j in range(3):
        out[3][j] = f(-add(add(mul(m[3][0], out[0][j]), mul(m[3][1], out[1][j])), mul(m[3][2], out[2][j])))
    out[3][3] = 1.0
    return out


def ease(a, b, t):
    """(3a - 3b + 1) t^3 + (3b - 6a) t^2 + 3a t, exactly, then to float."""
    from fractions import Fraction as F
    a, b, t = F(a), F(b), F(t)
    return f(float((3 * a - 3 * b + 1) * t ** 3 + (3 * b - 6 * a) * t ** 2 + 3 * a * t))


def recip(v):
    r = div(1.0, v) if v != 0.0 else 0.0
    return r if math.isfinite(r) else 0.0


def base_block(size, mtype, count, started):
    block = [0.0] * 88
    block[56] = div(1.0, f(0.35))
    block[57] = 1024.0
    if mtype == 0:
        if started and size:
            w, h = float(size), float(size * count)
            block[64:68] = [w, h, div(1.0, w), div(1.0, h)]
        else:
            block[64:68] = [1.0, 1.0, 1.0, 1.0]   # no map: the default size vector
    else:
        block[69] = f(0.0001)
        block[70] = 4.0
    return block


def map_transform(i, n):
    if n == 1:
        return [[0.5, 0, 0, 0], [0, -0.5, 0, 0], [0, 0, 1, 0], [0.5, 0.5, 0, 1]]
    return [[0.5, 0, 0, 0], [0, f(-1 / 6), 0, 0], [0, 0, 1, 0], [0.5, [f(1 / 6), 0.5, f(5 / 6)][i], 0, 1]]


def uniform_block(view, proj, light, sx, sy, vd, back, size, mtype, started):
    iv = rigid_inverse(view)
    pos = iv[3][:3]
    d = [f(-view[0][2]), f(-view[1][2]), f(-view[2][2])]
    focus = [add(pos[k], mul(d[k], 100.0)) for k in range(3)]
    x = uniform_camera(focus, light, sx, sy, vd, back, size)
    block = base_block(size, mtype, 1, started)
    r = add(back, vd)
    block[0] = block[1] = block[2] = r
    block[3] = recip(r)
    block[4:20] = flat(matmul(matmul(x['view'], x['proj']), map_transform(0, 1)))
    return block, x['margin']


def light_space_block(view, proj, light, vd, back, size, mtype, cascades, bias, reduction, curve, adjust, near_plane,
                      t0, t1, started, pers=0.5):
    iv = rigid_inverse(view)
    ip = inverse(proj)
    vp = matmul(view, proj)
    reach = mul(mul(proj[1][1], f(pers)), vd)
    near = near_plane if adjust else (div(-ip[3][2], ip[3][3]) if ip[3][3] != 0.0 else 0.0)
    l = unit(light)
    c = abs(add(add(mul(l[0], iv[2][0]), mul(l[1], iv[2][1])), mul(l[2], iv[2][2])))
    k = sub(1.0, mul(ease(curve[0], curve[1], c), reduction))
    end = add(near, mul(k, sub(reach, near)))
    if not (math.isfinite(end) and end > near and end != 0.0):
        raise Stop('range')
    n = 3 if cascades else 1
    block = base_block(size, mtype, n, started)
    inv = recip(end)
    block[68] = mul(bias, inv)
    R = sub(end, near)
    fr = [0.0, mul(0.9, t0), mul(0.9, t1)]
    to = [t0, t1, 1.0]
    for i in range(n):
        a = add(near, mul(fr[i], R)) if n == 3 else near
        b = add(near, mul(to[i], R)) if n == 3 else end
        x = light_space(iv, vp, light, back, a, b)
        block[4 + 16 * i:20 + 16 * i] = flat(matmul(matmul(x['view'], x['proj']), map_transform(i, n)))
    if n == 3:
        block[0] = add(near, mul(t0, R))
        block[1] = add(near, mul(t1, R))
    else:
        block[0] = block[1] = end
    block[2] = end
    block[3] = inv
    block[71] = mul(near_plane, inv) if adjust else 0.0
    return block


UNIFORM_RECEIVERS = [
    # eye, target, fov, aspect, near, far, light, size x, size y, viewdist, back, map, type, started
    ((0, 50, 300), (0, 50, 200), 0.8, 4 / 3, 10, 20000, (0.3, 0.9, 0.3), 1000, 1000, 8192, 4000, 512, 0, True),
    ((0, 50, 300), (0, 50, 200), 0.8, 4 / 3, 10, 20000, (0.3, 0.9, 0.3), 1000, 1000, 8192, 4000, 512, 1, True),
    ((3, 2, 5), (0, 0, 0), 1.0, 1.5, 0.1, 50, (0.0, 1.0, 0.0), 4, 3, 60, 20, 256, 0, False),
]

LIGHT_SPACE_RECEIVERS = [
    # eye, target, fov, aspect, near, far, light, viewdist, back, map, type, cascades, bias, reduction, curve,
    # adjust, near plane, t0, t1, started
    ((0, 50, 300), (0, 50, 200), 0.8, 4 / 3, 10, 20000, (0.3, 0.9, 0.3), 8192, 4000, 256, 0, True, 2.0, 0.0,
     (0.33333, 0.66666), False, 16, 0.083333336, 0.25, True),
    ((0, 300, 800), (0, 0, 0), 0.8, 4 / 3, 10, 20000, (0.3, 1.0, 0.2), 8192, 4000, 256, 1, True, 0.0, 0.6,
     (0.2, 0.9), True, 25, 0.1, 0.3, False),
    ((5, 2, 9), (0, 1, 0), 1.0, 1.5, 0.1, 50, (0.6, 0.7, -0.2), 100, 40, 256, 0, False, 0.5, 0.5,
     (0.33333, 0.66666), False, 16, 0.083333336, 0.25, True),
]


def receiver_kind_rows():
    """Both kinds' rows: the fixed ones, then a seeded random table across
    scales (the camera from 0.1 to 1000 units, its range with it)."""
    rnd = random.Random(27122)
    uni, lsm = list(UNIFORM_RECEIVERS), list(LIGHT_SPACE_RECEIVERS)
    for k in range(8):
        sc = 10.0 ** rnd.uniform(-1, 3)
        eye = (rnd.uniform(-3, 3) * sc, rnd.uniform(0.5, 3) * sc, rnd.uniform(-3, 3) * sc)
        tgt = (rnd.uniform(-1, 1) * sc, 0.0, rnd.uniform(-1, 1) * sc)
        light = tuple(unit(v3(rnd.uniform(-1, 1), rnd.uniform(0.2, 1), rnd.uniform(-1, 1))))
        size = rnd.choice([256, 512, 1024, 2048])
        uni.append((eye, tgt, 0.9, 4 / 3, 0.01 * sc, 100 * sc, light, rnd.uniform(2, 20) * sc,
                    rnd.uniform(2, 20) * sc, 50 * sc, 10 * sc, size, k % 2, False))
        lsm.append((eye, tgt, 0.9, 4 / 3, 0.01 * sc, 100 * sc, light, 30 * sc, 10 * sc, size, k % 2, k % 3 != 2,
                    rnd.uniform(0, 2) * sc, rnd.uniform(0, 0.8), (rnd.uniform(0, 1), rnd.uniform(0, 1)), k % 4 == 1,
                    rnd.uniform(0.02, 0.2) * sc, rnd.uniform(0.05, 0.15), rnd.uniform(0.2, 0.4), False))
    return uni, lsm


def main():
    lines = ['// Written by shadow_fit_golden.py; do not edit.']
    lines.append('const StableGolden kStableGolden[] = {')
    for row, view, proj, fits in stable_rows():
        eye, target, up, fov, aspect, near, far, light, dist, smooth, vd, back, size, mtype, count = row
        cas = []
        for x in fits:
            cas.append('{%r, %r, %r, %r, %s, %s, %s, %s}' % (
                x['split'], x['r'], x['snapR'], x['snapB'], fl(x['centre']), fl(flat(x['view'])), fl(flat(x['proj'])),
                fl([c for p in x['corners'] for c in p])))
        while len(cas) < 3:
            cas.append('{}')
        lines.append('    {%s, %s, %r, %s, %r, %s, %r, %r, %du, %du, %du, {%s}},' % (
            fl(flat(view)), fl(flat(proj)), f(near), fl(v3(*light)), f(dist), 'true' if smooth else 'false', f(vd),
            f(back), size, mtype, count, ', '.join(cas)))
    lines.append('};')
    lines.append('const UniformGolden kUniformGolden[] = {')
    for focus, light, sx, sy, vd, back, size in UNIFORM:
        x = uniform_camera(v3(*focus), v3(*light), f(sx), f(sy), f(vd), f(back), size)
        assert x['margin'] > 1e-3, focus
        lines.append('    {%s, %s, %r, %r, %r, %r, %du, %s, %s, %s},' % (
            fl(v3(*focus)), fl(v3(*light)), f(sx), f(sy), f(vd), f(back), size, fl(flat(x['view'])),
            fl(flat(x['proj'])), fl(x['snapped'])))
    lines.append('};')
    lines.append('const LightSpaceGolden kLightSpaceGolden[] = {')
    rows = [(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10]) for r in LISPSM]
    # A light along the view, sin 0 (the warp's floor of 1e-8 and the up from the camera).
    e, t = (0.0, 300.0, 800.0), (0.0, 0.0, 0.0)
    dirv = unit(vsub(v3(*e), v3(*t)))
    # At sin 1e-8 the warp's near distance is so large that the crop box has no
    # width in float: the shadow stops. A light a milliradian off still fits.
    rows.append((e, t, (0, 1, 0), 0.8, 4 / 3, 10, 20000, tuple(dirv), 4000, 10, 3000))
    rows.append((e, t, (0, 1, 0), 0.8, 4 / 3, 10, 20000, tuple(unit(v3(dirv[0] + 1e-3, dirv[1], dirv[2]))), 4000,
                 10, 3000))
    # Along the view with a slice of tiny a and b, so the warp stays in range:
    # up comes from the camera's up row.
    rows.append(((0, 0, 0), (0, 0, -1), (0, 1, 0), 0.8, 4 / 3, 10, 2000, (0, 0, 1), 4000, 1e-7, 1e-5))
    # Slices before near and beyond far.
    rows.append(((0, 300, 800), (0, 0, 0), (0, 1, 0), 0.8, 4 / 3, 10, 2000, (0.3, 1.0, 0.2), 4000, 0.01, 90000))
    rnd = random.Random(99)
    for k in range(3):
        light = unit(v3(rnd.uniform(-1, 1), rnd.uniform(0.2, 1), rnd.uniform(-1, 1)))
        scale = 10.0 ** rnd.uniform(-1, 3)
        e = (rnd.uniform(-3, 3) * scale, rnd.uniform(0.5, 3) * scale, rnd.uniform(-3, 3) * scale)
        rows.append((e, (0, 0, 0), (0, 1, 0), 0.9, 4 / 3, 0.01 * scale, 100 * scale, tuple(light), 10 * scale,
                     0.05 * scale, 20 * scale))
    for eye, target, up, fov, aspect, near, far, light, back, a, b in rows:
        view, proj = camera(eye, target, up, fov, aspect, near, far)
        inv_view = inverse(view)
        vp = matmul(view, proj)
        try:
            x = light_space(inv_view, vp, v3(*light), f(back), f(a), f(b))
            ok = True
        except Stop:
            # Stopped shadows leave identities.
            x, ok = dict(view=ident(), proj=ident()), False
        lines.append('    {%s, %s, %s, %r, %r, %r, %s, %s, %s},' % (
            fl(flat(inv_view)), fl(flat(vp)), fl(v3(*light)), f(back), f(a), f(b), fl(flat(x['view'])),
            fl(flat(x['proj'])), 'true' if ok else 'false'))
    lines.append('};')
    # The stable receivers' block (88 floats) for a camera set on a draw
    # context: the near distance is the camera block's m32 / m22.
    lines.append('const ReceiverGolden kReceiverGolden[] = {')
    for k in (0, 6, 7):
        row = STABLE[k]
        eye, target, up, fov, aspect, near, far, light, dist, smooth, vd, back, size, mtype, count = row
        view, proj = camera(eye, target, up, fov, aspect, near, far)
        near_w = div(proj[3][2], proj[2][2])
        block = [0.0] * 88
        for i in range(count):
            x = fit_cascade(view, proj, near_w, v3(*light), f(dist), smooth, f(vd), f(back), size, mtype, i, count)
            T = [[0.5, 0, 0, 0], [0, -0.5, 0, 0], [0, 0, 1, 0], [0.5, 0.5, 0, 1]] if count == 1 else \
                [[0.5, 0, 0, 0], [0, f(-1 / 6), 0, 0], [0, 0, 1, 0], [0.5, [f(1 / 6), 0.5, f(5 / 6)][i], 0, 1]]
            m = matmul(matmul(x['view'], x['proj']), T)
            block[4 + 16 * i:20 + 16 * i] = flat(m)
            block[i] = x['split']
        if count == 1:
            block[1] = block[2] = block[0]
        block[3] = div(1.0, f(vd))
        block[56] = div(1.0, f(0.35))
        block[57] = 1024.0
        if mtype == 0:
            block[64:68] = [1.0, 1.0, 1.0, 1.0]   # no map: the default size vector
        else:
            block[69] = f(0.0001)
            block[70] = 4.0
        lines.append('    {%d, %s, %s, %s},' % (k, fl(flat(view)), fl(flat(proj)), fl(block)))
    lines.append('};')
    # The uniform (kind 2) and light-space (kind 0) receivers' blocks.
    lines.append('const ReceiverKindGolden kReceiverKindGolden[] = {')
    uni, lsm = receiver_kind_rows()
    for row in uni:
        eye, tgt, fov, aspect, near, far, light, sx, sy, vd, back, size, mtype, started = row
        for attempt in range(50):
            view, proj = camera(eye, tgt, (0, 1, 0), fov, aspect, near, far)
            block, margin = uniform_block(view, proj, v3(*light), f(sx), f(sy), f(vd), f(back), size, mtype, started)
            if margin > 1e-3:
                break
            eye = tuple(e + 1e-3 * (1 + abs(e)) for e in eye)
        assert margin > 1e-3
        lines.append('    {2, %s, %s, %s, %du, %du, true, %s, %r, %r, %r, %r, 0.0, 0.0, {0.33333, 0.66666}, false, 16.0, '
                     '0.083333336, 0.25, %s},' % (
                         fl(flat(view)), fl(flat(proj)), fl(v3(*light)), size, mtype, 'true' if started else 'false',
                         f(vd), f(back), f(sx), f(sy), fl(block)))
    for row in lsm:
        (eye, tgt, fov, aspect, near, far, light, vd, back, size, mtype, cascades, bias, reduction, curve, adjust,
         near_plane, t0, t1, started) = row
        view, proj = camera(eye, tgt, (0, 1, 0), fov, aspect, near, far)
        block = light_space_block(view, proj, v3(*light), f(vd), f(back), size, mtype, cascades, f(bias), f(reduction),
                                  (f(curve[0]), f(curve[1])), adjust, f(near_plane), f(t0), f(t1), started)
        lines.append('    {0, %s, %s, %s, %du, %du, %s, %s, %r, %r, 0.0, 0.0, %r, %r, {%r, %r}, %s, %r, %r, %r, %s},' % (
            fl(flat(view)), fl(flat(proj)), fl(v3(*light)), size, mtype, 'true' if cascades else 'false',
            'true' if started else 'false', f(vd), f(back), f(bias), f(reduction), f(curve[0]), f(curve[1]),
            'true' if adjust else 'false', f(near_plane), f(t0), f(t1), fl(block)))
    lines.append('};')
    with open(__file__.replace('.py', '.inc'), 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
