// The other collision files from their writers: convex hulls (support
// points against a loop over the vertices under any scale, overlap with
// spheres and boxes), skinned meshes, object sets and height fields. Each
// loads, saves the same bytes, loads again the same, refuses references
// outside its tables, and takes a few thousand mutations cleanly.
#include "CollisionWalkSupport.h"
#include "content/DscWriter.h"
#include "content/GrcoWriter.h"
#include "content/HulWriter.h"
#include "content/ObcWriter.h"
#include "content/SbchWriter.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/cGeomConvexHull.h"
#include "engine/collision/cGridCollision.h"
#include "engine/collision/rCollisionHeightField.h"
#include "engine/collision/rCollisionObj.h"
#include "engine/collision/rConvexHull.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/collision/sCollision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace formatstest {

using namespace walktest;
using Bytes = std::vector<uint8_t>;

// The bytes are copied because the stream wants a mutable pointer. The copy dies on return, so
// whatever a resource needs after load has to be in memory of its own.
template <class R>
bool loadInto(R& r, const Bytes& b) {
    Bytes copy = b;
    // Reserving one byte more gives an empty input real storage, so data() is not null. This must
    // come before data() is taken, since reserve can move the buffer.
    copy.reserve(copy.size() + 1);
    KxMemoryStream s(copy.data(), uint32_t(copy.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

// Returns what reached the stream even when save fails. Pass ok where a failed save must be told
// apart from a short one.
template <class R>
Bytes saved(R& r, bool* ok = nullptr) {
    KxMemoryStream s;
    const bool done = r.save(&s);
    if (ok) *ok = done;
    return writtenBytes(s);
}

// A save into a stream that takes fewer bytes than it is given fails.
template <class R>
bool savesIntoTooSmall(R& r, uint32_t room) {
    // The spare byte keeps data() non-null when room is 0. The stream is told only of room, so the
    // spare is not part of its space.
    std::vector<uint8_t> buffer(room + 1);
    KxMemoryStream s(buffer.data(), room, KxMemoryStream::FLAG_WRITE);
    // This is save's own result, so callers expect false; true would mean a save claimed success
    // without the space for it.
    return r.save(&s);
}

// ---- convex hulls ----

std::vector<std::array<float, 3>> cubePoints(float h) {
    // The bits of k pick the signs of x, y and z: k = 5, binary 101, gives (h, -h, h). Nine points
    // go in and eight are corners.
    std::vector<std::array<float, 3>> p;
    for (int k = 0; k < 8; ++k) p.push_back({k & 1 ? h : -h, k & 2 ? h : -h, k & 4 ? h : -h});
    p.push_back({0.1f * h, 0.2f * h, -0.1f * h});   // inside: left out
    return p;
}

// The caller owns the one reference of a hull that loaded and must release it. A refused file
// gives nullptr, with the half-loaded object already released, so there is nothing left to free.
rConvexHull* newHull(const Bytes& file) {
    auto* r = new rConvexHull;
    if (!loadInto(*r, file)) {
        r->release();
        return nullptr;
    }
    return r;
}

matrix44 rotationScale(std::mt19937& rng, float lo, float hi, const vector3& at) {
    // e draws exponents, so scales spread evenly over the decades between lo and hi rather than
    // crowding near hi. For 0.001 to 1 it draws from -3 to 0.
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), e(std::log10(lo), std::log10(hi));
    // A rotation from a random unit quaternion, then a scale per axis.
    float q[4] = {u(rng), u(rng), u(rng), u(rng)};
    // Without unit length the matrix below would carry a scale of its own besides s.
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= n;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // Each row is the image of one local axis, which is the transpose of the column-vector form. A
    // quarter turn about z (z = w = 0.7071) makes row 0 (0, 1, 0): local x goes to world y.
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                           {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                           {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    const float s[3] = {std::pow(10.0f, e(rng)), std::pow(10.0f, e(rng)), std::pow(10.0f, e(rng))};
    matrix44 m;
    // Clearing everything first leaves the fourth column of the three axis rows at zero, as an
    // affine row-vector matrix needs.
    std::memset(&m, 0, sizeof m);
    // Row-vector points: local times scale, then the rotation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = s[i] * r[i][j];
    // The translation sits in row 3, so it is added after scale and rotation and is not scaled by
    // them.
    m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z, m.m[3][3] = 1.0f;
    return m;
}

TEST(CollisionFormats, HullsLoadSaveTheirBytesAndLoadAgain) {
    const Bytes file = content::writeHul(content::hullOf(cubePoints(2.0f)));
    rConvexHull* h = newHull(file);
    ASSERT_NE(h, nullptr);
    // Nine points went in; the one inside the cube must not become a vertex.
    EXPECT_EQ(h->mVertexNum, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        // Cube faces split in triangles: three edges and a diagonal per face.
        EXPECT_GE(h->mpNeighbourCounts[i], 3u);
        // The neighbour table has mRowWidth slots for each vertex, so a larger count would run
        // into the next vertex's row.
        EXPECT_LE(h->mpNeighbourCounts[i], h->mRowWidth);
    }
    EXPECT_EQ(saved(*h), file);
    // One byte less than the file needs is the tightest room that must still fail, so even the
    // last write has to be checked.
    EXPECT_FALSE(savesIntoTooSmall(*h, uint32_t(file.size() - 1)));
    rConvexHull* again = newHull(saved(*h));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(saved(*again), file);
    // The corners are exactly 2 and -2 in float, so the box can be compared without a tolerance.
    EXPECT_EQ(h->mBoxMax.x, 2.0f);
    EXPECT_EQ(h->mBoxMin.y, -2.0f);
    again->release();
    h->release();
    // A version word of 0x102 loads; 3 does not, nor a magic of 'HUM'.
    rConvexHull* v = newHull(content::writeHul(content::hullOf(cubePoints(1.0f)), 0x102));
    ASSERT_NE(v, nullptr);
    v->release();
    EXPECT_EQ(newHull(content::writeHul(content::hullOf(cubePoints(1.0f)), 3)), nullptr);
    Bytes bad = file;
    bad[2] = 'M';
    EXPECT_EQ(newHull(bad), nullptr);
}

TEST(CollisionFormats, HullSupportPointsAreTheFarthestVertexUnderAnyScale) {
    std::mt19937 rng(107);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int shape = 0; shape < 6; ++shape) {
        std::vector<std::array<float, 3>> pts;
        // The six shapes have 5 to 10 random points; hullOf may keep fewer as vertices, so the
        // loop below goes by mVertexNum.
        for (int k = 0; k < 5 + shape; ++k) pts.push_back({u(rng), u(rng), u(rng)});
        rConvexHull* r = newHull(content::writeHul(content::hullOf(pts)));
        ASSERT_NE(r, nullptr);
        cGeomConvexHull g;
        g.setResource(r);
        // Only the test's own reference goes here. r is still read below, which relies on the geom
        // holding a reference of its own while g lives.
        r->release();
        for (float hi : {1e-3f, 1.0f, 1e3f})
            for (int t = 0; t < 20; ++t) {
                // The low end is hi / 1000 but not under 0.001. So hi = 0.001 gives that one scale
                // on all axes, hi = 1 gives 0.001 to 1, and hi = 1000 gives 1 to 1000, with axes
                // up to a thousand times apart.
                g.setTransform(rotationScale(rng, hi * 1e-3f < 1e-3f ? 1e-3f : hi * 1e-3f, hi, {u(rng), u(rng), u(rng), 0}));
                const matrix44& m = g.getTransform();
                for (int k = 0; k < 10; ++k) {
                    // The direction is not normalized. Both sides of the comparison use the same
                    // d, so its length cancels out of the question of which vertex is farthest.
                    const vector3 d = {u(rng), u(rng), u(rng), 0.0f};
                    vector3 s;
                    g.getSupport(s, d);
                    // The reference answer is worked out in double, with best starting below any
                    // dot product that can occur, so the rounding measured is mostly that of
                    // getSupport.
                    double best = -1e300, scaleOf = 0;
                    for (uint32_t i = 0; i < r->mVertexNum; ++i) {
                        const vector3& v = r->mpVertices[i];
                        double w[3];
                        for (int a = 0; a < 3; ++a)
                            w[a] = double(v.x) * m.m[0][a] + double(v.y) * m.m[1][a] + double(v.z) * m.m[2][a] + m.m[3][a];
                        const double dot = w[0] * d.x + w[1] * d.y + w[2] * d.z;
                        best = std::max(best, dot);
                        // The largest coordinate sum of a transformed vertex sets the size of the
                        // float error to allow, because each component of d is at most 1 in size.
                        scaleOf = std::max(scaleOf, std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]));
                    }
                    const double got = double(s.x) * d.x + double(s.y) * d.y + double(s.z) * d.z;
                    // Dot products are compared, not vertices, so two nearly equal vertices may be
                    // swapped. The tolerance follows the size: coordinates summing to 1500 allow
                    // 0.015. The tiny constant keeps it above zero if every vertex lands on the
                    // origin.
                    EXPECT_NEAR(got, best, 1e-5 * scaleOf + 1e-30) << "scale " << hi << " t " << t;
                }
            }
    }
    // One vertex: every direction gives it, moved by the offset and transform.
    rConvexHull* one = newHull(content::writeHul(content::hullOf({{1.0f, 2.0f, 3.0f}})));
    ASSERT_NE(one, nullptr);
    cGeomConvexHull g;
    g.setResource(one);
    one->release();
    matrix44 m;
    std::memset(&m, 0, sizeof m);
    m.m[0][0] = 2, m.m[1][1] = 1, m.m[2][2] = 1, m.m[3][3] = 1, m.m[3][0] = 10;
    g.setTransform(m);
    g.mOffset = {1.0f, 0.0f, 0.0f, 0.0f};
    vector3 s;
    g.getSupport(s, {-1.0f, 0.3f, 0.0f, 0.0f});
    // The offset is added in local space, before the transform: (1 + 1) * 2 + 10 = 14. Added
    // afterwards it would give 1 * 2 + 10 + 1 = 13.
    EXPECT_EQ(s.x, 14.0f);
    EXPECT_EQ(s.y, 2.0f);
    // A singular transform is kept, with the identity as its inverse.
    m.m[1][1] = 0.0f;
    g.setTransform(m);
    EXPECT_EQ(g.getTransform().m[1][1], 0.0f);
    // A true inverse of the x axis would have 0.5 here and -5 in the translation, so 1 and 0 show
    // that no part of an inverse was kept.
    EXPECT_EQ(g.getInverse().m[0][0], 1.0f);
    EXPECT_EQ(g.getInverse().m[3][0], 0.0f);
    // A tie does not move the climb off vertex 0: the cube's bottom face.
    rConvexHull* cube = newHull(content::writeHul(content::hullOf(cubePoints(1.0f))));
    ASSERT_NE(cube, nullptr);
    cGeomConvexHull c;
    c.setResource(cube);
    cube->release();
    // Four corners share y = -1 and tie for this direction, so only x and z tell which one was
    // returned.
    c.getSupport(s, {0.0f, -1.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.x, cube->mpVertices[0].x);
    EXPECT_EQ(s.y, -1.0f);
    EXPECT_EQ(s.z, cube->mpVertices[0].z);
}

TEST(CollisionFormats, AHullTouchesSpheresAndBoxesAtTheirClosedFormDistances) {
    rConvexHull* r = newHull(content::writeHul(content::hullOf(cubePoints(1.0f))));
    ASSERT_NE(r, nullptr);
    cGeomConvexHull hull;
    hull.setResource(r);
    r->release();
    matrix44 m;
    std::memset(&m, 0, sizeof m);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    m.m[3][1] = 5.0f;   // the cube spans y 4 to 6
    hull.setTransform(m);
    // Without margins the shapes meet at their closed-form distances.
    hull.setMargin(0.0f);
    struct Case {
        // Negative values are the depth of overlap. Exact contact, a gap of 0, is left out because
        // rounding could decide it either way.
        float gap;
        bool hit;
    } cases[] = {{0.5f, false}, {0.05f, false}, {-0.05f, true}, {-0.5f, true}};
    for (const Case& c : cases) {
        // A sphere of radius 1 beside the face x = 1: centre distance 2 + gap.
        KxGeomSphere s;
        s.setMargin(0.0f);
        // The sphere's centre is level with the middle of the face, so the nearest hull point is
        // inside the face and only a face test is made.
        s.mSphere = {{2.0f + c.gap, 5.0f, 0.0f}, 1.0f};
        EXPECT_EQ(s.isHitGeom(hull), c.hit) << "sphere " << c.gap;
        // Past the corner (1, 6, 1): distance sqrt(3) * k from it.
        const float k = (1.0f + c.gap) / std::sqrt(3.0f);
        // Moving k along each axis puts the centre k * sqrt(3) = 1 + gap from the corner. With gap
        // = -0.5, k is about 0.289 and the distance 0.5, under the radius of 1. In this diagonal
        // direction the corner itself is the closest point.
        s.mSphere = {{1.0f + k, 6.0f + k, 1.0f + k}, 1.0f};
        EXPECT_EQ(s.isHitGeom(hull), c.hit) << "corner " << c.gap;
        // The box's y and z ranges lie within those of the cube, so x alone decides: it starts at
        // 1 + gap, against the cube's face at x = 1.
        KxGeomAABB b = boxQuery(1.0f + c.gap, 4.5f, -0.5f, 3.0f, 5.5f, 0.5f);
        b.setMargin(0.0f);
        EXPECT_EQ(b.isHitGeom(hull), c.hit) << "box " << c.gap;
    }
}

TEST(CollisionFormats, HullsRefuseRowsPastTheirWidthAndNeighboursPastTheVertices) {
    const content::HulShape shape = content::hullOf(cubePoints(1.0f));
    const Bytes good = content::writeHul(shape);
    // A 12-byte header, eight vertices of 12 bytes and eight 4-byte counts come first, which puts
    // the counts at 108, the row width at 140 and the neighbour table at 144. Words are
    // little-endian, so the byte at an offset is the lowest of its word.
    const size_t counts = 12 + 8 * 12, width = counts + 8 * 4, table = width + 4;
    Bytes wide = good;
    wide[width] = 1;   // row width 1 under counts of 3 and more
    EXPECT_EQ(newHull(wide), nullptr);
    Bytes far = good;
    // Vertices run from 0 to 7, so 8 is the first index that must be refused.
    far[table] = 8;   // vertex 0's first neighbour: no vertex
    EXPECT_EQ(newHull(far), nullptr);
    Bytes huge = good;
    // The width K becomes 0x40000000 + K. Times eight vertices that is 2^33 + 8K, which wraps to
    // 8K in 32 bits, the size of the good table. The size check therefore only refuses this if the
    // product is not cut to 32 bits.
    huge[width + 3] = 0x40;   // N x K beyond the bytes left
    EXPECT_EQ(newHull(huge), nullptr);
    std::mt19937 rng(1);
    int loaded = 0;
    for (int k = 0; k < 2000; ++k) {
        rConvexHull* h = newHull(mutated(good, rng, 16));
        // A refused mutation is a valid outcome. What must hold is that a hull that does load can
        // be queried without leaving its tables.
        if (!h) continue;
        ++loaded;
        cGeomConvexHull g;
        g.setResource(h);
        h->release();
        vector3 s;
        g.getSupport(s, {1.0f, 2.0f, 3.0f, 0.0f});
        aabb b;
        g.getAABB(b);
    }
    // Keeps the loop from passing merely because nearly every mutation was refused and the queries
    // hardly ran.
    EXPECT_GT(loaded, 50);
}

// ---- skinned meshes ----

TEST(CollisionFormats, SkinnedMeshesLoadSaveAndRefuseIndicesOutsideTheirTables) {
    const content::DscMesh mesh = content::sampleFigureCollision();
    const Bytes file = content::writeDsc(mesh);
    rDynamicSbc r;
    ASSERT_TRUE(loadInto(r, file));
    EXPECT_EQ(r.mVertexNum, mesh.vertices.size());
    EXPECT_EQ(r.mTriListNum, mesh.triangles.size());
    EXPECT_EQ(r.mPartNum, 4u);
    // The table goes from a joint number to the index of its bind matrix, with 0xFF for a joint
    // that has none. Joint 10 using matrix 2 shows that the two numberings differ.
    EXPECT_EQ(r.mJointTable[0], 0);     // hips
    EXPECT_EQ(r.mJointTable[1], 1);     // spine
    EXPECT_EQ(r.mJointTable[10], 2);    // left thigh
    EXPECT_EQ(r.mJointTable[3], 0xFF);  // the head has no matrix
    bool ok = false;
    EXPECT_EQ(saved(r, &ok), file);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(savesIntoTooSmall(r, uint32_t(file.size() - 1)));
    rDynamicSbc again;
    ASSERT_TRUE(loadInto(again, saved(r)));
    EXPECT_EQ(saved(again), file);

    // The offsets below are built from these counts, so they follow the sample mesh if it changes
    // size. J and T are also written as single bytes in the cases, so both must stay under 256.
    const size_t V = mesh.vertices.size(), T = mesh.triangles.size(), J = mesh.bindMatrices.size();
    // The tables follow a 28-byte header in this order: 8 bytes a vertex for skinning, 8 a
    // triangle, then 16 a vertex, 80 a matrix and 32 an attribute. After them come the 256-byte
    // joint table and the parts.
    const size_t skin = 28, tris = skin + 8 * V, joints = tris + 8 * T + 16 * V + 80 * J + 32 * mesh.attributes.size(),
                 parts = joints + 256;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"a skin matrix", skin + 4, uint8_t(J)},
        {"a triangle's vertex", tris + 1, 0x7F},
        {"a triangle's attribute", tris + 6, 1},
        {"a joint-table entry", joints + 5, uint8_t(J)},
        {"a part id", parts + 1, 1},
        {"a part's triangle", parts + 8, uint8_t(T)},
        {"a part count past the bytes", 24, 0x7F},
    };
    for (const Case& c : cases) {
        Bytes bad = file;
        bad[c.at] = c.value;
        EXPECT_FALSE(loadInto(r, bad)) << c.what;
        // r held a good mesh before the first case. A failed load must leave it empty, neither
        // keeping the old counts nor holding tables read before the error.
        EXPECT_EQ(r.mVertexNum, 0u) << c.what;
        EXPECT_EQ(r.mpParts, nullptr) << c.what;
    }
    EXPECT_FALSE(loadInto(r, Bytes(file.begin(), file.end() - 1)));
    std::mt19937 rng(110);
    int loaded = 0;
    // The same r takes every load, so each one also has to clear away what the previous mutation
    // left.
    for (int k = 0; k < 2000; ++k) loaded += loadInto(r, mutated(file, rng, 28));
    EXPECT_GT(loaded, 50);
}

// ---- object sets ----

content::ObcSet objectSet(uint32_t blockType) {
    content::ObcSet set;
    set.blockType = blockType;
    set.records.resize(2);
    // A byte that is not zero shows whether the record's content survives the round trip, which a
    // blank record could not.
    set.records[1][0] = 0x5A;
    content::ObcPart a;
    a.word = 7;
    a.shapes = {content::obcSphere(0, 1, 0, 0.5f), content::obcCapsule({2, 0, 0}, {2, 3, 0}, 0.25f),
                content::obcBox({-3, 0, -1}, {-2, 2, 1}),
                content::obcOrientedBox({0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1}, {1, 2, 0.5f}),
                content::obcTriangle({0, 0, 4}, {1, 0, 4}, {0, 1, 5})};
    // Each kind occurs once, so these words all differ and a swap of two shapes would show up.
    for (auto& s : a.shapes) s.word = 0x100 + s.type;
    content::ObcPart empty;
    set.parts = {a, empty};
    return set;
}

TEST(CollisionFormats, ObjectSetsLoadSaveAndWalkTheirShapes) {
    sCollision system;
    for (uint32_t type : {1u, 2u, 3u}) {
        const Bytes file = content::writeObc(objectSet(type));
        rCollisionObj r;
        ASSERT_TRUE(loadInto(r, file)) << type;
        ASSERT_EQ(r.getPartsNum(), 2u);
        const rCollisionObj::cPartsData* p = r.getPart(0);
        ASSERT_EQ(p->getShapeNum(), 5u);
        EXPECT_EQ(p->mPartWord, 7u);
        EXPECT_EQ(p->getShape(3)->mType, uint32_t(GEOM_OBB));
        EXPECT_EQ(p->mpShapeWords[4], 0x100u + 11);
        // With no shapes there is no tree, so code that walks parts must expect a null mpBVH.
        EXPECT_EQ(r.getPart(1)->mpBVH, nullptr);
        bool ok = false;
        EXPECT_EQ(saved(r, &ok), file) << type;
        EXPECT_TRUE(ok);
        EXPECT_FALSE(savesIntoTooSmall(r, uint32_t(file.size() - 1)));
        // The tree finds each shape whose own box a query touches.
        std::mt19937 rng(type);
        // The range takes in the space around all five shapes, so some queries hit and others find
        // nothing.
        std::uniform_real_distribution<float> u(-4.0f, 7.0f);
        for (int k = 0; k < 50; ++k) {
            const aabb q = box(u(rng), u(rng), u(rng), 0, 0, 0);
            aabb qb = q;
            // Only the minimum corner of q is used; the query is a cube of side 1.5 starting
            // there.
            qb.maxpos = {q.minpos.x + 1.5f, q.minpos.y + 1.5f, q.minpos.z + 1.5f, 0};
            std::set<uint32_t> want, got;
            for (uint32_t i = 0; i < 5; ++i) {
                aabb b;
                p->getShape(i)->getAABB(b);
                if (boxesTouch(qb, b)) want.insert(i);
            }
            LeafLog log;
            // The walk may report leaves whose shape the query misses, so items are filtered by
            // the shape's own box, the same test that fills want. got can then only fall short of
            // want, and a mismatch means the tree missed a shape.
            log.onLeaf = [&](uint32_t item, const nCollision::VisitMark*) {
                aabb b;
                if (item < 5 && boxesTouch(qb, *p->getShape(item)->getAABB(b))) got.insert(item);
                return 0;
            };
            KxGeomAABB g(qb);
            system.traverseSplitSpace(p->mpBVH, &g, &log, LeafLog::callback(), nullptr, 0);
            EXPECT_EQ(got, want) << type << " " << k;
        }
    }
    // A shape of type 9, a tree item past the shapes, a short file.
    Bytes file = content::writeObc(objectSet(3));
    rCollisionObj r;
    // This is 140: the first shape's data starts after the 40 bytes of its part and the five
    // 4-byte shape words, and opens with its type.
    const size_t firstType = 16 + 64 + 40 + 5 * 4;
    Bytes bad = file;
    bad[firstType] = 9;
    EXPECT_FALSE(loadInto(r, bad));
    EXPECT_EQ(r.getPartsNum(), 0u);
    bad = file;
    bad.resize(file.size() - 1);
    EXPECT_FALSE(loadInto(r, bad));
    // The two-way root's second reference (an item) past the five shapes;
    // the second part has no shapes, so the block ends the first part.
    bad = file;
    {
        rCollisionObj ok;
        ASSERT_TRUE(loadInto(ok, file));
        const uint32_t nodes = ok.getPart(0)->mpBVH->getNodeCount();
        // Part 1 (no shapes) is 40 bytes at the end; before it the block's nodes.
        const size_t lastNode = file.size() - 40 - 80;
        bool changed = false;
        // Nodes are 80 bytes and are searched from the last one back. Byte 68 holds flags: 0x08
        // marks the second reference, at 66, as an item, and 0x04 the first, at 64. One item is
        // changed to 5, the first index past shapes 0 to 4.
        for (uint32_t k = 0; k < nodes && !changed; ++k) {
            const size_t at = lastNode - size_t(k) * 80;
            if (bad[at + 68] & 0x08) {
                bad[at + 66] = 5;
                changed = true;
            } else if (bad[at + 68] & 0x04) {
                bad[at + 64] = 5;
                changed = true;
            }
        }
        // Without a changed reference the file would still be good, and the refusal expected next
        // would say nothing about items.
        ASSERT_TRUE(changed);
        EXPECT_FALSE(loadInto(r, bad));
    }
    std::mt19937 rng(105);
    int loaded = 0;
    for (int k = 0; k < 2000; ++k) {
        if (!loadInto(r, mutated(file, rng, 16))) continue;
        ++loaded;
        KxGeomAABB q = boxQuery(-10, -10, -10, 10, 10, 10);
        LeafLog log;
        for (uint32_t i = 0; i < r.getPartsNum(); ++i) {
            const rCollisionObj::cPartsData* p = r.getPart(i);
            // Item numbers count within a part, so those of the previous part must not be checked
            // against this one.
            log.items.clear();
            // A part without shapes hands over a null tree here, so the walk has to accept one.
            system.traverseSplitSpace(p->mpBVH, &q, &log, LeafLog::callback(), nullptr, 0);
            for (uint32_t item : log.items) EXPECT_NE(p->getShape(item), nullptr);
        }
    }
    EXPECT_GT(loaded, 50);
}

// ---- height fields ----

std::vector<float> fieldHeights(uint32_t X, uint32_t Z) {
    std::vector<float> h;
    for (uint32_t z = 0; z <= Z; ++z)
        for (uint32_t x = 0; x <= X; ++x) h.push_back(x < X / 2 ? 2.0f : float(x * x) * 0.1f + float(z) * 0.3f);
    return h;
}

TEST(CollisionFormats, HeightFieldsLoadSaveAndVisitEachGroupOnce) {
    const uint32_t X = 8, Z = 5;
    for (bool merge : {false, true}) {
        content::SbchField f = content::sbchFromHeights(X, Z, 2.0f, 3.0f, -4.0f, 10.0f, fieldHeights(X, Z), merge);
        const Bytes file = content::writeSbch(f);
        rCollisionHeightField r;
        ASSERT_TRUE(loadInto(r, file)) << merge;
        EXPECT_EQ(r.mGroupNum, f.groups.size());
        bool ok = false;
        EXPECT_EQ(saved(r, &ok), file);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(savesIntoTooSmall(r, uint32_t(file.size() - 1)));
        rCollisionHeightField again;
        ASSERT_TRUE(loadInto(again, saved(r)));
        EXPECT_EQ(saved(again), file);
        // The flat half: cast flag and single cell; merged, one group a row.
        const int32_t g = r.getGroupIndex(0, 0);
        ASSERT_GE(g, 0);
        // Cell (0, 0) has all four corners at height 2, so it belongs to the flat half.
        EXPECT_EQ(r.getGroup(uint32_t(g))->castFlag, 1);
        EXPECT_EQ(r.getGroup(uint32_t(g))->singleCell, 1);
        // x1 is exclusive. Points 0 to 3 are flat, so cells 0, 1 and 2 merge into one group from 0
        // to 3, while an unmerged group ends at 1.
        EXPECT_EQ(r.getGroup(uint32_t(g))->x1, merge ? 3 : 1);   // cell 3 reaches the sloped half
        EXPECT_EQ(r.getGroupIndex(1, 0), merge ? g : g + 1);
        EXPECT_EQ(r.getGroup(uint32_t(r.getGroupIndex(6, 2)))->castFlag, 0);
        // There are X + 1 points in a row but only X cells, so x = 8 is a valid point and no cell.
        EXPECT_EQ(r.getGroupIndex(int32_t(X), 0), -1);
        // Triangle 1 of the group of cell (6, 2): lattice (6, 3), (7, 3), (7, 2).
        triangle t;
        ASSERT_TRUE(r.getTriangle(uint32_t(r.getGroupIndex(6, 2)), 1, &t));
        // The origin plus six cells of width 2 gives x = 8; on the next line three cells of depth
        // 3 give z = 19.
        EXPECT_EQ(t.p0.x, -4.0f + 12.0f);
        EXPECT_EQ(t.p0.z, 10.0f + 9.0f);
        EXPECT_FLOAT_EQ(t.p1.y, 49 * 0.1f + 0.9f);
        EXPECT_FLOAT_EQ(t.p2.y, 49 * 0.1f + 0.6f);
        // A box over everything reports every group once.
        sCollision system;
        // The log derives from KxObject because traverse takes a KxObject and a member callback.
        // The cast to ItemCallback is valid only while the object passed with it really is a
        // GroupLog.
        class GroupLog : public KxObject {
        public:
            int32_t item(uint32_t, uint32_t, uint32_t group, void*, const nCollision::VisitMark*) {
                groups.push_back(group);
                return 0;
            }
            std::vector<uint32_t> groups;
        } log;
        KxGeomAABB q = boxQuery(-100, -100, -100, 100, 100, 100);
        r.traverse(&q, &log, static_cast<cGridCollision::ItemCallback>(&GroupLog::item), nullptr, 0);
        std::vector<uint32_t> sorted = log.groups;
        std::sort(sorted.begin(), sorted.end());
        // The right number of entries with no neighbours equal after sorting means no group came
        // twice. That matters for merged groups, which cover several cells and could be met once
        // in each.
        EXPECT_EQ(sorted.size(), f.groups.size());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    }
}

TEST(CollisionFormats, HeightFieldsRefuseCountsOffTheLatticeAndTakeMutations) {
    content::SbchField f = content::sbchFromHeights(4, 3, 1.0f, 1.0f, 0.0f, 0.0f, fieldHeights(4, 3), true);
    const Bytes good = content::writeSbch(f);
    rCollisionHeightField r;
    ASSERT_TRUE(loadInto(r, good));
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
    } cases[] = {
        {"a vertex count off the lattice", [](Bytes& b) { b[16] -= 1; }},
        {"a material count past the bytes", [](Bytes& b) { b[15] = 0x10; }},
        {"a short file", [](Bytes& b) { b.pop_back(); }},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        c.edit(bad);
        EXPECT_FALSE(loadInto(r, bad)) << c.what;
    }
    // A group whose material is none, one whose corner leaves the lattice,
    // one with x0 above x1.
    content::SbchField wide = f;
    wide.groups[0].material1 = 1;
    EXPECT_FALSE(loadInto(r, content::writeSbch(wide)));
    // Counted back from the end, where heights (4 bytes), materials (32) and groups (68) close the
    // file, so the size of what comes before does not matter.
    const size_t groupsAt = good.size() - 4 * f.heights.size() - 32 * f.materials.size() - 68 * f.groups.size();
    Bytes corner = good;
    corner[groupsAt + 32] = 5;   // x1 of group 0 past X = 4
    EXPECT_FALSE(loadInto(r, corner));
    Bytes crossed = good;
    // Group 0 covers only the flat cell 0, so its x1 is 1. An x0 of 3 is still on the lattice,
    // which leaves the reversed order as the only thing wrong.
    crossed[groupsAt + 28] = 3;   // x0 of group 0 past its x1
    EXPECT_FALSE(loadInto(r, crossed));
    // Loading the good file again shows that the earlier refusals left r usable.
    ASSERT_TRUE(loadInto(r, good));
    // An unpacked grid or one of mode 2: the groups of a cell are not in a table.
    Bytes unpacked = good;
    unpacked[20 + 45] = 0;
    EXPECT_FALSE(loadInto(r, unpacked));
    Bytes none = good;
    none[20 + 44] = 2;
    EXPECT_FALSE(loadInto(r, none));
    // A cell no group covers has no group.
    content::SbchField gap = f;
    gap.groups.erase(gap.groups.begin());
    ASSERT_TRUE(loadInto(r, content::writeSbch(gap)));
    // The cell is looked up through f, because erasing the first group moved the others down one
    // place in gap.
    EXPECT_EQ(r.getGroupIndex(f.groups[0].x0, f.groups[0].z0), -1);
    EXPECT_EQ(r.getCellMaterial(f.groups[0].x0, f.groups[0].z0, 0), nullptr);
    EXPECT_GE(r.getGroupIndex(int32_t(f.groups[1].x0), int32_t(f.groups[1].z0)), 0);
    // An unloaded field saves nothing.
    rCollisionHeightField empty;
    // ok starts true, so finding it false proves that save itself reported the failure.
    bool ok = true;
    EXPECT_TRUE(saved(empty, &ok).empty());
    EXPECT_FALSE(ok);
    sCollision system;
    std::mt19937 rng(106);
    int loaded = 0;
    class Quiet : public KxObject {
    public:
        int32_t item(uint32_t, uint32_t, uint32_t, void*, const nCollision::VisitMark*) { return 0; }
    } quiet;
    for (int k = 0; k < 2000; ++k) {
        if (!loadInto(r, mutated(good, rng, 66))) continue;
        ++loaded;
        KxGeomAABB q = boxQuery(-100, -100, -100, 100, 100, 100);
        // The segment's values lie outside the 4 by 3 field at both ends, so the walk has to clip
        // to the grid before it looks up cells.
        KxGeomLineSegment s = segment(-1, 5, -1, 5, -5, 4);
        r.traverse(&q, &quiet, static_cast<cGridCollision::ItemCallback>(&Quiet::item), nullptr, 0);
        r.traverse(&s, &quiet, static_cast<cGridCollision::ItemCallback>(&Quiet::item), nullptr, 0);
        // Groups are also read directly by index, so those the two queries did not reach have
        // their corners looked up as well.
        for (uint32_t g = 0; g < r.mGroupNum; ++g) {
            triangle t[2];
            vector3 c[4];
            r.getCellTriangles(g, t, c);
        }
    }
    EXPECT_GT(loaded, 50);
}

} // namespace formatstest
