#!/usr/bin/env python3
# Golden values of the motion key codecs and track sampling, written from the
# codec table: codec 4 (field - 8) * scale / 65520 + base, codec 5 / 240,
# codec 6 signed 14-bit fields w, z, y, x from bit 0 over 4096 with the length
# in bits 56-63, codec 7 unsigned 7-bit fields w, z, y, x from bit 0 with
# (field - 8) * scale / 112 + base, codec 9 w = sqrt(max(0, 1 - x2 - y2 - z2)),
# codec 10 phi bits 0-8, theta 9-17, v 18-28, signs 29-31. Sampling: keyed
# tracks interpolate between keys (vectors linearly, rotations by nlerp), past
# the last key toward the reference value at the frame's fraction (slerp for
# rotations); per-frame tracks blend entry i with i + 1, or with the
# reference once lastFrame <= x + 1. Single precision is rounded in at each
# step as the engine computes it.
import math
import struct


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def q4(field, scale, base, steps):
    return f32(f32(f32(field - 8) * f32(scale)) / f32(steps) + f32(base))


def codec6(word):
    def field(shift):
        f = (word >> shift) & 0x3FFF
        return f32(((f ^ 0x2000) - 0x2000) / 4096.0)
    return [field(42), field(28), field(14), field(0)], word >> 56


def codec7(word, bounds):
    fields = [(word >> 21) & 0x7F, (word >> 14) & 0x7F, (word >> 7) & 0x7F, word & 0x7F]
    return [q4(fields[c], bounds[c], bounds[4 + c], 112) for c in range(4)], word >> 28


def codec10(word):
    phi, theta, v = word & 0x1FF, (word >> 9) & 0x1FF, (word >> 18) & 0x7FF
    a = f32(f32(phi * f32(math.pi / 2)) / 511)
    b = f32(f32(theta * f32(math.pi / 2)) / 511)
    n = f32(v / 2047)
    w = f32(1 - f32(n * n))
    g = f32(math.sqrt(max(0.0, f32(1 - f32(w * w)))))
    x = f32(f32(f32(math.sin(a)) * f32(math.cos(b))) * g)
    y = f32(f32(math.sin(b)) * g)
    z = f32(f32(f32(math.cos(a)) * f32(math.cos(b))) * g)
    q = [x, y, z, w]
    for bit, c in ((29, 0), (30, 1), (31, 2)):
        if word >> bit & 1:
            q[c] = -q[c]
    ln = math.sqrt(sum(c * c for c in q))
    return [c / ln for c in q]


def nlerp(a, b, t):
    if sum(x * y for x, y in zip(a, b)) < 0:
        b = [-x for x in b]
    r = [x * (1 - t) + y * t for x, y in zip(a, b)]
    ln = math.sqrt(sum(c * c for c in r))
    return [c / ln for c in r]


def slerp(a, b, f):
    d = sum(x * y for x, y in zip(a, b))
    s = 1.0
    if d < 0:
        d, s = -d, -1.0
    wa, wb = 1 - f, f
    if d < 0.9999999:
        th = math.acos(d)
        wa, wb = math.sin((1 - f) * th) / math.sin(th), math.sin(f * th) / math.sin(th)
    r = [x * wa * s + y * wb for x, y in zip(a, b)]
    ln = math.sqrt(sum(c * c for c in r))
    return [c / ln for c in r]


def show(name, v):
    print(f"{name}: " + ", ".join(f"{c:.7g}f" for c in v))


if __name__ == "__main__":
    # The table's own examples.
    print("codec4 x field 8 ->", q4(8, 65520, -4, 65520), "65528 ->", q4(65528, 65520, -4, 65520))
    print("codec5 field 248, scale 2, base -1 ->", q4(248, 2, -1, 240), "field 128 ->", q4(128, 2, -1, 240))
    show("codec6 0x2000 / 0x1FFF", [codec6(0x2000 << 42)[0][0], codec6(0x1FFF << 42)[0][0]])
    w6 = (0x0800 << 42) | (0x3800 << 28) | (0x0400 << 14) | 0x1000 | (7 << 56)
    show("codec6 word", codec6(w6)[0] + [codec6(w6)[1]])
    b7 = [2.0, 1.0, 0.5, 0.25, -1.0, 0.0, 0.5, 0.75]
    w7 = (120 << 21) | (0 << 14) | (64 << 7) | 8 | (5 << 28)
    show("codec7 word", codec7(w7, b7)[0] + [codec7(w7, b7)[1]])
    show("codec7 all 8", codec7((8 << 21) | (8 << 14) | (8 << 7) | 8, b7)[0])
    show("codec9 (0.6, 0, 0)", [0.6, 0, 0, f32(math.sqrt(1 - 0.36))])
    show("codec10 v=0", codec10(0))
    show("codec10 v=2047", codec10(2047 << 18))
    w10 = 200 | (100 << 9) | (700 << 18) | (1 << 30)
    show("codec10 word", codec10(w10))
    # Sampling: codec 3 keys (0: (0,0,0), 10: (10, 20, -10)) with reference (20, 0, 0).
    k0, k1, ref = [0, 0, 0], [10, 20, -10], [20, 0, 0]
    show("codec3 at 2.5", [a + (b - a) * 0.25 for a, b in zip(k0, k1)])
    show("codec3 at 10.5", [a + (b - a) * 0.5 for a, b in zip(k1, ref)])
    # Rotations: codec 6 keys about Y at 0 and 0.8 rad, frames 0 and 4, reference about Y 1.2 rad.
    def roty(t):
        return [0.0, math.sin(t / 2), 0.0, math.cos(t / 2)]
    qa = codec6((0 << 42) | (round(roty(0.0)[1] * 4096) << 28) | round(roty(0.0)[3] * 4096))[0]
    qb = codec6((round(roty(0.8)[1] * 4096) << 28) | round(roty(0.8)[3] * 4096))[0]
    show("codec6 nlerp at 1", nlerp(qa, qb, 0.25))
    show("codec6 tail at 4.25", slerp(qb, roty(1.2), 0.25))
    # Per-frame codec 9: entries y = 0.1 * i (w rebuilt), reference y = 0.9.
    def e9(y):
        return [0.0, y, 0.0, math.sqrt(1 - y * y)]
    show("codec9 29.5 last 30", nlerp(e9(f32(0.1 * 29 / 30)), e9(0.9), 0.5))
