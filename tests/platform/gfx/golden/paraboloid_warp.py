#!/usr/bin/env python3
# Independent places of the paraboloid warp, from its formula: a view-space
# point p, L = |p|, n = p / L, clip (n.x / (1 + n.z), n.y / (1 + n.z), a + b / L)
# with a = F / (F - N), b = -a N; a point whose depth is outside [0, 1] or
# behind the hemisphere (n.z < 0 here) is not drawn. Points are drawn one
# pixel each on a 16 x 16 target; the pixel is the one whose centre (at
# whole coordinates) is nearest the place ((x + 1) / 2 W, (1 - y) / 2 H). Points within 0.1 pixel of a pixel
# edge are not used. Writes paraboloid_warp.inc.
import math, random

W = 16
N, F = 2.0, 50.0
a = F / (F - N); b = -a * N
rnd = random.Random(1506)
rows = []
kinds = {"in": 0, "near": 0, "far": 0, "behind": 0}
while len(rows) < 24:
    d = [rnd.uniform(-1, 1) for _ in range(3)]
    l = math.sqrt(sum(c * c for c in d))
    if l < 1e-3: continue
    n = [c / l for c in d]
    L = 10 ** rnd.uniform(math.log10(0.5), math.log10(500))
    p = [c * L for c in n]
    z = a + b / L
    if n[2] < 0:
        kind = "behind"; px = -1
    elif z < 0:
        kind = "near"; px = -1
    elif z > 1:
        kind = "far"; px = -1
    else:
        kind = "in"
        if 1 + n[2] < 0.05: continue
        x, y = n[0] / (1 + n[2]), n[1] / (1 + n[2])
        sx, sy = (x + 1) / 2 * W, (1 - y) / 2 * W
        # Pixel centres at whole coordinates: the nearest one takes the point.
        fx, fy = sx - math.floor(sx), sy - math.floor(sy)
        if abs(fx - 0.5) < 0.1 or abs(fy - 0.5) < 0.1: continue
        px = int(math.floor(sy + 0.5)) * W + int(math.floor(sx + 0.5))
        if px < 0 or math.floor(sx + 0.5) >= W or math.floor(sy + 0.5) >= W: continue
    if kinds[kind] >= 6: continue
    kinds[kind] += 1
    rows.append((p, px))
out = ["// Written by paraboloid_warp.py.",
       "constexpr uint32_t kWarpW = %d;" % W,
       "constexpr float kWarpDepth[4] = {%.9g, %.9g, 0, 0};" % (a, b),
       "struct WarpPoint { float p[3]; int32_t pixel; };",
       "const WarpPoint kWarpPoints[] = {"]
for p, px in rows:
    out.append("    {{%.9g, %.9g, %.9g}, %d}," % (p[0], p[1], p[2], px))
out.append("};")
open(__file__.replace("paraboloid_warp.py", "paraboloid_warp.inc"), "w").write("\n".join(out) + "\n")
print(kinds)
