#!/usr/bin/env python3
# The golden pictures of a small scene drawn through the drawing device: the
# stencil-mask pass of materials (pass flag 12) in the scene's main passes,
# and the pass-18 mask quad over the scene's mask texture. Painted from the
# rules alone:
# - the stencil mask: h = reference / 255; channel c is 1 when float 4 + c
#   of block 554 is positive and h lies within range c of block 553, else
#   channel c of the default mask (0, 0, 0, 0); a mask equal to the default,
#   or a draw kind other than 11 and 12, is not drawn. The pass writes the
#   mask as it is (no blending) over what pass 11 cleared.
# - pass 11 clears to the scene's background colour: its bytes, least
#   significant first, / 255 as red, green, blue and alpha; passes 17, 20
#   and 22 carry the picture unchanged into the scene's output texture.
# - the scene's mask texture is its light mask: pass 6 clears it to
#   (0, 0, 0, 0), then the test clears its rectangles.
# - pass 18 clears to (0, 0, 0, 1); its mask quad writes the mask texture
#   plus block 405 as the scene writes it (0, 0, 0, 0) over the viewport
#   (the test copies the target at the end of pass 18).
# - unorm targets store floor(v * 255 + 0.5) of v clamped to [0, 1]; a quad
#   from pixel edge x0 to x1 covers pixels x0 .. x1 - 1.
# Writes mask_picture_golden.inc: the inputs the test draws and the three
# pictures as rectangles painted in order (ARGB words).
import math

W = H = 32
BACKGROUND = 0x80402010
# Block 553's ranges (channel: low, high) and block 554's channels asked for.
RANGES = [(0.4, 0.6), (0.0, 0.1), (0.45, 0.7), (0.9, 1.0)]
ASKED = [1.0, 1.0, 0.5, 1.0]
# Draw kind, stencil reference, pixel rectangle (left, top, right, bottom).
MATERIALS = [
    (11, 128, (2, 16, 14, 28)),
    (12, 20, (10, 20, 30, 26)),    # over the first one's right end
    (11, 200, (18, 2, 30, 14)),    # no range holds it: not drawn
    (16, 128, (2, 2, 8, 8)),       # another draw kind: not drawn
    (11, 240, (20, 4, 26, 10)),    # alpha only, inside the third
]
# The light mask's rectangles: pixel rectangle, colour bytes r, g, b, a.
LIGHT = [((4, 4, 20, 12), (51, 102, 153, 204)), ((16, 8, 28, 30), (255, 128, 0, 255))]
MASK_BLOCK = (0.0, 0.0, 0.0, 0.0)
DEFAULT_MASK = (0.0, 0.0, 0.0, 0.0)


def q(v):
    return math.floor(min(max(v, 0.0), 1.0) * 255.0 + 0.5)


def argb(c):
    r, g, b, a = (q(v) for v in c)
    return a << 24 | r << 16 | g << 8 | b


def mask(kind, ref):
    if kind not in (11, 12):
        return None
    h = ref / 255.0
    m = tuple(1.0 if ASKED[c] > 0 and RANGES[c][0] <= h <= RANGES[c][1] else DEFAULT_MASK[c] for c in range(4))
    return None if m == DEFAULT_MASK else m


bg = tuple(((BACKGROUND >> (8 * k)) & 0xFF) / 255.0 for k in range(4))
scene = [((0, 0, W, H), argb(bg))]
for kind, ref, rect in MATERIALS:
    m = mask(kind, ref)
    if m is not None:
        scene.append((rect, argb(m)))
light = [((0, 0, W, H), 0)] + [(r, argb([b / 255.0 for b in c])) for r, c in LIGHT]
quad = [((0, 0, W, H), argb((0, 0, 0, 1)))]
for rect, word in light:
    texel = [((word >> 16) & 255) / 255.0, ((word >> 8) & 255) / 255.0, (word & 255) / 255.0, (word >> 24) / 255.0]
    quad.append((rect, argb([t + o for t, o in zip(texel, MASK_BLOCK)])))


def rects(name, rs):
    out = "const GoldenRect %s[] = {\n" % name
    for (l, t, r, b), w in rs:
        out += "    {%d, %d, %d, %d, 0x%08Xu},\n" % (l, t, r, b, w)
    return out + "};\n"


with open("mask_picture_golden.inc", "w") as f:
    f.write("// Written by mask_picture_golden.py.\n")
    f.write("constexpr uint32_t kSize = %d, kBackground = 0x%08Xu;\n" % (W, BACKGROUND))
    f.write("constexpr float kRanges[4][2] = {%s};\n" % ", ".join("{%rf, %rf}" % r for r in RANGES))
    f.write("constexpr float kAsked[4] = {%s};\n" % ", ".join("%rf" % a for a in ASKED))
    f.write("const SceneMaterial kMaterials[] = {\n")
    for kind, ref, (l, t, r, b) in MATERIALS:
        f.write("    {%d, %d, {%d, %d, %d, %d}},\n" % (kind, ref, l, t, r, b))
    f.write("};\n")
    f.write("const LightRect kLight[] = {\n")
    for (l, t, r, b), c in LIGHT:
        f.write("    {{%d, %d, %d, %d}, {%d, %d, %d, %d}},\n" % ((l, t, r, b) + c))
    f.write("};\n")
    f.write(rects("kScenePicture", scene))
    f.write(rects("kLightMask", light))
    f.write(rects("kMaskQuadPicture", quad))
