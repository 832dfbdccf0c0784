#!/usr/bin/env python3
"""Writes mask_volume.inc: ambient shadows over a ground plane (y = 0) seen
by a perspective camera on a 160 x 120 target. Each case gives the
shadow's block as an ambient shadow fills it (registers 0-3 the inverse
shadow matrix times the camera's view-projection, 4-7 the viewport's
matrix times the inverse view-projection times the shadow matrix and the
texture bias, 8 the decay values, 9 the edge and the intensity), and the
mask's value at sample pixels. The values come from the ground point each
pixel sees, found by intersecting its ray with the plane (not from a
depth), carried into the shadow's texture space and shaded by the
mask-volume formula of platform/gfx/ShadeConfig.h. Samples close to an
edge of the volume, the disc or a shape texel are left out: there a depth
quantum may choose the other side.

    python3 mask_volume.py > mask_volume.inc
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "engine", "light"))
from light_kinds_golden import ident, look_at_rh, mul, persp_rh, shadow_matrix, tex_map  # noqa: E402

W, H = 160, 120
EYE, AT = [0.0, 60.0, -80.0], [0.0, 0.0, 10.0]
NEAR, FAR, FOV = 1.0, 300.0, 60.0
HARD, SOFT, TEXTURE = 1, 2, 3
MARGIN = 0.02
# A 4 x 4 shape (alpha bytes), rows from the top.
SHAPE = [0, 64, 128, 255, 32, 96, 160, 224, 255, 192, 128, 64, 16, 48, 80, 112]

# type, pos, dir, size, fov, start, end, start decay, end decay, spread, intensity, edge
CASES = [
    (0, [10, 30, 5], [0, 0, 1], 40, 30, 1, 100, 10, 50, 0, 1.0, HARD),
    (0, [-15, 20, 20], [0, 0, 1], 60, 30, 1, 60, 30, 40, 0.5, 0.8, SOFT),
    (1, [-20, 45, -10], [0.3, -1, 0.2], 50, 50, 20, 120, 40, 90, 0.25, 1.0, SOFT),
    (0, [25, 40, 30], [0, 0, 1], 48, 30, 1, 100, 60, 80, 0, 0.75, TEXTURE),
    # The camera inside the volume: corners behind it, the far faces drawn.
    (0, [0, 100, -40], [0, 0, 1], 200, 30, 1, 200, 120, 140, 1.5, 1.0, SOFT),
]


def inverse(m):
    """Gauss-Jordan in double precision; the identity when singular."""
    a = [list(map(float, m[r])) + [1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        if abs(a[p][c]) < 1e-30:
            return ident()
        a[c], a[p] = a[p], a[c]
        k = a[c][c]
        a[c] = [v / k for v in a[c]]
        for r in range(4):
            if r != c:
                f = a[r][c]
                a[r] = [a[r][i] - f * a[c][i] for i in range(8)]
    return [row[4:] for row in a]


def apply(v, m):
    return [sum(v[k] * m[k][c] for k in range(4)) for c in range(4)]


def inv0(x):
    return 1.0 / x if x != 0 else 0.0


def camera():
    return mul(look_at_rh(EYE, AT, [0, 1, 0]), persp_rh(NEAR, FAR, math.radians(FOV), W / H))


def registers(case, vp):
    kind, pos, d, size, fov, start, end, sd, ed, spread, intensity, edge = case
    s = shadow_matrix((kind, pos, d, size, fov, start, end))
    # The whole viewport: p = (1, -1, 1/2, -1/2).
    v = [[2, 0, 0, 0], [0, -2, 0, 0], [0, 0, 1, 0], [-1, 1, 0, 1]]
    r0 = mul(inverse(s), vp)
    r4 = mul(mul(mul(v, inverse(vp)), s), tex_map(1))
    sc, a, b = 1.0, 0.0, 1.0
    if end > start:
        sc = 1.0 / (end - start)
        a, b = inv0(sd * sc), inv0(ed * sc)
    e = 1.0 if edge == HARD else (2.0 / spread if edge == SOFT else 1.0)
    return r0 + r4 + [[0, sc, a, b], [e, intensity, 0, 0]], s


def ground_point(vp_inv, px, py):
    """The point of the plane the pixel's centre sees, or the far plane's."""
    cx, cy = 2 * px / W - 1, 1 - 2 * py / H
    n = apply([cx, cy, 0, 1], vp_inv)
    f = apply([cx, cy, 1, 1], vp_inv)
    n = [c / n[3] for c in n[:3]]
    f = [c / f[3] for c in f[:3]]
    if n[1] > 0 > f[1]:
        t = n[1] / (n[1] - f[1])
        return [n[i] + t * (f[i] - n[i]) for i in range(3)]
    return f


def ramp(x, lo, hi):
    if x <= lo:
        return 1.0
    if not hi > lo:
        return 0.0
    return min(max((hi - x) / (hi - lo), 0.0), 1.0)


def value(case, regs, s_matrix, point):
    """The mask's byte at the point, or None where a quantum may flip it."""
    edge = case[11]
    q = apply(point + [1.0], mul(s_matrix, tex_map(1)))
    if not q[3] > 0:
        return 0
    u, v, z = q[0] / q[3], q[1] / q[3], q[2] / q[3]
    near_edge = any(abs(c) < MARGIN or abs(c - 1) < MARGIN for c in (u, v, z))
    if not (0 <= u <= 1 and 0 <= v <= 1 and 0 <= z <= 1):
        return None if near_edge else 0
    if near_edge:
        return None
    fade = ramp(z, inv0(regs[8][2]), inv0(regs[8][3]))
    shape = 1.0
    if edge == SOFT:
        shape = min(max(regs[9][0] * (0.5 - math.hypot(u - 0.5, v - 0.5)), 0.0), 1.0)
    elif edge == TEXTURE:
        tu, tv = u * 4, v * 4
        if min(abs(tu - round(tu)), abs(tv - round(tv))) < 4 * MARGIN:
            return None
        shape = SHAPE[min(int(tv), 3) * 4 + min(int(tu), 3)] / 255.0
    m = min(max(shape * fade * regs[9][1], 0.0), 1.0)
    return int(math.floor(m * 255 + 0.5))


def f(x):
    t = "%.9g" % x
    return t + ("f" if "." in t or "e" in t else ".0f")


def main():
    vp = camera()
    vp_inv = inverse(vp)
    out = ["// Written by mask_volume.py; do not edit.",
           "const float kMaskCamera[16] = {%s};" % ", ".join(f(x) for row in vp for x in row),
           "const uint8_t kMaskShape[16] = {%s};" % ", ".join(str(x) for x in SHAPE),
           "const MaskVolumeCase kMaskCases[] = {"]
    samples = []
    for i, case in enumerate(CASES):
        regs, s_matrix = registers(case, vp)
        out.append("    {%d, {%s}}," % (case[11], ", ".join("{%s}" % ", ".join(f(x) for x in r) for r in regs)))
        for py in range(0, H, 4):
            for px in range(0, W, 4):
                m = value(case, regs, s_matrix, ground_point(vp_inv, px, py))
                # Every shadowed sample; the others on a coarser grid.
                if m is not None and (m or (px % 8 == 0 and py % 8 == 0)):
                    samples.append((i, px, py, m))
    out.append("};")
    out.append("const MaskVolumeSample kMaskSamples[] = {")
    out += ["    {%d, %d, %d, %d}," % s for s in samples]
    out.append("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
