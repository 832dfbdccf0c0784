/*
 * Lets the operator change the centre's stored settings, the clock and the sound levels, and put
 * the settings back to their initial values. The pages work directly on the record from
 * systemRecord and leave its settings alone when there is none. Each page has two modes: 0 moves
 * the cursor through the items, and 1 edits a value or asks for confirmation while the cursor
 * stays on its item. Simple settings step to their next value on each decide, but volumes are
 * edited in a copy and stored on decide. Changed volumes are also handed to the sound unit, after
 * the record has been written.
 */
#include "game/testmenu/cQdUnitTestMenuCenterConfig.h"

#include "engine/core/KxTime.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/QdBackupImage.h"
#include "game/testmenu/QdTestMenuValues.h"
#include "platform/base/Time.h"

KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterConfig, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterConfigSound, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterConfigInitialize, cQdUnitTestMenuBase)

using namespace qdmenu;

namespace {

// CFG_DATE is shared by the five date rows; m_iIndex tells which field a row edits.
enum ConfigAction : int32_t {
    CFG_BACK = 0,
    CFG_SOUND = 1,
    CFG_ATTENDANT = 2,
    CFG_CLOCK_BATTERY = 3,
    CFG_MAX_BET = 4,
    CFG_MAX_CREDIT = 5,
    CFG_CONTINUOUS = 6,
    CFG_INITIALISE = 7,
    CFG_DATE = 8,
};

// These are positions in the stored volume bytes, and the volume table's m_iIndex uses the same
// numbers. The first five are levels, which the loops up to 5 rely on; the demo byte has to stay
// behind them.
enum VolumeByte : uint32_t { VB_BGM, VB_SE, VB_BGM_JP, VB_SE_JP, VB_ERROR, VB_DEMO };

const char* onOff(uint32_t v) { return v ? "あり" : "なし"; }

// The sound unit takes the five stored levels and the stored demo byte.
void handLevelsToSound(const cQdBackupDataSystem& r) {
    // The levels come from the record, so it must hold the new values before this is called.
    // Without a sound unit the record alone keeps them.
    cQdUnitSound* snd = soundUnit();
    if (!snd) return;
    snd->mVolumeBgm = r.mVolume[VB_BGM];
    snd->mBgmUpdate = true;
    snd->mVolumeSe = r.mVolume[VB_SE];
    snd->mVolumeBgmJp = r.mVolume[VB_BGM_JP];
    snd->mVolumeSeJp = r.mVolume[VB_SE_JP];
    snd->mVolumeError = r.mVolume[VB_ERROR];
    snd->mVolumeDemo = r.mVolume[VB_DEMO];
}

} // namespace

// ---- the settings page ----

const QdTestMenuItem cQdUnitTestMenuCenterConfig::kItems[14] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = CFG_BACK},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kDarkGreen, .m_Label = "音量設定", .m_bShow = 1, .m_iAction = CFG_SOUND, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 12, .m_uColor = kWhite, .m_Label = "アテンダントペイ設定（ＷＩＮ枚数）", .m_bShow = 1, .m_iAction = CFG_ATTENDANT},
    {.m_iColumn = 12, .m_iRow = 15, .m_uColor = kWhite, .m_Label = "時計電池切れエラー設定", .m_bShow = 1, .m_iAction = CFG_CLOCK_BATTERY},
    {.m_iColumn = 12, .m_iRow = 18, .m_uColor = kWhite, .m_Label = "最大ＢＥＴ数設定", .m_bShow = 1, .m_iAction = CFG_MAX_BET},
    {.m_iColumn = 12, .m_iRow = 21, .m_uColor = kWhite, .m_Label = "最大クレジット枚数", .m_bShow = 1, .m_iAction = CFG_MAX_CREDIT},
    {.m_iColumn = 12, .m_iRow = 24, .m_uColor = kWhite, .m_Label = "連続メダル払出数", .m_bShow = 1, .m_iAction = CFG_CONTINUOUS},
    {.m_iColumn = 12, .m_iRow = 28, .m_uColor = kDarkGreen, .m_Label = "各種設定全初期化", .m_bShow = 1, .m_iAction = CFG_INITIALISE, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 31, .m_uColor = kWhite, .m_Label = "日付設定－年", .m_bShow = 1, .m_iAction = CFG_DATE, .m_bValue = 1, .m_iIndex = 0},
    {.m_iColumn = 12, .m_iRow = 33, .m_uColor = kWhite, .m_Label = "　　　　－月", .m_bShow = 1, .m_iAction = CFG_DATE, .m_bValue = 1, .m_iIndex = 1},
    {.m_iColumn = 12, .m_iRow = 35, .m_uColor = kWhite, .m_Label = "　　　　－日", .m_bShow = 1, .m_iAction = CFG_DATE, .m_bValue = 1, .m_iIndex = 2},
    {.m_iColumn = 12, .m_iRow = 37, .m_uColor = kWhite, .m_Label = "　　　　－時", .m_bShow = 1, .m_iAction = CFG_DATE, .m_bValue = 1, .m_iIndex = 3},
    {.m_iColumn = 12, .m_iRow = 39, .m_uColor = kWhite, .m_Label = "　　　　－分", .m_bShow = 1, .m_iAction = CFG_DATE, .m_bValue = 1, .m_iIndex = 4},
    {.m_bEnd = 1},
};

const char* cQdUnitTestMenuCenterConfig::attendantPayText(int32_t code) {
    static const char* const kTexts[5] = {"：なし", "：２００", "：３００", "：４００", "：５００"};
    // Codes 1 to 4 stand for 200 to 500. Everything else, including the regular code 5, shows as
    // 999.
    return code >= 0 && code < 5 ? kTexts[code] : "：９９９";
}

const char* cQdUnitTestMenuCenterConfig::clockBatteryText(int32_t code) {
    // Code 1 and any unknown code read as "shown".
    return code == 0 ? "：表示しない" : code == 2 ? "：２０秒間のみ表示" : "：表示する";
}

const char* cQdUnitTestMenuCenterConfig::maxBetText(int32_t value) {
    // Unlike the other settings this one stores the number itself, 3 or 5, not a code. Anything
    // but 5 shows as 3.
    return value == 5 ? "：５ＢＥＴ（５ライン）" : "：３ＢＥＴ（５ライン）";
}

// Each text must keep its leading full-width colon: the initialisation page skips it by adding 2
// to the pointer. An unknown code shows as 50, the text of code 1.
const char* cQdUnitTestMenuCenterConfig::maxCreditText(int32_t code) {
    static const char* const kTexts[12] = {"：３０",   "：５０",   "：１００", "：２００", "：３００", "：４００",
                                           "：５００", "：６００", "：７００", "：８００", "：９００", "：９９９"};
    return code >= 0 && code < 12 ? kTexts[code] : "：５０";
}

const char* cQdUnitTestMenuCenterConfig::continuousPayoutText(int32_t code) {
    return code == 1 ? "：５０" : code == 2 ? "：１００" : "：制限なし";
}

int32_t cQdUnitTestMenuCenterConfig::nextAttendantPay(int32_t code) {
    // Steps 0, 1, 2, 3, 4, 5 and back to 0. An unknown code such as 7 goes to 5, which is how it
    // was already shown, so the first press only puts the record in order.
    return code >= 0 && code <= 3 ? code + 1 : code == 5 ? 0 : 5;
}

// Steps 0, 2, 1 and back to 0; an unknown code becomes 1, the text it was shown with.
int32_t cQdUnitTestMenuCenterConfig::nextClockBattery(int32_t code) { return code == 0 ? 2 : code == 1 ? 0 : 1; }

// A stray value such as 4 becomes 3, which the page was already showing for it.
int32_t cQdUnitTestMenuCenterConfig::nextMaxBet(int32_t value) { return value == 3 ? 5 : 3; }

int32_t cQdUnitTestMenuCenterConfig::nextMaxCredit(int32_t code) {
    // Codes 1 to 11 run upwards, 11 goes to 0 and 0 to 1, so the limits shown rise from 30 to 999
    // and start over. An unknown code becomes 1.
    return code >= 1 && code <= 10 ? code + 1 : code == 11 ? 0 : 1;
}

int32_t cQdUnitTestMenuCenterConfig::nextContinuousPayout(int32_t code) { return code == 0 ? 1 : code == 1 ? 2 : 0; }

void cQdUnitTestMenuCenterConfig::start() {
    cQdUnitTestMenuBase::start();
    readClock();
}

// Takes a snapshot that the page shows and edits. It does not run on by itself, unlike the time in
// the header, which is read on every draw.
void cQdUnitTestMenuCenterConfig::readClock() {
    KxTime now;
    now.setNow();
    mSetTime[YEAR] = now.getYear();
    mSetTime[MONTH] = now.getMonth();
    mSetTime[DAY] = now.getDay();
    mSetTime[HOUR] = now.getHour();
    mSetTime[MINUTE] = now.getMinute();
}

void cQdUnitTestMenuCenterConfig::draw() {
    // Without a record the settings' values are left out, while the date rows below are still
    // drawn from mSetTime.
    if (const cQdBackupDataSystem* r = systemRecord()) {
        const uint8_t* v = r->mVolume;
        printAt(26, 8, "ＢＧＭ");
        printAt(28, 9, "%2d", v[VB_BGM]);
        printAt(40, 8, "ＳＥ");
        printAt(41, 9, "%2d", v[VB_SE]);
        printAt(52, 7, "ＢＧＭ");
        printAt(50, 8, "（ＪＰ時）");
        printAt(54, 9, "%2d", v[VB_BGM_JP]);
        printAt(64, 7, "ＳＥ");
        printAt(62, 8, "（ＪＰ時）");
        printAt(65, 9, "%2d", v[VB_SE_JP]);
        printAt(76, 8, "エラー");
        printAt(78, 9, "%2d", v[VB_ERROR]);
        printAt(88, 7, "デモ");
        printAt(86, 8, "サウンド");
        printAt(88, 9, "%s", onOff(v[VB_DEMO]));
        printAt(46, 12, "%s", attendantPayText(r->mAttendantPayCode));
        printAt(36, 15, "%s", clockBatteryText(r->mClockBatteryError));
        printAt(36, 18, "%s", maxBetText(r->mMaxBet));
        printAt(36, 21, "%s", maxCreditText(r->mMaxCreditCode));
        printAt(36, 24, "%s", continuousPayoutText(r->mContinuousPayoutCode));
    }
    printAt(26, 31, "：");
    printAt(30, 31, "%04d年", mSetTime[YEAR]);
    printAt(30, 33, "%02d月", mSetTime[MONTH]);
    printAt(30, 35, "%02d日", mSetTime[DAY]);
    printAt(30, 37, "%02d時（０～２３時）", mSetTime[HOUR]);
    printAt(30, 39, "%02d分", mSetTime[MINUTE]);
    // While a date field is edited a second mark stands at column 12 + 16 = 28, just left of the
    // value at 30. The page's own mark stays on the item.
    if (mode() == 1 && mCursor < itemCount(kItems))
        printColoredAt(uint32_t(kItems[mCursor].m_iColumn + 16), uint32_t(kItems[mCursor].m_iRow), kDarkRed, "%s",
                       kCursorMark);
}

void cQdUnitTestMenuCenterConfig::move() {
    if (!printPage("【センターテストモード→各種設定】", 0, false, kItems)) return;
    draw();
    // In this mode takePageInput is not called, so up and down change the value and mCursor keeps
    // naming the field.
    if (mode() == 1) {
        edit();
        return;
    }
    const int32_t action = takePageInput(kItems);
    if (action != kNoAction) decide(action);
}

void cQdUnitTestMenuCenterConfig::decide(int32_t action) {
    cQdBackupDataSystem* r = systemRecord();
    switch (action) {
    case CFG_BACK: requestExit(); break;
    case CFG_SOUND: openMenu(new cQdUnitTestMenuCenterConfigSound(50, mStation)); break;
    case CFG_INITIALISE: openMenu(new cQdUnitTestMenuCenterConfigInitialize(80, mStation)); break;
    case CFG_DATE:
        // The snapshot may be as old as the page, so it is renewed here. Otherwise changing only
        // the minute would also put the clock back to the hour the page was opened.
        readClock();
        mode() = 1;
        break;
    // The remaining settings are changed in the record at once, with no confirmation, and each
    // further decide steps on by one.
    default:
        if (!r) break;
        if (action == CFG_ATTENDANT) r->mAttendantPayCode = nextAttendantPay(r->mAttendantPayCode);
        if (action == CFG_CLOCK_BATTERY) r->mClockBatteryError = nextClockBattery(r->mClockBatteryError);
        if (action == CFG_MAX_BET) r->mMaxBet = nextMaxBet(r->mMaxBet);
        if (action == CFG_MAX_CREDIT) r->mMaxCreditCode = nextMaxCredit(r->mMaxCreditCode);
        if (action == CFG_CONTINUOUS) r->mContinuousPayoutCode = nextContinuousPayout(r->mContinuousPayoutCode);
        break;
    }
}

void cQdUnitTestMenuCenterConfig::edit() {
    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    const int32_t index = mCursor < itemCount(kItems) ? kItems[mCursor].m_iIndex : 0;
    // An index outside the fields falls back to the year, so mSetTime, kMin and kMax are not read
    // out of bounds.
    const uint32_t f = index >= 0 && index < int32_t(FIELD_COUNT) ? uint32_t(index) : 0;
    // One visit edits one field, yet all five are written on decide, so each step must give a real
    // date. Going from 31 January to February asks for 31 February and is refused; the day has to
    // be lowered first.
    int32_t& v = mSetTime[f];
    if (isUpPressed()) {
        // The value stops at the limit instead of wrapping, and one already above it is pulled
        // back to it.
        v = v >= kMax[f] ? kMax[f] : v + 1;
    } else if (isDownPressed()) {
        v = v > kMin[f] ? v - 1 : kMin[f];
    } else if (isDecidePressed()) {
        // A date that does not exist is refused and the clock stays; either
        // way the page shows what the clock holds now.
        plat::setLocalTime(mSetTime[YEAR], mSetTime[MONTH], mSetTime[DAY], mSetTime[HOUR], mSetTime[MINUTE]);
        readClock();
        mode() = 0;
    } else if (isCancelPressed() && m_bCancelEnable) {
        // The edited value is not written to the clock on this way out.
        requestReturnToGame();
    }
}

// ---- the volume page ----

const QdTestMenuItem cQdUnitTestMenuCenterConfigSound::kItems[9] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "ＢＧＭ", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1, .m_iIndex = 0},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kWhite, .m_Label = "ＳＥ", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1, .m_iIndex = 1},
    {.m_iColumn = 12, .m_iRow = 12, .m_uColor = kWhite, .m_Label = "ＢＧＭ（ＪＰ時）", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1, .m_iIndex = 2},
    {.m_iColumn = 12, .m_iRow = 14, .m_uColor = kWhite, .m_Label = "ＳＥ（ＪＰ時）", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1, .m_iIndex = 3},
    {.m_iColumn = 12, .m_iRow = 16, .m_uColor = kWhite, .m_Label = "エラー", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1, .m_iIndex = 4},
    {.m_iColumn = 12, .m_iRow = 18, .m_uColor = kWhite, .m_Label = "デモサウンド", .m_bShow = 1, .m_iAction = 2, .m_bValue = 1},
    {.m_iColumn = 12, .m_iRow = 21, .m_uColor = kWhite, .m_Label = "初期値に戻す", .m_bShow = 1, .m_iAction = 3, .m_bValue = 1},
    {.m_bEnd = 1},
};

// Cancel comes first and the choice opens at position 0, so a second quick decide does not carry
// out the reset. Action 3 is the value editRestore acts on.
const QdTestMenuItem cQdUnitTestMenuCenterConfigSound::kConfirm[3] = {
    {.m_iColumn = 30, .m_iRow = 21, .m_uColor = kWhite, .m_Label = "キャンセル", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 30, .m_iRow = 23, .m_uColor = kWhite, .m_Label = "実行", .m_bShow = 1, .m_iAction = 3},
    {.m_bEnd = 1},
};

// The edits start from the stored levels. The demo byte holds a level, so any value other than 0
// becomes 1, meaning on.
void cQdUnitTestMenuCenterConfigSound::start() {
    cQdUnitTestMenuBase::start();
    if (const cQdBackupDataSystem* r = systemRecord()) {
        for (uint32_t i = 0; i < 5; ++i) mNewVolume[i] = r->mVolume[i];
        mNewDemoSound = r->mVolume[VB_DEMO] ? 1 : 0;
    }
}

void cQdUnitTestMenuCenterConfigSound::draw() {
    printAt(38, 5, "【設定範囲　０～１６】");
    printAt(28, 7, "現状");
    printAt(44, 7, "新設定");
    printAt(52, 7, "初期値");
    const cQdBackupDataSystem* r = systemRecord();
    for (uint32_t i = 0; i < 5; ++i) {
        // The levels' items follow the back item, hence i + 1: level 0 takes its row from item 1,
        // row 8.
        const uint32_t row = uint32_t(kItems[i + 1].m_iRow);
        if (r) printAt(29, row, "%2d", r->mVolume[i]);
        printAt(46, row, "%2d", mNewVolume[i]);
        printAt(52, row, "[ %2d ]", kInitialLevels[i]);
    }
    if (r) printAt(28, 18, "%s", onOff(r->mVolume[VB_DEMO]));
    printAt(45, 18, "%s", onOff(mNewDemoSound));
    // The initial demo state is a fixed text here, whereas the initial levels are printed from
    // kInitialLevels.
    printAt(52, 18, "[%s]", "あり");
    if (mode() != 1 || mCursor >= itemCount(kItems)) return;
    const QdTestMenuItem& it = kItems[mCursor];
    // The restore item shows its cancel and execute choice; the others get a mark at column 12 +
    // 30 = 42, left of the new value at 46.
    if (it.m_iAction == 3) printItems(confirmCursor(), kConfirm, 1, false);
    else printColoredAt(uint32_t(it.m_iColumn + 30), uint32_t(it.m_iRow), kDarkRed, "%s", kCursorMark);
}

void cQdUnitTestMenuCenterConfigSound::move() {
    if (!printPage("【センターテストモード→各種設定→音量設定】", 0, false, kItems)) return;
    draw();
    if (mode() == 0) {
        const int32_t action = takePageInput(kItems);
        if (action == 0) {
            requestExit();
        } else if (action >= 1 && action <= 3) {
            mode() = 1;
            // The choice opens on cancel each time, whatever was picked before.
            confirmCursor() = 0;
        }
        // Leaves before the editing code, so the press that opened an item is not also read as the
        // decide that closes it.
        return;
    }
    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    // mCursor still names the item chosen in mode 0. A cursor past the table falls back to the
    // back item, whose action has no editor, and the page returns to mode 0.
    const QdTestMenuItem& it = kItems[mCursor < itemCount(kItems) ? mCursor : 0];
    if (it.m_iAction == 1 && it.m_iIndex >= 0 && it.m_iIndex < 5) editLevel(uint32_t(it.m_iIndex));
    else if (it.m_iAction == 2) editDemo();
    else if (it.m_iAction == 3) editRestore();
    else mode() = 0;
}

void cQdUnitTestMenuCenterConfigSound::editLevel(uint32_t index) {
    int32_t& v = mNewVolume[index];
    if (isUpPressed()) {
        // Levels stop at both ends of the range and do not wrap.
        v = v >= kMaxLevel ? kMaxLevel : v + 1;
    } else if (isDownPressed()) {
        v = v > 0 ? v - 1 : 0;
    } else if (isDecidePressed()) {
        // Editing ends on decide even if nothing is stored, so the mode is reset before the checks
        // that may return.
        mode() = 0;
        cQdBackupDataSystem* r = systemRecord();
        // A level read from a damaged record may lie outside 0-16: it is
        // stored only once it was edited into range.
        if (!r || v < 0 || v > kMaxLevel || r->mVolume[index] == uint8_t(v)) return;
        // Only the level being edited is written; the other entries of mNewVolume stay as unsaved
        // edits or copies.
        r->mVolume[index] = uint8_t(v);
        cQdUnitSound* snd = soundUnit();
        if (!snd) return;
        switch (index) {
        case VB_BGM:
            snd->mVolumeBgm = r->mVolume[VB_BGM];
            // mBgmUpdate is raised for the two BGM levels; the SE and error levels are handed over
            // without it.
            snd->mBgmUpdate = true;
            snd->mVolumeDemo = r->mVolume[VB_BGM];
            break;
        case VB_SE: snd->mVolumeSe = r->mVolume[VB_SE]; break;
        case VB_BGM_JP:
            snd->mVolumeBgmJp = r->mVolume[VB_BGM_JP];
            snd->mBgmUpdate = true;
            break;
        case VB_SE_JP: snd->mVolumeSeJp = r->mVolume[VB_SE_JP]; break;
        // The caller passes only 0 to 4, so what remains here is the error level.
        default: snd->mVolumeError = r->mVolume[VB_ERROR]; break;
        }
    } else if (isCancelPressed() && m_bCancelEnable) {
        requestReturnToGame();
    }
}

void cQdUnitTestMenuCenterConfigSound::editDemo() {
    // There are just two states, so up and down both toggle. ADVANCE works as well, because it
    // counts as cursor down.
    if (isCursorUpPressed() || isCursorDownPressed()) {
        mNewDemoSound = mNewDemoSound ? 0 : 1;
    } else if (isDecidePressed()) {
        mode() = 0;
        cQdBackupDataSystem* r = systemRecord();
        if (!r) return;
        // The byte holds a level rather than a flag: with the BGM at 9, on stores 9 and off stores
        // 0.
        r->mVolume[VB_DEMO] = mNewDemoSound ? r->mVolume[VB_BGM] : 0;
        if (cQdUnitSound* snd = soundUnit()) {
            snd->mVolumeDemo = r->mVolume[VB_DEMO];
            snd->applyDemoVolume(mNewDemoSound != 0);
        }
    } else if (isCancelPressed() && m_bCancelEnable) {
        requestReturnToGame();
    }
}

void cQdUnitTestMenuCenterConfigSound::editRestore() {
    // While the operator is still choosing this gives kNoAction, and the page stays in confirm
    // mode.
    const int32_t action = takeConfirmInput(*this, confirmCursor(), kConfirm);
    if (action == kNoAction) return;
    mode() = 0;
    cQdBackupDataSystem* r = systemRecord();
    // Cancel returns 0 and leaves record and edits as they are; the mode is already back at 0 by
    // then.
    if (!r || action != 3) return;
    for (uint32_t i = 0; i < 5; ++i) r->mVolume[i] = kInitialLevels[i];
    r->mVolume[VB_DEMO] = kInitialDemo;
    // The copies are renewed from the record, otherwise the "new" column would go on showing the
    // edits from before the reset.
    for (uint32_t i = 0; i < 5; ++i) mNewVolume[i] = r->mVolume[i];
    mNewDemoSound = r->mVolume[VB_DEMO] ? 1 : 0;
    // Comes after the record has been filled, as the levels are read from it.
    handLevelsToSound(*r);
    if (cQdUnitSound* snd = soundUnit()) snd->applyDemoVolume(mNewDemoSound != 0);
}

// ---- the settings initialisation ----

const QdTestMenuItem cQdUnitTestMenuCenterConfigInitialize::kItems[3] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "各種設定全初期化", .m_bShow = 1, .m_iAction = 1, .m_bValue = 1},
    {.m_bEnd = 1},
};

// The choice is drawn beside the item, at rows 8 and 10, with its mark at column 30. Action 1 is
// the value move acts on.
const QdTestMenuItem cQdUnitTestMenuCenterConfigInitialize::kConfirm[3] = {
    {.m_iColumn = 32, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "キャンセル", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 32, .m_iRow = 10, .m_uColor = kWhite, .m_Label = "実行", .m_bShow = 1, .m_iAction = 1},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuCenterConfigInitialize::initialise() {
    cQdBackupDataSystem* r = systemRecord();
    // Without a record nothing is reset, and the sound unit is not touched either.
    if (!r) return;
    for (uint32_t i = 0; i < 5; ++i) r->mVolume[i] = kInitialLevels[i];
    // The demo byte is the sound unit's demo level at start-up: the BGM
    // level, so that a restart plays the demo as it plays now.
    r->mVolume[VB_DEMO] = r->mVolume[VB_BGM];
    // The codes from here on must match the initial values that draw prints as fixed texts: 1 is
    // "shown", 5 is five bets, credit code 1 is 50, payout code 0 is no limit and attendant code 5
    // is 999.
    r->mClockBatteryError = 1;
    r->mMaxBet = 5;
    r->mMaxCreditCode = 1;
    r->mContinuousPayoutCode = 0;
    r->mAttendantPayCode = 5;
    // The demo flag and the total volume stay as they are.
    handLevelsToSound(*r);
}

void cQdUnitTestMenuCenterConfigInitialize::draw() {
    static const char* const k20 = "－－－－－－－－－－－－－－－－－－－－";
    static const char* const k7 = "－－－－－－－";
    printAt(12, 23, "%s", k20);
    printAt(52, 23, "－－－－－－－－");
    printAt(70, 23, "初期化される設定項目");
    printAt(92, 23, "%s", k20);
    printAt(132, 23, "%s", k7);
    printAt(12, 38, "%s", k20);
    printAt(52, 38, "－－－－－－－－－");
    printAt(70, 38, "－－－－－－－－－－－");
    printAt(92, 38, "%s", k20);
    printAt(132, 38, "%s", k7);

    // The record is read on each draw, so after the reset the current values change on the page at
    // once. Without a record only the labels and initial values appear.
    const cQdBackupDataSystem* r = systemRecord();
    printAt(12, 25, "＜音量＞");
    printAt(26, 25, "現設定");
    printAt(36, 25, "初期値");
    static const char* const kLabels[5] = {"ＢＧＭ", "ＳＥ", "ＢＧＭ（ＪＰ時）", "ＳＥ（ＪＰ時）", "エラー"};
    for (uint32_t i = 0; i < 5; ++i) {
        // The five levels take rows 26, 28, 30, 32 and 34, which leaves row 36 for the demo sound.
        const uint32_t row = 26 + 2 * i;
        printAt(12, row, "%s", kLabels[i]);
        if (r) printAt(28, row, "%2d", r->mVolume[i]);
        printAt(36, row, "[ %2d ]", kInitialLevels[i]);
    }
    printAt(12, 36, "デモサウンド");
    if (r) printAt(27, 36, "%s", onOff(r->mVolume[VB_DEMO]));
    printAt(36, 36, "[%s]", "あり");

    printAt(50, 25, "＜アテンダントペイ＞");
    printAt(74, 25, "現設定");
    printAt(86, 25, "初期値");
    printAt(85, 26, "[  999 ]");
    printAt(50, 31, "＜時計電池切れエラー＞");
    printAt(74, 31, "現設定");
    printAt(86, 31, "初期値");
    printAt(85, 32, "[表示する]");
    printAt(50, 35, "＜最大ＢＥＴ数＞");
    printAt(74, 35, "現設定");
    printAt(86, 35, "初期値");
    printAt(85, 36, "[５ＢＥＴ]");
    printAt(100, 25, "＜最大クレジット枚数＞");
    printAt(126, 25, "現設定");
    printAt(136, 25, "初期値");
    printAt(137, 26, "[５０]");
    printAt(100, 29, "＜連続メダル払出数＞");
    printAt(126, 29, "現設定");
    printAt(136, 29, "初期値");
    printAt(135, 30, "[制限なし]");
    if (r) {
        static const char* const kPay[4] = {"200", "300", "400", "500"};
        // Code 0 is "none", 1 to 4 pick from kPay as code - 1, so 3 gives 400, and the rest show
        // 999, as on the settings page.
        const int32_t pay = r->mAttendantPayCode;
        if (pay == 0) printAt(75, 26, "なし");
        else printAt(76, 26, "%s", pay >= 1 && pay <= 4 ? kPay[pay - 1] : "999");
        const int32_t cb = r->mClockBatteryError;
        printAt(66, 32, "%s", cb == 0 ? "表示しない" : cb == 2 ? "２０秒間のみ表示" : "表示する");
        printAt(72, 36, "%s", r->mMaxBet == 5 ? "５ＢＥＴ" : "３ＢＥＴ");
        // The settings page's texts without their leading colon.
        printAt(126, 26, "%s", cQdUnitTestMenuCenterConfig::maxCreditText(r->mMaxCreditCode) + 2);
        // Any code other than 1 or 2 shows as no limit, in line with continuousPayoutText.
        const int32_t cp = r->mContinuousPayoutCode;
        if (cp == 1 || cp == 2) printAt(126, 30, "%s", cp == 1 ? "５０" : "１００");
        else printAt(125, 30, "制限なし");
    }
    // Printed after the page, so the choice with its own mark is added beside the item in the same
    // frame.
    if (mode() == 1) printItems(confirmCursor(), kConfirm, 1, false);
}

void cQdUnitTestMenuCenterConfigInitialize::move() {
    // Taken once at the top, so drawing the cursor and choosing the input path follow the same
    // mode even though the mode changes further down.
    const bool confirming = mode() == 1;
    // While confirming, the page's cursor stays drawn on its item 1.
    if (confirming) mCursor = 1;
    if (!printPage("【センターテストモード→各種設定→各種設定全初期化】", 0, false, kItems)) return;
    draw();
    if (!confirming) {
        const int32_t action = takePageInput(kItems);
        if (action == 0) requestExit();
        else if (action == 1) {
            mode() = 1;
            confirmCursor() = 0;
        }
        // The confirm input is first read on the next move, so the decide that opened the choice
        // cannot also answer it.
        return;
    }
    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    const int32_t action = takeConfirmInput(*this, confirmCursor(), kConfirm);
    if (action == kNoAction) return;
    // Either answer closes the choice; only execute goes on to reset the settings.
    mode() = 0;
    if (action == 1) initialise();
}
