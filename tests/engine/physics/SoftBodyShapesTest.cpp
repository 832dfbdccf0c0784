// The soft body's processor side against softbody_golden.py: packed
// normals, the approximate plane map over probed grounds, the wind sums, and
// the texels of the collider's shape lists; the limits of the contact and
// shape lists and the facing test of static-world triangles.
#include "SoftBodyTestSupport.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/environment/uGrassWind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

#include "softbody_golden.inc"

using softtest::ProbedSim;

// The tolerance is relative for expected values above 1 in size and absolute below that: 40 allows
// 8e-4, while 0.5 and 0 both allow 2e-5, so a golden value near zero does not demand an exact
// match. The row is printed on failure because the golden loops call this with no other trace of
// their position.
void expectNear(float got, float want, const char* what, int row) {
    const float tol = 2e-5f * std::fmax(1.0f, std::fabs(want));
    EXPECT_NEAR(got, want, tol) << what << " row " << row;
}

// The fourth component is checked as strictly as the first three, since the lists carry data
// there, such as a sphere's radius or a wind point's reach.
void expectTexel(const vector4& got, const float* want, const char* what, int row) {
    expectNear(got.x, want[0], what, row);
    expectNear(got.y, want[1], what, row);
    expectNear(got.z, want[2], what, row);
    expectNear(got.w, want[3], what, row);
}

// The packed value is compared exactly, with no tolerance: a change in rounding inside packNormal
// fails here even if the unpacked direction would look the same.
TEST(SoftBodyShapes, PackedNormalsMatchTheScript) {
    int row = 0;
    for (const auto& g : kGoldenPack) {
        EXPECT_EQ(uSimSoftBody::packNormal({g[0], g[1], g[2], 0.0f}), g[3]) << row;
        ++row;
    }
}

// The grounds a golden row selects by number: level, a slope, a step at x = 12 from -8 up to 40,
// and a plain at 2 with a round hole of radius 150 about the origin. An empty result means the
// probe found no ground there, so the last one covers the map builder's path for misses. The
// formulas must stay equal to those behind the golden rows.
std::optional<float> groundOf(int probe, float x, float z) {
    switch (probe) {
    case 0: return 5.0f;
    case 1: return 0.25f * x - 0.5f * z + 3.0f;
    case 2: return x > 12.0f ? 40.0f : -8.0f;
    default: return x * x + z * z < 150.0f * 150.0f ? std::nullopt : std::optional<float>(2.0f);
    }
}

// Each row places the target's sphere, picks a ground and lets the real map builder run over it;
// ProbedSim answers the height probes from mGround and counts them. The grid origin and spacing
// are checked before the cells, because a wrong grid would make each cell differ for the same
// reason.
TEST(SoftBodyShapes, ApproximateMapMatchesTheScript) {
    int row = 0;
    for (const auto& g : kGoldenMaps) {
        uModel target;
        softtest::giveModel(target, {g.sphere[0], g.sphere[1], g.sphere[2], g.sphere[3]});
        auto sim = std::make_unique<ProbedSim>();
        sim->mpTargetUnit = &target;
        const int probe = g.probe;
        sim->mGround = [probe](float x, float z) { return groundOf(probe, x, z); };
        sim->buildApproxCollisionMap();
        const uSimSoftBody::MapInfo& m = sim->getMapInfo();
        ASSERT_TRUE(m.mBuilt);
        EXPECT_TRUE(sim->mApproxScrCollision);
        // The last index of a side, not the count: the map is 32 by 32 cells.
        EXPECT_EQ(m.mLast, 31u);
        expectNear(m.mX0, g.grid[0], "x0", row);
        expectNear(m.mZ0, g.grid[1], "z0", row);
        expectNear(m.mDX, g.grid[2], "dx", row);
        expectNear(m.mDZ, g.grid[3], "dz", row);
        // Every cell probes five points but the first row and column, which reuse the centre.
        EXPECT_EQ(sim->mProbes, 1024u * 5 - 64);
        // The entries are stored row by row: i steps along z and j along x, so cell (2, 5) is
        // entry 69.
        for (const auto& c : g.cells) {
            const vector4& e = sim->getMapEntries()[c.i * 32 + c.j];
            expectNear(e.x, c.e[0], "map normal x", row);
            expectNear(e.y, c.e[1], "map normal y", row);
            expectNear(e.z, c.e[2], "map normal z", row);
            // The plane offset sums terms as large as the cell's coordinates.
            const float x = g.grid[0] + float(c.j) * g.grid[2], z = g.grid[1] + float(c.i) * g.grid[3];
            // The offset is minus the dot product of the normal and a point on the plane, so its
            // rounding error grows with the distance from the origin even when the offset itself
            // is small. At x = 300, z = 200 and offset 0 the allowance is about 0.01.
            EXPECT_NEAR(e.w, c.e[3], 2e-5f * (1.0f + std::fabs(x) + std::fabs(z) + std::fabs(c.e[3])))
                << "map offset row " << row << " cell " << c.i << ", " << c.j;
        }
        target.setModel(nullptr);
        ++row;
    }
}

// The indices cover the first corner, the first row's second and last cells, the second row's
// first cell, an inner cell and the last cell. With normal (0, 1, 0) the offset is -17, as y + w
// must be 0 on the plane.
TEST(SoftBodyShapes, FlatGroundGivesLevelCellsOnTheFirstRowAndColumn) {
    uModel target;
    softtest::giveModel(target, {0, 0, 0, 10});
    ProbedSim sim;
    sim.mpTargetUnit = &target;
    sim.mGround = [](float, float) { return 7.0f; };
    sim.buildApproxCollisionMap();
    // Plane y = 17 (the probe plus 10) everywhere, corners included.
    for (uint32_t k : {0u, 1u, 31u, 32u, 33u, 1023u}) {
        const vector4& e = sim.getMapEntries()[k];
        EXPECT_FLOAT_EQ(e.y, 1.0f) << k;
        EXPECT_FLOAT_EQ(e.x, 0.0f) << k;
        EXPECT_FLOAT_EQ(e.z, 0.0f) << k;
        EXPECT_FLOAT_EQ(e.w, -17.0f) << k;
    }
    target.setModel(nullptr);
}

// Direction winds are summed into one vector and strength, while point winds stay separate
// entries, of which fewer may be kept than were passed in. The units go in as one mixed array,
// directions first, so sumWinds has to tell the kinds apart itself.
TEST(SoftBodyShapes, WindSumsMatchTheScript) {
    int row = 0;
    for (const auto& g : kGoldenWinds) {
        std::vector<std::unique_ptr<uGrassWind>> owned;
        std::vector<cUnit*> units;
        for (int i = 0; i < g.dirNum; ++i) {
            auto* d = new uGrassWindDirection;
            d->mDirection = {g.dirs[i].d[0], g.dirs[i].d[1], g.dirs[i].d[2], 0.0f};
            d->mAmplification = g.dirs[i].s;
            // The sum gets bare pointers, so this vector keeps the wind units alive until the row
            // has been checked.
            owned.emplace_back(d);
            units.push_back(d);
        }
        for (int i = 0; i < g.pointNum; ++i) {
            auto* p = new uGrassWindPoint;
            p->mPoint = {g.points[i].p[0], g.points[i].p[1], g.points[i].p[2], 0.0f};
            p->mAttenuation = g.points[i].r;
            p->place();
            p->mAmplification = g.points[i].s;
            owned.emplace_back(p);
            units.push_back(p);
        }
        uSimSoftBody sim;
        sim.mWindScaleDirection = g.scaleDir;
        sim.mWindScalePoint = g.scalePoint;
        const aabb box = {{g.box[0], g.box[1], g.box[2], 0}, {g.box[3], g.box[4], g.box[5], 0}};
        sim.sumWinds(units.data(), uint32_t(units.size()), box);
        const uSimSoftBody::WindSums& w = sim.getWind();
        expectNear(w.mDirection.x, g.dir[0], "dir x", row);
        expectNear(w.mDirection.y, g.dir[1], "dir y", row);
        expectNear(w.mDirection.z, g.dir[2], "dir z", row);
        expectNear(w.mStrength, g.strength, "strength", row);
        // Stops the test on a wrong count, so the loop below doesn't compare entries that were
        // never filled.
        ASSERT_EQ(w.mPointNum, uint32_t(g.keptNum)) << row;
        for (int i = 0; i < g.keptNum; ++i) {
            const float want[4] = {g.kept[i].p[0], g.kept[i].p[1], g.kept[i].p[2], g.kept[i].r};
            expectTexel(w.mPoint[i], want, "point", row);
            expectNear(w.mPointStrength[i], g.kept[i].s, "point strength", row);
        }
        ++row;
    }
}

// A partner node holding the geometries, delivered to the unit as the contact pass does.
struct Contacts {
    // Owns the shapes added to it. The tests declare it before the unit that receives the
    // contacts, so the shapes outlive that unit.
    sCollision::Node node;
    std::vector<std::unique_ptr<KxGeometry>> shapes;
    void add(KxGeometry* g) {
        shapes.emplace_back(g);
        node.addGeometryWithParam(g, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    }
    // Sends one contact per shape, telling them apart by the index argument. This only records
    // contacts; the shape lists stay as they were until buildColliderLists runs.
    void deliver(uSimSoftBody& sim, uint32_t kind = sCollision::CONTACT_PAIR) {
        for (uint32_t i = 0; i < shapes.size(); ++i)
            sim.onContact(kind, nullptr, &node, nullptr, 0, 0, 0, int32_t(i), 0);
    }
};

vector3 v3(const float* p) { return {p[0], p[1], p[2], 0.0f}; }

TEST(SoftBodyShapes, CapsuleAndBoxTexelsMatchTheScript) {
    int row = 0;
    for (const auto& g : kGoldenCapsules) {
        Contacts c;
        // Odd rows use the line swept sphere and even rows the plain capsule. Both are filled
        // through mCapsule and must give the same two texels. A golden row holds the two ends, the
        // radius at 6, then the texels at 7 and 11.
        c.add(row & 1 ? static_cast<KxGeomCapsule*>(new KxGeomLineSweptSphere) : new KxGeomCapsule);
        static_cast<KxGeomCapsule*>(c.shapes[0].get())->mCapsule = {v3(g), v3(g + 3), g[6]};
        uSimSoftBody sim;
        c.deliver(sim);
        sim.buildColliderLists();
        const uSimSoftBody::ShapeList& l = sim.getList(uSimSoftBody::LIST_CAPSULE);
        ASSERT_EQ(l.mCount, 1u) << row;
        expectTexel(l.mTexel[0], g + 7, "capsule start", row);
        expectTexel(l.mTexel[1], g + 11, "capsule axis", row);
        ++row;
    }
    // One box contact: its three axis texels against the script's.
    auto box = [](KxGeometry* g, const float* want, const char* what, int at) {
        Contacts c;
        c.add(g);
        uSimSoftBody sim;
        c.deliver(sim);
        sim.buildColliderLists();
        const uSimSoftBody::ShapeList& l = sim.getList(uSimSoftBody::LIST_BOX);
        ASSERT_EQ(l.mCount, 1u) << what << " row " << at;
        // The expected texels lie one after another, four floats each, so axis 2 starts at
        // want[8].
        for (int k = 0; k < 3; ++k) expectTexel(l.mTexel[k], want + 4 * k, what, at);
    };
    row = 0;
    for (const auto& g : kGoldenAABBs) box(new KxGeomAABB(v3(g), v3(g + 3)), g + 6, "box axis", row++);
    row = 0;
    for (const auto& g : kGoldenOBBs) {
        obb b{};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) b.coord.m[r][k] = g[3 * r + k];
        // The fourth row of the matrix holds the box's position; the fourth column of the rotation
        // rows stays zero from the initialiser.
        for (int k = 0; k < 3; ++k) b.coord.m[3][k] = g[9 + k];
        b.coord.m[3][3] = 1.0f;
        b.extent = {g[12], g[13], g[14], 0.0f};
        box(new KxGeomOBB(b), g + 15, "oriented box axis", row++);
    }
}

// The caller takes ownership; here that is Contacts::add.
KxGeomSphere* sphereAt(float x, float r) {
    auto* s = new KxGeomSphere;
    s->mSphere = {{x, 0.0f, 0.0f}, r};
    return s;
}

TEST(SoftBodyShapes, ContactAndShapeListsKeepTheirLimits) {
    // Nine spheres: the first eight enter the list.
    {
        Contacts c;
        for (int i = 0; i < 9; ++i) c.add(sphereAt(float(i), 1.0f + float(i)));
        uSimSoftBody sim;
        c.deliver(sim);
        // All nine contacts are held, so the ninth sphere is dropped by the list's own limit of
        // eight and not by the contact limit.
        EXPECT_EQ(sim.getContactNum(), 9u);
        sim.buildColliderLists();
        const uSimSoftBody::ShapeList& l = sim.getList(uSimSoftBody::LIST_SPHERE);
        ASSERT_EQ(l.mCount, 8u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(l.mTexel[i].x, float(i)) << i;
        // The radius is in w: sphere 7 was made with radius 1 + 7.
        EXPECT_EQ(l.mTexel[7].w, 8.0f);
    }
    // Thirty contacts: 24 held, each one past the limit replacing the last.
    {
        Contacts c;
        for (int i = 0; i < 30; ++i) c.add(sphereAt(float(i), 1.0f));
        uSimSoftBody sim;
        c.deliver(sim);
        ASSERT_EQ(sim.getContactNum(), 24u);
        // Slot 22 is untouched, while contacts 24 to 29 each overwrote slot 23, leaving the sphere
        // at x = 29 there.
        EXPECT_EQ(static_cast<KxGeomSphere*>(sim.getContact(22))->mSphere.pos.x, 22.0f);
        EXPECT_EQ(static_cast<KxGeomSphere*>(sim.getContact(23))->mSphere.pos.x, 29.0f);
        EXPECT_EQ(sim.getContact(24), nullptr);
        // Contacts that are not pairs are ignored.
        uSimSoftBody other;
        c.deliver(other, 1);
        EXPECT_EQ(other.getContactNum(), 0u);
    }
    // Kinds the passes do not collide are skipped; every list restarts each frame.
    {
        Contacts c;
        c.add(new KxGeomCylinder);
        c.add(new KxGeomTriangle);
        c.add(sphereAt(3.0f, 2.0f));
        uSimSoftBody sim;
        c.deliver(sim);
        sim.buildColliderLists();
        // Built twice from the same contacts on purpose: a list that was not emptied first would
        // hold two spheres below. It also shows that building does not use up the contacts.
        sim.buildColliderLists();
        EXPECT_EQ(sim.getList(uSimSoftBody::LIST_SPHERE).mCount, 1u);
        EXPECT_EQ(sim.getList(uSimSoftBody::LIST_BOX).mCount, 0u);
        EXPECT_EQ(sim.getList(uSimSoftBody::LIST_CAPSULE).mCount, 0u);
        EXPECT_EQ(sim.getList(uSimSoftBody::LIST_SPARE).mCount, 0u);
    }
}

// A triangle is kept when the centre lies strictly on the side its normal points to. With the
// centre at y = 10, floorUp gives +10 and is kept, floorDown gives -10 and is dropped, and
// ceilingDown gives (10 - 20) * -1 = +10 and is kept.
TEST(SoftBodyShapes, StaticTrianglesAreKeptFromTheirFrontOnly) {
    using Tri = uSimSoftBody::HitTriangle;
    const vector3 centre = {0.0f, 10.0f, 0.0f, 0.0f};
    const Tri floorUp = {{{-5, 0, -5, 0}, {5, 0, -5, 0}, {0, 0, 5, 0}}, {0, 1, 0, 0}};
    // The same corners in the same order as floorUp, so only the stored normal can decide the
    // different result.
    const Tri floorDown = {{{-5, 0, -5, 0}, {5, 0, -5, 0}, {0, 0, 5, 0}}, {0, -1, 0, 0}};
    const Tri ceilingDown = {{{-5, 20, -5, 0}, {5, 20, -5, 0}, {0, 20, 5, 0}}, {0, -1, 0, 0}};
    const Tri edgeOn = {{{-5, 10, -5, 0}, {5, 10, -5, 0}, {0, 10, 5, 0}}, {0, 1, 0, 0}};
    const struct {
        std::vector<Tri> hits;
        uint32_t kept;
    } cases[] = {
        {{}, 0},
        {{floorUp}, 1},
        {{floorDown}, 0},
        {{ceilingDown, floorDown, floorUp}, 2},
        {{edgeOn}, 0},   // the centre on the plane is not in front
        {std::vector<Tri>(20, floorUp), 16},
    };
    for (const auto& c : cases) {
        uSimSoftBody::ShapeList list{};
        EXPECT_EQ(uSimSoftBody::retainFacing(centre, c.hits.data(), uint32_t(c.hits.size()), list), c.kept);
        // The returned count and the list's own count must agree, also when the list stops at 16
        // triangles.
        EXPECT_EQ(list.mCount, c.kept);
    }
    // The dropped triangle comes first, so the kept one must move up to slot 0 without leaving a
    // gap. A triangle takes three texels, one per corner: y = 20 can only come from the ceiling,
    // and texel 2 is its third corner.
    uSimSoftBody::ShapeList list{};
    const Tri pair[2] = {floorDown, ceilingDown};
    ASSERT_EQ(uSimSoftBody::retainFacing(centre, pair, 2, list), 1u);
    EXPECT_EQ(list.mTexel[0].y, 20.0f);
    EXPECT_EQ(list.mTexel[2].z, 5.0f);
    EXPECT_EQ(list.mTexel[2].w, 0.0f);
}

} // namespace
