#!/usr/bin/env python3
"""Golden leaves of the scene's lift part, from the rules of the static
world: the lift (local box x 10..12, y 0..1, z 0..2) is set every frame
from frame 1 to a translation up y; a set equal to the current matrix (each
element within FLT_EPSILON) counts as stopped, and so does the first
changed set while the first-still grace lasts (the grace ends with it);
any other set is moving. The leaf is the union of the box at the previous
and at the new pose and sits in the stopped-part tree (0) or the moving-part
tree (1)."""

def height(frame):
    if frame < 4:
        return 0.0
    return min(2.0 * (frame - 3), 12.0)

now = 0.0          # a part without a matrix sits at the identity
first_still = True
print("// lift_golden.py: frame, tree, leaf min y, leaf max y")
print("const float kLiftLeaves[][4] = {")
for frame in range(1, 16):
    h = height(frame)
    changed = h != now
    still = (not changed) or first_still
    if still and changed:
        first_still = False
    lo, hi = min(now, h), max(now, h) + 1.0
    now = h
    print("    {%d, %d, %g, %g}," % (frame, 0 if still else 1, lo, hi))
print("};")
