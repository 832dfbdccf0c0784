// cpChain, the chain simulation as a job object: one chain's step, or one
// stage of it, on buffers its owner declares (parameters, chain and node
// records, joint-number table, shape records and states as inputs; joint
// buffers A and B as outputs), chosen by mCommand. It runs the chain
// unit's own kernels on those buffers. The chain unit embeds one and never
// runs it; an owner that does prepares the steps the full step leaves out.
#pragma once
#include "engine/collision/KxRandom.h"
#include "engine/physics/CoprocessorObject.h"

#include <cstdint>

struct ChainParam;
struct ChainInfo;
struct ChainNode;
struct ColShapeInfo;
struct ColInfo;
struct JointRecord;
struct ChainContext;
struct ShapeGeom;

// No type record of its own: it reports CoprocessorObject's.
class cpChain : public CoprocessorObject {
public:
    enum Command : uint32_t { CMD_FORCES = 0, CMD_SHAPES = 1, CMD_LIMITS = 2, CMD_WRITE = 3, CMD_STEP = 4 };
    // Buffer slots.
    enum : int { IN_PARAM = 0, IN_CHAIN = 1, IN_JOINT_TABLE = 2, IN_SHAPE_INFOS = 3, IN_SHAPE_STATES = 4, IN_NODES = 5 };
    enum : int { OUT_JOINTS_A = 0, OUT_JOINTS_B = 1 };

    cpChain() { setBehavior(1); }   // SP_BEFORE_MOVE
    ~cpChain() override;

    void setup() override;
    void execute() override;
    void finish() override;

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
    ShapeGeom** mppShapeCopies = nullptr;
    uint32_t mShapeCopyNum = 0;
    // Random damping's own generator: a job may run on any thread.
    KxRandom mRandom{KxRandom::kDefaultSeed};

private:
    bool takeBuffers(ChainContext& c, bool shapes, bool jointsB);
    bool makeShapeCopies(uint32_t n);
    void freeShapeCopies();
};
