// The in-memory records of the particle pool: the header every particle
// starts with, the move types' own records behind it, the emitter record
// heads and the value-channel records. Field order is fixed because draw
// routines and movers read these places; the header is wider than on a
// 4-byte-pointer machine (two links and the driven unit), so every record
// that holds it grows by the same 32 bytes.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/core/cFrameCounter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class cUnit;

// Seeds and channel values that records keep in 32-bit words.
inline float floatOfBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline uint32_t bitsOfFloat(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Widening of every record that holds the header, against 4-byte pointers.
constexpr uint32_t kParticleHeaderGrowth = 32;

struct alignas(16) ParticleHeader {
    enum : uint32_t {
        FLAG_NEWEST = 0x1000000,   // bit 24: index of the newest copy
        FLAG_OLDER = 0x2000000,    // bit 25: index of the older copy
        FLAG_ALIVE = 0x4000000,
        FLAG_PATTERN = 0x8000000,
    };
    ParticleHeader* mpPrev;
    ParticleHeader* mpNext;
    uint16_t mIndex;
    uint16_t mSerial;
    uint32_t mFlags;
    uint32_t mFlags2;
    uint32_t mAge;
    uint32_t mPattern;
    uint32_t mValue;
    vector4 mPos[2];
    float mSize[2];
    float mSizeSpeed;
    cUnit* mpUnit;
    uint32_t mAlpha[2];
    float mAlphaValue;
    uint32_t mAlphaSeed;

    uint32_t newest() const { return (mFlags >> 24) & 1; }
    uint32_t older() const { return (mFlags >> 25) & 1; }
};
static_assert(sizeof(ParticleHeader) == 96 + kParticleHeaderGrowth);
static_assert(offsetof(ParticleHeader, mPos) == 48);

// Move type 11.
struct alignas(16) RampParticle : ParticleHeader {
    float mScaled[2];
    float mRampValue;
    float mRate;
    float mLimit;
};
static_assert(sizeof(RampParticle) == 128 + kParticleHeaderGrowth);

// Move type 16: the owning effect's words around one colour per copy.
struct alignas(16) HookParticle : ParticleHeader {
    uint8_t mUser0[24];
    uint32_t mColor[2];
    uint8_t mUser1[16];
};
static_assert(sizeof(HookParticle) == 144 + kParticleHeaderGrowth);

// Move type 9: one screen filter. Values x range start, y range end, z a
// third value; the colour (x, y, z, alpha) may exceed 1.
struct alignas(16) FilterParticle : ParticleHeader {
    vector4 mValues[2];
    vector4 mFilterColor[2];
    float mFade[2];
    uint32_t mColorWord;
    uint16_t mColorSeed;
    uint16_t mSpare;
};
static_assert(sizeof(FilterParticle) == 176 + kParticleHeaderGrowth);

// Move type 10: a point or spot light. Start and end hold value x size x
// the generator's effective scale per copy.
struct alignas(16) LightParticle : ParticleHeader {
    vector4 mLightColor[2];
    float mStart[2];
    float mEnd[2];
    uint32_t mBaseColor;
    uint16_t mColorSeed;
    uint8_t mForm;   // 1 spot, else point
    uint8_t mSpare;
    uint32_t mLightAttr;
    float mBalance;
    float mStartValue;
    float mEndValue;
    float mStartSpeed;
    float mEndSpeed;
};
static_assert(sizeof(LightParticle) == 176 + kParticleHeaderGrowth);

// Move type 24: a grass-wind source; the driven unit is its wind.
struct alignas(16) GrassWindParticle : ParticleHeader {
    uint8_t mKind;         // 0 point, 1 direction, 2 line
    uint8_t mPointCount;   // the line's history length
    uint16_t mSpare;
    uint32_t mWindGroup;
    uint32_t mSpare2[2];
};
static_assert(sizeof(GrassWindParticle) == 112 + kParticleHeaderGrowth);

// The direction form's record behind the grass-wind particle's. The line
// form's holds instead the points relative to the particle, n per copy,
// then the n positions of its history, newest first.
struct alignas(16) GrassWindDirectionRecord {
    vector4 mDirection[2];
    vector4 mAngles[2];
    vector4 mAngleSpeed;
};
static_assert(sizeof(GrassWindDirectionRecord) == 80);

// A spot light's record, behind the light particle's.
struct alignas(16) SpotLightRecord {
    vector4 mDirection[2];
    vector4 mAngles[2];
    vector4 mAngleSpeed;
    float mCone[2];
    float mConeSpeed;
    uint32_t mSpare;
    float mSpread[2];
    float mSpreadSpeed;
    uint32_t mSpare2;
};
static_assert(sizeof(SpotLightRecord) == 112);

// Move type 22.
struct alignas(16) ColorPointParticle : ParticleHeader {
    uint32_t mColor[2];
    uint32_t mBaseColor;
    uint16_t mColorSeed;
    uint16_t mSpare;
};
static_assert(sizeof(ColorPointParticle) == 112 + kParticleHeaderGrowth);

// Move type 0: the draw vector per copy is (scaled size, angle, shape
// value, pattern frame).
struct alignas(16) SpriteParticle : ParticleHeader {
    cFrameCounter mTrack;
    vector4 mDraw[2];
    uint32_t mColor[2];
    uint32_t mBaseColor;
    uint16_t mColorSeed;
    uint16_t mSpare;
    float mPatternSeed;
    float mAngleSpeed;   // or the per-frame angle curve's seed
    float mShapeSpeed;
    uint32_t mSpare2;
};
static_assert(sizeof(SpriteParticle) == 176 + kParticleHeaderGrowth);

// Move type 8; its pattern seed lies in the header's pattern-word slot.
struct alignas(16) SimpleSpriteParticle : ParticleHeader {
    cFrameCounter mTrack;
    float mFrame[2];
    uint32_t mColor[2];
    float mScaled[2];
    uint32_t mBaseColor;
    uint16_t mColorSeed;
    uint16_t mSpare;
};
static_assert(sizeof(SimpleSpriteParticle) == 144 + kParticleHeaderGrowth);

// Move types 4 and 14: two colours per copy, their bases and seeds, and
// the sub-type word (byte 0 the attached object's kind, byte 1 its point
// count). The attached object's area starts at the generator's record
// size: two copies of the points relative to the particle, n vector4 each,
// then the kind's own record. Only what the GPU line draw reads is here.
struct alignas(16) PlainSubtypedParticle : ParticleHeader {
    uint32_t mColor[2][2];   // per copy: colour A, colour B
    uint32_t mBaseColor[2];  // A, B
    uint16_t mColorSeed[2];  // A, B
    uint32_t mSubtype;

    uint32_t lineKind() const { return mSubtype & 0xFF; }
    uint32_t pointCount() const { return (mSubtype >> 8) & 0xFF; }
    uint32_t lineVariant() const { return mSubtype >> 28; }
    bool twoColours() const { return (mSubtype & 0x0F000000u) != 0; }
};
static_assert(sizeof(PlainSubtypedParticle) == 128 + kParticleHeaderGrowth);

// Move types 3 and 13.
struct alignas(16) PatternSubtypedParticle : PlainSubtypedParticle {
    cFrameCounter mTrack;
    float mFrame[2];
    float mPatternSeed;
    uint32_t mSpare2;
};
static_assert(sizeof(PatternSubtypedParticle) == 160 + kParticleHeaderGrowth);

// Move types 1 and 12: the width (first extent) and end width (second
// extent) per copy, each value x size x the effective scale.
struct alignas(16) ExtentSubtypedParticle : PlainSubtypedParticle {
    cFrameCounter mTrack;
    float mFrame[2];
    float mPatternSeed;
    uint32_t mExtentFlags;   // bits 0-7 taper bound, bits 8-11 the second extent's own values (taper mode)
    uint32_t mSpare2;
    float mExtent[2];
    float mExtent2[2];
    float mExtentValue;
    float mExtentSpeed;   // or the per-frame curve's seed
    float mExtent2Value;
    float mExtent2Speed;
    uint8_t mSpare3[12];
};
static_assert(sizeof(ExtentSubtypedParticle) == 208 + kParticleHeaderGrowth);

// Move type 15: a ribbon swept by a segment through the particle. The two
// histories (n vector4 each, newest first) lie behind the record; a point
// count of 0 leaves none.
struct alignas(16) TrailParticle : PlainSubtypedParticle {
    enum : uint32_t { FROZEN = 0x1 };
    cFrameCounter mTrack;
    float mFrame[2];
    float mPatternSeed;
    float mTrailConstant;      // fraction of the segment behind the particle
    vector4 mEdge[2][2];       // per copy: first, second edge point
    vector4 mRotation[2];
    float mTrailValue[2];      // segment length per copy
    float mTrailSpeed;         // or the per-frame curve's seed
    uint16_t mHistoryCount;
    uint16_t mInterval;        // steps until the trail freezes, 0 never
    vector4 mRotationSpeed;    // or the per-frame curve's seeds
};
static_assert(sizeof(TrailParticle) == 288 + kParticleHeaderGrowth);

// Move type 19: a point list (its attached object) drawn as a chain of
// sprites. The draw vector per copy is (scaled size, angle, shape value,
// pattern frame); mBetween is the count of sprites between neighbours.
struct alignas(16) SubtypedParticle : PlainSubtypedParticle {
    cFrameCounter mTrack;
    vector4 mDraw[2];
    float mPatternSeed;
    float mAngleSpeed;   // or the per-frame angle curve's seed
    float mShapeSpeed;
    uint8_t mBetween;
    uint8_t mSpare2[3];
};
static_assert(sizeof(SubtypedParticle) == 192 + kParticleHeaderGrowth);

// Bytes of the attached-object area behind a two-colour record, by kind,
// point count and kind-5 variant.
constexpr uint32_t attachedAreaSize(uint32_t kind, uint32_t n, uint32_t variant) {
    if (n == 0) return 0;
    switch (kind) {
    case 1: return 32 * n + 96;
    case 2: return 48 * n + 48;
    case 3: return 64 * n + 144;
    case 4: return 32 * n + 64;
    case 5: return variant == 0 ? 192 : variant == 1 ? 96 : variant == 2 ? 176 : variant == 3 ? 16 : 0;
    case 6: return 48 * n + 144;
    default: return 48 * n;
    }
}

// The rows of ropes, arcs and lines (move types 12-14): one header per
// pool slot, pointing at its n points (and n velocities or offsets).
struct PatternRecord {
    uint8_t mVariant;
    uint8_t mCount;
    uint8_t mSpare[6];
    vector4* mpData;
};
static_assert(sizeof(PatternRecord) == 16);

// Copy c of the n relative points of an attached object.
inline const vector4* attachedPointCopy(const ParticleHeader* p, uint32_t recordSize, uint32_t c, uint32_t n) {
    return reinterpret_cast<const vector4*>(reinterpret_cast<const uint8_t*>(p) + recordSize) + size_t(c) * n;
}

// What a birth draws for the pattern track.
struct PatternStart {
    uint32_t mFlags;
    uint32_t mIndex;
    float mStart;
    float mStep;
    float mSeed;
};

// One texture scroll: U and V per copy, interleaved (U0, V0, U1, V1).
struct UvScroll {
    float mUv[4];
    float mSpeedU;   // or the per-frame U curve's seed
    float mSpeedV;
    uint32_t mFlags;
    uint32_t mSpare;
};
static_assert(sizeof(UvScroll) == 32);

// The head of every emitter record (32 bytes; holds no pointer).
struct alignas(16) ParticleEmitterRecord {
    vector4 mDirection;
    uint8_t mMotion;
    uint8_t mBounces;
    uint8_t mSkip;
    uint8_t mForceKind;
    float mForce;
    float mRadius;
    float mBounceFactor;
};
static_assert(sizeof(ParticleEmitterRecord) == 32);

// What one birth hands from the common placement to the later steps.
struct alignas(16) ParticleBirthInfo {
    vector4 mOffset;
    uint32_t mStrip;
    uint16_t mStripIndex;
    uint16_t mStripCount;
    float mFraction;
    float mFraction2;
    float mChannel;
};

// Shapes 0 and 7.
struct alignas(16) AttachedEmitterRecord : ParticleEmitterRecord {
    vector4 mOffset;
    uint32_t mStrip;
    uint16_t mStripIndex;
    uint16_t mStripCount;
    float mFraction;
    float mFraction2;
};
static_assert(sizeof(AttachedEmitterRecord) == 64);

// Shapes 2 and 10 (96 bytes); shapes 1 and 9 add the acceleration vector.
struct alignas(16) FlightEmitterRecord : ParticleEmitterRecord {
    enum : uint16_t {
        FOLLOW_DIR_CURVE = 0x10,
        FOLLOW_ANGLE_CURVE = 0x20,
        FOLLOW_SPEED_CURVE = 0x40,
        FOLLOW_FALL_CURVE = 0x80,
        FOLLOW_FIRST = 0x100,
        FOLLOW_JOINT = 0x200,
        FOLLOW_LIMITED = 0x400,
    };
    float mSpeed;
    float mAccel;
    float mGravity;
    float mFall;
    uint32_t mDirSeed[3];
    float mSpeedSeed;
    float mFallSeed;
    uint16_t mFollow;
    uint16_t mFollowFrames;
    vector4 mVelocity;
};
static_assert(sizeof(FlightEmitterRecord) == 96);

struct alignas(16) BallisticEmitterRecord : FlightEmitterRecord {
    vector4 mAccelVector;
};
static_assert(sizeof(BallisticEmitterRecord) == 112);

// Shapes 8 and 11: the drag flight's record, then the swing: the unswung
// base, the plane's angles and their spins, and the circle's amplitude and
// phase with their rates.
struct alignas(16) SwingEmitterRecord : FlightEmitterRecord {
    vector4 mBase;
    vector4 mPlane;
    vector4 mSpin;
    float mAmplitude;
    float mAmplitudeRate;
    float mPhase;
    float mPhaseRate;
    // Base plus the swing offset (w 0), the plane turned onto the direction
    // for the aligned form.
    vector4 getSwingPosition(const vector3& scale, uint32_t rotationOrder) const;
    vector4 getSwingPositionAligned(const vector3& scale, uint32_t rotationOrder, uint32_t axisCode) const;
};
static_assert(sizeof(SwingEmitterRecord) == 160);

// Emitter record bytes of the widest kind (8 and 11).
constexpr uint32_t kMaxEmitterRecord = 160;

// A unit generator's child keeps one particle of its own: the header and
// the emitter record of the unit generator's shape behind it.
struct alignas(16) cFollowedParticle {
    ParticleHeader mRecord;
    alignas(16) uint8_t mEmitter[kMaxEmitterRecord];
    ParticleEmitterRecord* emitter() { return reinterpret_cast<ParticleEmitterRecord*>(mEmitter); }
};
static_assert(sizeof(cFollowedParticle) == sizeof(ParticleHeader) + kMaxEmitterRecord);

// Value channel of kinds 1, 2, 5, 6.
struct ChannelEnvelope {
    float mRate;
    uint16_t mFadeIn;
    uint16_t mHold;
    uint16_t mFadeOut;
    uint16_t mCounter;
    uint16_t mRepeats;
    uint8_t mState;
    uint8_t mHoldFlag;
};
static_assert(sizeof(ChannelEnvelope) == 16);

// Kinds 3 and 4.
struct ChannelCurve {
    float mRate;
    float mSeed;
};
static_assert(sizeof(ChannelCurve) == 8);

// The rotation triple of oriented particles: both angle copies right behind
// the header, the spin (or the per-frame curve's seeds) 64 bytes on; the
// move type's own words lie between.
struct alignas(16) RotatingParticle : ParticleHeader {
    vector4 mAngles[2];
    uint8_t mMoveWords[32];
    vector4 mSpin;
};
// Angles at 96 and 112, spin at 160 on a 4-byte-pointer machine.
static_assert(sizeof(RotatingParticle) == 176 + kParticleHeaderGrowth);

// Move type 2: the rotation triple laid out as RotatingParticle's (the
// rotation set-up writes it through that record), the flight direction
// between the angles and the spin, then the pattern track, the
// two extents (half width and half length when drawn) and the colour.
struct alignas(16) OrientedParticle : ParticleHeader {
    vector4 mAngles[2];
    vector4 mDirection[2];
    vector4 mSpin;   // or the per-frame angle curve's seeds
    cFrameCounter mTrack;
    float mExtentA[2];
    float mExtentB[2];
    uint32_t mColor[2];
    float mFrame[2];
    float mUSign;     // -1 with flip U
    uint8_t mFlipV;   // flip U xor flip V
    uint8_t mFlipU;
    uint16_t mUvOffset;   // the particle's UvScroll within the record (0 none)
    uint8_t mChangedMask;   // move type 18: bit 0/1 copy 0/1 changed, bit 2 moving
    uint8_t mSpare[5];
    uint16_t mColorSeed;
    uint32_t mBaseColor;
    float mExtentASpeed;   // or the per-frame curve's seed
    float mExtentBSpeed;
    float mPatternSeed;
};
static_assert(sizeof(OrientedParticle) == 256 + kParticleHeaderGrowth);

// Move type 23: an oriented particle with a scale per axis (w 0) and its
// step, or the per-frame curve's three seeds.
struct alignas(16) AxisScaledParticle : OrientedParticle {
    vector4 mAxisScale[2];
    vector4 mAxisScaleSpeed;
};
static_assert(sizeof(AxisScaledParticle) == 304 + kParticleHeaderGrowth);

// Move type 17: move type 2's record with one width (the rotation set-up
// writes the angles and spin through RotatingParticle), the strand set's
// counts and where its chain record lies in the extension. The extension
// starts with the draw area: per strand n points of copy 0, then n of
// copy 1, relative to the strand's root.
struct alignas(16) StrandParticle : ParticleHeader {
    vector4 mAngles[2];
    vector4 mDirection[2];
    vector4 mSpin;   // or the per-frame angle curve's seeds
    cFrameCounter mTrack;
    float mWidth[2];
    float mSpare0[2];
    uint32_t mColor[2];
    float mFrame[2];
    float mUSign;     // -1 with flip U
    uint8_t mFlipV;   // flip U xor flip V
    uint8_t mFlipU;
    uint16_t mUvOffset;
    uint8_t mStrandCount;
    uint8_t mPointCount;
    uint16_t mChainOffset;   // from the record's end
    uint16_t mSpare1;
    uint16_t mColorSeed;
    uint32_t mBaseColor;
    float mWidthSpeed;   // or the per-frame width curve's seed
    float mSpare2;
    float mPatternSeed;

    vector4* drawPoints(uint32_t recordSize, uint32_t strand, uint32_t copy) {
        return reinterpret_cast<vector4*>(reinterpret_cast<uint8_t*>(this) + recordSize) +
               (size_t(strand) * 2 + copy) * mPointCount;
    }
    const vector4* drawPoints(uint32_t recordSize, uint32_t strand, uint32_t copy) const {
        return const_cast<StrandParticle*>(this)->drawPoints(recordSize, strand, copy);
    }
};
static_assert(sizeof(StrandParticle) == 256 + kParticleHeaderGrowth);

// Move type 5: the rotation triple laid out as RotatingParticle's, the
// flight direction between the angles and the spin, then the axis scale and
// colour copies and the primitive frame. The primitive index keeps 16 bits:
// models of more than 256 primitives draw the one the frame named.
struct alignas(16) ModelPrimitiveParticle : ParticleHeader {
    vector4 mAngles[2];
    vector4 mDirection[2];
    vector4 mSpin;   // or the per-frame angle curve's seeds
    vector4 mAxisScale[2];
    uint32_t mColor[2];
    float mDrawValue;
    uint16_t mUvOffset;        // the particle's UvScroll within the record (0 none)
    uint16_t mUvLayerOffset;   // its first layer record (0 none)
    uint16_t mPrimitive;
    uint8_t mLayerBits;        // bits 0-3 layer count; 4-7 the block's draw bits
    uint8_t mSpare;
    uint16_t mColorSeed;
    uint16_t mSpare2;
    uint32_t mBaseColor;
    float mFrame;
    float mFrameStep;          // or the per-frame frame curve's seed
    uint32_t mSpare3;
    vector4 mAxisScaleSpeed;   // or the per-frame axis curve's seeds
};
static_assert(sizeof(ModelPrimitiveParticle) == 272 + kParticleHeaderGrowth);

// Move type 7: the direction in the joint's frame and in world space, the
// channel value per copy and the per-frame direction curve's seeds. The
// two copies of the colour list lie behind the record.
struct alignas(16) MultiColorParticle : ParticleHeader {
    vector4 mLocalDir[2];
    vector4 mWorldDir[2];
    float mChannel[2];
    float mDirSeed[3];
    uint8_t mSpare[12];
};
static_assert(sizeof(MultiColorParticle) == 192 + kParticleHeaderGrowth);

// Move type 20: the rectangle per copy is (scaled width, scaled height,
// width, height); the draw reads it as (pivot x, pivot y, width, height).
struct alignas(16) RectParticle : ParticleHeader {
    cFrameCounter mTrack;
    vector4 mRect[2];
    float mFrame[2];
    uint32_t mColor[2];
    float mAngle[2];
    uint32_t mBaseColor;
    uint16_t mColorSeed;
    uint16_t mSpare;
    float mPatternSeed;
    float mAngleSpeed;    // or the per-frame curve's seed
    float mWidthSpeed;
    float mHeightSpeed;
};
static_assert(sizeof(RectParticle) == 192 + kParticleHeaderGrowth);

// Move type 21: the rotation triple laid out as RotatingParticle's, the
// direction between the angles and the spin.
struct alignas(16) DirectedParticle : ParticleHeader {
    vector4 mAngles[2];
    vector4 mDirection[2];
    vector4 mSpin;   // or the per-frame curve's seeds
    cFrameCounter mTrack;
    float mFrame[2];
    uint32_t mColor[2];
    uint32_t mBaseColor;
    uint16_t mColorSeed;
    uint16_t mSpare;
    float mPatternSeed;
    uint32_t mSpare2;
};
static_assert(sizeof(DirectedParticle) == 224 + kParticleHeaderGrowth);

// Move type 6: the rotation triple laid out as RotatingParticle's, the
// direction between the angles and the spin, then the axis scale, the four
// shape parameters and the two colours per copy. The fade mode (low 4
// bits of mShapeFlags) and the fade bound drive the shape's row colours.
struct alignas(16) ShapeParticle : ParticleHeader {
    vector4 mAngles[2];
    vector4 mDirection[2];
    vector4 mSpin;   // or the per-frame angle curve's seeds
    cFrameCounter mTrack;
    vector4 mAxisScale[2];
    vector4 mShape[2];
    uint32_t mColor[2][2];   // per copy: colour A, colour B
    float mFrame[2];
    uint16_t mUvOffset;      // the particle's UvScroll within the record (0 none)
    uint16_t mFadeBound;
    uint32_t mShapeFlags;
    uint32_t mBaseColor[2];
    uint16_t mColorSeed[2];
    float mPatternSeed;
    vector4 mAxisScaleSpeed;   // or the per-frame curve's seeds
    float mShapeSpeed[4];      // or the per-frame curves' seeds

    uint32_t fadeMode() const { return mShapeFlags & 0xF; }
};
// The rotation set-up writes the angles and spin through RotatingParticle.
static_assert(sizeof(vector4) * 5 == sizeof(RotatingParticle::mAngles) + sizeof(RotatingParticle::mMoveWords) + 16);
