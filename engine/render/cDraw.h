// The draw context: everything that draws a frame records into it. It keeps
// a model of the device state in plain words, turns that state into shared
// records in the frame's command memory only when it changed, and writes
// one command per draw, clear, copy, tag or query with an 8-byte item (sort
// word, command offset in the frame's command block). The render thread
// executes the sorted items in the next frame.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/scene/sShader2.h"

#include <cstdint>

namespace nDraw {
class RenderTargetView;
class DepthStencilView;
class VertexBuffer;
class IndexBuffer;
class BlendState;
class DepthStencilState;
class RasterizerState;
class Scene;
class Texture;
class Query;
} // namespace nDraw

struct cDrawRect {
    int32_t left, top, right, bottom;
    bool operator==(const cDrawRect&) const = default;
};

class cDraw : public KxObject {
    KX_DECLARE_CLASS(cDraw, KxObject)
public:
    static constexpr uint32_t kMaxThreads = 16;
    static constexpr uint32_t kTableSize = sShader2::kTableSize;
    static constexpr uint32_t kStackDepth = 5;
    static constexpr uint32_t kMaxBranches = 256;
    static constexpr uint32_t kLogSize = 1024;
    static constexpr uint32_t kChunkSize = 4096;
    static constexpr uint32_t kDefaultPass = 11;

    // Word 0: pass in bits 27-31, sort key in bits 0-26; word 1: the
    // command's offset in the frame's command block (0: none).
    struct CommandItem {
        uint32_t mSortWord;
        uint32_t mOffset;
    };
    using ObjectEntry = ShaderEntry;

    struct TargetState {
        nDraw::RenderTargetView* mpColor[4];
        nDraw::DepthStencilView* mpDepth;
        uint32_t mTargetFlags;   // colour count 0-2, dirty 3, binding flags 4-15, type 16-17
        cDrawRect mViewport;
        cDrawRect mAltViewport;
        cDrawRect mScissor;
        cDrawRect mAltScissor;
        uint16_t mWidth;
        uint16_t mHeight;
    };
    struct RenderState {
        uint32_t mBlendFactor;
        uint32_t mRenderFlags;   // stencil reference 0-7, variant 8, mirror 9, dirty 12
        const nDraw::BlendState* mpBlend;
        const nDraw::DepthStencilState* mpDepthStencil;
        const nDraw::RasterizerState* mpRasterizer;
    };
    struct StreamState {
        nDraw::VertexBuffer* mpBuffer[4];
        uint8_t mStride[4];
        uint32_t mOffset[4];
        uint8_t mInstancing[4];
        nDraw::IndexBuffer* mpIndex;
        uint32_t mDirty;
    };
    // Header (alpha function 3-10, reference 11-18, device test 19, test 20,
    // topology 21-28), program, then one entry per program parameter.
    struct ShaderState {
        uint32_t mHeader;
        uint32_t mCount;
        const ShaderProgram* mpProgram;
        const ObjectEntry* entries() const { return reinterpret_cast<const ObjectEntry*>(this + 1); }
    };
    enum CommandKind : uint32_t {
        CMD_DRAW = 0,
        CMD_DRAW_INDEXED = 1,
        CMD_DRAW_INSTANCED = 2,
        CMD_DRAW_INDEXED_INSTANCED = 3,
        CMD_CLEAR = 4,
        CMD_COPY = 5,
        CMD_BRANCH = 6,
        CMD_QUERY = 7,
    };
    static uint32_t kindOf(uint32_t header) { return (header >> 16) & 0xF; }
    struct DrawCommand {
        uint32_t mHeader;   // kind 16-19, log position 20-31
        uint32_t mCount;
        uint32_t mStart;
        int32_t mBaseVertex;
        uint32_t mInstanceCount;
        uint32_t mFirstInstance;
        const TargetState* mpTarget;
        const RenderState* mpRender;
        const ShaderState* mpShader;
        const StreamState* mpStream;
    };
    struct ClearCommand {
        uint32_t mHeader;
        uint32_t mFlags;   // colour targets 0-3, depth 0x10, stencil 0x20
        float mDepth;
        uint32_t mStencil;
        float mColor[4];
        DrawCommand mDraw;
    };
    struct CopyCommand {
        uint32_t mHeader;
        uint32_t mLevel;
        uint32_t mSource;   // 0-3 colour target, 4 and up the depth target
        int32_t mX, mY;
        cDrawRect mRect;
        nDraw::Texture* mpDest;
        DrawCommand mDraw;
    };
    struct BranchCommand {
        uint32_t mHeader;
        uint32_t mCount;
        const char* mpName;
        CommandItem* mpItems;
    };
    struct QueryCommand {
        uint32_t mHeader;
        uint32_t mMode;   // 0 begin, 1 end
        nDraw::Query* mpQuery;
    };
    // Bit 31 of the index: a stream-format word (0-3) instead of an object.
    struct LogEntry {
        uint32_t mIndex;
        uint32_t mWord;
        const void* mpValue;
    };
    // Provides the passes of a multi-pass batch.
    class PassProvider {
    public:
        virtual uint32_t getPassCount(cDraw* context) = 0;
        virtual bool beginPass(cDraw* context, uint32_t index) = 0;
        virtual void endPass(cDraw* context, uint32_t index) = 0;

    protected:
        ~PassProvider() = default;
    };

    // Recording flags.
    enum : uint32_t {
        REC_BLOCK = 0x2,
        REC_BLOCK_CRC = 0x4,
        REC_SHADER_OK = 0x8,
        REC_NO_SHADER = 0x10,
        REC_SINGLE_PASS = 0x20,
        REC_SUSPENDED = 0x40,
        REC_MULTI_PASS = 0x80,
    };
    // Target flags.
    enum : uint32_t {
        TF_COUNT_MASK = 0x7,
        TF_DIRTY = 0x8,
        TF_PREPASS_11_12 = 0x10,
        TF_PREPASS_16 = 0x20,
        TF_HALF = 0x200,
        TF_PASS2 = 0x400,
    };
    enum : uint32_t { RF_VARIANT = 0x100, RF_MIRROR = 0x200, RF_DIRTY = 0x1000 };
    enum : uint32_t {
        SF_REBUILD = 0x1,
        SF_LOOKUP = 0x2,
        SF_ALPHA_VARIANT = 0x4,
        SF_DEVICE_ALPHA = 0x80000,
        SF_ALPHA_TEST = 0x100000,
    };
    enum Topology : uint32_t { TOPO_POINTS, TOPO_LINES, TOPO_LINE_STRIP, TOPO_TRIANGLES, TOPO_TRIANGLE_STRIP };

    // The state words: saved and restored whole by the state stack.
    struct StateWords {
        TargetState mTarget;
        RenderState mRender;
        StreamState mStream;
        uint32_t mShaderFlags;
        const ShaderProgram* mpProgram;
        uint32_t mSortPass;   // pass 0-4, key bias 5-31
        uint8_t mView;
        uint8_t mPassNo;
        uint16_t mGroupMask;
        uint32_t mEncoding;
        uint32_t mSRGB;
        uint32_t mSortKey;
        float mEye[3];
        uint32_t mOcclusion;   // occluder view 0-6, selection 7, depth pre-pass 8
        const RenderState* mpRenderRecord;
        const ShaderState* mpShaderRecord;
        const StreamState* mpStreamRecord;
        const TargetState* mpTargetRecord;
        const ShaderState* mpPrepassShader;
        const TargetState* mpPrepassTarget;
        const RenderState* mpPrepassRender;
        const ShaderState* mpPass2Shader;
        const TargetState* mpPass2Target;
        const RenderState* mpPass2Render;
        uint32_t mStreamFormat[4];
        uint32_t mTechnique;
        uint32_t mTechniqueArg;
        nDraw::Scene* mpPrepassScene;
        nDraw::RenderTargetView* mpPrepassColor;
        nDraw::DepthStencilView* mpPrepassDepth;
        uint32_t mOutput;   // a material's output mode 0-3, its further draw flag 4
        // The technique pair was set by the strip kinds 17 and 18 without
        // depth-variant flag 3 (the primitive batches' alternate pair).
        bool mAlternatePair;
    };

    cDraw();
    ~cDraw() override;
    void createPropertyList(KxPropertyList* list) override;

    void reset();
    void begin(CommandItem* items, uint32_t count);
    void resetState();
    void newCommandChunk();
    uint32_t beginDraw();
    void* addPrimitive(uint32_t count, uint32_t stride);
    void* addIndexedPrimitive(int32_t baseVertexOffset, uint32_t vertexCount, uint32_t indexCount, uint32_t stride,
                              uint16_t** outIndices);
    void endDraw();
    // One indexed draw on the bound streams and index buffer (model
    // primitives), with its own sort word; nothing while suspended or
    // without a valid shader.
    bool addIndexedDraw(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex, uint32_t sortWord);
    // A non-indexed draw of count vertices from first out of the user
    // streams set with setStream (not the dynamic stream).
    void drawStream(uint32_t count, uint32_t first);

    // Space from the command chunk (16-byte aligned); null once command
    // memory is gone for this frame.
    void* takeCommandSpace(uint32_t bytes);
    // An item for a command of this frame's command block with the current
    // pass and key; false (counted) beyond the item limit.
    bool addItem(const void* command);
    bool addItemWord(uint32_t sortWord, const void* command);
    uint32_t itemWord() const;
    // An item's sort word: the pass over the biased key (27 bits). The sum
    // stops at the largest key instead of wrapping, so the largest bias sorts
    // last in its pass whatever key it is added to.
    static uint32_t sortWord(uint32_t pass, uint32_t bias, uint32_t key) {
        const uint64_t k = uint64_t(bias) + (key & 0x7FFFFFFu);
        return (pass & 0x1F) << 27 | (k < 0x7FFFFFFu ? uint32_t(k) : 0x7FFFFFFu);
    }
    const void* getCommand(const CommandItem& item) const;
    uint32_t offsetOf(const void* command) const;

    // Object table writes (the entry-write rule).
    ObjectEntry& entry(uint32_t index) { return mObjectTable[index & (kTableSize - 1)]; }
    // A new constant block for the object (its default contents copied);
    // null when the object has no block or no memory is left.
    void* writeBlock(uint32_t index);
    // Gives block `index` (as written) the word of its words: their CRC-32
    // from `start`, each word from its most significant byte; the shader is
    // looked up again when the word changed.
    void sealBlock(uint32_t index, uint32_t start, uint32_t words);
    // The object takes the default value of source (its own: source == index).
    void selectDefault(uint32_t index, uint32_t source);
    // A value written by code (word 0), logged like every other change. A
    // constant block's value is a 16-byte aligned address whose low four bits
    // may carry a count hint (16 registers each): an unaligned block is read
    // from the wrong place, so blocks handed in here are alignas(16).
    void setEntry(uint32_t index, const void* value, uint32_t word);
    void setStreamFormat(uint32_t stream, uint32_t handle);
    void setTechnique(uint32_t handle, uint32_t pass, uint32_t argument = 0);
    void setTopology(uint32_t topology);
    void setBlendState(const nDraw::BlendState* state);
    void setDepthStencilState(const nDraw::DepthStencilState* state, uint32_t stencilRef);
    void setRasterizerState(const nDraw::RasterizerState* state);
    const nDraw::RasterizerState* getRasterizerState() const { return mS.mRender.mpRasterizer; }
    // Everything drawn through a reflected view winds the other way: each
    // rasterizer state then applies its opposite cull (kept by the tags).
    void setMirrorWinding(bool on);
    bool getMirrorWinding() const { return (mS.mRender.mRenderFlags & RF_MIRROR) != 0; }
    void setBlendFactor(uint32_t color);
    void setStream(uint32_t stream, nDraw::VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    void setIndices(nDraw::IndexBuffer* buffer);
    void setAlphaTest(bool on, uint32_t function, uint32_t reference, bool device = false);
    // A material's output mode (0-15) and further draw flag, carried for the shaders.
    void setOutput(uint32_t mode, bool further) { mS.mOutput = (mode & 15) | (further ? 16u : 0u); }
    const void* defaultValue(uint32_t index) const;
    uint32_t nameHash(uint32_t index) const;
    uint32_t objectCount() const { return mObjectCount; }

    // Immediate primitives: the blend state of a material word's blend mode.
    void setPrimitiveBlendState(uint32_t materialWord);
    // The blend state pass 0 of a technique names (a blend-mode table entry).
    void setTechniqueBlendState(uint32_t technique);

    // Draw preparation and pass copies.
    bool prepareShader(uint32_t technique, uint32_t pass);
    void copyToPass2();

    // Camera, viewport, targets and visibility tests.
    void setCamera(const float* view, const float* projection, const cDrawRect& viewport, float distance);
    void setViewport(const cDrawRect& rect);
    void setRenderTargets(nDraw::RenderTargetView* colour, nDraw::DepthStencilView* depth, uint32_t flags,
                          uint32_t reserved, uint32_t type);
    void setRenderTargetsEx(uint32_t count, nDraw::RenderTargetView* const* colours, nDraw::DepthStencilView* depth,
                            uint32_t flags, uint32_t reserved, uint32_t type);
    void projectToScreen(float* out, const float* point) const;
    const float* getViewProjMatrix() const;
    const float* getCameraPosition() const;
    const float* getCameraDirection() const;
    float getCameraPositionW() const;
    float getCameraDistance() const;
    const float* getViewMatrix() const;
    const float* getInvViewMatrix() const;
    const float* getProjectionMatrix() const;
    const float* getInvProjectionMatrix() const;
    const float* getInvViewProjMatrix() const;
    const float* getFrustumPlanes() const;
    // Object 318 from the frustum's eight corners (the clip volume's, in
    // setCamera's order, in world space); flip: the projection's m33 < 0.
    void writeFrustumPlanes(const float (*corners)[3], bool flip);
    // The clip volume's eight corners through an inverse view-projection.
    static void frustumCorners(const float* invViewProj, float (*corners)[3]);
    bool isSphereInFrustum(const float* sphere) const;
    bool isAABBInFrustum(const float* box) const;
    int32_t isSphereInFrustumMasked(const float* sphere, int32_t mask) const;
    int32_t isOBBInFrustum(const float* obb, int32_t mask) const;
    int32_t isAABBInFrustumMasked(const float* box, int32_t mask) const;
    bool isOBBInFrustumAll(const float* obb) const;
    void selectOccluders(const float* viewProj, const float* invViewProj);
    bool isSphereOccluded(const float* sphere) const;
    bool isOBBOccluded(const float* obb) const;
    bool isAABBOccluded(const float* box) const;

    // Tags, state stack, multi-pass, per-thread contexts and sorting.
    bool pushState(bool full);
    void popState(bool full);
    void beginTag(uint32_t groupMask, const char* name);
    void endTag();
    void endTagAlias() { endTag(); }
    void beginMultiPass(PassProvider* provider);
    void endMultiPass();
    void split(cDraw* children, uint32_t count);
    void merge(cDraw* children, uint32_t count);
    uint32_t finish();
    static CommandItem* sortItems(CommandItem* items, uint32_t count, CommandItem* scratch);
    static void mergePieces(CommandItem* out, const CommandItem* scratch, const uint32_t* starts, const uint32_t* counts,
                            uint32_t pieces);
    void beginQuery(nDraw::Query* query);
    const QueryCommand* endQuery(nDraw::Query* query);

    // Scene drawing, clears and copies.
    void selectSceneTargets(uint32_t pass);
    void clear(uint32_t flags, const float* colour, float depth, uint32_t stencil);
    void clearBorders(uint32_t flags, const float* colour, float depth, uint32_t stencil);
    void copyTargetToTexture(const cDrawRect& rect, const int32_t* point, nDraw::Texture* texture, uint32_t source,
                             uint32_t level);
    void copyTargetToTextureFull(nDraw::Texture* texture, uint32_t source, uint32_t level);
    void drawScene(nDraw::Scene* scene, uint32_t groupMask, const char* name);

    uint32_t getPass() const { return mSortPass & 0x1F; }
    void setPass(uint32_t pass, uint32_t bias = 0) { mSortPass = (pass & 0x1F) | bias << 5; }
    const StateWords& state() const { return mS; }
    StateWords& state() { return mS; }

    // Counters of what the context refused.
    struct Counters {
        uint32_t mDroppedItems;       // beyond mMaxTag
        uint32_t mLostCommands;       // after command memory ran out
        uint32_t mRefusedPushes;      // a sixth level
        uint32_t mFullBranchLists;    // tags ending with 256 branches
        uint32_t mFullLogs;           // batches whose log filled
    };
    Counters mCounters{};

    // Shader-object access, from the shader system.
    uint32_t mObjectCount = 0;
    const ShaderObject* mpObjects = nullptr;
    const sShader2::Info* mpInfo = nullptr;
    const ShaderEntry* mpDefaults = nullptr;
    // Command memory: the frame's command block and the current chunk.
    uint8_t* mpCommandBase = nullptr;
    uint8_t* mpChunk = nullptr;
    uint8_t* mpChunkEnd = nullptr;
    bool mCommandMemoryGone = false;
    // Dynamic vertex and index memory.
    uint8_t* mpVertexWrite = nullptr;
    uint8_t* mpVertexBase = nullptr;
    uint8_t* mpVertexEnd = nullptr;
    uint16_t* mpIndexWrite = nullptr;
    uint16_t* mpIndexBase = nullptr;
    uint16_t* mpIndexEnd = nullptr;
    // The restart of the frame pools the blocks above were taken after.
    uint32_t mBlockGeneration = 0;
    // Items.
    CommandItem* mpItems = nullptr;
    uint32_t mTagNum = 0;
    uint32_t mMaxTag = 0;
    uint32_t mItemCapacity = 0;
    CommandItem* mpScratch = nullptr;
    uint32_t mThreadNo = 0;
    uint32_t mRecordFlags = 0;
    // Bit 0: this context renders the passes units draw into their own
    // render targets (the screen effects' maps).
    uint8_t mTargetPassFlags = 0;
    // The two rasterizer states mirrored models turn to for materials that
    // cull one side (cull modes 1 and 2); none: the material's own is kept.
    const nDraw::RasterizerState* mpAltRasterizer[2] = {nullptr, nullptr};
    uint32_t mDrawFirstItem = 0;
    // How deep the unit manager's draw is nested in this context (units that
    // draw the scene again from their own draw).
    uint32_t mUnitDrawDepth = 0;
    // Set while a test view's second drawing of the scene is recorded: no
    // test view draws its own from inside another's.
    bool mInTestView = false;
    // Multi-pass batch.
    uint32_t mBatchFirstItem = 0;
    uint32_t mBatchPasses = 0;
    uint32_t mStateLogCount = 0;
    PassProvider* mpProvider = nullptr;
    // The dynamic stream.
    StreamState mDynamicStream{};
    uint32_t mDynamicVertexCount = 0;
    const StreamState* mpDynamicStreamRecord = nullptr;
    // The state words; their first members keep their own names.
    StateWords mS{};
    uint32_t& mSortPass = mS.mSortPass;
    uint8_t& mView = mS.mView;
    uint16_t& mGroupMask = mS.mGroupMask;
    uint32_t& mSortKey = mS.mSortKey;
    nDraw::Scene* mpScene = nullptr;   // the current scene view
    // The subsurface profile the skin material weights its blur levels by:
    // what each of the six levels adds (R, G, B), a base added to each
    // channel's total before the weights are normalised, and the weight of
    // the levels beyond a material's count. The default scatters red
    // widest and blue least, as skin does; each channel's levels sum to 1.
    struct SubsurfaceProfile {
        float mLevel[6][3];
        float mBase;
        float mUnused[3];
    };
    static constexpr SubsurfaceProfile kDefaultSubsurface = {
        {{0.233f, 0.455f, 0.649f}, {0.100f, 0.336f, 0.344f}, {0.118f, 0.198f, 0.000f},
         {0.113f, 0.007f, 0.007f}, {0.358f, 0.004f, 0.000f}, {0.078f, 0.000f, 0.000f}},
        0.0f,
        {0.0f, 0.0f, 0.0f}};
    SubsurfaceProfile mSubsurface = kDefaultSubsurface;
    ObjectEntry* mObjectTable = nullptr;   // 4096 entries
    struct StackEntry {
        StateWords mWords;
        nDraw::Scene* mpScene;
        bool mFull;
        ObjectEntry* mpTable;       // 4096 entries (full)
        const void* mCamera[8];     // value words of the camera blocks (partial)
    };
    StackEntry* mpStack = nullptr;
    struct TagEntry {
        const char* mpName;
        uint32_t mFirstItem;
        bool mIsTag;
        bool mRefused;
    };
    TagEntry mTags[kStackDepth] = {};
    uint32_t mDepth = 0;
    uint32_t mRefusedDepth = 0;   // levels refused above mDepth, whose ends are ignored
    BranchCommand* mBranches[kMaxBranches] = {};
    uint32_t mBranchNum = 0;
    LogEntry* mStateLog = nullptr;   // 1024 entries

private:
    void logEntry(uint32_t index);
    void writeDraw(uint32_t kind, uint32_t count, uint32_t start, int32_t baseVertex);
    uint8_t* takeDynamicVertices(uint64_t bytes);
    bool bindDynamicStream(const uint8_t* vertices, uint32_t stride);
    const ShaderState* buildShaderRecord(uint32_t header, const ShaderProgram* program);
    bool lookupCopyShader(uint32_t pass, uint32_t encoding, uint32_t srgb, const ShaderState** out);
    void copyDrawItems(uint32_t first, uint32_t end, uint32_t pass, bool shiftKey, const TargetState* target,
                       const RenderState* render, const ShaderState* shader);
    void prepassCopies(uint32_t first, uint32_t end);
    void recordQuad(uint32_t kind, const void* extra);
    bool bindSceneTargets(uint32_t pass);
    void compositionQuad(uint32_t techniquePass, const cDrawRect& rect);
    void setupQuadState(uint32_t techniquePass);
    const float* block(uint32_t index) const;
};

// The unit cube (corners at +-1) as one indexed triangle list of 8 corners
// and 12 triangles, in the model space of the caller's transform. Nothing
// is written when the context grants no memory; the draw is closed anyway.
void drawUnitCube(cDraw* draw);
// Object index takes the texture (or none), its word the index's name with
// the texture's colour space and decode mode; the texture counts as used.
void bindTexture(cDraw* draw, uint32_t index, nDraw::Texture* texture);
// Copies 32 bytes as eight words in order; returns the destination.
void* copyBlock32(void* destination, const void* source);
