#include "game/testmenu/cQdUnitTest.h"

#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cHvtAreaBoot.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTestMenuBase.h"
#include "game/testmenu/cQdUnitTestMenuSatelliteCheck.h"
#include "game/testmenu/cQdUnitTestMenuTop.h"

KX_IMPLEMENT_CLASS(cQdUnitTest, cHvtUnitTest)

cQdUnitTest::cQdUnitTest(int32_t station) : mStation(station) {
    setBits(FLAG_FIX, true);
    mMenuLine = kMenuLine;
}

namespace {
bool isTestStation(int32_t s) { return s >= 0 && s < int32_t(cQdSysSystem::kStationCount); }
} // namespace

bool cQdUnitTest::openFirstMenu() {
    auto* top = new cQdUnitTestMenuTop(25, mStation);
    if (!top) return false;
    top->mHoldCount = 0;
    top->mShowAll = 0;
    top->mExitPending = 0;
    if (pushMenu(top)) return true;
    delete top;
    return false;
}

// The test/decide button, with the station switch on and the station
// screens shown.
bool cQdUnitTest::mayEnter() const {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys || !sys->mpIo || !isTestStation(mStation)) return false;
    if (!sys->mpIo->mInput[mStation].edge(QdStationInputs::TEST)) return false;
    const cQdUnitSatelliteManager* m = sys->mpSatelliteManager[mStation];
    if (m && m->mErrorUnit && m->mErrorUnit->isSwitchOff()) return false;
    return cQdUnitTestMenuBase::screensShown();
}

void cQdUnitTest::enterTestMode() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys) return;
    if (sys->mpGameManager) sys->mpGameManager->mTestModeFlag[mStation] = true;
    if (sys->mpIo) sys->mpIo->saveAndClearLamps(uint32_t(mStation));
}

void cQdUnitTest::leaveTestMode() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys || !isTestStation(mStation)) return;
    if (sys->mpGameManager) sys->mpGameManager->mTestModeFlag[mStation] = false;
    if (sys->mpIo) sys->mpIo->restoreLamps(uint32_t(mStation));
    // A speaker test left running would play on into the game (a looping
    // request for ever): it ends with the test mode.
    if (sys->mpSound)
        sys->mpSound->stopStationSe(uint32_t(mStation), cQdUnitTestMenuSatelliteCheck::kTestBank,
                                    cQdUnitTestMenuSatelliteCheck::kTestRequest);
}

void cQdUnitTest::move() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys || !(sys->mSystemFlags & cQdAreaConfigMod::kTestModeAllowed)) return;
    if (getTopMenu()) {
        if (!serviceMenus()) leaveTestMode();
        return;
    }
    if (!mayEnter()) return;
    // Without its top menu the station is not put into test mode: play
    // would pause with nothing shown. The next press tries again.
    if (!startTest()) {
        sys->logf("test mode of station %d: no top menu", int(mStation) + 1);
        return;
    }
    enterTestMode();
}
