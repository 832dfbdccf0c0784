// Frame pacing and frame memory: the kick hands the previous frame to the
// render thread, the sync waits for it (or draws it here), deletes what no
// frame uses any more and runs the reset step. Between the two, draw
// contexts take command, vertex and index memory without locks.
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxFatal.h"
#include "engine/render/nDrawExternalRegion.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/sRender.h"
#include "engine/scene/sScene.h"
#include "platform/base/Sync.h"
#include "platform/base/Time.h"
#include "platform/gfx/Gfx.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace plat::gfx;

namespace {

// One atomic add per request; a request that would end at or past the size
// fails and keeps the counter, so later requests of the frame fail too.
// The counter moves by at most the size, so it cannot wrap back.
uint32_t claim(int32_t& counter, uint32_t request, uint32_t size, bool* ok) {
    const uint32_t step = std::min(request, size ? size : 1);
    const int32_t old = std::atomic_ref<int32_t>(counter).fetch_add(int32_t(step));
    *ok = old >= 0 && request == step && uint64_t(old) + request < size;
    return uint32_t(old);
}

} // namespace

template <class T>
void sRender::growList(T*& list, uint32_t& capacity, uint32_t count, const char* name) {
    if (count < capacity) return;
    KxAllocator* a = DTI.getAllocator();
    const uint32_t grown = capacity * 2;
    auto* bigger = static_cast<T*>(a->alloc(size_t(grown) * sizeof(T), 16));
    if (!bigger) raiseFatalError("ERR08 : Memory overrun. (%s)", name);
    std::memcpy(static_cast<void*>(bigger), list, size_t(count) * sizeof(T));
    a->free(list);
    list = bigger;
    capacity = grown;
}

template void sRender::growList(KxObject**&, uint32_t&, uint32_t, const char*);
template void sRender::growList(sRender::SharedTexture*&, uint32_t&, uint32_t, const char*);

// ---- frame memory ----

void* sRender::allocFrameMemory(uint32_t bytes) {
    bool ok;
    const uint32_t old = claim(mDrawBufferPt, bytes, mDrawBufferSize, &ok);
    void* block = mpDrawBuffer[mBufferIndex & 1];
    return ok && block ? static_cast<uint8_t*>(block) + old : nullptr;
}

void* sRender::allocDynamicVertices(uint32_t bytes) {
    bool ok;
    const uint32_t old = claim(mTempVertexBufPt, bytes, mTempVertexBufSize, &ok);
    void* block = std::atomic_ref<void*>(mpTempVertex).load();
    return ok && block ? static_cast<uint8_t*>(block) + old : nullptr;
}

uint16_t* sRender::allocDynamicIndices(uint32_t count) {
    bool ok;
    const uint32_t old = claim(mTempIndexBufPt, count, mTempIndexBufSize, &ok);
    void* block = std::atomic_ref<void*>(mpTempIndex).load();
    return ok && block ? static_cast<uint16_t*>(block) + old : nullptr;
}

void* sRender::getDynamicVertexBase() const { return std::atomic_ref<void*>(const_cast<void*&>(mpTempVertex)).load(); }
void* sRender::getDynamicIndexBase() const { return std::atomic_ref<void*>(const_cast<void*&>(mpTempIndex)).load(); }

// ---- deferred releases ----

void sRender::deferRelease(nDraw::Resource* resource) {
    lock();
    growList(mpReleaseList, mReleaseCapacity, mReleaseCount, "mReleaseList");
    mpReleaseList[mReleaseCount++] = resource;
    unlock();
}

// A destructor run here may queue further resources: the walk reads the
// list and its count afresh at every step.
void sRender::drainDeferredReleases() {
    lock();
    const int32_t frame = nDraw::getResourceFrame();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < mReleaseCount; ++i) {
        nDraw::Resource* r = mpReleaseList[i];
        if (std::atomic_ref<int32_t>(r->mRefFrame).load() < frame) {
            mpReleaseList[i] = nullptr;
            delete r;
        } else {
            mpReleaseList[kept++] = r;
        }
    }
    mReleaseCount = kept;
    unlock();
}

void sRender::reset() {
    // Waits the frame out: a skipping sync would leave it drawing while
    // what it draws goes.
    if (mFrameBusy) completeSync();
    mItemCount[0] = mItemCount[1] = 0;
    lock();
    while (mReleaseCount) {
        nDraw::Resource* r = mpReleaseList[--mReleaseCount];
        delete r;
    }
    unlock();
    drainDeferredReleases();
    drainDeferredReleases();
}

// ---- kick and sync ----

void sRender::lockDynamicBuffers() {
    const uint32_t i = mFrameCount % 3;
    void* v = mpTempVertexBuffer[i] ? mpTempVertexBuffer[i]->lock(3) : nullptr;
    void* x = mpTempIndexBuffer[i] ? mpTempIndexBuffer[i]->lock(3) : nullptr;
    std::atomic_ref<void*>(mpTempVertex).store(v);
    std::atomic_ref<void*>(mpTempIndex).store(x);
}

void sRender::unlockDynamicBuffers() {
    const uint32_t i = mFrameCount % 3;
    if (mpTempVertex) {
        if (mpTempVertexBuffer[i]) mpTempVertexBuffer[i]->unlock();
        std::atomic_ref<void*>(mpTempVertex).store(nullptr);
    }
    if (mpTempIndex) {
        if (mpTempIndexBuffer[i]) mpTempIndexBuffer[i]->unlock();
        std::atomic_ref<void*>(mpTempIndex).store(nullptr);
    }
}

void sRender::kickFrame() {
    mFrameTimer.reset();
    if (mFrameBusy) {
        // Still drawing: this update's recording replaces the last one, the
        // skinned models' joints with it. A capture copied there is lost
        // with it: the next recording takes it again.
        if (sScene* scene = IScene()) scene->reopenFrame();
        if (mCaptureRecorded && mCaptureState == 2) mCaptureState = 1;
        mCaptureRecorded = false;
        return;
    }
    mCaptureRecorded = false;
    if (mGammaDirty) {
        mGammaDirty = 0;
        applyGamma(1.0f / mGamma);
    }
    ++mFrameCount;
    nDraw::setResourceFrame(int32_t(mFrameCount));
    mBufferIndex ^= 1;
    if (sScene* scene = IScene()) scene->beginFrame();
    mFrameBusy = 1;
    mThreadedFrame = mParallelRendering ? 1 : 0;
    if (mThreadedFrame && mRenderThread) {
        mDoneEvent->reset();
        mKickEvent->set();
    } else {
        mThreadedFrame = 0;
    }
    lockDynamicBuffers();
}

void sRender::syncFrame() {
    mFrameTimer.update();
    if (mThreadedFrame && mFrameBusy && mFrameSkip) {
        const sMain* main = IMain();
        const double limit = 1000.0 / double(main && main->mFps > 0 ? main->mFps : 60.0f);
        bool done = false;
        // The wait ends at the pacing's next frame mark too: a period
        // counted from the kick would add the frame's work before the kick
        // to every skipped frame, and the update would fall below its rate.
        while (mFrameTimer.mElapsedTime * 1000.0 < limit && !(main && main->isFrameDue())) {
            if (mDoneEvent->wait(0)) {
                done = true;
                break;
            }
            // Polled each millisecond, not spun: a spinning update thread
            // takes a processor from the drawing it waits for.
            plat::sleepMs(1);
            mFrameTimer.update();
        }
        // Still drawing: the frame stays in flight and the next kick does nothing.
        if (!done && !mDoneEvent->wait(0)) return;
        mFrameBusy = 0;
    }
    completeSync();
}

void sRender::completeSync() {
    unlockDynamicBuffers();
    if (sScene* scene = IScene()) scene->endFrame();
    if (mFrameBusy) {
        if (!mThreadedFrame) runFrameHere(mBufferIndex);
        else mDoneEvent->wait(plat::kInfinite);
        mFrameBusy = 0;
    }
    lock();
    for (uint32_t i = 0; i < mListenerCount; ++i)
        if (auto* region = kxCast<nDraw::ExternalRegion>(mpListeners[i])) region->present();
    unlock();
    drainDeferredReleases();
    applyDeviceChanges();
}

void sRender::waitForThreadedFrame() {
    // The done event resets as it is taken: the frame is then no longer busy, as after finishFrame.
    if (!mFrameBusy || !mThreadedFrame || !mDoneEvent) return;
    mDoneEvent->wait(plat::kInfinite);
    mFrameBusy = 0;
}

void sRender::finishFrame() {
    if (!mFrameBusy) return;
    if (!mThreadedFrame) runFrameHere(mBufferIndex);
    else mDoneEvent->wait(plat::kInfinite);
    mFrameBusy = 0;
}

// ---- the render thread ----

void sRender::runFrameHere(uint32_t buffer) {
    markRenderStart();
    if (mpDevice) executeFrame(buffer);
    if (mPictureMarked[buffer & 1]) {
        mPictureMarked[buffer & 1] = 0;
        plat::gfx::pictureNextPresent();
    }
    present();
}

uint32_t sRender::renderThreadEntry(void* self) { return static_cast<sRender*>(self)->renderThread(); }

uint32_t sRender::renderThread() {
    for (;;) {
        if (!mKickEvent->wait(plat::kInfinite)) continue;
        if (plat::interlockedLoad(mQuitThread)) return 0;
        if (getChanges()) {
            mDoneEvent->set();
            continue;
        }
        // The frame recorded before the kick swapped the buffers.
        runFrameHere(mBufferIndex ^ 1);
        mDoneEvent->set();
    }
}

void sRender::markRenderStart() {
    SyncPointGuard guard(SP_BEFORE_RENDERING);
    mRenderStartStamp = plat::queryPerformanceCounter();
}

void sRender::present() {
    if (!mpDevice) return;
    const Result r = mpDevice->Present(nullptr, nullptr, nullptr, nullptr);
    if (r == D3DERR_DEVICELOST) addChange(CHANGE_LOST);
    else checkResult(r, "present_result");
    if (mFrameSkip) waitForGpu();
    mRenderTime = plat::queryPerformanceCounter() - mRenderStartStamp;
}

void sRender::waitForGpu() {
    Device* pd = mpDevice;
    if (!pd) return;
    plat::gfx::Query* pq = nullptr;
    checkResult(pd->CreateQuery(D3DQUERYTYPE_EVENT, &pq), "pd->CreateQuery(D3DQUERYTYPE_EVENT, &pq)");
    if (!pq) return;
    pq->Issue(D3DISSUE_END);
    while (pq->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) plat::sleepMs(0);
    pq->Release();
}

float sRender::getRenderFps() const {
    if (!mRenderTime) return 0.01f;
    return float(1.0 / (double(mRenderTime) * (1.0 / double(plat::kPerformanceFrequency))));
}
