#!/usr/bin/env python3
"""Golden values of the stamp chance game, from its rules as written: the
schedule row (one word mod 10), the kinds of its twelve entries with the
frame each spawns on at 30 frames a second (a single-precision timer that
adds 1/30 each frame and starts again from 0 when it reaches the entry's
interval), then each enemy's medals from the next words (r mod 100 against
the percentages, lowest value first); and the payout pool's correction of
a finished game in single precision."""
import random
import struct

M32 = 0xFFFFFFFF
KINDS = [
    [1, 1, 1, 3, 2, 3, 1, 1, 1], [1, 1, 3, 1, 2, 1, 1, 3, 1], [1, 1, 2, 1, 1, 3, 1, 3, 1], [1, 1, 1, 3, 1, 2, 3, 1, 1],
    [1, 1, 1, 3, 2, 1, 1, 3, 1], [1, 1, 3, 1, 2, 1, 1, 3, 1], [1, 1, 3, 1, 2, 3, 1, 1, 1], [1, 1, 1, 1, 3, 2, 3, 1, 1],
    [1, 1, 2, 1, 1, 3, 1, 3, 1], [1, 1, 1, 3, 1, 2, 3, 1, 1]]
WAITS = [
    [0, 2.0, 2.0, 2.2, 2.0, 1.6, 1.5, 2.0, 1.8], [0, 2.0, 2.2, 2.0, 2.0, 1.6, 1.5, 2.0, 1.8],
    [0, 2.0, 2.2, 1.6, 1.5, 2.2, 2.0, 1.8, 1.8], [0, 2.0, 2.0, 2.2, 2.0, 2.0, 1.6, 1.5, 1.8],
    [0, 2.0, 2.0, 2.2, 2.0, 1.6, 1.5, 2.0, 1.8], [0, 2.0, 2.2, 2.0, 2.0, 1.6, 1.5, 2.0, 1.8],
    [0, 2.0, 2.2, 2.0, 2.0, 1.6, 1.5, 2.0, 1.8], [0, 2.0, 1.8, 2.0, 2.2, 2.0, 1.6, 1.5, 2.0],
    [0, 2.0, 2.2, 1.6, 1.5, 2.2, 2.0, 1.8, 1.8], [0, 2.0, 2.0, 2.2, 1.8, 2.0, 1.6, 1.5, 2.0]]
# (first value, percentages) of a draw; the grumb draws twice.
DRAWS = {1: [(1, [50, 20, 30]), (2, [60, 40])], 2: [(1, [60, 30, 10])], 3: [(2, [50, 50])]}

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

def pick(g, first, pct):
    c = g.next() % 100
    for i, p in enumerate(pct):
        if c < p:
            return first + i
        c -= p
    return first + len(pct) - 1

def spawn_frames(row):
    dt = f32(f32(1.0) / f32(30.0))
    timer, frame, out = f32(0.0), 0, []
    for i in range(12):
        wait = f32(WAITS[row][i]) if i < 9 else f32(0.0)
        while True:
            timer = f32(timer + dt)
            frame += 1
            if timer >= wait:
                timer = f32(0.0)
                out.append(frame)
                break
    return out

def charge(won, used, rate):
    r = f32(rate * f32(0.01))
    a = f32(float(won) - f32(float(used) * r))
    b = f32(15.5 - f32(10.0 * r))
    return f32(a - b)

def main():
    rnd = random.Random(88)
    states = [(123456789, 362436069, 521288629, 88675123)]
    while len(states) < 36:
        states.append(tuple(rnd.getrandbits(32) for _ in range(4)))
    out = ['// Written by chance_stamp_golden.py: state words, row, 12 spawn frames, 9 (stamped, knocked) medals.']
    for st in states:
        g = Gen(*st)
        row = g.next() % 10
        medals = []
        for k in KINDS[row]:
            vals = [pick(g, f, p) for f, p in DRAWS[k]]
            medals.append((vals[0], vals[-1]))
        out.append('{{%su, %su, %su, %su}, %d, {%s}, {%s}},' % (st + (row, ', '.join(map(str, spawn_frames(row))),
                   ', '.join('{%d, %d}' % m for m in medals))))
    with open('chance_stamp_spawn_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')
    cases = [(0, 0, 0), (12, 10, 90), (0, 0, 100), (27, 1200, 100), (3, 40, 85), (65535, 0, 255), (1, 1, 1)]
    for _ in range(24):
        scale = 10 ** rnd.randint(0, 4)
        cases.append((rnd.randint(0, min(scale, 65535)), rnd.randint(0, min(scale, 65535)), rnd.randint(0, 120)))
    out = ['// Written by chance_stamp_golden.py: medals won, medals used, rate byte, pool charge.']
    for w, u, r in cases:
        out.append('{%du, %du, %d, %sf},' % (w, u, r, repr(charge(w, u, r))))
    with open('chance_stamp_pool_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')

if __name__ == '__main__':
    main()
