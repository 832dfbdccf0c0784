#!/usr/bin/env python3
# Sizes of a flexible byte ring through a run of writes and reads, from the
# rules of its reserve and commit: the writing side grows by doubling up
# to the maximum, shrinks to twice the next power of two once a quarter of
# it would do (not below the minimum), and a new block is taken over by
# the reading side only at its next read. Positions count modulo 2^31.
# Operations come from the LCG x = x * 1103515245 + 12345 (mod 2^32).
# Writes netqueue_golden.inc: per run (minimum, maximum, start position,
# seed) the steps {op, bytes, result, block size, pending size, used}.

MASK = 0x7FFFFFFF


def floor_pow2(n):
    if n == 0 or n >= 1 << 31:
        return 0
    p = 1
    while p * 2 <= n:
        p *= 2
    return p


def ceil_pow2(n):
    p = 1
    while p < n:
        p *= 2
    return p


class Flex:
    def __init__(self, mn, mx, start):
        self.size = floor_pow2(mn)
        self.pending = self.size
        self.separate = False
        self.minimum = 1 if mn <= 1 else ceil_pow2(mn)
        self.maximum = floor_pow2(mx)
        self.read = self.write = start

    def used(self):
        return (self.write - self.read) & MASK

    def reserve(self, needed):
        c = self.pending
        n = c
        if c < needed:
            if self.maximum < needed:
                return False
            n = max(n, 1)
            while n < needed:
                n *= 2
        elif self.minimum <= c and needed <= c // 4:
            n = 1 if needed <= 1 else ceil_pow2(needed)
            n *= 2
            n = max(n, self.minimum)
        if n == c:
            return c >= needed
        self.separate = True
        self.pending = n
        return n >= needed

    def do_write(self, n):
        if not self.reserve(self.used() + n):
            return False
        self.write = (self.write + n) & MASK
        return True

    def do_read(self, n):
        if self.separate:
            self.size = self.pending
            self.separate = False
        if self.used() < n:
            return False
        self.read = (self.read + n) & MASK
        return True


runs = [(256, 65536, 0, 1), (768, 65536, 0, 2), (1024, 8192, MASK - 300, 3), (0, 4096, MASK - 5, 4), (256, 16384, 1 << 30, 5)]
lines = ["// Written by netqueue_golden.py.", "#ifdef NET_GOLDEN_FLEX"]
for mn, mx, start, seed in runs:
    f = Flex(mn, mx, start)
    x = seed
    steps = []
    for _ in range(120):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        kind = (x >> 16) & 3
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        scale = [16, 300, 3000, 20000][(x >> 20) & 3]
        n = (x >> 8) % scale
        if kind <= 1:
            ok = f.do_write(n)
            steps.append("{'w', %d, %d, %d, %d, %d}" % (n, ok, f.size, f.pending, f.used()))
        else:
            n = min(n, f.used()) if kind == 2 else n
            ok = f.do_read(n)
            steps.append("{'r', %d, %d, %d, %d, %d}" % (n, ok, f.size, f.pending, f.used()))
    lines.append("{%d, %d, 0x%08Xu, {%s}}," % (mn, mx, start, ", ".join(steps)))
lines.append("#endif")
open(__file__.replace(".py", ".inc"), "w").write("\n".join(lines) + "\n")
