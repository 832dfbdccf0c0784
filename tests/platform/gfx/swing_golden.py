#!/usr/bin/env python3
"""Golden vertices of the swing option: model vertices at their world
places with swing weights (0 at a base, up to 1 at a tip, a non-finite one),
one or two records (A scales the wind per axis, B a lean by the weight's
square) and a directional and a point grass wind at two phases, written
from the option's formulas. Prints swing_golden.inc."""
import math

ROWS = 29


def constants(phase):
    C = [[0.0] * 4 for _ in range(ROWS)]
    C[0] = [1.5, 0.0, 1.2, 0.0]          # record A: x and z follow the wind, y kept
    C[1] = [0.0, -40.0, 10.0, 0.0]       # record B: a droop and a lean
    C[2] = [-0.8, 0.5, 0.0, 0.0]         # the second record's A
    C[3] = [25.0, 0.0, -15.0, 0.0]       # and B
    W = 4                                # the grass-wind block
    C[W] = [1.0, 2.0, 2.0, 0.0]          # one directional, then one point wind
    C[W + 1] = [20.0, 0.02, phase, 0.0]
    C[W + 9] = [0.6, 0.0, 0.8, 0.0]
    C[W + 2] = [30.0, 0.05, 2.0 * phase, 0.0]
    C[W + 10] = [40.0, 0.0, -30.0, 150.0]
    return C


def winds(C, R):
    s = [0.0, 0.0, 0.0]
    B = C[4:]
    dirs, points, total = int(B[0][0]), int(B[0][1]), int(B[0][2])
    for i in range(total):
        a, kf, t0 = B[1 + i][0], B[1 + i][1], B[1 + i][2]
        S = B[9 + i]
        if i < dirs:
            t = kf * (R[0] * S[0] + R[1] * S[1] + R[2] * S[2]) + t0
            s[0] += a * math.sin(t); s[1] += a * math.cos(t); s[2] += a * math.sin(t)
            continue
        assert i < points
        e = [R[c] - S[c] for c in range(3)]
        r = math.sqrt(sum(x * x for x in e))
        n = [x / r for x in e] if r > 0 else [0.0, 0.0, 0.0]
        F = min(max(1.0 - r / S[3], 0.0), 1.0) if S[3] > 0 else 0.0
        t = kf * r + t0
        w = (math.sin(t), math.cos(t), math.sin(t))
        for c in range(3):
            s[c] += a * F * (n[c] + F * F * (w[c] - n[c]))
    return s


def sway(C, P, weights, two):
    W = winds(C, P)
    out = list(P)
    for j in range(2 if two else 1):
        s = weights[j] if math.isfinite(weights[j]) else 0.0
        A, B = C[2 * j], C[2 * j + 1]
        for c in range(3):
            out[c] += s * A[c] * W[c] + s * s * B[c]
    return out


def f(v):
    if math.isnan(v):
        return "std::numeric_limits<float>::quiet_NaN()"
    t = "%.9g" % v
    return t + ("f" if "." in t or "e" in t else ".0f")


VERTS = [
    ((-60.0, 0.0, -20.0), (0.0, 0.0)),      # a base: stays
    ((-60.0, 60.0, -20.0), (1.0, 0.0)),     # a tip
    ((20.0, 30.0, 10.0), (0.5, 0.0)),       # half-way: the lean a quarter
    ((45.0, 50.0, -35.0), (0.8, 0.6)),      # inside the point wind's reach
    ((10.0, 70.0, 30.0), (float("nan"), 1.0)),  # a broken first weight
    ((-30.0, 20.0, 50.0), (0.25, 0.9)),
]

print("// Written by swing_golden.py: world places of swinging vertices.")
print("struct SwingCase {\n    float phase;\n    int two;\n    float in[5];   // position, two weights\n"
      "    float world[3];\n};")
print("const SwingCase kSwingCases[] = {")
for phase in (0.0, 1.7):
    C = constants(phase)
    for two in (0, 1):
        for P, w in VERTS:
            o = sway(C, list(P), w, two)
            print("    {%s, %d, {%s}, {%s}}," % (f(phase), two, ", ".join(f(x) for x in list(P) + list(w)),
                                              ", ".join(f(x) for x in o)))
print("};")
