#!/usr/bin/env python3
"""Golden values of the party games' rules, written from their description
alone: the xorshift generator (seeding and step), the jump conveyor layout
and its start index, the wizard's turn walk, the medal tables, the weight
thresholds, the payout level and the payout pool correction. Prints
party_golden.inc (C++ initialisers) to stdout:

    python3 party_golden.py > party_golden.inc
"""
import struct

M = 0xFFFFFFFF


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


class Xor:
    def __init__(self, seed):
        self.x, self.y, self.z, self.w = 123456789, 362436069, 521288629, 88675123
        s = (seed ^ 0x00AC9365) & M
        for _ in range(100):
            s ^= 0x65AC9365 >> (s & 3)
            s = (s ^ ((s ^ (s >> 1)) >> 3) ^ (((s ^ ((s << 1) & M)) << 3) & M)) & M
            self.push((s ^ (s << 15)) & M)

    def push(self, t):
        old = self.w
        self.x, self.y, self.z = self.y, self.z, old
        self.w = (old ^ t ^ ((t ^ (old >> 17)) >> 4)) & M

    def next(self):
        self.push((self.x ^ (self.x << 15)) & M)
        return self.w


# ---- the jump conveyor ----
LAYOUT_ROWS = [
    "4 1 0 1 0 1 0 1 0 2 0 1 0 1 4 1 0 1 0 1 0 1 0 1 0 1 4 1 0 1 0 1 0 1 0 1 4 1 0 1 0 1 0 1 0 1 0 1",
    "4 1 0 1 0 1 0 1 0 2 0 1 0 1 4 1 0 1 0 1 0 1 0 1 0 1 4 1 0 1 0 1 0 3 0 1 4 1 0 1 0 1 0 1 0 1 0 1",
    "4 1 0 1 0 1 0 1 0 2 0 1 0 1 4 1 0 1 0 1 0 3 0 1 0 1 4 1 0 1 0 1 0 2 0 1 4 1 0 1 0 1 0 1 0 1 0 1",
    "4 1 0 1 0 1 0 1 0 2 0 1 0 1 4 1 0 1 0 1 0 3 0 1 0 1 4 1 0 1 0 1 0 2 0 1 4 1 0 1 0 1 0 1 0 3 0 1",
]


def jump_layout(seed, players):
    g = Xor(seed)
    direction = g.next() & 1
    row = LAYOUT_ROWS[players - 1 if players > 0 else 0].split()
    upgrades = 0
    out = []
    for v in map(int, row):
        if v == 0:
            r = g.next()
            if r % 100 < 40:
                upgrades += 1
                v = 8 if upgrades <= 10 else 9
        out.append(v)
    start = g.next() % 48
    return direction, out, start, upgrades


# ---- the wizard's turn ----
def pick_start(mask, turn, r):
    taking = [s for s in range(4) if not (mask >> s) & 1]
    n = len(taking)
    if n == 0:
        return False, turn
    if n == 1:
        return True, taking[0] + 1
    k = r % n + 1
    if turn == 0:
        turn = 1
    b = turn - 1
    for _ in range(k):
        b = (b + 1) % 4
        while (mask >> b) & 1:
            b = (b + 1) % 4
    return True, b + 1


# ---- the medal tables: the description's own table text ----
TABLE_TEXT = """
| 0, `cQdModelPtStgGrumb` (6) | 0 | 100 x 6 | 100 x 6 | 100 x 6 |
|  | 1 | 0, 65, 85, 100 x 3 | 0, 70, 90, 100 x 3 | 0, 70, 90, 100 x 3 |
|  | 2 | 0, 60, 75, 90, 100, 100 | 0, 59, 74, 89, 100, 100 | 0, 45, 65, 85, 100, 100 |
|  | 3 | 75, 100 x 5 | 90, 100 x 5 | 50, 100 x 5 |
| 1 flag 0, `cQdModelPtStgDekagrumb` hits (6) | 0 | 100 x 6 | 100 x 6 | 100 x 6 |
|  | 1 | 0, 59, 85, 100 x 3 | 0, 59, 85, 100 x 3 | 0, 62, 88, 100 x 3 |
|  | 2 | 0, 50, 65, 80, 95, 100 | 0, 50, 65, 80, 95, 100 | 0, 40, 60, 80, 100, 100 |
|  | 3 | 65, 100 x 5 | 78, 100 x 5 | 40, 100 x 5 |
| 1 flag 1, `cQdModelPtStgDekagrumb` last hit (11) | 0 | 0, 100 x 10 | 0, 100 x 10 | 0, 100 x 10 |
|  | 1 | 0, 50, 70, 100 x 8 | 0, 50, 70, 100 x 8 | 0, 50, 70, 100 x 8 |
|  | 2 | 0, 30, 50, 70, 80, 85, 90, 95, 100 x 3 | 0, 20, 45, 70, 80, 85, 90, 95, 100 x 3 | 0, 20, 45, 70, 80, 85, 90, 95, 100 x 3 |
|  | 3 | 100 x 11 | 100 x 11 | 100 x 11 |
| 2, `cQdModelPtStgPlotto` (6) | 0 | 75, 85, 95, 100 x 3 | 75, 85, 95, 100 x 3 | 75, 85, 95, 100 x 3 |
|  | 1 | 0, 5, 45, 100 x 3 | 0, 10, 50, 100 x 3 | 0, 5, 45, 100 x 3 |
|  | 2 | 0, 15, 35, 60, 90, 100 | 0, 15, 35, 60, 90, 100 | 0, 0, 10, 45, 80, 100 |
|  | 3 | 32, 82, 100 x 4 | 40, 100 x 5 | 0, 100 x 5 |
| 3, `cQdModelPtStgTarpo` (6) | 0 | 95, 100 x 5 | 95, 100 x 5 | 95, 100 x 5 |
|  | 1 | 0, 54, 80, 100 x 3 | 0, 59, 85, 100 x 3 | 0, 59, 85, 100 x 3 |
|  | 2 | 0, 60, 75, 90, 95, 100 | 0, 50, 70, 85, 100, 100 | 0, 40, 60, 80, 100, 100 |
|  | 3 | 65, 100 x 5 | 78, 100 x 5 | 40, 100 x 5 |
| 4, `cQdModelPtStgFuzebo` (9) | 0 | 100 x 9 | 100 x 9 | 100 x 9 |
|  | 1 | 0, 70, 90, 100 x 6 | 0, 70, 90, 100 x 6 | 0, 70, 90, 100 x 6 |
|  | 2 | 0, 51, 71, 81, 91, 94, 97, 99, 100 | 0, 51, 71, 81, 91, 94, 97, 99, 100 | 0, 40, 60, 75, 85, 93, 96, 98, 100 |
|  | 3 | 70, 100 x 8 | 80, 100 x 8 | 0, 50 x 8 |
| 5, `cQdModelPtStgVellu` (6) | 0 | 56, 86, 96, 100 x 3 | 56, 86, 96, 100 x 3 | 0 x 5, 100 |
|  | 1 | 0, 10, 40, 70, 90, 100 | 0, 20, 50, 80, 90, 100 | 0 x 5, 100 |
|  | 2 | 0, 20, 40, 60, 80, 100 | 0, 15, 35, 60, 90, 100 | 0 x 5, 100 |
|  | 3 | 45, 75, 100 x 4 | 40, 100 x 5 | 0 x 5, 100 |
| 6 flag 0, `cQdModelPtStgMurla` lives 1-8 (6) | 0 | 0, 100 x 5 | 0 x 5, 100 | 0, 100 x 5 |
|  | 1 | 0, 50, 70, 80, 90, 100 | 0 x 5, 100 | 0, 35, 55, 70, 85, 100 |
|  | 2 | 0, 20, 40, 60, 80, 100 | 0 x 5, 100 | 0, 10, 30, 50, 70, 100 |
|  | 3 | 35, 100 x 5 | 0 x 5, 100 | 0, 100 x 5 |
| 6 flag 1, `cQdModelPtStgMurla` life 9 (14) | 0 | 0 x 14 | 0 x 10, 100 x 4 | 0, 0, 10, 30, 60, 100 x 9 |
|  | 1 | 0 x 14 | 0 x 10, 100 x 4 | 0 x 5, 5, 15, 100 x 7 |
|  | 2 | 0 x 14 | 0 x 10, 100 x 4 | 0 x 8, 10, 80, 100 x 4 |
|  | 3 | 0 x 14 | 0 x 10, 100 x 4 | 0, 32, 65, 85, 100 x 10 |
| 7 and 8, `cQdModelPtStgBolter` (2) | 0 | 95, 100 | 95, 100 | 95, 100 |
|  | 1 | 90, 100 | 90, 100 | 90, 100 |
|  | 2 | 85, 100 | 85, 100 | 85, 100 |
|  | 3 | 100, 100 | 100, 100 | 100, 100 |
"""


def cells(text):
    out = []
    for part in text.split(','):
        part = part.strip()
        if ' x ' in part:
            v, n = part.split(' x ')
            out += [int(v)] * int(n)
        else:
            out.append(int(part))
    return out


def parse_tables():
    tables = {}   # (kind, flag) -> [level][mode] thresholds
    key = None
    for line in TABLE_TEXT.strip().split('\n'):
        c = [x.strip() for x in line.strip().strip('|').split('|')]
        if c[0]:
            head = c[0].split(',')[0]
            words = head.split()
            kinds = [int(words[0])] if words[0].isdigit() else None
            if head.startswith('7 and 8'):
                kinds = [7, 8]
            flag = 1 if 'flag 1' in head else 0
            key = (kinds, flag)
            for k in kinds:
                tables[(k, flag)] = [None] * 4
        level = int(c[1])
        for k in key[0]:
            tables[(k, key[1])][level] = [cells(c[2]), cells(c[3]), cells(c[4])]
    return tables


TABLES = parse_tables()


def draw_table(kind, flag, level, mode, d):
    if kind > 8:
        return 0
    t = TABLES[(kind, 1 if (flag == 1 and kind in (1, 6)) else 0)][level][mode]
    idx = None
    for i, v in enumerate(t):
        if d < v:
            idx = i
            break
    if kind in (7, 8):
        return -1 if idx is None else idx - 1
    return 0 if idx is None else idx


# ---- weight thresholds ----
def thresholds(weights):
    s = f32(0.0)
    for w in weights:
        s = f32(s + f32(w))
    if f32(abs(f32(s - 100.0))) > f32(abs(s) * 2.0 ** -23):
        return False, []
    n = len(weights)
    scratch = [0.0] * n
    scratch[n - 1] = 100.0
    for i in range(n - 2, -1, -1):
        scratch[i] = f32(scratch[i + 1] - f32(weights[i + 1]))
    out = [0] * n
    out[n - 1] = 0x7FFFFFF
    for i in range(n - 1):
        v = int(f32(scratch[i] * 1342177.25))
        out[i] = v if v > 0 else 0
    return True, out


# ---- the payout level and the pool ----
def payout_level(medals_in, medals_out, entries, mode):
    d = f32(f32(medals_in) - f32(medals_out))
    t = f32(-(22 if mode == 0 else 17 if mode == 2 else 15) * entries)
    if t > d:
        return 0
    return 2 if d > 0.0 else 1


def pool_drop(key_a, key_b, win, bet, rate, k, m):
    x = f32(rate * f32(0.01))
    v = f32(f32(24.616) * key_a)
    v = f32(v + f32(f32(23.368) * key_b))
    v = f32(v + win)
    v = f32(v - f32(bet * x))
    return f32(v - f32(f32(k) - f32(f32(m) * x)))


def main():
    out = []
    p = out.append
    p('// Written by party_golden.py from the rules alone; do not edit.')
    p('// Seeds and the first eight steps of the generator.')
    p('const SeedSteps kSeedSteps[] = {')
    for seed in (0, 1, 4357, 123456, 0xFFFFFFFF):
        g = Xor(seed)
        p('    {%uu, {%s}},' % (seed, ', '.join('%uu' % g.next() for _ in range(8))))
    p('};')
    p('// Jump conveyor: seed, players, direction, layout, start index, upgrades.')
    p('const JumpLayout kJumpLayouts[] = {')
    for seed in (7, 4357, 99991, 2024):
        for players in range(5):
            d, lay, start, up = jump_layout(seed, players)
            p('    {%uu, %d, %d, {%s}, %d, %d},' % (seed, players, d, ', '.join(map(str, lay)), start, up))
    p('};')
    p('// Wizard turn walk: exclusion mask, turn station, draw -> result, turn station.')
    p('const TurnWalk kTurnWalks[] = {')
    for mask in range(16):
        for turn in range(5):
            for r in (0, 1, 2, 3, 5, 1000001):
                ok, t = pick_start(mask, turn, r)
                p('    {%d, %d, %du, %s, %d},' % (mask, turn, r, 'true' if ok else 'false', t))
    p('};')
    p('// Medal tables: kind, flag, level, mode, then the value of each draw 0-99.')
    p('const TableRow kTableRows[] = {')
    for kind in range(10):
        for flag in (0, 1):
            for level in range(4):
                for mode in range(3):
                    vals = [draw_table(kind, flag, level, mode, d) for d in range(100)]
                    p('    {%d, %d, %d, %d, {%s}},' % (kind, flag, level, mode, ', '.join(map(str, vals))))
    p('};')
    p('// Weight lists: count, weights, written, thresholds.')
    lists = [
        [25, 25, 25, 25], [20, 40, 0, 40], [5, 47.5, 0, 47.5], [10, 45, 0, 45],
        [0, 0, 14.2, 14.2, 14.2, 14.8, 14.2, 14.2, 14.2], [10, 45, 45],
        [33.3, 33.3, 33.3], [99.9], [100], [60, 40.00001], [0, 0, 0, 100], [50, 50.1],
    ]
    p('const WeightCase kWeightCases[] = {')
    for w in lists:
        ok, th = thresholds(w)
        ws = ', '.join(repr(float(f32(x))) + 'f' for x in w)
        ts = ', '.join('%uu' % t for t in th) if ok else ''
        p('    {%d, {%s}, %s, {%s}},' % (len(w), ws, 'true' if ok else 'false', ts))
    p('};')
    p('// Payout level: medals in, medals out, entries, mode -> level.')
    p('const LevelCase kLevelCases[] = {')
    for mi, mo, n, mode in [(100, 189, 4, 0), (100, 187, 4, 0), (100, 99, 4, 0), (100, 100, 4, 0),
                            (0, 0, 0, 0), (0, 1, 0, 0), (10, 32, 1, 0), (10, 33, 1, 0), (10, 27, 1, 2),
                            (10, 28, 1, 2), (10, 25, 1, 1), (10, 26, 1, 1), (5000, 5100, 3, 1),
                            (5000, 5066, 3, 0), (5000, 5067, 3, 0), (20000, 1, 4, 2), (0, 60, 4, 1)]:
        p('    {%d.0f, %d.0f, %d, %d, %d},' % (mi, mo, n, mode, payout_level(mi, mo, n, mode)))
    p('};')
    p('// Pool drop: key A, key B, WIN, BET, rate, K, M -> D.')
    p('const PoolCase kPoolCases[] = {')
    for a, b, win, bet, rate in [(2, 1, 30, 40, 100), (0, 0, 0, 0, 84), (0, 0, 0, 0, 100), (1, 0, 0, 0, 84),
                                 (0, 1, 0, 0, 84), (3, 2, 120, 360, 84), (0, 0, 65535, 0, 84),
                                 (0, 0, 0, 65535, 84), (8, 8, 5000, 5000, 95), (4, 4, 400, 350, 70),
                                 (0, 0, 10, 0, 0), (65535, 65535, 65535, 65535, 255)]:
        for k, m in ((169.0, 92.0), (154.3, 93.1)):
            p('    {%d, %d, %d, %d, %d, %r, %r, %r},' % (a, b, win, bet, rate, f32(k), f32(m),
                                                         pool_drop(a, b, win, bet, rate, k, m)))
    p('};')
    print('\n'.join(out))


if __name__ == '__main__':
    main()
