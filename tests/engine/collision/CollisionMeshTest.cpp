// Static collision meshes from the writer: terrains of every structure
// (tree blocks of each type, grids packed and unpacked) load, their leaves
// pair triangles as the quad test reads them, every part's walk finds the
// leaves a loop over the leaf boxes finds, and mutated files load or fail
// cleanly. Grids alone: cell orders, the maximum edge, NaN queries.
#include "CollisionWalkSupport.h"
#include "content/GrcoWriter.h"
#include "content/SbcWriter.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/cGridCollision.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>
#include <tuple>

namespace meshtest {

using namespace walktest;

// A terrain of side x side quads over a wavy or flat height, cut into
// parts of rows.
content::SbcModel meshTerrain(uint32_t side, float scale, bool flat, uint32_t partsNum) {
    content::SbcModel m;
    // Rows per part, rounded up so that the parts together cover the whole side: 9 rows over 3
    // parts give 3 each, 3 rows over 2 parts give 2 and 1.
    const uint32_t rowsPer = (side + partsNum - 1) / partsNum;
    for (uint32_t p = 0; p < partsNum; ++p) {
        content::SbcPart part;
        part.partId = 100 + p;
        const uint32_t z0 = p * rowsPer, z1 = std::min(side, z0 + rowsPer);
        // Rounding up can use up the rows early: 4 rows in 3 parts give 2 per part, the third part
        // would start at row 4, and the model ends with two parts.
        if (z0 >= z1) break;
        // The range includes z1, so neighbouring parts each hold a copy of the vertex row on their
        // border, and n quad rows need n + 1 vertex rows.
        for (uint32_t z = z0; z <= z1; ++z)
            for (uint32_t x = 0; x <= side; ++x) {
                // The height depends on the terrain-wide x and z, so the border copies of two
                // parts agree. It stays within plus and minus scale, which the queries rely on to
                // reach above and below the surface.
                const float h = flat ? 0.0f : std::sin(float(x) * 0.7f) * std::cos(float(z) * 0.4f) * scale;
                part.vertices.push_back({float(x) * scale, h, float(z) * scale});
            }
        const uint32_t w = side + 1;
        for (uint32_t z = 0; z < z1 - z0; ++z)
            for (uint32_t x = 0; x < side; ++x) {
                // Indices count from the part's own first vertex: with side 4, w is 5 and the quad
                // at x 2, z 1 has a 7, b 8, c 12 and d 13.
                const uint32_t a = z * w + x, b = a + 1, c = a + w, d = c + 1;
                // A checkerboard: both triangles of a quad share a material, while quads that
                // share an edge differ.
                const uint16_t mat = uint16_t((x + z) % 2);
                part.triangles.push_back({{a, c, b}, mat});
                part.triangles.push_back({{b, c, d}, mat});
            }
        m.parts.push_back(part);
    }
    m.materials.resize(2);
    m.materials[0].attribute = 0x11;
    m.materials[1].attribute = 0x22;
    return m;
}

struct Structure {
    const char* name;
    content::SbcStructure s;
};
// The first number of each row is the split, which the loaded header must repeat. Later tests pick
// rows by index, so changing the order changes what they cover.
const Structure kStructures[] = {
    {"four-wide float", {0, 1}},
    {"four-wide 16-bit", {1, 2}},
    {"two-way", {2, 3}},
    {"grid packed u32", {3, 1, 0, 0, 0, true}},
    {"grid packed u16", {3, 1, 5, 3, 1, true}},
    {"grid unpacked u32", {3, 1, 4, 0, 0, false}},
    {"grid unpacked u16", {3, 1, 0, 2, 1, false}},
};

bool loadMesh(rCollision& r, const std::vector<uint8_t>& bytes) {
    ByteReader b(bytes);
    return r.loadData(*b.reader);
}

// The box of a leaf's triangles, from the loaded records.
aabb leafBox(const rCollision& r, uint32_t part, uint32_t k) {
    const rCollision::Leaf* l = r.getLeaf(part, k);
    // Starts inverted, so the first vertex sets all the bounds. A leaf without a readable triangle
    // keeps the inverted box.
    aabb b{{FLT_MAX, FLT_MAX, FLT_MAX, 0}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}};
    for (uint32_t t = 0; t < 2; ++t) {
        // With a missing leaf or polygon p is null, and the corner loop below ends before it reads
        // anything.
        const rCollision::Polygon* p = l ? r.getLeafPolygon(part, *l, t) : nullptr;
        for (uint32_t c = 0; p && c < 3; ++c) {
            const vector3* v = r.getPolygonVertex(part, *p, c);
            b.minpos = {std::min(b.minpos.x, v->x), std::min(b.minpos.y, v->y), std::min(b.minpos.z, v->z), 0};
            b.maxpos = {std::max(b.maxpos.x, v->x), std::max(b.maxpos.y, v->y), std::max(b.maxpos.z, v->z), 0};
        }
    }
    return b;
}

class Meshes : public ::testing::Test {
protected:
    sCollision system;
    LeafLog log;
};

TEST_F(Meshes, EveryStructureLoadsAndFindsWhatALoopOverTheLeafBoxesFinds) {
    std::mt19937 rng(19);
    for (const Structure& st : kStructures)
        for (float scale : {1e-3f, 1.0f, 1e3f})
            for (bool flat : {false, true}) {
                content::SbcModel m = meshTerrain(9, scale, flat, 3);
                m.leafBlocks = st.s;
                m.partBlock = st.s;
                rCollision r;
                ASSERT_TRUE(loadMesh(r, content::writeSbc(m))) << st.name;
                ASSERT_EQ(r.getPartsNum(), 3u);
                EXPECT_EQ(r.mHeader.splitTriangle, st.s.split);
                for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(r.getPart(p)->partId, 100 + p);
                std::uniform_real_distribution<float> u(-scale, 10 * scale);
                for (int k = 0; k < 30; ++k) {
                    const bool asBox = k % 2;
                    const float x = u(rng), z = u(rng);
                    // The box is taller than the terrain, so in effect x and z alone decide what
                    // it touches.
                    const aabb qb = box(x, -2 * scale, z, x + scale * 1.5f, 2 * scale, z + scale * 0.7f);
                    const vector3 a{x, 3 * scale, z, 1}, e{u(rng), -3 * scale, u(rng), 1};
                    auto touches = [&](const aabb& b) { return asBox ? boxesTouch(qb, b) : segmentTouches(b, a, e); };
                    KxGeomAABB gq(qb);
                    KxGeomLineSegment gs = segment(a.x, a.y, a.z, e.x, e.y, e.z);
                    KxGeometry* q = asBox ? static_cast<KxGeometry*>(&gq) : &gs;
                    // The parts.
                    std::set<uint32_t> wantParts, gotParts;
                    for (uint32_t p = 0; p < 3; ++p)
                        if (touches(r.getPart(p)->box)) wantParts.insert(p);
                    log.onLeaf = [&](uint32_t item, const nCollision::VisitMark*) {
                        // A walk may report items whose box the query misses. Reports count only
                        // if they pass the same test as the loop above, so extra ones are let
                        // through while a missed part fails the comparison.
                        if (item < 3 && touches(r.getPart(item)->box)) gotParts.insert(item);
                        return 0;
                    };
                    r.traverseParts(q, &log, LeafLog::callback(), nullptr, 0);
                    EXPECT_EQ(gotParts, wantParts) << st.name << " " << scale << " " << k;
                    // The leaves of every part.
                    for (uint32_t p = 0; p < 3; ++p) {
                        const uint32_t leaves = r.getPart(p)->leafNum;
                        std::set<uint32_t> want, got;
                        for (uint32_t i = 0; i < leaves; ++i)
                            if (touches(leafBox(r, p, i))) want.insert(i);
                        log.onLeaf = [&](uint32_t item, const nCollision::VisitMark*) {
                            EXPECT_LT(item, leaves);
                            if (item < leaves && touches(leafBox(r, p, item))) got.insert(item);
                            return 0;
                        };
                        r.traversePartAllHits(p, q, &log, LeafLog::callback(), nullptr, 0);
                        EXPECT_EQ(got, want) << st.name << " part " << p << " scale " << scale << " k " << k;
                    }
                }
                // Part 3 is one past the last. The box covers the largest terrain used here, so
                // the result 0 comes from the index and not from a miss.
                KxGeomAABB everything = boxQuery(-1e9f, -1e9f, -1e9f, 1e9f, 1e9f, 1e9f);
                EXPECT_EQ(r.traversePart(3, &everything, &log, LeafLog::callback(), nullptr, 0), 0);
                // The nesting count of slot 0 is back at 0, so each walk that raised it has also
                // lowered it.
                EXPECT_EQ(system.getTraverseNesting(0), 0);
            }
}

TEST_F(Meshes, LeavesPairCoplanarNeighboursWithTheCornersTheQuadTestReads) {
    // A slope with one raised vertex: its quads bend, the others pair.
    content::SbcModel m = meshTerrain(4, 1.0f, true, 1);
    for (auto& v : m.parts[0].vertices) v[1] = 0.3f * v[0] - 0.2f * v[2];
    // Vertex 7 lies at x 2, z 1 and is a corner of four quads. Lifting it bends those four and
    // leaves 12 of the 16 flat, so both kinds of leaf occur.
    m.parts[0].vertices[7][1] += 0.5f;
    m.leafBlocks = {0, 1};
    m.partBlock = {4, 1};
    rCollision r;
    ASSERT_TRUE(loadMesh(r, content::writeSbc(m)));
    EXPECT_EQ(r.mpPartsBVH, nullptr);
    EXPECT_EQ(r.mpPartsGrid, nullptr);
    const rCollision::PartsInfo* part = r.getPart(0);
    uint32_t pairs = 0, singles = 0;
    for (uint32_t k = 0; k < part->leafNum; ++k) {
        const rCollision::Leaf& l = *r.getLeaf(0, k);
        const rCollision::Polygon* p0 = r.getLeafPolygon(0, l, 0);
        ASSERT_NE(p0, nullptr);
        EXPECT_EQ(r.getLeafMaterial(l)->mAttribute, l.material ? 0x22u : 0x11u);
        if (l.polygon[1] == rCollision::kNoPolygon) {
            ++singles;
            continue;
        }
        ++pairs;
        const rCollision::Polygon* p1 = r.getLeafPolygon(0, l, 1);
        const vector3* six[6];
        // The leaf's corner values index this array: 0 to 2 are the first polygon's vertices, 3 to
        // 5 the second's.
        for (uint32_t c = 0; c < 3; ++c) six[c] = r.getPolygonVertex(0, *p0, c), six[3 + c] = r.getPolygonVertex(0, *p1, c);
        // Corners 0-2 make the first triangle, 0, 1 and 3 the second.
        auto sameSet = [&](std::initializer_list<const vector3*> a, const rCollision::Polygon& p) {
            // Compares positions without their order, because a leaf may list a triangle from
            // another starting corner.
            std::multiset<std::tuple<float, float, float>> x, y;
            for (const vector3* v : a) x.insert({v->x, v->y, v->z});
            for (uint32_t c = 0; c < 3; ++c) {
                const vector3* v = r.getPolygonVertex(0, p, c);
                y.insert({v->x, v->y, v->z});
            }
            return x == y;
        };
        // Corners 0 and 1 occur in both checks, so they are the ends of the shared edge. With a,
        // c, b as the first triangle and b, c, d as the second, they name b and c, corner 2 names
        // a and corner 3 names d.
        EXPECT_TRUE(sameSet({six[l.corner[0]], six[l.corner[1]], six[l.corner[2]]}, *p0)) << k;
        EXPECT_TRUE(sameSet({six[l.corner[0]], six[l.corner[1]], six[l.corner[3]]}, *p1)) << k;
        // The shared edge is inactive on both, the rest active.
        uint32_t inactive = 0;
        for (const rCollision::Polygon* p : {p0, p1})
            for (uint32_t e = 0; e < 3; ++e) inactive += !p->isEdgeActive(e);
        // One edge from each triangle. The outer edges of a flat quad can border other quads on
        // the same plane, yet they must stay active.
        EXPECT_EQ(inactive, 2u);
        // Both on the first polygon's plane.
        const float d = -(p0->normal.x * six[0]->x + p0->normal.y * six[0]->y + p0->normal.z * six[0]->z);
        for (const vector3* v : six) EXPECT_NEAR(p0->normal.x * v->x + p0->normal.y * v->y + p0->normal.z * v->z + d, 0.0f, 1e-5f);
    }
    // Materials alternate per quad, so a pair never mixes them.
    EXPECT_GT(pairs, 0u);
    EXPECT_GT(singles, 0u);
    // No triangle is lost or listed twice: 4 by 4 quads make 32.
    EXPECT_EQ(pairs * 2 + singles, 32u);
}

TEST_F(Meshes, TheHeaderIdByteAndSplitTypesFourAndAbove) {
    content::SbcModel m = meshTerrain(3, 1.0f, true, 2);
    // Split 7 gives the parts neither a tree nor a grid, so a walk over their leaves returns 0
    // even for a box around the whole mesh. The parts themselves still get a grid.
    m.leafBlocks = {7, 1};
    m.partBlock = {3, 1, 0, 0, 0, true};
    m.idByte = 0xEE;
    m.modifyNum = 42;
    rCollision r;
    ASSERT_TRUE(loadMesh(r, content::writeSbc(m)));
    EXPECT_EQ(r.mHeader.id[3], 0xEE);
    EXPECT_EQ(r.mHeader.modifyNum, 42u);
    EXPECT_EQ(r.getPart(0)->mpBVH, nullptr);
    EXPECT_EQ(r.getPart(0)->mpGrid, nullptr);
    KxGeomAABB q = boxQuery(-10, -10, -10, 10, 10, 10);
    EXPECT_EQ(r.traversePartAllHits(0, &q, &log, LeafLog::callback(), nullptr, 0), 0);
    // The callback's 1 comes back as the walk's result, and it is 1 and not 2 although both parts
    // are reported.
    log.onLeaf = [](uint32_t, const nCollision::VisitMark*) { return 1; };
    EXPECT_EQ(r.traverseParts(&q, &log, LeafLog::callback(), nullptr, 0), 1);
    EXPECT_EQ(log.unique(), (std::set<uint32_t>{0, 1}));
    // 'S', 'B', 'D', and each bit of the version.
    std::vector<uint8_t> file = content::writeSbc(m);
    // Round -1 spoils the third id byte; rounds 0 to 31 flip one bit each in bytes 4 to 7, so bit
    // 9 flips bit 1 of byte 5.
    for (int bit = -1; bit < 32; ++bit) {
        std::vector<uint8_t> bad = file;
        if (bit < 0) bad[2] = 'D';
        else bad[4 + bit / 8] ^= uint8_t(1u << (bit % 8));
        EXPECT_FALSE(loadMesh(r, bad)) << bit;
        // The mesh held two parts before the first bad file, so a failed load also drops what was
        // loaded earlier.
        EXPECT_EQ(r.getPartsNum(), 0u);
    }
    // Loading again after a failure, and over a loaded mesh.
    ASSERT_TRUE(loadMesh(r, file));
    ASSERT_TRUE(loadMesh(r, content::writeSbc(meshTerrain(2, 1.0f, true, 1))));
    EXPECT_EQ(r.getPartsNum(), 1u);
}

// The faults a loop over the file's references finds: each one fails the load.
TEST_F(Meshes, ReferencesOutsideTheirArraysFailTheLoad) {
    content::SbcModel m = meshTerrain(2, 1.0f, true, 2);
    for (auto& part : m.parts)
        for (auto& v : part.vertices) v[1] = 0.3f * v[0];
    m.leafBlocks = {0, 1};
    m.partBlock = {0, 3};
    const std::vector<uint8_t> good = content::writeSbc(m);
    rCollision r;
    ASSERT_TRUE(loadMesh(r, good));
    const uint32_t leaves = r.mHeader.leafNum, polygons = r.mHeader.polygonNum;
    // Byte offsets into the file: an 80-byte header, two part records of 80 bytes, then leaves of
    // 10 bytes each. The leaves start at 240, and with four of them the polygons start at 280.
    const size_t partsAt = 80, leavesAt = partsAt + 2 * 80, polysAt = leavesAt + leaves * 10;
    // Writes the low byte first, and put32 the low half first: 1000000, or 0x000F4240, becomes 40
    // 42 0F 00.
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](std::vector<uint8_t>& b, size_t at, uint32_t v) { put16(b, at, uint16_t(v)), put16(b, at + 2, uint16_t(v >> 16)); };
    // Find a paired leaf for the corner case.
    size_t paired = 0;
    // A leaf with one triangle has 0xFF in this byte, and the file has too few polygons for a real
    // index to end that way. The last match wins; 0 can stand for none found, since leaves start
    // at 240.
    for (uint32_t k = 0; k < leaves; ++k)
        if (good[leavesAt + k * 10 + 2] != 0xFF) paired = leavesAt + k * 10;
    ASSERT_NE(paired, 0u);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"leaf count beyond the bytes", [&](auto& b) { put32(b, 20, 1000000); }},
        {"vertex count beyond the bytes", [&](auto& b) { put32(b, 28, 0x10000000); }},
        {"a part's first leaf", [&](auto& b) { put32(b, partsAt + 80 + 44, leaves); }},
        {"a part's first polygon", [&](auto& b) { put32(b, partsAt + 80 + 52, polygons); }},
        {"a part's first vertex", [&](auto& b) { put32(b, partsAt + 80 + 60, 1000); }},
        {"a leaf's polygon", [&](auto& b) { put16(b, leavesAt, 500); }},
        {"a leaf's material", [&](auto& b) { put16(b, leavesAt + 8, 2); }},
        {"a pair's corner 6", [&](auto& b) { b[paired + 7] = 6; }},
        {"a polygon's vertex", [&](auto& b) { put16(b, polysAt + 12, 900); }},
        {"the part tree's item", [&](auto& b) {
             // The last block: the two-way tree over the parts; its root's second reference.
             put16(b, b.size() - 80 + 66, 2);
         }},
        {"a short file", [&](auto& b) { b.resize(b.size() - 1); }},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy, so a failed load can be put down to that one fault.
        std::vector<uint8_t> bad = good;
        c.edit(bad);
        EXPECT_FALSE(loadMesh(r, bad)) << c.what;
        EXPECT_EQ(r.mpParts, nullptr) << c.what;
    }
    // A paired leaf's corners below 6 load.
    std::vector<uint8_t> ok = good;
    // 5 is the last of the six corners a pair can name, just below the 6 refused above. The load
    // checks the range, not whether the corner still fits the triangle.
    ok[paired + 7] = 5;
    EXPECT_TRUE(loadMesh(r, ok));
}

TEST_F(Meshes, MutatedMeshesLoadOrFailCleanlyAndWalk) {
    std::vector<std::vector<uint8_t>> seeds;
    for (const Structure& st : {kStructures[0], kStructures[1], kStructures[2], kStructures[3], kStructures[6]}) {
        content::SbcModel m = meshTerrain(3, 1.0f, false, 2);
        m.leafBlocks = st.s;
        m.partBlock = st.s;
        seeds.push_back(content::writeSbc(m));
    }
    std::mt19937 rng(91);
    KxGeomAABB q = boxQuery(-100, -100, -100, 100, 100, 100);
    KxGeomLineSegment s = segment(0.5f, 10, 0.5f, 2.5f, -10, 2.5f);
    int loaded = 0;
    for (int k = 0; k < 3000; ++k) {
        const std::vector<uint8_t> m = mutated(seeds[size_t(k) % seeds.size()], rng, 80);
        rCollision r;
        if (!loadMesh(r, m)) continue;
        ++loaded;
        log.onLeaf = nullptr;
        r.traverseParts(&q, &log, LeafLog::callback(), nullptr, 0);
        for (uint32_t p = 0; p < r.getPartsNum(); ++p) {
            // The log still holds part numbers from the walk above or leaves of the previous part.
            // Left in, they would be looked up as leaves of this part.
            log.items.clear();
            r.traversePartAllHits(p, &q, &log, LeafLog::callback(), nullptr, 0);
            r.traversePartAllHits(p, &s, &log, LeafLog::callback(), nullptr, 0);
            for (uint32_t item : log.items) {
                const rCollision::Leaf* l = r.getLeaf(p, item);
                ASSERT_NE(l, nullptr);
                // The box is not needed; the call reads the leaf's polygons and vertices, so an
                // index that slipped through the load would be followed here.
                leafBox(r, p, item);
                EXPECT_NE(r.getLeafMaterial(*l), nullptr);
            }
        }
    }
    // Without a floor on the loads the test could pass while hardly walking a mesh.
    EXPECT_GT(loaded, 100);
}

// Threads on their own slots walk one mesh at once, trees and grids, with
// nested walks: each finds what a walk alone finds.
TEST(CollisionWalkThreads, SlotsWalkOneMeshAtOnce) {
    sCollision system;
    for (const Structure& st : {kStructures[0], kStructures[1], kStructures[3]}) {
        content::SbcModel m = meshTerrain(12, 1.0f, false, 4);
        m.leafBlocks = st.s;
        m.partBlock = st.s;
        rCollision r;
        ASSERT_TRUE(loadMesh(r, content::writeSbc(m)));
        // Over the parts, and from each reported part into its leaves.
        auto walk = [&r](uint32_t slot, float x) {
            LeafLog parts, leaves;
            KxGeomLineSegment s = segment(x, 5, 0.5f, 11.5f - x, -5, 11.5f);
            KxGeomAABB q = boxQuery(x, -2, x, x + 3, 2, x + 2);
            // Runs inside the walk over the parts and starts two more walks on the same slot, so
            // the outer walk must keep its state while the inner ones run.
            parts.onLeaf = [&](uint32_t part, const nCollision::VisitMark*) {
                r.traversePartAllHits(part, &s, &leaves, LeafLog::callback(), nullptr, slot);
                r.traversePartAllHits(part, &q, &leaves, LeafLog::callback(), nullptr, slot);
                return 0;
            };
            r.traverseParts(&q, &parts, LeafLog::callback(), nullptr, slot);
            r.traverseParts(&s, &parts, LeafLog::callback(), nullptr, slot);
            // The items stay in the order of their reports, so the comparison below also demands
            // the same order.
            return std::make_pair(parts.items, leaves.items);
        };
        constexpr uint32_t kThreads = 6;
        std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> alone(kThreads), together(kThreads);
        // The walks alone use slots 0 to 5, the threads slots 1 to 6 with the same x values, so a
        // result that depended on its slot would show.
        for (uint32_t t = 0; t < kThreads; ++t) alone[t] = walk(t, 0.7f * float(t));
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Each thread writes its own element of a vector sized beforehand, so the results
                // need no lock. The last of the 20 rounds is the one compared.
                for (int k = 0; k < 20; ++k) together[t] = walk(t + 1, 0.7f * float(t));
            });
        for (auto& th : threads) th.join();
        for (uint32_t t = 0; t < kThreads; ++t) {
            EXPECT_EQ(together[t], alone[t]) << st.name << " thread " << t;
            // Two empty lists would also be equal, so each walk must have found leaves.
            EXPECT_FALSE(alone[t].second.empty()) << st.name << " thread " << t;
        }
    }
}

} // namespace meshtest
