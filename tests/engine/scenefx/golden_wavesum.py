#!/usr/bin/env python3
# Golden heights, greys and texture words of the wave-sum water after a few
# steps, in float32 and int16 arithmetic emulated with struct. Writes
# wavesum_golden.inc beside this script.
import math, os, struct, random

def f(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v

def sat16(v):
    return max(-32768, min(32767, v))

def trunc(x):
    return int(math.trunc(x))

def sine_table(amp):
    out = []
    for i in range(4096):
        a = f(f(i) * f(0.0015339808))
        out.append(sat16(trunc(math.sin(a) * amp * 16.0)))
    return out

def idx(t):
    return int(math.fmod(round(t), 4096)) % 4096  # round(): nearest even

class Wave:
    def __init__(s, kind, x, z, amp, perid, lamda, timemul, theta=0.0):
        s.kind, s.x, s.z = kind, x, z
        s.amp, s.perid, s.lamda, s.timemul = f(amp), f(perid), f(lamda), f(timemul)
        s.theta = f(theta)
        s.time = f(0.0)
        s.sine = sine_table(s.amp)

    def tables(s, W, D):
        if s.kind == 'c':
            s.att, s.dist = [0.0] * (W * D), [0.0] * (W * D)
            for r in range(D):
                for c in range(W):
                    d = f(math.sqrt((s.x - c) ** 2 + (s.z - r) ** 2))
                    sq = f(math.sqrt(d))
                    s.att[r * W + c] = f(1.0 / max(1.0, sq))
                    s.dist[r * W + c] = f(d / s.lamda)
        else:
            kx = f(f(math.cos(s.theta)) / s.lamda)
            kz = f(f(math.sin(s.theta)) / s.lamda)
            s.ph = [0.0] * (W * D)
            for i in range(W):
                for j in range(D):
                    di, dj = float(i - s.x), float(j - s.z)
                    if s.kind == 'm':
                        di, dj = abs(di), abs(dj)
                    s.ph[i * D + j] = f(f(di * kx) - f(dj * kz))

    def advance(s, delta):
        if delta == 0.0:
            return
        s.time = f(s.time + f(s.timemul * f(1.0 / f(delta))))
        s.phase = f(s.time * f(1.0 / s.perid))

def defaults():
    c = [Wave('c', 4, -5, 12, 1000, 100, 3) for _ in range(4)]
    l = [Wave('l', 16, 1, 60, 37, 3, 0.75, 0.63281) for _ in range(4)]
    m = [Wave('m', 20, 23, 20, 200, 1.370312, 2.5, 2.55078) for _ in range(4)]
    m[1] = Wave('m', 12, 1, 20, 100, 1.401562, 1.5, 2.55078)
    return c, l, m

def run(xsub, counts, steps, delta, posy, waves, uv=False, strain=0.00048828125):
    W = D = xsub + 1
    N = W * D
    c, l, m = waves
    for w in c + l + m:
        w.tables(W, D)
    off = i16(trunc(f(posy) * 16.0))
    xr = f(1.0 / xsub)
    for _ in range(steps):
        h = [0] * N
        use = [min(4, max(0, n)) for n in counts]
        act = c[:use[0]] + l[:use[1]] + m[:use[2]]
        for w in act:
            w.advance(delta)
        for w in c[:use[0]]:
            for o in range(N):
                t = f(f(f(w.phase - w.dist[o]) * f(6.2831854)) * f(651.8986))
                a = i16(trunc(f(w.att[o] * 16.0)))
                h[o] = i16(h[o] + a * w.sine[idx(t)])
        for w in l[:use[1]] + m[:use[2]]:
            for o in range(N):
                t = f(f(w.phase - w.ph[o]) * f(651.8986))
                h[o] = i16(h[o] + w.sine[idx(t)])
    ys, greys, us = [], [], []
    for lrow in range(D):
        for mcol in range(W):
            o = lrow * W + mcol
            ys.append(f(i16(h[o] + off) / 16.0))
            g = max(0, min(255, trunc(h[o] * 2 / 16) + 128))
            greys.append(g)
            if uv:
                at = lambda e: h[e] if 0 <= e < N else h[o]
                du = i16(at(o - D) - at(o + D))
                dv = i16((h[o - 1] if mcol > 0 else h[o]) - (h[o + 1] if mcol + 1 < W else h[o]))
                u = f(f(mcol * xr) + f(f(f(strain) * f(du)) / 16.0))
                v = f(f(lrow * xr) + f(f(f(strain) * f(dv)) / 16.0))
                us.append((u, v))
    return h, ys, greys, us

def fhex(x):
    return '0x%08Xu' % struct.unpack('<I', struct.pack('<f', x))[0]

cases = []
# Defaults, 3 steps at delta 1.
cases.append(('Defaults', 32, (1, 1, 2), 3, 1.0, 0.0, defaults(), True))
# All three kinds at four each, a raised surface, delta 2.
cases.append(('AllTwelve', 32, (4, 4, 4), 2, 2.0, 5.5, defaults(), False))
# Seeded waves across scales, counts out of range, small grids.
rnd = random.Random(109)
for k in range(5):
    xsub = rnd.choice([3, 4, 7, 16, 33])
    waves = defaults()
    for w in waves[0] + waves[1] + waves[2]:
        scale = 10 ** rnd.uniform(-3, 3)
        w.__init__(w.kind, rnd.randint(-8, 40), rnd.randint(-8, 40), scale * rnd.uniform(0.1, 1),
                   10 ** rnd.uniform(-1, 3), 10 ** rnd.uniform(-1, 2), rnd.uniform(-3, 3), rnd.uniform(-4, 4))
    counts = (rnd.randint(-1, 5), rnd.randint(-1, 5), rnd.randint(-1, 5))
    cases.append(('Seeded%d' % k, xsub, counts, rnd.randint(1, 4), rnd.choice([0.5, 1.0, 3.0]),
                  rnd.uniform(-20, 20), waves, k % 2 == 0))

out = ['// Written by golden_wavesum.py; do not edit.']
for name, xsub, counts, steps, delta, posy, waves, uv in cases:
    # The wave settings, as the test sets them.
    c, l, m = waves
    ws = []
    for w in c + l + m:
        ws.append('{%d, %d, %s, %s, %s, %s, %s}' % (w.x, w.z, fhex(w.amp), fhex(w.perid), fhex(w.lamda),
                                                     fhex(w.timemul), fhex(w.theta)))
    h, ys, greys, us = run(xsub, counts, steps, delta, posy, waves, uv)
    out.append('static const WaveSumCase k%s = {"%s", %d, {%d, %d, %d}, %d, %s, %s, %s,' % (
        name, name, xsub, counts[0], counts[1], counts[2], steps, fhex(delta), fhex(f(posy)),
        'true' if uv else 'false'))
    out.append('    {' + ', '.join(ws) + '},')
    out.append('    {' + ', '.join(str(v) for v in h) + '},')
    out.append('    {' + ', '.join(fhex(v) for v in ys) + '},')
    out.append('    {' + ', '.join(str(v) for v in greys) + '},')
    out.append('    {' + ', '.join('%s, %s' % (fhex(a), fhex(b)) for a, b in us) + '}};')
out.append('static const WaveSumCase* const kWaveSumCases[] = {' + ', '.join('&k' + c[0] for c in cases) + '};')
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'wavesum_golden.inc'), 'w') as fh:
    fh.write('\n'.join(out) + '\n')
