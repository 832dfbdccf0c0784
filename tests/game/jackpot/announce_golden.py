#!/usr/bin/env python3
# Golden values of the jackpot announcement's sweep, stepped move by move
# in single precision from the rules: a reset of text 0 (ask, wait for it,
# free), then the sweep: the star and text 0 slide from 1920 to -2240 by
# 18.666666 a move (the star at (slide - 960) * 0.4761905), two moves of
# rest, the star turned over with text 1 from -1920 to 2240 (the star at
# (slide + 960) * 0.4761905), then the effect killed and two moves to free.
# The band grows by 0.1 a move while the first pass begins, up to 1. A
# text takes a request and is done with it by the end of the same frame.
# Writes announce_golden.inc beside itself.
import os, struct

def f(x):
    return struct.unpack('f', struct.pack('f', x))[0]

STEP, END, K = f(18.666666), 2240.0, f(0.4761905)
HELD_X = -480.0

def reset_moves():
    sub, n = 1, 0
    while True:
        n += 1
        if sub == 1:
            sub = 2          # text 0 takes mode 1, done by the frame's end
        elif sub == 2:
            sub = 11
        else:
            return n

def sweep():
    rows = []
    sub, slide, band, star, angle = 1, 0.0, 0.0, HELD_X, 0.0
    text = [None, None]
    n = 0
    while True:
        n += 1
        if 1 <= sub <= 3:
            band = min(1.0, f(band + f(0.1)))
        if sub == 1:
            sub = 2
        if sub == 2:
            slide = 1920.0
            text[0] = slide
            sub = 3
        elif sub == 3:
            slide = max(-END, f(slide - STEP))
            star = f(f(slide - 960.0) * K)
            text[0] = slide
            if slide == -END:
                sub = 4
        elif sub in (4, 5):
            sub += 1
        elif sub == 6:
            angle = f(3.1415927)
            slide = -1920.0
            text[1] = slide
            sub = 7
        elif sub == 7:
            slide = min(END, f(slide + STEP))
            star = f(f(slide + 960.0) * K)
            text[1] = slide
            if slide == END:
                sub = 8
        elif sub == 8:
            sub = 9
        elif sub == 9:
            sub = 11
        else:
            rows.append((n, 0, slide, star, angle, band, text[0], text[1]))
            return rows
        rows.append((n, sub, slide, star, angle, band, text[0], text[1]))

def g(x):
    return '%.9g' % x + ('' if '.' in '%.9g' % x or 'e' in '%.9g' % x else '.0') + 'f'

rows = sweep()
done = len(rows)
edges = {1, 2, 3, 9, 10, 11, 12}
for r in rows:
    if r[1] != (rows[r[0] - 2][1] if r[0] > 1 else 1):
        edges |= {r[0] - 1, r[0], r[0] + 1}
keep = [r for r in rows if r[0] in edges or r[0] % 20 == 0 or r[0] == done]
out = ['// Written by announce_golden.py: the announcement sweep move by move.',
       'constexpr int32_t kAnnounceResetMoves = %d;' % reset_moves(),
       'constexpr int32_t kAnnounceSweepMoves = %d;' % done,
       'const AnnounceRow kAnnounceRows[] = {']
for (n, sub, slide, star, angle, band, t0, t1) in keep:
    out.append('    {%d, %d, %s, %s, %s, %s, %s, %s},' % (n, sub, g(slide), g(star), g(angle), g(band),
               g(t0 if t0 is not None else 0.0), g(t1 if t1 is not None else 0.0)))
out.append('};')
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'announce_golden.inc'), 'w').write('\n'.join(out) + '\n')
