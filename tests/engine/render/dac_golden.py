#!/usr/bin/env python3
# DAC table bytes at the telling rows of the two curves,
# with gamma 1.0 windowed: trunc(float32(value) * 255).
import struct
def f32(x): return struct.unpack('f', struct.pack('f', x))[0]
rows = [0, 1, 64, 256, 512, 768, 1020, 1023]
curves = {1: [0.0, 0.00024, 0.02344, 0.18945, 0.45215, 0.72461, 0.99902, 1.0],
          2: [0.0, 0.00293, 0.12305, 0.31055, 0.54785, 0.77734, 0.99902, 1.0]}
for c, vals in curves.items():
    print(c, [int(f32(f32(v) * f32(255.0))) for v in vals])
# No curve: trunc(i * 255 / 1023); the ramp: trunc((i / 256) * 65535).
print("ramp 0, 128, 255:", [int(i / 256 * 65535) for i in (0, 128, 255)])
