#!/usr/bin/env python3
"""Golden values of the jump game's enemy waves and rewards, written from
their description alone: the enemy kinds drawn by the station's spawner
(modulo 100, or 85 without the searching bolter right after one), the
medal and gauge trails' 18-frame flights, the popups' screen places, the
veil's alpha through a fade, and the wave protocol between the centre and
the stations (pulses, warnings of 8 frames without a layout, 20-frame
fades, enemies taken off after a fixed age). Prints
jump_enemy_golden.inc to stdout:

    python3 jump_enemy_golden.py > jump_enemy_golden.inc
"""
import math
import random

from party_golden import Xor, f32

GRUMB, TARPO, KRINTZ, BOLTER, SEARCH = 0, 1, 2, 3, 4


def kind_of(r, exclude):
    v = r % (85 if exclude else 100)
    if v < 10:
        return KRINTZ
    if v < 35:
        return TARPO
    if v < 55:
        return BOLTER
    if not exclude and v < 70:
        return SEARCH
    return GRUMB


def kind_draws(seed, n):
    g = Xor(seed)
    out, exclude = [], False
    for _ in range(n):
        k = kind_of(g.next(), exclude)
        exclude = k == SEARCH
        out.append(k)
    return out


def flight(sx, sy, tx, ty, dt, frames=18):
    c = f32(0.0058479533)
    ax, ay = f32(f32(tx - sx) * c), f32(f32(ty - sy) * c)
    vx = vy = 0.0
    x, y = f32(sx), f32(sy)
    t = 0.0
    out = []
    while t < 18.0 and len(out) < frames:
        vx, vy = f32(vx + f32(ax * dt)), f32(vy + f32(ay * dt))
        x, y = f32(x + vx), f32(y + vy)
        t = f32(t + dt)
        out.append((x, y))
    return out


def popup(station, x, y):
    fx = float(x) if station in (1, 3) else float(x + 444)
    sx = math.trunc(f32(f32(fx) * f32(2.162162)))
    sy = math.trunc(f32(f32(250 - (y + 73)) * f32(2.16)))
    return sx, sy


def veil(dt, fade_out, frames=24):
    t, state, out = 0.0, 3 if fade_out else 1, []
    for _ in range(frames):
        if state == 0:
            out.append(-1)
            continue
        if state == 2:
            out.append(180)
            continue
        t = f32(t + dt)
        if t >= 20.0:
            t = 20.0
            nxt = 0 if state == 3 else 2
        else:
            nxt = state
        step = f32(f32(t * f32(0.05)) * 180.0)
        a = math.trunc(f32(180.0 - step)) if state == 3 else math.trunc(step)
        state = nxt
        out.append(a)
    return out


# ---- the coin ring ----

COIN_TABLE = [1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1] + [0] * 36


def coin_ring(block_angle, dt, frames, stop_from=None, stop_to=None):
    """The ring built in frame 0 from the block ring's place-0 angle, then
    turned: every 50 frames all 24 angles, and every refill as (frame,
    place, coin made)."""
    b = f32(block_angle)
    f = f32(f32(b - f32(10.0 * math.trunc(f32(b * f32(0.1))))) + f32(330.27))
    ang = [f32(f - f32(5.0 * i)) for i in range(24)]
    coins = [COIN_TABLE[i] for i in range(24)]
    index = 23
    checks, refills = [], []
    step = f32(f32(0.27) * f32(dt))
    for fr in range(1, frames + 1):
        stopped = stop_from is not None and stop_from <= fr < stop_to
        if not stopped:
            for i in range(24):
                ang[i] = f32(ang[i] + step)
                if ang[i] >= 360.0:
                    ang[i] = f32(ang[i] - 360.0)
                elif ang[i] >= 60.0 and ang[i] < f32(60.0 + step):
                    ang[i] = f32(ang[i] + 240.0)
                    index = 0 if index + 1 >= 48 else index + 1
                    coins[i] = COIN_TABLE[index]
                    refills.append((fr, i, coins[i]))
        if fr % 50 == 0:
            checks.append((fr, list(ang), sum(c << i for i, c in enumerate(coins))))
    return f, checks, refills


def coin_place(station, radius, angle):
    a = f32(f32(angle) * f32(0.017453292))
    if station in (1, 3):
        x = f32(f32(f32(radius) * f32(math.sin(a))) + f32(285.26))
        turn = -a
    else:
        x = f32(f32(f32(radius) * f32(math.sin(-a))) - f32(285.26))
        turn = a
    y = f32(f32(f32(radius) * f32(math.cos(a))) + f32(-240.15))
    return x, y, f32(math.sin(f32(turn * 0.5))), f32(math.cos(f32(turn * 0.5)))


# ---- the waves ----

def waves(seated, pending, age_max, frames, leave=None, end=None):
    """Per frame: centre pulses, then each station's spawner, its warning
    (each state one frame: no layout), the fades in the draw, and enemies
    taken off at the given age. leave/end: (station, frame) the station's
    player leaves or its game ends, before that frame."""
    step = f32(1.0 / 30.0)
    timer = f32(1.0)
    danger = [0] * 4
    live = [0] * 4
    seatedset = set(seated)
    gone = set()
    st = {s: dict(state=0, mes=0, mdone=1, loops=0, fade=0, fdone=0, ft=0.0) for s in seated}
    enemies = []   # (station, age)
    rows = []
    for f in range(frames):
        if leave and f == leave[1]:
            seatedset.discard(leave[0])
            gone.add(leave[0])
        if end and f == end[1]:
            gone.add(end[0])
        # centre
        timer = f32(timer + step)
        spawn_pulse = danger_pulse = 0
        taking = [s for s in seated if s not in gone]
        if pending > 0 and timer >= 1.0:
            any_live = any(live[s] > 0 for s in taking)
            if any_live:
                pending -= 1
                timer = 0.0
                spawn_pulse = 1
            elif all(danger[s] == 0 for s in taking):
                danger_pulse = 1
                for s in seated:
                    danger[s] = 1
            elif all(danger[s] == 2 for s in taking):
                pending -= 1
                timer = 0.0
                spawn_pulse = 1
                for s in seated:
                    danger[s] = 0
        created = []
        # spawners (line 11)
        for s in seated:
            u = st[s]
            if s in gone:
                if u['fdone'] and u['fade'] == 2:
                    u.update(fade=3, ft=0.0, fdone=0)
                continue
            if u['state'] == 0:
                if danger_pulse:
                    u['state'] = 1
                elif spawn_pulse:
                    u['state'] = 3
            elif u['state'] == 1:
                if u['mdone']:
                    u.update(mdone=0, mes=1, loops=0)
                if u['fade'] == 0:
                    u.update(fade=1, ft=0.0, fdone=0)
                u['state'] = 2
            elif u['state'] == 2:
                if u['mdone'] and u['fdone']:
                    danger[s] = 2
                    if u['fade'] == 2:
                        u.update(fade=3, ft=0.0, fdone=0)
                    u['state'] = 0
            elif u['state'] == 3:
                live[s] += 1
                enemies.append([s, 0])
                created.append(s)
                u['state'] = 0
        # warnings (line 15), each state one frame without a layout
        for s in seated:
            u = st[s]
            m = u['mes']
            if m == 1:
                u['mes'] = 2
            elif m == 2:
                u['mes'] = 3
            elif m == 3:
                u['mes'] = 4
            elif m == 4:
                u['loops'] += 1
                if u['loops'] >= 4:
                    u['mes'] = 5
            elif m == 5:
                u.update(mes=0, mdone=1)
        # the draw: fades
        for s in seated:
            u = st[s]
            if u['fade'] in (1, 3):
                u['ft'] = f32(u['ft'] + 1.0)
                if u['ft'] >= 20.0:
                    u.update(ft=20.0, fdone=1, fade=2 if u['fade'] == 1 else 0)
        # enemies of the age are taken off after the frame
        for e in enemies:
            e[1] += 1
        for e in [e for e in enemies if e[1] >= age_max]:
            enemies.remove(e)
            live[e[0]] -= 1
            if live[e[0]] == 0:
                danger[e[0]] = 0
        rows.append((danger_pulse, spawn_pulse, created))
    return rows


WAVE_CASES = [
    # seated, pending, age, frames, leave, end
    ([0], 3, 45, 200, None, None),
    ([0, 1], 4, 45, 220, None, None),
    ([0, 1, 2, 3], 5, 45, 240, None, None),
    ([0, 1, 3], 4, 45, 220, (1, 10), None),
    ([0, 2], 3, 45, 200, None, (2, 12)),
    ([1, 3], 6, 20, 260, None, None),
]


def fmt(v):
    return repr(float(v)) + 'f'


def main():
    rnd = random.Random(90)
    print('// Generated by jump_enemy_golden.py; do not edit.')
    seeds = [1, 90, 4357, 20261220, 0xDEADBEEF]
    print('const KindDraws kKindDraws[] = {')
    for s in seeds:
        print('    {%du, {%s}},' % (s, ', '.join(str(k) for k in kind_draws(s, 80))))
    print('};')

    print('const Flight kFlights[] = {')
    starts = [(0, 0), (-408, 150), (-300.5, -90.25), (412.75, 3.5), (0.001, -0.002), (-999.0, 999.0)]
    for _ in range(4):
        sc = 10 ** rnd.uniform(-3, 3)
        starts.append((rnd.uniform(-1, 1) * sc, rnd.uniform(-1, 1) * sc))
    for station in (0, 1):
        for gauge in (0, 1):
            tx = 408.0 if station == 1 else -408.0
            ty = 120.0 if gauge else 150.0
            for (sx, sy) in starts:
                if not gauge:
                    # the medal popup starts at a whole scene point
                    sx, sy = math.trunc(sx), math.trunc(sy)
                for dt in (1.0, 1.5):
                    path = flight(f32(sx), f32(sy), tx, ty, dt)
                    pts = ', '.join('{%s, %s}' % (fmt(x), fmt(y)) for x, y in path)
                    print('    {%d, %d, %s, %s, %s, %d, {%s}},' % (station, gauge, fmt(f32(sx)), fmt(f32(sy)), fmt(dt),
                                                              len(path), pts))
    print('};')

    print('const Popup kPopups[] = {')
    pts = [(0, 0), (-444, 250), (-285, -223), (285, -223), (-1, 177), (444, -73)]
    for _ in range(24):
        pts.append((rnd.randint(-600, 600), rnd.randint(-400, 400)))
    for station in range(4):
        for (x, y) in pts:
            sx, sy = popup(station, x, y)
            print('    {%d, %d, %d, %d, %d},' % (station, x, y, sx, sy))
    print('};')

    print('const Veil kVeils[] = {')
    for dt in (1.0, 1.5, 0.3, 7.0, 25.0):
        for out in (0, 1):
            a = veil(f32(dt), out)
            print('    {%s, %d, {%s}},' % (fmt(dt), out, ', '.join(str(v) for v in a)))
    print('};')

    print('const CoinRing kCoinRings[] = {')
    for b, dt, stop, frames in ((12.5, 1.0, None, 1000), (0.0, 1.0, None, 400), (359.99, 1.0, (100, 160), 450),
                                (123.456, 1.5, None, 700), (0.001, 1.0, None, 400), (47.3, 0.5, None, 400)):
        f, checks, refills = coin_ring(b, dt, frames, *(stop or (None, None)))
        print('    {%s, %s, %d, %d, %d, %s, %d,' % (fmt(f32(b)), fmt(dt), frames, stop[0] if stop else -1, stop[1] if stop else -1,
                                              fmt(f), len(checks)))
        print('     {%s},' % ', '.join('{%d, {%s}, %du}' % (fr, ', '.join(fmt(a) for a in ang), mask)
                                      for fr, ang, mask in checks))
        print('     %d, {%s}},' % (len(refills), ', '.join('{%d, %d, %d}' % r for r in refills)))
    print('};')
    print('const CoinPlace kCoinPlaces[] = {')
    for station in range(4):
        for a in (0.0, 12.5, 90.0, 180.0, 330.27, 359.999, 60.0, 0.001):
            x, y, qz, qw = coin_place(station, 227.7939, a)
            print('    {%d, %s, %s, %s, %s, %s},' % (station, fmt(f32(a)), fmt(x), fmt(y), fmt(qz), fmt(qw)))
    print('};')

    print('const WaveCase kWaveCases[] = {')
    for seated, pending, age, frames, leave, end in WAVE_CASES:
        rows = waves(seated, pending, age, frames, leave, end)
        dpf = [f for f, r in enumerate(rows) if r[0]]
        spf = [f for f, r in enumerate(rows) if r[1]]
        made = [(f, s) for f, r in enumerate(rows) for s in r[2]]
        mask = sum(1 << s for s in seated)
        print('    {%d, %d, %d, %d, %d, %d, %d, %d,' % (mask, pending, age, frames, leave[0] if leave else -1,
                                                    leave[1] if leave else -1, end[0] if end else -1,
                                                    end[1] if end else -1))
        print('     %d, {%s},' % (len(dpf), ', '.join(map(str, dpf))))
        print('     %d, {%s},' % (len(spf), ', '.join(map(str, spf))))
        print('     %d, {%s}},' % (len(made), ', '.join('{%d, %d}' % m for m in made)))
    print('};')


if __name__ == '__main__':
    main()
