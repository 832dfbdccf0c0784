# Half-float bit patterns of values a half holds exactly (so rounding and
# truncation agree), for the input-layout writer's test.
import struct
vals = [0.0, 1.0, -2.0, 0.5, 65504.0, -65504.0, 2.0**-14, 2.0**-24, 3 * 2.0**-24, 1.5, 1025.0]
for v in vals:
    print("{%r, 0x%04x}," % (v, struct.unpack('<H', struct.pack('<e', v))[0]))
