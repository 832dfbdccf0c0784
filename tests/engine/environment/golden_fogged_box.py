#!/usr/bin/env python3
"""Golden colours of the fogged boxes of SkyPictureTest, written from the
fog's linear kind (platform/gfx/ShadeConfig.h, from the fog units' constants):
the view depth d of a box's front face, f = clamp((d - start) / (end -
start) x density, 0, 1), and the white box's colour 1 + (fog - 1) f, as
bytes (round(c x 255)).

Prints the table SkyPictureTest holds (kFoggedBoxes).

    python3 golden_fogged_box.py
"""
import math

START, END, DENSITY = 50.0, 800.0, 1.0
FOG = (1.0, 0.5, 0.0)
CAMERA_Z = -100.0
# Box centres' z and half sizes (a tenth of their distance).
BOXES = [(0.0, 10.0), (300.0, 40.0), (600.0, 70.0)]


def byte(v):
    return int(math.floor(min(max(v, 0.0), 1.0) * 255.0 + 0.5))


for z, half in BOXES:
    d = (z - half) - CAMERA_Z
    f = min(max((d - START) / (END - START) * DENSITY, 0.0), 1.0)
    c = [1.0 + (FOG[i] - 1.0) * f for i in range(3)]
    print('    {%.1ff, %.1ff, 0x%06xu},  // depth %g, f %.4f' % (z, half, byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]), d, f))
