#!/usr/bin/env python3
"""Golden values of the water and sand patches, written from their
description alone (not from the code):

- grid: X x Z cells, (X+1)(Z+1) vertices, vertex (i, j) at k = i (Z+1) + j;
  heights are signed 16-bit sixteenths; the mask is 1 on the outer ring;
- a disturbance (x, z, s) touches every inner unmasked vertex at
  px = i (width / X) - width / 2, pz = j (depth / Z) - depth / 2 with
  d = sqrt((pz - z)^2 + (px - x)^2) below the radius:
  water (radius R = lambda amp) adds trunc(-cos(2 pi d / R) (R - d) / R s amp 16),
  sand (radius R / 4) adds trunc(cos(2 pi d / R) (R - d) / R s amp 16);
- ripple: C = A on the mask, else trunc(((sum of B's four neighbours) >> 1
  - A) coef); roles then older <- newest, newest <- next, next <- older;
- sand: lim = trunc(fall 16), rate = trunc(coef 16); every inner unmasked
  O[k] = N[k] + sum over neighbours of (dh rate) >> 6 where |dh| passes lim;
  roles then next <- older, older <- newest, newest <- older;
- a step runs once the time accumulated reaches the cycle; the list empties;
- vertex job in single precision: x from -width/2 by width/X per row, z
  from -depth/2 by depth/Z per vertex, y = h / 16, grey ((h >> 4) + 128)
  mod 256, s = i 0.999/X (+ strain D(h[k-W], h[k+W]) / 16 inside),
  t = j 0.999/Z (+ strain D(h[k-1], h[k+1]) / 16 inside), word
  trunc(s 32768) << 16 | trunc(t 32768) & 0xFFFF; then + position.
Values are truncated to integers (beyond 32 bits they stop there, not a
number gives 0) and wrapped to 16 bits wherever they are stored.
Prints simwater_golden.inc."""
import math
import random
import struct

TWO_PI = 6.283185307179586


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def wrap16(v):
    if not math.isfinite(v):
        return 0
    v = math.trunc(v)
    v = max(-2147483648, min(2147483647, v))
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def add16(a, b):
    v = (a + b) & 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


class Grid:
    def __init__(self, X, Z, w, d, amp, lam, coef):
        self.X, self.Z, self.w, self.d = X, Z, f32(w), f32(d)
        self.amp, self.lam, self.coef = f32(amp), f32(lam), f32(coef)
        self.W = Z + 1
        self.n = (X + 1) * (Z + 1)
        self.mask = [1 if (i in (0, X) or j in (0, Z)) else 0 for i in range(X + 1) for j in range(Z + 1)]

    def disturb(self, B, recs, sand):
        R = self.lam * self.amp
        radius = R / 4.0 if sand else R
        sign = 1.0 if sand else -1.0
        for (x, z, s) in recs[:64]:
            x, z, s = f32(x), f32(z), f32(s)
            for i in range(1, self.X):
                px = i * (self.w / self.X) - self.w * 0.5
                for j in range(1, self.Z):
                    k = i * self.W + j
                    if self.mask[k]:
                        continue
                    pz = j * (self.d / self.Z) - self.d * 0.5
                    dd = math.sqrt((pz - z) * (pz - z) + (px - x) * (px - x))
                    if not dd < radius:
                        continue
                    v = sign * math.cos(TWO_PI * dd / R) * ((R - dd) / R) * s * self.amp * 16.0
                    B[k] = add16(B[k], wrap16(v))

    def ripple(self, A, B, recs):
        self.disturb(B, recs, False)
        C = [0] * self.n
        nx, W = self.X + 1, self.W
        for i in range(nx):
            for j in range(W):
                k = i * W + j
                if self.mask[k] == 1:
                    C[k] = A[k]
                    continue
                a = A[k]
                S = (B[k - 1] if j > 0 else a) + (B[k + 1] if j + 1 < W else a) + \
                    (B[k - W] if i > 0 else a) + (B[k + W] if i + 1 < nx else a)
                C[k] = wrap16(((S >> 1) - a) * self.coef)
        return C

    def sand(self, O, N, recs, fall):
        self.disturb(N, recs, True)
        lim = wrap16(f32(fall) * 16.0)
        rate = wrap16(self.coef * 16.0)
        W = self.W
        for i in range(1, self.X):
            for j in range(1, self.Z):
                k = i * W + j
                if self.mask[k]:
                    continue
                o = N[k]
                for n in (k - 1, k + 1, k - W, k + W):
                    dh = N[n] - N[k]
                    if dh < -lim or dh > lim:
                        o = add16(o, (dh * rate) >> 6)
                O[k] = o


def gridhash(h):
    return sum((k + 1) * (v & 0xFFFF) for k, v in enumerate(h)) & 0xFFFFFFFF


def run_water(g, plan, steps):
    grids = [[0] * g.n for _ in range(3)]
    older, newest, nxt = 0, 1, 2
    hashes = []
    for s in range(steps):
        recs = plan.get(s, [])
        grids[nxt] = g.ripple(grids[older], grids[newest], recs)
        older, newest, nxt = newest, nxt, older
        hashes.append(gridhash(grids[newest]))
    return hashes, grids[newest]


def run_sand(g, plan, steps, fall):
    grids = [[0] * g.n for _ in range(3)]
    older, newest, nxt = 0, 1, 2
    hashes = []
    for s in range(steps):
        recs = plan.get(s, [])
        g.sand(grids[older], grids[nxt], recs, fall)
        older, newest, nxt = newest, older, older
        hashes.append(gridhash(grids[nxt]))
    return hashes, grids[nxt]


def vertices(X, Z, w, d, strain, H, pos):
    w, d, strain = f32(w), f32(d), f32(strain)
    nx, W = X + 1, Z + 1
    cx, cz = f32(w / X), f32(d / Z)
    ds, dt = f32(f32(0.999) / X), f32(f32(0.999) / Z)
    out = []
    x = f32(-w / 2.0)
    for i in range(nx):
        z = f32(-d / 2.0)
        for j in range(W):
            k = i * W + j
            y = f32(H[k] / 16.0)
            g = ((H[k] >> 4) + 128) % 256
            s = f32(i * ds)
            t = f32(j * dt)
            if 0 < i < nx - 1:
                s = f32(s + f32(f32(strain * wrap16(H[k - W] - H[k + W])) / 16.0))
            if 0 < j < W - 1:
                t = f32(t + f32(f32(strain * wrap16(H[k - 1] - H[k + 1])) / 16.0))
            ws, wt = wrap32(f32(s * 32768.0)), wrap32(f32(t * 32768.0))
            word = ((ws << 16) | (wt & 0xFFFF)) & 0xFFFFFFFF
            out.append((bits(f32(x + f32(pos[0]))), bits(f32(y + f32(pos[1]))), bits(f32(z + f32(pos[2]))),
                        0xFF000000 + g * 0x010101, word))
            z = f32(z + cz)
        x = f32(x + cx)
    return out


def wrap32(v):
    if not math.isfinite(v):
        return 0
    return max(-2147483648, min(2147483647, math.trunc(v))) & 0xFFFFFFFF


def fmt(v):
    r = repr(float(v))
    if 'e' not in r and '.' not in r:
        r += '.0'
    return r + 'f'


def main():
    rnd = random.Random(109)
    out = ['// Written by golden_simwater.py; do not edit.', '']
    # Water: the default patch with one centred disturbance, then seeded cases.
    out.append('struct SimWaterCase { uint32_t x, z; float w, d, amp, lam, coef; uint32_t recNum; '
               'float rec[6][4]; uint32_t hash[10]; uint32_t gridNum; const int16_t* grid; };')
    cases = [(64, 64, 2048.0, 2048.0, 10.0, 12.0, 0.998, {0: [(0.0, 0.0, 1.0)]})]
    for X, Z in [(1, 1), (2, 2), (2, 5), (3, 7), (8, 8), (13, 5), (16, 31), (31, 16)]:
        w = 10 ** rnd.uniform(-3, 3)
        d = w * 10 ** rnd.uniform(-0.5, 0.5)
        amp = 10 ** rnd.uniform(-1, 1)
        lam = max(w, d) * 10 ** rnd.uniform(-0.7, 0.2) / amp
        coef = rnd.choice([rnd.uniform(0.9, 1.0), rnd.uniform(0.9, 1.0), 10 ** rnd.uniform(-2, 0.3)])
        recs0 = [(rnd.uniform(-w / 2, w / 2), rnd.uniform(-d / 2, d / 2),
                  rnd.choice([-1, 1]) * 10 ** rnd.uniform(0, 3)) for _ in range(rnd.randint(0, 4))]
        recs4 = [(rnd.uniform(-w / 2, w / 2), rnd.uniform(-d / 2, d / 2), 10 ** rnd.uniform(-1, 1))]
        cases.append((X, Z, w, d, amp, lam, coef, {0: recs0, 4: recs4}))
    grids = []
    rows = []
    for n, (X, Z, w, d, amp, lam, coef, plan) in enumerate(cases):
        g = Grid(X, Z, w, d, amp, lam, coef)
        hashes, last = run_water(g, plan, 10)
        recs = [(0, r[0], r[1], r[2]) for r in plan.get(0, [])] + [(4, r[0], r[1], r[2]) for r in plan.get(4, [])]
        keep = g.n <= 1200
        if keep:
            grids.append('const int16_t kSimWaterGrid%d[] = {%s};' % (n, ', '.join(str(v) for v in last)))
        recText = ', '.join('{%d.0f, %s, %s, %s}' % (r[0], fmt(f32(r[1])), fmt(f32(r[2])), fmt(f32(r[3])))
                            for r in recs) or '{0.0f, 0.0f, 0.0f, 0.0f}'
        rows.append('    {%d, %d, %s, %s, %s, %s, %s, %d, {%s}, {%s}, %d, %s},' % (
            X, Z, fmt(f32(w)), fmt(f32(d)), fmt(f32(amp)), fmt(f32(lam)), fmt(f32(coef)), len(recs), recText,
            ', '.join('0x%08Xu' % h for h in hashes), g.n if keep else 0,
            'kSimWaterGrid%d' % n if keep else 'nullptr'))
        if n == 0:
            first = Grid(X, Z, w, d, amp, lam, coef)
            B = [0] * first.n
            first.disturb(B, plan[0], False)
            out.append('constexpr int16_t kSimWaterCentreDent = %d;' % B[32 * 65 + 32])
    out += grids
    out.append('const SimWaterCase kSimWater[] = {')
    out += rows
    out.append('};')
    out.append('')
    # Sand: a raised mound slumping, and seeded cases.
    out.append('struct SimSandCase { uint32_t x, z; float w, d, amp, lam, coef, fall; uint32_t recNum; '
               'float rec[6][4]; uint32_t hash[10]; uint32_t gridNum; const int16_t* grid; };')
    sand = [(64, 64, 2048.0, 2048.0, 16.0, 12.0, 0.8, 16.0, {0: [(0.0, 0.0, 3.0)]})]
    for X, Z in [(1, 1), (2, 3), (4, 4), (9, 6), (12, 12), (20, 7)]:
        w = 10 ** rnd.uniform(-3, 3)
        d = w * 10 ** rnd.uniform(-0.5, 0.5)
        amp = 10 ** rnd.uniform(-1, 1.3)
        lam = max(w, d) * 10 ** rnd.uniform(0, 0.8) / amp
        coef = 10 ** rnd.uniform(-1, 0.5)
        fall = 10 ** rnd.uniform(-1, 2)
        recs0 = [(rnd.uniform(-w / 4, w / 4), rnd.uniform(-d / 4, d / 4), 10 ** rnd.uniform(-2, 2))
                 for _ in range(rnd.randint(1, 3))]
        recs4 = [(rnd.uniform(-w / 2, w / 2), rnd.uniform(-d / 2, d / 2), 10 ** rnd.uniform(-1, 1))]
        sand.append((X, Z, w, d, amp, lam, coef, fall, {0: recs0, 4: recs4}))
    grids, rows = [], []
    for n, (X, Z, w, d, amp, lam, coef, fall, plan) in enumerate(sand):
        g = Grid(X, Z, w, d, amp, lam, coef)
        hashes, last = run_sand(g, plan, 10, fall)
        recs = [(0, r[0], r[1], r[2]) for r in plan.get(0, [])] + [(4, r[0], r[1], r[2]) for r in plan.get(4, [])]
        keep = g.n <= 1200
        if keep:
            grids.append('const int16_t kSimSandGrid%d[] = {%s};' % (n, ', '.join(str(v) for v in last)))
        recText = ', '.join('{%d.0f, %s, %s, %s}' % (r[0], fmt(f32(r[1])), fmt(f32(r[2])), fmt(f32(r[3])))
                            for r in recs)
        rows.append('    {%d, %d, %s, %s, %s, %s, %s, %s, %d, {%s}, {%s}, %d, %s},' % (
            X, Z, fmt(f32(w)), fmt(f32(d)), fmt(f32(amp)), fmt(f32(lam)), fmt(f32(coef)), fmt(f32(fall)), len(recs),
            recText, ', '.join('0x%08Xu' % h for h in hashes), g.n if keep else 0,
            'kSimSandGrid%d' % n if keep else 'nullptr'))
    out += grids
    out.append('const SimSandCase kSimSand[] = {')
    out += rows
    out.append('};')
    out.append('')
    # The vertex job on seeded heights (full 16-bit range) and strains.
    out.append('struct SimVertexCase { uint32_t x, z; float w, d, strain, pos[3]; const int16_t* height; '
               'const uint32_t* vertex; };')
    vrows, vdata = [], []
    vcases = [(2, 2, 2048.0, 2048.0, 0.0, (0.0, 0.0, 0.0), 'flat'),
              (3, 3, 30.0, 30.0, 0.0009765625, (10.0, 0.0, 0.0), 'edges')]
    for X, Z in [(1, 4), (5, 3), (7, 7), (12, 9)]:
        w = 10 ** rnd.uniform(-3, 3)
        d = w * 10 ** rnd.uniform(-0.5, 0.5)
        strain = rnd.choice([-1, 1]) * 10 ** rnd.uniform(-4, -0.5)
        pos = tuple(rnd.uniform(-1, 1) * 10 ** rnd.uniform(-3, 3) for _ in range(3))
        vcases.append((X, Z, w, d, strain, pos, 'random'))
    for n, (X, Z, w, d, strain, pos, kind) in enumerate(vcases):
        nv = (X + 1) * (Z + 1)
        if kind == 'flat':
            H = [0] * nv
        elif kind == 'edges':
            H = [-16, 2048, 2047, -32768, 32767, 300, -300, 15, -1, 0, 1, 4000, -4000, 100, 16, -17][:nv]
        else:
            H = [rnd.choice([rnd.randint(-32768, 32767), rnd.randint(-400, 400)]) for _ in range(nv)]
        V = vertices(X, Z, w, d, strain, H, pos)
        vdata.append('const int16_t kSimVertexHeight%d[] = {%s};' % (n, ', '.join(str(v) for v in H)))
        vdata.append('const uint32_t kSimVertexOut%d[] = {%s};' % (
            n, ', '.join('0x%08Xu' % v for vert in V for v in vert)))
        vrows.append('    {%d, %d, %s, %s, %s, {%s}, kSimVertexHeight%d, kSimVertexOut%d},' % (
            X, Z, fmt(f32(w)), fmt(f32(d)), fmt(f32(strain)), ', '.join(fmt(f32(p)) for p in pos), n, n))
    out += vdata
    out.append('const SimVertexCase kSimVertex[] = {')
    out += vrows
    out.append('};')
    print('\n'.join(out))


if __name__ == '__main__':
    main()
