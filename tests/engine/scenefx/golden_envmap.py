#!/usr/bin/env python3
# Independent figures for the environment cube: the time-shared schedule
# frame by frame (faces and levels drawn, whether the history blend runs,
# the cube rendered into, the cycle count after the frame) for a table of
# intervals, level counts, time sharing and "SLI"; and the glossy kernel
# width for a table of powers. Writes envmap_golden.inc.
import math

def schedule(interval, M, shared, sli, frames):
    n = max(interval, 1)
    per = (n + 1) // 2 if sli else n
    per = max(per, 1)
    frame, wait, cycle, faces_done, mips_done = n - 1, n - 1, 0, 0, 0
    R = M - 1
    out = []
    for _ in range(frames):
        if shared:
            d = per - frame
            if d <= 0: d = 1   # a counter at or past the cycle's end has one frame left
            w = (6 - faces_done) + (R - mips_done)
            if w == 0:
                faces = levels = 0
            else:
                p = max(w // d, 1)
                faces = min(p, 6 - faces_done)
                levels = p - faces
        else:
            if faces_done < 6:
                faces, levels = 6 - faces_done, R - mips_done
            else:
                faces = levels = 0
        target = cycle % 3 if per > 1 else -1
        blend = per > 1
        faces_done += faces
        mips_done += levels
        frame = (frame + 1) % per
        if frame == 0:
            if sli and wait != 0:
                wait -= 1   # a cycle end held back counts the wait down
            else:
                wait = n - 1
                cycle += 1
                if cycle == 6: cycle = 3
                faces_done = mips_done = 0
        out.append((faces, levels, int(blend), target, cycle))
    return out

cases = [(4, 5, True, False), (1, 4, True, False), (3, 4, False, False), (0, 3, True, False),
         (4, 1, True, False), (2, 4, True, True), (4, 5, True, True), (5, 2, False, True), (7, 6, True, False)]
FR = 24
out = ["// Written by golden_envmap.py.",
       "struct ScheduleCase { uint32_t interval, levels; bool shared, sli; uint32_t frame[%d][5]; };" % FR,
       "const ScheduleCase kScheduleCases[] = {"]
for interval, M, shared, sli in cases:
    s = schedule(interval, M, shared, sli, FR)
    rows = ", ".join("{%d, %d, %d, %d, %d}" % (f, l, b, (t & 0xFFFFFFFF), c) for f, l, b, t, c in s)
    out.append("    {%d, %d, %s, %s, {%s}}," % (interval, M, "true" if shared else "false", "true" if sli else "false", rows))
out.append("};")
out.append("struct KernelCase { float power, width; };")
out.append("const KernelCase kKernelCases[] = {")
for B in (1.0, 2.0, 4.0, 16.0, 256.0, 4096.0, 0.5, 0.0, -3.0, 1e-3, 1e3, 65536.0):
    b = max(B, 1.0)
    k = 0.25 * math.sqrt(1.0 / (0.125 ** (1.0 / b)) - 1.0)
    out.append("    {%.9g, %.9g}," % (B, k))
out.append("};")
open(__file__.replace("golden_envmap.py", "envmap_golden.inc"), "w").write("\n".join(out) + "\n")
