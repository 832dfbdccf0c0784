#!/usr/bin/env python3
"""Golden frames of the jump player's power changes and defeat, from the
rules as written: the scale key, visibility and stage freeze of each frame
of the grow and the shrink by its state timer t, and the defeated player's
height above where it stood, by t. Writes jump_power_golden.inc beside it.
"""
import math
import os

GRAVITY = 0.65

def grow(t):
    # (scale key 1-5, 0 the plain scale; frozen after the frame)
    if t <= 20:
        key = 1 if t <= 4 else 2 if t <= 8 else 3 if t <= 12 else 4 if t <= 16 else 5
        return key, 1
    return 0, 0

def shrink(t):
    # (scale key, 0 plain, -1 unchanged; visible; frozen after the frame)
    if t <= 4: key = 5
    elif t <= 8: key = 4
    elif t <= 12: key = 3
    elif t <= 16: key = 2
    elif t <= 20: key = 1
    elif t == 21: key = 0
    else: key = -1
    if t <= 8: vis = 1
    elif t <= 36: vis = 1 if t & 4 else 0
    elif t <= 74: vis = 1 if t & 2 else 0
    else: vis = 1
    frozen = 1 if t <= 8 else 0
    return key, vis, frozen

def defeat():
    # Height above the standing place after each frame t = 19-120; the
    # test follows it until the player, at y -100, leaves the state.
    v = math.sqrt(GRAVITY * 120.0)
    y = 0.0
    out = []
    for t in range(19, 121):
        if not (32 < t < 48):
            y += v
            v -= GRAVITY
        out.append(y)
    return math.sqrt(GRAVITY * 120.0), out

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "jump_power_golden.inc"), "w") as f:
    f.write("// Written by jump_power_golden.py; do not edit.\n")
    f.write("const int kGrowFrames[22][2] = {%s};\n" % ", ".join("{%d, %d}" % grow(t) for t in range(22)))
    f.write("const int kShrinkFrames[76][3] = {%s};\n" % ", ".join("{%d, %d, %d}" % shrink(t) for t in range(76)))
    v0, ys = defeat()
    f.write("const float kDefeatLaunch = %.6ff;\n" % v0)
    f.write("const float kDefeatHeight[%d] = {%s};  // t = 19..\n" % (len(ys), ", ".join("%.5ff" % y for y in ys)))
