#!/usr/bin/env python3
"""Golden results of the joint animator's conversion and blend, written
from their description alone (row vectors, so a point is v * M):

  X = (rest matrix with rows 0-2 scaled by the captured row lengths) * B
  q = the rotation of X
  q' = slerp from q toward the identity by the blend ratio g (q's weight
       negated when q.w < 0; weights 1 - g and g when |q.w| >= 0.9999999)
  result rotation = q' * c (c the captured local rotation)
  result matrix = A with each of its four rows times R(q')

B is built so that X is a known rotation Q: B = inverse(L * rest) * Q.
Prints joint_animator_golden.inc, one row a case:
rest[16], L[3], B[16], A[16], c[4], g, expected rotation[4], expected matrix[16]."""
import math
import random


def quat_axis(axis, angle):
    n = math.sqrt(sum(a * a for a in axis))
    s = math.sin(angle / 2) / n
    return [axis[0] * s, axis[1] * s, axis[2] * s, math.cos(angle / 2)]


def qmul(a, b):
    # Hamilton product a * b, (x, y, z, w)
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return [aw * bx + bw * ax + ay * bz - az * by,
            aw * by + bw * ay + az * bx - ax * bz,
            aw * bz + bw * az + ax * by - ay * bx,
            aw * bw - ax * bx - ay * by - az * bz]


def rot(q):
    # The row-vector rotation matrix: the transpose of the column form.
    x, y, z, w = q
    col = [[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
           [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
           [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]]
    m = [[0.0] * 4 for _ in range(4)]
    for r in range(3):
        for c in range(3):
            m[r][c] = col[c][r]
    m[3][3] = 1.0
    return m


def mm(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def inv(m):
    # Gauss-Jordan on a 4x4
    a = [row[:] + [1.0 if i == j else 0.0 for j in range(4)] for i, row in enumerate(m)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        d = a[c][c]
        a[c] = [v / d for v in a[c]]
        for r in range(4):
            if r != c:
                f = a[r][c]
                a[r] = [v - f * w for v, w in zip(a[r], a[c])]
    return [row[4:] for row in a]


def rigid(rng, scale):
    q = quat_axis([rng.uniform(-1, 1) for _ in range(3)], rng.uniform(-3, 3))
    m = rot(q)
    m[3][0:3] = [rng.uniform(-1, 1) * scale for _ in range(3)]
    return m


def main():
    rng = random.Random(4357)
    cases = []
    for scale in (1e-3, 1.0, 1e3):
        for g, angle, lengths in ((0.0, 1.2, False), (0.25, -2.5, True), (0.5, 1.9 * math.pi, True),
                                  (1.0, 0.7, False), (0.6, 2e-4, True)):
            rest = rigid(rng, scale)
            L = [rng.uniform(0.5, 3.0) for _ in range(3)] if lengths else [1.0, 1.0, 1.0]
            qQ = quat_axis([rng.uniform(-1, 1) for _ in range(3)], angle)
            Q = rot(qQ)
            Q[3][0:3] = [rng.uniform(-1, 1) * scale for _ in range(3)]
            Lrest = [[rest[r][c] * (L[r] if r < 3 else 1.0) for c in range(4)] for r in range(4)]
            B = mm(inv(Lrest), Q)
            A = rigid(rng, scale)
            for r in range(3):
                for c in range(4):
                    A[r][c] *= L[r]
            c = quat_axis([rng.uniform(-1, 1) for _ in range(3)], rng.uniform(-3, 3))
            q = qQ
            d, sign = q[3], 1.0
            if d < 0:
                sign, d = -1.0, -d
            if d < 0.9999999:
                th = math.acos(d)
                wq, wi = math.sin((1 - g) * th) / math.sin(th), math.sin(g * th) / math.sin(th)
            else:
                wq, wi = 1 - g, g
            qb = [v * wq * sign for v in q]
            qb[3] += wi
            out_q = qmul(qb, c)
            out_m = mm(A, rot(qb))
            flat = lambda m: [v for row in m for v in row]
            cases.append(flat(rest) + L + flat(B) + flat(A) + c + [g] + out_q + flat(out_m))
    print("// Written by golden_joint_animator.py; do not edit.")
    for row in cases:
        print("{" + ", ".join(repr(float(v)) for v in row) + "},")


main()
