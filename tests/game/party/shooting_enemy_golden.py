#!/usr/bin/env python3
"""Golden values of the shooting game's small mushroom enemy, written from
its description alone: its and the shelled walker's medal tables (cumulative percentages by level
and table group; group 2 in the party game, 0 in the jackpot game, 1 in
its bonus game), every draw 0-99 at every level and mode, seeded draws of
the game's generator, and the per-frame steps of its fall and of its
knock-out flight. Prints shooting_enemy_golden.inc to stdout:

    python3 shooting_enemy_golden.py > shooting_enemy_golden.inc
"""
from party_golden import Xor, f32

# [level][group], six thresholds each.
GRUMB = [
    [[100] * 6, [100] * 6, [100] * 6],
    [[0, 70, 90, 100, 100, 100], [0, 70, 90, 100, 100, 100], [0, 65, 85, 100, 100, 100]],
    [[0, 59, 74, 89, 100, 100], [0, 45, 65, 85, 100, 100], [0, 60, 75, 90, 100, 100]],
    [[90] + [100] * 5, [50] + [100] * 5, [75] + [100] * 5],
]
TARPO = [
    [[95] + [100] * 5, [95] + [100] * 5, [95] + [100] * 5],
    [[0, 59, 85, 100, 100, 100], [0, 59, 85, 100, 100, 100], [0, 54, 80, 100, 100, 100]],
    [[0, 50, 70, 85, 100, 100], [0, 40, 60, 80, 100, 100], [0, 60, 75, 90, 95, 100]],
    [[78] + [100] * 5, [40] + [100] * 5, [65] + [100] * 5],
]
PLOTTO = [
    [[75, 85, 95, 100, 100, 100]] * 3,
    [[0, 10, 50, 100, 100, 100], [0, 5, 45, 100, 100, 100], [0, 5, 45, 100, 100, 100]],
    [[0, 15, 35, 60, 90, 100], [0, 0, 10, 45, 80, 100], [0, 15, 35, 60, 90, 100]],
    [[40] + [100] * 5, [0] + [100] * 5, [32, 82, 100, 100, 100, 100]],
]
VELLU = [
    [[56, 86, 96, 100, 100, 100], [0, 0, 0, 0, 0, 100], [56, 86, 96, 100, 100, 100]],
    [[0, 20, 50, 80, 90, 100], [0, 0, 0, 0, 0, 100], [0, 10, 40, 70, 90, 100]],
    [[0, 15, 35, 60, 90, 100], [0, 0, 0, 0, 0, 100], [0, 20, 40, 60, 80, 100]],
    [[40] + [100] * 5, [0, 0, 0, 0, 0, 100], [45, 75, 100, 100, 100, 100]],
]
GROUP_OF_MODE = [2, 0, 1]


def value(table, level, mode, v):
    for i, t in enumerate(table[level][GROUP_OF_MODE[mode]]):
        if t > v:
            return i
    return 0


def fall(y0, floor_y, dt):
    """Frames until a fall from y0 (speed 0) lands on a floor at floor_y, and
    the y of each frame before it: the speed falls 0.38 a frame, then moves y."""
    vy, y, ys = 0.0, f32(y0), []
    while True:
        vy = f32(vy - f32(0.38 * dt))
        ny = f32(y + f32(vy * dt))
        if ny <= floor_y:
            return len(ys) + 1, ys
        y = ny
        ys.append(y)


def knock(n, dt, facing):
    """The knock-out flight's offsets from the hit place over n frames."""
    v, x, y, out = f32(8.5), 0.0, 0.0, []
    for _ in range(n):
        x = f32(x + f32(f32(2.4 * dt) * facing))
        v = f32(v - f32(0.85 * dt))
        y = f32(y + f32(v * dt))
        out.append((x, y))
    return out


def crosses(y0, y1, level):
    """A corner moving from y0 to y1 crosses the level with t in (0, 1]."""
    if y1 == y0:
        return False
    t = f32(f32(level - y0) / f32(y1 - y0))
    return 0.0 < t <= 1.0


def hop(x, y, n):
    """The winged walker hopping toward +x under the right-hand floors from
    (x, y) with its first hop speed: each frame the speed drops 0.5 and is
    added to y whole, x grows 1; rising it tests its head (28 up) against
    the floors' undersides first, falling its feet against their tops
    first. A bump puts the head at the underside and, while rising, turns
    the speed over; a landing puts the feet on the top and starts the next
    hop at 6.5. Returns x, y, speed and what was met, a frame each."""
    tops = [f32(178.0), f32(98.0)]
    unders = [f32(502.0 / 3.0), f32(262.0 / 3.0)]
    lo, hi = 68.0, 228.0
    speed, out = f32(6.5), []
    for _ in range(n):
        px, py = x, y
        speed = f32(speed - f32(0.5))
        falling = speed < 0.0
        y = f32(y + speed)
        x = f32(x + 1.0)
        inside = lo < x - 4.0 < hi or lo < x + 4.0 < hi

        def bump():
            nonlocal y, speed
            for u in unders:
                if inside and crosses(f32(py + 28.0), f32(y + 28.0), u):
                    y = f32(u - 28.0)
                    if not falling:
                        speed = f32(-speed)
                    return True
            return False

        def land():
            nonlocal y, speed
            for t in tops:
                if inside and crosses(py, y, t):
                    y = t
                    speed = f32(6.5)
                    return True
            return False

        met = 0
        if not falling:
            met = 1 if bump() else (2 if land() else 0)
        else:
            met = 2 if land() else (1 if bump() else 0)
        out.append((x, y, speed, met))
    return out


def stage_travel(left0, n):
    """The Pelkwit's stage moving toward +x from its leftmost block at
    left0 (field x, centre 0): 1.64 a frame up to the right limit 66, then a
    wait that grows by the same step until it reaches 120, then it turns
    at the limit and goes back toward the left limit -112. The leftmost
    block's x and the direction, a frame each."""
    x, d, wait, step, out = f32(left0), 1, f32(0.0), f32(1.64), []
    for _ in range(n):
        if d == 1:
            if x < 66.0:
                x = f32(x + step)
            elif wait >= 120.0:
                wait, x, d = f32(0.0), f32(66.0), 2
            else:
                wait = f32(wait + step)
        else:
            if x > -112.0:
                x = f32(x - step)
            elif wait >= 120.0:
                wait, x, d = f32(0.0), f32(-112.0), 1
            else:
                wait = f32(wait + step)
        out.append((x, d))
    return out


def ff(v):
    t = '%.9g' % v
    return (t if ('.' in t or 'e' in t or 'n' in t) else t + '.0') + 'f'


def main():
    print('// Generated by shooting_enemy_golden.py; do not edit.')
    print('#pragma once')
    print('// The small mushroom\'s value for every draw, by level and game mode.')
    print('const int8_t kStgGrumbValues[4][3][100] = {')
    for level in range(4):
        rows = []
        for mode in range(3):
            rows.append('{' + ', '.join(str(value(GRUMB, level, mode, v)) for v in range(100)) + '}')
        print('    {' + ',\n     '.join(rows) + '},')
    print('};')
    print('// The shelled walker\'s, the same way.')
    print('const int8_t kStgTarpoValues[4][3][100] = {')
    for level in range(4):
        rows = []
        for mode in range(3):
            rows.append('{' + ', '.join(str(value(TARPO, level, mode, v)) for v in range(100)) + '}')
        print('    {' + ',\n     '.join(rows) + '},')
    print('};')
    for name, table in (('Plotto', PLOTTO), ('Vellu', VELLU)):
        print('// The %s\'s, the same way.' % ('winged walker' if name == 'Plotto' else 'fire plant'))
        print('const int8_t kStg%sValues[4][3][100] = {' % name)
        for level in range(4):
            rows = []
            for mode in range(3):
                rows.append('{' + ', '.join(str(value(table, level, mode, v)) for v in range(100)) + '}')
            print('    {' + ',\n     '.join(rows) + '},')
        print('};')
    print('struct StgGrumbDraw { int mode, level; uint32_t seed; int value; };')
    print('const StgGrumbDraw kStgGrumbDraws[] = {')
    for seed in (5, 77, 901, 31337, 123456789):
        for mode in range(3):
            for level in (1, 3):
                s = seed + 10 * mode + level
                print('    {%d, %d, %du, %d},' % (mode, level, s, value(GRUMB, level, mode, Xor(s).next() % 100)))
    print('};')
    frames, ys = fall(120.0, 98.0, 1.0)
    print('// A fall from y 120 onto the floor at y 98: the frame it lands in, the y before.')
    print('const int kStgGrumbFallFrames = %d;' % frames)
    print('const float kStgGrumbFallY[] = {%s};' % ', '.join(ff(y) for y in ys))
    print('// The knock-out flight toward +x: x and y offsets from the hit place, a frame each.')
    print('// A hop from (x0 + 100, 120) under the upper right floor: x - x0, y, the speed,')
    print('// and 1 for a head bump, 2 for a landing, a frame each.')
    print('const float kStgPlottoHop[][4] = {%s};' % ',\n    '.join(
        '{%s, %s, %s, %d}' % (ff(x), ff(y), ff(v), m) for x, y, v, m in hop(100.0, 120.0, 60)))
    print('// The stage from its leftmost block at 50 right of the centre: that x and the direction.')
    print('const float kStgStageTravel[][2] = {%s};' % ',\n    '.join(
        '{%s, %d}' % (ff(x), d) for x, d in stage_travel(50.0, 100)))
    print('const float kStgGrumbKnock[][2] = {%s};' % ', '.join('{%s, %s}' % (ff(x), ff(y)) for x, y in knock(40, 1.0, 1.0)))


if __name__ == '__main__':
    main()
