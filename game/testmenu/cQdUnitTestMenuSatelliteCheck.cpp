/*
 * Runs a station's hardware tests: a menu that toggles the speaker test or opens the pages for
 * inputs, lamps, and the coin selector with the hopper. Helpers look up the IO unit, the station's
 * manager and its serial record, and give null or false when a link is missing, so pages still
 * draw. Lamps and sound are driven by direct calls, while the medal page writes request flags and
 * counts into the station's data and reads the devices back for display.
 */
#include "game/testmenu/cQdUnitTestMenuSatelliteCheck.h"

#include "engine/core/KxPropertyList.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/hardware/qdRs232C.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTest.h"

KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteCheck, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteCheckInput, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteCheckLamp, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatelliteCheckMedal, cQdUnitTestMenuBase)

using namespace qdmenu;

namespace {

cQdUnitIo* checkIo() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys ? sys->mpIo : nullptr;
}

// Has to pass before a station number is used as an index or handed on unsigned: -1 would become
// 4294967295 in the cast.
bool checkStation(int32_t s) { return s >= 0 && s < int32_t(cQdUnitIo::kStationCount); }

cQdUnitSatelliteManager* checkManager(int32_t s) {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && checkStation(s) ? sys->mpSatelliteManager[s] : nullptr;
}

// The open flag of the station's test unit: the input lines read as off
// without it.
bool testOpen(int32_t s) {
    const cQdUnitSatelliteManager* m = checkManager(s);
    return m && m->mTestUnit && m->mTestUnit->isRunning();
}

// Station s sits at node s + 1, so station 2 reads mNode[3]. The result is null without an IO
// unit, a serial link or a valid station.
const QdIoStationRecord* ioRecordOf(int32_t s) {
    const cQdUnitIo* u = checkIo();
    return u && u->mpSerial && checkStation(s) ? &u->mpSerial->mNode[s + 1] : nullptr;
}

} // namespace

// ---- the operation test menu ----

const QdTestMenuItem cQdUnitTestMenuSatelliteCheck::kItems[6] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kDarkGreen, .m_Label = "インプットテスト", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kDarkGreen, .m_Label = "ランプテスト", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 12, .m_uColor = kDarkGreen, .m_Label = "電子セレクター／ホッパーテスト", .m_bShow = 1, .m_iAction = 3, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 15, .m_uColor = kWhite, .m_Label = "スピーカーテスト", .m_bShow = 1, .m_iAction = 4, .m_bValue = 1},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuSatelliteCheck::createPropertyList(KxPropertyList* list) {
    cQdUnitTestMenuBase::createPropertyList(list);
    list->addField(this, PT_U8, "m_bSpeakerTest", &m_bSpeakerTest);
}

void cQdUnitTestMenuSatelliteCheck::move() {
    if (!printPage("【サテライトテストモード→動作テスト】", 0, true, kItems)) return;
    // Names what the next decide will do, not the present state: stop while the test is on, run
    // while it is off.
    printAt(30, 15, "%s", m_bSpeakerTest ? "：　停止" : "：　実行する");
    switch (takePageInput(kItems)) {
    case 0: requestExit(); break;
    case 1: openMenu(new cQdUnitTestMenuSatelliteCheckInput(50, mStation)); break;
    case 2: openMenu(new cQdUnitTestMenuSatelliteCheckLamp(20, mStation)); break;
    case 3: openMenu(new cQdUnitTestMenuSatelliteCheckMedal(30, mStation)); break;
    case 4: {
        // The flag turns first and then chooses the call below. Stopping passes the same bank and
        // request as starting, so that it names the same sound. Without a sound unit or valid
        // station the flag still turns but no call is made.
        m_bSpeakerTest = !m_bSpeakerTest;
        const cQdSysSystem* sys = cQdSysSystem::getInstance();
        cQdUnitSound* sound = sys ? sys->mpSound : nullptr;
        if (!sound || !checkStation(mStation)) break;
        if (m_bSpeakerTest) sound->playStationSe(uint32_t(mStation), kTestBank, kTestRequest);
        else sound->stopStationSe(uint32_t(mStation), kTestBank, kTestRequest);
        break;
    }
    default: break;
    }
}

// ---- the input test ----

void cQdUnitTestMenuSatelliteCheckInput::move() {
    if (!screensShown()) return;
    drawHeader();
    drawGuidance(2);
    drawStationTitle();
    // The title is printed in two pieces. The first holds 20 full-width characters, which fill 40
    // columns from 12, so the rest starts at 52; the lamp and medal pages split theirs the same
    // way.
    printAt(12, 3, "%s", "【サテライトテストモード→動作テスト→イ");
    printAt(52, 3, "%s", "ンプットテスト】");

    const bool open = testOpen(mStation);
    // An input number is the base of a group of bytes, and LEVEL is the offset of the one shown
    // here. While the test unit is not running this gives false, so the lines read OFF.
    auto level = [&](uint32_t input) { return open && boxByte(input + QdStationInputs::LEVEL) != 0; };
    struct Line {
        uint32_t column, row;
        const char* label;
        uint32_t valueColumn;
        uint32_t input;
    };
    // Values sit two columns past the label's colon: 15 full-width characters from 18 end at 48,
    // hence 50, and 13 end at 44, hence 46.
    static const Line kLines[] = {
        {18, 8, "テスト／決定ボタン　　　　　：", 50, QdStationInputs::TEST},
        {18, 10, "選択ボタン　　　　　　　　　：", 50, QdStationInputs::ADVANCE},
        {18, 12, "キャンセル／エラー復帰ボタン：", 50, QdStationInputs::CANCEL},
        {18, 19, "ジョイスティック－上　　：", 46, QdStationInputs::UP},
        {18, 21, "　　　　　　　　－下　　：", 46, QdStationInputs::DOWN},
        {18, 23, "　　　　　　　　－左　　：", 46, QdStationInputs::LEFT},
        {18, 25, "　　　　　　　　－右　　：", 46, QdStationInputs::RIGHT},
        {18, 27, "メダル払い出しボタン　　：", 46, QdStationInputs::PAYOUT},
        {18, 29, "ＢＥＴボタン（左丸）　　：", 46, QdStationInputs::BUTTON_B},
        {18, 31, "スタートボタン（右丸）　：", 46, QdStationInputs::BUTTON_A},
    };
    printAt(12, 6, "%s", "メンテナンスボックス");
    printAt(12, 17, "%s", "コントロールパネル");
    for (const Line& l : kLines) {
        printAt(l.column, l.row, "%s", l.label);
        printAt(l.valueColumn, l.row, "%s", level(l.input) ? "ＯＮ" : "ＯＦＦ");
    }
    printAt(18, 14, "%s", "サテライトＳＷ　　　　　　　：");
    // Read without the LEVEL offset and with the sense turned round: a nonzero byte means OFF.
    // With the test unit not running this shows ON, and the door below shows OPEN.
    printAt(50, 14, "%s", open && boxByte(QdStationInputs::SATELLITE) ? "ＯＦＦ" : "ＯＮ");
    printAt(12, 34, "%s", "サテライトドアＳＷ　　：");
    printAt(38, 34, "%s", open && boxByte(QdStationInputs::DOOR) ? "ＣＬＯＳＥ" : "ＯＰＥＮ");
    printAt(88, 43, "%s", "※サテライトＳＷ＝ＯＮ");

    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    // Single buttons are themselves under test here, so leaving takes bet and start held together,
    // and only while cancelling is enabled.
    if (isBetAndStartHeld() && m_bCancelEnable) requestExit();
}

// ---- the lamp test ----

const QdTestMenuItem cQdUnitTestMenuSatelliteCheckLamp::kItems[6] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "コントロールパネル", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kWhite, .m_Label = "　メダル払い出しボタン", .m_bShow = 1, .m_iAction = 1},
    {.m_iColumn = 12, .m_iRow = 12, .m_uColor = kWhite, .m_Label = "　ＢＥＴボタン（左丸）", .m_bShow = 1, .m_iAction = 2},
    {.m_iColumn = 12, .m_iRow = 14, .m_uColor = kWhite, .m_Label = "　スタートボタン（右丸）", .m_bShow = 1, .m_iAction = 3},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuSatelliteCheckLamp::createPropertyList(KxPropertyList* list) {
    cQdUnitTestMenuBase::createPropertyList(list);
    list->addField(this, PT_U8, "m_bStartLamp", &m_bStartLamp);
    list->addField(this, PT_U8, "m_bBetLamp", &m_bBetLamp);
    list->addField(this, PT_U8, "m_bPayoutLamp", &m_bPayoutLamp);
}

// Sets the lamp of the entry under the cursor and its flag together, so the ON/OFF text agrees
// with the last call. With no IO unit or valid station neither changes. The back entry and the
// heading have action 0 and touch no lamp.
void cQdUnitTestMenuSatelliteCheckLamp::setLampAtCursor(int32_t value) {
    cQdUnitIo* u = checkIo();
    if (mCursor >= itemCount(kItems) || !kItems[mCursor].m_bShow || !u || !checkStation(mStation)) return;
    const uint32_t s = uint32_t(mStation);
    switch (kItems[mCursor].m_iAction) {
    case 1: m_bPayoutLamp = uint8_t(value), u->setPayoutLamp(s, value); break;
    case 2: m_bBetLamp = uint8_t(value), u->setBetLamp(s, value); break;
    case 3: m_bStartLamp = uint8_t(value), u->setStartLamp(s, value); break;
    default: break;
    }
}

// More than a query: it switches off all three lamps so that none stays lit after the page, then
// agrees to the exit. The flags are left as they are.
bool cQdUnitTestMenuSatelliteCheckLamp::canExit() {
    cQdUnitIo* u = checkIo();
    if (u && checkStation(mStation)) {
        const uint32_t s = uint32_t(mStation);
        u->setPayoutLamp(s, 0);
        u->setBetLamp(s, 0);
        u->setStartLamp(s, 0);
    }
    return true;
}

void cQdUnitTestMenuSatelliteCheckLamp::move() {
    if (!printPage("【サテライトテストモード→動作テスト→ラ", 0, true, kItems)) return;
    printAt(52, 3, "%s", "ンプテスト】");
    printAt(38, 10, "%s", m_bPayoutLamp ? "ＯＮ" : "ＯＦＦ");
    printAt(38, 12, "%s", m_bBetLamp ? "ＯＮ" : "ＯＦＦ");
    printAt(38, 14, "%s", m_bStartLamp ? "ＯＮ" : "ＯＦＦ");

    // The lamps change around the cursor move, so this page reads the buttons itself in place of
    // takePageInput and needs its own check for the release wait and pending requests.
    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    const uint32_t count = itemCount(kItems);
    if (isCursorUpPressed()) {
        // The old lamp must go off before mCursor changes, because the lamp is found by the
        // cursor. Moving down from entry 2 turns the payout lamp off, goes to 3 and turns the bet
        // lamp on.
        lampOffAtCursor();
        mCursor = findPrevItem(mCursor, count, kItems, false);
        lampOnAtCursor();
    } else if (isCursorDownPressed()) {
        lampOffAtCursor();
        mCursor = findNextItem(mCursor, count, kItems, false);
        lampOnAtCursor();
    } else if (isDecidePressed()) {
        // Decide does nothing on a lamp entry, which is lit by moving the cursor onto it; it
        // leaves from the back entry.
        if (mCursor < count && kItems[mCursor].m_bShow && kItems[mCursor].m_iAction == 0) requestExit();
    } else if (isCancelPressed() && m_bCancelEnable) {
        requestReturnToGame();
    }
}

// ---- the coin selector and hopper test ----

const QdTestMenuItem cQdUnitTestMenuSatelliteCheckMedal::kItems[11] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "電子セレクター（受入／返却）", .m_bShow = 1, .m_iAction = 1},
    {.m_iColumn = 16, .m_iRow = 10, .m_uColor = kWhite, .m_Label = "カウント枚数", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 16, .m_iRow = 12, .m_uColor = kWhite, .m_Label = "状態（正常／エラー）", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 16, .m_uColor = kWhite, .m_Label = "カウント枚数クリア（電子セレクター）", .m_bShow = 1, .m_iAction = 2},
    {.m_iColumn = 12, .m_iRow = 20, .m_uColor = kWhite, .m_Label = "ホッパー", .m_bShow = 1, .m_iAction = 3},
    {.m_iColumn = 16, .m_iRow = 22, .m_uColor = kWhite, .m_Label = "カウント枚数", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 16, .m_iRow = 24, .m_uColor = kWhite, .m_Label = "カウントセンサー", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 16, .m_iRow = 26, .m_uColor = kWhite, .m_Label = "状態（正常／エラー）", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 28, .m_uColor = kWhite, .m_Label = "カウント枚数クリア（ホッパー）", .m_bShow = 1, .m_iAction = 4},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuSatelliteCheckMedal::move() {
    if (!printPage("【サテライトテストモード→動作テスト→電", 0, true, kItems)) return;
    printAt(52, 3, "%s", "子セレクター／ホッパーテスト】");

    const cQdUnitIo* u = checkIo();
    const QdIoStationRecord* r = ioRecordOf(mStation);
    cQdUnitSatelliteManager* m = checkManager(mStation);
    cQdSatelliteData* d = m ? m->getData() : nullptr;
    const uint32_t s = uint32_t(mStation);
    const bool valid = u && checkStation(mStation);
    const bool accepting = valid && u->isSelectorAccepting(s);
    const bool busy = valid && u->isHopperBusy(s);
    // The level word is active-low: bit 14 is 0 while the count sensor sees a medal.
    const bool sensor = r && (r->mLevel & (1u << 14)) == 0;
    printAt(40, 8, "%s", accepting ? "：　受入" : "：　返却");
    printAt(40, 10, "：　%4d", d ? int(d->mTestSelectorCount) : 0);
    // Without a station record this line and the hopper's show normal, and without station data
    // the counts show 0.
    printAt(40, 12, "%s", r && r->mDevice[QD_IO_SELECTOR].mErrorCode ? "：　エラー" : "：　正常");
    printAt(22, 20, "%s", busy ? "：　ＯＮ" : "：　ＯＦＦ");
    printAt(36, 22, "：　%4d", d ? int(d->mTestHopperCount) : 0);
    printAt(36, 24, "%s", sensor ? "：　ＯＮ" : "：　ＯＦＦ");
    printAt(36, 26, "%s", r && r->mDevice[QD_IO_HOPPER].mErrorCode ? "：　エラー" : "：　正常");

    const int32_t action = takePageInput(kItems);
    // Exit is handled before the data check below, so the page can be left even on a station that
    // has no data.
    if (action == 0) {
        requestExit();
        return;
    }
    if (!d) return;
    // The toggles look at the devices, not at the flags: a selector still
    // accepting after its flag went is switched off by the next decide.
    switch (action) {
    case 1: d->mTestSelectorAccept = !accepting; break;
    case 2: d->mTestSelectorCount = 0; break;
    case 3: d->mTestHopperAccept = !busy; break;
    case 4: d->mTestHopperCount = 0; break;
    default: break;
    }
}
