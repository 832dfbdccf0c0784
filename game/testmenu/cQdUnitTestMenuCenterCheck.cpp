/*
 * Runs the centre's lamp and counter test and shows the traffic counters of the I/O board link.
 * Moving the cursor onto an LED item starts its colour cycle and moving off stops it, so the
 * cursor position and mRunning change together in move. Lamp colours go through the centre
 * manager, while counter pulses are added directly to the board link's nodes. mLampTest in the
 * centre data is set for the length of the test, and canExit clears it when the page is left. The
 * second menu only reads the link's counters.
 */
#include "game/testmenu/cQdUnitTestMenuCenterCheck.h"

#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterCheck, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenterCheckSerial, cQdUnitTestMenuBase)

using namespace qdmenu;

namespace {

// The headings and notes in the table also carry action 0, the same as BACK. Their m_bNoCursor
// keeps the cursor off them, so they cannot be chosen as a way out.
enum Action : int32_t { BACK = 0, UPPER_LED = 1, LOWER_LED = 2, BET_COUNTER = 3, WIN_COUNTER = 4, LINK_CHECK = 5 };

// Nodes of the board whose counters are total BET and total WIN.
constexpr uint32_t kBetCounterNode = 1;
constexpr uint32_t kWinCounterNode = 2;

qdRs232C* boardLink() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpIo ? sys->mpIo->mpSerial : nullptr;
}

} // namespace

// The LED items' rows 9 and 11 are repeated in kRows in move, which prints their state beside
// them; moving an item means changing both.
const QdTestMenuItem cQdUnitTestMenuCenterCheck::kItems[11] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = BACK},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "ランプテスト", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 9, .m_uColor = kWhite, .m_Label = "　サイドＬＥＤ(上)", .m_bShow = 1, .m_iAction = UPPER_LED, .m_bValue = 1},
    {.m_iColumn = 12, .m_iRow = 11, .m_uColor = kWhite, .m_Label = "　サイドＬＥＤ(下)", .m_bShow = 1, .m_iAction = LOWER_LED, .m_bValue = 1},
    {.m_iColumn = 12, .m_iRow = 14, .m_uColor = kWhite, .m_Label = "電磁カウンターテスト", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 15, .m_uColor = kWhite, .m_Label = "　トータルＢＥＴ用カウンター", .m_bShow = 1, .m_iAction = BET_COUNTER},
    {.m_iColumn = 40, .m_iRow = 15, .m_uColor = kWhite, .m_Label = "（３カウントアップ）", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 17, .m_uColor = kWhite, .m_Label = "　トータルＷＩＮ用カウンター", .m_bShow = 1, .m_iAction = WIN_COUNTER},
    {.m_iColumn = 40, .m_iRow = 17, .m_uColor = kWhite, .m_Label = "（３カウントアップ）", .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1},
    {.m_iColumn = 12, .m_iRow = 19, .m_uColor = kDarkGreen, .m_Label = "Ｉ／Ｏ通信チェック", .m_bShow = 1, .m_iAction = LINK_CHECK, .m_bSubMenu = 1},
    {.m_bEnd = 1},
};

cQdUnitTestMenuCenterCheck::cQdUnitTestMenuCenterCheck(int32_t station) : cQdUnitTestMenuBase(40, station) {}

cQdCenterData* cQdUnitTestMenuCenterCheck::centreData() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpCenterManager ? sys->mpCenterManager->getData() : nullptr;
}

// The upper side LED is node 1's tower lamp, the lower one node 2's.
void cQdUnitTestMenuCenterCheck::sendLed(uint32_t led, uint32_t colour) {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitCenterManager* centre = sys ? sys->mpCenterManager : nullptr;
    // Without a centre manager the colour is dropped, but the page still runs its cycle and shows
    // the state.
    if (!centre) return;
    if (led == LED_UPPER) centre->setTowerLampNode1(int32_t(colour));
    else centre->setTowerLampNode2(int32_t(colour));
}

void cQdUnitTestMenuCenterCheck::start() {
    cQdUnitTestMenuBase::start();
    // Marks the lamps as under test from the moment the page opens, before an LED has been
    // started.
    if (cQdCenterData* c = centreData()) c->mLampTest = true;
}

// Does the clean-up as well as giving the answer, so calling it merely to ask would end the lamp
// test. The LEDs are sent dark before mLampTest is cleared.
bool cQdUnitTestMenuCenterCheck::canExit() {
    for (uint32_t led = 0; led < LED_COUNT; ++led)
        if (mRunning[led]) {
            mRunning[led] = 0;
            sendLed(led, 0);
        }
    if (cQdCenterData* c = centreData()) c->mLampTest = false;
    return true;
}

void cQdUnitTestMenuCenterCheck::stopLedOfItem(uint32_t item) {
    // An index past the table counts as BACK, so neither this nor startLedOfItem does anything for
    // it.
    const int32_t action = item < itemCount(kItems) ? kItems[item].m_iAction : BACK;
    if (action != UPPER_LED && action != LOWER_LED) return;
    const uint32_t led = action == UPPER_LED ? LED_UPPER : LED_LOWER;
    mRunning[led] = 0;
    sendLed(led, 0);
}

void cQdUnitTestMenuCenterCheck::startLedOfItem(uint32_t item) {
    const int32_t action = item < itemCount(kItems) ? kItems[item].m_iAction : BACK;
    if (action != UPPER_LED && action != LOWER_LED) return;
    const uint32_t led = action == UPPER_LED ? LED_UPPER : LED_LOWER;
    mRunning[led] = 1;
    mColour[led] = 1;
    // A start begins with red and a full count of frames, whatever colour and count the last run
    // stopped at.
    mCountdown[led] = kColourFrames;
    // Set again here because canExit may have cleared it since start.
    if (cQdCenterData* c = centreData()) c->mLampTest = true;
    sendLed(led, 1);
}

void cQdUnitTestMenuCenterCheck::addPulses(uint32_t node) {
    const cQdCenterData* c = centreData();
    qdRs232C* link = boardLink();
    if (!link || (c && c->mCounterOff)) return;
    // The step is added to what the node already holds, so two quick presses ask for 6 counts
    // rather than 3. Missing centre data does not block the test; only a set mCounterOff does.
    link->mNode[node].mCounterPulses += kCounterStep;
}

void cQdUnitTestMenuCenterCheck::move() {
    // While the screens are not shown the countdowns stand still too, as they are run further down
    // in this method.
    if (!printPage("【センターテストモード→動作テスト】", 0, false, kItems)) return;
    static constexpr uint32_t kRows[LED_COUNT] = {9, 11};
    for (uint32_t led = 0; led < LED_COUNT; ++led) {
        // The count drops only while the LED runs, thanks to the order of the two tests. From 15
        // it reaches 0 on the 15th move.
        if (mRunning[led] && --mCountdown[led] == 0) {
            const uint32_t c = mColour[led];
            // The colours go 1, 2, 4 and back to 1, so a full cycle takes 45 moves. Any other
            // value restarts at 1.
            mColour[led] = c == 1 ? 2 : c == 2 ? 4 : 1;
            mCountdown[led] = kColourFrames;
            sendLed(led, mColour[led]);
        }
        // Read again after the step, so the printed name matches the colour just sent.
        const uint32_t c = mColour[led];
        const char* state = !mRunning[led] ? "ＯＦＦ" : c == 1 ? "赤" : c == 2 ? "みどり" : c == 4 ? "青" : "不明";
        printAt(32, kRows[led], "：");
        printAt(36, kRows[led], "%s", state);
    }
    // Input is handled here rather than by takePageInput because a cursor move must also switch
    // the LEDs.
    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    const uint32_t count = itemCount(kItems);
    if (isCursorUpPressed() || isCursorDownPressed()) {
        const bool up = isCursorUpPressed();
        // The old item's LED must be stopped before mCursor changes, since the item is looked up
        // by the cursor. From item 2 to 3 the upper LED goes dark and the lower one starts red.
        stopLedOfItem(mCursor);
        mCursor = up ? findPrevItem(mCursor, count, kItems, false) : findNextItem(mCursor, count, kItems, false);
        startLedOfItem(mCursor);
    } else if (isDecidePressed()) {
        if (mCursor >= count) return;
        switch (kItems[mCursor].m_iAction) {
        case BACK: requestExit(); break;
        case BET_COUNTER: addPulses(kBetCounterNode); break;
        case WIN_COUNTER: addPulses(kWinCounterNode); break;
        // The cursor is on the link item here, so neither LED is running. Opening the sub-menu
        // does not call canExit, and mLampTest stays set.
        case LINK_CHECK: openMenu(new cQdUnitTestMenuCenterCheckSerial(mStation)); break;
        default: break;
        }
    } else if (isCancelPressed() && m_bCancelEnable) {
        requestReturnToGame();
    }
}

// ---- the I/O link check ----

const QdTestMenuItem cQdUnitTestMenuCenterCheckSerial::kItems[2] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_bEnd = 1},
};

// Reads the counters afresh on each move, so the operator can watch them rise. Without a link they
// show as 0.
void cQdUnitTestMenuCenterCheckSerial::move() {
    if (!printPage("【センターテストモード→動作テスト→Ｉ／Ｏ通信チェック】", 1, false, kItems)) return;
    const qdRs232C* link = boardLink();
    printAt(18, 8, "メインＰＣ　←－→　Ｉ／Ｏ基板");
    printAt(22, 10, "送信回数：");
    printAt(32, 10, "%8d", link ? int(link->mRequestCount) : 0);
    printAt(22, 11, "受信回数：");
    printAt(32, 11, "%8d", link ? int(link->mReplyCount) : 0);
    printAt(54, 10, "エラー回数：");
    printAt(66, 10, "%8d", link ? int(link->m_uiErrorCount) : 0);
    static const char* const kRule = "－－－－－－－－－－－－－－－－－－－－";
    // The rules frame the message on row 27; rules and message are split at the same columns, 40
    // apart.
    for (uint32_t row : {26u, 28u}) {
        printAt(26, row, "%s", kRule);
        printAt(66, row, "%s", kRule);
        printAt(106, row, "－－－－－－－－－－－－－－");
    }
    printAt(26, 27, "本画面表示中に、エラー回数が増加していく");
    printAt(66, 27, "場合は、基板異常が考えられますのでサービ");
    printAt(106, 27, "スセンターまでご連絡ください");
    // The only item's action is 0; kNoAction is -1, so an idle frame does not leave the page.
    if (takePageInput(kItems) == 0) requestExit();
}
