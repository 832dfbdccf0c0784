#!/usr/bin/env python3
"""Light-shaft pictures on a 64 x 36 view, from the filter's description.

Written from the description of the passes, not from the code:
- the block: light place (u, v) and depth z/w from the view-projection,
  mask weight and radius, threshold, sample count 16 N (8 in mode 2), gamma,
  colour.rgb x colour.a x F (F = f in mode 0; in modes 1 and 2 the cosine
  of the light's direction to the view direction, times f);
- the pre-filter P(q): grey (0.299, 0.587, 0.114) if asked, max(0, c -
  threshold), the mask max(0, 1 - d 1000 / radius) mixed by its weight (d in
  screen heights), the cutoff: a point light keeps depth >= the light's
  depth, a directional light only the sky (depth 1); alpha 1 where kept;
- mode 0: the half picture, its polar picture around the light (angle along
  x, distance along y up to the farthest corner; a fifth of P), five levels
  each half as tall, each added onto the next larger, back to the screen;
- mode 1: N passes of 16 samples (position scale k, weight 1 / (16 N)
  decayed by each sample) added into a half-float target, then copied up;
- mode 2: passes d = N - 1 .. 0 of 8 samples at scale 0.5^d i / 8 of the way
  to the light, weight 0.125 decay^i, each reading the one before;
- with the LDR source, the pre-filter reads the pass's own picture so far;
- with the shadow, the composite's alpha clamp(shadow factor x F x max(0,
  shadow threshold - the blurred share of light that passes)) darkens the
  view: view x (1 - alpha) + shafts;
- the composite adds rgb x colour (gamma: max(rgb, 0)^gamma x colour) to the
  view.
Every 8-bit target rounds to bytes; reads are bilinear, clamped at the edge.

Writes godrays_picture.inc beside this script.
"""
import math
import os

import struct

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 64, 36
HW, HH = W // 2, H // 2
BACKGROUND = 0xFF202020
TINY = 2.0 ** -23

# Camera: the eye at the origin looking down -z, a perspective projection.
FOVY, NEAR, FAR = math.radians(60.0), 10.0, 5000.0


def perspective():
    # Right-handed: the camera looks down -z, w = -z.
    h = 1.0 / math.tan(FOVY / 2)
    a = W / H
    return [h / a, 0, 0, 0, 0, h, 0, 0, 0, 0, FAR / (NEAR - FAR), -1, 0, 0, NEAR * FAR / (NEAR - FAR), 0]


VIEW = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
PROJ = [struct.unpack('<f', struct.pack('<f', x))[0] for x in perspective()]
LIGHT = (200.0, 100.0, -1000.0)
VIEW_DIR = (0.0, 0.0, -1.0)   # minus the view's third column


def project(p):
    M = PROJ   # the view is the identity
    x = [p[0] * M[j] + p[1] * M[4 + j] + p[2] * M[8 + j] + M[12 + j] for j in range(4)]
    w = x[3] if x[3] >= TINY else 1.0
    return (x[0] / w + 1) * 0.5, 0.5 - x[1] / w * 0.5, x[2] / w


def block(case):
    u, v, z = project(LIGHT)
    f = 1.0   # the light is well inside its start distance
    F = f
    if case["mode"] in (1, 2):
        n = math.sqrt(sum(c * c for c in LIGHT))
        F = sum(LIGHT[i] * VIEW_DIR[i] for i in range(3)) / n * f
    col = case["color"]
    return {"u": u, "v": v, "z": z, "mw": 1.0, "mr": 1000.0, "threshold": case["threshold"],
            "gamma": case["gamma"], "rgb": [col[i] * col[3] * F for i in range(3)],
            "sf": case.get("shadow_factor", 0.0) * F, "st": case.get("shadow_threshold", 1.0)}


def half_colour():
    """The half picture: a dark sky, a bright disc at the light, a dark post (bytes)."""
    k = block({"mode": 0, "threshold": 0, "gamma": 1, "color": (1, 1, 1, 1)})
    cx, cy = k["u"] * HW, k["v"] * HH
    img = []
    for y in range(HH):
        row = []
        for x in range(HW):
            if 16 <= x < 18:
                c = (40, 30, 20)
            elif (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= 9.0:
                c = (255, 240, 200)
            else:
                c = (20, 30, 60 + 4 * y)
            row.append([c[0], c[1], c[2], 255])
        img.append(row)
    return img


def depth_bytes():
    """Full-size depth (its red): the post at 128, the sky at 255."""
    return [[128 if 32 <= x < 36 else 255 for x in range(W)] for _ in range(H)]


def q8v(x):
    return math.floor(min(max(x, 0.0), 1.0) * 255.0 + 0.5) / 255.0


def q8(img):
    return [[[q8v(c) for c in px] for px in row] for row in img]


def half16(x):
    return struct.unpack('<e', struct.pack('<e', x))[0]


def bilinear(img, u, v):
    """img rows of 4-lists; one point; clamp addressing."""
    h, w = len(img), len(img[0])
    x = u * w - 0.5
    y = v * h - 0.5
    x0 = math.floor(x)
    y0 = math.floor(y)
    fx, fy = x - x0, y - y0
    i0, i1 = min(max(x0, 0), w - 1), min(max(x0 + 1, 0), w - 1)
    j0, j1 = min(max(y0, 0), h - 1), min(max(y0 + 1, 0), h - 1)
    p, q, r, t = img[j0][i0], img[j0][i1], img[j1][i0], img[j1][i1]
    out = []
    for c in range(4):
        a = p[c] + (q[c] - p[c]) * fx
        b = r[c] + (t[c] - r[c]) * fx
        out.append(a + (b - a) * fy)
    return out


def picture(w, h, fn):
    return [[fn((x + 0.5) / w, (y + 0.5) / h) for x in range(w)] for y in range(h)]


def light_of(src, qu, qv, k, case, depth):
    """P at a point q of the source picture."""
    A = len(src[0]) / len(src)
    if not (0 <= qu <= 1 and 0 <= qv <= 1):
        return [0.0, 0.0, 0.0, 0.0]
    s = bilinear(src, qu, qv)
    g = s[:3]
    if case.get("gray"):
        l = 0.299 * g[0] + 0.587 * g[1] + 0.114 * g[2]
        g = [l, l, l]
    g = [max(0.0, c - k["threshold"]) for c in g]
    d = math.hypot((qu - k["u"]) * A, qv - k["v"])
    m = max(0.0, 1.0 - d * 1000.0 / k["mr"])
    g = [c * (1.0 + (m - 1.0) * k["mw"]) for c in g]
    kept = True
    if case.get("cutoff"):
        dx = min(max(math.floor(qu * W), 0), W - 1)
        dy = min(max(math.floor(qv * H), 0), H - 1)
        kept = depth[dy][dx] / 255.0 >= k["z"]
    return g + [1.0] if kept else [0.0, 0.0, 0.0, 0.0]


def far_corner(k, A):
    return max(max(math.hypot((cu - k["u"]) * A, cv - k["v"]) for cu in (0, 1) for cv in (0, 1)), TINY)


def chain(case, half, depth):
    k = block(case)
    bg4 = [(BACKGROUND >> 16 & 255) / 255.0, (BACKGROUND >> 8 & 255) / 255.0, (BACKGROUND & 255) / 255.0,
           (BACKGROUND >> 24) / 255.0]
    mode, N = case["mode"], max(case["iterations"], 1)
    scale, decay = 1.0, 0.9
    if mode == 0:
        qw, qh = {0: (1024, 1024), 1: (1024, 512), 2: (512, 256)}[case["quality"]]
        final = q8(picture(HW, HH, lambda u, v: bilinear(half, u, v)))   # the viewport's part, copied
        A = HW / HH
        R = far_corner(k, A)

        def polar(u, v):
            ang, r = 2 * math.pi * u, v * R
            return [c * 0.2 for c in light_of(final, k["u"] + r * math.cos(ang) / A, k["v"] + r * math.sin(ang), k,
                                              case, depth)]
        src = q8(picture(qw, qh, polar))
        levels = []
        for lv in range(5):
            src = q8(picture(qw, qh >> (lv + 1), lambda u, v, s=src: bilinear(s, u, v)))
            levels.append(src)
        for lv in range(3, -1, -1):
            fine, coarse = levels[lv], levels[lv + 1]
            th = len(fine)
            levels[lv] = q8([[[a + b for a, b in zip(fine[y][x], bilinear(coarse, (x + 0.5) / qw, (y + 0.5) / th))]
                              for x in range(qw)] for y in range(th)])

        def unpolar(u, v):
            ex, ey = (u - k["u"]) * A, v - k["v"]
            a = math.atan2(ey, ex) / (2 * math.pi)
            if a < 0:
                a += 1
            return bilinear(levels[0], a, math.hypot(ex, ey) / R)
        final = q8(picture(HW, HH, unpolar))
    else:
        s = case["quality"] + 1
        sw, sh = W >> s, H >> s
        # The LDR source: the pass's own picture so far, copied whole.
        src0 = [[[bg4[c] for c in range(4)] for _ in range(W)] for _ in range(H)] if case.get("ldr") else half
        temp = q8(picture(sw, sh, lambda u, v: light_of(src0, u, v, k, case, depth)))
        n = 16.0 * N if mode == 1 else 8.0
        if mode == 1:
            blur = [[[0.0] * 4 for _ in range(sw)] for _ in range(sh)]
            cnt, w = 0, 1.0 / (16.0 * N)
            for _ in range(N):
                taps = []
                for _ in range(16):
                    taps.append((scale * cnt / n, w))
                    cnt += 1
                    w *= decay

                def it(u, v, taps=taps):
                    acc = [0.0] * 4
                    for f, wt in taps:
                        p = bilinear(temp, u + (k["u"] - u) * f, v + (k["v"] - v) * f)
                        acc = [a + wt * b for a, b in zip(acc, p)]
                    return acc
                add = picture(sw, sh, it)
                blur = [[[half16(a + b) for a, b in zip(blur[y][x], add[y][x])] for x in range(sw)] for y in range(sh)]
            last = blur
        else:
            src = temp
            for dd in range(N - 1, -1, -1):
                def grow(u, v, s=src, dd=dd):
                    acc = [0.0] * 4
                    for i in range(8):
                        f = scale * 0.5 ** dd * i / n
                        p = bilinear(s, u + (k["u"] - u) * f, v + (k["v"] - v) * f)
                        acc = [a + 0.125 * decay ** i * b for a, b in zip(acc, p)]
                    return acc
                src = q8(picture(sw, sh, grow))
            last = src
        final = q8(picture(2 * sw, 2 * sh, lambda u, v: bilinear(last, u, v)))
    # The composite over the whole view.
    bg = [(BACKGROUND >> 16 & 255) / 255.0, (BACKGROUND >> 8 & 255) / 255.0, (BACKGROUND & 255) / 255.0]
    out = []
    for y in range(H):
        for x in range(W):
            px = bilinear(final, (x + 0.5) / W, (y + 0.5) / H)
            c = px[:3]
            if abs(k["gamma"] - 1.0) > 1e-7:
                c = [max(t, 0.0) ** k["gamma"] for t in c]
            # With the shadow: the occluders' share of the light darkens the view.
            keep = 1.0
            if case.get("shadow"):
                keep = 1.0 - min(max(k["sf"] * max(0.0, k["st"] - px[3]), 0.0), 1.0)
            rgb = [q8v(bg[i] * keep + c[i] * k["rgb"][i]) for i in range(3)]
            r, g, b = (int(round(t * 255)) for t in rgb)
            out.append(0xFF000000 | r << 16 | g << 8 | b)
    return out


CASES = [
    # name, mode, quality, iterations, point light's cutoff, grey, threshold, gamma, colour
    {"name": "ModeTwo", "mode": 2, "quality": 0, "iterations": 3, "cutoff": True, "gray": False, "threshold": 0.1,
     "gamma": 1.0, "color": (1.0, 0.9, 0.6, 1.0)},
    {"name": "ModeOne", "mode": 1, "quality": 0, "iterations": 2, "cutoff": False, "gray": True, "threshold": 0.0,
     "gamma": 2.0, "color": (0.8, 0.8, 1.0, 1.0)},
    {"name": "ModeZero", "mode": 0, "quality": 2, "iterations": 3, "cutoff": True, "gray": False, "threshold": 0.05,
     "gamma": 1.0, "color": (1.0, 1.0, 1.0, 0.8)},
    {"name": "ModeTwoLdr", "mode": 2, "quality": 0, "iterations": 2, "cutoff": True, "gray": False, "threshold": 0.05,
     "gamma": 1.0, "color": (1.0, 1.0, 1.0, 1.0), "ldr": True},
    {"name": "ModeTwoShadow", "mode": 2, "quality": 0, "iterations": 3, "cutoff": True, "gray": False,
     "threshold": 0.1, "gamma": 1.0, "color": (1.0, 0.9, 0.6, 1.0), "shadow": True, "shadow_factor": 2.0,
     "shadow_threshold": 0.9},
]


def cfloat(v):
    t = '%.9g' % v
    if not any(c in t for c in '.en'):
        t += '.0'
    return t + 'f'


def main():
    hb = half_colour()
    half = [[[c / 255.0 for c in px] for px in row] for row in hb]
    depth = depth_bytes()
    out = ["// Written by godrays_picture.py; do not edit."]
    out.append("constexpr uint32_t kRaysPicW = %d, kRaysPicH = %d, kRaysPicBackground = 0x%08Xu;" % (W, H, BACKGROUND))
    out.append("const float kRaysPicProj[16] = {%s};" % ", ".join(cfloat(x) for x in PROJ))
    out.append("const float kRaysPicLight[3] = {%s};" % ", ".join(cfloat(x) for x in LIGHT))
    out.append("const uint32_t kRaysPicHalf[] = {%s};" % ", ".join(
        "0x%08Xu" % (hb[y][x][3] << 24 | hb[y][x][0] << 16 | hb[y][x][1] << 8 | hb[y][x][2])
        for y in range(HH) for x in range(HW)))
    out.append("const uint8_t kRaysPicDepth[] = {%s};" % ", ".join(str(depth[0][x]) for x in range(W)))
    out.append("struct RaysPicCase { const char* name; uint32_t mode, quality, iterations; bool cutoff, gray, ldr;")
    out.append("    float threshold, gamma, color[4]; bool shadow; float shadowFactor, shadowThreshold; const uint32_t* shot; };")
    for c in CASES:
        shot = chain(c, half, depth)
        out.append("const uint32_t kRaysPic%sShot[] = {" % c["name"])
        for y in range(H):
            out.append("    " + ", ".join("0x%08Xu" % shot[y * W + x] for x in range(W)) + ",")
        out.append("};")
    out.append("const RaysPicCase kRaysPicCases[] = {")
    for c in CASES:
        out.append('    {"%s", %d, %d, %d, %s, %s, %s, %s, %s, {%s}, %s, %s, %s, kRaysPic%sShot},' % (
            c["name"], c["mode"], c["quality"], c["iterations"], "true" if c["cutoff"] else "false",
            "true" if c["gray"] else "false", "true" if c.get("ldr") else "false", cfloat(c["threshold"]),
            cfloat(c["gamma"]),
            ", ".join(cfloat(x) for x in c["color"]), "true" if c.get("shadow") else "false",
            cfloat(c.get("shadow_factor", 0.0)), cfloat(c.get("shadow_threshold", 1.0)), c["name"]))
    out.append("};")
    with open(os.path.join(HERE, "godrays_picture.inc"), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
