#!/usr/bin/env python3
# Golden values of the lottery battle's flights, stepped in single
# precision as the rules say: the player's jump (up by the speed, the speed
# down by 0.65 every frame, the motions changing at the top and at a third
# of the height, the landing stopping at 0), the boss's flame (2 a move in
# x, the y speed that brings it to the target's height at the target's x,
# x slowed by the excess over 2; straight in y at 2 when the two x are
# equal) and the player's fireball (9 a move in x, falling 12 then 3 more a
# move, bouncing off the ground at sqrt(78)).
# Writes lot_flight_golden.inc beside itself.
import math, os, struct

def f(x):
    return struct.unpack('f', struct.pack('f', x))[0]

def jump(h):
    v = f(math.sqrt(f(f(1.3) * f(h))))
    y = f(0.0)
    peak = 0.0
    rise = fall = land = -1
    step = 1
    n = 0
    while step <= 3:
        n += 1
        ny = f(y + v)
        v = f(v - f(0.65))
        if step == 1 and v <= 0:
            rise, step = n, 2
        elif step == 2 and ny <= f(f(h) / f(3.0)):
            fall, step = n, 3
        if step == 3 and ny <= 0:
            ny = 0.0
            land, step = n, 4
        y = ny
        peak = max(peak, y)
    return peak, rise, fall, land

def flame(left, sx, sy, tx, ty):
    dx = f(abs(f(tx - sx)))
    vx = -2.0 if left else 2.0
    if dx > 0:
        vy = f(f(ty - sy) / f(dx / f(2.0)))
        if abs(vy) > 2:
            ex = f(abs(vy) - 2)
            vx = f(vx + ex) if vx < 0 else f(vx - ex)
        roll = f(f(f(ty - sy) / dx) * f(45.0)) * (-1 if left else 1)
    else:
        vx = 0.0
        vy = 0.0 if ty == sy else (2.0 if ty > sy else -2.0)
        roll = 0.0
    x, y, n = f(sx), f(sy), 0
    while True:
        n += 1
        px, py = f(x + vx), f(y + vy)
        end = False
        if sx != tx:
            if (px <= tx) if tx < sx else (px >= tx):
                px, end = tx, True
        elif sy != ty:
            if (py <= ty) if ty < sy else (py >= ty):
                py, end = ty, True
        else:
            px, py, end = tx, ty, True
        x, y = px, py
        if end:
            return vx, vy, roll, n, x, y

def fireball(left, sx, sy, ex):
    vx, vy = (9.0 if left else -9.0), -12.0
    x, y, n, bounces = f(sx), f(sy), 0, 0
    top = 0.0
    while True:
        n += 1
        px, py = f(x + vx), f(y + vy)
        end = (px <= ex) if ex < sx else (px >= ex)
        if py <= 0:
            py, vy = 0.0, f(math.sqrt(78.0))
            bounces += 1
        else:
            vy = f(vy - 3.0)
        x, y = px, py
        if not end:
            top = max(top, y)
        if end:
            return n, bounces, top

def c(x):
    t = '%.9g' % x
    return t + ('f' if ('.' in t or 'e' in t) else '.0f')

out = ['// Written by lot_flight_golden.py from the rules; do not edit.']
for h in (75.0, 37.5):
    p, r, fa, l = jump(h)
    out.append('const JumpGolden kJump%s = {%s, %s, %d, %d, %d};' % ('High' if h == 75 else 'Low', c(h), c(p), r, fa, l))
out.append('const FlameGolden kFlames[] = {')
for st, s, t in [(0, (-20, 70), (-148, 0)), (1, (20, 70), (148, 0)), (0, (-20, 70), (-250, 300)),
                 (2, (-20, 60), (-130, 16)), (3, (10, 50), (200, 0)), (0, (0.001, 30), (-1000, 30)),
                 (0, (-40, 70), (-40, 0)), (1, (40, 10), (40, 160)), (0, (5, 5), (5, 5)), (1, (-1e-3, 2), (-3e2, 1e3))]:
    left = st in (0, 2)
    vx, vy, roll, n, x, y = flame(left, float(s[0]), float(s[1]), float(t[0]), float(t[1]))
    out.append('    {%d, {%s, %s}, {%s, %s}, %s, %s, %s, %d, %s, %s},' %
               (st, c(f(s[0])), c(f(s[1])), c(f(t[0])), c(f(t[1])), c(vx), c(vy), c(roll), n, c(x), c(y)))
out.append('};')
out.append('const FireGolden kFires[] = {')
for st, sx, sy, ex in [(0, -178.0, 30.0, 100.0), (1, 178.0, 30.0, -100.0), (2, -178.0, 0.0, 100.0), (3, 150.0, 60.0, -100.0),
                       (0, 99.0, 12.0, 100.0)]:
    n, b, top = fireball(st in (0, 2), sx, sy, ex)
    out.append('    {%d, %s, %s, %s, %d, %d, %s},' % (st, c(sx), c(sy), c(ex), n, b, c(top)))
out.append('};')
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lot_flight_golden.inc'), 'w').write('\n'.join(out) + '\n')
