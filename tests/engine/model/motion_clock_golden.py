#!/usr/bin/env python3
"""Golden values for the motion layer clock, written from the layer's rules
(not from the C++): per update, the state bits, the frame the next update
samples, and the sequence ranges. Floats are rounded to single precision
after every operation, as the layer computes them.

Prints C++ table rows for MotionClockTest.cpp."""
import struct


def f(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def trunc(x):
    return int(x)


def step_clock(L, dt):
    """One clock step; L is a dict of the layer fields. Returns the ranges."""
    step = f(L['speed'] * dt)
    L['frame'] = L['next']
    if not L['pause']:
        L['next'] = f(L['next'] + step)
    E = trunc(L['max'])
    A = trunc(f(f(L['next'] + step) + 0.0005))
    N = trunc(f(L['next'] + 0.0005))
    if N != trunc(L['next']):
        L['next'] = float(N)
    L['prev'] = L['state']
    st = 0
    wrapped = False
    if step >= 0:
        if A >= E:
            st = 1
        if L['noloop']:
            if N >= E:
                L['next'] = L['max']
                st = 4
        elif E > 0 and N >= E:
            st = 4
            wrapped = True
            length = f(L['max'] - L['loop'])
            if length > 0:
                while True:
                    L['next'] = f(L['next'] - length)
                    N = trunc(f(L['next'] + 0.0005))
                    if N < E:
                        break
            else:
                L['next'] = L['max']
    if L['max'] == 1.0:
        st |= 1
    L['state'] = st
    O = trunc(L['frame'])
    Lp = trunc(L['loop'])
    if wrapped:
        ranges = [(O + 1, E), (Lp, N)] if O < E else [(Lp, N)]
    else:
        lo = O + 1 if N > O else O
        hi = N
        if N >= E:
            hi = E
        if O >= E:
            lo = E
        ranges = [(lo, hi)]
        if st & 1:
            ranges.append((hi, E))
    ranges = [tuple(E - 1 if b >= E else b for b in r) for r in ranges]
    return ranges


def layer(max_frame, loop, noloop, speed, start):
    return dict(max=f(max_frame), loop=f(loop), noloop=noloop, speed=f(speed), next=f(start),
                frame=f(start), state=2, prev=2, pause=False)


def run(name, L, updates):
    print('// %s' % name)
    for i in range(updates):
        r = step_clock(L, 1.0)
        print('{%d, 0x%x, %.6ff, %d}, // ranges %s' % (i, L['state'], L['next'], 1 if L['state'] & 4 else 0, r))


if __name__ == '__main__':
    # A 10-frame one-shot at speed 1 and at speed 0.5.
    run('one-shot, 10 frames, speed 1', layer(9, 0, True, 1.0, 0.0), 11)
    run('one-shot, 10 frames, speed 0.5', layer(9, 0, True, 0.5, 0.0), 20)
    # The sample figure's wave: a 40-frame one-shot; the update that ends it.
    L = layer(39, 0, True, 1.0, 0.0)
    for i in range(60):
        step_clock(L, 1.0)
        if L['state'] & 4:
            print('// wave of 40 frames ends on update %d' % i)
            break
    # The 30-frame loop from 28.5.
    L = layer(29, 10, False, 1.0, 28.5)
    L['state'] = 0
    print('// loop 30 frames from 28.5:', step_clock(L, 1.0), L['next'], hex(L['state']))
    # Snap of a frame within 0.0005 of the next whole frame.
    for start in (4.9996, 4.9990):
        L = layer(29, 0, True, 0.0, start)
        L['state'] = 0
        step_clock(L, 1.0)
        print('// snap from %.4f: next %.6f' % (start, L['next']))
