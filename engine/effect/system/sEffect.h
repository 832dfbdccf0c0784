// The effect system: the settings every effect unit and particle generator
// reads (kill range, "EffectVolume", LOD and cull tables, force and wind),
// per-thread scratch blocks, random numbers, the global effect frame, the
// screen filters particle nodes ask for, and the factories of the three
// effect unit kinds.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"
#include "engine/environment/cWind.h"
#include "engine/filter/uColorCorrectFilter.h"
#include "engine/filter/uGodRaysFilter.h"

#include <cstdint>

class cResource;
class cUnit;
class uEffect;
class uMultiFilter;

class sEffect : public cSystem {
    KX_DECLARE_CLASS(sEffect, cSystem)
public:
    enum : uint32_t { EFC_VOLUME_LOW = 0, EFC_VOLUME_MEDIUM = 1, EFC_VOLUME_HIGH = 2 };
    enum : uint32_t { FILTER_BLUR = 0, FILTER_COLOR_CORRECT = 1, FILTER_GOD_RAYS = 2 };
    static constexpr uint32_t kWorkBlocks = 16;
    static constexpr uint32_t kDefaultWorkSize = 0x8000;
    static constexpr uint32_t kLodGroups = 6;
    static constexpr uint32_t kNoLodGroup = 6;
    static constexpr uint32_t kCullGroups = 8;
    static constexpr uint32_t kNoCullGroup = 8;
    static constexpr uint32_t kViewports = 8;
    static constexpr uint32_t kDefaultEventSeed = 0x19700709;

    // The filter units of one kind, one per viewport.
    struct FilterGroup {
        uMultiFilter* mpUnit[kViewports];
        uint8_t mKind;
        uint8_t mPass;
        uint8_t mNum;
        uint8_t mDrawMax;
        uint32_t mDrawPriority;

        void reset(uint8_t kind);
        // Keeps the units that had a request since the last sweep; kills the rest.
        void sweep();
        // A request of the group's kind (the first word its view mask).
        void request(const void* record, cResource* resource);
        bool attach(uMultiFilter* unit, uint32_t viewport);
    };

    struct LodRange {
        float mNear, mFar;
    };
    struct CullDist {
        float mDist, mDistSq;
    };

    sEffect();
    ~sEffect() override;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;
    virtual void beginFrame();

    // Move lines of the units effects create.
    virtual uint32_t getEffectMoveLine() const { return 8; }
    virtual uint32_t getMoveLine16() const { return 16; }
    virtual uint32_t getMoveLine7() const { return 7; }
    virtual uint32_t getMoveLine15() const { return 15; }
    virtual uint32_t getSynchroModelLine() const { return 30; }
    virtual uint32_t getSynchroModelEventLine() const { return 31; }
    virtual uint32_t getFilterMoveLine() const { return 29; }
    virtual uint32_t getSynchroLine() const { return 30; }
    virtual uint32_t getSynchroEventLine() const { return 31; }
    virtual uint32_t getSynchroLightLine() const { return 30; }
    virtual uint32_t getSynchroLightEventLine() const { return 31; }
    virtual uint32_t getSynchroAdhesionLine() const { return 30; }
    virtual uint32_t getSynchroAdhesionEventLine() const { return 31; }
    virtual uint32_t getSynchroGrassWindLine() const { return 30; }
    virtual uint32_t getSynchroGrassWindEventLine() const { return 31; }
    virtual uint32_t getCollisionTypeMask() const { return mCollisionParam.mTypeMask; }
    virtual uint32_t getCollisionFilterMask() const { return mCollisionParam.mAttributeMask; }
    // New, unbound effect units; null when no storage comes back.
    virtual uEffect* createEffect();
    virtual cUnit* createEffect2D();
    virtual cUnit* createSimpleEffect();

    // Random numbers: EventMode draws from the event generator under the
    // lock; the others from the program's generator on the update thread,
    // and from the calling thread's own generator anywhere else.
    uint32_t getRandom(bool eventMode);
    void setEventRandomSeed(uint32_t seed);
    uint32_t getEventRandomSeed() const { return mEventRandomSeed; }

    // Scratch: block 0-15 of the work area (the draw context's or job
    // thread's index); null for any other block, a size of 0 or one above
    // the block size.
    void* getWorkArea(uint32_t block, uint32_t size) const;
    void* getWorkBlock(uint32_t block) const;
    // 16 blocks of size rounded up to 16 bytes; a size rounding to 0 (or
    // beyond 32 bits) changes nothing.
    bool allocWorkArea(uint32_t size);
    uint32_t getWorkBlockSize() const { return mTempBuffSize; }

    float getBaseFps() const;
    // Refused (false) unless finite and above 0.
    bool setEffectFps(float fps);
    uint32_t getLodLevel(uint32_t group, float distance) const;
    uint32_t nextSerialNumber();
    void setKillNoMin(uint32_t n);
    void setKillNoMax(uint32_t n);
    bool isKilled(uint32_t killNo) const { return killNo && killNo >= mKillNoMin && killNo <= mKillNoMax; }
    void setForceVec(const vector3& v);
    void setForceDir(const vector3& d);
    void setForcePower(float p);
    void setLodRange(uint32_t group, float base, float range);
    rangef getLodRange(uint32_t group) const;
    void setCullDist(uint32_t group, float dist);
    uint32_t getEffectVolume() const { return mEffectVolume; }
    // A requested particle volume (0-3) under the setting's ceiling.
    uint32_t capVolume(uint32_t requested) const;
    uint32_t getGlobalFrame() const { return mGlobalFrame; }
    const FilterGroup& getFilterGroup(uint32_t kind) const { return mFilter[kind < 3 ? kind : 0]; }
    FilterGroup& getFilterGroup(uint32_t kind) { return mFilter[kind < 3 ? kind : 0]; }

    // Each view of the request's mask gets a copy in its filter of the kind;
    // a full filter drops it. The blur's texture is held by the slot.
    void requestBlurFilter(const BlurFilterRequest& request, cResource* texture);
    void requestColorCorrectFilter(const ColorCorrectFilterRequest& request);
    void requestGodRaysFilter(const GodRaysFilterRequest& request);

    uint32_t mEventRandomSeed = kDefaultEventSeed;
    KxRandom mEventRandom{kDefaultEventSeed};
    float mEffectFps = 60.0f;
    bool mEffectFpsEnable = false;
    size mDefaultScreenSize = {1280, 720};
    uint32_t mDefaultSizeAdjustType = 3;
    vector3 mForceVec = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mForceDir = {0.0f, 0.0f, 1.0f, 0.0f};
    float mForcePower = 0.0f;
    uint32_t mGlobalFrame = 0;
    sCollision::ScrColParam mCollisionParam{};
    uint8_t* mpWorkArea = nullptr;
    uint32_t mTempBuffSize = 0;
    bool mOcclusionParticleDraw = true;
    uint32_t mEffectVolume = EFC_VOLUME_HIGH;
    bool mWindMove = false;
    bool mWindDeltaTimeActive = false;
    float mWindDeltaTime = 1.0f;
    cWind mWind;
    uint16_t mKillNoMin = 1;
    uint16_t mKillNoMax = 1;
    LodRange mLodRange[kLodGroups];
    uint32_t mDefaultLODType = kNoLodGroup;
    uint32_t mExclusionTrait = 0;
    uint32_t mSerialCounter = 0;
    bool mLifeRateCurveFlag = false;
    CullDist mCullDist[kCullGroups];
    FilterGroup mFilter[3];
    float mLensFlareScale[kViewports];
};

sEffect* IEffect();
