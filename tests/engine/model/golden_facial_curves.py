#!/usr/bin/env python3
"""Golden values of facial curve segments, written from the curve kinds'
description alone: 0 the track default, 1 step, 2 linear, 3 a cubic Bezier
in (frame, value) whose parameter is found by 21 bisection steps from 0.5,
4 a cubic Hermite from the leaving to the arriving value with tangents
scaled by the span, any other kind 0; keys on one frame give the first
key's value. Inputs are rounded to float32. Prints facial_curves_golden.inc.

Row: kind, F, G, V, W, k0 out slope, k1 in slope, k0 leaving value,
k1 arriving value, k0 out-handle frame, k1 in-handle frame, default,
frame, expected."""
import random
import struct


def f(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bezier(p0, p1, p2, p3, u):
    return ((1 - u) ** 3) * p0 + 3 * ((1 - u) ** 2) * u * p1 + 3 * (1 - u) * u * u * p2 + u ** 3 * p3


def segment(kind, F, G, V, W, out0, in1, leave0, arrive1, hout, hin, default, frame):
    if kind == 0:
        return default
    if kind > 4:
        return 0.0
    if F == G:
        return V
    c = (frame - F) / (G - F)
    if kind == 1:
        return V
    if kind == 2:
        return V + (W - V) * c
    if kind == 3:
        xs = (F, F + hout, G + hin, G)
        ys = (V, V + out0, W + in1, W)
        lo, hi, u = 0.0, 1.0, 0.5
        for _ in range(21):
            if bezier(*xs, u) < frame:
                lo = u
            else:
                hi = u
            u = (lo + hi) / 2
        return bezier(*ys, u)
    span = G - F
    h00 = 2 * c ** 3 - 3 * c ** 2 + 1
    h10 = c ** 3 - 2 * c ** 2 + c
    h01 = -2 * c ** 3 + 3 * c ** 2
    h11 = c ** 3 - c ** 2
    return h00 * leave0 + h10 * out0 * span + h01 * arrive1 + h11 * in1 * span


def main():
    rng = random.Random(4357)
    rows = []
    for scale in (1e-3, 1.0, 1e3):
        for kind in (0, 1, 2, 3, 4, 7):
            for _ in range(4):
                F = rng.randint(-50, 50)
                G = F + rng.randint(1, 40)
                vals = [f(rng.uniform(-1, 1) * scale) for _ in range(6)]
                V, W, out0, in1, leave0, arrive1 = vals
                # handles inside the span, as an editor keeps them
                hout = f(rng.uniform(0, 0.45) * (G - F))
                hin = f(-rng.uniform(0, 0.45) * (G - F))
                default = f(rng.uniform(-1, 1) * scale)
                for frame in (float(F), f(F + rng.random() * (G - F)), f(F + rng.random() * (G - F))):
                    rows.append((kind, F, G, V, W, out0, in1, leave0, arrive1, hout, hin, default, frame))
    # degenerate: keys on one frame, zero handles, zero values
    rows.append((2, 5, 5, 1.5, 9.0, 0, 0, 0, 0, 0, 0, 0.25, 5.0))
    rows.append((3, 5, 5, -2.0, 9.0, 1, 1, 0, 0, 0, 0, 0.25, 5.0))
    rows.append((4, 7, 7, 3.0, 9.0, 1, 1, 4, 5, 0, 0, 0.25, 7.0))
    rows.append((3, 0, 10, 1.0, 3.0, 0, 0, 0, 0, 0, 0, 0.0, 2.5))
    rows.append((3, 0, 10, 0.0, 0.0, 0, 0, 0, 0, 0, 0, 0.0, 6.0))
    rows.append((4, 0, 10, 1.0, 5.0, 0, 0, 0.0, 2.0, 0, 0, 0.0, 0.0))
    print("// Written by golden_facial_curves.py; do not edit.")
    for r in rows:
        e = segment(*r)
        cells = [str(r[0]), str(r[1]), str(r[2])] + [repr(float(x)) + "f" for x in r[3:]] + [repr(e)]
        print("{" + ", ".join(cells) + "},")


main()
