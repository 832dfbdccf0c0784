/*
 * Darkens one station's view with a black rectangle whose alpha comes from a small state machine.
 * fadeIn() and fadeOut() restart the clock, and draw() steps it through advance() before it checks
 * whether anything can be drawn. mDone goes up at the end of either ramp, so its reader has to
 * know which fade was asked for.
 */
#include "game/party/jump/cQdUnitPtJmpFade.h"

#include "engine/app/sMain.h"
#include "engine/render/cDraw.h"
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpFade, cUnit)

cQdUnitPtJmpFade::cQdUnitPtJmpFade(int32_t station) : mStation(station) {
    mDrawMode = 1;
    setDrawView(stationBitMask(station));
}

// Halfway through the fade in, at time 10, the alpha is 10 * 0.05 * 180 = 90; at time 5 of the
// fade out it is 180 - 45 = 135. The step that completes the fade out still returns 0, and -1
// follows from the next call.
int32_t cQdUnitPtJmpFade::advance(float frames) {
    switch (mState) {
    case FADE_IN:
        mTime += frames;
        if (mTime >= kFrames) {
            mDone = 1;
            mTime = kFrames;
            mState = HOLD;
        }
        return int32_t(mTime * 0.05f * 180.0f);
    case HOLD: return 180;
    case FADE_OUT:
        mTime += frames;
        if (mTime >= kFrames) {
            mDone = 1;
            mTime = kFrames;
            mState = OFF;
        }
        return int32_t(180.0f - mTime * 0.05f * 180.0f);
    default: return -1;
    }
}

// The state advances in every draw call, also where no veil can be drawn,
// so that a warning always ends.
void cQdUnitPtJmpFade::draw(cDraw* context) {
    const sMain* m = IMain();
    const int32_t alpha = advance(m ? m->mDeltaTime : 1.0f);
    mLastAlpha = -1;
    if (alpha < 0 || !context) return;
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr;
    const auto* cam = screen ? kxCast<uOrthoCamera>(screen->getStationCamera(uint32_t(mStation))) : nullptr;
    if (!cam || cam->mScale == 0.0f) return;
    rect r{};
    screen->getStationViewRect(&r, uint32_t(mStation));
    if (r.bottom - r.top == 0) return;
    sPrimitive* prims = IPrimitive();
    cPrim* recorder = prims ? prims->beginPrimByMode(context, 1, this) : nullptr;
    if (!recorder) return;
    const cDrawRect& v = context->state().mTarget.mViewport;
    cPrimDrawer d(recorder);
    d.setBlendMode(cPrimDrawer::kCoverBlendMode);
    d.setTexture(nullptr);
    // The alpha fills the top byte over zero colour bytes, so 180 gives 0xB4000000.
    if (d.drawRect(0.0f, 0.0f, float(v.right - v.left), float(v.bottom - v.top), uint32_t(alpha) << 24)) mLastAlpha = alpha;
}
