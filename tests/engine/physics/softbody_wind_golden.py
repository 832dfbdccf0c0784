#!/usr/bin/env python3
"""Golden states of a soft body's free vertices under gravity and wind,
step by step, from the wind sums the unit's description gives and the
integrate formula the device's stages write down (not from the code).

The strip: vertex i at column c = i % 16, row r = i // 16, starting at rest
at (16 c - 120, 45 - 29 r, 0), no anchor and no link, wind weight 1. One
direction wind along (1, 0, 0) of amplification 1 (scale 10: the sum's
direction (1, 0, 0), strength 10) and one point wind at (0, 45, -20) of
radius 60 and amplification 0.5 (scale 80: strength 40). Gravity
(0, -980, 0), damping 0.02, dt 1/30:
  f = g + ww dir strength + ww sum_k s_k max(0, 1 - |b - q_k| / r_k) (b - q_k) / |b - q_k|
  c = b + (b - a) (1 - damping) + f dt^2

The same strip and winds with the grass wind alone (detailed off) and the
unit's scales 4 for direction winds and 30 for point winds: the scene's
wind entries carry the amplitudes times those scales (direction 1 * 4,
point 0.5 * 30), the direction winds summed and normalised as above, the
point winds as the point list.

Writes softbody_wind_golden.inc: the 32 positions after 1 to 24 steps,
kWindState for the first case, kGrassWindState for the second.

    python3 softbody_wind_golden.py
"""
import math
import os

G, DAMP, DT = (0.0, -980.0, 0.0), 0.02, 1.0 / 30.0
DIR = (1.0, 0.0, 0.0)
POINT, RADIUS = (0.0, 45.0, -20.0), 60.0
STEPS = 24


def force(b, STRENGTH, PSTRENGTH):
    f = [G[k] + DIR[k] * STRENGTH for k in range(3)]
    v = [b[k] - POINT[k] for k in range(3)]
    l = math.sqrt(sum(x * x for x in v))
    if l >= 2.0 ** -23:
        w = PSTRENGTH * max(0.0, 1.0 - l / RADIUS) / l
        f = [f[k] + w * v[k] for k in range(3)]
    return f


def run(strength, pstrength):
    a = [[16.0 * (i % 16) - 120.0, 45.0 - 29.0 * (i // 16), 0.0] for i in range(32)]
    b = [list(p) for p in a]
    rows = []
    for s in range(STEPS):
        c = []
        for i in range(32):
            f = force(b[i], strength, pstrength)
            c.append([b[i][k] + (b[i][k] - a[i][k]) * (1.0 - DAMP) + f[k] * DT * DT for k in range(3)])
        a, b = b, c
        rows.append(b)
    return rows


def grass_sums(direction_entries):
    # the direction entries' (direction, scaled amplitude) summed, its length the strength
    v = [sum(d[k] * amp for d, amp in direction_entries) for k in range(3)]
    l = math.sqrt(sum(x * x for x in v))
    return l if l > 2.0 ** -23 else 0.0


out = ["// Written by softbody_wind_golden.py; do not edit."]
for name, rows in (("kWindState", run(1.0 * 10.0, 0.5 * 80.0)),
                   ("kGrassWindState", run(grass_sums([(DIR, 1.0 * 4.0)]), 0.5 * 30.0))):
    out.append("const float %s[%d][32][3] = {" % (name, STEPS))
    for r in rows:
        out.append("    {%s}," % ", ".join("{%s}" % ", ".join("%.9g" % v for v in p) for p in r))
    out.append("};")
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "softbody_wind_golden.inc")
with open(path, "w") as f:
    f.write("\n".join(out) + "\n")
