#!/usr/bin/env python3
"""Golden joint values for limb solvers, written from their rules (not from
the C++): the hinted two-bone limb (type 7: side +1, bend +1, hinge-axis
hint), the four-joint limb with an end-effector joint (type 3: side +1,
bend 1), and the two arm families whose bones run along local X: the limb
whose target is scaled by the lower bone (types 17, 18, 50, 51) and the limb
with a pole hint (types 42, 43). Single precision after every operation; arc
cosine, sine and cosine on the value widened to double, rounded back.

The fixture (the same numbers as LimbSolverTest.cpp): joint 0 a root with a
rotation and a translation, A = joint 1 (offset (0.5 S, 0, 0)), B = 2
(offset (0, -S, 0)), C = 3 (offset (0, -0.8 S, 0)), D = 4 (offset
(0, -0.2 S, 0.1 S), rotation QD); W a turn about Y with a translation.
Targets are placed from A's position in the model's space along a few
directions at fractions of the reach l1 + l2.

The arms hang from the same root and waist: A = joint 1 (offset (0.5 S, 0,
0), rotation QA), B = 2 (offset (x S, 0, 0)), C = 3 (offset (0.8 x S,
0.05 S, 0)) with x = -1 for side +1 and +1 for side -1. For 17, 18, 50 and
51 the row's target is C's translation itself (a direction from the root's
parent in lower-bone lengths); for 42 and 43 it is a point in the model's
space, as for type 7.

Prints the table rows of limb_ik_golden.inc; with the argument
"conversion", the rows of limb_conversion_golden.inc instead: rotation
matrices (rows of R(q) for turns near a half turn, whose trace is not above
0, and a few ordinary ones) and the quaternion the write-back's conversion
gives, bit for bit."""
import math
import struct


def f(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


EPS = f(1.1920929e-7)
PI = f(3.1415927)


def vadd(a, b): return [f(a[i] + b[i]) for i in range(3)]
def vsub(a, b): return [f(a[i] - b[i]) for i in range(3)]
def vscale(a, s): return [f(a[i] * s) for i in range(3)]
def vdot(a, b): return f(f(f(a[0] * b[0]) + f(a[1] * b[1])) + f(a[2] * b[2]))
def vlen(a): return f(math.sqrt(vdot(a, a)))


def vcross(a, b):
    return [f(f(a[1] * b[2]) - f(a[2] * b[1])), f(f(a[2] * b[0]) - f(a[0] * b[2])), f(f(a[0] * b[1]) - f(a[1] * b[0]))]


def norm_div(v):
    l = vlen(v)
    return ([f(c / l) for c in v] if l >= EPS else v), l


def norm_mul(v):
    l = vlen(v)
    if l < EPS:
        return v, l
    r = f(1.0 / l)
    return [f(c * r) for c in v], l


def rot(q):
    """Rows of R(q), row-vector convention, as 3x3."""
    x, y, z, w = q
    return [[f(1 - f(2 * f(f(y * y) + f(z * z)))), f(2 * f(f(x * y) + f(w * z))), f(2 * f(f(x * z) - f(w * y)))],
            [f(2 * f(f(x * y) - f(w * z))), f(1 - f(2 * f(f(x * x) + f(z * z)))), f(2 * f(f(y * z) + f(w * x)))],
            [f(2 * f(f(x * z) + f(w * y))), f(2 * f(f(y * z) - f(w * x))), f(1 - f(2 * f(f(x * x) + f(y * y))))]]


def mat(rows3, t):
    """4x4 from three rotation rows and a translation."""
    return [rows3[0] + [0.0], rows3[1] + [0.0], rows3[2] + [0.0], list(t) + [1.0]]


def mmul(a, b):
    return [[f(f(f(f(a[i][0] * b[0][j]) + f(a[i][1] * b[1][j])) + f(a[i][2] * b[2][j])) + f(a[i][3] * b[3][j]))
             for j in range(4)] for i in range(4)]


def point(p, m):
    return [f(f(f(f(p[0] * m[0][j]) + f(p[1] * m[1][j])) + f(p[2] * m[2][j])) + m[3][j]) for j in range(3)]


def direction(p, m):
    return [f(f(f(p[0] * m[0][j]) + f(p[1] * m[1][j])) + f(p[2] * m[2][j])) for j in range(3)]


def rinv(m):
    X, Y, Z, T = m[0][:3], m[1][:3], m[2][:3], m[3][:3]
    return [[X[0], Y[0], Z[0], 0.0], [X[1], Y[1], Z[1], 0.0], [X[2], Y[2], Z[2], 0.0],
            [f(-vdot(T, X)), f(-vdot(T, Y)), f(-vdot(T, Z)), 1.0]]


def to_quat(m):
    """Trace conversion of the 3x3 part; translation from row 3."""
    tr = f(f(m[0][0] + m[1][1]) + m[2][2])
    q = [0.0, 0.0, 0.0, 0.0]
    if tr > 0:
        r = f(math.sqrt(f(tr + 1)))
        k = f(0.5 / r)
        q = [f(f(m[1][2] - m[2][1]) * k), f(f(m[2][0] - m[0][2]) * k), f(f(m[0][1] - m[1][0]) * k), f(r / 2)]
    else:
        d = 1 if m[0][0] < m[1][1] else 0
        if m[2][2] > m[d][d]:
            d = 2
        nxt = (1, 2, 0)
        fi = nxt[d]
        h = nxt[fi]
        r = f(math.sqrt(f(f(f(m[d][d] - m[fi][fi]) - m[h][h]) + 1)))
        k = f(0.5 / r)
        q[d] = f(r / 2)
        q[3] = f(f(m[fi][h] - m[h][fi]) * k)
        q[fi] = f(f(m[fi][d] + m[d][fi]) * k)
        q[h] = f(f(m[h][d] + m[d][h]) * k)
    return q, m[3][:3]


def facos(x): return f(math.acos(x))
def fsin(x): return f(math.sin(x))
def fcos(x): return f(math.cos(x))


def clamp(c):
    return -1.0 if c < -1 else (1.0 if c > 1 else c)


# The fixture's numbers (parsed as single precision on both sides).
QROOT = [f(0.0), f(0.0), f(0.14943813), f(0.98877108)]
QW = [f(0.0), f(0.25881905), f(0.0), f(0.96592583)]
QTARGET = [f(0.0), f(0.0998334), f(0.0), f(0.99500417)]
QD = [f(0.0998334), f(0.0), f(0.0), f(0.99500417)]
HINT = [f(1.0), f(0.0), f(0.25)]
QA = [f(0.0), f(0.0), f(0.14943813), f(0.98877108)]


def hint_of(S):
    # A direction; its length goes with 1 / S so that the hinge keeps length.
    return vscale(HINT, f(1.0 / S))


def rest(fx, count):
    # The decision for a limb without a defined solve: the rest local values
    # (the fixture's rest rotations are the identity).
    offs = [fx['offA'], fx['offB'], fx['offC'], fx['offD']][:count]
    return [([0.0, 0.0, 0.0, 1.0], o) for o in offs]


def fixture(S):
    W = mat(rot(QW), [f(1.0 * S), f(0.5 * S), f(-2.0 * S)])
    L0 = mat(rot(QROOT), [0.0, f(2.0 * S), 0.0])
    return {
        'W': W, 'L0': L0,
        'offA': [f(0.5 * S), 0.0, 0.0], 'offB': [0.0, f(-S), 0.0], 'offC': [0.0, f(-0.8 * S), 0.0],
        'offD': [0.0, f(-0.2 * S), f(0.1 * S)],
    }


def hinted(S, target):
    """Type 7 (s = +1, b = +1, hint direction); no ground step."""
    fx = fixture(S)
    P = mmul(fx['L0'], fx['W'])
    r = point(fx['offA'], P)
    t = point(target, fx['W'])
    RW = rot(QTARGET)
    Cw = mat([direction(RW[i], fx['W']) for i in range(3)], t)
    h = vscale(hint_of(S), 1.0)
    p = vadd(r, direction(h, P))
    v = vsub(r, Cw[3][:3])
    d = vlen(v)
    u = vsub(r, p)
    n = vcross(u, v)
    m = vcross(v, n)
    m, lm = norm_div(m)
    n, ln = norm_div(n)
    l1, l2 = vlen(fx['offB']), vlen(fx['offC'])
    if min(lm, ln, d, l1, l2) < EPS:
        return rest(fx, 3)
    v = [f(c / d) for c in v]
    alpha = beta = 0.0
    bent = f(l1 + l2) > d
    if bent:
        ca = clamp(f(f(1.0 / f(f(l1 * d) * 2)) * f(f(f(l1 * l1) - f(l2 * l2)) + f(d * d))))
        ck = clamp(f(f(1.0 / f(f(l2 * l1) * 2)) * f(f(f(l2 * l2) - f(d * d)) + f(l1 * l1))))
        alpha = f(-facos(ca) * 1.0)
        beta = f(f(PI - facos(ck)) * 1.0)
    c0, s0 = fcos(alpha), fsin(alpha)
    A1 = mat([m, vadd(vscale(v, c0), vscale(n, s0)), vadd(vscale(v, -s0), vscale(n, c0))], r)
    ab = f(alpha + beta)
    c1, s1 = fcos(ab), fsin(ab)
    B1 = mat([m, vadd(vscale(v, c1), vscale(n, s1)), vadd(vscale(v, -s1), vscale(n, c1))], point(fx['offB'], A1))
    if not bent:
        Cw[3] = point(fx['offC'], B1) + [1.0]
    return [to_quat(mmul(A1, rinv(P))), to_quat(mmul(B1, rinv(A1))), to_quat(mmul(Cw, rinv(B1)))]


def end_effector(S, target):
    """Type 3 (s = +1, b = 1); no ground step."""
    fx = fixture(S)
    P = mmul(fx['L0'], fx['W'])
    r = point(fx['offA'], P)
    k = vadd(r, direction(vscale(hint_of(S), 1.0), P))
    Dw = mmul(mat(rot(QTARGET), target), fx['W'])
    RD = rot(QD)
    K = mat(RD, vscale(direction(fx['offD'], mat(RD, [0, 0, 0])), -1.0))
    Cw = mmul(K, Dw)
    Dl = to_quat(mmul(Dw, rinv(Cw)))
    v = vsub(r, Cw[3][:3])
    d = vlen(v)
    l1, l2 = vlen(fx['offB']), vlen(fx['offC'])
    alpha = beta = 0.0
    bent = f(l2 + l1) > d
    if bent:
        ca = clamp(f(f(f(f(l1 * l1) - f(l2 * l2)) + f(d * d)) / f(f(l1 * d) * 2)))
        ck = clamp(f(f(1.0 / f(f(l2 * l1) * 2)) * f(f(f(l2 * l2) - f(d * d)) + f(l1 * l1))))
        alpha = f(f(-0.0 - facos(ca)) * 1.0)
        beta = f(f(PI - facos(ck)) * 1.0)
    e = vsub(r, k)
    n = vcross(e, v)
    m = vcross(v, n)
    n, ln = norm_mul(n)
    m, lm = norm_mul(m)
    v, _ = norm_mul(v)
    if min(lm, ln, d, l1, l2) < EPS:
        return rest(fx, 4)
    c0, s0, cb, sb = fcos(alpha), fsin(alpha), fcos(beta), fsin(beta)
    c1 = f(f(cb * c0) - f(sb * s0))
    s1 = f(f(sb * c0) + f(cb * s0))
    A1 = mat([m, vadd(vscale(v, c0), vscale(n, s0)), vadd(vscale(v, -s0), vscale(n, c0))], r)
    B1 = mat([m, vadd(vscale(v, c1), vscale(n, s1)), vadd(vscale(v, -s1), vscale(n, c1))],
             vadd(r, direction(fx['offB'], A1)))
    if not bent:
        Cw[3] = vadd(B1[3][:3], direction(fx['offC'], B1)) + [1.0]
    return [to_quat(mmul(A1, rinv(P))), to_quat(mmul(B1, rinv(A1))), to_quat(mmul(Cw, rinv(B1))), Dl]


def arm_fixture(S, x):
    fx = fixture(S)
    fx['offB'] = [f(x * S), 0.0, 0.0]
    fx['offC'] = [f(x * f(0.8 * S)), f(0.05 * S), 0.0]
    return fx


def unit_frame(n, m, v, d, l1, l2):
    """The arms' n, m and v by the guarded normalisation (reciprocal), or
    None where a length is below the epsilon (the rest-pose decision)."""
    n, ln = norm_mul(n)
    m, lm = norm_mul(m)
    if min(ln, lm, d, l1, l2) < EPS:
        return None
    v, _ = norm_mul(v)
    return n, m, v


def summed_turns(alpha, beta):
    """cos and sin of alpha, and of alpha + beta formed from the two turns."""
    c0, s0, cb, sb = fcos(alpha), fsin(alpha), fcos(beta), fsin(beta)
    return c0, s0, f(f(cb * c0) - f(sb * s0)), f(f(sb * c0) + f(cb * s0))


def rows_about(c, s_, v, n, m, y_axis):
    """The solved rows of a turn by (c, s_) of the frame (v, m, n) about its
    second row (y_axis) or of (v, n, m) about its third."""
    if y_axis:
        return [vadd(vscale(v, c), vscale(n, f(-s_))), m, vadd(vscale(v, s_), vscale(n, c))]
    return [vadd(vscale(v, c), vscale(n, s_)), vadd(vscale(v, f(-s_)), vscale(n, c)), m]


def bone_length_target(S, ctrans, s, end_rot, hint_mode):
    """Types 17, 18, 50, 51: the target from the root's parent in lower-bone
    lengths, the hint a direction in the parent frame."""
    fx = arm_fixture(S, -s)
    P = mmul(fx['L0'], fx['W'])
    r = point(fx['offA'], P)
    l1, l2 = vlen(fx['offB']), vlen(fx['offC'])
    t = vadd(P[3][:3], vscale(ctrans, l2))
    RW = rot(QTARGET)
    Cw = mat([direction(RW[i], fx['W']) for i in range(3)], t)
    u = direction(hint_of(S), P)
    k = vadd(r, u) if hint_mode == 0 else vadd(r, vscale(vcross(vsub(t, r), u), s))
    v = vscale(vsub(r, Cw[3][:3]), s)
    d = vlen(v)
    e = vsub(r, k)
    n = vcross(v, e)
    m = vcross(n, v)
    frame = unit_frame(n, m, v, d, l1, l2)
    if frame is None:
        return rest(fx, 3)
    n, m, v = frame
    alpha = beta = 0.0
    bent = f(l1 + l2) > d
    if bent:
        ca = clamp(f(f(f(f(l1 * l1) - f(l2 * l2)) + f(d * d)) / f(f(l1 * d) * 2)))
        ck = clamp(f(f(1.0 / f(f(l2 * l1) * 2)) * f(f(f(l2 * l2) - f(d * d)) + f(l1 * l1))))
        alpha = f(f(-0.0 - facos(ca)) * s)
        beta = f(f(PI - facos(ck)) * s)
    c0, s0, c1, s1 = summed_turns(alpha, beta)
    N = mat(rows_about(c0, s0, v, n, m, True), r)
    B1 = mat(rows_about(c1, s1, v, n, m, True), vadd(r, direction(fx['offB'], N)))
    A1 = mmul(mat(rot(QA), [0.0, 0.0, 0.0]), N)
    if not bent:
        Cw[3] = vadd(B1[3][:3], direction(fx['offC'], B1)) + [1.0]
    if end_rot == 0:
        for i in range(3):
            Cw[i] = B1[i][:3] + [0.0]
    return [to_quat(mmul(A1, rinv(P))), to_quat(mmul(B1, rinv(A1))), to_quat(mmul(Cw, rinv(B1)))]


def x_axis_pole(S, target, s):
    """Types 42 (s = -1) and 43 (s = +1): the target in the model's space,
    the hint a pole direction in the parent frame; no ground step."""
    fx = arm_fixture(S, -s)
    P = mmul(fx['L0'], fx['W'])
    r = point(fx['offA'], P)
    k = vadd(r, direction(vscale(hint_of(S), s), P))
    Cw = mmul(mat(rot(QTARGET), target), fx['W'])
    t = Cw[3][:3]
    q = vadd(r, vcross(vsub(r, t), vsub(r, k)))
    v = vsub(r, t)
    d = vlen(v)
    l1, l2 = vlen(fx['offB']), vlen(fx['offC'])
    bent = f(l2 + l1) > d
    if bent:
        ca = clamp(f(f(1.0 / f(f(l1 * d) * 2)) * f(f(f(l1 * l1) - f(l2 * l2)) + f(d * d))))
        ck = clamp(f(f(1.0 / f(f(l2 * l1) * 2)) * f(f(f(l2 * l2) - f(d * d)) + f(l1 * l1))))
        if s > 0:
            alpha = f(-0.0 - facos(ca))
            beta = f(PI - facos(ck))
        else:
            alpha = f(PI - f(-0.0 - facos(ca)))
            beta = f(f(PI - facos(ck)) * -1.0)
    else:
        beta = 0.0
        alpha = PI if s < 0 else 0.0
    g = vsub(r, q)
    n = vcross(g, v)
    m = vcross(v, n)
    frame = unit_frame(n, m, v, d, l1, l2)
    if frame is None:
        return rest(fx, 3)
    n, m, v = frame
    c0, s0, c1, s1 = summed_turns(alpha, beta)
    A1 = mat(rows_about(c0, s0, v, n, m, False), r)
    B1 = mat(rows_about(c1, s1, v, n, m, False), vadd(r, direction(fx['offB'], A1)))
    if not bent:
        Cw[3] = vadd(B1[3][:3], direction(fx['offC'], B1)) + [1.0]
    return [to_quat(mmul(A1, rinv(P))), to_quat(mmul(B1, rinv(A1))), to_quat(mmul(Cw, rinv(B1)))]


DIRS = [[0.0, -1.0, 0.0], [0.3, -1.0, 0.2], [1.0, -0.2, 0.5], [-0.5, -0.5, 0.7]]
FRACS = [0.05, 0.4, 0.75, 0.99, 1.3]
SCALES = [1e-3, 0.1, 1.0, 10.0, 1e3]


def targets(S):
    fx = fixture(S)
    a = point(fx['offA'], fx['L0'])
    out = []
    for dd in DIRS:
        u, _ = norm_mul([f(c) for c in dd])
        for fr in FRACS:
            out.append(vadd(a, vscale(u, f(f(fr) * f(1.8 * S)))))
    return out


def arm_targets(S, s):
    """C's translations that put the target at the fractions of the reach
    from the root along DIRS (world axes)."""
    fx = arm_fixture(S, -s)
    P = mmul(fx['L0'], fx['W'])
    r = point(fx['offA'], P)
    l1, l2 = vlen(fx['offB']), vlen(fx['offC'])
    out = []
    for dd in DIRS:
        u, _ = norm_mul([f(c) for c in dd])
        for fr in FRACS:
            tp = vadd(r, vscale(u, f(f(fr) * f(l1 + l2))))
            out.append(vscale(vsub(tp, P[3][:3]), f(1.0 / l2)))
    return out


def g(x):
    s = '%.9g' % x
    if '.' not in s and 'e' not in s:
        s += '.0'
    return s + 'f'


def main():
    print('// Written by golden_limb_ik.py; do not edit.')
    for typ, fn in ((7, hinted), (3, end_effector)):
        for S in SCALES:
            for t in targets(S):
                joints = fn(S, t)
                cells = []
                for q, tr in joints:
                    cells.append('{{%s}, {%s}}' % (', '.join(g(c) for c in q), ', '.join(g(c) for c in tr)))
                while len(cells) < 4:
                    cells.append('{{0, 0, 0, 1}, {0, 0, 0}}')
                print('{%d, %s, {%s}, {%s}},' % (typ, g(S), ', '.join(g(c) for c in t), ', '.join(cells)))
    arms = ((17, 1.0, lambda S, t: bone_length_target(S, t, 1.0, 1, 0)),
            (18, -1.0, lambda S, t: bone_length_target(S, t, -1.0, 0, 0)),
            (50, 1.0, lambda S, t: bone_length_target(S, t, 1.0, 1, 1)),
            (51, -1.0, lambda S, t: bone_length_target(S, t, -1.0, 0, 1)),
            (42, -1.0, lambda S, t: x_axis_pole(S, t, -1.0)),
            (43, 1.0, lambda S, t: x_axis_pole(S, t, 1.0)))
    for typ, side, fn in arms:
        for S in SCALES:
            for t in (arm_targets(S, side) if typ < 42 else targets(S)):
                cells = ['{{%s}, {%s}}' % (', '.join(g(c) for c in q), ', '.join(g(c) for c in tr)) for q, tr in fn(S, t)]
                cells.append('{{0, 0, 0, 1}, {0, 0, 0}}')
                print('{%d, %s, {%s}, {%s}},' % (typ, g(S), ', '.join(g(c) for c in t), ', '.join(cells)))


def conversion():
    print('// Written by golden_limb_ik.py conversion; do not edit.')
    axes = [[1.0, 0.2, -0.1], [0.1, 1.0, 0.3], [-0.2, 0.1, 1.0], [1.0, 1.0, 0.0], [0.3, -0.4, 1.0], [1.0, -1.0, 1.0]]
    for ax in axes:
        u, _ = norm_mul([f(c) for c in ax])
        for ang in (0.3, 2.0, 2.9, 3.1, 3.14159):
            h = f(f(ang) * f(0.5))
            sh = fsin(h)
            q = [f(u[0] * sh), f(u[1] * sh), f(u[2] * sh), fcos(h)]
            R = rot(q)
            m = mat(R, [0.0, 0.0, 0.0])
            out, _ = to_quat(m)
            print('{{%s}, {%s}},' % (', '.join(g(c) for r in R for c in r), ', '.join(g(c) for c in out)))


if __name__ == '__main__':
    import sys
    if len(sys.argv) > 1 and sys.argv[1] == 'conversion':
        conversion()
    else:
        main()
