// uEffect2D: plays one rEffect2D in screen pixels around "mScreenPos", at
// the effect's own frame rate. Each enabled entry becomes a generator with
// its own particle pool and random stream; all generators and pools live in
// one block made at build. Links and block references inside that block
// are 32-bit offsets (from the block, or from the resource body), so the
// records keep their stored sizes on every machine.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/cFrameCounter.h"

#include <cstddef>
#include <cstdint>

class rEffect2D;
class cDraw;
namespace nDraw {
class Texture;
}
class cPrim;
class KxPropertyList;

class uEffect2D : public uCoord {
    KX_DECLARE_CLASS(uEffect2D, uCoord)
public:
    // Flags word.
    enum : uint16_t {
        FLAG_FIRST = 0x1,
        FLAG_SLEEP = 0x2,
        FLAG_SCHEDULER = 0x4,
        FLAG_EVENT = 0x8,
        FLAG_RESTART = 0x10,
        FLAG_END = 0x20,
        FLAG_TIMER_CONTROL = 0x100,
        FLAG_WORLD_POS = 0x200,
        FLAG_FAIL_BIND = 0x1000,
        FLAG_FAIL_ALLOC = 0x2000,
        FLAG_FAIL_NOTHING = 0x4000,
    };
    // Control word above its fields.
    enum : uint32_t { CTRL_BUILT = 0x10000000, CTRL_RENDER_TARGET = 0x20000000 };
    static constexpr uint32_t kGeneratorSize = 208;
    static constexpr uint32_t kMaxCapacity = 65535;
    static constexpr uint64_t kMaxBlock = 64ull << 20;

    // The generator record; "none" for a particle link is 0 (generators
    // fill the front of the block, so no particle lies at offset 0).
    struct Generator {
        uint32_t mFirstLive, mLastLive, mFirstFree, mLastFree;
        uint16_t mCapacity;
        int16_t mLiveCount;
        uint16_t mStride;
        uint16_t mState;   // 0-1 active, 4 rate curve, 5 shape curve, 15 emission finished
        uint8_t mMode;     // 0-1 parity, 2 serial counts steps, 3 hold, 4-7 hook bits
        uint8_t mEmitState;
        uint16_t mSeed;
        uint32_t mRandom;
        uint32_t mAge;
        uint32_t mEmitted;
        uint32_t mEmitSteps;
        uint16_t mCountdown;
        uint16_t mRepeats;
        float mBurstAcc;
        float mIntervalAcc;
        uint32_t mRateSeed;
        uint32_t mEntryRes;   // entry index of the resource's entry records
        uint32_t mBlock[4];   // body offsets of the emit, move, fade and direction blocks (0 none)
        uint8_t mCode[4];     // emit code, move type, fade code, direction code
        uint16_t mEntryIndex;
        uint16_t mTrailOffset, mFadeOffset, mDirOffset;
        uint16_t mStartWait;
        uint16_t mIndex;
        float mShapeRot[16];
        float mParentOrigin[4];
        float mScreenOrigin[2];
        uint32_t mPassState[3];
        uint32_t mPad[3];
    };
    static_assert(sizeof(Generator) == kGeneratorSize);
    static_assert(offsetof(Generator, mShapeRot) == 96);

    struct Particle {
        uint32_t mPrev, mNext;
        uint32_t mAge;      // bit 31 alive
        uint32_t mSerial;   // 0-29 serial, 30 current copy, 31 previous copy
        uint32_t mFlags;
        bool isAlive() const { return (mAge >> 31) != 0; }
        uint32_t cur() const { return (mSerial >> 30) & 1; }
        uint32_t prev() const { return cur() ^ 1; }
    };
    static_assert(sizeof(Particle) == 20);

    struct PassWords {
        uint32_t mBits, mState;
    };
    // Move type 0.
    struct Sprite {
        Particle h;
        float mAnimSeed;
        float mScale;
        float mScaleChange;   // or the scale curve's seed
        PassWords mPass[3];
        float mFrame[2];
        float mPos[2][2];
        int32_t mIntensity[2];
        float mIntensitySeed;
        cFrameCounter mTrack;
        float mWidth[2], mHeight[2];
        float mRot[2];
        uint32_t mColor[2];
        float mWidthBase, mHeightBase;
        float mWidthChange, mHeightChange;   // or the size curve's seeds
        uint32_t mColorDrawn;                // unfaded
        float mRotSpeed;                     // or the rotation curve's seed
        float mColorSeed;
        uint32_t mPad[2];
    };
    static_assert(sizeof(Sprite) == 176);
    static_assert(offsetof(Sprite, mTrack) == 92);

    struct ColourPair {
        uint32_t mHead, mTail;
    };
    // Move type 1 (ribbon).
    struct Ribbon {
        Particle h;
        float mAnimSeed;
        float mScale;
        float mScaleChange;   // or the scale curve's seed
        PassWords mPass[3];
        float mFrame[2];
        float mPos[2][2];
        int32_t mIntensity[2];
        float mIntensitySeed;
        cFrameCounter mTrack;
        float mHeadWidth[2], mTailWidth[2];
        ColourPair mColor[2];
        float mHeadBase, mHeadChange;   // or the head width curve's seed
        float mTailBase, mTailChange;   // or the tail width curve's seed
        uint32_t mHeadDrawn, mTailDrawn;   // unfaded
        float mHeadSeed, mTailSeed;
        uint32_t mPad;
    };
    static_assert(sizeof(Ribbon) == 176);
    static_assert(offsetof(Ribbon, mPos) == 64 && offsetof(Ribbon, mTrack) == 92);
    // Move type 2 (textured line).
    struct Line {
        Particle h;
        float mAnimSeed;
        float mScale;
        float mScaleChange;
        PassWords mPass[3];
        float mFrame[2];
        float mPos[2][2];
        int32_t mIntensity[2];
        float mIntensitySeed;
        cFrameCounter mTrack;
        ColourPair mColor[2];
        uint32_t mHeadDrawn, mTailDrawn;
        float mHeadSeed, mTailSeed;
        uint32_t mPad;
    };
    static_assert(sizeof(Line) == 144);
    static_assert(offsetof(Line, mPos) == 64 && offsetof(Line, mTrack) == 92);
    // Move type 3 (plain line).
    struct PlainLine {
        Particle h;
        float mScale;
        float mScaleChange;
        PassWords mPass[3];
        float mPos[2][2];
        int32_t mIntensity[2];
        float mIntensitySeed;
        ColourPair mColor[2];
        uint32_t mHeadDrawn, mTailDrawn;
        float mHeadSeed, mTailSeed;
        uint32_t mPad[4];
    };
    static_assert(sizeof(PlainLine) == 128);
    static_assert(offsetof(PlainLine, mPos) == 52);
    // Move type 4 (model).
    struct Model {
        Particle h;
        float mScale;
        float mScaleChange;   // or the scale curve's seed
        PassWords mPass[3];
        float mPos[2][2];
        int32_t mIntensity[2];
        float mIntensitySeed;
        float mAngle[2][4];       // Euler x, y, z, 0
        float mScaleVec[2][4];    // x, y, z, uniform scale
        uint32_t mColor[2];
        uint32_t mColorDrawn;     // unfaded
        float mAngleChange[3];    // or the angle curve's seeds
        float mScaleVecChange[3]; // or the scale-vector curve's seeds
        float mPrimId;
        float mPrimRate;          // or the primitive curve's seed
        uint32_t mPrimIndex;      // kNoPrimitive: draws nothing
        float mModelValue;
        uint32_t mScrollOffset;   // of the texture-scroll area in the record (0 none)
        float mColorSeed;
        uint32_t mPad[5];
    };
    static_assert(sizeof(Model) == 224);
    static_assert(offsetof(Model, mPos) == 52 && offsetof(Model, mAngle) == 80);
    struct ScrollArea {
        float mUV[2][2];   // copies of (u, v)
        float mSpeed[2];   // or the u and v curves' seeds
        uint32_t mPad[2];
    };
    static_assert(sizeof(ScrollArea) == 32);
    static constexpr uint32_t kNoPrimitive = 0xFFFFFFFFu;

    // The views of a trail particle that types 1-3 share.
    struct TrailView {
        float* mScale;
        float* mScaleChange;
        PassWords* mPass;
        float* mPos;          // [2][2]
        int32_t* mIntensity;  // [2]
        float* mIntensitySeed;
        ColourPair* mColor;   // [2]
        uint32_t* mHeadDrawn;
        uint32_t* mTailDrawn;
        float* mHeadSeed;
        float* mTailSeed;
        cFrameCounter* mTrack;   // null for type 3
        float* mAnimSeed;
        float* mFrame;
    };
    // One 64-byte trail point of the draw's scratch.
    struct TrailPoint {
        float mX, mY, mZ;
        uint32_t mColor;
        float mWidth;
        uint16_t mIntensity;
        uint8_t mPad0[2];
        float mU, mV;
        float mDir[2];
        uint32_t mPad[6];
    };
    static_assert(sizeof(TrailPoint) == 64);

    struct FadeArea {
        int16_t mIn, mHold, mOut, mCountdown;
        uint16_t mLimit;
        uint8_t mStateNo;   // 0 wait, 1 in, 2 hold, 3 out, 4 done
        uint8_t mHoldBit;
        float mValue;
    };
    struct FadeCurveArea {
        float mValue;
        float mSeed;
        uint32_t mPad[2];
    };
    struct DirFollow {   // code 0
        float mOffset[2];
        uint32_t mPad[2];
    };
    struct DirMove {   // code 1
        float mSpeed, mAccel, mGravity[2];
        float mVel[2], mAccelVec[2], mForce[2];
        float mAngleSeed, mSpeedSeed, mForceSeed[2];
        uint32_t mPad[2];
    };
    struct DirSimple {   // code 2
        float mSpeed, mFactor, mGravity[2];
        float mVel[2], mGravityAcc[2];
        uint32_t mPad[4];
    };
    static_assert(sizeof(FadeArea) == 16 && sizeof(FadeCurveArea) == 16 && sizeof(DirFollow) == 16);
    static_assert(sizeof(DirMove) == 64 && sizeof(DirSimple) == 48);

    static uint32_t baseSize(uint32_t moveType);
    // Bytes of the trail area of a move block of that type.
    static uint32_t trailAreaSize(uint32_t moveType, const uint8_t* move);
    static uint32_t dirAreaSize(uint32_t code) { return code == 0 ? 16 : code == 1 ? 64 : code == 2 ? 48 : 0; }

    uEffect2D();
    ~uEffect2D() override;
    static void* allocate(size_t size, size_t alignment);

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void moveAfter() override;
    void draw(cDraw* context) override;
    bool getBoundingSphere(sphere* out) override;
    const char* getClassName() override;
    void notify(uintptr_t a, uintptr_t b) override;

    virtual void followParent();
    virtual void setParent(uCoord* parent);
    virtual bool isSleepMode() const { return (mFlags & FLAG_SLEEP) != 0; }
    virtual void setSleepMode(bool on) { setFlag(FLAG_SLEEP, on); }
    virtual bool isRestartFlag() const { return (mFlags & FLAG_RESTART) != 0; }
    virtual void setRestartFlag(bool on) { setFlag(FLAG_RESTART, on); }
    virtual bool followsParent() { return true; }
    // Called at birth and every step for each particle of a generator
    // whose hook bits are set; nothing here.
    virtual void particleHook(Generator*, uint32_t*, uint32_t, int32_t*, float*) {}
    virtual bool isRenderTargetPass(cDraw* context);

    void setResource(rEffect2D* r);
    rEffect2D* getResource() const { return mpEffect2D; }
    void finish();
    void restart();
    void clear();
    void keepHoldOff();
    // Refused (false) unless finite.
    bool setDeltaTimeCoef(float v);
    bool setBaseFps(float v);
    void setLifeFrame(uint16_t v) { mLifeFrame = v, mLifeLeft = v; }
    void setTimer(uint32_t v) {
        if (mFlags & FLAG_TIMER_CONTROL) mTimer = v;
    }
    uint32_t getKillNo() const { return mControl & 0xFFFF; }
    void setKillNo(uint32_t v) { mControl = (mControl & ~0xFFFFu) | (v & 0xFFFF); }
    uint32_t getEndType() const { return (mControl >> 20) & 0xF; }
    void setEndType(uint32_t v) { mControl = (mControl & ~(0xFu << 20)) | (v & 0xF) << 20; }
    uint32_t getSizeAdjustType() const { return (mControl >> 24) & 0xF; }
    void setSizeAdjustType(uint32_t v) { mControl = (mControl & ~(0xFu << 24)) | (v & 0xF) << 24; }
    uint32_t getPassCount() const { return (mControl >> 16) & 0xF; }
    bool isBuilt() const { return (mControl & CTRL_BUILT) != 0; }
    bool isRenderTargetMode() const { return (mControl & CTRL_RENDER_TARGET) != 0; }
    void setFlag(uint16_t bit, bool on) { mFlags = uint16_t(on ? (mFlags | bit) : (mFlags & ~bit)); }

    // Generators and their particles.
    Generator* getGenerator(uint32_t i) const;
    Particle* particleAt(uint32_t offset) const {
        return offset ? reinterpret_cast<Particle*>(mpGeneratorBuff + offset) : nullptr;
    }
    uint32_t offsetOf(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - mpGeneratorBuff); }
    const uint8_t* block(const Generator* g, uint32_t which) const;
    template <class T>
    T* area(Particle* p, uint32_t offset) const {
        return offset ? reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + offset) : nullptr;
    }
    bool isEntryEnabled(uint32_t i) const;
    // Capacity and stride of entry i; false without a move block of type 0-4.
    bool measureEntry(uint32_t i, uint32_t* capacity, uint32_t* stride) const;
    bool build();
    void releaseGenerators();
    Particle* allocParticle(Generator* g);
    Particle* freeParticle(Generator* g, Particle* p);
    uint32_t emitCount(Generator* g);
    bool stepGenerator(Generator* g);
    uint32_t nextRandom() { return randomWord(); }
    uint32_t randomWord();
    float randomFloat();
    uint32_t getCurveTime(const void* curve, const Generator* g, const Particle* p) const;
    uint32_t getEmitCurveTime(const void* curve, const Generator* g) const;

    // Births and steps (move types 0; the shared sequence for the others).
    void birth(Generator* g, Particle* p);
    uint32_t shapePosition(Generator* g, Particle* p, float* offset, float* dir);
    void moveParticles(Generator* g);
    uint32_t stepPosition(Generator* g, Particle* p, float* dir);
    uint32_t stepFade(Generator* g, Particle* p, float* value, uint32_t flags);
    float* positionOf(Generator* g, Particle* p, uint32_t copy);

    // Drawing helpers.
    uint32_t getDistanceAlpha(cDraw* context) const;
    // (sx, sy, s, s) of the viewport against the reference screen.
    void getScreenScale(cDraw* context, float* out) const;
    // Extra places (x, y) a box is drawn again at when it wraps; their count.
    static uint32_t getWrapOffsets(uint32_t flags, float w, float h, const float* box, float* out);

    // Own random counter and the one draws advance.
    uint32_t mRandom = 0;
    uint32_t* mpRandom = &mRandom;
    uint16_t mFlags = FLAG_FIRST;
    uint8_t mDrawLayer = 16;
    uint16_t mSteps = 1;   // 16 bits: a frame of 256 steps must not count as none
    float mBaseFps = 60.0f;
    float mDeltaTimeCoef = 1.0f;
    float mTimeInterpolationRate = 1.0f;
    uint32_t mTimer = 0;
    uint16_t mLifeLeft = 0;
    uint16_t mLoopFrame = 1;
    uint16_t mLifeFrame = 0;
    uint16_t mWaitFrame = 0;
    uint16_t mGeneratorNum = 0;
    uint16_t mGeneratorMoveNum = 0;
    uint32_t mGeneratorBuffSize = 0;
    uint8_t* mpGeneratorBuff = nullptr;
    rEffect2D* mpEffect2D = nullptr;
    uint32_t mGroup = 0xFFFFFFFF;
    uint32_t mMaterial = 0xFFFFFFFF;
    float mScreenPos[2] = {0.0f, 0.0f};
    uint32_t mControl = 1u << 16;
    float mEffectScale = 1.0f;
    uint32_t mTrailScratchSize = 0;
    uint32_t mDrawPriority = 0;
    float mAlphaRate = 1.0f;
    uint32_t mRTBaseMapColor = 0;
    uint32_t mRTNormalMapColor = 0x00FFFFFF;
    uint32_t mRTMaskMapAlpha = 0;
    uint32_t mFrameFraction = 256;
    // Render-target mode: one depth scratch per map (shared by every unit
    // of that size) and the layer the normal map is drawn into first.
    nDraw::Texture* mpDepthScratch[3] = {};
    nDraw::Texture* mpLayerTarget = nullptr;

    // The render-target draw: the three maps with their clears, backgrounds,
    // compose and mip chains.
    void drawRenderTargets(cDraw* context);
    void releaseTargets();
    // The live generators' particles of one pass into the recorder.
    void drawGenerators(cDraw* context, cPrim* r, uint32_t alpha, uint32_t pass, uint8_t* scratch);
    uint8_t* trailScratch(cDraw* context) const;

private:
    void end();
    // A parent that is neither new nor active is dropped and the effect ends; true then.
    bool endForDeadParent();
    void restartClock();
    void setupTargets();
    void makeTargets();
    bool bindGenerator(Generator* g, uint32_t j, uint32_t k);
    void resetGenerator(Generator* g, bool full);
    uint32_t nextBurst(Generator* g, bool interval);
    void countRepeat(Generator* g);
    void finishEmission(Generator* g);
    void refreshOrigins(Generator* g);
    // Sprite births and step.
    void birthSprite(Generator* g, Sprite* p, float fade);
    float birthFade(Generator* g, Particle* p);
    void birthDirection(Generator* g, Particle* p, float* offset, float* dir, uint32_t shapeFlag);
    bool updateParticle(Generator* g, Particle* p);
    bool updateSprite(Generator* g, Sprite* p, uint32_t fadeFlags, float fade);
    void drawSprites(cDraw* context, cPrim* r, Generator* g, uint32_t alpha, uint32_t pass);

public:
    // Attribute helpers of the births.
    uint16_t randomTextureFlags(const uint8_t* move);
    uint16_t startAnimationTrack(Generator* g, Particle* p, cFrameCounter* track, float* seed, float* frames,
                                 uint16_t tex);
    void writePassWords(Generator* g, PassWords* out, uint16_t tex);
    void birthIntensity(Generator* g, Particle* p, int32_t* out, float* seed);
    uint32_t pickColor(Generator* g, Particle* p, uint32_t curveField, uint32_t colourA, float* seed,
                       uint32_t animatedFlag);
    // Step helpers shared by the move types: false when the particle dies.
    bool stepAnimation(Generator* g, Particle* p, cFrameCounter* track, float seed, float* frames);
    void stepIntensity(Generator* g, Particle* p, int32_t* intensity, float seed);
    bool stepScale(Generator* g, Particle* p, float* scale, float* change, bool clampCurve);
    uint32_t stepColour(Generator* g, Particle* p, uint32_t curveField, uint32_t flag, uint32_t* drawn, float seed,
                        uint32_t fadeFlags, float v);
    // The trail move types (1-3).
    TrailView trailView(Generator* g, Particle* p) const;
    // Trail kind (low 4 bits and extra points) and point count of the move block.
    static void trailShape(uint32_t moveType, const uint8_t* move, uint32_t* kind, uint32_t* n);
    static uint32_t trailBlockAt(uint32_t moveType) { return moveType == 1 ? 432 : moveType == 2 ? 384 : 96; }
    static uint32_t tailModeAt(uint32_t moveType) { return moveType == 1 ? 372 : moveType == 2 ? 370 : 82; }
    float* trailPoints(Generator* g, Particle* p, uint32_t copy) const;
    void birthTrail(Generator* g, Particle* p, float fade, const float* dir, uint32_t shapeFlag);
    bool updateTrail(Generator* g, Particle* p, uint32_t fadeFlags, float fade, const float* dir);
    void birthHistoryTrail(Generator* g, Particle* p, uint32_t n);
    void stepHistoryTrail(Generator* g, Particle* p, uint32_t n);
    void buildShapeTrailPoints(Generator* g, Particle* p, uint32_t n, const uint8_t* trail, const float* dir,
                               uint32_t flags, float* out);
    void buildLineTrailPoints(Generator* g, Particle* p, uint32_t n, const float* dir, uint32_t flags, float* out);
    void stepShapeTrail(Generator* g, Particle* p, uint32_t n, const uint8_t* trail, const float* dir, uint32_t flags);
    bool stepLineTrail(Generator* g, Particle* p, uint32_t n, const uint8_t* trail, const float* dir, uint32_t flags);
    // The 2D part of the orientation: rows (m[0], m[1]) and (m[2], m[3]).
    static void getOrientationMatrix(float angle, const float* dir, uint32_t flags, float* m);

    // Model particles (type 4).
    void birthModel(Generator* g, Model* p, float fade);
    void birthTextureScroll(Generator* g, Model* p, const uint8_t* scroll);
    bool updateModel(Generator* g, Model* p, uint32_t fadeFlags, float fade);
    bool stepPrimitiveAnimation(Generator* g, Model* p);
    void stepTextureScroll(Generator* g, Model* p, const uint8_t* scroll);
    // The model's primitive whose id is `id`; kNoPrimitive without a model or a match.
    uint32_t primitiveOf(const Generator* g, uint32_t id) const;
    uint32_t primitiveCount(const Generator* g) const;
    // Scale rows then the Euler rotation in `order`; translation (0, 0, 0, 1).
    static void getModelMatrix(const float* scale, const float* angles, uint32_t order, float* out);
    void drawModels(cDraw* context, cPrim* r, Generator* g, uint32_t alpha, uint32_t pass);

    // What every draw routine takes first: origin, scales, priority, frame
    // fraction (float and 8-bit), wrap flags and size, the vertex depth.
    struct DrawSetup {
        float origin[4];
        float scale[4];
        int32_t priority;
        float f;
        int32_t s;
        uint32_t wrap;
        int32_t ww, wh;
        float depthZ;
    };
    bool drawPrologue(cDraw* context, Generator* g, bool clampPriority, DrawSetup* d) const;

    // Trail drawing helpers.
    static uint32_t findDistinctRun(float* points, uint32_t n);
    // Prepared points of a trail particle into `out` (float2 each); their count (0: nothing to draw).
    uint32_t prepareTrailPoints(Generator* g, Particle* p, const float* scale, float f, bool trim, uint32_t extra,
                                float* out, float* work) const;
    static uint32_t subdivideTrailPoints(const float* in, uint32_t n, uint32_t extra, float* out);
    static void getTrailBounds(const float* pos, const float* pts, uint32_t n, float margin, float* box);
    void drawTrails(cDraw* context, cPrim* r, Generator* g, uint32_t alpha, uint32_t pass, uint8_t* scratch);
};
