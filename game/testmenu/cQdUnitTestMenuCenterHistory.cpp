/*
 * Draws the history pages of the centre's test menu: error lists, jackpot wins against draws, and
 * power-on counts, read from the message log and the backup records. A page's move() first calls
 * printPage and returns at once if that gives false; otherwise it prints its figures afresh and
 * ends with takePageInput, whose action leaves the page, opens a child or turns a list page. A
 * parent sets the child's selection fields before openMenu, since the child's move() draws from
 * them. The error pages share printErrorPage and stepErrorPage, the jackpot pages JpSums and
 * jpRate. Nothing here writes to the records.
 */
#include "game/testmenu/cQdUnitTestMenuCenterHistory.h"

#include "game/hardware/QdBackupImage.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/testmenu/QdMenuTexts.h"

#include <initializer_list>

KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterHistory, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterHistoryError, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterHistoryCenterError, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterHistorySatelliteError, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterHistoryJackpot, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterHistoryJackpotDetail, cQdUnitTestMenuBase)

using namespace qdmenu;

namespace {

// Full-width characters take two columns each, so these 20 fill 40 columns: a rule begun at column
// 12 ends where the next text starts, at 52.
const char* const kDashes20 = "－－－－－－－－－－－－－－－－－－－－";
const char* const kDashes18 = "－－－－－－－－－－－－－－－－－－";
// Both titles are cut after 20 full-width characters, and the pages print the rest from column 52.
// Changing the length of either means moving that column as well.
const char* const kErrorTitle = "【センターテストモード→履歴関連→エラー";
const char* const kJpTitle = "【センターテストモード→履歴関連→ＪＰ関";

// A station's JP day bytes: draws of kind k on day d, then the wins of
// each kind, day and payout range.
uint32_t jpDraws(const uint8_t* days, uint32_t k, uint32_t d) { return days[10 * k + d]; }
// The first 20 bytes are draws, ten days for each of two kinds; then come 60 bytes per kind, six
// ranges for each day. Kind 1, day 2, range 3 is at 20 + 60 + 12 + 3 = 95, and the last byte used
// is 139. Nothing checks the arguments, so callers must keep k below 2, d below 10 and range below
// 6.
uint32_t jpWins(const uint8_t* days, uint32_t k, uint32_t d, uint32_t range) {
    return days[20 + 60 * k + 6 * d + range];
}
// A day's wins have no byte of their own here; they are the sum of its six payout ranges, at most
// 6 x 255 = 1530.
uint32_t jpDayWins(const uint8_t* days, uint32_t k, uint32_t d) {
    uint32_t n = 0;
    for (uint32_t r = 0; r < 6; ++r) n += jpWins(days, k, d, r);
    return n;
}

// Wins and draws of one JP kind, today and over the ten days.
struct JpSums {
    int64_t todayWins = 0, todayDraws = 0, tenWins = 0, tenDraws = 0;
    // Adds to the sums instead of replacing them, so one object can gather several stations. Day 0
    // is today and is also the first of the ten days, so the ten-day figures include today's.
    void add(const uint8_t* days, uint32_t k) {
        todayWins += jpDayWins(days, k, 0);
        todayDraws += jpDraws(days, k, 0);
        for (uint32_t d = 0; d < 10; ++d) {
            tenWins += jpDayWins(days, k, d);
            tenDraws += jpDraws(days, k, d);
        }
    }
};

// wins x 100 / draws; 0.0 when either is 0.
double jpRate(int64_t wins, int64_t draws) {
    // Besides keeping a zero divisor away from calcPercent, this stops a negative count from
    // turning into a huge number in the unsigned casts.
    if (wins <= 0 || draws <= 0) return 0.0;
    return double(cQdUnitTestMenuBase::calcPercent(uint64_t(wins), uint64_t(draws)));
}

// Gives null when the record is absent or manager i has no station (a negative number), so callers
// test the result before reading. The bytes are not copied.
const uint8_t* jpDaysOfManager(uint32_t i) {
    const cQdBackupDataSatellite* r = satelliteRecord();
    const int32_t s = managerStation(i);
    return r && s >= 0 ? r->mJpDays[s] : nullptr;
}

} // namespace

namespace qdmenu {

// Pages count from 0 inside and from 1 on screen. A negative page prints the heads alone: -1 shows
// as page 0 and no entry is looked up. The shift moves the whole block to the right.
void printErrorPage(cQdUnitTestMenuBase& m, uint32_t kind, int64_t page, uint32_t shift) {
    m.printAt(14 + shift, 12, "ページ  %2d / %2d", int(page + 1), int(kErrorPages));
    m.printAt(14 + shift, 14, "エラーコード");
    m.printAt(28 + shift, 14, "枝番");
    m.printAt(36 + shift, 14, "詳　細");
    m.printAt(92 + shift, 14, "日　時");
    if (page < 0) return;
    for (uint32_t i = 0; i < 10; ++i) {
        const int64_t index = page * 10 + i;
        // The log takes a 32-bit index; a larger one would wrap in the cast and show early entries
        // again. Later indexes are larger still, so the loop ends here.
        if (index > int64_t(UINT32_MAX)) break;
        int32_t code = 0, branch = 0;
        int64_t time = 0;
        char name[cQdUnitTestMenuBase::kErrorNameSize] = {};
        // An entry that can't be fetched leaves its line blank, and the loop goes on with the
        // next.
        if (!cQdUnitTestMenuBase::getErrorLogText(kind, uint32_t(index), &code, &branch, &time, nullptr, name))
            continue;
        char when[kTimeTextSize];
        // The row follows the entry's place on the page, not the number printed so far: entry 0 is
        // on row 16 and entry 9 on row 34, with gaps left open.
        const uint32_t row = 16 + 2 * i;
        m.printAt(18 + shift, row, "%04d", code);
        m.printAt(29 + shift, row, "%02d", branch);
        m.printAt(36 + shift, row, "%s", name);
        m.printAt(86 + shift, row, "%s", formatLocalTime(time, "%Y/%m/%d %H:%M:%S", when, sizeof when));
    }
}

// Stops at both ends without wrapping round: action 1 on the last page and action 2 on page 0
// return the page unchanged, as does any other action.
int64_t stepErrorPage(int64_t page, int32_t action) {
    if (action == 1 && page + 1 < int64_t(kErrorPages)) return page + 1;
    if (action == 2 && page > 0) return page - 1;
    return page;
}

} // namespace qdmenu

// ---- the history menu ----

const QdTestMenuItem cQdUnitTestMenuCenterHistory::kItems[4] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 9, .m_uColor = kDarkGreen, .m_Label = "エラー・警告履歴", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 14, .m_uColor = kDarkGreen, .m_Label = "ＪＰ関連履歴", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuCenterHistory::move() {
    if (!printPage("【センターテストモード→履歴関連】", 0, false, kItems)) return;
    printAt(52, 13, "ＪＰ当選回数");
    printAt(66, 13, "／");
    printAt(72, 13, "抽選回数");
    printAt(88, 13, "成功率");
    const cQdBackupDataSatellite* r = satelliteRecord();
    static const char* const kRows[2] = {"レンジルＪＰ抽選", "ヴェスナＪＰ抽選"};
    for (uint32_t k = 0; k < 2; ++k) {
        // These are the running counts of mJpCount, not the day bytes that the jackpot pages add
        // up. With no record or no station nothing is added, and the row still prints with zeros
        // and 0.0%.
        int64_t wins = 0, draws = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            const int32_t s = managerStation(i);
            if (!r || s < 0) continue;
            wins += r->mJpCount[s].countWithoutFlag[k];
            draws += r->mJpCount[s].count[k];
        }
        const uint32_t row = 14 + k;
        printAt(34, row, "%s", kRows[k]);
        printAt(54, row, "%8lld", (long long)wins);
        printAt(66, row, "／");
        printAt(72, row, "%8lld", (long long)draws);
        printAt(88, row, "%5.1f%%", jpRate(wins, draws));
    }
    // The rule is drawn in two pieces: 20 characters from column 12 reach column 52, where four
    // more carry on.
    for (uint32_t row : {18u, 23u}) {
        printAt(12, row, "%s", kDashes20);
        printAt(52, row, "－－－－");
    }
    printAt(12, 20, "電源投入回数");
    printAt(34, 20, "今日");
    printAt(46, 20, "過去１０日間");
    // The first byte of a day entry counts its power-ons.
    const cQdBackupDataCenter* c = centreRecord();
    int today = 0, ten = 0;
    // Only the low byte is taken, so an entry of 0x0203 adds 3. Without a record the loop ends at
    // once and both counts print as zero. Today's entry is part of the ten-day sum.
    for (uint32_t d = 0; c && d < 10; ++d) ten += c->mPowerOnDays[d] & 0xFF;
    if (c) today = c->mPowerOnDays[0] & 0xFF;
    printAt(36, 21, "%02d回", today);
    printAt(51, 21, "%03d回", ten);
    switch (takePageInput(kItems)) {
    case 0: requestExit(); break;
    case 1: openMenu(new cQdUnitTestMenuCenterHistoryError(50, mStation)); break;
    case 2: openMenu(new cQdUnitTestMenuCenterHistoryJackpot(150, mStation)); break;
    default: break;
    }
}

// ---- the error selection ----

const QdTestMenuItem cQdUnitTestMenuCenterHistoryError::kItems[7] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 9, .m_uColor = kDarkGreen, .m_Label = "センター", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 12, .m_uColor = kDarkGreen, .m_Label = "サテライト１", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1, .m_iIndex = 0},
    {.m_iColumn = 12, .m_iRow = 15, .m_uColor = kDarkGreen, .m_Label = "サテライト２", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1, .m_iIndex = 1},
    {.m_iColumn = 12, .m_iRow = 18, .m_uColor = kDarkGreen, .m_Label = "サテライト３", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1, .m_iIndex = 2},
    {.m_iColumn = 12, .m_iRow = 21, .m_uColor = kDarkGreen, .m_Label = "サテライト４", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1, .m_iIndex = 3},
    {.m_bEnd = 1},
};

// Shows one entry per list, the one at index 0, which is also the top line of that list's page 0.
// A list without it leaves its line blank.
void cQdUnitTestMenuCenterHistoryError::move() {
    if (!printPage(kErrorTitle, 0, false, kItems)) return;
    printAt(52, 3, "・警告履歴】");
    printAt(28, 8, "エラーコード");
    printAt(42, 8, "枝番");
    printAt(50, 8, "詳　細");
    printAt(106, 8, "日　時");
    // The lists and rows run in parallel, and the rows equal those of the items in kItems, so each
    // entry stands beside the item that opens its list. Moving an item means changing kRows too.
    static constexpr uint32_t kLists[5] = {cHvtUnitMessageLog::kKindCentre, 20, 21, 22, 23};
    static constexpr uint32_t kRows[5] = {9, 12, 15, 18, 21};
    for (uint32_t l = 0; l < 5; ++l) {
        int32_t code = 0, branch = 0;
        int64_t time = 0;
        char name[kErrorNameSize] = {};
        if (!getErrorLogText(kLists[l], 0, &code, &branch, &time, nullptr, name)) continue;
        char when[kTimeTextSize];
        printAt(32, kRows[l], "%04d", code);
        printAt(43, kRows[l], "%02d", branch);
        printAt(50, kRows[l], "%s", name);
        printAt(100, kRows[l], "%s", formatLocalTime(time, "%Y/%m/%d %H:%M:%S", when, sizeof when));
    }
    // Read before takePageInput, so it belongs to the item the cursor was on while this frame was
    // drawn. The bound keeps a cursor outside the table from reading past it. Cursor 3, for
    // example, gives index 1, the second satellite.
    const int32_t index = mCursor < itemCount(kItems) ? kItems[mCursor].m_iIndex : 0;
    switch (takePageInput(kItems)) {
    case 0: requestExit(); break;
    case 1: {
        auto* page = new cQdUnitTestMenuCenterHistoryCenterError(70, mStation);
        if (page) page->mPage = 0;
        openMenu(page);
        break;
    }
    // All four satellite items share action 2; only the index taken above tells them apart.
    case 2: {
        auto* page = new cQdUnitTestMenuCenterHistorySatelliteError(70, mStation);
        if (page) {
            page->mPage = 0;
            page->mSatellite = index;
        }
        openMenu(page);
        break;
    }
    default: break;
    }
}

// ---- the error pages ----

namespace {
// Both error pages copy this table, so a change here reaches both. It must stay above the copies,
// because initialisation within one source file follows the order of definition.
const QdTestMenuItem kCentreErrorPageItems[4] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "【エラー・警告履歴】に戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "ページ送り", .m_bShow = 1, .m_iAction = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kWhite, .m_Label = "ページ戻し", .m_bShow = 1, .m_iAction = 2},
    {.m_bEnd = 1},
};

} // namespace

const QdTestMenuItem cQdUnitTestMenuCenterHistoryCenterError::kItems[4] = {
    kCentreErrorPageItems[0], kCentreErrorPageItems[1], kCentreErrorPageItems[2], kCentreErrorPageItems[3]};
const QdTestMenuItem cQdUnitTestMenuCenterHistorySatelliteError::kItems[4] = {
    kCentreErrorPageItems[0], kCentreErrorPageItems[1], kCentreErrorPageItems[2], kCentreErrorPageItems[3]};

void cQdUnitTestMenuCenterHistoryCenterError::move() {
    if (!printPage(kErrorTitle, 0, false, kItems)) return;
    printAt(52, 3, "・警告履歴→センター】");
    printErrorPage(*this, cHvtUnitMessageLog::kKindCentre, mPage, 0);
    // Input is taken after drawing, so a new mPage is first seen when move() next draws the page.
    const int32_t action = takePageInput(kItems);
    if (action == 0) requestExit();
    else if (action == 1 || action == 2) mPage = int32_t(stepErrorPage(mPage, action));
}

void cQdUnitTestMenuCenterHistorySatelliteError::move() {
    if (!printPage(kErrorTitle, 0, false, kItems)) return;
    static const char* const kNames[4] = {"サテライト１】", "サテライト２】", "サテライト３】", "サテライト４】"};
    // Guards the name table and the choice of log kind together. For a satellite outside 0 to 3,
    // page -1 is passed, which makes printErrorPage return before it looks up anything.
    const bool valid = mSatellite >= 0 && mSatellite < 4;
    printAt(52, 3, "・警告履歴→");
    printAt(64, 3, "%s", valid ? kNames[mSatellite] : "サテライト?");
    // Another satellite has no list: its lines stay empty.
    printErrorPage(*this, valid ? cHvtUnitMessageLog::kKindStation + uint32_t(mSatellite) : 0, valid ? mPage : -1, 0);
    const int32_t action = takePageInput(kItems);
    if (action == 0) requestExit();
    else if (action == 1 || action == 2) mPage = int32_t(stepErrorPage(mPage, action));
}

// ---- the jackpot histories ----

const QdTestMenuItem cQdUnitTestMenuCenterHistoryJackpot::kItems[4] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 9, .m_uColor = kDarkGreen, .m_Label = "レンジルＪＰチャレンジ", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1, .m_iIndex = 0},
    {.m_iColumn = 12, .m_iRow = 11, .m_uColor = kDarkGreen, .m_Label = "ヴェスナＪＰチャレンジ", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1, .m_iIndex = 1},
    {.m_bEnd = 1},
};

namespace {
// The heads of a today or ten-day block whose first column is at c.
void printJpHeads(cQdUnitTestMenuBase& m, uint32_t c, bool today) {
    // The callers place their figures by hand at c + 2, c + 10, c + 13 and c + 26, so heads and
    // figures must move together. With c at 36 those are columns 38, 46, 49 and 62.
    m.printAt(c, 6, "%s", today ? "－－－－－－－－今日－－－－－－－－" : "－－－－－－過去１０日間－－－－－－");
    m.printAt(c, 8, "ＪＰ当選回");
    m.printAt(c + 10, 8, "／");
    m.printAt(c + 12, 8, "抽選回数");
    m.printAt(c + 26, 8, "成功率");
}
} // namespace

void cQdUnitTestMenuCenterHistoryJackpot::move() {
    if (!printPage(kJpTitle, 0, false, kItems)) return;
    printAt(52, 3, "連履歴】");
    JpSums sums[2];
    // The ranges merge both jackpot kinds, while sums keeps them apart. The six values of
    // rangeToday therefore add up to the todayWins of both kinds together, and rangeTen likewise
    // to their tenWins.
    int64_t rangeToday[6] = {}, rangeTen[6] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t* days = jpDaysOfManager(i);
        if (!days) continue;
        for (uint32_t k = 0; k < 2; ++k) {
            sums[k].add(days, k);
            for (uint32_t r = 0; r < 6; ++r) {
                rangeToday[r] += jpWins(days, k, 0, r);
                for (uint32_t d = 0; d < 10; ++d) rangeTen[r] += jpWins(days, k, d, r);
            }
        }
    }
    printJpHeads(*this, 36, true);
    printJpHeads(*this, 82, false);
    for (uint32_t k = 0; k < 2; ++k) {
        // Rows 9 and 11 are also the rows of the two challenge items, so each kind's figures stand
        // on the line of its item.
        const uint32_t row = 9 + 2 * k;
        const JpSums& s = sums[k];
        printAt(38, row, "%6lld", (long long)s.todayWins);
        printAt(46, row, "／");
        printAt(49, row, "%6lld", (long long)s.todayDraws);
        printAt(62, row, "%5.1f%%", jpRate(s.todayWins, s.todayDraws));
        printAt(84, row, "%6lld", (long long)s.tenWins);
        printAt(92, row, "／");
        printAt(95, row, "%6lld", (long long)s.tenDraws);
        printAt(108, row, "%5.1f%%", jpRate(s.tenWins, s.tenDraws));
    }
    printAt(36, 13, "%s", kDashes18);
    printAt(82, 13, "%s", kDashes18);
    printAt(36, 17, "－－ＪＰ払出枚数の累計回数（今日）－");
    printAt(82, 17, "ＪＰ払出枚数の累計回数（過去１０日間）");
    // Each string is itself the format given to printAt and takes exactly one int, which is why
    // the sums are cast below. Their order is that of the range index in the day bytes, so entry 0
    // must stay the lowest payout.
    static const char* const kRanges[6] = {
        "　２００～　４９９：　%4d回", "　５００～　６９９：　%4d回", "　７００～　９９９：　%4d回",
        "１０００～１４９９：　%4d回", "１５００～１９９９：　%4d回", "２０００～９９９９：　%4d回",
    };
    for (uint32_t r = 0; r < 6; ++r) {
        // Sums of bytes: at most 4 x 2 x 10 x 255, an int.
        printAt(40, 19 + 2 * r, kRanges[r], int(rangeToday[r]));
        printAt(86, 19 + 2 * r, kRanges[r], int(rangeTen[r]));
    }
    printAt(36, 31, "%s", kDashes18);
    printAt(82, 31, "%s", kDashes18);
    const int32_t kind = mCursor < itemCount(kItems) ? kItems[mCursor].m_iIndex : 0;
    switch (takePageInput(kItems)) {
    case 0: requestExit(); break;
    case 1: {
        auto* detail = new cQdUnitTestMenuCenterHistoryJackpotDetail(150, mStation);
        // Set before the page opens, as the detail page prints figures only for kinds 0 and 1.
        if (detail) detail->mJpKind = kind;
        openMenu(detail);
        break;
    }
    default: break;
    }
}

const QdTestMenuItem cQdUnitTestMenuCenterHistoryJackpotDetail::kItems[2] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuCenterHistoryJackpotDetail::move() {
    if (!printPage(kJpTitle, 1, false, kItems)) return;
    // Any other kind leaves just the labels, heads and rules. The test also protects the day
    // bytes: kind 2 would start its wins at 20 + 120 = 140, past the two kinds stored.
    const bool valid = mJpKind == 0 || mJpKind == 1;
    printAt(52, 3, "連履歴→");
    if (valid) printAt(60, 3, "%s", mJpKind == 0 ? "レンジルＪＰチャレンジ】" : "ヴェスナＪＰチャレンジ】");
    static const char* const kLabels[4] = {"サテライト１", "サテライト２", "サテライト３", "サテライト４"};
    for (uint32_t i = 0; i < 4; ++i) printAt(16, 9 + 2 * i, "%s", kLabels[i]);
    printAt(18, 18, "合　計");
    printJpHeads(*this, 34, true);
    printJpHeads(*this, 78, false);
    printAt(34, 20, "%s", kDashes18);
    printAt(78, 20, "%s", kDashes18);
    if (valid) {
        const uint32_t k = uint32_t(mJpKind);
        JpSums total;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t* days = jpDaysOfManager(i);
            // Starts at zero for each station, so one without data still gets its row, with zeros
            // and 0.0%, and adds nothing to the total.
            JpSums s;
            if (days) s.add(days, k);
            total.todayWins += s.todayWins;
            total.todayDraws += s.todayDraws;
            total.tenWins += s.tenWins;
            total.tenDraws += s.tenDraws;
            // A station's sums are of bytes, at most 10 x 6 x 255: "%6d" takes them as ints.
            const uint32_t row = 9 + 2 * i;
            printAt(36, row, "%6d", int32_t(s.todayWins));
            printAt(44, row, "／");
            printAt(47, row, "%6d", int32_t(s.todayDraws));
            printAt(60, row, "%5.1f%%", jpRate(s.todayWins, s.todayDraws));
            printAt(80, row, "%6d", int32_t(s.tenWins));
            printAt(88, row, "／");
            printAt(91, row, "%6d", int32_t(s.tenDraws));
            printAt(104, row, "%5.1f%%", jpRate(s.tenWins, s.tenDraws));
        }
        printAt(36, 18, "%6lld", (long long)total.todayWins);
        printAt(44, 18, "／");
        printAt(47, 18, "%6lld", (long long)total.todayDraws);
        // The total rate comes from the summed wins and draws, not from averaging the station
        // rates. Stations with 1 of 2 and 0 of 8 give 1 of 10, so 10%, where an average of the two
        // would say 25%.
        printAt(60, 18, "%5.1f%%", jpRate(total.todayWins, total.todayDraws));
        printAt(80, 18, "%6lld", (long long)total.tenWins);
        printAt(88, 18, "／");
        printAt(91, 18, "%6lld", (long long)total.tenDraws);
        printAt(104, 18, "%5.1f%%", jpRate(total.tenWins, total.tenDraws));
    }
    if (takePageInput(kItems) == 0) requestExit();
}
