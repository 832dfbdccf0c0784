#!/usr/bin/env python3
# Expected values for ScalableAllocatorTest.cpp, worked out from the
# allocator's rules on their own (not from its code).
#
# Block size: alignment raised to 16; padded = (size + 2*align + 3) rounded
# down to a multiple of align; units = padded / 16 + 3 header units.
# First arena of a request: the calling thread's own, whatever the size
# (threads take slots round-robin at their first allocation; the slot modulo
# the arena count is the arena index), so it has no table here.

def units(size, align):
    a = max(align, 16)
    padded = (size + 2 * a + 3) // a * a
    return padded // 16 + 3

print("// {size, align, units}")
for size, align in [(100, 16), (0, 16), (1, 1), (13, 8), (16, 16), (100, 64), (250, 16), (280, 16), (720, 16), (748, 16), (844, 16), (845, 16), (861, 16),
                    (1000, 16),
                    (1000, 4096), (4096, 16), (65536, 16)]:
    print("    {%d, %d, %d}," % (size, align, units(size, align)))
