#!/usr/bin/env python3
"""Independent reference for the clouds, written from their rules: the
elements a cloud builds from its kind with its own seeded generator (the
jittered positions, velocities and sizes, the spread start times, the width
factors from the rectangles' aspect, the mirror draws from the shared
generator), and the places a control gives its clouds in ring and box mode.
The 128-bit xorshift and its seeding are emulated; single-precision
arithmetic is emulated operation by operation.

Prints CloudGolden.inc."""
import math, random, struct

def f(x):
    return struct.unpack('f', struct.pack('f', x))[0]

M = 0xFFFFFFFF

class Xorshift:
    def __init__(self, seed):
        self.set_seed(seed)
    def push(self, t):
        old = self.w
        self.x, self.y, self.z = self.y, self.z, old
        self.w = (old ^ t ^ ((t ^ (old >> 17)) >> 4)) & M
    def set_seed(self, seed):
        self.x, self.y, self.z, self.w = 123456789, 362436069, 521288629, 88675123
        s = (seed ^ 0x00AC9365) & M
        for _ in range(100):
            s ^= 0x65AC9365 >> (s & 3)
            s = (s ^ ((s ^ (s >> 1)) >> 3) ^ (((s ^ (s << 1)) & M) << 3)) & M
            self.push((s ^ (s << 15)) & M)
    def next(self):
        self.push((self.x ^ (self.x << 15)) & M)
        return self.w

def signed(g):
    return f(g.next() / 4294967296.0 * 2.0 - 1.0)

def frac(g):
    return f(g.next() / 4294967296.0)

def build(res, glob):
    own = Xorshift((glob.next() if res['seed'] < 0 else res['seed']) & M)
    out = []
    for i in range(res['n']):
        e = res['el'][i]
        pos = [f(e['pos'][k] + f(signed(own) * res['pj'])) for k in range(3)]
        vel = [f(e['vel'][k] + f(signed(own) * res['vj'])) for k in range(3)]
        v = res['sj']
        u = own.next() & 0xFFFF
        s = v * u // 65536 + e['start'] - v // 2
        s = max(0, min(65535, s))
        size = f(e['size'] + f(signed(own) * res['zj']))
        w, h = e['rect'][2], e['rect'][3]
        aspect = 1.0 if (h == 0 or h == w) else f(w / h)
        width = f(e['scale'] * aspect)
        if res['mirror'] & 1 and glob.next() & 0x8000:
            width = -width
        if res['mirror'] & 2 and glob.next() & 0x8000:
            width, size = -width, -size
        out.append(pos + vel + [s, size, width])
    return out

def place(c, g):
    if c['mode'] != 0:
        y = f(f(frac(g) - 0.5) * c['thick'])
        a = f(f(frac(g) - 0.5) * c['a0'])
        b = f(f(frac(g) - 0.5) * c['a1'])
        t = f(c['angle'] * f(0.017453292))
        ct, st = f(math.cos(t)), f(math.sin(t))
        x = f(f(ct * a) - f(st * b))
        z = f(f(st * a) + f(ct * b))
    else:
        y = f(f(frac(g) - 0.5) * c['thick'])
        p = f(frac(g) * f(6.2831855))
        ratio = f(c['inner'] / c['outer']) if c['outer'] != 0 else 0.0
        q = f(ratio * ratio)
        r = f(c['outer'] * f(math.sqrt(f(q + f(frac(g) * f(1.0 - q))))))
        x = f(f(math.sin(p)) * r)
        z = f(f(math.cos(p)) * r)
    yaw = f(frac(g) * f(6.2831855))
    return [f(c['center'][0] + x), f(c['center'][1] + y), f(c['center'][2] + z), yaw]

def fl(xs):
    return '{' + ', '.join('%.9g' % x if isinstance(x, float) else str(x) for x in xs) + '}'

def main():
    rng = random.Random(1108)
    print('// Written by golden_cloud.py; do not edit.')
    print('struct CloudElementIn { float pos[3], vel[3], size; unsigned start; unsigned rect[4]; float scale; };')
    print('struct CloudBuildCase { int seed; unsigned mirror, n; float pj, vj, zj; unsigned sj; unsigned globalSeed;')
    print('    CloudElementIn el[16]; float out[16][9]; unsigned globalAfter; };')
    print('static const CloudBuildCase kCloudBuilds[] = {')
    for k in range(5):
        scale = 10.0 ** rng.uniform(-3, 3)
        res = dict(seed=[42, -1, 7, -1, 30000][k], mirror=[3, 1, 2, 0, 3][k], n=[16, 9, 1, 16, 4][k],
                   pj=f(rng.uniform(0, 2) * scale), vj=f(rng.uniform(0, 0.1) * scale), zj=f(rng.uniform(0, 1) * scale),
                   sj=[0, 30, 65535, 7, 200][k], el=[])
        for i in range(16):
            res['el'].append(dict(pos=[f(rng.uniform(-1, 1) * scale) for _ in range(3)],
                                  vel=[f(rng.uniform(-1, 1) * scale * 0.01) for _ in range(3)],
                                  size=f(rng.uniform(0.1, 1) * scale), start=rng.choice([0, 5, 100, 65535, rng.randrange(0, 65536)]),
                                  rect=[rng.randrange(0, 256), rng.randrange(0, 256), rng.choice([0, 32, 64]), rng.choice([0, 32, 16])],
                                  scale=f(rng.uniform(0.5, 2))))
        gseed = rng.randrange(0, 2 ** 32)
        glob = Xorshift(gseed)
        out = build(res, glob)
        out += [[0.0] * 9] * (16 - len(out))
        print('    {%d, %d, %d, %.9g, %.9g, %.9g, %d, %du,' % (res['seed'], res['mirror'], res['n'], res['pj'], res['vj'], res['zj'], res['sj'], gseed))
        print('     {' + ', '.join('{%s, %s, %.9g, %d, %s, %.9g}' % (fl(e['pos']), fl(e['vel']), e['size'], e['start'], fl(e['rect']), e['scale']) for e in res['el']) + '},')
        print('     {' + ', '.join(fl([float(x) for x in o]) for o in out) + '}, %du},' % glob.next())
    print('};')
    print('struct CloudPlaceCase { unsigned mode; float center[3], inner, outer, a0, a1, angle, thick; unsigned globalSeed; float out[20][4]; };')
    print('static const CloudPlaceCase kCloudPlaces[] = {')
    cases = [dict(mode=0, center=[0, 200000, 0], inner=0.0, outer=2000000.0, a0=0, a1=0, angle=0, thick=50000.0),
             dict(mode=0, center=[10, 20, 30], inner=500.0, outer=500.0, a0=0, a1=0, angle=0, thick=0.0),
             dict(mode=0, center=[0, 0, 0], inner=0.0, outer=0.0, a0=0, a1=0, angle=0, thick=1.0),
             dict(mode=1, center=[0, 1000, 0], inner=0, outer=0, a0=2000.0, a1=100.0, angle=90.0, thick=10.0),
             dict(mode=2, center=[-5, 5, 50], inner=0, outer=0, a0=f(0.003), a1=f(7e3), angle=f(33.3), thick=f(0.5))]
    for c in cases:
        for key in ('inner', 'outer', 'a0', 'a1', 'angle', 'thick'):
            c[key] = f(c[key])
        gseed = rng.randrange(0, 2 ** 32)
        g = Xorshift(gseed)
        outs = [place(c, g) for _ in range(20)]
        print('    {%d, %s, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %du, {%s}},' % (
            c['mode'], fl([float(x) for x in c['center']]), c['inner'], c['outer'], c['a0'], c['a1'], c['angle'], c['thick'], gseed,
            ', '.join(fl(o) for o in outs)))
    print('};')

main()
