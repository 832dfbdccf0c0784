// The soft body's draw step: the simulation state machine, the wind, and the
// order of the device passes with the rotation of the three state textures;
// and the drawing of the target with the simulated positions.
#include "engine/app/sMain.h"
#include "engine/environment/uGrassWind.h"
#include "engine/model/uModel.h"
#include "engine/physics/softbody/rSoftBodyWeightMap.h"
#include "engine/physics/softbody/uSimSoftBody.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sScene.h"

#include <utility>

namespace {

// The context's view word: view index in the low byte, the pass groups above.
uint32_t viewWord(const cDraw* ctx) {
    const cDraw::StateWords& s = ctx->state();
    return uint32_t(s.mView) | uint32_t(s.mPassNo) << 8 | uint32_t(s.mGroupMask) << 16;
}

} // namespace

aabb uSimSoftBody::targetBox() const {
    const vector4& s = mpTargetUnit->mWorldSphere;
    return {{s.x - s.w, s.y - s.w, s.z - s.w, 0.0f}, {s.x + s.w, s.y + s.w, s.z + s.w, 0.0f}};
}

void uSimSoftBody::gatherWind(cDraw* ctx) {
    // The scene's winds reach the passes through the context's wind constants.
    if (mGrassWind && ctx)
        if (sScene* scene = IScene())
            scene->setupGrassWinds(ctx, kMaxPointWinds, targetBox(), 0xFFFFFFFFu, 0xFFFFFFFFu, 1.0f,
                                   mWindScaleDirection, mWindScalePoint);
    if (!mDetailedWind) return;
    cUnit* units[kMaxPointWinds] = {};
    const aabb box = targetBox();
    sScene* scene = IScene();
    const uint32_t n = scene ? scene->collectGrassWinds(kMaxPointWinds, box, units, 0xFFFFFFFFu, 0xFFFFFFFFu) : 0;
    sumWinds(units, n, box);
}

void uSimSoftBody::logPass(uint32_t pass, uint32_t target) {
    if (mPassNum < kMaxPassLog) mPassLog[mPassNum] = {pass, target};
    ++mPassNum;
}

bool uSimSoftBody::frameQualifies() const {
    if (!mpTargetUnit || !mpResWeightMap || !mBound) return false;
    const sMain* m = IMain();
    if (m && m->isPausedNow()) return false;
    if (mSimCulling && mVisibility[0] < 0 && mVisibility[1] < 0 && mVisibility[2] < 0 && mVisibility[3] < 0)
        return false;
    return true;
}

void uSimSoftBody::draw(cDraw* ctx) {
    if (!ctx) return;
    dropDeadTarget();
    const uint32_t word = viewWord(ctx);
    if (mpTargetUnit && (word & 0x10000) && (word & 0xFF) < 4)
        mVisibility[word & 0xFF] = mpTargetUnit->testVisibility(ctx);
    if (!(word & 0x10000) || !(word & 0x9)) return;
    runFrame(ctx);
}

void uSimSoftBody::runFrame(cDraw* ctx) {
    mPassNum = 0;
    if (!mEnableVTF || !frameQualifies()) {
        mSimState = 0;
        return;
    }
    if (mSimState == 0) {
        // The first frame after a pause or a cull draws nothing; the state
        // restarts from the initial positions when asked to.
        mSimState = 2;
        if (mResetRestart) mInitialised = 0;
        return;
    }
    mSimState = 1;
    if (mImageSpaceCollision && mStepsDue) {
        const uint32_t views = mpResWeightMap->getViewNum();
        for (uint32_t v = 0; v < views && mpTexDepthNorm[0]; ++v) {
            logPass(0, kTargetView + v);
            logPass(1, kTargetView + v);
        }
    }
    logPass(3, kTargetAnchor);
    if (mWarpRequest) {
        logPass(7, mRing[2]);   // B moved into C
        std::swap(mRing[1], mRing[2]);
        logPass(7, mRing[2]);   // A moved into C
        std::swap(mRing[2], mRing[0]);
        mWarp = {0.0f, 0.0f, 0.0f, 0.0f};
        mWarpRequest = false;
        mStepsDue = 0;
    }
    if (mInitialised == 0) {
        for (uint32_t i = 0; i < 3; ++i) logPass(9, i);
        ++mInitialised;
        mStepsDue = 2;
        mRing[0] = 0, mRing[1] = 1, mRing[2] = 2;
    }
    gatherWind(ctx);
    if (!mStepsDue) {
        mDisplayAccumulator += mFrameStepFactor;
        logPass(5, kTargetDisplay);
    }
    const uint32_t iterations = getIterations();
    for (uint32_t s = 0; s < mStepsDue; ++s) {
        mDisplayAccumulator = 0.0f;
        logPass(17, mRing[2]);
        const uint32_t a = mRing[0];
        mRing[0] = mRing[1], mRing[1] = mRing[2], mRing[2] = a;
        for (uint32_t i = 0; i < 8 * iterations; ++i) {
            logPass(11, mRing[2]);
            std::swap(mRing[1], mRing[2]);
        }
        logPass(15, mRing[2]);
        std::swap(mRing[1], mRing[2]);
        if (mImageSpaceCollision) {
            logPass(13, mRing[2]);
            std::swap(mRing[1], mRing[2]);
        }
    }
    // The state the draw left newest: move-after's forecast misses the
    // steps an initialisation adds.
    if (mStepsDue) mNewestState = mRing[1];
    mDrawnSteps = mStepsDue;
}

void uSimSoftBody::drawTarget(cDraw* ctx) {
    uModel* t = mpTargetUnit;
    if (!ctx || !t || !t->mpModel) return;
    // Until the device state is simulated the target draws as its model does.
    t->uBaseModel::draw(ctx);
}
