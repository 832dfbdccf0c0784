// uSimpleEffect: the light effect unit. It plays one entry of an effect
// list (move type 0, 2 or 20) as one particle per vertex of a vertex set,
// placed at the vertex relative to mPos. Particles never move or die; each
// keeps what it drew at initialisation and plays its texture pattern.
#pragma once
#include "engine/core/cFrameCounter.h"
#include "engine/effect/unit/uBaseEffect.h"

#include <cstdint>

class rVertices;
class cPrim;

class uSimpleEffect : public uBaseEffect {
    KX_DECLARE_CLASS(uSimpleEffect, uBaseEffect)
public:
    enum : uint32_t { STATE_REINIT = 0x10000000, STATE_OFS_INVALID = 0x20000000 };
    static constexpr uint32_t kNoMoveType = 26, kDefaultPrimitive = 16;

    struct Particle {
        vector3 mPos;
        Particle* mpPrev;
        Particle* mpNext;
        uint32_t mNo;
        uint16_t mVertexValue;
        uint8_t mVertexByte;
        uint8_t mFlags;
        cFrameCounter mTrack;
        uint32_t mKey[2];
        float mDrawnFrame;
        uint32_t mColor;
        float mValue[5];   // first, second, third value, size x, size y
    };

    uSimpleEffect();
    ~uSimpleEffect() override;

    static void* allocate(size_t size, size_t alignment);

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;
    void notify(uintptr_t a, uintptr_t b) override;
    void setEffectList(rEffectList* list) override;
    // The four commands change nothing on a simple effect.
    void finish() override {}
    void restart() override {}
    void clear() override {}
    void keepHoldOff() override {}
    virtual void updateParticle(Particle* p);

    void setListNo(uint32_t n);
    uint32_t getListNo() const { return mListNo; }
    void setVertices(rVertices* set);
    rVertices* getVertices() const { return mpVertices; }
    bool isOfsInvalidMode() const { return (mEntryState & STATE_OFS_INVALID) != 0; }
    void setOfsInvalidMode(bool on) {
        mEntryState = on ? (mEntryState | STATE_OFS_INVALID) : (mEntryState & ~uint32_t(STATE_OFS_INVALID));
    }
    uint32_t getMoveType() const { return mEntryState & 0xFF; }
    uint32_t getPrimitiveType() const { return (mEntryState >> 8) & 0xFF; }
    uint32_t getDrawRoutine() const { return (mEntryState >> 16) & 0xFF; }
    Particle* getParticles() const { return mpParticles; }
    bool isParticleVisible(cDraw* context, const Particle* p, const vector3& world) const;

    Particle* mpParticles = nullptr;
    uint32_t mParticleNum = 0;
    uint32_t mParticleCreateNum = 0;
    rVertices* mpVertices = nullptr;
    const void* mpResourceSet = nullptr;   // rEffectList::cResourceSet of the entry
    const uint8_t* mpCommon = nullptr;
    const uint8_t* mpParticle = nullptr;
    const uint8_t* mpJoint = nullptr;
    uint16_t mListNo = 0;
    uint32_t mEntryState = kNoMoveType | kDefaultPrimitive << 8;
    float mTimeStep = 1.0f;
    uint32_t mStateWord = 0;
    uint32_t mParticleBuffSize = 0;
    uint32_t mExtraShaderValue = 0;
    uint32_t mRandom = 0;

private:
    bool bindEntry();
    void setupEntry();
    Particle* newParticle();
    void initParticle(Particle* p);
    void updateParticles();
    void reinitParticles();
    void releaseParticles();
    void unbind();
    float drawRange(uint32_t at);
    uint32_t drawInt(uint32_t baseAt, uint32_t rangeAt, bool bytes);
    void drawSprites(cDraw* context, cPrim* recorder, bool pivot, bool fade);
    void drawQuads(cDraw* context, cPrim* recorder, bool facing, bool fade);
    // Alpha after the camera-distance fade of the particle sub-block.
    int32_t fadedAlpha(const float* invView, const vector3& world, int32_t alpha) const;
    // The colour drawn (faded when asked); false when nothing shows.
    bool drawnColour(const float* invView, const vector3& world, bool fade, uint32_t& colour) const;
    // mPos plus the joint block's offset unless "OfsInvalidMode".
    vector3 drawOrigin() const;
};

// The particle sub-block (particle block + its u16 at 62), or null.
const uint8_t* getParamSubBlock62(const uint8_t* particleBlock);
