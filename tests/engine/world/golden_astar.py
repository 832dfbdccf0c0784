#!/usr/bin/env python3
# An independent A* written from the search's rules, in single precision:
# the open list kept in descending key order, a new candidate inserted before
# the first entry whose key is not greater (so equal keys go oldest first),
# the last entry expanded; key = trunc((g + h) x 100); a candidate whose h is
# above the security cost ends the search (48, then 16 a step later); a
# destination is skipped when closed, disabled, or filtered; an open one is
# re-parented when its g + h is greater than the new g + h.
#   python3 golden_astar.py > AStarGolden.inc
# Filters of the test: the node filter rejects destinations whose id % 7 is
# 3; the link filter rejects link index 2 of nodes whose id % 5 is 0; the
# cost callback adds 0.5 to the cost of reaching an odd node.
import random
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def key_of(g, h):
    k = f32(f32(g + h) * f32(100.0))
    if k != k or k >= 4294967295.0:
        return 0xFFFFFFFF
    if k <= 0:
        return 0
    return int(k)


def astar(n, links, h, start, goal, security, filters):
    out = {i: [] for i in range(n)}
    for li, (a, b, cost, enabled) in enumerate(links):
        out[a].append((b, cost, enabled, li))
    rec = {}
    state = [0] * n
    openl = []

    def insert(i):
        k = rec[i]['key']
        lo, hi = 0, len(openl)
        while lo < hi:
            mid = (lo + hi) // 2
            if rec[openl[mid]]['key'] > k:
                lo = mid + 1
            else:
                hi = mid
        openl.insert(lo, i)

    rec[start] = {'parent': None, 'link': -1, 'g': 0.0, 'h': h[start], 'key': key_of(0.0, h[start])}
    state[start] = 1
    insert(start)
    steps = 0
    while True:
        steps += 1
        if not openl:
            return 16, steps, [], 0.0
        c = openl[-1]
        if c == goal:
            path = []
            i = c
            while i is not None:
                path.append(i)
                i = rec[i]['parent']
            return 2, steps, path, rec[c]['g']
        if rec[c]['h'] > security:
            openl = []
            continue
        openl.pop()
        state[c] = 2
        for index, (d, cost, enabled, li) in enumerate(out[c]):
            if state[d] & 2 or not enabled:
                continue
            if filters and (d % 7 == 3 or (c % 5 == 0 and index == 2)):
                continue
            hd = h[d]
            g = f32(cost + rec[c]['g'])
            if filters and d % 2 == 1:
                g = f32(g + f32(0.5))
            if state[d] & 1:
                r = rec[d]
                if f32(r['g'] + r['h']) > f32(g + hd):
                    r.update(parent=c, link=li, g=g, h=hd, key=key_of(g, hd))
                continue
            rec[d] = {'parent': c, 'link': li, 'g': g, 'h': hd, 'key': key_of(g, hd)}
            state[d] = 1
            insert(d)


def case(rng, n, scale, filters, security):
    pos = [(rng.uniform(0, 10), rng.uniform(0, 10)) for _ in range(n)]
    links = []
    for a in range(n):
        for _ in range(rng.randint(0, 4)):
            b = rng.randrange(n)
            if b == a:
                continue
            dx, dy = pos[a][0] - pos[b][0], pos[a][1] - pos[b][1]
            cost = f32((dx * dx + dy * dy) ** 0.5 * scale + rng.choice([0.0, 0.25, 1.0]) * scale)
            links.append((a, b, cost, rng.random() > 0.15))
    start, goal = rng.randrange(n), rng.randrange(n)
    # An admissible-ish heuristic: straight distance to the goal, scaled.
    h = [f32(((p[0] - pos[goal][0]) ** 2 + (p[1] - pos[goal][1]) ** 2) ** 0.5 * scale * rng.choice([0.5, 1.0]))
         for p in pos]
    res = astar(n, links, h, start, goal, f32(security), filters)
    return n, links, h, start, goal, f32(security), filters, res


def main():
    rng = random.Random(32141)
    cases = []
    for scale in (1e-3, 1e-1, 1.0, 10.0, 1e3):
        for filters in (False, True):
            for _ in range(4):
                cases.append(case(rng, rng.randint(2, 40), scale, filters, 200.0 * max(scale, 1.0)))
    # Small security costs: the 48 then 16 ending.
    for _ in range(4):
        cases.append(case(rng, rng.randint(5, 30), 10.0, False, 5.0))
    # Ties: unit costs, no heuristic differences.
    for _ in range(4):
        n = rng.randint(4, 20)
        links = [(a, b, f32(1.0), True) for a in range(n) for b in range(n) if a != b and rng.random() < 0.3]
        start, goal = 0, n - 1
        h = [f32(0.0)] * n
        cases.append((n, links, h, start, goal, f32(200.0), False,
                      astar(n, links, h, start, goal, f32(200.0), False)))
    # Start equal to goal.
    cases.append((3, [(0, 1, f32(1.0), True)], [f32(0.0)] * 3, 1, 1, f32(200.0), False,
                  astar(3, [(0, 1, f32(1.0), True)], [f32(0.0)] * 3, 1, 1, f32(200.0), False)))

    print('// Written by golden_astar.py; do not edit.')
    for k, (n, links, h, s, g, sec, filt, (result, steps, path, cost)) in enumerate(cases):
        print('static const GoldenLink kAStarLinks%d[] = {%s};' % (
            k, ', '.join('{%d, %d, %r, %d}' % (a, b, c, int(e)) for a, b, c, e in links) or '{0, 0, 0.0, 0}'))
        print('static const float kAStarH%d[] = {%s};' % (k, ', '.join('%rf' % x for x in h)))
        print('static const int kAStarPath%d[] = {%s};' % (k, ', '.join(str(p) for p in path) or '-1'))
    print('static const GoldenSearch kAStarCases[] = {')
    for k, (n, links, h, s, g, sec, filt, (result, steps, path, cost)) in enumerate(cases):
        print('    {%d, %d, kAStarLinks%d, kAStarH%d, %d, %d, %rf, %s, %d, %d, kAStarPath%d, %d, %rf},' % (
            n, len(links), k, k, s, g, sec, 'true' if filt else 'false', result, steps, k, len(path), cost))
    print('};')


main()
