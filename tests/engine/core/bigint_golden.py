#!/usr/bin/env python3
"""Expected results for BigIntTest.cpp from Python's own integers, worked out
from the number's description alone: sign and a 2048-bit magnitude whose
results keep their low 2048 bits; reading ends at the first character that
is not a digit of the base. Writes bigint_golden.inc beside this file.

    python3 tests/engine/core/bigint_golden.py
"""
import os

BITS = 2048
MASK = (1 << BITS) - 1


def parse(text):
    sign, i = 0, 0
    if text[:1] == "-":
        sign, i = 1, 1
    elif text[:1] == "+":
        i = 1
    m = 0
    if text[i:i + 2] in ("0x", "0X"):
        i += 2
        while i < len(text) and text[i] in "0123456789abcdefABCDEF":
            m = ((m << 4) | int(text[i], 16)) & MASK
            i += 1
    else:
        while i < len(text) and text[i].isdigit():
            m = (m * 10 + int(text[i])) & MASK
            i += 1
    return sign, m


def add(a, b):
    (sa, ma), (sb, mb) = a, b
    if sa == sb:
        return sa, (ma + mb) & MASK
    pos, neg = (mb, ma) if sa else (ma, mb)
    d = pos - neg
    return (1, -d) if d < 0 else (0, d)


def mul_ten(a):
    s, m = a
    m = (m * 10) & MASK
    return (0 if m == 0 else s), m


def mul(a, b):
    (sa, ma), (sb, mb) = a, b
    if ma == 0 or mb == 0:
        return 0, 0
    return sa ^ sb, (ma * mb) & MASK


big_dec = "".join(str((i * 7 + 3) % 10) for i in range(300))
big_hex = "0x" + "".join("0123456789abcdef"[(i * 5 + 1) % 16] for i in range(512))
over_hex = "0x" + "f" * 520
over_dec = "9" * 700
p1 = "0x" + "ffffffff" * 32
p2 = "-" + "12345678901234567890123456789012345678901234567890"

parses = ["0x10", "-0x10", "123", "+0XfF", "0", "-0", "", "-", "12a3", "0x1fg2", "0x", "+",
          "0xFFFFFFFF", "4294967296", big_dec, big_hex, over_hex, over_dec, "-" + big_dec]
adds = [("5", "-7"), ("-5", "7"), ("123456789", "-123456789"), ("-0x10", "-0x20"),
        ("0xFFFFFFFF", "1"), (over_hex, "1"), ("-0", "5"), ("-5", "0"), ("0", "-0"),
        (big_dec, "-" + big_hex), ("-" + big_dec, big_hex), (big_hex, big_hex),
        ("0x" + "ffffffff" * 64, "0x1")]
mul_tens = ["0xFFFFFFFF", "-0", "0", "-123", big_hex, over_hex]
muls = [("0", "-5"), ("-5", "0"), ("-0", "-0"), ("-3", "7"), ("-3", "-7"), ("0xFFFFFFFF", "0xFFFFFFFF"),
        (p1, p2), (big_dec, big_dec), (over_hex, over_hex), (big_hex, "-10")]


def esc(t):
    return '"' + t + '"'


def line(op, a, b, r):
    s, m = r
    return '    {%s, %s, %s, %d, "%x"},' % (op, esc(a), esc(b), s, m)


out = ["// Written by bigint_golden.py; do not edit.",
       "// {operation, a, b, sign, magnitude in hexadecimal}"]
for t in parses:
    out.append(line("kParse", t, "", parse(t)))
for a, b in adds:
    out.append(line("kAdd", a, b, add(parse(a), parse(b))))
for a in mul_tens:
    out.append(line("kMulTen", a, "", mul_ten(parse(a))))
for a, b in muls:
    out.append(line("kMul", a, b, mul(parse(a), parse(b))))

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bigint_golden.inc")
with open(path, "w") as f:
    f.write("\n".join(out) + "\n")
