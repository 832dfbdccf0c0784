#!/usr/bin/env python3
"""Golden poses of a three-joint IK chain, written from the chain set-up,
the two-segment solve, the yaw clamp and the joint write alone, rounding
every stored value to float32. Prints ik_chain_golden.inc.

Chain: joint numbers 1 (root, under the model), 2, 3; bones along -Y
("Dir" 4), bend reference +Z ("Up" 2). The root is turned about X by 0.1
rad and sits at (0, 100 S, 0); joint 2 at (0, -40 S, 3 S) from it, joint
3 at (0, -45 S, 0) from joint 2. The effector target is set from outside."""
import math
import struct

def f(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]

def v(*a):
    return [f(x) for x in a]

def add(a, b): return v(*(x + y for x, y in zip(a, b)))
def sub(a, b): return v(*(x - y for x, y in zip(a, b)))
def mul(a, s): return v(*(x * s for x in a))
def dot(a, b): return f(sum(x * y for x, y in zip(a, b)))
def cross(a, b): return v(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
def length(a): return f(math.sqrt(dot(a, a)))
def unit(a):
    l = length(a)
    return mul(a, 1.0 / l) if l >= 1.1920929e-7 else a

EPS = 1.1920929e-7

# Matrices: rows 0-2 axes, row 3 position (3 components each, w implied).
def mat(x, y, z, p): return [list(x), list(y), list(z), list(p)]

def mmul(A, B):
    # Row vectors: A first, then B (4x4 with affine last column).
    out = []
    for i in range(4):
        w = 1.0 if i == 3 else 0.0
        row = [f(A[i][0] * B[0][c] + A[i][1] * B[1][c] + A[i][2] * B[2][c] + w * B[3][c]) for c in range(3)]
        out.append(row)
    return out

def rigid_inv(F):
    R = [[F[c][r] for c in range(3)] for r in range(3)]
    p = F[3]
    return [R[0], R[1], R[2], v(-dot(p, F[0]), -dot(p, F[1]), -dot(p, F[2]))]

def aim_xy(aim, up, pos, old):
    c = cross(aim, up)
    if dot(c, c) < EPS: return [old[0], old[1], old[2], list(pos)]
    X = unit(aim); Z = unit(c); Y = cross(Z, X)
    return [X, Y, Z, list(pos)]

def aim_xz(aim, up, pos, old):
    c = cross(up, aim)
    if dot(c, c) < EPS: return [old[0], old[1], old[2], list(pos)]
    X = unit(aim); Y = unit(c); Z = cross(X, Y)
    return [X, Y, Z, list(pos)]

def aim_zx(aim, up, pos, old):
    c = cross(aim, up)
    if dot(c, c) < EPS: return [old[0], old[1], old[2], list(pos)]
    Z = unit(aim); Y = unit(c); X = cross(Y, Z)
    return [X, Y, Z, list(pos)]

I = [v(1, 0, 0), v(0, 1, 0), v(0, 0, 1), v(0, 0, 0)]

def quat_rows(q):
    x, y, z, w = q
    return [v(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)),
            v(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)),
            v(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y))]

def world(rows, t, P):
    # Local rotation rows and translation under parent P.
    R = [[f(rows[r][0] * P[0][c] + rows[r][1] * P[1][c] + rows[r][2] * P[2][c]) for c in range(3)] for r in range(3)]
    p = [f(t[0] * P[0][c] + t[1] * P[1][c] + t[2] * P[2][c] + P[3][c]) for c in range(3)]
    return [R[0], R[1], R[2], p]

def rot(c, s): return [v(c, s, 0), v(-s, c, 0), v(0, 0, 1), v(0, 0, 0)]

def limit_yaw(M, Lf, mn, mx):
    X = M[0]
    a, b, c = dot(X, Lf[0]), dot(X, Lf[1]), dot(X, Lf[2])
    r = f(math.sqrt(a * a + b * b))
    if r < EPS: return M, False
    h = (a / r, b / r)
    mnr, mxr = math.radians(mn), math.radians(mx)
    A = (math.cos(mnr), math.sin(mnr)); B = (math.cos(mxr), math.sin(mxr))
    ab = A[0] * B[0] + A[1] * B[1]
    if ab > 0.9999:
        if mn != mx: return M, False
        m = A
    elif ab < -0.9999:
        m = (math.sin(mxr), -math.cos(mxr))
    else:
        m = (A[0] + B[0], A[1] + B[1]); l = math.hypot(*m); m = (m[0] / l, m[1] / l)
        if math.sin(mxr - mnr) <= 0: m = (-m[0], -m[1])
    if m[0] * A[0] + m[1] * A[1] <= m[0] * h[0] + m[1] * h[1]:
        return M, False
    e = A if (B[0] * h[0] + B[1] * h[1]) < (A[0] * h[0] + A[1] * h[1]) else B
    nx = v(e[0] * r, e[1] * r, c)
    wv = add(add(mul(Lf[0], nx[0]), mul(Lf[1], nx[1])), mul(Lf[2], nx[2]))
    return aim_xz(wv, M[2], M[3], M), True

def solve(S, target, reverse, limits):
    th = 0.1
    q0 = (math.sin(th / 2), 0.0, 0.0, math.cos(th / 2))
    locs = [(quat_rows(q0), v(0, 100 * S, 0)), (quat_rows((0, 0, 0, 1)), v(0, -40 * S, 3 * S)),
            (quat_rows((0, 0, 0, 1)), v(0, -45 * S, 0))]
    Wanim = [world(locs[0][0], locs[0][1], I)]
    for i in (1, 2): Wanim.append(world(locs[i][0], locs[i][1], Wanim[i - 1]))
    # Set-up: rest frames, offsets, lengths.
    F, O = [], []
    for i in range(3):
        W = Wanim[i]
        d = mul(W[1], -1.0); u = W[2]; p = W[3]
        if i > 0:
            X, pp = F[i - 1][0], F[i - 1][3]
            p = add(pp, mul(X, dot(X, sub(p, pp))))
        Fi = aim_xy(d, u, p, I)
        F.append(Fi)
        O.append(mmul(W, rigid_inv(Fi)))
    L = [length(sub(F[1][3], F[0][3])), length(sub(F[2][3], F[1][3]))]
    Root, Z0 = F[0][3], F[0][2]
    C = aim_xz(sub(F[2][3], Root), Z0, Root, I)
    d = sub(target, C[3])
    T = aim_xz(d, C[2], C[3], I)
    D = length(d)
    flags = 2 if D >= L[0] + L[1] else 0
    cosA = max(-1.0, min(1.0, f((D * D + L[0] * L[0] - L[1] * L[1]) / (2 * L[0] * D))))
    cosB = max(-1.0, min(1.0, f((L[1] * L[1] + L[0] * L[0] - D * D) / (2 * L[0] * L[1]))))
    sinA, sinB = f(math.sqrt(1 - cosA * cosA)), f(math.sqrt(1 - cosB * cosB))
    s = -1.0 if reverse else 1.0
    R0 = rot(cosA, s * sinA)
    R1 = [v(-cosB, -s * sinB, 0), v(s * sinB, -cosB, 0), v(0, 0, 1), v(L[0], 0, 0)]
    Fs0 = mmul(R0, T)
    Fs1 = mmul(R1, Fs0)
    if limits:
        (mn0, mx0), (mn1, mx1) = limits
        Fs0, lim0 = limit_yaw(Fs0, F[0], mn0, mx0)
        Fs1 = mmul(R1, Fs0)
        if not reverse: mx1 = min(mx1, 0.0)
        else: mn1 = max(mn1, 0.0)
        ok = True
        if lim0:
            vv = unit(sub(add(Fs0[3], d), Fs1[3]))
            if 1 - abs(dot(vv, Fs0[2])) <= EPS: ok = False
            else: Fs1 = aim_zx(Fs0[2], vv, Fs1[3], Fs1)
        if ok: Fs1, _ = limit_yaw(Fs1, Fs0, mn1, mx1)
    Ws = [mmul(O[0], Fs0), mmul(O[1], Fs1)]
    # The writes, in joint order: each under its parent's new matrix.
    J0 = [Ws[0][0], Ws[0][1], Ws[0][2], Wanim[0][3]]
    W1 = world(locs[1][0], locs[1][1], J0)
    t1 = unit(sub(W1[3], J0[3]))
    J1 = [Ws[1][0], Ws[1][1], Ws[1][2], add(J0[3], mul(t1, L[0]))]
    W2 = world(locs[2][0], locs[2][1], J1)
    t2 = unit(sub(W2[3], J1[3]))
    J2 = [W2[0], W2[1], W2[2], add(J1[3], mul(t2, L[1]))]
    return flags, J0, J1, J2

cases = []
for S in (0.001, 0.05, 1.0, 30.0, 1000.0):
    for tgt, rev, lim in [((20, 40, 10), False, None), ((20, 40, 10), True, None), ((-5, 30, -25), False, None),
                          ((150, 100, 0), False, None), ((0, 20, 30), False, ((-20, 20), (-60, 60))),
                          ((30, 60, 5), False, ((-10, 10), (-30, 30)))]:
        cases.append((S, [t * S for t in tgt], rev, lim))

print("// Written by golden_ik_chain.py; do not edit.")
for S, tgt, rev, lim in cases:
    flags, J0, J1, J2 = solve(S, v(*tgt), rev, lim)
    l = lim or ((0, 0), (0, 0))
    nums = [S] + list(v(*tgt)) + [1 if rev else 0, 1 if lim else 0, l[0][0], l[0][1], l[1][0], l[1][1], flags]
    nums += J0[0] + J0[2] + J1[0] + J1[3] + J2[3]
    print("{%s}," % ", ".join(repr(float(x)) + "f" if not isinstance(x, int) else str(x) for x in nums))
