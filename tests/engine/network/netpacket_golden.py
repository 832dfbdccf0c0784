#!/usr/bin/env python3
# Sealed transport datagrams, built from the datagram table and the keyed
# check: head section (A, B, sequence, first check word, groups, zero
# pads to a multiple of 8) behind a little-endian u16 length, then the
# tail. Check: key block = key + zeros (64 bytes); inner = F((block with
# byte 63 = A) ^ 0x36 || covered bytes); value = F((block) ^ 0x5C || inner),
# F = SHA-1 (mode 2) or the CRC-32 without final inversion in word 0 and
# zero words 1-4 (mode 1). Payload bytes come from the LCG
# x = x * 1103515245 + 12345 (mod 2^32), one byte x >> 24 a step.
# Writes netpacket_golden.inc.
import hashlib
import struct
import zlib

KEY = b"CABINETKEY"


def lcg_bytes(seed, n):
    x = seed & 0xFFFFFFFF
    out = bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 24)
    return bytes(out)


def f(mode, data):
    if mode == 2:
        return hashlib.sha1(data).digest()
    if mode == 1:
        crc = zlib.crc32(data) ^ 0xFFFFFFFF   # no final inversion
        return struct.pack("<I", crc) + bytes(16)
    return bytes(20)


def keyed(mode, a, covered):
    block = bytearray(KEY + bytes(64 - len(KEY)))
    inner_block = bytearray(block)
    inner_block[63] = a
    inner = f(mode, bytes(b ^ 0x36 for b in inner_block) + covered)
    return f(mode, bytes(b ^ 0x5C for b in block) + inner)


def seal(groups, tail, b, seq, mode=2):
    head_len = 10 + len(groups)
    pads = (8 - head_len % 8) % 8
    body = groups + bytes(pads) + tail
    check = keyed(mode, pads, body)[:4]
    head = bytes([pads, min(b, 255)]) + struct.pack("<I", seq) + check
    return struct.pack("<H", head_len + pads) + head + body


cases = [
    # (head seed, head bytes, tail seed, tail bytes, B, sequence)
    (1, 0, 2, 0, 0, 1),
    (3, 13, 4, 0, 7, 2),
    (5, 14, 6, 40, 100, 3),
    (7, 6, 8, 200, 255, 0x12345678),
    (9, 100, 10, 500, 1, 0xFFFFFFFF),
    (11, 990, 12, 0, 50, 77),
]

lines = ["// Written by netpacket_golden.py.", "// Datagrams: {head seed, head bytes, tail seed, tail bytes, B, sequence, {bytes}}."]
lines.append("#ifdef NET_GOLDEN_PACKET")
for hs, hn, ts, tn, b, seq in cases:
    d = seal(lcg_bytes(hs, hn), lcg_bytes(ts, tn), b, seq)
    lines.append("{%d, %d, %d, %d, %d, 0x%08Xu, {%s}}," % (hs, hn, ts, tn, b, seq, ", ".join("0x%02X" % x for x in d)))
lines.append("#endif")
# The check value of the keyed construction over some bytes, all five words.
lines.append("// Keyed check values: {mode, A, data seed, length, {five words}}.")
lines.append("#ifdef NET_GOLDEN_CHECK")
for mode, a, s, n in [(2, 0, 21, 0), (2, 3, 22, 17), (2, 7, 23, 1984), (1, 0, 24, 33), (1, 5, 25, 1000), (0, 1, 26, 9)]:
    v = keyed(mode, a, lcg_bytes(s, n))
    words = struct.unpack("<5I", v)
    lines.append("{%d, %d, %d, %d, {%s}}," % (mode, a, s, n, ", ".join("0x%08Xu" % w for w in words)))
lines.append("#endif")
open(__file__.replace(".py", ".inc"), "w").write("\n".join(lines) + "\n")
