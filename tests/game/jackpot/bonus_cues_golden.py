#!/usr/bin/env python3
# Frames of the enemy's attack cues, written from the attack's rules and the
# motion clock as stated, for JpBonusCastTest.cpp. Writes bonus_cues_golden.inc.
#
# One move a frame, n = 1 the move that sees the request: the attack is
# not current yet, so it is played (next and current frame 0 at once) and
# the layer updates. Every move first notes the current frame left by the
# last update ("now", the one before it "before"; -1 until the attack has
# been updated once), then acts, then the layer updates: the current frame
# becomes the next one, the next one grows by the step (a frame within
# 0.0005 below a whole one snaps up to it), and a one-shot motion of N
# frames ends once the whole part of the next frame reaches (int)(N - 1),
# on the request's own update too (a step past the whole motion).
# The hit rises on the first move whose "now" is at or past the hit frame
# (18, 27, 42 by kind; before < f <= now), or whose attack has ended (a
# frame that never comes still counts at the end). The move after the one
# that sees both the end and the hit plays the stance and ends the action.
# A missing attack motion is never current: it counts as ended at once.
import os
import struct


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


HIT = {0: 18.0, 1: 27.0, 2: 42.0}


def attack(kind, step, frames):
    hit_frame = HIT[kind]
    if frames == 0:
        return 2, 3   # hit on the move after the play; the stance the move after
    last = float(frames - 1)
    nxt, cur, ended = 0.0, 0.0, False
    before, now = -1.0, -1.0
    hit_at = end_at = None
    for n in range(1, 2000):
        # the step of the move: note the frames
        if n >= 2:
            before, now = now, cur
        if n >= 2:
            if ended and hit_at is not None:
                end_at = n
                break
            if hit_at is None:
                crossed = now >= 0 and ((hit_frame <= now) if before < 0 else (before < hit_frame <= now))
                if crossed or ended:
                    hit_at = n
        # the layer's update
        cur = nxt
        nxt = f32(nxt + step)
        snap = int(nxt + 0.0005)
        if snap != int(nxt):
            nxt = float(snap)
        if int(nxt) >= int(last):
            nxt, ended = last, True
    return hit_at, end_at


CASES = []
for kind in (0, 1, 2):
    for step in (0.5, 1.0, 2.5):
        CASES.append((kind, step, 60))
# Degenerate: an attack shorter than its hit frame, one of three frames,
# and none at all; a step of 1e-3 would outlast the test, 1e3 ends at once.
CASES += [(0, 1.0, 15), (2, 2.5, 40), (1, 1.0, 3), (1, 1000.0, 60), (2, 1.0, 0)]


def main():
    lines = ["// Written by bonus_cues_golden.py; do not edit.",
             "// {kind, step, attack frames (0: none), move of the hit, move of the stance}"]
    lines.append("const AttackCue kAttackCues[] = {")
    for kind, step, frames in CASES:
        h, e = attack(kind, step, frames)
        lines.append("    {%d, %sf, %d, %d, %d}," % (kind, repr(step), frames, h, e))
    lines.append("};")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bonus_cues_golden.inc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
