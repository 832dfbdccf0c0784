#!/usr/bin/env python3
"""Independent reference for the wind fields, written from their rules: the
grid over a rectangle, the four generators firing by the logistic map with a
random factor from the shared generator (128-bit xorshift, emulated from a
given state), the damped membrane, the shallow-water passes, the steady bias
and the sampling, stepped by frame time and interval. Single-precision
arithmetic is emulated operation by operation, so the chaotic logistic
values and the plane and sphere tests agree with a float program.

Prints WindGolden.inc."""
import math, random, struct

def f(x):
    return struct.unpack('f', struct.pack('f', x))[0]

EPS = f(1.1920929e-7)

class Xorshift:
    def __init__(self, s):
        self.s = list(s)
    def next(self):
        x, y, z, old = self.s
        t = (x ^ (x << 15)) & 0xFFFFFFFF
        w = (old ^ t ^ ((t ^ (old >> 17)) >> 4)) & 0xFFFFFFFF
        self.s = [y, z, old, w]
        return w

def dot(a, b):
    return f(f(f(a[0] * b[0]) + f(a[1] * b[1])) + f(a[2] * b[2]))

def vsub(a, b):
    return [f(a[i] - b[i]) for i in range(3)]

def direction(d):
    l = f(math.sqrt(dot(d, d)))
    if l < EPS:
        return d
    return [f(x / l) for x in d]

def fin(v):
    return math.isfinite(v)

def posfin(v):
    return v > 0 and math.isfinite(v)

DEFAULT_GENS = [
    dict(on=True, type=0, force=3.0, ratio=0.5, bias=0.0, coef=3.9, time=40, n=[0.4, 0.2, 0.9], d=200.0, c=[0, 0, 0], r=50.0),
    dict(on=True, type=0, force=15.0, ratio=0.5, bias=0.0, coef=3.9, time=16, n=[-1.0, 0.4, 1.0], d=150.0, c=[0, 0, 0], r=50.0),
    dict(on=True, type=1, force=2.0, ratio=0.5, bias=0.1, coef=3.9, time=2, n=[0, 0, 1], d=0.0, c=[180.0, -10.0, 0.0], r=30.0),
    dict(on=False, type=0, force=1.0, ratio=0.5, bias=0.0, coef=3.9, time=16, n=[0, 0, 1], d=0.0, c=[0, 0, 0], r=50.0),
]

class Field:
    """The membrane wind field; shallow=True runs the shallow-water model."""
    def __init__(self, case, rng):
        self.nx, self.nz = case['nx'], case['nz']
        self.pitch = f(case['pitch'])
        self.base = [f(v) for v in case['base']]
        self.scale = f(case['scale'])
        self.damp = f(case.get('damp', 0.98))
        self.interval = f(case['interval'])
        self.recov = case['recov']
        self.rng = rng
        self.acc = 0.0
        self.steps = 0
        self.shallow = case['shallow']
        self.gens = []
        for g in case['gens']:
            q = dict(g)
            for k in ('force', 'ratio', 'bias', 'coef', 'd', 'r'):
                q[k] = f(q[k])
            q['n'] = [f(v) for v in q['n']]
            q['c'] = [f(v) for v in q['c']]
            q['val'] = f(0.01)
            q['cur'] = 0.0
            q['count'] = 0
            self.gens.append(q)
        n = self.nx * self.nz
        self.cells = n if n <= 1048576 else 0
        self.bounds()
        for g in self.gens:
            nn = g['n']
            g['wn'] = nn
            g['wd'] = f(f(g['d'] * dot(nn, nn)) - dot(nn, self.base))
            g['wc'] = [f(self.base[i] + g['c'][i]) for i in range(3)]
        z = lambda: [[0.0, 0.0, 0.0] for _ in range(self.cells)]
        if self.shallow:
            self.out, self.imp = z(), z()
            self.ground = [0.0] * self.cells
            self.depth = [50.0] * self.cells
            self.surface = [f(self.depth[i] + self.ground[i]) for i in range(self.cells)]
            self.u = [0.0] * self.cells
            self.v = [0.0] * self.cells
            self.ref = self.surface[0] if self.cells else 50.0
            self.ts, self.grav, self.cs = f(0.016), f(-9.8), 1.0
            self.du, self.dv = 0.0, 0.0
        else:
            self.P, self.C, self.N = z(), z(), z()

    def bounds(self):
        hx = f(f(self.pitch * self.nx) / 2)
        hz = f(f(self.pitch * self.nz) / 2)
        b = self.base
        self.minx, self.maxx = f(b[0] - hx), f(b[0] + hx)
        self.minz, self.maxz = f(b[2] - hz), f(b[2] + hz)
        self.miny, self.maxy = f(b[1] - 100000.0), f(b[1] + 100000.0)

    def origin(self):
        return (f(self.base[0] - f(f(self.maxx - self.minx) / 2)), f(self.base[2] - f(f(self.maxz - self.minz) / 2)))

    def centre(self, i):
        nx = self.nx if self.nx else 1
        row, col = i // nx, i % nx
        x0, z0 = self.origin()
        return [f(x0 + f(f(col + 0.5) * self.pitch)), self.base[1], f(z0 + f(f(row + 0.5) * self.pitch))]

    def cell(self, p):
        if not self.cells or not posfin(self.pitch) or not posfin(self.scale):
            return -1
        x, y, z = (f(v / self.scale) for v in p)
        if not (fin(x) and fin(y) and fin(z)):
            return -1
        if x < self.minx or z < self.minz or x > self.maxx or z > self.maxz or y < self.miny or y > self.maxy:
            return -1
        x0, z0 = self.origin()
        fc = math.trunc(f(f(x - x0) / self.pitch))
        fr = math.trunc(f(f(z - z0) / self.pitch))
        if fc < 0 or fr < 0 or fc >= self.nx or fr >= self.nz:
            return -1
        return fr * self.nx + fc

    def bias(self, i):
        s = [0.0, 0.0, 0.0]
        c = self.centre(i)
        for g in self.gens:
            if not g['on']:
                continue
            if g['type'] == 0:
                d = g['wn']
            elif g['type'] == 1:
                d = direction(vsub(c, g['wc']))
            else:
                continue
            k = f(g['force'] * g['bias'])
            s = [f(s[j] + f(d[j] * k)) for j in range(3)]
        return s

    def wind(self, p):
        i = self.cell(p)
        if i < 0:
            return [0.0, 0.0, 0.0]
        out = self.out if self.shallow else self.P
        b = self.bias(i)
        return [f(out[i][j] + b[j]) for j in range(3)]

    def generators(self, target):
        for g in self.gens:
            if not g['on']:
                continue
            g['count'] += 1
            if not g['count'] > g['time']:
                continue
            g['count'] = 0
            v = g['val']
            g['val'] = f(f(g['coef'] * v) * f(1.0 - v))
            g['cur'] = f(g['force'] * g['val'])
            if g['type'] not in (0, 1):
                continue
            r1 = f(1.0 + g['r'])
            for i in range(self.cells):
                c = self.centre(i)
                if g['type'] == 0:
                    if not 1.0 >= f(dot(g['wn'], c) + g['wd']):
                        continue
                    d = g['wn']
                else:
                    o = vsub(c, g['wc'])
                    if not f(r1 * r1) >= dot(o, o):
                        continue
                    d = direction(o)
                K = f(self.rng.next() * 2.0 ** -32)
                s = f(f(f(1.0 + g['ratio']) - f(f(2.0 * g['ratio']) * K)) * g['cur'])
                target[i] = [f(target[i][j] + f(d[j] * s)) for j in range(3)]

    def membrane(self):
        nx, nz, P, C = self.nx, self.nz, self.P, self.C
        N = [None] * self.cells
        for row in range(nz):
            for col in range(nx):
                i = row * nx + col
                l = C[i - 1] if col > 0 else P[i]
                r = C[i + 1] if col + 1 < nx else P[i]
                b = C[i - nx] if row > 0 else P[i]
                a = C[i + nx] if row + 1 < nz else P[i]
                N[i] = [f(f(f(f(f(f(l[j] + r[j]) + b[j]) + a[j]) * 0.5) - P[i][j]) * self.damp) for j in range(3)]
        self.P, self.C, self.N = C, N, P

    # shallow water
    def shallow_generators(self):
        self.imp = [[f(v * self.damp) for v in c] for c in self.imp]
        self.generators(self.imp)
        nx, nz = self.nx, self.nz
        for i in range(1, nz - 1):
            for j in range(1, nx - 1):
                c = i * nx + j
                self.depth[c] = min(max(f(self.depth[c] + self.imp[c][1]), 0.0), 10000.0)

    def sample(self, fld, row, col):
        nx, nz = self.nx, self.nz
        row = min(max(row, 0.0), float(nz - 1))
        col = min(max(col, 0.0), float(nx - 1))
        r0, c0 = int(row), int(col)
        fr, fc = f(row - r0), f(col - c0)
        def along(r):
            a = fld[r * nx + c0]
            if fc > 0 and c0 + 1 < nx:
                return f(a + f(f(fld[r * nx + c0 + 1] - a) * fc))
            return a
        low = along(r0)
        if fr > 0 and r0 + 1 < nz:
            return f(low + f(f(along(r0 + 1) - low) * fr))
        return low

    def shallow_step(self):
        nx, nz = self.nx, self.nz
        if not self.cells:
            return
        s = f(self.ts * self.cs)
        u, v, A = self.u, self.v, lambda i, j: i * nx + j
        inner = [(i, j) for i in range(1, nz - 1) for j in range(1, nx - 1)]
        w = {}
        for i, j in inner:
            row = f(i - f(f(f(f(v[A(i, j)] + v[A(i + 1, j)]) / 2) + self.dv) * s))
            col = f(j - f(f(f(f(u[A(i, j)] + u[A(i, j + 1)]) / 2) + self.du) * s))
            w[A(i, j)] = self.sample(self.depth, row, col)
        for k, x in w.items():
            self.depth[k] = x
        w = {}
        for i, j in inner:
            row = f(i - f(f(v[A(i, j)] + self.dv) * s))
            q = f(f(f(f(u[A(i, j)] + u[A(i, j + 1)]) + u[A(i - 1, j)]) + u[A(i - 1, j + 1)]) / 4)
            col = f(j - f(f(q + self.du) * s))
            w[A(i, j)] = self.sample(v, row, col)
        for k, x in w.items():
            v[k] = x
        w = {}
        for i, j in inner:
            q = f(f(f(f(v[A(i, j - 1)] + v[A(i + 1, j - 1)]) + v[A(i + 1, j)]) + v[A(i, j)]) / 4)
            row = f(i - f(f(q + self.dv) * s))
            col = f(j - f(f(u[A(i, j)] + self.du) * s))
            w[A(i, j)] = self.sample(u, row, col)
        for k, x in w.items():
            u[k] = x
        for i, j in inner:
            c = A(i, j)
            div = f(f(v[c + nx] - v[c]) + f(u[c + 1] - u[c]))
            self.depth[c] = f(self.depth[c] + f(f(f(f(self.depth[c] * div) * self.cs) * -0.5) * self.ts))
        self.surface = [f(self.ground[c] + self.depth[c]) for c in range(self.cells)]
        k = f(f(self.grav * self.cs) * self.ts)
        for i in range(2, nz - 1):
            for j in range(1, nx - 1):
                c = A(i, j)
                v[c] = f(v[c] + f(f(self.surface[c] - self.surface[c - nx]) * k))
        for i in range(1, nz - 1):
            for j in range(2, nx - 1):
                c = A(i, j)
                u[c] = f(u[c] + f(f(self.surface[c] - self.surface[c - 1]) * k))
        if nx >= 2:
            for i in range(nz):
                for j in (1, nx - 2):
                    self.depth[A(i, j)] = f(self.ref - self.ground[A(i, j)])
        if nz >= 2:
            for j in range(nx):
                for i in (1, nz - 2):
                    self.depth[A(i, j)] = f(self.ref - self.ground[A(i, j)])
        for i, j in inner:
            c = A(i, j)
            self.out[c] = [u[c], 0.0, v[c]] if self.depth[c] > self.ground[c] else [0.0, 0.0, 0.0]

    def step(self):
        self.steps += 1
        if self.shallow:
            self.shallow_generators()
            self.shallow_step()
        else:
            self.generators(self.C)
            if self.cells:
                self.membrane()

    def move(self, dt):
        dt = f(dt)
        if fin(dt):
            self.acc = f(self.acc + dt)
        good = posfin(self.interval)
        if good and not self.acc > self.interval:
            return
        if not good:
            if not self.acc > 0:
                return
            self.acc = 0.0
            self.step()
            return
        n = 0
        while True:
            if n == 8:
                self.acc = 0.0
                break
            self.acc = f(self.acc - self.interval) if self.recov else 0.0
            self.step()
            n += 1
            if not self.acc > self.interval:
                break

def fl(x):
    if x != x:
        return 'NAN'
    r = repr(float(x))
    if 'inf' in r:
        return ('-' if x < 0 else '') + 'INFINITY'
    return r + 'f'

def vec(v):
    return '{' + ', '.join(fl(x) for x in v) + '}'

rng = random.Random(20261221)
STATE = [0x2545F491, 0x9E3779B9, 0x7F4A7C15, 0xF39CC060]

def random_case(k, shallow):
    sc = 10.0 ** rng.uniform(-3, 3)
    nx = rng.choice([0, 1, 2, 3, 4, 5, 7, 9, 12])
    nz = rng.choice([1, 2, 3, 4, 6, 8, 11])
    gens = []
    for gi in range(4):
        t = rng.choice([0, 0, 1, 1, 2])
        gens.append(dict(on=rng.random() < 0.8, type=t, force=rng.uniform(0.1, 20), ratio=rng.uniform(0, 1),
                         bias=rng.uniform(-0.3, 0.3), coef=rng.uniform(3.5, 4.0), time=rng.choice([0, 1, 2, 3, 5]),
                         n=[rng.uniform(-1.5, 1.5) for _ in range(3)], d=rng.uniform(-nx, nx) * sc,
                         c=[rng.uniform(-nx, nx) * sc, rng.uniform(-2, 2) * sc, rng.uniform(-nz, nz) * sc],
                         r=rng.uniform(0, max(nx, nz)) * sc))
    return dict(name='random %d%s' % (k, ' shallow' if shallow else ''), shallow=shallow, nx=nx, nz=nz,
                pitch=sc * rng.uniform(0.5, 2), base=[rng.uniform(-5, 5) * sc, rng.uniform(-5, 5) * sc,
                                                       rng.uniform(-5, 5) * sc],
                scale=rng.choice([1.0, 1.0, 0.5, 2.0]), interval=rng.choice([2.0, 1.0, 0.5, 0.0, 3.5]),
                recov=rng.random() < 0.5, dt=rng.choice([1.0, 3.0, 0.7, 7.0, 0.0]), gens=gens)

cases = [
    dict(name='defaults, one step a frame', shallow=False, nx=40, nz=40, pitch=10.0, base=[0, 0, 0], scale=1.0,
         interval=2.0, recov=False, dt=3.0, gens=DEFAULT_GENS, frames=60),
    dict(name='defaults, caught up', shallow=False, nx=40, nz=40, pitch=10.0, base=[35.0, 2.0, -12.5], scale=2.0,
         interval=2.0, recov=True, dt=7.0, gens=DEFAULT_GENS, frames=20),
    dict(name='shallow defaults', shallow=True, nx=40, nz=40, pitch=10.0, base=[0, 0, 0], scale=1.0,
         interval=2.0, recov=False, dt=3.0, gens=DEFAULT_GENS, frames=20),
]
for k in range(8):
    c = random_case(k, False)
    c['frames'] = 60
    cases.append(c)
for k in range(5):
    c = random_case(k, True)
    c['frames'] = 20
    cases.append(c)

print('// Written by golden_wind.py; do not edit.')
print('struct WindGen { bool on; unsigned type; float force, ratio, bias, coef; unsigned time; float n[3], d, c[3], r; };')
print('struct WindGenAfter { float val, cur; unsigned count; };')
print('struct WindSample { float p[3]; float w[3]; };')
print('struct WindCell { unsigned index; float v[3]; float depth, u, vz; };')
print('struct WindCase { const char* name; bool shallow; unsigned nx, nz; float pitch, base[3], scale, interval; '
      'bool recov; float dt; unsigned frames; unsigned state[4]; WindGen gens[4]; unsigned steps; float acc; '
      'WindGenAfter after[4]; unsigned cellCount; const WindCell* cells; unsigned sampleCount; const WindSample* samples; };')
body = []
for ci, c in enumerate(cases):
    x = Xorshift(STATE)
    F = Field(c, x)
    for _ in range(c['frames']):
        F.move(c['dt'])
    cells = []
    stride = 1 if F.cells <= 200 else 37
    for i in range(0, F.cells, stride):
        val = F.out[i] if F.shallow else F.P[i]
        if F.shallow:
            cells.append((i, val, F.depth[i], F.u[i], F.v[i]))
        else:
            cells.append((i, val, 0.0, 0.0, 0.0))
    samples = []
    for i in range(0, F.cells, max(1, F.cells // 12)):
        cc = F.centre(i)
        samples.append([v * F.scale for v in cc])
    sp = F.scale
    samples.append([F.maxx * sp, F.base[1] * sp, F.base[2] * sp])        # on the upper X edge
    samples.append([F.minx * sp, F.base[1] * sp, F.minz * sp])            # the lower corner
    samples.append([F.base[0] * sp, (F.base[1] + 100001.0) * sp, F.base[2] * sp])
    samples.append([F.base[0] * sp, F.base[1] * sp, (F.maxz + F.pitch) * sp])
    for _ in range(4):
        samples.append([(F.base[0] + rng.uniform(-0.6, 0.6) * F.pitch * max(F.nx, 1)) * sp, F.base[1] * sp,
                        (F.base[2] + rng.uniform(-0.6, 0.6) * F.pitch * max(F.nz, 1)) * sp])
    samples = [[f(v) for v in s] for s in samples]
    print('static const WindCell kWindCells%d[] = {' % ci)
    for i, v, d, u, vz in cells:
        print('    {%d, %s, %s, %s, %s},' % (i, vec(v), fl(d), fl(u), fl(vz)))
    if not cells:
        print('    {0, {0, 0, 0}, 0, 0, 0},')
    print('};')
    print('static const WindSample kWindSamples%d[] = {' % ci)
    for s in samples:
        print('    {%s, %s},' % (vec(s), vec(F.wind(s))))
    print('};')
    gens = ', '.join('{%s, %du, %s, %s, %s, %s, %du, %s, %s, %s, %s}' % (
        'true' if g['on'] else 'false', g['type'], fl(g['force']), fl(g['ratio']), fl(g['bias']), fl(g['coef']),
        g['time'], vec(g['n']), fl(g['d']), vec(g['c']), fl(g['r'])) for g in c['gens'])
    after = ', '.join('{%s, %s, %du}' % (fl(g['val']), fl(g['cur']), g['count']) for g in F.gens)
    body.append('    {"%s", %s, %du, %du, %s, %s, %s, %s, %s, %s, %du, {0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu}, {%s}, %du, %s, '
                '{%s}, %du, kWindCells%d, %du, kWindSamples%d},' % (
                    c['name'], 'true' if c['shallow'] else 'false', c['nx'], c['nz'], fl(f(c['pitch'])),
                    vec([f(v) for v in c['base']]), fl(f(c['scale'])), fl(f(c['interval'])),
                    'true' if c['recov'] else 'false', fl(f(c['dt'])), c['frames'], *STATE, gens, F.steps, fl(F.acc),
                    after, len(cells), ci, len(samples), ci))
print('static const WindCase kWindCases[] = {')
print('\n'.join(body))
print('};')
