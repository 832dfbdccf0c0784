#!/usr/bin/env python3
"""The periphery filters' values from their written steps: the image plane's
texture transform M for a table of positions, scales (zero components
among them), angles and aspects; its blend-state map; block 319 for both
states of the output flag's bit 8; the cross-fade's opacity bytes and the
feedback's trail alpha bytes (both held to 0-1 before the byte).

Writes periphery_golden.inc beside this script.
"""
import math
import os
import random


def matrix(pos, scale, angle, a):
    """M row by row, by pushing the three corners (0, 0), (1, 0), (0, 1)
    through the steps and reading the affine map off them."""
    t = angle * 0.017453292

    def steps(u, v):
        x, y = u - 0.5, (v - 0.5) * a
        x1, y1 = x * math.cos(t) - y * math.sin(t), x * math.sin(t) + y * math.cos(t)
        x2, y2 = x1 - pos[0], y1 - pos[1]
        x3 = x2 / scale[0] if scale[0] != 0 else 0.0
        y3 = y2 / scale[1] if scale[1] != 0 else 0.0
        return x3 + 0.5, y3 / a + 0.5

    o = steps(0, 0)
    du = steps(1, 0)
    dv = steps(0, 1)
    m = [0.0] * 16
    m[0], m[1] = du[0] - o[0], du[1] - o[1]
    m[4], m[5] = dv[0] - o[0], dv[1] - o[1]
    m[12], m[13] = o
    m[15] = 1.0
    return m


def blend_object(kind, slot):
    if slot == 11:
        return 337
    return {1: 368, 2: 367, 3: 372, 4: 343, 5: 379, 6: 380}.get(kind, 337)


def sub(p, q):
    return [p[i] - q[i] for i in range(3)]


def cross(p, q):
    return [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]]


def dot(p, q):
    return sum(p[i] * q[i] for i in range(3))


def unit(p):
    n = math.sqrt(dot(p, p))
    return [c / n for c in p]


def cube_rows(C, world_rows):
    if world_rows:
        return [[C[r][k] for r in range(4)] for k in range(3)]
    eye = C[3][:3]
    target = [eye[i] + C[2][i] for i in range(3)]
    up = C[1][:3]
    # Right-handed look-at: its z axis points from the target to the eye.
    z = unit(sub(eye, target))
    x = unit(cross(up, z))
    y = cross(z, x)
    L = [[x[0], y[0], z[0], 0], [x[1], y[1], z[1], 0], [x[2], y[2], z[2], 0], [-dot(x, eye), -dot(y, eye), -dot(z, eye), 1]]
    rows = [[L[r][k] for r in range(4)] for k in range(3)]
    for i in range(3):
        rows[0][i] = -rows[0][i]
    return rows


def camera(rng):
    # A turned frame: yaw, pitch and roll, then a place.
    yaw, pitch, roll = (rng.uniform(-3, 3) for _ in range(3))
    def rot(axis, t):
        c, s = math.cos(t), math.sin(t)
        if axis == 0:
            return [[1, 0, 0], [0, c, s], [0, -s, c]]
        if axis == 1:
            return [[c, 0, -s], [0, 1, 0], [s, 0, c]]
        return [[c, s, 0], [-s, c, 0], [0, 0, 1]]
    def mul(p, q):
        return [[sum(p[i][k] * q[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    R = mul(mul(rot(2, roll), rot(0, pitch)), rot(1, yaw))
    scale = 10 ** rng.uniform(-3, 3)
    pos = [rng.uniform(-1, 1) * scale for _ in range(3)]
    return [R[0] + [0.0], R[1] + [0.0], R[2] + [0.0], pos + [1.0]]


def byte(v):
    v = 0.0 if v != v else min(max(v, 0.0), 1.0)
    return int(v * 255.0)


def f(v):
    return repr(float(v)) + "f"


def main():
    rng = random.Random(106)
    rows = [((0, 0), (1, 1), 0, 1.0), ((0.25, 0), (1, 1), 0, 1.0), ((0, 0), (2, 1), 0, 1.0), ((0, 0), (1, 1), 90, 1.0),
            ((0, 0), (1, 1), 90, 0.5), ((0, 0), (0, 1), 0, 1.0), ((0.1, -0.2), (0, 0), 45, 0.5625),
            ((0, 0), (1, 0), 30, 2.0)]
    for _ in range(12):
        s = 10 ** rng.uniform(-3, 3)
        rows.append(((rng.uniform(-1, 1) * s, rng.uniform(-1, 1) * s),
                     (rng.choice([-1, 1]) * 10 ** rng.uniform(-3, 3), rng.choice([-1, 1]) * 10 ** rng.uniform(-3, 3)),
                     rng.uniform(-720, 720), 10 ** rng.uniform(-3, 3)))
    out = ["// Written by periphery_golden.py: do not edit.", "", "static const PlaneRow kPlaneRows[] = {"]
    for pos, scale, angle, a in rows:
        m = matrix(pos, scale, angle, a)
        out.append("    {{%s, %s}, {%s, %s}, %s, %s, {%s}}," % (f(pos[0]), f(pos[1]), f(scale[0]), f(scale[1]), f(angle), f(a),
                                                         ", ".join(f(v) for v in m)))
    out.append("};")
    out.append("static const int32_t kBlendRows[][3] = {%s};" %
               ", ".join("{%d, %d, %d}" % (k, s, blend_object(k, s)) for k in range(-2, 10) for s in (11, 21, 1)))
    out.append("static const CubeRow kCubeRows[] = {")
    for _ in range(6):
        C = camera(rng)
        for bit in (False, True):
            r = cube_rows(C, bit)
            out.append("    {{%s}, %s, {%s}}," % (", ".join(f(v) for row in C for v in row), "true" if bit else "false",
                                                   ", ".join(f(v) for row in r for v in row)))
    out.append("};")
    blends = [-0.5, 0.0, 0.5, 1.0, 1.5, 0.7, 1e-3, 1e3, float("nan")]
    out.append("static const float kByteRows[][2] = {%s};" %
               ", ".join("{%s, %d}" % ("std::nanf(\"\")" if v != v else f(v), byte(v)) for v in blends))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "periphery_golden.inc")
    with open(path, "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
