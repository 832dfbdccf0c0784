// The danger warning's veil as pixels: station 2's view (its camera on the
// station's viewport, the view's bit on the draw context) over a backdrop of
// two colours, drawn through the unit manager and the primitive system into
// the rig's 320 x 240 target, at each step of a fade in and out. The
// darkening of each half comes from jump_veil_golden.py beside this file.
// With QD7_EFFECT_PNG naming a folder the frames are written there.
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/party/jump/cQdUnitPtJmpFade.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct VeilPicture {
    int32_t state;    // written before the draw, with the timer
    float time;
    int32_t after;    // the state the draw leaves
    int32_t alpha;    // -1: nothing drawn
    float halves[2][3];   // each half's red, green and blue after the draw
};
#include "tests/game/party/jump_veil_golden.inc"

constexpr int32_t kVeilStation = 1;
constexpr uint32_t kVeilBackdrop[2] = {0xFFFFFFFFu, 0xFF2878C8u};   // white; red 200, green 120, blue 40

// Two halves of one colour each, behind whatever else the view draws.
// The veil draws at the deepest depth there is, so the backdrop cannot go
// deeper: it sorts as the veil itself (its depth and its owner), which
// keeps the two in their draw order. Under its own owner the tie would be
// broken by the two units' addresses, and so by what ran before.
class VeilBackdrop : public cUnit {
public:
    explicit VeilBackdrop(const cUnit* sortAs) : mSortAs(sortAs) {}
    void draw(cDraw* context) override {
        sPrimitive* prims = IPrimitive();
        cPrim* recorder = prims ? prims->beginPrimByMode(context, 1, mSortAs) : nullptr;
        if (!recorder) return;
        cPrimDrawer d(recorder);
        d.setBlendMode(cPrimDrawer::kCoverBlendMode);
        d.setTexture(nullptr);
        d.setPriority(cPrimDrawer::kDefaultPriority);
        const float half = float(efxframe::kWidth) / 2;
        d.drawRect(0, 0, half, float(efxframe::kHeight), kVeilBackdrop[0]);
        d.drawRect(half, 0, half, float(efxframe::kHeight), kVeilBackdrop[1]);
    }
    const cUnit* mSortAs;
};

struct JumpVeilPicture : efxframe::EffectFrame {};

// Every pixel of the view, corners included, is its half's backdrop
// darkened by the step's alpha; off draws nothing, the hold keeps 180.
TEST_F(JumpVeilPicture, TheStationsViewDarkensToAlpha180AndBack) {
    cQdSysSystem sys;
    ASSERT_EQ(cQdSysSystem::getInstance(), &sys);
    sys.mpScreenDraw = new cQdUnitScreenDraw;
    auto* camera = new uOrthoCamera;
    camera->mViewHeight = 250.0f;
    camera->mScale = 1.0f;
    camera->mTargetPos = {0.0f, 52.0f, 0.0f, 0.0f};
    sys.mpScreenDraw->setStationCamera(camera, uint32_t(kVeilStation));
    stage->cameras->getViewport(2 + kVeilStation).mRegion = {0, 0, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)};
    stage->view = 2 + uint32_t(kVeilStation);   // the station's view bit

    auto* fade = new cQdUnitPtJmpFade(kVeilStation);
    fade->setBeFlag(cUnit::BE_ACTIVE);
    auto* backdrop = new VeilBackdrop(fade);
    backdrop->setBeFlag(cUnit::BE_ACTIVE);
    backdrop->mDrawMode = 1;
    backdrop->setDrawView(stationBitMask(kVeilStation));
    ASSERT_TRUE(addEffect(backdrop));   // drawn first
    ASSERT_TRUE(addEffect(fade));

    const efxframe::Region halves[2] = {{0, 0, int32_t(efxframe::kWidth / 2), int32_t(efxframe::kHeight)},
                                        {int32_t(efxframe::kWidth / 2), 0, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)}};
    for (const VeilPicture& g : kVeilPictures) {
        SCOPED_TRACE(testing::Message() << "state " << g.state << " time " << g.time);
        fade->mState = g.state;
        fade->mTime = g.time;
        fade->mDone = 0;
        const efxframe::Picture p = frame();
        EXPECT_EQ(fade->mState, g.after);
        EXPECT_EQ(fade->mLastAlpha, g.alpha);
        for (int h = 0; h < 2; ++h) {
            uint32_t off = 0, first = 0;
            p.forEach(halves[h], [&](uint32_t x, uint32_t y) {
                const uint32_t c = p.at(x, y);
                const float got[3] = {float(c >> 16 & 0xFF), float(c >> 8 & 0xFF), float(c & 0xFF)};
                bool near = true;
                for (int k = 0; k < 3; ++k) near = near && std::fabs(got[k] - g.halves[h][k]) <= 1.5f;
                if (!near && !off++) first = c;
            });
            EXPECT_EQ(off, 0u) << "half " << h << ": pixels off, the first 0x" << std::hex << first;
        }
    }
    sys.mpScreenDraw->setStationCamera(nullptr, uint32_t(kVeilStation));
    delete camera;
}

} // namespace
