#!/usr/bin/env python3
"""Writes lit_plane.inc: the expected bytes at sample pixels of a 160 x 120
frame of a plane (y = 0, normal up, white) seen from above, one pixel per
world unit, lit by a point light and an ambient term of 0.25 that an
ambient mask removes in one square. The light model is the lit role's
(platform/gfx/ShadeConfig.h): Lambert with the balance as wrap, the
distance fade from start to end."""
import math

W, H = 160, 120
AMBIENT = 0.25
COLOUR = 0.8
START, END = 10.0, 100.0
BALANCE = 0.0
SQUARE = (20, 80, 40, 100)   # x0, y0, x1, y1 of the mask's dark square
LIGHTS = [(20.0, 40.0, 10.0), (-40.0, 30.0, -30.0)]
SAMPLES = [(100, 70), (60, 60), (140, 100), (10, 10), (100, 30), (40, 30), (30, 90), (45, 90)]


def world(px, py):
    return px + 0.5 - W / 2, 0.0, py + 0.5 - H / 2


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


def main():
    print("// Written by lit_plane.py; do not edit.")
    print("const LitSample kLitSamples[] = {")
    for li, L in enumerate(LIGHTS):
        for px, py in SAMPLES:
            print("    {%d, %d, %d, %d}," % (li, px, py, value(L, px, py)))
    print("};")


main()
