#!/usr/bin/env python3
"""Golden picture of the image plane's cube backdrop drawn over a small
viewport: each pixel's texture coordinate through the plane's M, the view
ray through it (2 q.x - 1, 1 - 2 q.y, -1), turned by block 319's three rows
(both states of the output flag's bit 8), the cube looked up along it (the
major axis picks the face, the other two its coordinates; bilinear, clamped
inside the face) and times the tint; the bytes as a plain target stores
them and as an sRGB target encodes them (the view's target may be either). The cube is the scene's sample cube:
8 x 8 faces of one colour each, darkening from the middle to the edge.

Writes cube_backdrop_golden.inc beside this script.

    python3 cube_backdrop_golden.py
"""
import math
import os

from periphery_golden import cube_rows, matrix

W, H = 32, 18
N = 8
FACES = [0x0000FF, 0xFF0000, 0x00FF00, 0xFFFF00, 0xFF00FF, 0x00FFFF]
TINT = [1.0, 0.5, 0.25, 1.0]
POS, SCALE, ANGLE = (0.1, -0.05), (0.8, 0.6), 30.0


def face_texel(f, x, y):
    dx, dy = (x + 0.5) / N - 0.5, (y + 0.5) / N - 0.5
    k = 1.0 - math.sqrt(dx * dx + dy * dy)
    c = FACES[f]
    return [int(((c >> s) & 255) * k) / 255.0 for s in (16, 8, 0)] + [1.0]


def cube(e):
    x, y, z = e
    ax, ay, az = abs(x), abs(y), abs(z)
    if ax >= ay and ax >= az:
        f, sc, tc, ma = (0 if x >= 0 else 1), (-z if x >= 0 else z), -y, ax
    elif ay >= az:
        f, sc, tc, ma = (2 if y >= 0 else 3), x, (z if y >= 0 else -z), ay
    else:
        f, sc, tc, ma = (4 if z >= 0 else 5), (x if z >= 0 else -x), -y, az
    u, v = 0.5 * (sc / ma + 1.0), 0.5 * (tc / ma + 1.0)
    fx, fy = u * N - 0.5, v * N - 0.5
    x0, y0 = math.floor(fx), math.floor(fy)
    ax_, ay_ = fx - x0, fy - y0

    def at(i, j):
        return face_texel(f, min(max(i, 0), N - 1), min(max(j, 0), N - 1))

    a, b, c, d = at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)
    return [(a[k] * (1 - ax_) + b[k] * ax_) * (1 - ay_) + (c[k] * (1 - ax_) + d[k] * ax_) * ay_ for k in range(4)]


def camera():
    """The camera's world frame C (rows: right, up, forward, place) and the
    view matrix, its inverse, that the test hands the draw."""
    yaw, pitch = math.radians(35.0), math.radians(20.0)
    cy, sy, cp, sp = math.cos(yaw), math.sin(yaw), math.cos(pitch), math.sin(pitch)
    Ry = [[cy, 0, -sy], [0, 1, 0], [sy, 0, cy]]
    Rx = [[1, 0, 0], [0, cp, sp], [0, -sp, cp]]
    R = [[sum(Rx[i][k] * Ry[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    t = [3.0, -2.0, 5.0]
    C = [R[0] + [0.0], R[1] + [0.0], R[2] + [0.0], t + [1.0]]
    # Rigid: the inverse is the transposed turn and the turned-back place.
    V = [[R[j][i] for j in range(3)] + [0.0] for i in range(3)]
    V.append([-sum(t[k] * R[i][k] for k in range(3)) for i in range(3)] + [1.0])
    return C, V


def encode(c):
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def picture(rows, srgb):
    m = matrix(POS, SCALE, ANGLE, 1.0)
    out = []
    for py in range(H):
        for px in range(W):
            tu, tv = (px + 0.5) / W, (py + 0.5) / H
            q = [tu * m[0] + tv * m[4] + m[12], tu * m[1] + tv * m[5] + m[13]]
            v = [2 * q[0] - 1, 1 - 2 * q[1], -1.0]
            e = [sum(v[i] * rows[k][i] for i in range(3)) for k in range(3)]
            c = cube(e)
            lin = [min(max(c[k] * TINT[k], 0.0), 1.0) for k in range(4)]
            if srgb:
                lin = [encode(x) for x in lin[:3]] + lin[3:]
            b = [int(x * 255.0 + 0.5) for x in lin]
            out.append(b[3] << 24 | b[0] << 16 | b[1] << 8 | b[2])
    return out


def main():
    C, V = camera()
    lines = ["// Written by cube_backdrop_golden.py: do not edit.",
             "constexpr int32_t kBackdropW = %d, kBackdropH = %d;" % (W, H),
             "constexpr float kBackdropView[16] = {%s};" % ", ".join(repr(float(x)) + "f" for r in V for x in r),
             "constexpr float kBackdropTint[4] = {%s};" % ", ".join(repr(x) + "f" for x in TINT),
             "constexpr float kBackdropPos[2] = {%rf, %rf}, kBackdropScale[2] = {%rf, %rf}, kBackdropAngle = %rf;" %
             (POS[0], POS[1], SCALE[0], SCALE[1], ANGLE)]
    for bit in (False, True):
        for srgb in (False, True):
            px = picture(cube_rows(C, bit), srgb)
            lines.append("constexpr uint32_t kBackdrop%s%s[] = {" % ("World" if bit else "Look", "Srgb" if srgb else ""))
            for i in range(0, len(px), 8):
                lines.append("    " + ", ".join("0x%08Xu" % w for w in px[i:i + 8]) + ",")
            lines.append("};")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cube_backdrop_golden.inc")
    with open(path, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
