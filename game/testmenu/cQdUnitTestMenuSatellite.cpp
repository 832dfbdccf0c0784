/*
 * Shows a station's own test menu and opens one of three submenus from it: income, operation test
 * or histories. The actions in the item table pick the case in move(), so the two have to change
 * together.
 */
#include "game/testmenu/cQdUnitTestMenuSatellite.h"

#include "game/testmenu/cQdUnitTestMenuSatelliteCheck.h"
#include "game/testmenu/cQdUnitTestMenuSatelliteHistory.h"

KX_IMPLEMENT_CLASS(cQdUnitTestMenuSatellite, cQdUnitTestMenuBase)

using namespace qdmenu;

const QdTestMenuItem cQdUnitTestMenuSatellite::kItems[5] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kDarkGreen, .m_Label = "インカムデータ", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kDarkGreen, .m_Label = "動作テスト", .m_bShow = 1, .m_iAction = 2, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 12, .m_uColor = kDarkGreen, .m_Label = "履歴関連", .m_bShow = 1, .m_iAction = 3, .m_bSubMenu = 1},
    {.m_bEnd = 1},
};

void cQdUnitTestMenuSatellite::move() {
    if (!printPage("【サテライトテストモード】", 0, true, kItems)) return;
    switch (takePageInput(kItems)) {
    case 0: requestExit(); break;
    // The submenu gets this menu's mStation and so works on the same station; the first argument
    // is its line capacity.
    case 1: openMenu(new cQdUnitTestMenuSatelliteIncome(70, mStation)); break;
    case 2: openMenu(new cQdUnitTestMenuSatelliteCheck(60, mStation)); break;
    case 3: openMenu(new cQdUnitTestMenuSatelliteHistory(50, mStation)); break;
    default: break;
    }
}
