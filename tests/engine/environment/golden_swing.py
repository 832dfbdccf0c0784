#!/usr/bin/env python3
"""Independent reference for the grass winds' swing parameters, written from
their rules: target speeds every interval (random or logistic), the speeds
following them, the three phases, and the model swing. The shared generator
(128-bit xorshift, shifts 15, 4 and 21) is emulated from a given state.

Prints SwingGolden.inc."""
import math

TWO_PI = 6.28318530717958647692
ROWS = [(1.1743, 1.4711, 1.6447), (1.4711, 1.6447, 1.1743), (1.6447, 1.1743, 1.4711)]

class Xorshift:
    def __init__(self, x, y, z, w):
        self.s = [x, y, z, w]
    def next(self):
        x, y, z, old = self.s
        t = (x ^ (x << 15)) & 0xFFFFFFFF
        w = (old ^ t ^ ((t ^ (old >> 17)) >> 4)) & 0xFFFFFFFF
        self.s = [y, z, old, w]
        return w

def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v

def run(case):
    p = dict(logistic=case['logistic'], interp=case['interp'], rate=1.0, l1=0.49, r1=3.96, l2=0.01, r2=3.96,
             interval=case['interval'], amp=0.1, coeff=1.0, time=1.0, ph=[0.0, 0.0, 0.0], cur=[0.0, 0.0],
             base=[case['base'], 0.5], target=[0.0, 0.0], noise=[case['noise'], 0.5], bias=case['bias'])
    rng = Xorshift(*case['state'])
    rows = [list(r) for r in ROWS]
    out = []
    for step in range(case['steps']):
        dt = case['dt']
        p['time'] += dt
        if p['time'] > p['interval']:
            if p['logistic']:
                p['l1'] = p['r1'] * p['l1'] * (1 - p['l1'])
                p['target'][0] = (2 * p['l1'] - 1) * p['noise'][0] + p['base'][0]
                p['l2'] = p['r2'] * p['l2'] * (1 - p['l2'])
                p['target'][1] = (2 * p['l2'] - 1) * p['noise'][1] + p['base'][1]
            else:
                k1 = rng.next() / 2.0 ** 32
                k2 = rng.next() / 2.0 ** 32
                p['target'][0] = p['base'][0] + p['noise'][0] * (2 * k1 - 1)
                p['target'][1] = p['base'][1] + p['noise'][1] * (2 * k2 - 1)
            p['target'] = [clamp01(v) for v in p['target']]
            p['time'] -= p['interval']
        if dt > 0.1 or not p['interp']:
            p['cur'] = list(p['target'])
        else:
            for i in range(2):
                if p['target'][i] > p['cur'][i]:
                    p['cur'][i] += p['rate'] * dt * 0.6
                else:
                    p['cur'][i] -= p['rate'] * dt * 0.05
        g = p['coeff'] * dt * case['phase_rate']
        p['ph'][0] = math.fmod(p['ph'][0] + g * p['cur'][0], TWO_PI)
        p['ph'][1] = math.fmod(p['ph'][1] + g * p['cur'][1], TWO_PI)
        p['ph'][2] = math.fmod(p['ph'][2] + g * (p['target'][0] + p['target'][1]) / 2, TWO_PI)
        f = case['frequency']
        swings = []
        for pos in case['positions']:
            v = [f * (ROWS[0][c] * pos[0] + ROWS[1][c] * pos[1] + ROWS[2][c] * pos[2]) + p['ph'][c] for c in range(3)]
            swings += [math.cos(math.fmod(v[0] + case['offset'], TWO_PI)) * p['amp'] - p['bias'],
                       math.cos(v[1]) * p['amp'], math.cos(v[2]) * p['amp']]
        out.append(p['target'] + p['cur'] + p['ph'] + swings)
    return out

CASES = [
    dict(name='random, following', logistic=False, interp=True, interval=0.25, dt=1 / 60, base=0.5, noise=0.5,
         bias=0.0, state=(0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978), steps=40, frequency=1.3,
         phase_rate=0.8, offset=0.3, positions=[(0.0, 0.0, 0.0), (12.5, -3.0, 40.0)]),
    dict(name='logistic, long frames', logistic=True, interp=True, interval=1.0, dt=0.25, base=0.5, noise=0.5,
         bias=0.02, state=(1, 2, 3, 4), steps=30, frequency=0.01, phase_rate=2.0, offset=-1.0,
         positions=[(100.0, 5.0, -250.0), (1e-3, 1e-3, 1e-3)]),
    dict(name='random, no following, high base', logistic=False, interp=False, interval=0.05, dt=1 / 30, base=0.9,
         noise=0.5, bias=0.0, state=(0xDEADBEEF, 7, 0xCAFEBABE, 99), steps=50, frequency=1000.0, phase_rate=1.0,
         offset=0.0, positions=[(0.5, 0.25, 0.125), (-1e3, 1e3, 0.0)]),
]

print('// Written by golden_swing.py; do not edit.')
print('struct SwingCase { const char* name; bool logistic, interp; float interval, dt, base, noise, bias; '
      'unsigned state[4]; unsigned steps; float frequency, phaseRate, offset; float positions[2][3]; '
      'float rows[50][13]; };')
print('static const SwingCase kSwingCases[] = {')
for c in CASES:
    rows = run(c)
    body = ', '.join('{' + ', '.join(repr(float(v)) + 'f' for v in r) + '}' for r in rows)
    pos = ', '.join('{' + ', '.join(repr(float(v)) + 'f' for v in p) + '}' for p in c['positions'])
    print('    {"%s", %s, %s, %rf, %rf, %rf, %rf, %rf, {%s}, %d, %rf, %rf, %rf, {%s}, {%s}},' % (
        c['name'], 'true' if c['logistic'] else 'false', 'true' if c['interp'] else 'false', c['interval'],
        c['dt'], c['base'], c['noise'], c['bias'], ', '.join('0x%08Xu' % s for s in c['state']), c['steps'],
        c['frequency'], c['phase_rate'], c['offset'], pos, body))
print('};')
