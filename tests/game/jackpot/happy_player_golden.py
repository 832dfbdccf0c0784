#!/usr/bin/env python3
# Motion changes of the happy show's characters frame by frame, written from
# their rules and the motion layer's as stated, for HappyCuesTest.cpp.
# Writes happy_player_golden.inc.
#
# One move a frame (frame 1 = the first move): the character's step reads
# layer 0's end state left by the last update, may play a motion, then the
# layer updates. Asking for a motion sets both the next and the current
# frame to 0 at once. Each update makes the next frame current, steps the
# next by 1. A one-shot motion of N
# frames (last frame N - 1) ends on the update whose step reaches N - 1
# and stays ended; a looping one (loop frame 0) whose step reaches its last
# frame wraps back by N - 1 and shows the end on that update only.
# "Wrapped" for cheering: the current frame seen by the last step is larger
# than the current frame now.
#
# Idle pick: nextFloat <= 0.6 -> 0, <= 0.8 -> 103, else 104 (the winner's
# last pick after 43 uses 0.5). nextFloat = next() * 2^-32 in single
# precision. Cheer loops target: 1 + bit 0 of the character's byte of one
# next(); the cheer is 53, 113, 114 for next() % 3.
import os
import struct

M = 0xFFFFFFFF
FRAMES = {0: 20, 103: 25, 104: 30, 42: 40, 43: 35, 53: 12, 113: 16, 114: 9}
LOOPING = {53, 113, 114}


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

    def flt(self):
        return f32(self.next() / 2.0 ** 32)


class Layer:
    def __init__(self):
        self.motion, self.request, self.nxt, self.shown, self.end = None, False, 0.0, 0.0, False

    def play(self, m):
        self.motion, self.request, self.end = m, True, False
        self.nxt = self.shown = 0.0

    def update(self):
        last = FRAMES[self.motion] - 1
        self.request, self.end = False, False   # the end bits are worked out afresh each update
        self.shown = self.nxt
        self.nxt += 1.0
        if self.motion in LOOPING:
            if int(self.nxt) >= last:
                self.nxt -= last
                self.end = True
        elif self.nxt >= int(last):
            self.nxt, self.end = float(last), True


def run(seed, character, mode_at, mode, frames):
    g = Gen(seed)
    lay = Layer()
    plays = []

    def play(n, m):
        lay.play(m)
        plays.append((n, m))

    def pick(n, upto):
        r = g.flt()
        play(n, 0 if r <= upto else 103 if r <= 0.8 else 104)

    state, count, target, before = 0, 0, 0, 0.0
    play(0, 0)   # the start motion, asked before the first move
    for n in range(1, frames + 1):
        if n == mode_at:
            state = mode
        if state == 0:
            if lay.end:
                pick(n, 0.6)
        elif state == 2:
            count, target = 0, 1 + ((g.next() >> (8 * character)) & 1)
            state = 3
        elif state == 3:
            if lay.end:
                count += 1
                if count >= target:
                    count, target = 0, 2
                    play(n, (53, 113, 114)[g.next() % 3])
                    state = 4
                else:
                    pick(n, 0.6)
        elif state == 4:
            if before > lay.shown:
                count += 1
                if count >= target:
                    count, target = 0, 1 + ((g.next() >> (8 * character)) & 1)
                    pick(n, 0.6)
                    state = 3
        elif state == 5:
            play(n, 42)
            state = 6
        elif state == 6:
            if lay.end:
                play(n, 43)
                state = 7
        elif state == 7:
            if lay.end:
                pick(n, 0.5)
                state = 0
        before = lay.shown
        lay.update()
    return plays, (g.x, g.y, g.z, g.w)


# (name, seed, character, frame the area writes the mode, mode, frames)
CASES = [
    ("winner renzil", (0x1234567, 0x89ABCDE, 0x2468ACE, 0x13579BD), 0, 30, 5, 300),
    ("winner pelk_y at once", (5, 6, 7, 8), 3, 1, 5, 200),
    ("cheering pelk_b", (11, 22, 33, 44), 1, 25, 2, 400),
    ("cheering brem", (0xDEADBEEF, 0xCAFEBABE, 0x8BADF00D, 0x0BADC0DE), 2, 60, 2, 400),
    ("cheering pelk_y", (99, 98, 97, 96), 3, 2, 2, 400),
    ("cheering renzil", (0xFFFFFFFF, 1, 0x80000000, 0x7FFFFFFF), 0, 19, 2, 400),
    ("idle only", (3, 1, 4, 1), 2, 0, 0, 200),
]


def main():
    lines = ["// Written by happy_player_golden.py; do not edit.",
             "// Motion frame counts, then {frame, motion} per play (frame 0: asked before the first move)."]
    lines.append("const PlayerMotionLength kPlayerMotions[] = {%s};"
                 % ", ".join("{%d, %d, %d}" % (m, f, m in LOOPING) for m, f in sorted(FRAMES.items())))
    for i, c in enumerate(CASES):
        plays, end = run(*c[1:])
        lines.append("const PlayerPlay kPlays%d[] = {%s};" % (i, ", ".join("{%d, %d}" % p for p in plays)))
    lines.append("const PlayerCase kPlayerCases[] = {")
    for i, (name, seed, ch, at, mode, frames) in enumerate(CASES):
        plays, end = run(seed, ch, at, mode, frames)
        lines.append('    {"%s", {0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu}, %d, %d, %d, %d, kPlays%d, %d,'
                     % (name, *seed, ch, at, mode, frames, i, len(plays)))
        lines.append("     {0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu}}," % end)
    lines.append("};")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "happy_player_golden.inc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
