#!/usr/bin/env python3
"""An independent reader of the PNG snapshots, written from the PNG format
alone with the standard library: checks the signature, every chunk's CRC,
IHDR (8-bit RGB, no interlace) and each row's filter, then writes the
decoded RGB rows to OUT.

    png_reader.py IN.png OUT.rgb     prints "WIDTH HEIGHT", exits 1 on a fault
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(why):
    print("bad png: " + why)
    sys.exit(1)


def chunks(data):
    if data[:8] != SIGNATURE:
        fail("signature")
    pos = 8
    while pos < len(data):
        if pos + 12 > len(data):
            fail("chunk header cut at %d" % pos)
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            fail("chunk %r cut" % kind)
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("crc of %r" % kind)
        yield kind, body
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(kind, row, prior, bpp):
    out = bytearray(row)
    for i in range(len(out)):
        a = out[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        if kind == 1:
            out[i] = (out[i] + a) & 255
        elif kind == 2:
            out[i] = (out[i] + b) & 255
        elif kind == 3:
            out[i] = (out[i] + ((a + b) >> 1)) & 255
        elif kind == 4:
            out[i] = (out[i] + paeth(a, b, c)) & 255
    return out


def main():
    data = open(sys.argv[1], "rb").read()
    header = None
    idat = bytearray()
    ended = False
    for kind, body in chunks(data):
        if ended:
            fail("chunk after IEND")
        if header is None and kind != b"IHDR":
            fail("first chunk is not IHDR")
        if kind == b"IHDR":
            if len(body) != 13:
                fail("IHDR length")
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            ended = True
    if not ended:
        fail("no IEND")
    width, height, depth, colour, compression, filtering, interlace = header
    if width == 0 or height == 0:
        fail("empty size")
    if (depth, colour, compression, filtering, interlace) != (8, 2, 0, 0, 0):
        fail("not 8-bit RGB without interlace: %r" % (header,))
    raw = zlib.decompress(bytes(idat))
    stride = width * 3
    if len(raw) != height * (stride + 1):
        fail("%d bytes of rows, %d expected" % (len(raw), height * (stride + 1)))
    rows = bytearray()
    prior = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        if kind > 4:
            fail("row %d has filter %d" % (y, kind))
        row = raw[start + 1:start + 1 + stride]
        prior = unfilter(kind, row, prior, 3) if kind else bytearray(row)
        rows += prior
    open(sys.argv[2], "wb").write(rows)
    print("%d %d" % (width, height))


if __name__ == "__main__":
    main()
