#!/usr/bin/env python3
"""Golden line widths and glyph places of wrapped texts, from the message
analyzer's rules as written: characters and spaces measured with the
built-in bitmap font (nominal size 8, characters of advance 6, the space of
advance 4, no bearing), a size of 8 x 8, AutoWrap on, a positive
LetterSpace; colour tags, "TIME" tags and "WW" break points between them.

A wrap re-measures the line node (one entry of advance 0) and the drawn
nodes up to the candidate, each with its advance and the letter space; the
drawn nodes after the new line node are measured into it the same way, and
a moved glyph's x is the new line's width before it. Invisible nodes (colour
and timing nodes, break points) take no letter space: counted as well, as
the wording "every node" would have it, they would widen only the lines
that a wrap made, and every glyph typed after them on such a line would
stand one letter space further right than on a line that was not wrapped
(ALL_NODES below shows it).

Writes analyzer_wrap_golden.inc beside this script.
"""
import os
import random
import sys

ALL_NODES = '--all-nodes' in sys.argv   # the other reading, for comparison

ADVANCE = {' ': 4.0, '.': 6.0, '-': 6.0}


def advance(ch):
    return ADVANCE.get(ch, 6.0)


class Node:
    def __init__(self, kind, code=None):
        self.kind = kind      # 'line', 'char', 'state', 'time', 'break'
        self.code = code
        self.advance = 0.0
        self.height = 0.0
        self.x = 0.0


def analyze(tokens, width, ls):
    pos = max(ls, 0.0)
    nodes = [Node('line')]
    state = {'line': 0, 'entries': 0}

    def line():
        return nodes[state['line']]

    def add(n):
        line().advance += n.advance + pos
        line().height = max(line().height, n.height)
        state['entries'] += 1

    def drawn(n):
        return ALL_NODES or n.kind == 'char'

    def glyph(ch):
        n = Node('char', ch)
        n.advance = advance(ch)
        n.height = 7.0
        n.x = line().advance
        return n

    def wrap():
        start = state['line']
        cand = None
        for i in range(start + 1, len(nodes)):
            n = nodes[i]
            if (n.kind == 'char' and n.code in ' .') or n.kind == 'break':
                cand = i
        if cand is None:
            return
        ln = line()
        ln.advance = pos
        ln.height = 0.0
        state['entries'] = 1
        for i in range(start + 1, cand):
            if drawn(nodes[i]):
                add(nodes[i])
        c = nodes[cand]
        if c.kind == 'char' and c.code == '.':
            add(c)
        elif c.kind == 'char':
            c.kind = 'break'
            c.advance = 0.0
        else:
            h = glyph('-')
            c.kind, c.code, c.advance, c.height, c.x = 'char', '-', h.advance, h.height, h.x
            add(c)
        ln.advance -= ls
        nodes.insert(cand + 1, Node('line'))
        state['line'] = cand + 1
        state['entries'] = 0
        for i in range(cand + 2, len(nodes)):
            n = nodes[i]
            if n.kind == 'char':
                n.x = line().advance
            if drawn(n):
                add(n)

    for t in tokens:
        if t in ('col', 'time'):
            nodes.append(Node('state' if t == 'col' else 'time'))
        elif t == 'ww':
            nodes.append(Node('break'))
        else:
            n = glyph(t)
            nodes.append(n)
            add(n)
        if line().advance > width:
            wrap()
    return nodes


TAG_TEXT = {'col': '<COL ff0000ff>', 'time': '<TIME 3>', 'ww': '<WW>'}


def main():
    rng = random.Random(48)
    cases = []
    # Hand-picked: a colour tag and a time tag before the space that wraps,
    # one after it, a break point, and a full stop.
    picked = [
        (list('ab') + ['col'] + list('c def'), 30.0, 2.0),
        (list('ab c') + ['col'] + list('de') + ['time'] + list('f'), 30.0, 2.0),
        (list('abc') + ['ww', 'col'] + list('def'), 30.0, 1.0),
        (['col'] + list('ab.cd') + ['time', 'col'] + list('e'), 25.0, 3.0),
    ]
    cases += picked
    while len(cases) < 60:
        tokens = []
        for _ in range(rng.randint(6, 18)):
            r = rng.random()
            tokens.append('col' if r < 0.12 else 'time' if r < 0.2 else 'ww' if r < 0.26
                          else ' ' if r < 0.42 else '.' if r < 0.46 else rng.choice('abcdef'))
        cases.append((tokens, float(rng.randint(18, 60)), float(rng.randint(1, 3))))
    out = ['// Written by analyzer_wrap_golden.py: text, width, letter space, then the',
           '// widths of the lines and the x of every character, in order.']
    for tokens, width, ls in cases:
        nodes = analyze(tokens, width, ls)
        text = ''.join(TAG_TEXT.get(t, t) for t in tokens)
        lines = ', '.join('%.2ff' % n.advance for n in nodes if n.kind == 'line')
        xs = ', '.join('%.2ff' % n.x for n in nodes if n.kind == 'char')
        out.append('{"%s", %.0f, %.0f, {%s}, {%s}},' % (text, width, ls, lines, xs))
    if ALL_NODES:
        print('\n'.join(out))
        return
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'analyzer_wrap_golden.inc')
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
