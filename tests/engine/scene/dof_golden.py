#!/usr/bin/env python3
"""The depth-of-field filter, from its description, in double precision.

Constants: M = V x P (row vectors); for each distance d of (focal, near,
far) the point X = E + d D, its clip depth (X . M col 2 + M[3][2]) / (X . M
col 3 + M[3][3]) (0 for a zero w), held to [0, 1]; zFar = zNear + 0.00001
when zFar - zNear <= 0. far = -(z / w) of (0, 0, 1, 1) through P's inverse
(the identity when singular). With A the aperture, f the focal length, Pf =
zFocal and n the near plane: bias = (far - n) A f Pf / ((Pf - f) far n),
scale = (n - Pf) A f / (f Pf n), each 0 when its divisor is 0 or it is not
finite. 1 / (zFocal - zNear) and 1 / (zFar - zFocal) with both spans
floored at 0.00001.

The camera as the draw context keeps it: eye = the inverse view's
translation, direction = -(view's third column), near plane =
P[3][2] / P[2][2].

The picture: a 64 x 36 view, its half colour 32 x 18 (plain bytes), the
depth a plain colour texture whose red is the depth (by texel). Every pass
reads its colour as stored and writes bytes (rounded to nearest):
  - prepare (32 x 18): rgb = the half colour at the pixel, alpha = b(depth
    under the pixel, the texel (2x, 2y));
  - b(d) = min((zf - d) kn, Ln) below zf, else min((d - zf) kf, Lf), >= 0;
  - blur rounds: five taps k = -2..2, weights exp(-k^2 / 2) normalised, k
    texels apart (spacing 1), across then down, clamped at the edges;
  - composite: the blurred half read bilinearly at the full pixel's centre,
    rgb x tint, alpha = b(depth[y][x]); laid over the stored bytes by that
    alpha (src a + dst (1 - a), alpha too).

Writes dof_golden.inc beside this script.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
LEAST = 0.00001


def mul(a, b):
    return [sum(a[4 * i + n] * b[4 * n + j] for n in range(4)) for i in range(4) for j in range(4)]


def inverse(m):
    a = [[m[4 * i + j] for j in range(4)] + [1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        if abs(a[p][c]) < 1e-300:
            return [1.0 if i % 5 == 0 else 0.0 for i in range(16)]
        a[c], a[p] = a[p], a[c]
        pv = a[c][c]
        a[c] = [v / pv for v in a[c]]
        for r in range(4):
            if r != c:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [a[i][4 + j] for i in range(4) for j in range(4)]


def f32(v):
    return [struct.unpack('f', struct.pack('f', x))[0] for x in v]


def saturate(x):
    return min(max(x, 0.0), 1.0)


def perspective(zn, zf, cot=1.5, aspect=16 / 9):
    return [cot / aspect, 0, 0, 0, 0, cot, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0]


def ortho(zn, zf, w=40.0, h=22.5):
    return [2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zn - zf), 0, 0, 0, zn / (zn - zf), 1]


def look(eye, yaw):
    """A view turned by `yaw` about y, from `eye` (rigid, row vectors)."""
    c, s = math.cos(yaw), math.sin(yaw)
    r = [[c, 0, -s], [0, 1, 0], [s, 0, c]]   # rows: camera x, y, z axes in the world
    v = [0.0] * 16
    for i in range(3):
        for j in range(3):
            v[4 * i + j] = r[j][i]
    for j in range(3):
        v[12 + j] = -sum(eye[i] * r[j][i] for i in range(3))
    v[15] = 1.0
    return v


def camera(view, proj):
    inv_view = inverse(view)
    eye = inv_view[12:15]
    direction = [-view[2], -view[6], -view[10]]
    near = proj[14] / proj[10]
    return eye, direction, near


def constants(view, proj, focal, near_d, far_d, A, f):
    eye, D, n = camera(view, proj)
    M = mul(view, proj)

    def depth(d):
        X = [eye[i] + d * D[i] for i in range(3)]
        z = X[0] * M[2] + X[1] * M[6] + X[2] * M[10] + M[14]
        w = X[0] * M[3] + X[1] * M[7] + X[2] * M[11] + M[15]
        return saturate(z / w if w != 0 else 0.0)

    zf, zn, zr = depth(focal), depth(near_d), depth(far_d)
    if not (zr - zn > 0):
        zr = zn + LEAST
    inv = inverse(proj)
    z, w = inv[14] + inv[10], inv[15] + inv[11]
    far = -(z / w)

    def guarded(num, den):
        if den == 0:
            return 0.0
        v = num / den
        return v if math.isfinite(v) else 0.0

    Pf = zf
    bias = guarded((far - n) * A * f * Pf, (Pf - f) * far * n)
    scale = guarded((n - Pf) * A * f, f * Pf * n)
    return dict(zFocal=zf, zNear=zn, zFar=zr, far=far, scale=scale, bias=bias,
                invNear=1 / max(zf - zn, LEAST), invFar=1 / max(zr - zf, LEAST), near=n)


# view yaw, eye, projection kind (zn, zf), focal, near, far, aperture, focal length
CASES = [
    ("perspective", 0.0, (0, 0, 0), ("p", 1.0, 100.0), 10.0, 2.0, 60.0, 1.0, 0.8),
    ("turned", 0.7, (3, -2, 5), ("p", 16.0, 4000000.0), 1000.0, 200.0, 200000.0, 1.0, 0.8),
    ("near at focus", 0.0, (0, 0, 0), ("p", 16.0, 4000000.0), 1000.0, 1000.0, 200000.0, 2.5, 0.5),
    ("far beyond", 0.0, (0, 0, 0), ("p", 1.0, 100.0), 10.0, 200.0, 300.0, 1.0, 0.8),
    ("orthographic", 0.3, (1, 1, 1), ("o", 1.0, 500.0), 100.0, 20.0, 400.0, 1.0, 0.8),
    ("ortho at the eye", 0.0, (0, 0, 0), ("o", 0.0, 500.0), 100.0, 20.0, 400.0, 1.0, 0.8),
    ("small lens", 0.0, (0, 0, 0), ("p", 0.5, 1000.0), 3.0, 1.0, 900.0, 1e-3, 1e-3),
    ("large lens", 0.0, (0, 0, 0), ("p", 0.5, 1000.0), 3.0, 1.0, 900.0, 1e3, 1e3),
]

# The picture.
W, H = 64, 36
HW, HH = W // 2, H // 2
PIC_VIEW = look((0, 0, 0), 0.0)
PIC_PROJ = perspective(1.0, 100.0)
PIC = dict(focal=10.0, near=2.0, far=60.0, near_limit=1.0, far_limit=0.8)
BACKGROUND = 0xFF303030


def half_colour(x, y):
    """The half copy: a checker of two colours with a bright bar."""
    if 6 <= y < 9:
        return (250, 240, 90, 255)
    return (200, 60, 40, 255) if (x // 4 + y // 4) % 2 else (30, 90, 210, 255)


def depth_byte(x):
    """The depth's red by full-size column: near, in focus, far."""
    return 153 if x < 21 else 232 if x < 42 else 255


def byte(v):
    return int(math.floor(min(max(v, 0.0), 1.0) * 255.0 + 0.5))


def blur_amount(d, k):
    zf = k["zFocal"]
    b = min((zf - d) * k["invNear"], PIC["near_limit"]) if d < zf else min((d - zf) * k["invFar"], PIC["far_limit"])
    return max(b, 0.0)


def clamp_at(img, x, y):
    return img[min(max(y, 0), len(img) - 1)][min(max(x, 0), len(img[0]) - 1)]


def picture(k, rounds, tint):
    prep = [[[half_colour(x, y)[c] / 255.0 for c in range(3)] + [byte(blur_amount(depth_byte(2 * x) / 255.0, k)) / 255.0]
             for x in range(HW)] for y in range(HH)]
    prep = [[[byte(v) / 255.0 for v in px] for px in row] for row in prep]
    g = [math.exp(-t * t / 2.0) for t in (-2, -1, 0, 1, 2)]
    g = [v / sum(g) for v in g]
    img = prep
    for _ in range(rounds):
        for dx, dy in ((1, 0), (0, 1)):
            img = [[[byte(sum(g[t + 2] * clamp_at(img, x + t * dx, y + t * dy)[c] for t in (-2, -1, 0, 1, 2))) / 255.0
                     for c in range(4)] for x in range(HW)] for y in range(HH)]
    out = []
    bg = [(BACKGROUND >> 16 & 255) / 255.0, (BACKGROUND >> 8 & 255) / 255.0, (BACKGROUND & 255) / 255.0,
          (BACKGROUND >> 24) / 255.0]
    for y in range(H):
        for x in range(W):
            u, v = (x + 0.5) / W * HW - 0.5, (y + 0.5) / H * HH - 0.5
            i, j = math.floor(u), math.floor(v)
            fx, fy = u - i, v - j
            s = []
            for c in range(3):
                a = clamp_at(img, i, j)[c] + (clamp_at(img, i + 1, j)[c] - clamp_at(img, i, j)[c]) * fx
                b = clamp_at(img, i, j + 1)[c] + (clamp_at(img, i + 1, j + 1)[c] - clamp_at(img, i, j + 1)[c]) * fx
                s.append(min(max((a + (b - a) * fy) * tint[c], 0.0), 1.0))
            a = blur_amount(depth_byte(x) / 255.0, k)
            s.append(a)
            px = [s[c] * a + bg[c] * (1 - a) for c in range(4)]
            out.append(byte(px[3]) << 24 | byte(px[0]) << 16 | byte(px[1]) << 8 | byte(px[2]))
    return out


def cfloat(v):
    t = '%.9g' % v
    if not any(c in t for c in '.en'):
        t += '.0'
    return t + 'f'


def floats(v):
    return "{%s}" % ", ".join(cfloat(x) for x in v)


def main():
    out = ["// Written by dof_golden.py; do not edit."]
    out.append("struct DofCase { const char* name; float eye[3], dir[3], view[16], proj[16], focal, nearD, farD, aperture, focalLength;")
    out.append("    float zFocal, zNear, zFar, farPlane, cocScale, cocBias, invNear, invFar, nearPlane; };")
    out.append("const DofCase kDofCases[] = {")
    for name, yaw, eye, (kind, zn, zf), focal, nd, fd, A, f in CASES:
        # The filter reads float matrices: the script starts from the same.
        view = f32(look(eye, yaw))
        proj = f32(perspective(zn, zf) if kind == "p" else ortho(zn, zf))
        k = constants(view, proj, focal, nd, fd, A, f)
        vals = [k[n] for n in ("zFocal", "zNear", "zFar", "far", "scale", "bias", "invNear", "invFar", "near")]
        e, D, _ = camera(view, proj)
        out.append('    {"%s", %s, %s, %s, %s, %s, %s},' % (name, floats(e), floats(D), floats(view), floats(proj),
                                                   ", ".join(cfloat(x) for x in (focal, nd, fd, A, f)),
                                                   ", ".join(cfloat(x) for x in vals)))
    out.append("};")
    k = constants(PIC_VIEW, PIC_PROJ, PIC["focal"], PIC["near"], PIC["far"], 1.0, 0.8)
    out.append("constexpr uint32_t kDofPicW = %d, kDofPicH = %d, kDofPicBackground = 0x%08Xu;" % (W, H, BACKGROUND))
    out.append("const float kDofPicView[16] = %s, kDofPicProj[16] = %s;" % (floats(PIC_VIEW), floats(PIC_PROJ)))
    out.append("constexpr float kDofPicFocal = %s, kDofPicNear = %s, kDofPicFar = %s, kDofPicNearLimit = %s, "
               "kDofPicFarLimit = %s;" % tuple(cfloat(PIC[n]) for n in ("focal", "near", "far", "near_limit", "far_limit")))
    half = []
    for y in range(HH):
        for x in range(HW):
            r, g, b, a = half_colour(x, y)
            half.append("0x%08Xu" % (a << 24 | r << 16 | g << 8 | b))
    out.append("const uint32_t kDofPicHalf[] = {%s};" % ", ".join(half))
    out.append("const uint8_t kDofPicDepth[] = {%s};" % ", ".join(str(depth_byte(x)) for x in range(W)))
    for name, rounds, tint in (("One", 1, (1, 1, 1)), ("None", 0, (1, 1, 1)), ("TwoTinted", 2, (1.0, 0.6, 0.3))):
        out.append("constexpr uint32_t kDofPic%sRounds = %d;" % (name, rounds))
        out.append("const float kDofPic%sTint[3] = %s;" % (name, floats(tint)))
        shot = picture(k, rounds, tint)
        out.append("const uint32_t kDofPic%sShot[] = {" % name)
        for y in range(H):
            out.append("    " + ", ".join("0x%08Xu" % shot[y * W + x] for x in range(W)) + ",")
        out.append("};")
    with open(os.path.join(HERE, "dof_golden.inc"), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
