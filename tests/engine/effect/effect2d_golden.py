#!/usr/bin/env python3
"""Golden tables of the screen effects, written from the rules in prose:
per-step emission counts of the generator state machine, and the number
of random draws one sprite birth takes. Writes effect2d_golden.inc."""

import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def grow(acc, base, rng, inc):
    """Burst or interval length; returns (length, new accumulator)."""
    if inc == 0.0:
        return base, acc          # ranges are 0 in the table: base + r mod 1
    length = trunc(f32(acc + base))
    if length < base:
        return base, acc
    if length > base + rng:
        return base + rng, acc
    return length, f32(acc + inc)


def emission(cfg, steps):
    """Particles emitted in each step (capacity caps the total) and the
    1-based step in which the emission finishes (0: not within steps)."""
    single = cfg['code'] == 0
    burst_acc = float(cfg['burst_range']) if cfg['burst_inc'] < 0 else 0.0
    ival_acc = float(cfg['interval_range']) if cfg['interval_inc'] < 0 else 0.0
    state, countdown, repeats = 0, 0, 0
    out, finished, total = [], 0, 0
    for step in range(1, steps + 1):
        n = 0
        if state == 0:
            countdown, state = cfg['wait'], 1
        if state == 1:
            if countdown:
                countdown -= 1
                out.append(0)
                continue
            repeats = 1 if single else cfg['repeats']
            state = 2
        if state == 2:
            if single:
                length = 1
            else:
                length, burst_acc = grow(burst_acc, cfg['burst'], cfg['burst_range'], cfg['burst_inc'])
            countdown = max(1, min(length, 65535))   # a burst of 0 counts as 1
            state = 3
        if state == 3:
            n = 1 if single else cfg['per']
            countdown -= 1
            if countdown == 0:
                if single:
                    state = 5
                else:
                    length, ival_acc = grow(ival_acc, cfg['interval'], cfg['interval_range'], cfg['interval_inc'])
                    countdown = min(length, 65535)
                    if countdown:
                        state = 4
                    else:
                        state = 'count'
        elif state == 4:
            countdown -= 1
            if countdown == 0:
                state = 'count'
        if state == 'count':
            if repeats == 0:
                state = 2
            else:
                repeats -= 1
                state = 2 if repeats else 5
        if state == 5 and not finished:
            finished = step
        room = cfg['capacity'] - total
        taken = min(n, room)
        total += taken
        out.append(taken)
    return out, finished


CASES = [
    # code wait per repeats burst interval burst_inc/range interval_inc/range capacity
    dict(code=1, wait=0, per=1, repeats=2, burst=2, interval=3, burst_inc=0.0, burst_range=0,
         interval_inc=0.0, interval_range=0, capacity=64),
    dict(code=0, wait=0, per=5, repeats=9, burst=4, interval=4, burst_inc=0.0, burst_range=0,
         interval_inc=0.0, interval_range=0, capacity=64),
    dict(code=0, wait=3, per=1, repeats=1, burst=1, interval=0, burst_inc=0.0, burst_range=0,
         interval_inc=0.0, interval_range=0, capacity=64),
    dict(code=1, wait=5, per=2, repeats=1, burst=3, interval=0, burst_inc=0.0, burst_range=0,
         interval_inc=0.0, interval_range=0, capacity=64),
    dict(code=1, wait=0, per=10, repeats=0, burst=1, interval=0, burst_inc=0.0, burst_range=0,
         interval_inc=0.0, interval_range=0, capacity=4),
    dict(code=1, wait=0, per=1, repeats=0, burst=1, interval=2, burst_inc=0.0, burst_range=0,
         interval_inc=0.0, interval_range=0, capacity=1000),
    dict(code=1, wait=1, per=3, repeats=3, burst=1, interval=1, burst_inc=1.0, burst_range=2,
         interval_inc=0.5, interval_range=3, capacity=1000),
    dict(code=1, wait=0, per=1, repeats=3, burst=2, interval=2, burst_inc=-1.0, burst_range=2,
         interval_inc=-0.5, interval_range=2, capacity=1000),
    dict(code=1, wait=0, per=1, repeats=2, burst=0, interval=0, burst_inc=0.0, burst_range=0,
         interval_inc=0.0, interval_range=0, capacity=1000),
    dict(code=1, wait=2, per=0, repeats=2, burst=2, interval=1, burst_inc=0.0, burst_range=0,
         interval_inc=0.0, interval_range=0, capacity=1000),
]
STEPS = 24


def birth_draws(cfg):
    """Random draws of one sprite birth without curves: every pair and
    every seed takes one, the flips and the sign one each when asked."""
    n = 0
    fade = cfg['fade']
    if fade in (1, 2):
        n += 3                       # fade-in, hold, fade-out
    elif fade in (5, 6):
        n += 4                       # and the start wait
    shape = cfg['shape']
    if shape != 0:
        n += 0 if cfg['sequential'] else 1   # the fraction
        n += 1                       # the other coordinate, or the ring's t
    shape_dir = shape != 0 and cfg['shape_dir'] in (1, 2)
    d = cfg['dir']
    if d == 1:
        n += 1 + (1 if shape_dir else 0) + 1 + 3   # angle, mix, speed, acceleration and two gravities
    elif d == 2:
        n += 1 + (1 if shape_dir else 0) + 1 + 3   # angle, mix, speed, factor and two gravities
    n += bin(cfg['flips']).count('1')              # 0x400 and 0x800 each
    n += 2                           # pattern and start frame
    n += 1                           # intensity
    if cfg['colour_mode'] & 15:
        n += 4 if cfg['colour_mode'] & 16 else 1
    n += 2                           # scale and its change
    n += 4                           # width, height and their changes
    n += 2                           # rotation and its speed
    if cfg['sign'] and cfg['rot_speed'] != 0.0:
        n += 1
    return n


BIRTHS = [
    dict(fade=0, shape=0, sequential=0, shape_dir=0, dir=0, flips=0, colour_mode=0, sign=0, rot_speed=0.0),
    dict(fade=1, shape=3, sequential=0, shape_dir=1, dir=1, flips=0, colour_mode=1, sign=0, rot_speed=0.0),
    dict(fade=5, shape=1, sequential=4, shape_dir=0, dir=2, flips=0x400, colour_mode=0x11, sign=1, rot_speed=0.1),
    dict(fade=2, shape=2, sequential=0, shape_dir=2, dir=2, flips=0xC00, colour_mode=0, sign=1, rot_speed=0.0),
    dict(fade=6, shape=3, sequential=3, shape_dir=2, dir=1, flips=0x800, colour_mode=0x10, sign=0, rot_speed=0.2),
]


def main():
    lines = ['// Written by effect2d_golden.py; do not edit.', '']
    lines.append('struct E2dEmitCase {')
    lines.append('    uint8_t code; uint16_t wait, per, repeats, burst, interval;')
    lines.append('    float burstInc; uint16_t burstRange; float intervalInc; uint16_t intervalRange; uint32_t capacity;')
    lines.append('    uint32_t counts[%d]; uint32_t finished;' % STEPS)
    lines.append('};')
    lines.append('constexpr uint32_t kE2dEmitSteps = %d;' % STEPS)
    lines.append('const E2dEmitCase kE2dEmitCases[] = {')
    for c in CASES:
        counts, fin = emission(c, STEPS)
        lines.append('    {%d, %d, %d, %d, %d, %d, %ef, %d, %ef, %d, %d, {%s}, %d},' % (
            c['code'], c['wait'], c['per'], c['repeats'], c['burst'], c['interval'], c['burst_inc'],
            c['burst_range'], c['interval_inc'], c['interval_range'], c['capacity'],
            ', '.join(str(x) for x in counts), fin))
    lines.append('};')
    lines.append('')
    lines.append('struct E2dBirthCase {')
    lines.append('    uint8_t fade, shape; uint32_t sequential; uint8_t shapeDir, dir; uint16_t flips;')
    lines.append('    uint8_t colourMode; uint32_t sign; float rotSpeed; uint32_t draws;')
    lines.append('};')
    lines.append('const E2dBirthCase kE2dBirthCases[] = {')
    for b in BIRTHS:
        lines.append('    {%d, %d, %d, %d, %d, 0x%x, 0x%x, %d, %ef, %d},' % (
            b['fade'], b['shape'], b['sequential'], b['shape_dir'], b['dir'], b['flips'], b['colour_mode'],
            b['sign'], b['rot_speed'], birth_draws(b)))
    lines.append('};')
    with open(__file__.replace('.py', '.inc'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
