/*
 * Draws the income pages and takes their input, one frame at a time in move(). The readers at the
 * top fetch a station's counters from the backup records, and the cabinet's figures are made
 * afresh by adding the stations of the four satellite managers. The summary page opens the other
 * three and has a second mode, held in mWork[kMode], that asks for confirmation before the section
 * counters are cleared through the centre manager. The daily page builds its list of dates in
 * start(), so that has to run before move(), and shows the day under the cursor.
 */
#include "game/testmenu/cQdUnitTestMenuCenterIncome.h"

#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/hardware/QdBackupImage.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/QdMenuTexts.h"

#include <cstring>
#include <initializer_list>

KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterIncome, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterIncomeTotal, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterIncomeSection, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterIncomeDaily, cQdUnitTestMenuBase)

using namespace qdmenu;

namespace {

// The bracket opened here stays open: each sub-page prints its own ending with the closing bracket
// at column 52 of row 3.
const char* const kIncomeTitle = "【センターテストモード→インカムデータ→";

// Which of a station's counters a page reads.
enum class Counters { TOTAL, SECTION };

// Gives a freshly made Income with nothing added when the station is outside 0 to 3 or the record
// is missing, so callers can pass on what managerStation() returns without checking it. The totals
// lie in the system record, the section counters in the satellite record.
Income stationIncome(int32_t s, Counters which) {
    Income in;
    if (s < 0 || s > 3) return in;
    if (which == Counters::TOTAL) {
        if (const cQdBackupDataSystem* sy = systemRecord()) in.add(sy->mTotalIncome[s]);
    } else if (const cQdBackupDataSatellite* r = satelliteRecord()) {
        in.add(r->mSectionIncome[s]);
    }
    return in;
}

// Reads slot d, 0 to 9, of the station's parallel daily arrays. A station or day out of range, or
// a missing record, gives an Income with nothing added.
Income dayIncome(int32_t s, uint32_t d) {
    Income in;
    const cQdBackupDataSatellite* r = satelliteRecord();
    if (!r || s < 0 || s > 3 || d >= 10) return in;
    const QdDailyIncome& di = r->mDailyIncome[s];
    in.add(di.in[d], di.out[d], di.inDoubleUp[d], di.outDoubleUp[d]);
    return in;
}

// The four managers' stations together.
Income cabinetIncome(Counters which) {
    // Only in and out are summed. Callers ask hg() and po() of this sum, since a percentage for
    // the cabinet can't be had by adding the stations' own percentages.
    Income all;
    for (uint32_t i = 0; i < 4; ++i) {
        const Income in = stationIncome(managerStation(i), which);
        all.in += in.in;
        all.out += in.out;
    }
    return all;
}

// Relies on slot d standing for the same day at the four stations, because the date shown beside
// the sum comes from one station alone, through dayStamp().
Income cabinetDay(uint32_t d) {
    Income all;
    for (uint32_t i = 0; i < 4; ++i) {
        const Income in = dayIncome(managerStation(i), d);
        all.in += in.in;
        all.out += in.out;
    }
    return all;
}

// The day's time value of satellite manager 0's station; 0 for none.
int64_t dayStamp(uint32_t d) {
    // The summary and the daily list both take a stamp of 0 for a day without data, so with no
    // satellite record they show no days.
    const cQdBackupDataSatellite* r = satelliteRecord();
    const int32_t s = managerStation(0);
    return r && s >= 0 && d < 10 ? r->mDailyIncome[s].stamp[d] : 0;
}

void sectionStartAndReason(int64_t* start, int32_t* reason) {
    const cQdBackupDataSatellite* r = satelliteRecord();
    *start = r ? r->mSection.start : 0;
    *reason = r ? r->mSection.reason : 0;
}

// The labels hold a line break, so the pages that use them step three rows per station where the
// total page, with its one-line labels, steps two.
const char* const kTwoLineLabels[4] = {"サテライト１\n（レンジル）", "サテライト２\n（あおペルクウィット）",
                                       "サテライト３\n（ブレム）", "サテライト４\n（きいろペルクウィット）"};

} // namespace

// ---- the income summary ----

const QdTestMenuItem cQdUnitTestMenuCenterIncome::kItems[6] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 9, .m_uColor = kDarkGreen, .m_Label = "累計データ", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 11, .m_uColor = kDarkGreen, .m_Label = "区間データ", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 13, .m_uColor = kWhite, .m_Label = "区間データクリア", .m_bShow = 1, .m_iAction = 3, .m_bValue = 1},
    {.m_iColumn = 12, .m_iRow = 18, .m_uColor = kDarkGreen, .m_Label = "日毎データ", .m_bShow = 1, .m_iAction = 4, .m_bSubMenu = 1},
    {.m_bEnd = 1},
};

// Rows relative to the current item's row.
const QdTestMenuItem cQdUnitTestMenuCenterIncome::kConfirmItems[3] = {
    {.m_iColumn = 36, .m_iRow = 0, .m_uColor = kWhite, .m_Label = "キャンセル", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 36, .m_iRow = 2, .m_uColor = kWhite, .m_Label = "データクリアを実行する", .m_bShow = 1, .m_iAction = 1},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuCenterIncome::move() {
    if (!screensShown()) return;
    // Drawing comes before input, so a press that opens or closes the confirmation shows from the
    // next frame on.
    draw();
    if (mWork[kMode] == 1) takeConfirmInput();
    else takeMenuInput();
}

void cQdUnitTestMenuCenterIncome::draw() {
    printPage("【センターテストモード→インカムデータ】", 0, false, kItems);
    if (mWork[kMode] == 1) {
        // The answers' rows count from the item that opened the confirmation: the clear item is at
        // row 13, so they go to rows 13 and 15. The confirmation moves a cursor of its own, which
        // leaves mCursor on that item.
        const uint32_t base = mCursor < itemCount(kItems) ? uint32_t(kItems[mCursor].m_iRow) : 0;
        const uint32_t n = itemCount(kConfirmItems);
        for (uint32_t i = 0; i < n; ++i)
            printColoredAt(uint32_t(kConfirmItems[i].m_iColumn), base + uint32_t(kConfirmItems[i].m_iRow),
                           kConfirmItems[i].m_uColor, "%s", kConfirmItems[i].m_Label);
        // A cursor outside the list falls back to 0, the cancel line. The mark goes two columns
        // left of the label, at 34 for a label at 36.
        const uint32_t c = mWork[kConfirmCursor] < n ? mWork[kConfirmCursor] : 0;
        printColoredAt(uint32_t(kConfirmItems[c].m_iColumn - 2), base + uint32_t(kConfirmItems[c].m_iRow), kDarkRed,
                       "%s", kCursorMark);
    }
    printAt(32, 8, "ＩＮ（ＢＥＴ）");
    printAt(52, 8, "ＯＵＴ（ＷＩＮ）");
    printAt(78, 8, "Ｈ／Ｇ");
    printAt(94, 8, "Ｐ／Ｏ率");
    printAt(116, 8, "期　間");
    printAt(136, 8, "更新理由");

    const Income total = cabinetIncome(Counters::TOTAL);
    printAt(36, 9, "%8lld", total.inText());
    printAt(56, 9, "%8lld", total.outText());
    printAt(76, 9, "%8lld", total.hg());
    printAt(94, 9, "－－－－");
    printAt(114, 9, "－－－－－");
    printAt(136, 9, "－－－－");

    const Income section = cabinetIncome(Counters::SECTION);
    int64_t start = 0;
    int32_t reason = 0;
    sectionStartAndReason(&start, &reason);
    char date[kTimeTextSize];
    printAt(36, 11, "%8lld", section.inText());
    printAt(56, 11, "%8lld", section.outText());
    printAt(76, 11, "%8lld", section.hg());
    printAt(95, 11, "%5.1f%%", section.po());
    printAt(113, 11, "%s～", formatLocalTime(start, "%Y/%m/%d", date, sizeof date));
    printAt(134, 11, "%s", sectionReasonText(reason));

    const cQdBackupDataCenter* c = centreRecord();
    printAt(106, 19, "－－－－－Ｐ／Ｏ設定－－－－－");
    static const char* const kRates[4] = {
        "１Ｐ／レンジル　　　　　　　%3d%%", "２Ｐ／あおペルクウィット　　　　%3d%%",
        "３Ｐ／ブレム　　　　　　%3d%%", "４Ｐ／きいろペルクウィット　　　%3d%%"};
    // Here s is the station number itself, not a manager's index as in the income figures. Without
    // a centre record the four rates print as 0%.
    for (uint32_t s = 0; s < 4; ++s) printAt(106, 21 + 2 * s, kRates[s], c ? int(c->mPayoutRate[s]) : 0);
    printAt(106, 29, "－－－－－－－－－－－－－－－");

    printAt(32, 18, "ＩＮ（ＢＥＴ）");
    printAt(52, 18, "ＯＵＴ（ＷＩＮ）");
    printAt(74, 18, "Ｐ／Ｏ率");
    for (uint32_t d = 0; d < 10; ++d) {
        const int64_t stamp = dayStamp(d);
        // A day without data keeps its place: rows are counted from d, 19 for day 0 to 37 for day
        // 9, so a gap leaves its lines blank and later days don't move up.
        if (stamp == 0) continue;
        const uint32_t row = 19 + 2 * d;
        const Income day = cabinetDay(d);
        printAt(16, row, "%s", formatLocalTime(stamp, "%m/%d (%a)", date, sizeof date));
        printAt(36, row, "%8lld", day.inText());
        printAt(56, row, "%8lld", day.outText());
        printAt(75, row, "%5.1f%%", day.po());
    }
}

void cQdUnitTestMenuCenterIncome::takeMenuInput() {
    // Nothing is taken while checkWaitRelease() holds input back or once a page change has been
    // requested, so a second request can't follow the first.
    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    const uint32_t count = itemCount(kItems);
    if (isCursorUpPressed()) {
        mCursor = findPrevItem(mCursor, count, kItems, false);
    } else if (isCursorDownPressed()) {
        mCursor = findNextItem(mCursor, count, kItems, false);
    } else if (isDecidePressed()) {
        if (mCursor >= count) return;
        const QdTestMenuItem& it = kItems[mCursor];
        if (it.m_bValue) {
            mWork[kMode] = 1;
            // The confirmation starts on the cancel line, so pressing decide twice in a row does
            // not clear the data.
            mWork[kConfirmCursor] = 0;
        } else if (it.m_bSubMenu) {
            switch (it.m_iAction) {
            case 1: openMenu(new cQdUnitTestMenuCenterIncomeTotal(40, mStation)); break;
            case 2: openMenu(new cQdUnitTestMenuCenterIncomeSection(50, mStation)); break;
            case 4: openMenu(new cQdUnitTestMenuCenterIncomeDaily(mStation)); break;
            default: break;
            }
        } else {
            // Reached by "戻る" alone, as the other four items carry m_bValue or m_bSubMenu.
            requestExit();
        }
    } else if (isCancelPressed() && m_bCancelEnable) {
        requestReturnToGame();
    }
}

void cQdUnitTestMenuCenterIncome::takeConfirmInput() {
    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    // The qualification is needed: the member of the same name, which takes no arguments, would
    // hide the function from qdmenu.
    const int32_t action = qdmenu::takeConfirmInput(*this, mWork[kConfirmCursor], kConfirmItems);
    // No answer yet keeps the confirmation open. Either answer ends in mode 0 below, even when
    // there is no centre manager to do the clearing.
    if (action == kNoAction) return;
    if (action == 1) {
        // One call zeroes the four stations' section counters and sets the
        // start and reason, all in this frame: the menu writes no counter
        // itself.
        const cQdSysSystem* sys = cQdSysSystem::getInstance();
        if (sys && sys->mpCenterManager) sys->mpCenterManager->clearStationMeters();
    }
    mWork[kMode] = 0;
}

// ---- the total page ----

namespace {
const QdTestMenuItem kIncomeBackItems[2] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_bEnd = 1},
};
} // namespace

// These copies have to stay below kIncomeBackItems, as statics of one source file are initialised
// from top to bottom.
const QdTestMenuItem cQdUnitTestMenuCenterIncomeTotal::kItems[2] = {kIncomeBackItems[0], kIncomeBackItems[1]};
const QdTestMenuItem cQdUnitTestMenuCenterIncomeSection::kItems[2] = {kIncomeBackItems[0], kIncomeBackItems[1]};

void cQdUnitTestMenuCenterIncomeTotal::move() {
    if (!printPage(kIncomeTitle, 1, false, kItems)) return;
    printAt(52, 3, "累計データ】");
    printAt(46, 7, "ＩＮ（ＢＥＴ）");
    printAt(68, 7, "ＯＵＴ（ＷＩＮ）");
    printAt(90, 7, "　　　Ｈ／Ｇ");
    static const char* const kLabels[4] = {"サテライト１（レンジル）", "サテライト２（あおペルクウィット）",
                                           "サテライト３（ブレム）", "サテライト４（きいろペルクウィット）"};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t row = 8 + 2 * i;
        // The label goes by the manager's index i, but the counters are indexed by the station
        // that managerStation() gives for it.
        const Income in = stationIncome(managerStation(i), Counters::TOTAL);
        printAt(14, row, "%s", kLabels[i]);
        printAt(50, row, "%8lld", in.inText());
        printAt(72, row, "%8lld", in.outText());
        printAt(94, row, "%8lld", in.hg());
    }
    const Income all = cabinetIncome(Counters::TOTAL);
    printAt(24, 17, "合　　計");
    printAt(50, 17, "%8lld", all.inText());
    printAt(72, 17, "%8lld", all.outText());
    printAt(94, 17, "%8lld", all.hg());
    if (takePageInput(kItems) == 0) requestExit();
}

// ---- the section page ----

void cQdUnitTestMenuCenterIncomeSection::move() {
    if (!printPage(kIncomeTitle, 1, false, kItems)) return;
    printAt(52, 3, "区間データ】");
    static constexpr uint32_t kHeadColumns[4] = {30, 50, 70, 92};
    static const char* const kHeads[4] = {"ＩＮ（ＢＥＴ）", "ＯＵＴ（ＷＩＮ）", "　　　Ｈ／Ｇ", "Ｐ／Ｏ率"};
    for (uint32_t row : {7u, 13u})
        for (uint32_t h = 0; h < 4; ++h) printAt(kHeadColumns[h], row, "%s", kHeads[h]);
    printAt(114, 7, "期　間");
    printAt(134, 7, "更新理由");
    const Income all = cabinetIncome(Counters::SECTION);
    int64_t start = 0;
    int32_t reason = 0;
    sectionStartAndReason(&start, &reason);
    char date[kTimeTextSize];
    printAt(16, 9, "合　　計");
    printAt(34, 9, "%8lld", all.inText());
    printAt(54, 9, "%8lld", all.outText());
    printAt(74, 9, "%8lld", all.hg());
    printAt(93, 9, "%5.1f%%", all.po());
    printAt(111, 9, "%s～", formatLocalTime(start, "%Y/%m/%d", date, sizeof date));
    printAt(132, 9, "%s", sectionReasonText(reason));
    printAt(14, 13, "【内訳】");
    for (uint32_t i = 0; i < 4; ++i) {
        // Rows 15, 18, 21 and 24: two for the label, with the figures on its first line, and one
        // left blank.
        const uint32_t row = 15 + 3 * i;
        const Income in = stationIncome(managerStation(i), Counters::SECTION);
        printAt(14, row, "%s", kTwoLineLabels[i]);
        printAt(34, row, "%8lld", in.inText());
        printAt(54, row, "%8lld", in.outText());
        printAt(74, row, "%8lld", in.hg());
        printAt(93, row, "%5.1f%%", in.po());
    }
    if (takePageInput(kItems) == 0) requestExit();
}

// ---- the daily page ----

cQdUnitTestMenuCenterIncomeDaily::cQdUnitTestMenuCenterIncomeDaily(int32_t station)
    : cQdUnitTestMenuBase(50, station) {
    // Makes the twelve records end markers, so the list already counts as empty before start()
    // fills it.
    for (QdTestMenuItem& it : mDayItems) {
        it = QdTestMenuItem{};
        it.m_uColor = kWhite;
        it.m_bEnd = 1;
    }
    mSelectedDay = kNoDay;
}

void cQdUnitTestMenuCenterIncomeDaily::start() {
    cQdUnitTestMenuBase::start();
    // Kept as specified: the list is built once, so a day roll-over while
    // the page is open moves the values under the listed dates.
    QdTestMenuItem& back = mDayItems[0];
    // Record 0 is "戻る", records 1 to 10 are days 0 to 9, and record 11 closes the table when the
    // ten days have data.
    back = QdTestMenuItem{};
    back.m_iColumn = 12;
    back.m_iRow = 5;
    back.m_uColor = kWhite;
    std::memcpy(back.m_Label, "戻る", sizeof "戻る");
    back.m_bShow = 1;
    back.m_iAction = 0;
    mDayItems[11] = QdTestMenuItem{};
    mDayItems[11].m_uColor = kWhite;
    mDayItems[11].m_bEnd = 1;
    for (uint32_t i = 0; i < 10; ++i) {
        QdTestMenuItem& it = mDayItems[1 + i];
        it = QdTestMenuItem{};
        it.m_uColor = kWhite;
        const int64_t stamp = dayStamp(i);
        if (stamp == 0) {
            // A day without a stamp becomes an end marker, so the list stops at the first such
            // day, even if later slots hold data.
            it.m_bEnd = 1;
            continue;
        }
        char date[kTimeTextSize];
        formatLocalTime(stamp, "%m/%d (%a)", date, sizeof date);
        // The text is cut to one byte less than the label holds, which leaves room for the closing
        // zero written after the copy.
        const uint32_t n = cutSystemText(date, sizeof it.m_Label - 1);
        std::memcpy(it.m_Label, date, n);
        it.m_Label[n] = 0;
        it.m_iColumn = 12;
        it.m_iRow = int32_t(8 + i);
        it.m_bShow = 1;
        it.m_iAction = 1;
        it.m_iIndex = int32_t(i);
    }
}

void cQdUnitTestMenuCenterIncomeDaily::move() {
    if (!printPage(kIncomeTitle, 0, false, mDayItems)) return;
    printAt(52, 3, "日毎データ】");
    // The day follows the cursor without a press. On "戻る" it becomes kNoDay, and if the cursor is
    // on no shown item the last choice stays.
    if (mCursor < itemCount(mDayItems) && mDayItems[mCursor].m_bShow)
        mSelectedDay = mDayItems[mCursor].m_iAction == 1 ? mDayItems[mCursor].m_iIndex : kNoDay;
    // kNoDay is 99, outside 0 to 9, so the heads and labels are still printed but the figures are
    // left out.
    const bool shown = mSelectedDay >= 0 && mSelectedDay < 10;
    printAt(44, 20, "合　　計");
    printAt(60, 19, "ＩＮ（ＢＥＴ）");
    printAt(80, 19, "ＯＵＴ（ＷＩＮ）");
    printAt(100, 19, "　　　Ｈ／Ｇ");
    printAt(122, 19, "Ｐ／Ｏ率");
    if (shown) {
        const Income all = cabinetDay(uint32_t(mSelectedDay));
        printAt(64, 20, "%8lld", all.inText());
        printAt(84, 20, "%8lld", all.outText());
        printAt(104, 20, "%8lld", all.hg());
        printAt(123, 20, "%5.1f%%", all.po());
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t row = 23 + 3 * i;
        printAt(42, row, "%s", kTwoLineLabels[i]);
        if (!shown) continue;
        // "%8ld" takes a long, 64 bits here.
        const Income in = dayIncome(managerStation(i), uint32_t(mSelectedDay));
        printAt(64, row, "%8ld", long(in.in));
        printAt(84, row, "%8ld", long(in.out));
        printAt(104, row, "%8ld", long(in.hg()));
        printAt(123, row, "%5.1f%%", in.po());
    }
    // Deciding on a day returns 1 and does nothing more, since moving the cursor there has already
    // shown it.
    if (takePageInput(mDayItems) == 0) requestExit();
}
