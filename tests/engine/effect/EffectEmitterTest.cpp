// The effect emitter in a unit manager: one-shot and controlled emission,
// what it forwards, its placement cases, the move-line rule, dead parents
// and cameras, and its settings from a scene file in both forms.
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/effect/unit/uEffectEmitter.h"
#include "engine/scene/uCamera.h"

#include "tests/engine/effect/EffectUnitFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace efxtest;

// Runs one emitter alone in its own unit manager. The constructor puts the emitter on the given
// move line and gives it the list; a test then sets fields on em, calls frame() and reads the
// result through getHeldEffect() or liveEffects(). The destructor kills the units, runs four more
// frames and resets the manager before it releases the list, so no effect is still running when
// the rig gives up its reference.
struct EmitterRig {
    EffectRig rig;
    sUnit units{32, 32};
    rEffectList* list = loadList(listWriter({0}, 1));
    uEffectEmitter* em = new uEffectEmitter;
    explicit EmitterRig(uint32_t line = 5) {
        units.addUnit(line, em, nullptr);
        em->setEffectList(list);
    }
    ~EmitterRig() {
        units.killAll();
        for (int i = 0; i < 4; ++i) frame();
        units.reset();
        list->release();
    }
    // One full tick: update, then sync, then moveAfter. The tests count in these ticks, so the
    // order has to stay the same for all of them.
    void frame() {
        units.update();
        units.sync();
        units.moveAfter();
    }
    std::vector<uEffect*> liveEffects() {
        std::vector<uEffect*> out;
        const sUnit::MoveLine* l = units.getMoveLine(8);
        for (uint32_t k = 0; k < units.getLineUnitCount(l); ++k) {
            auto* e = kxCast<uEffect>(units.getLineUnit(l, k));
            const uint32_t s = e ? e->getBeFlag() : 0;
            if (e && (s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE)) out.push_back(e);
        }
        return out;
    }
};

TEST(EffectEmitter, MoveLinesComeAfterTheEmittersOwn) {
    struct Case {
        uint32_t own, asked, got;
    } cases[] = {{5, 3, 6}, {5, 5, 6}, {5, 10, 10}, {31, 3, 31}, {31, 40, 31}, {5, 200, 31}};
    for (const Case& c : cases) {
        EmitterRig r(c.own);
        r.em->setEffectMoveLine(c.asked);
        EXPECT_EQ(r.em->mEffectMoveLine, c.got) << c.own << " " << c.asked;
    }
}

TEST(EffectEmitter, OneShotEffectsAreIndependentAndEndWithTheEmitter) {
    EmitterRig r;
    // Each round has one frame with the flag and one without. Exactly three effects after three
    // rounds shows both that the flag is consumed and that a new effect doesn't replace the last
    // one.
    for (int i = 0; i < 3; ++i) {
        r.em->mEmitFlag = true;
        r.frame();
        EXPECT_FALSE(r.em->mEmitFlag);
        r.frame();   // a frame without the flag makes none
    }
    std::vector<uEffect*> fx = r.liveEffects();
    ASSERT_EQ(fx.size(), 3u);
    for (uEffect* e : fx) EXPECT_EQ(e->mpOwnerUnit, r.em);
    EXPECT_EQ(r.em->getHeldEffect(), nullptr);
    // One-shot effects are not held, yet they still name the emitter as owner, and a single frame
    // after its death is enough to end them.
    r.em->kill();
    r.frame();
    EXPECT_TRUE(r.liveEffects().empty());
}

TEST(EffectEmitter, ControlledModeHoldsOneEffectAndResumesIt) {
    EmitterRig r;
    r.em->mControlFlag = uEffectEmitter::CTRL_SPEED | uEffectEmitter::CTRL_CHAIN_RESET;
    r.em->mEmitFlag = true;
    r.frame();
    uEffect* held = r.em->getHeldEffect();
    ASSERT_NE(held, nullptr);
    // Speed and chain reset are changed after creation, so the next frame has to pass them to the
    // effect already held.
    r.em->mPlaySpeed = 0.25f;
    r.em->mChainResetFlag = true;
    r.frame();
    EXPECT_EQ(held->mDeltaTimeCoef, 0.25f);
    EXPECT_FALSE(r.em->mChainResetFlag);
    // Without bit 0x1 clearing the flag lets the effect play on.
    r.em->mEmitFlag = false;
    r.frame();
    EXPECT_EQ(r.liveEffects().size(), 1u);
    // Setting the flag again must reuse the same object: the pointer is unchanged, the live count
    // stays at 1 and the new speed reaches it.
    r.em->mEmitFlag = true;
    r.em->mPlaySpeed = 2.0f;
    r.frame();
    EXPECT_EQ(r.em->getHeldEffect(), held);
    EXPECT_EQ(held->mDeltaTimeCoef, 2.0f);
    EXPECT_EQ(r.liveEffects().size(), 1u);
    // With bit 0x1 and end type 1 clearing the flag kills it.
    r.em->mControlFlag |= uEffectEmitter::CTRL_END_ON_CLEAR;
    r.em->mEndType = 1;
    r.em->mEmitFlag = false;
    r.frame();
    EXPECT_EQ(r.em->getHeldEffect(), nullptr);
    EXPECT_TRUE(r.liveEffects().empty());
}

TEST(EffectEmitter, TheChainResetRequestWaitsForBit2AndAHeldEffect) {
    EmitterRig r;
    r.em->mChainResetFlag = true;
    r.em->mEmitFlag = true;
    r.frame();   // one-shot: nothing held
    EXPECT_TRUE(r.em->mChainResetFlag);
    // CTRL_SPEED makes the emitter hold an effect but leaves out CTRL_CHAIN_RESET. The second
    // frame runs with the effect already held, so the missing bit is the only reason the request
    // stays pending.
    r.em->mControlFlag = uEffectEmitter::CTRL_SPEED;
    r.em->mEmitFlag = true;
    r.frame();
    r.frame();
    EXPECT_TRUE(r.em->mChainResetFlag);
}

TEST(EffectEmitter, SettingsGoIntoTheNewEffect) {
    for (uint16_t loop : {uint16_t(0), uint16_t(30), uint16_t(601)}) {
        EmitterRig r;
        // A control bit is set so that the effect is held and getHeldEffect() can return it.
        r.em->mControlFlag = uEffectEmitter::CTRL_SCALE;
        r.em->mLoopFrame = loop;
        r.em->mLifeFrame = 90;
        r.em->mKillNo = 12;
        r.em->mEventMode = false;
        r.em->mRelationType = 2;
        r.em->mGeneratorScale = {2, 3, 4, 0};
        r.em->mEmitFlag = true;
        r.frame();
        uEffect* e = r.em->getHeldEffect();
        ASSERT_NE(e, nullptr);
        // Only 30 arrives unchanged. Both 0 and 601 become 1, so the two ends of the accepted
        // range are covered.
        EXPECT_EQ(e->mLoopFrame, loop == 30 ? 30 : 1) << loop;
        EXPECT_EQ(e->mLifeFrame, 90);
        EXPECT_EQ(e->getKillNo(), 12u);
        EXPECT_FALSE(e->hasMode(uBaseEffect::MODE_EVENT));
        EXPECT_EQ(e->getRelationType(), 2u);
        EXPECT_EQ(e->mScale.y, 3.0f);
        EXPECT_EQ(e->getMoveLine(), 8u);
    }
}

// A parent fixed at x = 100. The translation is in row 3 of the matrix.
struct Parent : uCoord {
    Parent() {
        mWorldMatrix.setIdentity();
        mWorldMatrix.m[3][0] = 100;
    }
};

TEST(EffectEmitter, PositionOnlyParentsCountTheOffsetTwiceAtCreation) {
    EmitterRig r;
    auto* parent = new Parent;
    r.units.addUnit(2, parent, nullptr);
    r.em->mpParent = parent;
    r.em->mParentConstType = 2;
    r.em->mOfs = {1, 0, 0, 0};
    r.em->mControlFlag = uEffectEmitter::CTRL_PLACEMENT;
    r.em->mEmitFlag = true;
    r.frame();
    uEffect* e = r.em->getHeldEffect();
    ASSERT_NE(e, nullptr);
    // At creation: mOfs through a parent matrix that holds mOfs itself.
    // The update of the next frame puts it at the bare parent position.
    r.frame();
    EXPECT_EQ(e->mPos.x, 100.0f);
    r.em->mEmitFlag = false;
    // With no control bits the next emission is one-shot. The held effect stays alive beside it,
    // hence two live effects.
    r.em->mControlFlag = 0;
    r.em->mEmitFlag = true;
    r.frame();
    std::vector<uEffect*> fx = r.liveEffects();
    ASSERT_EQ(fx.size(), 2u);
    const uEffect* oneShot = fx[0] == e ? fx[1] : fx[0];
    // Read in its creation frame: 100 from the parent plus the offset 1 twice gives 102. One frame
    // later it would be 100, as for the held effect above.
    EXPECT_EQ(oneShot->mPos.x, 102.0f);
    // The parent dies: it is dropped, and placement falls back to mPos.
    parent->kill();
    r.em->mPos = {7, 0, 0, 0};
    r.em->mEmitFlag = true;
    r.frame();
    EXPECT_EQ(r.em->mpParent, nullptr);
}

TEST(EffectEmitter, CameraPlacementFacesTheViewAndADeadCameraIsDropped) {
    // Type 2 follows the whole view direction. Type 1 drops the vertical part, so a target at (0,
    // 5, 5) faces (0, 0, 1). The last case looks straight up under type 1, which leaves no
    // horizontal direction to normalise.
    struct Case {
        uint8_t type;
        vector3 target;
        vector3 facing;   // where the effect's +Z points
    } cases[] = {{2, {10, 0, 0}, {1, 0, 0}}, {1, {0, 5, 5}, {0, 0, 1}}, {2, {0, 0, -5}, {0, 0, -1}},
                 {1, {0, 9, 0}, {0, 0, 1}}};
    for (const Case& c : cases) {
        EmitterRig r;
        auto* cam = new PlainCamera;
        r.units.addUnit(1, cam, nullptr);
        cam->mCameraPos = {0, 0, 0, 0};
        cam->mTargetPos = c.target;
        r.em->mpCamera = cam;
        r.em->mCameraConstType = c.type;
        r.em->mControlFlag = uEffectEmitter::CTRL_SPEED;
        r.em->mEmitFlag = true;
        r.frame();
        uEffect* e = r.em->getHeldEffect();
        ASSERT_NE(e, nullptr);
        const float* z = e->mEffectMatrix.m[2];
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(z[k]));
        // The straight-up case has no defined facing, so only finite values are required of it.
        if (c.target.y != 9) {
            EXPECT_NEAR(z[0], c.facing.x, 1e-5f) << int(c.type);
            EXPECT_NEAR(z[1], c.facing.y, 1e-5f) << int(c.type);
            EXPECT_NEAR(z[2], c.facing.z, 1e-5f) << int(c.type);
        }
        cam->kill();
        r.frame();
        EXPECT_EQ(r.em->mpCamera, nullptr);
    }
}

TEST(EffectEmitter, SettingsComeBackFromASceneFile) {
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "binary");
        EffectRig rig;
        auto* saved = new uEffectEmitter;
        saved->mControlFlag = 0x1101;
        saved->mKillNo = 4;
        saved->mParentNo = 3;
        saved->mPlaySpeed = 0.5f;
        saved->mPos = {1, 2, 3, 0};
        saved->mGroupMask = 0x0000FFFFu;
        saved->mEndType = 2;
        std::unique_ptr<sUnit> loaded;
        // The returned emitter lives in the manager handed back through loaded, so every check on
        // it has to come before the reset.
        auto* em = sceneRoundTrip(saved, 5, xml, loaded);
        ASSERT_NE(em, nullptr);
        EXPECT_EQ(em->mControlFlag, 0x1101u);
        EXPECT_EQ(em->mKillNo, 4);
        EXPECT_EQ(em->mParentNo, 3);
        EXPECT_EQ(em->mPlaySpeed, 0.5f);
        EXPECT_EQ(em->mPos.z, 3.0f);
        EXPECT_EQ(em->mGroupMask, 0x0000FFFFu);
        EXPECT_EQ(em->mEndType, 2);
        loaded->reset();
    }
}

} // namespace
