// Immediate primitives, the recorder side: per-frame vertex chunks, 40-byte
// commands with sort keys, texture-handle blocks, the tag nesting of the
// primitive sections and the sort. The primitive system (sPrimitive) owns
// the pools and one recorder per draw thread, and batches what they hold.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstddef>
#include <cstdint>

class cDraw;
class cPrimBuffer;
class rModel;
struct sphere;
struct cDrawRect;
class sPrimitive;

// The vertex layout of the chunks (what the emitter copies).
struct PrimBufferVertex {
    float mX, mY, mZ;
    uint32_t mColor;   // ARGB
    int16_t mU, mV;    // value x 4096, truncated
    uint16_t mWord0, mWord1;
    uint32_t mExtra[2];
};
static_assert(sizeof(PrimBufferVertex) == 32);

// The callers' working form of one vertex.
struct PrimVertexRecord {
    float mPos[3];
    uint32_t mColor;
    float mScale;
    uint16_t mHdrIntensity;
    uint8_t mBinormal;
    uint8_t mSpare;
    float mTexCoordU, mTexCoordV;
    float mNormal[3];
    float mReserved0;
    float mTangent[3];
    float mReserved1;
    PrimVertexRecord() : mReserved0(0.0f), mReserved1(0.0f) {}
};
static_assert(sizeof(PrimVertexRecord) == 64);
void copyPrimVertex(PrimVertexRecord* dst, const PrimVertexRecord* src);

// One command. Words 3-5 are native pointers here, so the record is wider
// than its 40 bytes on file-free 32-bit layouts; the pool keeps the count.
struct PrimCommand {
    uint32_t mMaterial;     // kind 0-4, blend mode 5-15, texture handle 16-25, state bits 26-29
    uint32_t mState;        // state flags
    uint32_t mSortKey;      // pass 27-31, depth 12-26, owner 0-11
    cPrimBuffer* mpBuffer;
    const void* mpConstants;   // the batch data copy, or null
    const PrimBufferVertex* mpVertices;
    uint32_t mWord6;
    uint32_t mVertexCount;
    uint32_t mIndexCount;
    uint32_t mUser;         // the caller's; not queued

    static constexpr uint32_t kConstantMask = 0xF08900A0u;
    void init(uint64_t words01, uint32_t key, cPrimBuffer* buffer, const void* constants,
              const PrimBufferVertex* vertices, uint32_t word6, uint32_t vertexCount, uint32_t indexCount) {
        mMaterial = uint32_t(words01);
        mState = uint32_t(words01 >> 32);
        mSortKey = key;
        mpBuffer = buffer;
        mpConstants = constants;
        mpVertices = vertices;
        mWord6 = word6;
        mVertexCount = vertexCount;
        mIndexCount = indexCount;
    }
};

// Sorting moves only these: the command's index in the command pool and
// its key (a pointer would not fit the entry's 8 bytes).
struct PrimIndexEntry {
    uint32_t mCommand;
    uint32_t mKey;
};
static_assert(sizeof(PrimIndexEntry) == 8);

// One texture-handle entry: flags (bit 0 always; 2 slot A, 3 slot B, 4 slot
// C present), then the first reference (the main texture, an rTexture; with
// flag 1 clear and flag 2 set a device texture) and slots A-C.
struct PrimTexEntry {
    uint32_t mFlags;
    uint32_t mPad;
    const void* mpRef[4];
    bool operator==(const PrimTexEntry&) const = default;
};

// The per-primitive data that commands with a state bit of kConstantMask
// carry (the primitive constant block), copied into the draw context.
struct PrimBatchData {
    float mPoint[3];
    uint32_t mLightGroup;
    const float* mpVector5;        // flag 5
    const float* mpVector16;       // flag 16
    const void* const* mpTextures19;   // four references, flag 19
    const uint32_t* mpRecord23;    // flag 23 (11 words)
    const uint32_t* mpRecord29;    // flags 29 and 30 (6 words, selector in word 2)
    const uint32_t* mpRecord31;    // flag 31 (8 words)
    const uint32_t* mpRecord17;    // kinds 17 and 18 (20 words)
};

class cPrimObj : public KxObject {
    KX_DECLARE_CLASS(cPrimObj, KxObject)
public:
    cPrimObj() = default;
};

// The recorder's current vertex chunk.
class cPrimBuffer : public cPrimObj {
    KX_DECLARE_CLASS(cPrimBuffer, cPrimObj)
public:
    static constexpr uint32_t kChunkSize = 131072;
    void* alloc(uint32_t n) {
        mPending = 0;
        if (uint64_t(mUsed) + n > mGranted) reserve(kChunkSize);
        if (uint64_t(mUsed) + n > mGranted) return nullptr;
        mPending = n;
        return mpWrite;
    }
    void commit() {
        if (!mPending) return;
        mpWrite += mPending;
        mUsed += mPending;
        mPending = 0;
    }
    uint8_t* reserve(uint32_t n);
    void clear() {
        mPending = mGranted = mUsed = 0;
        mpStart = mpWrite = nullptr;
    }
    uint32_t mPending = 0;
    uint32_t mGranted = 0;
    uint32_t mUsed = 0;
    uint8_t* mpStart = nullptr;
    uint8_t* mpWrite = nullptr;
    sPrimitive* mpOwner = nullptr;   // the system whose pool it draws from
};

// The recorder's current block of texture-handle entries.
class cPrimTexHandle : public cPrimObj {
    KX_DECLARE_CLASS(cPrimTexHandle, cPrimObj)
public:
    static constexpr uint32_t kBlock = 64;
    uint32_t find(const PrimTexEntry& e) const {
        for (uint32_t i = 0; i < mUsed; ++i)
            if (mpEntries[i] == e) return mBase + i;
        return 0;
    }
    uint32_t add(const PrimTexEntry& e);
    void takeBlock();
    void clear() {
        mpEntries = nullptr;
        mUsed = mCapacity = mBase = 0;
    }
    PrimTexEntry* mpEntries = nullptr;
    uint32_t mUsed = 0;
    uint32_t mCapacity = 0;
    uint32_t mBase = 0;
    sPrimitive* mpOwner = nullptr;
};

struct PrimTag {
    PrimCommand* mpCommands;
    PrimIndexEntry* mpIndices;
    uint32_t mCount;
    uint8_t mFlag;
};

class cPrimTagList : public cPrimObj {
    KX_DECLARE_CLASS(cPrimTagList, cPrimObj)
public:
    static constexpr uint32_t kTags = 6;
    enum : uint32_t { RESULT_OK = 0, RESULT_TOO_DEEP = 9, RESULT_NOT_OPEN = 10, RESULT_FULL = 12 };
    void createPropertyList(KxPropertyList* list) override;
    uint32_t addPrims(const PrimCommand* commands, uint32_t n);
    void reset();
    uint32_t pushTag();
    uint32_t popTag();
    PrimTag& top() { return mTags[mOpen - 1]; }
    const PrimTag& top() const { return mTags[mOpen - 1]; }

    PrimTag mTags[kTags] = {};
    uint32_t mOpen = 1;
    PrimCommand* mpCommandBase = nullptr;
    PrimIndexEntry* mpIndexBase = nullptr;
    PrimCommand* mpCommandWrite = nullptr;
    PrimIndexEntry* mpIndexWrite = nullptr;
    uint32_t mTagSize = 0;
    uint32_t mTotal = 0;
    PrimCommand* mpPoolBase = nullptr;   // index entries count from here
};

struct PrimTagContext {
    uint8_t mFlag;
    uint32_t mReserved;
    cDraw* mpContext;
};

// One recorder per draw thread.
class cPrim : public cPrimObj {
    KX_DECLARE_CLASS(cPrim, cPrimObj)
public:
    static constexpr uint32_t kContexts = 6;
    cPrim();
    ~cPrim() override;
    void createPropertyList(KxPropertyList* list) override;
    void createParts();
    void reset();

    uint32_t pushTag(uint8_t flag);
    uint32_t popTag();
    void setDrawContext(cDraw* context);
    cDraw* getDrawContext() const { return mDepth ? mStack[mDepth - 1].mpContext : nullptr; }
    uint8_t getTagFlag() const { return mDepth ? mStack[mDepth - 1].mFlag : 0; }
    int32_t getDepthSortKey(const float* point) const;
    void sortTopTag(PrimIndexEntry* temporary);
    void setTexture(const void* main, const void* a, const void* b, const void* c);
    // The whole queueing of one primitive (textures and depth already
    // chosen): vertices copied into the chunk, constants copied when the
    // state word asks for them. False when it was dropped.
    bool queue(uint32_t material, uint32_t state, int32_t depth, const PrimBufferVertex* vertices,
               uint32_t vertexCount, uint32_t indexCount);
    // queue of a quad (four vertices, six indices), inline without the
    // constants: text and sprites queue one per character. fill(v) writes
    // the four vertices at v, straight into the chunk.
    template <class Fill>
    [[gnu::always_inline]] bool queueQuad(uint32_t material, uint32_t state, int32_t depth, Fill&& fill);
    // The sort key from a depth.
    uint32_t sortKey(int32_t depth) const {
        return (mPass & 31) << 27 | (uint32_t(depth) & 0x7FFF) << 12 | (mOwnerKey & 0xFFF);
    }
    void setConstants(const PrimBatchData& data);
    uint32_t openCommandCount() const { return mpTagList ? mpTagList->top().mCount : 0; }

    cPrimTagList* mpTagList = nullptr;
    cPrimBuffer* mpBuffer = nullptr;
    PrimTagContext mStack[kContexts] = {};
    uint32_t mDepth = 0;
    float mDepthPlane[4] = {};
    rModel* mpModel = nullptr;
    PrimTexEntry mScratch{};
    uint32_t mPass = 0;
    uint32_t mOwnerKey = 0;
    int32_t mModelPrimitive = -1;
    uint32_t mEffectDepth = 0;
    uint32_t mSortBase = 0;
    uint32_t mTexHandle = 0;
    PrimBatchData mConstants{};
    const PrimBatchData* mpConstantCopy = nullptr;
    uint8_t mConstantsDirty = 0;
    float mView[16] = {};
    cPrimTexHandle mTexBlock;
    // The particle draws' extra blocks, in this frame's command memory:
    // slot 0 the generator point, 1 an occlusion point, 2 the texture extra
    // block, 4 a point light, 6 the colour (fog) block, 7 a flare's
    // occlusion block. Commands share one placed copy of the eight until a
    // slot changes (mBlocksChanged).
    enum : uint32_t {
        SLOT_POINT = 0,
        SLOT_OCCLUSION = 1,
        SLOT_TEXTURE = 2,
        SLOT_LIGHT = 4,
        SLOT_COLOUR = 6,
        SLOT_FLARE = 7,
        kExtraSlots = 8
    };
    const void* mpExtraSlots[kExtraSlots] = {};
    const void* const* mpExtraCopy = nullptr;
    bool mBlocksChanged = false;
    // Primitives the particle draws dropped on a full tag list.
    uint32_t mDroppedPrims = 0;

    // What a model-particle draw draws with: the entry's model (or
    // animation) resource, the generator origin and the block's settings.
    struct SoftParams {
        uint32_t mMode;   // 0: none
        float mNear, mFar;
    };
    struct ModelDrawParams {
        cDraw* mpContext;
        const void* mpResource;
        float mOrigin[4];
        uint32_t mSettings;
        uint32_t mModelFlags;   // 4 bits
        uint32_t mSettings2;
        SoftParams mSoft;
    };
    uint32_t setDrawParams(cDraw* context, const void* resource, const float origin[4], uint32_t settings,
                           uint32_t modelFlags, uint32_t settings2, const SoftParams& soft);
    ModelDrawParams mModelDraw{};

    // ---- Model primitives drawn straight into the context (effects) ----
    static constexpr uint32_t kModelLocalLights = 8;
    // Mode 0-4 and its two floats (object 647).
    struct ModelMode {
        uint32_t mMode;
        float mValue[2];
    };
    // Up to three (u, v) pairs for texture slots 0-2, then their count.
    struct TexTransform {
        float mPair[3][2];
        uint32_t mCount;
    };
    // Eye, up, target, then near, far and the field of view in degrees.
    struct EffectCamera {
        float mEye[3];
        float mUp[3];
        float mTarget[3];
        float mNear, mFar, mFov;
    };
    // The colour is four bytes R, G, B, A (R lowest); the intensity 0-256;
    // the material words as PrimCommand words 0 and 1 (word 1 high).
    uint32_t beginModel(cDraw* context, rModel* model, const sphere& bounds, uint32_t lightMask, uint32_t reserved,
                        uint32_t sortBase, const ModelMode* mode);
    void setupModelLighting(cDraw* context, rModel* model, const sphere& bounds, uint32_t lightMask);
    uint32_t drawModelPrimitive(cDraw* context, uint32_t primitive, const float* world, uint32_t colour,
                                uint32_t intensity, uint64_t materialWords, int32_t sceneValue, float paramScale,
                                const TexTransform* transforms, uint32_t reserved);
    uint32_t beginScreenEffect(cDraw* context, rModel* model, const sphere& bounds, uint32_t lightMask,
                               const EffectCamera& camera, uint32_t effectDepth);
    uint32_t drawScreenEffectPrimitive(cDraw* context, const cDrawRect& rect, uint32_t primitive, const float* world,
                                       uint32_t colour, uint32_t intensity, uint64_t materialWords, uint32_t reserved,
                                       float paramScale, const TexTransform* transforms, uint32_t clearFlag);
    uint32_t endScreenEffect(cDraw* context);
    void drawModelPrimitiveDepth(cDraw* context, uint32_t primitive, const float* world);
    void drawModelPrimitiveColour(cDraw* context, uint32_t primitive, const float* world, uint32_t colour,
                                  uint32_t intensity, uint64_t materialWords, int32_t sceneValue, float paramScale,
                                  const TexTransform* transforms, bool screen);
    void recordScreenEffectPrimitive(cDraw* context, uint32_t primitive, const float* world, uint32_t colour,
                                     uint32_t intensity, uint64_t materialWords, float paramScale,
                                     const TexTransform* transforms) {
        drawModelPrimitiveColour(context, primitive, world, colour, intensity, materialWords, 0, paramScale,
                                 transforms, true);
    }
    // The fog object of a blend mode (0: none).
    static uint32_t fogObjectOf(uint32_t blendMode);
    ModelMode mModelMode{};
    float mSavedView[16] = {};
    float mSavedProjection[16] = {};
    int32_t mSavedViewport[4] = {};
    float mEffectView[16] = {};
    float mEffectProjection[16] = {};

private:
    void bindModel(cDraw* context, rModel* model);
};

int32_t planeDepthKey(const float* point, const float* plane, float scale);

class cPrimBufferManager : public cPrimObj {
    KX_DECLARE_CLASS(cPrimBufferManager, cPrimObj)
public:
    explicit cPrimBufferManager(uint32_t size = 0);
    ~cPrimBufferManager() override;
    void createPropertyList(KxPropertyList* list) override;
    void restart() {
        mpCursor = mpBase;
        mUsed = 0;
    }
    uint8_t* mpBase = nullptr;
    uint8_t* mpCursor = nullptr;
    uint32_t mTotalSize = 0;
    uint32_t mUsed = 0;
};

class cPrimTagManager : public cPrimObj {
    KX_DECLARE_CLASS(cPrimTagManager, cPrimObj)
public:
    explicit cPrimTagManager(uint32_t bytes = 0);
    ~cPrimTagManager() override;
    void distribute(cPrim* const* recorders, uint32_t count);
    PrimCommand* mpCommands = nullptr;
    PrimIndexEntry* mpIndices = nullptr;
    uint32_t mBytes = 0;
    uint32_t mCapacity = 0;
};

class cPrimTexHandleManager : public cPrimObj {
    KX_DECLARE_CLASS(cPrimTexHandleManager, cPrimObj)
public:
    explicit cPrimTexHandleManager(uint32_t entries = 0);
    ~cPrimTexHandleManager() override;
    void createPropertyList(KxPropertyList* list) override;
    // Count granted; address and first index out.
    uint32_t take(uint32_t n, PrimTexEntry** address, uint32_t* first);
    void restart() { mUsed = 1; }
    PrimTexEntry* mpEntries = nullptr;
    uint32_t mTextureMax = 0;
    uint32_t mUsed = 1;
};

// The 34 primitive objects by blend mode (technique number to the batch
// stage): in our table each is a technique whose pass 0 names its blend
// state, so one object serves both readers.
class cBlendState : public KxObject {
    KX_DECLARE_CLASS(cBlendState, KxObject)
public:
    static constexpr uint32_t kModes = 34;
    static constexpr uint32_t kHandles[kModes] = {
        0x805701AE, 0x0F09B1AF, 0xE74F31B0, 0x681181B1, 0x205221B2, 0x9861A1B3, 0x8150B1B4, 0xFF7991B5, 0xE64881B6,
        0x2FC8A1B7, 0xB52991B8, 0xBFD781B9, 0xB444C1C7, 0xCF0661C8, 0xB444C1C7, 0xA81E51C9, 0x3E2921BA, 0x627FB1BB,
        0x257FB1BC, 0x3DC9A1BD, 0x7AC9A1BE, 0xC24951BF, 0x3D3771C0, 0xA50C01C1, 0x628161C2, 0xFABA11C3, 0xDB05D1C4,
        0xCB4121C5, 0x1CF1D1C6, 0x055981CA, 0xB29351CB, 0x055981CA, 0xED2541CC, 0x6CEB81CD};
    cBlendState() {
        for (uint32_t i = 0; i < kModes; ++i) mHandles[i] = kHandles[i];
    }
    uint32_t get(uint32_t mode) const { return mHandles[mode < kModes ? mode : 1]; }
    uint32_t mHandles[kModes];
};

namespace nPrim {

class PrimVertex : public KxObject {
    KX_DECLARE_CLASS(PrimVertex, KxObject)
public:
    explicit PrimVertex(uint32_t mask = 0xFFFFFFFFu) : mMask(mask) {}
    explicit PrimVertex(const PrimVertexRecord& r, uint32_t mask);
    void createPropertyList(KxPropertyList* list) override;
    // The primitive system's record, field by field (the HDR intensity's
    // low 16 bits, the binormal's and the reserved word's low bytes).
    PrimVertexRecord toRecord() const;
    float mPos[3] = {};
    uint32_t mColor = 0;
    float mScale = 1.0f;
    uint32_t mHdrIntensity = 256;
    uint32_t mBinormal = 0;
    uint32_t mSpare = 0;
    float mTexCoordU = 0.0f;
    float mTexCoordV = 0.0f;
    alignas(16) float mNormal[4] = {};
    alignas(16) float mTangent[4] = {};
    uint32_t mMask;
};

} // namespace nPrim

template <class Fill>
inline bool cPrim::queueQuad(uint32_t material, uint32_t state, int32_t depth, Fill&& fill) {
    if ((state & PrimCommand::kConstantMask) || !mpBuffer || !mpTagList) {
        PrimBufferVertex vertices[4];
        fill(vertices);
        return queue(material, state, depth, vertices, 4, 6);
    }
    if (depth < 0) return false;
    if (depth > 32766) depth = 32766;
    constexpr uint32_t kBytes = 4 * sizeof(PrimBufferVertex);
    cPrimBuffer& b = *mpBuffer;
    b.mPending = 0;
    if (uint64_t(b.mUsed) + kBytes > b.mGranted) {
        b.reserve(cPrimBuffer::kChunkSize);
        if (uint64_t(b.mUsed) + kBytes > b.mGranted) return false;
    }
    auto* v = reinterpret_cast<PrimBufferVertex*>(b.mpWrite);
    b.mpWrite += kBytes;
    b.mUsed += kBytes;
    fill(v);
    cPrimTagList& t = *mpTagList;
    if (uint64_t(t.mTotal) + 1 > t.mTagSize) return false;
    const uint32_t key = sortKey(depth);
    PrimCommand& c = *t.mpCommandWrite;
    c.init(uint64_t(state) << 32 | (material & 0x3FFFFFFFu), key, &b, nullptr, v, 0, 4, 6);
    *t.mpIndexWrite = {uint32_t(t.mpCommandWrite - t.mpPoolBase), key};
    ++t.mpCommandWrite;
    ++t.mpIndexWrite;
    ++t.mTotal;
    ++t.top().mCount;
    return true;
}
