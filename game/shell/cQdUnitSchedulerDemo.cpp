/*
 * Plays one attract schedule on a station's screen, from loading it to reporting its end. start()
 * loads the schedule into a paused player, then move() takes one step per call: hide the station's
 * background, point the scene's units and camera at the station, play, finish. table() tells each
 * subclass's scene data apart and everything else is shared. The owner learns of the end through
 * mFinished, and mStation must be set before start(), which create() sees to.
 */
#include "game/shell/cQdUnitSchedulerDemo.h"

#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/light/uLight.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/shell/QdMainSceneNames.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo00, cQdUnitSchedulerDemo)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo01, cQdUnitSchedulerDemo)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo02, cQdUnitSchedulerDemo)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo03, cQdUnitSchedulerDemo)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo04, cQdUnitSchedulerDemo)

namespace {

// Runs parallel to the name lists in Table: names[k] is looked up with kClasses[k], so the order
// here must match the table's.
const KxDTI* const kClasses[5] = {&uInfiniteLight::DTI, &uHemiSphereLight::DTI, &cUnitModelEx::DTI, &uModel::DTI,
                                  &uEffect::DTI};

cQdUnitSubAreaBase* currentSubArea(int32_t station) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* m = y && station >= 0 && station < 4 ? y->mpSatelliteManager[station] : nullptr;
    return m ? kxCast<cQdUnitSubAreaBase>(m->getCurrentSubArea()) : nullptr;
}

// A missing system or manager, or a station outside 0-3, counts as not blocked, so the demo then
// plays on.
bool stationBlocked(int32_t station) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* m = y && station >= 0 && station < 4 ? y->mpSatelliteManager[station] : nullptr;
    return m && m->isPlayBlocked();
}

} // namespace

// Each class takes its own entry of kDemo. For kinds 5-9 the entry is the kind less 5: kind 8
// gives demo 03 and kDemo[3].
const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo00::kTable = nQdScene::kDemo[0];
const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo01::kTable = nQdScene::kDemo[1];
const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo02::kTable = nQdScene::kDemo[2];
const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo03::kTable = nQdScene::kDemo[3];
const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo04::kTable = nQdScene::kDemo[4];

cQdUnitSchedulerDemo* cQdUnitSchedulerDemo::create(int32_t attractKind, int32_t station) {
    cQdUnitSchedulerDemo* d = nullptr;
    switch (attractKind) {
    case 6: d = new cQdUnitSchedulerDemo01; break;
    case 7: d = new cQdUnitSchedulerDemo02; break;
    case 8: d = new cQdUnitSchedulerDemo03; break;
    case 9: d = new cQdUnitSchedulerDemo04; break;
    default: d = new cQdUnitSchedulerDemo00; break;
    }
    // The subclasses have only default constructors, so the station is written here, before the
    // unit manager can call start().
    if (d) d->mStation = station;
    return d;
}

cQdUnitSchedulerDemo::~cQdUnitSchedulerDemo() = default;

void cQdUnitSchedulerDemo::start() {
    const Table* t = table();
    // The mpPlayer test keeps a repeated start() from loading a second player over the first.
    if (!t || mpPlayer) return;
    auto* schedule = static_cast<rScheduler*>(cHvtSysUtility::loadResource(t->path, &rScheduler::DTI));
    uScheduler* player = uScheduler::allocate();
    if (!player) {
        if (schedule) schedule->release();
        return;
    }
    player->setScheduler(schedule);
    // The reference from loadResource is given up on both paths: above when there is no player,
    // here only after setScheduler has had the schedule.
    if (schedule) schedule->release();
    cQdUnitSubAreaBase* sub = currentSubArea(mStation);
    // The player goes through the station's sub-area so that it is tracked there. Without a
    // sub-area, or when its list refuses the unit, the player is added to the unit manager
    // directly.
    if (!sub || !sub->addUnit(player, kPlayerLine))
        if (sUnit* units = IUnit()) units->addUnit(kPlayerLine, player, nullptr);
    player->setFlagBit14(false);
    // Held until STEP_SET_UP has found the units, so nothing plays before it is on the station's
    // view.
    player->setPause(true);
    player->mLoop = false;
    mpPlayer = player;
}

// Gives the schedule's lights, models, effects and camera the station's view bit, for example 4 <<
// 2 = 16 for station 2. A negative index or a null unit is skipped, so a name the schedule lacks
// does no harm. Needs mpPlayer, which move() checks.
void cQdUnitSchedulerDemo::findUnits(const Table& t) {
    const uint32_t view = stationBitMask(mStation);
    for (uint32_t k = 0; k < 5; ++k)
        nQdScene::forEachDemoName(t.names[k], [&](const char* name) {
            const int32_t i = mpPlayer->findUnit(kClasses[k], name);
            if (cUnit* u = i >= 0 ? mpPlayer->getUnit(uint32_t(i)) : nullptr) u->setDrawView(view);
        });
    const int32_t i = mpPlayer->findUnit(&uOrthoCamera::DTI, t.camera);
    if (cUnit* cam = i >= 0 ? mpPlayer->getUnit(uint32_t(i)) : nullptr) {
        cam->setDrawView(view);
        cQdSysSystem* y = cQdSysSystem::getInstance();
        if (y && y->mpScreenDraw) y->mpScreenDraw->setStationCamera(static_cast<uCamera*>(cam), uint32_t(mStation));
    }
}

void cQdUnitSchedulerDemo::move() {
    const Table* t = table();
    if (t && mpPlayer) {
        switch (mStep) {
        case STEP_START:
            if (cQdAreaMain* main = cQdAreaMain::getCurrent(); main && main->mpBgManager)
                main->mpBgManager->hideStationBg(mStation);
            mStep = STEP_SET_UP;
            break;
        case STEP_SET_UP:
            findUnits(*t);
            mpPlayer->setFlagBit14(true);
            mpPlayer->setPause(false);
            mStep = STEP_PLAYING;
            break;
        case STEP_PLAYING:
            // The fraction is cut off and the 2 on both sides cancels out: with endFrame 600,
            // frame 599.9 gives 601 against 602 and plays on, while 600.0 gives 602 and finishes.
            if (int64_t(std::trunc(mpPlayer->mFrame)) + 2 >= int64_t(t->endFrame) + 2) {
                mFinished = 1;
                mStep = STEP_FINISHED;
            }
            break;
        default: break;
        }
    }
    // The schedule holds while play at the station is blocked; before it
    // plays it stands at frame 0.
    if (mpPlayer && mStep >= STEP_PLAYING) mpPlayer->setPause(stationBlocked(mStation));
}

void cQdUnitSchedulerDemo::kill() {
    cUnit::kill();
    // The sub-area only forgets its tracked units, so the player has to be killed here. With
    // mpPlayer null, a later move() does nothing.
    if (mpPlayer) mpPlayer->kill();
    mpPlayer = nullptr;
}
