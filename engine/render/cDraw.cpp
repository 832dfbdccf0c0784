/*
 * Records draw calls as commands in frame memory, each listed as a sort word and an offset.
 * Setters edit working state and raise dirty flags; beginDraw turns what changed into records, the
 * draw calls point their commands at the newest ones, and endDraw adds copies of the draws for
 * further passes. Draws share a record until the state behind it changes, so a record in use must
 * not be edited. begin has to run first, since it supplies the item array and loads the object
 * table. When command or item room runs out, draws are dropped and counted.
 */
#include "engine/render/cDraw.h"

#include "engine/app/sMain.h"
#include "engine/core/KxCrc.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/nDrawState.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(cDraw, KxObject)

namespace {

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32.
constexpr uint32_t align16(uint32_t n) { return (n + 15) & ~15u; }

// Alpha-test variant objects by alpha function (never ... always).
constexpr uint32_t kAlphaVariant[8] = {960, 963, 965, 964, 961, 966, 962, 958};

// Keeps only the flags a shader record stores: the alpha function in bits 3 to 10, the reference
// in bits 11 to 18, bits 19 and 20, and the topology in bits 21 to 28. Bookkeeping bits such as
// SF_REBUILD must stay out, or equal records would compare as different.
uint32_t shaderHeader(uint32_t flags) { return flags & (0x7F8u | 0x7F800u | 0x80000u | 0x100000u | 0x1FE00000u); }

} // namespace

// The large tables come with the first reset: contexts made in numbers
// (one per job thread) cost nothing until they record.
cDraw::cDraw() = default;

cDraw::~cDraw() {
    // mpStack is null when reset has not run or its allocation failed, and the loop then does
    // nothing. Each stack entry owns its mpTable array.
    for (uint32_t i = 0; mpStack && i < kStackDepth; ++i) delete[] mpStack[i].mpTable;
    delete[] mpStack;
    delete[] mObjectTable;
    delete[] mStateLog;
}

void cDraw::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    if (!list) return;
    list->addField(this, PT_U32, "mTagNum", &mTagNum, 1);
    list->addField(this, PT_U32, "mMaxTag", &mMaxTag, 1);
    list->addField(this, PT_U32, "mBranchNum", &mBranchNum, 1);
}

// ---- frame set-up ----

void cDraw::reset() {
    // The tables are allocated once and kept over later resets. A failed allocation leaves null,
    // which resetState and logEntry test for. The contents are not refreshed here: begin calls
    // resetState afterwards to load the defaults.
    if (!mObjectTable) mObjectTable = new (std::nothrow) ObjectEntry[kTableSize]();
    if (!mpStack) mpStack = new (std::nothrow) StackEntry[kStackDepth]();
    if (!mStateLog) mStateLog = new (std::nothrow) LogEntry[2 * kLogSize];
    sShader2* s = IShader2();
    // The count is clamped to the table size, so one test against mObjectCount bounds an index in
    // both the shader system's arrays and mObjectTable. Without a shader system it is zero, and
    // those tests then fail before a null array is read.
    mObjectCount = s ? (s->getObjectCount() < kTableSize ? s->getObjectCount() : kTableSize) : 0;
    mpObjects = s ? s->getObjects() : nullptr;
    mpInfo = s ? s->getInfo() : nullptr;
    mpDefaults = s ? s->getTable() : nullptr;
    sRender* r = IRender();
    // One of two command buffers is chosen by the low bit of the buffer index. Item offsets are
    // measured from this base, so it must stay the same while commands are recorded and read back.
    mpCommandBase = r ? static_cast<uint8_t*>(r->getDrawBuffer(r->mBufferIndex & 1)) : nullptr;
    mpChunk = mpChunkEnd = nullptr;
    mCommandMemoryGone = false;
    mpVertexWrite = mpVertexEnd = nullptr;
    mpIndexWrite = mpIndexEnd = nullptr;
    mpVertexBase = r ? static_cast<uint8_t*>(r->getDynamicVertexBase()) : nullptr;
    mpIndexBase = r ? static_cast<uint16_t*>(r->getDynamicIndexBase()) : nullptr;
    mBlockGeneration = r ? r->mPoolGeneration : 0;
    mpItems = mpScratch = nullptr;
    mTagNum = mMaxTag = mItemCapacity = 0;
    mThreadNo = 0;
    mRecordFlags = 0;
    mDepth = 0;
    mRefusedDepth = 0;
    mBranchNum = 0;
    mStateLogCount = 0;
    mpProvider = nullptr;
    mDynamicStream = {};
    mDynamicStream.mpBuffer[0] = r ? r->getDynamicVertexBuffer() : nullptr;
    mDynamicStream.mpIndex = r ? r->getDynamicIndexBuffer() : nullptr;
    mDynamicVertexCount = 0;
    mpDynamicStreamRecord = nullptr;
    mpScene = nullptr;
}

void cDraw::begin(CommandItem* items, uint32_t count) {
    reset();
    // The first half of the array takes the items and the second is scratch of equal size. With a
    // count of 101, half is 50: items use entries 0 to 49, scratch 50 to 99, and the last is left
    // over. A null array or a count below 2 leaves mpItems null, so addItemWord refuses whatever
    // it is given.
    const uint32_t half = items ? count / 2 : 0;
    mpItems = half ? items : nullptr;
    mpScratch = half ? items + half : nullptr;
    mMaxTag = mItemCapacity = half;
    mTagNum = 0;
    resetState();
}

void cDraw::resetState() {
    // The bits above the low five outlive the reset and feed the sort word through itemWord, so
    // they are read before the state words are cleared. The low five go back to kDefaultPass.
    const uint32_t keep = mS.mSortPass & ~0x1Fu;
    mS = StateWords{};
    for (uint32_t i = 0; mObjectTable && i < kTableSize; ++i)
        mObjectTable[i] = (mpDefaults && i < mObjectCount) ? mpDefaults[i] : ObjectEntry{};
    mS.mSortPass = keep | kDefaultPass;
    mS.mGroupMask = 1;
    mS.mOcclusion = 0x180;
    // The dirty flags set from here on make the next prepareShader write new target, shader,
    // render and stream records instead of relying on those from before the reset.
    mS.mTarget.mTargetFlags = TF_DIRTY;
    mS.mShaderFlags = SF_REBUILD | SF_LOOKUP;
    mS.mRender.mRenderFlags = RF_DIRTY;
    mS.mRender.mBlendFactor = 0xFFFFFFFFu;
    mS.mStream.mDirty = 1;
    mpScene = nullptr;
}

// ---- command memory and items ----

void cDraw::newCommandChunk() {
    sRender* r = IRender();
    void* m = r ? r->allocFrameMemory(kChunkSize) : nullptr;
    mpChunk = static_cast<uint8_t*>(m);
    mpChunkEnd = m ? mpChunk + kChunkSize : nullptr;
    // Offset 0 ends the executor's walk: nothing is recorded there.
    if (mpChunk && mpChunk == mpCommandBase) mpChunk += 16;
}

// Once the frame's command memory is gone, nothing more is recorded this
// frame: a null chunk is never written through.
void* cDraw::takeCommandSpace(uint32_t bytes) {
    bytes = align16(bytes);
    // The limit is 16 bytes short of a chunk because newCommandChunk may skip the first 16, and a
    // larger request would then run past the end. Such a request fails alone: mCommandMemoryGone
    // stays clear and smaller ones still succeed.
    if (mCommandMemoryGone || bytes > kChunkSize - 16) {
        ++mCounters.mLostCommands;
        return nullptr;
    }
    // What is left of the old chunk is abandoned; a record does not span two chunks.
    if (!mpChunk || mpChunk + bytes > mpChunkEnd) newCommandChunk();
    if (!mpChunk) {
        mCommandMemoryGone = true;
        ++mCounters.mLostCommands;
        return nullptr;
    }
    void* p = mpChunk;
    mpChunk += bytes;
    return p;
}

uint32_t cDraw::itemWord() const {
    return sortWord(getPass(), mSortPass >> 5, mSortKey);
}

// Turns a command's address into the offset stored in its item, and getCommand turns it back. Zero
// means no command in both directions, which works because newCommandChunk keeps records off the
// base address. Offsets have 32 bits, so command memory must lie within 4 GiB above the base.
uint32_t cDraw::offsetOf(const void* command) const {
    return command && mpCommandBase ? uint32_t(static_cast<const uint8_t*>(command) - mpCommandBase) : 0;
}

const void* cDraw::getCommand(const CommandItem& item) const {
    return item.mOffset && mpCommandBase ? mpCommandBase + item.mOffset : nullptr;
}

// An item past the limit is dropped with its command.
bool cDraw::addItemWord(uint32_t word, const void* command) {
    if (!command || !mpItems) return false;
    // mMaxTag is the size of the item half set by begin. The command's memory is already spent at
    // this point and is not given back.
    if (mTagNum >= mMaxTag) {
        ++mCounters.mDroppedItems;
        return false;
    }
    mpItems[mTagNum++] = {word, offsetOf(command)};
    return true;
}

bool cDraw::addItem(const void* command) { return addItemWord(itemWord(), command); }

// ---- the object table ----

const void* cDraw::defaultValue(uint32_t index) const {
    return mpDefaults && index < mObjectCount ? mpDefaults[index].mpValue : nullptr;
}

// Returns 20 bits, so that a hash shifted up by 12 fills the upper part of an entry's word and
// leaves the low 12 bits for an object index or texture flags.
uint32_t cDraw::nameHash(uint32_t index) const {
    return mpInfo && index < mObjectCount ? mpInfo[index].mWord & 0xFFFFF : 0;
}

// Saves an entry as it stands before a change, so callers must log first and write second. It does
// so only while REC_MULTI_PASS is set. Draw commands carry the low 12 bits of the log count, which
// places each draw between the changes made before and after it.
void cDraw::logEntry(uint32_t index) {
    if (!(mRecordFlags & REC_MULTI_PASS) || !mStateLog || !mObjectTable) return;
    if (mStateLogCount >= kLogSize) {
        // The counter rises once per overflow: the first entry too many finds the count at
        // kLogSize and moves it one beyond, where later ones no longer match.
        if (mStateLogCount == kLogSize) ++mCounters.mFullLogs;
        mStateLogCount = kLogSize + 1;   // full: the batch is not replayed
        return;
    }
    LogEntry& e = mStateLog[mStateLogCount++];
    // The top bit marks a stream format, with the stream number in the low two bits; otherwise the
    // index names an object-table entry.
    if (index & 0x80000000u) {
        e = {index, mS.mStreamFormat[index & 3], nullptr};
    } else {
        const ObjectEntry& o = mObjectTable[index & (kTableSize - 1)];
        e = {index, o.mWord, o.mpValue};
    }
}

// Gives a constant buffer a new block of command memory, filled with its default values where it
// has any, and returns it for the caller to change. Draws already recorded keep the old block,
// because their shader records copied its address. Sizes count 32-bit words, and a size of zero
// still takes 16 bytes. On a wrong index or kind, or when memory is gone, it returns null and
// leaves the entry as it was.
void* cDraw::writeBlock(uint32_t index) {
    if (index >= mObjectCount || !mpObjects || mpObjects[index].mKind != ShaderObject::KIND_CONSTANT_BUFFER) return nullptr;
    const uint32_t n = mpObjects[index].mSize;
    mRecordFlags |= REC_BLOCK;
    void* p = takeCommandSpace(n ? n * 4 : 16);
    if (!p) {
        mRecordFlags &= ~REC_BLOCK;
        return nullptr;
    }
    logEntry(index);
    ObjectEntry& e = mObjectTable[index];
    e.mpValue = p;
    // A block not yet sealed has word zero. Only a change of the word calls for another shader
    // lookup; a new address merely needs a new shader record, which SF_REBUILD asks for below.
    if (e.mWord) {
        e.mWord = 0;
        mS.mShaderFlags |= SF_LOOKUP;
    }
    mS.mShaderFlags |= SF_REBUILD;
    if (const void* d = defaultValue(index)) std::memcpy(p, d, size_t(n) * 4);
    mRecordFlags &= ~REC_BLOCK;
    return p;
}

// Replaces the word of a filled block with a checksum of its contents, so equal contents and an
// equal start value give an equal word. Call it after the last write to the block and before the
// next beginDraw: it raises only SF_LOOKUP, which prepareShader reads inside the branch that
// SF_REBUILD from writeBlock opens. The words covered must not exceed the block's size.
void cDraw::sealBlock(uint32_t index, uint32_t start, uint32_t words) {
    if (index >= kTableSize) return;
    ObjectEntry& e = mObjectTable[index];
    const auto* b = static_cast<const uint8_t*>(e.mpValue);
    if (!b) return;
    uint32_t crc = start;
    for (uint32_t k = 0; k < words; ++k) {
        uint32_t w;
        std::memcpy(&w, b + 4 * k, 4);
        // Bytes enter the checksum from the highest down, so the result does not depend on the
        // machine's byte order: 0x3F800000 is fed as 3F, 80, 00, 00.
        const uint8_t bytes[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
        crc = crc32UpdateBytes(bytes, 4, crc);
    }
    if (e.mWord != crc) mS.mShaderFlags |= SF_LOOKUP;
    e.mWord = crc;
}

// Makes an entry use the default value of another object, or its own when both indices match.
// Nothing is logged or flagged if that is already the case, so prepareShader can repeat its
// choices for each draw without forcing a rebuild.
void cDraw::selectDefault(uint32_t index, uint32_t source) {
    if (index >= mObjectCount || source >= mObjectCount) return;
    const void* v = defaultValue(source);
    // The word is the plain index for the object's own default. Otherwise it joins the XOR of both
    // name hashes to the source index: hashes 0x12345 and 0x00045 with source 960 (0x3C0) give
    // 0x123003C0.
    const uint32_t w = source == index ? index : ((nameHash(source) ^ nameHash(index)) << 12) | source;
    ObjectEntry& e = mObjectTable[index];
    if (e.mpValue == v && e.mWord == w) return;
    logEntry(index);
    e = {v, w};
    mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
}

void cDraw::setEntry(uint32_t index, const void* value, uint32_t word) {
    if (index >= kTableSize) return;
    ObjectEntry& e = mObjectTable[index];
    if (e.mpValue == value && e.mWord == word) return;
    logEntry(index);
    // The comparison needs the old word, so it must come before the entry is overwritten. A new
    // value under the same word keeps the current program and only rebuilds the record.
    if (e.mWord != word) mS.mShaderFlags |= SF_LOOKUP;
    e = {value, word};
    mS.mShaderFlags |= SF_REBUILD;
}

void cDraw::setStreamFormat(uint32_t stream, uint32_t handle) {
    if (stream > 3 || mS.mStreamFormat[stream] == handle) return;
    logEntry(0x80000000u | stream);
    mS.mStreamFormat[stream] = handle;
    mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
}

void cDraw::setTechnique(uint32_t handle, uint32_t pass, uint32_t argument) {
    if (mS.mTechnique != handle || mS.mPassNo != uint8_t(pass)) mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
    mS.mTechnique = handle;
    mS.mPassNo = uint8_t(pass);
    mS.mTechniqueArg = argument;
}

void cDraw::setTopology(uint32_t topology) {
    // The topology lies in bits 21 to 28 of the shader flags, and shaderHeader carries it from
    // there into the record.
    const uint32_t f = (mS.mShaderFlags & ~(0xFFu << 21)) | (topology & 0xFF) << 21;
    if (f != mS.mShaderFlags) mS.mShaderFlags = f | SF_REBUILD | SF_LOOKUP;
}

// The low 12 bits of the render flags are lasting state, with the stencil reference in the lowest
// eight. The bits above are replaced by RF_DIRTY, which makes prepareShader write a new render
// record. The other render setters below follow the same pattern.
void cDraw::setBlendState(const nDraw::BlendState* state) {
    if (mS.mRender.mpBlend == state) return;
    mS.mRender.mpBlend = state;
    mS.mRender.mRenderFlags = (mS.mRender.mRenderFlags & 0xFFF) | RF_DIRTY;
}

void cDraw::setDepthStencilState(const nDraw::DepthStencilState* state, uint32_t ref) {
    // Only the low eight bits of the reference are kept. Comparing the complete flag word next to
    // the pointer lets a change of the reference alone count as a change.
    const uint32_t flags = (mS.mRender.mRenderFlags & ~0xFFu) | (ref & 0xFF);
    if (mS.mRender.mpDepthStencil == state && flags == mS.mRender.mRenderFlags) return;
    mS.mRender.mpDepthStencil = state;
    mS.mRender.mRenderFlags = (flags & 0xFFF) | RF_DIRTY;
}

void cDraw::setRasterizerState(const nDraw::RasterizerState* state) {
    if (mS.mRender.mpRasterizer == state) return;
    mS.mRender.mpRasterizer = state;
    mS.mRender.mRenderFlags = (mS.mRender.mRenderFlags & 0xFFF) | RF_DIRTY;
}

void cDraw::setMirrorWinding(bool on) {
    if (getMirrorWinding() == on) return;
    // The XOR flips the bit, so it relies on the early return above: run with the winding already
    // as asked, it would undo it.
    mS.mRender.mRenderFlags = ((mS.mRender.mRenderFlags ^ RF_MIRROR) & 0xFFF) | RF_DIRTY;
}

void cDraw::setBlendFactor(uint32_t color) {
    if (mS.mRender.mBlendFactor == color) return;
    mS.mRender.mBlendFactor = color;
    mS.mRender.mRenderFlags = (mS.mRender.mRenderFlags & 0xFFF) | RF_DIRTY;
}

void cDraw::setStream(uint32_t stream, nDraw::VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (stream > 3) return;
    StreamState& s = mS.mStream;
    if (s.mpBuffer[stream] == buffer && s.mOffset[stream] == offset && s.mStride[stream] == stride) return;
    s.mpBuffer[stream] = buffer;
    s.mOffset[stream] = offset;
    // Strides are stored in eight bits, so a stride must be below 256.
    s.mStride[stream] = uint8_t(stride);
    s.mDirty = 1;
    if (buffer) buffer->markUsed();
}

void cDraw::setIndices(nDraw::IndexBuffer* buffer) {
    if (mS.mStream.mpIndex == buffer) return;
    mS.mStream.mpIndex = buffer;
    mS.mStream.mDirty = 1;
    if (buffer) buffer->markUsed();
}

// Stores the alpha test in the shader flags: function 4 with reference 128 becomes 0x20 and
// 0x40000. No lookup is requested here, because prepareShader turns the settings into an
// alpha-test object, and selectDefault asks for the lookup if that object changes.
void cDraw::setAlphaTest(bool on, uint32_t function, uint32_t reference, bool device) {
    uint32_t f = mS.mShaderFlags & ~(0xFFu << 3 | 0xFFu << 11 | SF_DEVICE_ALPHA | SF_ALPHA_TEST);
    f |= (function & 0xFF) << 3 | (reference & 0xFF) << 11 | (device ? uint32_t(SF_DEVICE_ALPHA) : 0u) | (on ? uint32_t(SF_ALPHA_TEST) : 0u);
    if (f != mS.mShaderFlags) mS.mShaderFlags = f | SF_REBUILD;
}

// ---- recording draws ----

uint32_t cDraw::beginDraw() {
    if (mRecordFlags & REC_SUSPENDED) return 0;
    // Pass number 0xFF is looked up as pass 0, here and in lookupCopyShader.
    const uint32_t pass = mS.mPassNo == 0xFF ? 0 : mS.mPassNo;
    if (prepareShader(mS.mTechnique, pass)) {
        mRecordFlags = (mRecordFlags | REC_SHADER_OK) & ~REC_NO_SHADER;
    } else {
        mRecordFlags = (mRecordFlags | REC_NO_SHADER) & ~REC_SHADER_OK;
    }
    mDrawFirstItem = mTagNum;
    return 0;
}

// Writes a draw that reads the frame's dynamic stream, whereas addIndexedDraw and drawStream use
// the stream record of setStream and setIndices. The kind starts at bit 16 and the log count at
// bit 20, so a kind has four bits. If no command space is left the draw is lost, yet the callers
// still hand out their vertex memory.
void cDraw::writeDraw(uint32_t kind, uint32_t count, uint32_t start, int32_t baseVertex) {
    auto* c = static_cast<DrawCommand*>(takeCommandSpace(sizeof(DrawCommand)));
    if (!c) return;
    *c = {kind << 16 | (mStateLogCount & 0xFFF) << 20, count, start, baseVertex, 0, 0,
          mS.mpTargetRecord, mS.mpRenderRecord, mS.mpShaderRecord, mpDynamicStreamRecord};
    addItem(c);
}

// Room for bytes of vertices in the frame's dynamic buffer; a new block
// starts a new stream binding.
uint8_t* cDraw::takeDynamicVertices(uint64_t bytes) {
    if (!mpVertexWrite || mpVertexWrite + bytes > mpVertexEnd) {
        sRender* r = IRender();
        // Blocks are taken in multiples of 32 KiB: 40000 bytes ask for 65536.
        const uint32_t block = uint32_t((bytes + 0x7FFF) & ~uint64_t(0x7FFF));
        auto* m = static_cast<uint8_t*>(r ? r->allocDynamicVertices(block) : nullptr);
        mpVertexWrite = m;
        mpVertexEnd = m ? m + block : nullptr;
        // No valid draw has a stride of zero, so this makes bindDynamicStream record a new binding
        // for the new block.
        mDynamicStream.mStride[0] = 0;
    }
    uint8_t* result = mpVertexWrite;
    if (result) mpVertexWrite += bytes;
    return result;
}

// Records a stream binding at vertices when the stride or the block changed.
bool cDraw::bindDynamicStream(const uint8_t* vertices, uint32_t stride) {
    // The binding's offset stays at the first vertices bound. Later draws of the same stride reach
    // theirs through the running vertex count: after 4 vertices of 12 bytes at offset 1000, the
    // next draw starts at vertex 4, which is byte 1048.
    if (mDynamicStream.mStride[0] == stride && mpDynamicStreamRecord) return true;
    auto* rec = static_cast<StreamState*>(takeCommandSpace(sizeof(StreamState)));
    if (!rec) return false;
    mDynamicStream.mStride[0] = uint8_t(stride);
    mDynamicStream.mOffset[0] = uint32_t(vertices - mpVertexBase);
    *rec = mDynamicStream;
    mpDynamicStreamRecord = rec;
    mDynamicVertexCount = 0;
    return true;
}

// Records a draw of count vertices and returns the memory for them, which the caller must fill
// before the commands are executed. Null means there is nothing to fill: recording is suspended,
// no shader was found, the size is out of range or memory ran out.
void* cDraw::addPrimitive(uint32_t count, uint32_t stride) {
    if (mRecordFlags & (REC_SUSPENDED | REC_NO_SHADER)) return nullptr;
    // The product is formed in 64 bits, so a large count cannot wrap round to a small size and
    // pass the test below.
    const uint64_t bytes = uint64_t(count) * stride;
    if (!bytes || bytes > 0x7FFFFFFF) return nullptr;
    uint8_t* result = takeDynamicVertices(bytes);
    if (!result || !bindDynamicStream(result, stride)) return nullptr;
    writeDraw(CMD_DRAW, count, mDynamicVertexCount, 0);
    mDynamicVertexCount += count;
    return result;
}

void* cDraw::addIndexedPrimitive(int32_t baseVertexOffset, uint32_t vertexCount, uint32_t indexCount, uint32_t stride,
                                 uint16_t** outIndices) {
    // Cleared first and set only on success, so after a refusal the caller finds null in both the
    // index pointer and the result.
    if (outIndices) *outIndices = nullptr;
    if (mRecordFlags & (REC_SUSPENDED | REC_NO_SHADER)) return nullptr;
    const uint64_t bytes = uint64_t(vertexCount) * stride;
    if (!bytes || bytes > 0x7FFFFFFF || !indexCount || !outIndices) return nullptr;
    uint8_t* result = takeDynamicVertices(bytes);
    if (!result) return nullptr;
    if (!mpIndexWrite || mpIndexWrite + indexCount > mpIndexEnd) {
        sRender* r = IRender();
        // Index blocks are taken in multiples of 4096 indices: 36 ask for 4096, 5000 for 8192.
        const uint32_t block = (indexCount + 4095) & ~4095u;
        uint16_t* m = r ? r->allocDynamicIndices(block) : nullptr;
        mpIndexWrite = m;
        mpIndexEnd = m ? m + block : nullptr;
    }
    uint16_t* indices = mpIndexWrite;
    if (!indices) return nullptr;
    mpIndexWrite += indexCount;
    if (!bindDynamicStream(result, stride)) return nullptr;
    // The base vertex includes the vertices already drawn from this binding, so the caller's
    // indices count from zero within its own vertices.
    writeDraw(CMD_DRAW_INDEXED, indexCount, uint32_t(indices - mpIndexBase), int32_t(mDynamicVertexCount) + baseVertexOffset);
    mDynamicVertexCount += vertexCount;
    *outIndices = indices;
    return result;
}

// Draws from the buffers bound with setStream and setIndices, under a sort word of the caller's
// choosing instead of the one itemWord would build. Like the other draw calls it needs the records
// that beginDraw prepares.
bool cDraw::addIndexedDraw(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex, uint32_t sortWord) {
    if (mRecordFlags & (REC_SUSPENDED | REC_NO_SHADER)) return false;
    auto* c = static_cast<DrawCommand*>(takeCommandSpace(sizeof(DrawCommand)));
    if (!c) return false;
    *c = {uint32_t(CMD_DRAW_INDEXED) << 16 | (mStateLogCount & 0xFFF) << 20, indexCount, startIndex, baseVertex, 0, 0,
          mS.mpTargetRecord, mS.mpRenderRecord, mS.mpShaderRecord, mS.mpStreamRecord};
    return addItemWord(sortWord, c);
}

void cDraw::drawStream(uint32_t count, uint32_t first) {
    if (mRecordFlags & (REC_SUSPENDED | REC_NO_SHADER) || !count) return;
    auto* c = static_cast<DrawCommand*>(takeCommandSpace(sizeof(DrawCommand)));
    if (!c) return;
    *c = {uint32_t(CMD_DRAW) << 16 | (mStateLogCount & 0xFFF) << 20, count, first, 0, 0, 0,
          mS.mpTargetRecord, mS.mpRenderRecord, mS.mpShaderRecord, mS.mpStreamRecord};
    addItem(c);
}

void cDraw::endDraw() {
    if (mRecordFlags & REC_SUSPENDED) return;
    if (mRecordFlags & REC_NO_SHADER) {
        mRecordFlags &= ~REC_NO_SHADER;
        return;
    }
    mRecordFlags &= ~REC_SHADER_OK;
    // The range is fixed before any copying, so the items that copyToPass2 appends are not copied
    // again by prepassCopies.
    const uint32_t first = mDrawFirstItem, end = mTagNum;
    if (first >= end) return;
    if (mS.mTarget.mTargetFlags & TF_PASS2) copyToPass2();
    prepassCopies(first, end);
}

// ---- draw preparation ----

const cDraw::ShaderState* cDraw::buildShaderRecord(uint32_t header, const ShaderProgram* program) {
    const uint32_t n = program ? program->mHandleCount : 0;
    const ShaderState* prev = mS.mpShaderRecord;
    // Compares the last record with what a new one would hold and returns it if nothing differs,
    // which saves memory and lets prepareShader see by address that nothing changed. Only entries
    // the program uses are compared, so changes to others do not count.
    if (prev && prev->mHeader == header && prev->mpProgram == program && prev->mCount == n) {
        bool same = true;
        const ObjectEntry* e = prev->entries();
        for (uint32_t i = 0; i < n && same; ++i) {
            const ObjectEntry& o = mObjectTable[program->mpHandles[i] & (kTableSize - 1)];
            same = e[i].mpValue == o.mpValue && e[i].mWord == o.mWord;
        }
        if (same) return prev;
    }
    // The entries follow the header in the same allocation, in the order of the program's handles.
    auto* rec = static_cast<ShaderState*>(takeCommandSpace(uint32_t(sizeof(ShaderState) + sizeof(ObjectEntry) * n)));
    if (!rec) return nullptr;
    rec->mHeader = header;
    rec->mCount = n;
    rec->mpProgram = program;
    auto* e = reinterpret_cast<ObjectEntry*>(rec + 1);
    for (uint32_t i = 0; i < n; ++i) e[i] = mObjectTable[program->mpHandles[i] & (kTableSize - 1)];
    return rec;
}

// Brings the records up to date for one technique pass. The order matters: the pass's state
// objects can raise RF_DIRTY, so they precede the render record, and the alpha and depth variants
// depend on those states and can raise SF_REBUILD. The shader record comes last, because it also
// reads the first colour view of the target record. False means the draw cannot be recorded.
bool cDraw::prepareShader(uint32_t technique, uint32_t pass) {
    StateWords& s = mS;
    // 1-2. The user stream record, with the instancing flags of its formats.
    uint8_t inst[4];
    // The low 12 bits of a format handle are its object index. A stream whose handle is zero or
    // names something other than an input layout gets flag 0. The flags are part of the stream
    // record, so a new format can call for a new record although the buffers stayed the same.
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t h = s.mStreamFormat[i];
        const uint32_t idx = h & 0xFFF;
        const auto* layout = (h && idx < mObjectCount && mpObjects[idx].mKind == ShaderObject::KIND_INPUT_LAYOUT)
                                 ? static_cast<const nDraw::InputLayout*>(defaultValue(idx))
                                 : nullptr;
        inst[i] = layout && layout->mFlag ? 1 : 0;
    }
    if (s.mStream.mDirty || !s.mpStreamRecord || std::memcmp(s.mpStreamRecord->mInstancing, inst, 4) != 0) {
        s.mStream.mDirty = 0;
        std::memcpy(s.mStream.mInstancing, inst, 4);
        auto* rec = static_cast<StreamState*>(takeCommandSpace(sizeof(StreamState)));
        if (!rec) return false;
        *rec = s.mStream;
        s.mpStreamRecord = rec;
    }
    // 3. The pass's state objects.
    const uint32_t t = technique & 0xFFF;
    if (t < mObjectCount && mpObjects[t].mKind == ShaderObject::KIND_TECHNIQUE && pass < mpObjects[t].mPassCount) {
        // The word packs three object indices: blend in the low 10 bits, rasterizer in the next
        // 10, depth-stencil in the top 12. Zero leaves the current state alone. 0x00500C07, for
        // example, selects blend 7, rasterizer 3 and depth-stencil 5.
        const uint32_t w = mpObjects[t].mpPasses[pass].mStateWord;
        if (w & 0x3FF) setBlendState(static_cast<const nDraw::BlendState*>(mObjectTable[w & 0x3FF].mpValue));
        if ((w >> 10) & 0x3FF)
            setRasterizerState(static_cast<const nDraw::RasterizerState*>(mObjectTable[(w >> 10) & 0x3FF].mpValue));
        if (w >> 20)
            setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(mObjectTable[w >> 20].mpValue),
                                 s.mRender.mRenderFlags & 0xFF);
    }
    // 4. The render-state record.
    if (s.mRender.mRenderFlags & RF_DIRTY) {
        s.mRender.mRenderFlags &= 0xFFF;
        auto* rec = static_cast<RenderState*>(takeCommandSpace(sizeof(RenderState)));
        if (!rec) return false;
        *rec = s.mRender;
        s.mpRenderRecord = rec;
        // The copies for the prepass and for pass 2 derive from the record just replaced, so they
        // are dropped here and made again when next needed.
        s.mpPrepassShader = s.mpPass2Shader = nullptr;
        s.mpPrepassRender = s.mpPass2Render = nullptr;
    }
    // 5. The alpha-variant bit.
    const uint32_t variant = s.mRender.mpBlend && s.mRender.mpBlend->getAlphaVariant() ? uint32_t(SF_ALPHA_VARIANT) : 0u;
    if ((s.mShaderFlags & SF_ALPHA_VARIANT) != variant) s.mShaderFlags = (s.mShaderFlags ^ SF_ALPHA_VARIANT) | SF_REBUILD;
    // 6. The depth-output variant.
    const uint32_t depthOut = s.mRender.mpRasterizer && s.mRender.mpRasterizer->getDepthOutputBits() ? 910
                              : (s.mRender.mRenderFlags & RF_VARIANT)                                 ? 911
                                                                                                       : 912;
    // Depth output bits in the rasterizer state take precedence over RF_VARIANT, and 912 is the
    // choice when neither applies.
    selectDefault(shobj::kDepthOutput, depthOut);
    // 7. The target record.
    if (s.mTarget.mTargetFlags & TF_DIRTY) {
        s.mTarget.mTargetFlags &= ~TF_DIRTY;
        auto* rec = static_cast<TargetState*>(takeCommandSpace(sizeof(TargetState)));
        if (!rec) return false;
        *rec = s.mTarget;
        s.mpTargetRecord = rec;
        s.mpPrepassTarget = s.mpPass2Target = nullptr;
    }
    // 8. The shader record.
    if (s.mShaderFlags & SF_REBUILD) {
        const nDraw::RenderTargetView* c0 = s.mpTargetRecord ? s.mpTargetRecord->mpColor[0] : nullptr;
        // Device alpha takes effect only if the first colour view has bit 0x20 set as well;
        // otherwise the shader does the test.
        const bool device = c0 && (c0->mMiscFlags & 0x20) && (s.mShaderFlags & SF_DEVICE_ALPHA);
        const uint32_t r = (s.mShaderFlags >> 11) & 0xFF, f = (s.mShaderFlags >> 3) & 0xFF;
        uint32_t header = shaderHeader(s.mShaderFlags) & ~SF_DEVICE_ALPHA;
        if (device) header |= SF_DEVICE_ALPHA;
        if (!(s.mShaderFlags & SF_ALPHA_TEST)) {
            selectDefault(shobj::kAlphaTest, shobj::kAlphaTest);
        } else {
            // A reference of 51 gives c = 0.2 and q = 1.1 / 0.8 = 1.375.
            const float c = float(r) / 255.0f, q = 1.1f / (1.0f - c);
            const auto* cur = static_cast<const float*>(mObjectTable[shobj::kAlphaBlock].mpValue);
            if (s.mShaderFlags & SF_ALPHA_VARIANT) {
                selectDefault(shobj::kAlphaTest, device ? 967 : 968);
                // With the device doing this variant, the header gets function 4 and reference 0.
                // Only the header changes; the shader flags keep the caller's settings for later
                // draws.
                if (device) header = (header & ~(0xFFu << 3 | 0xFFu << 11)) | 4u << 3;
                // A new block is written only when the values differ, since each one takes command
                // memory and forces a new record.
                if (!cur || cur[0] != c || cur[3] != q)
                    if (auto* b = static_cast<float*>(writeBlock(shobj::kAlphaBlock))) b[0] = c, b[1] = 0, b[2] = 0, b[3] = q;
            } else if (!device) {
                selectDefault(shobj::kAlphaTest, kAlphaVariant[f & 7]);
                if (!cur || cur[0] != c)
                    if (auto* b = static_cast<float*>(writeBlock(shobj::kAlphaBlock))) b[0] = c, b[1] = 0, b[2] = 0, b[3] = q;
            } else {
                selectDefault(shobj::kAlphaTest, shobj::kAlphaTest);
            }
        }
        // The lookup must follow the alpha choices above, because selectDefault and writeBlock can
        // still raise SF_LOOKUP and change the table that findShader reads.
        if (s.mShaderFlags & SF_LOOKUP) {
            s.mShaderFlags &= ~SF_LOOKUP;
            sShader2* sh = IShader2();
            s.mpProgram = sh ? sh->findShader(technique, pass, mObjectTable, s.mStreamFormat, s.mEncoding, s.mSRGB,
                                              s.mTechniqueArg)
                             : nullptr;
        }
        // SF_REBUILD stays set but SF_LOOKUP is already cleared, so after a failed search later
        // draws fail here without searching again, until a state change asks for a lookup.
        if (!s.mpProgram) return false;
        const ShaderState* rec = buildShaderRecord(header, s.mpProgram);
        if (!rec) return false;
        s.mShaderFlags &= ~SF_REBUILD;
        if (rec != s.mpShaderRecord) {
            s.mpShaderRecord = rec;
            s.mpPrepassShader = s.mpPass2Shader = nullptr;
        }
    }
    return s.mpProgram != nullptr && s.mpShaderRecord != nullptr;
}

// The program of a pass copy, with object 958 (and the alpha block)
// given back their entries afterwards.
bool cDraw::lookupCopyShader(uint32_t copyPass, uint32_t encoding, uint32_t srgb, const ShaderState** out) {
    (void)copyPass;
    // Works on the object table as the caller has prepared it: copyToPass2 and prepassCopies put
    // their alpha entries in beforehand and restore the old ones afterwards. The encoding and sRGB
    // flag come from the copy's own colour target, so the program can differ from the main one.
    const uint32_t r = (mS.mShaderFlags >> 11) & 0xFF, f = (mS.mShaderFlags >> 3) & 0xFF;
    sShader2* sh = IShader2();
    if (!sh) return false;
    uint32_t formats[4];
    std::memcpy(formats, mS.mStreamFormat, sizeof formats);
    const ShaderProgram* p = sh->findShader(mS.mTechnique, mS.mPassNo == 0xFF ? 0 : mS.mPassNo, mObjectTable, formats,
                                            encoding, srgb, mS.mTechniqueArg);
    (void)r;
    (void)f;
    if (!p) return false;
    const uint32_t header = shaderHeader(mS.mShaderFlags) & ~SF_DEVICE_ALPHA;
    const ShaderState* prev = mS.mpShaderRecord;
    mS.mpShaderRecord = nullptr;   // never share the main record
    const ShaderState* rec = buildShaderRecord(header, p);
    mS.mpShaderRecord = prev;
    if (!rec) return false;
    *out = rec;
    return true;
}

// Repeats the draws of an item range in another pass. A copy keeps its geometry, stream and log
// position and changes only its target, render and shader records. Items are read by value because
// addItemWord appends to the same array during the loop.
void cDraw::copyDrawItems(uint32_t first, uint32_t end, uint32_t pass, bool shiftKey, const TargetState* target,
                          const RenderState* render, const ShaderState* shader) {
    for (uint32_t i = first; i < end; ++i) {
        const CommandItem item = mpItems[i];
        const auto* c = static_cast<const DrawCommand*>(getCommand(item));
        if (!c || kindOf(c->mHeader) > CMD_DRAW_INDEXED_INSTANCED) continue;
        auto* copy = static_cast<DrawCommand*>(takeCommandSpace(sizeof(DrawCommand)));
        if (!copy) return;
        *copy = *c;
        copy->mpTarget = target;
        copy->mpRender = render;
        copy->mpShader = shader;
        // The low 27 bits order items within a pass. With shiftKey the source pass, held in bits
        // 27 to 31, moves down to bits 22 to 26, so copies from pass 11 sort before those from
        // pass 12, at the cost of the key's lowest five bits.
        const uint32_t key = shiftKey ? (item.mSortWord >> 5) & 0x7FFFFFFu : item.mSortWord & 0x7FFFFFFu;
        addItemWord(pass << 27 | key, copy);
    }
}

namespace {
nDraw::RenderTargetView* sceneColour(nDraw::Scene* scene, uint32_t pass) {
    return scene ? scene->getTargetTexture(pass, 0) : nullptr;
}
nDraw::DepthStencilView* sceneDepth(nDraw::Scene* scene, uint32_t pass) {
    const nDraw::Texture* t = scene ? scene->getSet(pass).mpDepth : nullptr;
    return t ? t->getDepthStencilView(0) : nullptr;
}
// Reads bits 20 to 23 of the view's flags; a missing view counts as encoding 11.
uint32_t viewEncoding(const nDraw::RenderTargetView* v) { return v ? (v->mMiscFlags >> 20) & 0xF : 11; }
} // namespace

// Repeats the current draw's items in pass 2 of the prepass scene, and does nothing without such a
// scene. The three records it needs are cached in the state words, and prepareShader clears them
// when the main records they derive from change.
void cDraw::copyToPass2() {
    StateWords& s = mS;
    if (!s.mpPrepassScene) return;
    if (!s.mpPass2Render) {
        auto* rec = static_cast<RenderState*>(takeCommandSpace(sizeof(RenderState)));
        if (!rec || !s.mpRenderRecord) return;
        *rec = *s.mpRenderRecord;
        rec->mpBlend = static_cast<const nDraw::BlendState*>(mObjectTable[shobj::kBlendPass2].mpValue);
        rec->mRenderFlags ^= RF_VARIANT;
        s.mpPass2Render = rec;
    }
    if (!s.mpPass2Target) {
        auto* rec = static_cast<TargetState*>(takeCommandSpace(sizeof(TargetState)));
        if (!rec) return;
        *rec = s.mTarget;
        // The target count becomes 1, to match the single colour view set below.
        rec->mTargetFlags = (rec->mTargetFlags & ~TF_COUNT_MASK) | 1;
        rec->mpColor[0] = sceneColour(s.mpPrepassScene, 2);
        rec->mpColor[1] = rec->mpColor[2] = rec->mpColor[3] = nullptr;
        rec->mpDepth = sceneDepth(s.mpPrepassScene, 2);
        s.mpPass2Target = rec;
    }
    if (!s.mpPass2Shader) {
        // The table entries and flags are borrowed for the copy's shader and put back afterwards.
        // Without restoring the flags, the changes made here would leave SF_REBUILD and SF_LOOKUP
        // raised and the next draw would search again for nothing.
        const ObjectEntry saved958 = mObjectTable[shobj::kAlphaTest], saved325 = mObjectTable[shobj::kAlphaBlock];
        const uint32_t savedFlags = s.mShaderFlags, savedLog = mRecordFlags;
        mRecordFlags &= ~REC_MULTI_PASS;   // the copy's own changes are not the batch's
        const uint32_t r = (s.mShaderFlags >> 11) & 0xFF, f = (s.mShaderFlags >> 3) & 0xFF;
        selectDefault(shobj::kAlphaTest, (s.mShaderFlags & SF_ALPHA_VARIANT) ? 968 : kAlphaVariant[f & 7]);
        const float c = float(r) / 255.0f;
        const auto* cur = static_cast<const float*>(mObjectTable[shobj::kAlphaBlock].mpValue);
        if (!cur || cur[0] != c || cur[1] != 0 || cur[2] != 0 || cur[3] != 1.1f / (1.0f - c))
            if (auto* b = static_cast<float*>(writeBlock(shobj::kAlphaBlock))) b[0] = c, b[1] = 0, b[2] = 0, b[3] = 1.1f / (1.0f - c);
        const nDraw::RenderTargetView* v = s.mpPass2Target->mpColor[0];
        const ShaderState* rec = nullptr;
        const bool ok = lookupCopyShader(2, viewEncoding(v), v && v->isSRGB() ? 1 : 0, &rec);
        // Putting the old entries back does not disturb the copy, because its shader record
        // already holds the address of the new alpha block.
        mObjectTable[shobj::kAlphaTest] = saved958;
        mObjectTable[shobj::kAlphaBlock] = saved325;
        s.mShaderFlags = savedFlags;
        mRecordFlags = savedLog;
        if (!ok) return;
        s.mpPass2Shader = rec;
    }
    copyDrawItems(mDrawFirstItem, mTagNum, 2, false, s.mpPass2Target, s.mpPass2Render, s.mpPass2Shader);
}

// Adds a depth prepass version of the current draw: passes 11 and 12 are copied to pass 3, and
// pass 16 to pass 17, each only if its target flag asks for it. It also requires bit 0x100 of the
// occlusion word, which resetState sets, and both low bits of the depth-stencil option word.
void cDraw::prepassCopies(uint32_t first, uint32_t end) {
    StateWords& s = mS;
    const uint32_t pass = getPass();
    const uint32_t tf = s.mTarget.mTargetFlags;
    if (!s.mpPrepassDepth && !s.mpPrepassScene) return;
    if (!(((pass == 11 || pass == 12) && (tf & TF_PREPASS_11_12)) || (pass == 16 && (tf & TF_PREPASS_16)))) return;
    if (!(s.mOcclusion & 0x100) || !s.mRender.mpDepthStencil) return;
    const uint32_t opt = s.mRender.mpDepthStencil->getOptionWord();
    if ((opt & 3) != 3) return;
    const uint32_t p = pass == 16 ? 17 : 3;
    if (!s.mpPrepassTarget) {
        // A scene, when set, supplies both views, and the separately set colour and depth views
        // are then ignored. The colour view may be null, but without a depth view no copies are
        // made.
        nDraw::RenderTargetView* colour = s.mpPrepassScene ? sceneColour(s.mpPrepassScene, p) : s.mpPrepassColor;
        nDraw::DepthStencilView* depth = s.mpPrepassScene ? sceneDepth(s.mpPrepassScene, p) : s.mpPrepassDepth;
        if (!depth) return;
        auto* rec = static_cast<TargetState*>(takeCommandSpace(sizeof(TargetState)));
        if (!rec) return;
        *rec = s.mTarget;
        rec->mTargetFlags = (rec->mTargetFlags & ~TF_COUNT_MASK) | 1;
        rec->mpColor[0] = colour;
        rec->mpColor[1] = rec->mpColor[2] = rec->mpColor[3] = nullptr;
        rec->mpDepth = depth;
        s.mpPrepassTarget = rec;
    }
    // The stencil function picks the blend object and the value that goes, divided by 255, into
    // the second component of the alpha block. It starts as the stencil reference; functions 3, 4,
    // 6 and 7 replace it with 1, and function 5 with 255, which becomes 1.0.
    uint32_t blendObject = 354, value = s.mRender.mRenderFlags & 0xFF;
    if ((opt & 0x40) && ((opt >> 15) & 0xFF)) {
        switch (s.mRender.mpDepthStencil->getStencilFunc()) {
        case 1: blendObject = 350; break;
        case 2: blendObject = 337; break;
        case 3:
        case 6: blendObject = 351, value = 1; break;
        case 4:
        case 7: blendObject = 352, value = 1; break;
        case 5: blendObject = 353, value = 255; break;
        default: blendObject = 354; break;
        }
    }
    if (!s.mpPrepassRender) {
        auto* rec = static_cast<RenderState*>(takeCommandSpace(sizeof(RenderState)));
        if (!rec || !s.mpRenderRecord) return;
        *rec = *s.mpRenderRecord;
        rec->mpBlend = static_cast<const nDraw::BlendState*>(mObjectTable[blendObject].mpValue);
        s.mpPrepassRender = rec;
    }
    if (!s.mpPrepassShader) {
        const ObjectEntry saved958 = mObjectTable[shobj::kAlphaTest], saved325 = mObjectTable[shobj::kAlphaBlock];
        const uint32_t savedFlags = s.mShaderFlags, savedLog = mRecordFlags;
        mRecordFlags &= ~REC_MULTI_PASS;
        const uint32_t r = (s.mShaderFlags >> 11) & 0xFF, f = (s.mShaderFlags >> 3) & 0xFF;
        if (s.mShaderFlags & SF_ALPHA_TEST) {
            selectDefault(shobj::kAlphaTest, (s.mShaderFlags & SF_ALPHA_VARIANT) ? 968 : kAlphaVariant[f & 7]);
            const float e = p == 3 ? 0.007906250f : 0.0f;
            // The 1.001 keeps the divisor above zero at the highest reference: 255 gives 1 /
            // 0.001, about 1000. The third component is nonzero only for pass 3.
            const float want[4] = {float(r) / 255.0f, float(value) / 255.0f, e, 1.0f / (1.001f - float(r) / 255.0f)};
            const auto* cur = static_cast<const float*>(mObjectTable[shobj::kAlphaBlock].mpValue);
            if (!cur || std::memcmp(cur, want, sizeof want) != 0)
                if (auto* b = writeBlock(shobj::kAlphaBlock)) std::memcpy(b, want, sizeof want);
        } else {
            selectDefault(shobj::kAlphaTest, shobj::kAlphaTest);
        }
        const nDraw::RenderTargetView* v = s.mpPrepassTarget->mpColor[0];
        const ShaderState* rec = nullptr;
        const bool ok = lookupCopyShader(p, viewEncoding(v), v && v->isSRGB() ? 1 : 0, &rec);
        mObjectTable[shobj::kAlphaTest] = saved958;
        mObjectTable[shobj::kAlphaBlock] = saved325;
        s.mShaderFlags = savedFlags;
        mRecordFlags = savedLog;
        if (!ok) return;
        s.mpPrepassShader = rec;
    }
    // The shifted key is used here because passes 11 and 12 share pass 3 and their copies should
    // stay in the order of their source passes.
    copyDrawItems(first, end, p, true, s.mpPrepassTarget, s.mpPrepassRender, s.mpPrepassShader);
}

// Draws a cube reaching from -1 to 1 on each axis, as 12 triangles over 8 shared corners. Vertices
// are bare positions of three floats, 12 bytes each, so the caller must first set a technique and
// a stream format that suit them.
void drawUnitCube(cDraw* d) {
    static const float kCorners[8][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                                         {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
    static const uint16_t kIndices[36] = {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 2, 5, 4, 7, 5, 7, 6,
                                          4, 0, 3, 4, 3, 7, 4, 5, 1, 4, 1, 0, 3, 2, 6, 3, 6, 7};
    d->setTopology(cDraw::TOPO_TRIANGLES);
    d->beginDraw();
    uint16_t* indices = nullptr;
    void* v = d->addIndexedPrimitive(0, 8, 36, 12, &indices);
    // Both pointers are null if the draw was refused. endDraw is called even so, because it clears
    // the flag that beginDraw left.
    if (v && indices) {
        std::memcpy(v, kCorners, sizeof kCorners);
        std::memcpy(indices, kIndices, sizeof kIndices);
    }
    d->endDraw();
}

// Copies exactly 32 bytes as eight words, from the first to the last. Both pointers must be
// aligned for 32-bit access, and a destination that starts inside the source would overwrite words
// not yet read.
void* copyBlock32(void* destination, const void* source) {
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int i = 0; i < 8; ++i) d[i] = s[i];
    return destination;
}

void bindTexture(cDraw* d, uint32_t index, nDraw::Texture* t) {
    // The word holds the object's name hash in the top 20 bits, the sRGB flag in bit 11 and the
    // decode mode in the low eight: hash 0x12345 with sRGB and mode 2 gives 0x12345802. Exchanging
    // textures that agree in both keeps the word and needs no new lookup, while a different mode
    // asks for one. A null texture clears value and word.
    d->setEntry(index, t, t ? (d->nameHash(index) << 12 | (t->isSRGB() ? 0x800u : 0u) | (t->getDecodeMode() & 0xFF)) : 0);
    if (t) t->markUsed();
}
