#!/usr/bin/env python3
"""Golden outcomes of whole bonus games, from the rules of the game: a
target pays 3, 5, 5 or 7 medals by the part its level shows (level 1: parts
1 0 0 0 1 0 0 0, level 2: 1 0 1 0 1 0 1 0, level 3: 3 2 3 2 3 2 3 2);
the rigged panels hold their prizes and the level's other prize panels a
mark only; a stop on a standing target pays it and knocks it
down; a stop on slot 0 whose target is gone collects every standing
target and prize panel of slots 1-7 (keys by kind) and ends the game; a
stop on another gone target pays its panel (once: a hit empties it) or
nothing; six stops at most. The pool falls by kind-0 keys x 24.616 +
kind-1 keys x 23.368 + medals - 35, 47.6 or 64.75 for levels 1-3 (single
precision). The phase history gets, by level (1, 2, 3), a start entry
(107, 103, 99), a medals entry (108, 104, 100) and one entry a key of
kind 0 (109, 105, 101) and of kind 1 (110, 106, 102). Writes
bonus_golden.inc."""
import struct

POOL = 1000.0


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


GAMES = [
    # name, level, stops (slots), panels {slot: (value, key kind)}
    ('SixTargets', 1, [1, 2, 3, 4, 5, 6], {}),
    ('CollectAllOnTheThirdStop', 2, [0, 1, 0], {3: (0, 0), 5: (0, 1)}),
    ('AnOpenedPanelAndAMiss', 3, [2, 2, 2, 4, 7, 6], {2: (5, 0)}),
]


PARTS = {1: [1, 0, 0, 0, 1, 0, 0, 0], 2: [1, 0, 1, 0, 1, 0, 1, 0], 3: [3, 2, 3, 2, 3, 2, 3, 2]}
VALUES = [3, 5, 5, 7]


def play(level, stops, panels):
    value = [VALUES[p] for p in PARTS[level]]
    standing = [True] * 8
    content = {j: 1 for j in panels}
    medals, k0, k1, plays, remaining = 0, 0, 0, 0, [6]
    for h in stops:
        plays += 1
        if standing[h]:
            medals += value[h]
            standing[h] = False
        elif h == 0:
            for j in range(1, 8):
                if standing[j]:
                    medals += value[j]
                if content.get(j):
                    v, kind = panels[j]
                    medals += v
                    if v == 0:
                        k0, k1 = (k0, k1 + 1) if kind else (k0 + 1, k1)
            break
        elif content.get(h):
            v, kind = panels[h]
            medals += v
            if v == 0:
                k0, k1 = (k0, k1 + 1) if kind else (k0 + 1, k1)
            content[h] = 0
        if plays < 6:
            remaining.append(6 - plays)
    k = {1: f32(35.0), 2: f32(47.6), 3: f32(64.75)}[level]
    charge = f32(f32(f32(f32(float(k0)) * f32(24.616)) + f32(f32(float(k1)) * f32(23.368))) + f32(float(medals)))
    pool = f32(f32(POOL) - f32(charge - k))
    first = 107 - 4 * (level - 1)
    rows = [first, first + 1] + [first + 2] * k0 + [first + 3] * k1
    return medals, k0, k1, plays, pool, rows, remaining


def cfloat(x):
    t = '%.9g' % x
    if '.' not in t and 'e' not in t:
        t += '.0'
    return t + 'f'


def main():
    with open(__file__.replace('bonus_golden.py', 'bonus_golden.inc'), 'w') as out:
        out.write('// Written by bonus_golden.py: name, level, stops, panels (slot, value, kind, -1 ends);\n')
        out.write('// medals, keys 0 and 1, plays, pool after, phase rows, remaining counts shown.\n')
        for name, level, stops, panels in GAMES:
            medals, k0, k1, plays, pool, rows, remaining = play(level, stops, panels)
            pan = ', '.join('{%d, %d, %d}' % (j, v, kd) for j, (v, kd) in sorted(panels.items()))
            out.write('{"%s", %d, {%s}, {%s}, %d, %d, %d, %d, %s, {%s}, {%s}},\n' % (
                name, level, ', '.join(map(str, stops)), pan, medals, k0, k1, plays, cfloat(pool),
                ', '.join(map(str, rows)), ', '.join(map(str, remaining))))


if __name__ == '__main__':
    main()
