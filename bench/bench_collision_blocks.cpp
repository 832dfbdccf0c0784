// Walks over a terrain's leaves: a height field of about 1,000, 10,000 and
// 100,000 triangles, two to a leaf, indexed by a four-wide float block
// (type 1), a four-wide 16-bit block (type 2) and a grid, beside a loop
// over every triangle with the same leaf test. Queries: vertical segments
// of length 50 and boxes of side 10, all hits; the leaf test is a plain
// segment-triangle or box-triangle test. The walk and the loop must find
// the same triangles before anything is timed. Prints walks per second,
// leaves tested and nodes visited per walk and the ratio to the loop, with
// the processor count.
#include "content/BvhcWriter.h"
#include "content/GrcoWriter.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/cGridCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"
#include "platform/base/System.h"
#include "tests/engine/collision/CollisionWalkSupport.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Seconds from a clock that setting the time of day does not move; only differences between
// readings are used.
double nowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Tri {
    vector3 p[3];
};

vector3 sub(const vector3& a, const vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
vector3 cross(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float dot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Segment p-q against a triangle, both faces.
bool segmentTriangle(const vector3& p, const vector3& q, const Tri& t) {
    // Möller-Trumbore: solves p + w*d = p0 + u*e1 + v*e2, where u and v place the point in the
    // triangle and w along the segment, and gives up as soon as one of them is out of range.
    const vector3 d = sub(q, p), e1 = sub(t.p[1], t.p[0]), e2 = sub(t.p[2], t.p[0]);
    const vector3 h = cross(d, e2);
    const float a = dot(e1, h);
    // a is the determinant of that system. Near zero the segment runs parallel to the triangle's
    // plane or the triangle has no area; both count as a miss, and the division below is avoided.
    if (std::fabs(a) < 1e-12f) return false;
    const float f = 1.0f / a;
    const vector3 s = sub(p, t.p[0]);
    const float u = f * dot(s, h);
    if (u < 0.0f || u > 1.0f) return false;
    const vector3 qv = cross(s, e1);
    const float v = f * dot(d, qv);
    if (v < 0.0f || u + v > 1.0f) return false;
    const float w = f * dot(e2, qv);
    // w is the fraction of the way from p to q, both ends included. A vertical segment from y = 25
    // to -25 that meets the surface at y = 5 has w = 20 / 50 = 0.4.
    return w >= 0.0f && w <= 1.0f;
}

// Box against a triangle by separating axes: the box's three, the
// triangle's normal and the nine edge crosses.
bool boxTriangle(const aabb& b, const Tri& t) {
    // Moves the triangle into a frame centred on the box, where the box's projection on an axis is
    // simply the interval from -r to r.
    const vector3 c = {(b.minpos.x + b.maxpos.x) * 0.5f, (b.minpos.y + b.maxpos.y) * 0.5f, (b.minpos.z + b.maxpos.z) * 0.5f, 0};
    const float e[3] = {b.maxpos.x - c.x, b.maxpos.y - c.y, b.maxpos.z - c.z};
    const vector3 v[3] = {sub(t.p[0], c), sub(t.p[1], c), sub(t.p[2], c)};
    // True if the triangle's projection lies wholly outside the box's. For the x axis and a half
    // side of 5, corners at 6, 7 and 8 separate, while a corner at exactly 5 still touches. A zero
    // axis, from an edge parallel to a box axis, gives 0 > 0 and separates nothing, so it needs no
    // special case.
    auto separates = [&](const vector3& axis) {
        const float p0 = dot(v[0], axis), p1 = dot(v[1], axis), p2 = dot(v[2], axis);
        const float r = e[0] * std::fabs(axis.x) + e[1] * std::fabs(axis.y) + e[2] * std::fabs(axis.z);
        return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
    };
    const vector3 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (const vector3& a : axes)
        if (separates(a)) return false;
    const vector3 f[3] = {sub(v[1], v[0]), sub(v[2], v[1]), sub(v[0], v[2])};
    // Two edges are enough for the normal, as all three lie in the same plane.
    if (separates(cross(f[0], f[1]))) return false;
    for (const vector3& a : axes)
        for (const vector3& edge : f)
            if (separates(cross(a, edge))) return false;
    // For two convex shapes, none of the 13 axes separating them means that they overlap.
    return true;
}

// The pairing rests on the order of the pushes in terrain(): leaves run along x first, so with
// side 22 the cell x = 3, z = 1 is leaf 25 and holds triangles 50 and 51.
struct Terrain {
    std::vector<Tri> tris;      // leaf k holds triangles 2k and 2k + 1
    std::vector<aabb> leaves;
};

// Builds side x side cells, each cut into two triangles along the edge b-c and boxed as one leaf.
// Neighbouring cells compute a shared corner from the same coordinates, so the surface has no
// gaps.
Terrain terrain(uint32_t side) {
    Terrain t;
    // The waves stay within 5 of zero and the slope adds at most 0.01 * side, 2.24 for the largest
    // terrain, so the queries' vertical segments from 25 to -25 pass right through.
    auto h = [](float x, float z) { return 5.0f * std::sin(x * 0.13f) * std::cos(z * 0.07f) + 0.01f * x; };
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x) {
            const float x0 = float(x), z0 = float(z), x1 = x0 + 1, z1 = z0 + 1;
            const vector3 a = {x0, h(x0, z0), z0, 0}, b = {x1, h(x1, z0), z0, 0}, c = {x0, h(x0, z1), z1, 0},
                          d = {x1, h(x1, z1), z1, 0};
            t.tris.push_back({{a, c, b}});
            t.tris.push_back({{b, c, d}});
            // Starts inverted, so the first corner replaces both limits.
            aabb box = {{FLT_MAX, FLT_MAX, FLT_MAX, 0}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}};
            for (const vector3& p : {a, b, c, d}) {
                box.minpos = {std::min(box.minpos.x, p.x), std::min(box.minpos.y, p.y), std::min(box.minpos.z, p.z), 0};
                box.maxpos = {std::max(box.maxpos.x, p.x), std::max(box.maxpos.y, p.y), std::max(box.maxpos.z, p.z), 0};
            }
            t.leaves.push_back(box);
        }
    return t;
}

// The leaf: both triangles of a leaf against the query, each leaf once per
// walk (a grid meets a leaf in every cell it covers).
class LeafTest : public KxObject {
public:
    // Keeps a reference, so the terrain must outlive the test. seen has one entry per leaf, the
    // stamp of the last walk that tested it.
    LeafTest(const Terrain& t) : terrain(t), seen(t.leaves.size(), 0) {}
    int32_t leaf(void*, uint32_t item, const nCollision::VisitMark* mark) {
        // A walk that passes a mark gets each leaf tested once per stamp. The array is never
        // cleared between walks, so this relies on each walk bringing a new stamp. The plain loop
        // passes null and skips the check, as it meets each leaf once anyway.
        if (mark) {
            if (seen[item] == mark->stamp) return 0;
            seen[item] = mark->stamp;
        }
        ++tested;
        for (uint32_t k = 0; k < 2; ++k) {
            const Tri& tri = terrain.tris[2 * size_t(item) + k];
            // A non-null box selects the box test, otherwise p and q are used. hits counts
            // triangles, so one leaf adds 0, 1 or 2.
            hits += box ? boxTriangle(*box, tri) : segmentTriangle(p, q, tri);
        }
        return 0;
    }
    const Terrain& terrain;
    std::vector<uint32_t> seen;
    // Points into the caller's query array and is set before each walk; the test doesn't own it.
    const aabb* box = nullptr;
    vector3 p, q;
    uint64_t hits = 0, tested = 0;
};

// The four-wide nodes a walk visits: the root and every child node whose
// box the query touches, counted outside the walk (it keeps no counter).
template <class Touch>
uint64_t nodesVisited(const cBVHCollision& b, uint32_t n, const aabb& own, const Touch& touch) {
    // Returns 1 for this node plus the counts of the child nodes that are touched. The caller must
    // have tested the node's own box already.
    uint32_t flags;
    const uint16_t* child;
    aabb4 rows;
    if (b.getType() == cBVHCollision::TYPE_QUAD) {
        flags = b.mpQuadNodes[n].flags, child = b.mpQuadNodes[n].child, rows = b.mpQuadNodes[n].rows;
    } else {
        flags = b.mpQuad16Nodes[n].flags, child = b.mpQuad16Nodes[n].child;
        // The 16-bit rows are decoded relative to the node's own box, which is why each call hands
        // the child's decoded box down as `own`.
        cBVHCollision::decodeQuad16(b.mpQuad16Nodes[n], own, &rows);
    }
    uint64_t count = 1;
    // Reads the six rows as 24 consecutive floats: minimum x, y, z and then maximum x, y, z, four
    // lanes each. Lane 2 takes its minimum from r[2], r[6] and r[10].
    const float* r = &rows.minx.x;
    for (uint32_t i = 0; i < 4; ++i) {
        // Lane i has its own byte of flags, and within it bit i marks a child node: lane 2 looks
        // at bit 18. Other lanes are not followed or counted.
        if (!((flags >> (8 * i)) & (1u << i))) continue;
        const aabb lane = {{r[i], r[4 + i], r[8 + i], 0}, {r[12 + i], r[16 + i], r[20 + i], 0}};
        if (touch(lane)) count += nodesVisited(b, child[i], lane, touch);
    }
    return count;
}

// The bytes, the stream and the reader last only for this call; the caller gets the loaded block,
// or null if the load fails.
std::unique_ptr<cBVHCollision> loadBlock(std::vector<uint8_t> bytes) {
    auto b = std::make_unique<cBVHCollision>();
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    KxDataReader r(&s, 4096);
    if (!b->load(r)) return nullptr;
    return b;
}

std::unique_ptr<cGridCollision> loadGrid(std::vector<uint8_t> bytes) {
    auto g = std::make_unique<cGridCollision>();
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    KxDataReader r(&s, 4096);
    if (!g->read(r)) return nullptr;
    return g;
}

void run(uint32_t side, sCollision& system) {
    const Terrain t = terrain(side);
    const float span = float(side);
    // Seeded with the side, so each terrain size has its own queries, the same on each start of a
    // given build.
    std::mt19937 rng(side);
    std::uniform_real_distribution<float> u(0.0f, span);
    constexpr int kQueries = 2000;
    std::vector<KxGeomLineSegment> segments(kQueries);
    std::vector<KxGeomAABB> boxes(kQueries);
    for (int i = 0; i < kQueries; ++i) {
        const float x = u(rng), z = u(rng);
        segments[size_t(i)].mLineSegment.p0 = {x, 25.0f, z, 1.0f};
        segments[size_t(i)].mLineSegment.p1 = {x, -25.0f, z, 1.0f};
        const float bx = u(rng), bz = u(rng);
        // A box's centre can lie right at the terrain's edge, so some boxes hang over it and meet
        // fewer leaves.
        boxes[size_t(i)].mAABB = {{bx - 5, -5, bz - 5, 0}, {bx + 5, 5, bz + 5, 0}};
    }
    auto quad = loadBlock(content::writeBvhc(1, t.leaves));
    auto quad16 = loadBlock(content::writeBvhc(2, t.leaves));
    // Half as many grid cells each way as the terrain has, 112 for a side of 224, and at least
    // one.
    const uint16_t cells = uint16_t(std::max(1u, side / 2));
    auto grid = loadGrid(content::writeGrco(content::gridOver(t.leaves, content::gridBounds(t.leaves), cells, cells)));
    // Gives up on this size only; the caller goes on to the next one.
    if (!quad || !quad16 || !grid) {
        std::printf("terrain of %u: a block did not load\n", side);
        return;
    }
    // One test object serves all the walks below, so its counters and its query must be set anew
    // each time.
    LeafTest leaf(t);
    const auto cb = static_cast<nCollision::LeafCallback>(&LeafTest::leaf);
    struct Result {
        uint64_t hits, tested;
        double rate;
    };
    // Clears the counters before each of three repetitions and keeps the fastest time. The counts
    // are those of the last repetition, one full pass over the queries.
    auto timed = [&](auto&& walkAll) {
        Result r{0, 0, 0};
        double best = 1e30;
        for (int k = 0; k < 3; ++k) {
            leaf.hits = leaf.tested = 0;
            const double t0 = nowSeconds();
            walkAll();
            best = std::min(best, nowSeconds() - t0);
            r.hits = leaf.hits, r.tested = leaf.tested;
        }
        r.rate = double(kQueries) / best;
        return r;
    };
    for (int form = 0; form < 2; ++form) {
        const bool asBox = form == 1;
        // Puts query i into the leaf test. It must run before the walk for the same i, or the
        // leaves would be tested against the previous query.
        auto prepare = [&](int i) {
            if (asBox) leaf.box = &boxes[size_t(i)].mAABB;
            else leaf.box = nullptr, leaf.p = segments[size_t(i)].mLineSegment.p0, leaf.q = segments[size_t(i)].mLineSegment.p1;
        };
        // The same query i as a geometry for the walk. The cast gives both branches of the
        // conditional a common pointer type.
        auto query = [&](int i) -> KxGeometry* {
            return asBox ? static_cast<KxGeometry*>(&boxes[size_t(i)]) : &segments[size_t(i)];
        };
        // The reference tests every leaf without looking at its box: at a side of 224 that is
        // 50,176 leaves for each of 2,000 queries. Its hit count is the one the walks must reach.
        const Result loop = timed([&] {
            for (int i = 0; i < kQueries; ++i) {
                prepare(i);
                for (uint32_t k = 0; k < t.leaves.size(); ++k) leaf.leaf(nullptr, k, nullptr);
            }
        });
        const Result r1 = timed([&] {
            for (int i = 0; i < kQueries; ++i) prepare(i), system.traverseSplitSpace(quad.get(), query(i), &leaf, cb, nullptr, 0);
        });
        const Result r2 = timed([&] {
            for (int i = 0; i < kQueries; ++i) prepare(i), system.traverseSplitSpace(quad16.get(), query(i), &leaf, cb, nullptr, 0);
        });
        const Result rg = timed([&] {
            for (int i = 0; i < kQueries; ++i) prepare(i), grid->traverseAll(query(i), &leaf, cb, nullptr, 0);
        });
        // Nodes visited a walk, for the two tree types.
        double nodes[2] = {0, 0};
        // Counted apart from the timed walks, so the counting costs them nothing.
        for (int k = 0; k < 2; ++k) {
            const cBVHCollision& b = k == 0 ? *quad : *quad16;
            uint64_t total = 0;
            for (int i = 0; i < kQueries; ++i) {
                const aabb box = boxes[size_t(i)].mAABB;
                const vector3 p = segments[size_t(i)].mLineSegment.p0, q = segments[size_t(i)].mLineSegment.p1;
                auto touch = [&](const aabb& lane) {
                    return asBox ? walktest::boxesTouch(box, lane) : walktest::segmentTouches(lane, p, q);
                };
                // A query that misses the whole block's box visits no node, not even the root.
                if (touch(b.getAABB())) total += nodesVisited(b, 0, b.getAABB(), touch);
            }
            nodes[k] = double(total) / kQueries;
        }
        const char* what = asBox ? "boxes of side 10" : "segments of length 50";
        std::printf("%zu triangles, %s: loop %9.0f walks/s (%zu leaves a walk)\n", t.tris.size(), what, loop.rate,
                    t.leaves.size());
        // The grid has no tree nodes; its -1 leaves that part of the printed row empty.
        const struct {
            const char* name;
            Result r;
            double nodes;
        } rows[] = {{"type 1", r1, nodes[0]}, {"type 2", r2, nodes[1]}, {"grid  ", rg, -1}};
        for (const auto& row : rows) {
            // A walk with a different hit total gets this message in place of its rate, and the
            // other rows still print.
            if (row.r.hits != loop.hits) {
                std::printf("  %s disagrees with the loop: %llu hits against %llu\n", row.name,
                            (unsigned long long)row.r.hits, (unsigned long long)loop.hits);
                continue;
            }
            char visited[48] = "";
            if (row.nodes >= 0) std::snprintf(visited, sizeof visited, ", %6.1f nodes visited", row.nodes);
            std::printf("  %s %10.0f walks/s, %7.1f leaves tested a walk%s, ratio to the loop %8.1f\n", row.name,
                        row.r.rate, double(row.r.tested) / kQueries, visited, row.r.rate / loop.rate);
        }
    }
}

} // namespace

int main() {
    sCollision system;
    std::printf("block walks against a loop over every triangle; %u processors; aim: type 1 at 100,000 triangles "
                "at least 100 times the loop\n",
                plat::processorCount());
    // Two triangles per cell, 2 * side * side: 968, 10,082 and 100,352 triangles.
    for (uint32_t side : {22u, 71u, 224u}) run(side, system);
    return 0;
}
