#!/usr/bin/env python3
"""Golden values for SceneManagerTest.cpp, written from the descriptions of
the noise texture (bits 8-15 of the generator seeded with 12345, texels in
row order) and of the band-2 irradiance packing of constant buffer 473.
Prints C++ initialisers to paste into the test.

    python3 tests/engine/scene/scene_golden.py
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "collision"))
from random_golden import Gen  # noqa: E402


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def noise():
    g = Gen(12345)
    return [(g.next() >> 8) & 0xFF for _ in range(32 * 32)]


def sh_input():
    # Channel c, coefficient k: (c + 1) * 0.1 + k * 0.03 - 0.12 (nine used, three not).
    return [[f32((c + 1) * 0.1 + k * 0.03 - 0.12) for k in range(12)] for c in range(3)]


def pack(sh):
    c0, c1, c2, c3, c4 = 0.28209478, 0.32573497, 0.2731371, 0.07884789, 0.13656855
    out = []
    for X in sh:
        out += [-c1 * X[3], -c1 * X[1], c1 * X[2], c0 * X[0] - c3 * X[6]]
    for X in sh:
        out += [c2 * X[4], -c2 * X[5], 3 * c3 * X[6], -c2 * X[7]]
    out += [c4 * sh[0][8], c4 * sh[1][8], c4 * sh[2][8], 1.0]
    return out


if __name__ == "__main__":
    n = noise()
    print("// noise: first 16 texels, sum of all")
    print("{" + ", ".join(str(v) for v in n[:16]) + "}, " + str(sum(n)))
    print("// 473 words 8-35 for the light's SH")
    print("{" + ", ".join("%.9gf" % v for v in pack(sh_input())) + "}")
