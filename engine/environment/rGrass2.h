// Painted grass ("gr2"): ground triangles an artist painted with density,
// channel weights, brightness and height, cut into blocks of 5 x 5 cells.
// Blades are scattered over a block's triangles by a generator that
// restarts from fixed seeds for each block, so they come out the same
// whether made at once (offline) or a few candidates a frame (online).
//
// A blade is one instance of 8 vertices of 8 bytes: position in its cell's
// box (3 bytes), index mod 16 | vertex << 4 | flip << 7, rotation,
// brightness, scale, and the height level of the vertex.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>

namespace nDraw {
class VertexBuffer;
}

class rGrass2Setting;

class rGrass2 : public cResource {
    KX_DECLARE_CLASS(rGrass2, cResource)
public:
    static constexpr uint32_t kCells = 25;
    static constexpr uint32_t kInstanceSize = 64;
    static constexpr uint32_t kNoMap = 0xFFFFFFFFu;
    static constexpr uint32_t kSeeds[4] = {123456789u, 362436069u, 521288629u, 88675123u};
    // A block may draw at most this many candidates.
    static constexpr double kMaxCandidates = 16777216.0;

    struct Cell {
        float mMin[3], mMax[3];
        uint32_t mRange[3][2];   // per channel: first slot, slot count
    };
    struct Triangle {
        struct Vertex {
            float mPos[3];
            uint8_t mWeight[3];
            uint8_t mDensity, mBrightness, mHeight;
            float mU, mV;
        };
        double mCumulativeArea;
        uint32_t mBrightnessMap = kNoMap, mHeightMap = kNoMap;
        Vertex mV[3];
    };
    struct InstanceSet {
        InstanceSet() = default;
        InstanceSet(const InstanceSet&) = delete;   // owns its buffers
        InstanceSet& operator=(const InstanceSet&) = delete;
        virtual ~InstanceSet();
        void reset();
        uint32_t mAttempts = 0;
        uint32_t mInstanceNum = 0;
        uint32_t mChannelNum[3] = {0, 0, 0};
        bool mComplete = false;
        uint32_t mSettle = 0;
        Cell mCells[kCells] = {};
        uint8_t* mpCpu = nullptr;
        nDraw::VertexBuffer* mpBuffer = nullptr;
    };
    struct Block {
        Block() = default;
        Block(const Block&) = delete;   // owns its triangles and set
        Block& operator=(const Block&) = delete;
        ~Block();
        uint32_t mRandom[4] = {kSeeds[0], kSeeds[1], kSeeds[2], kSeeds[3]};
        float mMin[3] = {}, mMax[3] = {};
        Triangle* mpTriangles = nullptr;   // owned, from the type's allocator
        uint32_t mTriangleNum = 0;
        uint32_t mChannelTotal[3] = {0, 0, 0};
        double mTotalArea = 0.0;
        Cell mCells[kCells] = {};
        InstanceSet* mpSet = nullptr;      // owned
        uint32_t slots() const { return mChannelTotal[0] + mChannelTotal[1] + mChannelTotal[2]; }
    };

    static constexpr uint32_t kMagic = 0x53524750u;   // "PGRS" in a little-endian file
    static constexpr uint16_t kVersion = 9;
    static constexpr uint8_t kFormat[2] = {5, 3};
    static constexpr uint32_t kSettingSlots = 3;
    // Target codes whose files store their values most significant byte first.
    static constexpr uint32_t kTargetSwapped[2] = {0x2000, 0x4000};

    rGrass2();
    ~rGrass2() override;
    const char* getExtension() override { return "gr2"; }
    void createPropertyList(KxPropertyList* list) override;
    // False, with the resource as it was, on a wrong header, a file ending
    // early, counts the file cannot hold, a slot range outside its block,
    // areas that do not ascend or a block with no sound candidate count.
    // Unless baked, the blades are built after it.
    bool load(KxStream* stream) override;
    // The file for a target (its byte order; no blade bytes but for target
    // 0); false without blocks. Blocks without blades are left out.
    virtual bool write(KxStream* stream, uint32_t target);
    rGrass2Setting* getSetting(uint32_t slot) const { return slot < kSettingSlots ? mpSetting[slot] : nullptr; }
    // Holds the setting in the slot (a reference of its own).
    void setSetting(uint32_t slot, rGrass2Setting* setting);

    // Scatters candidates of the block into the set: at most maxAttempts in
    // this call (0xFFFFFFFF: all), only growing the set's cell bounds and
    // counts when boundsOnly. True while the set needs more calls (also when
    // there is nothing to do), false once the block's candidates are drawn.
    bool generate(Block& block, InstanceSet& set, uint32_t maxAttempts, bool boundsOnly);
    // Every block's blades at once (offline); the blocks' bounds shrink to
    // what their cells cover.
    virtual void build();
    // A paint map's colour at (u, v): white for every map here.
    virtual void sampleMap(float out[4], uint32_t map, float u, float v);
    // The candidates a block draws; 0 for a count that is negative, not
    // finite or above kMaxCandidates.
    uint32_t candidateCount(const Block& block) const;

    Block* getBlocks() const { return mpBlocks; }
    uint32_t getBlockNum() const { return mBlockNum; }
    // Takes over blocks made with newBlocks (the old ones are deleted).
    void setBlocks(Block* blocks, uint32_t count);
    static Block* newBlocks(uint32_t count);
    static Triangle* newTriangles(uint32_t count);

    bool mOnlineMode = false;
    bool mBaked = true;
    uint32_t mChannelMask = 0xFFFFFFFFu;
    float mDensity = 1.0f;
    float mClusterSize = 5000.0f;
    float mAxisBlend = 1.0f;
    float mAxisOffset = 0.0f;
    float mMinThreshold = 0.1f;
    float mMaxThreshold = 1.0f;
    float mMinScale = 0.2f;
    float mMaxScale = 1.0f;
    aabb mAABB = {};

private:
    void deleteBlocks();
    rGrass2Setting* mpSetting[kSettingSlots] = {nullptr, nullptr, nullptr};
    Block* mpBlocks = nullptr;
    uint32_t mBlockNum = 0;
};
