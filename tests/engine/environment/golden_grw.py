#!/usr/bin/env python3
"""Independent reference for the grass-wind animation file and its animator,
written from the format and the animation rules alone.

Prints GrwGolden.inc: the bytes of a sample file, and animation scenarios
(keys, range, end rules, step) with the value written at each update and the
update on which the unit's kill is asked for."""
import struct

def key(frame, value):
    return ((frame & 0x7FFF) << 17) | ((value & 0xFFFF) << 1)

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def value_of(k):
    return f32(((k >> 1) & 0xFFFF) * f32(1.5259022e-05))

def frame_of(k):
    return k >> 17

def evaluate(keys, index, frame):
    if index >= len(keys):
        return value_of(keys[-1]) if keys else 0.0
    a = keys[index]
    if frame_of(a) > int(frame):
        return value_of(a)
    if index + 1 >= len(keys):
        return value_of(a)
    b = keys[index + 1]
    if frame_of(b) <= frame_of(a):
        return value_of(b)   # the later key of two on one frame
    return value_of(a) + (frame - frame_of(a)) / (frame_of(b) - frame_of(a)) * (value_of(b) - value_of(a))

def animate(keys, lo, hi, max_frame, loop, death, step, updates):
    frame = 0.0
    out, kill_at = [], -1
    for u in range(updates):
        if frame < max_frame:
            frame += step
        index = 0x7FFF
        for i, k in enumerate(keys):
            if frame_of(k) > int(frame):
                index = i - 1 if i else 0
                break
        out.append(lo + evaluate(keys, index, frame) * (hi - lo))
        if frame > max_frame:
            if death and kill_at < 0:
                kill_at = u
            if loop:
                frame = 0.0
    return out, kill_at

def grw_bytes(dti, max_frame, priority, loop, death, tracks):
    b = b'GRW\0' + struct.pack('<HHIIIBBI', 3396, 0, dti, max_frame, priority, loop, death, len(tracks))
    for name, hi, lo, keys in tracks:
        n = name.encode('ascii')
        b += struct.pack('<I', len(n)) + n + b'\0' + struct.pack('<ffI', hi, lo, len(keys))
        b += b''.join(struct.pack('<I', k) for k in keys)
    return b

# name, keys as (frame, value), min, max, max frame, loop, auto death, step, updates
SCENARIOS = [
    ('ramp 2..4', [(0, 0), (10, 65535)], 2.0, 4.0, 100, 0, 0, 1.0, 16),
    ('first key late', [(5, 32768), (20, 0)], 0.0, 1.0, 100, 0, 0, 1.0, 24),
    ('no keys', [], 0.25, 3.0, 100, 0, 0, 1.0, 3),
    ('two keys on frame 8', [(0, 0), (8, 65535), (8, 0), (16, 65535)], 0.0, 1.0, 100, 0, 0, 0.5, 40),
    ('loop of 10 in steps of 3', [(0, 0), (12, 65535)], 0.0, 12.0, 10, 1, 0, 3.0, 9),
    ('ends past its last frame', [(0, 65535), (6, 0)], 0.0, 1.0, 4, 0, 1, 3.0, 4),
    ('holds on its last frame', [(0, 65535), (4, 0)], 0.0, 1.0, 4, 0, 1, 2.0, 5),
    ('fractional steps', [(0, 1000), (3, 60000), (7, 20000), (30, 65535)], -1.0, 5.0, 25, 1, 1, 0.7, 60),
    ('past the last key', [(2, 40000), (4, 10000)], 10.0, 20.0, 100, 0, 0, 1.5, 6),
]

def main():
    sample = grw_bytes(0x1234ABCD, 90, 7, 1, 0, [
        ('mAmplification', 2.0, 0.5, [key(0, 0), key(30, 65535), key(60, 16384), key(90, 0)]),
        ('mFrequency', 1.0, 0.0, []),
        ('', 3.0, -3.0, [key(1, 1)]),
    ])
    print('// Written by golden_grw.py; do not edit.')
    print('static const unsigned char kGrwSample[] = {' + ', '.join(str(c) for c in sample) + '};')
    print('struct GrwScenario { const char* name; unsigned keyCount; unsigned keys[8]; float lo, hi; '
          'unsigned maxFrame; bool loop, death; float step; unsigned updates; float expect[64]; int killAt; };')
    print('static const GrwScenario kGrwScenarios[] = {')
    for name, keys, lo, hi, mf, loop, death, step, n in SCENARIOS:
        words = [key(f, v) for f, v in keys]
        vals, kill_at = animate(words, lo, hi, mf, loop, death, step, n)
        ks = ', '.join('0x%08Xu' % w for w in words) or '0'
        vs = ', '.join(repr(float(v)) + 'f' for v in vals)
        print('    {"%s", %d, {%s}, %rf, %rf, %d, %s, %s, %rf, %d, {%s}, %d},' % (
            name, len(words), ks, lo, hi, mf, 'true' if loop else 'false', 'true' if death else 'false',
            step, n, vs, kill_at))
    print('};')

main()
