#!/usr/bin/env python3
"""Golden values of the two reach games, written from their description
alone: the weighted draws of formations and refills from the seeded
xorshift generator, the fireball's path, the propeller character's turn
and walk, and the pictures' flights. Prints reach_golden.inc:

    python3 reach_golden.py > reach_golden.inc
"""
import math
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


def draw(g, w):
    t0 = int(w[0] * 1342177.25)
    t1 = int((w[0] + w[1]) * 1342177.25)
    r = g.next() & 0x7FFFFFF
    return 0 if r < t0 else 1 if r < t1 else 2


SMALL = [(0, 50, 50)] * 5 + [(10, 50, 40), (20, 40, 40), (40, 30, 30), (60, 20, 20), (80, 10, 10)]
BIG = [(15, 50, 35), (35, 40, 25), (60, 25, 15)]
SEEDS = [1, 77, 4357, 2026, 4294967295]


def draws(seed):
    g = Xor(seed)
    out = [draw(g, (50, 30, 20))]
    out += [draw(g, w) for w in SMALL]
    out += [draw(g, w) for w in BIG]
    return out


def hidden_columns(seed):
    g = Xor(seed)
    cols = [2] * 8
    for v in (0, 0, 0, 1):
        while True:
            c = g.next() & 7
            if cols[c] == 2:
                break
        cols[c] = v
    return cols


def fireball(ofs_x, start_x, start_y):
    # Launched from the player at start with the muzzle offset; a frame delta of 1.
    bx, by = start_x + ofs_x, start_y
    speed = -9.0 if ofs_x > 0 else 9.0
    first, t, path = True, 0.0, []
    for _ in range(32):
        bx -= speed * (0.21 if first else 1.0)
        if first:
            by -= 4.8
            x, y = bx, by
        else:
            x, y = bx, by + 8.6667 * t - 1.4444 * t * t
            t += 1.0
        if y <= 5.0:
            by, t, first = y, 1.0, False
        path.append((x, y))
    return path


def column_x(station, c):
    return (-404.0 if station in (0, 2) else 124.0) + 40.0 * c


def walk(station, start_x, column, lever, frames):
    # The character standing front, the lever held from the first frame:
    # per frame the yaw after the move and the column.
    facing, turn_to, t, turning, state, x, yaw = 0, 0, 0.0, False, 0, start_x, 0.0
    out = []

    def advance():
        nonlocal t, facing, yaw
        if 0.5 <= t <= 1.0:
            if turn_to == 1:
                yaw = 0.5236
            elif turn_to == 2:
                yaw = -0.5236
        if t <= 0.0:
            t = 0.0
            facing = turn_to
            if turn_to == 1:
                yaw = 1.0821
            elif turn_to == 2:
                yaw = -1.0821
        t -= 1.0

    def wants():
        nonlocal turning, facing, turn_to, t, yaw
        if turning:
            if facing in (1, 2):
                turning = False
                return True
            advance()
            return False
        if lever != 0:
            to = 1 if lever > 0 else 2
            if facing == to:
                return True
            turning, facing, turn_to, t = True, 0, to, 0.5
            yaw = -0.5236 if to == 1 else 0.5236
            return False
        advance()
        return False

    for _ in range(frames):
        if state == 0:
            if wants():
                state = 1
        elif state == 1:
            arrived = False
            if facing == 1:
                if column >= 7:
                    arrived = True
                else:
                    nxt = column_x(station, column + 1)
                    if x < nxt:
                        x += 2.0
                    if x >= nxt:
                        column += 1
                        if column == 7:
                            x = nxt
                        arrived = True
            elif facing == 2:
                if column == 0:
                    arrived = True
                else:
                    nxt = column_x(station, column - 1)
                    if x > nxt:
                        x -= 2.0
                    if x <= nxt:
                        column -= 1
                        if column == 0:
                            x = nxt
                        arrived = True
            if arrived and not wants():
                state = 0
        out.append((yaw, column, x))
    return out


def flight(start, target):
    ax, ay = (target[0] - start[0]) / 36.0, (target[1] - start[1]) / 36.0
    sx = sy = 0.0
    x, y = start
    out = []
    for i in range(8):
        sx, sy = sx + ax, sy + ay
        x, y = x + sx, y + sy
        out.append((x, y) if i < 7 else target)
    return out


def fl(v):
    s = repr(float(v))
    return s + 'f'


def main():
    print('// Written by reach_golden.py from the games\' rules alone; do not edit.')
    print('// Seed, then the formation, the ten small refill rows and the three big ones.')
    print('const DrawRow kDraws[] = {')
    for s in SEEDS:
        print('    {%du, {%s}, {%s}},' % (s, ', '.join(map(str, draws(s))), ', '.join(map(str, hidden_columns(s)))))
    print('};')
    print('// The fireball of station 0 from the player at (-80, 0): x and y per frame.')
    print('const float kFireballPath[32][2] = {')
    for x, y in fireball(-16.0, -80.0, 15.0):
        print('    {%s, %s},' % (fl(x), fl(y)))
    print('};')
    print('// Station 1 from (160, 0) at column 1, the lever held right: yaw, column, x per frame.')
    print('const WalkStep kWalkRight[48] = {')
    for yaw, c, x in walk(1, 160.0, 1, 1, 48):
        print('    {%s, %d, %s},' % (fl(yaw), c, fl(x)))
    print('};')
    print('// Station 0 from (-160, 0) at column 6, the lever held left.')
    print('const WalkStep kWalkLeft[48] = {')
    for yaw, c, x in walk(0, -160.0, 6, -1, 48):
        print('    {%s, %d, %s},' % (fl(yaw), c, fl(x)))
    print('};')
    print('// Station 0, picture k = 0..3 risen to y 0: its flight to the hiding point, then to column 2k+1.')
    print('const float kFlights[4][16][2] = {')
    for k in range(4):
        start = (-406.0 + 40.0 * k, 0.0)
        a = flight(start, (-360.0, 0.0))
        b = flight((-360.0, 0.0), (-480.0 + 40.0 * (2 * k + 1), 100.0))
        print('    {%s},' % ', '.join('{%s, %s}' % (fl(x), fl(y)) for x, y in a + b))
    print('};')


main()
