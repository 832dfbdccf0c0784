#!/usr/bin/env python3
# Texels of the 32 x 32 scorch texture: t = d / (r (0.85 + 0.15 cos 5a)) at a
# texel centre d from the middle at angle a, r = 16; alpha 255 (1 - t^3)
# floored at 0, colour (16 + 64 c, 12 + 44 c, 8 + 24 c), c = min(t, 1),
# each rounded half up. Prints the rows of the test's table.
import math

def texel(x, y, size):
    r = size / 2; dx = x + 0.5 - r; dy = y + 0.5 - r
    rim = r * (0.85 + 0.15 * math.cos(5 * math.atan2(dy, dx)))
    t = math.hypot(dx, dy) / rim; c = min(t, 1)
    rd = lambda v: int(math.floor(v + 0.5))
    a = rd(255 * max(0, 1 - t ** 3))
    return a << 24 | rd(16 + 64 * c) << 16 | rd(12 + 44 * c) << 8 | rd(8 + 24 * c)

for x, y in [(16, 16), (15, 15), (24, 16), (16, 24), (28, 16), (16, 28), (0, 0), (31, 16), (8, 8)]:
    print("{%d, %d, 0x%08Xu}," % (x, y, texel(x, y, 32)))
