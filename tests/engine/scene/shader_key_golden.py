# Shader keys written from the word rule: target handles with their slot,
# the encoding and state words, then each stage function's words (name
# part, bound children recursively, other children's words), CRC-32 with
# start 0xFFFFFFFF, no final inversion, words high byte first.
import zlib

def crc20(name):
    return (zlib.crc32(name.encode()) ^ 0xFFFFFFFF) & 0xFFFFF

def raw_crc(data, start=0xFFFFFFFF):
    # zlib.crc32 inverts in and out; undo both.
    return zlib.crc32(data, start ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

def handle(name, index):
    return (crc20(name) << 12) | index

def key(words):
    return raw_crc(b"".join(w.to_bytes(4, "big") for w in words))

# The table of ShaderSystemTest: 1 FVertex (children 3 FSkin, 4 CBWorld),
# 2 FPixel, 3 FSkin, 4 CBWorld, 5 TBasic (pass: vertex 1, pixel 2).
VS, PS, SKIN = handle("FVertex", 1), handle("FPixel", 2), handle("FSkin", 3)
base = [0, 0] + [VS & ~0xFFF] + [PS & ~0xFFF]   # skin bound to itself: word 3 has no name part
print("default %08x" % key([0, 0, VS & ~0xFFF, PS & ~0xFFF]))
# Encoding 2, state word 5, target function FPixel in slot 1.
print("targets %08x" % key([(PS & ~0xFFF) | 1, 2, 5, VS & ~0xFFF, PS & ~0xFFF]))
# CBWorld given a word of its own (0x1234): the other child contributes it.
print("cbword %08x" % key([0, 0, VS & ~0xFFF, 0x1234, PS & ~0xFFF]))
# FPixel bound into the FSkin slot: binding word (skin ^ pixel) name part | 2.
bind = ((SKIN ^ PS) & ~0xFFF) | 2
print("bound %08x" % key([0, 0, VS & ~0xFFF, bind & ~0xFFF, PS & ~0xFFF]))
# The reference fallback: FAlt (6) names FSkin as its reference; FSkin's
# slot then holds FAlt: word (alt ^ skin) name part | 6.
ALT = handle("FAlt", 6)
ref = ((ALT ^ SKIN) & ~0xFFF) | 6
print("reference %08x" % key([0, 0, VS & ~0xFFF, ref & ~0xFFF, PS & ~0xFFF]))
