// The grass system and grass marks: a mark's box, sphere and shape vectors,
// its parent joint, the marks a grass draw takes (kinds, priorities, at
// most eight), the 512-mark limit, the point map's holders, the shared
// index buffers, and marks without a grass system.
#include "engine/app/sUnit.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrassMark.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The grass system is made after the scene and destroyed before it. A test may also drop or
// replace it midway, since marks look for it when they are constructed.
struct GrassMarks : SceneFixture {
    std::unique_ptr<sGrass> grass;
    void makeScene() override {
        SceneFixture::makeScene();
        grass = std::make_unique<sGrass>();
    }
    void TearDown() override {
        grass.reset();
        SceneFixture::TearDown();
    }
};

// Sets the active state and both drawing flags. The draw test skips this call for a mark it
// expects to be left out.
void activate(cUnit& u) {
    u.setBeFlag(cUnit::BE_ACTIVE);
    u.mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
}

TEST_F(GrassMarks, ShapesBoxesAndSpheres) {
    // A point at (10, 0, 5) with radius 2 gets a cube of half edge 2 around it, so x runs from 8
    // to 12 and z from 3 to 7. The sphere has to enclose that cube's corners, so its radius is
    // sqrt(4 + 4 + 4) rather than 2.
    uGrassMarkPoint p(10.0f, 0.0f, 5.0f, 2.0f);
    EXPECT_EQ(p.mEffectKind, 18u);
    EXPECT_EQ(p.getPriority(), 100u);
    p.moveAfter();
    aabb b;
    p.getAABB(b);
    EXPECT_EQ(b.minpos.x, 8.0f);
    EXPECT_EQ(b.minpos.y, -2.0f);
    EXPECT_EQ(b.minpos.z, 3.0f);
    EXPECT_EQ(b.maxpos.x, 12.0f);
    EXPECT_EQ(b.maxpos.z, 7.0f);
    sphere s;
    ASSERT_TRUE(p.getBoundingSphere(&s));
    EXPECT_EQ(s.pos.x, 10.0f);
    EXPECT_EQ(s.pos.z, 5.0f);
    EXPECT_NEAR(s.r, std::sqrt(12.0f), 1e-6);
    vector4 v0, v1;
    p.getShapeParam0(v0);
    p.getShapeParam1(v1);
    EXPECT_EQ(v0.x, 10.0f);
    EXPECT_EQ(v0.w, 2.0f);
    EXPECT_EQ(v1.x + v1.y + v1.z + v1.w, 0.0f);

    uGrassMarkLine l(0, 0, 0, 10, 0, 0, 3.0f);
    EXPECT_EQ(l.mEffectKind, 20u);
    // The head end keeps the radius 3 while the tail end reaches 1, so the box runs from 0 - 1 to
    // 10 + 3 along x and takes the larger radius, 3, on y and z. The shape vectors carry the
    // tail's radius 1 and the difference 3 - 1 = 2 in their w.
    l.mTailAttenuation = 1.0f;
    l.moveAfter();
    l.getAABB(b);
    EXPECT_EQ(b.minpos.x, -1.0f);
    EXPECT_EQ(b.minpos.y, -3.0f);
    EXPECT_EQ(b.minpos.z, -3.0f);
    EXPECT_EQ(b.maxpos.x, 13.0f);
    EXPECT_EQ(b.maxpos.y, 3.0f);
    EXPECT_EQ(b.maxpos.z, 3.0f);
    l.getShapeParam0(v0);
    l.getShapeParam1(v1);
    EXPECT_EQ(v0.x, 0.0f);
    EXPECT_EQ(v0.w, 1.0f);
    EXPECT_EQ(v1.x, 10.0f);
    EXPECT_EQ(v1.w, 2.0f);
    // The origin shift moves unparented marks.
    const float shift[3] = {1.0f, 2.0f, 3.0f};
    // The shift is passed as the address of three floats in an integer. It is added to both ends:
    // the head's x becomes 10 + 1 and the tail's z 0 + 3.
    l.notify(reinterpret_cast<uintptr_t>(shift), 0);
    EXPECT_EQ(l.mHeadPoint.x, 11.0f);
    EXPECT_EQ(l.mTailPoint.z, 3.0f);
}

TEST_F(GrassMarks, AMarkOnAJointFollowsItAndEndsWithIt) {
    sUnit units(8, 32);
    auto* parent = new uCoord;
    ASSERT_TRUE(units.addUnit(0, parent, nullptr));
    parent->mWorldMatrix = kIdentityMatrix;
    // Row 3 holds the translation, so the joint stands at x = 100 and a mark of radius 5 at its
    // origin spans 95 to 105.
    parent->mWorldMatrix.m[3][0] = 100.0f;
    auto* p = new uGrassMarkPoint(0, 0, 0, 5.0f);
    ASSERT_TRUE(units.addUnit(1, p, nullptr));
    p->mpParent = parent;
    p->moveAfter();
    aabb b;
    p->getAABB(b);
    EXPECT_EQ(b.minpos.x, 95.0f);
    EXPECT_EQ(b.maxpos.x, 105.0f);
    const float shift[3] = {1.0f, 2.0f, 3.0f};
    // With a parent, mPoint is an offset from the joint rather than a place in the world, so the
    // same shift that moved the line above must leave it at 0.
    p->notify(reinterpret_cast<uintptr_t>(shift), 0);
    EXPECT_EQ(p->mPoint.x, 0.0f);
    // The mark learns of its parent's end in its next moveAfter: it clears the pointer and asks
    // for its own removal. The box then comes from mPoint alone, 0 + 5, without the joint's 100.
    parent->kill();
    p->moveAfter();
    EXPECT_EQ(p->mpParent, nullptr);
    EXPECT_EQ(p->getBeFlag(), uint32_t(cUnit::BE_KILL));
    p->getAABB(b);
    EXPECT_EQ(b.maxpos.x, 5.0f);
    units.reset();
}

// Each case: marks placed (kind, x, priority, active), the box asked for,
// and the marks expected in upload order.
TEST_F(GrassMarks, ADrawTakesTheMarksThatReachItsBox) {
    struct M {
        char kind;   // 'p' point, 'l' line
        float x;
        uint32_t priority;
        bool active = true;
    };
    // Here points counts the point marks among the expected entries, and the remaining entries are
    // lines.
    struct Case {
        const char* what;
        std::vector<M> marks;
        std::vector<int> expect;   // indices into marks, in upload order
        uint32_t points;
    };
    // Points go up first and lines after them in reverse, which is why two equal lines come out as
    // 1, 0. Higher priority comes first, and at equal priority the earlier mark keeps its place.
    // In the last case the line of priority 9 pushes out mark 7, the last of the eight equal
    // points, and lands behind the seven that remain.
    const std::vector<Case> cases = {
        {"a point and a line", {{'l', 0, 100}, {'p', 0, 100}}, {1, 0}, 1},
        {"lines only, in reverse", {{'l', 0, 100}, {'l', 1, 100}}, {1, 0}, 0},
        {"none", {}, {}, 0},
        {"out of the box or not drawn", {{'p', 500, 100}, {'p', 0, 100, false}, {'p', 1, 100}}, {2}, 1},
        {"priorities 1 then 2", {{'p', 0, 1}, {'p', 1, 2}}, {1, 0}, 2},
        {"nine of equal priority", {{'p', 0, 5}, {'p', 1, 5}, {'p', 2, 5}, {'p', 3, 5}, {'p', 4, 5}, {'p', 5, 5},
                                   {'p', 6, 5}, {'p', 7, 5}, {'p', 8, 5}},
         {0, 1, 2, 3, 4, 5, 6, 7}, 8},
        {"a ninth of higher priority drops the last",
         {{'p', 0, 5}, {'p', 1, 5}, {'p', 2, 5}, {'p', 3, 5}, {'p', 4, 5}, {'p', 5, 5}, {'p', 6, 5}, {'p', 7, 5},
          {'l', 8, 9}},
         {0, 1, 2, 3, 4, 5, 6, 8}, 7},
    };
    const aabb box{{-20, -20, -20, 0}, {20, 20, 20, 0}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<uGrassMark>> marks;
        for (const M& m : c.marks) {
            // The cast gives both branches a common type; pointers to the two sibling classes
            // would not convert to each other.
            uGrassMark* g = m.kind == 'p' ? static_cast<uGrassMark*>(new uGrassMarkPoint(m.x, 0, 0, 1.0f))
                                          : new uGrassMarkLine(m.x, 0, 0, m.x, 0, 1, 1.0f);
            g->setPriority(m.priority);
            // The size is read before the mark is added, so mark 3 gets 3.5. The half keeps mark 0
            // distinct from a zero entry.
            g->mMark = float(marks.size()) + 0.5f;   // tells them apart in the block
            if (m.active) activate(*g);
            g->moveAfter();
            marks.emplace_back(g);
        }
        cDraw& d = draw();
        grass->setupMarks(&d, box);
        // The block is read as floats: a header of four with the point count and the total, eight
        // vectors from 4 with mMark in x, then the first shape vectors from 4 + 8 * 4 = 36.
        const float* b = floats(d, sGrass::kMarkBlock);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b[0], 0.0f) << c.what;
        EXPECT_EQ(b[1], float(c.points)) << c.what;
        EXPECT_EQ(b[2], float(c.expect.size())) << c.what;
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(b[4 + 4 * i], float(c.expect[i]) + 0.5f) << c.what << " entry " << i;
            vector4 v0;
            marks[size_t(c.expect[i])]->getShapeParam0(v0);
            EXPECT_EQ(b[36 + 4 * i], v0.x) << c.what;
        }
        // Each switch has its own function for when its kind is present, 1997 for points and 1998
        // for lines, and both share 1999 for when it is absent.
        EXPECT_EQ(boundFunction(d, sGrass::kPointMarkSwitch), c.points ? 1997u : 1999u) << c.what;
        EXPECT_EQ(boundFunction(d, sGrass::kLineMarkSwitch), c.points != c.expect.size() ? 1998u : 1999u) << c.what;
        endDraw();
    }
}

TEST_F(GrassMarks, The513thMarkRetiresTheFirst) {
    std::vector<std::unique_ptr<uGrassMarkPoint>> marks;
    // Marks list themselves on construction, so the 513th constructor call is what pushes out
    // marks[0] and changes its state from active to kill. The others move down one place, which
    // puts marks[1] at 0 and marks[512] at 511.
    for (int i = 0; i < 513; ++i) {
        marks.emplace_back(new uGrassMarkPoint(0, 0, 0, 1.0f));
        marks.back()->setBeFlag(cUnit::BE_ACTIVE);
    }
    EXPECT_EQ(grass->getMarkNum(), 512u);
    EXPECT_EQ(grass->getMark(0), marks[1].get());
    EXPECT_EQ(grass->getMark(511), marks[512].get());
    EXPECT_EQ(marks[0]->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(marks[1]->getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    marks.erase(marks.begin());   // off the list already: its destructor finds nothing
    marks.pop_back();
    // Two marks were destroyed but just one was still listed: 512 - 1 = 511.
    EXPECT_EQ(grass->getMarkNum(), 511u);
}

TEST_F(GrassMarks, ThePointMapGoesWithItsLastHolder) {
    EXPECT_EQ(grass->mpTarget, nullptr);
    grass->releasePointMap();   // nothing held: nothing happens
    // The first holder creates both targets. A second one gets the same texture, and the targets
    // go when the releases match the acquires.
    grass->acquirePointMap();
    nDraw::Texture* first = grass->mpTarget;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(grass->mpDepthTarget, nullptr);
    EXPECT_EQ(grass->mPointMapScale.x, 256.0f);
    // This is 1 / 256, the inverse of the scale in x, and the offset below is minus half of it.
    EXPECT_EQ(grass->mPointMapScale.z, 0.00390625f);
    EXPECT_EQ(grass->mPointMapOffset.x, -0.001953125f);
    grass->acquirePointMap();
    EXPECT_EQ(grass->mpTarget, first);
    grass->releasePointMap();
    EXPECT_EQ(grass->mpTarget, first);
    grass->releasePointMap();
    EXPECT_EQ(grass->mpTarget, nullptr);
    EXPECT_EQ(grass->mpDepthTarget, nullptr);
    grass->acquirePointMap();
    // Only non-null is asked for, because a new texture may get the address of the freed one.
    EXPECT_NE(grass->mpTarget, nullptr);
    grass->releasePointMap();
}

TEST_F(GrassMarks, TheSharedIndexBuffersHoldOneBatchEach) {
    struct Case {
        uint32_t shape, bytes, at;
        std::vector<uint16_t> want;
    };
    // Shape 1 has 18 indices and 8 vertices a blade: 131040 bytes are 65520 indices, or 3640
    // blades, and the last begins at vertex 3639 * 8 = 29112. Shape 0 has 6 indices and 4
    // vertices: 65532 indices, 10922 blades, the last at 10921 * 4 = 43684. The field at counts
    // indices, not bytes.
    const Case cases[] = {
        {1, 131040, 0, {1, 0, 3, 0, 2, 3, 4, 3, 2, 3, 4, 5, 5, 4, 7, 4, 6, 7}},
        {1, 131040, 3639 * 18, {29113, 29112, 29115}},
        {0, 131064, 0, {1, 0, 3, 0, 2, 3, 5, 4, 7}},
        {0, 131064, 10921 * 6, {43685, 43684, 43687}},
    };
    for (const Case& c : cases) {
        nDraw::IndexBuffer* ib = grass->getTriangleList(c.shape);
        ASSERT_NE(ib, nullptr);
        EXPECT_EQ(ib->mByteSize, c.bytes);
        const auto* x = static_cast<const uint16_t*>(ib->lock(0));
        ASSERT_NE(x, nullptr);
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(x[c.at + i], c.want[i]) << c.shape << " " << i;
        ib->unlock();
    }
    for (uint32_t shape : {0u, 1u}) {
        nDraw::IndexBuffer* pl = grass->getPointList(shape);
        // A point list has one index per blade, that blade's first vertex, for as many blades as
        // the triangle list of the same shape holds.
        const uint32_t n = shape ? 3640 : 10922, step = shape ? 8 : 4;
        EXPECT_EQ(pl->mByteSize, n * 2);
        const auto* x = static_cast<const uint16_t*>(pl->lock(0));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x[n - 1], (n - 1) * step);
        pl->unlock();
    }
}

TEST_F(GrassMarks, WithoutTheGrassSystemAMarkStaysUnlisted) {
    // Static, so that the hook's lambda can reach it without a capture. It outlives the test body,
    // hence the clear before use.
    static std::vector<std::string> lines;
    lines.clear();
    grassSetLogHook([](const char* l) { lines.emplace_back(l); });
    grass.reset();
    {
        // The inner scope makes this mark end while there is still no grass system, so its
        // destructor must cope with that too.
        uGrassMarkPoint p(0, 0, 0, 1.0f);
        EXPECT_FALSE(p.isListed());
        EXPECT_EQ(lines.size(), 1u);
    }
    grass = std::make_unique<sGrass>();
    uGrassMarkLine l(0, 0, 0, 1, 1, 1, 1.0f);
    EXPECT_TRUE(l.isListed());
    EXPECT_EQ(grass->getMarkNum(), 1u);
    EXPECT_EQ(lines.size(), 1u);
    // The hook is shared state and would go on collecting lines from later tests.
    grassSetLogHook(nullptr);
}

} // namespace
