#!/usr/bin/env python3
"""Sprite particles (move types 0 and 8) frame by frame, and UV scrolls.

A particle is born and moved in the same frame, so after frame k it has had
k moves. All ranges are 0, so the draws do not change a value. Floats are
rounded to 32 bits after every operation, as the particle records hold them.

Pattern track: count = the pattern's frames (1 without an animation or for
a pattern it lacks or one of none), step' = step - count * trunc(step/count).
Each move: when animating, frame += step'; reaching count, a looping track
subtracts count, otherwise it rests at count - 1 + 0.999999 and ends the
particle when stop-at-end is set. Reverse subtracts and rests at 0.
Angle: when its speed is not 0, angle += speed, then speed *= factor.
Shape value: with a speed, v = previous + speed; below 0 ends the particle,
else min(v, 15.9375). Size: with a speed, v = previous + speed, speed *=
size factor; below 0 the particle ends. The drawn size is size * scale.

UV scroll: with a speed, current = previous + speed (the copies alternate);
when both copies are above 2 both lose 2, when both are below -2 both gain 2.
"""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def sprite(c):
    count = c['frames']
    step = f32(c['step'] - count * trunc(f32(c['step'] / count)))
    loop, stop, rev, anim = c['loop'], c['stop'], c['reverse'], c['animate']
    frame = f32(c['start'])
    angle, aspeed = f32(c['angle']), f32(c['aspeed'])
    shape, sspeed = f32(c['shape']), f32(c['sspeed'])
    size, zspeed = f32(c['size']), f32(c['zspeed'])
    out = []
    for _ in range(c['steps']):
        alive = True
        if anim:
            if rev:
                frame = f32(frame - step)
                if frame < 0:
                    if loop:
                        frame = f32(count + frame)
                    else:
                        frame = 0.0
                        alive = not stop
            else:
                frame = f32(frame + step)
                if frame >= count:
                    if loop:
                        frame = f32(frame - count)
                    else:
                        frame = f32(count - 1 + f32(0.999999))
                        alive = not stop
        if alive and zspeed != 0:
            v = f32(size + zspeed)
            zspeed = f32(zspeed * f32(c['zfactor']))
            if v < 0:
                alive = False
            size = max(v, 0.0)
        if alive and aspeed != 0:
            angle = f32(angle + aspeed)
            aspeed = f32(aspeed * f32(c['afactor']))
        if alive and sspeed != 0:
            v = f32(shape + sspeed)
            if v < 0:
                alive = False
            shape = min(v, 15.9375)
        if not alive:
            out.append(None)
            break
        out.append((frame, angle, shape, f32(size * c['scale'])))
    return out


CASES = [
    # frames, start, step, loop, stop, reverse, animate, angle, aspeed, afactor,
    # shape, sspeed, size, zspeed, zfactor, scale, steps
    dict(name='eight frames, step ten loops by two', frames=8, start=0, step=10, loop=1, stop=0, reverse=0, animate=1,
         angle=0.3, aspeed=1.0, afactor=0.9, shape=15.0, sspeed=2.0, size=2.0, zspeed=0.0, zfactor=1.0, scale=1.0,
         steps=6),
    dict(name='stop at the end ends it', frames=4, start=1, step=1.5, loop=0, stop=1, reverse=0, animate=1,
         angle=0.0, aspeed=0.0, afactor=1.0, shape=0.0, sspeed=0.0, size=1.0, zspeed=0.0, zfactor=1.0, scale=1.0,
         steps=6),
    dict(name='rests at the last frame', frames=4, start=1, step=1.5, loop=0, stop=0, reverse=0, animate=1,
         angle=-2.0, aspeed=-0.25, afactor=0.5, shape=3.0, sspeed=0.001, size=1000.0, zspeed=-250.0, zfactor=1.0,
         scale=0.5, steps=6),
    dict(name='reverse loop', frames=8, start=2, step=3, loop=1, stop=0, reverse=1, animate=1,
         angle=1000.0, aspeed=0.001, afactor=1.0, shape=0.0, sspeed=0.0, size=0.001, zspeed=0.0, zfactor=1.0,
         scale=1000.0, steps=5),
    dict(name='shape below zero ends it', frames=1, start=0, step=0, loop=0, stop=0, reverse=0, animate=0,
         angle=0.0, aspeed=0.0, afactor=1.0, shape=0.5, sspeed=-1.0, size=1.0, zspeed=0.0, zfactor=1.0, scale=1.0,
         steps=3),
    dict(name='size below zero ends it', frames=1, start=0, step=0, loop=0, stop=0, reverse=0, animate=0,
         angle=0.0, aspeed=0.0, afactor=1.0, shape=0.0, sspeed=0.0, size=1.0, zspeed=-0.4, zfactor=1.0, scale=2.0,
         steps=4),
]

UV = [(1.9, 0.2, 5), (-1.9, -0.2, 5), (0.001, 1e-3, 3), (0.0, 0.75, 8), (1000.0, 0.5, 3)]


def uv(u, s, n):
    c = [f32(u), f32(u)]
    out = []
    for k in range(n):
        cur = (k + 1) & 1   # the move flips the copies before it writes
        c[cur] = f32(c[1 - cur] + f32(s))
        if c[0] > 2 and c[1] > 2:
            c = [f32(c[0] - 2), f32(c[1] - 2)]
        elif c[0] < -2 and c[1] < -2:
            c = [f32(c[0] + 2), f32(c[1] + 2)]
        out.append((c[cur], c[1 - cur]))
    return out


def tdiv(n, d):
    q = abs(n) // abs(d)
    return q if (n >= 0) == (d > 0) else -q


def fade256(mode, a, b, c):
    """Integer fade weight; an empty ramp (zero divisor) is passed at once:
    rising sides give 256, the falling side of mode 2 gives 0."""
    if c == 0 or mode == 0:
        return 0
    if mode == 1:
        return (tdiv(c * 256, b) if b else 256) if c < b else 256
    if mode == 2:
        if c == b:
            return 0
        if c < a:
            return tdiv(c * 256, a) if a else 256
        if c > a:
            return tdiv((b - c) * 256, b - a) if b != a else 0
        return 256
    if mode == 3:
        return (tdiv((c - a) * 256, b - a) if b != a else 256) if c > a else 0
    if mode == 4:
        return (tdiv(c * 256, a) if a else 256) if c < a else 256
    return 256


def blend(f, t, w):
    out = 0
    for i in range(0, 32, 8):
        a, b = (f >> i) & 255, (t >> i) & 255
        out |= ((a + (((b - a) * w) >> 8)) & 255) << i
    return out


def fl(x):
    return repr(float(x)) + 'f'


print('// Written by particle_sprite_golden.py; do not edit.')
print('struct SpriteGolden {')
print('    const char* name;')
print('    uint16_t frames, start;')
print('    float step;')
print('    bool loop, stop, reverse, animate;')
print('    float angle, angleSpeed, angleFactor, shape, shapeSpeed, size, sizeSpeed, sizeFactor, scale;')
print('    uint32_t steps, lives;   // moves run, moves the particle lives through')
print('    float expect[8][4];      // frame, angle, shape, drawn size after each move')
print('};')
print('const SpriteGolden kSpriteGolden[] = {')
for c in CASES:
    r = sprite(c)
    lives = len([x for x in r if x is not None])
    rows = ', '.join('{' + ', '.join(fl(v) for v in x) + '}' for x in r if x is not None)
    print('    {"%s", %d, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %d, %d, {%s}},' % (
        c['name'], c['frames'], c['start'], fl(c['step']), *(('true' if c[k] else 'false') for k in
        ('loop', 'stop', 'reverse', 'animate')), fl(c['angle']), fl(c['aspeed']), fl(c['afactor']), fl(c['shape']),
        fl(c['sspeed']), fl(c['size']), fl(c['zspeed']), fl(c['zfactor']), fl(c['scale']), c['steps'], lives, rows))
print('};')
print('struct UvGolden {')
print('    float u, speed;')
print('    uint32_t steps;')
print('    float expect[8][2];   // current and previous copy after each move')
print('};')
print('const UvGolden kUvGolden[] = {')
for u, s, n in UV:
    rows = ', '.join('{%s, %s}' % (fl(a), fl(b)) for a, b in uv(u, s, n))
    print('    {%s, %s, %d, {%s}},' % (fl(u), fl(s), n, rows))
print('};')

import random
rnd = random.Random(67)
fades = [(1, 0, 10, 5), (1, 0, 0, -3), (2, 4, 8, 8), (2, 4, 4, 4), (2, 4, 4, 6), (2, 0, 0, -2), (3, 5, 5, 9),
         (3, 5, 5, 5), (4, 0, 0, -1), (2, 4, 8, 2), (2, 4, 8, 6), (3, 2, 10, 4), (7, 1, 2, 3), (0, 1, 2, 3),
         (5, 0, 0, 0)]
for _ in range(16):
    scale = rnd.choice([1, 10, 1000])
    a, b = rnd.randint(-scale, scale), rnd.randint(-scale, scale)
    fades.append((rnd.randint(1, 4), a, b, rnd.randint(-scale, scale)))
print('struct FadeGolden {')
print('    int32_t mode, a, b, c;')
print('    int32_t weight;')
print('};')
print('const FadeGolden kFadeGolden[] = {')
for m, a, b, c in fades:
    print('    {%d, %d, %d, %d, %d},' % (m, a, b, c, fade256(m, a, b, c)))
print('};')
blends = [(0xFF00FF00, 0x00FF00FF, 0), (0xFF00FF00, 0x00FF00FF, 256), (0x000000FF, 0, 128), (0x80402010, 0x10204080, 77)]
for _ in range(8):
    blends.append((rnd.getrandbits(32), rnd.getrandbits(32), rnd.randint(0, 256)))
print('struct BlendGolden {')
print('    uint32_t from, to, w, out;')
print('};')
print('const BlendGolden kBlendGolden[] = {')
for f, t, w in blends:
    print('    {0x%08Xu, 0x%08Xu, %d, 0x%08Xu},' % (f, t, w, blend(f, t, w)))
print('};')
