#!/usr/bin/env python3
"""The veil over a station's view, as pixels: for each draw of the test's
sequence, the fade's state and timer before the draw, the alpha it draws
(fade-in: trunc(t x 0.05 x 180), fade-out: trunc(180 - t x 0.05 x 180), t
the timer after one frame's step, held at 20; the hold draws 180, off draws
nothing) and what black at that alpha leaves of each backdrop colour
(c x (255 - a) / 255, each channel).

    jump_veil_golden.py > jump_veil_golden.inc
"""
import struct

OFF, FADE_IN, HOLD, FADE_OUT = 0, 1, 2, 3


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def draw(state, t, dt=1.0):
    """One draw call: (state after, alpha or None, timer after)."""
    if state == FADE_IN:
        t = f32(t + dt)
        if t >= 20:
            t, state = 20.0, HOLD
        return state, int(f32(f32(t * f32(0.05)) * 180.0)), t
    if state == HOLD:
        return state, 180, t
    if state == FADE_OUT:
        t = f32(t + dt)
        if t >= 20:
            t, state = 20.0, OFF
        return state, int(f32(180.0 - f32(f32(t * f32(0.05)) * 180.0))), t
    return state, None, t


# The backdrop's two halves (red, green, blue).
BACKDROP = [(255, 255, 255), (200, 120, 40)]
# (state, timer) written before each draw, as a spawner would.
STEPS = [(OFF, 0.0), (FADE_IN, 0.0), (FADE_IN, 9.0), (FADE_IN, 19.5), (HOLD, 20.0), (FADE_OUT, 9.0), (FADE_OUT, 19.0)]


def main():
    print('// Written by jump_veil_golden.py; do not edit.')
    print('const VeilPicture kVeilPictures[] = {')
    for state, t in STEPS:
        after, alpha, t_after = draw(state, t)
        a = 0 if alpha is None else alpha
        halves = ', '.join('{%.3ff, %.3ff, %.3ff}' % tuple(c * (255 - a) / 255.0 for c in rgb) for rgb in BACKDROP)
        print('    {%d, %.1ff, %d, %d, {%s}},' % (state, t, after, -1 if alpha is None else alpha, halves))
    print('};')


if __name__ == '__main__':
    main()
