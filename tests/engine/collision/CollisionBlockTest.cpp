// The tree blocks: hand-made file nodes walked in their visiting order,
// the writer's blocks of every type finding what a loop over the item
// boxes finds, first hits, touching, nesting on one thread slot, the
// run-time build and refit, 16-bit decoding, and files that must fail.
#include "CollisionWalkSupport.h"
#include "content/BvhcWriter.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxAllocator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace blocktest {

using namespace walktest;

// Little-endian bytes of a hand-made block.
struct BlockBytes {
    // The caller writes the header first and then the nodes in index order, because a reference
    // names a node by its position after the header; the first node written is the root.
    std::vector<uint8_t> b;
    // Low byte first, whatever the host's order: 0x0102 goes in as 02 01. The wider writers are
    // built on this one, so u32 also puts its low half first.
    void u16(uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    // Writes 64 bytes: four words, the root box as two corners of four floats each, then the two
    // counts and two zero words. The counts are written as given, so a test can make them disagree
    // with the nodes that follow.
    void header(uint32_t type, const aabb& root, uint32_t nodes, uint32_t items) {
        u32(0x43485642u);
        u32(0x77B17B24u);
        u32(type);
        u32(0);
        for (float f : {root.minpos.x, root.minpos.y, root.minpos.z, 0.0f, root.maxpos.x, root.maxpos.y, root.maxpos.z, 0.0f})
            f32(f);
        u32(nodes);
        u32(items);
        u32(0), u32(0);
    }
    // A float four-wide node: one flag byte repeated, four references, four boxes.
    void quad(uint8_t flag, const uint16_t ref[4], const aabb lane[4]) {
        // Each lane has its own pair of bits in the byte: bit i marks lane i as a node and bit 4 +
        // i marks it as an item. 0xA5 therefore means nodes in lanes 0 and 2 and items in lanes 1
        // and 3, and 0x30 means items in lanes 0 and 1. The same byte goes in four times, once per
        // lane.
        for (int i = 0; i < 4; ++i) b.push_back(flag);
        for (int i = 0; i < 4; ++i) u16(ref[i]);
        u32(0);
        // The boxes are stored by row, not by box: the four minimum x values first, then minimum y
        // and z, then maximum x, y and z. That makes 24 floats and, with the 16 bytes before them,
        // 112 bytes a node.
        for (int row = 0; row < 6; ++row)
            for (int i = 0; i < 4; ++i) {
                const aabb& l = lane[i];
                const float v[6] = {l.minpos.x, l.minpos.y, l.minpos.z, l.maxpos.x, l.maxpos.y, l.maxpos.z};
                f32(v[row]);
            }
    }
    // Two-way nodes keep each box whole and put the references after the boxes. Bits 0x01 and 0x02
    // mark child 0 and child 1 as nodes, 0x04 and 0x08 mark them as items. The eleven zero bytes
    // fill the node up to 80.
    void pair(uint8_t flags, uint16_t r0, uint16_t r1, const aabb& b0, const aabb& b1) {
        for (const aabb* l : {&b0, &b1})
            for (float f : {l->minpos.x, l->minpos.y, l->minpos.z, 0.0f, l->maxpos.x, l->maxpos.y, l->maxpos.z, 0.0f})
                f32(f);
        u16(r0), u16(r1);
        b.push_back(flags);
        for (int i = 0; i < 11; ++i) b.push_back(0);
    }
};

const aabb kUnit = box(0, 0, 0, 1, 1, 1);

// Each call reads from the start of the bytes, and a block that already holds a tree may be loaded
// again; the tests for bad files rely on that to see what a failed load leaves behind.
bool loadBlock(cBVHCollision& block, const std::vector<uint8_t>& bytes) {
    ByteReader r(bytes);
    return block.load(*r.reader);
}

// Root lanes (node A, item X, node B, item Y); A holds items 20, 21 and B
// items 30, 31.
std::vector<uint8_t> laneExample(uint8_t rootFlag = 0xA5) {
    BlockBytes w;
    // Three nodes, with the root as node 0, A as node 1 and B as node 2. The item count of 40 lies
    // above the highest item used, 31.
    w.header(1, kUnit, 3, 40);
    // All lanes share the unit box, so a query reaches either all six items or none, and the order
    // of the log depends on the tree alone.
    const aabb lanes[4] = {kUnit, kUnit, kUnit, kUnit};
    const uint16_t root[4] = {1, 10, 2, 11}, a[4] = {20, 21, 0, 0}, b[4] = {30, 31, 0, 0};
    w.quad(rootFlag, root, lanes);
    w.quad(0x30, a, lanes);
    w.quad(0x30, b, lanes);
    return w.b;
}

// Gives each test its own walker and its own log. The log keeps growing from one walk to the next,
// so a test that walks twice clears it in between.
class Blocks : public ::testing::Test {
protected:
    sCollision system;
    LeafLog log;
    // Goes on after a hit and returns the OR of the leaves' answers. The slot picks the set of
    // traversal stacks, which walks that run inside one another share.
    int32_t all(const cBVHCollision& b, KxGeometry& q, uint32_t slot = 0) {
        return system.traverseSplitSpace(&b, &q, &log, LeafLog::callback(), nullptr, slot);
    }
    // Takes the same arguments as the walk above but ends at the first leaf that answers with
    // something other than zero.
    int32_t first(const cBVHCollision& b, KxGeometry& q, uint32_t slot = 0) {
        return system.traverseSplitSpaceFirstHit(&b, &q, &log, LeafLog::callback(), nullptr, slot);
    }
};

TEST_F(Blocks, FourWideOrderReportsANodesItemsBeforeItsSubtreesFromTheLastLane) {
    cBVHCollision b;
    ASSERT_TRUE(loadBlock(b, laneExample()));
    KxGeomAABB q = boxQuery(0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f);
    EXPECT_EQ(all(b, q), 0);
    // The root's own items 10 and 11 come first. Its two nodes then wait, and the one from the
    // higher lane is taken first, so B's 30 and 31 come before A's 20 and 21.
    EXPECT_EQ(log.items, (std::vector<uint32_t>{10, 11, 30, 31, 20, 21}));
    log.items.clear();
    log.stopAt = 11;
    EXPECT_EQ(first(b, q), 1);
    EXPECT_EQ(log.items, (std::vector<uint32_t>{10, 11}));
    // The all-hits walk goes on and ORs.
    log.items.clear();
    // Two leaves answer with different bits, so 4 | 2 = 6 shows that the results are combined; a
    // sum would also give 6, but keeping only the last answer would give 4.
    log.onLeaf = [](uint32_t item, const nCollision::VisitMark*) { return item == 20 ? 4 : item == 30 ? 2 : 0; };
    EXPECT_EQ(all(b, q), 6);
    EXPECT_EQ(log.items.size(), 6u);
    // The nesting count has to return to zero after the walk that stopped early as well as after
    // the full ones, or later walks on the slot would be refused.
    EXPECT_EQ(system.getTraverseNesting(0), 0);
}

TEST_F(Blocks, LaneFlagBytesWithNeitherBitAreSkippedAndWithBothAreNodes) {
    // Lane 1 (item X) with neither bit, lane 3 with both: a node, so Y's
    // reference 11 must be a node: not below 3, the load fails.
    cBVHCollision b;
    EXPECT_FALSE(loadBlock(b, laneExample(0x85 | 0x08)));
    // Lane 3 with both bits naming node 2; lane 2 empty; lane 1 empty.
    BlockBytes w;
    w.header(1, kUnit, 3, 40);
    const aabb lanes[4] = {kUnit, kUnit, kUnit, kUnit};
    // Lane 1 still carries reference 10, which is no valid node index here. With neither of its
    // bits set it is not looked at, so the load succeeds and item 10 is not reported.
    const uint16_t root[4] = {1, 10, 0, 2}, a[4] = {20, 0, 0, 0}, c[4] = {30, 0, 0, 0};
    w.quad(0x01 | 0x08 | 0x80, root, lanes);
    w.quad(0x10, a, lanes);
    w.quad(0x10, c, lanes);
    ASSERT_TRUE(loadBlock(b, w.b));
    KxGeomAABB q = boxQuery(0, 0, 0, 1, 1, 1);
    all(b, q);
    // Lane 3 has both bits and is walked as node 2. It is the last lane, so its item 30 comes
    // before item 20 from lane 0.
    EXPECT_EQ(log.items, (std::vector<uint32_t>{30, 20}));
}

TEST_F(Blocks, TouchingCountsAndTheEpsilonWidensOnlyTheCrossAxes) {
    cBVHCollision b;
    ASSERT_TRUE(loadBlock(b, laneExample()));
    struct Case {
        const char* what;
        KxGeomLineSegment s;
        bool hit;
    } cases[] = {
        {"in the top face", segment(0.1f, 1.0f, 0.1f, 0.9f, 1.0f, 0.9f), true},
        {"along an edge", segment(1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 2.0f), true},
        {"ends on the top face", segment(0.5f, 2.0f, 0.5f, 0.5f, 1.0f, 0.5f), true},
        {"above by a hair", segment(0.1f, std::nextafter(1.0f, 2.0f), 0.1f, 0.9f, std::nextafter(1.0f, 2.0f), 0.9f), false},
        {"beside on x", segment(1.001f, -1.0f, 0.5f, 1.001f, 2.0f, 0.5f), false},
        {"short of the box", segment(-2.0f, 0.5f, 0.5f, -0.001f, 0.5f, 0.5f), false},
        {"past the corner diagonally", segment(1.2f, 0.0f, 0.5f, 2.2f, 1.0f, 0.5f), false},
    };
    // The loop takes the cases by non-const reference because the walk takes its query that way.
    for (auto& c : cases) {
        log.items.clear();
        all(b, c.s);
        EXPECT_EQ(!log.items.empty(), c.hit) << c.what;
    }
    // The first box shares only the plane x = 1 with the unit box. The second starts at the next
    // float above 1, the smallest gap that can be written, and must already miss.
    KxGeomAABB face = boxQuery(1, 0, 0, 2, 1, 1), apart = boxQuery(std::nextafter(1.0f, 2.0f), 0, 0, 2, 1, 1);
    log.items.clear();
    all(b, face);
    EXPECT_EQ(log.items.size(), 6u);
    log.items.clear();
    all(b, apart);
    EXPECT_TRUE(log.items.empty());
}

TEST_F(Blocks, ALeafMayWalkOnceMoreOnItsSlotAndAThirdWalkIsRefused) {
    cBVHCollision outer, inner;
    ASSERT_TRUE(loadBlock(outer, laneExample()));
    ASSERT_TRUE(loadBlock(inner, laneExample()));
    KxGeomAABB q = boxQuery(0, 0, 0, 1, 1, 1);
    // No walk may ever write to this log. It is not cleared between attempts, so a single walk
    // that got through would spoil the count of refusals from then on.
    LeafLog innermost;
    int nested = 0, refused = 0;
    LeafLog middle;
    middle.onLeaf = [&](uint32_t, const nCollision::VisitMark*) {
        EXPECT_EQ(system.getTraverseNesting(3), 2);
        // The walk runs before the log is looked at. A refused walk returns 0 like one without
        // hits, so only the empty log tells the two apart: the query covers the whole box and
        // would otherwise report items.
        if (system.traverseSplitSpace(&inner, &q, &innermost, LeafLog::callback(), nullptr, 3) == 0 &&
            innermost.items.empty())
            ++refused;
        return 0;
    };
    log.onLeaf = [&](uint32_t item, const nCollision::VisitMark*) {
        EXPECT_EQ(system.getTraverseNesting(3), 1);
        // Only one outer leaf starts the second walk, so the middle log holds a single pass over
        // the tree.
        if (item == 10) {
            system.traverseSplitSpace(&inner, &q, &middle, LeafLog::callback(), nullptr, 3);
            ++nested;
            // The inner walk has given its level back by the time it returns, while the outer one
            // still holds the first.
            EXPECT_EQ(system.getTraverseNesting(3), 1);
        }
        return 0;
    };
    all(outer, q, 3);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(middle.items, (std::vector<uint32_t>{10, 11, 30, 31, 20, 21}));
    // One refusal for each of the six leaves of the second walk.
    EXPECT_EQ(refused, 6);
    // The outer walk went on with the first row's frames intact.
    EXPECT_EQ(log.items, (std::vector<uint32_t>{10, 11, 30, 31, 20, 21}));
    EXPECT_EQ(system.getTraverseNesting(3), 0);
    // Slots outside 0-24 walk nothing.
    log.onLeaf = nullptr;
    log.items.clear();
    EXPECT_EQ(all(outer, q, 25), 0);
    EXPECT_TRUE(log.items.empty());
}

TEST_F(Blocks, PairNodesWalkChildZeroFirstAndTestOnlyFlaggedChildren) {
    // Root: child 0 node 1, child 1 item 7; node 1: items 8 and 9, child 1
    // without a bit.
    BlockBytes w;
    w.header(3, kUnit, 2, 10);
    w.pair(0x01 | 0x08, 1, 7, kUnit, kUnit);
    // Item 9 is within the item count and its box is touched by the query, so only its missing
    // flag keeps it out of the result.
    w.pair(0x04, 8, 9, kUnit, kUnit);
    cBVHCollision b;
    ASSERT_TRUE(loadBlock(b, w.b));
    KxGeomAABB q = boxQuery(0, 0, 0, 1, 1, 1);
    all(b, q);
    // Item 7 is reported before item 8 although it is child 1: the items of a node come before the
    // subtrees below it, as in the four-wide walk.
    EXPECT_EQ(log.items, (std::vector<uint32_t>{7, 8}));
    // A query that misses the root box reports nothing.
    log.items.clear();
    KxGeomAABB far = boxQuery(5, 5, 5, 6, 6, 6);
    EXPECT_EQ(all(b, far), 0);
    EXPECT_TRUE(log.items.empty());
}

// Every block type finds, through its leaves' own test, exactly the items
// a loop over the item boxes finds.
TEST_F(Blocks, EveryTypeFindsWhatALoopOverTheBoxesFinds) {
    // A fixed seed gives the same boxes and queries in every run, so the type, scale and index in
    // a failure message are enough to find the case again.
    std::mt19937 rng(56);
    for (uint32_t type : {1u, 2u, 3u})
        for (float scale : {1e-3f, 1.0f, 1e3f})
            for (bool flat : {false, true})
                for (uint32_t n : {1u, 2u, 5u, 17u, 300u}) {
                    const std::vector<aabb> items = randomBoxes(rng, n, scale, flat);
                    cBVHCollision b;
                    ASSERT_TRUE(loadBlock(b, content::writeBvhc(type, items))) << type << " " << n;
                    EXPECT_EQ(b.getItemBound(), n);
                    // The query area grows with the root of the item count. For 300 boxes at scale
                    // 1 the side is about 26, and queries start between about -5 and 26, so some
                    // fall outside the boxes.
                    const float side = std::sqrt(float(n)) * scale * 1.5f;
                    std::uniform_real_distribution<float> u(-0.2f * side, side), h(-scale, 4 * scale);
                    for (int k = 0; k < 20; ++k) {
                        const float x = u(rng), z = u(rng), y = h(rng);
                        const bool asBox = k % 2 == 0;
                        std::set<uint32_t> want;
                        // Flat items get a query box from -scale to scale in height, as a random
                        // height would let most box queries miss them.
                        const aabb qb = box(x, flat ? -scale : y, z, x + scale * 2, (flat ? -scale : y) + scale * 2,
                                            z + scale * 3);
                        const vector3 p{x, 5 * scale, z, 1}, e{x + u(rng) * 0.3f, -scale, z + u(rng) * 0.3f, 1};
                        for (uint32_t i = 0; i < n; ++i)
                            if (asBox ? boxesTouch(qb, items[i]) : segmentTouches(items[i], p, e)) want.insert(i);
                        log.items.clear();
                        std::set<uint32_t> got;
                        // The leaf repeats the exact test because a 16-bit node's box may be
                        // larger than the item's. Extra visits are then filtered out here, while
                        // an item the walk passes over is missing from the set. The callback
                        // refers to locals of this pass, so it is set anew for each query.
                        log.onLeaf = [&](uint32_t item, const nCollision::VisitMark*) {
                            EXPECT_LT(item, n);
                            if (item < n && (asBox ? boxesTouch(qb, items[item]) : segmentTouches(items[item], p, e)))
                                got.insert(item);
                            return 0;
                        };
                        KxGeomAABB gq(qb);
                        KxGeomLineSegment gs = segment(p.x, p.y, p.z, e.x, e.y, e.z);
                        if (asBox) all(b, gq);
                        else all(b, gs);
                        EXPECT_EQ(got, want) << "type " << type << " scale " << scale << " n " << n << " k " << k;
                        // Float boxes are exact: every item once, none a miss of its box.
                        if (type != 2) {
                            // The set hides repeated visits; comparing the sizes shows that no
                            // item was reported twice.
                            EXPECT_EQ(log.items.size(), log.unique().size());
                        }
                    }
                }
}

// The walks report in the order the visiting rule gives, over the writer's
// trees of every type.
TEST_F(Blocks, WalksReportInTheVisitingRulesOrder) {
    std::mt19937 rng(103);
    for (uint32_t type : {1u, 2u, 3u})
        for (uint32_t n : {7u, 64u, 500u}) {
            const std::vector<aabb> items = randomBoxes(rng, n, 1.0f, false);
            cBVHCollision b;
            ASSERT_TRUE(loadBlock(b, content::writeBvhc(type, items)));
            std::uniform_real_distribution<float> u(-2.0f, 25.0f);
            for (int k = 0; k < 20; ++k) {
                const float x = u(rng), z = u(rng);
                const aabb q = box(x, -1, z, x + 4, 3, z + 6);
                std::vector<uint32_t> want;
                // The expected order is worked out from the loaded block itself, so it follows
                // whatever tree the writer chose to build. The lists are compared in order, not as
                // sets.
                referenceOrder(b, q, &want);
                KxGeomAABB g(q);
                log.items.clear();
                all(b, g);
                EXPECT_EQ(log.items, want) << type << " " << n << " " << k;
            }
        }
}

TEST_F(Blocks, AFirstHitEndsTheWalkAndIsReturned) {
    std::mt19937 rng(7);
    const std::vector<aabb> items = randomBoxes(rng, 64, 1.0f, true);
    for (uint32_t type : {1u, 2u, 3u}) {
        cBVHCollision b;
        ASSERT_TRUE(loadBlock(b, content::writeBvhc(type, items)));
        KxGeomAABB q = boxQuery(-1, -1, -1, 100, 1, 100);
        log.items.clear();
        log.onLeaf = nullptr;
        all(b, q);
        // A full walk gives the order first. The test then stops at its sixth entry and expects
        // exactly those six, so it needs no knowledge of the writer's tree.
        const std::vector<uint32_t> order = log.items;
        ASSERT_EQ(order.size(), 64u);
        log.items.clear();
        log.stopAt = int32_t(order[5]);
        EXPECT_EQ(first(b, q), 1);
        EXPECT_EQ(log.items, std::vector<uint32_t>(order.begin(), order.begin() + 6)) << type;
        // The log outlives this pass. Left set, the stop would also apply to the full walk of the
        // next type.
        log.stopAt = -1;
        EXPECT_EQ(system.getTraverseNesting(0), 0);
    }
}

TEST_F(Blocks, SixteenBitValuesDecodeInTheirNodesBox) {
    struct G {
        float lo, hi;
        uint32_t q, bits;
    };
    static const G golden[] = {
#include "quad16_golden.inc"
    };
    for (const G& g : golden) {
        // Every value of the node is set to the same number and the box is equal on all axes, so
        // any lane of any row can be compared with the golden result. Two values are then replaced
        // to check both ends of the range.
        cBVHCollision::QuadNode16 n{};
        for (auto& row : n.rows)
            for (uint16_t& v : row) v = uint16_t(g.q);
        n.rows[0][1] = 0;
        // Row 1 of a 16-bit node is the maximum x, as the check on maxx below shows. The float
        // rows have maximum x fourth, so the two layouts cannot be copied row for row.
        n.rows[1][2] = 65535;
        aabb4 out;
        cBVHCollision::decodeQuad16(n, box(g.lo, g.lo, g.lo, g.hi, g.hi, g.hi), &out);
        // The comparison is on bits because the walk's touching test is exact: a difference in the
        // last place could turn a touch into a miss.
        EXPECT_EQ(std::bit_cast<uint32_t>(out.minx.x), g.bits) << g.lo << " " << g.q;
        EXPECT_EQ(std::bit_cast<uint32_t>(out.maxz.w), g.bits) << g.lo << " " << g.q;
        EXPECT_EQ(out.minx.y, g.lo);                       // q 0: the minimum
        // Written as lo + (hi - lo), which can differ from hi by rounding; the decoding is held to
        // the sum it really computes.
        EXPECT_EQ(out.maxx.z, g.lo + (g.hi - g.lo));       // q 65535: a factor of exactly 1
    }
    // The writer's quantising rounds outward against the same decoding.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float scale : {1e-3f, 1.0f, 1e3f})
        for (int k = 0; k < 200; ++k) {
            // The width is at least a hundredth of the scale, so the quantising does not divide by
            // an empty range.
            const float lo = (u(rng) - 0.5f) * scale, hi = lo + scale * (0.01f + u(rng));
            const float v = lo + (hi - lo) * u(rng);
            // A lower bound may only move down and an upper bound only up. The decoded box then
            // still contains the item's, and the 16-bit tree can give extra visits but lose no
            // touch.
            EXPECT_LE(content::dequantize(content::quantizeLower(v, lo, hi), lo, hi), v);
            EXPECT_GE(content::dequantize(content::quantizeUpper(v, lo, hi), lo, hi), v);
        }
}

TEST_F(Blocks, AChildsBoxIsItsLaneOfTheRows) {
    aabb4 rows;
    float* r = &rows.minx.x;
    // Each float holds its own index, so a wrong row or lane shows in the value. Lane 2 must give
    // the minimum (2, 6, 10) and the maximum (14, 18, 22).
    for (int k = 0; k < 24; ++k) r[k] = float(k);
    for (uint32_t i = 0; i < 4; ++i) {
        aabb b;
        sCollision::getChildAABB(&b, rows, i);
        EXPECT_EQ(b.minpos.x, float(i));
        EXPECT_EQ(b.minpos.y, float(4 + i));
        EXPECT_EQ(b.minpos.z, float(8 + i));
        EXPECT_EQ(b.maxpos.x, float(12 + i));
        EXPECT_EQ(b.maxpos.y, float(16 + i));
        EXPECT_EQ(b.maxpos.z, float(20 + i));
        EXPECT_EQ(b.minpos.w, 0.0f);
        EXPECT_EQ(b.maxpos.w, 0.0f);
    }
    // Without stacks a walk finds nothing; made again, it walks.
    cBVHCollision b;
    ASSERT_TRUE(loadBlock(b, laneExample()));
    KxGeomAABB q = boxQuery(0, 0, 0, 1, 1, 1);
    system.releaseTraverseStacks();
    EXPECT_EQ(all(b, q), 0);
    EXPECT_TRUE(log.items.empty());
    system.createTraverseStacks();
    all(b, q);
    EXPECT_EQ(log.items.size(), 6u);
}

// The system heap with nothing to give.
class StacklessHeap final : public KxAllocator {
    KX_DECLARE_CLASS(StacklessHeap, KxAllocator)
public:
    void* alloc(size_t, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t) override { return nullptr; }
    void free(void*) override {}
    uint32_t getSize(void*) override { return 0; }
};
KX_IMPLEMENT_CLASS_FLAGS(StacklessHeap, KxAllocator, "StacklessHeap", KxDTI::FLAG_ABSTRACT)

// Queries cannot run without the stacks: the system stops, naming them.
TEST(BlocksDeathTest, StacksThatCannotBeHadAreFatal) {
    // In this style the test program is started again for the statement under test, so the
    // replaced heap and the exit stay in the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static StacklessHeap heap;
            kxSetAllocator(10, &heap);
            sCollision c;
        },
        testing::ExitedWithCode(1), "traversal stacks");
}

// ---- the run-time build ----

struct BuildCase {
    // The expected size of the node array, the node count and the visiting order for n items.
    uint32_t n, capacity, nodeCount;
    std::vector<uint32_t> order;
};

TEST_F(Blocks, BuildsPairItemsByPositionLevelByLevel) {
    // Two items go to a leaf and two nodes to a parent, rounding up, and slot 0 is added in front.
    // Five items need 3 leaves, 2 parents and 1 top node, which with slot 0 makes 7; three items
    // need 2 + 1 + 1 = 4.
    for (const BuildCase& c : {BuildCase{0, 1, 1, {}}, {1, 2, 2, {0}}, {2, 2, 2, {0, 1}}, {3, 4, 4, {2, 0, 1}}, {5, 7, 7, {4, 2, 3, 0, 1}}}) {
        std::vector<aabb> boxes;
        for (uint32_t i = 0; i < c.n; ++i) boxes.push_back(box(float(i), 0, 0, float(i) + 0.5f, 1, 1));
        cBVHCollision b;
        // The item count comes from here, as build is given only the boxes, so this call has to
        // come first.
        b.setItems(boxes.data(), c.n);
        b.build(box(0, 0, 0, 10, 1, 1), boxes.data(), false);
        EXPECT_EQ(b.mBuildCapacity, c.capacity) << c.n;
        EXPECT_EQ(b.getNodeCount(), c.nodeCount) << c.n;
        // Slot 0 repeats the top node, where walks start. The nodes built level by level begin one
        // further on, so node[0] is the first leaf.
        const cBVHCollision::BuildNode* node = b.mpBuildNodes + 1;
        if (c.n == 0) {
            EXPECT_EQ(b.mpBuildNodes[0].flags, 0);
            // Without items slot 0 has no flags, and its box starts at the largest float, so the
            // query below finds nothing.
            EXPECT_EQ(b.mpBuildNodes[0].box.minpos.x, FLT_MAX);
        }
        if (c.n == 1) {
            EXPECT_EQ(node[0].flags, 0x04);
            EXPECT_EQ(b.mpBuildNodes[0].flags, 0x04);
        }
        if (c.n == 2) {
            EXPECT_EQ(b.mpBuildNodes[0].flags, 0x0C);
        }
        if (c.n == 5) {
            EXPECT_EQ(node[0].flags, 0x0C);
            EXPECT_EQ(node[1].item[0], 2u);
            EXPECT_EQ(node[2].flags, 0x04);
            EXPECT_EQ(node[2].item[0], 4u);
            EXPECT_EQ(node[3].flags, 0x03);
            EXPECT_EQ(node[3].child[0], &node[0]);
            EXPECT_EQ(node[3].child[1], &node[1]);
            EXPECT_EQ(node[4].flags, 0x01);
            EXPECT_EQ(node[4].child[0], &node[2]);
            EXPECT_EQ(node[5].child[0], &node[3]);
            EXPECT_EQ(node[5].child[1], &node[4]);
            // Slot 0 has the children of the top node, node[5], and does not point to node[5]
            // itself.
            EXPECT_EQ(b.mpBuildNodes[0].child[0], &node[3]);
            EXPECT_EQ(node[5].box.minpos.x, 0.0f);
            // The top box is the union of the items, ending at 4 + 0.5, and not the box up to 10
            // that was passed to build.
            EXPECT_EQ(node[5].box.maxpos.x, 4.5f);
        }
        // Items of a node in order; of its two child subtrees the second first.
        KxGeomAABB q = boxQuery(-1, -1, -1, 11, 2, 2);
        log.items.clear();
        all(b, q);
        EXPECT_EQ(log.items, c.order) << c.n;
    }
}

TEST_F(Blocks, ARefitMovesOnlyBoxesAndASmallerItemSetBuildsAnew) {
    std::vector<aabb> boxes;
    for (uint32_t i = 0; i < 5; ++i) boxes.push_back(box(float(i), 0, 0, float(i) + 0.5f, 1, 1));
    cBVHCollision b;
    b.setItems(boxes.data(), 5);
    b.build(box(0, 0, 0, 10, 1, 1), boxes.data(), false);
    // A copy of the nodes with their child pointers. These are compared as addresses, so the check
    // also fails if the second build moves the array.
    std::vector<cBVHCollision::BuildNode> before(b.mpBuildNodes, b.mpBuildNodes + b.mBuildCapacity);
    boxes[4] = box(8, 0, 0, 9, 3, 1);
    // With no new setItems call the tree keeps its shape and only the boxes are worked out again,
    // from the leaves up.
    b.build(box(0, 0, 0, 10, 1, 1), boxes.data(), false);
    const cBVHCollision::BuildNode* node = b.mpBuildNodes + 1;
    for (uint32_t k = 0; k < b.mBuildCapacity; ++k) {
        EXPECT_EQ(b.mpBuildNodes[k].child[0], before[k].child[0]) << k;
        EXPECT_EQ(b.mpBuildNodes[k].child[1], before[k].child[1]) << k;
        EXPECT_EQ(b.mpBuildNodes[k].flags, before[k].flags) << k;
    }
    EXPECT_EQ(node[2].box.maxpos.y, 3.0f);   // the leaf of item 4
    EXPECT_EQ(node[4].box.maxpos.x, 9.0f);   // its parent
    EXPECT_EQ(node[5].box.maxpos.y, 3.0f);   // the root
    EXPECT_EQ(b.mpBuildNodes[0].box.maxpos.x, 9.0f);
    EXPECT_EQ(node[0].box.maxpos.y, 1.0f);   // elsewhere nothing moved
    // Three items: a full build over the first three.
    b.setItems(boxes.data(), 3);
    b.build(box(0, 0, 0, 10, 1, 1), boxes.data(), false);
    EXPECT_EQ(b.getNodeCount(), 4u);
    // The second leaf now holds item 2 alone, where it held items 2 and 3 before. The pointer into
    // the array is still used here, since four nodes fit in the seven already there; after the
    // larger build below it is not.
    EXPECT_EQ(node[1].flags, 0x04);
    EXPECT_EQ(node[1].item[0], 2u);
    EXPECT_EQ(node[2].child[0], &node[0]);
    // More items than the first build: a larger array, never a write past it.
    std::vector<aabb> more;
    for (uint32_t i = 0; i < 40; ++i) more.push_back(box(float(i), 0, 0, float(i) + 0.5f, 1, 1));
    b.setItems(more.data(), 40);
    b.build(box(0, 0, 0, 40, 1, 1), more.data(), false);
    // By the same halving 40 items need 20 + 10 + 5 + 3 + 2 + 1 nodes and slot 0, which is 42; the
    // check asks only for a lower bound.
    EXPECT_GE(b.mBuildCapacity, 40u);
    KxGeomAABB q = boxQuery(-1, -1, -1, 41, 2, 2);
    log.items.clear();
    all(b, q);
    EXPECT_EQ(log.items.size(), 40u);
}

// ---- files ----

TEST_F(Blocks, SaveWritesBackTheBlockItHolds) {
    std::mt19937 rng(11);
    const std::vector<aabb> items = randomBoxes(rng, 40, 2.0f, false);
    for (uint32_t type : {1u, 2u, 3u}) {
        const std::vector<uint8_t> file = content::writeBvhc(type, items);
        cBVHCollision b;
        ASSERT_TRUE(loadBlock(b, file));
        KxMemoryStream out;
        {
            KxDataWriter w(&out);
            EXPECT_TRUE(b.save(w));
        }
        EXPECT_EQ(writtenBytes(out), file) << type;
    }
}

TEST_F(Blocks, BadHeadersAndTreesTheWalksCannotTakeFail) {
    cBVHCollision b;
    std::vector<uint8_t> good = laneExample();
    ASSERT_TRUE(loadBlock(b, good));
    // Flips each bit of the first two words in turn. The block held a good tree before the first
    // failure, so the checks also show that a failed load clears what was there.
    for (int bit = 0; bit < 64; ++bit) {
        std::vector<uint8_t> bad = good;
        bad[bit / 8] ^= uint8_t(1u << (bit % 8));
        EXPECT_FALSE(loadBlock(b, bad)) << bit;
        EXPECT_EQ(b.getType(), 0u);
        EXPECT_EQ(b.mHeader.magic, 0u);
        EXPECT_FALSE(b.hasTree());
    }
    // 'B', 'V', 'H', 'D'.
    std::vector<uint8_t> d = good;
    // C and D differ in three bits, so the single flips above do not cover this change.
    d[3] = 'D';
    EXPECT_FALSE(loadBlock(b, d));
    // A stream that ends inside a node.
    EXPECT_FALSE(loadBlock(b, std::vector<uint8_t>(good.begin(), good.end() - 1)));
    // A cycle: node 2 refers back to node 1.
    {
        BlockBytes w;
        w.header(1, kUnit, 3, 40);
        const aabb lanes[4] = {kUnit, kUnit, kUnit, kUnit};
        // All references are below the node count of 3, so a range check alone would let this
        // pass, and a walk would go round between nodes 1 and 2 without end.
        const uint16_t root[4] = {1, 0, 0, 0}, a[4] = {2, 0, 0, 0}, c[4] = {1, 0, 0, 0};
        w.quad(0x01, root, lanes);
        w.quad(0x01, a, lanes);
        w.quad(0x01, c, lanes);
        EXPECT_FALSE(loadBlock(b, w.b));
    }
    // A reference at the node count.
    {
        BlockBytes w;
        w.header(3, kUnit, 1, 4);
        // With one node the only valid reference is 0.
        w.pair(0x01, 1, 0, kUnit, kUnit);
        EXPECT_FALSE(loadBlock(b, w.b));
    }
    // Chains: 85 levels of four-wide nodes pass, 86 fail; 255 and 256 two-way.
    for (uint32_t type : {1u, 3u})
        for (uint32_t levels : type == 1 ? std::vector<uint32_t>{85, 86} : std::vector<uint32_t>{255, 256}) {
            BlockBytes w;
            w.header(type, kUnit, levels, 1);
            const aabb lanes[4] = {kUnit, kUnit, kUnit, kUnit};
            for (uint32_t k = 0; k < levels; ++k) {
                const bool last = k + 1 == levels;
                // Each node refers only to the next and the last one holds item 0, so the number
                // of levels equals the number of nodes. The limit is on depth: these chains fail
                // although no node has a second child waiting.
                const uint16_t ref[4] = {uint16_t(last ? 0 : k + 1), 0, 0, 0};
                if (type == 1) w.quad(last ? 0x10 : 0x01, ref, lanes);
                else w.pair(last ? 0x04 : 0x01, ref[0], 0, kUnit, kUnit);
            }
            const bool fits = levels == 85 || levels == 255;
            EXPECT_EQ(loadBlock(b, w.b), fits) << type << " " << levels;
            if (fits) {
                KxGeomLineSegment s = segment(0.5f, 2, 0.5f, 0.5f, -1, 0.5f);
                log.items.clear();
                all(b, s);
                EXPECT_EQ(log.items, std::vector<uint32_t>{0});
            }
        }
    // A file block of type 0 or 4 and above, or without nodes, holds no tree.
    for (uint32_t type : {0u, 4u, 1u}) {
        BlockBytes w;
        w.header(type, kUnit, 0, 0);
        // Such a block loads without error but has nothing to walk, so a caller has to ask hasTree
        // and not rely on the result of load.
        ASSERT_TRUE(loadBlock(b, w.b)) << type;
        EXPECT_FALSE(b.hasTree());
        KxGeomAABB q = boxQuery(0, 0, 0, 1, 1, 1);
        EXPECT_EQ(all(b, q), 0);
    }
}

// A few thousand deterministic mutations: each loads or fails cleanly,
// and every block that loads is walked.
TEST_F(Blocks, MutatedBlocksLoadOrFailCleanly) {
    std::mt19937 rng(5);
    const std::vector<aabb> items = randomBoxes(rng, 30, 1.0f, false);
    std::vector<std::vector<uint8_t>> seeds;
    for (uint32_t type : {1u, 2u, 3u}) seeds.push_back(content::writeBvhc(type, items));
    seeds.push_back(laneExample());
    KxGeomAABB q = boxQuery(-100, -100, -100, 100, 100, 100);
    KxGeomLineSegment s = segment(0, 10, 0, 5, -10, 5);
    int loaded = 0;
    for (int k = 0; k < 3000; ++k) {
        // The seeds are taken in turn, so each of the four blocks is mutated 750 times.
        const std::vector<uint8_t> m = mutated(seeds[size_t(k) % seeds.size()], rng, 56);
        cBVHCollision b;
        if (!loadBlock(b, m)) continue;
        ++loaded;
        log.items.clear();
        all(b, q);
        all(b, s);
        // A block may load with an item count of 0; item 0 is then still accepted here.
        for (uint32_t item : log.items) EXPECT_LT(item, std::max(b.getItemBound(), 1u));
    }
    // Guards the test itself: if nearly every mutation failed to load, the walks above would
    // hardly run and the test would pass without checking them.
    EXPECT_GT(loaded, 100);
}

} // namespace blocktest
