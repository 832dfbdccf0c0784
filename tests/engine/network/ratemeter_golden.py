#!/usr/bin/env python3
# The transport's rate meter and receive loss from their rules: a ring of 64
# entries {time, sequence, bytes} holding at most 63 (adding a 64th drops
# the oldest); an update at now drops entries while now > time + 8000; then
# with n entries and span = newest time - oldest time: n > 1 and span != 0
# give interval = span // (n - 1), rate = sum * 8000 // (span + interval);
# otherwise interval 10000 and rate = sum * 8000 // 10000, all in unsigned
# 32 bits. Loss = 0 for no entries, else (spread - n) / spread with spread
# = newest sequence - oldest sequence + 1. Writes ratemeter_golden.inc.
M = 0xFFFFFFFF


def lcg(seed):
    x = seed
    while True:
        x = (x * 1103515245 + 12345) & M
        yield x >> 16


def run(entries, now):
    held = []
    for e in entries:
        held.append(e)
        if len(held) > 63:
            held.pop(0)
    while held and now > held[0][0] + 8000:
        held.pop(0)
    total = sum(e[2] for e in held) & M
    n = len(held)
    span = (held[-1][0] - held[0][0]) & M if n > 1 else 0
    if n > 1 and span != 0:
        interval = span // (n - 1)
        rate = ((total * 8000) & M) // ((span + interval) & M)
    else:
        interval = 10000
        rate = ((total * 8000) & M) // 10000
    loss = 0.0 if n == 0 else (held[-1][1] - held[0][1] + 1 - n) / (held[-1][1] - held[0][1] + 1)
    return n, interval, rate, loss


cases = []
# Steps from 1 ms to 1000 ms, sizes from 1 to 1024 bytes, a few gaps.
for seed, step, size, count in [(1, 1, 1, 5), (2, 16, 1024, 70), (3, 100, 300, 40), (4, 1000, 64, 12),
                                (5, 16, 8, 1), (6, 0, 500, 4), (7, 250, 1024, 63), (8, 3, 2, 200)]:
    g = lcg(seed)
    t, s, entries = 1000, 10, []
    for _ in range(count):
        t += step + (next(g) % (step + 1) if step else 0)
        s += 1 + (1 if next(g) % 5 == 0 else 0)
        entries.append((t, s, 1 + next(g) % size))
    for now in (t, t + 4000, t + 8001):
        cases.append((entries, now) + run(entries, now))
cases.append(([], 5000) + run([], 5000))

lines = ["// Written by ratemeter_golden.py.", "// {entries {time, sequence, bytes}, now, count, interval, rate, loss}."]
for entries, now, n, interval, rate, loss in cases:
    lines.append("{{%s}, %d, %d, %d, %d, %.9ff}," % (", ".join("{%d, %d, %d}" % e for e in entries), now, n,
                                                     interval, rate, loss))
open(__file__.replace(".py", ".inc"), "w").write("\n".join(lines) + "\n")
