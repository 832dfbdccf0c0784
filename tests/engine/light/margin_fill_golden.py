#!/usr/bin/env python3
"""Golden table for the point shadow's margin fill: the 288 vertices
(clip x, clip y, u, v) that copy each face's neighbours into its 8-texel
border, in single precision, for two map sizes. The strip and corner
tables are the atlas's neighbour relations, written out per face.
"""
import re
import struct

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]

def bits(x):
    return struct.unpack('I', struct.pack('f', x))[0]

# Per face: left, right, top, bottom strips, source (sx0, sy0)-(sx1, sy1).
STRIPS = """
| 0 +X | (2S-16, S+8)-(2S-8, 2S-8) | (2S+8, S+8)-(2S+16, 2S-8) | (3S-16, S-8)-(3S-8, 8) | (S-8, S+8)-(S-16, 2S-8) |
| 1 -X | (3S-16, S+8)-(3S-8, 2S-8) | (S+8, S+8)-(S+16, 2S-8) | (2S+16, 8)-(2S+8, S-8) | (8, 2S-8)-(16, S+8) |
| 2 +Y | (S+8, 16)-(2S-8, 8) | (S-8, 8)-(8, 16) | (3S-8, S+16)-(2S+8, S+8) | (S+8, S+8)-(2S-8, S+16) |
| 3 -Y | (2S-8, S-16)-(S+8, S-8) | (8, S-8)-(S-8, S-16) | (S+8, 2S-16)-(2S-8, 2S-8) | (3S-8, 2S-8)-(2S+8, 2S-16) |
| 4 +Z | (2S-16, 8)-(2S-8, S-8) | (8, 8)-(16, S-8) | (2S+8, S-16)-(3S-8, S-8) | (8, S+8)-(S-8, S+16) |
| 5 -Z | (S-16, 8)-(S-8, S-8) | (S+8, 8)-(S+16, S-8) | (3S-8, 16)-(2S+8, 8) | (S-8, 2S-8)-(8, 2S-16) |
"""
# Per face: top-left, top-right, bottom-left, bottom-right corners, P; Q.
CORNERS = """
| 0 +X | (2S-8, S+8); (2S-24, S+8) | (2S+8, S+8); (2S+24, S+8) | (2S-8, 2S-9); (2S-24, 2S-9) | (2S+8, 2S-9); (2S+24, 2S-9) |
| 1 -X | (3S-8, S+8); (3S-24, S+8) | (S+8, S+8); (S+24, S+8) | (3S-8, 2S-9); (3S-24, 2S-9) | (S+8, 2S-9); (S+24, 2S-9) |
| 2 +Y | (3S-9, S+8); (3S-9, S+24) | (2S+8, S+8); (2S+8, S+24) | (S+8, S+8); (S+8, S+24) | (2S-9, S+8); (2S-9, S+24) |
| 3 -Y | (S+8, 2S-8); (S+8, 2S-24) | (2S-9, 2S-8); (2S-9, 2S-24) | (3S-9, 2S-8); (3S-9, 2S-24) | (2S+8, 2S-8); (2S+8, 2S-24) |
| 4 +Z | (2S-8, 8); (2S-24, 8) | (8, 8); (24, 8) | (2S-8, S-9); (2S-24, S-9) | (8, S-9); (24, S-9) |
| 5 -Z | (S-8, 8); (S-24, 8) | (S+8, 8); (S+24, 8) | (S-8, S-9); (S-24, S-9) | (S+8, S-9); (S+24, S-9) |
"""

def ev(expr, S):
    return eval(re.sub(r'(\d)S', r'\1*S', expr), {'S': S})

def points(cell, S):
    return [(ev(a, S), ev(b, S)) for a, b in re.findall(r'\(([^,()]+), ([^,()]+)\)', cell)]

def table(text, S):
    out = []
    for line in text.strip().split('\n'):
        cells = [c.strip() for c in line.strip().strip('|').split('|')][1:]
        out.append([points(c, S) for c in cells])
    return out

def vertices(S):
    strips, corners = table(STRIPS, S), table(CORNERS, S)
    W, H = 3 * S, 2 * S
    def vert(x, y, sx, sy):
        cx = f32(f32(f32(2.0 * x) / f32(W)) - 1.0)
        cy = f32(1.0 - f32(f32(2.0 * y) / f32(H)))
        return [cx, cy, f32(f32(sx) / f32(W)), f32(f32(sy) / f32(H))]
    out = []
    for face in range(6):
        X, Y = (face % 3) * S, (face // 3) * S
        dst = [((X, Y + 8), (X + 8, Y + S - 8)), ((X + S - 8, Y + 8), (X + S, Y + S - 8)),
               ((X + 8, Y), (X + S - 8, Y + 8)), ((X + 8, Y + S - 8), (X + S - 8, Y + S))]
        for ((x0, y0), (x1, y1)), ((sx0, sy0), (sx1, sy1)) in zip(dst, strips[face]):
            straight = abs(x1 - x0) == abs(sx1 - sx0)
            a, d = (sx0, sy0), (sx1, sy1)
            b = (sx1, sy0) if straight else (sx0, sy1)
            c = (sx0, sy1) if straight else (sx1, sy0)
            for (x, y), (sx, sy) in [((x0, y0), a), ((x1, y0), b), ((x0, y1), c),
                                     ((x1, y0), b), ((x0, y1), c), ((x1, y1), d)]:
                out.extend(vert(x, y, sx, sy))
        cdst = [((X + 8, Y + 8), (X, Y)), ((X + S - 8, Y + 8), (X + S, Y)),
                ((X + 8, Y + S - 8), (X, Y + S)), ((X + S - 8, Y + S - 8), (X + S, Y + S))]
        for ((x0, y0), (x1, y1)), (p, q) in zip(cdst, corners[face]):
            m = ((p[0] + q[0]) / 2.0, (p[1] + q[1]) / 2.0)
            for (x, y), s in [((x0, y0), p), ((x1, y0), m), ((x0, y1), m),
                              ((x1, y0), m), ((x0, y1), m), ((x1, y1), q)]:
                out.extend(vert(x, y, s[0], s[1]))
    assert len(out) == 288 * 4
    return out

print('// Written by margin_fill_golden.py; do not edit.')
for S in (512, 64):
    v = vertices(S)
    print('constexpr uint32_t kMarginFill%d[288 * 4] = {' % S)
    for i in range(0, len(v), 8):
        print('    ' + ', '.join('0x%08Xu' % bits(x) for x in v[i:i + 8]) + ',')
    print('};')
