// The GPU particle system: the geometry memory of particles drawn from
// vertex buffers filled every frame. A pair of dynamic vertex buffers and a
// pair of index buffers alternate between frames and are locked once per
// frame on the update thread; draw threads stage their particles in main
// memory and copy them into the locked buffers at disjoint offsets. Each
// generator that draws through it holds one context of one of four kinds
// (quads, strips, lines, points), with one section per draw context.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/render/cPrim.h"

#include <cstdint>

class cDraw;
class rTexture;
namespace nDraw {
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

class sGpuParticle : public cSystem {
    KX_DECLARE_CLASS(sGpuParticle, cSystem)
public:
    enum Kind : uint32_t { KIND_QUAD = 1, KIND_STRIP = 2, KIND_LINE = 3, KIND_POINT = 4 };
    static constexpr uint32_t kSections = 16;
    static constexpr uint32_t kVertexSize = 32;
    // 16-bit indices: 4 vertices a quad, 2 a strip point.
    static constexpr uint32_t kMaxQuads = 16384;
    static constexpr uint32_t kMaxStripPoints = 32767;
    static constexpr uint32_t kAutoDepth = 0x7FFF;
    // Prepare and draw results.
    enum : uint32_t { RESULT_OK = 0, RESULT_FAILED = 1, RESULT_NO_ROOM = 4, RESULT_NEGATIVE_DEPTH = 11, RESULT_EMPTY = 17 };
    enum : uint32_t { STATE_UNPREPARED = 0, STATE_PREPARED = 1, STATE_FAILED = 2 };

    // One draw context's share of a context.
    struct Section {
        uint32_t mCount;
        uint32_t mDrawn;
        uint32_t mState;
        rTexture* mpTexture;
        int32_t mParamS[2];
        uint32_t mParamU[3];
        uint8_t* mpVertexDest;
        uint8_t* mpVertexCursor;
        uint32_t mVertexOffset;
        uint8_t* mpIndexDest;
        uint8_t* mpIndexCursor;
        uint32_t mIndexOffset;
        uint8_t* mpStagingVertices;
        uint32_t mStagingVertexSize;
        uint8_t* mpStagingIndices;
        uint32_t mStagingIndexSize;
        float mColor0, mColor1;
        int32_t mColorWord;
        float mLuminance[3];
        // The fog packet the generator drawing into this slot handed over.
        uint32_t mFog[6];
        bool mHasFog;

        void clearFrame();
    };
    // Kind 2's per-thread strip counts (indices and vertices in entries).
    struct StripSection {
        uint32_t mIndexCount, mIndexCapacity, mVertexCount, mVertexCapacity, mReserved;
        Section* mpSection;
        void clear() { mIndexCount = mIndexCapacity = mVertexCount = mVertexCapacity = mReserved = 0; }
    };

    class Context {
    public:
        Context(uint32_t kind, uint32_t capacity, uint32_t serial);
        virtual ~Context();

        virtual uint32_t setDrawParams(cDraw* d, rTexture* texture, const int32_t* pair, uint32_t a, uint32_t b,
                                       uint32_t c);
        virtual uint32_t prepare(cDraw* d);
        virtual uint32_t push(cDraw* d, const void* vertex);
        virtual uint32_t draw(cDraw* d, uint32_t pass, uint32_t maxCount, const uint32_t flags[2], int32_t depth);
        virtual void frameReset();
        virtual void clearThread(cDraw* d);
        virtual void selectShader(cDraw* d, bool flag, uint32_t blend);

        // A capacity for the next frame (clamped as the kind's indices allow).
        void setPendingCapacity(uint32_t capacity);
        uint32_t getKind() const { return mKind; }
        uint32_t getCapacity() const { return mCapacity; }
        uint32_t getSerial() const { return mSerial; }
        // The draw context's section; null for an index of 16 or more.
        Section* section(const cDraw* d);
        const Section& sectionAt(uint32_t i) const { return mSection[i & (kSections - 1)]; }
        virtual StripSection* strip(const cDraw*) { return nullptr; }

        Context* mpNext = nullptr;   // newer
        Context* mpPrev = nullptr;   // older
        uint32_t mOne = 1;

    protected:
        static uint32_t clampCapacity(uint32_t kind, uint32_t capacity);

        uint32_t mKind;
        uint32_t mCapacity;
        uint32_t mPendingCapacity = 0;
        uint32_t mSerial;
        Section mSection[kSections];
    };

    class StripContext : public Context {
    public:
        StripContext(uint32_t capacity, uint32_t serial);
        void frameReset() override;
        void clearThread(cDraw* d) override;
        StripSection* strip(const cDraw* d) override;
        StripSection mStrip[kSections];
    };

    struct BufferSet {
        uint32_t mVBIndex = 0, mIBIndex = 0;
        uint32_t mVBSize = 0, mVBUsed = 0, mVBOffset = 0;
        nDraw::VertexBuffer* mpVB[2] = {};
        bool mVBLocked[2] = {};
        uint8_t* mpVBWrite = nullptr;
        uint32_t mIBSize = 0, mIBUsed = 0, mIBOffset = 0;
        nDraw::IndexBuffer* mpIB[2] = {};
        bool mIBLocked[2] = {};
        uint8_t* mpIBWrite = nullptr;
        uint8_t* mpStageV = nullptr;
        uint8_t* mpStageVCursor = nullptr;
        uint32_t mStageVSize = 0, mStageVUsed = 0;
        uint8_t* mpStageI = nullptr;
        uint8_t* mpStageICursor = nullptr;
        uint32_t mStageISize = 0, mStageIUsed = 0;
    };

    // Made through its type record: no buffers, every allocation fails.
    sGpuParticle() : sGpuParticle(0, 0) {}
    sGpuParticle(uint32_t vertexBudget, uint32_t indexBudget);
    ~sGpuParticle() override;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override {}
    void update() override {}
    virtual void beginFrame();
    virtual void endFrame();

    // Null when it cannot be had (kind 1 also for capacity 0).
    Context* createContext(uint32_t kind, uint32_t capacity);
    void destroyContext(Context* context);

    uint8_t* allocVertices(uint32_t bytes, uint32_t* offset);
    uint8_t* allocIndices(uint32_t bytes, uint32_t* offset);
    uint8_t* allocStagingVertices(uint32_t bytes);
    uint8_t* allocStagingIndices(uint32_t bytes);
    uint32_t allocVerticesAndIndices(uint8_t** vertices, uint32_t vertexBytes, uint32_t* vertexOffset,
                                     uint8_t** indices, uint32_t indexBytes, uint32_t* indexOffset);
    uint32_t allocStagingVerticesAndIndices(uint8_t** vertices, uint32_t vertexBytes, uint8_t** indices,
                                            uint32_t indexBytes);

    bool hasBuffers() const { return mpBuffers != nullptr; }
    const BufferSet* getBuffers() const { return mpBuffers; }
    nDraw::VertexBuffer* currentVertexBuffer() const;
    nDraw::IndexBuffer* currentIndexBuffer() const;
    Context* getFirstContext() const { return mpFirst; }
    const cBlendState& getBlendStates() const { return mBlendStates; }

    float mNearStart = 256.0f, mNearEnd = 512.0f, mFarStart = 1024.0f, mFarEnd = 2048.0f;
    float mAlphaClip = 0.01f;
    uint32_t mReductionDist = 100;
    bool mAutoReduction = false;
    uint32_t mVBSize = 0, mIBSize = 0;
    uint32_t mTotalVBSize = 0, mTotalIBSize = 0;
    uint32_t mUsedVBSize = 0, mUsedIBSize = 0;
    uint32_t mTempVBSize = 0, mTempIBSize = 0;
    uint32_t mUsedTempVBSize = 0, mUsedTempIBSize = 0;
    uint32_t mContextCount = 0;
    uint32_t mContextDrawNum = 0;
    bool mDrawParticle = true;

private:
    void releaseBuffers();
    uint8_t* takeFrame(uint32_t bytes, uint32_t* offset, bool vertices);
    uint8_t* takeStaging(uint32_t bytes, bool vertices);

    Context* mpFirst = nullptr;
    Context* mpLast = nullptr;
    cBlendState mBlendStates;
    BufferSet* mpBuffers = nullptr;
    uint32_t mNextSerial = 0;
};

sGpuParticle* IGpuParticle();
