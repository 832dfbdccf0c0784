// Skinned static bodies: their build (chunks and vertex ranges), the skin
// and chunk stages against an independent script, part display, the
// owner's death, releases from a parallel line and the skinned-mesh update
// on 1 and 16 job threads.
#include "SkinnedFigure.h"
#include "engine/app/sMain.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/collision/uDynamicSbc.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <memory>

namespace skintest {

#include "skin_golden.inc"

// Adds nothing to its base. It gives the listing test a class that is an uDynamicSbc by
// inheritance but not by exact type.
class uDerivedDynamicSbc : public uDynamicSbc {
    KX_DECLARE_CLASS(uDerivedDynamicSbc, uDynamicSbc)
};
KX_IMPLEMENT_CLASS(uDerivedDynamicSbc, uDynamicSbc)

std::array<float, 16> flat(const float (&m)[4][4]) {
    std::array<float, 16> out;
    // Row by row: element 13 comes from row 3, column 1, so the translation ends up in elements 12
    // to 14.
    for (int k = 0; k < 16; ++k) out[k] = m[k / 4][k % 4];
    return out;
}

// Translations sit in the last row, so points multiply from the left. This matrix takes (1, 2, 3)
// to the origin, and kWorld0 puts the origin at (10, 0, 0). kBind1 is a quarter turn about z with
// a shift, and kWorld1 doubles sizes and raises by 5.
constexpr float kBind0[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}};
constexpr float kBind1[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0, 1}};
constexpr float kWorld0[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 0, 0, 1}};
constexpr float kWorld1[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 5, 0, 1}};

// The script's mesh: joints 0 and 1 of the figure (hips and spine), five
// vertices, two parts of two triangles (ids 3 and 5).
content::DscMesh goldenMesh() {
    content::DscMesh m;
    m.bindMatrices = {flat(kBind0), flat(kBind1)};
    // The table is indexed by joint number and holds the index of the bind matrix which that joint
    // drives. The value 0xFF, used in a later test, marks a joint that drives none.
    m.jointTable[0] = 0;
    m.jointTable[1] = 1;
    m.attributes = {1};
    auto vertex = [&](std::array<float, 3> p, std::array<uint8_t, 4> w, std::array<uint8_t, 4> k) {
        content::DscVertex v;
        v.position = p;
        // Weights are bytes, and a full influence is 255: the blended vertices use 128 + 127 and
        // 100 + 100 + 55.
        for (int i = 0; i < 4; ++i) v.weight[i] = w[i], v.matrix[i] = k[i];
        m.vertices.push_back(v);
    };
    vertex({1, 2, 3}, {255, 0, 0, 0}, {0, 0, 0, 0});
    vertex({0, 1, 0}, {128, 127, 0, 0}, {0, 1, 0, 0});
    vertex({2, 0, 1}, {255, 0, 255, 0}, {0, 1, 1, 0});   // the chain stops at the zero weight
    // Matrix 1 appears twice, with 100 and 55, so the influences must add up to 155 for it instead
    // of one replacing the other.
    vertex({4, 4, 4}, {100, 100, 55, 0}, {1, 0, 1, 0});
    vertex({-3, 1, 2}, {0, 255, 0, 0}, {0, 1, 0, 0});
    // The last triangle uses one vertex three times. It covers a triangle without any size, whose
    // box is checked separately.
    m.triangles = {{{0, 1, 2}}, {{1, 2, 3}}, {{2, 3, 4}}, {{4, 4, 4}}};
    m.parts = {{3, {0, 1}}, {5, {2, 3}}};
    return m;
}

// One triangle, parts that repeat it count times each.
content::DscMesh chunkMesh(std::vector<uint32_t> counts, uint32_t vertices = 3) {
    content::DscMesh m;
    m.bindMatrices = {flat(kBind0)};
    m.jointTable[0] = 0;
    m.attributes = {1};
    for (uint32_t i = 0; i < vertices; ++i) {
        content::DscVertex v;
        v.position = {float(i), 0, float(i % 2)};
        m.vertices.push_back(v);
    }
    m.triangles = {{{0, 1, 2}}};
    // Each part lists triangle 0 as often as its count says, so large parts need no large mesh. A
    // count of 0 gives a part with an empty list.
    for (size_t p = 0; p < counts.size(); ++p) m.parts.push_back({uint32_t(p), std::vector<uint32_t>(counts[p], 0)});
    return m;
}

// Builds the surroundings for one unit. The order matters: main is updated before the collision
// system is created, and members are destroyed in reverse, so the system goes before main. Tests
// declare their units after this object, so those are gone before either.
struct SkinWorld {
    sMain main;
    std::unique_ptr<sCollision> sys;
    uModel* owner = nullptr;
    SkinWorld() {
        main.update();
        sys = std::make_unique<sCollision>();
        owner = makeFigure(false);
        setJoints();
    }
    ~SkinWorld() { dropFigure(owner); }
    // Writes the world matrices straight into the joints, without a move of the figure, so the
    // pose is exactly the one the expected tables were made for.
    void setJoints() {
        std::memcpy(&owner->mJoint[0].WorldMat, kWorld0, sizeof kWorld0);
        std::memcpy(&owner->mJoint[1].WorldMat, kWorld1, sizeof kWorld1);
    }
    void frame() {
        // A frame is beginFrame followed by update. Tests that release from jobs call the two
        // separately and run the jobs in between.
        sys->beginFrame();
        sys->update();
    }
    sCollision::cSbcSkinMesh& skins() { return *sys->getSkinMesh(); }
};

aabb unionOf(std::initializer_list<int> boxes) {
    // Starts inverted, with the minimum at the largest float and the maximum at the smallest, so
    // the first box replaces both. Each table row holds the minimum's x, y, z and then the
    // maximum's.
    aabb u{{FLT_MAX, FLT_MAX, FLT_MAX, 0}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}};
    for (int b : boxes) {
        const float* t = kTriangleBoxes[b];
        u.minpos.x = std::min(u.minpos.x, t[0]), u.minpos.y = std::min(u.minpos.y, t[1]);
        u.minpos.z = std::min(u.minpos.z, t[2]), u.maxpos.x = std::max(u.maxpos.x, t[3]);
        u.maxpos.y = std::max(u.maxpos.y, t[4]), u.maxpos.z = std::max(u.maxpos.z, t[5]);
    }
    return u;
}

void expectBox(const aabb& b, const aabb& want, const char* what) {
    EXPECT_NEAR(b.minpos.x, want.minpos.x, 1e-4f) << what;
    EXPECT_NEAR(b.minpos.y, want.minpos.y, 1e-4f) << what;
    EXPECT_NEAR(b.minpos.z, want.minpos.z, 1e-4f) << what;
    EXPECT_NEAR(b.maxpos.x, want.maxpos.x, 1e-4f) << what;
    EXPECT_NEAR(b.maxpos.y, want.maxpos.y, 1e-4f) << what;
    EXPECT_NEAR(b.maxpos.z, want.maxpos.z, 1e-4f) << what;
}

TEST(SkinnedBodies, ChunksSplitAboveAThousandTriangles) {
    SkinWorld w;
    // The counts sit on both sides of the limit: 1000 stays one chunk and 1001 becomes four. An
    // empty part still gets one chunk of length 0, and 4004 shows that the number of chunks stays
    // at four while they grow past a thousand.
    rDynamicSbc* d = loadSkinMesh(chunkMesh({1000, 1001, 3, 0, 4004}));
    uDynamicSbc u;
    u.setOwner(w.owner, d);
    // The unit took its own reference in setOwner, so the test can give up its reference at once.
    d->release();
    ASSERT_TRUE(u.isBuilt());
    struct Want {
        uint32_t chunks;
        // A split part divides its count by four and leaves the remainder to the last chunk: 1001
        // gives 250, 250, 250 and 251.
        uint32_t first[4], count[4];
    } want[] = {{1, {0}, {1000}},
                {4, {0, 250, 500, 750}, {250, 250, 250, 251}},
                {1, {0}, {3}},
                {1, {0}, {0}},
                {4, {0, 1001, 2002, 3003}, {1001, 1001, 1001, 1001}}};
    ASSERT_EQ(u.getPartRecordNum(), 5u);
    for (uint32_t p = 0; p < 5; ++p) {
        const uDynamicSbc::PartRecord& r = u.getPartRecords()[p];
        ASSERT_EQ(r.mChunkNum, want[p].chunks) << p;
        for (uint32_t j = 0; j < r.mChunkNum; ++j) {
            EXPECT_EQ(r.mChunk[j].mFirst, want[p].first[j]) << p << " " << j;
            EXPECT_EQ(r.mChunk[j].mCount, want[p].count[j]) << p << " " << j;
            EXPECT_EQ(r.mChunk[j].mPartIndex, p);
        }
    }
    // Three vertices: the quarters are empty, the last takes all.
    const uint32_t ranges[5][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 3}, {0, 3}};
    EXPECT_EQ(std::memcmp(u.mSkinRange, ranges, sizeof ranges), 0);
    w.frame();
    EXPECT_TRUE(u.isReady());
}

TEST(SkinnedBodies, PositionsAndBoxesFollowTheJoints) {
    for (bool jobs : {false, true}) {
        SkinWorld w;
        rDynamicSbc* d = loadSkinMesh(goldenMesh());
        uDynamicSbc u;
        u.setOwner(w.owner, d);
        d->release();
        // setOwner puts the unit on the list right away, but it becomes ready once its stages have
        // run. Until then its positions and boxes must not be used.
        EXPECT_TRUE(w.skins().isListed(&u));
        EXPECT_FALSE(u.isReady());
        if (jobs) {
            w.frame();   // the skinned-mesh update, stages as jobs
        } else {
            // Here the stages are run directly on this thread, without the system's update. Both
            // ways have to give the same positions and boxes.
            u.mFlgMultiThread = false;
            u.runStages(1, 1, 1, 1);
        }
        ASSERT_TRUE(u.isReady());
        for (int v = 0; v < 5; ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR((&u.getSkinVertices()[v].x)[k], kSkinned[v][k], 1e-4f) << v << " " << k << " " << jobs;
        for (int t = 0; t < 4; ++t) {
            // Each part has two triangles and a single chunk, so triangle t is found in part t / 2
            // at place t % 2.
            const uDynamicSbc::Chunk& c = u.getPartRecords()[t / 2].mChunk[0];
            expectBox(c.mpTriangleBoxes[t % 2], unionOf({t}), "triangle");
        }
        // The coincident corners give a box of 2 on every axis.
        const aabb& dot = u.getPartRecords()[1].mChunk[0].mpTriangleBoxes[1];
        EXPECT_NEAR(dot.maxpos.x - dot.minpos.x, 2.0f, 1e-5f);
        EXPECT_NEAR(dot.maxpos.z - dot.minpos.z, 2.0f, 1e-5f);
        expectBox(u.getBoundingAABB(), unionOf({0, 1, 2, 3}), "bound");
        // The leaf in the tree is made by the skinned-mesh update, which the direct run bypasses,
        // so it is checked on the job path alone.
        if (jobs) {
            ASSERT_NE(u.mpSkinLeaf, nullptr);
            EXPECT_EQ(w.skins().getTree()->getLeafNum(), 1u);
            expectBox(u.mpSkinLeaf->mAABB, unionOf({0, 1, 2, 3}), "leaf");
        }
    }
}

TEST(SkinnedBodies, AHiddenPartLeavesTheBoxInTheSameFrame) {
    SkinWorld w;
    rDynamicSbc* d = loadSkinMesh(goldenMesh());
    uDynamicSbc u;
    u.setOwner(w.owner, d);
    d->release();
    w.frame();
    w.owner->setPartsDisp(false, 5);
    // The unit's move comes between the display change and the frame. One such round must be
    // enough: the bound then covers triangles 0 and 1 of part 3 and nothing of part 5.
    u.move();
    w.frame();
    expectBox(u.getBoundingAABB(), unionOf({0, 1}), "part 3 alone");
    expectBox(u.mpSkinLeaf->mAABB, unionOf({0, 1}), "leaf");
    w.owner->setPartsDisp(true, 5);
    u.move();
    w.frame();
    expectBox(u.getBoundingAABB(), unionOf({0, 1, 2, 3}), "both");
}

TEST(SkinnedBodies, AMissingJointLeavesItsSkinMatrixZero) {
    SkinWorld w;
    content::DscMesh m = goldenMesh();
    // Joint 1 loses its matrix, and matrix 1 is handed to a joint the figure does not have.
    // Nothing drives it any more, so it must be zero and not hold leftovers or an identity.
    m.jointTable[1] = 0xFF;
    m.jointTable[200] = 1;   // the figure has no joint 200
    rDynamicSbc* d = loadSkinMesh(m);
    uDynamicSbc u;
    u.setOwner(w.owner, d);
    d->release();
    w.frame();
    const uDynamicSbc::SkinMatrix& s = u.getSkinMatrices()[1];
    for (int k = 0; k < 3; ++k)
        for (int e = 0; e < 4; ++e) EXPECT_EQ(s.m[k][e], 0.0f);
    // Vertex 4 is bound to it alone: it lands at the origin.
    EXPECT_EQ(u.getSkinVertices()[4].x, 0.0f);
}

TEST(SkinnedBodies, TheOwnersDeathReleasesTheUnitInItsMove) {
    SkinWorld w;
    rDynamicSbc* d = loadSkinMesh(goldenMesh());
    uDynamicSbc u;
    u.setBeFlag(cUnit::BE_ACTIVE);
    u.setOwner(w.owner, d);
    w.frame();
    // One reference belongs to this test and one to the unit. It falls back to 1 when the unit
    // lets go.
    EXPECT_EQ(d->getRefCount(), 2);
    w.owner->setBeFlag(cUnit::BE_KILL);
    // This move runs outside any job, so the release is complete when it returns: the list, the
    // leaf and the vertex block are gone without waiting for an update.
    u.move();
    EXPECT_EQ(u.getOwner(), nullptr);
    EXPECT_FALSE(u.isReady());
    EXPECT_FALSE(w.skins().isListed(&u));
    EXPECT_EQ(w.skins().getTree()->getLeafNum(), 0u);
    EXPECT_EQ(u.getSkinVertices(), nullptr);
    EXPECT_EQ(d->getRefCount(), 1);
    EXPECT_EQ(u.getBeFlag(), uint32_t(cUnit::BE_ACTIVE));   // the unit itself lives on
    w.frame();
    d->release();
}

TEST(SkinnedBodies, OnlyTheExactClassIsListedAndANewUnitGetsItsLeafNextUpdate) {
    SkinWorld w;
    uDerivedDynamicSbc derived;
    // The system accepts the derived unit, but the skinned-mesh list compares the exact class and
    // leaves it out.
    w.sys->registerDynamicSbc(&derived);
    EXPECT_FALSE(w.skins().isListed(&derived));
    EXPECT_EQ(w.skins().getNum(), 0u);
    rDynamicSbc* d = loadSkinMesh(goldenMesh());
    uDynamicSbc u;
    u.setOwner(w.owner, d);
    d->release();
    EXPECT_EQ(u.mpSkinLeaf, nullptr);
    w.frame();
    EXPECT_NE(u.mpSkinLeaf, nullptr);
}

TEST(SkinnedBodies, NewStaticDataRebuildsTheUnit) {
    SkinWorld w;
    rDynamicSbc* d = loadSkinMesh(goldenMesh());
    rDynamicSbc* e = loadSkinMesh(chunkMesh({1001, 2}, 9));
    uDynamicSbc u;
    u.setOwner(w.owner, d);
    w.frame();
    u.setStaticData(e);
    EXPECT_EQ(u.getStaticData(), e);
    EXPECT_EQ(u.mSkinRange[4][1], 9u);
    // Nine vertices give quarters of 9 / 4 = 2, so the fourth range starts at 6. The fifth takes
    // the remainder and ends at 9.
    EXPECT_EQ(u.mSkinRange[3][0], 6u);
    EXPECT_EQ(u.getPartRecordNum(), 2u);
    EXPECT_EQ(u.getPartRecords()[0].mChunkNum, 4u);
    EXPECT_EQ(d->getRefCount(), 1);
    EXPECT_TRUE(w.skins().isListed(&u));
    w.frame();
    EXPECT_TRUE(u.isReady());
    // Setting the data already held must leave the count at 2: the unit's reference is neither
    // lost nor doubled by the rebuild.
    u.setStaticData(e);   // the data it holds: still alive, rebuilt
    EXPECT_EQ(e->getRefCount(), 2);
    d->release();
    e->release();
}

TEST(SkinnedBodies, TheGroupPropertyCarriesTheGroupNumber) {
    uDynamicSbc u;
    KxPropertyList list;
    u.createPropertyList(&list);
    KxPropertyNode* group = list.findByName("mSbcGroup");
    ASSERT_NE(group, nullptr);
    group->setU32(3);
    // The property holds the group's number while the unit works with a bit mask: number 3 becomes
    // 1 << 3 = 8. Storing the mask in the property would shift it a second time on loading.
    EXPECT_EQ(u.getSbcGroupBits(), 8u);
    // Saved and loaded again: group 3 stays group 3.
    const uint32_t saved = group->getU32();
    EXPECT_EQ(saved, 3u);
    group->setU32(saved);
    EXPECT_EQ(u.getSbcGroupBits(), 8u);
}

struct QueryCtx {
    uDynamicSbc* unit;
    std::atomic<uint32_t> reads{0};
};

// What a query reads of a skinned body once it passed the ready test.
void queryJob(void* o, uint32_t k) {
    auto* c = static_cast<QueryCtx*>(o);
    // Job 0 releases the unit while the other jobs are reading it, so the release may land at any
    // point of their loops.
    if (k == 0) {
        c->unit->release();
        return;
    }
    for (int i = 0; i < 200; ++i) {
        // The answer can turn false right after this test. The reads below still need their
        // blocks, which is why a release made in a parallel run must not free them before the
        // update.
        if (!c->unit->isReady()) continue;
        const uDynamicSbc::PartRecord* r = c->unit->getPartRecords();
        const vector4* v = c->unit->getSkinVertices();
        float sum = v[0].x + r[0].mChunk[0].mpTriangleBoxes[0].minpos.x + r[0].mChunk[0].mpBVH->getAABB().maxpos.y;
        if (sum == sum) c->reads.fetch_add(1, std::memory_order_relaxed);
    }
}

TEST(SkinnedBodies, AReleaseFromAParallelLineWaitsForTheUpdate) {
    // The processor count is set before the world is built and reset after the inner scope has
    // destroyed it, so the whole life of the system sees one value.
    plat::setProcessorCountForTest(16);
    {
        SkinWorld w;
        rDynamicSbc* d = loadSkinMesh(goldenMesh());
        uDynamicSbc u;
        u.setOwner(w.owner, d);
        w.frame();
        QueryCtx ctx{&u};
        w.sys->beginFrame();
        for (uint32_t k = 0; k < 16; ++k) w.main.addJob(&ctx, &queryJob, k);
        w.main.runJobs(sMain::JOB_VALUE);
        // Readiness drops as soon as the release is requested, so later queries skip the unit even
        // though its memory is still there.
        EXPECT_FALSE(u.isReady());
        // Still listed, its leaf and blocks in place, until the update.
        EXPECT_TRUE(w.skins().isListed(&u));
        EXPECT_EQ(w.skins().getTree()->getLeafNum(), 1u);
        // The update carries out the queued release: it drops the list entry, the leaf, the vertex
        // block and the reference to the static data.
        w.sys->update();
        EXPECT_FALSE(w.skins().isListed(&u));
        EXPECT_EQ(w.skins().getTree()->getLeafNum(), 0u);
        EXPECT_EQ(u.getSkinVertices(), nullptr);
        EXPECT_EQ(d->getRefCount(), 1);
        d->release();
    }
    plat::setProcessorCountForTest(0);
}

TEST(SkinnedBodies, ASecondReleaseInTheSameRunKeepsTheLeafForTheUpdate) {
    plat::setProcessorCountForTest(4);
    {
        SkinWorld w;
        rDynamicSbc* d = loadSkinMesh(goldenMesh());
        uDynamicSbc u;
        u.setBeFlag(cUnit::BE_ACTIVE);
        u.setOwner(w.owner, d);
        w.frame();
        ASSERT_EQ(w.skins().getTree()->getLeafNum(), 1u);
        // The owner's death seen in a parallel move, then a kill in the same run.
        w.owner->setBeFlag(cUnit::BE_KILL);
        for (uint32_t k = 0; k < 2; ++k)
            w.main.addJob(&u, +[](void* o, uint32_t k) {
                if (k == 0) {
                    // The move finds the dead owner and requests a release, and the kill requests
                    // another before the first has been carried out. The second must not lose the
                    // leaf pointer that the update needs to take the leaf out of the tree.
                    static_cast<uDynamicSbc*>(o)->move();
                    static_cast<uDynamicSbc*>(o)->kill();
                }
            }, k);
        w.main.runJobs(sMain::JOB_VALUE);
        w.frame();
        EXPECT_FALSE(w.skins().isListed(&u));
        EXPECT_EQ(w.skins().getTree()->getLeafNum(), 0u);
        EXPECT_EQ(u.mpSkinLeaf, nullptr);
        EXPECT_EQ(u.getBeFlag(), uint32_t(cUnit::BE_KILL));
        d->release();
    }
    plat::setProcessorCountForTest(0);
}

TEST(SkinnedBodies, ADestroyedUnitDropsItsQueuedRequests) {
    plat::setProcessorCountForTest(4);
    {
        SkinWorld w;
        rDynamicSbc* d = loadSkinMesh(goldenMesh());
        auto* u = new uDynamicSbc;
        u->setOwner(w.owner, d);
        w.frame();
        // Two jobs: a single one would run on the update thread.
        for (uint32_t k = 0; k < 2; ++k)
            w.main.addJob(u, +[](void* o, uint32_t k) {
                if (k == 0) static_cast<uDynamicSbc*>(o)->release();
            }, k);
        w.main.runJobs(sMain::JOB_VALUE);
        EXPECT_EQ(d->getRefCount(), 2);   // the queued release holds the blocks
        // The destructor has to finish the release itself and withdraw the queued request.
        // Otherwise the frame below would act on a unit that no longer exists.
        delete u;
        EXPECT_EQ(d->getRefCount(), 1);
        EXPECT_EQ(w.skins().getNum(), 0u);
        w.frame();
        d->release();
    }
    plat::setProcessorCountForTest(0);
}

std::vector<float> runFigures(uint32_t processors) {
    plat::setProcessorCountForTest(processors);
    std::vector<float> out;
    {
        SkinWorld w;
        uModel* walker = makeFigure(true);
        rDynamicSbc* figure = loadSkinMesh(content::sampleFigureCollision());
        // The parts of 1200 and 3000 triangles are split into four chunks each and the one of 5 is
        // not, so both kinds of chunk work are spread over the threads. Two units with different
        // owners share this data.
        rDynamicSbc* big = loadSkinMesh(chunkMesh({1200, 5, 3000}, 64));
        uDynamicSbc a, b, c;
        a.setOwner(walker, figure);
        b.setOwner(w.owner, big);
        c.setOwner(walker, big);
        for (int f = 0; f < 6; ++f) {
            walker->move();
            w.frame();
            for (uDynamicSbc* u : {&a, &b, &c}) {
                const aabb& box = u->getBoundingAABB();
                // Each unit adds six box values and eight vertex heights, 14 floats, which makes
                // 42 per frame in the order a, b, c.
                out.insert(out.end(), {box.minpos.x, box.minpos.y, box.minpos.z, box.maxpos.x, box.maxpos.y, box.maxpos.z});
                for (uint32_t v = 0; v < 8; ++v) out.push_back(u->getSkinVertices()[v].y);
            }
        }
        figure->release();
        big->release();
        // The units let go before the figure they follow is dropped. The static data may be
        // released earlier because the units hold references of their own.
        a.release(), b.release(), c.release();
        dropFigure(walker);
    }
    plat::setProcessorCountForTest(0);
    return out;
}

TEST(SkinnedBodies, OneAndSixteenJobThreadsGiveTheSameBodies) {
    const std::vector<float> one = runFigures(1), sixteen = runFigures(16);
    ASSERT_EQ(one.size(), sixteen.size());
    // The comparison is exact, without a tolerance: the number of threads must not change even the
    // last bit of a result.
    EXPECT_EQ(one, sixteen);
    // The walk moves the figure's body.
    const std::vector<float> first(one.begin(), one.begin() + 14), last(one.end() - 42, one.end() - 28);
    // Both slices belong to unit a: the first 14 floats are its first frame, and those from 42 to
    // 28 before the end are its sixth. Were they equal, the comparison of thread counts would have
    // been made on a body that stands still.
    EXPECT_NE(first, last);
}

} // namespace skintest
