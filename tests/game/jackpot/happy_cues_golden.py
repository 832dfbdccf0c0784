#!/usr/bin/env python3
# Frame-by-frame cues of the happy show's units, written from their rules as
# stated, for HappyCuesTest.cpp. Writes happy_cues_golden.inc.
#
# Generator (xorshift128): t = x ^ (x << 15); x, y, z = y, z, w;
# w = w ^ (w >> 21) ^ t ^ (t >> 4); next() returns w.
#
# Fireworks, one move a frame (frame 1 = the first move): state 1 sets the
# place index 0 and goes to 2; state 2 launches: kind = next % 6, timer 0,
# wait = 10 + next % 15, state 3; state 3 adds the frame's delta to the
# timer (single precision) and, once wait <= timer, advances the index
# (19 -> 0) and goes back to 2. State 0 does nothing. The area writes the
# state before the frame's move.
#
# Banner without its windows: one state a frame, 1 -> 2 -> 4 -> 5 -> 0, and
# state 2 goes on at once (no animation slot); done is set by state 5.
import os
import struct

M = 0xFFFFFFFF

PLACES = [(-8, 116), (98, 108), (-68, 96), (10, 100), (96, 96), (-80, 120), (20, 106),
          (-108, 100), (4, 108), (100, 102), (-32, 114), (-102, 102), (0, 98), (88, 116),
          (10, 100), (-110, 104), (-16, 112), (36, 108), (-48, 98), (96, 122)]


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


class Gen:
    def __init__(self, s):
        self.x, self.y, self.z, self.w = s

    def next(self):
        t = (self.x ^ (self.x << 15)) & M
        self.x, self.y, self.z = self.y, self.z, self.w
        self.w = (self.w ^ (self.w >> 21) ^ t ^ (t >> 4)) & M
        return self.w


# (name, generator state, delta per frame, frames, {frame: state written})
CASES = [
    ("step 1", (0x1234567, 0x89ABCDE, 0x2468ACE, 0x13579BD), 1.0, 400, {1: 1, 301: 0}),
    ("step 0.5", (11, 22, 33, 44), 0.5, 400, {5: 1, 305: 0}),
    ("step 2.5", (0xDEADBEEF, 0xCAFEBABE, 0x8BADF00D, 0x0BADC0DE), 2.5, 400, {1: 1}),
    ("step 1e-3 (one launch)", (7, 7, 7, 7), 1e-3, 300, {1: 1}),
    ("step 0 (one launch)", (1, 2, 3, 4), 0.0, 50, {1: 1}),
    ("step 1e3 (every other frame)", (5, 6, 7, 8), 1000.0, 60, {1: 1}),
    ("stop mid-wait, restart at place 0", (99, 98, 97, 96), 1.0, 300, {2: 1, 80: 0, 120: 1}),
    ("stopped on its launch frame", (0xFFFFFFFF, 1, 0x80000000, 0x7FFFFFFF), 1.0, 120, {1: 1, 2: 0, 40: 1}),
    ("never started", (1, 1, 1, 1), 1.0, 40, {}),
    ("started twice in a row", (3, 1, 4, 1), 1.0, 200, {1: 1, 2: 1}),
]


def fireworks(state0, delta, frames, writes):
    g = Gen(state0)
    state, timer, wait, index = 0, 0.0, 0.0, 0
    out = []
    d = f32(delta)
    for frame in range(1, frames + 1):
        if frame in writes:
            state = writes[frame]
        if state == 1:
            index = 0
            state = 2
        elif state == 2:
            kind = g.next() % 6
            timer = 0.0
            wait = f32(10 + g.next() % 15)
            state = 3
            out.append((frame, kind, index, int(wait)))
        elif state == 3:
            timer = f32(timer + d)
            if wait <= timer:
                index = 0 if index == 19 else index + 1
                state = 2
    return out, (g.x, g.y, g.z, g.w)


def main():
    lines = ["// Written by happy_cues_golden.py; do not edit.",
             "// {frame, kind, place x, place y, wait} per launch."]
    for i, (name, st, delta, frames, writes) in enumerate(CASES):
        launches, end = fireworks(st, delta, frames, writes)
        rows = ", ".join("{%d, %d, %d, %d, %d}" % (f, k, PLACES[p][0], PLACES[p][1], w)
                         for f, k, p, w in launches)
        lines.append("const FireLaunch kFire%d[] = {%s};" % (i, rows or "{0, -1, 0, 0, 0}"))
    lines.append("const FireCase kFireCases[] = {")
    for i, (name, st, delta, frames, writes) in enumerate(CASES):
        launches, end = fireworks(st, delta, frames, writes)
        w = ", ".join("{%d, %d}" % (f, s) for f, s in sorted(writes.items())) or "{0, 0}"
        lines.append('    {"%s", {0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu}, %sf, %d, {%s}, %d, kFire%d, %d,'
                     % (name, *st, repr(float(delta)), frames, w, len(writes), i, len(launches)))
        lines.append("     {0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu}}," % end)
    lines.append("};")
    # The banner: state 1 written on frame s, done on frame s + 3, and the
    # states seen after each move from s on.
    lines.append("const uint32_t kBannerStates[] = {2, 4, 5, 0, 0};")
    lines.append("constexpr int32_t kBannerDoneAfter = 4;   // moves, counting the one that sees state 1")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "happy_cues_golden.inc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
