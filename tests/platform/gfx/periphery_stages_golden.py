#!/usr/bin/env python3
"""Golden pictures of the device's periphery stages (the lens, the image
plane and the feedback), from their formulas in platform/gfx/ShadeConfig.h,
in plain Python: each case draws a quad over a target of the source's size,
texture coordinate 0 at the pixel centres, texture 0 read bilinearly with
clamped addressing.

Writes periphery_stages_golden.inc beside this script.

    python3 periphery_stages_golden.py
"""
import math
import os

from filter_stages_golden import lcg_image, sample, word


def finite(v):
    return v == v and abs(v) != float("inf")


def fish_eye(img, w, h, k, rect):
    s0, t0, s1, t1 = rect
    mu, mv = (s0 + s1) / 2, (t0 + t1) / 2
    hu, hv = (s1 - s0) / 2, (t1 - t0) / 2
    out = []
    for y in range(h):
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            du = (u - mu) / hu if hu != 0 else 0.0
            dv = (v - mv) / hv if hv != 0 else 0.0
            s = 1 + k * (du * du + dv * dv)
            qu, qv = mu + du * hu * s, mv + dv * hv * s
            qu = min(max(qu, min(s0, s1)), max(s0, s1)) if finite(qu) else mu
            qv = min(max(qv, min(t0, t1)), max(t0, t1)) if finite(qv) else mv
            out.append(word(sample(img, w, h, qu, qv, True)))
    return out


def plane_matrix(pos, scale, angle, a):
    """M from the filter's steps: centre, aspect, turn, shift, scale, back."""
    t = math.radians(angle)
    # Each step as a 3 x 3 affine matrix on (x, y, 1) row vectors.
    def mul(p, q):
        return [[sum(p[i][k] * q[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    centre = [[1, 0, 0], [0, a, 0], [-0.5, -0.5 * a, 1]]
    turn = [[math.cos(t), math.sin(t), 0], [-math.sin(t), math.cos(t), 0], [0, 0, 1]]
    shift = [[1, 0, 0], [0, 1, 0], [-pos[0], -pos[1], 1]]
    inv = [1 / s if s != 0 else 0.0 for s in scale]
    sc = [[inv[0], 0, 0], [0, inv[1], 0], [0, 0, 1]]
    back = [[1, 0, 0], [0, 1 / a, 0], [0.5, 0.5, 1]]
    m3 = mul(mul(mul(mul(centre, turn), shift), sc), back)
    m = [0.0] * 16
    m[0], m[1], m[4], m[5], m[12], m[13], m[15] = m3[0][0], m3[0][1], m3[1][0], m3[1][1], m3[2][0], m3[2][1], 1.0
    return m


def image_plane(img, w, h, tint, m):
    out = []
    for y in range(h):
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            qu = u * m[0] + v * m[4] + m[12]
            qv = u * m[1] + v * m[5] + m[13]
            c = sample(img, w, h, qu, qv, True)
            out.append(word([c[i] * tint[i] for i in range(4)]))
    return out


def feedback(img, w, h, cu, cv, f, alpha):
    out = []
    for y in range(h):
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            if f != 0 and finite(f):
                u, v = cu + (u - cu) / f, cv + (v - cv) / f
            c = sample(img, w, h, u, v, True)
            out.append(word(c[:3] + [alpha]))
    return out


def words(name, values):
    return "static const uint32_t %s[] = {%s};" % (name, ", ".join("0x%08Xu" % p for p in values))


def floats(values):
    return "{%s}" % ", ".join(repr(float(v)) + "f" for v in values)


def main():
    lines = ["// Written by periphery_stages_golden.py: do not edit.", ""]
    sizes = [(1, 1), (7, 5), (64, 36)]
    # The lens: curvatures out, in and none, over the whole target less half
    # a texel, and over a part of it.
    fish = []
    for i, (w, h) in enumerate(sizes):
        whole = (0.5 / w, 0.5 / h, 1 - 0.5 / w, 1 - 0.5 / h)
        for k, rect, tag in [(0.5, whole, "out"), (-0.3, whole, "in"), (0.0, whole, "none"),
                             (1.5, (0.25, 0.2, 0.75, 0.9), "part")]:
            if w > 8 and tag != "out":
                continue   # one large case each keeps the table small
            name = "%s_%dx%d" % (tag, w, h)
            img = lcg_image(w, h, 71 + i)
            lines.append(words("kFishSrc_" + name, img))
            lines.append(words("kFishOut_" + name, fish_eye(img, w, h, k, rect)))
            fish.append((name, w, h, k, rect))
    lines.append("static const FishCase kFishCases[] = {")
    for name, w, h, k, rect in fish:
        lines.append('    {"%s", %d, %d, %rf, %s, kFishSrc_%s, kFishOut_%s},' % (name, w, h, k, floats(rect), name, name))
    lines.append("};")
    # The image plane: the defaults, a turned, shifted and scaled picture
    # with a tint, and a collapsed axis.
    plane = []
    for i, (w, h) in enumerate(sizes):
        a = h / w
        for tag, pos, scale, angle, tint in [("plain", (0, 0), (1, 1), 0, (1, 1, 1, 1)),
                                             ("turned", (0.1, -0.05), (1.5, 0.8), 30, (1.0, 0.8, 0.6, 0.9)),
                                             ("collapsed", (0.2, 0), (0, 1), 90, (0.5, 1, 1, 1))]:
            if w > 8 and tag != "turned":
                continue
            name = "%s_%dx%d" % (tag, w, h)
            img = lcg_image(w, h, 83 + i)
            m = plane_matrix(pos, scale, angle, a)
            lines.append(words("kPlaneSrc_" + name, img))
            lines.append(words("kPlaneOut_" + name, image_plane(img, w, h, tint, m)))
            lines.append("static const float kPlaneBlock_%s[5][4] = {%s, %s, %s, %s, %s};" %
                         (name, floats(tint), floats(m[0:4]), floats(m[4:8]), floats(m[8:12]), floats(m[12:16])))
            plane.append((name, w, h))
    lines.append("static const PlaneCase kPlaneCases[] = {")
    for name, w, h in plane:
        lines.append('    {"%s", %d, %d, kPlaneSrc_%s, kPlaneOut_%s, kPlaneBlock_%s},' % (name, w, h, name, name, name))
    lines.append("};")
    # The feedback: a stretch about an off-centre point at the vertex alpha;
    # no stretch (0).
    back = []
    for i, (w, h) in enumerate(sizes):
        for tag, cu, cv, f, alpha in [("stretch", 0.4, 0.6, 1.2, 0.7), ("flat", 0.5, 0.5, 0.0, 0.25)]:
            if w > 8 and tag != "stretch":
                continue
            name = "%s_%dx%d" % (tag, w, h)
            img = lcg_image(w, h, 97 + i)
            lines.append(words("kBackSrc_" + name, img))
            lines.append(words("kBackOut_" + name, feedback(img, w, h, cu, cv, f, alpha)))
            back.append((name, w, h, (cu, cv, f, 0.0), alpha))
    lines.append("static const BackCase kBackCases[] = {")
    for name, w, h, block, alpha in back:
        lines.append('    {"%s", %d, %d, %s, %rf, kBackSrc_%s, kBackOut_%s},' % (name, w, h, floats(block), alpha, name, name))
    lines.append("};")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "periphery_stages_golden.inc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
