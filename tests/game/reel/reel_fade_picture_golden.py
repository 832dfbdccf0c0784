#!/usr/bin/env python3
"""The reel fade as pixels: a backdrop behind the fade (z -120: white on the
left, red 200 green 120 blue 40 on the right) and one reel cell in front
of it (z -102, grey 127). For each draw of the test's sequence: the fade's
state and timer before the draw, the alpha it draws (darkening:
trunc(t x 0.05 x 180), lightening: trunc(180 - t x 0.05 x 180), t the timer
after one frame's step, held at 20; dark draws 180, idle draws nothing),
what black at that alpha leaves of each backdrop half (c x (255 - a) / 255
per channel), and the cell, which lies in front of the fade and keeps 127.

    reel_fade_picture_golden.py > reel_fade_picture_golden.inc
"""
import struct

IDLE, DARKEN, DARK, LIGHTEN = 0, 1, 2, 3


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def draw(state, t, dt=1.0):
    """One draw: (state after, alpha or None)."""
    k = f32(0.05)
    if state == DARKEN:
        t = f32(t + dt)
        if t >= 20:
            t, state = 20.0, DARK
        return state, int(f32(f32(t * k) * 180.0)) & 0xFF
    if state == DARK:
        return state, 180
    if state == LIGHTEN:
        t = f32(t + dt)
        if t >= 20:
            t, state = 20.0, IDLE
        return state, int(f32(180.0 - f32(f32(t * k) * 180.0))) & 0xFF
    return state, None


BACKDROP = [(255, 255, 255), (200, 120, 40)]
CELL = 127
STEPS = [(IDLE, 0.0), (DARKEN, 0.0), (DARKEN, 9.0), (DARKEN, 19.5), (DARK, 20.0), (LIGHTEN, 9.0), (LIGHTEN, 19.0)]


def main():
    print('// Written by reel_fade_picture_golden.py; do not edit.')
    print('const ReelFadeShot kReelFadeShots[] = {')
    for state, t in STEPS:
        after, alpha = draw(state, t)
        a = 0 if alpha is None else alpha
        halves = ', '.join('{%.3ff, %.3ff, %.3ff}' % tuple(c * (255 - a) / 255.0 for c in rgb) for rgb in BACKDROP)
        print('    {%d, %.1ff, %d, %d, {%s}, %.1ff},' % (state, t, after, -1 if alpha is None else alpha, halves, CELL))
    print('};')


if __name__ == '__main__':
    main()
