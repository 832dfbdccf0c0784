#!/usr/bin/env python3
"""Reset values of the backup image's system section and centre-and-station
section, written from the image layout tables. Prints C++ rows
{offset, bytes} of every non-zero reset value; time fields (the reset time)
and the random fields are listed apart. Every other byte of bytes 16-119
and 3088-9975 resets to zero."""
import struct

runs = []     # (offset, bytes)
times = []    # offsets of 64-bit reset times
gauges = []   # offsets of the random gauges (40-80)
steps0 = []   # JP steps of kind 0 (1-3)
steps1 = []   # JP steps of kind 1 (1-2)

def put(off, data):
    runs.append((off, bytes(data)))

# System section.
put(16, b"QD7S000\0")
put(24, [5, 1, 0, 1, 1, 1, 0, 5, 0, 0, 0, 0, 0, 1])   # settings 24-37
put(38, [12, 14, 12, 14, 8, 1])                        # volumes
put(44, [1])                                           # clock battery error display
times.append(48)

# Centre.
put(3088, b"QD7M000\0")
put(3128, [84] * 4)
put(3139, [2] * 7)
put(3148, struct.pack("<ff", 300.0, 200.0))
put(3156, struct.pack("<f", 500.0))
put(3160, struct.pack("<f", 300.0))
times.append(3176)

# Stations.
put(3216, [1] * 4)          # credit open
gauges += [3220 + i for i in range(4)]
put(3224, [1] * 4)          # flag A
put(3232, [1] * 4)          # flag B
steps0 += [3236 + 2 * i for i in range(4)]
steps1 += [3237 + 2 * i for i in range(4)]
put(3244, [1] * 8)          # flag C
for i in range(4):          # party queue: wait[0] = i, wait[1-9] = 255, count 1
    put(3252 + 11 * i, [i] + [255] * 9 + [1])
put(3296, [1] * 4)          # flag D
for i in range(4):          # JP queue: four empty entries (wait 255, bonus results 2)
    for e in range(4):
        at = 3300 + 196 * i + 48 * e
        put(at, [255])
        put(at + 20, struct.pack("<7I", *([2] * 7)))
put(4084, [1] * 4)          # station mark
for i in range(4):          # game result: 15 at 0 and 28; 1 at 4, 8, 12, 32, 36, 40
    at = 4088 + 84 * i
    for off, v in ((0, 15), (4, 1), (8, 1), (12, 1), (28, 15), (32, 1), (36, 1), (40, 1)):
        put(at + off, struct.pack("<I", v))
put(4440, struct.pack("<4f", 100.0, 100.0, 100.0, 100.0))   # station reserve
times.append(5256)                                          # the station record's time
times += [5336 + 8 * i for i in range(4)]                   # rate meter times
times += [6024 + 80 * i for i in range(4)]                  # daily stamps, entry 0

print("const ResetRun kResetRuns[] = {")
for off, data in runs:
    print("    {%d, %d, {%s}}," % (off, len(data), ", ".join("0x%02X" % b for b in data)))
print("};")
print("const uint32_t kResetTimes[] = {%s};" % ", ".join(str(t) for t in times))
print("const uint32_t kResetGauges[] = {%s};" % ", ".join(str(t) for t in gauges))
print("const uint32_t kResetSteps0[] = {%s};" % ", ".join(str(t) for t in steps0))
print("const uint32_t kResetSteps1[] = {%s};" % ", ".join(str(t) for t in steps1))
