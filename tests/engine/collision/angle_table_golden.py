#!/usr/bin/env python3
# The collision system's angle table, written from its description: entry i
# holds v = i - 32768 (v in sixteenths of a radian) as a 12-bit angle,
# v x 0.0625 x 651.8986 rounded to nearest (ties to even) modulo 4096, the
# product taken in single precision. Prints the examples, the CRC-32 of the
# table's little-endian bytes and how many entries double precision would
# change.
import struct
import zlib


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def entry(i, single=True):
    v = i - 32768
    if single:
        t = f32(f32(float(v) * f32(0.0625)) * f32(651.8986))
    else:
        t = float(v) * 0.0625 * 651.8986
    return round(t) % 4096   # round() ties to even


table = [entry(i) for i in range(65535)]
raw = b''.join(struct.pack('<H', e) for e in table)
print('v=0 ->', table[32768], ' v=16 ->', table[32784], ' v=-1 ->', table[32767], ' v=-32768 ->', table[0])
print('crc32 = 0x%08X' % (zlib.crc32(raw) & 0xFFFFFFFF))
print('entries where double precision differs:', sum(1 for i in range(65535) if entry(i, False) != table[i]))
