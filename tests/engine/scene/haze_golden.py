#!/usr/bin/env python3
"""Golden picture of the haze's shift, written from the stage's description:
the noise volume (the content writer's seeded bytes, regenerated here) read
at one texel's centre gives o = (2 r - 1, 2 g - 1); with amount 1 the
picture is read at t + k o, bilinearly, clamped to its edges. Writes
haze_golden.inc."""
import struct

W, H, N = 32, 18, 16
RECTS = [(0, 0, 16, 9, 0xFFC83C28), (16, 9, 32, 18, 0xFF1E5AD2)]
BACK = 0xFF000000
TEXEL = (3, 5, 7)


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


def picture():
    p = [[BACK] * W for _ in range(H)]
    for x0, y0, x1, y1, c in RECTS:
        for y in range(y0, y1):
            for x in range(x0, x1):
                p[y][x] = c
    return p


def main():
    t = volume()
    x, y, z = TEXEL
    i = ((z * N + y) * N + x) * 4
    r, g = t[i + 2] / 255.0, t[i + 1] / 255.0
    o = (2 * r - 1, 2 * g - 1)
    scale = f32(4.0 / W / o[0])          # four texels across
    uvw = [f32((c + 0.5) / N) for c in TEXEL]
    p = picture()
    dy = scale * o[1] * H
    out = []
    for py in range(H):
        for px in range(W):
            X = min(max(px + 4, 0), W - 1)
            Y = py + dy
            y0 = int(Y // 1)
            f = Y - y0
            a = p[min(max(y0, 0), H - 1)][X]
            b = p[min(max(y0 + 1, 0), H - 1)][X]
            c = 0xFF000000
            for sh in (0, 8, 16):
                v = round(((a >> sh) & 255) * (1 - f) + ((b >> sh) & 255) * f)
                c |= v << sh
            out.append(c)
    lines = ['// Written by haze_golden.py.',
             'constexpr float kHazeUvw[3] = {%r, %r, %r};' % tuple(uvw),
             'constexpr float kHazeScale = %rf;' % scale,
             'constexpr uint32_t kHazeShifted[%d] = {' % (W * H)]
    for k in range(0, len(out), 8):
        lines.append('    ' + ', '.join('0x%08Xu' % v for v in out[k:k + 8]) + ',')
    lines.append('};')
    open(__file__.replace('.py', '.inc'), 'w').write('\n'.join(lines) + '\n')
    print('o', o, 'scale', scale, 'dy texels', dy)


main()
