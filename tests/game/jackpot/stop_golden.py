#!/usr/bin/env python3
"""Golden stops of the bonus wheel, written from the rules of the game:
slot i sits at i x 45 degrees (360 - i x 45 on the mirrored stations 1
and 3); the stop angle is speed x motion length + wheel angle, less 360
from 360 on, and taken modulo 360 from 720 on; the first slot whose
window [angle - 22.5, angle + 22.5) (wrapping at 0 and 360) holds it is
hit. A standing target pays its medals; a gone target on slot 0 collects
every standing target and prize panel of slots 1-7 (keys by kind); a
gone target elsewhere pays its panel's prize, or nothing. Writes
stop_golden.inc."""
import math
import random
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def stop_angle(speed, length, angle):
    a = f32(f32(f32(speed) * f32(length)) + f32(angle))
    if a >= 720.0:
        a = f32(math.fmod(a, 360.0))
    elif a >= 360.0:
        a = f32(a - 360.0)
    return a


def slot_angles(station):
    return [360.0 - 45.0 * i if station in (1, 3) else 45.0 * i for i in range(8)]


def hit_slot(station, a):
    for i, c in enumerate(slot_angles(station)):
        lo, hi = c - 22.5, c + 22.5
        if lo <= a < hi or lo <= a + 360.0 < hi or lo <= a - 360.0 < hi:
            return i
    raise AssertionError('no slot')


def decide(station, speed, length, angle, enabled, panels, target_value=3):
    a = stop_angle(speed, length, angle)
    h = hit_slot(station, a)
    medals, k0, k1 = 0, 0, 0
    if enabled[h]:
        return h, a, 0, target_value, 0, 0
    if h == 0:
        for j in range(1, 8):
            if enabled[j]:
                medals += target_value
            content, value, kind = panels[j]
            if content != 0:
                medals += value
                if value == 0:
                    if kind == 1:
                        k1 += 1
                    else:
                        k0 += 1
        return h, a, 2, medals, k0, k1
    content, value, kind = panels[h]
    if content == 1:
        if value == 0:
            if kind == 1:
                k1 += 1
            else:
                k0 += 1
        return h, a, 1, value, k0, k1
    return h, a, -1, 0, 0, 0


def cfloat(x):
    t = '%.9g' % x
    if '.' not in t and 'e' not in t:
        t += '.0'
    return t + 'f'


def main():
    rnd = random.Random(81)
    cases = []
    # Edges: the mirrored slot 0 across 360, window borders, long shots.
    fixed = [
        (1, 0.0, 0.0, 350.0), (1, 0.0, 0.0, 10.0), (1, 0.0, 0.0, 337.5), (1, 0.0, 0.0, 22.5),
        (0, 0.0, 0.0, 22.5), (0, 0.0, 0.0, 337.5), (0, 0.0, 0.0, 0.0), (2, 12.0, 30.0, 0.0),
        (3, 12.0, 60.0, 100.0), (0, 12.0, 61.0, 359.0), (0, 12.0, 0.001, 0.0), (2, 12.0, 1000.0, 45.0),
        (3, 0.0, 0.0, 359.999), (0, 12.0, 30.0, 359.5),
    ]
    for st, sp, ln, an in fixed:
        en = [1] * 8
        pn = [(-1, 0, 0)] + [(0, 0, 0)] * 7
        cases.append((st, sp, ln, an, en, pn))
    for n in range(60):
        st = rnd.randrange(4)
        sp = rnd.choice([0.0, 12.0, 6.0, 0.5])
        ln = rnd.choice([0.0, 0.001, 1.0, 15.0, 30.0, 90.0, 1000.0])
        an = round(rnd.uniform(0.0, 359.9), 3)
        en = [rnd.random() < 0.5 for _ in range(8)]
        pn = [(-1, 0, 0)]
        for _ in range(7):
            c = rnd.choice([0, 1, 1])
            v = rnd.choice([0, 1, 3, 5, 7, 9]) if c else 0
            pn.append((c, v, rnd.randrange(2) if c and v == 0 else 0))
        cases.append((st, sp, ln, an, [int(e) for e in en], pn))
    with open(__file__.replace('stop_golden.py', 'stop_golden.inc'), 'w') as out:
        out.write('// Written by stop_golden.py: station, speed, motion length, wheel angle, slots enabled,\n')
        out.write('// panels (content, value, key kind); hit slot, stop angle, result, medals, keys 0 and 1.\n')
        for st, sp, ln, an, en, pn in cases:
            h, a, r, m, k0, k1 = decide(st, sp, ln, an, en, pn)
            out.write('{%d, %s, %s, %s, {%s}, {%s}, %d, %s, %d, %d, %d, %d},\n' % (
                st, cfloat(sp), cfloat(ln), cfloat(an), ', '.join(map(str, en)),
                ', '.join('{%d, %d, %d}' % p for p in pn), h, cfloat(a), r, m, k0, k1))


if __name__ == '__main__':
    main()
