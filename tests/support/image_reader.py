#!/usr/bin/env python3
"""An independent reader of the capture output: BMP (24-bit, bottom-up),
TGA (32-bit, uncompressed true colour, bottom-up) and uncompressed RIFF AVI
(hdrl with avih, strl with strh, strf and strn, movi with "00db" frames,
idx1). Every structure is checked against the formats' own rules; on a
fault the reader prints "error: ..." and exits with 1. Otherwise it prints
one line per image or frame, the pixels given as the CRC-32 of their bytes
top row first, red, green, blue (and alpha for TGA), without row padding.

    python3 image_reader.py FILE...
"""
import struct
import sys
import zlib


class Fault(Exception):
    pass


def need(cond, what):
    if not cond:
        raise Fault(what)


def rgb_rows(data, offset, width, height, bpp, bottom_up):
    row_bytes = (width * bpp + 3) // 4 * 4 if bpp == 3 else width * bpp
    need(offset + row_bytes * height <= len(data), "pixel data runs past the end")
    rows = []
    for r in range(height):
        start = offset + r * row_bytes
        row = data[start:start + width * bpp]
        out = bytearray()
        for x in range(width):
            px = row[x * bpp:(x + 1) * bpp]
            out += bytes((px[2], px[1], px[0])) + (bytes((px[3],)) if bpp == 4 else b"")
        pad = data[start + width * bpp:start + row_bytes]
        need(all(b == 0 for b in pad), "row padding is not zero")
        rows.append(bytes(out))
    if bottom_up:
        rows.reverse()
    return b"".join(rows)


def read_bmp(data):
    need(data[:2] == b"BM", "no BM")
    size, r1, r2, offset = struct.unpack_from("<IHHI", data, 2)
    need(size == len(data), "file size field %d, file %d" % (size, len(data)))
    need(r1 == 0 and r2 == 0 and offset == 54, "reserved words or pixel offset")
    hsize, w, h, planes, bits, comp, image, xr, yr, used, important = struct.unpack_from("<IiiHHIIiiII", data, 14)
    need(hsize == 40 and planes == 1 and bits == 24 and comp == 0, "info header")
    need(image == 0 and xr == 0 and yr == 0 and used == 0 and important == 0, "the five zero words")
    need(w > 0 and h > 0, "bottom-up image of positive size")
    row = (w * 3 + 3) // 4 * 4
    need(size == row * h + 54, "size is not rows x height + 54")
    px = rgb_rows(data, 54, w, h, 3, True)
    return "bmp %d %d pixels=%08x" % (w, h, zlib.crc32(px))


def read_tga(data):
    need(len(data) >= 18, "short header")
    idlen, cmap, kind, c0, c1, c2, ox, oy, w, h, bits, desc = struct.unpack_from("<BBBHHBHHHHBB", data, 0)
    need(idlen == 0 and cmap == 0 and kind == 2, "not uncompressed true colour")
    need(c0 == 0 and c1 == 0 and c2 == 0 and ox == 0 and oy == 0, "colour map or origin")
    need(bits == 32 and desc == 0, "bits or descriptor")
    need(len(data) == 18 + w * h * 4, "size")
    px = rgb_rows(data, 18, w, h, 4, True)
    return "tga %d %d pixels=%08x" % (w, h, zlib.crc32(px))


def chunks(data, start, end):
    at = start
    while at < end:
        need(at + 8 <= end, "chunk header past its list")
        cid = data[at:at + 4]
        size = struct.unpack_from("<I", data, at + 4)[0]
        need(at + 8 + size <= end, "chunk %r past its list" % cid)
        yield cid, at, data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)


def read_avi(data):
    need(data[:4] == b"RIFF" and data[8:12] == b"AVI ", "no RIFF AVI")
    need(struct.unpack_from("<I", data, 4)[0] + 8 == len(data), "RIFF size")
    top = list(chunks(data, 12, len(data)))
    names = [c[0] + (c[2][:4] if c[0] == b"LIST" else b"") for c in top]
    need(names[0] == b"LISThdrl", "hdrl first")
    need(b"LISTmovi" in names and names[-1] == b"idx1", "movi and idx1")
    hdrl = top[0][2]
    sub = list(chunks(hdrl, 4, len(hdrl)))
    need(sub[0][0] == b"avih" and len(sub[0][2]) == 56, "avih")
    (usec, maxbps, gran, flags, total, initial, streams, sugg, w, h) = struct.unpack_from("<10I", sub[0][2], 0)
    need(flags & 0x10, "no index flag")
    need(streams == 1, "one stream")
    need(sub[1][0] == b"LIST" and sub[1][2][:4] == b"strl", "strl")
    strl = sub[1][2]
    sc = list(chunks(strl, 4, len(strl)))
    need(sc[0][0] == b"strh" and len(sc[0][2]) == 56, "strh")
    sh = sc[0][2]
    fcc_type, handler = sh[0:4], sh[4:8]
    scale, rate, start, length, ssugg, quality, ssize = struct.unpack_from("<7I", sh, 20)
    left, topc, right, bottom = struct.unpack_from("<4h", sh, 48)
    need(fcc_type == b"vids", "stream type")
    need(sc[1][0] == b"strf" and len(sc[1][2]) >= 40, "strf")
    bsize, bw, bh, planes, bits, comp, image = struct.unpack_from("<IiiHHII", sc[1][2], 0)
    need(bsize == 40 and planes == 1 and bits == 24 and comp == 0, "bitmap header")
    row = (bw * 3 + 3) // 4 * 4
    need(image == row * bh, "image size")
    need((right - left, bottom - topc) == (bw, bh) == (w, h), "frame rectangle and sizes")
    name = ""
    for cid, _, body in sc[2:]:
        if cid == b"strn":
            name = body.split(b"\0")[0].decode("ascii")
    movi_at = [c for c in top if c[0] == b"LIST" and c[2][:4] == b"movi"][0]
    movi_fourcc = movi_at[1] + 8
    movi = movi_at[2]
    frames = [(at, body) for cid, at, body in chunks(movi, 4, len(movi)) if cid == b"00db"]
    need(len(frames) == total == length, "frame counts %d %d %d" % (len(frames), total, length))
    idx = top[-1][2]
    need(len(idx) == 16 * len(frames), "index entries")
    lines = ["avi %d %d frames=%d scale=%d rate=%d quality=%d handler=%s name=%s usec=%d" %
             (bw, bh, len(frames), scale, rate, quality if quality < 0x80000000 else quality - (1 << 32),
              handler.decode("ascii"), name, usec)]
    for i, (at, body) in enumerate(frames):
        cid, fl, off, size = struct.unpack_from("<4sIII", idx, 16 * i)
        need(cid == b"00db" and off == at and size == len(body), "index entry %d" % i)
        need(data[movi_fourcc + off:movi_fourcc + off + 4] == b"00db", "index offset %d" % i)
        need(len(body) == image, "frame %d size" % i)
        px = rgb_rows(body, 0, bw, bh, 3, True)
        lines.append("frame %d key=%d pixels=%08x" % (i, 1 if fl & 0x10 else 0, zlib.crc32(px)))
    return "\n".join(lines)


def main(paths):
    for p in paths:
        data = open(p, "rb").read()
        try:
            if data[:2] == b"BM":
                print(read_bmp(data))
            elif data[:4] == b"RIFF":
                print(read_avi(data))
            else:
                print(read_tga(data))
        except (Fault, struct.error, IndexError) as e:
            print("error: %s: %s" % (p, e))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
