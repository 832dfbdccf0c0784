#!/usr/bin/env python3
"""Golden results of the station's game decision, written from the design's
text of the decision and of the random generator, independently of the
program. Writes payout_golden.inc.

Forced mode is fixed by the design's own tables, so whole games are
compared; normal mode is compared up to the kind draw (the weight factor,
the pools and the drawn kind)."""
import struct

M = 0xFFFFFFFF

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

class Rng:
    def __init__(self, seed):
        self.x, self.y, self.z, self.w = 123456789, 362436069, 521288629, 88675123
        s = (seed ^ 0x00AC9365) & M
        for _ in range(100):
            s ^= 0x65AC9365 >> (s & 3)
            s = (s ^ ((s ^ (s >> 1)) >> 3) ^ (((s ^ ((s << 1) & M)) << 3) & M)) & M
            self._push((s ^ ((s << 15) & M)) & M)

    def _push(self, t):
        w = self.w
        self.x, self.y, self.z = self.y, self.z, w
        self.w = (w ^ t ^ ((t ^ (w >> 17)) >> 4)) & M

    def next(self):
        self._push((self.x ^ ((self.x << 15) & M)) & M)
        return self.w

def pick(weights, r):
    s = 0
    for i, w in enumerate(weights):
        s += w
        if s > r:
            return i
    return len(weights)

# ---- tables as the design gives them ----
KIND = [
    [24700, 0, 0, 0, 1340, 5200, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    [17500, 3400, 0, 100, 1600, 2000, 6000, 1000, 0, 40, 30, 30, 30, 700, 10],
    [14900, 3200, 400, 1200, 2000, 2000, 8000, 2000, 1000, 70, 60, 60, 50, 1300, 10],
    [14300, 3000, 400, 1300, 2280, 0, 2900, 12300, 5000, 100, 100, 100, 0, 1430, 40],
    [14300, 3000, 400, 1300, 2700, 0, 4300, 15000, 10000, 100, 100, 100, 100, 1700, 70],
    [6300, 2000, 0, 2800, 6000, 0, 0, 0, 0, 0, 40000, 30000, 11400, 1500, 0],
    [7000, 2000, 0, 2800, 8000, 0, 0, 0, 0, 0, 38500, 29000, 11000, 1700, 0],
    [9200, 1000, 0, 3000, 9600, 0, 0, 0, 0, 0, 27500, 38000, 10000, 1700, 0],
    [9700, 1000, 0, 3200, 10000, 0, 0, 0, 0, 0, 8000, 46400, 20000, 1700, 0],
    [9300, 1100, 0, 3200, 10000, 0, 0, 0, 0, 0, 7200, 23500, 44000, 1700, 0]]
SYM = {6: [0, 40000, 35000, 25000] + [0] * 9}
for k in (7, 8, 9, 10):
    SYM[k] = [0, 100000] + [0] * 11
K3 = {6: [25000, 25000, 25000, 25000, 0, 0, 0, 0, 0, 0], 7: [25000, 25000, 20000, 20000, 0, 0, 10000, 0, 0, 0]}
for k in (8, 9, 10):
    K3[k] = [30000, 30000, 15000, 15000, 0, 0, 0, 0, 10000, 0]
K4 = {k: [0, 0, 10000, 10000, 10000, 0, 0, 0, 0, 0, 0, 0, 0, 70000] for k in range(6, 11)}
K14 = [35000, 65000]
BET = [(0.012, 0.15, 0.044), (0.012, 0.106, 0.031), (0.012, 0.09, 0.026), (0.012, 0.078, 0.023), (0.012, 0.075, 0.022)]
CENTRE = [[0.002, 0.005, 0.007, 0.01, 0.012, 0.012], [0, 0.003, 0.006, 0.009, 0.012, 0.015],
          [0, 0.003, 0.006, 0.008, 0.011, 0.014], [0, 0.002, 0.005, 0.007, 0.01, 0.012],
          [0, 0.002, 0.005, 0.007, 0.009, 0.011]]
RATE = [0.56, 0.57, 0.58, 0.59, 0.6, 0.61, 0.62, 0.63, 0.65, 0.66, 0.67, 0.68, 0.69, 0.7, 0.71, 0.72, 0.73, 0.74,
        0.76, 0.77, 0.78, 0.79, 0.81, 0.82, 0.83, 0.84, 0.85, 0.86, 0.88, 0.89, 0.9, 0.91, 0.92, 0.93, 0.95, 0.96,
        0.97, 0.99, 1, 1.02, 1.03, 1.04, 1.06, 1.07, 1.09, 1.1, 1.11, 1.12, 1.13, 1.14, 1.16, 1.18, 1.19, 1.21,
        1.22, 1.23, 1.25, 1.26, 1.28, 1.29, 1.3, 1.32, 1.33, 1.35, 1.36, 1.37, 1.39, 1.4, 1.42, 1.43, 1.45, 1.47,
        1.48, 1.5, 1.51, 1.52, 1.54, 1.55, 1.57, 1.58, 1.6, 1.62, 1.63, 1.65, 1.66, 1.68, 1.7, 1.71, 1.73, 1.74,
        1.76]
LENGTH = [300, 500, 750, 1000]
STRENGTH = [0.05, 0.10, 0.15, 0.20]
CAPS = [1000, 2000, 3000, 4000, 9999]
REFUND1 = [2.933207, 5.866413, 8.79962, 15.749619, 49.606079, 2.0, 4.0, 6.0, 8.0, 1.0, 3.0, 5.0, 9.0, 54.160324,
           114.194, 0.0]

def forced_sequence(seed, bet, forced_left, games):
    rng = Rng(seed)
    draw = lambda row: pick(row, rng.next() % 100000)
    jp0 = f32(300.0)
    overflow = f32(0.0)
    g = dict(kind=15, a=1, b=1, c=1, s3=0, s4=0, s14=0, pres=0, pv=0, hold=0, played=0, counted=0,
             left=forced_left, hl=0)
    out = []
    for _ in range(games):
        k = bet + 5
        jp0 = f32(jp0 + f32(f32(bet) * f32(BET[bet - 1][0])))
        if jp0 >= CAPS[1]:
            overflow = f32(overflow + f32(jp0 - CAPS[1]))
            jp0 = f32(CAPS[1])
        kind = draw(KIND[k - 1])            # F = 1: the weights as they stand
        g.update(kind=kind, a=1, b=1, c=1, s3=0, s4=0, s14=0)
        if kind <= 2:
            g['a'] = draw(SYM[k])
            if kind >= 1:
                g['b'] = draw(SYM[k])
            if kind == 2:
                g['c'] = draw(SYM[k])
        elif kind == 3:
            g['s3'] = draw(K3[k])
        elif kind == 4:
            g['s4'] = draw(K4[k])
        elif kind == 14:
            g['s14'] = draw(K14)
        g['pres'] = kind + 11
        g['pv'] = draw([100000] + [0] * 32)      # forced rows
        g['hold'] = draw([100000] + [0] * 36)
        # hold count of index 0 is 0
        g['played'] += 1
        g['left'] -= 1
        if g['played'] > 1:
            g['counted'] += 1
        flag = None
        if g['left'] == 0:
            flag = 0
        elif g['left'] % 5 == 0:
            flag = 1
        if flag is not None:
            i = draw([35000, 30000, 25000, 10000])
            g['kind'] = i + (9 if flag else 5)
            g['pres'] = g['kind'] + 11
            g['pv'] = draw([100000] + [0] * 32)
        if 9 <= g['kind'] <= 12 and g['left'] == 0:
            raise SystemExit('a forced run would restart: pick another seed')
        out.append([g[n] for n in ('kind', 'a', 'b', 'c', 's3', 's4', 's14', 'pres', 'pv', 'hold', 'played',
                                    'counted', 'left', 'hl')] + [jp0, overflow])
    return out

def normal_case(c):
    rng = Rng(c['seed'])
    bet, R = c['bet'], c['rate']
    balance, reserve = f32(c['balance']), f32(c['reserve'])
    overflow, centre, jp0 = f32(c['overflow']), f32(c['centre']), f32(c['jp0'])
    steer, up = c['steer'], c['up']
    boost = c['boost']
    cboost = c['cboost']
    # 1. steering update from the rate meters
    if steer == 0:
        d = int(c['meter_in'] * R * 0.01 - c['meter_out'])
        if d < -500:
            if balance > 0:
                balance = f32(0.0)
            up, steer = 0, 5000
        elif d > 300:
            if balance < 0:
                balance = f32(0.0)
            up, steer = 1, 3000
    # 2.
    if overflow > 250.0:
        overflow = f32(overflow - 50.0)
        balance = f32(balance + 50.0)
    # 4.
    term = 0.0
    if steer != 0:
        if steer > bet:
            steer -= bet
        else:
            steer, up = 0, 0
        term = f32(0.1) if up == 1 else f32(-0.1)
    total = f32(term + f32(f32(R) * f32(0.01)))
    sb = 0.0
    L, S = c['wave_len'], c['wave_str']
    if boost == 0 and balance <= 0:
        sb = 0.0
    else:
        if boost == 0:
            balance = f32(balance - f32(f32(LENGTH[L]) * f32(STRENGTH[S])))
            boost = LENGTH[L]
        boost = max(boost - bet, 0)
        sb = f32(STRENGTH[S])
    total = f32(total + sb)
    cb = 0.0
    if cboost != 0:
        cboost = max(cboost - bet, 0)
        cb = f32(STRENGTH[c['morning_str']])
    total = f32(total + cb)
    P = int(f32(total * f32(100.0)))
    P = min(max(P, 60), 150)
    F = f32(RATE[P - 60])
    # 5.
    j, t, o = (f32(v) for v in BET[bet - 1])
    jp0 = f32(jp0 + f32(f32(bet) * j))
    if jp0 >= CAPS[1]:
        overflow = f32(overflow + f32(jp0 - CAPS[1]))
        jp0 = f32(CAPS[1])
    F = f32(F - j)
    reserve = f32(reserve + f32(f32(bet) * t))
    F = f32(F - t)
    if reserve >= 130.0:
        balance = f32(balance + f32(reserve - f32(130.0)))
        reserve = f32(130.0)
    overflow = f32(overflow + f32(f32(bet) * o))
    F = f32(F - o)
    cs = f32(CENTRE[bet - 1][c['level']])
    F = f32(F - cs)
    centre = f32(centre + f32(f32(bet) * cs))
    if centre >= 1000.0:
        overflow = f32(overflow + f32(centre - f32(1000.0)))
        centre = f32(1000.0)
    # 6.
    scaled = [int(w * F) for w in KIND[bet - 1]]
    kind = pick(scaled, rng.next() % 100000)
    # 7.
    if kind == 15 and balance >= 100.0:
        balance = f32(balance - f32(120.0))
        kind = 11
    return [P, kind, steer, up, boost, cboost, F, balance, reserve, overflow, centre, jp0]

NORMAL = [
    dict(seed=1, bet=3, rate=100, balance=0, reserve=100, overflow=0, centre=500, jp0=300, steer=0, up=0,
         boost=0, cboost=0, meter_in=0, meter_out=0, wave_len=0, wave_str=1, morning_str=0, level=1),
    dict(seed=77, bet=1, rate=84, balance=-40, reserve=129.9, overflow=260, centre=999.99, jp0=1999.99, steer=0,
         up=0, boost=0, cboost=0, meter_in=10000, meter_out=9000, wave_len=1, wave_str=2, morning_str=0, level=5),
    dict(seed=4242, bet=5, rate=90, balance=150, reserve=20, overflow=10, centre=10, jp0=0, steer=3, up=1,
         boost=0, cboost=40, meter_in=0, meter_out=0, wave_len=3, wave_str=3, morning_str=2, level=0),
    dict(seed=99, bet=2, rate=60, balance=100, reserve=0, overflow=0, centre=0, jp0=0, steer=0, up=0,
         boost=0, cboost=0, meter_in=1000, meter_out=2000, wave_len=2, wave_str=0, morning_str=1, level=3),
    dict(seed=31337, bet=4, rate=150, balance=5, reserve=50, overflow=100, centre=300, jp0=100, steer=100, up=0,
         boost=7, cboost=3, meter_in=0, meter_out=0, wave_len=0, wave_str=0, morning_str=3, level=4),
]
for n in range(40):
    NORMAL.append(dict(seed=1000 + n, bet=1 + n % 5, rate=84 + n % 20, balance=120 if n % 7 == 0 else 0,
                       reserve=100, overflow=0, centre=500, jp0=300, steer=0, up=0, boost=0, cboost=0,
                       meter_in=0, meter_out=0, wave_len=0, wave_str=1, morning_str=0, level=1))

def fmt(v):
    return repr(float(v)) + 'f' if isinstance(v, float) else str(v)

lines = ['// Written by payout_golden.py; do not edit.', '']
lines.append('constexpr GoldenForced kGoldenForced[] = {')
for row in forced_sequence(2027, 3, 12, 12):
    lines.append('    {{' + ', '.join(str(v) for v in row[:14]) + '}, ' + fmt(row[14]) + ', ' + fmt(row[15]) + '},')
lines.append('};')
lines.append('')
lines.append('constexpr GoldenNormal kGoldenNormal[] = {')
for c in NORMAL:
    ins = [c[k] for k in ('seed', 'bet', 'rate', 'steer', 'up', 'boost', 'cboost', 'meter_in', 'meter_out',
                          'wave_len', 'wave_str', 'morning_str', 'level')]
    fins = [f32(c[k]) for k in ('balance', 'reserve', 'overflow', 'centre', 'jp0')]
    out = normal_case(c)
    lines.append('    {{' + ', '.join(str(v) for v in ins) + '}, {' + ', '.join(fmt(v) for v in fins) + '}, {' +
                 ', '.join(str(v) for v in out[:6]) + '}, {' + ', '.join(fmt(float(v)) for v in out[6:]) + '}},')
lines.append('};')
open(__file__.replace('.py', '.inc'), 'w').write('\n'.join(lines) + '\n')
