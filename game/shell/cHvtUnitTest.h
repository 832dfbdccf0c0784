// A test mode's unit: a stack of up to seven menus of which only the top
// one is on the menu move line, so only it moves and draws.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cHvtUnitTestMenuBase;

class cHvtUnitTest : public cUnit {
    KX_DECLARE_CLASS(cHvtUnitTest, cUnit)
public:
    static constexpr uint32_t kSlots = 8;

    cHvtUnitTest();
    ~cHvtUnitTest() override;

    // The subclass creates its first menu and pushes it.
    virtual bool openFirstMenu() = 0;

    bool startTest();
    // False for a null menu or a full stack: the caller keeps the menu.
    bool pushMenu(cHvtUnitTestMenuBase* menu);
    bool popMenu();
    cHvtUnitTestMenuBase* getTopMenu() const { return mMenuDepth ? mpMenus[mMenuDepth - 1] : nullptr; }
    // One step of the menu-stack service, run by the subclass's move: what
    // the top menu asks for. False when no menu is left.
    bool serviceMenus();

    uint32_t mMenuDepth = 0;
    cHvtUnitTestMenuBase* mpMenus[kSlots] = {};
    uint32_t mMenuLine = 0;
    uint8_t mTestActive = 0;
};
