// cParticleNode: the generator of a list entry that shows a whole cloud of
// instances through one GPU particle context instead of a pool. It owns a
// single particle record kept alive by a life-rate channel; the instances
// sweep four curves in repeated cycles, each with a fixed phase and spread
// taken from the random tables, so no per-instance state is stored.
#pragma once
#include "engine/collision/KxInterpCurve.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleManager.h"

#include <cstdint>

// The 24-byte instance handed to the GPU context.
struct GpuParticle {
    float mPos[3];
    uint32_t mColor;   // bytes R, G, B, A in memory order
    uint16_t mValue[4];
};
static_assert(sizeof(GpuParticle) == 24);

// Values a, b, c, d each stored plus 0x8000 (modulo 65536).
GpuParticle* packGpuParticle(GpuParticle* out, const vector4& pos, uint32_t colour, int32_t a, int32_t b, int32_t c,
                             int32_t d);

// Two copies swapped, the older position carried into the newest, the age
// counted and the frame flags stored in bits 0-15.
void advanceParticleRecord(ParticleHeader* p, uint32_t frameFlags);

class cParticleNode : public cParticleManager {
    KX_DECLARE_CLASS(cParticleNode, cParticleManager)
public:
    // The one record: the header and the channel record behind it.
    static constexpr uint32_t kRecordBytes = sizeof(ParticleHeader) + 16;

    cParticleNode();
    ~cParticleNode() override = default;

    bool bindEntry(uEffect* effect, uint32_t entry, uint32_t serial) override;
    void setupParameters() override;
    void resetSequence() override;
    void restart() override;
    void finish(bool force) override;
    uint32_t getParticleCount() const override { return mInstanceNum; }
    uint32_t getActiveParticleCount() const override { return mActiveNum; }
    bool allocateBuffers() override;
    void prepareFrame() override;
    void translate(const vector3& offset) override;
    bool step() override;
    void refreshWithoutStep() override { prepareFrame(); }
    void updateAfterSteps() override;
    void draw(cDraw* context, void* workArea) override;

    void resetRepeat();
    // Curve parameter t of instance i (1 .. mActiveNum); false: not shown.
    bool getInstanceTime(uint32_t i, float& t) const;
    // The instances written into the context; the count handed over.
    uint32_t drawInstances(cDraw* context);
    // The four curves (colour, size, place, spread) of the node's kind, built
    // once for a walk over the instances: their coefficients are shared.
    struct InstanceCurves {
        bool mBezier = true;
        KxBezierCurve4 mBezierCurve[4];
        KxLagrangeCurve4 mLagrangeCurve[4];
        vector4 at(uint32_t k, float t) const;
    };
    void buildInstanceCurves(InstanceCurves& out) const;
    // One instance at t: false when its alpha byte is 0.
    bool buildInstance(const InstanceCurves& curves, uint32_t i, float t, GpuParticle& out) const;
    bool buildInstance(uint32_t i, float t, GpuParticle& out) const;
    ParticleHeader* getRecord() const { return reinterpret_cast<ParticleHeader*>(mpBuffer); }
    void* getChannelRecord() const { return mpBuffer ? mpBuffer + sizeof(ParticleHeader) : nullptr; }

    vector4 mPosCurve[4] = {};
    vector4 mPosRangeCurve[4] = {};
    vector4 mColorCurve[4] = {};
    vector4 mSizeCurve[4] = {};
    uint32_t mGpuDrawFlags[2] = {};
    uint16_t mInstanceNum = 0;
    uint16_t mActiveNum = 0;
    float mLifeRate = 1.0f;
    float mScale = 1.0f;
    float mEffectiveScale = 1.0f;
    float mPhaseRate = 1.0f;
    uint16_t mWait = 0;
    int32_t mUvRect[2] = {};
    uint16_t mUvSize = 0;
    int16_t mRotation = 0;
    uint8_t mCurveKind = 0;
    uint8_t mEndless = 1;
    uint16_t mRepeat = 0;
    uint16_t mRemain = 0;
    float mPhase = -1.0f;
    matrix44 mMatrix = {};

};
