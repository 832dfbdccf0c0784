#!/usr/bin/env python3
"""Golden values of the JP step panel game, from the rules as written: the
new game's wall (the row drawn against the table's running sums in single
precision, the cells filled kind by kind, 200 swaps, the opening count and
the opened cells) from given generator state words, and the worth of
finished games (the medals, the history rows, the statistics counters and
the payout pool's charge in single precision)."""
import random
import struct

M32 = 0xFFFFFFFF

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

class Gen:
    def __init__(self, x, y, z, w):
        self.x, self.y, self.z, self.w = x, y, z, w
    def next(self):
        t = (self.x ^ (self.x << 15)) & M32
        self.x, self.y, self.z = self.y, self.z, self.w
        self.w = (self.w ^ (self.w >> 21) ^ t ^ (t >> 4)) & M32
        return self.w
    def frac(self):
        return f32(self.next() / 4294967296.0)

# Table A: kinds 4, 5, 6, 7, 8, 11, 12 and the weight; 2 bosses and 2 minions.
A = """0 0 6 4 0 2 0 0.001|0 0 4 6 0 2 0 0|0 0 4 4 2 2 0 0.005|0 0 4 2 4 2 0 0.001|0 0 2 4 4 2 0 0.001|
0 0 6 2 0 4 0 0.0025|0 0 4 4 0 4 0 0.01|0 0 2 6 0 4 0 0|0 0 2 4 2 4 0 0.015|0 0 2 2 4 4 0 0.0025|
0 0 6 0 0 6 0 0.001|0 0 4 2 0 6 0 0.004|0 0 2 4 0 6 0 0.001|0 0 2 2 2 6 0 0.004|0 0 6 4 0 0 2 0.001|
0 0 4 6 0 0 2 0|0 0 4 4 2 0 2 0.005|0 0 4 2 4 0 2 0.001|0 0 2 4 4 0 2 0.001|0 0 6 2 0 0 4 0.0025|
0 0 4 4 0 0 4 0.01|0 0 2 6 0 0 4 0|0 0 2 4 2 0 4 0.015|0 0 2 2 4 0 4 0.0025|0 0 6 0 0 0 6 0.001|
0 0 4 2 0 0 6 0.004|0 0 2 4 0 0 6 0.001|0 0 2 2 2 0 6 0.004|0 0 6 2 0 2 2 0.218|0 0 4 4 0 2 2 0.08|
0 0 2 6 0 2 2 0.01|0 0 2 4 2 2 2 0.15|0 0 2 2 4 2 2 0.03|0 0 6 0 0 4 2 0.01|0 0 4 2 0 4 2 0.06|
0 0 2 4 0 4 2 0.012|0 0 2 2 2 4 2 0.08|0 0 6 0 0 2 4 0.01|0 0 4 2 0 2 4 0.06|0 0 2 4 0 2 4 0.012|
0 0 2 2 2 2 4 0.08|2 0 6 2 0 2 0 0.006|2 0 4 4 0 2 0 0.004|2 0 4 2 2 2 0 0.008|2 0 2 4 2 2 0 0.004|
0 2 6 2 0 2 0 0.006|0 2 4 4 0 2 0 0.004|0 2 4 2 2 2 0 0.01|0 2 2 4 2 2 0 0.004|2 0 6 2 0 0 2 0.006|
2 0 4 4 0 0 2 0.004|2 0 4 2 2 0 2 0.01|2 0 2 4 2 0 2 0.004|0 2 6 2 0 0 2 0.006|0 2 4 4 0 0 2 0.004|
0 2 4 2 2 0 2 0.008|0 2 2 4 2 0 2 0.004"""
# Table B: kinds 4, 5, 7, 9, 11, 12 and the weight; 2 bosses, 2 minions, 2 of kind 10.
B = """0 0 6 2 2 0 0|0 0 4 4 2 0 0|0 0 4 2 4 0 0.03|0 0 2 4 4 0 0.005|0 0 2 2 6 0 0.005|0 0 6 2 0 2 0|
0 0 4 4 0 2 0|0 0 4 2 0 4 0.03|0 0 2 4 0 4 0.005|0 0 2 2 0 6 0.005|0 0 4 2 2 2 0.2|0 0 2 4 2 2 0.052|
0 0 2 2 4 2 0.2|0 0 2 2 2 4 0.2|2 0 4 2 2 0 0.001|2 0 2 4 2 0 0|2 0 2 2 4 0 0.001|0 2 4 2 2 0 0.001|
0 2 2 4 2 0 0|0 2 2 2 4 0 0.001|2 0 4 2 0 2 0.001|2 0 2 4 0 2 0|2 0 2 2 0 4 0.001|0 2 4 2 0 2 0.001|
0 2 2 4 0 2 0|0 2 2 2 0 4 0.001|2 0 2 2 2 2 0.13|0 2 2 2 2 2 0.13"""

def table(text, kinds, fixed):
    rows = []
    for r in text.replace('\n', '').split('|'):
        v = r.split()
        counts = [0] * 13
        for k, n in fixed.items():
            counts[k] = n
        for k, n in zip(kinds, v[:-1]):
            counts[k] = int(n)
        assert sum(counts) == 16
        rows.append((counts, f32(float(v[-1]))))
    return rows

TABLES = [table(A, [4, 5, 6, 7, 8, 11, 12], {2: 2, 3: 2}), table(B, [4, 5, 7, 9, 11, 12], {2: 2, 3: 2, 10: 2})]
OPENING = [[f32(0.97), f32(0.015), f32(0.015), 0.0], [0.0, 0.0, 0.5, 0.5]]

def draw(g, mode):
    rows = TABLES[mode]
    r = g.frac()
    row, s = 0, 0.0
    for i, (_, w) in enumerate(rows):
        s = f32(s + w)
        if s >= r:
            row = i
            break
    cells = []
    for k in range(13):
        cells += [k] * rows[row][0][k]
    for _ in range(200):
        a = g.next() & 15
        b = g.next() & 15
        cells[a], cells[b] = cells[b], cells[a]
    f = g.frac()
    count, s = 0, 0.0
    for i, w in enumerate(OPENING[mode]):
        s = f32(s + w)
        if s >= f:
            count = i
            break
    chosen, kinds = [], set()
    while len(chosen) < count:
        c = g.next() & 15
        if c in chosen or cells[c] in kinds or cells[c] in (2, 3):
            continue
        chosen.append(c)
        kinds.add(cells[c])
    return row, cells, count, chosen + [-1] * (3 - len(chosen)), r

MEDALS = {6: 5, 7: 10, 8: 15, 9: 20, 10: 30}
POOL_MEDALS = [(6, 7, 8), (7, 9, 10)]

def settle(mode, c, ending):
    p = [n // 2 for n in c]
    m = sum(MEDALS[k] * p[k] for k in MEDALS)
    medal_pair = any(p[k] for k in MEDALS)
    paying = medal_pair or p[11] or p[12] or p[4] or p[5]
    cons = 0 if paying else (5, 10)[mode]
    base = (58, 66)[mode]
    hist = []
    if medal_pair:
        hist.append((base, m))
    if not paying:
        hist.append((base, cons))
    hist += [(base + 1, 0)] * p[11] + [(base + 2, 0)] * p[12] + [(base + 3, 0)] * p[4] + [(base + 4, 0)] * p[5]
    if p[2]:
        hist.append((base + 5, 0))
    if p[3]:
        hist.append((base + 6, 0))
    stats = [0] * 13
    stats[{0: 0, 1: 1, 2: 2}[ending]] = 1
    stats[3] = sum(c)
    stats[4], stats[5] = p[2], p[3]
    for i, k in enumerate(POOL_MEDALS[mode]):
        stats[6 + i] = p[k]
    stats[9], stats[10], stats[11], stats[12] = p[11], p[12], p[4], p[5]
    pm = sum(MEDALS[k] * p[k] for k in POOL_MEDALS[mode]) if paying else cons
    charge = f32(f32(24.616) * f32(p[11] & 0xFFFF))
    charge = f32(charge + f32(f32(23.368) * f32(p[12] & 0xFFFF)))
    charge = f32(charge + f32(f32(123.08) * f32(p[4] & 0xFFFF)))
    charge = f32(charge + f32(f32(116.84) * f32(p[5] & 0xFFFF)))
    charge = f32(charge + f32(pm))
    charge = f32(charge - f32((35.4, 54.2)[mode]))
    return m, cons, hist, stats, charge

def main():
    rnd = random.Random(85)
    out = ['// Written by jpstep_golden.py: state words, mode, row, cells, opening count and cells, first fraction.']
    states = [(0, 362436069, 521288629, 0xFFFFF800), (0, 1, 2, 0xFFFFF800), (123456789, 362436069, 521288629, 88675123)]
    while len(states) < 40:
        states.append(tuple(rnd.getrandbits(32) for _ in range(4)))
    above = 0
    for i, st in enumerate(states):
        mode = 1 if i < 2 else i % 2
        row, cells, count, opened, r = draw(Gen(*st), mode)
        if mode == 1 and r > sum_b:
            above += 1
        out.append('{{%su, %su, %su, %su}, %d, %d, {%s}, %d, {%s}},' % (
            st[0], st[1], st[2], st[3], mode, row, ', '.join(map(str, cells)), count, ', '.join(map(str, opened))))
    assert above >= 1
    with open('jpstep_layout_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')
    out = ['// Written by jpstep_golden.py: mode, ending, counters 0-12; medals, consolation, history rows, stats, pool charge.']
    cases = [(0, 0, [0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0]), (1, 0, [0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0]),
             (0, 1, [0, 0, 1, 1, 2, 0, 2, 4, 2, 0, 0, 2, 0]), (1, 1, [0, 0, 0, 1, 0, 2, 0, 2, 0, 2, 2, 2, 2]),
             (0, 2, [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]), (1, 2, [0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]),
             (0, 2, [0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 2, 0, 6]), (1, 0, [0, 0, 2, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0])]
    for _ in range(16):
        mode = rnd.randint(0, 1)
        row = TABLES[mode][rnd.randrange(len(TABLES[mode]))][0]
        cases.append((mode, rnd.randint(0, 2), [rnd.randint(0, n) for n in row]))
    for mode, ending, c in cases:
        m, cons, hist, stats, charge = settle(mode, c, ending)
        out.append('{%d, %d, {%s}, %d, %d, {%s}, %d, {%s}, %sf},' % (
            mode, ending, ', '.join(map(str, c)), m, cons, ', '.join('{%d, %d}' % h for h in hist), len(hist),
            ', '.join(map(str, stats)), repr(charge)))
    with open('jpstep_settle_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')

sum_b = 0.0
for _, w in TABLES[1]:
    sum_b = f32(sum_b + w)
assert sum_b < 1.0, sum_b

if __name__ == '__main__':
    main()
