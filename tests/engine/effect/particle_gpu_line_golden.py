#!/usr/bin/env python3
"""Line records that draw types 20 and 42 hand to a GPU particle context,
packed from the written rules alone.

Each case is one two-colour particle: its two position copies, the two
copies of its attached object's n relative points, colour A and colour B
per copy, the value pair, which copy is the newest, the frame fraction t,
the weight w, and the view fade (256 for the first form).

A point i at t goes from (older relative point i + older position) to
(newest relative point i + newest position). The first record holds the
first point with colour A, the second the second point with colour B;
bytes 16-27 are three zero floats, bytes 28-29 hold 256 and bytes 30-31
the value at w, both minus 32768 modulo 65536. A fade scales each
colour's alpha (top byte) as (alpha x fade) >> 8.

Output: the n interpolated points and the two records as sixteen
little-endian words.
Run: python3 particle_gpu_line_golden.py > particle_gpu_line_golden.inc
"""
import random
import struct

MAX_POINTS = 5


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def lerp_bytes(a, b, w):
    out = 0
    for s in (0, 8, 16, 24):
        x, y = (a >> s) & 255, (b >> s) & 255
        out |= ((x + (((y - x) * w) >> 8)) & 255) << s
    return out


def biased(v):
    return (v - 32768) & 0xFFFF


def faded(colour, fade):
    return (colour & 0x00FFFFFF) | ((((colour >> 24) * fade) >> 8) & 255) << 24


def points(c):
    new, old = c['newest'], 1 - c['newest']
    t = f32(c['t'])
    out = []
    for i in range(c['n']):
        p = []
        for k in range(3):
            a = f32(c['rel'][old][i][k] + c['pos'][old][k])
            b = f32(c['rel'][new][i][k] + c['pos'][new][k])
            p.append(f32(a + f32(t * f32(b - a))))
        out.append(p)
    return out


def records(c, pts):
    new, old = c['newest'], 1 - c['newest']
    w = c['w']
    v0, v1 = c['value'][old], c['value'][new]
    value = v0 + (((v1 - v0) * w) >> 8)
    colours = [lerp_bytes(c['a'][old], c['a'][new], w), lerp_bytes(c['b'][old], c['b'][new], w)]
    out = b''
    for k in range(2):
        colour = faded(colours[k], c['fade']) if c['fade'] != 256 else colours[k]
        out += struct.pack('<fffI', *pts[k], colour)
        out += struct.pack('<fff', 0.0, 0.0, 0.0)
        out += struct.pack('<HH', biased(256), biased(value))
    return list(struct.unpack('<16I', out))


def case(name, n, newest, pos, rel, a, b, value, t, w, fade=256):
    return dict(name=name, n=n, newest=newest, pos=pos, rel=rel, a=a, b=b, value=value, t=t, w=w, fade=fade)


def cases():
    z = [[0.0, 0.0, 0.0]] * 2
    out = [
        case('at t 0 the older copy', 2, 0, [[0, 0, -5], [9, 9, 9]],
             [[[-1, 0, 0], [1, 0, 0]], [[5, 5, 5], [6, 6, 6]]],
             [0xFF0000FF, 0x11111111], [0x80FF0000, 0x22222222], [0, 7], 0.0, 0),
        case('the copy bits name the newest copy', 2, 1, [[9, 9, 9], [0, 1, -5]],
             [[[5, 5, 5], [6, 6, 6]], [[0, 0, 0], [0, 2, 0]]],
             [0x11111111, 0xFF00FF00], [0x22222222, 0x7F00FFFF], [3, 32768], 1.0, 256),
        case('halfway', 3, 0, [[0, 0, 0], [2, 0, 0]],
             [[[0, 0, 0], [0, 1, 0], [0, 2, 0]], [[0, 0, 0], [0, 3, 0], [0, 4, 0]]],
             [0x00000000, 0xFFFFFFFF], [0xFF000000, 0x00FFFFFF], [10, 30], 0.5, 128),
        case('value 32768 and zero points', 2, 0, z, [z, z], [0xFFFFFFFF] * 2, [0xFFFFFFFF] * 2,
             [32768, 32768], 0.25, 64),
        case('a second form at fade 128', 2, 0, [[0, 0, -5], [0, 0, -5]],
             [[[-1, 0, 0], [1, 0, 0]], [[-1, 0, 0], [1, 0, 0]]],
             [0xFF204080, 0xFF204080], [0x81112233, 0x81112233], [5, 5], 1.0, 256, 128),
    ]
    rnd = random.Random(6842)
    for scale in (1e-3, 1.0, 1e3):
        for n in (2, MAX_POINTS):
            pos = [[f32(rnd.uniform(-scale, scale)) for _ in range(3)] for _ in range(2)]
            rel = [[[f32(rnd.uniform(-scale, scale)) for _ in range(3)] for _ in range(n)] for _ in range(2)]
            out.append(case('scale %g, %d points' % (scale, n), n, rnd.randrange(2), pos, rel,
                            [rnd.getrandbits(32), rnd.getrandbits(32)], [rnd.getrandbits(32), rnd.getrandbits(32)],
                            [rnd.randrange(0, 40000), rnd.randrange(0, 40000)],
                            rnd.choice([0.0, 0.25, 0.75, 1.0]), rnd.choice([0, 64, 200, 256]),
                            rnd.choice([256, 128, 200])))
    return out


def fl(v):
    s = '%.9g' % v
    return s + ('f' if ('.' in s or 'e' in s) else '.0f')


def vec(v):
    return '{%s}' % ', '.join(fl(f32(x)) for x in v)


def main():
    print('// Written by particle_gpu_line_golden.py; do not edit.')
    print('const GpuLineGolden kGpuLineGolden[] = {')
    for c in cases():
        pts = points(c)
        words = records(c, pts)
        rel = ['{%s}' % ', '.join(vec(p) for p in copy) for copy in c['rel']]
        print('    {"%s", %du, %du, {%s, %s}, {%s, %s},' % (c['name'], c['n'], c['newest'], vec(c['pos'][0]),
                                                           vec(c['pos'][1]), rel[0], rel[1]))
        print('     {0x%08Xu, 0x%08Xu}, {0x%08Xu, 0x%08Xu}, {%du, %du}, %s, %du, %du,' % (
            c['a'][0], c['a'][1], c['b'][0], c['b'][1], c['value'][0], c['value'][1], fl(c['t']), c['w'], c['fade']))
        print('     {%s},' % ', '.join(vec(p) for p in pts))
        print('     {%s}},' % ', '.join('0x%08Xu' % x for x in words))
    print('};')


if __name__ == '__main__':
    main()
