#!/usr/bin/env python3
# CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, most significant bit
# first, no reflection, no final XOR) and the chained XOR of the net
# buffers, bit by bit from their definitions. The bytes come from the LCG
# x = x * 1103515245 + 12345 (mod 2^32), one byte x >> 24 a step, started
# at the case's seed. Writes netbuffer_golden.inc.


def lcg_bytes(seed, n):
    x = seed & 0xFFFFFFFF
    out = []
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 24)
    return out


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def scramble(data, seed, offset, length):
    out = list(data)
    c = seed
    for i in range(offset, min(offset + length, len(out))):
        out[i] ^= c
        c = out[i]
    return out


CRC_CASES = [(1, 0), (2, 1), (3, 2), (4, 3), (5, 9), (6, 16), (7, 63), (8, 100), (9, 255), (10, 256),
             (11, 1000), (12, 1024), (13, 1459), (14, 1460), (0xDEADBEEF, 4096), (0xFFFFFFFF, 17)]
SCRAMBLE_CASES = [(0x00, 0, 16, 101, 16), (0x5A, 0, 16, 102, 16), (0xFF, 3, 9, 103, 16), (0x01, 15, 1, 104, 16),
                  (0x80, 8, 0, 105, 16), (0xA5, 0, 40, 106, 40), (0x3C, 10, 30, 107, 48), (0x77, 62, 2, 108, 64),
                  (0x3C, 10, 30, 109, 20), (0x11, 25, 5, 110, 20)]

with open('netbuffer_golden.inc', 'w') as f:
    f.write('// Written by netbuffer_golden.py.\n')
    f.write('// CRC-16 cases: {data seed, length, crc}.\n')
    f.write('#ifdef NET_GOLDEN_CRC\n')
    for seed, n in CRC_CASES:
        f.write('{0x%08Xu, %d, 0x%04X},\n' % (seed, n, crc16(lcg_bytes(seed, n))))
    f.write('#endif\n')
    f.write('// Scramble cases: {seed, offset, length, data seed, size, {scrambled bytes}}.\n')
    f.write('#ifdef NET_GOLDEN_SCRAMBLE\n')
    for seed, off, length, dseed, size in SCRAMBLE_CASES:
        out = scramble(lcg_bytes(dseed, size), seed, off, length)
        f.write('{0x%02X, %d, %d, %du, %d, {%s}},\n' % (seed, off, length, dseed, size, ', '.join('0x%02X' % b for b in out)))
    f.write('#endif\n')
    f.write('// "123456789": 0x%04X\n' % crc16(list(b'123456789')))
