#!/usr/bin/env python3
"""Golden table for the shadow system's frame step and fade machine.

Five shadows compete for three map sets in one view over 40 frames. Each
frame gives every shadow a priority (its bias, the rating's only term here)
or marks it not visible; queries are off, so the occlusion history is all
ones. The script hands out the sets and runs the fades as the shadow
system's description says, in single precision, and prints the C table.
"""
import random
import struct

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]

SHADOWS, SETS, FRAMES, SLOTS = 5, 3, 40, 16
THRESHOLD = f32(0.1)
STEP = f32(f32(0.1) * f32(1.0))

rng = random.Random(100)
# Priorities around the threshold: a base per shadow that drifts, and a
# few frames in which a shadow is not visible (None).
base = [0.9, 0.7, 0.5, 0.45, 0.3]
table = []
for f in range(FRAMES):
    row = []
    for s in range(SHADOWS):
        if rng.random() < 0.12:
            row.append(None)
        else:
            p = base[s] + rng.choice([-0.25, -0.15, -0.05, 0.0, 0.05, 0.15, 0.25]) * (1 if f > 5 else 0)
            row.append(f32(max(round(p, 2), 0.0)))
    if f in (12, 13, 14):        # the leader drops out, others move up
        row[0] = None
    if f in range(20, 26):       # a late riser
        row[4] = f32(0.95)
    table.append(row)

class St:
    def __init__(self):
        self.prio = 0.0; self.att = 1.0; self.fade = 1.0; self.state = 0
        self.vis = 0; self.occ = 0; self.assigned = False; self.release = False

states = [St() for _ in range(SHADOWS)]
empty = (0.0, -1, -1)
cur_table = [list([empty] * SLOTS), list([empty] * SLOTS)]
index = 0
out = []
for f in range(FRAMES):
    index ^= 1
    cur = [empty] * SLOTS
    prev = cur_table[index ^ 1]
    # rating (queries off: occlusion history all ones)
    for s in range(SHADOWS):
        st = states[s]
        st.occ = 0xFFFFFFFF
        p = table[f][s]
        if p is None:
            st.prio = 0.0; st.att = 0.0; visible = 0
        else:
            st.att = 1.0; st.prio = p; visible = 1
        st.vis = ((st.vis << 1) | visible) & 0xFFFFFFFF
        if st.prio > 0:
            carry = (st.prio, s, -1)
            for k in range(SETS):
                if cur[k][1] < 0 or cur[k][0] < carry[0]:
                    cur[k], carry = carry, cur[k]
                if carry[1] < 0:
                    break
    holder = [None] * SLOTS
    for k in range(SLOTS):
        r = prev[k][2]
        if 0 <= r < SETS and holder[r] is None:
            holder[r] = prev[k]
    used = [False] * SLOTS
    for i in range(SETS):
        if cur[i][1] < 0:
            continue
        for k in range(SLOTS):
            if prev[k][1] != cur[i][1]:
                continue
            r = prev[k][2]
            if 0 <= r < SETS and not used[r]:
                cur[i] = (cur[i][0], cur[i][1], r); used[r] = True
                states[cur[i][1]].assigned = True
            break
    def hprio(k):
        return states[holder[k][1]].prio if holder[k][1] >= 0 else 0.0
    for i in range(SETS):
        if cur[i][1] < 0 or cur[i][2] >= 0:
            continue
        pick = -1
        for k in range(SETS):
            if not used[k] and holder[k] is None:
                pick = k; break
        if pick < 0:
            for k in range(SETS):
                if not used[k] and (pick < 0 or hprio(k) < hprio(pick)):
                    pick = k
        node = cur[i][1]
        st = states[node]
        if pick < 0:
            cur[i] = empty; continue
        h = holder[pick][1] if holder[pick] is not None else -1
        if h < 0:
            cur[i] = (cur[i][0], node, pick); used[pick] = True; st.assigned = True
        elif f32(st.prio - states[h].prio) < THRESHOLD:
            cur[i] = (0.0, h, pick); used[pick] = True
        elif f32(states[h].att * states[h].fade) <= 0:
            hs = states[h]; hs.fade = 0.0; hs.state = 0; hs.assigned = False
            cur[i] = (cur[i][0], node, pick); used[pick] = True; st.assigned = True
        else:
            states[h].release = True
            cur[i] = (0.0, h, pick); used[pick] = True
    # fades
    for st in states:
        visible = (st.vis & 1) and (st.occ & 0x1F)
        newly = (st.vis & 3) == 1
        def fin(stay):
            st.fade = f32(st.fade + STEP)
            if st.fade >= 1.0: st.state, st.fade = 1, 1.0
            else: st.state = stay
        def fout():
            st.fade = f32(st.fade - STEP)
            if st.fade <= 0.0: st.state, st.fade = 0, 0.0
            else: st.state = 3
        if st.state == 0:
            if st.assigned:
                if newly: st.state, st.fade = 1, 1.0
                else: fin(2)
        elif st.state in (1, 2):
            if not visible: st.state, st.fade = 0, 0.0
            elif st.release: fout()
            elif st.state == 2: fin(2)
        elif st.state == 3:
            if not visible: st.state, st.fade = 0, 0.0
            elif st.assigned: fin(3)
            else: fout()
        st.assigned = False; st.release = False
    cur_table[index] = cur
    # What each managed shadow takes before the view is drawn: the set of
    # the first of this frame's slots that holds it (none without a set),
    # the fade times the distance attenuation, and the visibility.
    taken = []
    for sh in range(SHADOWS):
        st = states[sh]
        slot = next((c for c in cur[:SETS] if c[1] == sh), None)
        if slot is None or not (0 <= slot[2] < SETS):
            taken.append((-1, 0.0, 0))
        else:
            vis = 1 if (st.vis & 1) and (st.occ & 0x1F) else 0
            taken.append((slot[2], f32(st.fade * st.att), vis))
    out.append((list(cur[:SETS]), [(st.state, st.fade) for st in states], taken))

def cf(x):
    return repr(float(x)) + 'f' if x not in (0.0, 1.0) else ('1.0f' if x == 1.0 else '0.0f')

print('// Written by shadow_slots_golden.py; do not edit.')
print('constexpr int kGoldenFrames = %d, kGoldenShadows = %d, kGoldenSets = %d;' % (FRAMES, SHADOWS, SETS))
print('// Per frame and shadow: the priority, or -1 when not visible.')
print('constexpr float kGoldenPriority[kGoldenFrames][kGoldenShadows] = {')
for row in table:
    print('    {' + ', '.join('-1.0f' if p is None else cf(p) for p in row) + '},')
print('};')
print('struct GoldenSlot { int node; int resource; };')
print('struct GoldenFade { unsigned state; float fade; };')
print('constexpr GoldenSlot kGoldenSlots[kGoldenFrames][kGoldenSets] = {')
for slots, _, _ in out:
    print('    {' + ', '.join('{%d, %d}' % (s[1], s[2]) for s in slots) + '},')
print('};')
print('constexpr GoldenFade kGoldenFades[kGoldenFrames][kGoldenShadows] = {')
for _, fades, _ in out:
    print('    {' + ', '.join('{%du, %s}' % (s, cf(v)) for s, v in fades) + '},')
print('};')
print('// Per frame and shadow: the set taken (-1 none), its attenuation and visibility.')
print('struct GoldenTaken { int set; float attenuation; bool visible; };')
print('constexpr GoldenTaken kGoldenTaken[kGoldenFrames][kGoldenShadows] = {')
for _, _, taken in out:
    print('    {' + ', '.join('{%d, %s, %s}' % (k, cf(a), 'true' if v else 'false') for k, a, v in taken) + '},')
print('};')
