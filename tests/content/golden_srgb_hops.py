#!/usr/bin/env python3
# Bytes an sRGB target stores, written from the sRGB transfer functions
# alone: decode(c) = c / 12.92 below 0.04045, else ((c + 0.055) / 1.055)^2.4;
# encode(l) = 12.92 l below 0.0031308, else 1.055 l^(1 / 2.4) - 0.055;
# a byte b reads as b / 255 and a value v is stored as round(255 v).
# Prints, per byte: what a texel read as stored (no decode) becomes once
# written encoded, and what a chain of hops that decode on read and do
# not encode on write leaves after one and two hops.
def decode(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
def encode(l):
    return 12.92 * l if l <= 0.0031308 else 1.055 * l ** (1 / 2.4) - 0.055
def store(v):
    return int(round(255 * min(max(v, 0.0), 1.0)))
for b in (0x10, 0x40, 0x80, 0xC0, 0xF0):
    once = store(decode(b / 255))
    twice = store(decode(once / 255))
    print("{0x%02X, 0x%02X, 0x%02X, 0x%02X}," % (b, store(encode(b / 255)), once, twice))
