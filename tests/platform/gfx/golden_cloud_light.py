#!/usr/bin/env python3
"""A lit cloud billboard in a 64 x 36 target. The quad as
golden_cloud_sprite.py places it (clip coordinates are the world here:
the program has no matrices, so a pixel's world point is (X, Y, 0.5)).

The lighting block, built as the cloud's draw builds it and as the batch
lays it out: registers 0 the sun direction, 1 (range 0, range 1), 2 and 3
the two colours (their bytes modulated by the ambient byte, x * a // 255,
alpha kept, then / 255), 4-6 the sun weights w2, w1, w0 times the sun
colour S (fourth word the weight); register 7 the eye.

The light: t = clamp((P.L - r1) / (r0 - r1)); sky = C3 + (C2 - C3) t;
V = (P - E) / |P - E|; x = V.L; sun = S (w0 + w1 x + w2 x^2);
pixel = (texel.rgb (sky + sun), texel.a * vertex alpha * sky.a), each
channel clamped to [0, 1] and rounded to a byte. Writes
cloud_light_golden.inc (0xFFFFFFFF: a pixel too near an edge to say)."""
import math

W, H = 64, 36
cx, h, hw = 64 / 256.0, 0.25, 0.375

# The resource and the control.
colour0 = (255, 240, 200, 255)
colour1 = (128, 128, 150, 128)
ambient = (90, 120, 200)
sun_colour = (1.0, 0.6, 0.3)
weights = (0.25, 0.125, 0.0625)          # w0, w1, w2
L = (0.6, 0.8, 0.0)
ranges = (0.5, -0.2)
eye = (0.0, 0.0, -2.0)
alpha_vertex = 32767

def modulate(c):
    return tuple([c[i] * ambient[i] // 255 for i in range(3)] + [c[3]])

C2 = [v / 255.0 for v in modulate(colour0)]
C3 = [v / 255.0 for v in modulate(colour1)]
block = [list(L) + [0.0], [ranges[0], ranges[1], 0.0, 0.0], C2, C3]
for w in (weights[2], weights[1], weights[0]):
    block.append([w * s for s in sun_colour] + [w])
block.append(list(eye) + [0.0])

# Texels of the 2 x 2 sheet (a, r, g, b), row-major.
sheet = [(255, 250, 10, 10), (200, 10, 250, 10), (128, 10, 10, 250), (64, 200, 200, 200)]

def f32(v):
    import struct
    return struct.unpack('f', struct.pack('f', v))[0]

def lit(texel, P):
    along = sum(P[i] * L[i] for i in range(3))
    r0, r1 = ranges
    t = min(max((along - r1) / (r0 - r1), 0.0), 1.0)
    sky = [C3[i] + (C2[i] - C3[i]) * t for i in range(4)]
    V = [P[i] - eye[i] for i in range(3)]
    n = math.sqrt(sum(v * v for v in V))
    x = sum(V[i] * L[i] for i in range(3)) / n
    out = []
    for i in range(3):
        sun = sun_colour[i] * (weights[0] + weights[1] * x + weights[2] * x * x)
        out.append(texel[1 + i] / 255.0 * (sky[i] + sun))
    a = texel[0] / 255.0 * (alpha_vertex / 32767.0) * sky[3]
    b = [int(min(max(v, 0.0), 1.0) * 255 + 0.5) for v in out]
    return int(min(max(a, 0.0), 1.0) * 255 + 0.5) << 24 | b[0] << 16 | b[1] << 8 | b[2]

rows = []
for y in range(H):
    for x in range(W):
        # The platform's pixel centres lie at integer coordinates.
        X = x / W * 2 - 1
        Y = 1 - y / H * 2
        dx = (X - (cx - hw)) / (2 * hw)
        dy = (h - Y) / (2 * h)
        px_x, px_y = 2 * hw / 2 * W, 2 * h / 2 * H
        near = min(abs(dx), abs(dx - 1), abs(dx - 0.5)) * px_x < 0.6 or \
            min(abs(dy), abs(dy - 1), abs(dy - 0.5)) * px_y < 0.6
        inside = 0 <= dx <= 1 and 0 <= dy <= 1
        band = (-0.6 / px_x <= dx <= 1 + 0.6 / px_x) and (-0.6 / px_y <= dy <= 1 + 0.6 / px_y)
        if near and band:
            rows.append(0xFFFFFFFF)
        elif not inside:
            rows.append(0)
        else:
            k = int(2 * dy) * 2 + int(2 * dx)
            rows.append(lit(sheet[k], (X, Y, 0.5)))

with open('cloud_light_golden.inc', 'w') as f:
    f.write('// Written by golden_cloud_light.py.\n')
    f.write('constexpr float kCloudLightBlock[8][4] = {\n')
    for r in block:
        f.write('    {' + ', '.join(repr(f32(v)) + 'f' for v in r) + '},\n')
    f.write('};\n')
    f.write('constexpr uint32_t kCloudLightSheet[4] = {%s};\n' %
            ', '.join('0x%08Xu' % (t[0] << 24 | t[1] << 16 | t[2] << 8 | t[3]) for t in sheet))
    f.write('constexpr uint32_t kCloudLit[%d] = {\n' % (W * H))
    for y in range(H):
        f.write('    ' + ', '.join('0x%08Xu' % v for v in rows[y * W:(y + 1) * W]) + ',\n')
    f.write('};\n')
