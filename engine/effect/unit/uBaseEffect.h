// uBaseEffect: what every 3D effect unit shares over uCoord: the bound
// effect list, its own time base in whole steps, placement on a parent or
// joint, a direction, culling against the viewports and the end rules.
// Also the particle helpers the generators and the simple effect use.
#pragma once
#include "engine/app/cUnit.h"

#include <cstddef>
#include <cstdint>

class rEffectList;
class KxPropertyList;
class cDraw;

// Axis codes 0 +X, 1 -X, 2 +Y, 3 -Y, 4 and 6 +Z, 5 -Z; others zero.
void getEffectAxisVector(vector3& out, uint32_t code);
// The axis vector turned by the Euler rotation of angles in order 0-5.
void rotateAxisVector(vector3& out, const vector3& angles, uint32_t order, uint32_t code);
struct ParticleHeader;
// out = b + (a - b) x t of the particle's two position copies: state bit 24
// names copy a, bit 25 copy b.
void lerpParticlePosition(const ParticleHeader* particle, vector4& out, float t);
bool isParticleExtraMoveType(uint32_t moveType);
// The frame of rotation q with translation t (row-vector form).
matrix44 effectFrame(const quaternion& q, const vector3& t);

class uBaseEffect : public uCoord {
    KX_DECLARE_CLASS(uBaseEffect, uCoord)
public:
    // Mode word bits.
    enum : uint32_t {
        MODE_RESET = 0x1,
        MODE_SLEEP = 0x2,
        MODE_SCHEDULER = 0x4,
        MODE_EVENT = 0x8,
        MODE_RESTART = 0x10,
        MODE_END_REQUEST = 0x20,
        MODE_TIMER_CONTROL = 0x40,
        MODE_TEXTURE_OMIT = 0x80,
        MODE_VB_INVALID = 0x100,
        MODE_CHAIN_RESET = 0x10000,
        MODE_UG_INVALID = 0x20000,
        MODE_CONST_UPDATE = 0x40000,
        MODE_EFFECT_UNIT = 0x80000,
        MODE_START = 0x100000,
        MODE_FOLLOWED_ALIVE = 0x200000,
        MODE_SE_STOP = 0x400000,
        MODE_PARENT_SYMMETRY = 0x800000,
        MODE_FAIL_NOTHING = 0x1000000,
        MODE_FAIL_MEMORY = 0x2000000,
        MODE_FAIL_BIND = 0x4000000,
        MODE_FAIL_GPU = 0x8000000,
        MODE_FAIL_WORK = 0x10000000,
        MODE_FAIL_MASK = 0x1F000000,
    };
    // Control word B bits above the level fields.
    enum : uint32_t {
        CTRL_BUILT = 0x1000000,
        CTRL_PARENT_LOST = 0x2000000,
        CTRL_PARENT_MODEL = 0x4000000,
        CTRL_CULLING = 0x8000000,
    };
    enum : uint32_t { CULL_VISIBLE = 4 };
    static constexpr uint32_t kNoCullGroup = 8;
    static constexpr uint16_t kMaxLoopFrame = 600;

    uBaseEffect();
    ~uBaseEffect() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getClassName() override;
    void notify(uintptr_t a, uintptr_t b) override;
    void updateWorldMatrix() override;

    virtual void setParent(uCoord* parent);
    virtual bool isSleepMode() const { return (mMode & MODE_SLEEP) != 0; }
    virtual void setSleepMode(bool on) { setModeBit(MODE_SLEEP, on); }
    virtual bool isRestartFlag() const { return (mMode & MODE_RESTART) != 0; }
    virtual void setRestartFlag(bool on) { setModeBit(MODE_RESTART, on); }
    // Binds the list (null unbinds); the effect holds one reference of its own.
    virtual void setEffectList(rEffectList* list);
    virtual void finish() {}
    virtual void restart() { resetState(); }
    virtual void clear();
    virtual void keepHoldOff() {}
    virtual void resetState();
    virtual void updateDeltaTimeRate();
    virtual bool followsParent() { return true; }

    rEffectList* getEffectList() const { return mpEffectList; }
    bool isSleeping() const { return (mMode & MODE_SLEEP) != 0; }
    void setModeBit(uint32_t bit, bool on) { mMode = on ? (mMode | bit) : (mMode & ~bit); }
    bool hasMode(uint32_t bit) const { return (mMode & bit) != 0; }
    bool hasControl(uint32_t bit) const { return (mControlB & bit) != 0; }
    void setControl(uint32_t bit, bool on) { mControlB = on ? (mControlB | bit) : (mControlB & ~bit); }

    bool end();
    bool onEndRequest();
    void stepTime();
    void setDir(const vector3& dir);
    void setAxisType(uint32_t n);
    void setParticleVolume(uint32_t n);
    // A property write of "mDeltaTimeCoef": a non-finite factor is refused.
    bool setDeltaTimeCoef(float coef);
    bool setLoopFrame(uint32_t n);
    bool setTimer(uint32_t t);

    void placeAt(const quaternion& q, const vector3& pos, uint32_t order);
    void placeOnParent(const quaternion& q, uCoord* parent, int32_t joint, const vector3& pos, uint32_t order);
    void placeByMatrix(const matrix44& m, const vector3& ofs, uint32_t order);
    void placeWithDirection(const vector3& dir, const vector3& pos, uint32_t order, uint32_t axisType);
    void placeOnParentWithDirection(const vector3& dir, uCoord* parent, int32_t joint, const vector3& pos,
                                    uint32_t order, uint32_t axisType);

    uint32_t updateCulling();
    bool isCulledInDraw(cDraw* draw) const;

    // Particle helpers.
    uint32_t computeDrawState(const uint8_t* block) const;
    static void applyFlipBits(uint32_t out[2], const uint32_t in[2], uint32_t flags);
    static uint32_t randomizeFlips(uint32_t flags, uint32_t& counter);
    static uint32_t pickColor(const uint32_t colours[2], uint32_t mode, uint32_t& counter);
    // frame: x, y, w, h in texels (w and h read), or null.
    static void buildQuadCorners(vector3 out[4], uint32_t anchor, uint32_t plane, const int32_t pixel[2],
                                 const float scales[4], const matrix44& m, float a, float b, const int16_t* frame,
                                 uint32_t flags);

    // Control word A.
    uint32_t getKillNo() const { return mControlA & 0xFFFF; }
    void setKillNo(uint32_t v) { mControlA = (mControlA & ~0xFFFFu) | (v & 0xFFFF); }
    uint32_t getExclusionTrait() const { return (mControlA >> 16) & 0xFF; }
    void setExclusionTrait(uint32_t v) { setField(mControlA, 16, 0xFF, v); }
    uint32_t getAxisType() const { return (mControlA >> 24) & 0xF; }
    uint32_t getRelationType() const { return (mControlA >> 28) & 0xF; }
    void setRelationType(uint32_t v) { setField(mControlA, 28, 0xF, v); }
    // Control word B.
    uint32_t getEndType() const { return mControlB & 0xF; }
    void setEndType(uint32_t v) { setField(mControlB, 0, 0xF, v); }
    uint32_t getCullingGroup() const { return (mControlB >> 4) & 0xF; }
    void setCullingGroup(uint32_t v) { setField(mControlB, 4, 0xF, v); }
    // The cull distance table has eight groups; 9-15 count as 8 (none).
    uint32_t getCullingIndex() const { return getCullingGroup() < kNoCullGroup ? getCullingGroup() : kNoCullGroup; }
    uint32_t getParticleVolume() const { return (mControlB >> 8) & 0xF; }
    uint32_t getFilterVolume() const { return (mControlB >> 12) & 0xF; }
    void setFilterVolume(uint32_t v) { setField(mControlB, 12, 0xF, v); }
    uint32_t getLifeFrameVolume() const { return (mControlB >> 16) & 0xF; }
    void setLifeFrameVolume(uint32_t v) { setField(mControlB, 16, 0xF, v); }
    uint32_t getBoundaryType() const { return (mControlB >> 20) & 0xF; }
    void setBoundaryType(uint32_t v) { setField(mControlB, 20, 0xF, v); }
    uint32_t getCullingState() const { return (mControlB >> 28) & 0xF; }

    uint32_t mMode = MODE_RESET;
    rEffectList* mpEffectList = nullptr;
    float mBaseFps = 60.0f;
    float mDeltaTimeRate = 1.0f;
    float mDeltaTimeCoef = 1.0f;
    float mTimeInterpolationRate = 1.0f;
    int32_t mSubFrame = 256;
    uint32_t mTimer = 0;
    uint16_t mStepCount = 0;
    uint16_t mLoopFrame = 1;
    uint32_t mControlA = 6u << 24;
    uint32_t mControlB = (8u << 4) | (2u << 12) | (2u << 16) | (4u << 28);
    cUnit* mpOwnerUnit = nullptr;
    matrix44 mEffectMatrix;
    vector3 mOfs = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mDir = {0.0f, 0.0f, 0.0f, 0.0f};

protected:
    static void setField(uint32_t& word, uint32_t shift, uint32_t mask, uint32_t v) {
        word = (word & ~(mask << shift)) | ((v & mask) << shift);
    }
    // The parent frame for joint n: world matrix for n < 0.
    const matrix44& parentFrame(int32_t joint);
    bool isParentAlive() const;
    void applyWorldFromEffectMatrix();
    // The effect matrix on a parent that is alive, by the relation type.
    void frameOnLiveParent();
    void applyCulling();
    bool isViewCulled(const float* cameraPos, const cDraw* draw, uint32_t viewport) const;
};
