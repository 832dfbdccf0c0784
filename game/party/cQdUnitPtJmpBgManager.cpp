#include "game/party/cQdUnitPtJmpBgManager.h"

#include "engine/app/uScheduler.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/party/QdPartyScene.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS(cQdUnitPtJmpBg, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitPtJmpBgManager, cUnit)

namespace {

template <class T>
void killUnit(T*& unit) {
    if (unit) unit->kill();
    unit = nullptr;
}

} // namespace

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
        if ((mpStageModel = nQdPartyScene::findNamed(mpStagePlayer, &cUnit::DTI, "st03", &mSearches))) {
            mpStageModel->setDrawView(getDrawView());
            mpStagePlayer->setFlagBit14(true);
            mRno = 1;
        }
        break;
    case 1:
        if ((mpLight1 = nQdPartyScene::findNamed(mpLightPlayer, &cUnit::DTI, "Infinite01G0", &mSearches))) {
            mpLight1->setDrawView(getDrawView());
            mRno = 2;
        }
        break;
    case 2:
        if ((mpLight2 = nQdPartyScene::findNamed(mpLightPlayer, &cUnit::DTI, "Infinite02G1", &mSearches))) {
            mpLight2->setDrawView(getDrawView());
            mpLightPlayer->setFlagBit14(true);
            mReady = 1;
            mRno = 3;
        }
        break;
    case 3:
        if (!mFinishRequest) break;
        killUnit(mpStagePlayer);
        killUnit(mpLightPlayer);
        mFinished = 1;
        mRno = 4;
        break;
    default: break;
    }
}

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

uOrthoCamera* cQdUnitPtJmpBgManager::createStationCamera(int32_t station) {
    const float x = station == 0 || station == 2 ? -222.0f : station == 1 || station == 3 ? 222.0f : 0.0f;
    uOrthoCamera* c = nQdPartyScene::newCamera(x, 52.0f, 3000.0f, 250.0f, 1.0f);
    if (c && (station < 0 || station > 3)) c->mCameraPos = c->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    return c;
}

void cQdUnitPtJmpBgManager::start() {
    for (int32_t s = 0; s < 4; ++s)
        if (!mpCamera[s]) mpCamera[s] = static_cast<uOrthoCamera*>(nQdPartyScene::addTracked(createStationCamera(s), 11));
    if (!mpBg) mpBg = static_cast<cQdUnitPtJmpBg*>(nQdPartyScene::addTracked(new cQdUnitPtJmpBg, 10));
    mRno = 0;
}

void cQdUnitPtJmpBgManager::move() {
    switch (mRno) {
    case 0:
        if (mpBg && mpBg->mReady) {
            mReady = 1;
            mRno = 4;
        }
        break;
    case 4:
        if (mFinishRequest) mRno = 5;
        break;
    case 5:
        if (mpBg) mpBg->mFinishRequest = 1;
        mRno = 6;
        break;
    case 6:
        if (mpBg && !mpBg->mFinished) break;
        mFinished = 1;
        killUnit(mpBg);
        for (uOrthoCamera*& c : mpCamera) killUnit(c);
        mRno = 7;
        break;
    default: break;
    }
}

void cQdUnitPtJmpBgManager::assignStation(int32_t station) {
    if (station < 0 || station > 3) return;
    if (uOrthoCamera* c = mpCamera[station]) {
        c->setDrawView(stationBitMask(station));
        cQdSysSystem* y = cQdSysSystem::getInstance();
        if (y && y->mpScreenDraw) y->mpScreenDraw->setStationCamera(c, uint32_t(station));
    }
    if (mpBg) mpBg->showOnStation(station);
}

void cQdUnitPtJmpBgManager::removeAll() {
    if (mpBg) {
        killUnit(mpBg->mpStagePlayer);
        killUnit(mpBg->mpLightPlayer);
    }
    killUnit(mpBg);
    for (uOrthoCamera*& c : mpCamera) killUnit(c);
}
