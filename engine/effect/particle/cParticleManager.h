// cParticleManager: the abstract base of the particle generators and nodes
// that a uEffect builds per list entry, with the operations and members the
// effect drives them through. The concrete classes come with the particle
// core; the effect finds them through their type records by name.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cDraw;
class uEffect;
class uEffectJoint;

// The head every particle record starts with: state flags, the particle's
// index, and the two position copies that draws interpolate between.
struct alignas(16) cParticleRecord {
    uint32_t mState;
    uint32_t mIndex;
    uint32_t mCounter[2];
    vector4 mPos[2];
};

// A unit-generator child's followed particle: the record and its motion.
struct alignas(16) cFollowedParticle {
    cParticleRecord mRecord;
    vector4 mVelocity;
    uint8_t mReserved[80];
};

// A generator's environment colour filter: colour weight w (0-256), the
// blue, green and red terms (filter channel x w, in their byte places), the
// alpha weight and the alpha term.
struct cParticleColorFilter {
    uint16_t mWeight = 0;
    uint16_t mAlphaWeight = 0;
    uint32_t mTerm[3] = {};
    uint32_t mAlphaTerm = 0;
};

// Two-word draw key: word 1 the state word; word 0 keeps bits 0-4 and
// 16-25, takes the priority in 5-15 and flips U, V and the quarter turn
// (flags 0x100, 0x200, 0x1000) in 26-28.
void setDrawKeyPriority(uint32_t key[2], uint32_t priority, uint32_t flags, uint32_t state);

// Rebuilds rows 0-2 of m as an orthonormal basis keeping the axis the
// code names (2 or 6 X, 3 or 7 Y, 4 or 8 Z); other codes change nothing.
void orthonormalizeAxes(matrix44& m, uint32_t code);

// Bytes of one particle record of a move type.
uint32_t getParticleRecordSize(uint32_t moveType);

class cParticleManager : public KxObject {
    KX_DECLARE_CLASS(cParticleManager, KxObject)
public:
    enum : uint32_t {
        STATE_ACTIVE = 0x1,
        STATE_DRAW = 0x2,
        STATE_REFRESH = 0x20000000,
        STATE_HOLD_OFF = 0x40000000,
        EMIT_HOLD = 0x10000000,
    };
    // The kinds the effect builds, in the order of their names below.
    enum Kind : uint32_t { KIND_NODE = 0, KIND_GENERATOR = 1, KIND_LOOP_GENERATOR = 2, KIND_UNIT_GENERATOR = 3 };
    static constexpr uint32_t kKinds = 4;

    cParticleManager() = default;
    ~cParticleManager() override = default;

    virtual bool bindEntry(uEffect* effect, uint32_t entry, uint32_t generatorIndex) = 0;
    virtual void setParticleBuffer(void* memory) { mpBuffer = memory; }
    virtual void setupParameters() {}
    virtual void resetSequence() {}
    virtual void restart() {}
    virtual void finish(bool force) = 0;
    virtual void updateFromEffect(float fraction) { (void)fraction; }
    virtual bool allocateBuffers() { return true; }
    virtual void prepareFrame() {}
    virtual void translate(const vector3& offset) { (void)offset; }
    virtual bool step() = 0;
    virtual void refreshFrame() {}
    virtual void endFrame() {}
    virtual void draw(cDraw* context, void* workArea) { (void)context, (void)workArea; }
    // Run on each generator of a build before setupParameters.
    virtual void prepareBuild() {}
    // The unit generator's side of a child's followed particle.
    virtual void birthFollowedParticle(cFollowedParticle* record, float fraction) { (void)record, (void)fraction; }
    virtual void moveFollowedParticle(cFollowedParticle* record) { (void)record; }

    // The record the effect creates for a kind; tests put their own in.
    static const KxDTI* getTypeRecord(Kind kind);
    static void setTypeRecord(Kind kind, const KxDTI* record);

    cParticleManager* mpNext = nullptr;
    uint32_t mStateFlags = 0;
    uint32_t mEmitFlags = 0;
    uint16_t mEntryNo = 0;
    uint16_t mJointNo = 0;
    uint16_t mJointSlot = 0;
    uint8_t mPassMask = 0;
    uint8_t mVolume = 2;   // the loop generator's particle volume
    uEffectJoint* mpJoint = nullptr;
    void* mpBuffer = nullptr;
    uint32_t mBufferSize = 0;
    uint32_t mBufferTotal = 0;
    cParticleColorFilter mColorFilter;
};
