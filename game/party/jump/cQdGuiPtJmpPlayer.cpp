/*
 * Keeps the name tag of a station over a point in its scene. move() starts the station's animation
 * in mode 1 and passes to mode 2, and in both modes updateScreenPos() reads the camera and
 * viewport and hands them to screenPos(). The result is kept in mScreenX and mScreenY, so a frame
 * that cannot be mapped reuses the last place.
 */
#include "game/party/jump/cQdGuiPtJmpPlayer.h"

#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdGuiPtJmpTitle.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/shell/cQdSysSystem.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtJmpPlayer, cUnitGuiEx)

cQdGuiPtJmpPlayer::cQdGuiPtJmpPlayer(int32_t station) : mStation(station), mpSubArea(nQdPtJmp::subArea(station)) {}

void cQdGuiPtJmpPlayer::start() {
    cUnitGuiEx::start();
    nQdPtJmp::startGui(this, mStation, "QD/cmn/txt/gui/player", 0x5FFF);
    stopAnim(0);
    if (getSlot(0)) setAnimFrame(0, 0.0f);
}

bool cQdGuiPtJmpPlayer::screenPos(int32_t station, float targetX, float targetY, float viewHeight, float scale, float w,
                                  float h, int32_t worldX, int32_t worldY, int32_t* x, int32_t* y) {
    // Every divisor of the mapping: a view without a size keeps the tag where it was.
    if (h == 0.0f || scale == 0.0f || w == 0.0f || viewHeight == 0.0f) return false;
    // World units per pixel: a view height of 540 at scale 1 on a 540 pixel viewport gives 1, and
    // a width of 960 pixels then spans W = 960 units.
    const float f = viewHeight / scale / h;
    const float left = targetX - f * w / 2.0f, right = targetX + f * w / 2.0f;
    const float top = targetY + f * h / 2.0f, bottom = targetY - f * h / 2.0f;
    const float W = right - left;
    if (W == 0.0f || top - bottom == 0.0f || !std::isfinite(W) || !std::isfinite(top - bottom)) return false;
    // The result is in a 960 by 540 screen whatever the viewport size. With W = 960, a mirrored
    // station maps world x 100 to 100, while another maps -860 to 100, as its scene runs from -W
    // to 0. World y grows upwards and screen y downwards, hence top minus y.
    const float sx = nQdPtJmp::mirrored(station) ? float(worldX) * 960.0f / W : (float(worldX) + W) * 960.0f / W;
    const float sy = (top - float(worldY)) * 540.0f / (top - bottom);
    if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
    *x = int32_t(std::trunc(sx));
    *y = int32_t(std::trunc(sy));
    return true;
}

bool cQdGuiPtJmpPlayer::updateScreenPos() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr;
    const auto* cam = screen ? kxCast<uOrthoCamera>(screen->getStationCamera(uint32_t(mStation))) : nullptr;
    if (!cam) return false;
    rect r{};
    screen->getStationViewRect(&r, uint32_t(mStation));
    return screenPos(mStation, cam->mTargetPos.x, cam->mTargetPos.y, cam->mViewHeight, cam->mScale, float(r.right - r.left),
                     float(r.bottom - r.top), mWorldX, mWorldY, &mScreenX, &mScreenY);
}

void cQdGuiPtJmpPlayer::move() {
    const auto* sub = kxCast<cQdUnitSubAreaPtJmp>(nQdPtJmp::subArea(mStation));
    // Leaving here skips the base move as well, so a frozen stage holds both the tag's place and
    // its animation step.
    if (sub && sub->mFreeze) return;
    static const char* const kNames[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
    if (mMode == 1) {
        nQdPtJmp::restartGui(this, kNames[mStation & 3], -1);
        updateScreenPos();
        mMode = 2;
    } else if (mMode == 2) {
        updateScreenPos();
    }
    if (mMode == 1 || mMode == 2) mPosition = {float(mScreenX), float(mScreenY), mPosition.z, mPosition.w};
    cUnitGuiEx::move();
}
