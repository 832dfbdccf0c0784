/*
 * Runs the jump game's background and its four station cameras. The manager creates both, turns
 * ready once the background is, and passes a finish request down to it. The background finds its
 * stage model and two lights inside two schedules, one piece a frame, and keeps them out of view
 * until assignStation shows them on a station. The normal end goes through mFinishRequest and
 * mFinished; removeAll cuts it short.
 */
#include "game/party/cQdUnitPtJmpBgManager.h"

#include "engine/app/uScheduler.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/party/QdPartyScene.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpBg, cUnit)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpBgManager, cUnit)

// ---- the background ----

cQdUnitPtJmpBg::cQdUnitPtJmpBg() { setDrawView(0); }

void cQdUnitPtJmpBg::start() {
    if (!mpStagePlayer) mpStagePlayer = nQdPartyScene::newSchedule(kStagePath);
    if (!mpLightPlayer) mpLightPlayer = nQdPartyScene::newSchedule(kLightPath);
    mRno = 0;
}

void cQdUnitPtJmpBg::move() {
    switch (mRno) {
    case 0:
        // Tried again each frame until the piece is found. With no misses, the model comes on the
        // first move and the lights on the second and third, so mReady is set on the third at the
        // earliest.
        if ((mpStageModel = nQdPartyScene::findNamed(mpStagePlayer, &cUnit::DTI, "st03", &mSearches))) {
            mpStageModel->setDrawView(getDrawView());
            mpStagePlayer->setFlagBit14(true);
            mRno = 1;
        }
        break;
    case 1:
        if (nQdPartyScene::findLights(*this)) {
            mReady = 1;
            mRno = 3;
        }
        break;
    case 3:
        // A finish request is looked at only in this state; one made earlier stays set and takes
        // effect once the lights are found.
        if (!mFinishRequest) break;
        nQdPartyScene::killUnit(mpStagePlayer);
        nQdPartyScene::killUnit(mpLightPlayer);
        mFinished = 1;
        mRno = 4;
        break;
    default: break;
    }
}

// Stations add up: after calls for 0 and then 2, the pieces are drawn in both views. The mask 0xF
// leaves no station out.
void cQdUnitPtJmpBg::showOnStation(int32_t station) {
    if (station >= 0 && station < 4) mShown[station] = 1;
    const uint32_t v = nQdPartyScene::stationViews(mShown, 0xF);
    for (cUnit* u : {mpStageModel, mpLight1, mpLight2})
        if (u) u->setDrawView(v);
}

// ---- the manager ----

cQdUnitPtJmpBgManager::cQdUnitPtJmpBgManager() {
    setBits(FLAG_DRAW, false);
    setDrawView(0);
}

// Even stations look at the left half and odd ones at the right: station 3 gets a camera at (222,
// 52, 3000) aimed at (222, 52, 0).
uOrthoCamera* cQdUnitPtJmpBgManager::createStationCamera(int32_t station) {
    const float x = station == 0 || station == 2 ? -222.0f : station == 1 || station == 3 ? 222.0f : 0.0f;
    uOrthoCamera* c = nQdPartyScene::newCamera(x, 52.0f, 3000.0f, 250.0f, 1.0f);
    if (c && (station < 0 || station > 3)) c->mCameraPos = c->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    return c;
}

void cQdUnitPtJmpBgManager::start() { nQdPartyScene::startManager<cQdUnitPtJmpBgManager, cQdUnitPtJmpBg>(*this); }

void cQdUnitPtJmpBgManager::move() { nQdPartyScene::stepManager(*this); }

// Needs start() to have run, since the camera and background come from there; a null one is
// skipped.
void cQdUnitPtJmpBgManager::assignStation(int32_t station) {
    if (station < 0 || station > 3) return;
    nQdPartyScene::assignCamera(mpCamera[station], station);
    if (mpBg) mpBg->showOnStation(station);
}

// The schedule players are killed first, because killUnit clears mpBg and they could no longer be
// reached. The cleared pointers let a repeated call pass without effect.
void cQdUnitPtJmpBgManager::removeAll() {
    if (mpBg) {
        nQdPartyScene::killUnit(mpBg->mpStagePlayer);
        nQdPartyScene::killUnit(mpBg->mpLightPlayer);
    }
    nQdPartyScene::killUnit(mpBg);
    for (uOrthoCamera*& c : mpCamera) nQdPartyScene::killUnit(c);
}
