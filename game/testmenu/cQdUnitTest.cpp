#include "game/testmenu/cQdUnitTest.h"

KX_IMPLEMENT_CLASS(cQdUnitTest, cUnit)

cQdUnitTest::cQdUnitTest(int32_t station) : mStation(station) {
    setBits(FLAG_DRAW | FLAG_VIEW_MASK, false);
}
