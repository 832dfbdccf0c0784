#!/usr/bin/env python3
"""Sprite vertices of draw type 0, packed from the written rules alone.

Each case is one particle: both position and shape copies, colour and
value pairs, the cell it shows, its UV flags, tag byte and the frame
weights; the output is the four 32-byte vertices as 32 little-endian words.
Run: python3 particle_sprite_draw_golden.py > particle_sprite_draw_golden.inc
"""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def lerp_bytes(a, b, w):
    out = 0
    for s in (0, 8, 16, 24):
        x, y = (a >> s) & 255, (b >> s) & 255
        out |= ((x + (((y - x) * w) >> 8)) & 255) << s
    return out


def vertices(c):
    t, w = c['t'], c['w']
    pos = [f32(f32(a) + f32(f32(f32(b) - f32(a)) * f32(t))) for a, b in zip(c['pos0'], c['pos1'])]
    shape = [f32(f32(a) + f32(f32(f32(b) - f32(a)) * f32(t))) for a, b in zip(c['shape0'], c['shape1'])]
    v0, v1 = c['value']
    value = v0 + (((v1 - v0) * w) >> 8)
    colour = lerp_bytes(c['colour'][0], c['colour'][1], w)
    U, V, W, H = c['cell']
    flags = c['flags']
    left, right, top, bottom = U, U + W, V, V + H
    if flags & (1 << 26):
        left, right = U + W - 1, U - 1
    if flags & (1 << 27):
        top, bottom = V + H - 1, V - 1
    if flags & (1 << 28):
        uv = [(right - 1, top), (right, bottom), (left, top), (left + 1, bottom)]
    else:
        uv = [(left, top), (right, top), (left, bottom), (right, bottom)]
    if c['pivot'] is None:
        xs = [128 - (W >> 3), 128 + (W >> 3)]
        ys = [128 + (H >> 3), 128 - (H >> 3)]
    else:
        px, py = c['pivot']
        xs = [128 + ((0 - px) >> 2), 128 + ((W - px) >> 2)]
        ys = [128 - ((0 - py) >> 2), 128 - ((H - py) >> 2)]
    size = trunc(f32(f32(shape[0] * 256.0) - 32768.0)) & 0xFFFF
    code = trunc(f32(shape[1] * f32(651.8986)))
    code = ((code + 32768) & 0xFFFF) - 32768   # as a signed 16-bit value
    code &= 0xFFF
    angle = (code - 32768) & 0xFFFF
    third = (128 + trunc(f32(shape[2] * 16.0))) & 0xFF
    words = []
    for i in range(4):
        b = struct.pack('<fffI', pos[0], pos[1], pos[2], colour)
        b += struct.pack('<HHHHHH', uv[i][0] & 0xFFFF, uv[i][1] & 0xFFFF, c['word'] & 0xFFFF,
                         (value - 32768) & 0xFFFF, size, angle)
        b += bytes([xs[i & 1] & 0xFF, ys[i >> 1] & 0xFF, third, c['tag'] & 0xFF])
        words += list(struct.unpack('<8I', b))
    return words


def case(name, **k):
    base = dict(pos0=(0.0, 0.0, -50.0), pos1=(0.0, 0.0, -50.0), shape0=(1.0, 0.0, 0.0, 0.0),
                shape1=(1.0, 0.0, 0.0, 0.0), value=(0, 0), colour=(0xFFFFFFFF, 0xFFFFFFFF),
                cell=0, flags=0, pivot=None, tag=0, word=0, t=1.0, w=256)
    base.update(k)
    base['name'] = name
    return base


# The cells of the test's pattern (x, y, w, h texels).
CELLS = [(32, 16, 16, 16), (0, 0, 24, 40), (100, 200, 8, 8), (5, 7, 30, 18)]

CASES = [
    case('plain'),
    case('angle 1 size 1', shape1=(1.0, 1.0, 0.0, 0.0), shape0=(1.0, 1.0, 0.0, 0.0)),
    case('angle -0.01 size 0', shape0=(0.0, -0.01, 0.0, 0.0), shape1=(0.0, -0.01, 0.0, 0.0)),
    case('angle 100 wraps', shape0=(2.5, 100.0, 1.0, 0.0), shape1=(2.5, 100.0, 1.0, 0.0)),
    case('third -8 and big size', shape0=(100.0, 1e3, -8.0, 0.0), shape1=(100.0, 1e3, -8.0, 0.0)),
    case('third 7.9375, tiny size', shape0=(1e-3, -1e-3, 7.9375, 0.0), shape1=(1e-3, -1e-3, 7.9375, 0.0)),
    case('third 10 wraps', shape0=(1.0, 0.5, 10.0, 0.0), shape1=(1.0, 0.5, 10.0, 0.0)),
    case('value 32768', value=(32768, 32768)),
    case('value blended at 128', value=(0, 65535), w=128, t=0.5,
         pos0=(-1e3, 2.0, -50.0), pos1=(1e3, -2.0, -60.0), colour=(0xFF0000FF, 0x00FF00FF)),
    case('previous copy at t 0', value=(100, 9000), w=0, t=0.0, pos0=(1e-3, 1e-3, -10.0),
         pos1=(5.0, 5.0, -20.0), shape0=(2.0, 0.3, 1.0, 0.0), shape1=(4.0, 0.6, 2.0, 0.0),
         colour=(0x80402010, 0xFFFFFFFF)),
    case('quarter of the way', value=(65535, 0), w=64, t=0.25, pos0=(0.0, 0.0, -1.0),
         pos1=(4.0, -8.0, -5.0), shape0=(1.0, 0.0, 0.0, 0.0), shape1=(3.0, 2.0, 4.0, 0.0),
         colour=(0xFF00FF00, 0x01FF0000)),
    case('mirror u', cell=0, flags=1 << 26),
    case('mirror v', cell=1, flags=1 << 27),
    case('mirror both', cell=3, flags=(1 << 26) | (1 << 27)),
    case('rotate', cell=2, flags=1 << 28),
    case('rotate mirrored', cell=1, flags=(1 << 28) | (1 << 26) | (1 << 27)),
    case('pivot at the corner', cell=0, pivot=(0, 0)),
    case('pivot centred', cell=0, pivot=(8, 8)),
    case('pivot off the cell', cell=3, pivot=(-20, 50)),
    case('tag and word', tag=0xA5, word=0x12345, cell=1),
]


def main():
    print('// Written by particle_sprite_draw_golden.py; do not edit.')
    print('const uint32_t kSpriteDrawCells[%d][4] = {' % len(CELLS))
    for c in CELLS:
        print('    {%d, %d, %d, %d},' % c)
    print('};')
    print('const SpriteDrawGolden kSpriteDrawGolden[] = {')
    for c in CASES:
        c['cell_xywh'] = CELLS[c['cell']]
        cc = dict(c)
        cc['cell'] = CELLS[c['cell']]
        words = vertices(cc)
        piv = c['pivot'] or (0, 0)
        fl = lambda v: ', '.join(repr(float(f32(x))) + 'f' for x in v)
        print('    {"%s", {%s}, {%s}, {%s}, {%s}, {%uu, %uu}, {0x%08Xu, 0x%08Xu}, %d, 0x%08Xu, %s, {%d, %d}, %d, 0x%Xu, %sf, %d,'
              % (c['name'], fl(c['pos0']), fl(c['pos1']), fl(c['shape0']), fl(c['shape1']), c['value'][0],
                 c['value'][1], c['colour'][0], c['colour'][1], c['cell'], c['flags'],
                 'true' if c['pivot'] is not None else 'false', piv[0], piv[1], c['tag'], c['word'],
                 repr(float(c['t'])), c['w']))
        print('     {' + ', '.join('0x%08Xu' % x for x in words) + '}},')
    print('};')


if __name__ == '__main__':
    main()
