// The grass resource ("grs"): a block of pre-built blade vertices cut into
// clusters, a box tree over the clusters for culling, and eight grass
// settings (look, blade shape and sway of one kind of blade).
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"

#include <atomic>
#include <cstdint>

class KxAllocator;
class KxDataReader;
class KxDataWriter;
class cDraw;
class rTexture;
namespace nDraw {
class VertexBuffer;
} // namespace nDraw

class rGrass : public cResource {
    KX_DECLARE_CLASS(rGrass, cResource)
public:
    static constexpr uint32_t kMagic = 0x00535247;   // "GRS" and a zero byte
    static constexpr uint16_t kVersion = 3400;
    static constexpr uint32_t kSettings = 8;
    static constexpr uint32_t kMaxPath = 260;   // a texture path with its zero byte
    static constexpr uint32_t kClusterRecord = 44;
    static constexpr uint32_t kSettingRecord = 848;
    // Vertex layouts: compressed, three u16 coordinates 0..65535 over the
    // cluster box, the corner 0-7 and the variant; plain, three floats, the
    // corner, the variant and two spare bytes.
    static constexpr uint32_t kCompressedStride = 8, kPlainStride = 16;

    class cCluster : public KxObject {
        KX_DECLARE_CLASS(cCluster, KxObject)
    public:
        cCluster();
        void createPropertyList(KxPropertyList* list) override;
        virtual bool read(KxDataReader& r);
        virtual bool write(KxDataWriter& w);
        // Indexed draws of the bound shared index buffer: total indices in
        // batches of batch, the base vertex stepping by step.
        void draw(cDraw* draw, uint32_t total, uint32_t batch, uint32_t start, uint32_t step) const;
        // The current wind block (8 vectors) and the next one to fill.
        const vector4* getParams() const { return mParams[mSelector & 1]; }

        uint32_t mIndexCount = 0;
        uint32_t mVertexCount = 0;
        int32_t mVertexBase = 0;
        vector4 mDequantizationCoordScale = {0.0f, 0.0f, 0.0f, 0.0f};
        vector4 mDequantizationCoordOffset = {0.0f, 0.0f, 0.0f, 0.0f};
        uint8_t mSelector = 0;
        vector4 mParams[2][8];
        float mDistance = 0.0f;   // set by the grass draw's cluster walk
    };

    class cChainGrass : public KxObject {
        KX_DECLARE_CLASS(cChainGrass, KxObject)
    public:
        cChainGrass() = default;
        void createPropertyList(KxPropertyList* list) override;

        vector4 mDirection = {0.32f, 0.95f, 0.08f, 0.0f};
        float mPower = 24.0f;
        float mTheta = 0.1f;
    };

    class cSetting : public KxObject {
        KX_DECLARE_CLASS(cSetting, KxObject)
    public:
        cSetting();
        ~cSetting() override;
        cSetting(const cSetting&) = delete;
        cSetting& operator=(const cSetting&) = delete;

        void createPropertyList(KxPropertyList* list) override;
        // False when the record or a texture entry does not fit.
        virtual bool read(KxDataReader& r);
        virtual bool write(KxDataWriter& w);
        // The blade tables, the stored curve values and the float colours
        // from the shape settings.
        void rebuild();
        void setAlbedoMap(cResource* texture) { setTexture(mpAlbedoMap, texture); }
        void setMaskMap(cResource* texture) { setTexture(mpMaskMap, texture); }
        void setNormalMap(cResource* texture) { setTexture(mpNormalMap, texture); }
        void setScale(float v) { mScale = v, rebuild(); }
        void setAspect(float v) { mAspect = v, rebuild(); }
        // The wind phase and blend of the units drawing this setting; units
        // sharing the resource may write them from parallel move lines (the
        // last writer wins).
        void setWind(float phase, float blend) {
            std::atomic_ref<float>(mAction[2]).store(phase, std::memory_order_relaxed);
            std::atomic_ref<float>(mAction[3]).store(blend, std::memory_order_relaxed);
        }
        void getAction(float out[4]) const;

        float mRatio = 0.0f;
        vector4 mPositions[16];   // variant x 8 + vertex: (x, y, z, sway weight)
        vector4 mNormals[16];
        vector4 mSides[16];
        vector4 mTexCoords[16];
        hermitecurve mWeightCurve;
        float mWeightAt0 = 0.0f, mWeightAt1 = 1.0f;
        cChainGrass mChainGrassParams[2];
        rTexture* mpAlbedoMap = nullptr;
        rTexture* mpMaskMap = nullptr;
        rTexture* mpNormalMap = nullptr;
        float mSpecularPower = 5.0f;
        float mTranslucent = 1.0f;
        float mScale = 100.0f;
        float mAspect = 1.0f;
        // Not in any default: a setting made in code draws from the start
        // over the whole cluster.
        float mBegin = 0.0f;
        float mWidth = 1.0f;
        color mColorOne = {255, 255, 255, 0};
        color mColorTwo = {255, 255, 255, 0};
        float mAction[4] = {100.0f, 1.0f, 0.0f, 0.0f};   // amplification, frequency, wind phase, blend
        vector4 mColorOneF = {1.0f, 1.0f, 1.0f, 1.0f};
        vector4 mColorDiff = {0.0f, 0.0f, 0.0f, 0.0f};

    private:
        static void setTexture(rTexture*& slot, cResource* texture);
    };

    // A box of the tree: the cluster it bounds (not owned) or a node's union.
    class cClusterBox : public KxObject {
    public:
        cClusterBox() = default;
        aabb mAABB = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
        cCluster* mpData = nullptr;
        uint8_t mOwnership = 0;
    };

    class cClusterTree {
    public:
        struct Node {
            cClusterBox* mpBox = nullptr;
            Node* mpSecond = nullptr;
            Node* mpFirst = nullptr;
        };
        // Splits deeper than this halve without partitioning, so that a
        // file cannot make the tree (and the draw's walk) arbitrarily deep.
        static constexpr uint32_t kPartitionDepth = 48;

        cClusterTree() = default;
        virtual ~cClusterTree();
        cClusterTree(const cClusterTree&) = delete;
        cClusterTree& operator=(const cClusterTree&) = delete;

        // Takes the pending boxes into a new tree (excluded axis 128: none).
        virtual bool build(uint32_t excludedAxis);
        // A box for a cluster, pending for the next build; false without memory.
        bool addPending(cCluster* cluster, const aabb& box);
        void clear();
        const Node* getRoot() const { return mpRoot; }
        uint32_t getItemNum() const { return mItemNum; }
        static uint32_t partition(KxObject** items, uint32_t count, uint32_t axis);
        // The allocator of nodes and boxes; the grass system installs it.
        static void setAllocator(KxAllocator* allocator);
        static KxAllocator* getAllocator();

    private:
        Node* buildRange(KxObject** items, uint32_t count, uint32_t axis, uint32_t excludedAxis, uint32_t depth);
        static Node* newNode();
        static cClusterBox* newBox();
        static void deleteNode(Node* node);
        static void deleteBox(cClusterBox* box);

        uint32_t mItemNum = 0;
        Node* mpRoot = nullptr;
        KxArray mPending;
    };

    rGrass();
    ~rGrass() override;
    rGrass(const rGrass&) = delete;
    rGrass& operator=(const rGrass&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "grs"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;
    virtual KxArray* getAuxList() { return &mAuxList; }

    uint32_t getClusterNum() const { return mClusters.getLength(); }
    cCluster* getCluster(uint32_t i) const;
    cSetting& getSetting(uint32_t i) { return mSettingList[i < kSettings ? i : 0]; }
    const cClusterTree& getTree() const { return mTree; }
    nDraw::VertexBuffer* getVertices() const { return mpVertices; }
    uint32_t verticesPerBlade() const { return mShapeType == 1 ? 8 : 4; }
    uint32_t indicesPerBlade() const { return mShapeType == 1 ? 18 : 6; }

    bool mUseComp = true;
    uint32_t mVertexNum = 0;
    uint32_t mVertexStride = 12;
    uint32_t mShapeType = 0;
    float mMaxLength = 100.0f;

private:
    cClusterTree mTree;
    KxArray mAuxList;
    KxArray mClusters;
    nDraw::VertexBuffer* mpVertices = nullptr;
    cSetting mSettingList[kSettings];
};
