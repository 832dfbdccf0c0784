#!/usr/bin/env python3
# Golden files of the content writers, laid out from the format tables:
# "ARC": magic, u16 version 7, u16 count, 80-byte records (64-byte path,
# class id, compressed size, size | quality offset << 29, data offset), then
# each entry as one zlib stream (level 6). "ARCS": the same header, then per
# key the u32 CRC of the lower-cased path and the u32 class id. "SDL": magic,
# u16 version 19, u16 track count, signature, length | floor << 24, marker
# track, data-block offset, 24-byte track records, key words and values,
# then the data block (a zero byte, names, strings, resource records).
import struct
import zlib


def crc(b):
    return zlib.crc32(b) ^ 0xFFFFFFFF


def hexs(b):
    return ", ".join(f"0x{x:02X}" for x in b)


def arc():
    entries = [(b"a\\b", 0x12345678, b"hello hello hello", 2), (b"c", 0x0BADF00D, bytes(range(40)), 5)]
    table_end = 8 + 80 * len(entries)
    out = bytearray(b"ARC\0" + struct.pack("<HH", 7, len(entries)))
    data = bytearray()
    records = bytearray()
    for path, cid, raw, q in entries:
        packed = zlib.compress(raw, 6)
        records += path.ljust(64, b"\0") + struct.pack("<IIII", cid, len(packed), len(raw) | (q << 29),
                                                        table_end + len(data))
        data += packed
    return bytes(out + records + data)


def arcs():
    out = bytearray(b"ARCS" + struct.pack("<HH", 7, 2))
    for cls, path in [(b"rArchive", b"QD\\Main"), (b"rArchive", b"qd\\sub")]:
        out += struct.pack("<II", crc(path.lower()), crc(cls) & 0x7FFFFFFF)
    return bytes(out)


def sdl():
    # Tracks: plain "scene"; unit "actor" (class 0x01020304, line 11);
    # float "mSpeedF" owned by track 1, type 12, keys (0, linear) 1.5 and
    # (8, hermite) -2.0; string "mLabel" owned by track 1, type 14, one key
    # (4, step) "hi".
    data = bytearray(b"\0")

    def text(t):
        at = len(data)
        data.extend(t + b"\0")
        return at

    names = [text(n) for n in (b"scene", b"actor", b"mSpeedF", b"mLabel")]
    head = 24 + 24 * 4
    body = bytearray()
    keys2 = head + len(body)
    body += struct.pack("<II", 0 | (3 << 24), 8 | (5 << 24))
    vals2 = head + len(body)
    body += struct.pack("<ff", 1.5, -2.0)
    keys3 = head + len(body)
    body += struct.pack("<I", 4)
    vals3 = head + len(body)
    body += struct.pack("<I", text(b"hi"))
    records = bytearray()
    records += struct.pack("<BBHIIIII", 1, 0, 0, 0, names[0], 0, head, head)
    records += struct.pack("<BBHIIIII", 2, 0, 0, 11, names[1], 0x01020304, head, head)
    records += struct.pack("<BBHIIIII", 8, 12, 2, 1, names[2], 0, keys2, vals2)
    records += struct.pack("<BBHIIIII", 12, 14, 1, 1, names[3], 0, keys3, vals3)
    header = b"SDL\0" + struct.pack("<HHIIII", 19, 4, 0x11223344, 20 | (1 << 24), 0, head + len(body))
    return bytes(header + records + body + data)


for name, b in (("kArcGolden", arc()), ("kArcsGolden", arcs()), ("kSdlGolden", sdl())):
    print(f"const uint8_t {name}[] = {{{hexs(b)}}};")
