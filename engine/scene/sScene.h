// The scene manager: the registry of the scene units that light, fog,
// shadow and wind the scene (sorted by kind and priority each frame, with
// kd-trees over local lights, shadow regions and grass winds), the per-draw
// selection of those units, the rotating joint-matrix palette and the
// system textures and utility meshes that the renderer's passes bind.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"
#include "engine/scene/sShader2.h"

#include <cstdint>

class cDraw;
class cUnit;
class rTexture;
namespace nDraw {
class Texture;
class VertexBuffer;
} // namespace nDraw

class sScene : public cSystem {
    KX_DECLARE_CLASS(sScene, cSystem)
public:
    enum SceneUnitKind : uint32_t {
        kLocalLight = 0,
        kGlobalLight = 1,
        kShadowRegion = 2,
        kAmbientLight = 3,
        kShadow = 4,
        kFog = 5,
        kToneMapControl = 6,
        kGrassWind = 7,
        kGrassWindDirection = 8,
        kOther = 9,
        kKindCount = 10,
    };
    // Inner node: word 0 bit 0 clear, axis 1-2, low child 3-12, high child
    // 13-22; word 1 the split (f32 bits). Leaf: word 0 bit 0 set; word 1 the
    // count in bits 0-15 and the first unit index in bits 16-31.
    struct KdNode {
        uint32_t mWord0;
        uint32_t mWord1;
        bool isLeaf() const { return mWord0 & 1; }
        uint32_t axis() const { return (mWord0 >> 1) & 3; }
        uint32_t low() const { return (mWord0 >> 3) & 0x3FF; }
        uint32_t high() const { return (mWord0 >> 13) & 0x3FF; }
        float split() const;
        uint32_t count() const { return mWord1 & 0xFFFF; }
        uint32_t first() const { return mWord1 >> 16; }
    };
    struct KindRun {
        uint32_t mFirst;
        uint32_t mCount;
    };
    class TextureInfo : public KxObject {
        KX_DECLARE_CLASS(TextureInfo, KxObject)
    public:
        TextureInfo() = default;
        void createPropertyList(KxPropertyList* list) override;
        bool mEnable = true;
        const char* mName = nullptr;
        uint32_t mIndex = 0;
    };
    struct GroupName {
        const char* mpName;
        uint32_t mValue;
    };
    using JointBlockHandle = uint32_t;
    static constexpr JointBlockHandle kNoJointBlock = 0xFFFFFFFFu;
    static constexpr uint32_t kPaletteRows = 64;
    static constexpr uint32_t kPaletteWidth = 1024;
    static constexpr uint32_t kRowBytes = kPaletteWidth * 16;
    static constexpr uint32_t kBlockBytes = 576;
    static constexpr uint32_t kBlocksPerRow = 28;
    static constexpr uint32_t kMaxTextureInfos = 128;
    static constexpr uint32_t kMaxLeaves = 256;

    // The system textures, in member order.
    enum SystemTexture : uint32_t {
        TEX_WHITE,
        TEX_GREY,
        TEX_BLACK,
        TEX_NOISE,
        TEX_DITHER,
        TEX_ANGLE,
        TEX_DIRECTION,
        TEX_FACE_COLOR,
        TEX_FACE_OFFSET,
        TEX_FACE_COORD,
        TEX_FONT,          // the device textures of the three resources
        TEX_DEFAULT_CUBE,
        TEX_COMPARE,
        TEX_COUNT,
    };
    enum SystemMesh : uint32_t { MESH_SCREEN_QUAD, MESH_SPHERE3, MESH_ROUNDED_BOX4, MESH_SPHERE2, MESH_CONE2, MESH_COUNT = 6 };

    explicit sScene(uint32_t unitCapacity = 2048, uint32_t nodeCapacity = 2048);
    ~sScene() override;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;

    // Called by the renderer at its frame kick and after the render thread
    // has finished the frame.
    virtual void beginFrame();
    virtual void endFrame();
    // A frame kept in flight by frame skip: the next recording replaces this
    // one's commands, so its runs may be written again (same copy and lock).
    void reopenFrame();
    virtual void setupFrameParameters(cDraw* draw);
    virtual const GroupName* getGroupNames32() const;
    virtual uint32_t reserved0() const { return 0; }
    virtual const GroupName* getGroupNames8() const;
    virtual uint32_t reserved1() const { return 0; }
    // Read by the texture loader for every texture; the texture is not used.
    virtual uint32_t getTextureDetail(const void* texture) const;
    virtual uint32_t getTextureMipLimit(const void* texture) const;

    // Registry.
    void registerUnit(cUnit* unit);
    uint32_t unregisterUnit(cUnit* unit);
    // A light going away: every registered shadow that follows it lets it go,
    // also one whose move is off and so never saw the light die.
    void forgetShadowTarget(const void* light);
    uint32_t getUnitNum() const { return mUnitNum; }
    cUnit* getUnit(uint32_t i) const { return i < mUnitCapacity ? mpUnits[i] : nullptr; }
    const KindRun& getKind(uint32_t kind) const { return mKinds[kind < kKindCount ? kind : kOther]; }
    static uint32_t kindOf(cUnit* unit);
    static uint32_t sortKey(cUnit* unit);
    // Boxes overlap unless one minimum exceeds the other's maximum (touching overlaps).
    static bool overlaps(const aabb& a, const aabb& b);

    // Kd trees and queries: leaves written to out (non-empty ones), their count.
    const KdNode* getLightTree() const { return mpLightRoot; }
    const KdNode* getShadowTree() const { return mpShadowRoot; }
    const KdNode* getWindTree() const { return mpWindRoot; }
    const aabb& getLightBounds() const { return mLightBounds; }
    const aabb& getShadowBounds() const { return mShadowBounds; }
    const aabb& getWindBounds() const { return mWindBounds; }
    const KdNode* getNode(uint32_t i) const { return i < mNodeCapacity ? &mpNodes[i] : nullptr; }
    uint32_t getNodeCount() const { return mKdEntityPt; }
    uint32_t getUnitPoolPt() const { return mUnitPoolPt; }
    uint32_t getLeafOverflows() const { return mLeafOverflows; }
    uint32_t queryBox(const KdNode** out, const KdNode* node, const aabb& box, const KdNode** outEnd) const;
    uint32_t querySphere(const KdNode** out, const KdNode* node, const sphere& s, const KdNode** outEnd) const;

    // Per-draw light selection.
    void setupAmbientLight(cDraw* draw, uint32_t groupMask, uint32_t flags, const sphere& s);
    void setupLocalLights(cDraw* draw, uint32_t groupMask, uint32_t maxCount, const sphere& s);
    void setLightGroupConstant(cDraw* draw, uint32_t value);
    // Per-draw fog, tone map, shadow and wind selection.
    void applyToneMap(cDraw* draw);
    void applyFog(cDraw* draw, uint32_t fogMask);
    bool applyShadowGroup(cDraw* draw, uint32_t group);
    cUnit* findDedicatedShadow(const void* object) const;
    bool hasSharedShadowGroup() const;
    void setupGrassWinds(cDraw* draw, uint32_t maxCount, const aabb& box, uint32_t typeMask, uint32_t groupMask,
                         float phaseScale, float directionalScale, float otherScale);
    uint32_t collectGrassWinds(uint32_t maxCount, const aabb& box, cUnit** out, uint32_t typeMask, uint32_t groupMask);

    // Joint-matrix palette.
    JointBlockHandle allocJointBlocks(uint32_t jointCount);
    void freeBitRange(JointBlockHandle handle);
    float* acquireJointBlock(JointBlockHandle handle);
    void setupJointPalette(cDraw* draw, JointBlockHandle handle);
    nDraw::Texture* getPaletteTexture(uint32_t i) const { return i < 3 ? mpPalette[i] : nullptr; }
    uint32_t getAllocWord(uint32_t row) const { return row < kPaletteRows ? mAllocBits[row] : 0; }
    const uint8_t* getLockedPointer() const { return mpLocked; }
    const uint8_t* getPrevLockedPointer() const { return mpPrevLocked; }
    uint32_t getLockedRows() const { return mLockedRows; }

    // System textures and meshes.
    nDraw::Texture* getSystemTexture(uint32_t i) const { return i < TEX_COUNT ? mpSystemTexture[i] : nullptr; }
    nDraw::VertexBuffer* getMesh(uint32_t i) const { return i < MESH_COUNT ? mpMesh[i] : nullptr; }
    uint32_t getMeshVertexCount(uint32_t i) const { return i < MESH_COUNT ? mMeshVertexCount[i] : 0; }
    uint32_t getMeshStride(uint32_t i) const { return i < MESH_COUNT ? mMeshStride[i] : 0; }
    rTexture* getTextureResource(uint32_t i) const { return i < 3 ? mpTextureResource[i] : nullptr; }
    // The input layout object the meshes are written in.
    static uint32_t meshLayoutObject();

    uint32_t getTextureInfoCount() const { return mTextureInfoCount; }
    const TextureInfo& getTextureInfo(uint32_t i) const { return mTextureInfos[i < kMaxTextureInfos ? i : 0]; }

    // Settings.
    int32_t mTextureDetail = 0;
    int32_t mTextureMipLimite = 1;
    uint32_t mUnitCapacity;
    uint32_t mNodeCapacity;

    // Debug members.
    bool mShowLightTree = false;
    bool mShowShadowTree = false;
    bool mShowWindTree = false;
    uint32_t mLightSearchNum = 0;
    uint32_t mLightSearchAvg = 0;
    int32_t mDebugView = -1;
    bool mWireFrame = false;
    vector4 mTestParam = {0, 0, 0, 0};
    vector3 mTestPosition = {0, 0, 0, 0};
    vector3 mTestDirection = {0, 1, 0, 0};
    vector4 mTestColor = {1, 1, 1, 1};
    float mTestType = 0.0f;
    rTexture* mpTestTexture = nullptr;

private:
    uint32_t buildKdTree(const aabb& box, uint32_t kind, uint32_t depth);
    bool unitBox(cUnit* unit, uint32_t kind, aabb& out) const;
    void buildTree(uint32_t kind, const KdNode*& root, aabb& bounds);
    void sortRegistry();
    void createSystemTextures();
    void createMeshes();
    void releaseSystemObjects();
    void fillTextureInfos();

    cUnit** mpUnits = nullptr;
    uint32_t* mpKeys = nullptr;   // sort keys beside the registry
    uint32_t mUnitNum = 0;
    uint32_t mUnitPoolPt = 0;
    KdNode* mpNodes = nullptr;
    uint32_t mKdEntityPt = 0;
    uint32_t mLeafOverflows = 0;
    const KdNode* mpLightRoot = nullptr;
    const KdNode* mpShadowRoot = nullptr;
    const KdNode* mpWindRoot = nullptr;
    KindRun mKinds[kKindCount] = {};
    aabb mLightBounds{};
    aabb mShadowBounds{};
    aabb mWindBounds{};

    // Palette: current, previous, spare; the CPU copies the draws read.
    nDraw::Texture* mpPalette[3] = {};
    uint32_t mAllocBits[kPaletteRows] = {};
    uint32_t mWrittenBits[kPaletteRows] = {};
    uint8_t* mpLocked = nullptr;
    uint8_t* mpPrevLocked = nullptr;
    uint32_t mPitch = 0;
    uint8_t* mpCopy[3] = {};
    uint32_t mFrameNo = 0;
    uint32_t mLockedRows = 0;
    void* mpTextureLock = nullptr;
    uint32_t mTexturePitch = 0;

    nDraw::Texture* mpSystemTexture[TEX_COUNT] = {};
    nDraw::VertexBuffer* mpMesh[MESH_COUNT] = {};
    uint32_t mMeshVertexCount[MESH_COUNT] = {};
    uint32_t mMeshStride[MESH_COUNT] = {};
    rTexture* mpTextureResource[3] = {};

    TextureInfo mTextureInfos[kMaxTextureInfos];
    uint32_t mTextureInfoCount = 0;
};

sScene* IScene();
