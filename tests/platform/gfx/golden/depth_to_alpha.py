#!/usr/bin/env python3
# Independent figures for the depth-to-alpha pass: a target of W x H cleared
# to one colour, a full quad over it, a depth texture of w x h read by texel
# at floor(x w / W), floor(y h / H) under each pixel (the packed 24-bit depth
# of an A8R8G8B8 texture, or the red of an R32F one); the pixel keeps the
# clear's red, green and blue and takes the depth as its alpha.
# Writes depth_to_alpha.inc.
import struct
CLEAR = 0x11223344
cases = []  # name, target w h, texture w h, packed, depths (words or floats)
seed = 103
def lcg():
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return seed
for (tw, th, w, h, packed) in ((1, 1, 1, 1, 1), (7, 5, 7, 5, 1), (7, 5, 3, 2, 0), (64, 36, 64, 36, 1), (64, 36, 5, 9, 0)):
    if packed: depth = [0xFF000000 | (lcg() & 0xFFFFFF) for _ in range(w * h)]
    else: depth = [struct.unpack('f', struct.pack('f', (lcg() % 100001) / 100000.0))[0] for _ in range(w * h)]
    px = []
    for y in range(th):
        for x in range(tw):
            i, j = x * w // tw, y * h // th
            t = depth[j * w + i]
            d = (t & 0xFFFFFF) / 0xFFFFFF if packed else t
            a = int(d * 255 + 0.5)
            px.append(a << 24 | (CLEAR & 0xFFFFFF))
    cases.append((tw, th, w, h, packed, depth, px))
out = ["// Written by depth_to_alpha.py.",
       "constexpr uint32_t kDepthAlphaClear = 0x%08Xu;" % CLEAR,
       "struct DepthAlphaCase { uint32_t targetW, targetH, w, h; bool packed; std::vector<uint32_t> depth, pixels; };",
       "const DepthAlphaCase kDepthAlphaCases[] = {"]
for tw, th, w, h, packed, depth, px in cases:
    words = depth if packed else [struct.unpack('I', struct.pack('f', d))[0] for d in depth]
    out.append("    {%d, %d, %d, %d, %s, {%s}, {%s}}," % (tw, th, w, h, "true" if packed else "false",
               ", ".join("0x%08Xu" % x for x in words), ", ".join("0x%08Xu" % x for x in px)))
out.append("};")
open(__file__.replace(".py", ".inc"), "w").write("\n".join(out) + "\n")
