#!/usr/bin/env python3
"""The ambient occlusion's sample kernel, from its description.

For n occluders (at most 32), entry i < n with t = i / n: elevation e =
(60 t + 30) x 0.017453292, azimuth a = 15.707964 t; entry = (cos a cos e,
sin e, sin a cos e, 1); the other entries are 0.

Writes ao_golden.inc beside this script.
"""
import math
import os


def kernel(n):
    n = min(n, 32)
    out = [[0.0] * 4 for _ in range(32)]
    for i in range(n):
        t = i / n
        e = (60 * t + 30) * 0.017453292
        a = 15.707964 * t
        out[i] = [math.cos(a) * math.cos(e), math.sin(e), math.sin(a) * math.cos(e), 1.0]
    return out


def main():
    counts = [0, 1, 2, 7, 8, 31, 32, 33, 1000]
    lines = ["// Written by ao_golden.py; do not edit.", "struct AoKernelCase { uint32_t n; float k[32][4]; };",
             "const AoKernelCase kAoKernels[] = {"]
    for n in counts:
        rows = ", ".join("{%s}" % ", ".join("%.9gf" % v if "." in "%.9g" % v or "e" in "%.9g" % v else "%.1ff" % v
                                            for v in r) for r in kernel(n))
        lines.append("    {%du, {%s}}," % (n, rows))
    lines.append("};")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ao_golden.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
