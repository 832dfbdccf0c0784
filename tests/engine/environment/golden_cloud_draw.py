#!/usr/bin/env python3
"""Billboard offsets of the cloud quads: three components truncated with
scale word 256 while the largest magnitude m is at most 32767, else each
times 1 / (m * 32769 / 2^30) and the scale word m * 32769 / 2^30 * 256.
Single precision throughout. Writes CloudDrawGolden.inc."""
import random
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def short(v):
    v = max(-32768.0, min(32767.0, v))
    return int(v)  # truncation toward zero


def pack(o):
    o = [f32(x) for x in o]
    m = max(abs(x) for x in o)
    if m <= 32767.0:
        return [short(x) for x in o] + [256]
    unit = f32(f32(m * 32769.0) / 1073741824.0)
    inv = f32(1.0 / unit)
    return [short(f32(x * inv)) for x in o] + [short(f32(unit * 256.0))]


cases = [(0.0, 0.0, 0.0), (1.9, -1.9, 0.5), (32767.0, -32767.0, 1.0), (32768.0, 0.0, -5.0),
         (-1.0e6, 2.5e5, 3.0), (1.0e-3, -1.0e-3, 999.9)]
rnd = random.Random(108)
for e in (-3, -1, 0, 1, 2, 3, 4, 5, 6):
    s = 10.0 ** e
    cases.append(tuple(rnd.uniform(-1, 1) * s * 40 for _ in range(3)))
with open('CloudDrawGolden.inc', 'w') as f:
    f.write('// Written by golden_cloud_draw.py.\n')
    f.write('struct CloudOffsetCase {\n    float o[3];\n    int16_t w[4];\n};\n')
    f.write('constexpr CloudOffsetCase kCloudOffsets[] = {\n')
    for c in cases:
        w = pack(c)
        f.write('    {{%s}, {%s}},\n' % (', '.join(repr(f32(x)) + 'f' for x in c), ', '.join(str(x) for x in w)))
    f.write('};\n')
