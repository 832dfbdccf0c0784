// The walks over bounding-volume hierarchy blocks: the dispatcher that
// tests the block's root box and picks the walk for the block type and the
// query shape, four-wide walks that test the four child boxes of a node
// with one vector operation per axis, and the two-way walks. They run on
// the per-thread stacks the collision system keeps, two nesting levels per
// thread slot, and allocate nothing.
#include "engine/collision/KxCollisionRead.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxFatal.h"

#include <cfloat>
#include <cstring>
#include <new>
#include <type_traits>
#include <xmmintrin.h>

namespace {

using nCollision::LeafCallback;
using WalkFrame = sCollision::TraverseFrame;

// A missing owner or callback counts as no hit, so the walk goes on. The null third argument means
// these walks carry no visit mark; a leaf such as visitQuad then skips its visited check.
int32_t walkReport(KxObject* owner, LeafCallback callback, void* user, uint32_t item) {
    return owner && callback ? (owner->*callback)(user, item, nullptr) : 0;
}

// Ends the program rather than dropping a child, which would lose hits without a trace. The walks
// write to row[top++] right after their check and rely on this not returning.
[[noreturn]] void walkStackOverflow() {
    raiseFatalError("sCollision: a block walk needs more than %u frames", sCollision::kTraverseFrames);
}

// The aligned load needs each row of an aabb4 on a 16-byte boundary.
inline __m128 laneLoad(const vector4& v) { return _mm_load_ps(&v.x); }
inline __m128 laneSplat(float v) { return _mm_set1_ps(v); }
// -0.0f has just the sign bit set, so and-not clears the sign of each lane and leaves the rest of
// the value alone.
inline __m128 laneAbs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// A box query widened into lanes once per walk. Touching counts; a NaN in
// either box clears the lane.
struct WalkBoxLanes {
    explicit WalkBoxLanes(const aabb& q)
        : minx(laneSplat(q.minpos.x)), miny(laneSplat(q.minpos.y)), minz(laneSplat(q.minpos.z)), maxx(laneSplat(q.maxpos.x)),
          maxy(laneSplat(q.maxpos.y)), maxz(laneSplat(q.maxpos.z)) {}
    // Bit i of the result stands for child box i. Two boxes overlap when on each axis each one
    // starts no later than the other ends: a query spanning 0 to 2 in x passes a child spanning 2
    // to 5, since 0 <= 5 and 2 <= 2.
    uint32_t test(const aabb4& c) const {
        __m128 m = _mm_and_ps(_mm_cmple_ps(minx, laneLoad(c.maxx)), _mm_cmple_ps(laneLoad(c.minx), maxx));
        m = _mm_and_ps(m, _mm_and_ps(_mm_cmple_ps(miny, laneLoad(c.maxy)), _mm_cmple_ps(laneLoad(c.miny), maxy)));
        m = _mm_and_ps(m, _mm_and_ps(_mm_cmple_ps(minz, laneLoad(c.maxz)), _mm_cmple_ps(laneLoad(c.minz), maxz)));
        return uint32_t(_mm_movemask_ps(m));
    }
    __m128 minx, miny, minz, maxx, maxy, maxz;
};

// A segment against four boxes by separating axes: the three box axes,
// then the three cross axes widened by FLT_EPSILON. Read from the shape at
// every test, so a leaf that shortens the segment shortens the walk.
struct WalkSegmentLanes {
    // Keeps the pointer, not a copy, so the shape must outlive the walk.
    explicit WalkSegmentLanes(const KxGeomLineSegment* s) : shape(s) {}
    uint32_t test(const aabb4& c) const {
        const linesegment& s = shape->mLineSegment;
        // The segment becomes a midpoint and a half vector, the form the axis tests need. From x =
        // 0 to x = 4 gives mx = 2 and hx = 2.
        const float mx = (s.p0.x + s.p1.x) * 0.5f, my = (s.p0.y + s.p1.y) * 0.5f, mz = (s.p0.z + s.p1.z) * 0.5f;
        const __m128 hx = laneSplat(s.p1.x - mx), hy = laneSplat(s.p1.y - my), hz = laneSplat(s.p1.z - mz);
        const __m128 half = laneSplat(0.5f);
        // The boxes become centres and half sizes in the same way: min 1 and max 5 give cx = 3 and
        // ex = 2. With the segment above, dx = -1, and 1 <= 2 + 2 passes the x axis.
        const __m128 cx = _mm_mul_ps(_mm_add_ps(laneLoad(c.minx), laneLoad(c.maxx)), half);
        const __m128 cy = _mm_mul_ps(_mm_add_ps(laneLoad(c.miny), laneLoad(c.maxy)), half);
        const __m128 cz = _mm_mul_ps(_mm_add_ps(laneLoad(c.minz), laneLoad(c.maxz)), half);
        const __m128 ex = _mm_sub_ps(laneLoad(c.maxx), cx), ey = _mm_sub_ps(laneLoad(c.maxy), cy),
                     ez = _mm_sub_ps(laneLoad(c.maxz), cz);
        const __m128 dx = _mm_sub_ps(laneSplat(mx), cx), dy = _mm_sub_ps(laneSplat(my), cy), dz = _mm_sub_ps(laneSplat(mz), cz);
        __m128 ax = laneAbs(hx), ay = laneAbs(hy), az = laneAbs(hz);
        __m128 pass = _mm_cmple_ps(laneAbs(dx), _mm_add_ps(ex, ax));
        pass = _mm_and_ps(pass, _mm_cmple_ps(laneAbs(dy), _mm_add_ps(ey, ay)));
        pass = _mm_and_ps(pass, _mm_cmple_ps(laneAbs(dz), _mm_add_ps(ez, az)));
        // Added after the three box axes, which use the exact half lengths. For a segment nearly
        // parallel to an axis, both sides of a cross test come close to zero, and without this
        // margin rounding could reject a box that is really touched.
        const __m128 eps = laneSplat(FLT_EPSILON);
        ax = _mm_add_ps(ax, eps);
        ay = _mm_add_ps(ay, eps);
        az = _mm_add_ps(az, eps);
        // The cross axes reject boxes that a slanted segment passes by a corner. With h = (1, 1),
        // d = (2, -2) and e = (1, 1), the x and y axes both pass at 2 <= 2, but here 2 * 1 + 2 * 1
        // = 4 exceeds about 2, so the lane is cleared.
        pass = _mm_and_ps(pass, _mm_cmple_ps(laneAbs(_mm_sub_ps(_mm_mul_ps(dx, hy), _mm_mul_ps(dy, hx))),
                                             _mm_add_ps(_mm_mul_ps(ex, ay), _mm_mul_ps(ey, ax))));
        pass = _mm_and_ps(pass, _mm_cmple_ps(laneAbs(_mm_sub_ps(_mm_mul_ps(dy, hz), _mm_mul_ps(dz, hy))),
                                             _mm_add_ps(_mm_mul_ps(ey, az), _mm_mul_ps(ez, ay))));
        pass = _mm_and_ps(pass, _mm_cmple_ps(laneAbs(_mm_sub_ps(_mm_mul_ps(dz, hx), _mm_mul_ps(dx, hz))),
                                             _mm_add_ps(_mm_mul_ps(ex, az), _mm_mul_ps(ez, ax))));
        return uint32_t(_mm_movemask_ps(pass));
    }
    const KxGeomLineSegment* shape;
};

// The two-way walks' own box tests.
struct WalkBoxTouch {
    // Copies the box, unlike WalkSegmentTouch below, which reads the live segment at each test as
    // the lane version does.
    explicit WalkBoxTouch(const aabb& q) : box(q) {}
    bool operator()(const aabb& b) const {
        return box.minpos.x <= b.maxpos.x && b.minpos.x <= box.maxpos.x && box.minpos.y <= b.maxpos.y &&
               b.minpos.y <= box.maxpos.y && box.minpos.z <= b.maxpos.z && b.minpos.z <= box.maxpos.z;
    }
    aabb box;
};
struct WalkSegmentTouch {
    explicit WalkSegmentTouch(const KxGeomLineSegment* s) : shape(s) {}
    bool operator()(const aabb& b) const { return testAABBSegment(b, shape->mLineSegment); }
    const KxGeomLineSegment* shape;
};

// Picks the node array by type alone, without looking at the block, so Node has to match the
// block's type. The switch in traverseBlock keeps the two together.
template <class Node>
const Node* walkNodesOf(const cBVHCollision* block);
template <>
const cBVHCollision::QuadNode* walkNodesOf(const cBVHCollision* block) {
    return block->mpQuadNodes;
}
template <>
const cBVHCollision::QuadNode16* walkNodesOf(const cBVHCollision* block) {
    return block->mpQuad16Nodes;
}

// The lane tests of one node into its frame; a 16-bit node is decoded in
// the box its parent's lane gave it.
template <class Lanes>
void walkFillFrame(WalkFrame& f, const cBVHCollision::QuadNode& n, const aabb&, const Lanes& lanes) {
    const uint32_t m = lanes.test(n.rows);
    // Spreads the bits into one word per child: m = 0101 in binary opens children 0 and 2.
    for (uint32_t i = 0; i < 4; ++i) f.laneMask[i] = (m >> i) & 1 ? 0xFFFFFFFFu : 0u;
    const uint32_t nodes = n.flags & cBVHCollision::kQuadNodeMask, items = n.flags & cBVHCollision::kQuadItemMask;
    // The masked flags are copied as raw bytes, so a child's bit must lie in the byte its array
    // index reads. The walk tests for non-zero only, and which bit of the byte is set makes no
    // difference.
    std::memcpy(f.nodeFlags, &nodes, 4);
    std::memcpy(f.itemFlags, &items, 4);
    f.node = &n;
}
template <class Lanes>
void walkFillFrame(WalkFrame& f, const cBVHCollision::QuadNode16& n, const aabb& box, const Lanes& lanes) {
    // The decoded rows stay in the frame because a child that is itself a node can be decoded only
    // within its own box, which walkFourWide later takes from these rows.
    cBVHCollision::decodeQuad16(n, box, &f.childRows);
    const uint32_t m = lanes.test(f.childRows);
    for (uint32_t i = 0; i < 4; ++i) f.laneMask[i] = (m >> i) & 1 ? 0xFFFFFFFFu : 0u;
    const uint32_t nodes = n.flags & cBVHCollision::kQuadNodeMask, items = n.flags & cBVHCollision::kQuadItemMask;
    std::memcpy(f.nodeFlags, &nodes, 4);
    std::memcpy(f.itemFlags, &items, 4);
    f.node = &n;
}

} // namespace

// ---- stacks ----

void sCollision::createTraverseStacks() {
    // Frees an earlier set first, so a second call does not leak it.
    releaseTraverseStacks();
    const uint32_t count = kTraverseLevels * kThreadSlots * kTraverseFrames;
    KxAllocator* a = kxGetAllocator(nCollision::kSystemCategory);
    void* p = a ? a->alloc(size_t(count) * sizeof(TraverseFrame), 16) : nullptr;
    // Queries cannot run without them.
    if (!p) raiseFatalError("sCollision: the traversal stacks (%zu bytes) cannot be allocated",
                            size_t(count) * sizeof(TraverseFrame));
    mpTraverseFrames = static_cast<TraverseFrame*>(p);
    std::memset(static_cast<void*>(mpTraverseFrames), 0, size_t(count) * sizeof(TraverseFrame));
    // Remembered so that the release goes back to the allocator the memory came from.
    mpTraverseAllocator = a;
    // Rows are ordered by level, then by slot: slot 3 has row 3 for its outer walk and row
    // kThreadSlots + 3 for the nested one. Two threads with different slots thus share no frames.
    for (uint32_t r = 0; r < kTraverseLevels * kThreadSlots; ++r) mpTraverseRows[r] = mpTraverseFrames + r * kTraverseFrames;
    for (int32_t& n : mTraverseNesting) n = 0;
}

// May be called twice, as the pointers are cleared. Afterwards traverseBlock finds no frames and
// returns 0. No walk may be running, since it would still hold a row.
void sCollision::releaseTraverseStacks() {
    if (mpTraverseFrames && mpTraverseAllocator) mpTraverseAllocator->free(mpTraverseFrames);
    mpTraverseFrames = nullptr;
    mpTraverseAllocator = nullptr;
    for (TraverseFrame*& r : mpTraverseRows) r = nullptr;
}

// A raw byte copy, so a frame must stay a plain record without members that need a copy
// constructor.
void sCollision::copyTraverseFrame(TraverseFrame* out, const TraverseFrame* frame) {
    if (out && frame) std::memcpy(static_cast<void*>(out), frame, sizeof *out);
}

// The rows hold one coordinate of all four boxes, so a child's box is gathered across them: i = 2
// takes the z members of minx, miny and minz as its minimum. An index above 3 leaves the output as
// it was.
void sCollision::getChildAABB(aabb* out, const aabb4& rows, uint32_t i) {
    if (!out || i > 3) return;
    out->minpos = {(&rows.minx.x)[i], (&rows.miny.x)[i], (&rows.minz.x)[i], 0.0f};
    out->maxpos = {(&rows.maxx.x)[i], (&rows.maxy.x)[i], (&rows.maxz.x)[i], 0.0f};
}

// ---- dispatch ----

int32_t sCollision::traverseSplitSpace(const cBVHCollision* block, KxGeometry* query, KxObject* owner,
                                       LeafCallback callback, void* user, uint32_t slot) {
    // Visits all the leaves the query reaches and ORs their results.
    return traverseBlock<false>(block, query, owner, callback, user, slot);
}

int32_t sCollision::traverseSplitSpaceFirstHit(const cBVHCollision* block, KxGeometry* query, KxObject* owner,
                                               LeafCallback callback, void* user, uint32_t slot) {
    // Stops at the first leaf that returns non-zero. The leaves before it returned 0, so the value
    // is that leaf's own.
    return traverseBlock<true>(block, query, owner, callback, user, slot);
}

template <bool First>
int32_t sCollision::traverseBlock(const cBVHCollision* block, KxGeometry* query, KxObject* owner,
                                  LeafCallback callback, void* user, uint32_t slot) {
    if (!block || !query || slot >= kThreadSlots || !mpTraverseFrames) return 0;
    if (!query->isHit(block->getAABB())) return 0;
    // Both the type value and the class are checked before the cast, as the walks read the box or
    // the segment directly.
    const KxGeomAABB* box = query->mType == GEOM_AABB && query->isKindOf(&KxGeomAABB::DTI)
                                ? static_cast<const KxGeomAABB*>(query)
                                : nullptr;
    const KxGeomLineSegment* segment = query->mType == GEOM_LINESEGMENT && query->isKindOf(&KxGeomLineSegment::DTI)
                                           ? static_cast<const KxGeomLineSegment*>(query)
                                           : nullptr;
    // Only boxes and segments have walks. A caller with another shape has to pass its bounding
    // box, or it gets 0 as if nothing were hit.
    if ((!box && !segment) || !block->hasTree()) return 0;
    // Two levels per slot: a leaf may start one walk of its own; a third
    // nested walk is refused unwalked.
    const int32_t level = mTraverseNesting[slot];
    if (level < 0 || level >= int32_t(kTraverseLevels)) return 0;
    TraverseFrame* row = mpTraverseRows[uint32_t(level) * kThreadSlots + slot];
    // Raised before the walk so that a query started by a leaf lands in the next row and not on
    // the frames still in use here. No path may return between this and the matching decrement, or
    // the slot would lose a level for good.
    ++mTraverseNesting[slot];
    int32_t result = 0;
    switch (block->getType()) {
    case cBVHCollision::TYPE_BUILD: result = walkBuild<First>(block, query, owner, callback, user, row); break;
    case cBVHCollision::TYPE_QUAD:
        result = box ? walkFourWide<First, WalkBoxLanes, cBVHCollision::QuadNode>(block, WalkBoxLanes(box->mAABB), owner,
                                                                               callback, user, row)
                     : walkFourWide<First, WalkSegmentLanes, cBVHCollision::QuadNode>(block, WalkSegmentLanes(segment), owner,
                                                                                   callback, user, row);
        break;
    case cBVHCollision::TYPE_QUAD16:
        result = box ? walkFourWide<First, WalkBoxLanes, cBVHCollision::QuadNode16>(block, WalkBoxLanes(box->mAABB), owner,
                                                                                 callback, user, row)
                     : walkFourWide<First, WalkSegmentLanes, cBVHCollision::QuadNode16>(block, WalkSegmentLanes(segment), owner,
                                                                                     callback, user, row);
        break;
    case cBVHCollision::TYPE_PAIR:
        result = box ? walkPairs<First>(block, WalkBoxTouch(box->mAABB), owner, callback, user, row)
                     : walkPairs<First>(block, WalkSegmentTouch(segment), owner, callback, user, row);
        break;
    default: break;
    }
    --mTraverseNesting[slot];
    return result;
}

// ---- four-wide ----

template <bool First, class Lanes, class Node>
int32_t sCollision::walkFourWide(const cBVHCollision* block, const Lanes& lanes, KxObject* owner,
                                 LeafCallback callback, void* user, TraverseFrame* row) {
    const Node* nodes = walkNodesOf<Node>(block);
    _mm_prefetch(reinterpret_cast<const char*>(nodes), _MM_HINT_T0);
    // Node 0 is the root and has no parent lane, so the block's own box serves for decoding a
    // 16-bit root.
    walkFillFrame(row[0], nodes[0], block->getAABB(), lanes);
    uint32_t top = 1;
    int32_t result = 0;
    // A local copy, because the first child pushed overwrites the slot this frame came from while
    // its other lanes are still needed.
    TraverseFrame f;
    while (top) {
        // Off the stack first: its children's frames take its place.
        copyTraverseFrame(&f, &row[--top]);
        const Node& n = *static_cast<const Node*>(f.node);
        // Items are reported at once while child nodes wait on the stack, and the last one pushed
        // is opened first. A pop followed by four pushes adds three frames per level: 1 for the
        // root, then 4, then 7. That growth is what kTraverseFrames has to cover.
        for (uint32_t i = 0; i < 4; ++i) {
            // The lanes were tested when the frame was filled. A segment shortened since then
            // affects nodes filled from now on, not the lanes already waiting.
            if (!f.laneMask[i]) continue;
            if (f.nodeFlags[i]) {
                // The same child array holds a node index for a node lane and an item number for
                // an item lane.
                const Node& c = nodes[n.child[i]];
                _mm_prefetch(reinterpret_cast<const char*>(&c), _MM_HINT_T0);
                if (top == kTraverseFrames) walkStackOverflow();
                aabb laneBox{};
                // Only the 16-bit nodes need the lane's box; the other overload of walkFillFrame
                // ignores it.
                if constexpr (std::is_same_v<Node, cBVHCollision::QuadNode16>) getChildAABB(&laneBox, f.childRows, i);
                walkFillFrame(row[top++], c, laneBox, lanes);
            } else if (f.itemFlags[i]) {
                result |= walkReport(owner, callback, user, n.child[i]);
                // Frames left in the row need no clean-up, since the next walk starts again at
                // row[0].
                if (First && result) return result;
            }
        }
    }
    return result;
}

// ---- two-way ----

template <bool First, class Touch>
int32_t sCollision::walkPairs(const cBVHCollision* block, const Touch& touch, KxObject* owner, LeafCallback callback,
                              void* user, TraverseFrame* row) {
    if (!touch(block->getAABB())) return 0;
    const cBVHCollision::PairNode* nodes = block->mpPairNodes;
    // Bits 1 and 2 mark child 0 and 1 as nodes, bits 4 and 8 as items. The masks 5 and 0xA join
    // both bits of one child, so the box of an unused child is not tested. Flags of 9 give a node
    // at 0 and an item at 1.
    auto fill = [&](TraverseFrame& f, const cBVHCollision::PairNode& n) {
        f.node = &n;
        f.nodeFlags[0] = n.flags & 1;
        f.nodeFlags[1] = n.flags & 2;
        f.itemFlags[0] = n.flags & 4;
        f.itemFlags[1] = n.flags & 8;
        f.overlap[0] = (n.flags & 5) && touch(n.box[0]);
        f.overlap[1] = (n.flags & 0xA) && touch(n.box[1]);
    };
    fill(row[0], nodes[0]);
    uint32_t top = 1;
    int32_t result = 0;
    TraverseFrame f;
    while (top) {
        copyTraverseFrame(&f, &row[--top]);
        const auto& n = *static_cast<const cBVHCollision::PairNode*>(f.node);
        for (uint32_t i = 0; i < 2; ++i) {
            if (!f.overlap[i]) continue;
            // The node bit wins if both are set. A pop and two pushes add one frame per level, far
            // fewer than the four-wide walk.
            if (f.nodeFlags[i]) {
                if (top == kTraverseFrames) walkStackOverflow();
                fill(row[top++], nodes[n.child[i]]);
            } else if (f.itemFlags[i]) {
                result |= walkReport(owner, callback, user, n.child[i]);
                if (First && result) return result;
            }
        }
    }
    return result;
}

template <bool First>
int32_t sCollision::walkBuild(const cBVHCollision* block, KxGeometry* query, KxObject* owner, LeafCallback callback,
                              void* user, TraverseFrame* row) {
    // This form links its nodes by pointer instead of by index, so it can be walked without a
    // packed node array. The casts below rely on traverseBlock having let through only boxes and
    // segments.
    const aabb& root = block->getAABB();
    const bool rootTouched = query->mType == GEOM_AABB
                                 ? WalkBoxTouch(static_cast<const KxGeomAABB*>(query)->mAABB)(root)
                                 : WalkSegmentTouch(static_cast<const KxGeomLineSegment*>(query))(root);
    if (!rootTouched) return 0;
    const aabb* items = block->mpItemBoxes;
    auto fill = [&](TraverseFrame& f, const cBVHCollision::BuildNode& n) {
        f.node = &n;
        for (uint32_t i = 0; i < 2; ++i) {
            f.nodeFlags[i] = n.flags & (1u << i);
            // The same bit layout as the pair nodes: 1 and 2 for nodes, 4 and 8 for items.
            f.itemFlags[i] = n.flags & (4u << i);
            // An item is tested when it is reached.
            f.overlap[i] = f.nodeFlags[i] ? n.child[i] && query->isHit(n.child[i]->box) : f.itemFlags[i] != 0;
        }
    };
    fill(row[0], block->mpBuildNodes[0]);
    uint32_t top = 1;
    int32_t result = 0;
    TraverseFrame f;
    while (top) {
        copyTraverseFrame(&f, &row[--top]);
        const auto& n = *static_cast<const cBVHCollision::BuildNode*>(f.node);
        for (uint32_t i = 0; i < 2; ++i) {
            if (!f.overlap[i]) continue;
            if (f.nodeFlags[i]) {
                if (top == kTraverseFrames) walkStackOverflow();
                // The fill set this child's overlap only for a non-null pointer, so it can be
                // followed here.
                fill(row[top++], *n.child[i]);
            } else if (!items || query->isHit(items[n.item[i]])) {
                // Without item boxes, items in a reached node are reported untested and the leaf
                // has to do the rejecting.
                result |= walkReport(owner, callback, user, n.item[i]);
                if (First && result) return result;
            }
        }
    }
    return result;
}
