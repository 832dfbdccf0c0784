#!/usr/bin/env python3
"""Golden weights of a block's place on a rail segment, from the rule as
written: a segment lasts int(16.5 / speed) frames; at t = frames / length a
straight segment is p + (q - p) t, a curve the Catmull-Rom point
0.5 ((-t^3 + 2t^2 - t) o + (3t^3 - 5t^2 + 2) p + (-3t^3 + 4t^2 + t) q + (t^3 - t^2) r).
Prints the segment length at speed 2.5 and, for each frame inside it, the
weights of o, p, q, r on a curve."""
import math

speed = 2.5
n = math.floor(16.5 / speed)
print(f"constexpr int32_t kRailSegmentFrames = {n};")
print("// {o, p, q, r} weights of frames 1 .. n-1 on a curve")
print("constexpr float kRailCurveWeights[][4] = {")
for k in range(1, n):
    t = k / n
    w = [0.5 * (-t**3 + 2 * t**2 - t), 0.5 * (3 * t**3 - 5 * t**2 + 2), 0.5 * (-3 * t**3 + 4 * t**2 + t), 0.5 * (t**3 - t**2)]
    print("    {" + ", ".join(f"{x:.9g}f" for x in w) + "},")
print("};")
