#!/usr/bin/env python3
"""Golden turns of the roulette chance game at station 0, from its rules as
written: the wait before each countdown (the generator's word mod 6 times
0.1 s), the slot the stopped wheel holds under the pointer, the kind eaten
and the turn's value, game by game until a boss mark or the sixth fruit.

The wheel model stands at (-90, 0, -30); its hub joint is 40 up and its six
slot joints lie 32 round the hub, slot s at 180 + 60 s degrees, turned with
the wheel by its angle about z. The pointer box is the hub moved 32 to the
left, 8 wide, 16 high and 64 deep each way; a target is a sphere of radius
11 at its slot. A sphere touches the box when its separation (distance from
the centre to the box, or inside the signed distance to the nearest face,
less the radius) is at most 0. The contact pass hands the targets the
record's separation negated (an overlap is a positive depth), and of the
first two touching slots in slot order the second wins only when that
handed value is the greater: the deeper one. Slots start with
fruit of kinds 1 2 1 2 1 2; an eaten fruit leaves a boss mark (kind 0).
A kind-1 fruit is worth 1, kind 2 worth 2, a mark is a miss (-1).

Each game's angles are drawn so that at least one slot touches and every
decision has a margin; some games aim every turn at a fruit (the 9 medals),
others draw the angle freely (misses)."""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chance_speed_golden import Gen, f32  # noqa: E402

WHEEL = (-90.0, 0.0, -30.0)
HUB_Y, SLOT_R, SPHERE_R = 40.0, 32.0, 11.0
MARGIN = 0.05

def box():
    cx, cy = WHEEL[0] - 32.0, WHEEL[1] + HUB_Y
    return (cx - 8.0, cy - 16.0, WHEEL[2] - 64.0), (cx + 8.0, cy + 16.0, WHEEL[2] + 64.0)

def slot_centre(s, angle):
    a = math.pi + s * math.pi / 3.0 + math.radians(angle)
    return (WHEEL[0] + SLOT_R * math.cos(a), WHEEL[1] + HUB_Y + SLOT_R * math.sin(a), WHEEL[2])

def separation(p):
    lo, hi = box()
    inside = all(lo[i] <= p[i] <= hi[i] for i in range(3))
    if not inside:
        d = [max(lo[i] - p[i], 0.0, p[i] - hi[i]) for i in range(3)]
        return math.sqrt(sum(x * x for x in d)) - SPHERE_R
    c = [(lo[i] + hi[i]) / 2 for i in range(3)]
    face = [(hi[i] - p[i]) if p[i] >= c[i] else (p[i] - lo[i]) for i in range(3)]
    return -min(face) - SPHERE_R

def taken(angle):
    """The slot the pointer holds at the angle, or None; None too when a
    decision lies within the margin."""
    seps = [separation(slot_centre(s, angle)) for s in range(6)]
    if any(abs(x) < MARGIN for x in seps):
        return None
    touching = [s for s in range(6) if seps[s] <= 0.0]
    if not touching:
        return None
    if len(touching) >= 2:
        a, b = touching[0], touching[1]
        if abs(seps[a] - seps[b]) < MARGIN:
            return None
        handed = [-x for x in seps]
        return b if handed[b] > handed[a] else a
    return touching[0]

def draw_angle(rnd, want=None):
    while True:
        angle = round(rnd.uniform(1.0, 359.0), 1)
        s = taken(angle)
        if s is not None and (want is None or s in want):
            return angle, s

def game(state, rnd, aimed):
    g = Gen(*state)
    kinds = [1, 2, 1, 2, 1, 2]
    turns, total, eats = [], 0, 0
    while True:
        wait = f32(float(g.next() % 6) * f32(0.1))
        fruit = {s for s in range(6) if kinds[s] > 0}
        angle, s = draw_angle(rnd, fruit if aimed else None)
        kind = kinds[s]
        value = -1 if kind == 0 else kind
        turns.append((wait, angle, s, kind, value))
        if value < 0:
            break
        total += value
        eats += 1
        kinds[s] = 0
        if eats == 6:
            break
    return turns, total, eats

def main():
    rnd = random.Random(151)
    out = ['// Written by chance_roulette_turns_golden.py: state words, aimed, turns (wait, angle, slot, kind,',
           '// value; at most 6), their count, medals, eats.']
    best = 0
    for n in range(28):
        state = (123456789, 362436069, 521288629, 88675123) if n == 0 else tuple(rnd.getrandbits(32) for _ in range(4))
        aimed = n % 3 == 0
        turns, total, eats = game(state, rnd, aimed)
        best = max(best, total)
        pad = turns + [(0.0, 0.0, -1, -1, 0)] * (6 - len(turns))
        body = ', '.join('{%sf, %sf, %d, %d, %d}' % (repr(w), repr(a), s, k, v) for w, a, s, k, v in pad)
        out.append('{{%du, %du, %du, %du}, %s, {%s}, %d, %d, %d},' %
                   (state + ('true' if aimed else 'false', body, len(turns), total, eats)))
    assert best == 9
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'chance_roulette_turns_golden.inc'), 'w') as f:
        f.write('\n'.join(out) + '\n')

if __name__ == '__main__':
    main()
