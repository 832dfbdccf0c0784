/*
 * Takes immediate primitives through a frame. beginFrame splits the command pool among the active
 * recorders and restarts the vertex and texture-handle pools; pushTag then opens a section, and
 * beginPrim hands out the recorder to fill. flush sorts the section's index entries, passes them
 * to drawItems and pops the section, for one recorder or merged over all of them. A context
 * reaches its recorder by thread number without a lock, while taking vertex memory or texture
 * handles from the shared pools locks the system. Until init succeeds the recorder slots are null,
 * and flush returns RESULT_NOT_OPEN.
 */
#include "engine/scene/sPrimitive.h"

#include "engine/app/sMain.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"

#include <cstring>

KX_IMPLEMENT_CLASS(sPrimitive, cSystem)

namespace {
// Set by the sizing constructor only; an object made through the default constructor is not
// returned by IPrimitive.
constinit sPrimitive* gPrimitive = nullptr;

// Returns null for zero bytes as well as on failure, so callers test the pointer before sorting or
// drawing.
void* tempAlloc(size_t bytes) {
    KxAllocator* a = kxGetAllocator(kTemporaryCategory);
    if (!a) a = kxGetDefaultAllocator();
    return a && bytes ? a->alloc(bytes, 16) : nullptr;
}
// Must choose the allocator by the same steps as tempAlloc, or a block would go back to an
// allocator that did not hand it out.
void tempFree(void* p) {
    if (!p) return;
    KxAllocator* a = kxGetAllocator(kTemporaryCategory);
    if (!a) a = kxGetDefaultAllocator();
    if (a) a->free(p);
}
} // namespace

sPrimitive* IPrimitive() { return gPrimitive; }

sPrimitive::sPrimitive() = default;

sPrimitive::sPrimitive(uint32_t vertexPoolSize, uint32_t commandPoolSize) {
    gPrimitive = this;
    // Read once here, so sRender has to exist before this system; without it the flag keeps its
    // default of false.
    if (sRender* r = IRender()) mOcclusionVTF = (r->mVertexTextureFlags & sRender::VTEX_R32F) != 0;
    // Every draw of the frame depends on the pools: without them the
    // program cannot run, so say what failed instead of drawing nothing.
    if (!init(vertexPoolSize, commandPoolSize))
        raiseFatalError("sPrimitive: the primitive pools or recorders could not be created (%u vertex bytes, %u command bytes)",
                        vertexPoolSize, commandPoolSize);
}

// The global is cleared only when it still points here, so destroying a second instance leaves the
// registered one reachable.
sPrimitive::~sPrimitive() {
    release();
    if (gPrimitive == this) gPrimitive = nullptr;
}

void sPrimitive::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    if (!list) return;
    list->addField(this, PT_BOOL, "mOcclusionVTF", &mOcclusionVTF);
    list->addField(this, PT_BOOL, "mDrawPrimitive", &mDrawPrimitive);
    list->addField(this, PT_U32, "mDepthDiv", &mDepthDiv);
    list->addField(this, PT_F32, "mIntensityScale", &mIntensityScale);
    list->addField(this, PT_U32, "mSceneClampType", &mSceneClampType);
    list->addField(this, PT_F32, "mSceneClampRange", &mSceneClampRange);
    list->addField(this, PT_U32, "mPrimModelLtNum", &mPrimModelLtNum);
    list->addField(this, PT_F32, "mPrimAlphaClip", &mPrimAlphaClip);
    list->addField(this, PT_F32, "mDepthCmpLimit", &mDepthCmpLimit);
    // Markers have no field behind them, hence PF_NOSAVE. Each group needs its end before the next
    // one starts, or the groups would nest.
    auto group = [&](const char* name) { list->addMarker(PT_GROUP, name, PF_NOSAVE); };
    auto end = [&] { list->addMarker(PT_GROUPEND, "", PF_NOSAVE); };
    group("Volume Blend");
    list->addField(this, PT_F32, "mVolumeScale", &mVolumeScale);
    list->addField(this, PT_BOOL, "mVolumeEnable", &mVolumeEnable);
    end();
    group("Parallax Mapping");
    list->addField(this, PT_F32, "mParallaxScale", &mParallaxScale);
    list->addField(this, PT_U32, "mParallaxMinLoop", &mParallaxMinLoop);
    list->addField(this, PT_U32, "mParallaxMaxLoop", &mParallaxMaxLoop);
    list->addField(this, PT_F32, "mParallaxFadeStart", &mParallaxFadeStart);
    list->addField(this, PT_F32, "mParallaxFadeEnd", &mParallaxFadeEnd);
    list->addField(this, PT_BOOL, "mParallaxEnable", &mParallaxEnable);
    end();
    group("Depth Blend");
    list->addField(this, PT_F32, "mNearStart", &mNearStart);
    list->addField(this, PT_F32, "mNearEnd", &mNearEnd);
    list->addField(this, PT_F32, "mFarStart", &mFarStart);
    list->addField(this, PT_F32, "mFarEnd", &mFarEnd);
    end();
    group("Z-Refract");
    list->addField(this, PT_F32, "mRefractZThreshold", &mRefractZThreshold);
    list->addField(this, PT_F32, "mRefractZBlur", &mRefractZBlur);
    end();
    group("Reduction Buffer");
    list->addField(this, PT_U32, "mReductionDist", &mReductionDist);
    list->addField(this, PT_BOOL, "mAutoReduction", &mAutoReduction);
    end();
    group("Virtual screen");
    list->addField(this, PT_U32, "mScreenLayout", &mScreenLayout);
    list->addField(this, PT_U32, "mVirtualScrW", &mVirtualScrW);
    list->addField(this, PT_U32, "mVirtualScrH", &mVirtualScrH);
    end();
}

// Builds everything or nothing. A second call while initialised returns true and ignores the new
// sizes; after release it can build the pools again.
bool sPrimitive::init(uint32_t vertexPoolBytes, uint32_t commandBytes) {
    cSystemLock lock(this);
    if (mState == 1) return true;
    mpTexHandles = new cPrimTexHandleManager(kTexHandles);
    mRecorderCount = kRecorderCount;
    mpVertexPool = new cPrimBufferManager(vertexPoolBytes);
    mpCommandPool = new cPrimTagManager(commandBytes);
    // A vertex size of 0 or a command size below 48 passes without memory behind it; any larger
    // request must have received its block.
    bool ok = mpTexHandles && mpTexHandles->mTextureMax && mpVertexPool && mpCommandPool &&
              (vertexPoolBytes == 0 || mpVertexPool->mpBase) && (commandBytes < 48 || mpCommandPool->mpCommands);
    for (uint32_t i = 0; ok && i < kRecorderCount; ++i) {
        cPrim* r = new cPrim;
        if (!r || !r->mpBuffer || !r->mpTagList) {
            // This recorder is not in mpRecorders yet, so release would not find it and it has to
            // be deleted here.
            delete r;
            ok = false;
            break;
        }
        // The owner links let the recorder's buffer and texture block reach this system's shared
        // pools.
        r->mpBuffer->mpOwner = this;
        r->mTexBlock.mpOwner = this;
        mpRecorders[i] = r;
    }
    if (!ok) {
        // release sets mState to 2, so the earlier value is put back and a failed init does not
        // read as a released system.
        const uint32_t state = mState;
        release();
        mState = state;
        return false;
    }
    resetRecorders();
    mState = 1;
    beginFrame();
    return true;
}

// Nulling each pointer lets this run again, or on a half-built system, since deleting null does
// nothing. It also makes recorderOf and the pool calls report nothing available afterwards.
void sPrimitive::release() {
    cSystemLock lock(this);
    for (cPrim*& r : mpRecorders) {
        delete r;
        r = nullptr;
    }
    delete mpTexHandles;
    delete mpVertexPool;
    delete mpCommandPool;
    mpTexHandles = nullptr;
    mpVertexPool = nullptr;
    mpCommandPool = nullptr;
    mRecorderCount = 0;
    mState = 2;
}

void sPrimitive::resetRecorders() {
    for (cPrim* r : mpRecorders)
        if (r) r->reset();
}

void sPrimitive::beginFrame() {
    uint32_t n = IMain() ? IMain()->getActiveJobThreadCount() : 1;
    // Keeps the count within 1 to 16: at least one recorder gets command space, and the index
    // never leaves mpRecorders.
    if (n < 1) n = 1;
    if (n > kRecorderCount) n = kRecorderCount;
    mActiveRecorders = n;
    if (mpCommandPool) mpCommandPool->distribute(mpRecorders, n);
    // Recorders beyond the active count get no share this frame. With 4 active threads, recorders
    // 4 to 15 lose their base pointers and size, so they cannot write into ranges that now belong
    // to others.
    for (uint32_t i = n; i < kRecorderCount; ++i) {
        cPrim* r = mpRecorders[i];
        if (!r || !r->mpTagList) continue;
        cPrimTagList& t = *r->mpTagList;
        t.mpCommandBase = nullptr;
        t.mpIndexBase = nullptr;
        t.mTagSize = 0;
        t.reset();
    }
    resetRecorders();
    if (mpTexHandles) mpTexHandles->restart();
    if (mpVertexPool) mpVertexPool->restart();
}

// May grant less than asked: with 100 bytes left, a request for 160 returns 100. The caller must
// use the returned count; a full or missing pool gives 0 and a null address.
uint32_t sPrimitive::allocVertexMemory(uint8_t** address, uint32_t n) {
    cSystemLock lock(this);
    *address = nullptr;
    if (!mpVertexPool || !mpVertexPool->mpBase || mpVertexPool->mUsed >= mpVertexPool->mTotalSize) return 0;
    const uint32_t left = mpVertexPool->mTotalSize - mpVertexPool->mUsed;
    const uint32_t got = n < left ? n : left;
    *address = mpVertexPool->mpCursor;
    // The cursor and the used count move together under the lock, so two threads cannot be given
    // overlapping ranges.
    mpVertexPool->mpCursor += got;
    mpVertexPool->mUsed += got;
    return got;
}

uint32_t sPrimitive::allocTexHandles(uint32_t n, PrimTexEntry** address, uint32_t* first) {
    cSystemLock lock(this);
    // Both outputs are still written when there is no handle pool, so the caller never reads stale
    // values.
    if (!mpTexHandles) {
        *address = nullptr;
        *first = 0;
        return 0;
    }
    return mpTexHandles->take(n, address, first);
}

// A null context or a thread number of 16 or more gives null. Two contexts with the same thread
// number share a recorder, so they must not record at the same time.
cPrim* sPrimitive::recorderOf(const cDraw* context) const {
    return context && context->mThreadNo < kRecorderCount ? mpRecorders[context->mThreadNo] : nullptr;
}

// The pass, the owner key and the context stay on the shared recorder until the next beginPrim on
// that thread, so a caller must finish its primitives before another begins.
cPrim* sPrimitive::beginPrim(cDraw* context, uint32_t pass, const void* owner) {
    if (!context) return nullptr;
    cPrim* r = recorderOf(context);
    if (!r) return nullptr;
    r->setDrawContext(context);
    // Only the low five bits are kept: pass 22 stays 22, but 33 would become 1.
    r->mPass = pass & 31;
    // The owner is used as a number and never dereferenced. Dropping the low 8 bits turns
    // 0x12345678 into 0x123456, so owners inside the same 256-byte block share a key.
    r->mOwnerKey = uint32_t(reinterpret_cast<uintptr_t>(owner) >> 8);
    return r;
}

// With allRecorders the context is not used and may be null. The loop goes on past a failure, so
// RESULT_TOO_DEEP means at least one recorder did not open while others may have.
uint32_t sPrimitive::pushTag(cDraw* context, const void*, bool allRecorders, uint8_t tagKind) {
    if (allRecorders) {
        uint32_t result = mpRecorders[0] ? RESULT_OK : RESULT_TOO_DEEP;
        for (cPrim* r : mpRecorders)
            if (!r || r->pushTag(tagKind) != 0) result = RESULT_TOO_DEEP;
        return result;
    }
    cPrim* r = recorderOf(context);
    return r ? r->pushTag(tagKind) : uint32_t(RESULT_TOO_DEEP);
}

namespace {

// The temporary block is scratch space for this recorder alone, as several of these jobs can run
// at once.
struct SortJob {
    cPrim* recorder;
    PrimIndexEntry* temporary;
};
void runSortJob(void* o) {
    auto* j = static_cast<SortJob*>(o);
    j->recorder->sortTopTag(j->temporary);
}

// Items point into flush's merged list, which has to outlive the job. The slice number is also the
// index of the context it draws into.
struct DrawJob {
    sPrimitive* system;
    cDraw* context;
    uint32_t slice;
    const PrimIndexEntry* items;
    uint32_t count;
    uint32_t tagKind;
};
void runDrawJob(void* o) {
    auto* j = static_cast<DrawJob*>(o);
    j->system->drawItems(j->context, j->slice, j->items, j->count, j->tagKind);
}

} // namespace

// With no thread contexts it handles the context's own recorder; otherwise it merges all 16. In
// both cases the section is popped even when it is empty or no scratch memory could be had.
uint32_t sPrimitive::flush(cDraw* context, cDraw* threadContexts, uint32_t threadCount) {
    if (!mpRecorders[0] || !mpCommandPool) return RESULT_NOT_OPEN;
    if (threadCount == 0 || !threadContexts) {
        cPrim* r = recorderOf(context);
        if (!r || r->mDepth == 0) return RESULT_NOT_OPEN;
        const uint32_t count = r->openCommandCount();
        if (count) {
            auto* temp = static_cast<PrimIndexEntry*>(tempAlloc(sizeof(PrimIndexEntry) * count));
            if (temp) {
                // The sorted result ends up in the section's own index list, which drawItems reads
                // next; temp is only working space.
                r->sortTopTag(temp);
                drawItems(context, 0, r->mpTagList->top().mpIndices, count, r->getTagFlag());
                tempFree(temp);
            }
        }
        return r->popTag();
    }
    // Sort every recorder's open section, on the job threads.
    uint32_t total = 0, offsets[kRecorderCount] = {}, counts[kRecorderCount] = {};
    for (uint32_t i = 0; i < kRecorderCount; ++i) {
        counts[i] = mpRecorders[i] && mpRecorders[i]->mDepth ? mpRecorders[i]->openCommandCount() : 0;
        // Running sums give each recorder its own range: counts 3, 0, 5 give offsets 0, 3, 3 and a
        // total of 8.
        offsets[i] = total;
        total += counts[i];
    }
    // The first half receives the merged list and the second half is sort scratch. With a total of
    // 8, a recorder at offset 3 sorts in entries from 11 on.
    PrimIndexEntry* temp = total ? static_cast<PrimIndexEntry*>(tempAlloc(sizeof(PrimIndexEntry) * total * 2)) : nullptr;
    if (temp) {
        SortJob sorts[kRecorderCount];
        sMain* main = IMain();
        for (uint32_t i = 0; i < kRecorderCount; ++i) {
            // A list of one entry is already in order.
            if (counts[i] < 2) continue;
            sorts[i] = {mpRecorders[i], temp + total + offsets[i]};
            if (main)
                main->addJob(&sorts[i], &runSortJob);
            else
                runSortJob(&sorts[i]);
        }
        // The merge reads the sorted lists, and the job records live on this stack, so all sorts
        // must be finished when this returns.
        if (main) main->runJobs(sMain::JOB_PLAIN);
        // The 16-way merge: the largest word first, ties to the higher recorder.
        const PrimIndexEntry* head[kRecorderCount];
        const PrimIndexEntry* stop[kRecorderCount];
        for (uint32_t i = 0; i < kRecorderCount; ++i) {
            head[i] = counts[i] ? mpRecorders[i]->mpTagList->top().mpIndices : nullptr;
            stop[i] = head[i] ? head[i] + counts[i] : nullptr;
        }
        for (uint32_t k = 0; k < total; ++k) {
            int32_t best = -1;
            // Looking only at the heads works because each list is already sorted, largest key
            // first. Lists 9, 4 and 9, 7 merge to 9 from the second, 9 from the first, then 7 and
            // 4. While k is below total some list still has an entry, so best is always set.
            for (uint32_t i = 0; i < kRecorderCount; ++i)
                if (head[i] != stop[i] && (best < 0 || head[i]->mKey >= head[best]->mKey)) best = int32_t(i);
            temp[k] = *head[best]++;
        }
        // Slices over the per-thread contexts.
        const uint32_t tagKind = mpRecorders[0]->getTagFlag();
        // The last slice takes the remainder: 10 entries over 4 contexts give 2, 2, 2 and 4. With
        // fewer entries than contexts, per is 0 and the last slice gets them all.
        const uint32_t per = total / threadCount;
        DrawJob draws[kRecorderCount];
        const uint32_t slices = threadCount < kRecorderCount ? threadCount : kRecorderCount;
        const bool parallel = mParallelDraw && main && slices > 1;
        for (uint32_t s = 0; s < slices; ++s) {
            const uint32_t first = s * per;
            const uint32_t n = s + 1 == slices ? total - first : per;
            // Slices are consecutive runs of the merged list, so the sort order carries on from
            // one context to the next.
            draws[s] = {this, &threadContexts[s], s, temp + first, n, tagKind};
            if (parallel) {
                main->addJob(&draws[s], &runDrawJob);
            } else {
                runDrawJob(&draws[s]);
            }
        }
        // The draw jobs read temp and the records on this stack, so it can be freed only after
        // they are done.
        if (parallel) main->runJobs(sMain::JOB_PLAIN);
        tempFree(temp);
    }
    // Every recorder is popped, even after one fails, so a failure on one does not leave sections
    // open on the rest.
    uint32_t result = RESULT_OK;
    for (cPrim* r : mpRecorders)
        if (!r || r->popTag() != 0) result = RESULT_NOT_OPEN;
    return result;
}

// Returns 0, the same value as RESULT_OK, when there is no primitive system, so the frame recorder
// carries on without primitives.
uint32_t beginPrimitiveDraw(cDraw* context, const void* reserved, bool all, uint8_t flag) {
    sPrimitive* p = IPrimitive();
    return p ? p->pushTag(context, reserved, all, flag) : 0;
}

uint32_t endPrimitiveDraw(cDraw* context, cDraw* contexts, uint32_t count) {
    sPrimitive* p = IPrimitive();
    return p ? p->flush(context, contexts, count) : 0;
}
