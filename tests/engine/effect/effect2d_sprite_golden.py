#!/usr/bin/env python3
"""Sprite quads of the screen effects, from the vertex table and the
corner rule in prose: corners, texels, the fixed words, the command's key
and state. Writes effect2d_sprite_golden.inc."""

import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def sine(i):
    return f32(math.sin(2.0 * math.pi * (i & 4095) / 4096.0))


# x, y, width, height, rotation, anchor x/y, texture flags, colour,
# intensity, depth, cell x/y/w/h, nominal w/h, draw word, pass word
CASES = [
    (100.0, 80.0, 1.0, 1.0, 0.0, 16, 16, 0x000, 0xFFFFFFFF, 1.0, 0.0, 0, 0, 32, 32, 32, 32, 1, 0),
    (40.5, 60.25, 0.5, 2.0, 0.7, 0, 0, 0x100, 0x80FF4020, 2.5, 0.25, 32, 0, 32, 16, 64, 32, 0x1F, 0x401),
    (200.0, 10.0, 1.5, 1.0, 3.3, 8, 24, 0x200, 0xFF00FF00, 0.5, 0.5, 0, 32, 16, 32, 32, 32, 2, 7),
    (12.0, 200.0, 1.0, 0.75, -1.2, 10, 5, 0x1000, 0x40102030, 127.0, 1.0, 16, 16, 16, 16, 16, 16, 8, 0x7FF),
]


def quad(c):
    (x, y, wb, hb, rot, ax, ay, tex, colour, inten, depth, cx, cy, cw, ch, nw, nh, draw, passw) = c
    a = int(math.trunc(f32(f32(rot) * f32(651.8986)))) & 0xFFFF
    sn, cs = sine(a), sine(a + 1024)
    A, B = nw * wb, nh * hb
    kx, ky = A / cw, B / ch
    x0 = x - ax * wb + kx * ax
    y0 = y - ay * hb + ky * ay
    corners = []
    for k in range(4):
        ox = (cw - ax) if k & 1 else -ax
        oy = (ch - ay) if k & 2 else -ay
        corners.append((x0 + cs * kx * ox - sn * ky * oy, y0 + sn * kx * ox + cs * ky * oy))
    bits = (passw & 0x7FF) << 5
    if tex & 0x100:
        bits |= 1 << 26
    if tex & 0x200:
        bits |= 1 << 27
    if tex & 0x1000:
        bits |= 1 << 28
    uL, uR, vT, vB = cx, cx + cw, cy, cy + ch
    if bits & (1 << 26):
        uL, uR = cx + cw - 1, cx - 1
    if bits & (1 << 27):
        vT, vB = cy + ch - 1, cy - 1
    uv = [(uL, vT), (uR, vT), (uL, vB), (uR, vB)]
    if bits & (1 << 28):
        uv = [(uR - 1, vT), (uR, vB), (uL, vT), (uL + 1, vB)]
    state = 0 if draw & 1 else 64
    if draw & 2:
        state += 1
    if draw & 4:
        state += 2
    if draw & 8:
        state += 8
    if draw & 16:
        state += 0x200001
    state |= 0x400000
    i88 = int(math.trunc(min(max(inten, 0.0), 127.0) * 256.0))
    key_wo_handle = (bits & ~0xC0000000 & ~(0x3FF << 16) & ~0x1F) | 13
    return corners, uv, (i88 - 32768) & 0xFFFF, key_wo_handle, state


def main():
    out = ['// Written by effect2d_sprite_golden.py; do not edit.', '',
           'struct E2dSpriteCase {',
           '    float x, y, width, height, rotation; int32_t ax, ay; uint16_t tex; uint32_t colour;',
           '    float intensity, depth; int16_t cx, cy, cw, ch; uint16_t nw, nh; uint32_t draw, pass;',
           '    float corner[4][2]; int32_t uv[4][2]; uint16_t intensityWord; uint32_t key, state;',
           '};',
           'const E2dSpriteCase kE2dSpriteCases[] = {']
    for c in CASES:
        corners, uv, iw, key, state = quad(c)
        head = '%r, %r, %r, %r, %r, %d, %d, 0x%x, 0x%08x, %r, %r, %d, %d, %d, %d, %d, %d, 0x%x, 0x%x' % c
        cs = ', '.join('{%.6f, %.6f}' % p for p in corners)
        uvs = ', '.join('{%d, %d}' % p for p in uv)
        out.append('    {%s,\n     {%s}, {%s}, 0x%04x, 0x%08x, 0x%08x},' % (
            head.replace(', ', 'f, ', 5) if False else fmt_head(c), cs, uvs, iw, key, state))
    out.append('};')
    with open(__file__.replace('.py', '.inc'), 'w') as f:
        f.write('\n'.join(out) + '\n')


def fmt_head(c):
    (x, y, wb, hb, rot, ax, ay, tex, colour, inten, depth, cx, cy, cw, ch, nw, nh, draw, passw) = c
    return ('%sf, %sf, %sf, %sf, %sf, %d, %d, 0x%x, 0x%08x, %sf, %sf, %d, %d, %d, %d, %d, %d, 0x%x, 0x%x' %
            (repr(x), repr(y), repr(wb), repr(hb), repr(rot), ax, ay, tex, colour, repr(inten), repr(depth),
             cx, cy, cw, ch, nw, nh, draw, passw))


if __name__ == '__main__':
    main()
