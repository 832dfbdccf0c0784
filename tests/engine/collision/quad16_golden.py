#!/usr/bin/env python3
# Decoded bounds of 16-bit tree-node values: min + (q * k) * (max - min),
# each step rounded to single precision, k the single nearest 1/65535.
# Writes quad16_golden.inc.
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


K = f32(1.0 / 65535.0)
CASES = [
    (-10.0, 30.0, [1, 2, 100, 32767, 32768, 65534]),
    (0.001, 0.0013, [7, 4095, 40000, 65000]),
    (-1000.0, -999.5, [3, 12345, 54321]),
    (250.25, 1250.75, [1, 9999, 65533]),
]

with open('quad16_golden.inc', 'w') as out:
    out.write('// Written by quad16_golden.py: min, max, q, decoded bits.\n')
    for lo, hi, qs in CASES:
        lo, hi = f32(lo), f32(hi)
        span = f32(hi - lo)
        for q in qs:
            v = f32(lo + f32(f32(q * K) * span))
            out.write('{%.9ef, %.9ef, %d, 0x%08Xu},\n' % (lo, hi, q, bits(v)))
