#!/usr/bin/env python3
# The order the zone query's shell sort leaves n candidates of equal
# priority in (gap n/2 halved; an element passes every one of equal or lower
# priority), written from the sort's rule: python3 golden_zone_sort.py
def order(n):
    items = list(range(n))   # array order a, b, c, ...
    prio = [0] * n
    gap = n // 2
    while gap > 0:
        for i in range(gap, n):
            x = items[i]
            j = i
            # moves forward until the one gap before has a higher priority
            while j >= gap and not (prio[x] < prio[items[j - gap]]):
                items[j] = items[j - gap]
                j -= gap
            items[j] = x
        gap //= 2
    return items
for n in range(1, 9):
    print(n, ''.join('abcdefgh'[i] for i in order(n)))
