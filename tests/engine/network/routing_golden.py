#!/usr/bin/env python3
"""Expected receivers of a session send, from the target-code table of the
message layer: which member slots get a protocol send and whether the local
player gets the message by loop-back. Writes routing_golden.inc."""

IN_USE = [0, 3, 5, 7, 9]
VOICE = [0, 3, 5]
MUTE = [7]
GROUP = {0: 0x01, 3: 0x03, 5: 0x02, 7: 0x80, 9: 0x02}


def route(self_index, target, mode, transport):
    """(mask of slots sent to, local delivery)"""
    if not transport:
        return 0, target in (0x400, 0x401)
    if 0 <= target < 0x400:
        if target > 15:            # no such slot or connection
            return 0, False
        if mode == 1 and target == self_index:
            return 0, True
        return 1 << target, False
    if target < 0:
        return 0, False
    if target == 0x400:
        return 0, True
    if mode == 0:
        return 0, False
    def slots(pred):
        return {i for i in range(16) if pred(i)}
    others = lambda i: i != self_index
    if target == 0x401:
        sel = slots(lambda i: True)
    elif target == 0x402:
        sel = slots(others)
    elif target == 0x403:
        sel = slots(lambda i: i in VOICE and others(i))
    elif target == 0x404:
        sel = slots(lambda i: i in MUTE and others(i))
    elif 0x405 <= target <= 0x40C:
        bit = 1 << (target - 0x405)
        sel = slots(lambda i: GROUP.get(i, 0) & bit)
    elif 0x40D <= target <= 0x414:
        bit = 1 << (target - 0x40D)
        sel = slots(lambda i: GROUP.get(i, 0) & bit and others(i))
    else:
        sel = set()
    mask = 0
    for i in sel:
        if i in IN_USE and i != self_index:
            mask |= 1 << i
    return mask, self_index in sel


def main():
    targets = list(range(-1, 18)) + list(range(0x400, 0x417)) + [0x7FFFFFFF]
    rows = []
    for self_index in (3, -1):
        for transport in (True, False):
            for mode in (0, 1):
                for t in targets:
                    mask, local = route(self_index, t, mode, transport)
                    rows.append("{%d, %d, %d, %d, 0x%04X, %d}," % (self_index, t, mode, int(transport), mask, int(local)))
    with open(__file__.replace("routing_golden.py", "routing_golden.inc"), "w") as f:
        f.write("// Written by routing_golden.py: self, target, mode, transport, sent slots, loop-back.\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
