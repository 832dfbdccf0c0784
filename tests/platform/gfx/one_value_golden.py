#!/usr/bin/env python3
"""Texels the one-value surfaces of RasterExecTest read back, from the formats'
definitions: a D24S8 word holds depth z * (2^24 - 1) (truncated) in its top 24
bits and the stencil in its low 8; an A16B16G16R16F texel holds R, G, B, A as
half floats (nearest), R first; a colour word's channels are c / 255."""
import struct

def d24s8(z, stencil):
    z = min(max(z, 0.0), 1.0)
    return (int(z * 0xFFFFFF) << 8) | (stencil & 0xFF)

def abgr16f(argb):
    a, r, g, b = (argb >> 24) & 255, (argb >> 16) & 255, (argb >> 8) & 255, argb & 255
    return struct.unpack('<Q', struct.pack('<eeee', r / 255, g / 255, b / 255, a / 255))[0]

print('D24S8 z 0.5 stencil 0x3C:          0x%08X' % d24s8(0.5, 0x3C))
print('  then depth 0.25 alone:           0x%08X' % d24s8(0.25, 0x3C))
print('  then stencil 0x1C5 alone:        0x%08X' % d24s8(0.25, 0x1C5))
print('A16B16G16R16F of 0x80FF4020:       0x%016X' % abgr16f(0x80FF4020))
print('A16B16G16R16F of 0x00000000:       0x%016X' % abgr16f(0))
