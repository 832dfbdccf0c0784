#!/usr/bin/env python3
"""CRC-16/XMODEM values for the dual-copy tests, from Python's own
implementation (binascii.crc_hqx with initial value 0)."""
import binascii

print("check 123456789: 0x%04X" % binascii.crc_hqx(b"123456789", 0))
print("data 123456789 then zeros to 16380: 0x%04X" % binascii.crc_hqx(b"123456789" + bytes(16371), 0))
d = bytearray(16380)
d[100:104] = bytes([0x78, 0x56, 0x34, 0x12])
print("0x12345678 at data offset 100: 0x%04X" % binascii.crc_hqx(bytes(d), 0))
