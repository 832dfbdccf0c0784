#!/usr/bin/env python3
# Primitive batches drawn in a hemisphere pass, from the warp's formula: a
# view-space point p, L = |p|, n = p / L lands at clip (n.x / (1 + n.z),
# n.y / (1 + n.z)) with depth a + b / L, a = F / (F - N), b = -a N; what lies
# behind the hemisphere (n.z < 0) or outside depth [0, 1] is not drawn.
# Each case is a quad of four corners at one distance L whose places on a
# W x W target are the point's place +-0.45 pixel: the corner directions
# come from the clip places through the inverse of the map, n = (2X, 2Y,
# 1 - X^2 - Y^2) / (1 + X^2 + Y^2). Pixel centres lie at whole coordinates
# (clip -1 at 0, +1 at W), so the quad covers exactly the pixel nearest the
# point's place; points within 0.1 pixel of a pixel edge, or with a
# corner near the hemisphere's rim, are skipped. A
# behind case's corners lie around p, all behind. Writes paraboloid_prims.inc.
import math, random

W = 16
N, F = 2.0, 50.0
a = F / (F - N); b = -a * N
rnd = random.Random(913)
H = 0.45

def direction(X, Y):
    r2 = X * X + Y * Y
    return [2 * X / (1 + r2), 2 * Y / (1 + r2), (1 - r2) / (1 + r2)]

rows = []
kinds = {"in": 0, "near": 0, "far": 0, "behind": 0}
while len(rows) < 16:
    d = [rnd.uniform(-1, 1) for _ in range(3)]
    l = math.sqrt(sum(c * c for c in d))
    if l < 1e-3: continue
    n = [c / l for c in d]
    L = 10 ** rnd.uniform(math.log10(0.5), math.log10(500))
    z = a + b / L
    if n[2] < 0:
        kind = "behind"
        p = [c * L for c in n]
        corners = [[p[0] + sx * 0.01 * L, p[1] + sy * 0.01 * L, p[2]] for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1))]
        if any(c[2] / math.sqrt(sum(v * v for v in c)) >= -0.05 for c in corners): continue
        px = -1
    else:
        if 1 + n[2] < 0.2: continue
        x, y = n[0] / (1 + n[2]), n[1] / (1 + n[2])
        sx, sy = (x + 1) / 2 * W, (1 - y) / 2 * W
        if abs(sx - math.floor(sx) - 0.5) < 0.1 or abs(sy - math.floor(sy) - 0.5) < 0.1: continue
        ix, iy = int(math.floor(sx + 0.5)), int(math.floor(sy + 0.5))
        if not (0 <= ix < W and 0 <= iy < W): continue
        corners = []
        for ox, oy in ((-H, -H), (H, -H), (-H, H), (H, H)):
            X = (sx + ox) / W * 2 - 1
            Y = 1 - (sy + oy) / W * 2
            corners.append([c * L for c in direction(X, Y)])
        # Every corner well inside the hemisphere: a triangle across its
        # edge would have corners sent before the near plane.
        if any(c[2] / L < 0.05 for c in corners): continue
        if z < 0: kind, px = "near", -1
        elif z > 1: kind, px = "far", -1
        else: kind, px = "in", iy * W + ix
    if kinds[kind] >= (8 if kind == "in" else 3): continue
    kinds[kind] += 1
    rows.append((corners, px))
out = ["// Written by golden_paraboloid_prims.py.",
       "constexpr uint32_t kPrimWarpW = %d;" % W,
       "constexpr float kPrimWarpDepth[4] = {%.9g, %.9g, 0, 0};" % (a, b),
       "struct PrimWarpCase { float corner[4][3]; int32_t pixel; };",
       "const PrimWarpCase kPrimWarpCases[] = {"]
for corners, px in rows:
    out.append("    {{%s}, %d}," % (", ".join("{%.9g, %.9g, %.9g}" % tuple(c) for c in corners), px))
out.append("};")
open(__file__.replace("golden_paraboloid_prims.py", "paraboloid_prims.inc"), "w").write("\n".join(out) + "\n")
print(kinds)
