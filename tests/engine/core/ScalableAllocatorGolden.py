#!/usr/bin/env python3
# Expected values for ScalableAllocatorTest.cpp, worked out from the
# allocator's rules on their own (not from its code).
#
# Block size: alignment raised to 16; padded = (size + 2*align + 3) rounded
# down to a multiple of align; units = padded / 16 + 3 header units.
# First arena of a request: rotor (1 for the first request of a heap) plus
# the top two bits of (size * 0x9E3779B9) mod 2^32, modulo the arena count,
# plus 1.

def units(size, align):
    a = max(align, 16)
    padded = (size + 2 * a + 3) // a * a
    return padded // 16 + 3

def arena(size, rotor, count):
    h = ((size * 0x9E3779B9) & 0xFFFFFFFF) >> 30
    return (rotor + h) % count + 1

print("// {size, align, units}")
for size, align in [(100, 16), (0, 16), (1, 1), (13, 8), (16, 16), (100, 64), (250, 16), (280, 16), (720, 16), (748, 16), (844, 16), (845, 16), (861, 16),
                    (1000, 16),
                    (1000, 4096), (4096, 16), (65536, 16)]:
    print("    {%d, %d, %d}," % (size, align, units(size, align)))

print("// {size, count, first arena, second arena} in a fresh heap")
for size, count in [(100, 8), (1, 8), (4096, 8), (100, 3), (777, 3), (5, 1)]:
    print("    {%d, %d, %d, %d}," % (size, count, arena(size, 1, count), arena(size, 2, count)))
