#!/usr/bin/env python3
# The still pool that reads the planar reflection, drawn on a W x H frame:
# for each pixel, the eye's ray through its centre meets the plane y = 0;
# inside the pool's square it turns about the plane and, where it then
# meets the card (at z = CARD_Z, facing +z), takes the card's front
# colour there (left of CARD_SPLIT red, right of it green); elsewhere the
# pool shows the map's clear, black. Off the pool: the frame's background.
# A pixel is marked as an edge where the picture changes within 3/4 of a
# pixel of its centre: the map's texel centres and the device's pixel
# rule may put an edge half a pixel off the traced one.
import math

W, H = 64, 64
FOV = 1.0                     # vertical, radians
EYE = (0.0, 3.0, 10.0)
AT = (0.0, 0.0, 0.0)
UP = (0.0, 1.0, 0.0)
POOL_HALF = 6.0               # the pool: |x|, |z| <= 6 on y = 0
CARD_POS = (0.5, 3.0, -2.0)   # the card's centre
CARD_W, CARD_H = 6.0, 4.0
BACKGROUND, BLACK, RED, GREEN = 0, 1, 2, 3


def sub(a, b): return [a[i] - b[i] for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def unit(a):
    l = math.sqrt(dot(a, a))
    return [c / l for c in a]


# A right-handed camera: it looks along -z of its own frame.
back = unit(sub(EYE, AT))
right = unit(cross(UP, back))
up = cross(back, right)
t = math.tan(FOV / 2)


def kind(px, py):
    nx = 2.0 * px / W - 1.0
    ny = 1.0 - 2.0 * py / H
    v = [nx * t * W / H, ny * t, -1.0]
    d = [v[0] * right[i] + v[1] * up[i] + v[2] * back[i] for i in range(3)]
    if d[1] >= 0:
        return BACKGROUND
    s = -EYE[1] / d[1]
    hit = [EYE[i] + s * d[i] for i in range(3)]
    if abs(hit[0]) > POOL_HALF or abs(hit[2]) > POOL_HALF:
        return BACKGROUND
    r = [d[0], -d[1], d[2]]   # turned about the plane
    if r[2] >= 0:
        return BLACK
    s2 = (CARD_POS[2] - hit[2]) / r[2]
    q = [hit[i] + s2 * r[i] for i in range(3)]
    if abs(q[0] - CARD_POS[0]) > CARD_W / 2 or abs(q[1] - CARD_POS[1]) > CARD_H / 2:
        return BLACK
    return RED if q[0] < CARD_POS[0] else GREEN


kinds, edges = [], []
for y in range(H):
    for x in range(W):
        k = kind(x + 0.5, y + 0.5)
        corners = {kind(x + a, y + b) for a in (-0.25, 0.5, 1.25) for b in (-0.25, 0.5, 1.25)}
        kinds.append(k)
        edges.append(1 if len(corners) > 1 or k not in corners else 0)

print("// Written by golden_mirror_pool.py; do not edit.")
print("constexpr uint32_t kPoolW = %d, kPoolH = %d;" % (W, H))
print("constexpr float kPoolFov = %r, kPoolHalf = %r;" % (FOV, POOL_HALF))
print("constexpr float kPoolEye[3] = {%rf, %rf, %rf};" % EYE)
print("constexpr float kPoolCard[3] = {%rf, %rf, %rf}, kPoolCardW = %rf, kPoolCardH = %rf;" % (CARD_POS + (CARD_W, CARD_H)))
print("// 0 background, 1 the pool's black, 2 red, 3 green.")
print("constexpr uint8_t kPoolKinds[] = {")
for y in range(H):
    print("    " + ", ".join(str(k) for k in kinds[y * W:(y + 1) * W]) + ",")
print("};")
print("constexpr uint8_t kPoolEdges[] = {")
for y in range(H):
    print("    " + ", ".join(str(k) for k in edges[y * W:(y + 1) * W]) + ",")
print("};")
