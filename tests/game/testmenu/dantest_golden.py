#!/usr/bin/env python3
# The word range that the developer unit's changed-word copy compares,
# written from its description: words from offset/4 up to, not including,
# offset/4 + (length + 3)/4, the range ending at the end of the two
# 32768-byte buffers, empty when the offset lies past it. Integers here do
# not wrap. Writes dantest_golden.inc.
WORDS = 32768 // 4
CASES = [
    ("inside", 0, 8192),
    ("inside at an odd offset", 1000, 37),
    ("reaching past the end", 32000, 4096),
    ("outside", 40000, 16),
    ("offset 6 length 1", 6, 1),
    ("offset past the end", 0xFFFFFFF0, 64),
    ("length 0xFFFFFFFF", 4, 0xFFFFFFFF),
    ("both at their top", 0xFFFFFFFF, 0xFFFFFFFF),
    ("length 0", 100, 0),
    ("the last word", 32764, 4),
]
rows = []
for name, offset, length in CASES:
    first = offset // 4
    end = first + (length + 3) // 4
    first = min(first, WORDS)
    end = max(min(end, WORDS), first)
    rows.append(f'    {{"{name}", {offset}u, {length}u, {first}u, {end}u}},')
with open(__file__.replace(".py", ".inc"), "w") as out:
    out.write("// Written by dantest_golden.py.\n")
    out.write("const DanRangeGolden kDanRangeGolden[] = {\n" + "\n".join(rows) + "\n};\n")
