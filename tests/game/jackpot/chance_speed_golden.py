#!/usr/bin/env python3
"""Golden values of the speed and roulette chance games, from their rules as
written: the speed game's opening (the stream's start index, the word mod
62, then every item of the 125: a gap of the pattern, or a type drawn from
the word mod 100 against the weights 0/70/20/10/0/0), the payout pool's
charge of a finished speed game in single precision, and the roulette's
waits before each countdown (word mod 6 times 0.1 s)."""
import random
import struct

M32 = 0xFFFFFFFF
GAPS = {6, 7, 13, 20, 26, 27, 34, 40, 45, 52, 58, 65, 66, 73, 78, 84, 91, 98, 99, 105, 112, 117, 123, 124}
WEIGHTS = [0, 70, 20, 10, 0, 0]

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

def block_type(g):
    c = g.next() % 100
    for t, wt in enumerate(WEIGHTS):
        if c < wt:
            return t
        c -= wt
    return 0

def opening(g):
    start = g.next() % 62
    return start, [-1 if i in GAPS else block_type(g) for i in range(125)]

def charge(won, spent, rate):
    r = f32(rate * f32(0.01))
    a = f32(float(won & 0xFFFF) - f32(float(spent & 0xFFFF) * r))
    b = f32(48.0 - f32(21.0 * r))
    return f32(a - b)

def main():
    rnd = random.Random(86)
    states = [(123456789, 362436069, 521288629, 88675123)]
    while len(states) < 36:
        states.append(tuple(rnd.getrandbits(32) for _ in range(4)))
    out = ['// Written by chance_speed_golden.py: state words, start index, 125 items.']
    for st in states:
        start, items = opening(Gen(*st))
        assert sum(1 for v in items if v >= 0) == 101
        out.append('{{%su, %su, %su, %su}, %d, {%s}},' % (st + (start, ', '.join(map(str, items)))))
    with open('chance_speed_stream_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')
    cases = [(0, 0, 0), (0, 0, 100), (0, 40, 85), (5, 1, 90), (65535, 65535, 100), (65536 + 7, 65536 * 3 + 2, 77),
             (17, 30, 1), (3, 900, 255)]
    for _ in range(24):
        scale = 10 ** rnd.randint(0, 5)
        cases.append((rnd.randint(0, scale), rnd.randint(0, scale), rnd.randint(0, 120)))
    out = ['// Written by chance_speed_golden.py: medals won, medals spent, rate byte, pool charge.']
    for w, s, r in cases:
        out.append('{%du, %du, %d, %sf},' % (w, s, r, repr(charge(w, s, r))))
    with open('chance_speed_pool_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')
    out = ['// Written by chance_speed_golden.py: state words, six waits in a row.']
    for st in states[:24]:
        g = Gen(*st)
        waits = [f32(float(g.next() % 6) * f32(0.1)) for _ in range(6)]
        out.append('{{%su, %su, %su, %su}, {%s}},' % (st + (', '.join(repr(w) + 'f' for w in waits),)))
    with open('chance_roulette_wait_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')

if __name__ == '__main__':
    main()
