#!/usr/bin/env python3
"""Records that draw types 18, 19 and 21 hand to a GPU particle context,
packed from the written rules alone.

Each case is one particle: its two position copies, colour and value
pairs, size pair (18) or shape copies (21: x size, y angle in radians, w
pattern frame), the frame fraction t and weight w. The pattern track is
not interpolated, so the entry index is the earlier frame, truncated and
held at 0. Output: bytes 0-23 of the record as six little-endian words.
Run: python3 particle_gpu_draw_golden.py > particle_gpu_draw_golden.inc
"""
import math
import random
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def lerp(a, b, t):
    return f32(f32(a) + f32(f32(f32(b) - f32(a)) * f32(t)))


def lerp_bytes(a, b, w):
    out = 0
    for s in (0, 8, 16, 24):
        x, y = (a >> s) & 255, (b >> s) & 255
        out |= ((x + (((y - x) * w) >> 8)) & 255) << s
    return out


def biased(v):
    # The quantity minus 32768, modulo 65536.
    return (v - 32768) & 0xFFFF


def s16(v):
    v &= 0xFFFF
    return v - 65536 if v >= 32768 else v


def record(c):
    t, w = c['t'], c['w']
    pos = [lerp(a, b, t) for a, b in zip(c['pos0'], c['pos1'])]
    colour = lerp_bytes(c['colour'][0], c['colour'][1], w)
    v0, v1 = c['value']
    value = v0 + (((v1 - v0) * w) >> 8)
    kind = c['type']
    size = pattern = angle = 0
    if kind == 18:
        size = trunc(f32(lerp(c['size'][0], c['size'][1], t) * 256.0))
        pattern = max(0, trunc(c['frame'][0]))
    elif kind == 21:
        size = trunc(f32(lerp(c['shape0'][0], c['shape1'][0], t) * 256.0))
        a = lerp(c['shape0'][1], c['shape1'][1], t)
        angle = s16(trunc(f32(a * f32(651.898621))))
        pattern = max(0, trunc(c['shape0'][3]))
    b = struct.pack('<fffI', *pos, colour)
    b += struct.pack('<HHHH', biased(size) if kind != 19 else 0x8000, biased(pattern) if kind != 19 else 0x8000,
                     biased(value), biased(angle))
    return list(struct.unpack('<6I', b))


def cases():
    out = [
        dict(name='value 0 and size 1', type=18, pos0=[0, 0, -5], pos1=[0, 0, -5], colour=[0xFF204080] * 2,
             value=[0, 0], size=[1.0, 1.0], frame=[2.0, 3.0], t=1.0, w=256),
        dict(name='value 32768', type=18, pos0=[1, 2, 3], pos1=[1, 2, 3], colour=[0x80FFFFFF] * 2,
             value=[32768, 32768], size=[0.5, 0.5], frame=[0.0, 0.0], t=0.5, w=128),
        dict(name='points store no size or angle', type=19, pos0=[-1, 0, -2], pos1=[1, 0, -2],
             colour=[0xFF0000FF, 0x00FF0000], value=[10, 30], t=0.5, w=128),
        dict(name='angle 1 radian', type=21, pos0=[0, 0, -1], pos1=[0, 0, -1], colour=[0xFFFFFFFF] * 2,
             value=[5, 5], shape0=[2.0, 1.0, 0, 1], shape1=[2.0, 1.0, 0, 1], t=1.0, w=256),
        dict(name='angle -0.01', type=21, pos0=[0, 0, -1], pos1=[0, 0, -1], colour=[0xFFFFFFFF] * 2,
             value=[5, 5], shape0=[1.0, -0.01, 0, 0], shape1=[1.0, -0.01, 0, 0], t=1.0, w=256),
        dict(name='angle past a turn keeps its 16 bits', type=21, pos0=[0, 0, -1], pos1=[0, 0, -1],
             colour=[0xFFFFFFFF] * 2, value=[0, 0], shape0=[1.0, 20.0, 0, 0], shape1=[1.0, 20.0, 0, 0], t=1.0, w=256),
        dict(name='negative frame shows entry 0', type=18, pos0=[0, 0, 0], pos1=[0, 0, 0], colour=[0xFFFFFFFF] * 2,
             value=[0, 0], size=[0.0, 0.0], frame=[-3.0, 1.0], t=0.0, w=0),
    ]
    rnd = random.Random(68)
    for scale in (1e-3, 1.0, 1e3):
        for kind in (18, 19, 21):
            p0 = [f32(rnd.uniform(-scale, scale)) for _ in range(3)]
            p1 = [f32(rnd.uniform(-scale, scale)) for _ in range(3)]
            t = rnd.choice([0.0, 0.25, 0.75, 1.0])
            w = rnd.choice([0, 64, 200, 256])
            c = dict(name='scale %g type %d' % (scale, kind), type=kind, pos0=p0, pos1=p1,
                     colour=[rnd.getrandbits(32), rnd.getrandbits(32)], value=[rnd.randrange(0, 4000),
                     rnd.randrange(0, 4000)], t=t, w=w)
            if kind == 18:
                c['size'] = [f32(rnd.uniform(0, 2 * scale)), f32(rnd.uniform(0, 2 * scale))]
                c['frame'] = [float(rnd.randrange(0, 6)), float(rnd.randrange(0, 6))]
            if kind == 21:
                c['shape0'] = [f32(rnd.uniform(0, 2 * scale)), f32(rnd.uniform(-7, 7)), 0.0, float(rnd.randrange(6))]
                c['shape1'] = [f32(rnd.uniform(0, 2 * scale)), f32(rnd.uniform(-7, 7)), 0.0, c['shape0'][3]]
            out.append(c)
    return out


def fl(v):
    s = '%.9g' % v
    return s + ('f' if ('.' in s or 'e' in s) else '.0f')


def main():
    print('// Written by particle_gpu_draw_golden.py; do not edit.')
    print('const GpuDrawGolden kGpuDrawGolden[] = {')
    for c in cases():
        size = c.get('size', [0.0, 0.0])
        frame = c.get('frame', [0.0, 0.0])
        s0 = c.get('shape0', [0.0, 0.0, 0.0, 0.0])
        s1 = c.get('shape1', [0.0, 0.0, 0.0, 0.0])
        words = record(c)
        print('    {"%s", %d, {%s}, {%s}, {0x%08Xu, 0x%08Xu}, {%du, %du}, {%s}, {%s}, {%s}, {%s}, %s, %du,' % (
            c['name'], c['type'], ', '.join(map(fl, c['pos0'])), ', '.join(map(fl, c['pos1'])),
            c['colour'][0], c['colour'][1], c['value'][0], c['value'][1], ', '.join(map(fl, size)),
            ', '.join(map(fl, frame)), ', '.join(map(fl, s0)), ', '.join(map(fl, s1)), fl(c['t']), c['w']))
        print('     {%s}},' % ', '.join('0x%08Xu' % x for x in words))
    print('};')


if __name__ == '__main__':
    main()
