#!/usr/bin/env python3
"""Golden values of the shooting game's spawner, medals and rewards, written
from their description alone: the per-second spawn tables of the three
modes and two patterns, the weighted picks of ground positions (widened by
19.5 in the party game, exchanged on stations 1 and 3), bolter lanes and
big bolter groups, with the marks each spawn sets and the pass clears; the
medal values a bomb, a big mushroom and a bolter draw at each level; and a
reward's 18-frame flight to its counter corner. Prints
shooting_golden.inc to stdout:

    python3 shooting_golden.py > shooting_golden.inc
"""
import math

from party_golden import Xor, f32, thresholds, draw_table

ROW_LEN = [60, 54, 40]
PERIOD = [59, 53, 39]
COLS = ['wizard', 'grumb', 'grumb_bomb', 'tarpo', 'tarpo_bomb', 'plotto', 'bomb',
        'bolter_l', 'bolter_r', 'big_l', 'big_r', 'plant_l', 'plant_r']
PARTY = {
    'wizard': ([4], [4]),
    'grumb': ([1, 8, 12, 18, 25, 32, 36, 40, 47, 50], [1, 6, 12, 18, 22, 33, 35, 43, 47, 51]),
    'grumb_bomb': ([34], [54]),
    'tarpo': ([1, 6, 12, 23, 27, 32, 45, 54], [1, 8, 14, 22, 27, 33, 43, 56]),
    'tarpo_bomb': ([52], [31]),
    'plotto': ([14, 43, 56], [12, 47, 54]),
    'bomb': ([29, 47], [26, 49]),
    'bolter_l': ([24], [10]),
    'bolter_r': ([9], [23]),
    'big_l': ([], [38]),
    'big_r': ([37], []),
    'plant_l': ([18], []),
    'plant_r': ([44], [16, 45]),
}
JP = {
    'grumb': [1, 7, 11, 15, 27, 32, 36, 46], 'grumb_bomb': [22], 'tarpo': [1, 4, 32, 43, 50],
    'tarpo_bomb': [48], 'plotto': [11, 29, 39], 'bomb': [17, 43], 'bolter_l': [24], 'bolter_r': [9, 47],
    'big_l': [37], 'big_r': [], 'plant_l': [21], 'plant_r': [46],
}
BONUS = {
    'wizard': ([4], [4]),
    'grumb': ([1, 8, 11, 16, 25, 35], [1, 6, 11, 17, 23, 31]),
    'grumb_bomb': ([], []),
    'tarpo': ([1, 6, 11, 16, 23, 30], [1, 8, 17, 26, 31, 35]),
    'tarpo_bomb': ([19], [25]),
    'plotto': ([9, 26, 34], [11, 29, 34]),
    'bomb': ([14], [20]),
    'bolter_l': ([30], []),
    'bolter_r': ([], [33]),
    'big_l': ([22], []),
    'big_r': ([], [14]),
}


def entry(mode, pattern, col, sec):
    if sec >= ROW_LEN[mode]:
        return 0
    if mode == 1:
        return 1 if sec in JP.get(col, []) else 0
    t = PARTY if mode == 0 else BONUS
    return 1 if sec in t.get(col, ([], []))[pattern] else 0


# Kinds of the records (the C++ test maps its classes to them).
GRUMB, DEKA, PLOTTO, TARPO, FUZEBO, VELLU, BOLTER, BIG_BOLTER = 0, 1, 2, 3, 4, 5, 7, 8
GX = [-172, -172, 172, 172]
GY = [178, 98, 178, 98]
GROUP_Y = [187, 137, 102]
GROUP_FIRST = [0, 3, 5]
JP_W = {'A': [20, 40, 0, 40], 'B': [20, 40, 0, 40], 'C': [5, 47.5, 0, 47.5], 'D': [10, 45, 0, 45],
        'E': [20, 40, 0, 40]}
LANE_W = [0, 0, 14.2, 14.2, 14.2, 14.8, 14.2, 14.2, 14.2]
GROUP_W = [10, 45, 45]


class Spawner:
    def __init__(self, mode, pattern, station, g):
        self.mode, self.pattern, self.station, self.g = mode, pattern, station, g
        cx = 33.0 if mode == 0 else 60.0
        self.cx = -cx if station in (0, 2) else cx
        self.ground = {}
        for k in 'ABCDE':
            w = [25.0] * 4 if mode == 0 else [float(v) for v in JP_W[k]]
            if station in (1, 3):
                w = [w[2], w[3], w[0], w[1]]
            self.ground[k] = thresholds(w)[1]
        self.lanes = thresholds(LANE_W)[1]
        self.groups = thresholds(GROUP_W)[1]
        self.marks = {'ground': [0] * 4, 'plant': [0] * 2, 'big': [0] * 4, 'bomb': [0] * 4, 'lane': [0] * 9}
        self.last = 60 if mode == 0 else 54
        self.out = []

    def pick(self, t):
        r = self.g.next() & 0x7FFFFFF
        for i, v in enumerate(t):
            if r < v:
                return i
        return len(t) - 1

    def place(self, kind, p, sec):
        x = GX[p]
        if self.mode == 0:
            x += -19.5 if p < 2 else 19.5
        m = self.marks
        if kind == DEKA:
            m['big'][p] = 1
        else:
            m['ground'][p] = 1
            if kind == FUZEBO:
                m['bomb'][p] = 1
        self.out.append((sec, kind, f32(f32(self.cx) + f32(x)), GY[p], 1 if p < 2 else 2, 0))

    def ground_spawn(self, kind, table, sec):
        m = self.marks
        for _ in range(4):
            p = self.pick(self.ground[table])
            if m['ground'][p] or m['big'][p]:
                continue
            if kind != FUZEBO and m['bomb'][p]:
                continue
            self.place(kind, p, sec)
            return

    def on_bomb(self, kind, table, sec):
        m = self.marks
        for p in range(4):
            if m['bomb'][p] and not m['ground'][p] and not m['big'][p]:
                self.place(kind, p, sec)
                return
        self.ground_spawn(kind, table, sec)

    def bolter(self, right, serial, sec):
        for _ in range(9):
            lane = self.pick(self.lanes)
            if self.marks['lane'][lane]:
                continue
            self.marks['lane'][lane] = 1
            x = f32(f32(self.cx) + (172.0 if right else -172.0))
            self.out.append((sec, BOLTER, x, 206 - 17 * lane, 2 if right else 1, serial))
            return

    def big(self, right, serial, sec):
        for _ in range(10):
            g = self.pick(self.groups)
            f = GROUP_FIRST[g]
            if any(self.marks['lane'][f:f + 4]):
                continue
            for k in range(4):
                self.marks['lane'][f + k] = 1
            x = f32(f32(self.cx) + (252.0 if right else -252.0))
            self.out.append((sec, BIG_BOLTER, x, GROUP_Y[g], 2 if right else 1, serial))
            return

    def plant(self, position, sec):
        i = 0 if position == 2 else 1
        if self.marks['plant'][i]:
            return
        self.marks['plant'][i] = 1
        x = f32(f32(self.cx) + (-138.0 if position == 2 else 138.0))
        self.out.append((sec, VELLU, x, 30, 1 if position == 2 else 2, 0))

    def pass_(self, sec):
        if sec == self.last:
            return
        self.last = sec
        n = lambda c: entry(self.mode, self.pattern, c, sec)
        for _ in range(n('grumb')):
            self.ground_spawn(GRUMB, 'A', sec)
        for _ in range(n('grumb_bomb')):
            self.on_bomb(GRUMB, 'A', sec)
        for _ in range(n('tarpo')):
            self.ground_spawn(TARPO, 'B', sec)
        for _ in range(n('tarpo_bomb')):
            self.on_bomb(TARPO, 'B', sec)
        for _ in range(n('plotto')):
            self.ground_spawn(PLOTTO, 'C', sec)
        serial = 0
        for c, right in (('bolter_l', False), ('bolter_r', True)):
            for _ in range(n(c)):
                self.bolter(right, serial, sec)
                serial += 1
        for c, right in (('big_l', False), ('big_r', True)):
            for _ in range(n(c)):
                self.big(right, serial, sec)
                serial += 1
        if n('plant_l'):
            self.plant(2, sec)
        if n('plant_r'):
            self.plant(1, sec)
        # No Grumb is ever defeated here, so no big one comes.
        for _ in range(n('bomb')):
            self.ground_spawn(FUZEBO, 'D', sec)
        for k in self.marks:
            self.marks[k] = [0] * len(self.marks[k])


def row_index(elapsed, repeat, mode):
    s = int(elapsed)
    if (repeat and s >= PERIOD[mode]) or s >= ROW_LEN[mode]:
        s %= PERIOD[mode]
    return s


def run(mode, pattern, station, seed, frames, forced_out):
    g = Xor(seed)
    sp = Spawner(mode, pattern, station, g)
    repeat = False
    for f in range(1, frames + 1):
        elapsed = f32(f / 30.0)
        sp.pass_(row_index(elapsed, repeat, mode))
        if not forced_out and not repeat and int(elapsed) >= PERIOD[mode]:
            repeat = True
    return sp.out


def medal_values(seed):
    """A bomb (kind 4), a big mushroom (kind 1, three hits then the final
    table) and a bolter (kind 7), one draw each, at every level and mode."""
    out = []
    for mode in range(3):
        for level in range(4):
            g = Xor(seed + 10 * mode + level)
            vals = [draw_table(4, 0, level, mode, g.next() % 100)]
            vals += [draw_table(1, 0, level, mode, g.next() % 100) for _ in range(3)]
            vals.append(draw_table(1, 1, level, mode, g.next() % 100))
            vals.append(draw_table(7, 0, level, mode, g.next() % 100))
            out.append((mode, level, vals))
    return out


def flight(station, medals, sx, sy, dt):
    tx = 180.0 if station in (1, 3) else -180.0
    ty = 224.0 if medals else 200.0
    c = f32(0.0058479533)
    vx, vy = f32(f32(tx - sx) * c), f32(f32(ty - sy) * c)
    ox = oy = 0.0
    x, y = f32(sx), f32(sy)
    t = 0.0
    out = []
    while t < 18.0:
        ox, oy = f32(ox + f32(vx * dt)), f32(oy + f32(vy * dt))
        x, y = f32(x + ox), f32(y + oy)
        t = f32(t + dt)
        out.append((x, y))
    return out


def screen(x, y):
    return math.trunc(f32(f32(x + 222) * f32(2.162162))), math.trunc(f32(f32(250 - y) * f32(2.16)))


def ff(v):
    t = '%.9g' % v
    return (t if ('.' in t or 'e' in t or 'n' in t) else t + '.0') + 'f'


def main():
    print('// Generated by shooting_golden.py; do not edit.')
    print('struct StgSpawnRecord { int second, kind; float x; int y, direction, serial; };')
    runs = []
    for mode in range(3):
        for pattern in range(2):
            for station in range(4):
                seed = 1000 + 100 * mode + 10 * pattern + station
                length = [130, 115, 90][mode] * 30
                runs.append((mode, pattern, station, seed, length, 0))
    runs += [(0, 1, 2, 4242, 75 * 30, 1), (1, 0, 1, 4343, 70 * 30, 1), (2, 1, 3, 4444, 50 * 30, 1)]
    print('struct StgSpawnRun { int mode, pattern, station; uint32_t seed; int frames, forcedOut; '
          'std::vector<StgSpawnRecord> spawns; };')
    print('const StgSpawnRun kStgSpawnRuns[] = {')
    for (mode, pattern, station, seed, frames, forced) in runs:
        recs = run(mode, pattern, station, seed, frames, forced)
        body = ', '.join('{%d, %d, %s, %d, %d, %d}' % (r[0], r[1], ff(r[2]), r[3], r[4], r[5]) for r in recs)
        print('    {%d, %d, %d, %du, %d, %d, {%s}},' % (mode, pattern, station, seed, frames, forced, body))
    print('};')
    print('struct StgMedalRow { int mode, level; uint32_t seed; int fuzebo, hit[3], last, bolter; };')
    print('const StgMedalRow kStgMedalRows[] = {')
    for seed in (7, 91, 1234):
        for (mode, level, v) in medal_values(seed):
            print('    {%d, %d, %du, %d, {%d, %d, %d}, %d, %d},' % (mode, level, seed + 10 * mode + level, *v))
    print('};')
    print('struct StgFlight { int station, medals; int sx, sy; float dt; int gx, gy; std::vector<float> xy; };')
    print('const StgFlight kStgFlights[] = {')
    starts = [(0, 0), (-100, 150), (200, 40), (-222, 250), (1, 1), (-180, 224), (180, 200), (999, -999)]
    for station in range(4):
        for medals in (1, 0):
            for (sx, sy) in starts:
                for dt in (1.0, 0.5, 2.0):
                    pts = flight(station, medals, sx, sy, dt)
                    gx, gy = screen(sx, sy)
                    xy = ', '.join('%s, %s' % (ff(p[0]), ff(p[1])) for p in pts)
                    print('    {%d, %d, %d, %d, %s, %d, %d, {%s}},' % (station, medals, sx, sy, ff(dt), gx, gy, xy))
    print('};')


if __name__ == '__main__':
    main()
