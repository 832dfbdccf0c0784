#!/usr/bin/env python3
"""Pattern sprites (draw type 10) and sprite trails (draw type 13), packed
from the written rules alone.

Pattern sprite cases: one particle with both position, rectangle, scale,
value, colour and rotation copies, the cell it shows, its UV flags, tag
byte, the pivot mode and the frame weights; output the four 32-byte
vertices as 32 little-endian words.

Sprite trail cases: one particle at a position with a scale, colour and
value, unturned (no rotation, identity generator matrix), and the row's
values; output the drawn sprites' vertices (skipped sprites left out).
Run: python3 particle_trail_draw_golden.py > particle_trail_draw_golden.inc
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


def lerpf(a, b, t):
    return f32(f32(a) + f32(f32(f32(b) - f32(a)) * f32(t)))


def texels(cell, flags):
    U, V, W, H = cell
    left, right, top, bottom = U, U + W, V, V + H
    if flags & (1 << 26):
        left, right = U + W - 1, U - 1
    if flags & (1 << 27):
        top, bottom = V + H - 1, V - 1
    if flags & (1 << 28):
        return [(right - 1, top), (right, bottom), (left, top), (left + 1, bottom)]
    return [(left, top), (right, top), (left, bottom), (right, bottom)]


def u16(x):
    return x & 0xFFFF


def fbits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def pack(pos, colour, uv, word, value, rot, xs, ys, tag):
    words = []
    for i in range(4):
        xo = xs[i & 1]
        yo = ys[i >> 1]
        words += [fbits(pos[0]), fbits(pos[1]), fbits(pos[2]), colour,
                  u16(uv[i][0]) | u16(uv[i][1]) << 16,
                  u16(word) | u16(value - 32768) << 16,
                  u16(rot) | u16(xo) << 16,
                  u16(yo) | u16(tag - 128) << 16]
    return words


def pattern_sprite(c):
    t, w = c['t'], c['w']
    pos = [lerpf(a, b, t) for a, b in zip(c['pos0'], c['pos1'])]
    r0 = [f32(x * c['scale'][0]) for x in c['rect0']]
    r1 = [f32(x * c['scale'][1]) for x in c['rect1']]
    px, py, rw, rh = [lerpf(a, b, t) for a, b in zip(r0, r1)]
    v0, v1 = c['value']
    value = v0 + (((v1 - v0) * w) >> 8)
    rot = lerpf(c['angle'][0], c['angle'][1], t)
    colour = lerp_bytes(c['colour'][0], c['colour'][1], w)
    if c['pivot']:
        xs = [trunc(f32(-px)), trunc(f32(rw - px))]
        ys = [-trunc(f32(-py)), -trunc(f32(rh - py))]
    else:
        xs = [-(trunc(rw) >> 1), trunc(rw) >> 1]
        ys = [trunc(rh) >> 1, -(trunc(rh) >> 1)]
    code = trunc(f32(rot * f32(651.898621)))
    return pack(pos, colour, texels(c['cell'], c['flags']), c['word'], value, code, xs, ys, c['tag'])


def ease(a, b, t):
    return f32(((3 * a - 3 * b + 1) * t + (3 * b - 6 * a)) * t * t + 3 * a * t)


AXES = {0: (1, 0, 0), 1: (-1, 0, 0), 2: (0, 1, 0), 3: (0, -1, 0), 4: (0, 0, 1), 5: (0, 0, -1), 6: (0, 0, 1)}


def sprite_trail(c):
    s = f32(c['scale'])
    ax = AXES.get(c['plane'], (0, 0, 0))

    def through(d):
        return [f32(f32(f32(a * f32(d)) * s) + f32(p)) for a, p in zip(ax, c['pos'])]

    A, B = through(c['d0']), through(c['d1'])
    z0, z1 = f32(c['z0'] * s), f32(c['z1'] * s)
    n = c['count']
    step = f32(1.0 / (n - 1)) if n > 1 else 0.0
    alpha = c['colour'] >> 24
    out = []
    for i in range(n):
        e = ease(c['ease'][0], c['ease'][1], f32(i * step))
        P = [f32(a + f32(f32(b - a) * e)) for a, b in zip(A, B)]
        size = f32(z0 + f32(f32(z1 - z0) * e))
        own = trunc(f32(f32(f32(f32(c['endAlpha'] - 1.0) * e) + 1.0) * alpha)) & 255
        if own == 0:
            continue
        colour = (c['colour'] & 0xFFFFFF) | own << 24
        h = trunc(size) >> 1
        out.append(pack(P, colour, texels(c['cell'], c['flags']), c['word'], c['value'], 0, [-h, h], [h, -h], c['tag']))
    return out


SPRITES = [
    dict(name='centred 5.9 wide, 1 radian, tag 0', pos0=(1, 2, -50), pos1=(1, 2, -50), rect0=(0, 0, 5.9, 3),
         rect1=(0, 0, 5.9, 3), scale=(1, 1), value=(0, 0), colour=(0xFF102030, 0xFF102030), angle=(1, 1),
         cell=(0, 0, 16, 16), flags=0, pivot=False, tag=0, word=0x1234, t=1.0, w=256),
    dict(name='pivot (1, 1) 4 x 2, half a radian, tag 255', pos0=(0, 0, -50), pos1=(0, 0, -50), rect0=(1, 1, 4, 2),
         rect1=(1, 1, 4, 2), scale=(1, 1), value=(70000, 70000), colour=(0x80FFFFFF, 0x80FFFFFF), angle=(0.5, 0.5),
         cell=(16, 0, 16, 16), flags=1 << 26, pivot=True, tag=255, word=0xABCDEF, t=1.0, w=256),
    dict(name='scale 2 then 1 at t 0.5', pos0=(0, 0, -40), pos1=(2, 4, -60), rect0=(0, 0, 4, 4),
         rect1=(0, 0, 4, 4), scale=(2, 1), value=(100, 300), colour=(0x40000000, 0xC0FF80FF), angle=(0, -2),
         cell=(32, 16, 16, 32), flags=(1 << 27) | (1 << 28), pivot=False, tag=77, word=0, t=0.5, w=128),
    dict(name='pivot past the rectangle, a negative turn', pos0=(3, -1, -30), pos1=(3, -1, -30),
         rect0=(-2.5, 7.25, 3.5, 1.5), rect1=(-2.5, 7.25, 3.5, 1.5), scale=(1.5, 1.5), value=(5, 5),
         colour=(0xFF00FF00, 0xFF00FF00), angle=(-3.3, -3.3), cell=(0, 32, 8, 8), flags=0, pivot=True, tag=128,
         word=0xFFFF, t=1.0, w=256),
]

TRAILS = [
    dict(name='two sprites at the ends', pos=(0, 0, -50), scale=1.0, colour=0xC8102030, value=0, count=2, d0=0, d1=4,
         z0=8, z1=2, endAlpha=1.0, ease=(0.0, 1.0), plane=0, cell=(0, 0, 16, 16), flags=0, tag=0, word=0x55),
    dict(name='five, alpha falling to 0', pos=(1, 2, -40), scale=2.0, colour=0xFF00FF00, value=1234, count=5, d0=1,
         d1=-3, z0=3.9, z1=1.0, endAlpha=0.0, ease=(0.33333, 0.66666), plane=2, cell=(32, 0, 16, 16), flags=1 << 26,
         tag=255, word=0x10001),
    dict(name='alpha factor 2 wraps', pos=(0, 0, -30), scale=1.0, colour=0xC8FFFFFF, value=65535, count=3, d0=0, d1=2,
         z0=-3.0, z1=6.0, endAlpha=2.0, ease=(0.0, 1.0), plane=4, cell=(0, 16, 8, 8), flags=(1 << 27) | (1 << 28),
         tag=9, word=0),
    dict(name='one sprite at the start', pos=(5, 0, -50), scale=1.0, colour=0xFF0000FF, value=7, count=1, d0=2, d1=9,
         z0=10, z1=20, endAlpha=0.5, ease=(0.0, 1.0), plane=1, cell=(0, 0, 16, 16), flags=0, tag=1, word=0),
]


def flt(x):
    return repr(float(x)) + 'f'


def main():
    print('// Generated by particle_trail_draw_golden.py; do not edit.')
    print('static const PatternSpriteGolden kPatternSpriteGolden[] = {')
    for c in SPRITES:
        words = pattern_sprite(c)
        print('    {"%s", {%s}, {%s}, {%s}, {%s}, {%s}, {%du, %du}, {0x%08Xu, 0x%08Xu}, {%s}, {%s}, 0x%08Xu, %s, %du, 0x%Xu,'
              % (c['name'], ', '.join(flt(x) for x in c['pos0']), ', '.join(flt(x) for x in c['pos1']),
                 ', '.join(flt(x) for x in c['rect0']), ', '.join(flt(x) for x in c['rect1']),
                 ', '.join(flt(x) for x in c['scale']), c['value'][0], c['value'][1], c['colour'][0], c['colour'][1],
                 ', '.join(flt(x) for x in c['angle']), ', '.join(str(x) for x in c['cell']), c['flags'],
                 'true' if c['pivot'] else 'false', c['tag'], c['word']))
        print('     %s, %du,' % (flt(c['t']), c['w']))
        print('     {' + ', '.join('0x%08Xu' % x for x in words) + '}},')
    print('};')
    print('static const SpriteTrailGolden kSpriteTrailGolden[] = {')
    for c in TRAILS:
        sprites = sprite_trail(c)
        print('    {"%s", {%s}, %s, 0x%08Xu, %du, %du, %s, %s, %s, %s, %s, {%s, %s}, %du, {%s}, 0x%08Xu, %du, 0x%Xu, %du,'
              % (c['name'], ', '.join(flt(x) for x in c['pos']), flt(c['scale']), c['colour'], c['value'], c['count'],
                 flt(c['d0']), flt(c['d1']), flt(c['z0']), flt(c['z1']), flt(c['endAlpha']), flt(c['ease'][0]),
                 flt(c['ease'][1]), c['plane'], ', '.join(str(x) for x in c['cell']), c['flags'], c['tag'], c['word'],
                 len(sprites)))
        print('     {' + ',\n      '.join('{' + ', '.join('0x%08Xu' % x for x in s) + '}' for s in sprites) + '}},')
    print('};')


if __name__ == '__main__':
    main()
