#!/usr/bin/env python3
"""Golden values of the party jump stage, written from its description
alone: the conveyor's path point and turn at every path distance on both
sides, a station's conveyor window frame by frame through direction
changes (every step of a frame taken), the blocks' contents drawn from the
seeded generator for both low-bet settings, the jump velocities and the
propeller spin's yaw steps. Prints jump_golden.inc to stdout:

    python3 jump_golden.py > jump_golden.inc
"""
import math

from party_golden import Xor, f32

DEG = f32(0.017453292)


def path_point(mirrored, d):
    if mirrored:
        if d < 34:
            return 348.5, 185.1439 - d, 90.0
        if d <= 102:
            a = (d - 34) / 68 * 90 + 90
            return 34 * math.sin(math.radians(a)) + 314.5, 34 * math.cos(math.radians(a)) + 151.1439, -(a + 180)
        return 348.5 - (d - 68), 117.1439, 0.0
    if 324 <= d <= 392:
        a = (d - 324) / 68 * 90 + 180
        return 34 * math.sin(math.radians(a)) - 314.5, 34 * math.cos(math.radians(a)) + 151.1439, -(a - 180)
    if d < 324:
        return 8.5 - d, 117.1439, 0.0
    return -348.5, d - 357 + 117.1439, -90.0


def window_run(station, start, dt, frames, toggles):
    """The window's head and the entry of each slot after every frame."""
    head = (start + 12 * station) % 48
    offset = phase = f32(0.0)
    forward = True
    v = f32(2.5 * dt)
    rows = []
    for frame in range(frames):
        if frame in toggles:
            forward = not forward
        if forward:
            offset = f32(math.fmod(f32(offset + v), 442.0))
            phase = f32(phase + v)
            while phase >= 34:
                phase = f32(phase - 34)
                head = (head + 1) % 48
        else:
            offset = f32(math.fmod(f32(offset - v), 442.0))
            if offset < 0:
                offset = f32(offset + 442)
            phase = f32(phase - v)
            while phase < 0:
                phase = f32(phase + 34)
                head = (head - 1) % 48
        entries = []
        for i in range(13):
            d = f32(34 * i + offset)
            if d >= 442:
                d = f32(d - 442)
            entries.append((head - int(f32(d * f32(0.029411765)))) % 48)
        rows.append((head, entries))
    return rows


def brick(r, low):
    if r < (25 if low else 30):
        return 3
    return 2 if r < 50 else 1 if r < 60 else 0


def chance(r, low):
    bounds = [(80, 1), (94, 2), (97, 3), (99, 5), (100, 7)] if low else [(30, 1), (55, 2), (75, 3), (90, 5), (100, 7)]
    return next(v for b, v in bounds if r < b)


def ring(r, low):
    if low:
        return 2 if r < 350 else 7 if r < 750 else 1
    return 3 if r < 5 else 4 if r < 10 else 2 if r < 360 else 7 if r < 800 else 1


def conveyor(r, low):
    if low:
        return 5 if r < 200 else 7 if r < 400 else 1
    return 3 if r < 15 else 4 if r < 30 else 5 if r < 280 else 7 if r < 450 else 1


def main():
    out = []
    p = out.append
    p('// Written by jump_golden.py from the stage rules alone; do not edit.')
    p('// Conveyor path: [side: stations 0 and 2, stations 1 and 3][D 0-441] = x, y, turn (degrees).')
    p('const PathPoint kPathPoints[2][442] = {')
    for mirrored in (False, True):
        p('  {')
        for d in range(442):
            x, y, t = path_point(mirrored, float(d))
            p('    {%.5ff, %.5ff, %.5ff},' % (x, y, t))
        p('  },')
    p('};')
    runs = [(1, 40, 1.0, 60, (20, 41)), (2, 7, 2.5, 30, (12,)), (3, 0, 40.0, 6, (3,)), (0, 47, 0.5, 90, (33, 34))]
    p('// Conveyor windows: station, start index, frame step, toggle frames, then per frame the head and slots 0-12.')
    for n, (station, start, dt, frames, toggles) in enumerate(runs):
        p('const WindowFrame kWindow%d[] = {' % n)
        for head, entries in window_run(station, start, dt, frames, set(toggles)):
            p('    {%d, {%s}},' % (head, ', '.join(map(str, entries))))
        p('};')
    p('const WindowRun kWindowRuns[] = {')
    for n, (station, start, dt, frames, toggles) in enumerate(runs):
        t = list(toggles) + [-1] * (2 - len(toggles))
        p('    {%d, %d, %.1ff, {%d, %d}, kWindow%d, %d},' % (station, start, dt, t[0], t[1], n, frames))
    p('};')
    p('// Block contents by seed and low-bet flag: brick (r % 100), chance value (r % 100),')
    p('// ring question block (r % 1000), conveyor question block (r % 600), one draw each in turn.')
    p('const ContentDraws kContentDraws[] = {')
    for seed in (3, 4357, 90210):
        for low in (0, 1):
            g = Xor(seed)
            vals = []
            for _ in range(40):
                vals += [brick(g.next() % 100, low), chance(g.next() % 100, low), ring(g.next() % 1000, low),
                         conveyor(g.next() % 600, low)]
            p('    {%du, %d, {%s}},' % (seed, low, ', '.join(map(str, vals))))
    p('};')
    p('// Take-off speeds sqrt(2 x 0.65 x h) of the six jump heights and the bounces.')
    p('const float kTakeOff[][2] = {')
    for h in (30, 24, 30, 20, 100, 40, 18, 8):
        p('    {%.1ff, %.6ff},' % (h, math.sqrt(2 * 0.65 * h)))
    p('};')
    p('// A tap from the wheel top: the rise frame by frame, vertical speed after the')
    p('// step and height gained, until the apex ends the rise (no hang: it is spent).')
    p('const float kTapRise[][2] = {')
    v, y = f32(math.sqrt(2 * f32(0.65) * 30)), 0.0
    while True:
        v = f32(v - f32(0.65))
        if v <= 0:
            break
        y = f32(y + v)
        p('    {%.6ff, %.6ff},' % (v, y))
    p('};')
    p('// The propeller spin: the yaw turned in each rising frame (degrees).')
    p('const float kSpinYaw[] = {')
    yaw = f32(math.sqrt(4 * 360 * 6.5 * 2))
    steps = []
    for _ in range(24):
        steps.append(yaw)
        if f32(yaw - 6.5) >= 10:
            yaw = f32(yaw - 6.5)
    p('    %s' % ', '.join('%.5ff' % s for s in steps))
    p('};')
    print('\n'.join(out))


if __name__ == '__main__':
    main()
