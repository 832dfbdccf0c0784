#!/usr/bin/env python3
"""Golden values of the radial blur's pass, from its description alone: the
screen, distance, facing, angle and edge fades, the projected centre, the
colour and the constant blocks, for a table of modes, centres and world
points (in front, behind, at the camera, beyond the end distance).

Writes radial_blur_golden.inc beside this script.

    python3 radial_blur_golden.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from filter_base_golden import angle as angle_fade  # noqa: E402

EPS = 1.1920929e-7
CAM = (0.0, 2.0, 10.0)
DIR = (0.0, 0.0, -1.0)
VIEWPORT = (0, 0, 640, 360)
SCENE = (640, 360)


def matmul(a, b):
    return [sum(a[4 * r + k] * b[4 * k + c] for k in range(4)) for r in range(4) for c in range(4)]


def view_proj():
    view = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -CAM[0], -CAM[1], -CAM[2], 1]
    f = 1.0 / math.tan(0.5)
    aspect = 640 / 360
    near, far = 1.0, 20000.0
    A = far / (near - far)
    proj = [f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, A, -1, 0, 0, A * near, 0]
    return matmul(view, proj)


VP = view_proj()
INV_VIEW = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, CAM[0], CAM[1], CAM[2], 1]


def project(p):
    return [p[0] * VP[j] + p[1] * VP[4 + j] + p[2] * VP[8 + j] + VP[12 + j] for j in range(4)]


def edge_fade(floor, distance, point):
    c = project(point)
    if c[3] < 0:
        return 0.0
    w = c[3] if c[3] != 0 else 1.0
    vw, vh = VIEWPORT[2] - VIEWPORT[0], VIEWPORT[3] - VIEWPORT[1]
    x = (c[0] / w + 1) * vw / 2
    y = (1 - c[1] / w) * vh / 2

    def one(o):
        return 1.0 if o == 0 else (1 - o / distance if distance > o else 0.0)

    dx = -x if x < 0 else (x - vw if x > vw else 0.0)
    dy = -y if y < 0 else (y - vh if y > vh else 0.0)
    return floor + (1 - floor) * one(dx) * one(dy)


def radial(p):
    x0, y0, x1, y1 = VIEWPORT
    Ws, Hs = SCENE
    if p["mode"] > 5:
        return None
    fade = 1.0
    width = p["width"]
    cx, cy = p["center"]
    mode = p["mode"]
    if mode in (0, 3):
        c = abs(0.5 - cx)
        d = abs(0.5 - cy)
        if p["endW"] < c or d > p["endH"]:
            e = 0.0
            fade = 0.0
        else:
            e = 1.0
        if d > p["startH"]:
            e = 0.0 if p["startH"] >= p["endH"] else e * (p["endH"] - d) / (p["endH"] - p["startH"])
            fade = e
        if c > p["startW"]:
            fade = 0.0 if p["endW"] <= p["startW"] else e * (p["endW"] - c) / (p["endW"] - p["startW"])
    else:
        wp = p["wpos"]
        dist = math.sqrt(sum((wp[i] - CAM[i]) ** 2 for i in range(3)))
        if dist > p["endZ"]:
            fade = 0.0
        elif dist > p["startZ"]:
            fade = 0.0 if p["endZ"] <= p["startZ"] else (p["endZ"] - dist) / (p["endZ"] - p["startZ"])
        f = [-d for d in DIR]
        u = [CAM[i] - wp[i] for i in range(3)]
        lu = math.sqrt(sum(a * a for a in u))
        if lu < EPS:
            u = f
        else:
            u = [a / lu for a in u]
        w = sum(u[i] * f[i] for i in range(3))
        width = (abs(w) + 1) * width * 0.5
        if dist == 0 or w == 0:
            c = project([wp[i] + DIR[i] for i in range(3)])
            x, y = (c[0] / c[3], -c[1] / c[3]) if c[3] != 0 else (0.0, 0.0)
        else:
            c = project(wp)
            s = 1 if w > 0 else -1
            x, y = (s * c[0] / c[3], -s * c[1] / c[3]) if c[3] != 0 else (0.0, 0.0)
        cx = min(2.0, max(-1.0, (x + 1) * 0.5))
        cy = min(2.0, max(-1.0, (y + 1) * 0.5))
        if mode in (2, 5):
            width *= fade
        if p.get("angle"):
            fl, st, en, two, mn, axis = p["angle"]
            t = [INV_VIEW[12 + i] - wp[i] for i in range(3)]
            lt = math.sqrt(sum(a * a for a in t))
            if lt >= EPS:
                t = [a / lt for a in t]
            g = angle_fade(fl, st, en, two, mn, t, axis)
            fade *= g
            width *= g
        if p.get("edge"):
            fl, dd = p["edge"]
            g = edge_fade(fl, dd, wp)
            fade *= g
            width *= g
    samples = min(p["samples"], 15)
    blends = p["blend"] != 0
    col = p["color"]
    if blends:
        rgb = list(col[:3])
        a = col[3] * fade
    else:
        rgb = [(1 - fade) + fade * c for c in col[:3]]
        a = col[3]
    if mode >= 3:
        rgb = [c / max(samples, 1) for c in rgb]
    b602 = [((x1 - x0) * cx + x0) / Ws, ((y1 - y0) * cy + y0) / Hs, p["start"], width] + rgb + [a, p["threshold"]]
    clamp = [(x0 + 0.5) / Ws, (y0 + 0.5) / Hs, (x1 - 0.5) / Ws, (y1 - 0.5) / Hs]
    scale = p.get("maskScale", 1.0)
    if p.get("fixed", True) or not (scale > 0) or math.isinf(scale):
        mask = [0.0, 0.0, 1.0, 1.0]
    else:
        vw, vh = x1 - x0, y1 - y0
        aw, ah = (vw / vh, 1.0) if vh < vw else ((1.0, vh / vw) if vw < vh else (1.0, 1.0))
        k = 1 / scale
        mask = [(0.5 - cx) * aw * k - (aw - 1) * 0.5 * k + 0.5 - 0.5 * k,
                (0.5 - cy) * ah * k - (ah - 1) * 0.5 * k + 0.5 - 0.5 * k,
                (0.5 - cx) * aw * k + (aw - 1) * 0.5 * k + 0.5 + 0.5 * k,
                (0.5 - cy) * ah * k + (ah - 1) * 0.5 * k + 0.5 + 0.5 * k]
    return fade, width, (cx, cy), samples, b602, clamp, mask


def base(**kw):
    p = dict(mode=0, center=(0.5, 0.5), wpos=(0.0, 0.0, 0.0), color=(1.0, 1.0, 1.0, 1.0), samples=15, blend=0,
             start=1.0, width=-0.1, threshold=0.0, startZ=0.0, endZ=10000.0, startH=0.5, endH=1.0, startW=0.5,
             endW=1.0)
    p.update(kw)
    return p


def f(v):
    if v != v:
        return "std::numeric_limits<float>::quiet_NaN()"
    if math.isinf(v):
        return "std::numeric_limits<float>::infinity()" if v > 0 else "-std::numeric_limits<float>::infinity()"
    return repr(float(v)) + "f"


def main():
    cases = [
        base(), base(center=(0.75, 0.5)), base(center=(1.25, 0.5)), base(center=(0.5, 1.6)),
        base(center=(0.5, 0.8), startH=1.0, endH=1.0), base(center=(0.9, 0.2), endW=0.3, startW=0.5),
        base(mode=3, center=(0.2, 0.9), samples=40, color=(0.5, 0.25, 1.0, 0.8)),
        base(mode=3, samples=0), base(mode=0, blend=1, center=(1.25, 0.5), color=(0.2, 0.4, 0.6, 0.5)),
        base(mode=1, wpos=(3.0, 1.0, -40.0)), base(mode=1, wpos=(0.0, 2.0, -19990.0)),
        base(mode=2, wpos=(0.0, 2.0, -19990.0)), base(mode=1, wpos=(5.0, -1.0, 60.0)),
        base(mode=1, wpos=CAM), base(mode=2, wpos=(1.0, 2.0, 2.0), startZ=5.0, endZ=20.0),
        base(mode=4, wpos=(-2.0, 3.0, -5.0), samples=7, color=(1.0, 0.5, 0.5, 1.0)),
        base(mode=5, wpos=(2.0, 2.0, 0.0), startZ=20.0, endZ=10.0, samples=5),
        base(mode=1, wpos=(400.0, 2.0, -10.0)),
        base(mode=1, wpos=(30.0, 2.0, -20.0), edge=(0.2, 200.0)),
        base(mode=2, wpos=(0.0, 2.0, -30.0), angle=(0.1, 0.2, 1.2, True, False, (0.3, 0.0, 1.0))),
        base(mode=1, wpos=(3.0, 4.0, -25.0), angle=(0.0, 0.0, 0.5, False, False, (0.0, 0.0, 1.0)), edge=(0.0, 50.0)),
        base(mode=0, center=(0.3, 0.6), fixed=False, maskScale=0.5), base(mode=0, center=(0.8, 0.4), fixed=False, maskScale=2.0),
        base(mode=0, fixed=False, maskScale=0.0), base(mode=0, fixed=False, maskScale=-3.0),
        base(mode=0, fixed=False, maskScale=float("nan")), base(mode=6), base(mode=255),
    ]
    out = ["// Written by radial_blur_golden.py: do not edit.", ""]
    out.append("static const float kRadialCam[3] = {%s};" % ", ".join(f(v) for v in CAM))
    out.append("static const float kRadialDir[3] = {%s};" % ", ".join(f(v) for v in DIR))
    out.append("static const float kRadialViewProj[16] = {%s};" % ", ".join(f(v) for v in VP))
    out.append("static const float kRadialInvView[16] = {%s};" % ", ".join(f(v) for v in INV_VIEW))
    out.append("static const RadialRow kRadialRows[] = {")
    for p in cases:
        r = radial(p)
        ang = p.get("angle")
        edge = p.get("edge")
        head = "{%d, {%s}, {%s}, {%s}, %d, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s" % (
            p["mode"], ", ".join(f(v) for v in p["center"]), ", ".join(f(v) for v in p["wpos"]),
            ", ".join(f(v) for v in p["color"]), p["samples"], p["blend"], f(p["start"]), f(p["width"]),
            f(p["threshold"]), f(p["startZ"]), f(p["endZ"]), f(p["startH"]), f(p["endH"]), f(p["startW"]),
            f(p["endW"]), "true" if p.get("fixed", True) else "false", f(p.get("maskScale", 1.0)),
            "true" if ang else "false", "true" if edge else "false")
        a = ang or (0.0, 0.0, 0.0, False, False, (0.0, 0.0, 0.0))
        e = edge or (0.0, 0.0)
        head += ", {%s, %s, %s}, %s, %s, {%s}, %s, %s" % (f(a[0]), f(a[1]), f(a[2]), "true" if a[3] else "false",
                                                         "true" if a[4] else "false", ", ".join(f(v) for v in a[5]),
                                                         f(e[0]), f(e[1]))
        if r is None:
            head += ", false, 0, 0, {0, 0}, 0, {}, {}, {}},"
        else:
            fade, width, c, samples, b602, clamp, mask = r
            head += ", true, %s, %s, {%s, %s}, %d, {%s}, {%s}, {%s}}," % (
                f(fade), f(width), f(c[0]), f(c[1]), samples, ", ".join(f(v) for v in b602),
                ", ".join(f(v) for v in clamp), ", ".join(f(v) for v in mask))
        out.append("    " + head)
    out.append("};")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "radial_blur_golden.inc")
    with open(path, "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
