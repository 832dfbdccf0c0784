// The records of the attached objects behind a two-colour particle's own
// fields. Kinds 1 and 4 follow the two point copies (32 n bytes), kinds 2
// and 6 a third array of n vectors (48 n bytes), kind 5 starts the area.
#pragma once
#include "engine/core/KxMath.h"

#include <cstddef>
#include <cstdint>

// Kind 1: a fixed local point list, turned and scaled.
struct alignas(16) PointShapeRecord {
    vector4 mAngles[2];
    vector4 mSpin;   // or the angle curve's seeds
    vector4 mScale[2];
    vector4 mScaleSpeed;   // or the scale curve's seeds
};
static_assert(sizeof(PointShapeRecord) == 96);

// Kind 4: a line along the generator's axis with a length.
struct alignas(16) LineShapeRecord {
    vector4 mAngles[2];
    vector4 mSpin;
    float mLength[2];
    float mLengthSpeed;   // or the bits of the length curve's seed
    float mSpare;
};
static_assert(sizeof(LineShapeRecord) == 64);

// Kind 6: the kind-4 fields, then scale, amplitude and the renewal state.
struct alignas(16) JitterShapeRecord : LineShapeRecord {
    vector4 mScale[2];
    vector4 mScaleSpeed;
    vector4 mAmplitude;
    uint32_t mRandom;
    int32_t mCountdown;
    uint32_t mSpare2[2];
};
static_assert(sizeof(JitterShapeRecord) == 144);

// Kind 2: the first 32 bytes of the birth information (byte 18 the state)
// and the snap distance.
struct alignas(16) TetherRecord {
    enum : uint8_t { TETHERED = 0, UNTIL_SNAP = 1, SNAPPED = 2 };
    uint8_t mBirth[32];
    float mSnap;
    uint32_t mSpare[3];
    uint8_t& state() { return mBirth[18]; }
};
static_assert(sizeof(TetherRecord) == 48);

// Kind 5 variant 0, and the rope that move types 12-14 read from the same
// bytes (anchor, force pairs, length pair, pinning, warm-up, k, h, s, wind).
struct alignas(16) DirectedLineRecord {
    enum : uint16_t {
        LINE_SPEED = 0x2,
        LINE_CURVE = 0x4,
        START_CURVE = 0x8,
        END_CURVE = 0x10,
        START_LIVE = 0x40,
        END_LIVE = 0x80,
    };
    vector4 mVolumePoint;
    vector4 mStart[2];
    vector4 mEnd[2];
    float mLength[2];
    float mLengthSpeed;   // curve seed bits with LINE_CURVE; the distance offset in distance mode
    uint16_t mFreeze;
    uint16_t mSpare;
    uint16_t mLineFlags;
    uint16_t mBlockWord;
    float mValues[3];
    vector4 mStartLocal;
    vector4 mEndLocal;
    float mStartSeeds[3];
    float mEndSeeds[3];
    float mSmoothing;
    float mWeight;
    float mTaper;
    uint32_t mSpare2[3];
};
static_assert(sizeof(DirectedLineRecord) == 192);
static_assert(offsetof(DirectedLineRecord, mLength) == 80);
static_assert(offsetof(DirectedLineRecord, mLineFlags) == 96);
static_assert(offsetof(DirectedLineRecord, mValues) == 100);
static_assert(offsetof(DirectedLineRecord, mWeight) == 172);

// Kind 5 variants 1 and 2 (variant 2 adds the rows from mVector on); the
// arcs of move types 12-14 read their bend, amount and jitter from it.
struct alignas(16) OrientedObjectRecord {
    vector4 mVolumePoint;
    vector4 mDirection[2];
    vector4 mAngles;
    vector4 mSpin;
    float mValue;
    uint8_t mMode;
    uint8_t mSpare;
    uint16_t mTrigger;
    uint32_t mSpare2[2];
    vector4 mVector[2];
    vector4 mVectorSpeed;
    float mRandomValues[3];
    float mSpare3;
    uint32_t mRandom;
    int32_t mCountdown;
    uint32_t mSpare4[2];
};
static_assert(sizeof(OrientedObjectRecord) == 176);
static_assert(offsetof(OrientedObjectRecord, mValue) == 80);
static_assert(offsetof(OrientedObjectRecord, mVector) == 96);
static_assert(offsetof(OrientedObjectRecord, mRandomValues) == 144);
static_assert(offsetof(OrientedObjectRecord, mRandom) == 160);

struct ParticleVertex;
struct RibbonPoint;

// out = rows 0-2 of m times p, plus row 3; w 0.
vector4 transformPointByMatrix(const vector4& p, const matrix44& m);
// c control points with s points between each two, on cubic curves whose
// end segments reflect their neighbour: c + s (c - 1) points.
uint32_t subdivideLineSpline(ParticleVertex* out, const vector4* controlPoints, uint32_t c, uint32_t s);
uint32_t subdivideRibbonSpline(RibbonPoint* out, const vector4* controlPoints, uint32_t c, uint32_t s);
// Over m segments: the first longer than the threshold T (squared) and the
// first collapsed one after it (m when none); false when none is longer.
bool findVisibleRun16(const vector4* points, uint32_t m, float T, uint32_t& first, uint32_t& last);
bool findVisibleRun32(const RibbonPoint* points, uint32_t m, float T, uint32_t& first, uint32_t& last);
bool findVisibleRun64(const ParticleVertex* points, uint32_t m, float T, uint32_t& first, uint32_t& last);
// Vertex normals of a grid of rows x cols points; faces holds two face
// normals per cell.
void computeGridNormals(const vector4* grid, uint32_t rows, uint32_t cols, vector4* normals, vector4* faces);
