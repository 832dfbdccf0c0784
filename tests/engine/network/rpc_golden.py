#!/usr/bin/env python3
# Remote-call frames of the network system's six calls. Class id: the
# reflected CRC-32 (polynomial 0xEDB88320) of the class name from start
# value 0xFFFFFFFF, no final inversion, masked with 0x7FFFFFFF. Frame: u32
# class id little-endian, then the delta image: N bytes, each the XOR of the
# call's byte with a default instance's (defaults: flag 0, mask 0, so the
# image holds the values); bytes 0-7 zero, flag at 8, mask at 12-15 (LE).
# Match fill: flag = state & 0x08, mask = slots flagged Entry (0x02).
# Terminate fill: flag = state & 0x10, mask = slots flagged Match (0x04)
# while state & 0x08, else slots flagged Entry. Writes rpc_golden.inc.
import struct


def crc_table():
    t = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        t.append(c)
    return t


TABLE = crc_table()


def class_id(name):
    v = 0xFFFFFFFF
    for ch in name.encode():
        v = (v >> 8) ^ TABLE[(v ^ ch) & 0xFF]
    return v & 0x7FFFFFFF


def frame(name, size, flag=None, mask=None):
    image = bytearray(size)
    if flag is not None:
        image[8] = flag
    if mask is not None:
        image[12:16] = struct.pack("<I", mask)
    return struct.pack("<I", class_id(name)) + bytes(image)


def mask_of(members, bit):
    m = 0
    for slot, flags in members:
        if flags & bit:
            m |= 1 << slot
    return m


# (session state, [(slot in use, attribute flags)]): the masks 0x9, 0x4 and
# 0x20 of the edge cases, an empty session and a full one.
SESSIONS = [
    (0x09, [(0, 0x02), (3, 0x02)]),
    (0x19, [(2, 0x04), (5, 0x02)]),
    (0x11, [(2, 0x04), (5, 0x02)]),
    (0x01, []),
    (0x0B, [(i, 0x06 if i % 2 else 0x02) for i in range(16)]),
    (0x1D, [(15, 0x0E), (7, 0x05), (8, 0x20)]),
]

lines = ["// Written by rpc_golden.py.",
         "// {state, {slot, flags} x n, n, match frame (20 bytes), terminate frame (20 bytes)}."]
lines.append("#ifdef RPC_GOLDEN_SESSIONS")
for state, members in SESSIONS:
    match = frame("RpcNetSystem_Match", 16, 1 if state & 0x08 else 0, mask_of(members, 0x02))
    tmask = mask_of(members, 0x04) if state & 0x08 else mask_of(members, 0x02)
    term = frame("RpcNetSystem_Terminate", 16, 1 if state & 0x10 else 0, tmask)
    padded = members + [(0, 0)] * (16 - len(members))
    lines.append("{0x%02X, {%s}, %d, {%s}, {%s}}," % (
        state, ", ".join("{%d, 0x%02X}" % m for m in padded), len(members),
        ", ".join("0x%02X" % b for b in match), ", ".join("0x%02X" % b for b in term)))
lines.append("#endif")
lines.append("// {class name, frame length, frame bytes}: bare calls and Entry 0/1.")
lines.append("#ifdef RPC_GOLDEN_CALLS")
for name, f in [("RpcNetSystem_HealthCheck", frame("RpcNetSystem_HealthCheck", 8)),
                ("RpcNetSystem_HealthReply", frame("RpcNetSystem_HealthReply", 8)),
                ("RpcNetSystem_Leave", frame("RpcNetSystem_Leave", 8)),
                ("RpcNetSystem_Entry", frame("RpcNetSystem_Entry", 12, 0)),
                ("RpcNetSystem_Entry", frame("RpcNetSystem_Entry", 12, 1))]:
    lines.append('{"%s", %d, {%s}},' % (name, len(f), ", ".join("0x%02X" % b for b in f)))
lines.append("#endif")
open(__file__.replace(".py", ".inc"), "w").write("\n".join(lines) + "\n")
