#!/usr/bin/env python3
"""The whole-view blur, from its description, in double precision.

Taps: five, k = -2..2, offset k x spacing / size, weight exp(-k^2 / 2)
normalised (sigma 1).

Mask blocks: every sphere (x, y, z, r) whose radius is above 1.1920929e-7
and which is not wholly outside the view is listed as (x, y, z, 1 / max(r,
0.0001)) in vectors 0..n-1 of block 632; vector 8 = (1 / max(near,
0.0001), attenuation). Block 633: (n, 1 when near > 1.1920929e-7 else 0).
The view here is the identity camera: its clip volume -1 <= x, y <= 1, 0
<= z <= 1; a sphere is outside when it lies wholly beyond one of its six
planes.

Pictures (W x H, half w = W // 2, h = H // 2, 8-bit bytes, rounded to
nearest, every read bilinear with clamped edges at texel centres):
  - reduction (w x h): the scene at ((2x + 1) / W, (2y + 1) / H) scaled
    to the viewport; masked (mType 2): alpha = m, with the scene point P
    under the place from the depth's red (by texel) through the inverse
    view-projection, E the eye: m = clamp(|P - E| / near) with the near
    fade on, times clamp(|P - C_i| / r_i) per listed sphere, raised to the
    attenuation; plain: alpha as read;
  - rounds: across then down, taps at t + offset (texture units); the
    half targets are sRGB-encoded (the device converts colour), so the
    rounds read decoded values, sum them and store them encoded; the
    reduction and the final copy keep the bytes as stored;
  - final: the half image at the pixel's centre times the tint's bytes,
    opaque (blend type 0) or laid over by its alpha (type 1: src a + dst
    (1 - a), alpha too).

Writes blur_golden.inc beside this script.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
TINY = 1.1920929e-7


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def taps(size, spacing):
    ks = [-2, -1, 0, 1, 2]
    w = [math.exp(-k * k / 2.0) / math.sqrt(2 * math.pi) for k in ks]
    s = sum(w)
    return [k * spacing / size for k in ks], [v / s for v in w]


IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


def outside(c, r, M=IDENTITY):
    """Wholly beyond one of the clip volume's planes (-w <= x, y <= w, 0 <= z <= w) of p x M."""
    col = [[M[4 * i + j] for i in range(4)] for j in range(4)]
    planes = [[col[3][i] + col[0][i] for i in range(4)], [col[3][i] - col[0][i] for i in range(4)],
              [col[3][i] + col[1][i] for i in range(4)], [col[3][i] - col[1][i] for i in range(4)],
              [col[2][i] for i in range(4)], [col[3][i] - col[2][i] for i in range(4)]]
    for a, b, cc, d in planes:
        n = math.sqrt(a * a + b * b + cc * cc)
        if n > 0 and (a * c[0] + b * c[1] + cc * c[2] + d) / n < -r:
            return True
    return False


def mask_blocks(spheres, near, att, M=IDENTITY):
    b632 = [0.0] * 36
    n = 0
    for x, y, z, r in spheres:
        if not (r > TINY) or outside((x, y, z), r, M):
            continue
        b632[4 * n:4 * n + 4] = [x, y, z, 1.0 / max(r, 0.0001)]
        n += 1
    b632[32] = 1.0 / (near if near > 0.0001 else 0.0001)
    b632[33] = att
    return b632, [n, 1 if near > TINY else 0, 0, 0]


NAN = float('nan')
MASK_CASES = [
    ("nothing", [(0, 0, 0, 0)] * 4, 0.0, 1.0),
    ("tiny radius", [(0, 0, 0.5, 0.00005), (0, 0, 0, 0), (0, 0, 0, 0), (0, 0, 0, 0)], 0.5, 2.0),
    ("off the frustum", [(5, 0, 0.5, 1), (0.2, 0.1, 0.3, 0.25), (0, -4, 0.5, 0.5), (0, 0, 0, 0)], 1e-7, 1.0),
    ("four listed", [(0.5, 0.5, 0.5, 1000), (-0.9, 0.9, 0.1, 0.001), (0, 0, 2.0, 1.5), (0.3, -0.3, 0.9, 0.0002)],
     250.0, 0.25),
    ("negative and NaN radii", [(0, 0, 0.5, -1), (0, 0, 0.5, NAN), (0.1, 0.1, 0.1, 0.1), (0, 0, 0.5, 1.1920929e-7)],
     0.0001, 3.0),
]
TAP_CASES = [(640, 1.79), (3, 1.79), (320, 1.0), (1, 0.5)]


# ---- pictures ----
def mul(a, b):
    return [sum(a[4 * i + n] * b[4 * n + j] for n in range(4)) for i in range(4) for j in range(4)]


def inverse(m):
    a = [[m[4 * i + j] for j in range(4)] + [1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        pv = a[c][c]
        a[c] = [v / pv for v in a[c]]
        for r in range(4):
            if r != c:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [a[i][4 + j] for i in range(4) for j in range(4)]


def perspective(zn, zf, cot=1.5, aspect=16 / 9):
    return [cot / aspect, 0, 0, 0, 0, cot, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0]


VIEW = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]   # the eye at the origin looking down -z
PROJ = [f32(v) for v in perspective(1.0, 100.0)]
IVP = inverse(mul(VIEW, PROJ))


def byte(v):
    return int(math.floor(min(max(v, 0.0), 1.0) * 255.0 + 0.5))


def decode(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def encode(c):
    c = min(max(c, 0.0), 1.0)
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def scene_colour(x, y, W, H):
    """Bars and a checker the blur smears."""
    if W < 16:
        return ((37 * x + 11 * y) % 256, (91 * x * y + 40) % 256, (200 - 23 * y) % 256, 255)
    if 8 <= x < 12:
        return (250, 240, 90, 255)
    return (200, 60, 40, 255) if (x // 6 + y // 6) % 2 else (30, 90, 210, 255)


def depth_byte(x, W):
    return 180 + (x * 75) // max(W - 1, 1)


def sample(img, u, v):
    h, w = len(img), len(img[0])
    s, t = u * w - 0.5, v * h - 0.5
    i, j = math.floor(s), math.floor(t)
    fx, fy = s - i, t - j

    def at(a, b):
        return img[min(max(b, 0), h - 1)][min(max(a, 0), w - 1)]
    out = []
    for c in range(4):
        a = at(i, j)[c] + (at(i + 1, j)[c] - at(i, j)[c]) * fx
        b = at(i, j + 1)[c] + (at(i + 1, j + 1)[c] - at(i, j + 1)[c]) * fx
        out.append(a + (b - a) * fy)
    return out


def mask_at(u, v, W, spheres, near, att):
    d = depth_byte(min(int(u * W), W - 1), W) / 255.0
    q = [2 * u - 1, 1 - 2 * v, d, 1]
    P = [sum(q[i] * IVP[4 * i + j] for i in range(4)) for j in range(4)]
    if not P[3] > 0:
        return 1.0
    P = [P[j] / P[3] for j in range(3)]
    m = 1.0
    b632, b633 = mask_blocks(spheres, near, att, mul(VIEW, PROJ))
    if b633[1]:
        m = min(max(math.sqrt(sum(p * p for p in P)) * b632[32], 0.0), 1.0)
    for i in range(b633[0]):
        c = b632[4 * i:4 * i + 3]
        m *= min(max(math.dist(P, c) * b632[4 * i + 3], 0.0), 1.0)
    if att > 0:
        m = m ** att
    return m


def picture(W, H, spacing, rounds, tint, blend, masked=None):
    w, h = W // 2, H // 2
    scene = [[[v / 255.0 for v in scene_colour(x, y, W, H)] for x in range(W)] for y in range(H)]
    red = [[0.0] * 4 for _ in range(w)]
    img = []
    for y in range(h):
        row = []
        for x in range(w):
            u, v = (x + 0.5) / w, (y + 0.5) / h
            px = sample(scene, u, v)
            if masked:
                px[3] = mask_at(u, v, W, *masked)
            row.append([byte(c) / 255.0 for c in px])
        img.append(row)
    ox, wx = taps(w, spacing)
    oy, wy = taps(h, spacing)
    for _ in range(rounds):
        for o, g, down in ((ox, wx, False), (oy, wy, True)):
            src = [[[decode(c) for c in px[:3]] + [px[3]] for px in row] for row in img]
            img = []
            for y in range(h):
                row = []
                for x in range(w):
                    u, v = (x + 0.5) / w, (y + 0.5) / h
                    acc = [0.0] * 4
                    for k in range(5):
                        s = sample(src, u, v + o[k]) if down else sample(src, u + o[k], v)
                        acc = [a + g[k] * c for a, c in zip(acc, s)]
                    row.append([byte(encode(c)) / 255.0 for c in acc[:3]] + [byte(acc[3]) / 255.0])
                img.append(row)
    tb = [byte(c) / 255.0 for c in tint]
    out = []
    for y in range(H):
        for x in range(W):
            s = sample(img, (x + 0.5) / W, (y + 0.5) / H)
            s = [min(max(s[c] * tb[c], 0.0), 1.0) for c in range(4)]
            if blend == 1:
                d = scene[y][x]
                s = [s[c] * s[3] + d[c] * (1 - s[3]) for c in range(4)]
            out.append(byte(s[3]) << 24 | byte(s[0]) << 16 | byte(s[1]) << 8 | byte(s[2]))
    return out


def cfloat(v):
    if math.isnan(v):
        return "NAN"
    t = '%.9g' % v
    if not any(c in t for c in '.en'):
        t += '.0'
    return t + 'f'


def floats(v):
    return "{%s}" % ", ".join(cfloat(x) for x in v)


PICTURES = [
    # name, W, H, spacing, rounds, tint, blend type, mask (spheres, near, attenuation) or None
    ("Plain", 64, 36, 1.79, 1, (1, 1, 1, 1), 0, None),
    ("NoRound", 64, 36, 1.79, 0, (1.0, 0.6, 0.3, 1.0), 0, None),
    ("TwoRounds", 64, 36, 1.0, 2, (1, 1, 1, 1), 0, None),
    ("Small", 7, 5, 1.79, 1, (1, 1, 1, 1), 0, None),
    ("Masked", 64, 36, 1.79, 1, (1, 1, 1, 1), 1,
     ([(0.25, 0.0, -6.68, 2.5), (0, 0, 0, 0), (0, 0, 50.0, 1.0), (0, 0, 0, 0)], 6.0, 1.0)),
]


def main():
    out = ["// Written by blur_golden.py; do not edit."]
    out.append("struct BlurTapCase { uint32_t size; float spacing; float offsets[5], weights[5]; };")
    out.append("const BlurTapCase kBlurTaps[] = {")
    for size, sp in TAP_CASES:
        o, w = taps(size, sp)
        out.append("    {%d, %s, %s, %s}," % (size, cfloat(sp), floats(o), floats(w)))
    out.append("};")
    out.append("struct BlurMaskCase { const char* name; float spheres[4][4]; float nearDistance, attenuation;")
    out.append("    float block632[36]; uint32_t block633[2]; };")
    out.append("const BlurMaskCase kBlurMasks[] = {")
    for name, sp, near, att in MASK_CASES:
        b632, b633 = mask_blocks(sp, near, att)
        out.append('    {"%s", {%s}, %s, %s, %s, {%d, %d}},' % (
            name, ", ".join(floats(s) for s in sp), cfloat(near), cfloat(att), floats(b632), b633[0], b633[1]))
    out.append("};")
    out.append("const float kBlurPicView[16] = %s, kBlurPicProj[16] = %s;" % (floats(VIEW), floats(PROJ)))
    out.append("struct BlurPicture { const char* name; uint32_t w, h; float spacing; uint32_t rounds; float tint[4];")
    out.append("    uint32_t blend; bool masked; float spheres[4][4]; float nearDistance, attenuation;")
    out.append("    const uint32_t* scene; const uint8_t* depth; const uint32_t* shot; };")
    body = []
    for name, W, H, sp, rounds, tint, blend, masked in PICTURES:
        sc = []
        for y in range(H):
            for x in range(W):
                r, g, b, a = scene_colour(x, y, W, H)
                sc.append("0x%08Xu" % (a << 24 | r << 16 | g << 8 | b))
        out.append("const uint32_t kBlurPic%sScene[] = {%s};" % (name, ", ".join(sc)))
        out.append("const uint8_t kBlurPic%sDepth[] = {%s};" % (name, ", ".join(str(depth_byte(x, W)) for x in range(W))))
        shot = picture(W, H, sp, rounds, tint, blend, masked)
        out.append("const uint32_t kBlurPic%sShot[] = {" % name)
        for y in range(H):
            out.append("    " + ", ".join("0x%08Xu" % shot[y * W + x] for x in range(W)) + ",")
        out.append("};")
        sp4 = masked[0] if masked else [(0, 0, 0, 0)] * 4
        body.append('    {"%s", %d, %d, %s, %d, %s, %d, %s, {%s}, %s, %s, kBlurPic%sScene, kBlurPic%sDepth, kBlurPic%sShot},' % (
            name, W, H, cfloat(sp), rounds, floats(tint), blend, "true" if masked else "false",
            ", ".join(floats(s) for s in sp4), cfloat(masked[1] if masked else 0.0),
            cfloat(masked[2] if masked else 1.0), name, name, name))
    out.append("const BlurPicture kBlurPictures[] = {")
    out.extend(body)
    out.append("};")
    with open(os.path.join(HERE, "blur_golden.inc"), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
