#!/usr/bin/env python3
"""Golden states of the soft-body stages: a 64 x 2 strip whose top row hangs
from its anchors, stepped with the formulas written in
platform/gfx/SoftBodyStages.h (integrate, eight constraint passes per
iteration over the link textures, collide), in float32 operation by
operation. Two runs: wind only, and wind with a sphere in the way.

Writes softbody_stages_golden.inc beside this script.

    /usr/bin/python3 softbody_stages_golden.py   (Debian's python3 with python3-numpy)
"""
import os
import numpy as np

F = np.float32
E = F(1.1920929e-7)
W, H = 64, 2
N = W * H
STEPS = 40
ITER = 2


def length(v):
    return np.sqrt(((v[:, 0] * v[:, 0]) + (v[:, 1] * v[:, 1])) + (v[:, 2] * v[:, 2])).astype(F)


def initial():
    p = np.zeros((N, 3), dtype=F)
    for i in range(N):
        p[i] = (F(10 * (i % W)), F(0 if i < W else -10), F(0))
    return p


def links():
    # link k of texel i: (neighbour, rest, stiffness); -1 for none
    L = np.full((8, N, 3), F(-1), dtype=F)
    for i in range(N):
        row, col = divmod(i, W)
        if row == 1:
            L[0, i] = (i - W, 10, 1)
        if col < W - 1:
            L[1, i] = (i + 1, 10, 1)
        if row == 0:
            L[2, i] = (i + W, 10, 1)
        if col > 0:
            L[3, i] = (i - 1, 10, 1)
    return L


ANCHOR_W = np.array([F(1) if i < W else F(0) for i in range(N)], dtype=F)
WIND_W = np.array([F(0) if i < W else F(1) for i in range(N)], dtype=F)


def integrate(a, b):
    g = np.array([0, -980, 0], dtype=F)
    dirn = np.array([0, 0, 1], dtype=F)
    strength = F(300)
    damping = F(0.02)
    dt = F(1.0 / 30.0)
    f = g[None, :] + dirn[None, :] * (WIND_W * strength)[:, None]
    return ((b + (b - a) * (F(1) - damping)) + f * (dt * dt)).astype(F)


def constrain(b, link, anchor):
    q = b.copy()
    for i in range(N):
        nb, rest, s = link[i]
        if nb < 0:
            continue
        d = (b[int(nb)] - b[i]).astype(F)
        l = np.sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]).astype(F)
        if l >= E:
            q[i] = b[i] + d * ((((F(1) * s) * F(0.5)) * (l - rest)) / l)
    u = np.clip(ANCHOR_W + F(0), F(0), F(1)).astype(F)
    return (q + (anchor - q) * (u * F(1))[:, None]).astype(F)


def collide(b, spheres, h, avoid):
    q = b.copy()
    direction = np.zeros((N, 3), dtype=F)
    for c, r in spheres:
        c = np.array(c, dtype=F)
        v = (q - c[None, :]).astype(F)
        l = length(v)
        hit = (l < F(r) + h) & (l >= E)
        safe = np.where(hit, l, F(1)).astype(F)
        nq = c[None, :] + v * ((F(r) + h) / safe)[:, None]
        d = (nq - q).astype(F)
        dl = length(d)
        moved = hit & (dl >= E)
        dls = np.where(moved, dl, F(1)).astype(F)
        direction = np.where(moved[:, None], d * (F(1) / dls)[:, None], direction).astype(F)
        q = np.where(hit[:, None], nq, q).astype(F)
    return (q + direction * avoid).astype(F)


def simulate(spheres):
    init = initial()
    anchor = init.copy()
    L = links()
    states = [init.copy(), init.copy(), init.copy()]
    ring = [0, 1, 2]
    last = None
    for _ in range(STEPS):
        A, B, C = ring
        states[C] = integrate(states[A], states[B])
        ring = [B, C, A]
        for k in range(8 * ITER):
            A, B, C = ring
            states[C] = constrain(states[B], L[k & 7], anchor)
            ring = [A, C, B]
        A, B, C = ring
        states[C] = collide(states[B], spheres, F(1), F(0.1))
        ring = [A, C, B]
        last = (states[ring[0]], states[ring[1]])
    return last


out = ["// Written by softbody_stages_golden.py: do not edit.",
       "// Per run: the newest state's 128 texels (x, y, z), then the largest move of the last step."]
for name, spheres in (("kStripWind", []), ("kStripSphere", [((315.0, -10.5, 2.0), 6.0)])):
    prev, cur = last = simulate(spheres)
    move = float(np.max(length((cur - prev).astype(F))))
    out.append("static const float %s[%d][3] = {" % (name, N))
    for p in cur:
        out.append("    {%s}," % ", ".join("%.9g" % float(v) for v in p))
    out.append("};")
    out.append("static const float %sMove = %.9g;" % (name, move))
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "softbody_stages_golden.inc")
with open(path, "w") as f:
    f.write("\n".join(out) + "\n")
