#!/usr/bin/env python3
# The meadow's shadow footprints on the ground, from the scene's own
# numbers: the standing stone (one box) and the figure at the walk's start
# (its joint boxes, half 4), cast along the sun onto the ground (y = 0),
# each the corners of its footprint at the roots and at the blades' tips
# (blades 30 high). Writes meadow_shadow_golden.inc: the screen box the
# test projects through the view's camera must hold every darkened pixel.
import itertools, math, os

SUN = (1.0, -0.8, -0.2)
STONE_AT, STONE_HALF = (-250.0, 125.0, 350.0), (100.0, 125.0, 30.0)
FIGURE_AT = (-350.0, 0.0, 150.0)    # the walk's start, frame 0
BLADE = 30.0
# The figure's joints: parent, offset (the walk model's skeleton).
J = [(None, 0, 100, 0), (0, 0, 15, 0), (1, 0, 20, 0), (2, 0, 25, 0), (0, 10, -5, 0), (4, 0, -45, 0), (5, 0, -45, 0),
     (6, 0, -5, 12), (0, -10, -5, 0), (8, 0, -45, 0), (9, 0, -45, 0), (10, 0, -5, 12), (2, 18, 15, 0), (12, 28, 0, 0),
     (13, 25, 0, 0), (2, -18, 15, 0), (15, -28, 0, 0), (16, -25, 0, 0), (0, 0, 0, -12), (18, 0, 0, -12),
     (19, 0, 0, -12), (20, 0, 0, -12), (21, 0, 0, -12)]


def ground(p):
    # Along the sun to y = 0.
    t = p[1] / -SUN[1]
    return (p[0] + t * SUN[0], 0.0, p[2] + t * SUN[2])


def footprint(corners):
    g = [ground(c) for c in corners]
    xs = [p[0] for p in g]
    zs = [p[2] for p in g]
    box = [(x, y, z) for x in (min(xs), max(xs)) for y in (0.0, BLADE) for z in (min(zs), max(zs))]
    return box


stone = [tuple(STONE_AT[k] + s[k] * STONE_HALF[k] for k in range(3)) for s in itertools.product((-1, 1), repeat=3)]
joints = []
for parent, x, y, z in J:
    b = joints[parent] if parent is not None else (0.0, 0.0, 0.0)
    joints.append((b[0] + x, b[1] + y, b[2] + z))
figure = [tuple(FIGURE_AT[k] + j[k] + s[k] * 4.0 for k in range(3)) for j in joints
          for s in itertools.product((-1, 1), repeat=3)]

out = ["// Written by meadow_shadow_golden.py: the stone's and the figure's shadow",
       "// footprints on the ground (y 0) and at the blades' tips, 8 corners each."]
for name, corners in (("kStoneFootprint", footprint(stone)), ("kFigureFootprint", footprint(figure))):
    out.append("constexpr float %s[8][3] = {" % name)
    out.append(",\n".join("    {%.3ff, %.3ff, %.3ff}" % c for c in corners) + "};")
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "meadow_shadow_golden.inc"), "w").write("\n".join(out) + "\n")
