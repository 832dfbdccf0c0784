#!/usr/bin/env python3
"""Golden values for RandomTest.cpp, written from the generator's description
alone (seeding, step and unit vector), with 32-bit masking and exact float32
rounding. Prints C++ initialisers to paste into the test.

    python3 tests/engine/collision/random_golden.py
"""
import math
import struct
from fractions import Fraction

M32 = 0xFFFFFFFF


class Gen:
    def __init__(self, seed):
        self.x, self.y, self.z, self.w = 123456789, 362436069, 521288629, 88675123
        s = (seed ^ 0x00AC9365) & M32
        for _ in range(100):
            s ^= 0x65AC9365 >> (s & 3)
            s = (s ^ ((s ^ (s >> 1)) >> 3) ^ (((s ^ ((s << 1) & M32)) << 3) & M32)) & M32
            t = (s ^ (s << 15)) & M32
            self._shift(t)

    def _shift(self, t):
        w_old = self.w
        self.x, self.y, self.z = self.y, self.z, w_old
        self.w = (w_old ^ t ^ ((t ^ (w_old >> 17)) >> 4)) & M32

    def next(self):
        t = (self.x ^ (self.x << 15)) & M32
        self._shift(t)
        return self.w

    def state(self):
        return (self.x, self.y, self.z, self.w)


def f32(value):
    """Round an exact rational (or a float) to the nearest float32, ties to even."""
    q = Fraction(value)
    if q == 0:
        return 0.0
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    # q in [2^e, 2^(e+1)); keep 24 significant bits (normal range only here).
    scaled = q / Fraction(2) ** (e - 23)
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m % 2 == 1):
        m += 1
    result = sign * float(Fraction(m) * Fraction(2) ** (e - 23))
    assert struct.unpack('<f', struct.pack('<f', result))[0] == result
    return result


def f32_of_double(d):
    return struct.unpack('<f', struct.pack('<f', d))[0]


TWO_PI_F = f32(Fraction(6.2831855))


def unit_vector(g):
    e = g.next()
    u = f32(2 * (Fraction(e) / 2**32) - 1)          # extended precision, then float
    f = g.next()
    a = f32(Fraction(f) / 2**32 * Fraction(TWO_PI_F))
    uu = f32(Fraction(u) * Fraction(u))
    one_minus = f32(1 - Fraction(uu))
    r = f32_of_double(math.sqrt(one_minus))          # sqrt: double then float is exact rounding
    cx = f32_of_double(math.cos(a))
    sz = f32_of_double(math.sin(a))
    return (f32(Fraction(cx) * Fraction(r)), u, f32(Fraction(sz) * Fraction(r)))


def bits(v):
    return struct.unpack('<I', struct.pack('<f', v))[0]


def inverse_xorshift_right(v, k):
    x = v
    for _ in range(32 // k + 1):
        x = v ^ (x >> k)
    return x & M32


def inverse_xorshift_left(v, k):
    x = v
    for _ in range(32 // k + 1):
        x = (v ^ (x << k)) & M32
    return x


def main():
    seeds = [4357, 0, 1, 0xFFFFFFFF, 0x00AC9365, 42, 0x12345678, 0x80000000]
    print('// seed, state after seeding (x, y, z, w), first ten outputs')
    for s in seeds:
        g = Gen(s)
        st = g.state()
        outs = [g.next() for _ in range(10)]
        print('    {0x%08Xu, {0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu},' % ((s,) + st))
        print('     {' + ', '.join('0x%08Xu' % o for o in outs[:5]) + ',')
        print('      ' + ', '.join('0x%08Xu' % o for o in outs[5:]) + '}},')

    g = Gen(4357)
    for _ in range(999):
        g.next()
    print('// 1000th output of seed 4357: 0x%08Xu' % g.next())

    for s in (4357, 1):
        g = Gen(s)
        print('// unit vectors of seed %d (x, y, z as float bits)' % s)
        for _ in range(4):
            v = unit_vector(g)
            print('    {0x%08Xu, 0x%08Xu, 0x%08Xu},  // %r' % (bits(v[0]), bits(v[1]), bits(v[2]), v))

    # A state whose next step returns 0xFFFFFFFF: with w = 0 the new w is
    # t ^ (t >> 4), t = x ^ (x << 15).
    t = inverse_xorshift_right(0xFFFFFFFF, 4)
    x = inverse_xorshift_left(t, 15)
    g = Gen(0)
    g.x, g.y, g.z, g.w = x, 0x01234567, 0x89ABCDEF, 0
    probe = Gen(0)
    probe.x, probe.y, probe.z, probe.w = g.state()
    assert probe.next() == 0xFFFFFFFF
    v = unit_vector(g)
    print('// top-of-range state (x, y, z, w) = (0x%08Xu, 0x01234567u, 0x89ABCDEFu, 0); vector %r' % (x, v))


if __name__ == '__main__':
    main()
