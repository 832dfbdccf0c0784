// The painted grass field: fade constants and colour blocks, the block
// cache (hits, misses, victim order, the miss past 24), the grass system's
// reset request, the visible cell list against grass2_unit_golden.py, the
// drawn ranges and batches, the field offset, online fields over frames,
// and the grass receiver's activity, matrices and pass.
#include "content/Gr2Writer.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass2.h"
#include "engine/environment/rGrass2Setting.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/uGrass2.h"
#include "engine/environment/uGrassReceiver.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

#include "Grass2UnitGolden.inc"

using Field2 = std::unique_ptr<rGrass2, void (*)(rGrass2*)>;

struct Grass2Unit : SceneFixture {
    std::unique_ptr<sGrass> grass;
    void makeScene() override {
        SceneFixture::makeScene();
        grass = std::make_unique<sGrass>();
    }
    void TearDown() override {
        grass.reset();
        SceneFixture::TearDown();
    }
    // One baked block (0, 0, 0) - (1000, 10, 1000) whose cell 0 covers it
    // with `blades` blades of channel 0; one setting file, sub-setting 0 in use.
    Field2 handMade(uint32_t blades, float begin = 0.0f, float width = 1.0f) {
        Field2 r(new rGrass2, [](rGrass2* p) { p->release(); });
        rGrass2::Block* b = rGrass2::newBlocks(1);
        const float mn[3] = {0, 0, 0}, mx[3] = {1000, 10, 1000};
        std::memcpy(b->mMin, mn, 12), std::memcpy(b->mMax, mx, 12);
        std::memcpy(b->mCells[0].mMin, mn, 12), std::memcpy(b->mCells[0].mMax, mx, 12);
        b->mCells[0].mRange[0][0] = 0, b->mCells[0].mRange[0][1] = blades;
        b->mChannelTotal[0] = blades;
        b->mpSet = new rGrass2::InstanceSet;
        b->mpSet->reset();
        std::vector<uint8_t> bytes(size_t(blades) * 64, 7);
        b->mpSet->mInstanceNum = blades;
        b->mpSet->mChannelNum[0] = blades;
        b->mpSet->mpBuffer = new nDraw::VertexBuffer(uint32_t(bytes.size()), nDraw::Buffer::USAGE_DEFAULT, bytes.data());
        b->mpSet->mComplete = true;
        r->setBlocks(b, 1);
        r->mAABB = {{0, 0, 0, 0}, {1000, 10, 1000, 0}};
        auto* s = new rGrass2Setting;
        s->getSetting(0).mRatio = 1.0f;
        s->getSetting(0).mBegin = begin, s->getSetting(0).mWidth = width;
        r->setSetting(0, s);
        s->release();
        return r;
    }
    Field2 patch(bool online) {
        content::gr2::PatchPlan plan;
        plan.online = online;
        const std::vector<uint8_t> bytes = content::gr2::write(content::gr2::paintedPatch(plan));
        Field2 r(new rGrass2, [](rGrass2* p) { p->release(); });
        KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        EXPECT_TRUE(r->load(&in));
        auto* s = new rGrass2Setting;
        s->getSetting(0).mRatio = 1.0f;
        for (uint32_t slot = 0; slot < 3; ++slot) r->setSetting(slot, s);
        s->release();
        return r;
    }
    void look(cDraw& d, const vector3& eye, const vector3& at) {
        matrix44 view, proj;
        view.setLookAtRH(eye, at, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(10.0f, 1000000.0f, 1.2f, 1.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 64, 64}, 100.0f);
    }
    // The indexed draws (index count, base vertex) of one draw of the unit.
    std::vector<std::pair<uint32_t, int32_t>> draws(cUnit& u, const vector3& eye, const vector3& at,
                                                   uint16_t groupMask = 1, bool learn = true) {
        const auto body = [&](cDraw& d) {
            look(d, eye, at);
            d.mGroupMask = groupMask;
            u.draw(&d);
        };
        if (learn) learnPrograms(body);
        std::vector<std::pair<uint32_t, int32_t>> out;
        cDraw& d = draw();
        const uint32_t first = d.mTagNum;
        body(d);
        for (uint32_t i = first; i < d.mTagNum; ++i) {
            const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
            if (c && cDraw::kindOf(c->mHeader) == cDraw::CMD_DRAW_INDEXED) out.emplace_back(c->mCount, c->mBaseVertex);
        }
        endDraw();
        return out;
    }
    uint32_t cells(uGrass2& u, const vector3& eye, const vector3& at, uGrass2::VisibleCell* out) {
        cDraw& d = draw();
        look(d, eye, at);
        const uint32_t n = u.collectVisibleCells(&d, out);
        endDraw();
        return n;
    }
};

TEST_F(Grass2Unit, FadeConstantsAndColourBlocks) {
    Field2 r = handMade(10);
    uGrass2 u;
    u.setGrass(r.get());
    u.move();
    EXPECT_FLOAT_EQ(u.getFadeConstants()[0], kDefaultFade[0]);
    EXPECT_FLOAT_EQ(u.getFadeConstants()[1], kDefaultFade[1]);
    grass->mForcedFade = true, grass->mFadeBeginDistance = 300.0f, grass->mFadeEndDistance = 900.0f;
    u.move();
    EXPECT_FLOAT_EQ(u.getFadeConstants()[0], kForcedFade[0]);
    EXPECT_FLOAT_EQ(u.getFadeConstants()[1], kForcedFade[1]);
    EXPECT_EQ(u.getFadeConstants()[2], 300.0f);
    u.mForcedFade = true;   // its own distances again
    u.move();
    EXPECT_FLOAT_EQ(u.getFadeConstants()[0], kDefaultFade[0]);
    // Only the slot with a setting file has colour blocks.
    EXPECT_EQ(u.getColourBlock(1, 0), nullptr);
    ASSERT_NE(u.getColourBlock(0, 7), nullptr);
    rGrass::cSetting& st = r->getSetting(0)->getSetting(0);
    st.mColorOneF = {0.2f, 0.4f, 0.6f, 0.8f};
    st.mColorDiff = {0.1f, -0.2f, 0.3f, 0.0f};
    st.mTranslucent = 0.75f, st.mSpecularPower = 9.0f;
    struct Case {
        vector4 tweak;
        float a[4], ba[4];
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, {0.2f, 0.4f, 0.6f, 0.8f}, {0.1f, -0.2f, 0.3f, 0.0f}},
        {{0.5f, 0.25f, 1, 0}, {0.5f, 0.25f, 1, 0}, {0, 0, 0, 0}},
        {{1, 0, 0, 0.5f}, {0.6f, 0.2f, 0.3f, 0.65f}, {0.05f, -0.1f, 0.15f, 0.0f}},
    };
    for (const Case& c : cases) {
        u.mColorTweak = c.tweak;
        u.move();
        const float* b = u.getColourBlock(0, 0);
        EXPECT_EQ(b[0], 0.75f);
        EXPECT_EQ(b[3], 9.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(b[4 + i], c.a[i], 1e-6f) << c.tweak.w << " " << i;
            EXPECT_NEAR(b[8 + i], c.ba[i], 1e-6f) << c.tweak.w << " " << i;
        }
    }
    // A sub-setting not in use keeps its block as it was.
    EXPECT_EQ(u.getColourBlock(0, 1)[4], 0.0f);
}

// Misses take the least recently used entries from the sorted end; a
// block that leaves keeps its entry until it is the victim; past 24
// misses between two sorts no entry is handed out.
TEST_F(Grass2Unit, TheBlockCacheRecyclesTheLeastRecentlyUsed) {
    rGrass2::Block blocks[30];
    uGrass2::BlockCache cache;
    cache.clear();
    cache.sort();
    std::vector<uGrass2::BlockCache::Entry*> first;
    for (uint32_t i = 0; i < 24; ++i) {
        uGrass2::BlockCache::Entry* e = cache.get(&blocks[i]);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e, cache.mOrder[23 - i]) << i;   // victims from the end
        EXPECT_EQ(e->mpKey, &blocks[i]);
        first.push_back(e);
    }
    EXPECT_EQ(cache.get(&blocks[24]), nullptr);   // the 25th miss
    EXPECT_EQ(cache.get(&blocks[3]), first[3]);   // hits still answer
    // Next frame: all but block 23 are used again.
    cache.sort();
    for (uint32_t i = 0; i < 23; ++i) EXPECT_EQ(cache.get(&blocks[i]), first[i]) << i;
    // Block 23 keeps its entry this frame, and until it is the victim.
    cache.sort();
    EXPECT_EQ(cache.mOrder[23], first[23]);
    EXPECT_EQ(cache.mOrder[23]->mpKey, &blocks[23]);
    uGrass2::BlockCache::Entry* e = cache.get(&blocks[25]);
    EXPECT_EQ(e, first[23]);
    EXPECT_EQ(e->mpKey, &blocks[25]);
    EXPECT_EQ(e->mSet.mInstanceNum, 0u);
    // The most recently used come first after a sort.
    cache.sort();
    EXPECT_EQ(cache.mOrder[0], first[23]);
    for (uint32_t i = 1; i < 24; ++i) EXPECT_GE(cache.mOrder[i - 1]->mStamp, cache.mOrder[i]->mStamp);
    cache.clear();
    for (const auto& en : cache.mEntries) EXPECT_EQ(en.mpKey, nullptr);
}

// The grass system asks for a reset from its construction on: the first
// move empties the field's cache and answers it; from then on fields draw.
TEST_F(Grass2Unit, TheFirstMoveAnswersTheGrassSystemsReset) {
    Field2 r = handMade(100);
    uGrass2 u;
    u.setGrass(r.get());
    u.start();
    const vector3 eye{500, 5, -2000, 0}, at{500, 5, 500, 0};
    EXPECT_TRUE(grass->mResetRequest);
    EXPECT_TRUE(draws(u, eye, at).empty());
    u.move();
    EXPECT_FALSE(grass->mResetRequest);
    // 97 of the 100 blades at f = 1 - 1000 / 39000.
    EXPECT_EQ(draws(u, eye, at), (std::vector<std::pair<uint32_t, int32_t>>{{97 * 18, 0}}));
    grass->mResetRequest = true;   // asked again
    EXPECT_TRUE(draws(u, eye, at, 1, false).empty());
}

TEST_F(Grass2Unit, VisibleCellsFadeAndSortByDistance) {
    Field2 r = handMade(100);
    uGrass2 u;
    u.setGrass(r.get());
    u.move();
    uGrass2::VisibleCell out[uGrass2::kMaxCells];
    for (const GoldenCellCase& g : kGoldenCells) {
        u.mVisiblePercent = g.visible, u.mPopping = g.popping;
        // The camera on the cell's axis, `distance` in front of its face.
        const uint32_t n = cells(u, {500, 5, -g.distance, 0}, {500, 5, 500, 0}, out);
        ASSERT_EQ(n, g.listed ? 1u : 0u) << g.distance;
        if (!n) continue;
        EXPECT_FLOAT_EQ(out[0].mFraction, g.fraction) << g.distance;
        EXPECT_EQ(out[0].mKey, g.key) << g.distance;
        EXPECT_EQ(out[0].mpCell, &r->getBlocks()[0].mCells[0]);
    }
    // Inside the cell (at its centre the direction has no length): key 16.
    u.mPopping = false;
    ASSERT_EQ(cells(u, {500, 5, 500, 0}, {500, 5, 900, 0}, out), 1u);
    EXPECT_EQ(out[0].mKey, 16);
    // Beyond the cache distance the block is skipped; behind the camera too.
    u.mCacheBeginDistance = 1000.0f;
    EXPECT_EQ(cells(u, {500, 5, -1500, 0}, {500, 5, 500, 0}, out), 0u);
    u.mCacheBeginDistance = 400000.0f;
    EXPECT_EQ(cells(u, {500, 5, -1500, 0}, {500, 5, -3000, 0}, out), 0u);
}

TEST_F(Grass2Unit, TheFieldOffsetMovesEveryBox) {
    Field2 r = handMade(100);
    uGrass2 u;
    u.setGrass(r.get());
    u.move();
    u.mCacheBeginDistance = 4096.0f;   // key = 16 + distance
    uGrass2::VisibleCell out[uGrass2::kMaxCells];
    const float point[4] = {10.0f, 0.0f, -5.0f, 1.0f};
    u.notify(0, reinterpret_cast<uintptr_t>(point));
    EXPECT_EQ(u.getOffset().x, 10.0f);
    EXPECT_EQ(u.getOffset().z, -5.0f);
    ASSERT_EQ(cells(u, {510, 5, -2005, 0}, {510, 5, 495, 0}, out), 1u);
    EXPECT_EQ(out[0].mKey, 16 + 2000);
    const float none[4] = {0, 0, 0, 0};
    u.notify(0, reinterpret_cast<uintptr_t>(none));
    ASSERT_EQ(cells(u, {510, 5, -2005, 0}, {510, 5, 495, 0}, out), 1u);
    EXPECT_GT(out[0].mKey, 16 + 2002);
}

// The drawn share of a range, its first blade and the batches.
TEST_F(Grass2Unit, RangesAndBatches) {
    const vector3 eye{500, 5, -2000, 0}, at{500, 5, 500, 0};
    struct Case {
        uint32_t blades;
        float begin, width, visible;
        std::vector<std::pair<uint32_t, int32_t>> expect;
    };
    const Case cases[] = {
        {7, 0.5f, 0.5f, 0.5f, {{18, 24}}},                       // slot 3, truncate(7 x .5 x .5) = 1
        {4000, 0.0f, 1.0f, 1.0f, {{65520, 0}, {6480, 29120}}},  // 3640 blades, then 360
        {7, 0.0f, 1.0f, 0.1f, {}},                               // truncate(0.7) = 0
        {10, 0.9f, 0.5f, 1.0f, {{18, 72}}},                      // the width kept inside the range
    };
    grass->mResetRequest = false;
    for (const Case& c : cases) {
        Field2 r = handMade(c.blades, c.begin, c.width);
        uGrass2 u;
        u.setGrass(r.get());
        u.mPopping = false, u.mVisiblePercent = c.visible;
        u.move();
        EXPECT_EQ(draws(u, eye, at), c.expect) << c.blades << " " << c.begin;
    }
}

// Passes: the main draw in colour passes (not with bit 4 of the render
// mode), the shadow-type passes only with bit 2; nothing without blocks.
TEST_F(Grass2Unit, PassesAndRenderModes) {
    Field2 r = handMade(10);
    grass->mResetRequest = false;
    const vector3 eye{500, 5, -2000, 0}, at{500, 5, 500, 0};
    struct Case {
        uint32_t renderMode, drawMode;
        uint16_t pass;
        bool drawn;
    };
    const Case cases[] = {{9, 1, 1, true}, {9 | 16, 1, 1, false}, {9, 1, 4, false}, {9, 5, 4, false},
                          {13, 5, 4, true}, {13, 0x101, 0x100, true}, {13, 5, 2, false}, {9, 0x11, 0x10, true}};
    for (const Case& c : cases) {
        uGrass2 u;
        u.setGrass(r.get());
        u.mRenderMode = c.renderMode, u.mDrawMode = c.drawMode;
        u.move();
        EXPECT_EQ(!draws(u, eye, at, c.pass).empty(), c.drawn) << c.renderMode << " " << c.drawMode << " " << c.pass;
    }
    uGrass2 empty;
    empty.move();
    EXPECT_TRUE(draws(empty, eye, at).empty());
}

// Online: the draw keys the nearby blocks, the moves grow them a budget a
// frame, and a completed set draws once its countdown has run out; the
// blades are those the offline build makes.
TEST_F(Grass2Unit, OnlineFieldsGrowNearTheCamera) {
    Field2 online = patch(true), offline = patch(false);
    ASSERT_TRUE(online->mOnlineMode);
    uGrass2 u;
    u.setGrass(online.get());
    u.start();
    u.mOneFrameTrial = 0xFFFFFFFFu;
    const vector3 eye{0, 300, -900, 0}, at{0, 0, 0, 0};
    const auto settles = [&] {
        std::vector<uint32_t> out;
        for (const auto& e : u.getCache().mEntries)
            if (e.mpKey) out.push_back(e.mSet.mComplete ? e.mSet.mSettle : 99u);
        return out;
    };
    u.move();   // answers the reset
    u.move();
    EXPECT_TRUE(draws(u, eye, at, 1, false).empty());   // keys the blocks
    EXPECT_EQ(settles(), std::vector<uint32_t>(online->getBlockNum(), 99u));
    u.move();   // builds them at once
    EXPECT_EQ(settles(), std::vector<uint32_t>(online->getBlockNum(), 3u));
    for (uint32_t left = 2;; --left) {
        draws(u, eye, at, 1, false);
        EXPECT_EQ(settles(), std::vector<uint32_t>(online->getBlockNum(), left));
        if (!left) break;
        u.move();
    }
    u.move();
    EXPECT_FALSE(draws(u, eye, at, 1, true).empty());
    uint32_t keyed = 0;
    for (const auto& e : u.getCache().mEntries) {
        if (!e.mpKey) continue;
        ++keyed;
        const size_t i = size_t(e.mpKey - online->getBlocks());
        ASSERT_LT(i, offline->getBlockNum());
        EXPECT_EQ(e.mSet.mInstanceNum, offline->getBlocks()[i].mpSet->mInstanceNum) << i;
        EXPECT_TRUE(e.mSet.mComplete);
    }
    EXPECT_EQ(keyed, online->getBlockNum());
}

// The receiver is active when a live, shown grass unit that reads the
// point map draws in a shadow-type pass.
TEST_F(Grass2Unit, TheReceiverFollowsThePointMapGrass) {
    struct Case {
        int kind;   // 0 grass (shader mode), 1 painted (render mode)
        uint32_t mode, drawMode, be;
        bool shown, active;
    };
    const Case cases[] = {
        {0, 1, 5, cUnit::BE_ACTIVE, true, true},    {0, 3, 5, cUnit::BE_ACTIVE, true, false},
        {0, 0, 0x101, cUnit::BE_NEW, true, true},   {0, 1, 1, cUnit::BE_ACTIVE, true, false},
        {0, 1, 5, cUnit::BE_KILL, true, false},     {0, 1, 5, cUnit::BE_ACTIVE, false, false},
        {1, 9, 5, cUnit::BE_ACTIVE, true, true},    {1, 13, 5, cUnit::BE_ACTIVE, true, false},
        {1, 9, 1, cUnit::BE_ACTIVE, true, false},   {1, 8, 0x100, cUnit::BE_ACTIVE, true, true},
    };
    for (const Case& c : cases) {
        uGrassReceiver rec;
        EXPECT_NE(grass->mpTarget, nullptr);
        std::unique_ptr<cUnit> unit;
        if (c.kind == 0) {
            auto* g = new uGrass;
            g->setShaderMode(c.mode);
            unit.reset(g);
        } else {
            auto* g = new uGrass2;
            g->mRenderMode = c.mode;
            g->start();
            unit.reset(g);
        }
        unit->mDrawMode = c.drawMode;
        unit->setBeFlag(c.be);
        unit->setBits(cUnit::FLAG_DISP, c.shown);
        rec.sync();
        EXPECT_EQ(rec.isActive(), c.active) << c.kind << " " << c.mode << " " << c.drawMode;
    }
    EXPECT_EQ(grass->mpTarget, nullptr);   // the last holder let go
}

TEST_F(Grass2Unit, TheReceiverDrawsInTheMainPassThroughItsRows) {
    Field2 r = handMade(50);
    grass->mResetRequest = false;
    uGrassReceiver rec;
    EXPECT_EQ(rec.mDrawMode, 0x105u);
    uGrass2 u;
    u.setGrass(r.get());
    u.start();
    u.mDrawMode = 5;
    u.move();
    rec.sync();
    ASSERT_TRUE(rec.isActive());
    const vector3 eye{500, 5, -2000, 0}, at{500, 5, 500, 0};
    // Only the main pass records (the tag, targets, clear and the points).
    const auto recorded = [&](uint16_t groupMask) {
        cDraw& d = draw();
        look(d, eye, at);
        d.mGroupMask = groupMask;
        const uint32_t first = d.mTagNum;
        rec.draw(&d);
        const uint32_t n = d.mTagNum - first;
        endDraw();
        return n;
    };
    EXPECT_GT(recorded(1), 0u);
    EXPECT_EQ(recorded(4), 0u);
    EXPECT_EQ(recorded(0x100), 0u);
    u.mRenderMode = 13;
    rec.sync();
    EXPECT_FALSE(rec.isActive());
    EXPECT_EQ(recorded(1), 0u);
    // T shifts by the margin along the normalised view direction (+z here).
    cDraw& d = draw();
    look(d, eye, at);
    rec.updateMatrices(&d);
    matrix44 V, T = kIdentityMatrix, P;
    std::memcpy(&V, d.getViewMatrix(), 64);
    std::memcpy(&P, d.getProjectionMatrix(), 64);
    endDraw();
    T.m[3][2] = grass->mLightMaskMargine;
    const matrix44 TV = T * V, M = TV * P;
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(rec.getPointMapView()[i], (&TV.m[0][0])[i], 1e-3f) << i;
        EXPECT_NEAR(rec.getPointMapMatrix()[i], (&M.m[0][0])[i], 1e-3f) << i;
    }
}

} // namespace
