#!/usr/bin/env python3
"""Golden values of the lottery's pool correction, from the rule as written:
pool - (paid - spent * r - (55.5 - 48.3 * r)), r = rate * 0.01, every step
in single precision, the counts taken as 16-bit values."""
import struct

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

cases = []
for pool in (0.0, 1000.0, -2.5e3, 123456.0):
    for rate in (0, 50, 85, 100):
        for paid, spent in ((0, 0), (1, 0), (0, 1), (250, 999), (65535, 40000), (70000, 3), (5, 131071)):
            r = f32(f32(rate) * f32(0.01))
            p16, s16 = paid & 0xFFFF, spent & 0xFFFF
            fixed = f32(f32(55.5) - f32(f32(48.3) * r))
            drop = f32(f32(f32(p16) - f32(f32(s16) * r)) - fixed)
            cases.append((pool, rate, paid, spent, f32(f32(pool) - drop)))

with open('pool_golden.inc', 'w') as out:
    out.write('// Written by pool_golden.py: pool, rate, paid, spent, pool after.\n')
    for c in cases:
        out.write('{%sf, %d, %d, %d, %sf},\n' % (repr(float(c[0])), c[1], c[2], c[3], repr(float(c[4]))))
