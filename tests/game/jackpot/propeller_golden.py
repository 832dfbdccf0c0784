#!/usr/bin/env python3
"""Golden values of the propeller chance game, from its rules as written:
the pattern draw (one generator step shifted by an offset that starts at 0
and advances by 3 modulo 16 at every draw, 16 bits kept, times 1000 over
65536, then the forty weights of 25 walked until the rest goes negative)
for a few dozen generator states, and for each pattern and lane the coins a
straight jump of the left-hand station's character touches: it rises at
276 per second, slowed by 305 per second squared, 30 frames a second,
with a capsule of radius 12 from its feet to 20 above; a coin (radius 6)
hanging in the lane is touched when it comes within reach of the capsule,
and the POW block (radius 12, 8 above its row height of 137) stops the
rise when it is touched. Neighbouring lanes are 34 apart."""
import random

M32 = 0xFFFFFFFF
LANES = [
    (".ooooo ...o.. oooo.. o..oo. oo.... oooooo", 0), (".ooooo ...o.. oooo.. o..oo. oo.... oooooo", 1),
    (".ooooo ...o.. .ooo.. o..oo. oo.... oooooo", 2), (".ooooo ...o.. oooo.. ...oo. oo.... oooooo", 3),
    (".ooooo ...o.. oooo.. o..oo. .o.... oooooo", 4), (".ooooo ...o.. oooo.. o..oo. oo.... .ooooo", 5),
    (".ooooo ...o.. oooo.. o..oo. oo.... ...ooo", 1), ("...ooo ...o.. oooo.. o..oo. oo.... .ooooo", 5),
    (".ooo.. oooooo ...o.. ooooo. o..o.. ...ooo", 0), ("oooo.. .ooooo ...o.. ooooo. o..o.. ...ooo", 1),
    ("oooo.. oooooo ...o.. ooooo. o..o.. ...ooo", 2), ("oooo.. oooooo ...o.. .oooo. o..o.. ...ooo", 3),
    ("oooo.. oooooo ...o.. ooooo. ...o.. ...ooo", 4), ("oooo.. oooooo ...o.. ooooo. o..o.. ...ooo", 5),
    ("oooo.. ...ooo ...o.. ooooo. o..o.. ...ooo", 2), ("oooo.. oooooo ...o.. ooooo. o..o.. ...ooo", 5),
    ("...o.. oooooo ...oo. ooo... o..ooo ...ooo", 0), ("...o.. .ooooo ...oo. ooo... o..ooo ...ooo", 1),
    ("...o.. oooooo ...oo. ooo... o..ooo ...ooo", 2), ("...o.. oooooo ...oo. .oo... o..ooo ...ooo", 3),
    ("...o.. oooooo ...oo. ooo... ...ooo ...ooo", 4), ("...o.. oooooo ...oo. ooo... o..ooo ...ooo", 5),
    ("...o.. ...ooo ...oo. ooo... o..ooo ...ooo", 2), ("...o.. ...ooo ...oo. ooo... o..ooo ...ooo", 5),
    ("...ooo oo.... .oooo. ...ooo oooo.. ...o..", 0), ("...ooo .o.... .oooo. ...ooo oooo.. ...o..", 1),
    ("...ooo oo.... .oooo. ...ooo oooo.. ...o..", 2), ("...ooo oo.... .oooo. ...ooo oooo.. ...o..", 3),
    ("...ooo oo.... .oooo. ...ooo .ooo.. ...o..", 4), ("...ooo oo.... .oooo. ...ooo oooo.. ...o..", 5),
    ("...ooo oo.... ..ooo. ...ooo oooo.. ...o..", 5), ("...ooo oo.... ..ooo. ...ooo .ooo.. ...o..", 4),
    ("...o.. oooooo oooo.. ..oooo oo.... ...ooo", 0), ("...o.. .ooooo oooo.. ..oooo oo.... ...ooo", 1),
    ("...o.. oooooo .ooo.. ..oooo oo.... ...ooo", 2), ("...o.. oooooo oooo.. ..oooo oo.... ...ooo", 3),
    ("...o.. oooooo oooo.. ..oooo .o.... ...ooo", 4), ("...o.. oooooo oooo.. ..oooo oo.... ...ooo", 5),
    ("...o.. ...ooo oooo.. ...ooo oo.... ...ooo", 1), ("...o.. ...ooo oooo.. ...ooo oo.... ...ooo", 0),
]
COUNTS = [21, 21, 20, 20, 20, 20, 18, 18, 20, 20, 21, 20, 20, 21, 18, 21, 19, 18, 19, 18, 18, 19, 16, 16,
          17, 16, 17, 17, 16, 17, 16, 15, 20, 19, 19, 20, 19, 20, 16, 16]


class Gen:
    def __init__(self, x, y, z, w):
        self.x, self.y, self.z, self.w = x, y, z, w

    def next(self):
        t = (self.x ^ (self.x << 15)) & M32
        self.x, self.y, self.z = self.y, self.z, self.w
        self.w = (self.w ^ (self.w >> 21) ^ t ^ (t >> 4)) & M32
        return self.w


class Scaled:
    def __init__(self, gen):
        self.gen, self.offset = gen, 0

    def draw(self, x):
        bits = (self.gen.next() >> self.offset) & 0xFFFF
        self.offset = (self.offset + 3) % 16
        return bits * x / 65536.0


def choose(s):
    r = int(s.draw(1000.0))
    for i in range(40):
        r -= 25
        if r < 0:
            return i
    return 0


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def jump(no, lane):
    """Coins touched on the way up (and down, or while hovering under the POW block)."""
    lanes, pow_lane = LANES[no]
    x0 = 34.0 * lane
    coins = [(34.0 * l, 145.0 - 16.0 * r) for l in range(6) for r in range(6) if lanes[l * 7 + r] == 'o']
    pow_at = (34.0 * pow_lane, 137.0 + 8.0)
    dt, y, v = 1.0 / 30.0, 0.0, 276.0
    touched = set()
    for _ in range(400):
        for i, (cx, cy) in enumerate(coins):
            if seg_dist(cx, cy, x0, y, x0, y + 20.0) <= 18.0:
                touched.add(i)
        if seg_dist(pow_at[0], pow_at[1], x0, y, x0, y + 20.0) <= 24.0:
            return len(touched), True
        v -= 305.0 * dt
        if v <= 0.0:
            break
        y += v * dt
    return len(touched), False


def main():
    for no, (lanes, _) in enumerate(LANES):
        assert lanes.count('o') == COUNTS[no], no
    rnd = random.Random(87)
    states = [(123456789, 362436069, 521288629, 88675123)]
    while len(states) < 36:
        states.append(tuple(rnd.getrandbits(32) for _ in range(4)))
    out = ['// Written by propeller_golden.py: state words, then eight patterns drawn in a row.']
    for st in states:
        s = Scaled(Gen(*st))
        out.append('{{%su, %su, %su, %su}, {%s}},' % (st + (', '.join(str(choose(s)) for _ in range(8)),)))
    with open('propeller_draw_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')
    out = ['// Written by propeller_golden.py: pattern, lane, coins touched, POW reached.']
    for no in range(40):
        for lane in sorted({no % 6, (no * 5 + 3) % 6, LANES[no][1]}):
            n, hit = jump(no, lane)
            out.append('{%d, %d, %d, %s},' % (no, lane, n, 'true' if hit else 'false'))
    with open('propeller_jump_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
