/*
 * Keeps a name tag at a field point by mapping that point through the station's orthographic
 * camera to screen coordinates. move() is driven by mMode: 1 starts the station's animation and
 * passes on to 2, which recomputes the place each frame, while 0 leaves the position alone.
 * updateScreenPos() gathers the camera and viewport, and screenPos() does the arithmetic from
 * mWorldX and mWorldY to mScreenX and mScreenY.
 */
#include "game/party/shooting/cQdGuiPtStgPlayer.h"

#include "engine/gui/rGUI.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgPlayer, cUnitGuiEx)

cQdGuiPtStgPlayer::cQdGuiPtStgPlayer(int32_t station) : mStation(station), mpSubArea(nQdPtStg::subArea(station)) {}

void cQdGuiPtStgPlayer::start() {
    cUnitGuiEx::start();
    nQdParty::setupGui(this, mStation, "QD/cmn/txt/gui/player", 0x5FFF);
}

bool cQdGuiPtStgPlayer::screenPos(float targetX, float targetY, float viewHeight, float scale, float w, float h,
                                  int32_t worldX, int32_t worldY, int32_t* x, int32_t* y) {
    if (h == 0.0f || scale == 0.0f || w == 0.0f || viewHeight == 0.0f) return false;
    // f is field units per viewport pixel. With the camera at the origin, viewHeight 540, scale 1
    // and a 960 x 540 viewport, f is 1 and the half sizes are 480 and 270, so the point (100, 70)
    // lands on (580, 200). y is flipped, as it grows upwards in the field and downwards on the
    // screen.
    const float f = viewHeight / scale / h;
    const float hw = f * w / 2.0f, hh = f * h / 2.0f;
    const float right = targetX + hw, W = 2.0f * hw, top = targetY + hh, H = 2.0f * hh;
    if (W == 0.0f || H == 0.0f || !std::isfinite(W) || !std::isfinite(H)) return false;
    const float sx = 960.0f / W * (float(worldX) + right);
    const float sy = 540.0f / H * (top - float(worldY));
    // Kept inside the integers, as the field's other placements are.
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > 2.0e9f || std::fabs(sy) > 2.0e9f) return false;
    *x = int32_t(std::trunc(sx));
    *y = int32_t(std::trunc(sy));
    return true;
}

bool cQdGuiPtStgPlayer::updateScreenPos() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr;
    if (!screen || mStation < 0 || mStation > 3) return false;
    const auto* cam = kxCast<uOrthoCamera>(screen->getStationCamera(uint32_t(mStation)));
    if (!cam) return false;
    rect r{};
    screen->getStationViewRect(&r, uint32_t(mStation));
    return screenPos(cam->mTargetPos.x, cam->mTargetPos.y, cam->mViewHeight, cam->mScale, float(r.right - r.left),
                     float(r.bottom - r.top), mWorldX, mWorldY, &mScreenX, &mScreenY);
}

void cQdGuiPtStgPlayer::move() {
    mpSubArea = nQdPtStg::subArea(mStation);
    // A pause skips the base move too, unlike in the result screens.
    if (nQdPtStg::paused(mpSubArea)) return;
    static const char* const kNames[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
    if (mMode == 1) {
        if (getSlot(0)) {
            setAnimFrame(0, 0.0f);
            playAnim(0, kNames[mStation & 3], -1);
        }
        updateScreenPos();
        // Set even if no camera was found, since mode 2 tries again each frame.
        mMode = 2;
    } else if (mMode == 2) {
        updateScreenPos();
    }
    if (mMode == 1 || mMode == 2) mPosition = {float(mScreenX), float(mScreenY), mPosition.z, mPosition.w};
    cUnitGuiEx::move();
}
