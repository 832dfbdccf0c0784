// The collision system's own share: its life and accessor, the angle table
// against angle_table_golden.py, the terrain angles and their ranges, the
// attribute filter, the block pool, the page's settings, the scratch shapes
// and the thread slots of every kind of thread.
#include "engine/app/sMain.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionContact.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/TestClock.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

namespace {

// A missing name is recorded as a non-fatal failure that carries the name, and the null still goes
// back to the caller. Chained calls such as find(...)->getF32() therefore rely on the name being
// on the page.
KxPropertyNode* find(KxPropertyList& list, const char* name) {
    KxPropertyNode* n = list.findByName(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

} // namespace

// The accessor is null before construction, returns the object while it lives and is null again
// after the delete. The other tests depend on that last step, as they build systems of their own
// in the same process.
TEST(CollisionSystem, TheAccessorFollowsTheSystemsLife) {
    EXPECT_EQ(sCollision::get(), nullptr);
    void* p = sCollision::allocate(sizeof(sCollision), 16);
    ASSERT_NE(p, nullptr);
    auto* c = new (p) sCollision;
    EXPECT_EQ(sCollision::get(), c);
    EXPECT_TRUE(c->mOwnLock);
    EXPECT_EQ(c->getCollider().getChannelCount(), 8u);
    EXPECT_EQ(c->getCollider().mPassCapacity, 2);
    EXPECT_TRUE(c->mRunColliderInSystem);
    EXPECT_EQ(c->getBlockPool().getBlockCount(), 157u);
    delete c;
    EXPECT_EQ(sCollision::get(), nullptr);
    // A buffer released without a system does nothing.
    sCollision::PoolBuffer orphan;
    // The buffer points at a local int, so a release that reached a pool would be handed memory no
    // pool owns. The pointer and the count of 3 must both survive, unlike a release with a live
    // system, which clears them.
    int word = 0;
    orphan.mpBlock = &word;
    orphan.mCount = 3;
    orphan.release();
    EXPECT_EQ(orphan.mpBlock, &word);
    EXPECT_EQ(orphan.mCount, 3u);
}

// beginFrame and update swap two flags: the first raises "begun", the second lowers it and raises
// "updated". The pass index counts updates within a frame: it goes from 0 to 1 on update, stays at
// 1 through finishContacts and returns to 0 at the next beginFrame.
TEST(CollisionSystem, TheFrameFlagsFollowTheHooks) {
    sCollision c;
    EXPECT_FALSE(c.isFrameBegun());
    c.beginFrame();
    EXPECT_TRUE(c.isFrameBegun());
    EXPECT_FALSE(c.isUpdated());
    c.update();
    EXPECT_FALSE(c.isFrameBegun());
    EXPECT_TRUE(c.isUpdated());
    EXPECT_EQ(c.getCollider().mPassIndex, 1);
    c.finishContacts();
    EXPECT_EQ(c.getCollider().mPassIndex, 1);
    c.beginFrame();
    EXPECT_EQ(c.getCollider().mPassIndex, 0);
    EXPECT_EQ(c.getCollider().mPassCapacity, 2);   // one pass a frame keeps two lists
    // With the update lock set the update runs under the system lock.
    c.mUpdateLock = true;
    c.update();
    EXPECT_TRUE(c.isUpdated());
}

TEST(CollisionSystem, AngleTableMatchesTheScript) {
    sCollision c;
    EXPECT_EQ(c.getAngleTable(), nullptr);
    // The table is built on demand: the getter gives null until the first build, and a second
    // build returns the same pointer, so holders of the first one stay valid.
    const uint16_t* t = c.buildAngleTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(c.buildAngleTable(), t);   // built once
    struct Case {
        int v;
        uint16_t angle;
    } cases[] = {{0, 0}, {16, 652}, {-1, 4055}, {-32768, 208}};
    // The table is indexed by a signed 16-bit value shifted up by 32768: v = -32768 reads entry 0,
    // v = -1 reads entry 32767 and v = 0 reads entry 32768. These few entries give a readable
    // failure where the checksum below can only say that something differs.
    for (const Case& k : cases) EXPECT_EQ(t[k.v + 32768], k.angle) << k.v;
    // angle_table_golden.py: single precision, ties to even.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(t), sCollision::kAngleTableSize * 2);
    // The checksum runs over the raw bytes of the 16-bit entries, so one entry off by a single
    // unit fails it, and so would a different byte order.
    EXPECT_EQ(crc, 0xAEF354B5u);
}

TEST(CollisionSystem, TerrainAnglesKeepSlopeAtMostWall) {
    sCollision c;
    EXPECT_FLOAT_EQ(c.getSlopeAngle(), 45.0f);
    EXPECT_FLOAT_EQ(c.getWallAngle(), 80.0f);
    EXPECT_FLOAT_EQ(c.getCeilingAngle(), -10.0f);
    // Takes the cosine as sin(90 - a), with the degree factor cut to 0.017453292 and the work done
    // in double before rounding to float. For 80 degrees this is sin(10 degrees), about 0.1736.
    auto cosine = [](double a) { return float(std::sin((90.0 - a) * 0.017453292)); };
    EXPECT_FLOAT_EQ(c.getSlopeCosine(), cosine(45.0));
    EXPECT_FLOAT_EQ(c.getWallCosine(), cosine(80.0));
    // The ceiling keeps a sine of the angle itself, not a cosine, so its sign follows the angle:
    // -10 degrees gives about -0.1736.
    EXPECT_FLOAT_EQ(c.getCeilingSine(), float(std::sin(-10.0 * 0.017453292)));

    // A slope of 85 passes the wall's 80 and pushes the wall up to 85. The stored cosine has to
    // move with the pushed angle, not just with the one that was set.
    c.setSlopeAngle(85.0f);
    EXPECT_FLOAT_EQ(c.getWallAngle(), 85.0f);
    EXPECT_FLOAT_EQ(c.getWallCosine(), cosine(85.0));
    // The same rule from the other side: a wall of 20 lies below the slope's 85, so the slope
    // comes down to 20. The angle set last wins.
    c.setWallAngle(20.0f);
    EXPECT_FLOAT_EQ(c.getSlopeAngle(), 20.0f);
    EXPECT_FLOAT_EQ(c.getSlopeCosine(), cosine(20.0));
}

TEST(CollisionSystem, AngleRangesShowAndWriteTheAngles) {
    sCollision c;
    KxPropertyList list;
    c.createPropertyList(&list);
    // A range is a start and a length, not a start and an end. The pairs below are compared
    // exactly.
    auto range = [&](const char* name) {
        rangef r{};
        find(list, name)->getRangeF(&r);
        return std::pair<float, float>(r.start, r.length);
    };
    using P = std::pair<float, float>;
    // With the default angles the five ranges tile -90 to 90 without gap or overlap: ceiling -90
    // to -10, negative wall -10 to 0, ground 0 to 45, slope 45 to 80 and positive wall 80 to 90.
    // The slope's length is the wall angle less the slope angle, 80 - 45 = 35.
    EXPECT_EQ(range("地面判定角度範囲"), P(0, 45));
    EXPECT_EQ(range("坂判定角度範囲"), P(45, 35));
    EXPECT_EQ(range("壁判定角度範囲(+値)"), P(80, 10));
    EXPECT_EQ(range("壁判定角度範囲(-値)"), P(-10, 10));
    EXPECT_EQ(range("天井判定角度範囲"), P(-90, 80));

    struct Case {
        const char* name;
        rangef value;
        float slope, wall, ceiling;
    } cases[] = {
        {"坂判定角度範囲", {30, 40}, 30, 70, -10},
        {"地面判定角度範囲", {0, 85}, 85, 85, -10},      // raises the wall
        {"壁判定角度範囲(+値)", {20, 70}, 20, 20, -10},  // lowers the slope
        {"壁判定角度範囲(-値)", {-25, 25}, 45, 80, -25},
        {"天井判定角度範囲", {-90, 60}, 45, 80, -30},
    };
    // Each case starts from a new system, because a write may move two angles and would otherwise
    // leak into the next case. Writing {30, 40} to the slope range sets both its ends: slope 30
    // and wall 30 + 40 = 70.
    for (const Case& k : cases) {
        sCollision s;
        KxPropertyList l;
        s.createPropertyList(&l);
        KxPropertyNode* n = l.findByName(k.name);
        ASSERT_NE(n, nullptr);
        // The node takes the range as eight raw bytes, so start and length must lie side by side
        // in that order.
        const float v[2] = {k.value.start, k.value.length};
        n->setValue8(v);
        EXPECT_FLOAT_EQ(s.getSlopeAngle(), k.slope) << k.name;
        EXPECT_FLOAT_EQ(s.getWallAngle(), k.wall) << k.name;
        EXPECT_FLOAT_EQ(s.getCeilingAngle(), k.ceiling) << k.name;
    }
    // Past the usual bands the ranges turn round.
    c.setSlopeAngle(-5.0f);
    c.setWallAngle(95.0f);
    c.setCeilingAngle(-95.0f);
    // A range runs between its angle and a fixed bound, and the lower of the two becomes the
    // start, so a length does not go negative. Ground between 0 and -5 reads as (-5, 5), and the
    // wall at 95 against the bound 90 reads as (90, 5).
    EXPECT_EQ(range("地面判定角度範囲"), P(-5, 5));
    EXPECT_EQ(range("壁判定角度範囲(+値)"), P(90, 5));
    EXPECT_EQ(range("天井判定角度範囲"), P(-95, 5));
    c.setCeilingAngle(5.0f);
    EXPECT_EQ(range("壁判定角度範囲(-値)"), P(0, 5));
}

TEST(CollisionSystem, AttributeFilterWithTheInvertBit) {
    sCollision c;
    // Bit 30 of the word inverts the test. Without it, a match needs a bit common to mask and
    // word: 0x3 and 0x2 share 0x2. With it, a match needs a word bit that the mask lacks, so a
    // mask of 0x3FFFFFFF leaves nothing to miss and fails, while a mask of 0 matches 0x40000001.
    struct Case {
        uint32_t mask, word;
        bool match;
    } cases[] = {
        {0x1, 0x40000002, true},    // inverted: the mask lacks bit 1
        {0x2, 0x40000002, false},   // inverted: nothing of the word is missing
        {0x3, 0x00000002, true},
        {0x4, 0x00000003, false},
        {0x80000001, 0x00000001, true},   // bit 31 plays no part
        {0x00000001, 0x80000000, false},
        {0x3FFFFFFF, 0x40000001, false},
        {0x0, 0x40000001, true},
    };
    for (const Case& k : cases) EXPECT_EQ(c.isFilterMatch(k.mask, &k.word), k.match) << std::hex << k.mask << " " << k.word;
    // A null word is no match, whatever the mask.
    EXPECT_FALSE(c.isFilterMatch(1, nullptr));
    color d{}, o{};
    c.getDefaultColor(&d, 1, 2, 3);
    c.getOverlayColor(&o, 1, 2, 3);
    EXPECT_EQ((std::array<int, 4>{d.r, d.g, d.b, d.a}), (std::array<int, 4>{128, 128, 128, 255}));
    EXPECT_EQ((std::array<int, 4>{o.r, o.g, o.b, o.a}), (std::array<int, 4>{255, 255, 255, 63}));
}

TEST(CollisionSystem, PoolBlocksAndRuns) {
    sCollision c;
    sCollision::BlockPool& pool = c.getBlockPool();
    const auto* table = pool.getTable();
    auto* base = static_cast<unsigned char*>(c.allocPoolBlock(1));
    ASSERT_NE(base, nullptr);
    // A run's tail is the unused space at its end: 832 - 1 = 831 bytes for a request of one byte.
    EXPECT_EQ(table[0].runLength, 1u);
    EXPECT_EQ(table[0].tail, 831u);
    // Exactly one block's size takes two.
    auto* two = static_cast<unsigned char*>(c.allocPoolBlock(832));
    EXPECT_EQ(two, base + 832);
    // The block count is size / 832 + 1, so 832 bytes take two blocks and leave a tail of 2 * 832
    // - 832 = 832. The free rest starts at entry 3 with 157 - 1 - 2 = 154 blocks.
    EXPECT_EQ(table[1].runLength, 2u);
    EXPECT_EQ(table[1].tail, 832u);
    EXPECT_EQ(table[3].runLength, 154u);
    EXPECT_TRUE(pool.free(two));
    EXPECT_EQ(table[1].runLength, 156u);   // forward merge with the free rest
    // Block 0 now merges with the 156 free blocks behind it, which makes the pool one run again.
    // The request below still fails on an empty pool: 157 * 832 bytes would need 158 blocks.
    EXPECT_TRUE(pool.free(base));
    EXPECT_EQ(table[0].runLength, 157u);
    EXPECT_EQ(c.allocPoolBlock(157 * 832), nullptr);

    // 157 single blocks, then none.
    std::vector<void*> blocks;
    for (int i = 0; i < 157; ++i) {
        void* b = c.allocPoolBlock(100);
        ASSERT_NE(b, nullptr) << i;
        blocks.push_back(b);
    }
    EXPECT_EQ(c.allocPoolBlock(1), nullptr);
    // Release 1, then 2: a release merges only with what follows, so 1
    // stays apart until a search merges it with 2.
    EXPECT_TRUE(pool.free(blocks[1]));
    EXPECT_TRUE(pool.free(blocks[2]));
    EXPECT_EQ(table[1].runLength, 1u);
    EXPECT_EQ(table[2].runLength, 1u);
    // With the pool otherwise full, a two-block request can be met just by joining the free blocks
    // 1 and 2, so success here proves that the search merges.
    EXPECT_EQ(c.allocPoolBlock(832), blocks[1]);
    EXPECT_EQ(table[1].runLength, 2u);
    EXPECT_TRUE(table[1].inUse);
    // Releasing 5 then 4 merges 4 forward with 5.
    EXPECT_TRUE(pool.free(blocks[5]));
    EXPECT_TRUE(pool.free(blocks[4]));
    // Block 5 was already free when 4 was released, so the merge happens at once, without a
    // search. It stops at two blocks because block 6 is still in use.
    EXPECT_EQ(table[4].runLength, 2u);
}

TEST(CollisionSystem, PoolBuffersLetGoOfWhatTheyRelease) {
    sCollision c;
    sCollision::BlockPool& pool = c.getBlockPool();
    sCollision::PoolBuffer held;
    // 900 bytes need 900 / 832 + 1 = 2 blocks, a length the address check further down relies on.
    held.mpBlock = c.allocPoolBlock(900);
    held.mCount = 5;
    ASSERT_NE(held.mpBlock, nullptr);
    held.release();
    EXPECT_EQ(held.mpBlock, nullptr);
    EXPECT_EQ(held.mCount, 0u);
    // Another caller takes the run; a second release of the first buffer
    // must not free it under them.
    void* other = c.allocPoolBlock(900);
    held.release();
    EXPECT_EQ(pool.getTable()[0].inUse, 1u);
    // The next free block lies two past the start of the other run, which shows that both its
    // blocks are still taken.
    EXPECT_EQ(c.allocPoolBlock(1), static_cast<unsigned char*>(other) + 2 * 832);
    // Pointers that start no run in use change nothing.
    auto* inside = static_cast<unsigned char*>(other) + 832;
    int outside = 0;
    // A free is accepted just for the first address of a run in use. Refused here are the second
    // block of a run, an address off the block boundary and one outside the pool; after the real
    // free, the same pointer is refused as well.
    EXPECT_FALSE(pool.free(inside));
    EXPECT_FALSE(pool.free(static_cast<unsigned char*>(other) + 4));
    EXPECT_FALSE(pool.free(&outside));
    EXPECT_TRUE(pool.free(other));
    EXPECT_FALSE(pool.free(other));   // twice
    EXPECT_EQ(pool.getTable()[0].inUse, 0u);
    // A released buffer grows afresh: its next block is a new run.
    sCollision::PoolBuffer again;
    again.mpBlock = c.allocPoolBlock(10);
    // The search takes the first run that fits, so the small request lands at the pool's start,
    // the address just freed.
    EXPECT_EQ(again.mpBlock, other);
}

TEST(CollisionSystem, PageSettings) {
    sCollision c;
    KxPropertyList list;
    c.createPropertyList(&list);
    EXPECT_FLOAT_EQ(find(list, "ThresholdRayLength")->getF32(), 3000.0f);
    find(list, "ThresholdRayLength")->setF32(100.0f);
    // The page shows a plain length but the system stores its square: writing 100 stores 10000.
    // Code that sets the field directly must square the value itself.
    EXPECT_FLOAT_EQ(c.mThresholdRayLengthSq, 10000.0f);
    struct U32 {
        const char* name;
        uint32_t value;
    } words[] = {{"System", 2010072800u},          {"Resource(Sbc)", 2010072900u}, {"Resource(Obc)", 2008112600u},
                 {"Resource(HeightField)", 2010071400u}, {"Core(BVH)", 2008120100u},   {"Core(Grid)", 2009111700u},
                 {"強制属性値(地面)", 0u},         {"強制属性値(坂)", 0x80000000u}, {"強制属性値(壁)", 0u},
                 {"デフォルトマテリアル", 0x3FFFFFFFu}, {"mAdjPosSinkIn2AdjConvexNum", 1u}};
    for (const U32& w : words) EXPECT_EQ(find(list, w.name)->getU32(), w.value) << w.name;
    struct F32 {
        const char* name;
        uint32_t bits;
    } floats[] = {{"AdjPosEpsilon", 0x3D800000u}, {"mAdjPosMvSkipEpsilon", 0x3F400000u},
                  {"ThresholdLen", 0x41700000u},  {"StopLenSq", 0x40A00000u},
                  {"Epsilon(LT)", 0x3A83126Fu},   {"Epsilon(GE)", 0x3727C5ACu}};
    // Compared bit for bit, since a float comparison with tolerance would let a neighbouring value
    // through. 0x3F400000, for one, is exactly 0.75.
    for (const F32& f : floats) EXPECT_EQ(std::bit_cast<uint32_t>(find(list, f.name)->getF32()), f.bits) << f.name;
    EXPECT_EQ(c.getFirstBufferSelector(24), 2u);
    EXPECT_EQ(c.getSecondBufferSelector(0), 0u);
    EXPECT_TRUE(find(list, "mFlgRunColliderInSystem")->getU8());
    // The page hands out the system's own collider, not a copy, so edits made through it act on
    // the live object.
    EXPECT_EQ(find(list, "mCollider")->getObject(), &c.getCollider());
    // Re-reserving no channel leaves the reserves as they were.
    c.getCollider().mPassiveReserve = 40;
    find(list, "ResetNodeSize")->fireEvent();
    c.reset();
    EXPECT_EQ(c.getCollider().getNodeList(0, 0)->mRegistered[0].mCapacity, 0u);
}

TEST(CollisionSystem, ScratchShapesPerClass) {
    sCollision c;
    const vector3 o = {1.0f, -2.0f, 0.5f, 0.0f};
    KxGeomLineSegment seg;
    seg.mLineSegment = linesegment({0, 0, 0, 0}, {1, 1, 1, 0});
    KxGeomSphere sph;
    sph.mSphere = {{3, 4, 5}, 2};
    KxGeomCapsule cap({0, 0, 0, 0}, {0, 2, 0, 0}, 0.5f);
    KxGeomAABB box({-1, -1, -1, 0}, {1, 1, 1, 0});
    obb ob{};
    ob.coord.setIdentity();
    ob.coord.m[3][0] = 7;
    ob.extent = {1, 2, 3, 0};
    KxGeomOBB obx(ob);
    KxGeomTriangle tri;
    tri.mTriangle.p0 = {0, 0, 0, 0};
    tri.mTriangle.p1 = {1, 0, 0, 0};
    tri.mTriangle.p2 = {0, 1, 0, 0};
    const KxGeometry* shapes[] = {&seg, &sph, &cap, &box, &obx, &tri};
    // Collects each pointer handed out, so that two classes or two indices sharing one scratch
    // shape fail the insert.
    std::set<KxGeometry*> seen;
    for (const KxGeometry* g : shapes)
        for (uint32_t k = 0; k < sCollision::kScratchPerSlot; ++k) {
            KxGeometry* s = c.getTranslatedScratchGeometry(*g, k, o);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->getDTI(), g->getDTI());
            EXPECT_NE(s, g);
            EXPECT_TRUE(seen.insert(s).second);
            aabb a, b;
            s->getAABB(a);
            g->getAABB(b);
            // The bounds of the copy must be the source's bounds moved by the offset. One
            // component per axis is sampled, with the y offset negative to catch a lost sign.
            EXPECT_FLOAT_EQ(a.minpos.x, b.minpos.x + o.x);
            EXPECT_FLOAT_EQ(a.maxpos.y, b.maxpos.y + o.y);
            EXPECT_FLOAT_EQ(a.minpos.z, b.minpos.z + o.z);
            // The same class and index give the same object again, so a caller must finish with a
            // shape before asking for that pair once more.
            EXPECT_EQ(c.getTranslatedScratchGeometry(*g, k, o), s);   // the slot's own
        }
    auto* capsuleCopy = static_cast<KxGeomCapsule*>(c.getTranslatedScratchGeometry(cap, 0, o));
    // A translation moves the position and nothing else: radius, extents and rotation must arrive
    // unchanged, while the box's x goes from 7 to 7 + 1 = 8.
    EXPECT_FLOAT_EQ(capsuleCopy->mCapsule.r, 0.5f);
    auto* boxCopy = static_cast<KxGeomOBB*>(c.getTranslatedScratchGeometry(obx, 0, o));
    EXPECT_FLOAT_EQ(boxCopy->mOBB.extent.z, 3.0f);
    EXPECT_FLOAT_EQ(boxCopy->mOBB.coord.m[3][0], 8.0f);
    EXPECT_FLOAT_EQ(boxCopy->mOBB.coord.m[0][0], 1.0f);
    // An index past the slots and a class without a scratch shape both yield null, so callers have
    // to check the result.
    EXPECT_EQ(c.getTranslatedScratchGeometry(sph, 6, o), nullptr);
    KxGeomCylinder cyl;
    EXPECT_EQ(c.getTranslatedScratchGeometry(cyl, 0, o), nullptr);

    aabb m;
    // Each axis takes the smaller minimum and the larger maximum: x runs from min(0, -2) = -2 to
    // max(1, 0) = 1. The w components are written as 0, whatever the inputs held.
    sCollision::mergeAABB(&m, {{0, 5, -1, 3}, {1, 6, 0, 4}}, {{-2, 7, 0, 9}, {0, 8, 2, 9}});
    const std::array<float, 8> merged = {m.minpos.x, m.minpos.y, m.minpos.z, m.minpos.w,
                                         m.maxpos.x, m.maxpos.y, m.maxpos.z, m.maxpos.w};
    EXPECT_EQ(merged, (std::array<float, 8>{-2, 5, -1, 0, 1, 8, 2, 0}));
}

TEST(CollisionSystem, ThreadSlotsOfEveryKindOfThread) {
    EXPECT_EQ(sCollision::getThreadSlot(), 0u);   // no main system: every thread is the update thread's
    // The count is set before sMain is built and put back after the inner scope has destroyed it,
    // so it holds for the whole life of its threads.
    plat::setProcessorCountForTest(4);
    {
        sMain m;
        m.update();
        // 99 is a value the test does not expect, so a thread that never stored its slot would
        // show.
        std::atomic<uint32_t> early{99};
        // Before the job threads start every thread is the update thread's.
        std::thread([&] { early = sCollision::getThreadSlot(); }).join();
        EXPECT_EQ(early.load(), 0u);
        EXPECT_EQ(sCollision::getThreadSlot(), 0u);

        struct Seen {
            sMain* main;
            std::atomic<int> wrong{0};
            std::atomic<int> runs{0};
        } seen{&m};
        for (int i = 0; i < 64; ++i)
            m.addJob(&seen, +[](void* o, uint32_t) {
                auto* s = static_cast<Seen*>(o);
                // Mismatches are counted in an atomic and checked after the run, because jobs may
                // run on several threads at once. The slot of a job thread must equal its job
                // thread index.
                if (int32_t(sCollision::getThreadSlot()) != s->main->getJobThreadIndex()) s->wrong++;
                s->runs++;
            }, 0);
        m.runJobs(sMain::JOB_VALUE);
        // Checked before the mismatch count, which would also be 0 if no job had run.
        EXPECT_EQ(seen.runs.load(), 64);
        EXPECT_EQ(seen.wrong.load(), 0);
        EXPECT_EQ(sCollision::getThreadSlot(), 0u);

        std::atomic<uint32_t> plain{99};
        std::thread([&] { plain = sCollision::getThreadSlot(); }).join();
        // The same kind of plain thread that got slot 0 earlier now gets the shared slot for other
        // threads, as the job threads have started.
        EXPECT_EQ(plain.load(), sCollision::kOtherThreadSlot);

        struct Delay {
            sMain* main;
            std::atomic<int32_t> slot{-1};
            std::atomic<int32_t> index{-1};
        } delay{&m};
        m.pushDelayJob(&delay, +[](void* o, uint32_t) {
            auto* d = static_cast<Delay*>(o);
            // The index is stored before the slot, because the wait below watches the slot: once
            // that is set, the index is sure to be there too.
            d->index = d->main->getDelayJobThreadIndex();
            d->slot = int32_t(sCollision::getThreadSlot());
        }, 0);
        // Nothing joins the delay job, so the test polls, giving up after 10000 sleeps of 1 ms. If
        // the job never ran, the index is still -1 and the assertion stops the test.
        for (int i = 0; i < 10000 && delay.slot.load() < 0; ++i) plat::sleepMs(1);
        ASSERT_GE(delay.index.load(), 0);
        // Slots for delay threads start at 16, so index 0 gives slot 16 and index 1 gives slot 17.
        EXPECT_EQ(delay.slot.load(), 16 + delay.index.load());
    }
    plat::setProcessorCountForTest(0);
}
