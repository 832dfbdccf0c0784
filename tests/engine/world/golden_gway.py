#!/usr/bin/env python3
# An independent writer of the way-point graph file, from its tables:
# "WAY\0", version 9, the root NodeGraph record (nodes, totals, sub-graph
# slots with presence bytes, the present sub-graphs' sums), the quadtree's
# levels, box maximum then minimum, and each tree node's entries (node
# index, key: low half = the root's present sub-graph count means the root,
# else the high half is a sub-graph slot).
#   python3 golden_gway.py > WayPointGolden.inc
# Two files: a clean one that saves back to the same bytes, and one whose
# entries name nodes that do not exist (kept out), with what each tree node
# must hold after loading.
import struct


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)


def node(i, pos, cost, attrs, links, type_, shape=()):
    return {'id': i, 'pos': pos, 'cost': cost, 'attrs': attrs, 'links': links, 'type': type_, 'shape': shape}


def link(index, size, height, sub, attrs):
    return {'index': index, 'size': size, 'height': height, 'sub': sub, 'attrs': attrs}


def graph(nodes, slots):
    return {'nodes': nodes, 'slots': slots}


def write_graph(g):
    out = bytearray(u32(len(g['nodes'])))
    for n in g['nodes']:
        out += u32(n['id']) + b''.join(f32(c) for c in n['pos']) + f32(n['cost'])
        out += u32(len(n['attrs'])) + b''.join(u32(a) for a in n['attrs'])
        out += u32(len(n['links']))
        for l in n['links']:
            out += u16(l['index']) + f32(l['size']) + f32(l['height']) + u16(l['sub'])
            out += u8(len(l['attrs'])) + b''.join(u32(a) for a in l['attrs'])
        out += u8(n['type']) + b''.join(f32(v) for v in n['shape'])
    links = sum(len(n['links']) for n in g['nodes'])
    attrs = sum(len(n['attrs']) for n in g['nodes'])
    link_words = sum(max(len(l['attrs']), 1) for n in g['nodes'] for l in n['links'])
    out += u32(links) + u32(attrs) + u32(link_words) + u32(len(g['slots']))
    present = [s for s in g['slots'] if s is not None]
    for s in g['slots']:
        out += u8(0 if s is None else 1)
        if s is not None:
            out += write_graph(s)
    out += u32(len(present)) + u32(sum(len(s['nodes']) for s in present))
    out += u32(sum(sum(len(n['links']) for n in s['nodes']) for s in present))
    out += u32(sum(sum(len(n['attrs']) for n in s['nodes']) for s in present))
    out += u32(sum(sum(max(len(l['attrs']), 1) for n in s['nodes'] for l in n['links']) for s in present))
    return bytes(out)


def write(root, levels, box_min, box_max, entries):
    out = bytearray(u32(0x00594157) + u32(9))
    out += write_graph(root)
    out += u8(levels) + b''.join(f32(v) for v in box_max) + b''.join(f32(v) for v in box_min)
    count = sum(4 ** k for k in range(levels))
    for t in range(count):
        es = entries.get(t, [])
        out += u32(len(es)) + b''.join(u32(i) + u32(k) for i, k in es)
    return bytes(out)


sub0 = graph([node(0, (5.0, 0.0, 5.0), 1.0, [], [link(1, 0.5, 2.0, 0, [9])], 0),
              node(1, (6.0, 0.0, 5.0), 1.0, [3], [], 0)], [])
root = graph([
    node(0, (0.0, 0.0, 0.0), 1.0, [1, 2], [link(1, 1.0, 2.0, 0, [7]), link(2, 1.5, 2.5, 3, [1, 2])], 0),
    node(1, (1.0, 0.0, 0.0), 2.0, [], [link(0, 1.0, 2.0, 0, [0])], 1, (1.0, 0.5, 0.0, 0.75)),
    node(2, (1.0, 0.0, 1.0), 0.5, [5], [link(3, 2.0, 1.0, 0, [4])], 2,
         tuple(float(x) for x in (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1)) + (0.5, 0.25, 0.125, 0.0)),
    node(3, (0.0, 0.0, 1.0), 3.0, [], [], 3),
], [sub0, None])
box_min, box_max = (-10.0, -1.0, -10.0), (10.0, 1.0, 10.0)
# One present sub-graph: low half 1 is the root; low 0 with high 0 is slot 0.
clean_entries = {0: [(0, 1), (3, 1)], 1: [(1, 0)], 4: [(2, 1)]}
bad_entries = {0: [(0, 1), (4, 1), (1, 0), (2, 0), (0, 0x10000), (0, 0x50000)], 2: [(3, 1), (9, 1)]}
# What the bad file's tree nodes hold: (graph: -1 root or slot, node index, stored key).
bad_expect = {0: [(-1, 0, 1), (0, 1, 0)], 2: [(-1, 3, 1)]}


def c_bytes(b):
    return ', '.join('0x%02x' % x for x in b)


if __name__ == '__main__':
    print('// Written by golden_gway.py; do not edit.')
    print('static const uint8_t kGwayClean[] = {%s};' % c_bytes(write(root, 2, box_min, box_max, clean_entries)))
    print('static const uint8_t kGwayBad[] = {%s};' % c_bytes(write(root, 2, box_min, box_max, bad_entries)))
    rows = []
    for t in range(5):
        for g, i, k in bad_expect.get(t, []):
            rows.append('{%d, %d, %d, %du}' % (t, g, i, k))
    print('static const GoldenTreeEntry kGwayBadEntries[] = {%s};' % ', '.join(rows))
