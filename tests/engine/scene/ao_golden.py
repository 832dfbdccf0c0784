#!/usr/bin/env python3
"""The ambient occlusion's sample kernel, from its description.

For n occluders (at most 32), entry i < n with t = i / n: elevation e =
(60 t + 30) x 0.017453292, azimuth a = 15.707964 t; entry = (cos a cos e,
sin e, sin a cos e, 1); the other entries are 0.

Writes ao_golden.inc beside this script.
"""
import math
import os


def kernel(n):
    n = min(n, 32)
    out = [[0.0] * 4 for _ in range(32)]
    for i in range(n):
        t = i / n
        e = (60 * t + 30) * 0.017453292
        a = 15.707964 * t
        out[i] = [math.cos(a) * math.cos(e), math.sin(e), math.sin(a) * math.cos(e), 1.0]
    return out


def inverse(m):
    a = [list(map(float, r)) + [1.0 if i == j else 0.0 for j in range(4)] for i, r in enumerate(m)]
    for c in range(4):
        p = max(range(c, 4), key=lambda i: abs(a[i][c]))
        a[c], a[p] = a[p], a[c]
        k = a[c][c]
        a[c] = [v / k for v in a[c]]
        for i in range(4):
            if i != c:
                f = a[i][c]
                a[i] = [v - f * w for v, w in zip(a[i], a[c])]
    return [r[4:] for r in a]


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def div(a, b):
    return a / b if b != 0 else 0.0


def block620(P, vp, Vd, radius, falloff, n, max_radius, decay):
    """Block 620 by index; None where the block is not written."""
    b = [None] * 162
    k = kernel(n)
    for i in range(min(n, 32)):
        b[4 * i:4 * i + 4] = k[i]
    inv = inverse(P)
    q = [inv[0][j] + inv[1][j] + inv[3][j] for j in range(4)]   # (1, 1, 0, 1) x P^-1
    tx, ty = div(q[0], q[2]), div(q[1], q[2])
    b[132], b[133] = tx, ty
    b[134] = 2 * tx * div(1.0, Vd[2] - Vd[0])
    b[135] = 2 * ty * div(1.0, Vd[3] - Vd[1])
    ox, oy, sx, sy = vp
    b[136:140] = [-P[0][0] * sx, -P[1][1] * sy, sx * ox, oy * sy]
    B = [[1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]
    B[3][2] = -2.0 ** -16
    M = mul(mul(P, B), inv)
    b[140:156] = [M[i][j] for i in range(4) for j in range(4)]
    b[156], b[157], b[158] = radius, decay, div(1.0, falloff)
    b[159] = div(1.0, min(n, 32))
    b[160] = max_radius * tx
    b[161] = max_radius * div(1.0, b[134])
    return b


def perspective():
    a = 11.0 / 10.0
    return [[1.5, 0, 0, 0], [0, 2.0, 0, 0], [0, 0, a, 1], [0, 0, -a, 0]]


def orthographic(near):
    return [[2 / 640.0, 0, 0, 0], [0, 2 / 360.0, 0, 0], [0, 0, 1 / (100.0 - near), 0], [0, 0, -near / (100.0 - near), 1]]


BLOCKS = [
    ("perspective, fall-off 0", perspective(), (0.5, 0.25, 2.0, -1.0), (0, 0, 640, 360), 10.0, 0.0, 8, 0.1, 2.0),
    ("orthographic, near 20", orthographic(20.0), (0.0, 0.0, 1.0, 1.0), (10, 20, 330, 200), 5.0, 2.0, 32, 0.5, 1.0),
    ("orthographic, near 0", orthographic(0.0), (0.0, 0.0, 1.0, 1.0), (0, 0, 640, 360), 5.0, 1.0, 0, 0.5, 1.0),
    ("perspective, one texel", perspective(), (0.0, 0.0, 1.0, 1.0), (3, 3, 4, 4), 1e3, 1e-3, 1, 1e-3, 1e3),
]


def main():
    counts = [0, 1, 2, 7, 8, 31, 32, 33, 1000]
    lines = ["// Written by ao_golden.py; do not edit.", "struct AoKernelCase { uint32_t n; float k[32][4]; };",
             "const AoKernelCase kAoKernels[] = {"]
    for n in counts:
        rows = ", ".join("{%s}" % ", ".join("%.9gf" % v if "." in "%.9g" % v or "e" in "%.9g" % v else "%.1ff" % v
                                            for v in r) for r in kernel(n))
        lines.append("    {%du, {%s}}," % (n, rows))
    lines.append("};")
    lines.append("struct AoBlockCase { const char* name; float proj[16], viewport[4]; int32_t Vd[4]; float radius, fallOff;")
    lines.append("    uint32_t n; float maxRadius, decay; bool written[162]; float b[162]; };")
    lines.append("const AoBlockCase kAoBlocks[] = {")
    for name, P, vp, Vd, radius, falloff, n, mr, decay in BLOCKS:
        b = block620(P, vp, Vd, radius, falloff, n, mr, decay)
        fl = lambda v: "%.9gf" % v if ("." in "%.9g" % v or "e" in "%.9g" % v or "n" in "%.9g" % v) else "%.1ff" % v
        lines.append('    {"%s", {%s}, {%s}, {%s}, %s, %s, %du, %s, %s, {%s}, {%s}},' % (
            name, ", ".join(fl(v) for r in P for v in r), ", ".join(fl(v) for v in vp), ", ".join(str(v) for v in Vd),
            fl(radius), fl(falloff), n, fl(mr), fl(decay), ", ".join("true" if v is not None else "false" for v in b),
            ", ".join(fl(v if v is not None else 0.0) for v in b)))
    lines.append("};")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ao_golden.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
