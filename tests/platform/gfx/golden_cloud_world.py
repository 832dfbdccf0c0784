#!/usr/bin/env python3
"""A lit world-space cloud quad in a 64 x 36 target. The program has no
matrices, so clip coordinates are the world: the quad spans X -0.75 .. 0.25,
Y -0.5 .. 0.25, its depth z running 0.3 at the left to 0.7 at the right
(a pixel's world point is (X, Y, z)). Each corner keeps its place and
carries its alpha word (0.75 x 65535) and its texel: u 0 -> 2 left to
right, v 0 -> 2 top to bottom over a 2 x 2 sheet read point-sampled.

The lighting block: registers 0 the sun direction L, 1 (r0, r1), 2 and 3
the two colours, 4-6 the sun weights w2, w1, w0 times the sun colour S,
7 the eye E. t = clamp((P.L - r1) / (r0 - r1)); sky = C3 + (C2 - C3) t;
x = (P - E).L / |P - E|; sun = S (w0 + w1 x + w2 x^2); pixel =
(texel.rgb (sky + sun), texel.a alpha sky.a), clamped, rounded to bytes.
Writes cloud_world_golden.inc (0xFFFFFFFF: too near an edge to say)."""
import math
import struct

W, H = 64, 36
x0, x1, y0, y1 = -0.75, 0.25, -0.5, 0.25
z0, z1 = 0.3, 0.7
alpha_word = 49151

C2 = (0.9, 0.8, 0.7, 1.0)
C3 = (0.2, 0.25, 0.4, 0.5)
S = (0.8, 0.5, 0.25)
w0, w1, w2 = 0.3, 0.2, 0.1
L = (0.0, 0.6, 0.8)
r0, r1 = 0.7, -0.1
E = (0.5, 0.0, -1.5)

block = [list(L) + [0.0], [r0, r1, 0.0, 0.0], list(C2), list(C3)]
for w in (w2, w1, w0):
    block.append([w * s for s in S] + [w])
block.append(list(E) + [0.0])

sheet = [(255, 250, 10, 10), (200, 10, 250, 10), (128, 10, 10, 250), (64, 200, 200, 200)]


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def byte(v):
    return int(min(max(v, 0.0), 1.0) * 255 + 0.5)


def lit(texel, P):
    t = min(max((sum(P[i] * L[i] for i in range(3)) - r1) / (r0 - r1), 0.0), 1.0)
    sky = [C3[i] + (C2[i] - C3[i]) * t for i in range(4)]
    V = [P[i] - E[i] for i in range(3)]
    x = sum(V[i] * L[i] for i in range(3)) / math.sqrt(sum(v * v for v in V))
    rgb = [byte(texel[1 + i] / 255.0 * (sky[i] + S[i] * (w0 + w1 * x + w2 * x * x))) for i in range(3)]
    a = byte(texel[0] / 255.0 * alpha_word / 65535.0 * sky[3])
    return a << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2]


rows = []
px_x, px_y = (x1 - x0) / 2 * W, (y1 - y0) / 2 * H
for y in range(H):
    for x in range(W):
        X = x / W * 2 - 1
        Y = 1 - y / H * 2
        dx = (X - x0) / (x1 - x0)
        dy = (y1 - Y) / (y1 - y0)
        near = min(abs(dx), abs(dx - 1), abs(dx - 0.5)) * px_x < 0.6 or \
            min(abs(dy), abs(dy - 1), abs(dy - 0.5)) * px_y < 0.6
        band = (-0.6 / px_x <= dx <= 1 + 0.6 / px_x) and (-0.6 / px_y <= dy <= 1 + 0.6 / px_y)
        if near and band:
            rows.append(0xFFFFFFFF)
        elif not (0 <= dx <= 1 and 0 <= dy <= 1):
            rows.append(0)
        else:
            k = int(2 * dy) * 2 + int(2 * dx)
            rows.append(lit(sheet[k], (X, Y, z0 + (z1 - z0) * dx)))

with open('cloud_world_golden.inc', 'w') as f:
    f.write('// Written by golden_cloud_world.py.\n')
    f.write('constexpr float kCloudWorldBlock[8][4] = {\n')
    for r in block:
        f.write('    {' + ', '.join(repr(f32(v)) + 'f' for v in r) + '},\n')
    f.write('};\n')
    f.write('constexpr uint32_t kCloudWorldSheet[4] = {%s};\n' %
            ', '.join('0x%08Xu' % (t[0] << 24 | t[1] << 16 | t[2] << 8 | t[3]) for t in sheet))
    f.write('constexpr float kCloudWorldQuad[4][3] = {{%rf, %rf, %rf}, {%rf, %rf, %rf}, {%rf, %rf, %rf}, {%rf, %rf, %rf}};\n' %
            (x0, y1, z0, x1, y1, z1, x0, y0, z0, x1, y0, z1))
    f.write('constexpr uint16_t kCloudWorldAlpha = %d;\n' % alpha_word)
    f.write('constexpr uint32_t kCloudWorldLit[%d] = {\n' % (W * H))
    for y in range(H):
        f.write('    ' + ', '.join('0x%08Xu' % v for v in rows[y * W:(y + 1) * W]) + ',\n')
    f.write('};\n')
