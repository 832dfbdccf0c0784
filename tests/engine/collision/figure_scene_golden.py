#!/usr/bin/env python3
"""Golden lists of the figure scene, from the rules of the units.

The hand's set watches the wave on layer 1: with the delta time 1 the layer
shows frame k at update k. Its sequence track 0 holds bit 0 from frame 10
to frame 30: entries (word 0, 10 frames), (word 1, 20 frames), (word 0, 10
frames). The query over (last frame a, frame b) ORs every entry whose end
exceeds a and stops after the first entry whose end exceeds b; the first
query of a motion starts at 0, and a frame that did not advance reads the
current word. The set is on while bit 0 is set.

The lift's carrier stands at x 20 (the part's box x 0..2 there is 20..22) (never at rest), at height 0 before
frame 4, then 2 (k - 3) up to 12. The placement unit has no body at frame
0 (the registration is applied by that frame's update). Then: switched on,
a move with reset 1; moving on, a move with reset 0; the first still frame
after a motion, a move with reset 1; otherwise nothing. A part's set counts
as still with reset 1, or when its matrix is unchanged, or the first time
a changed matrix comes while the first-still grace lasts (which ends it);
else moving. The leaf is the union of the part's box (x 0..2, y 0..1) at
the previous and at the new pose (a part never moved sits at the origin), in the stopped-part tree (0) or the
moving-part tree (1); -1 before the first move."""

FRAMES = 36
WAVE = [(0, 10), (1, 20), (0, 10)]


def bits(a, b):
    out, end = 0, 0
    for word, frames in WAVE:
        end += frames
        if end > a:
            out |= word
        if end > b:
            break
    return out


def height(k):
    return 0.0 if k < 4 else min(2.0 * (k - 3), 12.0)


rows = []
last = None
hand = True
lift_on, last_reset, seen = False, 1, None
now, now_x, first_still, tree, leaf = 0.0, 0.0, True, -1, (0.0, 0.0, 0.0, 0.0)
for k in range(FRAMES):
    f = k
    if last is None:
        w = bits(0, f)
    elif f > last:
        w = bits(last, f)
    else:
        w = None
    if w is not None:
        hand = (w & 1) != 0
    last = f
    h = height(k)
    queued = -1
    if k > 0:
        if not lift_on:
            queued = 1
        elif h != seen:
            queued = 0
        elif last_reset == 0:
            queued = 1
        last_reset = 0 if queued == 0 else 1
        lift_on, seen = True, h
    if queued >= 0:
        changed = h != now
        still = queued == 1 or not changed or first_still
        if still and changed and queued == 0:
            first_still = False
        leaf = (min(now, h), max(now, h) + 1.0, min(now_x, 20.0), max(now_x, 20.0) + 2.0)
        tree = 0 if still else 1
        now, now_x = h, 20.0
    rows.append((k, int(hand), queued, tree) + leaf)

print("// figure_scene_golden.py: frame, hand on, queued move reset (-1 none), lift tree, leaf min y, max y, min x, max x")
print("constexpr int kSceneFrames = %d;" % FRAMES)
print("const float kSceneGolden[][8] = {")
for r in rows:
    print("    {%d, %d, %d, %d, %g, %g, %g, %g}," % r)
print("};")
