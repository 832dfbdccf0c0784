#!/usr/bin/env python3
"""Cycle states of a cloud node, written from the node's rules alone.

One effect step per frame with an effect time of 1 per frame. Per frame:
the step (wait, start, running, last cycle, end), then the phase advance.
Prints a C++ table: per case, per frame, the shown instance count, the
phase after the frame, the cycles still to start and whether the node ended.
"""
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def trunc(x):
    return float(int(x))


class Node:
    def __init__(self, count, repeat, length, wait):
        self.count = count
        self.repeat = repeat
        self.rate = f32(2.0 / length) if length else 1.0
        self.start_wait = wait
        self.state = 0
        self.wait = 0
        self.active = count
        self.finishing = False
        self.running = True
        self.ended = False
        self.reset_repeat()

    def reset_repeat(self):
        self.phase = -1.0
        if self.repeat:
            self.remain = self.repeat - 1
            self.endless = 0
        else:
            self.remain = 0
            self.endless = 1

    def finish(self):
        # Mode flags without the repeat bit: the last cycle.
        self.finishing = True
        self.running = True
        self.state = 5
        if self.endless == 1:
            self.endless, self.repeat, self.remain = 0, 2, 1

    def step(self):
        if self.state == 0:
            self.wait = self.start_wait
            self.state = 1
        if self.state == 1:
            if self.wait:
                self.wait -= 1
                return self.end_test()
            self.state = 2
        if self.state == 2:
            self.reset_repeat()
            self.state = 3
        if self.state in (3, 5):
            if self.endless == 1 or self.remain or self.phase < 1.0:
                self.active = self.count if self.running else 0
            else:
                self.active = 0
                self.finish()
        return self.end_test()

    def end_test(self):
        if self.active == 0 and self.finishing and self.running:
            self.ended = True
            return False
        return True

    def after(self):
        if self.state not in (3, 5):
            return
        x = f32(f32(1.0 * self.rate) + self.phase)
        if self.endless == 1:
            self.phase = f32(x - trunc(x))
            return
        self.phase = x
        k = trunc(x)
        if self.remain and k > 0:
            self.phase = f32(x - k)
            self.remain = 0 if self.remain < int(k) else self.remain - int(k)


CASES = [
    # name, instances, repeat, cycle length, start wait, finish at frame, frames
    ("once", 6, 1, 8, 0, 0, 12),
    ("three", 6, 3, 4, 2, 0, 16),
    ("endless", 5, 0, 4, 0, 6, 20),
    ("unit_rate", 4, 2, 0, 0, 0, 6),
]

print("// Written by particle_node_golden.py; do not edit.")
print("struct NodeGoldenFrame { uint16_t active; float phase; uint16_t remain; bool ended; };")
print("struct NodeGoldenCase { const char* name; uint16_t instances, repeat, length, wait, finishAt; uint32_t frames;")
print("                        NodeGoldenFrame frame[24]; };")
print("const NodeGoldenCase kNodeGolden[] = {")
for name, count, repeat, length, wait, finish_at, frames in CASES:
    n = Node(count, repeat, length, wait)
    rows = []
    for f in range(1, frames + 1):
        if n.ended:
            break
        if finish_at and f == finish_at:
            n.finish()
        n.step()
        if not n.ended:
            n.after()
        rows.append("{%d, %sf, %d, %s}" % (n.active, repr(n.phase), n.remain, "true" if n.ended else "false"))
    print('    {"%s", %d, %d, %d, %d, %d, %d, {%s}},' % (name, count, repeat, length, wait, finish_at, len(rows),
                                                   ", ".join(rows)))
print("};")
