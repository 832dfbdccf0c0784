#!/usr/bin/env python3
# The eleven session messages from their field lists: total = 8 + the
# field sizes (u8 1, u32 4, id 64, blob n = 2 + n), hash = type, then
# hash * 37 + field id (mod 65536) per field. Header: u32 total, u16 type,
# u16 hash, big-endian; u32 fields big-endian; a blob is a big-endian u16
# n and n raw bytes. Sample values per field k of message t: u8 (t + k) &
# 0xFF, u32 t << 24 | k << 16 | 0xA5B6, id and blob bytes from the LCG
# x = x * 1103515245 + 12345 seeded with t * 100 + k, one byte x >> 24.
# Writes sessionmsg_golden.inc.
import struct

U8, U32, ID = "u8", "u32", "id"


def blob(n):
    return ("blob", n)


MESSAGES = {
    1: [(U32, 5), (U8, 6), (U8, 7), (blob(6), 10), (blob(2), 11)],
    2: [(ID, 17), (U32, 5), (blob(12), 23), (U32, 24), (U32, 25), (U32, 26), (U32, 27), (U32, 28), (U32, 29),
        (blob(32), 18), (U32, 2)] + [(U32, 2)] * 8,
    3: [(U8, 7), (U8, 12), (blob(32), 9), (ID, 8), (blob(6), 10), (blob(2), 11)],
    4: [(U32, 30), (U32, 13), (U32, 14), (U8, 12), (U32, 21), (U32, 22), (U8, 20), (blob(32), 18), (ID, 17),
        (blob(6), 19)],
    5: [(U8, 16), (U32, 13), (U32, 14), (U8, 12), (blob(32), 9), (ID, 8), (blob(6), 10)],
    6: [(U32, 13), (U32, 14), (ID, 8)],
    7: [(U8, 15), (U32, 13), (blob(12), 23)],
    8: [],
    9: [(U8, 1)],
    10: [(U32, 5), (blob(6), 10), (blob(2), 11)],
    11: [(U32, 5), (blob(12), 23), (U32, 3), (blob(256), 4)],
}


def lcg_bytes(seed, n):
    x = seed & 0xFFFFFFFF
    out = bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 24)
    return bytes(out)


def size_of(kind):
    if kind == U8:
        return 1
    if kind == U32:
        return 4
    if kind == ID:
        return 64
    return 2 + kind[1]


lines = ["// Written by sessionmsg_golden.py.", "// {type, total, hash, {bytes of the sample message}}.", "#ifdef NET_GOLDEN_SESSION"]
for t, fields in MESSAGES.items():
    total = 8 + sum(size_of(k) for k, _ in fields)
    h = t
    for _, fid in fields:
        h = (h * 37 + fid) % 65536
    body = bytearray()
    for k, (kind, fid) in enumerate(fields):
        if kind == U8:
            body.append((t + k) & 0xFF)
        elif kind == U32:
            body += struct.pack(">I", t << 24 | k << 16 | 0xA5B6)
        elif kind == ID:
            body += lcg_bytes(t * 100 + k, 64)
        else:
            n = kind[1]
            body += struct.pack(">H", n) + lcg_bytes(t * 100 + k, n)
    msg = struct.pack(">IHH", total, t, h) + bytes(body)
    assert len(msg) == total
    lines.append("{%d, %d, 0x%04X, {%s}}," % (t, total, h, ", ".join("0x%02X" % b for b in msg)))
lines.append("#endif")
open(__file__.replace(".py", ".inc"), "w").write("\n".join(lines) + "\n")
