// The reel fade as pixels: station 1's reel world seen by a reel camera
// (z 1000, looking down), a backdrop of two colours behind the fade and one
// reel cell in front of it, drawn through the unit manager and the
// primitive system into the rig's 320 x 240 target at each step of a
// darkening and a lightening. What black at each alpha leaves of the
// backdrop comes from reel_fade_picture_golden.py beside this file; the
// cell lies nearer than the fade and keeps its grey.
// With QD7_EFFECT_PNG naming a folder the frames are written there.
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/reel/cQdUnitReelFade.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ReelFadeShot {
    int32_t state;   // written before the draw, with the timer
    float time;
    int32_t after;   // the state the draw leaves
    int32_t alpha;   // -1: nothing drawn
    float halves[2][3];   // each backdrop half's red, green and blue after the draw
    float cell;           // the cell's grey
};
#include "tests/game/reel/reel_fade_picture_golden.inc"

constexpr int32_t kReelFadeStation = 1;

// The backdrop behind the fade (z -120, the world's two halves split at
// x 0) recorded as the reel units record their quads, then the cell.
class ReelFadeBackdrop : public cUnit {
public:
    void draw(cDraw* context) override {
        const uint32_t colours[2] = {0xFFFFFFFFu, 0xFFC87828u};   // white; red 200, green 120, blue 40
        for (int h = 0; h < 2; ++h) {
            const float x0 = h ? 0.0f : -300.0f, x1 = h ? 300.0f : 0.0f;
            PrimVertexRecord v[4];
            const float xy[4][2] = {{x0, -100.0f}, {x1, -100.0f}, {x0, 200.0f}, {x1, 200.0f}};
            for (int i = 0; i < 4; ++i) v[i] = screenVertex(xy[i][0], xy[i][1], colours[h], 0.0f, 0.0f);
            for (PrimVertexRecord& r : v) r.mPos[2] = -120.0f;
            qdRecordReelQuad(context, this, nullptr, v);
        }
        if (mpCell) mpCell->draw(context);
    }
    qdUnitReelPicture* mpCell = nullptr;
};

struct ReelFadePicture : efxframe::EffectFrame {};

// Around the cell the backdrop darkens by each step's alpha and comes back;
// the cell in front stays as it was.
TEST_F(ReelFadePicture, TheFadeDarkensWhatLiesBehindTheReelsAndLeavesTheCellInFront) {
    cQdSysSystem sys;
    ASSERT_EQ(cQdSysSystem::getInstance(), &sys);
    sys.mpScreenDraw = new cQdUnitScreenDraw;
    auto* camera = new uOrthoCamera;
    camera->mViewHeight = 260.0f;
    camera->mScale = 2.0f;   // 130 world units over the 240 rows
    camera->mCameraPos = {0.0f, 52.0f, 1000.0f, 0.0f};
    camera->mTargetPos = {0.0f, 52.0f, 0.0f, 0.0f};
    camera->mNearPlane = 16.0f;
    camera->mFarPlane = 4000000.0f;
    sys.mpScreenDraw->setStationCamera(camera, uint32_t(kReelFadeStation));
    stage->cameras->setViewportCamera(0, camera);   // the rig draws through viewport 0
    stage->cameras->getViewport(2 + kReelFadeStation).mRegion = {0, 0, int32_t(efxframe::kWidth),
                                                                 int32_t(efxframe::kHeight)};
    stage->view = 2 + uint32_t(kReelFadeStation);

    // The cell: 40 units square about the view's centre (74 pixels), grey 127.
    qdUnitReelPicture cell(kReelFadeStation);
    cell.m_fPosX = -20.0f, cell.m_fPosY = 32.0f;
    cell.m_fSizeX = cell.m_fSizeY = 40.0f;
    cell.m_fBright = 0.5f;
    auto* fade = new cQdUnitReelFade(kReelFadeStation);
    auto* backdrop = new ReelFadeBackdrop;
    backdrop->mpCell = &cell;
    backdrop->mDrawMode = 1;
    for (cUnit* u : {static_cast<cUnit*>(backdrop), static_cast<cUnit*>(fade)}) {
        u->setBeFlag(cUnit::BE_ACTIVE);
        u->setDrawView(stationBitMask(kReelFadeStation));
    }
    ASSERT_TRUE(addEffect(backdrop));
    ASSERT_TRUE(addEffect(fade));

    const efxframe::Region halves[2] = {{0, 0, 110, int32_t(efxframe::kHeight)},
                                        {210, 0, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)}};
    const efxframe::Region inCell = {135, 95, 185, 145};
    for (const ReelFadeShot& g : kReelFadeShots) {
        SCOPED_TRACE(testing::Message() << "state " << g.state << " time " << g.time);
        fade->m_iFadeState = g.state;
        fade->m_fFadeTime = g.time;
        fade->m_bFadeDone = 0;
        const efxframe::Picture p = frame();
        EXPECT_EQ(fade->m_iFadeState, g.after);
        const auto offFrom = [&](const efxframe::Region& r, const float (&want)[3], const char* what) {
            uint32_t off = 0, first = 0;
            p.forEach(r, [&](uint32_t x, uint32_t y) {
                const uint32_t c = p.at(x, y);
                const float got[3] = {float(c >> 16 & 0xFF), float(c >> 8 & 0xFF), float(c & 0xFF)};
                bool near = true;
                for (int k = 0; k < 3; ++k) near = near && std::fabs(got[k] - want[k]) <= 1.5f;
                if (!near && !off++) first = c;
            });
            EXPECT_EQ(off, 0u) << what << ": pixels off, the first 0x" << std::hex << first;
        };
        offFrom(halves[0], g.halves[0], "the backdrop's left half");
        offFrom(halves[1], g.halves[1], "the backdrop's right half");
        offFrom(inCell, {g.cell, g.cell, g.cell}, "the cell");
    }
    sys.mpScreenDraw->setStationCamera(nullptr, uint32_t(kReelFadeStation));
    stage->cameras->setViewportCamera(0, nullptr);
    delete camera;
}

} // namespace
