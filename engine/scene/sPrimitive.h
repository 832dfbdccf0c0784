// The immediate-primitive system: the pools the recorders write into, one
// recorder per draw thread, and the stage that sorts what they recorded,
// merges it into as few draws as the states allow and records those draws
// into the draw contexts.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/render/cPrim.h"

#include <cstdint>

class cDraw;
namespace nDraw {
class Texture;
}

class sPrimitive : public cSystem {
    KX_DECLARE_CLASS(sPrimitive, cSystem)
public:
    static constexpr uint32_t kRecorderCount = 16;
    static constexpr uint32_t kMaxSections = 5;   // open above a recorder's base section
    static constexpr uint32_t kTexHandles = 1025;
    static constexpr uint32_t kMaxBatch = 65534;

    enum Result : uint32_t { RESULT_OK = 0, RESULT_TOO_DEEP = 9, RESULT_NOT_OPEN = 10 };

    // Through the type record: no pools and no recorders until init.
    sPrimitive();
    // The main system's form: init runs with the sizes; a failure is fatal.
    sPrimitive(uint32_t vertexPoolSize, uint32_t commandPoolSize);
    ~sPrimitive() override;
    void createPropertyList(KxPropertyList* list) override;

    virtual void beginFrame();
    virtual void endFrame() {}   // the empty slot: nothing at frame end
    // Opens a primitive section on the context's recorder, or on all of them.
    virtual uint32_t pushTag(cDraw* context, const void* ignored, bool allRecorders, uint8_t tagKind);
    // Closes the open section and draws what it holds (threadCount 0: into
    // the context; else all recorders merged over threadCount contexts).
    virtual uint32_t flush(cDraw* context, cDraw* threadContexts, uint32_t threadCount);
    // False when a pool or a recorder could not be created.
    virtual bool init(uint32_t vertexPoolBytes, uint32_t commandBytes);
    virtual void release();
    virtual void drawItems(cDraw* context, uint32_t slice, const PrimIndexEntry* items, uint32_t count,
                           uint32_t tagKind);
    virtual uint32_t setupBatchShading(cDraw* context, const PrimCommand* command, uint32_t slice);
    virtual uint32_t emitBatchGeometry(cDraw* context, const PrimIndexEntry* items, uint32_t itemCount,
                                       uint32_t vertexCount, uint32_t indexCount);
    virtual void selectDepthState(cDraw* context, const PrimCommand* command);
    virtual void selectTechnique(cDraw* context, const PrimCommand* command, uint32_t outputMode);
    virtual void bindBatchData(cDraw* context, const PrimCommand* command, uint32_t slice);
    virtual void resetRecorders();

    cPrim* beginPrim(cDraw* context, uint32_t pass, const void* owner);
    cPrim* beginPrimByMode(cDraw* context, int32_t mode, const void* owner) {
        return beginPrim(context, mode == 2 ? 22 : 16, owner);
    }

    // Pool access of the recorders (locked when the rule asks for it).
    uint32_t allocVertexMemory(uint8_t** address, uint32_t n);
    uint32_t allocTexHandles(uint32_t n, PrimTexEntry** address, uint32_t* first);

    // What the emitter writes for an item: vertices and indices (join
    // included when it is not the first of its batch); 0 when it cannot be drawn.
    static bool isStripKind(uint32_t kind);
    static void itemSize(const PrimCommand& c, bool first, uint32_t* vertices, uint32_t* indices);
    // The geometry of a batch into plain memory: the emitter's core.
    static void writeBatchGeometry(const PrimCommand* pool, const PrimIndexEntry* items, uint32_t itemCount,
                                   PrimBufferVertex* vertices, uint16_t* indices, uint32_t* vertexCount,
                                   uint32_t* indexCount);
    static uint32_t outputModeOf(uint32_t technique);

    uint32_t getVertexPoolSize() const { return mpVertexPool ? mpVertexPool->mTotalSize : 0; }
    uint32_t getCommandCapacity() const { return mpCommandPool ? mpCommandPool->mCapacity : 0; }
    uint32_t getActiveRecorderCount() const { return mActiveRecorders; }
    cPrim* recorderOf(const cDraw* context) const;
    cPrim* getRecorder(uint32_t i) const { return i < kRecorderCount ? mpRecorders[i] : nullptr; }
    const PrimCommand* commandOf(const PrimIndexEntry& e) const {
        return mpCommandPool && e.mCommand < mpCommandPool->mCapacity ? mpCommandPool->mpCommands + e.mCommand : nullptr;
    }
    uint32_t getSectionDepth(uint32_t recorder) const {
        const cPrim* r = getRecorder(recorder);
        return r ? r->mDepth : 0;
    }

    uint32_t mState = 0;   // 0 constructed, 1 initialised, 2 released
    uint32_t mScreenLayout = 0;
    uint32_t mVirtualScrW = 1280;
    uint32_t mVirtualScrH = 720;
    // The render-state words that callers building their own commands start
    // from: word A technique 0 (alpha blend: a translucent quad covers what
    // lies behind it; technique 1 adds), word B no state flags.
    uint32_t mDefaultStateA = 0u << 5;
    uint32_t mDefaultStateB = 0;
    cPrim* mpRecorders[kRecorderCount] = {};
    uint32_t mRecorderCount = 0;
    cPrimTexHandleManager* mpTexHandles = nullptr;
    cPrimBufferManager* mpVertexPool = nullptr;
    cPrimTagManager* mpCommandPool = nullptr;
    cBlendState mTechniqueTable;
    uint32_t mReductionDist = 100;
    float mNearStart = 256.0f;
    float mNearEnd = 512.0f;
    float mFarStart = 1024.0f;
    float mFarEnd = 2048.0f;
    float mVolumeScale = 10.0f;
    float mIntensityScale = 1.0f;
    float mParallaxScale = 1.0f;
    float mParallaxFadeStart = 800.0f;
    float mParallaxFadeEnd = 1000.0f;
    uint32_t mParallaxMinLoop = 4;
    uint32_t mParallaxMaxLoop = 64;
    uint32_t mPrimModelLtNum = 8;
    float mPrimAlphaClip = 0.001f;
    float mDepthCmpLimit = 1.0f;
    bool mParallelDraw = true;
    bool mParallaxEnable = true;
    bool mVolumeEnable = true;
    bool mAutoReduction = false;
    bool mOcclusionVTF = false;
    bool mDrawPrimitive = true;
    uint32_t mDepthDiv = 4;
    float mRefractZBlur = 1.0f;
    float mRefractZThreshold = 0.0f;
    float mSceneClampRange = 0.05f;
    uint32_t mSceneClampType = 1;

    // Per slice while a batch is drawn: the last batch data sent, and
    // whether the slice may use the reduced-resolution buffer.
    struct SliceCache {
        const PrimBatchData* mpData;
        float mPoint[4];
        bool mHasPoint;
        bool mReduction;
    };
    SliceCache mSlices[kRecorderCount] = {};
    // Draws a batch of items [first, first + count) of a slice.
    void drawBatch(cDraw* context, uint32_t slice, const PrimIndexEntry* items, uint32_t count, uint32_t vertices,
                   uint32_t indices, uint32_t threshold);

private:
    void bindBatchTextures(cDraw* context, const PrimCommand* command, uint32_t pixelMode);
    uint32_t mActiveRecorders = 1;
    uint32_t mPixelMode = 0;   // of the batch being set up
};

sPrimitive* IPrimitive();

// The frame recorder's hooks around a primitive section.
uint32_t beginPrimitiveDraw(cDraw* context, const void* reserved, bool all, uint8_t flag);
uint32_t endPrimitiveDraw(cDraw* context, cDraw* contexts, uint32_t count);
