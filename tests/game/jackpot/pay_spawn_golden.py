#!/usr/bin/env python3
# Spawn sequences of the JP pay-out, written from the rules as stated:
# the generator (xorshift128: t = x ^ (x << 15); x, y, z = y, z, w;
# w = w ^ (w >> 21) ^ t ^ (t >> 4)), a float is the word times 2^-32
# rounded to single precision, and the show's spawn rules stepped frame by
# frame in single precision (1/30 s a frame). Objects have fixed lives the
# test shares: a box or red coin is over 90 frames after its spawn (a red
# coin caught), a shower's coins all 150 frames after theirs. Lines:
# {kind, medals, lane, next, frame} with kind 1 shower, 2 box, 3 red.
import struct

M = 0xFFFFFFFF
SEED = (0x1234567, 0x89ABCDE, 0x2468ACE, 0x13579BD)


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
        return f32(self.next() / 4294967296.0)


BOX_LIFE, SHOWER_LIFE = 90, 150
DT = f32(1.0 / 30.0)


def run(total, frames=60000):
    g = Gen(SEED)
    handed = spawns = red_mode = red_spawned = 0
    state_time = next_time = f32(0.0)
    objects = []   # (end frame, lane)
    showers = []   # end frames of 30 coins each
    lanes = 0
    out = []
    for frame in range(frames):
        for o in [o for o in objects if o[0] <= frame]:
            objects.remove(o)
            lanes &= ~(1 << o[1])
        showers = [e for e in showers if e > frame]
        state_time = f32(state_time + DT)
        due = state_time >= next_time and len(objects) < 7 and 120 - 30 * len(showers) >= 30 and \
            (handed < total or red_mode == 1)
        if due:
            remaining = max(total - handed, 0)
            kind, medals, lane = 0, 0, -1
            if spawns == 0 and remaining >= 30:
                kind = 1
            else:
                if red_mode == 0 and (g.flt() < f32(0.05) or remaining <= 30):
                    red_mode = 1
                if red_mode == 1:
                    red_spawned += 1
                    if red_spawned >= 8:
                        red_mode = 2
                    kind = 3
                elif g.flt() < f32(0.625) and remaining >= 30:
                    kind = 1
                else:
                    kind, medals = 2, min(remaining, 30)
            if kind == 1:
                medals = 30
                for _ in range(30):
                    g.flt(); g.flt(); g.next()
                handed += 30
                showers.append(frame + SHOWER_LIFE)
            else:
                lane = g.next() % 7
                while lanes & (1 << lane):
                    lane = g.next() % 7
                lanes |= 1 << lane
                handed += medals
                objects.append((frame + BOX_LIFE, lane))
            nxt = (3 if kind == 1 else 1) + g.next() % 3
            spawns += 1
            state_time = f32(0.0)
            next_time = f32(nxt)
            out.append((kind, medals, lane, nxt, frame))
        if handed >= total and red_mode != 1 and not objects and not showers:
            break
    return out


if __name__ == '__main__':
    for total in (29, 31, 250, 9999):
        rows = run(total)
        print('{%d, {%s}},' % (total, ', '.join('{%d, %d, %d, %d, %d}' % r for r in rows)))
