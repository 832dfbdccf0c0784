// cpChain, the chain simulation as a job object: one chain's step, or one
// stage of it, on buffers its owner declares (parameters, chain and node
// records, joint-number table, shape records and states as inputs; joint
// buffers A and B as outputs), chosen by mCommand. The chain unit embeds one
// and never runs it; its commands come with the chain job.
#pragma once
#include "engine/physics/CoprocessorObject.h"

#include <cstdint>

struct ChainParam;
struct ChainInfo;
struct ChainNode;
struct ColShapeInfo;
struct ColInfo;
struct JointRecord;

// No type record of its own: it reports CoprocessorObject's.
class cpChain : public CoprocessorObject {
public:
    cpChain() { setBehavior(1); }   // SP_BEFORE_MOVE
    ~cpChain() override = default;

    void setup() override { mppShapeCopies = nullptr; }
    void execute() override {}
    void finish() override {}

    uint32_t mCommand = 0;
    uint8_t mShapeSweep = 0;
    uint8_t mShapeCollision = 0;
    ChainParam* mpParam = nullptr;
    const ChainInfo* mpChainInfo = nullptr;
    ChainNode* mpNodes = nullptr;
    const uint8_t* mpJointTable = nullptr;
    JointRecord* mpJointsA = nullptr;
    JointRecord* mpJointsB = nullptr;
    const ColShapeInfo* mpShapeInfos = nullptr;
    ColInfo* mpShapeStates = nullptr;
    void** mppShapeCopies = nullptr;
};
