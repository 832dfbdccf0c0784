#include "game/party/shooting/cQdGuiPtStgHelp.h"

#include "engine/gui/rGUI.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgHelp, cUnitGuiEx)

cQdGuiPtStgHelp::cQdGuiPtStgHelp(int32_t station) : mStation(station), mpSubArea(nQdPtStg::subArea(station)) {}

void cQdGuiPtStgHelp::start() {
    cUnitGuiEx::start();
    cResource* r = cHvtSysUtility::loadResource("QD/p_stg/gui/pelk_help", &rGUI::DTI);
    setResource(kxCast<rGUI>(r));
    if (r) r->release();
    setDrawView(stationBitMask(mStation));
    mPriority = 0x5FFF;
    setAnimSlotCount(1);
    stopAnim(0);
    if (getSlot(0)) setAnimFrame(0, 0.0f);
    setPlay(1);
}

void cQdGuiPtStgHelp::setVisible(uint8_t value) {
    mVisible = value;
    setBits(FLAG_DISP, value != 0);
    mState = value ? BEGIN : HIDDEN;
}

bool cQdGuiPtStgHelp::screenPos(float targetX, float targetY, float viewHeight, float scale, float w, float h,
                                int32_t worldX, int32_t worldY, int32_t* x, int32_t* y) {
    // Every divisor of the mapping: a view without a size keeps the place.
    if (h == 0.0f || scale == 0.0f || w == 0.0f || viewHeight == 0.0f) return false;
    const float f = viewHeight / scale / h;
    const float hw = f * w / 2.0f, hh = f * h / 2.0f;
    const float right = targetX + hw, W = 2.0f * hw, top = targetY + hh, H = 2.0f * hh;
    if (W == 0.0f || H == 0.0f || !std::isfinite(W) || !std::isfinite(H)) return false;
    const float sx = 960.0f / W * (float(worldX) + right), sy = 540.0f / H * (top - float(worldY));
    // An integer only from a finite value in its range.
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) >= 2.0e9f || std::fabs(sy) >= 2.0e9f) return false;
    *x = int32_t(std::trunc(sx));
    *y = int32_t(std::trunc(sy));
    return true;
}

bool cQdGuiPtStgHelp::scenePlacement(int32_t station, int32_t worldX, int32_t worldY, int32_t* x, int32_t* y) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr;
    if (!screen || station < 0 || station > 3) return false;
    const auto* cam = kxCast<uOrthoCamera>(screen->getStationCamera(uint32_t(station)));
    if (!cam) return false;
    rect r{};
    screen->getStationViewRect(&r, uint32_t(station));
    return screenPos(cam->mTargetPos.x, cam->mTargetPos.y, cam->mViewHeight, cam->mScale, float(r.right - r.left),
                     float(r.bottom - r.top), worldX, worldY, x, y);
}

void cQdGuiPtStgHelp::follow() {
    scenePlacement(mStation, mWorldX, mWorldY, &mScreenX, &mScreenY);
    mPosition = {float(mScreenX), float(mScreenY), mPosition.z, mPosition.w};
}

void cQdGuiPtStgHelp::move() {
    mpSubArea = nQdPtStg::subArea(mStation);
    if (nQdPtStg::paused(mpSubArea)) return;
    switch (mState) {
    case BEGIN:
        nQdParty::playGui(this, "fukidashi_loop");
        follow();
        mState = PLAYING;
        break;
    case PLAYING:
        follow();
        if (nQdParty::guiEnded(this)) {
            mTime = 0.0f;
            mState = PAUSE;
        }
        break;
    case PAUSE:
        mTime += qdFrameSeconds(mDeltaTime);
        if (mTime >= 1.0f) mState = BEGIN;
        break;
    default: break;
    }
    cUnitGuiEx::move();
}
