/*
 * Shows and changes the payout rates, the jackpot amounts and the morning and wave settings. Apart
 * from the payout rates, the settings are stored as small codes, which the helpers at the top turn
 * into texts and numbers and step to the next choice. Step items write the next code into the
 * system record at once, while a station's rate and the jackpot reset pass through mode() and a
 * confirmation. A new rate is edited in m_nNewRate and handed to the station's satellite manager;
 * the reset writes the centre record itself.
 */
#include "game/testmenu/cQdUnitTestMenuCenterPayout.h"

#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/QdBackupImage.h"
#include "game/testmenu/QdTestMenuValues.h"

KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterPayout, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterPayoutChange, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterJackpotChange, cQdUnitTestMenuBase)

using namespace qdmenu;

namespace {

// Indexed by the stored code, as are the texts of the morning and wave settings. The tables have
// to keep the same order, or the level worked out from these numbers would not match the texts
// shown: code 1 is 10 here and "１０％" there.
constexpr int32_t kPayRates[4] = {5, 10, 15, 20};
constexpr int32_t kPayBets[4] = {300, 500, 750, 1000};

// Codes come from backup records and may hold any value, so they pass through this test before
// they index a table.
bool inTable(int32_t code, int32_t n) { return code >= 0 && code < n; }

// A code stepped 0, 1, ..., n-1, 0; one outside the table becomes `other`.
int32_t stepCode(int32_t code, int32_t n, int32_t other) { return inTable(code, n) ? (code + 1) % n : other; }

// A text of a four-code table; a code outside it reads as code `other`.
const char* codeText(const char* const (&texts)[4], int32_t code, int32_t other) {
    // The fallback is used as an index unchecked, so other has to be 0 to 3 itself.
    return texts[inTable(code, 4) ? code : other];
}

// These two take the same fallback as the texts, so that a code outside the table counts in the
// level as the value that is shown for it.
int32_t payRate(int32_t code, int32_t other) { return kPayRates[inTable(code, 4) ? code : other]; }
int32_t payBets(int32_t code, int32_t other) { return kPayBets[inTable(code, 4) ? code : other]; }

// The other code each four-code table reads and steps to.
constexpr int32_t kMorningRateShown = 1, kMorningRateStep = 2;
// In these four pairs the step code is one above the shown code. A stored 7 for the morning bets
// reads as code 2, 750 bets, and a press stores 3, 1000 bets, so the screen moves on by one choice
// as it does from a valid code.
constexpr int32_t kMorningBetsShown = 2, kMorningBetsStep = 3;
constexpr int32_t kWaveRateShown = 2, kWaveRateStep = 3;
constexpr int32_t kWaveBetsShown = 1, kWaveBetsStep = 2;

const char* const kStationNames[4] = {"（レンジル）", "（あおペルクウィット）", "（ブレム）", "（きいろペルクウィット）"};

} // namespace

// ---- the payout overview ----

#define PAYOUT_ITEMS(GREY, SELECT)                                                                                   \
    {                                                                                                                \
        {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},        \
        {.m_iColumn = 12, .m_iRow = 9, .m_uColor = kDarkGreen, .m_Label = "ペイアウト率と波設定", .m_bShow = 1,     \
         .m_iAction = 1, .m_bSubMenu = 1},                                                                           \
        {.m_iColumn = 12, .m_iRow = 14, .m_uColor = kDarkGreen, .m_Label = "ジャックポット設定", .m_bShow = 1,       \
         .m_iAction = 2, .m_bSubMenu = 1},                                                                           \
        {.m_iColumn = 12, .m_iRow = 19, .m_uColor = kWhite, .m_Label = "モーニング設定", .m_bShow = 1,              \
         .m_iAction = 0, .m_bNoCursor = 1},                                                                          \
        {.m_iColumn = 12, .m_iRow = 20, .m_uColor = kWhite, .m_Label = "　モーニングサービス", .m_bShow = 1,        \
         .m_iAction = 3, .m_bStep = 1},                                                                              \
        {.m_iColumn = 12, .m_iRow = 23, .m_uColor = GREY, .m_Label = "　増加払出率", .m_bShow = 1, .m_iAction = 4,  \
         .m_bNoCursor = !(SELECT), .m_bStep = (SELECT)},                                                             \
        {.m_iColumn = 12, .m_iRow = 26, .m_uColor = GREY, .m_Label = "　有効メダル枚数", .m_bShow = 1,              \
         .m_iAction = 5, .m_bNoCursor = !(SELECT), .m_bStep = (SELECT)},                                             \
        {.m_iColumn = 12, .m_iRow = 29, .m_uColor = GREY, .m_Label = "　目安レベル（大・中・小）", .m_bShow = 1,    \
         .m_iAction = 0, .m_bNoCursor = 1},                                                                          \
        {.m_bEnd = 1},                                                                                               \
    }

// The two lists have the same records in the same order and differ only in the colour of the last
// three lines and in whether the rate and the bets can be chosen. mCursor therefore means the same
// item in both when the morning service is switched.
const QdTestMenuItem cQdUnitTestMenuCenterPayout::kItemsOn[9] = PAYOUT_ITEMS(kWhite, 1);
const QdTestMenuItem cQdUnitTestMenuCenterPayout::kItemsOff[9] = PAYOUT_ITEMS(kGrey, 0);
#undef PAYOUT_ITEMS

const char* cQdUnitTestMenuCenterPayout::morningRateText(int32_t code) {
    static const char* const kTexts[4] = {"：　　５％", "：　１０％", "：　１５％", "：　２０％"};
    return codeText(kTexts, code, kMorningRateShown);
}

const char* cQdUnitTestMenuCenterPayout::morningBetsText(int32_t code) {
    static const char* const kTexts[4] = {"：　　３００ＢＥＴ", "：　　５００ＢＥＴ", "：　　７５０ＢＥＴ",
                                          "：　１０００ＢＥＴ"};
    return codeText(kTexts, code, kMorningBetsShown);
}

// From the last code, 3, a step goes back to 0. A code outside 0 to 3 becomes 2 for the rate and 3
// for the bets.
int32_t cQdUnitTestMenuCenterPayout::nextMorningRate(int32_t code) { return stepCode(code, 4, kMorningRateStep); }
int32_t cQdUnitTestMenuCenterPayout::nextMorningBets(int32_t code) { return stepCode(code, 4, kMorningBetsStep); }

// Grades percent times bets: 20 x 500 = 10000 is large, 10 x 500 = 5000 is medium, 15 x 300 = 4500
// is small. Both limits belong to the higher level. The product is taken in 64 bits, so it can't
// overflow.
const char* cQdUnitTestMenuCenterPayout::guideText(int32_t percent, int32_t bets) {
    const int64_t product = int64_t(percent) * bets;
    return product >= 10000 ? "：大" : product >= 5000 ? "：中" : "：小";
}

// Codes 0 to 5 pick an amount; another code falls back to the reset level of the jackpot kind. The
// callers pass 0 for RENZIL and 1 for VESNA, and the mask keeps any other kind inside the two
// entries.
int32_t cQdUnitTestMenuCenterPayout::jpInitialAmount(int32_t code, uint32_t kind) {
    return int32_t(qdpayout::kJpRestart[inTable(code, 6) ? code : qdpayout::kJpLevelReset[kind & 1]]);
}

// Codes 0 to 4 pick a cap, and any other code reads as the reset cap, here one value without
// regard to the kind of jackpot.
int32_t cQdUnitTestMenuCenterPayout::jpMaxAmount(int32_t code) {
    return int32_t(qdpayout::kJpCaps[inTable(code, 5) ? code : qdpayout::kJpCapReset]);
}

void cQdUnitTestMenuCenterPayout::move() {
    cQdBackupDataSystem* r = systemRecord();
    // Only the value 1 counts as on. A missing record or any other value selects the list in which
    // the rate and the bets can't be reached.
    const bool morning = r && r->mMorningService == 1;
    const QdTestMenuItem* items = morning ? kItemsOn : kItemsOff;
    if (!printPage("【センターテストモード→ペイアウト設定】", 0, false, items)) return;
    static constexpr uint32_t kNameColumns[4] = {40, 56, 76, 92};
    static constexpr uint32_t kRateColumns[4] = {44, 62, 80, 98};
    static const char* const kTitles[4] = {"サテライト１", "サテライト２", "サテライト３", "サテライト４"};
    const cQdBackupDataCenter* c = centreRecord();
    for (uint32_t s = 0; s < 4; ++s) {
        printAt(40 + 18 * s, 8, "%s", kTitles[s]);
        printAt(kNameColumns[s], 9, "%s", kStationNames[s]);
        // Without a centre record the rates are left blank, whereas the names are still printed.
        if (c) printAt(kRateColumns[s], 10, "%3d%%", int(c->mPayoutRate[s]));
    }
    if (r) {
        printAt(44, 13, "初期枚数");
        printAt(40, 14, "レンジルＪＰ＝%4d", jpInitialAmount(r->mRenzilJpInitialCode, 0));
        printAt(40, 15, "ヴェスナＪＰ＝%4d", jpInitialAmount(r->mVesnaJpInitialCode, 1));
        printAt(66, 13, "最大枚数");
        printAt(62, 14, "レンジルＪＰ＝%4d", jpMaxAmount(r->mRenzilJpMaxCode));
        // This cap is a fixed number and not read from the record; the jackpot page shows the same
        // 200 as not adjustable.
        printAt(62, 15, "ヴェスナＪＰ＝%4d", 200);
        const uint32_t colour = morning ? kWhite : kGrey;
        printAt(34, 20, morning ? "：　あり" : "：　なし");
        printColoredAt(14, 27, colour, "（４サテライト合計）");
        printColoredAt(34, 23, colour, "%s", morningRateText(r->mMorningRateCode));
        printColoredAt(34, 26, colour, "%s", morningBetsText(r->mMorningValidBetsCode));
        printColoredAt(38, 29, colour, "%s",
                       guideText(payRate(r->mMorningRateCode, kMorningRateShown),
                                 payBets(r->mMorningValidBetsCode, kMorningBetsShown)));
    }
    const int32_t action = takePageInput(items);
    // The cursor is checked before it indexes the list below. Input was taken on the list drawn
    // this frame, so a switched morning service changes the list from the next frame on.
    if (action == kNoAction || mCursor >= itemCount(items)) return;
    if (items[mCursor].m_bStep) {
        if (!r) return;
        // Any value other than 1 becomes 1, so an odd stored value is put right by the first
        // press.
        if (action == 3) r->mMorningService = r->mMorningService == 1 ? 0 : 1;
        // Actions 4 and 5 arrive only while the morning service is on, because the other list
        // gives those two items no cursor and no step.
        if (action == 4) r->mMorningRateCode = nextMorningRate(r->mMorningRateCode);
        if (action == 5) r->mMorningValidBetsCode = nextMorningBets(r->mMorningValidBetsCode);
        return;
    }
    // The headings also carry action 0 but take no cursor, which leaves "戻る" as the item that
    // exits.
    if (action == 0) requestExit();
    else if (action == 1) openMenu(new cQdUnitTestMenuCenterPayoutChange(50, mStation));
    else if (action == 2) openMenu(new cQdUnitTestMenuCenterJackpotChange(50, mStation));
}

// ---- the payout rates and the wave ----

const QdTestMenuItem cQdUnitTestMenuCenterPayoutChange::kItems[15] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "ペイアウト率設定", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kWhite, .m_Label = "　サテライト１", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1, .m_iIndex = 0},
    {.m_iColumn = 12, .m_iRow = 11, .m_uColor = kWhite, .m_Label = "　（レンジル）", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 15, .m_uColor = kWhite, .m_Label = "　サテライト２", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1, .m_iIndex = 1},
    {.m_iColumn = 12, .m_iRow = 16, .m_uColor = kWhite, .m_Label = "　（あおペルクウィット）", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 20, .m_uColor = kWhite, .m_Label = "　サテライト３", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1, .m_iIndex = 2},
    {.m_iColumn = 12, .m_iRow = 21, .m_uColor = kWhite, .m_Label = "　（ブレム）", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 25, .m_uColor = kWhite, .m_Label = "　サテライト４", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1, .m_iIndex = 3},
    {.m_iColumn = 12, .m_iRow = 26, .m_uColor = kWhite, .m_Label = "　（きいろペルクウィット）", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 30, .m_uColor = kWhite, .m_Label = "波変更", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 32, .m_uColor = kWhite, .m_Label = "　許容する増加払出率", .m_bShow = 1, .m_iAction = 2, .m_bStep = 1},
    {.m_iColumn = 12, .m_iRow = 34, .m_uColor = kWhite, .m_Label = "　払出率増加時の有効メダル数", .m_bShow = 1, .m_iAction = 3, .m_bStep = 1},
    {.m_iColumn = 12, .m_iRow = 36, .m_uColor = kWhite, .m_Label = "　　波レベルの目安（大・中・小）", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_bEnd = 1},
};

// The rows are offsets from the station's row, which move() adds before printing. Accepting is
// action 2 and cancelling 0.
const QdTestMenuItem cQdUnitTestMenuCenterPayoutChange::kConfirm[3] = {
    {.m_iColumn = 62, .m_iRow = 0, .m_uColor = kWhite, .m_Label = "キャンセル", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 62, .m_iRow = 2, .m_uColor = kWhite, .m_Label = "設定変更する", .m_bShow = 1, .m_iAction = 2},
    {.m_bEnd = 1},
};

// A code outside the table reads as code 2, 15%, and the next press stores 3, 20%.
const char* cQdUnitTestMenuCenterPayoutChange::waveRateText(int32_t code) {
    static const char* const kTexts[4] = {"：　５％", "：１０％", "：１５％", "：２０％"};
    return codeText(kTexts, code, kWaveRateShown);
}

// A code outside the table reads as code 1, 500 bets, and the next press stores 2, 750 bets.
const char* cQdUnitTestMenuCenterPayoutChange::waveBetsText(int32_t code) {
    static const char* const kTexts[4] = {"：　３００ＢＥＴ", "：　５００ＢＥＴ", "：　７５０ＢＥＴ", "：１０００ＢＥＴ"};
    return codeText(kTexts, code, kWaveBetsShown);
}

int32_t cQdUnitTestMenuCenterPayoutChange::nextWaveRate(int32_t code) { return stepCode(code, 4, kWaveRateStep); }
int32_t cQdUnitTestMenuCenterPayoutChange::nextWaveBets(int32_t code) { return stepCode(code, 4, kWaveBetsStep); }

// Starts the new rates equal to the current ones, so a station that isn't edited shows the same
// number in both columns. Without a centre record m_nNewRate is left as it was.
void cQdUnitTestMenuCenterPayoutChange::start() {
    cQdUnitTestMenuBase::start();
    if (const cQdBackupDataCenter* c = centreRecord())
        for (uint32_t s = 0; s < 4; ++s) m_nNewRate[s] = c->mPayoutRate[s];
}

// The station comes from the item under the cursor. Items that aren't stations have index 0 and
// give station 0, which does no harm because the result is used only in modes 1 and 2, entered
// from a station item.
uint32_t cQdUnitTestMenuCenterPayoutChange::editedStation() const {
    const int32_t s = mCursor < itemCount(kItems) ? kItems[mCursor].m_iIndex : 0;
    return s >= 0 && s < 4 ? uint32_t(s) : 0;
}

// Mode 0 moves through the list, mode 1 raises or lowers the chosen station's new rate, and mode 2
// asks for confirmation. mCursor has to stay on the station through modes 1 and 2, since the row
// and the station are both worked out from it in each frame.
void cQdUnitTestMenuCenterPayoutChange::move() {
    if (!printPage("【センターテストモード→ペイアウト設定→ペイアウト率と波設定】", 0, false, kItems)) return;
    const uint32_t count = itemCount(kItems);
    const uint32_t row = mCursor < count ? uint32_t(kItems[mCursor].m_iRow) : 0;
    if (mode() == 1 || mode() == 2) printColoredAt(48, row, kDarkRed, "%s", kCursorMark);
    printAt(50, 9, "新設定");
    printAt(30, 9, "現状");
    cQdBackupDataCenter* c = centreRecord();
    for (uint32_t s = 0; s < 4; ++s) {
        // Gives rows 10, 15, 20 and 25, the rows of the station items in kItems; the two have to
        // be changed together, or the numbers and the mark would part from their labels.
        const uint32_t r = 10 + 5 * s;
        printAt(50, r, "%3u%%", m_nNewRate[s]);
        if (c) printAt(30, r, "%3d%%", int(c->mPayoutRate[s]));
        printAt(38, r, "－－→");
    }
    cQdBackupDataSystem* sr = systemRecord();
    if (sr) {
        printAt(40, 32, "%s", waveRateText(sr->mWaveRateCode));
        printAt(40, 34, "%s", waveBetsText(sr->mWaveValidBetsCode));
        printAt(44, 36, "%s",
                cQdUnitTestMenuCenterPayout::guideText(payRate(sr->mWaveRateCode, kWaveRateShown),
                                                       payBets(sr->mWaveValidBetsCode, kWaveBetsShown)));
    }
    const uint32_t s = editedStation();
    if (mode() == 2) {
        // The confirmation stands beside the station being changed.
        QdTestMenuItem shifted[3] = {kConfirm[0], kConfirm[1], kConfirm[2]};
        // The shared table stays as it is and a copy is moved. For the second station, at row 15,
        // the answers stand at rows 15 and 17. The end record needs no row.
        for (uint32_t i = 0; i < 2; ++i) shifted[i].m_iRow += int32_t(row);
        printItems(confirmCursor(), shifted, 1, false);
    }
    if (mode() == 0) {
        const int32_t action = takePageInput(kItems);
        if (action == kNoAction || mCursor >= count) return;
        if (kItems[mCursor].m_bStep) {
            if (sr && action == 2) sr->mWaveRateCode = nextWaveRate(sr->mWaveRateCode);
            if (sr && action == 3) sr->mWaveValidBetsCode = nextWaveBets(sr->mWaveValidBetsCode);
        } else if (action == 0) {
            requestExit();
        } else if (action == 1) {
            mode() = 1;
            confirmCursor() = 0;
        }
        return;
    }
    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    // A reference, so the changes below are kept in m_nNewRate from frame to frame, though nothing
    // is stored in the backup data yet.
    uint32_t& rate = m_nNewRate[s];
    if (mode() == 1) {
        if (isUpPressed()) {
            // Testing before adding stops the rate at kMaxRate and also brings a higher starting
            // value back to it.
            rate = rate >= kMaxRate ? kMaxRate : rate + 1;
        } else if (isDownPressed()) {
            // The rate is unsigned, so the test has to come before the subtraction: taking 1 from
            // 0 would wrap to a huge number.
            rate = rate <= kMinRate ? kMinRate : rate - 1;
        } else if (isDecidePressed()) {
            mode() = 2;
            confirmCursor() = 0;
        } else if (isCancelPressed() && m_bCancelEnable) {
            requestReturnToGame();
        }
        return;
    }
    // Tells takeConfirmInput() whether the new rate is a change at all. Without a centre record
    // there is nothing to compare with, and it counts as one.
    const bool differs = !c || rate != c->mPayoutRate[s];
    const int32_t action = takeConfirmInput(*this, confirmCursor(), kConfirm, differs);
    if (action == kNoAction) return;
    // Either answer goes back to the list. Cancelling does not restore m_nNewRate, so the edited
    // number stays in the new column and is the starting point of the next edit. Accepting goes
    // through the station's manager, and without one nothing is changed. The rate is narrowed to
    // eight bits there, so kMaxRate must not exceed 255.
    mode() = 0;
    if (action == 2)
        if (cQdUnitSatelliteManager* m = stationManager(int32_t(s))) m->setPayoutRate(uint8_t(rate));
}

// ---- the jackpot amounts ----

const QdTestMenuItem cQdUnitTestMenuCenterJackpotChange::kItems[10] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "ジャックポット初期枚数設定", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kWhite, .m_Label = "　ＲＥＮＺＩＬ（レンジル）ＪＰ", .m_bShow = 1, .m_iAction = 1, .m_bStep = 1},
    {.m_iColumn = 12, .m_iRow = 12, .m_uColor = kWhite, .m_Label = "　ＶＥＳＮＡ（ヴェスナ）ＪＰ", .m_bShow = 1, .m_iAction = 0, .m_iIndex = 1, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 15, .m_uColor = kWhite, .m_Label = "ジャックポット最大(上限)枚数設定", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 17, .m_uColor = kWhite, .m_Label = "　ＲＥＮＺＩＬ（レンジル）ＪＰ", .m_bShow = 1, .m_iAction = 2, .m_bStep = 1},
    {.m_iColumn = 12, .m_iRow = 19, .m_uColor = kWhite, .m_Label = "　ＶＥＳＮＡ（ヴェスナ）ＪＰ", .m_bShow = 1, .m_iAction = 0, .m_iIndex = 1, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 22, .m_uColor = kWhite, .m_Label = "ジャックポット枚数初期化", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 24, .m_uColor = kWhite, .m_Label = "　ＲＥＮＺＩＬ（レンジル）ＪＰを初期化す", .m_bShow = 1, .m_iAction = 3, .m_bValue = 1},
    {.m_bEnd = 1},
};

// Unlike the rate page's confirmation these rows are absolute, as a single item, at row 24, opens
// it.
const QdTestMenuItem cQdUnitTestMenuCenterJackpotChange::kConfirm[3] = {
    {.m_iColumn = 56, .m_iRow = 24, .m_uColor = kWhite, .m_Label = "キャンセル", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 56, .m_iRow = 26, .m_uColor = kWhite, .m_Label = "初期化を実行する", .m_bShow = 1, .m_iAction = 1},
    {.m_bEnd = 1},
};

// Codes 0 to 5 stand for 200 to 700 medals in steps of 100. This order has to match the amounts
// that jpInitialAmount() looks up, since the reset stores that number and not this text.
const char* cQdUnitTestMenuCenterJackpotChange::initialText(int32_t code) {
    static const char* const kTexts[6] = {"：２００枚", "：３００枚", "：４００枚", "：５００枚", "：６００枚", "：７００枚"};
    return kTexts[inTable(code, 6) ? code : 1];
}

// A code outside 0 to 4 reads as code 1, 2000 medals, and the next press stores code 2, 3000.
const char* cQdUnitTestMenuCenterJackpotChange::maxText(int32_t code) {
    static const char* const kTexts[5] = {"：１０００枚", "：２０００枚", "：３０００枚", "：４０００枚", "：９９９９枚"};
    return kTexts[inTable(code, 5) ? code : 1];
}

// Code 5, 700 medals, steps back to code 0, 200. A code outside the table shows as 300 and steps
// to code 2, 400.
int32_t cQdUnitTestMenuCenterJackpotChange::nextInitial(int32_t code) { return stepCode(code, 6, 2); }
int32_t cQdUnitTestMenuCenterJackpotChange::nextMax(int32_t code) { return stepCode(code, 5, 2); }

void cQdUnitTestMenuCenterJackpotChange::move() {
    if (!printPage("【センターテストモード→ペイアウト設定→ジャックポット設定】", 0, false, kItems)) return;
    cQdBackupDataSystem* sr = systemRecord();
    cQdBackupDataCenter* c = centreRecord();
    // A code outside the table shows, previews and resets as 300 medals.
    const int32_t initial = sr ? cQdUnitTestMenuCenterPayout::jpInitialAmount(sr->mRenzilJpInitialCode, 0) : 0;
    if (sr) {
        printAt(50, 10, "%s", initialText(sr->mRenzilJpInitialCode));
        printAt(50, 17, "%s", maxText(sr->mRenzilJpMaxCode));
    }
    // The reset line is one character longer than a printed item holds:
    // its last character goes on 40 columns on, as a long text does.
    printAt(52, 24, "る");
    printAt(50, 12, "：２００枚（設定できません）");
    printAt(50, 19, "：２００枚（設定できません）");
    // The amount is kept as a float, and the page shows whole medals with the fraction cut off.
    const int32_t renzil = c ? truncToInt(c->mRenzilJpAmount) : 0;
    // Shows what the reset would do, from the current amount to the initial one, only while the
    // confirmation is open.
    if (mode() == 1) printAt(84, 26, "(%4d→%3d)", renzil, initial);
    printAt(122, 25, "－－－－－現在のＪＰ枚数－－－－－");
    printAt(124, 27, "ＲＥＮＺＩＬ(レンジル)ＪＰ：%4d枚", renzil);
    printAt(124, 29, "ＶＥＳＮＡ(ヴェスナ)ＪＰ：%4d枚", c ? truncToInt(c->mVesnaJpAmount) : 0);
    printAt(122, 31, "－－－－－－－－－－－－－－－－－");
    // The confirmation takes over the input here and returns, so the list's cursor can't move
    // until it has been answered.
    if (mode() == 1) {
        printItems(confirmCursor(), kConfirm, 1, false);
        if (checkWaitRelease() || mBackRequest || mNextRequest) return;
        const int32_t action = takeConfirmInput(*this, confirmCursor(), kConfirm);
        if (action == kNoAction) return;
        // Both answers close the confirmation. The reset needs the system record as well as the
        // centre one: without it initial is 0, and the amount would be set to 0.
        mode() = 0;
        // The meter alone: a JP already won keeps what it was awarded.
        if (action == 1 && c && sr) c->mRenzilJpAmount = float(initial);
        return;
    }
    const int32_t action = takePageInput(kItems);
    if (action == kNoAction || mCursor >= itemCount(kItems)) return;
    // A step changes the stored code alone. The current amount stays as it is until the reset is
    // confirmed, so a new initial amount does not show in it at once.
    if (kItems[mCursor].m_bStep) {
        if (sr && action == 1) sr->mRenzilJpInitialCode = nextInitial(sr->mRenzilJpInitialCode);
        if (sr && action == 2) sr->mRenzilJpMaxCode = nextMax(sr->mRenzilJpMaxCode);
    } else if (action == 0) {
        requestExit();
    } else if (action == 3) {
        mode() = 1;
        // Starts on the cancel line, so a repeated press of decide does not reset the jackpot.
        confirmCursor() = 0;
    }
}
