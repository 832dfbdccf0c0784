#!/usr/bin/env python3
"""Writes mip_chain_golden.inc: a shadow map's mip chain from its first
level, each texel of level i the mean of the four texels of level i - 1
above it, every channel kept as 16-bit unorm (the variance map's format:
red the depth, green its square). The first level is a seeded random
table of texels from across the range, with runs of 0 and of full scale,
for a square map and a tall one (the chain goes on to 1 x 1 on the short
side and keeps halving the long one)."""
import math
import random


def chain(w, h, rnd):
    level = []
    for y in range(h):
        row = []
        for x in range(w):
            kind = rnd.random()
            if kind < 0.1:
                r = 0
            elif kind < 0.2:
                r = 65535
            else:
                # Scales from 1e-3 of the range to all of it.
                r = min(65535, int(65535 * 10 ** rnd.uniform(-3, 0)))
            g = min(65535, round(r * r / 65535))   # as a variance caster writes (depth, depth^2)
            row.append((r, g))
        level.append(row)
    levels = [(w, h, level)]
    while w > 1 or h > 1:
        nw, nh = max(1, w // 2), max(1, h // 2)
        src = levels[-1][2]
        out = []
        for y in range(nh):
            row = []
            for x in range(nw):
                texels = [src[min(2 * y + j, h - 1)][min(2 * x + i, w - 1)] for j in (0, 1) for i in (0, 1)]
                # Stored as the target takes a unorm: halves round up.
                row.append(tuple(math.floor(sum(t[c] for t in texels) / 4.0 + 0.5) for c in (0, 1)))
            out.append(row)
        w, h = nw, nh
        levels.append((w, h, out))
    return levels


def main():
    rnd = random.Random(27121)
    lines = ['// Written by mip_chain_golden.py; do not edit.']
    for name, (w, h) in (('kMipSquare', (16, 16)), ('kMipTall', (8, 32))):
        levels = chain(w, h, rnd)
        words = []
        for lw, lh, texels in levels:
            for row in texels:
                for r, g in row:
                    words.append('0x%08Xu' % (g << 16 | r))
        lines.append('const uint32_t %sLevels = %d;' % (name, len(levels)))
        lines.append('const uint32_t %s[] = {' % name)
        for k in range(0, len(words), 8):
            lines.append('    ' + ', '.join(words[k:k + 8]) + ',')
        lines.append('};')
    with open(__file__.replace('.py', '.inc'), 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
