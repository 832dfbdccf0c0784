#!/usr/bin/env python3
"""The god-rays constants, from their description, in double precision.

Light: a point light sits at mPoint; D = |eye - L|; f = 0 when D > endZ,
else when D > startZ f = 0 if endZ <= startZ, else (endZ - D) / (endZ -
startZ); otherwise 1. A directional light sits at eye - direction x length,
f = 1. (No angle or edge fade in these cases.)
Projection of (L, 1) by the view-projection matrix (row vectors); w below
2^-23 is taken as 1; u = (x / w + 1) / 2, v = 1/2 - (y / w) / 2, depth z / w.
F = f in mode 0; in modes 1 and 2 F = 0 when |L - eye| < 2^-23, else
dot((L - eye) / |L - eye|, view direction) x f.
Block: u, v, z/w, mask weight, L, mask radius, decay, threshold, sample
count (16 x iterations, 8 in mode 2), gamma, colour.rgb x colour.a x F,
shadow factor x F, shadow threshold.

Writes godrays_golden.inc beside this script.
"""
import math
import os
import random

TINY = 2.0 ** -23


def look_at(eye, d):
    dl = math.sqrt(sum(c * c for c in d))
    z = [c / dl for c in d]
    up = [0.0, 1.0, 0.0] if abs(z[1]) < 0.99 else [1.0, 0.0, 0.0]
    x = [up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]]
    xl = math.sqrt(sum(c * c for c in x))
    x = [c / xl for c in x]
    y = [z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]]
    v = [x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0,
         -sum(x[i] * eye[i] for i in range(3)), -sum(y[i] * eye[i] for i in range(3)),
         -sum(z[i] * eye[i] for i in range(3)), 1]
    return v, z


def perspective(fovy, aspect, n, f):
    h = 1.0 / math.tan(fovy / 2)
    return [h / aspect, 0, 0, 0, 0, h, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0]


def mul(a, b):
    return [sum(a[4 * i + k] * b[4 * k + j] for k in range(4)) for i in range(4) for j in range(4)]


def block(c):
    eye = c["eye"]
    if c["point"]:
        L = c["p"][:]
        D = math.dist(eye, L)
        f = 1.0
        if D > c["endZ"]:
            f = 0.0
        elif D > c["startZ"]:
            f = 0.0 if c["endZ"] <= c["startZ"] else (c["endZ"] - D) / (c["endZ"] - c["startZ"])
    else:
        L = [eye[i] - c["dirL"][i] * c["dlen"] for i in range(3)]
        f = 1.0
    M = c["vp"]
    p = [L[0] * M[j] + L[1] * M[4 + j] + L[2] * M[8 + j] + M[12 + j] for j in range(4)]
    w = 1.0 if p[3] < TINY else p[3]
    F = f
    if c["mode"] in (1, 2):
        d = [L[i] - eye[i] for i in range(3)]
        ln = math.sqrt(sum(x * x for x in d))
        F = 0.0 if ln < TINY else sum(d[i] * c["dir"][i] for i in range(3)) / ln * f
    col = c["color"]
    return [(p[0] / w + 1) * 0.5, 0.5 - (p[1] / w) * 0.5, p[2] / w, c["mw"], L[0], L[1], L[2], c["mr"],
            c["decay"], c["thr"], 8.0 if c["mode"] == 2 else 16.0 * c["iter"], c["gamma"],
            col[0] * col[3] * F, col[1] * col[3] * F, col[2] * col[3] * F, c["sf"] * F, c["st"]]


def cases():
    rng = random.Random(131)
    out = []
    for i in range(24):
        s = 10.0 ** rng.uniform(-3, 3)
        eye = [rng.uniform(-1, 1) * s for _ in range(3)]
        d = [rng.uniform(-1, 1) for _ in range(3)]
        view, z = look_at(eye, d)
        proj = perspective(rng.uniform(0.3, 1.5), 16 / 9, 0.01 * s, 1000 * s)
        c = dict(eye=eye, dir=z, vp=mul(view, proj), mode=i % 3, iter=rng.randint(1, 6), point=i % 2 == 0,
                 p=[eye[k] + rng.uniform(-3, 3) * s for k in range(3)], dirL=[rng.uniform(-1, 1) for _ in range(3)],
                 dlen=10.0 ** rng.uniform(-3, 4), startZ=rng.uniform(0.5, 3) * s, endZ=rng.uniform(0.5, 6) * s,
                 mw=rng.uniform(0, 2), mr=10.0 ** rng.uniform(-3, 3), decay=rng.uniform(0.5, 1), thr=rng.uniform(0, 1),
                 gamma=rng.uniform(0.5, 2), color=[rng.uniform(0, 2) for _ in range(4)], sf=rng.uniform(0, 1),
                 st=rng.uniform(0, 2))
        out.append(("random %d" % i, c))
    # Degenerate: the point light at the eye (modes 1 and 2 give 0), a
    # light behind the camera, endZ <= startZ, and beyond endZ.
    base = dict(out[0][1])
    out.append(("light at the eye, mode 1", dict(base, mode=1, p=base["eye"][:], startZ=1e9, endZ=2e9)))
    out.append(("light at the eye, mode 0", dict(base, mode=0, p=base["eye"][:], startZ=1e9, endZ=2e9)))
    behind = [base["eye"][k] - base["dir"][k] * 5 for k in range(3)]
    out.append(("behind the camera, mode 2", dict(base, mode=2, p=behind, startZ=1e9, endZ=2e9)))
    out.append(("fade span empty", dict(base, mode=1, p=[base["eye"][k] + base["dir"][k] * 5 for k in range(3)],
                                        startZ=4.0, endZ=4.0)))
    out.append(("beyond the end", dict(base, mode=0, p=[base["eye"][k] + base["dir"][k] * 50 for k in range(3)],
                                       startZ=4.0, endZ=10.0)))
    return out


def fl(v):
    t = "%.9g" % v
    if not any(ch in t for ch in ".en"):
        t += ".0"
    return t + "f"


def main():
    lines = ["// Written by godrays_golden.py; do not edit.",
             "struct RaysCase { const char* name; float eye[3], dir[3], vp[16]; uint32_t mode, iter; bool point;",
             "    float p[3], dirL[3], dlen, startZ, endZ, mw, mr, decay, thr, gamma, color[4], sf, st; float want[17]; };",
             "const RaysCase kRaysCases[] = {"]
    for name, c in cases():
        def arr(a):
            return "{" + ", ".join(fl(x) for x in a) + "}"
        lines.append("    {\"%s\", %s, %s, %s, %d, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s}," % (
            name, arr(c["eye"]), arr(c["dir"]), arr(c["vp"]), c["mode"], c["iter"], "true" if c["point"] else "false",
            arr(c["p"]), arr(c["dirL"]), fl(c["dlen"]), fl(c["startZ"]), fl(c["endZ"]), fl(c["mw"]), fl(c["mr"]),
            fl(c["decay"]), fl(c["thr"]), fl(c["gamma"]), arr(c["color"]), fl(c["sf"]), fl(c["st"]), arr(block(c))))
    lines.append("};")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "godrays_golden.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
