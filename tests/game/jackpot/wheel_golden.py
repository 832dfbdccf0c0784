#!/usr/bin/env python3
"""Golden values of the bonus wheel's models, from the rules of the wheel
(single precision where the game uses floats):
- the frame (move count) at which target i shatters or panel i reveals in
  the all-at-once case, and panel i flips in, per station side: a move
  tests timer >= threshold, then adds the frame step to the timer;
- a key's flight from a start point p: position (p.x, p.y - 12), target
  (-404 or 404 by side, -80 or -104 by kind), acceleration 1/162 of the
  way, velocity growing by it each frame below 18 frames, the scale
  shrinking 0.038888887 a frame; at 18 the key stands at the target and
  one move later the step is added;
- the gear's angle of a joint from 0, advanced by step x speed (negated on
  the left-hand stations) and wrapped (>= 360 less 360, <= 0 plus 360).
Writes wheel_golden.inc."""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


SHATTER = [35, 35, 30, 0, 25, 5, 20, 10, 15, 15, 10, 20, 5, 25, 0, 30]
FLIP = [105, 105, 90, 0, 75, 15, 60, 30, 45, 45, 30, 60, 15, 75, 0, 90]


def act_move(threshold, step):
    timer, k = 0.0, 0
    while True:
        k += 1
        if timer >= threshold:
            return k
        timer = f32(timer + step)


def flight(station, kind, p, step):
    left = station in (0, 2)
    pos = [f32(p[0]), f32(f32(p[1]) - 12.0)]
    tgt = [-404.0 if left else 404.0, -80.0 if kind == 0 else -104.0]
    acc = [f32(f32(tgt[i] - pos[i]) * f32(0.0061728396)) for i in range(2)]
    vel = [0.0, 0.0]
    scale = 1.0
    t = 0.0
    rows = []
    arrived = False
    moves = 0
    while True:
        moves += 1
        if arrived:
            return rows, moves
        t = f32(t + step)
        if t < 18.0:
            for i in range(2):
                vel[i] = f32(vel[i] + f32(acc[i] * step))
                pos[i] = f32(pos[i] + vel[i])
            scale = f32(scale - f32(0.038888887))
        else:
            pos = list(tgt)
            arrived = True
        rows.append((pos[0], pos[1], scale))


def gear(station, speed, step, n):
    sign = -1.0 if station in (0, 2) else 1.0
    a = 0.0
    out = []
    for _ in range(n):
        a = f32(a + f32(sign * f32(step * speed)))
        if a >= 360.0:
            a = f32(a - 360.0)
        if a <= 0.0:
            a = f32(a + 360.0)
        out.append(a)
    return out


def cf(x):
    t = '%.9g' % x
    if '.' not in t and 'e' not in t and 'n' not in t:
        t += '.0'
    return t + 'f'


def main():
    out = open(__file__.replace('wheel_golden.py', 'wheel_golden.inc'), 'w')
    out.write('// Written by wheel_golden.py.\n')
    out.write('// Moves to act: {station, step, shatter[8], flip[8]}.\n')
    out.write('const WheelTiming kTimings[] = {\n')
    for station in (0, 1, 2, 3):
        for step in (0.5, 1.0, 2.5):
            sh = [act_move(SHATTER[i * 2 + (station & 1)], step) for i in range(8)]
            fl = [act_move(FLIP[i * 2 + (station & 1)], step) for i in range(8)]
            out.write('    {%d, %s, {%s}, {%s}},\n' % (station, cf(step), ', '.join(map(str, sh)),
                                                     ', '.join(map(str, fl))))
    out.write('};\n')
    out.write('// Key flights: {station, kind, step, start x, y, z, moves to the step, rows {x, y, scale}}.\n')
    out.write('const KeyFlight kFlights[] = {\n')
    starts = [(30.0, 50.0, 4.0), (-61.25, 0.001, -3.0), (0.0, 0.0, 0.0), (512.0, -900.5, 10.0)]
    cases = [(0, 0, 1.0, starts[0]), (1, 1, 1.0, starts[1]), (2, 1, 0.5, starts[2]), (3, 0, 2.5, starts[3]),
             (1, 0, 1.0, starts[3]), (0, 1, 2.5, starts[1])]
    for station, kind, step, p in cases:
        rows, moves = flight(station, kind, p, step)
        out.write('    {%d, %d, %s, {%s, %s, %s}, %d, {%s}},\n' % (
            station, kind, cf(step), cf(p[0]), cf(p[1]), cf(p[2]), moves,
            ', '.join('{%s, %s, %s}' % (cf(x), cf(y), cf(s)) for x, y, s in rows)))
    out.write('};\n')
    out.write('// Gear joint angles: {station, speed, step, angles after each of 70 moves}.\n')
    out.write('const GearRun kGears[] = {\n')
    for station, speed, step in ((0, 6.0, 1.0), (1, 6.0, 1.0), (3, 6.0, 2.5), (2, 0.0, 1.0), (1, 6.0, 0.001),
                                 (0, 6.0, 37.5)):
        out.write('    {%d, %s, %s, {%s}},\n' % (station, cf(speed), cf(step),
                                                 ', '.join(cf(a) for a in gear(station, speed, step, 70))))
    out.write('};\n')


if __name__ == '__main__':
    main()
