// The expanding polytope: its starting polytopes from two-, three- and
// four-point simplices, the step limit and the stopping test, the block of
// the GLOBAL allocator, and a fuzz run of hostile clouds with shrunk
// capacities.
#include "engine/collision/KxEpa.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxMinkowski.h"
#include "engine/core/KxAllocator.h"
#include "tests/engine/collision/ConvexCloud.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

float dot3(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float len3(const vector3& a) { return std::sqrt(dot3(a, a)); }

// A ball of radius r about the origin against a point at the origin, no
// margins: support(d) = r d, so every vertex tells its direction.
struct Ball {
    KxGeomSphere a, b;
    KxGeomMinkowskiDiffBase m;
    explicit Ball(float r) : m(&a, &b) {
        a.mSphere = {{0, 0, 0}, r};
        b.mSphere = {{0, 0, 0}, 0.0f};
        a.setMargin(0.0f);
        b.setMargin(0.0f);
    }
};

std::vector<vector3> vertices(const KxCollisionEpa& e) {
    std::vector<vector3> out;
    for (EpaNode* n = e.vertexList.head; n; n = n->next) out.push_back(static_cast<EpaVertex*>(n->item)->w);
    return out;
}

// Every live face's neighbours link back across the same edge.
void expectLinked(const KxCollisionEpa& e) {
    for (EpaNode* n = e.faceList.head; n; n = n->next) {
        const EpaFace* f = static_cast<EpaFace*>(n->item);
        if (f->removed) continue;
        for (int k = 0; k < 3; ++k) {
            const EpaFace* g = f->neighbour[k];
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->neighbour[f->neighbourEdge[k]], f);
        }
    }
}

TEST(Epa, SegmentSimplexBuildsAnOctahedron) {
    Ball ball(2.0f);
    KxCollisionEpa epa;
    // Along x: the smallest components tie, so the axis is z; e = unit(d x z).
    ASSERT_TRUE(epa.build(&ball.m, simplexOf({v3(-2, 0, 0), v3(2, 0, 0)})));
    EXPECT_EQ(epa.getFaceCount(), 8u);
    const std::vector<vector3> v = vertices(epa);
    ASSERT_EQ(v.size(), 6u);
    // L0 is the last simplex point.
    expectVec(v[0], 2, 0, 0);
    expectVec(v[1], -2, 0, 0);
    const vector3 d = v3(-1, 0, 0);   // L1 - L0, unit
    expectVec(v[2], 0, 2, 0);         // e = (-1,0,0) x (0,0,1) = (0, 1, 0)
    expectVec(v[3], 0, -2, 0);
    // f is d turned 30 degrees about e.
    EXPECT_NEAR(dot3(v[4], d) / 2, std::cos(M_PI / 6), 1e-5);
    EXPECT_NEAR(dot3(v[4], v[2]), 0.0f, 1e-5);
    expectVec(v[5], -v[4].x, -v[4].y, -v[4].z);
    expectLinked(epa);
    // The faces come nearest first.
    float last = -1.0f;
    for (EpaNode* n = epa.faceList.head; n; n = n->next) {
        const float s = static_cast<EpaFace*>(n->item)->record.mSeparation;
        EXPECT_GE(s, last);
        last = s;
    }
}

TEST(Epa, TriangleSimplexBuildsABipyramid) {
    Ball ball(3.0f);
    KxCollisionEpa epa;
    ASSERT_TRUE(epa.build(&ball.m, simplexOf({v3(2, 0, 0.5f), v3(-1, 1.7f, 0.5f), v3(-1, -1.7f, 0.5f)})));
    EXPECT_EQ(epa.getFaceCount(), 6u);
    const std::vector<vector3> v = vertices(epa);
    ASSERT_EQ(v.size(), 5u);
    // n = (L1 - L0) x (L2 - L0) with L0 the last point: -z here.
    expectVec(v[3], 0, 0, -3, 1e-5f);
    expectVec(v[4], 0, 0, 3, 1e-5f);
    expectLinked(epa);
}

TEST(Epa, TetrahedronSimplices) {
    Ball ball(3.0f);
    // Holding the origin: the tetrahedron itself, flagged inside.
    KxCollisionEpa in;
    EXPECT_TRUE(in.build(&ball.m, simplexOf({v3(1, 0, -1), v3(-1, 1, -1), v3(-1, -1, -1), v3(0, 0, 2)})));
    EXPECT_EQ(in.getFaceCount(), 4u);
    expectLinked(in);
    // Not holding it: the flag is false.
    KxCollisionEpa out;
    EXPECT_FALSE(out.build(&ball.m, simplexOf({v3(1, 0, 1), v3(-1, 1, 1), v3(-1, -1, 1), v3(0, 0, 3)})));
    // A face through the origin: rebuilt with two more support points along
    // d turned 30 degrees about y, flagged a hit. The six corners make no
    // convex octahedron here (the apex (0, 0, 2) stands beside the others'
    // faces), so the largest tetrahedron of them round the origin starts,
    // and every face's plane bounds the others' corners.
    KxCollisionEpa face;
    EXPECT_TRUE(face.build(&ball.m, simplexOf({v3(0, 2, 0), v3(-2, -1, 0), v3(2, -1, 0), v3(0, 0, 2)})));
    EXPECT_EQ(face.getFaceCount(), 4u);
    const std::vector<vector3> v = vertices(face);
    for (EpaNode* n = face.faceList.head; n; n = n->next) {
        const EpaFace* f = static_cast<EpaFace*>(n->item);
        EXPECT_GE(f->record.mSeparation, 0.0f);   // the origin inside or on it
        for (EpaNode* o = face.faceList.head; o; o = o->next)
            for (const EpaVertex* c : static_cast<EpaFace*>(o->item)->c)
                EXPECT_LE(dot3(f->record.mNormal, c->w) - dot3(f->record.mNormal, f->c[0]->w), 1e-4f);
    }
    ASSERT_EQ(v.size(), 6u);
    // L0 = (0, 0, 2), L1 = (2, -1, 0): d = (2, -1, -2)/3 turned about y.
    const float c = std::cos(float(M_PI) / 6), s = std::sin(float(M_PI) / 6);
    const vector3 d = v3(2.0f / 3, -1.0f / 3, -2.0f / 3);
    const vector3 g = v3(d.x * c + d.z * s, d.y, -d.x * s + d.z * c);
    expectVec(v[4], 3 * g.x, 3 * g.y, 3 * g.z, 1e-4f);
    expectVec(v[5], -3 * g.x, -3 * g.y, -3 * g.z, 1e-4f);
    expectLinked(face);
    // Other counts: no faces, nothing to expand.
    KxCollisionEpa one;
    EXPECT_TRUE(one.build(&ball.m, simplexOf({v3(1, 0, 0)})));
    vector3 nf, ta[3], tb[3];
    EXPECT_FALSE(one.expand(&nf, ta, tb));
    expectVec(nf, 0, 0, 0);
}

TEST(Epa, StopsWithinARelativeBoundOfTheDepth) {
    // A box about the origin against a point: the difference is the box,
    // whose depth is its least half extent, at every scale and however
    // shallow. The first face is far from it; the stop waits for the plane.
    for (const float s : {0.01f, 0.9f, 1.0f, 1.04f, 100.0f, 10000.0f}) {
        for (const float h : {0.01f, 0.3f, 1.0f}) {
            KxGeomAABB box(v3(-2 * s, -1.5f * s, -h * s), v3(2 * s, 1.5f * s, h * s));
            KxGeomSphere point;
            point.mSphere = {{0, 0, 0}, 0.0f};
            box.setMargin(0.0f);
            point.setMargin(0.0f);
            const KxGeomMinkowskiDiffBase m(&box, &point);
            KxCollisionEpa epa;
            ASSERT_TRUE(epa.build(&m, simplexOf({v3(-2 * s, -1.5f * s, -h * s), v3(2 * s, 1.5f * s, h * s)})));
            vector3 nf, ta[3], tb[3];
            ASSERT_TRUE(epa.expand(&nf, ta, tb));
            EXPECT_NEAR(epa.getDepth(), h * s, 1e-4f * h * s) << s << " " << h;
            EXPECT_NEAR(std::fabs(nf.z), 1.0f, 1e-4f) << s << " " << h;
        }
    }
    // On a ball no face is ever final: the run ends at the 32-step limit
    // whatever the radius (the bound of 1.05 ended radii below it at once).
    for (const float r : {0.01f, 0.9f, 1.0f, 1.04f, 10.0f, 10000.0f}) {
        Ball ball(r);
        KxCollisionEpa epa;
        ASSERT_TRUE(epa.build(&ball.m, simplexOf({v3(-r, 0, 0), v3(r, 0, 0)})));
        vector3 nf, ta[3], tb[3];
        ASSERT_TRUE(epa.expand(&nf, ta, tb));
        EXPECT_EQ(epa.getIterationCount(), 32u) << r;
        EXPECT_NEAR(len3(nf), 1.0f, 1e-5);
        EXPECT_LE(epa.getDepth(), r) << r;
        EXPECT_GT(epa.getDepth(), 0.85f * r) << r;
    }
}

// ---------------------------------------------------------------------------
// The block of the GLOBAL allocator

class CountingHeap final : public KxAllocator {
    KX_DECLARE_CLASS(CountingHeap, KxAllocator)
public:
    int allocs = 0, frees = 0, live = 0;
    bool fail = false;
    void* alloc(size_t size, uint32_t align, uint32_t, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align) override {
        ++allocs;
        if (fail) return nullptr;
        ++live;
        return kxGetDefaultAllocator()->alloc(size, align);
    }
    void free(void* block) override {
        ++frees;
        --live;
        kxGetDefaultAllocator()->free(block);
    }
    uint32_t getSize(void* block) override { return kxGetDefaultAllocator()->getSize(block); }
};

} // namespace

KX_IMPLEMENT_CLASS_FLAGS(CountingHeap, KxAllocator, "EpaCountingHeap", KxDTI::FLAG_ABSTRACT)

namespace {

struct GlobalSlot {
    KxAllocator* saved = kxGetAllocator(1);
    CountingHeap heap;
    GlobalSlot() { kxSetAllocator(1, &heap); }
    ~GlobalSlot() { kxSetAllocator(1, saved); }
};

TEST(Epa, OneBlockPerOverlappingQuery) {
    KxGeomOBB a(obb{}), b(obb{});
    oracle::Gen g(162);
    KxGeomSphere s1, s2;
    s1.mSphere = {{0, 0, 0}, 3.0f};
    s2.mSphere = {{2, 1, 0}, 2.0f};
    GlobalSlot slot;
    KxCollisionGjk gjk;
    KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
    EXPECT_TRUE(gjk.isHitInfo(&s1, &s2, &ra, &rb));
    EXPECT_EQ(slot.heap.allocs, 1);
    EXPECT_EQ(slot.heap.live, 0);
    // No records: no EPA.
    EXPECT_TRUE(gjk.isHitInfo(&s1, &s2, nullptr, nullptr));
    EXPECT_EQ(slot.heap.allocs, 1);
    // Apart: no EPA either.
    KxGeomSphere far;
    far.mSphere = {{20, 0, 0}, 1.0f};
    EXPECT_FALSE(gjk.isHitInfo(&s1, &far, &ra, &rb));
    EXPECT_EQ(slot.heap.allocs, 1);
    // Without the block there is no face: the closest-points fallback
    // still fills both records.
    slot.heap.fail = true;
    ra = freshHitInfo(), rb = freshHitInfo();
    EXPECT_TRUE(gjk.isHitInfo(&s1, &s2, &ra, &rb));
    EXPECT_EQ(slot.heap.allocs, 2);
    EXPECT_TRUE(std::isfinite(ra.mSeparation));
    EXPECT_LE(ra.mSeparation, 0.0f);
    EXPECT_TRUE(std::isfinite(ra.mPos.x) && std::isfinite(rb.mPos.y));
    EXPECT_EQ(slot.heap.live, 0);
}

// ---------------------------------------------------------------------------
// Fuzz

std::vector<vector3> hostileCloud(oracle::Gen& g, int kind) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<vector3> pts;
    const int n = 4 + int(g.uni(0, 40));
    const vector3 c = g.point(2.0f);
    for (int i = 0; i < n; ++i) {
        vector3 p = g.point(2.0f);
        p = v3(p.x + c.x, p.y + c.y, p.z + c.z);
        switch (kind) {
        case 0: p.z = c.z; break;                                        // coplanar
        case 1: if (i > 0 && i % 2) p = pts[size_t(i - 1)]; break;      // duplicated
        case 2: p = v3(p.x * 1e6f, p.y * 1e-6f, p.z * 1e3f); break;      // huge ranges
        case 3: if (i == n / 2) p.y = nan; break;
        case 4: if (i == n / 3) p.x = inf; break;
        case 5: p = v3(c.x, c.y + 1e-7f * float(i), c.z); break;          // a needle
        default: break;
        }
        pts.push_back(p);
    }
    return pts;
}

TEST(Epa, HostileCloudsWithShrunkCapacitiesEndCleanly) {
    oracle::Gen g(1620);
    int expanded = 0;
    for (int n = 0; n < 1500; ++n) {
        TestConvexCloud a(hostileCloud(g, n % 7)), b(hostileCloud(g, (n / 7) % 7));
        if (n % 3 == 0) a.setMargin(0.0f), b.setMargin(0.0f);
        KxCollisionGjk gjk;
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        gjk.isHitInfo(&a, &b, &ra, &rb);
        if (!gjk.isHitInfo(&a, &b, nullptr, nullptr)) continue;
        // The final simplex through shrunk blocks and stacks: every cut and
        // push is checked, so the sanitizers see nothing outside.
        const KxGeomMinkowskiDiffBase m(&a, &b);
        const uint32_t blocks[] = {0, 64, 400, 1200, 4000};
        const uint32_t stacks[] = {0, 1, 2, 5, 33};
        KxCollisionEpa epa(blocks[n % 5], stacks[(n / 5) % 5]);
        epa.build(&m, gjk.mSimplex);
        vector3 nf, ta[3], tb[3];
        epa.expand(&nf, ta, tb);
        EXPECT_LE(epa.getIterationCount(), 32u);
        ++expanded;
    }
    EXPECT_GT(expanded, 200);
}

} // namespace
