#!/usr/bin/env python3
# The capture scene's middle pool at 160 x 90, traced from the scene's own
# numbers: each pixel's ray from the viewer's eye meets the pool's plane,
# leaves it reflected and either meets one of the figure's far boxes (and
# the flag) or nothing. Kinds: 0 no part of the pool or an edge (the
# answer changes within 0.4 px), 1 black (nothing mirrored), 2 the figure.
# Writes capture_mirror_pool_golden.inc beside this file.
import math, os

W, H = 160, 90
EYE = (0.0, 200.0, -700.0)          # the viewer's camera, looking along +z
FOVY = math.radians(40.0)           # the camera's default field of view
P11 = 1.0 / math.tan(FOVY / 2)
P00 = P11 / (W / H)
POOL_Y, POOL_X, POOL_Z, POOL_HALF = 60.0, 0.0, -140.0, 110.0
FIG = (0.0, 0.0, 100.0)             # the figure's place
# Far body boxes (hips, chest, head, half 10) and the flag in the right hand.
# Joint rest positions: hips 100 up; spine +15, chest +20, head +25; the
# right arm from the chest (-18, 15), (-28, 0), (-25, 0); the flag 10 above the hand.
hips = (0, 100, 0); chest = (0, 135, 0); head = (0, 160, 0)
hand = (chest[0] - 18 - 28 - 25, chest[1] + 15, 0)
boxes = [(hips, (10, 10, 10)), (chest, (10, 10, 10)), (head, (10, 10, 10)),
         ((hand[0], hand[1] + 10, 0), (1, 8, 6))]
boxes = [((c[0] + FIG[0], c[1] + FIG[1], c[2] + FIG[2]), h) for c, h in boxes]

def hits_box(o, d):
    for c, h in boxes:
        t0, t1 = 0.0, 1e30
        ok = True
        for k in range(3):
            lo, hi = c[k] - h[k], c[k] + h[k]
            if abs(d[k]) < 1e-12:
                if not (lo <= o[k] <= hi): ok = False; break
                continue
            a, b = (lo - o[k]) / d[k], (hi - o[k]) / d[k]
            if a > b: a, b = b, a
            t0, t1 = max(t0, a), min(t1, b)
            if t0 > t1: ok = False; break
        if ok: return True
    return False

def kind(px, py):
    xn = 2.0 * px / W - 1.0
    yn = 1.0 - 2.0 * py / H
    d = (-xn / P00, yn / P11, 1.0)          # right is -x looking along +z
    if d[1] >= 0: return 0
    t = (POOL_Y - EYE[1]) / d[1]
    p = tuple(EYE[k] + t * d[k] for k in range(3))
    if abs(p[0] - POOL_X) > POOL_HALF or abs(p[2] - POOL_Z) > POOL_HALF: return 0
    r = (d[0], -d[1], d[2])
    return 2 if hits_box(p, r) else 1

# Within 0.75 px either way (the device's half-pixel offset, the edges' rounding).
OFFS = (-0.75, -0.375, 0.0, 0.375, 0.75)
out = []
for y in range(H):
    for x in range(W):
        ks = {kind(x + 0.5 + dx, y + 0.5 + dy) for dx in OFFS for dy in OFFS}
        out.append(ks.pop() if len(ks) == 1 else 0)
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'capture_mirror_pool_golden.inc'), 'w') as f:
    f.write('// Written by capture_mirror_pool_golden.py: 0 skip, 1 black, 2 the figure.\n')
    f.write('constexpr uint32_t kMirrorPoolW = %d, kMirrorPoolH = %d;\n' % (W, H))
    f.write('constexpr uint8_t kMirrorPoolKinds[%d] = {\n' % (W * H))
    for y in range(H):
        f.write('    ' + ','.join(str(v) for v in out[y * W:(y + 1) * W]) + ',\n')
    f.write('};\n')
print('black', out.count(1), 'figure', out.count(2))
for y in range(60, 90):
    print(''.join('.#'[v - 1] if v else ' ' for v in out[y * W + 40:y * W + 120]))
