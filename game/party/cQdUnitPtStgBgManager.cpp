/*
 * Builds the shooting game's backdrop from a light schedule and four models, and opens it to
 * stations one at a time. The background polls for its lights in state 0, reports ready, then
 * waits in state 3 for mFinishRequest before it kills its parts. showOnStation remembers the
 * stations in mShown and derives the view masks from them. The manager leaves its start and its
 * steps to the shared scene helpers, and adds the camera assignment and a removal that waits for
 * no state.
 */
#include "game/party/cQdUnitPtStgBgManager.h"

#include "engine/app/uScheduler.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/party/QdPartyScene.h"
#include "game/party/cQdUnitPtJmpBgManager.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtStgBg, cUnit)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtStgBgManager, cUnit)

cQdUnitPtStgBg::cQdUnitPtStgBg() { setDrawView(0); }

void cQdUnitPtStgBg::start() {
    if (!mpLightPlayer) mpLightPlayer = nQdPartyScene::newSchedule(cQdUnitPtJmpBg::kLightPath);
    const char* near = "QD/p_stg/mod/bg_stg01/bg_stg01";
    const char* far = "QD/p_stg/mod/bg_stg01/bg_stg01b";
    // The null tests let start run again without making a second set. The right side uses the same
    // two models as the left, shifted by -445 in x.
    if (!mpModel[LEFT_NEAR]) mpModel[LEFT_NEAR] = nQdPartyScene::newModel(near, 0.0f, 0.0f, -100.0f);
    if (!mpModel[RIGHT_NEAR]) mpModel[RIGHT_NEAR] = nQdPartyScene::newModel(near, -445.0f, 0.0f, -100.0f);
    if (!mpModel[LEFT_FAR]) mpModel[LEFT_FAR] = nQdPartyScene::newModel(far, 0.0f, 0.0f, 1600.0f);
    if (!mpModel[RIGHT_FAR]) mpModel[RIGHT_FAR] = nQdPartyScene::newModel(far, -445.0f, 0.0f, 1600.0f);
    mRno = 0;
}

void cQdUnitPtStgBg::move() {
    switch (mRno) {
    case 0:
        if (nQdPartyScene::findLights(*this)) {
            mReady = 1;
            mRno = 3;
        }
        break;
    case 3:
        if (!mFinishRequest) break;
        nQdPartyScene::killUnit(mpLightPlayer);
        for (uModel*& m : mpModel) nQdPartyScene::killUnit(m);
        mFinished = 1;
        mRno = 4;
        break;
    default: break;
    }
}

void cQdUnitPtStgBg::showOnStation(int32_t station) {
    if (station >= 0 && station < 4) mShown[station] = 1;
    // 0x5 selects stations 0 and 2, 0xA stations 1 and 3. The masks come from all stations shown
    // so far, so adding station 2 keeps station 0 visible.
    const uint32_t left = nQdPartyScene::stationViews(mShown, 0x5), right = nQdPartyScene::stationViews(mShown, 0xA);
    if (station == 0 || station == 2) {
        for (uint32_t i : {LEFT_NEAR, LEFT_FAR})
            if (mpModel[i]) mpModel[i]->setDrawView(left);
    } else if (station == 1 || station == 3) {
        for (uint32_t i : {RIGHT_NEAR, RIGHT_FAR})
            if (mpModel[i]) mpModel[i]->setDrawView(right);
    }
    // Both sides share the lights, so these take the union of the two masks.
    for (cUnit* u : {mpLight1, mpLight2})
        if (u) u->setDrawView(left | right);
}

cQdUnitPtStgBgManager::cQdUnitPtStgBgManager() {
    setBits(FLAG_DRAW, false);
    setDrawView(0);
}

uOrthoCamera* cQdUnitPtStgBgManager::createStationCamera(int32_t station) {
    uOrthoCamera* c = nQdPartyScene::newCamera(0.0f, 125.0f, 3000.0f, 250.0f, 1.0f);
    // An index outside 0 to 3 still yields a camera, with position and target both at the origin.
    if (c && (station < 0 || station > 3)) c->mCameraPos = c->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    return c;
}

void cQdUnitPtStgBgManager::start() { nQdPartyScene::startManager<cQdUnitPtStgBgManager, cQdUnitPtStgBg>(*this); }

void cQdUnitPtStgBgManager::move() { nQdPartyScene::stepManager(*this); }

void cQdUnitPtStgBgManager::assignStation(int32_t station) {
    if (station < 0 || station > 3) return;
    nQdPartyScene::assignCamera(mpCamera[station], station);
    if (mpBg) mpBg->showOnStation(station);
}

void cQdUnitPtStgBgManager::removeAll() {
    // The parts are reached through mpBg, so they must be killed before it.
    if (mpBg) {
        nQdPartyScene::killUnit(mpBg->mpLightPlayer);
        for (uModel*& m : mpBg->mpModel) nQdPartyScene::killUnit(m);
    }
    nQdPartyScene::killUnit(mpBg);
    for (uOrthoCamera*& c : mpCamera) nQdPartyScene::killUnit(c);
}
