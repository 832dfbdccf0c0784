#!/usr/bin/env python3
"""Golden pictures of the device's motion blur and bokeh stages (VELOCITY,
MOTION_BLUR, BOKEH_PREPARE, BOKEH_GATHER, BOKEH_COMPOSITE), from their
formulas in platform/gfx/ShadeConfig.h, in plain Python: a quad over a
target of the source's size, texture coordinate 0 at the pixel centres,
texture 0 read bilinearly with clamped addressing, texture 1 and the depth
by texel.

Writes motion_bokeh_stages_golden.inc beside this script.

    python3 motion_bokeh_stages_golden.py
"""
import math
import os
import struct

from filter_stages_golden import lcg_image, sample, word

V = 0.125   # kVelocityRange
SIZES = [(1, 1), (7, 5), (64, 36)]


def finite(v):
    return v == v and abs(v) != float("inf")


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def clamp(x, lo, hi):
    return lo if not x > lo else hi if x > hi else x


def depth_at(depth, w, h, u, v):
    i = min(max(math.floor(u * w), 0), w - 1)
    j = min(max(math.floor(v * h), 0), h - 1)
    return depth[j * w + i]


def depths(w, h, seed):
    # Exact floats in [1/8, 1]: k / 64.
    return [8 + (x >> 7) % 57 for x in lcg_image(w, h, seed)]


def velocity(w, h, depth, c0, rows):
    out = []
    for y in range(h):
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            d = depth_at(depth, w, h, u, v)
            p = [2 * u - 1, 1 - 2 * v, d, 1.0]
            q = [sum(p[i] * rows[i][j] for i in range(4)) for j in range(4)]
            still = [0.5, 0.5, 0.0, 1.0]
            if not q[3] > 0:
                out.append(word(still))
                continue
            pu, pv = (q[0] / q[3] + 1) / 2, (1 - q[1] / q[3]) / 2
            k = c0[3] * clamp(q[3] * c0[0] + c0[1], 0.0, 1.0)
            vx, vy = (u - pu) * k, (v - pv) * k
            n = math.hypot(vx, vy)
            if not c0[2] > 0:
                vx = vy = 0.0
            elif n > c0[2]:
                vx, vy = vx * c0[2] / n, vy * c0[2] / n
            out.append(word([clamp(0.5 + vx / (2 * V), 0, 1), clamp(0.5 + vy / (2 * V), 0, 1), 0.0, 1.0]))
    return out


def channels(word_):
    return [((word_ >> 16) & 255) / 255.0, ((word_ >> 8) & 255) / 255.0, (word_ & 255) / 255.0, (word_ >> 24) / 255.0]


def motion(img, vel, w, h, a, median, wide):
    n = 16 if wide else 8
    f = clamp(4 * a, 0.0, 1.0)
    out = []
    for y in range(h):
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            m = channels(vel[min(max(math.floor(v * h), 0), h - 1) * w + min(max(math.floor(u * w), 0), w - 1)])
            vx, vy = (2 * m[0] - 1) * V, (2 * m[1] - 1) * V
            o = sample(img, w, h, u, v, True)
            s = [sample(img, w, h, u + vx * (i / (n - 1) - 0.5), v + vy * (i / (n - 1) - 0.5), True) for i in range(n)]
            c = []
            for ch in range(4):
                vals = sorted(t[ch] for t in s)
                b = (vals[n // 2 - 1] + vals[n // 2]) / 2 if median else sum(vals) / n
                c.append(o[ch] + (b - o[ch]) * f)
            out.append(word(c))
    return out


# Halves: values k / 1024 in the ranges used here are exact.
def half_bits(v):
    return struct.unpack("<H", struct.pack("<e", v))[0]


def hsample(img, w, h, u, v):
    """Bilinear, clamped, over an image of float (r, g, b, a)."""
    x, y = u * w - 0.5, v * h - 0.5
    x0, y0 = math.floor(x), math.floor(y)
    fx, fy = x - x0, y - y0

    def t(i, j):
        return img[min(max(j, 0), h - 1) * w + min(max(i, 0), w - 1)]
    a, b, c, d = t(x0, y0), t(x0 + 1, y0), t(x0, y0 + 1), t(x0 + 1, y0 + 1)
    top = [a[k] + (b[k] - a[k]) * fx for k in range(4)]
    bot = [c[k] + (d[k] - c[k]) * fx for k in range(4)]
    return [top[k] + (bot[k] - top[k]) * fy for k in range(4)]


def prepare(img, depth, w, h, block, depth_mode):
    zf, kn, Ln, kf, Lf = block[9][3], block[11][3], block[10][2], block[12][0], block[10][3]
    out = []
    for y in range(h):
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            c = sample(img, w, h, u, v, True)
            d = depth_at(depth, w, h, u, v)
            if depth_mode:
                z = min(c[0], d)
                out.append([z, z, z, z])
                continue
            if d < zf:
                s = -max(min((zf - d) * kn, Ln), 0.0)
            else:
                s = max(min((d - zf) * kf, Lf), 0.0)
            out.append(c[:3] + [s])
    return out


def gather(img, w, h, c0, offsets, near):
    out = []
    for y in range(h):
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            o = hsample(img, w, h, u, v)
            r = max(-o[3] if near else o[3], 0.0)
            if offsets:
                acc = [0.0, 0.0, 0.0]
                for ox, oy in offsets:
                    t = hsample(img, w, h, u + r * ox, v + r * oy)
                    for ch in range(3):
                        acc[ch] += t[ch]
                rgb = [a / len(offsets) for a in acc]
            else:
                rgb = o[:3]
            out.append(word(rgb + [clamp(r * c0[2], 0.0, 1.0)]))
    return out


def composite(img, w, h):
    out = []
    for y in range(h):
        for x in range(w):
            c = hsample(img, w, h, (x + 0.5) / w, (y + 0.5) / h)
            out.append(word(c[:3] + [clamp(c[3], 0.0, 1.0)]))
    return out


def half_image(w, h, seed, alpha_lo, alpha_hi):
    out = []
    for k, x in enumerate(lcg_image(w, h, seed)):
        rgb = [((x >> s) & 255) / 256.0 for s in (0, 8, 16)]
        a = (alpha_lo + (x >> 24) % (alpha_hi - alpha_lo + 1)) / 1024.0
        out.append(rgb + [a])
    return out


def ints(name, values):
    return "static const uint32_t %s[] = {%s};" % (name, ", ".join("0x%08Xu" % v for v in values))


def floats(name, values):
    return "static const float %s[] = {%s};" % (name, ", ".join(repr(float(v)) + "f" for v in values))


def halves(name, img):
    return "static const uint16_t %s[] = {%s};" % (name, ", ".join(str(half_bits(c)) for p in img for c in p))


def disc():
    pts = []
    for i in range(25):
        if i in (0, 4, 20, 24):
            continue
        pts.append((1 - 0.5 * (i % 5), 1 - 0.5 * (i // 5)))
    return pts


def main():
    lines = ["// Written by motion_bokeh_stages_golden.py; do not edit."]
    rows = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.05, 0.02, 1.0, 2.0], [0.03, -0.04, 0.0, 0.5]]
    vel_cases = [("plain", (0.4, 0.1, 0.05, 0.5)), ("limited", (0.4, 0.1, 0.01, 2.0)),
                 ("no range", (0.0, 0.0, 0.05, 2.0)), ("no limit", (0.4, 0.1, 0.0, 2.0)),
                 ("huge scale", (1e3, 1e-3, 1e3, 1e3))]
    lines.append(floats("kVelRows", [f32(x) for r in rows for x in r]))
    entries = []
    for (w, h) in SIZES:
        dep = depths(w, h, 7 * w + h)
        lines.append(floats("kVelDepth%dx%d" % (w, h), [k / 64 for k in dep]))
        for i, (name, c0) in enumerate(vel_cases):
            c0 = [f32(x) for x in c0]
            lines.append(ints("kVelOut%dx%d_%d" % (w, h, i), velocity(w, h, [k / 64 for k in dep], c0, rows)))
            entries.append('{"%s %dx%d", %d, %d, {%s}, kVelDepth%dx%d, kVelOut%dx%d_%d}' %
                           (name, w, h, w, h, ", ".join(repr(x) + "f" for x in c0), w, h, w, h, i))
    lines.append("static const VelocityCase kVelocityCases[] = {%s};" % ", ".join(entries))

    entries = []
    for (w, h) in SIZES:
        img = [0xFF000000 | (x & 0xFFFFFF) for x in lcg_image(w, h, 31 + w)]
        # Velocities of up to a few texels either way.
        vel = []
        for x in lcg_image(w, h, 57 + h):
            r = 128 + (x & 15) - 8
            g = 128 + ((x >> 4) & 15) - 8
            vel.append(0xFF000000 | r << 16 | g << 8)
        lines.append(ints("kMbSrc%dx%d" % (w, h), img))
        lines.append(ints("kMbVel%dx%d" % (w, h), vel))
        for i, (a, median, wide) in enumerate([(0.25, False, False), (0.25, True, False), (0.1, False, True),
                                                (0.25, True, True), (0.0, False, False)]):
            lines.append(ints("kMbOut%dx%d_%d" % (w, h, i), motion(img, vel, w, h, f32(a), median, wide)))
            entries.append('{"%s%s a %g %dx%d", %d, %d, %rf, %s, %s, kMbSrc%dx%d, kMbVel%dx%d, kMbOut%dx%d_%d}' %
                           ("median" if median else "mean", " wide" if wide else "", a, w, h, w, h, a,
                            "true" if median else "false", "true" if wide else "false", w, h, w, h, w, h, i))
    lines.append("static const MotionCase kMotionCases[] = {%s};" % ", ".join(entries))

    # Block 619 with zf, limits and slopes in the depth of field's places.
    block = [[0.0] * 4 for _ in range(13)]
    block[9][3], block[11][3], block[10][2], block[12][0], block[10][3] = 0.5, 3.0, 0.75, 2.0, 0.5
    lines.append(floats("kPrepBlock", [f32(x) for r in block for x in r]))
    entries = []
    for (w, h) in SIZES:
        img = [0xFF000000 | (x & 0xFFFFFF) for x in lcg_image(w, h, 91 + w)]
        dep = [k / 64 for k in depths(w, h, 13 + w)]
        lines.append(ints("kPrepSrc%dx%d" % (w, h), img))
        lines.append(floats("kPrepDepth%dx%d" % (w, h), dep))
        for mode in (0, 1):
            out = prepare(img, dep, w, h, block, mode)
            lines.append(floats("kPrepOut%dx%d_%d" % (w, h, mode), [c for p in out for c in p]))
            entries.append('{"%s %dx%d", %d, %d, %s, kPrepSrc%dx%d, kPrepDepth%dx%d, kPrepOut%dx%d_%d}' %
                           ("depth" if mode else "circle", w, h, w, h, "true" if mode else "false",
                            w, h, w, h, w, h, mode))
    lines.append("static const PrepareCase kPrepareCases[] = {%s};" % ", ".join(entries))

    entries = []
    for (w, h) in SIZES:
        img = half_image(w, h, 17 + w, -40, 40)
        lines.append(halves("kGatherSrc%dx%d" % (w, h), img))
        aspect = f32(f32(h) / f32(w)) if w else 0.0
        for i, (scale, near, taps) in enumerate([(1.0, False, disc()), (1.0, True, disc()), (0.5, False, [])]):
            offs = [(f32(f32(x * scale) * aspect), f32(y * scale)) for (x, y) in taps]
            c0 = [0.0, 0.5, 10.0, 0.25]
            lines.append(floats("kGatherTaps%dx%d_%d" % (w, h, i), [c for o in offs for c in o] or [0.0]))
            lines.append(ints("kGatherOut%dx%d_%d" % (w, h, i), gather(img, w, h, c0, offs, near)))
            entries.append('{"%s %d taps %dx%d", %d, %d, %s, %d, kGatherTaps%dx%d_%d, kGatherSrc%dx%d, kGatherOut%dx%d_%d}' %
                           ("near" if near else "far", len(offs), w, h, w, h, "true" if near else "false", len(offs),
                            w, h, i, w, h, w, h, i))
        comp = half_image(w, h, 23 + w, -300, 1300)
        lines.append(halves("kCompSrc%dx%d" % (w, h), comp))
        lines.append(ints("kCompOut%dx%d" % (w, h), composite(comp, w, h)))
    lines.append("static const GatherCase kGatherCases[] = {%s};" % ", ".join(entries))
    lines.append("static const CompositeCase kCompositeCases[] = {%s};" % ", ".join(
        '{%d, %d, kCompSrc%dx%d, kCompOut%dx%d}' % (w, h, w, h, w, h) for (w, h) in SIZES))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "motion_bokeh_stages_golden.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
