/*
 * Keeps the menu stack and changes it by what the top menu asks for. startTest opens the first
 * menu; the subclass's move then runs serviceMenus, which turns the request flags into pushMenu
 * and popMenu. Those take the covered menu off the move line and put it back when uncovered.
 */
#include "game/shell/cHvtUnitTest.h"

#include "engine/app/sUnit.h"
#include "game/shell/cHvtUnitTestMenuBase.h"

KX_IMPLEMENT_ABSTRACT(cHvtUnitTest, cUnit)

cHvtUnitTest::cHvtUnitTest() {
    setBits(FLAG_DRAW | FLAG_FIX, false);
    setDrawView(0);
}

cHvtUnitTest::~cHvtUnitTest() {
    for (cHvtUnitTestMenuBase*& menu : mpMenus) {
        if (!menu) continue;
        // A menu on no move line, such as a covered one, is deleted directly.
        if (menu->getMoveLine() == kNoLine) delete menu;
        else menu->kill();
        menu = nullptr;
    }
}

bool cHvtUnitTest::startTest() {
    if (mTestActive || !openFirstMenu()) return false;
    mTestActive = 1;
    return true;
}

bool cHvtUnitTest::pushMenu(cHvtUnitTestMenuBase* menu) {
    // One slot stays free: depth 6 still takes a menu, depth 7 does not.
    if (!menu || mMenuDepth + 1 >= kSlots) return false;
    sUnit* units = IUnit();
    if (cHvtUnitTestMenuBase* top = getTopMenu())
        if (units) units->removeUnit(top);
    mpMenus[mMenuDepth] = menu;
    if (units) units->addUnit(mMenuLine, menu, nullptr);
    ++mMenuDepth;
    return true;
}

bool cHvtUnitTest::popMenu() {
    if (!mMenuDepth) return false;
    cHvtUnitTestMenuBase*& top = mpMenus[mMenuDepth - 1];
    top->kill();
    top = nullptr;
    --mMenuDepth;
    if (!mMenuDepth) mTestActive = 0;
    else if (sUnit* units = IUnit()) units->addUnit(mMenuLine, getTopMenu(), nullptr);
    return true;
}

bool cHvtUnitTest::serviceMenus() {
    cHvtUnitTestMenuBase* top = getTopMenu();
    if (!top) return false;
    if (top->mExitAllRequest) {
        while (popMenu()) {
        }
    } else if (top->mBackRequest) {
        popMenu();
    } else if (top->mNextRequest) {
        // Cleared before the push, or the request would repeat once this menu is on top again.
        top->mNextRequest = 0;
        cHvtUnitTestMenuBase* next = top->mpNextMenu;
        top->mpNextMenu = nullptr;
        // A menu the stack cannot take is not lost.
        if (next && !pushMenu(next)) delete next;
    }
    return getTopMenu() != nullptr;
}
