#!/usr/bin/env python3
# Expected oscillator samples for CurveTest.cpp, worked out from the
# oscillator's rules on their own (not from its code), in single precision.
#
# Rules: each update adds the step to the phase time; u = phase x speed /
# period. When u reaches 1 the whole cycles are dropped (u - floor(u)) and
# the phase becomes u x period / speed; the cycle has wrapped. Offsets, with
# A the amplitude:
#   0 sawtooth  A - 2 A u
#   1 square    +A when the cycle wraps, then -A when u passes 0.5 (u >= 0.5
#               now, and below 0.5 before the step or the cycle wrapped: a
#               wrapped cycle starts at 0)
#   2 triangle  u < 0.5: A - 4 A u; else 4 A (u - 0.5) - A
#   3 sine      A sin(2 pi u) from the 4096-entry table (index = round(angle x 651.8986))
#   4 random    A (r x 2 / 32767 - 1), drawn when the cycle wraps and when u
#               first passes 0.5: u >= 0.5 now and below 0.5 before the step
#               (the position before the step, wrap or not, so a step from
#               the second half through the wrap into the next second half
#               draws once); r from the C run-time rand(): state = state x
#               214013 + 2531011 (32 bits), r = (state >> 16) & 0x7FFF, seed 1
# The value is base + offset. Construction puts the
# phase at period / speed and runs one update of 0, which wraps.
#
# Run: python3 oscillator_golden.py > rows.txt

import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


TABLE = [f32(math.sin(i * f32(2 * math.pi / 4096))) for i in range(4096)]
TWO_PI = f32(6.2831855)
INDEX_SCALE = f32(651.8986)


def table_sin(radians):
    p = f32(radians * INDEX_SCALE)
    return TABLE[int(math.fmod(round(p), 4096)) & 4095]


class Rand:
    def __init__(self):
        self.state = 1

    def __call__(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


class Osc:
    def __init__(self, wave, base, amp, speed, rand):
        self.wave, self.base, self.amp, self.speed = wave, f32(base), f32(amp), f32(speed)
        self.period = f32(60)
        self.offset = f32(0)
        self.value = self.base
        self.rand = rand
        self.phase = f32(self.period / self.speed)
        self.update(0)

    def pos(self, phase):
        return f32(f32(phase * self.speed) / self.period)

    def random_offset(self):
        r = self.rand()
        return f32(self.amp * f32(f32(f32(float(r) * 2) / 32767) - 1))

    def update(self, step):
        before = self.pos(self.phase)
        self.phase = f32(self.phase + f32(step))
        u = self.pos(self.phase)
        wrapped = False
        if u >= 1:
            u = f32(u - math.floor(u))
            self.phase = f32(f32(u * self.period) / self.speed)
            wrapped = True
        passed = u >= 0.5 and (wrapped or before < 0.5)
        crossed = u >= 0.5 and before < 0.5
        a = self.amp
        if self.wave == 0:
            self.offset = f32(a - f32(f32(2 * a) * u))
        elif self.wave == 1:
            if wrapped:
                self.offset = a
            if passed:
                self.offset = -a
        elif self.wave == 2:
            if u < 0.5:
                self.offset = f32(a - f32(f32(4 * a) * u))
            else:
                self.offset = f32(f32(f32(4 * a) * f32(u - f32(0.5))) - a)
        elif self.wave == 3:
            self.offset = f32(a * table_sin(f32(TWO_PI * u)))
        else:
            if wrapped:
                self.offset = self.random_offset()
            if crossed:
                self.offset = self.random_offset()
        self.value = f32(self.base + self.offset)


def fmt(v):
    s = '%.9g' % v
    if '.' not in s and 'e' not in s:
        s += '.0'
    return s + 'f'


r = Rand()
print('// first rand() values from seed 1:', ', '.join(str(r()) for _ in range(5)))

# {waveform, base, amplitude, speed, step, updates, every}: samples are the
# value after construction and after every `every`-th update.
CONFIGS = [
    (0, 0.5, 2, 1, 1, 150, 5),
    (1, 0.5, 2, 1, 1, 150, 5),
    (2, 0.5, 2, 1, 1, 150, 5),
    (3, 0.5, 2, 1, 1, 150, 5),
    (4, 0.5, 2, 1, 1, 150, 5),
    (0, -1, 3, 1.5, 0.75, 120, 4),
    (2, -1, 3, 1.5, 0.75, 120, 4),
    (3, 2, 0.5, 0.25, 2.5, 120, 4),
    (4, 2, 0.5, 1.5, 0.75, 120, 4),
    (0, 0, 1, 150, 1, 30, 1),   # 2.5 cycles a step
    (4, 0, 1, 66, 1, 30, 1),    # 1.1 cycles a step: from the second half through the wrap into it again
]
for wave, base, amp, speed, step, updates, every in CONFIGS:
    o = Osc(wave, base, amp, speed, Rand())
    samples = [o.value]
    for i in range(1, updates + 1):
        o.update(step)
        if i % every == 0:
            samples.append(o.value)
    print('    {%d, %s, %s, %s, %s, %d, %d, {%s}},' % (
        wave, fmt(f32(base)), fmt(f32(amp)), fmt(f32(speed)), fmt(f32(step)), updates, every,
        ', '.join(fmt(v) for v in samples)))
