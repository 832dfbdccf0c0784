/*
 * Steps a four-state fade and draws it as one black quad. startDarken and startLighten only switch
 * the state and reset the timer and done flag; time moves on in stepAlpha, which draw calls ahead
 * of its view checks. The quad's size and centre are worked out afresh from the station camera on
 * each draw, so it follows a moving or zooming view.
 */
#include "game/reel/cQdUnitReelFade.h"

#include "engine/app/sMain.h"
#include "engine/render/cPrim.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(cQdUnitReelFade, cUnit)

bool cQdUnitReelFade::startDarken() {
    if (m_iFadeState != FADE_IDLE) return false;
    m_iFadeState = FADE_DARKEN;
    m_fFadeTime = 0.0f;
    m_bFadeDone = 0;
    return true;
}

bool cQdUnitReelFade::startLighten() {
    if (m_iFadeState != FADE_DARK) return false;
    m_iFadeState = FADE_LIGHTEN;
    m_fFadeTime = 0.0f;
    m_bFadeDone = 0;
    return true;
}

// The frame's step and the alpha it draws; -1 when idle.
int32_t cQdUnitReelFade::stepAlpha() {
    const sMain* main = IMain();
    // Without the main object each draw counts as one frame, so a fade still ends after 20 draws.
    const float dt = main ? main->mDeltaTime : 1.0f;
    switch (m_iFadeState) {
    case FADE_DARKEN:
        m_fFadeTime += dt;
        if (m_fFadeTime >= kFrames) {
            m_bFadeDone = 1;
            // Held at the limit so that a long frame cannot overshoot the final alpha of 180.
            // Halfway, at time 10, the result is 10 * 0.05 * 180 = 90.
            m_fFadeTime = kFrames;
            m_iFadeState = FADE_DARK;
        }
        return int32_t(m_fFadeTime * 0.05f * float(kDarkAlpha)) & 0xFF;
    case FADE_DARK: return kDarkAlpha;
    case FADE_LIGHTEN:
        m_fFadeTime += dt;
        if (m_fFadeTime >= kFrames) {
            m_bFadeDone = 1;
            m_fFadeTime = kFrames;
            m_iFadeState = FADE_IDLE;
        }
        // The frame that ends the step still draws, fully clear.
        return int32_t(float(kDarkAlpha) - m_fFadeTime * 0.05f * float(kDarkAlpha)) & 0xFF;
    default: return -1;
    }
}

void cQdUnitReelFade::draw(cDraw* context) {
    const int32_t alpha = stepAlpha();
    if (alpha < 0) return;
    // Without the screen, its station camera or a viewport height there is
    // no view to cover: the steps go on, nothing is drawn.
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr;
    if (!screen || m_iStation < 0 || m_iStation > 3) return;
    const auto* cam = kxCast<uOrthoCamera>(screen->getStationCamera(uint32_t(m_iStation)));
    if (!cam || cam->mScale == 0.0f) return;
    rect view{0, 0, 0, 0};
    screen->getStationViewRect(&view, uint32_t(m_iStation));
    const int32_t w = view.right - view.left, h = view.bottom - view.top;
    if (h == 0) return;
    // World units per viewport pixel. A view height of 200 at scale 2 over 400 pixels gives 0.25,
    // so a 600 by 400 viewport needs half extents of 75 and 50. The checks above keep both
    // divisors from being zero.
    const float k = cam->mViewHeight / cam->mScale / float(h);
    const float hw = k * float(w) * 0.5f, hh = k * float(h) * 0.5f;
    const float cx = cam->mTargetPos.x, cy = cam->mTargetPos.y;
    PrimVertexRecord v[4];
    const auto corner = [&](PrimVertexRecord& o, float x, float y) {
        o.mPos[0] = x;
        o.mPos[1] = y;
        o.mPos[2] = kDepth;
        // Only the top byte is filled: red, green and blue stay zero, which makes the quad black
        // at the given alpha.
        o.mColor = uint32_t(alpha) << 24;
        o.mScale = 1.0f;
        o.mHdrIntensity = 256;
        o.mBinormal = o.mSpare = 0;
        o.mTexCoordU = o.mTexCoordV = 0.0f;
        for (int i = 0; i < 3; ++i) o.mNormal[i] = o.mTangent[i] = 0.0f;
    };
    // Top-left first: the depth key is taken from it.
    corner(v[0], cx - hw, cy + hh);
    corner(v[1], cx + hw, cy + hh);
    corner(v[2], cx - hw, cy - hh);
    corner(v[3], cx + hw, cy - hh);
    qdRecordReelQuad(context, this, nullptr, v);
}
