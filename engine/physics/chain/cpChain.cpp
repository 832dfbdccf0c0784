/*
 * Runs one chain command on buffers that an owner has declared. execute checks the buffers and
 * gathers them into a ChainContext, copies shape geometry when the command uses shapes, then hands
 * the context to the kernels in nChain. The shape copies live in members from execute until
 * finish, so the calls must come in the order setup, execute, finish. Buffers that fail their
 * checks end the run before any kernel is called, while a failure to make the copies only switches
 * the shape tests off.
 */
#include "engine/physics/chain/cpChain.h"

#include "engine/core/KxAllocator.h"
#include "engine/physics/chain/ChainKernels.h"
#include "platform/base/Process.h"

#include <atomic>
#include <cstring>

namespace {

// Shared by all jobs in the process. The atomic exchange lets one caller alone see false, so jobs
// failing together still print the message once.
std::atomic<bool> gCopyFailureTold{false};

KxAllocator* jobGlobal() { return kxGetAllocator(kGlobalCategory); }

template <class T>
T* block(const CoprocessorObject::Buffer& b, uint64_t need) {
    // The need is a 64-bit value, so a large node count can't wrap to a small size. A null address
    // gives null even when the need is zero.
    return b.mpAddress && uint64_t(b.mSize) >= need ? static_cast<T*>(b.mpAddress) : nullptr;
}

} // namespace

// Covers a job destroyed after execute without finish having run.
cpChain::~cpChain() { freeShapeCopies(); }

void cpChain::setup() {
    // The pointer is overwritten without freeing, so copies from an earlier run must have gone
    // through finish first.
    mppShapeCopies = nullptr;
    mShapeCopyNum = 0;
}

// The buffers a command takes, checked against their declared sizes: a
// buffer too small for what its records say leaves the run undone.
bool cpChain::takeBuffers(ChainContext& c, bool shapes, bool jointsB) {
    mpParam = block<ChainParam>(getInputDescriptor(IN_PARAM), sizeof(ChainParam));
    const Buffer& chain = getInputDescriptor(IN_CHAIN);
    mpChainInfo = block<const ChainInfo>(chain, sizeof(ChainInfo));
    if (!mpParam || !mpChainInfo) return false;
    const uint32_t N = mpChainInfo->mNodeNum;
    const int32_t at = mpChainInfo->mNodeInfoOffset;
    // The node records lie inside the chain buffer, at a byte offset from its start. With an
    // offset of 64 and 10 nodes, the buffer must hold at least 64 + 10 * sizeof(ChainNodeInfo)
    // bytes.
    if (at < 0 || at % 4 != 0 || uint64_t(at) + uint64_t(N) * sizeof(ChainNodeInfo) > chain.mSize) return false;
    mpNodes = block<ChainNode>(getInputDescriptor(IN_NODES), uint64_t(N) * sizeof(ChainNode));
    if (!mpNodes && N) return false;
    c.mpParam = mpParam;
    c.mpInfo = mpChainInfo;
    c.mpNodeInfo = reinterpret_cast<const ChainNodeInfo*>(reinterpret_cast<const uint8_t*>(mpChainInfo) + at);
    c.mpNodes = mpNodes;
    c.mNodeNum = N;
    c.mpRandom = &mRandom;
    if (shapes) {
        mpShapeInfos = static_cast<const ColShapeInfo*>(getInputBuffer(IN_SHAPE_INFOS));
        const Buffer& states = getInputDescriptor(IN_SHAPE_STATES);
        mpShapeStates = static_cast<ColInfo*>(states.mpAddress);
        const uint32_t fit = mpShapeStates ? uint32_t(states.mSize / sizeof(ColInfo)) : 0;
        c.mpShapes = mpShapeStates;
        // The declared count is cut to the whole records that fit: 12 declared with room for 8
        // gives 8, and a missing state buffer gives 0.
        c.mShapeNum = mpParam->mColInfoNum < fit ? mpParam->mColInfoNum : fit;
    }
    if (mCommand == CMD_SHAPES) return true;
    mpJointTable = block<const uint8_t>(getInputDescriptor(IN_JOINT_TABLE), 256);
    const Buffer& a = getOutputDescriptor(OUT_JOINTS_A);
    mpJointsA = static_cast<JointRecord*>(a.mpAddress);
    if (!mpJointTable || !mpJointsA) return false;
    c.mpJointTable = mpJointTable;
    c.mpJointsA = mpJointsA;
    c.mJointNum = uint32_t(a.mSize / sizeof(JointRecord));
    if (jointsB) {
        const Buffer& b = getOutputDescriptor(OUT_JOINTS_B);
        mpJointsB = static_cast<JointRecord*>(b.mpAddress);
        if (!mpJointsB) return false;
        c.mpJointsB = mpJointsB;
        const uint32_t nb = uint32_t(b.mSize / sizeof(JointRecord));
        // The smaller count wins, so one bound on a joint index holds for both buffers.
        if (nb < c.mJointNum) c.mJointNum = nb;
    }
    return true;
}

// One plain record per shape state, read from its own fields; a state
// without geometry or of another kind gets none and is skipped.
bool cpChain::makeShapeCopies(uint32_t n) {
    if (!n) return true;
    KxAllocator* g = jobGlobal();
    mppShapeCopies = g ? static_cast<ShapeGeom**>(g->alloc(sizeof(ShapeGeom*) * n, 16)) : nullptr;
    bool ok = mppShapeCopies != nullptr;
    if (ok) {
        // Cleared and counted before the loop, so that freeShapeCopies can run after a failure at
        // any point: skipped or unreached entries are null and are passed over.
        std::memset(static_cast<void*>(mppShapeCopies), 0, sizeof(ShapeGeom*) * n);
        mShapeCopyNum = n;
        for (uint32_t j = 0; j < n && ok; ++j) {
            ShapeGeom rec;
            if (!nChain::readShapeGeom(mpShapeStates[j], rec)) continue;
            auto* copy = static_cast<ShapeGeom*>(g->alloc(sizeof(ShapeGeom), 16));
            if (copy) *copy = rec;
            mppShapeCopies[j] = copy;
            ok = copy != nullptr;
        }
    }
    if (ok) return true;
    freeShapeCopies();
    if (!gCopyFailureTold.exchange(true))
        plat::outputDebugString("cpChain: no memory for the shape copies; the run does without the shapes\n");
    return false;
}

void cpChain::freeShapeCopies() {
    if (!mppShapeCopies) return;
    KxAllocator* g = jobGlobal();
    for (uint32_t j = 0; j < mShapeCopyNum; ++j)
        if (mppShapeCopies[j]) g->free(mppShapeCopies[j]);
    g->free(mppShapeCopies);
    mppShapeCopies = nullptr;
    mShapeCopyNum = 0;
}

void cpChain::execute() {
    // Unknown commands stop here, which leaves CMD_STEP as the one value that reaches the default
    // case below.
    if (mCommand > CMD_STEP) return;
    ChainContext c;
    const bool shapes = mCommand == CMD_SHAPES || mCommand == CMD_STEP;
    const bool jointsB = mCommand == CMD_WRITE || mCommand == CMD_STEP;
    if (!takeBuffers(c, shapes, jointsB)) return;
    bool copies = false;
    if (shapes) {
        // makeShapeCopies also succeeds for zero shapes, so the count is tested too.
        copies = makeShapeCopies(c.mShapeNum) && c.mShapeNum != 0;
        c.mppShapeCopies = mppShapeCopies;
    }
    switch (mCommand) {
    case CMD_FORCES:
        if (c.mpInfo->mKind == nChain::KIND_LINKED) nChain::calcLinkForce(c);
        else if (c.mpInfo->mKind == nChain::KIND_SHAPE_KEEP) nChain::calcShapeKeepForce(c);
        break;
    case CMD_SHAPES:
        if (copies) nChain::collideShapes(c);
        break;
    case CMD_LIMITS: nChain::applyAngleLimits(c); break;
    case CMD_WRITE: nChain::writeJoints(c); break;
    default: {
        // The frame step is scaled by this chain's own factor: 1.0 with a scale of 0.5 steps and
        // damps by 0.5.
        const float dt = c.mpParam->mFrameStep * c.mpInfo->mTimeScale;
        nChain::StepHooks hooks;
        // The sweep moves the states themselves; only the tests need copies.
        hooks.mSweep = mShapeSweep != 0;
        hooks.mShapes = mShapeCollision != 0 && copies;
        nChain::runSubSteps(c, dt, hooks);
        nChain::damp(c, dt);
        nChain::writeJoints(c);
        break;
    }
    }
}

void cpChain::finish() {
    // mCommand is read again here, so it must still hold the value execute ran with.
    if (mCommand == CMD_SHAPES || mCommand == CMD_STEP) freeShapeCopies();
}
