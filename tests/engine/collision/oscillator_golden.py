#!/usr/bin/env python3
"""Golden steps of the chaotic oscillator for CurveTest.cpp, written from
its description: single-precision arithmetic (each operation rounded to
float32), a logistic step of the amplitude at each wrap of the phase, and
the sine-table index from the float's mantissa after adding 1.5 * 2^23.
Prints C++ initialisers:

    python3 tests/engine/collision/oscillator_golden.py
"""
import math
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def step(amp, rate, cycle, add, dt):
    p = f32(f32(add * dt) + cycle)
    if p < 0:
        amp = f32(f32(f32(1 - amp) * rate) * amp)
        q = -p
        p = f32(1 - f32(q - math.trunc(q)))
    elif p > 1:
        amp = f32(f32(f32(1 - amp) * rate) * amp)
        p = f32(p - math.trunc(p))
    index = bits(f32(f32(p * 4096) + 12582912.0)) & 4095
    return amp, p, index


def main():
    cases = [
        ("forward", 0.5, 3.9, 0.9, 0.3, 1.0),
        ("backward", 0.3, 3.7, 0.2, -0.45, 1.0),
        ("small steps", 0.7, 4.0, 0.0, 0.125, 0.5),
    ]
    for name, amp, rate, cycle, add, dt in cases:
        a, r, c, d, t = map(f32, (amp, rate, cycle, add, dt))
        rows = []
        for _ in range(8):
            a, c, index = step(a, r, c, d, t)
            rows.append("{0x%08Xu, 0x%08Xu, %d}" % (bits(a), bits(c), index))
        print('    {"%s", {%sf, %sf, %sf, %sf}, %sf, {%s}},' % (
            name, repr(amp), repr(rate), repr(cycle), repr(add), repr(dt), ", ".join(rows)))


if __name__ == "__main__":
    main()
