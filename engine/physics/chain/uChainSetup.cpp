// The link set-up of a restart: every node back at its joint's rest pose,
// its links found, sorted by joint depth and measured at rest.
#include "engine/model/chain/rChain.h"
#include "engine/model/uModel.h"
#include "engine/physics/chain/ChainMath.h"
#include "engine/physics/chain/uChain.h"

bool uChain::setupChain(uint32_t chain, const uint8_t* depth) {
    ChainSlot& slot = mpSlots[chain];
    slot.mLive = nChain::setupChainNodes(*mpTargetModel, mpJointTable, mJointNum, mpChain->getNodeInfo(chain),
                                         slot.mpNodes, slot.mNodeNum, depth);
    return slot.mLive;
}

void uChain::setupNodes() {
    if (mForcedInvalid || !mpTargetModel || !mpChain || !(mpTargetModel->mModelStatus & 1) || !chainCurrent()) return;
    mCP.mChainInfoNum = mSlotNum;
    if (!mSlotNum) return;
    setJointNum(mpTargetModel->mJointNum);
    uint8_t depth[256];
    nChain::buildDepthTable(*mpTargetModel, depth);
    for (uint32_t c = 0; c < mSlotNum; ++c) setupChain(c, depth);
    updateCollisionBounds();
}

void uChain::restartChain(uint32_t chain) {
    if (!mpTargetModel || chain >= mSlotNum) return;
    uint8_t depth[256];
    nChain::buildDepthTable(*mpTargetModel, depth);
    if (!setupChain(chain, depth)) return;
    // The joints take the animation again until the chain has stepped.
    const ChainSlot& s = mpSlots[chain];
    for (uint32_t k = 0; k < s.mNodeNum; ++k) {
        const uint8_t e = mpJointTable[uint32_t(s.mpNodes[k].mJointNo) & 0xFF];
        if (e < mJointNum) mpJointsB[e].mMatrix = mpJointsA[e].mMatrix;
    }
}
