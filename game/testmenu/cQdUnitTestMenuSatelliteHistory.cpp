/*
 * Draws a station's history and income pages from the backup records and the message log. Each
 * move() that gets past printPage() draws its page anew in one order: headings, the values found
 * through StationRecords, and last the button input. The summary opens the five detail pages;
 * these and the income page are left through requestExit(). The helpers in the unnamed namespace
 * turn a station number into records, an error list or a hopper count, so a page whose station has
 * no records still shows its headings and can be left.
 */
#include "game/testmenu/cQdUnitTestMenuSatelliteHistory.h"

#include "game/hardware/QdBackupImage.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/QdGameEventNames.h"
#include "game/testmenu/QdMenuTexts.h"
#include "game/testmenu/cQdUnitTestMenuCenterHistory.h"

#include <initializer_list>
#include <iterator>

KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteHistory, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteHistoryError, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteHistoryMedal, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteHistoryPhase, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteHistoryJackpot, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteHistoryCreditClear, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteIncome, cQdUnitTestMenuBase)

using namespace qdmenu;

namespace qdmenu {

// The codes come from the card: each indexes its names only inside its range.
const char* jpKindText(int32_t kind) {
    // A kind other than 0 or 1 takes the default, so an unknown code still prints a text. The
    // two-row JP count tables further down use the same order: index 0 and index 1 stand for these
    // same two jackpots.
    switch (kind) {
    case 0: return "レンジルＪＰ";
    case 1: return "ヴェスナＪＰ";
    default: return "不明";
    }
}

// Result 0 prints the jackpot's own name, so the kind matters only there: kind 1 with result 0
// gives ヴェスナＪＰ, while result 2 gives ７０ for either kind. An unknown kind with result 0 ends as 不明
// through jpKindText().
const char* jpResultText(int32_t kind, int32_t result) {
    switch (result) {
    case 0: return jpKindText(kind);
    case 1: return "４０";
    case 2: return "７０";
    case 3: return "１００";
    default: return "不明";
    }
}

// These codes are a numbering of their own: the jackpot that is kind 0 in jpKindText() is 5 here,
// and kind 1 is 6. Values below 3, the gap at 4 and values above 7 all show 不明.
const char* creditClearKindText(int32_t kind) {
    switch (kind) {
    case 3: return "クレジットクリア";
    case 5: return "レンジルＪＰ獲得";
    case 6: return "ヴェスナＪＰ獲得";
    case 7: return "その他";
    default: return "不明";
    }
}

} // namespace qdmenu

namespace {

// The history rows show minutes; the newest error on the summary page uses the longer form with
// seconds.
const char* const kEntryTime = "%Y/%m/%d %H:%M";
const char* const kErrorTime = "%Y/%m/%d %H:%M:%S";

// The records of the station a menu shows; null for a station no manager serves.
struct StationRecords {
    // The two fields go together: sat is non-null exactly when s is a usable record index, and
    // otherwise s is -1. Code that has tested the object may index the per-station arrays with s
    // without a second check.
    const cQdBackupDataSatellite* sat = nullptr;
    int32_t s = -1;
    explicit StationRecords(int32_t station) {
        s = stationRecord(station);
        if (s >= 0) sat = satelliteRecord();
        // Brings a half-filled result back to the empty state. If stationRecord() gives 2 but
        // satelliteRecord() gives null, s drops from 2 to -1, so the tests on s and on sat agree.
        if (!sat) s = -1;
    }
    explicit operator bool() const { return sat != nullptr; }
};

// Gives 0 when there is no system object, no message log or a station outside 0 to 3. The pages
// rely on this when they pass rec.s without testing rec, since it is then -1.
uint32_t hopperErrors(int32_t station) {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cHvtUnitMessageLog* log = sys ? sys->mpMessageLog : nullptr;
    return log && station >= 0 && station < 4 ? log->mHiddenCount[station] : 0;
}

// The stations' lists follow one another from kKindStation, so station 2 reads list kKindStation +
// 2. The station must not be negative: the conversion of -1 to unsigned would end up outside the
// station lists, which is why the callers test the records first.
uint32_t errorList(int32_t station) { return cHvtUnitMessageLog::kKindStation + uint32_t(station); }

// wins x 100 / draws; 0.0 when either is 0.
double winRate(uint64_t wins, uint64_t draws) {
    // The test for 0 draws keeps a division by zero out of the percentage, as a station without
    // any draw is an ordinary case. With 3 wins in 40 draws the page shows 7.5%.
    return wins == 0 || draws == 0 ? 0.0 : double(cQdUnitTestMenuBase::calcPercent(wins, draws));
}

// The five pages whose only choice is to go back copy this table entry by entry, as an array
// cannot be initialised from another array. It has to stay above their definitions in this same
// file, so that it holds its values when they are set up. The m_bEnd entry closes the list.
const QdTestMenuItem kSatelliteBackItems[2] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_bEnd = 1},
};

} // namespace

// ---- the summary page ----

const QdTestMenuItem cQdUnitTestMenuSatelliteHistory::kItems[7] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 9, .m_uColor = kDarkGreen, .m_Label = "エラー・警告履歴", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 15, .m_uColor = kDarkGreen, .m_Label = "メダルＷＩＮ履歴", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 20, .m_uColor = kDarkGreen, .m_Label = "ゲーム履歴", .m_bShow = 1, .m_iAction = 3, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 25, .m_uColor = kDarkGreen, .m_Label = "ＪＰ関連履歴", .m_bShow = 1, .m_iAction = 4, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 30, .m_uColor = kDarkGreen, .m_Label = "アテンダントペイ\nクレジットクリア履歴", .m_bShow = 1, .m_iAction = 5, .m_bSubMenu = 1},
    {.m_bEnd = 1},
};

// Sets the newest entry of each history to the right of the menu item that opens its full page, so
// item rows and value rows must be moved together. Entry 0 of each history is the one shown.
void cQdUnitTestMenuSatelliteHistory::move() {
    if (!printPage("【サテライトテストモード→履歴関連】", 0, true, kItems)) return;
    const StationRecords rec(mStation);
    // One buffer serves all the times on this page. That works because each formatted time is
    // handed to printAt() before the next call overwrites the buffer.
    char when[kTimeTextSize];

    printAt(36, 9, "エラーコード");
    printAt(50, 9, "枝番");
    printAt(58, 9, "詳　細");
    printAt(114, 9, "日　時");
    int32_t code = 0, branch = 0;
    int64_t time = 0;
    char name[kErrorNameSize] = {};
    // The test of rec comes first, so errorList() is not called with -1. When the log has no entry
    // 0 for this station, the row under the headings stays blank.
    if (rec && getErrorLogText(errorList(rec.s), 0, &code, &branch, &time, nullptr, name)) {
        printAt(40, 10, "%04d", code);
        printAt(51, 10, "%02d", branch);
        printAt(58, 10, "%s", name);
        printAt(108, 10, "%s", formatLocalTime(time, kErrorTime, when, sizeof when));
    }
    // Stands outside the condition above: the hopper count is shown even when no error is logged,
    // and reads 0 for a station without records.
    printAt(40, 11, "（ホッパーエラー回数：%6u）", hopperErrors(rec.s));

    printAt(38, 15, "払出枚数");
    printAt(62, 15, "日　時");
    printAt(86, 15, "状　態");
    // historyInUse() gives the number of filled entries, and here only zero or not zero matters.
    // Its second argument is the array's real length, taken with std::size so that it follows a
    // change of the record layout.
    if (rec && historyInUse(rec.sat->mMedalHistory[rec.s].time, std::size(rec.sat->mMedalHistory[rec.s].time))) {
        const QdPlayHistory& h = rec.sat->mMedalHistory[rec.s];
        printAt(40, 16, "%4d", int(h.amount[0]));
        printAt(56, 16, "%s", formatLocalTime(h.time[0], kEntryTime, when, sizeof when));
        printAt(86, 16, "%s", getGameEventName(h.value[0]));
    }

    printAt(62, 20, "日　時");
    printAt(86, 20, "状　　態");
    // The medal amount is left out of this row; the game history page prints it, and only for the
    // events that carry one.
    if (rec && historyInUse(rec.sat->mPhaseHistory[rec.s].time, std::size(rec.sat->mPhaseHistory[rec.s].time))) {
        const QdPlayHistory& h = rec.sat->mPhaseHistory[rec.s];
        printAt(56, 21, "%s", formatLocalTime(h.time[0], kEntryTime, when, sizeof when));
        printAt(86, 21, "%s", getGameEventName(h.value[0]));
    }

    printAt(58, 24, "抽選回数");
    printAt(70, 24, "／");
    printAt(74, 24, "ＪＰ当選回数");
    printAt(92, 24, "成功率");
    static const char* const kJpRows[2] = {"レンジルＪＰ抽選", "ヴェスナＪＰ抽選"};
    // k picks the jackpot in both the counters and the row titles, so kJpRows must keep the order
    // of the kinds. count is printed as the draws and countWithoutFlag as the wins. A station
    // without records shows zeros and 0.0% instead of blank rows.
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t draws = rec ? rec.sat->mJpCount[rec.s].count[k] : 0;
        const uint32_t wins = rec ? rec.sat->mJpCount[rec.s].countWithoutFlag[k] : 0;
        const uint32_t row = 25 + k;
        printAt(40, row, "%s", kJpRows[k]);
        printAt(58, row, "%8u", draws);
        printAt(70, row, "／");
        printAt(76, row, "%8u", wins);
        printAt(92, row, "%5.1f%%", winRate(wins, draws));
    }

    printAt(40, 30, "メダル数");
    printAt(62, 30, "日　時");
    printAt(86, 30, "状　態");
    if (rec && historyInUse(rec.sat->mCreditClearHistory[rec.s].time,
                            std::size(rec.sat->mCreditClearHistory[rec.s].time))) {
        const QdCreditClearHistory& h = rec.sat->mCreditClearHistory[rec.s];
        printAt(41, 31, "%4d", int(h.amount[0]));
        printAt(56, 31, "%s", formatLocalTime(h.time[0], kEntryTime, when, sizeof when));
        printAt(86, 31, "%s", creditClearKindText(h.kind[0]));
    }

    // The input is read after everything is drawn, and the case numbers are the m_iAction values
    // of kItems. A value without a case, such as when nothing was chosen, leaves the page as it
    // is.
    switch (takePageInput(kItems)) {
    case 0: requestExit(); break;
    case 1: {
        auto* page = new cQdUnitTestMenuSatelliteHistoryError(60, mStation);
        if (page) page->mPage = 0;
        openMenu(page);
        break;
    }
    case 2: openMenu(new cQdUnitTestMenuSatelliteHistoryMedal(70, mStation)); break;
    case 3: openMenu(new cQdUnitTestMenuSatelliteHistoryPhase(70, mStation)); break;
    case 4: openMenu(new cQdUnitTestMenuSatelliteHistoryJackpot(50, mStation)); break;
    case 5: openMenu(new cQdUnitTestMenuSatelliteHistoryCreditClear(70, mStation)); break;
    default: break;
    }
}

// ---- the error page ----

const QdTestMenuItem cQdUnitTestMenuSatelliteHistoryError::kItems[4] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "【履歴関連】に戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "ページ送り", .m_bShow = 1, .m_iAction = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kWhite, .m_Label = "ページ戻し", .m_bShow = 1, .m_iAction = 2},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuSatelliteHistoryError::move() {
    if (!printPage("【サテライトテストモード→履歴関連→エラ", 0, true, kItems)) return;
    // The title goes on here: its first 20 full-width characters take two columns each, 40 in all,
    // and this piece starts at column 52 right behind them. The other detail pages split their
    // titles in the same way, so a changed first part must keep its length.
    printAt(52, 3, "ー・警告履歴】");
    // Without records the error page is asked for list 0 and page -1. The page travels as int64_t
    // so that -1 stays apart from every value the unsigned mPage can hold.
    const StationRecords rec(mStation);
    // The columns of the centre's error pages, two to the right.
    printErrorPage(*this, rec ? errorList(rec.s) : 0, rec ? int64_t(mPage) : -1, 2);
    static const char* const kDashes13 = "－－－－－－－－－－－－－";
    printAt(120, 5, "%s", kDashes13);
    printAt(120, 6, "ホッパーエラー回数：%6u", hopperErrors(rec.s));
    printAt(120, 7, "%s", kDashes13);
    // Actions 1 and 2 go to stepErrorPage(), which works out the new page from the current one.
    // This page is already drawn by then, so the change shows at the next move().
    const int32_t action = takePageInput(kItems);
    if (action == 0) requestExit();
    else if (action == 1 || action == 2) mPage = uint32_t(stepErrorPage(mPage, action));
}

// ---- the medal WIN and game pages ----

const QdTestMenuItem cQdUnitTestMenuSatelliteHistoryMedal::kItems[2] = {kSatelliteBackItems[0], kSatelliteBackItems[1]};
const QdTestMenuItem cQdUnitTestMenuSatelliteHistoryPhase::kItems[2] = {kSatelliteBackItems[0], kSatelliteBackItems[1]};
const QdTestMenuItem cQdUnitTestMenuSatelliteHistoryJackpot::kItems[2] = {kSatelliteBackItems[0], kSatelliteBackItems[1]};
const QdTestMenuItem cQdUnitTestMenuSatelliteHistoryCreditClear::kItems[2] = {kSatelliteBackItems[0],
                                                                               kSatelliteBackItems[1]};
const QdTestMenuItem cQdUnitTestMenuSatelliteIncome::kItems[2] = {kSatelliteBackItems[0], kSatelliteBackItems[1]};

void cQdUnitTestMenuSatelliteHistoryMedal::move() {
    if (!printPage("【サテライトテストモード→履歴関連→メダ", 1, true, kItems)) return;
    printAt(52, 3, "ルＷＩＮ履歴】");
    printAt(14, 7, "ＷＩＮ枚数");
    printAt(40, 7, "日　時");
    printAt(64, 7, "状　態");
    // The records live only inside this block, and the input is read after it, so the way back
    // also works for a station without records.
    if (const StationRecords rec(mStation); rec) {
        const QdPlayHistory& h = rec.sat->mMedalHistory[rec.s];
        // The number in use is counted from the times alone, and the same index then reads amount
        // and value: entry e is one event spread over parallel arrays.
        const uint32_t n = historyInUse(h.time, std::size(h.time));
        char when[kTimeTextSize];
        for (uint32_t e = 0; e < n; ++e) {
            const uint32_t row = 9 + 2 * e;
            printAt(15, row, "%4d", int(h.amount[e]));
            printAt(34, row, "%s", formatLocalTime(h.time[e], kEntryTime, when, sizeof when));
            printAt(64, row, "%s", getGameEventName(h.value[e]));
        }
    }
    if (takePageInput(kItems) == 0) requestExit();
}

void cQdUnitTestMenuSatelliteHistoryPhase::move() {
    if (!printPage("【サテライトテストモード→履歴関連→ゲー", 1, true, kItems)) return;
    printAt(52, 3, "ム履歴】");
    printAt(30, 7, "発生日時");
    printAt(50, 7, "状　　態");
    printAt(90, 7, "メダル");
    if (const StationRecords rec(mStation); rec) {
        const QdPlayHistory& h = rec.sat->mPhaseHistory[rec.s];
        const uint32_t n = historyInUse(h.time, std::size(h.time));
        char when[kTimeTextSize];
        for (uint32_t e = 0; e < n; ++e) {
            const uint32_t row = 9 + 2 * e;
            printAt(30, row, "%s", formatLocalTime(h.time[e], kEntryTime, when, sizeof when));
            printAt(50, row, "%s", getGameEventName(h.value[e]));
            // Only events that isMedalGameEvent() accepts have an amount worth showing; for the
            // others the column stays blank, not 0.
            if (isMedalGameEvent(h.value[e])) printAt(91, row, "%4d", int(h.amount[e]));
        }
    }
    if (takePageInput(kItems) == 0) requestExit();
}

// ---- the jackpot page ----

void cQdUnitTestMenuSatelliteHistoryJackpot::move() {
    if (!printPage("【サテライトテストモード→履歴関連→ＪＰ", 1, true, kItems)) return;
    printAt(52, 3, "関連履歴】");
    printAt(16, 8, "抽選内容");
    printAt(30, 8, "抽選結果");
    printAt(58, 8, "日　時");
    // Kept outside the condition, unlike on the medal and game pages, because the totals further
    // down need the records too.
    const StationRecords rec(mStation);
    if (rec) {
        const QdJpHistory& h = rec.sat->mJpHistory[rec.s];
        const uint32_t n = historyInUse(h.time, std::size(h.time));
        char when[kTimeTextSize];
        for (uint32_t e = 0; e < n; ++e) {
            const uint32_t row = 10 + 2 * e;
            printAt(16, row, "%s", jpKindText(h.kind[e]));
            // The flag is the draw's result code, and the kind goes along because result 0 is
            // shown as the jackpot's name.
            printAt(30, row, "%s", jpResultText(h.kind[e], h.flag[e]));
            printAt(52, row, "%s", formatLocalTime(h.time[e], kEntryTime, when, sizeof when));
        }
    }
    static const char* const kDashes11 = "－－－－－－－－－－－";
    // The rule is printed in two pieces: 20 full-width characters from column 90 end at column
    // 130, where the second piece begins. The lower rule at row 16 is joined at the same column.
    printAt(90, 8, "－－－－－－－－－－－－－累計データ－－");
    printAt(130, 8, "%s", kDashes11);
    printAt(108, 10, "ＪＰ当選回数");
    printAt(122, 10, "／");
    printAt(128, 10, "抽選回数");
    printAt(144, 10, "成功率");
    static const char* const kJpRows[2] = {"レンジルＪＰ抽選", "ヴェスナＪＰ抽選"};
    // Wins stand before draws here, the reverse of the summary page, and the headings above follow
    // that order.
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t draws = rec ? rec.sat->mJpCount[rec.s].count[k] : 0;
        const uint32_t wins = rec ? rec.sat->mJpCount[rec.s].countWithoutFlag[k] : 0;
        const uint32_t row = 12 + 2 * k;
        printAt(90, row, "%s", kJpRows[k]);
        printAt(111, row, "%8u", wins);
        printAt(122, row, "／");
        printAt(128, row, "%8u", draws);
        printAt(144, row, "%5.1f%%", winRate(wins, draws));
    }
    printAt(90, 16, "－－－－－－－－－－－－－－－－－－－－");
    printAt(130, 16, "%s", kDashes11);
    if (takePageInput(kItems) == 0) requestExit();
}

// ---- the attendant-pay and credit-clear page ----

void cQdUnitTestMenuSatelliteHistoryCreditClear::move() {
    if (!printPage("【サテライトテストモード→履歴関連→アテ", 1, true, kItems)) return;
    printAt(52, 3, "ンダントペイ／クレジットクリア履歴】");
    printAt(16, 8, "メダル数");
    printAt(40, 8, "日　時");
    printAt(64, 8, "状　態　１");
    if (const StationRecords rec(mStation); rec) {
        const QdCreditClearHistory& h = rec.sat->mCreditClearHistory[rec.s];
        const uint32_t n = historyInUse(h.time, std::size(h.time));
        char when[kTimeTextSize];
        for (uint32_t e = 0; e < n; ++e) {
            const uint32_t row = 10 + 2 * e;
            printAt(17, row, "%4d", int(h.amount[e]));
            printAt(34, row, "%s", formatLocalTime(h.time[e], kEntryTime, when, sizeof when));
            printAt(64, row, "%s", creditClearKindText(h.kind[e]));
        }
    }
    if (takePageInput(kItems) == 0) requestExit();
}

// ---- the station's income page ----

void cQdUnitTestMenuSatelliteIncome::move() {
    if (!printPage("【サテライトテストモード→インカムデータ", 1, true, kItems)) return;
    printAt(52, 3, "】");
    static const char* const kLabels[4] = {"１Ｐ", "２Ｐ", "３Ｐ", "４Ｐ"};
    // The range test guards the index into kLabels; a station outside 0 to 3 gets a label with a
    // question mark.
    const char* label = mStation >= 0 && mStation < 4 ? kLabels[mStation] : "？Ｐ";
    printAt(34, 7, "ＩＮ（ＢＥＴ）");
    printAt(58, 7, "ＯＵＴ（ＷＩＮ）");
    printAt(84, 7, "Ｐ／Ｏ率（設定値）");
    printAt(118, 7, "期　間");
    printAt(138, 7, "更新理由");
    printAt(14, 8, "累計データ（%s）", label);
    printAt(88, 8, "－－－－");
    printAt(116, 8, "－－－－－");
    printAt(14, 11, "総計データ（%s）", label);
    printAt(14, 14, "日毎データ（%s）", label);
    printAt(34, 15, "ＩＮ（ＢＥＴ）");
    printAt(58, 15, "ＯＵＴ（ＷＩＮ）");
    printAt(84, 15, "Ｐ／Ｏ率");

    // The figures come from three records: the running total from the system record, the rate
    // period and the days from the satellite record, and the payout setting from the centre
    // record. If one is missing, the page shows dashes instead of a partly filled table.
    const StationRecords rec(mStation);
    const cQdBackupDataSystem* sy = systemRecord();
    const cQdBackupDataCenter* c = centreRecord();
    if (!rec || !sy || !c) {
        // A station no manager serves has no records to read.
        static const char* const kNone = "－－－－";
        for (uint32_t col : {36u, 60u}) {
            printAt(col, 8, "%s", kNone);
            printAt(col, 11, "%s", kNone);
        }
        printAt(86, 11, "%s", kNone);
        printAt(115, 11, "%s", kNone);
        printAt(136, 11, "%s", kNone);
    } else {
        // Sums in 64 bits: two counters near the 32-bit limit do not wrap.
        Income total, rate;
        total.add(sy->mTotalIncome[rec.s]);
        const QdRateBlock& rb = rec.sat->mRateIncome[rec.s];
        rate.add(rb.income);
        char date[kTimeTextSize];
        printAt(36, 8, "%8lld", total.inText());
        printAt(60, 8, "%8lld", total.outText());
        printAt(36, 11, "%8lld", rate.inText());
        printAt(60, 11, "%8lld", rate.outText());
        // Prints the rate reached and, in brackets, the rate that is set: 93.4 reached with a
        // setting of 95 reads 93.4%( 95%).
        printAt(86, 11, "%5.1f%%(%3d%%)", rate.po(), int(c->mPayoutRate[rec.s]));
        printAt(115, 11, "%s～", formatLocalTime(rb.start, "%Y/%m/%d", date, sizeof date));
        printAt(136, 11, "%s", rb.reason == 0 ? "稼働開始" : rb.reason == 2 ? "Ｐ／Ｏ設定変更" : "不明");
        // The stations share their days: the dates are those of manager 0's station.
        const int32_t s0 = managerStation(0);
        for (uint32_t d = 0; d < 10; ++d) {
            // Day d of the station is dated by slot d of manager 0's station, so both must use the
            // same slot for the same day. Without that station every stamp is 0 and no day is
            // listed.
            const int64_t stamp = s0 >= 0 ? rec.sat->mDailyIncome[s0].stamp[d] : 0;
            if (stamp == 0) continue;
            const QdDailyIncome& di = rec.sat->mDailyIncome[rec.s];
            Income day;
            day.add(di.in[d], di.out[d], di.inDoubleUp[d], di.outDoubleUp[d]);
            // The row follows the slot and not the number of days printed, so an empty slot leaves
            // a gap: slot 3 belongs to row 22, and the last, slot 9, to row 34.
            const uint32_t row = 16 + 2 * d;
            printAt(16, row, "%s", formatLocalTime(stamp, "%m/%d (%a)", date, sizeof date));
            printAt(36, row, "%8lld", day.inText());
            printAt(60, row, "%8lld", day.outText());
            printAt(85, row, "%5.1f%%", day.po());
        }
    }
    if (takePageInput(kItems) == 0) requestExit();
}
