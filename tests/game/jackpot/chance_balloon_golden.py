#!/usr/bin/env python3
"""Golden values of the balloon and double-up chance games, from their rules
as written. Balloon: a new game's start offset ((word >> 4) & 0xFFFF) x 5 /
65536, then the layout: the game's draw steps the generator, adds 3 (mod
16) to a shift kept for the run and scales ((word >> shift) & 0xFFFF) x
range / 65536 (single precision); a = draw(1000) walks the weights; patterns
1-6 draw a tilt (draw(4)) and the alternate flag (draw(2) != 0). Each game
here starts from a fresh shift. Double-up: the deal of five blocks from three
words (draw at word mod 5, a win at the (word & 3)-th of the others, a win at
the (word mod 3)-th of those left). Also the column positions under the
cannon's line and a drift step folded into its bounds by repeated
reflection."""
import random
import struct

M32 = 0xFFFFFFFF
WEIGHTS = [0, 50, 50, 100, 100, 100, 100, 30, 0, 60, 0, 30, 30, 60, 0, 25, 30, 60, 60, 25, 30, 0, 60]
HEIGHTS = [370.0, 315.0, 260.0, 205.0, 150.0]
TOPS = [-230.0, -153.33333, -76.666664, -0.0]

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

class Draw:
    def __init__(self, g):
        self.g, self.s = g, 0
    def f(self, rng):
        w = self.g.next()
        self.s = (self.s + 3) % 16
        return f32(((w >> self.s) & 0xFFFF) * rng / 65536.0)
    def i(self, rng):
        return int(self.f(rng))

def balloon_game(g):
    t0 = f32(((g.next() >> 4) & 0xFFFF) * 5.0 / 65536.0)
    d = Draw(g)
    a = d.i(1000)
    pat = 1
    for k, wt in enumerate(WEIGHTS):
        a -= wt
        if a < 0:
            pat = k
            break
    tilt, alt = 0, 0
    if 1 <= pat <= 6:
        tilt = d.i(4)
        alt = 1 if d.i(2) != 0 else 0
    else:
        tilt = (pat - 7) // 4
    return t0, pat, tilt, alt

def deal(g):
    out = [0] * 5
    out[g.next() % 5] = 1
    def set_nth(j):
        for i in range(5):
            if out[i] == 0:
                if j == 0:
                    out[i] = 2
                    return
                j -= 1
    set_nth(g.next() & 3)
    set_nth(g.next() % 3)
    return out

def columns(bx, by, tilt):
    top = TOPS[tilt]
    xs = [f32(bx + (top - bx) * (h - by) / (370.0 - by)) for h in HEIGHTS]
    xs[0] = top
    return xs

def drift(x, dx, left, right):
    x = x + dx
    flips = 0
    while True:
        if x < left:
            x = 2 * left - x
            flips += 1
        elif x > right:
            x = 2 * right - x
            flips += 1
        else:
            return x, flips % 2

def main():
    rnd = random.Random(87)
    states = [(123456789, 362436069, 521288629, 88675123)]
    while len(states) < 40:
        states.append(tuple(rnd.getrandbits(32) for _ in range(4)))
    out = ['// Written by chance_balloon_golden.py: state words, start offset, pattern, tilt, alternate.']
    for st in states:
        t0, p, t, a = balloon_game(Gen(*st))
        out.append('{{%su, %su, %su, %su}, %sf, %d, %d, %d},' % (st + (repr(t0), p, t, a)))
    out.append('')
    with open('chance_balloon_draw_golden.inc', 'w') as f:
        f.write('\n'.join(out))
    out = ['// Written by chance_balloon_golden.py: state words, the five outcomes (0 lose, 1 draw, 2 win).']
    for st in states:
        o = deal(Gen(*st))
        assert sorted(o) == [0, 0, 1, 2, 2]
        out.append('{{%su, %su, %su, %su}, {%s}},' % (st + (', '.join(map(str, o)),)))
    out.append('')
    with open('chance_doubleup_deal_golden.inc', 'w') as f:
        f.write('\n'.join(out))
    out = ['// Written by chance_balloon_golden.py: base x, base y, tilt, the five column x.']
    for bx, by in [(230.0, 0.0), (230.0, 95.5), (180.0, 60.0), (-40.0, 10.0), (0.0, 369.0)]:
        for t in range(4):
            out.append('{%sf, %sf, %d, {%s}},' % (repr(bx), repr(by), t, ', '.join(repr(v) + 'f' for v in columns(bx, by, t))))
    out.append('')
    with open('chance_balloon_columns_golden.inc', 'w') as f:
        f.write('\n'.join(out))
    out = ['// Written by chance_balloon_golden.py: x, dx, left, right, folded x, odd bounces.']
    cases = [(0.0, 10.0, -230.0, 230.0), (225.0, 10.0, -230.0, 230.0), (-225.0, -10.0, -230.0, 230.0),
             (0.0, 920.0, -230.0, 230.0), (0.0, -460.0, -230.0, 230.0), (10.0, 3000.0, -180.0, 130.0)]
    for _ in range(30):
        left = float(rnd.randint(-300, 0))
        right = left + float(rnd.choice([1, 10, 100, 460]))
        x = rnd.uniform(left, right)
        dx = rnd.choice([-1, 1]) * 10 ** rnd.uniform(-3, 3)
        cases.append((f32(x), f32(dx), left, right))
    for x, dx, l, r in cases:
        fx, odd = drift(x, dx, l, r)
        out.append('{%sf, %sf, %sf, %sf, %s, %d},' % (repr(x), repr(dx), repr(l), repr(r), repr(fx), odd))
    out.append('')
    with open('chance_balloon_drift_golden.inc', 'w') as f:
        f.write('\n'.join(out))

if __name__ == '__main__':
    main()
