#!/usr/bin/env python3
"""Golden round settings of the reel game's result hand-over, written from
its tables: a result record (kind, egg values, award index, block value,
JP kind flag, loss symbol, presentation pattern, row and notice column) on
a fresh game of either form gives the symbol kind, the egg and block
outcomes with their awards, the JP side, the presentation kinds and the
notice kind. Fields outside their tables are drawn too. A loss symbol of 0
(a drawn symbol) is left out: the draw is the game generator's.

    python3 reel_result_golden.py > reel_result_golden.inc
"""
import random

MULT = [0, 1, 2, 3, 5, 8, 10]
AWARD = [5, 10, 15, 20, 30, 40, 50, 70, 100]
COINS = [5, 10, 15, 20, 25, 30, 35, 40, 45, 50]
SYMBOL = {0: 11, 1: 11, 2: 11, 3: 11, 4: 10, 5: 2, 6: 4, 7: 6, 8: 8, 9: 1, 10: 3, 11: 5, 12: 9, 13: 12, 14: 7}
LOSS = [2, 4, 6, 8, 1, 3, 5, 9, 12, 7]
ANIM = {7: 19, 8: 20, 9: 24, 10: 21, 11: 22}

def pattern_row(u):
    if u <= 3:
        reach = 3; hit = 9; revive = 14 if u == 3 else 15; redraw = 12 if u == 2 else 13
    elif u <= 7:
        reach, hit, revive, redraw = 3, 7, 15, (12 if u >= 6 else 13)
    elif u <= 13:
        reach, hit, revive, redraw = 3, 6, 15, (12 if u >= 11 else 13)
    elif u <= 16:
        reach = 1; hit = 9; revive = 14 if u == 16 else 15; redraw = 12 if u == 15 else 13
    elif u <= 20:
        reach, hit, revive, redraw = 1, 7, 15, (12 if u >= 19 else 13)
    elif u <= 26:
        reach, hit, revive, redraw = 1, 6, 15, (12 if u >= 24 else 13)
    else:
        reach = 2; hit = 9; revive = 14 if u == 29 else 15; redraw = 12 if u == 28 else 13
    return reach, hit, revive, redraw

RESPIN = {8: 0, 11: 0, 21: 0, 24: 0, 9: 1, 12: 1, 22: 1, 25: 1, 10: 2, 13: 2, 23: 2, 26: 2}

NOTICE = {23: [13, 12, 0, 0], 24: [14, 13, 12, 0], 25: [14, 13, 0, 0], 26: [15, 14, 13, 12], 27: [15, 14, 13, 0],
          28: [17, 16, 0, 0], 29: [18, 17, 16, 0], 30: [18, 17, 0, 0], 31: [20, 19, 0, 0], 32: [21, 20, 19, 0],
          33: [21, 20, 0, 0], 34: [22, 21, 20, 19], 35: [22, 21, 20, 0], 36: [22, 21, 0, 0]}


def settings(kind, eggs, index, block, jp, loss, pattern, row, col, fever):
    # A fresh game's members.
    o = dict(symbol=0, eggWin=0, eggKind=-1, bonus=[0, 0, 0], anim=0, sub=-1, qWin=0, qKind=-1, coins=0, jpSide=0,
             extra=0, reachOn=0, hitOn=0, reviveOn=0, redrawOn=0, reach=0, hit=0, revive=0, redraw=0, respin=0,
             notice=0)
    if 0 <= kind <= 14:
        o['symbol'] = SYMBOL[kind]
    elif kind == 15:
        if 1 <= loss <= 10:
            o['symbol'] = LOSS[loss - 1]
    if 0 <= kind <= 2:
        n = kind + 1
        v = [x if 0 <= x <= 12 else 0 for x in eggs]
        o['eggWin'] = 1
        specials = [i for i in range(n) if v[i] >= 7]
        if not specials:
            o['eggKind'] = kind
            o['bonus'] = [MULT[v[i]] if i < n else 0 for i in range(3)]
        elif fever:
            o['eggKind'] = kind
            o['bonus'] = [0, 0, 0]
        else:
            first = specials[0]
            o['eggKind'] = kind + 3 if v[first] == 12 else kind + 6
            awards = [MULT[v[i]] for i in range(n) if v[i] < 7] + [10 for i in range(first + 1, n) if v[i] >= 7]
            awards = (awards + [0, 0, 0])[:2] + [0]
            o['bonus'] = awards
            if o['eggKind'] >= 6 and v[first] in ANIM:
                o['anim'] = ANIM[v[first]]
    if kind == 3:
        o['eggWin'] = 1
        o['eggKind'] = 9
        if 0 <= index < 9:
            o['bonus'] = [AWARD[index], 0, 0]
            o['sub'] = 0
        elif fever:
            o['bonus'] = [5, 0, 0]
            o['sub'] = 0
        else:
            o['sub'] = 1
    if kind == 4:
        o['qWin'] = 1
        if 0 <= block <= 9:
            o['coins'], o['qKind'] = COINS[block], 0
        elif block == 10:
            o['qKind'] = 2
        elif block == 11:
            o['qKind'] = 3
        elif block == 12:
            o['qKind'] = 1
        elif block == 13 and fever:
            o['qKind'] = 4
        else:
            o['coins'], o['qKind'] = 5, 0
    if kind == 14:
        o['jpSide'] = 1 if jp != 0 else 0
    u = pattern
    if u >= 30 and kind == 15:
        u = 1
    if o['symbol'] == 12 and (8 <= u <= 13 or 21 <= u <= 26):
        u = 1
    if u >= 30:
        # 30-32 are the chance kinds 1-3, but not beside an egg win.
        if not o['eggWin'] and u <= 32:
            o['extra'] = u - 29
        u = 1
    if u <= 0:
        on = 0 if kind == 15 else 1
        o.update(reachOn=on, hitOn=on, reach=3, hit=9, redraw=13, revive=15, redrawOn=0, reviveOn=0)
    else:
        reach, hit, revive, redraw = pattern_row(u)
        o.update(reach=reach, hit=hit, revive=revive, redraw=redraw, reachOn=1)
        if hit == 6:
            o['respin'] = RESPIN[u]
        if kind == 15:
            o.update(hitOn=0, redrawOn=0, reviveOn=0)
        else:
            o.update(hitOn=int(revive != 14), reviveOn=int(revive == 14), redrawOn=int(redraw == 12))
    r = row if 0 <= row <= 36 else 0
    c = col if 0 <= col <= 3 else 0
    o['notice'] = (r if c == 0 else 0) if r <= 22 else NOTICE[r][c]
    return o


def main():
    rnd = random.Random(54)
    print('// Written by reel_result_golden.py; do not edit.')
    print('// {kind, a, b, c, index, block, jp, loss, pattern, row, column, fever},')
    print('// {symbol, eggWin, eggKind, bonus x3, anim, sub, qWin, qKind, coins, jpSide, reachOn, hitOn, reviveOn,')
    print('//  redrawOn, reach, hit, revive, redraw, respin, notice, extra}')
    for i in range(400):
        kind = rnd.choice(list(range(16)) + [16, -1, 99])
        wide = lambda lo, hi: rnd.randint(lo, hi) if rnd.random() < 0.85 else rnd.choice([-1, -7, hi + 1, 1000])
        eggs = [wide(0, 12) for _ in range(3)]
        index = wide(0, 9)
        block = wide(0, 13)
        jp = rnd.choice([0, 0, 1, 5])
        loss = rnd.randint(1, 12)
        pattern = wide(0, 32)
        row = wide(0, 36)
        col = rnd.randint(0, 3) if rnd.random() < 0.9 else rnd.choice([4, 200])
        fever = rnd.randint(0, 1)
        o = settings(kind, eggs, index, block, jp, loss, pattern, row, col, fever)
        ins = [kind] + eggs + [index, block, jp, loss, pattern, row, col, fever]
        outs = [o['symbol'], o['eggWin'], o['eggKind']] + o['bonus'] + [o['anim'], o['sub'], o['qWin'], o['qKind'],
                o['coins'], o['jpSide'], o['reachOn'], o['hitOn'], o['reviveOn'], o['redrawOn'], o['reach'],
                o['hit'], o['revive'], o['redraw'], o['respin'], o['notice'], o['extra']]
        print('{{%s}, {%s}},' % (', '.join(map(str, ins)), ', '.join(map(str, outs))))


main()
