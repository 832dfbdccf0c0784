#!/usr/bin/env python3
"""Expected request frames of the I/O board protocol, written from the
protocol's description: optional complaint line, the date line, "/S", the
device lines for device 1-5 (outer) and node 0-4 (inner) of every present
device, then "/E" CR LF ETX. Prints one C++ string literal per case."""

LETTERS = {1: 'H', 2: 'C', 3: 'O', 4: 'L', 5: 'M'}


def present(node, dev):
    if node == 0:
        return False
    if node >= 3 and dev in (4, 5):
        return False
    return True


CASES = {
    # After the board unit's start: every selector accepts.
    'started': {(n, 2): {'cmd': 'R'} for n in range(1, 5)},
    # The same after a malformed reply.
    'complaint': dict({(n, 2): {'cmd': 'R'} for n in range(1, 5)}, bad=True),
    # A payout of 10 at station 0, lamps, the tower pattern, three IN
    # counter pulses and the selector echo of 4 at station 1.
    'busy': {
        (1, 1): {'cmd': 'R', 'value': 10},
        (1, 2): {'cmd': 'R'},
        (2, 2): {'cmd': 'R', 'value': 4},
        (3, 2): {'cmd': 'R'},
        (4, 2): {'cmd': 'R'},
        (1, 3): {'cmd': 'R', 'lamps': (1, 0, 0)},
        (2, 3): {'cmd': 'R', 'lamps': (0, 2, 0)},
        (4, 3): {'cmd': 'R', 'lamps': (0, 0, 3)},
        (1, 4): {'value': 5},
        (1, 5): {'cmd': 'R', 'value': 3},
    },
    # Station 1's hopper asks to clear its error; station 2's selector asks
    # without an error, so its normal line goes out.
    'clear': {
        (2, 1): {'clear': True, 'error': 4},
        (1, 2): {'cmd': 'R'},
        (2, 2): {'cmd': 'R'},
        (3, 2): {'cmd': 'R', 'clear': True, 'error': 0},
        (4, 2): {'cmd': 'S'},
    },
}


def literal(s):
    return '"' + s.replace('\r', '\\r').replace('\n', '\\n"\n        "').replace('\x03', '\\x03') + '"'


for name, case in CASES.items():
    lines = []
    if case.get('bad'):
        lines.append(':Data form is BAD.')
    lines.append(':01/01/26 00:00:00')
    lines.append('/S')
    for dev in range(1, 6):
        for node in range(5):
            if not present(node, dev):
                continue
            d = case.get((node, dev), {})
            letter = LETTERS[dev]
            if d.get('clear') and d.get('error', 0) != 0:
                lines.append('%s:%d,C,0,0' % (letter, node))
                continue
            run = 'R' if d.get('cmd') == 'R' else 'S'
            if dev == 3:
                lamps = d.get('lamps', (0, 0, 0))
                lines.append('O:%d,%s,%d,%d,%d' % ((node, run) + tuple(lamps)))
            else:
                lines.append('%s:%d,%s,%d,0' % (letter, node, run, d.get('value', 0)))
    lines.append('/E')
    text = ''.join(l + '\r\n' for l in lines) + '\x03'
    print('// %s' % name)
    print('    ' + literal(text) + ',')
