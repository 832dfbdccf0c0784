/*
 * Records immediate primitives into pooled memory and orders them for drawing. queue() copies
 * vertices into a chunk and passes a command to the tag list, which stores it in the recorder's
 * slice of the command pool beside a small index entry; sortTopTag() then reorders just those
 * entries. distribute() has to give a recorder its slice before it can take commands, a tag has to
 * be open for setDrawContext() to keep its context, and sorting has to come before popTag()
 * rewinds the tag. The pool managers and a reflected form of the vertex record complete the set.
 */
#include "engine/render/cPrim.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sPrimitive.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(cPrimObj, KxObject)
KX_IMPLEMENT_CLASS(cPrimBuffer, cPrimObj)
KX_IMPLEMENT_CLASS(cPrimTexHandle, cPrimObj)
KX_IMPLEMENT_CLASS(cPrimTagList, cPrimObj)
KX_IMPLEMENT_CLASS(cPrim, cPrimObj)
KX_IMPLEMENT_CLASS(cPrimBufferManager, cPrimObj)
KX_IMPLEMENT_CLASS(cPrimTagManager, cPrimObj)
KX_IMPLEMENT_CLASS(cPrimTexHandleManager, cPrimObj)
KX_IMPLEMENT_CLASS(cBlendState, KxObject)
KX_IMPLEMENT_CLASS_FLAGS(nPrim::PrimVertex, KxObject, "nPrim::PrimVertex", 0)

namespace {

// Gives null for zero bytes or without a default allocator; the pool constructors turn a null
// result into a capacity of zero, so an empty pool refuses requests instead of being a special
// case.
void* poolAlloc(size_t bytes) {
    KxAllocator* a = kxGetDefaultAllocator();
    return a && bytes ? a->alloc(bytes, 16) : nullptr;
}
void poolFree(void* p) {
    if (p)
        if (KxAllocator* a = kxGetDefaultAllocator()) a->free(p);
}

} // namespace

void copyPrimVertex(PrimVertexRecord* dst, const PrimVertexRecord* src) {
    for (int i = 0; i < 3; ++i) {
        dst->mPos[i] = src->mPos[i];
        dst->mNormal[i] = src->mNormal[i];
        dst->mTangent[i] = src->mTangent[i];
    }
    dst->mColor = src->mColor;
    dst->mScale = src->mScale;
    dst->mHdrIntensity = src->mHdrIntensity;
    dst->mBinormal = src->mBinormal;
    dst->mSpare = src->mSpare;
    dst->mTexCoordU = src->mTexCoordU;
    dst->mTexCoordV = src->mTexCoordV;
    // The reserved words are written as zero whatever the source holds.
    dst->mReserved0 = 0.0f;
    dst->mReserved1 = 0.0f;
}

// ---- vertex chunks ----

uint8_t* cPrimBuffer::reserve(uint32_t n) {
    // Replaces the current chunk. What was left of the old one is abandoned, but commands already
    // queued still point into it, so its memory must outlive them.
    uint8_t* address = nullptr;
    const uint32_t got = mpOwner ? mpOwner->allocVertexMemory(&address, n) : 0;
    // The grant can be smaller than n, so cPrimBuffer::alloc() checks the room again after calling
    // this. A null address counts as a grant of zero.
    mGranted = address ? got : 0;
    mUsed = 0;
    mpStart = mpWrite = mGranted ? address : nullptr;
    return mpStart;
}

// ---- texture handles ----

uint32_t cPrimTexHandle::add(const PrimTexEntry& e) {
    // A full block is replaced, not extended. find() searches the current block alone, so a
    // texture set recorded in an earlier block gets a second entry here.
    if (mUsed >= mCapacity) takeBlock();
    if (mUsed >= mCapacity || !mpEntries) return 0;
    mpEntries[mUsed] = e;
    // Handles number the whole pool: the fourth entry of a block starting at 65 is 65 + 3 = 68.
    // Zero means no handle, which works because cPrimTexHandleManager starts handing out at index
    // 1.
    return mBase + mUsed++;
}

void cPrimTexHandle::takeBlock() {
    PrimTexEntry* address = nullptr;
    uint32_t first = 0;
    const uint32_t n = mpOwner ? mpOwner->allocTexHandles(kBlock, &address, &first) : 0;
    mpEntries = address;
    mCapacity = address ? n : 0;
    mUsed = 0;
    mBase = first;
}

// ---- tags ----

void cPrimTagList::createPropertyList(KxPropertyList* list) {
    cPrimObj::createPropertyList(list);
    if (list) list->addField(this, PT_U32, "mTagSize", &mTagSize, 3);
}

uint32_t cPrimTagList::addPrims(const PrimCommand* commands, uint32_t n) {
    // All n commands go in or none do. mTotal counts the commands of every open tag against the
    // slice, and the 64-bit sum keeps a huge n from wrapping past the test.
    if (uint64_t(mTotal) + n > mTagSize) return RESULT_FULL;
    for (uint32_t i = 0; i < n; ++i) {
        const PrimCommand& c = commands[i];
        PrimCommand& d = *mpCommandWrite;
        // The state word travels in the high half and the material in the low half, cut to its
        // lower 30 bits. mUser is not copied.
        d.init(uint64_t(c.mState) << 32 | (c.mMaterial & 0x3FFFFFFFu), c.mSortKey, c.mpBuffer, c.mpConstants,
               c.mpVertices, c.mWord6, c.mVertexCount, c.mIndexCount);
        *mpIndexWrite = {uint32_t(mpCommandWrite - mpPoolBase), c.mSortKey};
        ++mpCommandWrite;
        ++mpIndexWrite;
    }
    mTotal += n;
    top().mCount += n;
    return RESULT_OK;
}

void cPrimTagList::reset() {
    mpCommandWrite = mpCommandBase;
    mpIndexWrite = mpIndexBase;
    // Tag 0 is the base tag and stays open, so mOpen never falls below 1 and top() has a valid
    // element.
    mTags[0] = {mpCommandBase, mpIndexBase, 0, 0};
    mOpen = 1;
    mTotal = 0;
}

uint32_t cPrimTagList::pushTag() {
    if (mOpen >= kTags) return RESULT_TOO_DEEP;
    // A nested tag starts at the write cursors. Its parent gets no commands until it is popped,
    // which keeps the entries of each tag contiguous, as sortTopTag() needs.
    mTags[mOpen++] = {mpCommandWrite, mpIndexWrite, 0, 0};
    return RESULT_OK;
}

uint32_t cPrimTagList::popTag() {
    if (mOpen <= 1) return RESULT_NOT_OPEN;
    const PrimTag& t = mTags[--mOpen];
    // Moving the cursors back discards the tag's commands: the next ones overwrite them, so they
    // must have been consumed by now.
    mpCommandWrite = t.mpCommands;
    mpIndexWrite = t.mpIndices;
    mTotal -= t.mCount;
    return RESULT_OK;
}

// ---- the recorder ----

cPrim::cPrim() {
    // The owners are set once here, since clear() on the buffer and the texture block leaves them
    // alone. The tag list has a size of zero until distribute() runs and refuses commands until
    // then.
    mTexBlock.mpOwner = IPrimitive();
    createParts();
    if (mpBuffer) mpBuffer->mpOwner = mTexBlock.mpOwner;
}

cPrim::~cPrim() {
    delete mpTagList;
    delete mpBuffer;
}

void cPrim::createPropertyList(KxPropertyList* list) {
    cPrimObj::createPropertyList(list);
    if (mpTagList) mpTagList->createPropertyList(list);
    if (mpBuffer) mpBuffer->createPropertyList(list);
}

void cPrim::createParts() {
    mpBuffer = new cPrimBuffer;
    mpTagList = new cPrimTagList;
    reset();
}

// Forgets the pointers into per-frame memory without freeing anything, as the pools own it. The
// tag list is not rewound here but in distribute(); pass, owner key and view matrix keep their
// values.
void cPrim::reset() {
    if (mpBuffer) mpBuffer->clear();
    mConstants = {};
    mpConstantCopy = nullptr;
    mConstantsDirty = 0;
    mTexBlock.clear();
    mTexHandle = 0;
    mScratch = {};
    for (const void*& slot : mpExtraSlots) slot = nullptr;
    mpExtraCopy = nullptr;
    mBlocksChanged = false;
    mModelDraw = {};
    mDepth = 0;
}

uint32_t cPrim::setDrawParams(cDraw* context, const void* resource, const float origin[4], uint32_t settings,
                              uint32_t modelFlags, uint32_t settings2, const SoftParams& soft) {
    // The context and resource are kept as pointers and must stay alive until the draw; the origin
    // is copied and needs four floats.
    mModelDraw.mpContext = context;
    mModelDraw.mpResource = resource;
    for (uint32_t i = 0; i < 4; ++i) mModelDraw.mOrigin[i] = origin[i];
    mModelDraw.mSettings = settings;
    mModelDraw.mModelFlags = modelFlags & 0xF;
    mModelDraw.mSettings2 = settings2;
    mModelDraw.mSoft = soft;
    return 0;
}

uint32_t cPrim::pushTag(uint8_t flag) {
    // The tag list is pushed last in this test, so a refusal leaves both stacks as they were. Its
    // six tags include the base tag, so five nested levels fit and the sixth push fails.
    if (mDepth >= kContexts || !mpTagList || mpTagList->pushTag() != 0) return cPrimTagList::RESULT_TOO_DEEP;
    // The new level has no draw context until setDrawContext() is called; commands needing
    // constants would get a null block before that.
    mStack[mDepth++] = {flag, 0, nullptr};
    return cPrimTagList::RESULT_OK;
}

uint32_t cPrim::popTag() {
    if (mDepth == 0 || !mpTagList) return cPrimTagList::RESULT_NOT_OPEN;
    mpTagList->popTag();
    --mDepth;
    return cPrimTagList::RESULT_OK;
}

void cPrim::setDrawContext(cDraw* context) {
    if (mDepth) mStack[mDepth - 1].mpContext = context;
    mpModel = nullptr;
    mModelPrimitive = -1;
    const float* m = context ? context->getViewMatrix() : nullptr;
    // Without a view the plane is all zero, so finite points get depth 0 and are still queued.
    if (!m) {
        std::memset(mView, 0, sizeof mView);
        for (int i = 0; i < 4; ++i) mDepthPlane[i] = 0.0f;
        return;
    }
    // The plane is the negated view-space z, so depth grows in front of a camera looking along -z.
    // With an unrotated view and m[14] = -10, the world origin gets depth 10.
    mDepthPlane[0] = -m[2];
    mDepthPlane[1] = -m[6];
    mDepthPlane[2] = -m[10];
    mDepthPlane[3] = -m[14];
    std::memcpy(mView, m, sizeof mView);
}

namespace {
// Truncation toward zero of a value clamped first, so that no float is
// converted outside the integer range (NaN reads as behind the camera).
int32_t truncClamped(float v, float lo, float hi) {
    if (!(v == v)) return -1;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return int32_t(v);
}
} // namespace

int32_t planeDepthKey(const float* p, const float* plane, float scale) {
    const float d = (plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]) * scale;
    // The limits are the largest floats that fit an int32_t. Truncation turns -0.5 into 0, so a
    // point less than one unit behind the plane is kept, while -1.5 gives -1 and queue() drops it.
    const int32_t v = truncClamped(d, -2147483520.0f, 2147483520.0f);
    return v > 32765 ? 32765 : v;
}

int32_t cPrim::getDepthSortKey(const float* p) const {
    // In these two passes a point behind the camera, or a NaN, gets depth 0 and is not dropped; in
    // the others it can come out negative.
    if (mPass == 16 || mPass == 20) {
        const float z = p[0] * mView[2] + p[1] * mView[6] + p[2] * mView[10] + mView[14];
        const int32_t v = truncClamped(-z, 0.0f, 32767.0f);
        return v < 0 ? 0 : v;
    }
    return planeDepthKey(p, mDepthPlane, 1.0f);
}

// Bottom-up merge sort, highest key first: higher passes lead, and within a pass the farther
// primitives. On equal keys the left entry wins, so queueing order is kept: keys 5, 9a, 9b, 7
// become 9a, 5, 9b, 7 and then 9a, 9b, 7, 5. The temporary array needs room for as many entries as
// the tag holds.
void cPrim::sortTopTag(PrimIndexEntry* temporary) {
    if (!mpTagList || !temporary) return;
    PrimTag& t = mpTagList->top();
    PrimIndexEntry* a = t.mpIndices;
    const uint32_t k = t.mCount;
    for (uint32_t w = 1; w < k; w *= 2) {
        for (uint32_t s = 0; s + w < k; s += 2 * w) {
            const uint32_t mid = s + w, end = s + 2 * w < k ? s + 2 * w : k;
            std::memcpy(temporary, a + s, sizeof(PrimIndexEntry) * (end - s));
            const PrimIndexEntry* l = temporary;
            const PrimIndexEntry* le = temporary + (mid - s);
            const PrimIndexEntry* r = le;
            const PrimIndexEntry* re = temporary + (end - s);
            PrimIndexEntry* out = a + s;
            while (l < le && r < re) *out++ = r->mKey > l->mKey ? *r++ : *l++;
            while (l < le) *out++ = *l++;
            while (r < re) *out++ = *r++;
        }
        // Stops before doubling w would wrap to zero and keep the loop from ending.
        if (w > 0x80000000u / 2) break;
    }
}

void cPrim::setTexture(const void* main, const void* a, const void* b, const void* c) {
    // Entries are compared member by member, padding and unused slots included, so leftovers from
    // the previous call would defeat find().
    mScratch = {};
    // Slots A and C without B give 1 + 4 + 16 = 21.
    mScratch.mFlags = 1u | (a ? 4u : 0u) | (b ? 8u : 0u) | (c ? 16u : 0u);
    mScratch.mpRef[0] = main;
    mScratch.mpRef[1] = a;
    mScratch.mpRef[2] = b;
    mScratch.mpRef[3] = c;
    uint32_t h = mTexBlock.find(mScratch);
    if (!h) h = mTexBlock.add(mScratch);
    // Stays 0 when the pool has run out. queue() does not read it: the caller packs it into the
    // material word.
    mTexHandle = h;
}

void cPrim::setConstants(const PrimBatchData& data) {
    mConstants = data;
    mConstantsDirty = 1;
}

bool cPrim::queue(uint32_t material, uint32_t state, int32_t depth, const PrimBufferVertex* vertices,
                  uint32_t vertexCount, uint32_t indexCount) {
    if (depth < 0 || !mpBuffer || !mpTagList || !vertexCount) return false;
    // Depth has 15 bits in the key; a larger value would be masked and sort as if it were near.
    if (depth > 32766) depth = 32766;
    // Keeps the byte count within 32 bits: at 32 bytes a vertex the limit is 134217727 vertices.
    if (vertexCount > 0xFFFFFFFFu / sizeof(PrimBufferVertex)) return false;
    const uint32_t bytes = vertexCount * uint32_t(sizeof(PrimBufferVertex));
    auto* v = static_cast<PrimBufferVertex*>(mpBuffer->alloc(bytes));
    if (!v) return false;
    // Quads, the common case, copy with a fixed size.
    if (vertices && vertexCount == 4) std::memcpy(v, vertices, 4 * sizeof(PrimBufferVertex));
    else if (vertices) std::memcpy(v, vertices, bytes);
    // alloc() only marks the bytes as pending; without this the next primitive would be given the
    // same address.
    mpBuffer->commit();
    const void* constants = nullptr;
    if (state & PrimCommand::kConstantMask) {
        // Commands share one copy until setConstants() marks it stale. If no command space was
        // available the copy stays null, this command carries null, and the next one that needs
        // constants tries again.
        if (mConstantsDirty || !mpConstantCopy) {
            cDraw* context = getDrawContext();
            auto* copy = context ? static_cast<PrimBatchData*>(context->takeCommandSpace(sizeof(PrimBatchData))) : nullptr;
            if (copy) *copy = mConstants;
            mpConstantCopy = copy;
            mConstantsDirty = 0;
        }
        constants = mpConstantCopy;
    }
    PrimCommand c;
    c.init(uint64_t(state) << 32 | material, sortKey(depth), mpBuffer, constants, v, 0, vertexCount, indexCount);
    c.mUser = 0;
    return mpTagList->addPrims(&c, 1) == cPrimTagList::RESULT_OK;
}

// ---- pools ----

cPrimBufferManager::cPrimBufferManager(uint32_t size) {
    mpBase = static_cast<uint8_t*>(poolAlloc(size));
    mTotalSize = mpBase ? size : 0;
    restart();
}
cPrimBufferManager::~cPrimBufferManager() { poolFree(mpBase); }

void cPrimBufferManager::createPropertyList(KxPropertyList* list) {
    cPrimObj::createPropertyList(list);
    if (list) list->addField(this, PT_U32, "mTotalSize", &mTotalSize, 3);
}

cPrimTagManager::cPrimTagManager(uint32_t bytes) : mBytes(bytes) {
    // The budget counts 48 bytes per command, 40 for the command and 8 for its index entry, so
    // 4800 bytes give 100. The allocations use the real sizes and can exceed mBytes where pointers
    // are wider.
    const uint32_t n = bytes / 48;
    mpCommands = static_cast<PrimCommand*>(poolAlloc(size_t(n) * sizeof(PrimCommand)));
    mpIndices = static_cast<PrimIndexEntry*>(poolAlloc(size_t(n) * sizeof(PrimIndexEntry)));
    // One array is useless without the other, so a single failure releases both and leaves a
    // capacity of zero.
    if (!mpCommands || !mpIndices) {
        poolFree(mpCommands);
        poolFree(mpIndices);
        mpCommands = nullptr;
        mpIndices = nullptr;
    }
    mCapacity = mpCommands ? n : 0;
}
cPrimTagManager::~cPrimTagManager() {
    poolFree(mpCommands);
    poolFree(mpIndices);
}

void cPrimTagManager::distribute(cPrim* const* recorders, uint32_t count) {
    if (count == 0) return;
    // Slices are equal and the remainder goes unused: 100 commands over 3 recorders give 33 each,
    // starting at 0, 33 and 66. A null recorder's slice stays idle.
    const uint32_t a = mCapacity / count;
    for (uint32_t i = 0; i < count; ++i) {
        cPrim* r = recorders[i];
        if (!r || !r->mpTagList) continue;
        cPrimTagList& t = *r->mpTagList;
        // Index entries count from the start of the whole pool, not of the slice, so they can be
        // resolved without knowing the recorder.
        t.mpPoolBase = mpCommands;
        t.mpCommandBase = mpCommands ? mpCommands + size_t(i) * a : nullptr;
        t.mpIndexBase = mpIndices ? mpIndices + size_t(i) * a : nullptr;
        t.mTagSize = a;
        t.reset();
    }
}

cPrimTexHandleManager::cPrimTexHandleManager(uint32_t entries) {
    mpEntries = static_cast<PrimTexEntry*>(poolAlloc(size_t(entries) * sizeof(PrimTexEntry)));
    mTextureMax = mpEntries ? entries : 0;
    if (mpEntries) std::memset(static_cast<void*>(mpEntries), 0, size_t(entries) * sizeof(PrimTexEntry));
}
cPrimTexHandleManager::~cPrimTexHandleManager() { poolFree(mpEntries); }

void cPrimTexHandleManager::createPropertyList(KxPropertyList* list) {
    cPrimObj::createPropertyList(list);
    if (list) list->addField(this, PT_U32, "mTextureMax", &mTextureMax, 3);
}

uint32_t cPrimTexHandleManager::take(uint32_t n, PrimTexEntry** address, uint32_t* first) {
    if (mUsed >= mTextureMax) {
        *address = nullptr;
        *first = 0;
        return 0;
    }
    *address = mpEntries + mUsed;
    *first = mUsed;
    const uint32_t left = mTextureMax - mUsed;
    const uint32_t count = n < left ? n : left;
    // Advances by the full request even when less was granted, which just marks the pool as used
    // up. With 100 entries, 65 used and 64 wanted, 35 are granted, mUsed becomes 129 and the next
    // call gets none.
    mUsed += n;
    return count;
}

// ---- the reflected vertex ----

nPrim::PrimVertex::PrimVertex(const PrimVertexRecord& r, uint32_t mask) : mMask(mask) {
    for (int i = 0; i < 3; ++i) {
        mPos[i] = r.mPos[i];
        mNormal[i] = r.mNormal[i];
        mTangent[i] = r.mTangent[i];
    }
    mColor = r.mColor;
    mScale = r.mScale;
    mHdrIntensity = r.mHdrIntensity;
    mBinormal = r.mBinormal;
    mSpare = r.mSpare;
    mTexCoordU = r.mTexCoordU;
    mTexCoordV = r.mTexCoordV;
}

PrimVertexRecord nPrim::PrimVertex::toRecord() const {
    PrimVertexRecord r;
    for (int i = 0; i < 3; ++i) {
        r.mPos[i] = mPos[i];
        r.mNormal[i] = mNormal[i];
        r.mTangent[i] = mTangent[i];
    }
    r.mColor = mColor;
    r.mScale = mScale;
    // Wider property values lose their high bits: an intensity of 65536 becomes 0, and a binormal
    // of 257 becomes 1.
    r.mHdrIntensity = uint16_t(mHdrIntensity);
    r.mBinormal = uint8_t(mBinormal);
    r.mSpare = uint8_t(mSpare);
    r.mTexCoordU = mTexCoordU;
    r.mTexCoordV = mTexCoordV;
    return r;
}

void nPrim::PrimVertex::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    if (!list) return;
    // The mask picks which fields a property list shows: 33 (1 + 32) lists the position and both
    // texture coordinates.
    if (mMask & 1) list->addField(this, PT_FLOAT3, "mPos", mPos);
    if (mMask & 2) list->addField(this, PT_COLOR, "mColor", &mColor);
    if (mMask & 4) list->addField(this, PT_F32, "mScale", &mScale);
    if (mMask & 8) list->addField(this, PT_U32, "mHdrIntensity", &mHdrIntensity);
    if (mMask & 16) list->addField(this, PT_U32, "mBinormal", &mBinormal);
    if (mMask & 32) {
        list->addField(this, PT_F32, "mTexCoordU", &mTexCoordU);
        list->addField(this, PT_F32, "mTexCoordV", &mTexCoordV);
    }
    if (mMask & 64) list->addField(this, PT_VECTOR3, "mNormal", mNormal);
    // Any bit from 7 upwards shows the tangent.
    if (mMask & ~0x7Fu) list->addField(this, PT_VECTOR3, "mTangent", mTangent);
}
