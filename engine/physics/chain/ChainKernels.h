// The chain kernels: each works on one chain's records and joint buffers
// as a ChainContext names them, never on a unit, so that a unit and a job
// run the same routine. Nodes are always taken in node order.
#pragma once
#include "engine/physics/chain/ChainRecords.h"

#include <cstdint>

class KxGeometry;
struct KxRandom;

struct ChainContext {
    ChainParam* mpParam = nullptr;
    const ChainInfo* mpInfo = nullptr;
    const ChainNodeInfo* mpNodeInfo = nullptr;   // mNodeNum records
    ChainNode* mpNodes = nullptr;
    uint32_t mNodeNum = 0;
    const uint8_t* mpJointTable = nullptr;   // joint number to record index
    JointRecord* mpJointsA = nullptr;        // animated
    JointRecord* mpJointsB = nullptr;        // results
    uint32_t mJointNum = 0;
    KxRandom* mpRandom = nullptr;
    KxGeometry* const* mppContacts = nullptr;
    uint32_t mContactNum = 0;

    // Null for a joint number the buffers do not hold.
    JointRecord* jointA(uint32_t no) const { return at(mpJointsA, no); }
    JointRecord* jointB(uint32_t no) const { return at(mpJointsB, no); }
    uint32_t linkNum(const ChainNodeInfo& i) const { return i.mLinkNum < nChain::kMaxLinks ? i.mLinkNum : nChain::kMaxLinks; }

private:
    JointRecord* at(JointRecord* buffer, uint32_t no) const {
        if (!buffer || !mpJointTable) return nullptr;
        const uint8_t e = mpJointTable[no & 0xFF];
        return e != 0xFF && e < mJointNum ? &buffer[e] : nullptr;
    }
};

namespace nChain {

// The random-force clock of the frame (only with external force on); true
// when this frame draws.
bool advanceRandomClock(ChainContext& c, float ts);
// Fixed nodes to their joints, free nodes carried with the model when
// asked, external forces (drawing when draw is set).
void prepareNodes(ChainContext& c, bool draw);
void calcLinkForce(ChainContext& c);
void calcShapeKeepForce(ChainContext& c);
void collideColliders(ChainContext& c);
void applyAngleLimits(ChainContext& c);
void integrate(ChainContext& c, float h);
void damp(ChainContext& c, float dt);
void writeJoints(ChainContext& c);

} // namespace nChain
