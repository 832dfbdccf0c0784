/*
 * Gives viewport 1 a model and a camera of its own and takes both away when the finish is
 * requested. start creates them, move reports ready on its first pass and then waits for
 * mFinishRequest, and applyView puts the view on both.
 */
#include "game/party/cQdUnitPtStgFg.h"

#include "engine/model/uModel.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/party/QdPartyScene.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtStgFg, cUnit)

cQdUnitPtStgFg::cQdUnitPtStgFg(int32_t view) : mView(view) {}

void cQdUnitPtStgFg::start() {
    if (!mpModel) {
        mpModel = nQdPartyScene::newModel("QD/p_stg/mod/bg_stg01/bg_stg01c", 0.0f, 0.0f, 0.0f);
        if (mpModel) mpModel->setDrawView(uint32_t(mView));
    }
    if (!mpCamera) {
        mpCamera = static_cast<uOrthoCamera*>(
            nQdPartyScene::addTracked(nQdPartyScene::newCamera(0.0f, 0.0f, 2000.0f, 1000.0f, 2.0f), 11));
        // The render side reads the centre viewport's camera: set under the camera system's lock.
        if (sCamera* cameras = ICamera(); cameras && mpCamera) cameras->setViewportCamera(1, mpCamera);
    }
    mRno = 0;
}

void cQdUnitPtStgFg::move() {
    switch (mRno) {
    case 0:
        mReady = 1;
        mRno = 3;
        break;
    case 3:
        if (!mFinishRequest) break;
        if (mpModel) mpModel->kill();
        // The comparison leaves alone a camera that has since replaced this one in the viewport.
        if (mpCamera) {
            // The viewport must not keep a camera that is gone.
            if (sCamera* cameras = ICamera(); cameras && cameras->getViewport(1).mpCamera == mpCamera)
                cameras->setViewportCamera(1, nullptr);
            mpCamera->kill();
        }
        // Cleared pointers make a later applyView skip the killed units.
        mpModel = nullptr;
        mpCamera = nullptr;
        mFinished = 1;
        mRno = 4;
        break;
    default: break;
    }
}

void cQdUnitPtStgFg::applyView() {
    // The flag is set even when the model or the camera is missing.
    mShown = 1;
    if (mpModel) mpModel->setDrawView(uint32_t(mView));
    if (mpCamera) mpCamera->setDrawView(uint32_t(mView));
}
