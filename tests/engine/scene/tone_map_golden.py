#!/usr/bin/env python3
"""The tone-map control's adaptation in float32, written from its rules:
t = the measurement (1 / mid grey when not finite); u' = u + (t - u) k with
k the dark rate when t > u, else the bright rate; clamped to min, then max;
with max > min the adapted value goes through the curve in normalised log
space (L = u' when min + 1 <= 0 or a term is not finite); factor =
1 / max(mid grey x L, 0.001). The curves here are single segments from
(0, v0) to (1, v1): their tangents are the segment's step, so they are
straight lines, clamped to 0-1.

Writes tone_map_golden.inc beside this script.
"""
import math
import os
import struct


def f(x):
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def curve(v0, v1, x):
    if x <= 0:
        y = v0
    elif x >= 1:
        y = v1
    else:
        y = f(v0 + f(f(v1 - v0) * x))
    return min(max(y, 0.0), 1.0)


def adapt(p, u, t):
    mid, lo_l, hi_l, bt, dk, v0, v1 = p
    if not math.isfinite(t):
        t = f(1.0 / mid)
    k = dk if t > u else bt
    n = f(u + f(f(t - u) * k))
    if n < lo_l:
        n = lo_l
    if n > hi_l:
        n = hi_l
    L = n
    if hi_l > lo_l and f(lo_l + 1) > 0:
        lo = f(math.log(f(lo_l + 1)))
        span = f(f(math.log(f(hi_l + 1))) - lo)
        x = f(f(f(math.log(f(n + 1))) - lo) / span) if span != 0 else math.nan
        if math.isfinite(x):
            y = curve(v0, v1, x)
            try:
                c = f(f(math.exp(f(f(y * span) + lo))) - 1)
            except OverflowError:
                c = math.inf
            if math.isfinite(c):
                L = c
    d = f(mid * L)
    d = d if d >= 0.001 else 0.001
    return n, f(1.0 / d)


def to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def cf(x):
    if math.isnan(x):
        return "kToneNaN"
    if math.isinf(x):
        return "kToneInf" if x > 0 else "-kToneInf"
    return repr(f(x)) + "f"


def main():
    inf, nan = math.inf, math.nan
    # (mid grey, min, max, bright rate, dark rate, curve v0, v1), start u, measurements
    cases = [
        ((0.18, 0.1, 50.0, 0.05, 0.05, 0.0, 1.0), 1 / 0.18, [1 / 0.18, 1000.0, 1000.0, 1000.0, 0.0, nan, inf, -inf]),
        ((0.18, 0.1, 50.0, 0.05, 0.05, 0.0, 1.0), 1 / 0.18, [1e3] * 40 + [1e-3] * 40),
        ((0.18, 0.1, 50.0, 0.2, 0.01, 0.2, 0.8), 2.0, [0.5, 8.0, 8.0, 0.25, 1e-3, 40.0]),
        ((0.18, 3.0, 3.0, 0.05, 0.05, 0.2, 0.8), 5.0, [0.1, 100.0, nan]),
        ((0.5, 0.001, 1000.0, 0.5, 0.5, 0.0, 1.0), 1.0, [1e-3, 1e3, 1.0, 10.0]),
        ((0.18, -2.0, 5.0, 0.3, 0.3, 0.0, 1.0), 1.0, [-1.5, 4.0]),
        ((1e-6, 0.1, 50.0, 1.0, 1.0, 0.0, 1.0), 1.0, [0.2, 40.0]),
    ]
    out = ["// Written by tone_map_golden.py; do not edit."]
    for p, u0, ts in cases:
        p32 = tuple(f(x) for x in p)
        u = f(u0)
        steps = []
        for t in ts:
            t32 = f(t) if math.isfinite(t) else t
            u, factor = adapt(p32, u, t32)
            steps.append("{%s, %s, %s}" % (cf(t32), cf(u), cf(factor)))
        out.append("{{%s}, %s, %d, {%s}}," % (", ".join(cf(x) for x in p32), cf(f(u0)), len(steps), ", ".join(steps)))
    # A view of one colour: the quarter copy (sRGB) holds its bytes and the
    # chain reads them decoded; its luminance, the log chain's mean (a
    # uniform view averages to itself), the read-back value and the first
    # adaptation from the defaults (mid grey 0.18, rates 0.05, identity curve).
    colour = (0.25, 0.5, 0.75)
    lin = [to_linear(int(c * 255 + 0.5) / 255.0) for c in colour]
    lum = f(f(f(0.299 * lin[0]) + f(0.587 * lin[1])) + f(0.114 * lin[2]))
    measured = f(math.exp(f(math.log(f(1e-4 + lum)))))
    u, factor = adapt(tuple(f(x) for x in (0.18, 0.1, 50.0, 0.05, 0.05, 0.0, 1.0)), f(1 / 0.18), measured)
    out.append("#define TONE_MEASURE_ROW {%s, %s, %s, %s, %s, %s}" % (
        cf(colour[0]), cf(colour[1]), cf(colour[2]), cf(measured), cf(u), cf(factor)))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "tone_map_golden.inc"), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
