#!/usr/bin/env python3
"""Independent reference for the gusting wind oscillator, written from its
rules: three channels, each a table sine of its phase times an amplitude
that takes one logistic step whenever the phase leaves [0, 1]; pitch and yaw
swing +Z, the speed scales it, and the shortest rotation from +Z onto the
base direction (a half turn about Y when the base is nearly -Z) carries it.
Channel arithmetic is emulated in single precision operation by operation.

Prints CWindGolden.inc."""
import math, random, struct

def f(x):
    return struct.unpack('f', struct.pack('f', x))[0]

SINE = [f(math.sin(i * 2.0 * math.pi / 4096.0)) for i in range(4096)]

def step(ch, dt):
    value, rate, cycle, add = ch
    p = f(f(add * dt) + cycle)
    if p < 0.0:
        value = f(f(f(1.0 - value) * rate) * value)
        q = -p
        p = f(1.0 - f(q - math.trunc(q)))
    elif p > 1.0:
        value = f(f(f(1.0 - value) * rate) * value)
        p = f(p - math.trunc(p))
    ch[0], ch[2] = value, p
    idx = int(f(f(p * 4096.0) + 12582912.0)) & 4095   # nearest entry, ties to even
    return f(SINE[idx] * value)

def quat_rotate(q, v):
    x, y, z, w = q
    m = [[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
         [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
         [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]]
    return [sum(m[r][k] * v[k] for k in range(3)) for r in range(3)]

def update(w, dt):
    outs = [step(ch, dt) for ch in w['ch']]
    deg = f(0.017453292)
    pitch = f(f(f(outs[0] * w['half'][0]) + w['centre'][0]) * deg)
    yaw = f(f(f(outs[1] * w['half'][1]) + w['centre'][1]) * deg)
    speed = f(f(outs[2] * w['half'][2]) + w['centre'][2])
    d = [math.sin(yaw), -math.sin(pitch) * math.cos(yaw), math.cos(pitch) * math.cos(yaw)]
    b = w['base']
    c = b[2]
    if c < f(-0.999):
        q = (0.0, 1.0, 0.0, 0.0)
    else:
        s = math.sqrt(2.0 * (1.0 + c))
        cross = (-b[1], b[0], 0.0)   # +Z x base
        q = (cross[0] / s, cross[1] / s, 0.0, s / 2.0)
    r = quat_rotate(q, d)
    return [x * speed for x in r]

def default_wind(base):
    return dict(base=[f(x) for x in base],
                ch=[[0.5, f(3.96), 0.0, f(0.01)], [f(0.1), f(3.96), 0.25, f(-0.01)], [f(0.9), f(3.96), 0.5, f(0.02)]],
                centre=[0.0, 0.0, 35.0], half=[45.0, 45.0, 5.0])

def main():
    rng = random.Random(108)
    cases = []
    for base in ([0, 0, 1], [0, 0, -1], [1, 0, 0], [0.48, 0.6, 0.64]):
        cases.append((default_wind(base), 1.0))
    for k in range(4):
        scale = 10.0 ** rng.uniform(-3, 3)
        w = default_wind([0, 0, 1])
        v = [rng.uniform(-1, 1) for _ in range(3)]
        l = math.sqrt(sum(x * x for x in v))
        w['base'] = [f(x / l) for x in v]
        for ch in w['ch']:
            ch[0] = f(rng.uniform(0.01, 0.99))
            ch[1] = f(rng.uniform(3.57, 4.0))
            ch[2] = f(rng.uniform(0, 1))
            ch[3] = f(rng.uniform(-1, 1) * 10.0 ** rng.uniform(-3, 0))
        w['centre'] = [f(rng.uniform(-30, 30)), f(rng.uniform(-30, 30)), f(rng.uniform(0, 1) * scale)]
        w['half'] = [f(rng.uniform(-60, 60)), f(rng.uniform(-60, 60)), f(rng.uniform(-0.5, 0.5) * scale)]
        cases.append((w, f(10.0 ** rng.uniform(-3, 3))))
    print('// Written by golden_cwind.py; do not edit.')
    print('struct CWindCase { float base[3]; float ch[3][4]; float centre[3], half[3]; float dt; float after[3][4]; float wind[200][3]; };')
    print('static const CWindCase kCWindCases[] = {')
    for w, dt in cases:
        start = [list(ch) for ch in w['ch']]
        winds = [update(w, dt) for _ in range(200)]
        fl = lambda xs: '{' + ', '.join('%.9g' % x for x in xs) + '}'
        print('    {%s, {%s}, %s, %s, %.9g, {%s},' % (fl(w['base']), ', '.join(fl(c) for c in start), fl(w['centre']),
                                                     fl(w['half']), dt, ', '.join(fl(c) for c in w['ch'])))
        print('     {' + ', '.join(fl(v) for v in winds) + '}},')
    print('};')

main()
