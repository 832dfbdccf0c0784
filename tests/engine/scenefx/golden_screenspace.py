#!/usr/bin/env python3
# Independent words of the screen-space unit's on-screen primitive, from its
# description: four 32-byte vertices in point order, position x, y, z as
# floats, the colour of point 3 on every vertex, u and v x 4096 truncated to
# 16-bit integers (held at the range's ends when beyond it), a zero 16-bit
# word and 0x8100. The last 8 bytes are not compared. Writes
# screenspace_golden.inc.
import math, random, struct

def f32(v): return struct.unpack('f', struct.pack('f', v))[0]

def fixed(t):
    v = f32(f32(t) * 4096.0)
    v = max(-32768.0, min(32767.0, v))
    return int(math.trunc(v))

def vertex(p, colour3):
    x, y, z, u, v = p
    words = struct.unpack('<3I', struct.pack('<3f', x, y, z))
    uv = struct.unpack('<I', struct.pack('<hh', fixed(u), fixed(v)))[0]
    tail = struct.unpack('<I', struct.pack('<HH', 0, 0x8100))[0]
    return list(words) + [colour3, uv, tail]

rnd = random.Random(123)
cases = [
    ([(50, 50, 0, 0, 0), (50, 250, 0, 0, 1), (250, 50, 0, 1, 0), (250, 250, 0, 1, 1)], [0xFFFFFFFF] * 4),
    ([(0, 0, 0, 10, -10), (1, 2, 3, 7.99, -7.99), (-5, 1e3, 0.5, -0.3, 0.00012), (1e-3, -1e-3, 2, 1e3, -1e3)],
     [0xFF0000FF, 0x00FFFFFF, 0x80112233, 0x7F445566]),
]
for _ in range(2):
    pts = []
    for i in range(4):
        s = 10 ** rnd.uniform(-3, 3)
        pts.append(tuple(f32(rnd.uniform(-1, 1) * s) for _ in range(3)) +
                   tuple(f32(rnd.uniform(-1, 1) * 10 ** rnd.uniform(-3, 1)) for _ in range(2)))
    cases.append((pts, [rnd.getrandbits(32) | 0x01000000 for _ in range(4)]))
out = ["// Written by golden_screenspace.py.",
       "struct PrimCase { float p[4][5]; uint32_t colours[4]; uint32_t words[4][6]; };",
       "const PrimCase kPrimCases[] = {"]
for pts, cols in cases:
    ws = [vertex(p, cols[3]) for p in pts]
    out.append("    {{%s}, {%s}, {%s}}," % (
        ", ".join("{%s}" % ", ".join("%.9g" % c for c in p) for p in pts), ", ".join("0x%08X" % c for c in cols),
        ", ".join("{%s}" % ", ".join("0x%08X" % w for w in v) for v in ws)))
out.append("};")
open(__file__.replace("golden_screenspace.py", "screenspace_golden.inc"), "w").write("\n".join(out) + "\n")
