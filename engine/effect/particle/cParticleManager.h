// cParticleManager: the abstract base of the particle generators and nodes
// that a uEffect builds per list entry, with the operations and members the
// effect drives them through. The concrete classes come with the particle
// core; the effect finds them through their type records by name.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cDraw;
class cPrim;
class uEffect;
class uEffectJoint;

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

// Axis lock: the row the code names (2 or 6 X, 3 or 7 Y, 4 or 8 Z) becomes
// that world axis itself and the other two are rebuilt across it, so what
// faces the camera turns toward it about that world axis only; other codes
// change nothing. Row 3 is kept.
void orthonormalizeAxes(matrix44& m, uint32_t code);


class rEffectList;
struct ParticleHeader;
struct ParticleEmitterRecord;

class cParticleManager : public KxObject {
    KX_DECLARE_CLASS(cParticleManager, KxObject)
public:
    // mFlags.
    enum : uint32_t {
        STATE_ACTIVE = 0x1,
        STATE_DRAW = 0x2,
        STATE_RUNNING = 0x4,
        STATE_VIBRATION = 0x10,
        STATE_VIBRATION_STOP = 0x20,
        STATE_SOUND = 0x40,
        STATE_COUNT_CURVE = 0x200,
        STATE_PLACEMENT = 0x400,
        STATE_ENV_PENDING = 0x10000,
        STATE_FINISH_EVENT = 0x20000000,
        STATE_HOLD_OFF = 0x40000000,
        STATE_FINISHING = 0x80000000,
    };
    // mType bits beside the packed kinds.
    enum : uint32_t { TYPE_HOLD = 0x10000000, TYPE_REFRESH = 0x20000000, TYPE_SQUARE = 0x40000000 };
    // The kinds the effect builds, in the order of their names below.
    enum Kind : uint32_t { KIND_NODE = 0, KIND_GENERATOR = 1, KIND_LOOP_GENERATOR = 2, KIND_UNIT_GENERATOR = 3 };
    static constexpr uint32_t kKinds = 4;
    static constexpr uint8_t kNoDraw = 51;

    cParticleManager() = default;
    ~cParticleManager() override;

    virtual bool bindEntry(uEffect* effect, uint32_t entry, uint32_t serial);
    virtual bool setParticleBuffer(void* memory) {
        mpBuffer = static_cast<uint8_t*>(memory);
        return true;
    }
    virtual void setupParameters();
    virtual void resetSequence();
    virtual void restart();
    virtual void finish(bool force);
    virtual void updateFromEffect(float fraction);
    virtual uint32_t getParticleCount() const { return 0; }
    virtual uint32_t getActiveParticleCount() const { return 0; }
    virtual bool allocateBuffers() { return true; }
    virtual void prepareFrame() = 0;
    virtual void translate(const vector3& offset) = 0;
    virtual bool step() = 0;
    virtual void refreshWithoutStep() = 0;
    virtual void updateAfterSteps() = 0;
    virtual void draw(cDraw* context, void* workArea) = 0;
    // Run on each generator of a build before setupParameters: the seed pick.
    virtual void prepareBuild();
    // The unit generator's side of a child's own particle record: its birth
    // at the child's start and one move per step the child takes.
    virtual void birthChild(ParticleHeader* record, ParticleEmitterRecord* emitter, float fraction) {
        (void)record, (void)emitter, (void)fraction;
    }
    virtual void moveChild(ParticleHeader* record, ParticleEmitterRecord* emitter) { (void)record, (void)emitter; }

    // Culling of the frame (0-4): 1 pauses through the running bit, 2 asks
    // for a forced finish, 3 also ends every particle.
    uint32_t updateCulling();
    bool isCulledInView(uint32_t viewport) const;
    bool isCulledForDraw(const cDraw* context) const;
    // Hands the fog packet to the GPU context's slot of the draw context's
    // thread; the depth sort key of the draw (0-32766).
    uint32_t prepareGpuDraw(const cDraw* context);
    // Installs the fog and light packets of a primitive draw on the
    // recorder (in its draw context's command memory); the depth sort key
    // of the draw, negative when it is not to be drawn.
    int32_t prepareDraw(cDraw* context, cPrim* recorder);
    // prepareDraw's packets alone (a block without command memory is left out).
    void placeDrawBlocks(cDraw* context, cPrim* recorder) const;
    // The block's fog words in the packet's order; false without a fog block.
    bool getFogPacket(uint32_t out[6]) const;
    // Where the draw sorts: the owner's or the joint's position, moved
    // along the camera's z axis when the block asks.
    vector3 getSortPosition(const cDraw* context) const;
    // The vibration and sound effect of the start of emission, and their end.
    void startSound();
    void stopSound();
    vector3 getJointPosition() const;
    // The end of a step: the frame's events cleared; false, with the
    // requests stopped, when a finishing generator has nothing live.
    bool endStepEvents(uint32_t live);

    // The record the effect creates for a kind; tests put their own in.
    static uint32_t getPrimitiveType(uint32_t drawMode);
    static const KxDTI* getTypeRecord(Kind kind);
    static void setTypeRecord(Kind kind, const KxDTI* record);

    // Block readers: little-endian, zero past the bytes the bind found.
    uint32_t common8(uint32_t at) const;
    uint32_t common16(uint32_t at) const;
    uint32_t common32(uint32_t at) const;
    float commonF(uint32_t at) const;
    uint32_t particle8(uint32_t at) const;
    uint32_t particle16(uint32_t at) const;
    uint32_t particle32(uint32_t at) const;
    float particleF(uint32_t at) const;
    uint32_t emitter8(uint32_t at) const;
    uint32_t emitter16(uint32_t at) const;
    uint32_t emitter32(uint32_t at) const;
    float emitterF(uint32_t at) const;
    uint32_t channel16(uint32_t at) const;
    uint32_t channel32(uint32_t at) const;
    // A curve at a block offset (0 = none), checked at bind; null when absent.
    const uint8_t* commonCurve(uint32_t offset) const;
    const uint8_t* particleCurve(uint32_t offset) const;
    const uint8_t* emitterCurve(uint32_t offset) const;

    float effectRandomFloatA();
    uint32_t effectRandomIntA();
    float effectRandomFloatB();
    uint32_t effectRandomIntB();

    // The frame a parameter curve is read at for a particle.
    uint32_t getCurveTime(const void* curve, const ParticleHeader* p) const;
    // The life-rate channel of the channel kind: birth and one update
    // (false: the particle ends).
    void initChannel(ParticleHeader* p, void* record);
    bool updateChannel(ParticleHeader* p, void* record);
    // The channel block's checks at bind: false when a field or curve its
    // kind reads lies past the data.
    bool channelBlockFits() const;
    // A missing channel or emitter block reads as zeros.
    void useZeroChannelBlock();
    void useZeroEmitterBlock();

    uint32_t getMoveType() const { return mType & 0xFF; }
    uint32_t getChannelKind() const { return (mType >> 12) & 0xF; }
    uint32_t getEmitterKind() const { return (mType >> 16) & 0xF; }
    uint32_t getEmitterShape() const { return (mType >> 20) & 0xF; }

    uEffect* mpOwner = nullptr;
    cParticleManager* mpNext = nullptr;
    uint32_t mFlags = 7;
    uint16_t mSerial = 0;
    uint16_t mEntryNo = 0;
    uEffectJoint* mpJoint = nullptr;
    uint16_t mJointSlot = 0;
    uint16_t mJointNo = 0;
    uint32_t mBufferSize = 0;
    uint8_t* mpBuffer = nullptr;
    const void* mpResourceSet = nullptr;   // rEffectList::cResourceSet
    void* mpGpuContext = nullptr;
    // The four blocks in place, each with the bytes the bind found behind it.
    const uint8_t* mpCommonBlock = nullptr;
    const uint8_t* mpParticleBlock = nullptr;
    const uint8_t* mpChannelBlock = nullptr;
    const uint8_t* mpEmitterBlock = nullptr;
    uint32_t mBlockBytes[4] = {};
    uint32_t mType = 26;
    uint8_t mPassMask = 0;
    uint8_t mPrimType = 16;
    uint8_t mDrawType = kNoDraw;
    uint8_t mEmitState = 0;
    uint32_t mRandomNo = 0;
    uint32_t mRandomNo2 = 0;
    uint16_t mRandomSeed = 0;
    vector3 mCullBoxMin = {};
    vector3 mCullBoxMax = {};
    float mCullRadius = 0.0f;
    float mCullDistanceSq = 0.0f;
    uint32_t mAge = 0;
    uint32_t mModeFlags = 0;
    uint32_t mParticleFlags = 0;
    uint32_t mExtraSize = 0;
    float mInterpRate = 1.0f;
    uint32_t mInterpWeight = 256;
    uint32_t mParticleOption = 0;
    int32_t mVibrationHandle = -1;
    uint16_t mSeNo = 0;
    uint16_t mSeFlags = 0;
    cParticleColorFilter mColorFilter;
};
