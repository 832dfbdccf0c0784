/*
 * Looks up, afresh on every call, what a party game's unit needs, starting from the area stack or
 * the system singleton and following member pointers with a null test at each step. Nothing is
 * cached, so an answer holds only for the area on top at that moment, and callers must expect
 * null. The setters go through manager(), which checks the station range, so a bad station or a
 * missing manager makes them do nothing.
 */
#include "game/party/QdPartyLinks.h"

#include "engine/app/sArea.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/shell/cQdAreaBase.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

namespace nQdParty {

cQdAreaBase* runningArea() {
    const sArea* areas = IArea();
    const uint32_t depth = areas ? areas->getDepth() : 0;
    // Areas are indexed from 0, so a depth of 3 means area 2 is on top; testing the depth first
    // keeps an empty stack from wrapping to a huge index.
    return depth ? kxCast<cQdAreaBase>(areas->getArea(depth - 1)) : nullptr;
}

cQdUnitSubAreaBase* stationSubArea(int32_t station) {
    cQdAreaBase* a = runningArea();
    return a && station >= 0 && station < 4 ? a->mSubArea[station] : nullptr;
}

cQdUnitSatelliteManager* manager(int32_t station) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && station >= 0 && station < 4 ? sys->mpSatelliteManager[station] : nullptr;
}

cQdBackupDataSatellite* satRecord() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpSatellite : nullptr;
}

cQdBackupDataCenter* centreRecord() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpCenter : nullptr;
}

cQdUnitSound* sound() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys ? sys->mpSound : nullptr;
}

bool hasPlayer(int32_t station) {
    cQdBackupDataSatellite* r = satRecord();
    return r && station >= 0 && station < 4 && r->inPlay(uint32_t(station)) != 0;
}

// Reading also repairs: the reference writes the ceiling back into the record, so later readers
// see the lowered credit too. No record or a bad station reads as 0.
uint16_t clampedCredit(int32_t station) {
    cQdBackupDataSatellite* r = satRecord();
    if (!r || station < 0 || station > 3) return 0;
    uint16_t& c = r->mCredit[station];
    if (c > cQdUnitSatelliteManager::kCreditCap) c = cQdUnitSatelliteManager::kCreditCap;
    return c;
}

void setLamps(int32_t station, int32_t value) {
    if (cQdUnitSatelliteManager* m = manager(station)) {
        m->setStartLamp(value);
        m->setBetLamp(value);
    }
}

void setPlayState(int32_t station, int32_t code) {
    if (cQdUnitSatelliteManager* m = manager(station)) m->setPhaseKind(code);
}

cQdUnitStTimer* stationTimer(int32_t station) {
    cQdUnitSatelliteManager* m = manager(station);
    return m ? m->mTimer : nullptr;
}

bool noticeOpen(int32_t station) {
    const cQdUnitSatelliteManager* m = manager(station);
    return m && m->mNotice && m->mNotice->mpCurrent;
}

void endPrompt(int32_t station) {
    cQdUnitSatelliteManager* m = manager(station);
    if (m && m->mControlPanel) m->mControlPanel->endPrompt();
}

void showIndicator(int32_t station, bool on) {
    cQdUnitSatelliteManager* m = manager(station);
    if (!m || !m->mCockpit) return;
    if (cUnitGuiEx* g = m->mCockpit->mpMedalUseGui) {
        if (on) g->playAnim(0, "loop", -1);
        else g->stopAnim(0);
    }
    // The shown flag is not raised without a GUI to show, yet switching off still passes here and
    // clears it.
    if (on && !m->mCockpit->mpMedalUseGui) return;
    m->mCockpit->m_bMedalUseShown = on ? 1 : 0;
}

cQdUnitPtJmpCenterCtrl* jumpCentre() {
    cQdAreaPtJump* a = kxCast<cQdAreaPtJump>(runningArea());
    return a ? a->mpCenterCtrl : nullptr;
}

// The three area classes keep the controller under different members, so each class is tried in
// turn. The first match decides, even when its pointer is null.
cQdUnitPtStgCenterCtrl* shootingCentre() {
    cQdAreaBase* a = runningArea();
    if (cQdAreaPtShooting* party = kxCast<cQdAreaPtShooting>(a)) return party->mpCenterCtrl;
    if (cQdAreaJackpot* jp = kxCast<cQdAreaJackpot>(a)) return jp->mpShootingCtrl;
    if (cQdAreaJackpotBonus* bonus = kxCast<cQdAreaJackpotBonus>(a)) return bonus->mpShootingCtrl;
    return nullptr;
}

} // namespace nQdParty
