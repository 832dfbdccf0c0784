#!/usr/bin/env python3
# Resource keys as the resource manager forms them, from the format's own
# description: class id = CRC-32 of the class name (zlib polynomial, start
# 0xFFFFFFFF, no final inversion) with bit 31 cleared, in the high word; the
# CRC of the path with ASCII letters lower-cased (bytes of Shift-JIS
# double-byte characters kept), same CRC, in the low word.
import zlib


def crc(data: bytes) -> int:
    return zlib.crc32(data) ^ 0xFFFFFFFF


def lower_path(p: bytes) -> bytes:
    out = bytearray()
    i = 0
    while i < len(p):
        c = p[i]
        if (0x81 <= c <= 0x9F or 0xE0 <= c <= 0xFC) and i + 1 < len(p):
            out += p[i:i + 2]
            i += 2
            continue
        out.append(c + 32 if 0x41 <= c <= 0x5A else c)
        i += 1
    return bytes(out)


def key(cls: str, path: bytes) -> int:
    return ((crc(cls.encode()) & 0x7FFFFFFF) << 32) | crc(lower_path(path))


for cls, path in [("rTestBlob", "sys\\Font\\Gothic".encode()),
                  ("rTestBlob", "sys\\font\\gothic".encode()),
                  ("rTestNative", "sys\\font\\gothic".encode()),
                  ("rArchive", "QD\\Main".encode()),
                  ("rTestBlob", "アイ\\Abc".encode("cp932")),
                  ("rTestBlob", b""),
                  # past the 64-byte chunks the manager lower-cases in, with a
                  # double-byte character across the first boundary
                  ("rTestBlob", ("A" * 63 + "アイ" + "Xyz").encode("cp932")),
                  ("rTestBlob", ("Ab\\" * 40).encode())]:
    print(f'{{"{cls}", {path!r}, 0x{key(cls, path):016X}ull}},')
