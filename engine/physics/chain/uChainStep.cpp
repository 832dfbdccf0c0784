// One chain's frame: the random-force clock, the nodes' preparation, the
// sub-steps of forces, collisions, limits and integration, the damping and
// the joint write-back.
#include "engine/model/chain/rChain.h"
#include "engine/physics/chain/ChainMath.h"
#include "engine/physics/chain/uChain.h"
#include "platform/base/Process.h"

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
    return true;
}

void uChain::stepChain(uint32_t chain) {
    ChainContext c;
    if (!getContext(chain, c)) return;
    const float dt = mCP.mFrameStep * c.mpInfo->mTimeScale;
    const float ts = mCP.mTimeScale * c.mpInfo->mTimeScale;
    const bool draws = nChain::advanceRandomClock(c, ts);
    nChain::prepareNodes(c, draws);
    beginColInfoSweep();
    // Scene data sets the iterations; each costs N^2 kernel passes.
    const uint32_t solve = mCP.mSolve < nChain::kMaxSolve ? mCP.mSolve : nChain::kMaxSolve;
    const uint32_t N = c.mNodeNum;
    const float h = solve != 0 && N != 0 ? dt / float(solve * N) : 0.0f;
    for (uint32_t s = 0; s < solve; ++s) {
        stepColInfos();
        for (uint32_t pass = 0; pass < N; ++pass) {
            if (c.mpInfo->mKind == nChain::KIND_LINKED) nChain::calcLinkForce(c);
            else if (c.mpInfo->mKind == nChain::KIND_SHAPE_KEEP) nChain::calcShapeKeepForce(c);
            if (mColliderCollision) nChain::collideColliders(c);
            if (mStaticColEnable) collideShapes(chain);
            if (mScrCollision) collideScroll(chain);
            nChain::applyAngleLimits(c);
            nChain::integrate(c, h);
        }
    }
    nChain::damp(c, dt);
    nChain::writeJoints(c);
    for (uint32_t k = 0; k < N; ++k) {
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
