#!/usr/bin/env python3
"""Goldens of the bonus stage, written from the stage's rules alone.

The coin field: columns 0-32 at x = 5 + 20 i, rows 0-3 at y = 105 - 20 j,
normal and red coins by row. The scroll: each frame the scene moves by
2 x the frame delta and the time (11 s) falls by delta / fps in single
precision, not below 0; the warning comes the first frame the time is 3 s
or less. The pool charge: 24.616 M + 23.368 P + coins - 62.2944 in single
precision. Writes bonus_stage_golden.inc.
"""
import struct

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

NORMAL = {
    0: [5, 14],
    1: [4, 5, 6, 9, 10, 11, 14, 18, 19, 20, 22, 23, 24, 26, 27, 28, 30, 31, 32],
    2: [4, 5, 6, 9, 10, 11, 15, 18, 19, 20, 22, 23, 24, 26, 27, 28, 30, 31, 32],
    3: [4, 6, 9, 11, 18, 20, 23, 24, 26, 28, 31, 32],
}
RED = {0: [10, 19, 23, 27, 31], 1: [], 2: [], 3: [15, 22, 30]}

out = []
out.append('// Written by bonus_stage_golden.py: do not edit.')
out.append('// The field: column, row, kind (1 normal, 2 red), x, y.')
out.append('#ifdef BONUS_FIELD')
n = r = 0
for i in range(33):
    for j in range(4):
        k = 2 if i in RED[j] else 1 if i in NORMAL[j] else 0
        if not k:
            continue
        n += 1
        r += k == 2
        out.append('{%d, %d, %d, %.1ff, %.1ff},' % (i, j, k, 5 + 20 * i, 105 - 20 * j))
assert n == 60 and r == 8, (n, r)
out.append('#endif')

# The scroll at fps 30 and 60 with a delta of 1: the warning's frame, the
# frame the time reaches 0 and the scene's shift then.
out.append('#ifdef BONUS_SCROLL')
for fps in (30.0, 60.0):
    t = f32(11.0)
    step = f32(1.0 / fps)
    frame = 0
    warn = None
    x = f32(0.0)
    while t > 0.0:
        frame += 1
        x = f32(x + f32(2.0))
        t = max(0.0, f32(t - step))
        if warn is None and t <= 3.0:
            warn = frame
    out.append('{%.1ff, %d, %d, %.1ff},' % (fps, warn, frame, x))
out.append('#endif')

# Pool charges over coins 0-60 and the three JP outcomes.
out.append('#ifdef BONUS_POOL')
for coins in (0, 1, 7, 30, 52, 59, 60):
    for m, p in ((0, 0), (1, 0), (0, 1)):
        v = f32(f32(f32(f32(f32(24.616) * m) + f32(f32(23.368) * p)) + coins) - f32(62.2944))
        out.append('{%d, %d, %d, %.9gf},' % (coins, m, p, v))
out.append('#endif')

open(__file__.replace('.py', '.inc'), 'w').write('\n'.join(out) + '\n')
