#!/usr/bin/env python3
"""Golden values of the outline filter's shader settings, written from the
filter's description: block 553 (the four detectors' id and depth bands,
the biases of modes 2 and 3, the colours, the fade and the geometry
thickness, the two flags), block 554 (enable and type-4 vectors) with its
change key (CRC-32, reflected, start 0x4C59C000, no final inversion, over
the words most significant byte first), and the handles recorded in the
detector, composite and fade slots. A range whose ends meet sends 0.
Writes outline_golden.inc."""
import random
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', f32(x)))[0]


def rcp(r):
    r = f32(r)
    if r == 0.0:
        return 0.0
    v = f32(1.0 / r)
    return 0.0 if abs(v) == float('inf') else v


def crc(start, words):
    c = start
    for w in words:
        for b in (w >> 24 & 255, w >> 16 & 255, w >> 8 & 255, w & 255):
            c ^= b
            for _ in range(8):
                c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    return c


SLOT = [0xF59A7, 0x86931, 0x1388B, 0x6081D]
OBJ = {0: (1401, 0xFC6D4), 1: (1406, 0x9BE24), 2: (1407, 0x0B5BF), 3: (1408, 0xD929F), 4: (1401, 0xFC6D4)}
COMPOSITE = [[0xD9F37582, 0x8C314583, 0x889F4584], [0xCCB49585, 0x093EC586, 0x6637F587]]
VIEW_H = 36.0

rng = random.Random(142)


def scale():
    return f32(10 ** rng.uniform(-3, 3) * rng.choice([-1, 1]))


def case(modes, same_ends=False, multi=False, fade=False, otype=3, ctype=0, idtest=False, p11=1.0):
    dets = []
    for m in modes:
        s = scale()
        e = s if same_ends else scale()
        a, b = rng.randrange(0, 256), rng.randrange(0, 256)
        dets.append((m, a, b, s, e, scale()))
    colours = [[f32(rng.random()) for _ in range(4)] for _ in range(4)]
    fs = scale()
    fe = fs if same_ends else scale()
    return dict(dets=dets, colours=colours, multi=multi, fade=fade, fs=fs, fe=fe, fl=scale(), thick=scale(),
                idtest=idtest, otype=otype, ctype=ctype, p11=p11)


CASES = [
    case([0, 0, 0, 0]),
    case([0, 1, 2, 3], multi=True),
    case([4, 5, 1, 2], same_ends=True, fade=True, ctype=1),
    case([5, 5, 5, 5], multi=True, fade=True, otype=1, ctype=2, idtest=True),
    case([-1, 3, 4, 0], ctype=3, p11=0.0),
    case([3, 2, 1, 4], same_ends=True, multi=True, ctype=-1, otype=2),
]


def words(c):
    b = []
    for m, a, e_, s, e, bias in c['dets']:
        b += [bits(f32(a) / 255.0), bits(f32(e_) / 255.0), bits(s), bits(rcp(f32(e) - f32(s)))]
    b += [bits(d[5]) if d[0] in (2, 3) else 0 for d in c['dets']]
    for i in range(4):
        b += [bits(v) for v in c['colours'][i if c['multi'] else 0]]
    b += [bits(c['fs']), bits(rcp(f32(c['fe']) - f32(c['fs']))), bits(c['fl']),
          bits(f32(2.0 * c['thick']) * rcp(VIEW_H * c['p11']))]
    b += [1 if c['idtest'] else 0, 1 if c['otype'] == 1 else 0, 0, 0]
    enable = [0.0 if d[0] == 0 else 1.0 for d in c['dets']]
    type4 = [1.0 if d[0] == 4 else 0.0 for d in c['dets']]
    s = [bits(v) for v in enable + type4]
    slots = []
    for i, d in enumerate(c['dets']):
        if d[0] in OBJ:
            o, h = OBJ[d[0]]
            slots.append((SLOT[i] ^ h) << 12 | o)
        else:
            slots.append(0)   # unchanged
    comp = COMPOSITE[1 if c['multi'] else 0][c['ctype']] if 0 <= c['ctype'] <= 2 else 0
    fade = 0x7170D578 if c['fade'] else 0x575
    return b, s, crc(0x4C59C000, s), slots, comp, fade


def main():
    o = ['// Written by outline_golden.py.\n', 'const OutlineCase kOutlineCases[] = {\n']
    for c in CASES:
        b, s, key, slots, comp, fade = words(c)
        dets = ', '.join('{%d, %du, %du, %sf, %sf, %sf}' % (d[0], d[1], d[2], repr(d[3]), repr(d[4]), repr(d[5]))
                         for d in c['dets'])
        cols = ', '.join('{%s}' % ', '.join(repr(v) + 'f' for v in col) for col in c['colours'])
        o.append('    {{%s},\n     {%s},\n     %s, %s, %sf, %sf, %sf, %sf, %s, %d, %d, %sf,\n' % (
            dets, cols, str(c['multi']).lower(), str(c['fade']).lower(), repr(c['fs']), repr(c['fe']),
            repr(c['fl']), repr(c['thick']), str(c['idtest']).lower(), c['otype'], c['ctype'], repr(c['p11'])))
        o.append('     {%s},\n' % ', '.join('0x%08Xu' % w for w in b))
        o.append('     {%s}, 0x%08Xu,\n' % (', '.join('0x%08Xu' % w for w in s), key))
        o.append('     {%s}, 0x%08Xu, 0x%08Xu},\n' % (', '.join('0x%08Xu' % w for w in slots), comp, fade))
    o.append('};\n')
    open(__file__.replace('.py', '.inc'), 'w').write(''.join(o))


main()
