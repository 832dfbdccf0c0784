#!/usr/bin/env python3
"""Golden texts for IncomePagesTest.cpp: a fixed record of the four
stations' income counters, section, payout-rate periods, ten days with
gaps, jackpot day bytes, jackpot counts and power-on days, and the value
texts the income, jackpot and history pages print for it, computed from
the pages' row lists and the income rule (IN and OUT include the
double-up; H/G = IN - OUT; P/O = OUT x 100 / IN, 0.0 when either is 0).
Dates are those of UTC, which the test sets. Writes
income_pages_golden.inc beside this file:

    python3 tests/game/testmenu/income_pages_golden.py
"""
import os
import random
import struct
import time

NO_TIME = "----/--/-- --:--"
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
DAY = 86400
TODAY = 1765000800          # 2025-12-06 06:00 UTC

rng = random.Random(95)

# ---- the record ----
# Per station IN, WIN, IN (double-up), WIN (double-up). Station 1 took no
# bets but paid (P/O 0.0, H/G negative); stations 0 and 3 pass 2^31 and
# their sums pass 2^32.
TOTAL = [[3000000000, 2900000000, 1500000000, 100],
         [0, 500, 0, 20],
         [12345, 20000, 100, 50],
         [4294967295, 4294967295, 4294967295, 0]]
SECTION = [[2147483648, 1000, 2147483648, 7],
           [0, 300, 0, 0],
           [500, 800, 0, 1],
           [100, 0, 5, 0]]
SECTION_START = TODAY - 3 * DAY + 3600
SECTION_REASON = 1
RATE = [[70000, 60000, 500, 400],
        [0, 0, 0, 0],
        [100, 0, 0, 0],
        [3000000000, 3000000000, 2000000000, 1]]
RATE_START = [TODAY - 20 * DAY, TODAY - 2 * DAY, 0, TODAY - 5 * DAY]
RATE_REASON = [0, 2, 7, 2]
PAYOUT = [84, 90, 75, 100]
# Days with data at station 0 (manager 0's station): 0, 1, 3, 4, 7 and 9
# (day 9's time beyond the year 9999); 2, 5, 6 and 8 are gaps. Station 1
# has a time on day 2: the dates are station 0's.
STAMPS0 = {0: TODAY, 1: TODAY - DAY, 3: TODAY - 3 * DAY, 4: TODAY - 4 * DAY, 7: TODAY - 7 * DAY,
           9: 253402300800 + 10 * DAY}


def stamps(s):
    out = [0] * 10
    for d, t in STAMPS0.items():
        out[d] = t if s == 0 else (t + 60 * s if d != 9 else t)
    if s == 1:
        out[2] = TODAY - 2 * DAY
    return out


STAMPS = [stamps(s) for s in range(4)]
DAILY = [[[rng.choice([0, rng.randrange(1, 5000), rng.randrange(2 ** 31, 2 ** 32)]) for _ in range(10)]
          for _ in range(4)] for _ in range(4)]
DAILY[1][0] = [0] * 10      # station 1: no bets on any day
DAILY[1][2] = [0] * 10
JP_DAYS = [[rng.randrange(0, 256) if rng.random() < 0.6 else 0 for _ in range(140)] for _ in range(4)]
JP_DAYS[2] = [0] * 140      # a station that never drew
JP_DAYS[3][10 * 0 + 0] = 7  # draws today, no wins today
for r in range(6):
    JP_DAYS[3][20 + r] = 0
JP_DRAWS = [[4000000000, 12], [0, 0], [5, 9], [100, 0]]
JP_WINS = [[65535, 3], [0, 0], [0, 9], [40, 0]]
POWER_ON = [0x0305, 0x0102, 0, 0xFF07, 0, 0, 1, 0, 0, 0x00FF]


# ---- the rules ----
def income(c):
    return c[0] + c[2], c[1] + c[3]


def as_float(x):
    """The rate is kept as a 32-bit float before it is printed."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def po(i, o):
    return "%5.1f%%" % (0.0 if i == 0 or o == 0 else as_float(o * 100 / i))


def rate(w, d):
    return "%5.1f%%" % (0.0 if w == 0 or d == 0 else as_float(w * 100 / d))


def local(t, fmt):
    if t < 0 or t >= 253402300800:
        return NO_TIME
    g = time.gmtime(t)
    out = fmt.replace("%Y", "%04d" % g.tm_year).replace("%m", "%02d" % g.tm_mon).replace("%d", "%02d" % g.tm_mday)
    out = out.replace("%H", "%02d" % g.tm_hour).replace("%M", "%02d" % g.tm_min).replace("%S", "%02d" % g.tm_sec)
    return out.replace("%a", WEEKDAYS[g.tm_wday])


def day_income(s, d):
    return DAILY[s][0][d] + DAILY[s][2][d], DAILY[s][1][d] + DAILY[s][3][d]


def reason(r):
    return {0: "稼働開始", 1: "区間データクリア"}.get(r, "不明")


ITEMS = []   # (page, column, row, text or None for a cell that stays empty)


def put(page, column, row, text):
    ITEMS.append((page, column, row, text))


def summary():
    p = "summary"
    ti = sum(income(c)[0] for c in TOTAL)
    to = sum(income(c)[1] for c in TOTAL)
    put(p, 36, 9, "%8d" % ti)
    put(p, 56, 9, "%8d" % to)
    put(p, 76, 9, "%8d" % (ti - to))
    si = sum(income(c)[0] for c in SECTION)
    so = sum(income(c)[1] for c in SECTION)
    put(p, 36, 11, "%8d" % si)
    put(p, 56, 11, "%8d" % so)
    put(p, 76, 11, "%8d" % (si - so))
    put(p, 95, 11, po(si, so))
    put(p, 113, 11, local(SECTION_START, "%Y/%m/%d") + "～")
    put(p, 134, 11, reason(SECTION_REASON))
    labels = ["１Ｐ／レンジル　　　　　　　%3d%%", "２Ｐ／あおペルクウィット　　　　%3d%%",
              "３Ｐ／ブレム　　　　　　%3d%%", "４Ｐ／きいろペルクウィット　　　%3d%%"]
    for s in range(4):
        put(p, 106, 21 + 2 * s, labels[s] % PAYOUT[s])
    for d in range(10):
        row = 19 + 2 * d
        if STAMPS[0][d] == 0:
            put(p, 16, row, None)
            put(p, 36, row, None)
            continue
        i = sum(day_income(s, d)[0] for s in range(4))
        o = sum(day_income(s, d)[1] for s in range(4))
        put(p, 16, row, local(STAMPS[0][d], "%m/%d (%a)"))
        put(p, 36, row, "%8d" % i)
        put(p, 56, row, "%8d" % o)
        put(p, 75, row, po(i, o))


def total_page():
    p = "total"
    for s in range(4):
        i, o = income(TOTAL[s])
        put(p, 50, 8 + 2 * s, "%8d" % i)
        put(p, 72, 8 + 2 * s, "%8d" % o)
        put(p, 94, 8 + 2 * s, "%8d" % (i - o))
    ti = sum(income(c)[0] for c in TOTAL)
    to = sum(income(c)[1] for c in TOTAL)
    put(p, 50, 17, "%8d" % ti)
    put(p, 72, 17, "%8d" % to)
    put(p, 94, 17, "%8d" % (ti - to))


def section_page():
    p = "section"
    si = sum(income(c)[0] for c in SECTION)
    so = sum(income(c)[1] for c in SECTION)
    put(p, 34, 9, "%8d" % si)
    put(p, 54, 9, "%8d" % so)
    put(p, 74, 9, "%8d" % (si - so))
    put(p, 93, 9, po(si, so))
    put(p, 111, 9, local(SECTION_START, "%Y/%m/%d") + "～")
    put(p, 132, 9, reason(SECTION_REASON))
    for s in range(4):
        i, o = income(SECTION[s])
        row = 15 + 3 * s
        put(p, 34, row, "%8d" % i)
        put(p, 54, row, "%8d" % o)
        put(p, 74, row, "%8d" % (i - o))
        put(p, 93, row, po(i, o))


def daily_page():
    # The dates offered: those before the first day without one.
    offered = []
    for d in range(10):
        if STAMPS[0][d] == 0:
            break
        offered.append(d)
    for k, d in enumerate(offered):
        put("dailylist", 12, 8 + d, local(STAMPS[0][d], "%m/%d (%a)"))
    for d in offered:
        p = "daily%d" % d
        i = sum(day_income(s, d)[0] for s in range(4))
        o = sum(day_income(s, d)[1] for s in range(4))
        put(p, 64, 20, "%8d" % i)
        put(p, 84, 20, "%8d" % o)
        put(p, 104, 20, "%8d" % (i - o))
        put(p, 123, 20, po(i, o))
        for s in range(4):
            si, so = day_income(s, d)
            row = 23 + 3 * s
            put(p, 64, row, "%8d" % si)
            put(p, 84, row, "%8d" % so)
            put(p, 104, row, "%8d" % (si - so))
            put(p, 123, row, po(si, so))
    return len(offered)


def station_page():
    names = ["１Ｐ", "２Ｐ", "３Ｐ", "４Ｐ"]
    for s in range(4):
        p = "station%d" % s
        put(p, 14, 8, "累計データ（%s）" % names[s])
        i, o = income(TOTAL[s])
        put(p, 36, 8, "%8d" % i)
        put(p, 60, 8, "%8d" % o)
        ri, ro = income(RATE[s])
        put(p, 36, 11, "%8d" % ri)
        put(p, 60, 11, "%8d" % ro)
        put(p, 86, 11, po(ri, ro) + "(%3d%%)" % PAYOUT[s])
        put(p, 115, 11, local(RATE_START[s], "%Y/%m/%d") + "～")
        put(p, 136, 11, {0: "稼働開始", 2: "Ｐ／Ｏ設定変更"}.get(RATE_REASON[s], "不明"))
        for d in range(10):
            row = 16 + 2 * d
            if STAMPS[0][d] == 0:
                put(p, 16, row, None)
                put(p, 36, row, None)
                continue
            di, do = day_income(s, d)
            put(p, 16, row, local(STAMPS[0][d], "%m/%d (%a)"))
            put(p, 36, row, "%8d" % di)
            put(p, 60, row, "%8d" % do)
            put(p, 85, row, po(di, do))


def draws(s, k, d):
    return JP_DAYS[s][10 * k + d]


def wins(s, k, d, r=None):
    ranges = range(6) if r is None else [r]
    return sum(JP_DAYS[s][20 + 60 * k + 6 * d + x] for x in ranges)


def jackpot_pages():
    p = "jackpot"
    for k in range(2):
        row = 9 + 2 * k
        tw = sum(wins(s, k, 0) for s in range(4))
        td = sum(draws(s, k, 0) for s in range(4))
        nw = sum(wins(s, k, d) for s in range(4) for d in range(10))
        nd = sum(draws(s, k, d) for s in range(4) for d in range(10))
        put(p, 38, row, "%6d" % tw)
        put(p, 49, row, "%6d" % td)
        put(p, 62, row, rate(tw, td))
        put(p, 84, row, "%6d" % nw)
        put(p, 95, row, "%6d" % nd)
        put(p, 108, row, rate(nw, nd))
    lines = ["　２００～　４９９：　%4d回", "　５００～　６９９：　%4d回", "　７００～　９９９：　%4d回",
             "１０００～１４９９：　%4d回", "１５００～１９９９：　%4d回", "２０００～９９９９：　%4d回"]
    for r in range(6):
        today = sum(wins(s, k, 0, r) for s in range(4) for k in range(2))
        ten = sum(wins(s, k, d, r) for s in range(4) for k in range(2) for d in range(10))
        put(p, 40, 19 + 2 * r, lines[r] % today)
        put(p, 86, 19 + 2 * r, lines[r] % ten)
    for k in range(2):
        p = "detail%d" % k
        for s in range(4):
            row = 9 + 2 * s
            tw, td = wins(s, k, 0), draws(s, k, 0)
            nw = sum(wins(s, k, d) for d in range(10))
            nd = sum(draws(s, k, d) for d in range(10))
            put(p, 36, row, "%6d" % tw)
            put(p, 47, row, "%6d" % td)
            put(p, 60, row, rate(tw, td))
            put(p, 80, row, "%6d" % nw)
            put(p, 91, row, "%6d" % nd)
            put(p, 104, row, rate(nw, nd))
        tw = sum(wins(s, k, 0) for s in range(4))
        td = sum(draws(s, k, 0) for s in range(4))
        nw = sum(wins(s, k, d) for s in range(4) for d in range(10))
        nd = sum(draws(s, k, d) for s in range(4) for d in range(10))
        put(p, 36, 18, "%6d" % tw)
        put(p, 47, 18, "%6d" % td)
        put(p, 60, 18, rate(tw, td))
        put(p, 80, 18, "%6d" % nw)
        put(p, 91, 18, "%6d" % nd)
        put(p, 104, 18, rate(nw, nd))
    # A kind of neither challenge: labels, no values.
    put("detail5", 16, 9, "サテライト１")
    put("detail5", 36, 9, None)
    put("detail5", 36, 18, None)
    p = "history"
    for k in range(2):
        w = sum(JP_WINS[s][k] for s in range(4))
        d = sum(JP_DRAWS[s][k] for s in range(4))
        put(p, 54, 14 + k, "%8d" % w)
        put(p, 72, 14 + k, "%8d" % d)
        put(p, 88, 14 + k, rate(w, d))
    put(p, 36, 21, "%02d回" % (POWER_ON[0] & 0xFF))
    put(p, 51, 21, "%03d回" % sum(x & 0xFF for x in POWER_ON))


def cpp(name, ctype, values):
    def flat(v):
        if isinstance(v, list):
            return "{" + ", ".join(flat(x) for x in v) + "}"
        return str(v) + ("LL" if ctype == "int64_t" else "u" if ctype.startswith("uint") else "")
    return "constexpr %s %s%s = %s;\n" % (ctype, name, "".join("[%d]" % n for n in dims(values)), flat(values))


def dims(v):
    out = []
    while isinstance(v, list):
        out.append(len(v))
        v = v[0]
    return out


def main():
    summary()
    total_page()
    section_page()
    offered = daily_page()
    station_page()
    jackpot_pages()
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "income_pages_golden.inc")
    with open(out, "w", encoding="utf-8") as f:
        f.write("// Written by income_pages_golden.py: the record, then the texts of its pages.\n")
        f.write(cpp("kGoldTotal", "uint32_t", TOTAL))
        f.write(cpp("kGoldSection", "uint32_t", SECTION))
        f.write("constexpr int64_t kGoldSectionStart = %dLL;\n" % SECTION_START)
        f.write("constexpr int32_t kGoldSectionReason = %d;\n" % SECTION_REASON)
        f.write(cpp("kGoldRate", "uint32_t", RATE))
        f.write(cpp("kGoldRateStart", "int64_t", RATE_START))
        f.write(cpp("kGoldRateReason", "int32_t", RATE_REASON))
        f.write(cpp("kGoldPayout", "uint8_t", PAYOUT))
        f.write(cpp("kGoldDaily", "uint32_t", DAILY))
        f.write(cpp("kGoldStamps", "int64_t", STAMPS))
        f.write(cpp("kGoldJpDays", "uint8_t", JP_DAYS))
        f.write(cpp("kGoldJpDraws", "uint32_t", JP_DRAWS))
        f.write(cpp("kGoldJpWins", "uint16_t", JP_WINS))
        f.write(cpp("kGoldPowerOn", "uint16_t", POWER_ON))
        f.write("constexpr uint32_t kGoldDaysOffered = %d;\n" % offered)
        f.write("const GoldItem kGoldItems[] = {\n")
        for page, column, row, text in ITEMS:
            t = "nullptr" if text is None else '"%s"' % text
            f.write('    {"%s", %d, %d, %s},\n' % (page, column, row, t))
        f.write("};\n")


if __name__ == "__main__":
    main()
