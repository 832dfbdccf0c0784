#!/usr/bin/env python3
# Golden axis scales of axis-scaled particles after k steps, from the rules:
# without a curve the scale starts at the box value and adds the speed each
# step; a per-frame curve gives its value each step; a birth-only curve gives
# the start and the speed box the step. Mirrored: x negated, and the speed's
# x too unless the curve is per-frame. Sums rounded to f32 each step.
import random
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def run(mirror, curve, scale, speed, value, steps):
    # curve: 0 none, 1 per frame, 2 birth only
    s = [f32(v) for v in (value if curve else scale)]
    d = [f32(v) for v in speed]
    if mirror:
        s[0] = -s[0]
        if curve != 1:
            d[0] = -d[0]
    prev = list(s)
    for _ in range(steps):
        prev = list(s)
        if curve == 1:
            s = [f32(v) for v in value]
            if mirror:
                s[0] = -s[0]
        else:
            s = [f32(a + b) for a, b in zip(s, d)]
    return s, prev


rng = random.Random(23)
cases = [
    (False, 0, [1, 1, 1], [0, 0, 0], [0, 0, 0], 3),
    (True, 0, [2, 1, 0.5], [0.25, 0, -0.125], [0, 0, 0], 2),
    (False, 0, [0.5, 1, 1], [-0.3, 0, 0], [0, 0, 0], 4),   # passes through 0
    (True, 1, [9, 9, 9], [0, 0, 0], [3, 2, 1], 2),
    (False, 1, [9, 9, 9], [0, 0, 0], [0.5, 4, 0], 1),
    (True, 2, [9, 9, 9], [0.5, 0.25, 0], [2, 1, 1], 3),
]
for scale in (1e-3, 1.0, 1e3):
    for _ in range(2):
        cases.append((rng.random() < 0.5, rng.randrange(3), [rng.uniform(-1, 1) * scale for _ in range(3)],
                      [rng.uniform(-1, 1) * scale * 0.1 for _ in range(3)],
                      [rng.uniform(-1, 1) * scale for _ in range(3)], rng.randrange(1, 5)))

def fl(v):
    t = '%.9g' % f32(v)
    if '.' not in t and 'e' not in t:
        t += '.0'
    return t + 'f'

print('// Written by particle_axis_scale_golden.py; do not edit.')
print('struct AxisScaleGolden { bool mirror; int curve; float scale[3], speed[3], value[3]; int steps;'
      ' float now[3], before[3]; };')
print('const AxisScaleGolden kAxisScaleGolden[] = {')
for m, c, sc, sp, va, k in cases:
    now, prev = run(m, c, sc, sp, va, k)
    row = lambda v: '{' + ', '.join(fl(x) for x in v) + '}'
    print('    {%s, %d, %s, %s, %s, %d, %s, %s},' % ('true' if m else 'false', c, row(sc), row(sp), row(va), k,
                                                 row(now), row(prev)))
print('};')
