#!/usr/bin/env python3
"""Expected values of the GUI track evaluator, written from the rules of
the track kinds: the key at or before the truncated frame, trigger keys only
when the frame passes them, linear and Hermite to the next key, counting
keys that add the frames since the key. Prints the C++ table rows."""
import math, struct

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def evaluate(keys, frame, prev, kind_of_value):
    # keys: list of (frame, kind, value); returns None when nothing is written
    f = math.trunc(frame)
    if keys[0][0] > f:
        return None
    n = 0
    while n + 1 < len(keys) and keys[n + 1][0] <= f:
        n += 1
    kf, kind, v = keys[n]
    if kind == 2 and (prev >= kf or frame < kf):
        return None
    last = n + 1 == len(keys)
    t = 0.0 if last else (frame - kf) / (keys[n + 1][0] - kf)
    if kind in (1, 4):
        return v + ((f - kf) if kind_of_value == 'int' else (frame - kf))
    if kind in (3, 5) and not last:
        v1 = keys[n + 1][2]
        if kind == 3 or kind_of_value == 'int':
            r = v * (1 - t) + v1 * t
            return math.trunc(r) if kind_of_value == 'int' else r
        s = keys[n - 1 if n else 0][2]
        u = keys[n + 2 if n + 2 < len(keys) else n + 1][2]
        m0, m1 = (v1 - s) * 0.5, (u - v) * 0.5
        return ((2*t**3 - 3*t**2 + 1) * v + (t**3 - 2*t**2 + t) * m0 +
                (3*t**2 - 2*t**3) * v1 + (t**3 - t**2) * m1)
    if kind >= 6 and kind_of_value == 'int':
        return None
    return v

cases = [
    # name, value kind, keys, frame, prev
    ("linear before first key", 'int', [(10, 3, 0), (20, 3, 100)], 5.0, 4.0),
    ("linear half way", 'int', [(10, 3, 0), (20, 3, 100)], 15.0, 14.0),
    ("linear on last key", 'int', [(10, 3, 0), (20, 3, 100)], 50.0, 49.0),
    ("linear truncated", 'int', [(0, 3, 0), (3, 3, 10)], 1.0, 0.0),
    ("counting int", 'int', [(4, 1, 7)], 9.75, 8.75),
    ("counting float", 'float', [(4, 4, 7.0)], 9.75, 8.75),
    ("trigger passed", 'int', [(30, 2, 5)], 30.5, 29.5),
    ("trigger already past", 'int', [(30, 2, 5)], 31.5, 30.5),
    ("int kind 6 writes nothing", 'int', [(0, 6, 9)], 3.0, 2.0),
    ("float kind 6 writes value", 'float', [(0, 6, 9.0)], 3.0, 2.0),
    ("float linear", 'float', [(0, 3, 1.0), (8, 3, 3.0)], 2.0, 1.0),
    ("hermite first segment", 'float', [(0, 5, 0.0), (10, 5, 10.0), (20, 5, 0.0)], 2.5, 1.5),
    ("hermite middle", 'float', [(0, 5, 0.0), (10, 5, 10.0), (20, 5, 0.0), (30, 5, 5.0)], 14.0, 13.0),
    ("hermite last segment", 'float', [(0, 5, 0.0), (10, 5, 10.0), (20, 5, 4.0)], 17.5, 16.5),
    ("step", 'float', [(0, 0, 1.5), (10, 0, 2.5)], 12.0, 11.0),
]
for name, kind, keys, frame, prev in cases:
    r = evaluate(keys, frame, prev, kind)
    ks = ", ".join("{%d, %d, %s}" % (k[0], k[1], repr(float(k[2]))) for k in keys)
    out = "false, 0.0" if r is None else "true, %r" % float(f32(r))
    print('    {"%s", %s, {%s}, %r, %r, %s},' % (name, "true" if kind == 'int' else "false", ks, frame, prev, out))
