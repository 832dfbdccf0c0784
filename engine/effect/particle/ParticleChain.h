// A chain: a short rope of points hanging from an anchor, solved with a
// damped, length-constrained point pass. It serves a shape particle's
// attached object (mode 0), the emitter source of emitter kind 4 (mode 1)
// and, later, the strands of a strand particle (mode 2).
#pragma once
#include "engine/core/KxMath.h"

#include <cstddef>
#include <cstdint>

struct alignas(16) ParticleChain {
    enum : uint16_t {
        SETTLED_BLENDED = 0x1,
        LENGTH_SPEED = 0x2,
        LENGTH_CURVE = 0x4,
        START_CURVE = 0x8,
        END_CURVE = 0x10,
        BIAS_CURVE = 0x20,
        SPRING = 0x200,
    };
    enum : uint8_t { MODE_OBJECT = 0, MODE_SOURCE = 1, MODE_STRANDS = 2 };
    float mLength;
    float mLengthSpeed;   // the length curve's seed while the length follows it
    float mMeasuredLength;
    float mStrength;
    float mDamping;
    float mStiffness;
    float mBias;
    uint8_t mMode;
    uint8_t mPointCount;
    uint16_t mFlags;
    uint16_t mLengthTime, mStartDirTime, mEndDirTime, mBiasTime;
    float mWeight;
    float mTaper;
    uint32_t mStartDirSeeds[3];
    uint32_t mEndDirSeeds[3];
    uint32_t mBiasSeed;
    float mRestLength;
    vector4 mStartDir;
    vector4 mStartDirLocal;
    vector4 mEndDirLocal;
    vector4 mLastAnchor;

    // Velocities (n), then the position buffers (one, or two for a source).
    vector4* points() { return reinterpret_cast<vector4*>(this + 1); }
    vector4* velocities() { return points(); }
    vector4* positions(uint32_t buffer) { return points() + size_t(mPointCount) * (buffer + 1); }
    static uint32_t recordBytes(uint32_t mode, uint32_t n) { return 144 + (mode == MODE_SOURCE ? 48 : 32) * n; }

    // Blend fraction of point i of a chain with `last` = n - 1 segments.
    float blendFraction(uint32_t i, uint32_t last) const;
    void blendForce(vector4& out, const vector4& start, const vector4& end, uint32_t i, uint32_t last) const;
    // One pass over a single chain of mPointCount points; each writes mMeasuredLength.
    void solve(vector4* P, vector4* V, const vector4& force, float x);
    void solveWeighted(vector4* P, vector4* V, const vector4& force, float x, const vector4& G);
    void solveBlended(vector4* P, vector4* V, const vector4& start, const vector4& end, float x);
    void solveBlendedWeighted(vector4* P, vector4* V, const vector4& start, const vector4& end, float x,
                              const vector4& G);
    // Birth layout from the origin and the block's settle passes (D, E in
    // world space before the strength).
    void settle(const uint8_t* block, uint32_t buffer, float x, const vector4& D, const vector4& G);
    void settleBlended(const uint8_t* block, uint32_t buffer, float x, const vector4& D, const vector4& E,
                       const vector4& G);

    // Mode 2, the strand set: its header replaces the fields from
    // mLastAnchor on; strands, then the strand and point phase arrays.
    struct StrandHeader {
        float mStrandStep, mProfileDepth, mArcStep, mSpare0;
        uint8_t mStrandCount, mStrandFlags;
        uint16_t mStrandStride, mStrandPhaseAt, mPointPhaseAt;
        float mPointStep;
        float mBulge, mStrandWaveStart, mPointWaveStart;
        float mSpare1[2];
        float mStrandPhaseBase, mStrandPhaseAmplitude;
        float mPointPhaseBase, mPointPhaseAmplitude;
        float mStrandSequence, mStrandRate;
        float mPointSequence, mPointRate;
        vector4 mStrandDirection;
    };
    StrandHeader& strandHeader() { return *reinterpret_cast<StrandHeader*>(&mLastAnchor); }
    const StrandHeader& strandHeader() const { return *reinterpret_cast<const StrandHeader*>(&mLastAnchor); }
    static uint32_t strandSetBytes(uint32_t strands, uint32_t n) { return 224 + strands * (32 * n + 16 + 4) + 4 * n; }
    // Stride, phase array offsets and point step for S strands; phases 0.
    void initStrandLayout(uint32_t strands);
    vector4* strandVelocities(uint32_t a) { return strandBase(a); }
    vector4* strandPositions(uint32_t a) { return strandBase(a) + mPointCount; }
    vector4& strandPreviousRoot(uint32_t a) { return strandBase(a)[2 * mPointCount]; }
    float* strandPhases() { return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(this) + strandHeader().mStrandPhaseAt); }
    float* pointPhases() { return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(this) + strandHeader().mPointPhaseAt); }
    void solveStrand(vector4* P, vector4* V, const vector4& force, float x, const vector4& G, uint32_t a);
    void solveStrandWeighted(vector4* P, vector4* V, const vector4& force, float x, const vector4& G, uint32_t a);
    void solveStrandBlended(vector4* P, vector4* V, const vector4& start, const vector4& end, float x,
                            const vector4& G, uint32_t a);
    void solveStrandBlendedWeighted(vector4* P, vector4* V, const vector4& start, const vector4& end, float x,
                                    const vector4& G, uint32_t a);
    void advanceStrandPhases();
    void settleStrands(const uint8_t* block, float x, const vector4& D, const vector4& G);
    void settleStrandsBlended(const uint8_t* block, float x, const vector4& D, const vector4& E, const vector4& G);
    // The root of strand a on the frame (first end, second end, strand
    // direction, bulge) at position; the birth keeps the roots, a step
    // turns their travel into point 0 of every strand (none under reset).
    vector4 strandRoot(uint32_t a, const vector4& position, const vector4 (&frame)[4]) const;
    void placeStrandRoots(const vector4& position, const vector4 (&frame)[4]);
    void moveStrandRoots(const vector4& position, const vector4 (&frame)[4], bool reset);
    // One pass over every strand (phases first), weighted or not, blended when end is given.
    void solveStrands(const vector4& start, const vector4* end, float x, const vector4& G, bool weighted);

private:
    vector4* strandBase(uint32_t a) {
        return reinterpret_cast<vector4*>(reinterpret_cast<uint8_t*>(this) + 224 + size_t(a) * strandHeader().mStrandStride);
    }
    void pass(vector4* P, vector4* V, const vector4& start, const vector4* end, float x, const vector4* G,
              int32_t strand = -1, bool weighted = true);
    void layOut(vector4* P, vector4* V, float x, const vector4& D, const vector4* E) const;
};
static_assert(sizeof(ParticleChain) == 144);
static_assert(sizeof(ParticleChain::StrandHeader) == 96);

// Move type 17: where its particle block holds the chain block, and the
// bytes of its extension (draw area and strand set) for S strands of n points.
constexpr uint32_t kStrandChainBlock = 496;
uint32_t strandExtensionBytes(uint32_t strands, uint32_t n);

// The chain parameter block's fields (little-endian, from its start).
namespace chainblock {
enum : uint32_t {
    FLAGS = 0, AXES = 4, LENGTH = 8, LENGTH_SPEED = 16, BIAS = 24, STRENGTH = 32, DAMPING = 40, STIFFNESS = 48,
    START_ANGLES = 56, END_ANGLES = 80, WEIGHT = 104, TAPER = 112, STRETCH = 120, SHRINK = 124, DECAY = 128,
    LENGTH_CURVE = 132, BIAS_CURVE = 134, START_CURVE = 136, END_CURVE = 140, SIZE = 144,
};
enum : uint32_t {
    START_SCALED = 0x1, END_SCALED = 0x2, START_EMISSION = 0x4, END_EMISSION = 0x8, WEIGHTED = 0x10,
    END_ALIGNED = 0x20, SPRING = 0x40,
};
uint32_t u32(const uint8_t* b, uint32_t at);
uint16_t u16(const uint8_t* b, uint32_t at);
float f32(const uint8_t* b, uint32_t at);
} // namespace chainblock

// The shape-4 particle's record: the path shapes' fields up to the
// distances, the birth offset and the path angles.
struct alignas(16) ChainEmitterRecord {
    uint8_t mHead[72];
    float mDistance[2];
    vector4 mOffset;
    vector4 mAngles;
};
static_assert(sizeof(ChainEmitterRecord) == 112);
