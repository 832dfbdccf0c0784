/*
 * Runs the first level of the test mode: the top menu, the credit clear and the centre test menu.
 * The top menu picks its item table in start(), then move() draws it, reads the buttons and passes
 * the chosen action to decide(), which opens the next page. Leaving for the game is done in two
 * steps there: a choice only sets mExitPending, and a later check in move() carries it out. The
 * other two menus draw with printPage() and act on takePageInput().
 */
#include "game/testmenu/cQdUnitTestMenuTop.h"

#include "engine/core/KxTime.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTestMenuCenterCheck.h"

KX_IMPLEMENT_CLASS(cQdUnitTestMenuTop, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCreditClear, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuCenter, cQdUnitTestMenuBase)

using namespace qdmenu;

// ---- the top menu ----

const QdTestMenuItem cQdUnitTestMenuTop::kItemsStation0[6] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kDarkGreen, .m_Label = "クレジットクリア", .m_bShow = 1, .m_iAction = 5, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kDarkGreen, .m_Label = "センターテストモード", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kDarkGreen, .m_Label = "サテライトテストモード", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 13, .m_uColor = kWhite, .m_Label = "ゲームに戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 16, .m_uColor = kDarkGreen, .m_Label = "ＧＡＭＥ　ＤＡＴＡ", .m_bShow = 0, .m_iAction = 4, .m_bSubMenu = 1},
    {.m_bEnd = 1},
};

// The table for the other stations lacks the centre entry. The shared entries keep their rows and
// action numbers, so decide() serves both tables and row 8 stays empty.
const QdTestMenuItem cQdUnitTestMenuTop::kItemsStation[5] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kDarkGreen, .m_Label = "クレジットクリア", .m_bShow = 1, .m_iAction = 5, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kDarkGreen, .m_Label = "サテライトテストモード", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 13, .m_uColor = kWhite, .m_Label = "ゲームに戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 16, .m_uColor = kDarkGreen, .m_Label = "ＧＡＭＥ　ＤＡＴＡ", .m_bShow = 0, .m_iAction = 4, .m_bSubMenu = 1},
    {.m_bEnd = 1},
};

const char* const cQdUnitTestMenuTop::kProductTitle[3] = {"ＲＥＮＺＩＬ", "ＤＵＬＫＳ", "ＱＤ７"};

// move() draws nothing while mpItems is null, so the table is chosen here, once the base class has
// started.
void cQdUnitTestMenuTop::start() {
    cQdUnitTestMenuBase::start();
    mpItems = mStation == 0 ? kItemsStation0 : kItemsStation;
}

void cQdUnitTestMenuTop::move() {
    if (!screensShown() || !mpItems) return;
    drawGuidance(0);
    drawStationTitle();
    // count is what bounds the cursor in the checks below. mShowAll is handed to the drawing and
    // to the cursor search alike, so both go by the same set of items.
    const uint32_t count = printItems(mCursor, mpItems, 1, mShowAll != 0);
    KxTime now;
    now.setNow();
    printAt(56, 24, "現在日時　%04d/%02d/%02d　%02d:%02d", now.getYear(), now.getMonth(), now.getDay(), now.getHour(),
            now.getMinute());
    static constexpr uint32_t kTitleColumns[3] = {48, 78, 96};
    for (uint32_t i = 0; i < 3; ++i)
        if (kProductTitle[i][0]) printAt(kTitleColumns[i], 27, "%s", kProductTitle[i]);
    // The format cuts the version to five characters and fills a shorter one up to five.
    printAt(48, 29, "Ｖｅｒ．　%-5.5s", kVersion);

    const bool onReturn = mCursor < count && mpItems[mCursor].m_iAction == 0;
    // Comes before every button check: while a release is awaited, a page change is requested or
    // the exit is pending, presses are dropped and cannot start a second action.
    if (checkWaitRelease() || mBackRequest || mNextRequest || mExitPending) {
        // no input this frame
    } else if (onReturn && isBetAndStartHeld() && !mShowAll) {
        // The count rises before it is compared, so the hidden items appear on the first held
        // frame past kShowAllFrames. While this branch is taken, the cursor, decide and cancel
        // checks are skipped; once mShowAll is set, they work again.
        if (++mHoldCount > kShowAllFrames) mShowAll = 1;
    } else if (isCursorUpPressed()) {
        mCursor = findPrevItem(mCursor, count, mpItems, mShowAll != 0);
    } else if (isCursorDownPressed()) {
        mCursor = findNextItem(mCursor, count, mpItems, mShowAll != 0);
    } else if (isDecidePressed()) {
        // An item that is not shown cannot be chosen, even if the cursor should stand on it,
        // unless mShowAll is set.
        if (mCursor < count && (mShowAll || mpItems[mCursor].m_bShow)) decide(mpItems[mCursor].m_iAction);
    } else if (isCancelPressed() && m_bCancelEnable) {
        mExitPending = 1;
    }
    // The hold has to be unbroken: one frame without both buttons starts the count again from 0.
    if (!isBetAndStartHeld()) mHoldCount = 0;
    // The way back to the game waits until no button is held, so the
    // press that chose it reaches no game.
    if (mExitPending && !isAnyButtonHeld() && canExit() && !mExitAllRequest) requestReturnToGame();
}

void cQdUnitTestMenuTop::decide(int32_t action) {
    switch (action) {
    case 0: mExitPending = 1; break;
    case 1:
        // Only the table of station 0 offers this action; the test keeps the centre menu closed to
        // the others even if the tables change.
        if (mStation == 0) openMenu(new cQdUnitTestMenuCenter(20, mStation));
        break;
    // Pages made through createMenu() are named by a string, so this code needs no header for
    // them, but a renamed class must be renamed here too.
    case 2: openMenu(createMenu("cQdUnitTestMenuSatellite", 20)); break;
    case 4: openMenu(createMenu("cQdUnitTestMenuRecord", 30)); break;
    case 5:
        if (auto* clear = new cQdUnitTestMenuCreditClear(20, mStation)) {
            clear->mCleared = 0;
            openMenu(clear);
        } else {
            openMenu(nullptr);
        }
        break;
    default: break;
    }
}

// ---- the credit clear ----

const QdTestMenuItem cQdUnitTestMenuCreditClear::kItems[3] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "ゲームに戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "クレジットクリアを実行する", .m_bShow = 1, .m_iAction = 1},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuCreditClear::move() {
    if (!printPage("【クレジットクリア】", 0, true, kItems)) return;
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    // m stays null without a system object or for a station outside 0 to 3; the page then shows a
    // credit of 0 and the clear does nothing.
    cQdUnitSatelliteManager* m = sys && mStation >= 0 && mStation < 4 ? sys->mpSatelliteManager[mStation] : nullptr;
    static const char* const kRule = "－－－－－－－－－－－－－－－－－－－－";
    for (uint32_t row : {17u, 27u}) {
        printAt(60, row, "%s", kRule);
        printAt(100, row, "－");
    }
    // The credit as the station keeps it; a stored value above the cap is
    // set back to it by the read.
    const uint32_t credit = m ? m->getCredit() : 0;
    // The credit was read before the input, so a clear shows at the next move(). With 120 credits
    // the three lines read 120, 0, 120 before it and 0, 120, 0 after it.
    printAt(62, 19, "クレジットクリアする枚数　：　　%4u枚", credit);
    printAt(62, 23, "クレジットクリアした枚数　：　　%4u枚", mCleared);
    printAt(62, 25, "現在のクレジット枚数　　　：　　%4u枚", credit);
    switch (takePageInput(kItems)) {
    case 0: requestReturnToGame(); break;
    case 1:
        // The clear books the credit in the history and sets it to 0 in
        // one go, so no image of the records holds one without the other.
        if (m && m->getCredit() > 0) {
            // The amount has to be kept before clearCredit() sets it to 0. A second choice finds
            // no credit and is skipped, so the amount already shown is not replaced by 0.
            mCleared = m->getCredit();
            m->clearCredit();
        }
        break;
    default: break;
    }
}

// ---- the centre test top ----

const QdTestMenuItem cQdUnitTestMenuCenter::kItems[7] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kDarkGreen, .m_Label = "インカムデータ", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kDarkGreen, .m_Label = "ペイアウト設定", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 12, .m_uColor = kDarkGreen, .m_Label = "各種設定", .m_bShow = 1, .m_iAction = 3, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 14, .m_uColor = kDarkGreen, .m_Label = "動作テスト", .m_bShow = 1, .m_iAction = 4, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 16, .m_uColor = kDarkGreen, .m_Label = "履歴関連", .m_bShow = 1, .m_iAction = 5, .m_bSubMenu = 1},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuCenter::move() {
    if (!printPage("【センターテストモード】", 0, false, kItems)) return;
    // The cases are the m_iAction values of kItems. Going back returns through requestExit(),
    // whereas the credit clear asks for the game directly.
    switch (takePageInput(kItems)) {
    case 0: requestExit(); break;
    case 1: openMenu(createMenu("cQdUnitTestMenuCenterIncome", 90)); break;
    case 2: openMenu(createMenu("cQdUnitTestMenuCenterPayout", 60)); break;
    case 3: openMenu(createMenu("cQdUnitTestMenuCenterConfig", 60)); break;
    case 4: {
        cHvtUnitTestMenuBase* check = new cQdUnitTestMenuCenterCheck(mStation);
        openMenu(check);
        break;
    }
    case 5: openMenu(createMenu("cQdUnitTestMenuCenterHistory", 60)); break;
    default: break;
    }
}
