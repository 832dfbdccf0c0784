#!/usr/bin/env python3
"""The keyed request table of the card's driver interface, from its
formulas: key = op*16 + width*2 + space (space 1 I/O, 0 memory); m = 1 for
memory; code = (0x9C42 << 16) | (access << 14) | (function << 2) | method.
Prints C++ rows {table, key, second range, function, code, error text}."""

OPS = ["WRITE", "BIS", "BIC", "INC", "DEC", "COM", "NEG", "SHL", "SHR", "ASR", "ROL", "ROR"]
# k: INC 0, DEC 1, COM 2, NEG 3, SHL 4, SHR 5, ROL 6, ROR 7, ASR 8
K = {"INC": 0, "DEC": 1, "COM": 2, "NEG": 3, "SHL": 4, "SHR": 5, "ROL": 6, "ROR": 7, "ASR": 8}
W = "BWL"


def code(function, access):
    return (0x9C42 << 16) | (access << 14) | (function << 2)


def space(s):
    return "I/O" if s == 1 else "MEM"


rows = []
for s in (1, 0):
    m = 1 - s
    rows.append(("TABLE_READ_MODE", s, 0, 0x805 if s else 0x806, 1,
                 "READ MODE REG ERROR(%s)" % ("I/O" if s else "MEMORY")))
    for op in range(3):
        rows.append(("TABLE_SEND_MODE", op * 16 + s, 0, 0x807 + 2 * op + m, 2,
                     "%s MODE REG ERROR(%s)" % (OPS[op], "I/O" if s else "MEM")))
for second in (0, 1):
    for w in range(3):
        for s in (0, 1):
            m = 1 - s
            f = (0x85D if second else 0x80F) + 2 * w + m
            rows.append(("TABLE_READ_LOCAL", w * 2 + s, second, f, 1,
                         "READ LOCAL ERROR(%s-%s)" % (space(s), W[w])))
    for op, name in enumerate(OPS):
        for w in range(3):
            for s in (0, 1):
                m = 1 - s
                if op <= 2:
                    f = (0x863 if second else 0x815) + 6 * w + 2 * op + m
                else:
                    f = (0x875 if second else 0x827) + 18 * w + 2 * K[name] + m
                rows.append(("TABLE_SEND_LOCAL", op * 16 + w * 2 + s, second, f, 2,
                             "%s LOCAL ERROR(%s-%s)" % (name, space(s), W[w])))

for t, key, second, f, access, text in rows:
    print('    {krd::%s, 0x%02X, %s, 0x%03X, 0x%08XU, "%s"},' %
          (t, key, "true" if second else "false", f, code(f, access), text))
