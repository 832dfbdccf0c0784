#!/usr/bin/env python3
"""A ballistic particle dropped onto a floor, from the flight and bounce rules.

Shape 1, no start speed, gravity g per frame, no acceleration; the floor is
the plane y = FLOOR with normal +Y, which a segment crossing it downward hits
where it crosses. Bounces reflect the frame's motion direction and keep
factor x its length; the particle is put 0.1 above the hit. With no bounce
left the end action applies: 0 dies (gone at the next update), 1 rests at
the hit, 2 passes on untested. Prints a C++ table of y per frame (NaN: gone).
"""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


FLOOR = -1.0


def run(gravity, bounces, factor, action, frames):
    y, vy, fall = 0.0, 0.0, 0.0
    state = 1  # moving with tests
    out = []
    for _ in range(frames):
        if state == 3:
            out.append(float('nan'))
            state = 4
            continue
        if state == 4:
            out.append(float('nan'))
            continue
        if state == 0:
            out.append(y)
            continue
        p0 = y
        m = f32(vy - fall)
        p1 = f32(p0 + m)
        fall = f32(fall + gravity)
        if state == 1:
            m1 = f32(vy - fall)
            if p0 >= FLOOR > p1:
                h = FLOOR
                if bounces:
                    s = abs(m)
                    d = m / s if s >= 1.1920929e-7 else m
                    k = factor * s
                    m1 = f32(-d * k)  # reflected about +Y
                    p1 = f32(h + 0.1)
                    bounces -= 1
                    vy, fall = m1, 0.0
                else:
                    if action in (0, 1):
                        p1 = h
                        state = 3 if action == 0 else 0
                    elif action == 2:
                        state = 2
        y = p1
        out.append(y)
    return out


CASES = [
    ("one bounce then dies", 0.05, 1, 0.5, 0, 30),
    ("no bounce, rests", 0.05, 0, 0.0, 1, 16),
    ("no bounce, passes", 0.05, 0, 0.0, 2, 12),
    ("two bounces", 0.02, 2, 0.8, 0, 48),
]
print("// Written by particle_bounce_golden.py; do not edit.")
print("struct BounceGoldenCase { const char* name; float gravity; uint16_t bounces; float factor; uint8_t action;")
print("                          uint32_t frames; float y[48]; };")
print("const BounceGoldenCase kBounceGolden[] = {")
for name, g, b, k, a, n in CASES:
    ys = run(f32(g), b, f32(k), a, n)
    vals = ", ".join("NAN" if math.isnan(v) else repr(f32(v)) + "f" for v in ys)
    print('    {"%s", %sf, %d, %sf, %d, %d, {%s}},' % (name, repr(f32(g)), b, repr(f32(k)), a, n, vals))
print("};")
