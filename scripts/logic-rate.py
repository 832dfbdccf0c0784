#!/usr/bin/env python3
# The cabinet logic's updates a second, read from what a run shows: the
# light scene's spot swings across the ground once every 240 updates, so
# while `make run SCENARIO=lights` or `SCENARIO=filters` runs (a picture
# every few frames: QD7_GFX_PNG_EVERY=5), this watches run/frames/latest.png,
# finds the pool's centre on a ground row in each new picture and times its
# passes through the middle of its range. In SCENARIO=water the surface
# covers most of the ground: give the columns of the ground it leaves bare
# (X0 X1), where the pool still passes.
#   scripts/logic-rate.py [SECONDS [FRAMES_PNG [ROW [X0 X1]]]]
import os, struct, sys, time, zlib

SWING_UPDATES = 240
seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 90.0
path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '..', 'run', 'frames', 'latest.png')
row = int(sys.argv[3]) if len(sys.argv) > 3 else 920
x0 = int(sys.argv[4]) if len(sys.argv) > 5 else 0
x1 = int(sys.argv[5]) if len(sys.argv) > 5 else None


def centre(data):
    """The brightness-weighted centre of the row (above its least), or None."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        return None
    i, idat, w, h, colour = 8, [], 0, 0, 0
    while i + 8 <= len(data):
        n, = struct.unpack('>I', data[i:i + 4])
        kind, body = data[i + 4:i + 8], data[i + 8:i + 8 + n]
        if kind == b'IHDR':
            w, h = struct.unpack('>II', body[:8])
            colour = body[9]
        elif kind == b'IDAT':
            idat.append(body)
        elif kind == b'IEND':
            break
        i += 12 + n
    # The frame writer stores RGB rows without filters.
    if colour != 2 or row >= h:
        return None
    raw = zlib.decompress(b''.join(idat))
    stride = 1 + 3 * w
    if len(raw) != h * stride or raw[row * stride] != 0:
        return None
    o = row * stride + 1
    p = [sum(raw[o + 3 * x:o + 3 * x + 3]) for x in range(x0, min(w, x1 or w), 8)]
    lo = min(p)
    weights = [v - lo for v in p]
    total = sum(weights)
    return sum(k * v for k, v in enumerate(weights)) / total if total else None


series, last, end = [], None, time.time() + seconds
while time.time() < end:
    try:
        st = os.stat(path)
        if st.st_mtime_ns != last:
            with open(path, 'rb') as f:
                c = centre(f.read())
            if c is not None:
                last = st.st_mtime_ns
                series.append((st.st_mtime_ns / 1e9, c))
    except (OSError, zlib.error, struct.error):
        pass
    time.sleep(0.05)

if len(series) < 3:
    sys.exit('too few pictures: %d' % len(series))
values = [c for _, c in series]
mid = (max(values) + min(values)) / 2
ups = [ta + (mid - a) / (b - a) * (tb - ta) for (ta, a), (tb, b) in zip(series, series[1:]) if a < mid <= b]
if len(ups) < 3:
    sys.exit('too few swings seen: %d crossings in %d pictures' % (len(ups), len(series)))
gaps = [b - a for a, b in zip(ups, ups[1:])]
# A pass between two pictures far apart may be missed: a gap counts as the
# whole number of median swings nearest to it.
median = sorted(gaps)[len(gaps) // 2]
swings = sum(max(1, round(g / median)) for g in gaps)
each = (ups[-1] - ups[0]) / swings
print('%d pictures over %.1f s; %d swings over %.1f s, %.3f s each: %.2f updates a second'
      % (len(series), series[-1][0] - series[0][0], swings, ups[-1] - ups[0], each, SWING_UPDATES / each))
