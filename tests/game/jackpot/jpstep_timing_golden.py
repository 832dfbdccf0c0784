#!/usr/bin/env python3
"""Frames of the JP step game's explanation ticks and step sounds, from the
rules as written: timers and motion clocks are single-precision floats.

The explanation: each page's timer adds the frame time (1/30 s) every
frame and the page turns in the first frame it has reached 4.0 s; the
timer starts at 0 in the frame the first page appears.
The walk: the walking motion starts at frame 0 in the first walking frame
and advances 1.7 motion frames a frame over a 20-frame loop; station sound
(2, 16) once while its frame is 5-7 (up to 8), (2, 17) once while 15-17,
rearmed on the other frames."""
import struct


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


dt = f32(f32(1.0) / f32(30.0))
t, k = f32(0.0), 0
while t < f32(4.0):
    k += 1
    t = f32(t + dt)
print("page frames:", k)

frame, armed, out = f32(0.0), [True, True], []
for j in range(0, 60):
    if j > 0:
        frame = f32(frame + f32(f32(1.0) * f32(1.7)))
        while frame >= f32(20.0):
            frame = f32(frame - f32(20.0))
    if 5.0 <= frame < 8.0:
        if armed[0]:
            out.append((j, 16))
            armed[0] = False
    elif 15.0 <= frame < 18.0:
        if armed[1]:
            out.append((j, 17))
            armed[1] = False
    else:
        armed = [True, True]
print("step sounds (walking frame, request):", out)
