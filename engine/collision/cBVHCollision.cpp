/*
 * Keeps a tree of axis-aligned boxes over numbered items, either read from a little-endian block
 * or built at run time over a caller's box array. Loading drops what was held, reads one of three
 * node layouts and accepts it only after checkTree has walked it from node 0; saving writes the
 * same layouts back. The run-time path is setItems, then build, which sizes the node array,
 * borrows the item boxes and lays out or refits the levels. The header's type and counts say which
 * array is meant and how long it is, so the two must change together.
 */
#include "engine/collision/cBVHCollision.h"

#include "engine/collision/KxCollisionRead.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(cBVHCollision, KxObject)
KX_IMPLEMENT_CLASS_FLAGS(cBVHCollision::cNodeOuadWork, KxObject, "cBVHCollision::cNodeOuadWork", 0)

namespace {


// Loaded node arrays come from this allocator and release() returns them here. The build tree uses
// the collision category's allocator instead, so the two kinds of block must not be freed through
// each other's path.
KxAllocator* bvhAllocator() { return cBVHCollision::DTI.getAllocator(); }

template <class T>
T* bvhAllocArray(KxAllocator* a, uint32_t count) {
    // Null means an empty request as well as a failed one, so callers test the count first. The
    // memory is raw: no constructor runs, and the loaders fill the fields themselves.
    if (!a || count == 0) return nullptr;
    return static_cast<T*>(a->alloc(size_t(count) * sizeof(T), 16));
}

void bvhFreeBlock(KxAllocator* a, void* p) {
    if (a && p) a->free(p);
}

aabb bvhReadBox(const uint8_t* p) {
    aabb b;
    b.minpos = {loadLE<float>(p), loadLE<float>(p + 4), loadLE<float>(p + 8), loadLE<float>(p + 12)};
    b.maxpos = {loadLE<float>(p + 16), loadLE<float>(p + 20), loadLE<float>(p + 24), loadLE<float>(p + 28)};
    return b;
}

void bvhWriteBox(KxDataWriter& w, const aabb& b) {
    const float v[8] = {b.minpos.x, b.minpos.y, b.minpos.z, b.minpos.w, b.maxpos.x, b.maxpos.y, b.maxpos.z, b.maxpos.w};
    for (float f : v) w.writeF32(f);
}

void bvhWriteRow(KxDataWriter& w, const vector4& r) {
    w.writeF32(r.x);
    w.writeF32(r.y);
    w.writeF32(r.z);
    w.writeF32(r.w);
}

vector4 bvhReadRow(const uint8_t* p) {
    return {loadLE<float>(p), loadLE<float>(p + 4), loadLE<float>(p + 8), loadLE<float>(p + 12)};
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate in one box drops out
// of the union. The w lanes are set to 0 rather than merged.
aabb bvhUnite(const aabb& a, const aabb& b) {
    return {{std::fmin(a.minpos.x, b.minpos.x), std::fmin(a.minpos.y, b.minpos.y), std::fmin(a.minpos.z, b.minpos.z),
             0.0f},
            {std::fmax(a.maxpos.x, b.maxpos.x), std::fmax(a.maxpos.y, b.maxpos.y), std::fmax(a.maxpos.z, b.maxpos.z),
             0.0f}};
}

aabb bvhZeroW(const aabb& b) {
    aabb r = b;
    r.minpos.w = 0.0f;
    r.maxpos.w = 0.0f;
    return r;
}

// Entries the build tree of n items needs, the root copy included.
uint32_t bvhBuildCapacity(uint32_t n) {
    if (n == 0) return 1;
    uint64_t total = 1;
    // Must follow the same halving as updateBuildTree, or the build would write past the array.
    // For n = 5 the levels hold 3, 2 and 1 nodes, and with the root copy that makes 7 entries.
    uint64_t level = (uint64_t(n) + 1) / 2;
    total += level;
    while (level > 1) {
        level = (level + 1) / 2;
        total += level;
    }
    return uint32_t(total);
}

} // namespace

// ---- nodes ----

cBVHCollision::BuildNode::BuildNode() {
    // An inverted box is the neutral start for a union: fmin(FLT_MAX, 3) and fmax(-FLT_MAX, 3)
    // both give 3, so the first real box replaces it whole.
    box = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
    item[0] = item[1] = 0;
    flags = 0;
    child[0] = child[1] = nullptr;
}

cBVHCollision::cNodeOuadWork::cNodeOuadWork() {
    initNode({{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}, {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}});
    std::memset(mWork, 0, sizeof mWork);
}

// Spreads one box over all four lanes and clears the flags, so no lane counts as a node or an item
// until its bits are set.
void cBVHCollision::cNodeOuadWork::initNode(const aabb& b) {
    mNode.flags = 0;
    std::memset(mNode.child, 0, sizeof mNode.child);
    std::memset(mNode.unread, 0, sizeof mNode.unread);
    mNode.rows.minx.setAll(b.minpos.x);
    mNode.rows.miny.setAll(b.minpos.y);
    mNode.rows.minz.setAll(b.minpos.z);
    mNode.rows.maxx.setAll(b.maxpos.x);
    mNode.rows.maxy.setAll(b.maxpos.y);
    mNode.rows.maxz.setAll(b.maxpos.z);
}

// Expands the 16-bit rows into four float boxes, each coordinate being a fraction of the given
// box. With x from -10 to 10, q = 0 gives -10 and q = 65535 gives 10. The result is only as good
// as the box passed in, which must be the one the node was quantized against.
void cBVHCollision::decodeQuad16(const QuadNode16& node, const aabb& box, aabb4* out) {
    const float k = 1.0f / 65535.0f;   // the float nearest 1/65535: q = 65535 gives a factor of exactly 1
    const float lo[3] = {box.minpos.x, box.minpos.y, box.minpos.z};
    const float hi[3] = {box.maxpos.x, box.maxpos.y, box.maxpos.z};
    vector4* mins[3] = {&out->minx, &out->miny, &out->minz};
    vector4* maxs[3] = {&out->maxx, &out->maxy, &out->maxz};
    for (int a = 0; a < 3; ++a) {
        const float span = hi[a] - lo[a];
        // The quantized rows alternate min and max per axis (minx, maxx, miny, maxy, minz, maxz),
        // unlike the float layout, which stores the three min rows before the three max rows.
        const uint16_t* qmin = node.rows[2 * a];
        const uint16_t* qmax = node.rows[2 * a + 1];
        float* mn = &mins[a]->x;
        float* mx = &maxs[a]->x;
        for (int i = 0; i < 4; ++i) {
            mn[i] = lo[a] + (float(qmin[i]) * k) * span;
            mx[i] = lo[a] + (float(qmax[i]) * k) * span;
        }
    }
}

// ---- life ----

cBVHCollision::~cBVHCollision() { release(); }

void cBVHCollision::releaseBuildTree() {
    if (mpBuildNodes) {
        for (uint32_t i = 0; i < mBuildCapacity; ++i) mpBuildNodes[i].child[0] = mpBuildNodes[i].child[1] = nullptr;
        bvhFreeBlock(kxGetAllocator(nCollision::kCollisionCategory), mpBuildNodes);
    }
    mpBuildNodes = nullptr;
    mBuildCapacity = 0;
    mBuildAllocated = false;
    // With the nodes gone, the level table describes nothing; clearing this makes the next
    // updateBuildTree lay the tree out in full instead of refitting.
    mTreeValid = false;
}

void cBVHCollision::release() {
    releaseBuildTree();
    KxAllocator* a = bvhAllocator();
    bvhFreeBlock(a, mpPairNodes);
    bvhFreeBlock(a, mpQuadNodes);
    bvhFreeBlock(a, mpQuad16Nodes);
    mpPairNodes = nullptr;
    mpQuadNodes = nullptr;
    mpQuad16Nodes = nullptr;
    // The block never allocates item boxes of its own; a caller's array is
    // only forgotten.
    mpItemBoxes = nullptr;
    mItemBound = 0;
}

// release() leaves the header as it is, so a node count alone proves nothing: the array of the
// current type must be there too. A loaded block with zero nodes is valid but has no tree.
bool cBVHCollision::hasTree() const {
    switch (mHeader.type) {
    case TYPE_BUILD: return mpBuildNodes != nullptr;
    case TYPE_QUAD: return mpQuadNodes && mHeader.nodeCount;
    case TYPE_QUAD16: return mpQuad16Nodes && mHeader.nodeCount;
    case TYPE_PAIR: return mpPairNodes && mHeader.nodeCount;
    default: return false;
    }
}

// ---- file form ----

bool cBVHCollision::loadData(KxDataReader& r) {
    release();
    uint8_t h[kHeaderBytes];
    const bool whole = nCollision::readBytes(r, h, kHeaderBytes);
    // Resetting before the checks means that every early return below leaves a default header and
    // no nodes, never a header that describes an array that isn't there.
    mHeader = Header{};
    if (!whole || loadLE<uint32_t>(h) != kMagic || loadLE<uint32_t>(h + 4) != kVersion) return false;
    Header head;
    head.magic = kMagic;
    head.version = kVersion;
    head.type = loadLE<uint32_t>(h + 8);
    std::memcpy(head.unread0, h + 12, 4);
    head.root = bvhReadBox(h + 16);
    head.nodeCount = loadLE<uint32_t>(h + 48);
    head.itemCount = loadLE<uint32_t>(h + 52);
    std::memcpy(head.unread1, h + 56, 8);

    const uint32_t n = head.nodeCount;
    KxAllocator* a = bvhAllocator();
    bool ok = true;
    switch (head.type) {
    case TYPE_QUAD: {
        // Counts must fit the bytes left before anything is allocated.
        if (!nCollision::fitsLeft(r, n, kQuadBytes)) return false;
        if (n && !(mpQuadNodes = bvhAllocArray<QuadNode>(a, n))) return false;
        uint8_t b[kQuadBytes];
        for (uint32_t i = 0; i < n && ok; ++i) {
            if (!(ok = nCollision::readBytes(r, b, kQuadBytes))) break;
            QuadNode& q = mpQuadNodes[i];
            // The fields take 112 bytes: flags at 0, four 16-bit children at 4, four kept bytes at
            // 12, then six rows of 16 bytes from 16.
            q.flags = loadLE<uint32_t>(b);
            for (int k = 0; k < 4; ++k) q.child[k] = loadLE<uint16_t>(b + 4 + 2 * k);
            std::memcpy(q.unread, b + 12, 4);
            q.rows.minx = bvhReadRow(b + 16);
            q.rows.miny = bvhReadRow(b + 32);
            q.rows.minz = bvhReadRow(b + 48);
            q.rows.maxx = bvhReadRow(b + 64);
            q.rows.maxy = bvhReadRow(b + 80);
            q.rows.maxz = bvhReadRow(b + 96);
        }
        break;
    }
    case TYPE_QUAD16: {
        if (!nCollision::fitsLeft(r, n, kQuad16Bytes)) return false;
        if (n && !(mpQuad16Nodes = bvhAllocArray<QuadNode16>(a, n))) return false;
        uint8_t b[kQuad16Bytes];
        for (uint32_t i = 0; i < n && ok; ++i) {
            if (!(ok = nCollision::readBytes(r, b, kQuad16Bytes))) break;
            QuadNode16& q = mpQuad16Nodes[i];
            q.flags = loadLE<uint32_t>(b);
            for (int k = 0; k < 4; ++k) q.child[k] = loadLE<uint16_t>(b + 4 + 2 * k);
            std::memcpy(q.unread, b + 12, 4);
            // Six rows of four 16-bit values follow the same 16-byte head as the float layout, so
            // the fields take 64 bytes.
            for (int row = 0; row < 6; ++row)
                for (int k = 0; k < 4; ++k) q.rows[row][k] = loadLE<uint16_t>(b + 16 + 8 * row + 2 * k);
        }
        break;
    }
    case TYPE_PAIR: {
        if (!nCollision::fitsLeft(r, n, kPairBytes)) return false;
        if (n && !(mpPairNodes = bvhAllocArray<PairNode>(a, n))) return false;
        uint8_t b[kPairBytes];
        for (uint32_t i = 0; i < n && ok; ++i) {
            if (!(ok = nCollision::readBytes(r, b, kPairBytes))) break;
            PairNode& p = mpPairNodes[i];
            // Two whole boxes come first here, 32 bytes each, then the children, one flag byte and
            // 11 kept bytes, 80 in all.
            p.box[0] = bvhReadBox(b);
            p.box[1] = bvhReadBox(b + 32);
            p.child[0] = loadLE<uint16_t>(b + 64);
            p.child[1] = loadLE<uint16_t>(b + 66);
            p.flags = b[68];
            std::memcpy(p.unread, b + 69, 11);
        }
        break;
    }
    default:
        break;   // types 0 and 4 and above hold no tree in a file
    }
    // checkTree reads the type and node count from mHeader, so the header has to be in place
    // before the call. If the nodes fail, both the partly filled array and the header are dropped
    // again.
    mHeader = head;
    if (!ok || !checkTree()) {
        release();
        mHeader = Header{};
        return false;
    }
    return true;
}

// Walks the nodes reachable from node 0 with an explicit stack and fails on a child out of range,
// a node reached twice (a shared child or a cycle) or a tree that is too deep. On the way it sets
// mItemBound to one past the highest item index, so items 0, 7 and 3 give 8.
bool cBVHCollision::checkTree() {
    mItemBound = 0;
    const uint32_t n = mHeader.nodeCount;
    const bool fourWide = mHeader.type == TYPE_QUAD || mHeader.type == TYPE_QUAD16;
    if (!(fourWide || mHeader.type == TYPE_PAIR) || n == 0) return true;
    const uint32_t maxLevels = fourWide ? kMaxFourWideLevels : kMaxTwoWayLevels;
    struct Pending {
        uint32_t node;
        uint32_t level;
    };
    KxAllocator* t = kxGetAllocator(nCollision::kTemporaryCategory);
    auto* seen = static_cast<uint8_t*>(t ? t->alloc(n, 16) : nullptr);
    auto* stack = bvhAllocArray<Pending>(t, n);
    // Without scratch memory the tree can't be checked, so it counts as bad and the load fails.
    bool ok = seen && stack;
    if (ok) {
        std::memset(seen, 0, n);
        uint32_t top = 0;
        stack[top++] = {0, 1};
        seen[0] = 1;
        while (ok && top) {
            const Pending at = stack[--top];
            // Each lane: a node child (both bits count as a node), an item, or nothing.
            auto lane = [&](bool node, bool item, uint32_t ref) {
                if (node) {
                    // The root is level 1, so a node at level maxLevels may hold items but no
                    // further nodes. Marking a child as seen when it is pushed, not when it is
                    // popped, keeps it from entering the stack twice.
                    if (ref >= n || seen[ref] || at.level + 1 > maxLevels) return false;
                    seen[ref] = 1;
                    stack[top++] = {ref, at.level + 1};   // every node once: n entries suffice
                } else if (item && ref + 1 > mItemBound) {
                    mItemBound = ref + 1;
                }
                return true;
            };
            if (mHeader.type == TYPE_PAIR) {
                const PairNode& p = mpPairNodes[at.node];
                // In the two-way layout bits 0 and 1 mark the children as nodes, and bits 2 and 3
                // mark them as items. The build tree's flags use the same bits.
                ok = lane(p.flags & 1, p.flags & 4, p.child[0]) && lane(p.flags & 2, p.flags & 8, p.child[1]);
            } else {
                const uint32_t flags = mHeader.type == TYPE_QUAD ? mpQuadNodes[at.node].flags : mpQuad16Nodes[at.node].flags;
                const uint16_t* child =
                    mHeader.type == TYPE_QUAD ? mpQuadNodes[at.node].child : mpQuad16Nodes[at.node].child;
                for (uint32_t i = 0; i < 4 && ok; ++i) {
                    // Each lane has its own flag byte, and within it the bits are shifted by the
                    // lane number too: lane i uses bit 9i for a node and 9i + 4 for an item. Lane
                    // 2, for example, uses bits 18 and 22.
                    const uint32_t byte = flags >> (8 * i);
                    ok = lane(byte & (1u << i), byte & (0x10u << i), child[i]);
                }
            }
        }
    }
    bvhFreeBlock(t, seen);
    bvhFreeBlock(t, stack);
    return ok;
}

bool cBVHCollision::saveData(KxDataWriter& w) const {
    w.writeU32(mHeader.magic);
    w.writeU32(mHeader.version);
    w.writeU32(mHeader.type);
    // The bytes the loader kept without interpreting go back to their old places, here and in the
    // nodes. The field order below has to stay in step with the offsets in loadData.
    w.write(mHeader.unread0, 4);
    bvhWriteBox(w, mHeader.root);
    w.writeU32(mHeader.nodeCount);
    w.writeU32(mHeader.itemCount);
    w.write(mHeader.unread1, 8);
    const uint32_t n = mHeader.nodeCount;
    if (mHeader.type == TYPE_QUAD && mpQuadNodes) {
        for (uint32_t i = 0; i < n; ++i) {
            const QuadNode& q = mpQuadNodes[i];
            w.writeU32(q.flags);
            for (uint16_t c : q.child) w.writeU16(c);
            w.write(q.unread, 4);
            for (const vector4* row : {&q.rows.minx, &q.rows.miny, &q.rows.minz, &q.rows.maxx, &q.rows.maxy, &q.rows.maxz})
                bvhWriteRow(w, *row);
        }
    } else if (mHeader.type == TYPE_QUAD16 && mpQuad16Nodes) {
        for (uint32_t i = 0; i < n; ++i) {
            const QuadNode16& q = mpQuad16Nodes[i];
            w.writeU32(q.flags);
            for (uint16_t c : q.child) w.writeU16(c);
            w.write(q.unread, 4);
            for (const auto& row : q.rows)
                for (uint16_t v : row) w.writeU16(v);
        }
    } else if (mHeader.type == TYPE_PAIR && mpPairNodes) {
        for (uint32_t i = 0; i < n; ++i) {
            const PairNode& p = mpPairNodes[i];
            bvhWriteBox(w, p.box[0]);
            bvhWriteBox(w, p.box[1]);
            w.writeU16(p.child[0]);
            w.writeU16(p.child[1]);
            w.writeU8(p.flags);
            w.write(p.unread, 11);
        }
    }
    return true;
}

// ---- run-time build ----

void cBVHCollision::setItems(const void* source, uint32_t count) {
    // The block holds no item boxes of its own to free: the caller's array
    // stays with the caller.
    if (source == mpItemSource && count == mHeader.itemCount) return;
    // Forces a full layout on the next update even if the caller passes rebuild as false, since
    // the old levels were cut for another item set. The source pointer is only compared here, not
    // read.
    mTreeValid = false;
    mpItemSource = source;
    mHeader.itemCount = count;
}

void cBVHCollision::build(const aabb& root, const aabb* itemBoxes, bool rebuild) {
    // The array is sized from the item count, so setItems has to come first. If the array is
    // replaced, the tree is also marked invalid, and the update below then ignores a false
    // rebuild.
    allocBuildTree();
    // The boxes are borrowed, not copied: updateBuildTree reads them through this pointer, so the
    // array must hold at least itemCount boxes and outlive each update.
    mpItemBoxes = itemBoxes;
    mOwnsItemBoxes = false;
    mHeader.root = bvhZeroW(root);
    updateBuildTree(rebuild);
}

void cBVHCollision::allocBuildTree() {
    const uint32_t need = bvhBuildCapacity(mHeader.itemCount);
    // A later item set with more nodes than the first gets a new array,
    // so that no build writes past the old one.
    if (mBuildAllocated && mpBuildNodes && mBuildCapacity >= need) return;
    releaseBuildTree();
    // Set after releaseBuildTree, which clears it. If the allocation below fails, the node pointer
    // stays null and the next call tries again.
    mBuildAllocated = true;
    KxAllocator* a = kxGetAllocator(nCollision::kCollisionCategory);
    auto* nodes = static_cast<BuildNode*>(a ? a->alloc(size_t(need) * sizeof(BuildNode), 16) : nullptr);
    if (!nodes) return;   // no tree: the walks find nothing
    for (uint32_t i = 0; i < need; ++i) new (&nodes[i]) BuildNode;
    mpBuildNodes = nodes;
    mBuildCapacity = need;
}

// The shape depends on the item count alone: items are paired by index, not by position, so
// neighbours in the array should be neighbours in space for tight boxes. That is also why moved
// items need only a refit, which recomputes boxes and leaves links as they are.
void cBVHCollision::updateBuildTree(bool rebuild) {
    if (!mpBuildNodes) return;
    const uint32_t n = mHeader.itemCount;
    const aabb* B = mpItemBoxes;
    BuildNode* node = mpBuildNodes + 1;   // node k is entry 1 + k
    if (!B && n) return;
    if (!mTreeValid || rebuild) {
        for (uint32_t i = 0; i < n / 2; ++i) {
            BuildNode& l = node[i];
            l.item[0] = 2 * i;
            l.item[1] = 2 * i + 1;
            // Both children are items (4 and 8). The odd last leaf gets 4 alone, and its item[1]
            // of 0 is a filler that must not be read as item 0.
            l.flags = 0x0C;
            l.child[0] = l.child[1] = nullptr;
            l.box = bvhUnite(B[2 * i], B[2 * i + 1]);
        }
        if (n & 1) {
            BuildNode& l = node[n / 2];
            l.item[0] = n - 1;
            l.item[1] = 0;
            l.flags = 0x04;
            l.child[0] = l.child[1] = nullptr;
            l.box = bvhZeroW(B[n - 1]);
        }
        mLevelStart[0] = 0;
        mLevelCount = 1;
        // s is the start of the finished level, m its node count and next the start of the level
        // above. For 5 items the levels start at 0, 3 and 5.
        uint32_t s = 0, m = (n + 1) / 2, next = s + m;
        while (m > 1) {
            mLevelStart[mLevelCount] = next;
            for (uint32_t j = 0; j < m / 2; ++j) {
                BuildNode& p = node[next + j];
                p.child[0] = &node[s + 2 * j];
                p.child[1] = &node[s + 2 * j + 1];
                p.flags = 0x03;
                p.item[0] = p.item[1] = 0;
                p.box = bvhUnite(p.child[0]->box, p.child[1]->box);
            }
            // An odd node out is passed up through a parent with a single child, so every level is
            // built only from the one directly below it.
            if (m & 1) {
                BuildNode& p = node[next + m / 2];
                p.child[0] = &node[s + m - 1];
                p.child[1] = nullptr;
                p.flags = 0x01;
                p.item[0] = p.item[1] = 0;
                p.box = p.child[0]->box;
            }
            ++mLevelCount;
            s = next;
            m = (m + 1) / 2;
            next = s + m;
        }
        // A closing entry one past the last node, so that each level's end can be read as the next
        // start: 5 items give 0, 3, 5, 6. The count includes this entry, which is why the refit
        // loop stops at level + 1 < mLevelCount.
        mLevelStart[mLevelCount++] = next;
        mHeader.nodeCount = next + 1;
        mTreeValid = true;
    } else {
        for (uint32_t k = mLevelStart[0]; k < mLevelStart[1]; ++k) {
            BuildNode& l = node[k];
            if (!(l.flags & 4)) continue;
            l.box = l.flags & 8 ? bvhUnite(B[l.item[0]], B[l.item[1]]) : bvhZeroW(B[l.item[0]]);
        }
        // Levels go from the leaves up, because a parent's box is taken from child boxes that must
        // already be current.
        for (uint32_t level = 1; level + 1 < mLevelCount; ++level) {
            for (uint32_t k = mLevelStart[level]; k < mLevelStart[level + 1]; ++k) {
                BuildNode& p = node[k];
                if (!(p.flags & 1)) continue;
                p.box = p.flags & 2 ? bvhUnite(p.child[0]->box, p.child[1]->box) : p.child[0]->box;
            }
        }
    }
    // The top node is the last one laid out; entry 0 gets a copy so the root sits at a fixed
    // place. It has to come after both branches, or the copy would keep an old box. With 5 items
    // nodeCount is 7 and entry 6 is copied.
    mpBuildNodes[0] = mpBuildNodes[mHeader.nodeCount - 1];
}
