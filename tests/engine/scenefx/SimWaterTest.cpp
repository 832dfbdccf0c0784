// The water and sand patches: ripple and slump steps and the vertex job
// against golden_simwater.py's tables (seeded grids, degenerate ones
// included), the step cycle, the disturbance list, the settings that build
// nothing, the texture setter, and the vertex job prepared by the draw and
// run at the render-side sync point, also beside the next steps on a thread
// of its own.
#include "engine/app/sSyncPoint.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scenefx/uSimWater.h"
#include "platform/gfx/Trace.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace simwater {
#include "tests/engine/scenefx/simwater_golden.inc"

uint32_t gridHash(const int16_t* h, uint32_t n) {
    uint32_t s = 0;
    for (uint32_t k = 0; k < n; ++k) s += (k + 1) * uint32_t(uint16_t(h[k]));
    return s;
}

template <class U, class C>
void setUp(U& u, const C& c) {
    u.mParam.mXsubdivision = c.x, u.mParam.mZsubdivision = c.z;
    u.mParam.mMeshWidth = c.w, u.mParam.mMeshDepth = c.d;
    u.mParam.mAmpScale = c.amp, u.mParam.mLambdaScale = c.lam, u.mParam.mDumpingCoef = c.coef;
    u.mCycle = 2.0f;
    u.mDeltaTime = 2.0f;
    u.start();
}

template <class C>
void feed(uSimWater& u, const C& c, uint32_t step) {
    for (uint32_t r = 0; r < c.recNum; ++r)
        if (uint32_t(c.rec[r][0]) == step) {
            ASSERT_TRUE(u.addDisturbance(c.rec[r][1], c.rec[r][2], c.rec[r][3]));
        }
}

TEST(SimWater, RipplesFollowTheTable) {
    for (const SimWaterCase& c : kSimWater) {
        const std::string what = std::to_string(c.x) + " x " + std::to_string(c.z);
        uSimWater u;
        setUp(u, c);
        ASSERT_TRUE(u.isBuilt()) << what;
        const uint32_t n = (c.x + 1) * (c.z + 1);
        for (uint32_t s = 0; s < 10; ++s) {
            feed(u, c, s);
            u.move();
            EXPECT_EQ(u.mParam.mDisturbanceNum, 0u) << what;
            EXPECT_EQ(gridHash(u.getGrid(uSimWater::GRID_NEWEST), n), c.hash[s]) << what << ", step " << s;
        }
        if (c.grid) {
            for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(u.getGrid(uSimWater::GRID_NEWEST)[k], c.grid[k]) << what << " @" << k;
        }
    }
}

TEST(SimWater, OneCentredDisturbanceAndTheCycle) {
    uSimWater u;
    u.start();
    ASSERT_TRUE(u.isBuilt());
    EXPECT_EQ(u.mTotalVertexNum, 65u * 65u);
    EXPECT_EQ(u.mTotalIndexNum, 64u * 64u * 6u);
    // No disturbance: flat for ever.
    u.mDeltaTime = 1.0f;
    for (int i = 0; i < 6; ++i) u.move();
    for (uint32_t role : {0u, 1u, 2u})
        for (uint32_t k = 0; k < u.mTotalVertexNum; ++k) ASSERT_EQ(u.getGrid(role)[k], 0);
    // A step every second update of 1.0 with the cycle 2.0.
    ASSERT_TRUE(u.addDisturbance(0.0f, 0.0f, 1.0f));
    const int16_t* before = u.getGrid(uSimWater::GRID_NEWEST);
    u.move();
    EXPECT_EQ(u.mParam.mDisturbanceNum, 1u);
    EXPECT_EQ(u.getGrid(uSimWater::GRID_NEWEST), before);
    u.move();
    EXPECT_EQ(u.mParam.mDisturbanceNum, 0u);
    // The dent went into the surface that is now the older one.
    EXPECT_EQ(u.getGrid(uSimWater::GRID_OLDER), before);
    EXPECT_EQ(before[32 * 65 + 32], kSimWaterCentreDent);
    EXPECT_EQ(kSimWaterCentreDent, -160);
    // The list holds 64; the 65th is refused and the step empties it.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(u.addDisturbance(float(i), 0.0f, 0.01f));
    EXPECT_FALSE(u.addDisturbance(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(u.mParam.mDisturbanceNum, 64u);
    u.mDeltaTime = 2.0f;
    u.move();
    EXPECT_EQ(u.mParam.mDisturbanceNum, 0u);
    EXPECT_TRUE(u.addDisturbance(0.0f, 0.0f, 1.0f));
}

TEST(SimWater, AStepReadsNoMoreThanSixtyFourRecords) {
    // Counts written raw beyond the list stop at its end.
    uSimWater a, b;
    a.start(), b.start();
    for (int i = 0; i < 64; ++i) {
        a.addDisturbance(float(i * 8 - 256), 0.0f, 1.0f);
        b.addDisturbance(float(i * 8 - 256), 0.0f, 1.0f);
    }
    b.mParam.mDisturbanceNum = 1000;
    a.mDeltaTime = b.mDeltaTime = 2.0f;
    a.move(), b.move();
    EXPECT_EQ(0, std::memcmp(a.getGrid(uSimWater::GRID_OLDER), b.getGrid(uSimWater::GRID_OLDER), 65 * 65 * 2));
}

TEST(SimSand, SlumpsFollowTheTable) {
    for (const SimSandCase& c : kSimSand) {
        const std::string what = std::to_string(c.x) + " x " + std::to_string(c.z);
        uSimSand u;
        u.mFallLimit = c.fall;
        setUp(u, c);
        ASSERT_TRUE(u.isBuilt()) << what;
        const uint32_t n = (c.x + 1) * (c.z + 1);
        for (uint32_t s = 0; s < 10; ++s) {
            feed(u, c, s);
            u.move();
            EXPECT_EQ(gridHash(u.getGrid(uSimWater::GRID_NEXT), n), c.hash[s]) << what << ", step " << s;
        }
        if (c.grid) {
            for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(u.getGrid(uSimWater::GRID_NEXT)[k], c.grid[k]) << what << " @" << k;
        }
    }
}

TEST(SimSand, APeakSlidesOnlyPastTheFallLimit) {
    // 5 x 5 cells: the centre above its four neighbours, with the sand
    // defaults (lim 256, rate 12).
    struct Case {
        int16_t peak, centreAfter, neighbourAfter;
    };
    const Case cases[] = {{40, 40, 0}, {256, 256, 0}, {257, 257 - 4 * 49, 48}, {300, 300 - 4 * 57, 56}};
    for (const Case& c : cases) {
        SimParam p;
        p.mXsubdivision = p.mZsubdivision = 4;
        p.mXvertices = p.mZvertices = 5;
        p.mDumpingCoef = 0.8f;
        std::vector<uint8_t> mask(25, 0);
        for (int i = 0; i < 5; ++i) mask[i] = mask[20 + i] = mask[i * 5] = mask[i * 5 + 4] = 1;
        std::vector<int16_t> cur(25, 0), out(25, -7);
        cur[12] = c.peak;
        cpSimSand job;
        job.mFallLimit = 16.0f;
        job.setInputBuffer(0, mask.data(), 25, 0);
        job.setInputBuffer(1, &p, sizeof p, 0);
        job.setOutputBuffer(0, out.data(), 50, 2);
        job.setOutputBuffer(1, cur.data(), 50, 2);
        job.run();
        EXPECT_EQ(out[12], c.centreAfter) << c.peak;
        for (int k : {7, 11, 13, 17}) EXPECT_EQ(out[k], c.neighbourAfter) << c.peak;
        // The outer ring is never written.
        for (int k : {0, 2, 4, 10, 14, 20, 24}) EXPECT_EQ(out[k], -7) << c.peak;
    }
}

TEST(SimVertex, VerticesFollowTheTable) {
    for (const SimVertexCase& c : kSimVertex) {
        const std::string what = std::to_string(c.x) + " x " + std::to_string(c.z);
        SimParam p;
        p.mXsubdivision = c.x, p.mZsubdivision = c.z;
        p.mMeshWidth = c.w, p.mMeshDepth = c.d, p.mStrain = c.strain;
        p.mPos[0] = c.pos[0], p.mPos[1] = c.pos[1], p.mPos[2] = c.pos[2];
        const uint32_t n = (c.x + 1) * (c.z + 1);
        std::vector<SimVertex> v(n);
        cpSimRender job;
        job.setInputBuffer(0, const_cast<int16_t*>(c.height), n * 2, 0);
        job.setInputBuffer(1, &p, sizeof p, 0);
        job.setOutputBuffer(0, v.data(), n * 20, 2);
        job.run();
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t got[5];
            std::memcpy(got, &v[k], 20);
            for (int f = 0; f < 5; ++f) ASSERT_EQ(got[f], c.vertex[5 * k + f]) << what << " vertex " << k << " field " << f;
        }
    }
}

TEST(SimVertex, ThePoseTurnsAndMovesTheGrid) {
    // A quarter turn about y maps local (x, y, z) to (z, y, -x), then the position.
    SimParam p;
    p.mXsubdivision = p.mZsubdivision = 2;
    p.mMeshWidth = 100.0f, p.mMeshDepth = 40.0f;
    const float h = std::sqrt(0.5f);
    p.mQuat[0] = 0.0f, p.mQuat[1] = h, p.mQuat[2] = 0.0f, p.mQuat[3] = h;
    p.mPos[0] = 10.0f, p.mPos[1] = 1.0f, p.mPos[2] = -3.0f;
    int16_t heights[9] = {0, 16, 32, 48, 64, 80, 96, 112, 128};
    SimVertex v[9];
    cpSimRender job;
    job.setInputBuffer(0, heights, sizeof heights, 0);
    job.setInputBuffer(1, &p, sizeof p, 0);
    job.setOutputBuffer(0, v, sizeof v, 2);
    job.run();
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) {
            const uint32_t k = i * 3 + j;
            const float lx = -50.0f + 50.0f * float(i), ly = float(heights[k]) / 16.0f, lz = -20.0f + 20.0f * float(j);
            EXPECT_NEAR(v[k].x, lz + 10.0f, 1e-4f) << k;
            EXPECT_NEAR(v[k].y, ly + 1.0f, 1e-4f) << k;
            EXPECT_NEAR(v[k].z, -lx - 3.0f, 1e-4f) << k;
        }
}

TEST(SimWater, SettingsThatCannotBeDrawnBuildNothing) {
    struct Case {
        uint32_t x, z, margin;
        bool built;
        uint32_t indices;
    };
    const Case cases[] = {
        {0, 64, 0, false, 0},     {64, 0, 0, false, 0},   {255, 255, 0, true, 255u * 255u * 6u},
        {256, 255, 0, false, 0},  {64, 64, 32, false, 0}, {64, 64, 31, true, 2u * 2u * 6u},
        {64, 64, 2, true, 21600}, {1, 1, 0, true, 6},     {1, 1, 1, false, 0},
        {0xFFFFFFFFu, 2, 0, false, 0},
    };
    for (const Case& c : cases) {
        uSimSand u;
        u.mParam.mXsubdivision = c.x, u.mParam.mZsubdivision = c.z;
        u.mMargin = c.margin;
        u.start();
        EXPECT_EQ(u.isBuilt(), c.built) << c.x << " x " << c.z << " margin " << c.margin;
        EXPECT_EQ(u.mTotalIndexNum, c.indices) << c.x << " x " << c.z << " margin " << c.margin;
        EXPECT_EQ(u.getGrid(0) != nullptr, c.built);
        u.addDisturbance(0.0f, 0.0f, 1.0f);
        u.mDeltaTime = 2.0f;
        u.move();   // steps nothing when nothing is built, and empties the list
        EXPECT_EQ(u.mParam.mDisturbanceNum, 0u);
    }
}

TEST(SimWater, SettingTheHeldTextureAgainKeepsIt) {
    auto* t = new rTexture;
    const int32_t refs = t->getRefCount();
    {
        uSimWater u;
        u.setTexRes(t);
        EXPECT_EQ(t->getRefCount(), refs + 1);
        t->release();   // the unit's is the only reference now
        u.setTexRes(t);   // under the sanitizers a release first would free it here
        ASSERT_EQ(u.getTexRes(), t);
        EXPECT_EQ(t->getRefCount(), refs);
        t->addRef();
        u.setTexRes(nullptr);
        EXPECT_EQ(t->getRefCount(), refs);
        u.setTexRes(t);
    }
    EXPECT_EQ(t->getRefCount(), refs);   // the destructor gave its reference back
    t->release();
}

// ---- the vertex job through the draw ----

struct SimDraw : SceneFixture {
    std::unique_ptr<sSyncPoint> sync;
    void onEnter() override {
        SceneFixture::onEnter();
        sync = std::make_unique<sSyncPoint>();
        ASSERT_TRUE(sync->setup(0x6000));
    }
    void TearDown() override {
        SceneFixture::TearDown();
        sync.reset();
    }
    // The frame kicked by draw() enters the render sync point on the render
    // thread; it must have done so before a job is queued, or it runs the job.
    cDraw& settledDraw() {
        cDraw& d = draw();
        render->waitForThreadedFrame();
        return d;
    }
};

uint32_t countLines(const char* prefix) {
    uint32_t n = 0;
    for (uint32_t i = plat::gfx::traceFind(prefix); i < plat::gfx::traceCount(); i = plat::gfx::traceFind(prefix, i + 1))
        ++n;
    return n;
}

TEST_F(SimDraw, TheDrawQueuesTheVertexJobForTheRenderSide) {
    uSimWater u;
    u.mParam.mXsubdivision = 4, u.mParam.mZsubdivision = 3;
    u.mParam.mMeshWidth = 40.0f, u.mParam.mMeshDepth = 30.0f;
    u.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
    u.start();
    ASSERT_TRUE(u.isBuilt());
    u.addDisturbance(0.0f, 0.0f, 2.0f);
    u.mDeltaTime = 2.0f;
    u.move();
    u.move();
    cDraw& d = settledDraw();
    const uint32_t parity = render->mBufferIndex & 1;
    const uint32_t locks = countLines("Lock(VertexBuffer"), unlocks = countLines("Unlock(VertexBuffer");
    u.draw(&d);
    EXPECT_TRUE(u.isRenderPending(parity));
    EXPECT_EQ(countLines("Lock(VertexBuffer"), locks + 1);
    EXPECT_EQ(countLines("Unlock(VertexBuffer"), unlocks);
    // A second view of the same frame prepares nothing more.
    u.draw(&d);
    EXPECT_EQ(countLines("Lock(VertexBuffer"), locks + 1);
    // Steps after the draw do not reach what the job reads.
    std::vector<int16_t> drawn(u.getGrid(uSimWater::GRID_NEXT), u.getGrid(uSimWater::GRID_NEXT) + u.mTotalVertexNum);
    u.addDisturbance(5.0f, 5.0f, 3.0f);
    u.move();
    u.mPos.x = 100.0f;
    sync->enterPoint(SP_BEFORE_RENDERING);
    EXPECT_FALSE(u.isRenderPending(parity));
    EXPECT_EQ(countLines("Unlock(VertexBuffer"), unlocks + 1);
    // The buffer holds what the vertex job makes of the grid and pose at the draw.
    SimParam p = u.mParam;
    p.mPos[0] = 5.0f;
    std::vector<SimVertex> want(u.mTotalVertexNum);
    cpSimRender job;
    job.setInputBuffer(0, drawn.data(), u.mTotalVertexNum * 2, 0);
    job.setInputBuffer(1, &p, sizeof p, 0);
    job.setOutputBuffer(0, want.data(), u.mTotalVertexNum * 20, 2);
    job.run();
    auto* got = static_cast<const uint8_t*>(u.mpVertexBuffer[parity]->lock(4));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(0, std::memcmp(got, want.data(), want.size() * 20));
    u.mpVertexBuffer[parity]->unlock();
    // The draw binds the other parity's buffer and the mesh's indices.
    EXPECT_EQ(d.state().mStream.mpBuffer[0], u.mpVertexBuffer[1 - parity]);
    EXPECT_EQ(d.state().mStream.mpIndex, u.mpIndexBuffer);
    EXPECT_EQ(d.state().mTechnique, 0xB34678BFu);
}

TEST_F(SimDraw, AUnitGoneWithItsJobQueuedIsNotCalled) {
    auto* u = new uSimWater;
    u->mParam.mXsubdivision = u->mParam.mZsubdivision = 2;
    u->start();
    u->draw(&settledDraw());
    EXPECT_TRUE(u->isRenderPending(render->mBufferIndex & 1));
    delete u;   // under the sanitizers a call would read freed memory
    sync->enterPoint(SP_BEFORE_RENDERING);
    // A reset drops the queued job as well.
    uSimWater w;
    w.start();
    w.draw(&settledDraw());
    w.reset();
    EXPECT_FALSE(w.isRenderPending(0) || w.isRenderPending(1));
    sync->enterPoint(SP_BEFORE_RENDERING);
}

// The render side on a thread of its own, entering its sync point while the
// update side steps, disturbs and draws the next frames. The frame kicked by
// the draw is settled first, so that one thread alone is the render side.
// The update side never enters the point itself: a job it queued that is no
// longer pending was run beside it. It keeps stepping until that has been
// seen a few times, however late the render side's thread gets a processor.
using SimWaterThreads = SimDraw;
TEST_F(SimWaterThreads, VertexJobBesideTheNextSteps) {
    uSimWater u;
    u.mParam.mXsubdivision = u.mParam.mZsubdivision = 16;
    u.mParam.mMeshWidth = u.mParam.mMeshDepth = 160.0f;
    u.start();
    ASSERT_TRUE(u.isBuilt());
    cDraw& d = settledDraw();
    const uint32_t locks = countLines("Lock(VertexBuffer"), unlocks = countLines("Unlock(VertexBuffer");
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> entered{0};
    std::thread renderSide([&] {
        while (!stop.load()) {
            sync->enterPoint(SP_BEFORE_RENDERING);
            entered.fetch_add(1);
            std::this_thread::yield();
        }
    });
    u.mDeltaTime = 2.0f;
    bool queued[2] = {false, false};
    uint32_t ranBeside = 0;
    int frame = 0;
    for (; frame < 200 || ranBeside < 3; ++frame) {
        if (frame == 200000) break;
        const uint32_t parity = render->mBufferIndex & 1;
        if (queued[parity] && !u.isRenderPending(parity)) ++ranBeside, queued[parity] = false;
        u.addDisturbance(float(frame % 7) * 10.0f - 30.0f, 0.0f, 1.0f);
        u.move();
        u.mPos.x = float(frame);
        const bool wasPending = u.isRenderPending(parity);
        u.draw(&d);
        if (!wasPending && u.isRenderPending(parity)) queued[parity] = true;
        render->mBufferIndex ^= 1;   // the next frame's parity
        if (ranBeside < 3) std::this_thread::yield();
    }
    stop.store(true);
    renderSide.join();
    EXPECT_GE(ranBeside, 3u) << "after " << frame << " frames";
    EXPECT_GT(entered.load(), 0u);
    // Whatever is still queued runs at the next entry; then each lock the
    // draws took has its unlock, and nothing stays pending.
    sync->enterPoint(SP_BEFORE_RENDERING);
    EXPECT_FALSE(u.isRenderPending(0) || u.isRenderPending(1));
    const uint32_t locked = countLines("Lock(VertexBuffer") - locks;
    EXPECT_GE(locked, 2u);
    EXPECT_EQ(countLines("Unlock(VertexBuffer") - unlocks, locked);
}

} // namespace simwater
