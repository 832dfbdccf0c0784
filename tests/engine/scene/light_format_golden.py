#!/usr/bin/env python3
# The light-accumulation format of a scene view, from the rule's text:
# mode, target count n and capability bits c (bit 1 format 2, bit 2
# format 6, bit 3 format 38). Prints "c, mode, n -> format, mode after".
def rule(mode, n, c):
    f = 39
    b1, b2, b3 = bool(c & 2), bool(c & 4), bool(c & 8)
    if n < 0 or mode > 3:
        return f, mode
    if mode in (0, 3):
        if n == 2 and b2:
            f = 6
        return f, mode
    if n <= 1:
        if b1:
            return 2, mode
        return 39, 3
    if n == 2:
        order = [(38, b3), (2, b1), (6, b2)] if mode == 1 else [(2, b1), (38, b3), (6, b2)]
        for fmt, ok in order:
            if ok:
                return fmt, mode
        return 39, 3
    return f, mode

rows = []
for c in range(0, 16, 2):
    for mode in range(0, 5):
        for n in (-1, 0, 1, 2, 3):
            f, m = rule(mode, n, c)
            rows.append("{%d, %d, %d, %d, %d}" % (c, mode, n, f, m))
for i in range(0, len(rows), 6):
    print("    " + ", ".join(rows[i:i + 6]) + ",")
