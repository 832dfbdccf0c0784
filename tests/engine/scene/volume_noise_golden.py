#!/usr/bin/env python3
"""Golden values of the volume-noise drift and the haze block, written from
the filters' description: each move adds the camera's motion (x 1/1280 x
move scale x dt) and the drift (direction x speed x dt), then wraps each
component above 1 to -1 and then below -1 to 1. Single precision after
every operation. Writes volume_noise_golden.inc."""
import random
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def drift(uvw, direction, last, eye, speed, move, dt):
    uvw = list(uvw)
    k = f32(0.00078125)
    for i in range(3):
        uvw[i] = f32(uvw[i] + f32(f32(f32(f32(eye[i] - last[i]) * k) * move) * dt))
    for i in range(3):
        uvw[i] = f32(uvw[i] + f32(f32(direction[i] * speed) * dt))
    for i in range(3):
        if uvw[i] > 1.0:
            uvw[i] = -1.0
    for i in range(3):
        if uvw[i] < -1.0:
            uvw[i] = 1.0
    return uvw


def haze_block(ds, de, hs, he, uvw, scale, haze):
    d = f32(de - ds)
    h = f32(he - hs)
    d = f32(1.0 / d) if d != 0.0 else 0.0
    h = f32(1.0 / h) if h != 0.0 else 0.0
    return [ds, d, hs, h, uvw[0], uvw[1], uvw[2], scale, haze]


def fmt(v):
    return repr(float(v)) + 'f' if v == v else 'NAN'


def main():
    rnd = random.Random(616)
    cases = []
    # Edges: exactly 1 and -1 stay, 1.0001 and -1.0001 wrap, nothing moves.
    cases.append(([1.0, -1.0, 0.0], [0, 0, 0], [0, 0, 0], [0, 0, 0], 0.0, 0.0, 1.0, 1))
    cases.append(([1.0001, -1.0001, 0.5], [0, 0, 0], [0, 0, 0], [0, 0, 0], 0.0, 0.0, 1.0, 1))
    cases.append(([0.999, -0.999, 0.25], [1, -1, 0], [0, 0, 0], [0, 0, 0], 0.002, 0.0, 1.0, 3))
    cases.append(([0.0, 0.0, 0.0], [0, 0, 1], [0, 0, 0], [1280.0, -640.0, 0.0], 0.001, 1.0, 1.0, 2))
    for scale in (1e-3, 1.0, 1e3):
        for _ in range(4):
            r = lambda: f32(rnd.uniform(-1, 1) * scale)
            cases.append(([f32(rnd.uniform(-1, 1)) for _ in range(3)], [r(), r(), r()], [r(), r(), r()],
                          [r(), r(), r()], f32(rnd.uniform(0, 0.01)), f32(rnd.uniform(0, 2)),
                          f32(rnd.choice([0.5, 1.0, 2.0])), rnd.randint(1, 5)))
    out = ['// Written by volume_noise_golden.py.', 'struct DriftCase {', '    float uvw[3], dir[3], last[3], eye[3];',
           '    float speed, move, dt;', '    int moves;', '    float want[3];', '};',
           'constexpr DriftCase kDriftCases[] = {']
    for uvw, d, last, eye, speed, move, dt, moves in cases:
        u, l = uvw, last
        for m in range(moves):
            u = drift(u, d, l, eye, speed, move, dt)
            l = eye
        arr = lambda v: '{' + ', '.join(fmt(f32(x)) for x in v) + '}'
        out.append('    {%s, %s, %s, %s, %s, %s, %s, %d, %s},' % (arr(uvw), arr(d), arr(last), arr(eye), fmt(speed),
                                                                  fmt(move), fmt(dt), moves, arr(u)))
    out.append('};')
    hz = [(1000.0, 30000.0, 100.0, 0.0), (5.0, 5.0, 2.0, 2.0), (0.001, 0.002, -1e3, 1e3), (1e3, -1e3, 0.5, 0.25)]
    out.append('struct HazeCase {')
    out.append('    float ds, de, hs, he;')
    out.append('    float want[9];')
    out.append('};')
    out.append('constexpr HazeCase kHazeCases[] = {')
    for ds, de, hs, he in hz:
        ds, de, hs, he = map(f32, (ds, de, hs, he))
        b = haze_block(ds, de, hs, he, [0.25, -0.5, 0.75], 1.5, 0.05)
        out.append('    {%s, %s, %s, %s, {%s}},' % (fmt(ds), fmt(de), fmt(hs), fmt(he),
                                                   ', '.join(fmt(f32(x)) for x in b)))
    out.append('};')
    open(__file__.replace('.py', '.inc'), 'w').write('\n'.join(out) + '\n')


main()
