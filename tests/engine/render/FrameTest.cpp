#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/app/sSyncPoint.h"
#include "engine/light/uLight.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawResource.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sShader2.h"
#include "platform/base/Thread.h"
#include "platform/base/TestClock.h"
#include "platform/gfx/Snapshots.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/SamplePrograms.h"
#include "tests/support/ShaderTable.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace plat::gfx;

using FrameMemory = RenderFixture;

// Waits, with a bound, for a condition another thread makes true.
template <class F>
bool eventually(F f) {
    for (int i = 0; i < 2000; ++i) {
        if (f()) return true;
        usleep(5000);
    }
    return false;
}

// With frame skip on and the test's clock, a frame kicked on the render
// thread whose present is held: the thread waits in the present and the
// frame stays in flight.
struct HeldFrame {
    plat::ManualClock clock;
    std::optional<plat::ScopedClock> scoped;
    void kick(RenderFixture& f) {
        plat::setProcessorCountForTest(4);
        f.make();
        ASSERT_TRUE(f.render->mParallelRendering);
        f.frame();
        scoped.emplace(&clock);
        f.render->mFrameSkip = true;
        holdPresents(true);
        f.render->kickFrame();
        ASSERT_TRUE(eventually([] { return presentsWaiting() == 1; }));
    }
};

TEST_F(FrameMemory, ARequestThatEndsAtTheSizeFailsAndEveryLaterOneToo) {
    make();
    render->kickFrame();
    struct Pool {
        const char* what;
        uint32_t size;
        void* (*alloc)(sRender*, uint32_t);
        int32_t* counter;
        uint32_t unit;   // bytes per counted unit
    };
    const Pool pools[] = {
        {"frame memory", render->mDrawBufferSize, [](sRender* r, uint32_t n) { return r->allocFrameMemory(n); },
         &render->mDrawBufferPt, 1},
        {"dynamic vertices", render->mTempVertexBufSize,
         [](sRender* r, uint32_t n) { return r->allocDynamicVertices(n); }, &render->mTempVertexBufPt, 1},
        {"dynamic indices", render->mTempIndexBufSize,
         [](sRender* r, uint32_t n) { return static_cast<void*>(r->allocDynamicIndices(n)); }, &render->mTempIndexBufPt,
         2},
    };
    for (const Pool& p : pools) {
        SCOPED_TRACE(p.what);
        *p.counter = 0;
        EXPECT_EQ(p.alloc(render.get(), p.size), nullptr);   // exactly the remaining room
        EXPECT_EQ(p.alloc(render.get(), 1), nullptr);        // after a failure, everything fails
        *p.counter = 0;
        uint8_t* first = static_cast<uint8_t*>(p.alloc(render.get(), 16));
        ASSERT_NE(first, nullptr);
        uint8_t* all = static_cast<uint8_t*>(p.alloc(render.get(), p.size - 17));   // one less than the rest
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(all, first + 16 * p.unit);
        std::memset(all, 0x5A, size_t(p.size - 17) * p.unit);   // the sanitizers see the end of the block
        EXPECT_EQ(p.alloc(render.get(), 1), nullptr);
        EXPECT_EQ(p.alloc(render.get(), 0x7FFFFFFFu), nullptr);
        EXPECT_EQ(p.alloc(render.get(), 1), nullptr);
    }
    render->syncFrame();
    // Unlocked buffers hand out nothing.
    render->mTempVertexBufPt = 0;
    EXPECT_EQ(render->allocDynamicVertices(4), nullptr);
}

TEST_F(FrameMemory, ManyThreadsTakeDisjointBlocks) {
    make();
    render->kickFrame();
    render->mDrawBufferPt = 0;
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<uint8_t*>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) got[t].push_back(static_cast<uint8_t*>(render->allocFrameMemory(64)));
        });
    for (auto& t : threads) t.join();
    std::vector<uint8_t*> all;
    for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    ASSERT_NE(all.front(), nullptr);
    for (size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i] - all[i - 1], 64);
    EXPECT_EQ(render->mDrawBufferPt, kThreads * kEach * 64);
    render->syncFrame();
}

TEST_F(FrameMemory, TheKickSwapsBuffersAndLocksThisFramesDynamicBuffers) {
    make();
    const uint32_t frameBefore = render->mFrameCount, bufferBefore = render->mBufferIndex;
    render->kickFrame();
    EXPECT_EQ(render->mFrameCount, frameBefore + 1);
    EXPECT_EQ(nDraw::getResourceFrame(), int32_t(render->mFrameCount));
    EXPECT_EQ(render->mBufferIndex, bufferBefore ^ 1);
    EXPECT_NE(render->mpTempVertex, nullptr);
    EXPECT_NE(render->mpTempIndex, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(render->mpTempVertex)[0], 0xCD);   // discarded under test
    EXPECT_EQ(render->mFrameBusy, 1);
    render->syncFrame();
    EXPECT_EQ(render->mpTempVertex, nullptr);
    EXPECT_EQ(render->mFrameBusy, 0);
    const auto locks = lines("Lock(VertexBuffer#");
    ASSERT_FALSE(locks.empty());
    EXPECT_TRUE(has(locks.back(), ", 0x2800)")) << locks.back();   // discard and no system lock
}

TEST_F(FrameMemory, ResetFinishesAFrameInFlightFirst) {
    make();
    const uint64_t presents = presentCount();   // the render thread may present as soon as it is kicked
    render->kickFrame();
    render->reset();
    EXPECT_EQ(render->mFrameBusy, 0);
    EXPECT_EQ(presentCount(), presents + 1);
    EXPECT_EQ(render->mpTempVertex, nullptr);
}

// At shutdown with frame skip on, a skipped sync leaves the frame drawing;
// the reset before the systems go must wait it out whether or not it skips.
TEST_F(FrameMemory, ResetWaitsOutAFrameStillDrawingAfterASkippedSync) {
    HeldFrame held;
    ASSERT_NO_FATAL_FAILURE(held.kick(*this));
    const uint64_t presents = presentCount();   // the held frame's present is not counted yet
    ASSERT_NE(render->mpTempVertex, nullptr);
    render->syncFrame();
    ASSERT_EQ(render->mFrameBusy, 1);
    // The present goes on once the reset has finished this frame's recording
    // (its dynamic buffers unlocked) and waits, or once it has returned.
    std::atomic<bool> returned{false};
    std::thread releaser([&] {
        eventually([&] { return returned.load() || std::atomic_ref<void*>(render->mpTempVertex).load() == nullptr; });
        holdPresents(false);
    });
    render->reset();
    const uint64_t presentsAtReset = presentCount();
    returned = true;
    releaser.join();
    EXPECT_EQ(presentsAtReset, presents + 1);
    EXPECT_EQ(render->mFrameBusy, 0);
    EXPECT_EQ(render->mpTempVertex, nullptr);
    render->mFrameSkip = false;
}

// A light's constant block is bound by pointer and read by the render
// thread during the next frame. With frame skip a frame may still be
// drawing after the unit manager's two passes: the light waits it out
// before its block goes.
TEST_F(FrameMemory, ALightIsFreedOnlyOnceTheFrameStillDrawingHasEnded) {
    HeldFrame held;
    ASSERT_NO_FATAL_FAILURE(held.kick(*this));
    render->syncFrame();
    ASSERT_EQ(render->mFrameBusy, 1);   // skipped: still drawing
    auto* light = new uPointLight;
    std::atomic<bool> freed{false};
    std::thread killer([&] {
        delete light;
        freed = true;
    });
    usleep(100000);
    EXPECT_FALSE(freed.load()) << "freed while the frame that may read its block was drawing";
    holdPresents(false);
    killer.join();
    EXPECT_TRUE(freed.load());
    EXPECT_EQ(render->mFrameBusy, 0);
    render->mFrameSkip = false;
}

// On the render thread a frame is drawn after the next kick, so a light
// deleted between the sync and that kick (a tool, a sample, a test deleting
// it directly) is still in the recording: its block must outlive the light
// until that frame has been drawn.
TEST_F(FrameMemory, ALightDeletedBeforeTheKickThatDrawsItsFrameIsDrawnAsRecorded) {
    plat::setProcessorCountForTest(4);
    make();
    ASSERT_TRUE(render->mParallelRendering);
    sShader2 shaders(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId));
    const nDraw::Scene::TargetSet& set = render->mpPrimaryScene->getSet(23);
    nDraw::RenderTargetView* colour = set.mpColor[0] ? set.mpColor[0]->getRenderTargetView(0) : nullptr;
    nDraw::DepthStencilView* depth = set.mpDepth ? set.mpDepth->getDepthStencilView(0) : nullptr;
    auto* light = new uInfiniteLight;
    light->mColor = {0.25f, 0.5f, 0.75f, 0.0f};
    light->mDir = {0.0f, -1.0f, 0.0f, 0.0f};
    light->move();
    light->moveAfter();
    ASSERT_NE(light->mShaderHandle, 0u);
    const auto body = [&](cDraw& d) {
        d.setRenderTargets(colour, depth, 0, 0, 0);
        d.setViewport({0, 0, 1280, 720});
        light->setLightStates(&d, 0);
        d.setTechnique(shobj::kSystemTechnique, 1);
        d.setStreamFormat(0, shobj::kQuadFormat);
        d.setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d.beginDraw();
        d.addPrimitive(4, 28);
        d.endDraw();
    };
    // A program for the draw whose pixel stage reads light slot 0's block (12 registers from c0).
    std::vector<uint32_t> misses(8192);
    shaders.recordMisses(misses.data(), uint32_t(misses.size()));
    recordFrame(body);
    std::set<uint32_t> keys(misses.begin(), misses.begin() + std::min<size_t>(shaders.getMissCount(), misses.size()));
    shaders.recordMisses(nullptr, 0);
    ASSERT_FALSE(keys.empty());
    std::vector<content::SpkgProgram> programs;
    for (uint32_t k : keys) {
        content::SpkgProgram p = content::sampleProgram(k);
        p.handles.push_back(477);   // position 2
        p.psSummary = 1u << 12;
        p.params.push_back(2u << 1 | 0u << 16 | 12u << 24);
        programs.push_back(p);
    }
    pushPrograms(shaders, programs);

    render->kickFrame();
    render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
    ++render->mPoolGeneration;
    cDraw& d = render->mDraw;
    d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
    body(d);
    render->mItemCount[render->mBufferIndex] = d.finish();
    render->syncFrame();
    ASSERT_TRUE(render->mThreadedFrame);
    ASSERT_EQ(render->mFrameBusy, 0);
    const uint32_t held = render->getReleaseCount();
    delete light;   // the recording above is not drawn yet
    EXPECT_EQ(render->getReleaseCount(), held + 1) << "the block went with the light";

    plat::gfx::clearTrace();
    render->kickFrame();   // draws the recording made before the delete
    render->mItemCount[render->mBufferIndex] = 0;
    render->syncFrame();
    // Registers 1 and 2: the direction, the colour with the diffuse factor.
    const auto direction = lines("SetPixelShaderConstantF(1, 1)"), colourOf = lines("SetPixelShaderConstantF(2, 1)");
    ASSERT_EQ(direction.size(), 1u);
    ASSERT_EQ(colourOf.size(), 1u);
    EXPECT_TRUE(has(direction[0], ": 0 -1 0 0")) << direction[0];
    EXPECT_TRUE(has(colourOf[0], ": 0.25 0.5 0.75 1")) << colourOf[0];
    // Freed once that frame is over, not kept for ever.
    EXPECT_EQ(render->getReleaseCount(), held + 1);
    frame();
    EXPECT_EQ(render->getReleaseCount(), held);
}

TEST_F(FrameMemory, SyncPointFiveRunsOnTheRenderThreadBeforeTheFrame) {
    plat::setProcessorCountForTest(4);
    sSyncPoint points;
    ASSERT_TRUE(points.setup(0x1000));
    make();
    ASSERT_TRUE(render->mParallelRendering);
    static std::atomic<uint32_t> ranOn{0};
    ranOn = 0;
    points.queue(SP_BEFORE_RENDERING, +[](uint32_t) -> void* {
        ranOn = plat::currentThreadId();
        return nullptr;
    }, 0);
    frame();
    EXPECT_EQ(ranOn.load(), render->mRenderThreadId);
    EXPECT_GT(render->getRenderFps(), 0.01f);
}

// A slow GPU: with frame skip the update loop keeps its pace and drops
// frames; without it, the sync waits for the render thread.
TEST_F(FrameMemory, FrameSkipKeepsTheRateAgainstASlowPresent) {
    HeldFrame held;
    ASSERT_NO_FATAL_FAILURE(held.kick(*this));
    const uint32_t inFlight = render->mFrameCount;
    for (int i = 0; i < 3; ++i) {
        render->syncFrame();   // returns once the frame period has passed
        EXPECT_EQ(render->mFrameBusy, 1);
        render->kickFrame();   // does nothing while the frame is in flight
        EXPECT_EQ(render->mFrameCount, inFlight);
    }
    holdPresents(false);
    ASSERT_TRUE(eventually([&] {
        render->syncFrame();
        return render->mFrameBusy == 0;
    }));

    render->mFrameSkip = false;
    holdPresents(true);
    render->kickFrame();
    ASSERT_TRUE(eventually([] { return presentsWaiting() == 1; }));
    std::atomic<bool> synced{false};
    std::thread sync([&] {
        render->syncFrame();
        synced = true;
    });
    // The present is held, so the render thread cannot have signalled: the sync still waits.
    EXPECT_FALSE(synced.load());
    holdPresents(false);
    sync.join();
    EXPECT_TRUE(synced.load());
    EXPECT_EQ(render->mFrameBusy, 0);
}

// A picture asked for (at a new area) goes with the frame recorded next: it
// is written when that frame is presented, a frame later with the render
// thread, and only once.
TEST_F(FrameMemory, AnAskedPictureIsTheFrameRecordedNext) {
    plat::setProcessorCountForTest(4);
    make();
    ASSERT_TRUE(render->mParallelRendering);
    frame();
    const std::string frames = std::string(dir) + "/frames";
    plat::gfx::setSnapshots(frames.c_str(), 1000, 0);
    render->requestPicture();
    frame();   // records the marked frame while the one before is presented
    plat::gfx::waitForSnapshotWriter();
    EXPECT_EQ(plat::gfx::snapshotsWritten(), 0u);
    frame();   // presents it
    plat::gfx::waitForSnapshotWriter();
    EXPECT_EQ(plat::gfx::snapshotsWritten(), 1u);
    frame();
    plat::gfx::waitForSnapshotWriter();
    EXPECT_EQ(plat::gfx::snapshotsWritten(), 1u);
    plat::gfx::setSnapshots(nullptr, 30, 0);
}

// A requested screen capture is taken by the frame recorded next, and
// held until it is released.
TEST_F(FrameMemory, ARequestedCaptureIsTakenByTheFrameRecordedNext) {
    make();
    frame();
    EXPECT_EQ(render->getCaptureState(), 0u);
    render->requestCapture();
    frame();
    EXPECT_EQ(render->getCaptureState(), 2u);
    frame();
    EXPECT_EQ(render->getCaptureState(), 2u);
    render->releaseCapture();
    frame();
    EXPECT_EQ(render->getCaptureState(), 0u);
}

TEST_F(FrameMemory, WhileChangesArePendingTheRenderThreadDrawsNothing) {
    plat::setProcessorCountForTest(4);
    make();
    frame();
    provokeDeviceLoss(100);
    render->setHDR(sRender::HDR_NONE);
    const uint64_t presents = presentCount();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(presentCount(), presents);
    EXPECT_NE(render->getChanges(), 0u);
}

} // namespace
