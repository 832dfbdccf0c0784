/*
 * Shows one attract demo on a station, with its frame and the insert-medal announcement, as a
 * sub-area of the shared phase machine. start() creates the three units, runMain() starts the
 * announcement, and stateDemo() waits for credit or for the demo's mFinished. mainHook() is the
 * other way out, taken when a finish or leave is requested. Both ways set mMainEnded and lead to
 * stateMainEnd(), and cleanup() later undoes what start() set up.
 */
#include "game/shell/cQdUnitSubAreaDemo.h"

#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitGuiDemo.h"
#include "game/shell/cQdUnitSchedulerDemo.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitSubAreaDemo, cQdUnitSubAreaBase)

namespace {

constexpr uint32_t kDemoLayer = 0;

cQdUnitSatelliteManager* stationManager(int32_t s) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    return y && s >= 0 && s < 4 ? y->mpSatelliteManager[s] : nullptr;
}
cQdUnitSound* soundUnit() {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    return y ? y->mpSound : nullptr;
}

} // namespace

cQdUnitSubAreaDemo::cQdUnitSubAreaDemo(int32_t station, uint32_t firstWord) : cQdUnitSubAreaBase(station) {
    mResume[0] = firstWord;
}

cQdUnitSubAreaDemo* cQdUnitSubAreaDemo::create(int32_t station) { return new cQdUnitSubAreaDemo(station, 0); }

// Takes back only the first of the two saved words; null bytes give 0, the same as create(). The
// copy by memcpy needs no alignment of the record's bytes.
cQdUnitSubAreaDemo* cQdUnitSubAreaDemo::restore(int32_t station, const uint8_t* bytes) {
    uint32_t first = 0;
    if (bytes) std::memcpy(&first, bytes, 4);
    return new cQdUnitSubAreaDemo(station, first);
}

// Writes 8 bytes, well within the 59 state bytes of the station block.
void cQdUnitSubAreaDemo::saveState(uint8_t* bytes) { std::memcpy(bytes, mResume, sizeof mResume); }

// Each unit is made only if its pointer is still null. One that addUnit() refuses is deleted at
// once, so a non-null member is always a unit that was accepted.
void cQdUnitSubAreaDemo::start() {
    if (!mpPlayGui) {
        mpPlayGui = new cQdUnitGuiDemoPlay(mStation);
        if (mpPlayGui && !addUnit(mpPlayGui, kGuiLine)) {
            delete mpPlayGui;
            mpPlayGui = nullptr;
        }
    }
    if (!mpDemo) {
        const cQdAreaMain* main = cQdAreaMain::getCurrent();
        // Kind 0, used without a current area or for a station outside 0-3, makes create() fall
        // back to demo 00.
        const int32_t kind = main && mStation >= 0 && mStation < 4 ? main->mAttractKind[mStation] : 0;
        mpDemo = cQdUnitSchedulerDemo::create(kind, mStation);
        if (mpDemo && !addUnit(mpDemo, kGuiLine)) {
            delete mpDemo;
            mpDemo = nullptr;
        }
    }
    if (!mpAnnounceGui) {
        auto* gui = new cUnitGuiEx;
        if (gui) {
            if (auto* layout = static_cast<rGUI*>(cHvtSysUtility::loadResource(cQdAreaMain::kAnnouncePath, &rGUI::DTI))) {
                gui->setResource(layout);
                layout->release();
            }
            gui->setDrawView(stationBitMask(mStation));
            gui->mPriority = 0xC000;
            gui->setAnimSlotCount(1);
            gui->setPlay(1);
            // The announcement stays stopped until runMain() plays it, after the wipe has opened.
            gui->stopAnim(0);
            if (addUnit(gui, kAnnounceLine)) mpAnnounceGui = gui;
            else delete gui;
        }
    }
    // Paired with lowerLayerDemand() in cleanup(); the two must stay balanced for the layer.
    if (cQdUnitSound* snd = soundUnit()) snd->raiseLayerDemand(uint32_t(mStation), kDemoLayer);
}

void cQdUnitSubAreaDemo::runMain() {
    if (mpAnnounceGui) mpAnnounceGui->playAnim(0, "insert_medal", -1);
    setState(&cQdUnitSubAreaDemo::stateDemo, "メイン処理");
}

// Stays current while there is no credit and the demo is still running. Credit 3 in mid-demo ends
// it and marks the station as in play; a demo that finishes with credit 0 ends without that mark.
void cQdUnitSubAreaDemo::stateDemo() {
    cQdUnitSatelliteManager* m = stationManager(mStation);
    const uint16_t credit = m ? m->getCredit() : 0;
    if (credit == 0 && !(mpDemo && mpDemo->mFinished)) return;
    if (mpAnnounceGui) mpAnnounceGui->stopAnim(0);
    // Medals inserted during the demo seat a player at the station.
    if (m && m->getCredit() != 0) {
        cQdSysSystem* y = cQdSysSystem::getInstance();
        if (y && y->mpBackup && y->mpBackup->mpSatellite) y->mpBackup->mpSatellite->inPlay(uint32_t(mStation)) = 1;
    }
    mMainEnded = 1;
    setState(&cQdUnitSubAreaDemo::stateMainEnd, "メイン処理完了");
}

// Holds the state function while play is blocked. The schedule itself is held separately, by the
// demo's own move(), on the same condition.
bool cQdUnitSubAreaDemo::canRun() {
    const cQdUnitSatelliteManager* m = stationManager(mStation);
    return !m || !m->isPlayBlocked();
}

void cQdUnitSubAreaDemo::mainHook() {
    // mMainEnded keeps a request that stays set from scheduling stateMainEnd() again after the
    // main phase has ended.
    if ((!mFinishRequest && !mLeaveRequest) || mMainEnded) return;
    mMainEnded = 1;
    setState(&cQdUnitSubAreaDemo::stateMainEnd, "メイン処理完了");
}

void cQdUnitSubAreaDemo::cleanup() {
    // All three are only tracked units, which stateFinish() would forget without killing. Killing
    // the demo also kills its schedule player.
    for (cUnit* u : {static_cast<cUnit*>(mpPlayGui), static_cast<cUnit*>(mpAnnounceGui), static_cast<cUnit*>(mpDemo)})
        if (u) u->kill();
    mpPlayGui = nullptr;
    mpAnnounceGui = nullptr;
    mpDemo = nullptr;
    if (cQdUnitSound* snd = soundUnit()) snd->lowerLayerDemand(uint32_t(mStation), kDemoLayer);
    setState(&cQdUnitSubAreaDemo::stateCleanupDone, "後始末完了");
}
