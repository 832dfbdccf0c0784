#!/usr/bin/env python3
"""Writes lit_plane.inc: the expected bytes at sample pixels of a 160 x 120
frame of a plane (y = 0, normal up, white) seen from above, one pixel per
world unit, lit by a point light and an ambient term of 0.25 that an
ambient mask removes in one square. The light model is the lit role's
(platform/gfx/ShadeConfig.h): Lambert with the balance as wrap, the
distance fade from start to end. A third frame holds a cuboid light
instead: its registers come from the cuboid light's own formulas (look-at
view x orthographic projection x texture mapping), its fade from the lit
role's rule for them."""
import math

W, H = 160, 120
AMBIENT = 0.25
COLOUR = 0.8
START, END = 10.0, 100.0
BALANCE = 0.0
SQUARE = (20, 80, 40, 100)   # x0, y0, x1, y1 of the mask's dark square
LIGHTS = [(20.0, 40.0, 10.0), (-40.0, 30.0, -30.0)]
SAMPLES = [(100, 70), (60, 60), (140, 100), (10, 10), (100, 30), (40, 30), (30, 90), (45, 90)]


# The device's pixel centres lie at integer coordinates: pixel (px, py)
# samples clip (2 px / W - 1, 1 - 2 py / H).
def world(px, py):
    return px - W / 2, 0.0, py - H / 2


def value(light, px, py):
    x, y, z = world(px, py)
    v = [light[0] - x, light[1] - y, light[2] - z]
    d = math.sqrt(sum(c * c for c in v))
    k = 1 / (END - START)
    fade = 1.0 if d < START else min(max(1 - (d - START) * k, 0.0), 1.0)
    b = BALANCE
    lam = min(max((v[1] / d + b) / (1 + abs(b)), 0.0), 1.0)
    masked = SQUARE[0] <= px < SQUARE[2] and SQUARE[1] <= py < SQUARE[3]
    c = (0.0 if masked else AMBIENT) + COLOUR * fade * lam
    return int(math.floor(min(max(c, 0.0), 1.0) * 255 + 0.5))


# The cuboid: place, direction (as given), up, width, height, the four
# distances along the axis, spread, wrap, colour and balance.
CUBOID = dict(pos=[-50.0, 200.0, -30.0], dir=[0.3, -1.0, 0.2], up=[0.0, 0.0, 1.0], width=100.0, height=60.0,
              inc_start=50.0, inc_end=100.0, dec_start=180.0, dec_end=300.0, spread=0.2, wrap=1.0,
              colour=0.8, balance=0.5)
CUBOID_SAMPLES = [(90, 70), (60, 60), (120, 80), (90, 45), (90, 96), (40, 70), (140, 70), (10, 10), (100, 30),
                  (30, 90)]


def unit3(v):
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def cuboid_registers(c):
    eye = c["pos"]
    z = unit3([-x for x in c["dir"]])   # eye - (eye + dir)
    x = unit3(cross(c["up"], z))
    y = cross(z, x)
    view = [[x[0], y[0], z[0], 0], [x[1], y[1], z[1], 0], [x[2], y[2], z[2], 0],
            [-dot(x, eye), -dot(y, eye), -dot(z, eye), 1]]
    n, f = c["inc_start"], c["dec_end"]
    ortho = [[2 / c["width"], 0, 0, 0], [0, 2 / c["height"], 0, 0], [0, 0, 1 / (n - f), 0], [0, 0, n / (n - f), 1]]
    w = c["wrap"]
    tmap = [[0.5 * w, 0, 0, 0], [0, -0.5 * w, 0, 0], [0, 0, 1, 0], [0.5, 0.5, 0, 1]]
    m = mul(mul(view, ortho), tmap)
    r = [[0.0] * 4 for _ in range(12)]
    r[0] = eye + [1.0]
    r[1] = [-v for v in c["dir"]] + [0.0]
    k = 1 - abs(c["balance"]) * 0.5   # the general balance scales the colour
    r[2] = [c["colour"] * k] * 3 + [c["balance"] + 1]
    span = c["dec_end"] - c["inc_start"]
    r[3] = [w, (1 - c["spread"]) * w, (c["inc_end"] - c["inc_start"]) / span,
            (c["dec_start"] - c["inc_start"]) / span]
    for i in range(4):
        r[8 + i] = m[i]
    return r


def ramp(a, b, e):
    if a <= b:
        return 1.0
    if not e > b:
        return 0.0
    return min(max((e - a) / (e - b), 0.0), 1.0)


def cuboid_value(r, px, py):
    P = world(px, py)
    q = [P[0] * r[8][j] + P[1] * r[9][j] + P[2] * r[10][j] + r[11][j] for j in range(3)]
    a = max(abs(2 * q[0] - 1), abs(2 * q[1] - 1))
    t = q[2]
    fade = 0.0
    if 0 <= t <= 1:
        fade = ramp(a, r[3][1], r[3][0]) * ramp(-t, -r[3][2], 0.0) * ramp(t, r[3][3], 1.0)
    L = unit3(r[1][:3])
    b = r[2][3] - 1
    lam = min(max((L[1] + b) / (1 + abs(b)), 0.0), 1.0)   # the plane's normal is +y
    masked = SQUARE[0] <= px < SQUARE[2] and SQUARE[1] <= py < SQUARE[3]
    c = (0.0 if masked else AMBIENT) + r[2][0] * fade * lam
    return int(math.floor(min(max(c, 0.0), 1.0) * 255 + 0.5))


def main():
    print("// Written by lit_plane.py; do not edit.")
    print("const LitSample kLitSamples[] = {")
    for li, L in enumerate(LIGHTS):
        for px, py in SAMPLES:
            print("    {%d, %d, %d, %d}," % (li, px, py, value(L, px, py)))
    r = cuboid_registers(CUBOID)
    for px, py in CUBOID_SAMPLES:
        print("    {%d, %d, %d, %d}," % (len(LIGHTS), px, py, cuboid_value(r, px, py)))
    print("};")
    print("const float kCuboidSlot[12][4] = {")
    for row in r:
        print("    {%s}," % ", ".join(repr(float(v)) for v in row))
    print("};")


main()
