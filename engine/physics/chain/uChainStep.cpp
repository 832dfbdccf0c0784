// One chain's frame: the random-force clock, the nodes' preparation, the
// sub-steps of forces, collisions, limits and integration, the damping and
// the joint write-back.
#include "engine/model/chain/rChain.h"
#include "engine/physics/chain/ChainMath.h"
#include "engine/physics/chain/uChain.h"
#include "platform/base/Process.h"

// Steps one chain through a ChainContext, a set of borrowed pointers into the unit's arrays that
// getContext fills and that is good for one call. It refuses a chain that is out of range, not
// live or whose data is being replaced, and the callers then do nothing. The chains share the
// random state, the contacts and the shape states through it, so they have to step one after
// another.
bool uChain::getContext(uint32_t chain, ChainContext& c) {
    if (chain >= mSlotNum || !mpSlots[chain].mLive || !chainCurrent() || !mpJointsA || !mpJointsB) return false;
    const ChainSlot& s = mpSlots[chain];
    c.mpParam = &mCP;
    c.mpInfo = mpChain->getChainInfo(chain);
    c.mpNodeInfo = mpChain->getNodeInfo(chain);
    c.mpNodes = s.mpNodes;
    c.mNodeNum = s.mNodeNum;
    c.mpJointTable = mpJointTable;
    c.mpJointsA = mpJointsA;
    c.mpJointsB = mpJointsB;
    c.mJointNum = mJointNum;
    c.mpRandom = &mRandom;
    c.mppContacts = mpContacts;
    c.mContactNum = mContactNum;
    c.mpShapes = mpColInfos;
    c.mShapeNum = mColInfoBuilt;
    return true;
}

void uChain::stepChain(uint32_t chain) {
    ChainContext c;
    if (!getContext(chain, c)) return;
    const float dt = mCP.mFrameStep * c.mpInfo->mTimeScale;
    // The random clock leaves the frame step out: it runs on the two time scales alone.
    const float ts = mCP.mTimeScale * c.mpInfo->mTimeScale;
    const bool draws = nChain::advanceRandomClock(c, ts);
    nChain::prepareNodes(c, draws);
    beginColInfoSweep();
    nChain::StepHooks hooks;
    hooks.mSweep = mpColModel && mStaticColEnable;
    hooks.mColliders = mColliderCollision;
    hooks.mShapes = mStaticColEnable;
    if (mScrCollision) {
        hooks.mpOwner = this;
        // The hook is a plain function pointer, so the lambda captures nothing and the unit
        // travels as mpOwner.
        hooks.mpStaticWorld = +[](void* o, ChainContext& ctx) { static_cast<uChain*>(o)->collideScroll(ctx); };
    }
    nChain::runSubSteps(c, dt, hooks);
    nChain::damp(c, dt);
    nChain::writeJoints(c);
    // Runs after the joints are written because restartChain copies the animated matrices back
    // over them. One bad node restarts the whole chain, so the loop ends there.
    for (uint32_t k = 0; k < c.mNodeNum; ++k) {
        const ChainNode& n = c.mpNodes[k];
        if (nChain::isFinite(n.mPos) && nChain::isFinite(n.mVelocity)) continue;
        // Overflowing data (huge scales, forces): the chain hangs at its joints again.
        if (mOverflowRestarts++ == 0)
            plat::outputDebugString("uChain: a chain left finite values and restarted from its joints\n");
        restartChain(chain);
        break;
    }
}

void uChain::collideColliders(uint32_t chain) {
    ChainContext c;
    if (getContext(chain, c)) nChain::collideColliders(c);
}
