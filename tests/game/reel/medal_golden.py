#!/usr/bin/env python3
"""Golden values of the reel game's medal counter and star flight, written
from their description alone: a flight from rest with constant
acceleration, the acceleration applied with the frame's length and the
position stepped once per move, onto a fixed point of the station's side.
Prints medal_golden.inc:

    python3 medal_golden.py > medal_golden.inc
"""
import struct


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def target(station, counted):
    if station not in (0, 1, 2, 3):
        return None
    right = station in (1, 3)
    if counted:
        return (225.325 if right else -225.325, 107.6)
    return (215.0 if right else -215.0, 90.0)


def fly(station, counted, sx, sy, dts):
    """Positions after each move of the flight, and the move whose time
    first reaches 18 frames (the effect is killed there)."""
    t = target(station, counted)
    tx, ty = t if t else (sx, sy)
    ax, ay = f32((tx - sx) / 171.0), f32((ty - sy) / 171.0)
    vx = vy = 0.0
    x, y = sx, sy
    time = 0.0
    out = []
    for n, dt in enumerate(dts):
        vx = f32(vx + f32(ax * dt))
        vy = f32(vy + f32(ay * dt))
        x = f32(x + vx)
        y = f32(y + vy)
        time = f32(time + dt)
        out.append((x, y))
        if time >= 18.0:
            return out, n + 1
    return out, None


def screen(station, x, y):
    k = 4.1538463
    if station not in (0, 1, 2, 3):
        return 0, 0
    sx = x * k if station in (1, 3) else x * k + 960.0
    return int(sx), int(488.0 - y * k)


def star(station, bx, by, moves):
    right = station in (1, 3)
    p0 = (bx + (133.85 if right else -133.85), by + 107.6)
    p1 = (bx + (78.965 if right else -188.735), by)
    ax, ay = (p1[0] - p0[0]) * 0.005, (p1[1] - p0[1]) * 0.005
    x, y, vx, vy = p0[0], p0[1], 0.0, 0.0
    for _ in range(moves):
        vx += ax
        vy += ay
        x += vx
        y += vy
    return p0, (x, y)


def lit(v):
    t = '%.9g' % v
    if 'e' not in t and '.' not in t:
        t += '.0'
    return t + 'f'


def main():
    cases = []
    # Sources across scales, both sides, counted and plain, and frame lengths
    # of 1, 2, 0.5 and an uneven run.
    sources = [(0.0, 0.0), (1e-3, -2e-3), (-12.5, 40.25), (133.85, 38.28), (-900.0, 750.0), (1000.0, -1000.0)]
    runs = {'one': [1.0] * 30, 'two': [2.0] * 30, 'half': [0.5] * 60,
            'uneven': [1.0, 3.0, 0.25, 2.5, 1.0, 0.75] * 10}
    i = 0
    for station in (0, 1, 2, 3, 5, -1):
        for counted in (True, False):
            sx, sy = sources[i % len(sources)]
            name = list(runs)[i % len(runs)]
            i += 1
            path, end = fly(station, counted, sx, sy, runs[name])
            cases.append((station, counted, sx, sy, name, runs[name][:end], path))
    print('// Written by medal_golden.py from the objects\' rules alone; do not edit.')
    print('struct MedalFlight {')
    print('    int32_t station;\n    bool counted;\n    float srcX, srcY;\n    std::vector<float> dts;')
    print('    std::vector<std::array<float, 2>> path;  // after each move; the last one kills the effect')
    print('};')
    print('const MedalFlight kMedalFlights[] = {')
    for st, c, sx, sy, name, dts, path in cases:
        d = ', '.join(lit(v) for v in dts)
        p = ', '.join('{%s, %s}' % (lit(xy[0]), lit(xy[1])) for xy in path)
        print('    {%d, %s, %s, %s, {%s},\n     {%s}},' % (st, 'true' if c else 'false', lit(sx), lit(sy), d, p))
    print('};')
    print('// Screen position of the number display: station, source, pixels.')
    print('const float kMedalDisplay[][5] = {')
    for st in (0, 1, 2, 3, 4):
        for sx, sy in ((0.0, 0.0), (-12.5, 40.25), (100.0, -20.0)):
            gx, gy = screen(st, sx, sy)
            print('    {%s},' % ', '.join(lit(v) for v in (st, sx, sy, gx, gy)))
    print('};')
    print('// Star flight: station, base, start point, position after 200 moves.')
    print('const float kMedalStar[][7] = {')
    for st in (0, 1, 2, 3):
        bx, by = (-20.0, 10.0) if st % 2 else (15.5, -3.0)
        p0, pn = star(st, bx, by, 200)
        print('    {%s},' % ', '.join(lit(v) for v in (st, bx, by, p0[0], p0[1], pn[0], pn[1])))
    print('};')


main()
