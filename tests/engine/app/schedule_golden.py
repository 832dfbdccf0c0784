#!/usr/bin/env python3
# Expected property values of a schedule's value tracks, computed from the
# playback rules as the format describes them: key i is the last key whose
# frame is not above the integer frame n (0 before the first); with
# d = f - frame(i) and t = d / (frame(i+1) - frame(i)):
#   mode 0, 2: v[i]; mode 1, 4: v[i] + d (integers: + (n - frame(i)));
#   mode 3: linear; mode 5: cubic Hermite with tangents (v[i+1]-v[i-1])/2 and
#   (v[i+2]-v[i])/2, i-1 taken as 0 at the first key and i+2 as i+1 at the
#   last segment; at the last key modes 3 and 5 give v[i]; integers
#   truncate, and their mode 5 is mode 3.
import math


def hermite(v0, v1, vb, va, t):
    m0 = (v1 - vb) / 2
    m1 = (va - v0) / 2
    t2, t3 = t * t, t * t * t
    return (2 * t3 - 3 * t2 + 1) * v0 + (3 * t2 - 2 * t3) * v1 + (t3 - 2 * t2 + t) * m0 + (t3 - t2) * m1


def value(keys, f, integer=False):
    n = math.trunc(f)
    i = 0
    while i + 1 < len(keys) and keys[i + 1][0] <= n:
        i += 1
    frame, mode, v = keys[i]
    last = i + 1 >= len(keys)
    d = f - frame
    t = 0.0 if last else d / (keys[i + 1][0] - frame)
    if mode in (1, 4):
        return v + (n - frame) if integer else v + d
    if mode == 3 or (mode == 5 and integer):
        return v if last else math.trunc((1 - t) * v + t * keys[i + 1][2]) if integer else (1 - t) * v + t * keys[i + 1][2]
    if mode == 5:
        if last:
            return v
        vb = keys[i - 1 if i > 0 else 0][2]
        va = keys[i + 2 if i + 2 < len(keys) else i + 1][2]
        return hermite(v, keys[i + 1][2], vb, va, t)
    return v


def fl(v):
    s = f"{v:.6g}"
    return (s if "." in s or "e" in s else s + ".0") + "f"


FLOAT = [(0, 3, 0.0), (10, 5, 10.0), (20, 5, 4.0), (30, 1, 2.0), (40, 0, 7.0), (50, 3, 1.0)]
INT = [(0, 3, 0), (8, 4, 100), (16, 0, -5), (24, 3, 10), (32, 5, 20)]

print("const float kFloatAt[] = {" + ", ".join(fl(value(FLOAT, f)) for f in range(56)) + "};")
print("const int32_t kIntAt[] = {" + ", ".join(str(value(INT, f, True)) for f in range(40)) + "};")
# Half frames, for the fractional part of t and d.
print("const float kFloatAtHalf[] = {" + ", ".join(fl(value(FLOAT, f / 2)) for f in range(0, 112)) + "};")
