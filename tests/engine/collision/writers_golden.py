#!/usr/bin/env python3
# The bytes of small collision files, written from the formats' tables:
# tree blocks of types 1, 2 and 3, a grid, a static mesh of one triangle,
# a height field of one cell, a skinned mesh of one triangle, an object
# set of one sphere and the hull of a tetrahedron. Writes
# writers_golden.inc.
import math
import struct


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def box(lo, hi): return b''.join(f32(v) for v in list(lo) + [0.0] + list(hi) + [0.0])


def bvhc_header(kind, lo, hi, nodes, items):
    return u32(0x43485642) + u32(0x77B17B24) + u32(kind) + bytes(4) + box(lo, hi) + u32(nodes) + u32(items) + bytes(8)


# One item (0, 0, 0)-(1, 2, 3): a root with one item lane.
LO, HI = (0.0, 0.0, 0.0), (1.0, 2.0, 3.0)
quad = bvhc_header(1, LO, HI, 1, 1) + bytes([0x10] * 4) + u16(0) * 4 + bytes(4)
for row in (LO[0], LO[1], LO[2], HI[0], HI[1], HI[2]):
    quad += f32(row) + f32(0.0) * 3
quad16 = bvhc_header(2, LO, HI, 1, 1) + bytes([0x10] * 4) + u16(0) * 4 + bytes(4)
for q in (0, 65535, 0, 65535, 0, 65535):   # min x, max x, min y, max y, min z, max z
    quad16 += u16(q) + u16(0) * 3
# Two items side by side on x: the two-way root holds both.
A, B = ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), ((2.0, 0.0, 0.0), (3.0, 1.0, 1.0))
pair = bvhc_header(3, A[0], B[1], 1, 2) + box(*A) + box(*B) + u16(0) + u16(1) + u8(0x0C) + bytes(11)

# A grid of 2 x 1 cells over (0, 0, 0)-(4, 1, 2): item 0 in cell 0, items 0
# and 1 in cell 1; packed, u32 items.
grco = u32(0x6F637267) + u32(0x77C09C94) + box((0.0, 0.0, 0.0), (4.0, 1.0, 2.0)) + u16(2) + u16(1) + u8(0) + u8(1)
grco += u16(1) + bytes(2) + u32(0) + u16(2) + bytes(2) + u32(1) + u32(3) + u32(0) + u32(0) + u32(1)

# A static mesh: one part, one triangle (0,0,0), (0,0,1), (1,0,0), no
# structure at either level (split 4), material attribute 7.
V = [(0.0, 0.0, 0.0), (0.0, 0.0, 1.0), (1.0, 0.0, 0.0)]
sbc = b'SBC\x00' + u32(0x77CF4744) + u32(4) + u32(4) + u16(1) + u16(1) + u32(1) + u32(1) + u32(3) + u32(0)
sbc += bytes(12) + box((0.0, 0.0, 0.0), (1.0, 0.0, 1.0))
sbc += box((0.0, 0.0, 0.0), (1.0, 0.0, 1.0)) + bytes(12) + u32(0) + u16(0) + bytes(2) + u32(0) + bytes(4) + u32(0) + bytes(4) + u32(5) + bytes(8)
sbc += u16(0) + u16(0xFFFF) + bytes([0, 1, 2, 0]) + u16(0)
sbc += f32(0.0) + f32(1.0) + f32(0.0) + u16(0) + u16(1) + u16(2) + u16(0) + bytes(4) + bytes(3) + bytes(5)
for v in V:
    sbc += b''.join(f32(c) for c in v) + f32(0.0)
sbc += u32(7) + bytes(28)

# A height field of one flat cell at height 2, 1 x 1 of size 1 at (0, 0).
sbch = u32(0x48434253) + u32(0x77CF4168) + u32(1) + u32(1) + u32(4)
sbch += u32(0x6F637267) + u32(0x77C09C94) + box((0.0, 2.0, 0.0), (1.0, 2.0, 1.0)) + u16(1) + u16(1) + u8(0) + u8(1)
sbch += u16(1) + bytes(2) + u32(0) + u32(1) + u32(0)
up = f32(0.0) + f32(1.0) + f32(0.0)
sbch += up + u16(0) + u16(0) + up + u16(0) + u16(0) + u16(1) + u16(1) + bytes([1, 1, 1, 1])
sbch += f32(0.0) + f32(2.0) + f32(0.0) + u32(0) + f32(1.0) + f32(2.0) + f32(1.0)
sbch += u32(1) + bytes(28) + f32(2.0) * 4

# A skinned mesh: three vertices on matrix 0, one triangle, one identity
# bind matrix, one attribute, joint 5 on matrix 0, one part of id 3.
dsc = b'dsbc' + u32(0x77BF60F4) + u32(3) + u32(1) + u32(1) + u32(1) + u32(1)
dsc += (bytes([255, 0, 0, 0]) + bytes(4)) * 3
dsc += u16(0) + u16(1) + u16(2) + u16(0)
for v in V:
    dsc += b''.join(f32(c) for c in v) + f32(1.0)
dsc += b''.join(f32(1.0 if r == c else 0.0) for r in range(4) for c in range(4)) + bytes(16)
dsc += u32(9) + bytes(28)
table = bytearray([0xFF] * 256)
table[5] = 0
dsc += bytes(table) + u32(3) + u32(1) + u32(0)

# An object set: no records, one part of word 4 with a sphere of radius 1
# at (1, 2, 3), its shape word 6, and a two-way tree over it.
obc = u32(0x0063626F) + u32(0x77B15DD8) + u32(0) + u32(1)
obc += u32(1) + u32(4) + box((0.0, 1.0, 2.0), (2.0, 3.0, 4.0)) + u32(6) + u32(5) + f32(1.0) + f32(2.0) + f32(3.0) + f32(1.0)
obc += bvhc_header(3, (0.0, 1.0, 2.0), (2.0, 3.0, 4.0), 1, 1) + box((0.0, 1.0, 2.0), (2.0, 3.0, 4.0)) + box((0.0,) * 3, (0.0,) * 3)
obc += u16(0) + u16(0) + u8(0x04) + bytes(11)

# The hull of a tetrahedron: every vertex next to the other three, in the
# order of the sorted vertex pairs.
T = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)]
hul = u32(0x004C5548) + u32(2) + u32(4)
for v in T:
    hul += b''.join(f32(c) for c in v)
hul += u32(3) * 4 + u32(3)
for i in range(4):
    hul += b''.join(u32(j) for j in range(4) if j != i)
r = math.sqrt(3 * 0.25)
r = struct.unpack('<f', f32(r))[0]
r_up = struct.unpack('<f', struct.pack('<I', struct.unpack('<I', f32(r))[0] + 1))[0]
hul += f32(1.0) * 3 + f32(0.0) * 3 + f32(0.5) * 3 + f32(r_up)

with open('writers_golden.inc', 'w') as out:
    out.write('// Written by writers_golden.py: the bytes of each small file.\n')
    for name, data in [('quad', quad), ('quad16', quad16), ('pair', pair), ('grco', grco), ('sbc', sbc),
                       ('sbch', sbch), ('dsc', dsc), ('obc', obc), ('hul', hul)]:
        out.write('const std::vector<uint8_t> kGolden_%s = {\n' % name)
        for k in range(0, len(data), 16):
            out.write('    ' + ', '.join('0x%02X' % c for c in data[k:k + 16]) + ',\n')
        out.write('};\n')
