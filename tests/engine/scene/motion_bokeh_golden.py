#!/usr/bin/env python3
"""Golden values of the motion blur's and the bokeh's blocks, written from
their descriptions: block 550's velocity words for the source, camera and
object parts (a depth range of 0 sends 0), the reprojection rows (inverse
view-projection times the previous view-projection, row vectors), the
feedback rounds' weights (at most 16 rounds), the bokeh's tap patterns
(presets 0-2 and custom grids) and block 625's aspect-corrected offsets.

Writes motion_bokeh_golden.inc beside this script.

    python3 motion_bokeh_golden.py
"""
import os
import random
import struct


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def over(a, b):
    if b == 0:
        return 0.0
    r = f32(f32(a) / f32(b))
    return r if abs(r) != float("inf") and r == r else 0.0


def words550(p, part):
    limit, fbias, flimit, fscale, sbias, olimit, sscale = p
    if part == "object":
        return [over(1, limit), over(sbias, limit), olimit, sscale]
    return [over(1, limit), over(fbias, limit), flimit, f32(4 * fscale) if part == "camera" else fscale]


def mul(a, b):
    return [sum(a[4 * i + n] * b[4 * n + j] for n in range(4)) for i in range(4) for j in range(4)]


def rounds(feedback):
    n = min(feedback, 15) + 1
    s = sum(1.0 / i for i in range(1, n + 1))
    return [(1.0 / (j + 1)) / s * 0.25 for j in range(n)]


HEX = [(0, 0), (0.8660254, 0.5), (0.8660254, -0.5), (0, -1), (-0.8660254, -0.5), (-0.8660254, 0.5), (0, 1),
       (0.4330127, 0.75), (0.8660254, 0), (0.4330127, -0.75), (-0.4330127, -0.75), (-0.8660254, 0),
       (-0.4330127, 0.75), (0, 0.5), (0.4330127, 0.25), (0.4330127, -0.25), (0, -0.5), (-0.4330127, -0.25),
       (-0.4330127, 0.25)]


def grid(i):
    return (1 - 0.5 * (i % 5), 1 - 0.5 * (i // 5))


def taps(preset, pattern):
    if preset == 0:
        return [grid(i) for i in range(25) if i not in (0, 4, 20, 24)], pattern
    if preset == 1:
        return [grid(i) for i in range(25)], pattern
    if preset == 2:
        return list(HEX), pattern
    pattern |= 1 << 12
    return [grid(i) for i in range(25) if pattern >> i & 1], pattern


def fl(v):
    return repr(float(f32(v))) + "f"


def main():
    rng = random.Random(105)
    out = ["// Written by motion_bokeh_golden.py; do not edit."]
    cases = [(3000.0, 20.0, 0.05, 0.5, 20.0, 0.1, 0.5), (0.0, 20.0, 0.05, 0.5, 7.0, 0.1, 0.5),
             (1e-3, 1e-3, 1e3, 1e-3, 1e3, 1e-3, 1e3), (1e3, -5.0, 0.0, -2.0, 0.0, 0.0, 0.0)]
    for _ in range(6):
        cases.append(tuple(f32(rng.choice([-1, 1]) * 10 ** rng.uniform(-3, 3)) for _ in range(7)))
    rows = []
    for p in cases:
        p = tuple(f32(x) for x in p)
        w = [words550(p, part) for part in ("source", "camera", "object")]
        rows.append("{{%s}, {%s}}" % (", ".join(fl(x) for x in p), ", ".join(fl(x) for part in w for x in part)))
    out.append("static const MotionWordsCase kMotionWords[] = {%s};" % ",\n".join(rows))
    rows = []
    for k in range(8):
        s = 10 ** rng.uniform(-3, 3)
        a = [f32(rng.uniform(-1, 1) * s) for _ in range(16)]
        b = [f32(rng.uniform(-1, 1) / s) for _ in range(16)]
        rows.append("{{%s}, {%s}, {%s}}" % (", ".join(fl(x) for x in a), ", ".join(fl(x) for x in b),
                                            ", ".join(fl(x) for x in mul(a, b))))
    out.append("static const ReprojectionCase kReprojections[] = {%s};" % ",\n".join(rows))
    rows = []
    for fb in (0, 1, 2, 15, 16, 4294967295):
        w = rounds(fb)
        rows.append("{%du, %d, {%s}}" % (fb, len(w), ", ".join(fl(x) for x in w)))
    out.append("static const FeedbackCase kFeedback[] = {%s};" % ", ".join(rows))
    rows = []
    for preset, pattern in ((0, 0xEFFFEE), (1, 0), (2, 0), (3, 0), (3, 0xEFFFEE), (3, 0xFFFFFFFFFFFFFFFF),
                            (7, 0xFFFFFFFFFE000000), (4000000000, 0x1F), (3, 0x1000)):
        t, after = taps(preset, pattern)
        pts = ", ".join("{%s, %s}" % (fl(x), fl(y)) for x, y in t) or "{0, 0}"
        rows.append("{%du, 0x%016Xull, 0x%016Xull, %d, {%s}}" % (preset, pattern, after, len(t), pts))
    out.append("static const TapCase kTaps[] = {%s};" % ",\n".join(rows))
    rows = []
    for (tw, th, scale, preset) in ((640, 360, 0.01, 0), (32, 18, 0.5, 1), (3, 2, 1e-3, 2), (360, 640, 1e3, 0),
                                    (1, 1, 0.01, 2)):
        t, _ = taps(preset, 0)
        aspect = f32(f32(th) / f32(tw))
        offs = [(f32(f32(f32(x) * f32(scale)) * aspect), f32(f32(y) * f32(scale))) for x, y in t]
        rows.append("{%d, %d, %s, %du, %d, {%s}}" % (tw, th, fl(scale), preset, len(offs),
                                                     ", ".join("{%s, %s}" % (fl(x), fl(y)) for x, y in offs)))
    out.append("static const TapBlockCase kTapBlocks[] = {%s};" % ",\n".join(rows))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "motion_bokeh_golden.inc"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
