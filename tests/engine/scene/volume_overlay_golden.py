#!/usr/bin/env python3
"""Golden pictures of the noise overlay, written from the stage's
description: the noise volume (the content writer's seeded bytes,
regenerated here) read trilinearly, wrapping, at (t.x s + o.x, t.y s + o.y,
depth centre + o.z); its red eased by the curve (a, b), biased, held to
0..1 and times the colour. The view's targets are sRGB: the colour is
encoded as written (alpha as it is). Opaque (blend type 0) the pixel is
that colour; adding (type 2) its encoded bytes are added to the picture
under it. Writes
volume_overlay_golden.inc."""
import math
import struct

N = 16
COLOR = (1.0, 0.5, 0.25, 0.8)
OFFSET = (0.3, -0.45, 0.125)
SCALE = 0.4
EASE = (0.3, 0.8)
BIAS = -0.1
CENTRE = 0.5
SIZES = [(32, 18), (7, 5), (1, 1)]
RECTS = {(32, 18): [(0, 0, 16, 9, 0xFFC83C28), (16, 9, 32, 18, 0xFF1E5AD2)],
         (7, 5): [(0, 0, 3, 2, 0xFF204060)], (1, 1): []}
BACK = 0xFF000000


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def volume():
    t = []
    s = 0x5EED1234
    for i in range(N * N * N * 4):
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        t.append(0xFF if i % 4 == 3 else s >> 24)
    return t


VOL = volume()


def red(i, j, k):
    i, j, k = i % N, j % N, k % N
    return VOL[((k * N + j) * N + i) * 4 + 2] / 255.0


def trilinear(u, v, w):
    x, y, z = u * N - 0.5, v * N - 0.5, w * N - 0.5
    x0, y0, z0 = math.floor(x), math.floor(y), math.floor(z)
    fx, fy, fz = x - x0, y - y0, z - z0
    out = 0.0
    for dz, wz in ((0, 1 - fz), (1, fz)):
        for dy, wy in ((0, 1 - fy), (1, fy)):
            for dx, wx in ((0, 1 - fx), (1, fx)):
                out += wx * wy * wz * red(x0 + dx, y0 + dy, z0 + dz)
    return out


def ease(t, a, b):
    return ((3 * a - 3 * b + 1) * t + (3 * b - 6 * a)) * t * t + 3 * a * t


def amount(u, v):
    n = trilinear(u * SCALE + OFFSET[0], v * SCALE + OFFSET[1], CENTRE + OFFSET[2])
    n = min(max(n, 0.0), 1.0)
    return min(max(ease(n, *EASE) + BIAS, 0.0), 1.0)


def encode(c):
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def byte(x):
    return int(math.floor(min(max(x, 0.0), 1.0) * 255 + 0.5))


def pictures(w, h):
    p = [[BACK] * w for _ in range(h)]
    for x0, y0, x1, y1, c in RECTS[(w, h)]:
        for y in range(y0, y1):
            for x in range(x0, x1):
                p[y][x] = c
    opaque, added = [], []
    for y in range(h):
        for x in range(w):
            k = amount((x + 0.5) / w, (y + 0.5) / h)
            c = [COLOR[i] * k for i in range(4)]   # r g b a
            c = [encode(c[0]), encode(c[1]), encode(c[2]), c[3]]
            opaque.append(byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]))
            under = p[y][x]
            r = (under >> 16 & 255) / 255.0 + c[0]
            g = (under >> 8 & 255) / 255.0 + c[1]
            b = (under & 255) / 255.0 + c[2]
            a = (under >> 24) / 255.0 + c[3]
            added.append(byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b))
    return opaque, added


def table(name, values):
    lines = ['constexpr uint32_t %s[%d] = {' % (name, len(values))]
    for k in range(0, len(values), 8):
        lines.append('    ' + ', '.join('0x%08Xu' % v for v in values[k:k + 8]) + ',')
    lines.append('};')
    return lines


def main():
    lines = ['// Written by volume_overlay_golden.py.',
             'constexpr float kOverlayColor[4] = {%r, %r, %r, %r};' % COLOR,
             'constexpr float kOverlayOffset[3] = {%r, %r, %r};' % tuple(f32(v) for v in OFFSET),
             'constexpr float kOverlayScale = %rf, kOverlayEaseA = %rf, kOverlayEaseB = %rf;' % (
                 f32(SCALE), f32(EASE[0]), f32(EASE[1])),
             'constexpr float kOverlayBias = %rf, kOverlayCentre = %rf;' % (f32(BIAS), CENTRE)]
    for w, h in SIZES:
        o, a = pictures(w, h)
        lines += table('kOverlayOpaque%dx%d' % (w, h), o)
        lines += table('kOverlayAdded%dx%d' % (w, h), a)
    open(__file__.replace('.py', '.inc'), 'w').write('\n'.join(lines) + '\n')


main()
