#!/usr/bin/env python3
"""The firmware sender's frames, written from the description of its loader
dialogue: inquiry, version request, x at 0, m at 70000, e and m at 60000,
the data frames (eight lines of sixteen bytes, the w lines on the second
half of a page and on the frame with the file's last byte), x at 60000,
m at 70000 and the start frame twice. Each frame ends "/e\\n" and ETX.

The image is the content writer's: byte n is (n * 131 + 7) mod 256, with
the version text and a zero at offset 128.

Writes pushrom_frames_golden.inc: for each size, the number of frames, the
CRC-32 of all frame bytes in order, and the first and last frames whole.
"""
import zlib

VERSION = "QD7-IOBOARD ROM Ver. 1.02"


def image(size):
    b = bytearray(((n * 131 + 7) & 0xFF) for n in range(size))
    v = VERSION.encode() + b"\0"
    b[128:128 + len(v)] = v
    return bytes(b)


def frames(img):
    out = [b"/i\n/e\n", b"/v\n/e\n", b"/i\na:0\nx:\n/e\n", b"/i\na:70000\nm:\n/e\n",
           b"/i\na:60000\ne:\n/e\n", b"/i\na:60000\nm:\n/e\n"]
    offset, address, second = 0, 0x60000, False
    while offset < len(img):
        chunk = img[offset:offset + 128]
        f = b"/i\n"
        for line in range(0, len(chunk), 16):
            part = chunk[line:line + 16]
            f += b"d:%02x," % ((offset + line) & 0xFF) + part.hex().encode() + b"\n"
        last = offset + len(chunk) == len(img)
        if second or last:
            f += b"a:%x\nw:\n" % address
            address += 0x100
        f += b"/e\n"
        out.append(f)
        offset += len(chunk)
        second = not second
    out += [b"/i\na:60000\nx:\n/e\n", b"/i\na:70000\nm:\n/e\n", b"/s\n/e\n", b"/s\n/e\n"]
    return [f + b"\x03" for f in out]


def c_string(b):
    s = ""
    for c in b:
        if c == 0x0A:
            s += "\\n"
        elif c == 0x03:
            s += "\\x03"
        else:
            s += chr(c)
    return '"' + s + '"'


def main():
    rows = []
    # 257: a full page and a one-byte page; 384: 128 bytes and a whole
    # page, ending in a first-half frame with the w lines; 65536: 256 pages.
    for size in (257, 384, 1000, 65536):
        fs = frames(image(size))
        crc = zlib.crc32(b"".join(fs)) & 0xFFFFFFFF
        keep = 9 if size < 65536 else 7
        head = b"".join(fs[:keep])
        tail = b"".join(fs[-5:])
        rows.append("    {%d, %d, 0x%08Xu,\n     %s,\n     %s}," % (size, len(fs), crc, c_string(head), c_string(tail)))
    with open("pushrom_frames_golden.inc", "w") as f:
        f.write("// Written by pushrom_frames_golden.py; do not edit.\n")
        f.write("// {size, frames, crc32 of all frames, the first frames, the last five frames}\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
