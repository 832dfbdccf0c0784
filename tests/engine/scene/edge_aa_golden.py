#!/usr/bin/env python3
"""Golden pictures of the edge smoothing, written from the stage's
description: the four neighbours one texel away (clamped to the picture),
their luma differences across and along give the edge weight w (the depth
under the pixel is even here: no depth term); the pixel moves toward the
mean of its four neighbours (eight with the wide variant) by w x the
sampling factor; the weight view writes (w, w, w, 1). Bytes as stored.
Writes edge_aa_golden.inc."""
import math

SAMPLING = 0.5
SIZES = [(16, 9), (7, 5), (1, 1)]
BACK = 0xFF000000


def rects(w, h):
    # A white right half and a red band across the bottom left.
    return [(w // 2, 0, w, h, 0xFFFFFFFF), (0, h - h // 3, w // 2, h, 0xFFC83C28)]


def picture(w, h):
    p = [[BACK] * w for _ in range(h)]
    for x0, y0, x1, y1, c in rects(w, h):
        for y in range(y0, y1):
            for x in range(x0, x1):
                p[y][x] = c
    return p


def chans(c):
    return [(c >> 16 & 255) / 255.0, (c >> 8 & 255) / 255.0, (c & 255) / 255.0, (c >> 24) / 255.0]


def luma(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def byte(x):
    return int(math.floor(min(max(x, 0.0), 1.0) * 255 + 0.5))


def word(c):
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2])


def run(w, h, wide):
    p = picture(w, h)

    def at(x, y):
        return chans(p[min(max(y, 0), h - 1)][min(max(x, 0), w - 1)])

    smooth, weight = [], []
    for y in range(h):
        for x in range(w):
            c = at(x, y)
            e, wst, n, s = at(x + 1, y), at(x - 1, y), at(x, y - 1), at(x, y + 1)
            k = max(abs(luma(e) - luma(wst)), abs(luma(s) - luma(n)))
            k = min(max(k, 0.0), 1.0)
            ring = [e, wst, n, s]
            if wide:
                ring += [at(x + 1, y + 1), at(x - 1, y + 1), at(x + 1, y - 1), at(x - 1, y - 1)]
            mean = [sum(q[i] for q in ring) / len(ring) for i in range(3)]
            m = min(max(k * SAMPLING, 0.0), 1.0)
            out = [c[i] + (mean[i] - c[i]) * m for i in range(3)] + [c[3]]
            smooth.append(word(out))
            weight.append(word([k, k, k, 1.0]))
    return smooth, weight


def table(name, values):
    lines = ['constexpr uint32_t %s[%d] = {' % (name, len(values))]
    for k in range(0, len(values), 8):
        lines.append('    ' + ', '.join('0x%08Xu' % v for v in values[k:k + 8]) + ',')
    lines.append('};')
    return lines


def main():
    lines = ['// Written by edge_aa_golden.py.']
    for w, h in SIZES:
        s, k = run(w, h, False)
        wide, _ = run(w, h, True)
        lines += table('kEdgeSmooth%dx%d' % (w, h), s)
        lines += table('kEdgeWide%dx%d' % (w, h), wide)
        lines += table('kEdgeWeight%dx%d' % (w, h), k)
    open(__file__.replace('.py', '.inc'), 'w').write('\n'.join(lines) + '\n')


main()
