// A painted grass field: shows one rGrass2 with its fade, colour tint and
// lighting; in online mode it keeps the blade sets of the 24 blocks nearest
// the camera in a cache and grows them a budget of candidates a frame.
// A whole offset vector (notify) moves the field without touching its data.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"
#include "engine/environment/rGrass2.h"
#include "platform/base/Sync.h"

#include <cstdint>

// The painted grass draws' objects: blocks by their table slots, the
// technique and the layout ours.
namespace grass2obj {
constexpr uint32_t kCommonBlock = 694;    // lighting factors, fade constants, near clip
constexpr uint32_t kColourBlock = 695;    // translucency, specular power, colour A, B - A
constexpr uint32_t kBladeBlock = 696;     // the sub-setting's blade tables
constexpr uint32_t kCellBlock = 700;      // cell extent, cell origin
constexpr uint32_t kPointMapBlock = 701;  // constant, offset, scale, matrix
constexpr uint32_t kColourWords = 12;
constexpr uint32_t kTechnique = 3350;     // passes: 0-1 colour, 2-3 shadow, 5-6 point map
constexpr uint32_t kLayout = 3351;
constexpr uint32_t kAlbedoSlot = 3352, kMaskSlot = 3353, kNormalSlot = 3354, kPointMapSlot = 3355;
} // namespace grass2obj

class uGrass2 : public cUnit {
    KX_DECLARE_CLASS(uGrass2, cUnit)
public:
    static constexpr uint32_t kCacheSize = 24;
    static constexpr uint32_t kMaxCells = 512;
    static constexpr uint32_t kBladesPerBatch = 3640;
    static constexpr uint32_t kIndicesPerBlade = 18;

    struct BlockCache {
        struct Entry {
            rGrass2::InstanceSet mSet;
            const rGrass2::Block* mpKey = nullptr;
            uint32_t mStamp = 0;
        };
        BlockCache();
        // The block's entry; on a miss the entry at the victim index is
        // recycled. Null once 24 blocks have missed since the last sort.
        Entry* get(const rGrass2::Block* block);
        void sort();
        void clear();
        uint32_t mVictim = kCacheSize - 1;
        uint32_t mStamp = 1;
        Entry mEntries[kCacheSize];
        Entry* mOrder[kCacheSize];
    };

    struct VisibleCell {
        float mFraction;
        int32_t mKey;
        const rGrass2::Cell* mpCell;
        nDraw::VertexBuffer* mpBuffer;
    };

    uGrass2();
    ~uGrass2() override;
    uGrass2(const uGrass2&) = delete;
    uGrass2& operator=(const uGrass2&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void sync() override;
    void draw(cDraw* draw) override;
    void notify(uintptr_t a, uintptr_t point) override;

    void setGrass(rGrass2* grass);
    rGrass2* getGrass() const { return mpGrass; }
    uint32_t collectVisibleCells(cDraw* draw, VisibleCell* out);
    void drawPointMap(cDraw* draw);

    const float* getFadeConstants() const { return mFade; }
    const float* getColourBlock(uint32_t slot, uint32_t sub) const {
        return slot < 3 && sub < 8 ? mpColour[slot][sub] : nullptr;
    }
    const vector3& getOffset() const { return mOffset; }
    bool holdsPointMap() const { return mPointMapHeld; }
    const float* getPointMapMatrix() const { return mPointMapMatrix; }
    BlockCache& getCache() { return mCache; }

    float mFadeBeginDistance = 1000.0f;
    float mFadeEndDistance = 40000.0f;
    float mNearClipDistance = 100.0f;
    bool mForcedFade = false;
    float mVisiblePercent = 1.0f;
    bool mPopping = true;
    uint32_t mRenderMode = 9;
    uint32_t mTextureQuality = 0;
    uint32_t mPCFType = 4;
    float AmbientOcclusionScale = 0.0f;
    float AmbientOcclusionOffset = 1.0f;
    float LightMapScale = 0.0f;
    float LightMapOffset = 0.25f;
    vector4 mColorTweak = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t mLightGroup = 1;
    uint32_t mMaxLightNum = 4;
    bool mSH = false;
    uint32_t mWindGroup = 1;
    uint32_t mOneFrameTrial = 100;
    float mCacheBeginDistance = 400000.0f;
    bool mDebug = false;

private:
    void freeColourBlocks(uint32_t slot);
    void allocColourBlocks(uint32_t slot);
    void setCommonConstants(cDraw* draw);
    void setBladeShader(cDraw* draw);
    void updatePointMapMatrix(cDraw* draw);
    void drawMain(cDraw* draw);
    void drawShadowPass(cDraw* draw);
    // The indexed or point draws of one visible cell's channel for every
    // sub-setting in use; main binds all its maps and colours.
    void drawCells(cDraw* draw, const VisibleCell* cells, uint32_t count, uint32_t pass);

    rGrass2* mpGrass = nullptr;
    float mFade[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    alignas(16) float mPointMapMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    vector3 mOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    bool mPointMapHeld = false;
    bool mListed = false;
    float* mpColour[3][8] = {};
    BlockCache mCache;
    // Views record on parallel draw jobs; the cache and the countdowns the
    // cell collection changes are guarded here.
    plat::CriticalSection mDrawLock;
};
