/*
 * Keeps a binary tree of boxes in step with moving leaves and walks it for shape queries. A new
 * leaf descends to the nearer child at each level, is joined to the leaf it reaches, and the boxes
 * above are refitted; removal puts the sibling in the parent's place. There is no rebalancing, so
 * depth follows the order of insertion. Nodes come from takeNode and go back through deleteNode to
 * a pool, which clear bypasses. Queries pass through withBoxTest, which picks the box test for the
 * shape, into walk with its per-slot stacks; walkRecursive takes over when no such stack can be
 * used.
 */
#include "engine/collision/cDynamicBVHCollision.h"

#include "engine/collision/KxGeomLines.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cfloat>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS_FLAGS(cDynamicBVHCollision::Node, nCollision::cAllocaterIntermediate, "cDynamicBVHCollision::Node", 0)
// The tree's record names KxObject as its parent.
KX_IMPLEMENT_CLASS_FLAGS(cDynamicBVHCollision, KxObject, "cDynamicBVHCollision", 0)

namespace {

using Node = cDynamicBVHCollision::Node;

// TraverseStack allocates and frees through this one category, so a buffer goes back to the
// allocator it came from.
constexpr uint32_t kCollisionCategory = 4;

// The fourth words take part in sameAll and boxTouches, so boxes entering the tree or used as a
// box query are cleared here. Otherwise leftover data in w could separate two boxes that overlap
// in x, y and z.
aabb zeroW(const aabb& b) {
    aabb r = b;
    r.minpos.w = 0.0f;
    r.maxpos.w = 0.0f;
    return r;
}

// The fourth words come out as zero whatever the inputs hold. The inverted box set by Node() is
// neutral here: uniting it with x from 1 to 2 gives 1 to 2.
aabb unite(const aabb& a, const aabb& b) {
    return {{std::fmin(a.minpos.x, b.minpos.x), std::fmin(a.minpos.y, b.minpos.y), std::fmin(a.minpos.z, b.minpos.z),
             0.0f},
            {std::fmax(a.maxpos.x, b.maxpos.x), std::fmax(a.maxpos.y, b.maxpos.y), std::fmax(a.maxpos.z, b.maxpos.z),
             0.0f}};
}

bool sameXYZ(const aabb& a, const aabb& b) {
    return a.minpos.x == b.minpos.x && a.minpos.y == b.minpos.y && a.minpos.z == b.minpos.z &&
           a.maxpos.x == b.maxpos.x && a.maxpos.y == b.maxpos.y && a.maxpos.z == b.maxpos.z;
}

bool sameAll(const aabb& a, const aabb& b) {
    return sameXYZ(a, b) && a.minpos.w == b.minpos.w && a.maxpos.w == b.maxpos.w;
}

// Limits are inclusive, so a box contains itself. Mode 1 of update relies on this to leave a leaf
// in place when its parent's union has not grown.
bool contains(const aabb& outer, const aabb& inner) {
    return inner.minpos.x >= outer.minpos.x && inner.minpos.y >= outer.minpos.y && inner.minpos.z >= outer.minpos.z &&
           inner.maxpos.x <= outer.maxpos.x && inner.maxpos.y <= outer.maxpos.y && inner.maxpos.z <= outer.maxpos.z;
}

// Twice the Manhattan distance of the two centres.
float proximity(const aabb& a, const aabb& b) {
    // The halving is left out because results are only compared with each other. For x ranges 0 to
    // 2 and 3 to 5 the sums are 2 and 8, giving 6 for centres 3 apart.
    return std::fabs((a.minpos.x + a.maxpos.x) - (b.minpos.x + b.maxpos.x)) +
           std::fabs((a.minpos.y + a.maxpos.y) - (b.minpos.y + b.maxpos.y)) +
           std::fabs((a.minpos.z + a.maxpos.z) - (b.minpos.z + b.maxpos.z));
}

// Boxes that touch on a face overlap.
bool boxTouches(const aabb& q, const aabb& n) {
    // Tests for a gap on each axis and negates the result. The w comparison never finds a gap as
    // long as both boxes carry zero there. A NaN coordinate compares false, so it counts as
    // touching on that axis.
    return !(n.maxpos.x < q.minpos.x || q.maxpos.x < n.minpos.x || n.maxpos.y < q.minpos.y ||
             q.maxpos.y < n.minpos.y || n.maxpos.z < q.minpos.z || q.maxpos.z < n.minpos.z ||
             n.maxpos.w < q.minpos.w || q.maxpos.w < n.minpos.w);
}

int32_t callLeaf(KxObject* object, cDynamicBVHCollision::LeafCallback callback, KxGeometry* query, const Node* leaf,
                 void* userData) {
    // Without an object or callback a walk still runs but reports no hits.
    if (!object || !callback) return 0;
    return (object->*callback)(query, leaf->getUserPtr(), userData);
}

// Runs fn with the box test of the query's shape; 0 for a shape without one.
template <class Fn>
int32_t withBoxTest(KxGeometry* query, const Fn& fn) {
    if (!query) return 0;
    // The type tag picks the case and isKindOf confirms the class before the cast, so a query
    // whose tag and class disagree yields 0. Apart from the box case, the lambdas refer to the
    // shape inside the query, which must therefore outlive the walk.
    switch (query->mType) {
    case GEOM_LINESEGMENT: {
        if (!query->isKindOf(&KxGeomLineSegment::DTI)) return 0;
        const linesegment& s = static_cast<KxGeomLineSegment*>(query)->mLineSegment;
        return fn([&s](const aabb& b) { return testAABBSegment(b, s); });
    }
    case GEOM_RAY: {
        if (!query->isKindOf(&KxGeomRay::DTI)) return 0;
        const ray& r = static_cast<KxGeomRay*>(query)->mRay;
        return fn([&r](const aabb& b) { return testAABBRay(b, r); });
    }
    case GEOM_SPHERE: {
        if (!query->isKindOf(&KxGeomSphere::DTI)) return 0;
        const sphere& s = static_cast<KxGeomSphere*>(query)->mSphere;
        return fn([&s](const aabb& b) { return testAABBSphere(b, s); });
    }
    case GEOM_CAPSULE: {
        if (!query->isKindOf(&KxGeomCapsule::DTI)) return 0;
        const capsule& c = static_cast<KxGeomCapsule*>(query)->mCapsule;
        return fn([&c](const aabb& b) { return testCapsuleAABB(c, b); });
    }
    case GEOM_AABB: {
        if (!query->isKindOf(&KxGeomAABB::DTI)) return 0;
        // A copy, because the fourth words must be zero to match the boxes in the tree and the
        // caller's query is not to be altered.
        const aabb q = zeroW(static_cast<KxGeomAABB*>(query)->mAABB);
        return fn([q](const aabb& b) { return boxTouches(q, b); });
    }
    case GEOM_OBB: {
        if (!query->isKindOf(&KxGeomOBB::DTI)) return 0;
        const obb& o = static_cast<KxGeomOBB*>(query)->mOBB;
        return fn([&o](const aabb& b) { return testOBBAABB(o, b); });
    }
    default:
        return 0;
    }
}

} // namespace

// ---- Node ----

cDynamicBVHCollision::Node::Node() {
    // Inverted limits make an empty box, so the first box united with it replaces it entirely.
    mAABB = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
}

cDynamicBVHCollision::Node::~Node() {
    // A leaf keeps its user pointer in the first child slot and null in the second. Requiring both
    // keeps that pointer from being deleted as a node.
    if (mpChild[0] && mpChild[1]) {
        delete mpChild[0];
        delete mpChild[1];
    }
}

void cDynamicBVHCollision::Node::setBox(const aabb& box) { mAABB = zeroW(box); }

// Links downward only; the children's mpParent is left to the caller, and insertLeaf sets it after
// the joint exists.
void cDynamicBVHCollision::Node::setInternal(Node* parent, Node* a, Node* b) {
    mAABB = unite(a->mAABB, b->mAABB);
    mpParent = parent;
    mpChild[0] = a;
    mpChild[1] = b;
}

namespace {
Node* asTreeNode(void* o) { return static_cast<Node*>(o); }
// A leaf's first child is its user pointer, no object: the page shows null there.
KxObject* propGetChild(void* o, uint32_t i) {
    Node* n = asTreeNode(o);
    return i < 2 && !n->isLeaf() ? n->mpChild[i] : nullptr;
}
// The count is 2 for leaves as well; propGetChild then returns null for both entries.
uint32_t propChildCount(void*) { return 2; }
} // namespace

void cDynamicBVHCollision::Node::createPropertyList(KxPropertyList* list) {
    // The parent is a back link: written as a reference, never as an object.
    list->addClassRef(this, "mpParent", &mpParent, PF_REFONLY);
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "mpChild", &propGetChild, nullptr, PF_ARRAY, &propChildCount),
        &Node::DTI);
    list->addField(this, PT_AABB, "mAABB", &mAABB);
}

// ---- TraverseStack ----

cDynamicBVHCollision::TraverseStack::~TraverseStack() { TraverseStack::clear(); }

void cDynamicBVHCollision::TraverseStack::clear() {
    // Capacity drops to zero with the buffer, which makes the next walk on this stack allocate
    // again.
    if (mpBuffer) kxGetAllocator(kCollisionCategory)->free(mpBuffer);
    mpBuffer = nullptr;
    mCount = 0;
    mCapacity = 0;
}

bool cDynamicBVHCollision::TraverseStack::grow(uint32_t capacity) {
    if (capacity <= mCapacity) return true;
    KxAllocator* a = kxGetAllocator(kCollisionCategory);
    auto* block = a ? static_cast<Node**>(a->alloc(size_t(capacity) * sizeof(Node*), 16)) : nullptr;
    // Nothing has been changed at this point, so after a failure the old buffer and its entries
    // remain usable. walk depends on that when it carries on without the extra room.
    if (!block) return false;
    if (mCount) std::memcpy(block, mpBuffer, size_t(mCount) * sizeof(Node*));
    if (mpBuffer) a->free(mpBuffer);
    mpBuffer = block;
    mCapacity = capacity;
    return true;
}

// ---- tree ----

cDynamicBVHCollision::cDynamicBVHCollision() = default;

cDynamicBVHCollision::~cDynamicBVHCollision() {
    clear();
    // clear has deleted the linked nodes directly, so the pooled ones are still to be deleted.
    // Their child links were nulled by deleteNode, so deleting one reaches no other node.
    mNoUseNodeArray.mAutoDelete = true;
    mNoUseNodeArray.deleteAll();
}

cDynamicBVHCollision::Node* cDynamicBVHCollision::takeNode() {
    KxArray& pool = mNoUseNodeArray;
    if (pool.mLength) {
        // A pooled node has null links but still holds its old box; createLeaf and createNode
        // overwrite both.
        Node* n = static_cast<Node*>(pool.mpArray[--pool.mLength]);
        return n;
    }
    // The pool keeps room for every node made, so giving one back never
    // needs memory.
    if (pool.mCapacity <= mNodeCount) {
        // Grows in steps of 16: with 16 nodes made and a capacity of 16, room for 32 is requested
        // before the 17th node. Capacity is checked again because the request may not have been
        // met.
        pool.setCapacity(mNodeCount + 16);
        if (pool.mCapacity <= mNodeCount) return nullptr;
    }
    Node* n = new Node;
    if (n) ++mNodeCount;
    return n;
}

void cDynamicBVHCollision::deleteNode(Node* node) {
    if (!node) return;
    // The links are cleared before pooling so that a later delete of this node cannot take former
    // children, or a leaf's user pointer, with it.
    node->mpParent = nullptr;
    node->mpChild[0] = nullptr;
    node->mpChild[1] = nullptr;
    KxArray& pool = mNoUseNodeArray;
    if (pool.mLength < pool.mCapacity) {
        pool.mpArray[pool.mLength++] = node;
    } else {
        delete node;
        --mNodeCount;
    }
}

cDynamicBVHCollision::Node* cDynamicBVHCollision::createLeaf(const aabb& box, void* userPtr) {
    Node* n = takeNode();
    if (!n) return nullptr;
    n->setBox(box);
    n->mpParent = nullptr;
    // The user pointer is stored as a Node* but is not one; isLeaf must be checked before
    // following mpChild[0]. A null user pointer still makes a valid leaf, since only the second
    // slot decides.
    n->mpChild[0] = static_cast<Node*>(userPtr);
    n->mpChild[1] = nullptr;
    return n;
}

cDynamicBVHCollision::Node* cDynamicBVHCollision::createNode(Node* parent, Node* a, Node* b) {
    Node* n = takeNode();
    if (n) n->setInternal(parent, a, b);
    return n;
}

cDynamicBVHCollision::Node* cDynamicBVHCollision::insert(const aabb& box, void* userPtr) {
    Node* leaf = createLeaf(box, userPtr);
    if (!leaf) return nullptr;
    if (mpRoot) {
        // The joining node is had first, so a failure changes nothing.
        Node* joint = takeNode();
        if (!joint) {
            deleteNode(leaf);
            return nullptr;
        }
        // Puts one node in the pool, which createNode inside insertLeaf then draws without needing
        // memory. An empty tree skips this because its first leaf becomes the root with no joint.
        deleteNode(joint);   // the insertion takes it back at once
    }
    insertLeaf(mpRoot, leaf);
    return leaf;
}

void cDynamicBVHCollision::remove(Node* leaf) { removeLeaf(leaf, true); }

void cDynamicBVHCollision::refitFrom(Node* node) {
    // The starting node must be an inner node or null, since both children are read. Climbing ends
    // at the first box that stays the same: the boxes above are built from it and so need no
    // change.
    for (Node* n = node; n; n = n->mpParent) {
        const aabb u = unite(n->mpChild[0]->mAABB, n->mpChild[1]->mAABB);
        if (sameXYZ(u, n->mAABB)) return;
        n->mAABB = u;
    }
}

void cDynamicBVHCollision::insertLeaf(Node* start, Node* leaf) {
    if (!leaf) return;
    if (!mpRoot) {
        ++mLeafNum;
        mpRoot = leaf;
        leaf->mpParent = nullptr;
        return;
    }
    // The descent may begin at an inner node to stay within one region of the tree, but the refit
    // below still climbs as far as the root if needed.
    Node* sibling = start ? start : mpRoot;
    while (!sibling->isLeaf()) {
        const float p0 = proximity(sibling->mpChild[0]->mAABB, leaf->mAABB);
        const float p1 = proximity(sibling->mpChild[1]->mAABB, leaf->mAABB);
        sibling = p1 < p0 ? sibling->mpChild[1] : sibling->mpChild[0];   // a tie goes to the first
    }
    Node* oldParent = sibling->mpParent;
    // The joint takes the sibling's place, with the sibling as first child and the new leaf as
    // second. The sibling is a leaf here, so each insertion into a non-empty tree adds exactly one
    // inner node.
    Node* joint = createNode(oldParent, sibling, leaf);
    if (!joint) return;   // not reached from insert or update: a node was freed just before
    ++mLeafNum;
    sibling->mpParent = joint;
    leaf->mpParent = joint;
    if (!oldParent) {
        mpRoot = joint;
        return;
    }
    // Must compare with sibling, since its own mpParent already points at the joint. The joint
    // goes into the same slot, so the other child keeps its position.
    oldParent->mpChild[oldParent->mpChild[0] == sibling ? 0 : 1] = joint;
    refitFrom(oldParent);
}

void cDynamicBVHCollision::removeLeaf(Node* leaf, bool free) {
    if (!leaf) return;
    // The count drops without any check that the leaf belongs here, so callers must pass a leaf
    // currently in this tree.
    --mLeafNum;
    if (leaf == mpRoot) {
        mpRoot = nullptr;
        if (free) deleteNode(leaf);
        return;
    }
    Node* p = leaf->mpParent;
    Node* g = p->mpParent;
    // Sibling and grandparent are read before deleteNode(p), which nulls the parent's links. The
    // sibling may be a leaf or a whole subtree; it moves up one level unchanged.
    Node* s = p->mpChild[0] == leaf ? p->mpChild[1] : p->mpChild[0];
    if (!g) {
        mpRoot = s;
        s->mpParent = nullptr;
        deleteNode(p);
    } else {
        g->mpChild[g->mpChild[0] == p ? 0 : 1] = s;
        s->mpParent = g;
        deleteNode(p);
        for (Node* n = g; n; n = n->mpParent) {
            const aabb u = unite(n->mpChild[0]->mAABB, n->mpChild[1]->mAABB);
            if (sameAll(u, n->mAABB)) break;
            n->mAABB = u;
        }
    }
    leaf->mpParent = nullptr;
    if (free) deleteNode(leaf);
}

void cDynamicBVHCollision::update(const aabb& box, Node* leaf, int32_t mode) {
    if (!leaf) return;
    const aabb b = zeroW(box);
    // The leaf's stored w is zero, so comparing against the cleared copy detects real movement
    // only. An unchanged box returns before any mode is considered.
    if (sameAll(b, leaf->mAABB)) return;
    leaf->mAABB = b;
    switch (mode) {
    case 0:
        if (leaf->mpParent) refitFrom(leaf->mpParent);
        return;
    case 1: {
        if (!leaf->mpParent) return;
        Node* below = leaf;
        for (Node* a = leaf->mpParent; a; a = a->mpParent) {
            // The leaf already has its new box, so this asks whether the ancestor's stored box
            // still covers its children's present boxes.
            if (contains(a->mAABB, unite(a->mpChild[0]->mAABB, a->mpChild[1]->mAABB))) break;
            below = a;
        }
        // The parent's box is not shrunk here. A leaf going from x 0 to 2 down to 0 to 1 under a
        // parent spanning 0 to 5 stays put, and the parent keeps 0 to 5.
        if (below == leaf) return;   // the parent still holds it
        // Once below has moved off the leaf, start lies above the leaf's parent. That matters
        // because removeLeaf recycles the parent, and a start there would be a dead node.
        Node* start = below->mpParent;
        removeLeaf(leaf, false);
        // mpRoot is read after the removal, which may have made the sibling the new root. The leaf
        // node itself is kept, so the caller's pointer stays valid, and the pooled parent supplies
        // the new joint.
        insertLeaf(start ? start : mpRoot, leaf);
        return;
    }
    case 2:
        removeLeaf(leaf, false);
        insertLeaf(mpRoot, leaf);
        return;
    default:
        return;   // the ancestors keep their boxes
    }
}

void cDynamicBVHCollision::clear() {
    // Children before parents, without recursion: a tree that never
    // rebalances can be as deep as it has leaves.
    Node* n = mpRoot;
    mpRoot = nullptr;
    while (n) {
        if (!n->isLeaf()) {
            // The first child must be detached first. While the second slot is set, the node does
            // not read as a leaf on return and its other child is visited; once both are null it
            // is deleted.
            Node* child = n->mpChild[0] ? n->mpChild[0] : n->mpChild[1];
            if (child) {
                // Descend, detaching the child so the parent is freed alone later.
                if (n->mpChild[0] == child) n->mpChild[0] = nullptr;
                else n->mpChild[1] = nullptr;
                child->mpParent = n;
                n = child;
                continue;
            }
        }
        Node* up = n->mpParent;
        // For a leaf this also drops the user pointer, which is left to its owner.
        n->mpChild[0] = nullptr;
        n->mpChild[1] = nullptr;
        n->mpParent = nullptr;
        delete n;
        --mNodeCount;
        n = up;
    }
}

// ---- walks ----

template <class Touches>
int32_t cDynamicBVHCollision::walkRecursive(const Touches& touches, Node* start, KxGeometry* query, KxObject* object,
                                            LeafCallback callback, void* userData, bool first) {
    // First child first, on the program stack; a deep subtree goes on in
    // a nested call instead of growing the local stack.
    constexpr uint32_t kLocal = 64;
    Node* stack[kLocal];
    uint32_t count = 0;
    stack[count++] = start;
    int32_t r = 0;
    while (count) {
        Node* n = stack[--count];
        // The null test covers an empty tree, as traverseRecursive passes mpRoot unchecked. Boxes
        // are tested when popped, not when pushed as in walk.
        if (!n || !touches(n->mAABB)) continue;
        if (n->isLeaf()) {
            const int32_t v = callLeaf(object, callback, query, n, userData);
            r |= v;
            if (first && v) return v;
            continue;
        }
        // With 63 entries waiting, only one of the two children fits in the 64 places. The first
        // child's subtree is finished in the nested call and the second is then pushed, so the
        // visiting order is unchanged.
        if (count + 2 > kLocal) {
            const int32_t v = walkRecursive(touches, n->mpChild[0], query, object, callback, userData, first);
            r |= v;
            if (first && v) return v;
            stack[count++] = n->mpChild[1];
            continue;
        }
        // Pushed second child first, so that the first child is popped next.
        stack[count++] = n->mpChild[1];
        stack[count++] = n->mpChild[0];
    }
    return r;
}

template <class Touches>
int32_t cDynamicBVHCollision::walk(const Touches& touches, KxGeometry* query, KxObject* object, LeafCallback callback,
                                   void* userData, bool first, int32_t threadSlot) {
    if (!mpRoot || !touches(mpRoot->mAABB)) return 0;
    uint32_t slot;
    if (threadSlot == -1) {
        slot = sCollision::getThreadSlot();
        // Slots from 16 up may be shared between threads.
        if (slot >= 16) return walkRecursive(touches, mpRoot, query, object, callback, userData, first);
    } else if (threadSlot < 0 || threadSlot >= int32_t(kSlots)) {
        // A slot outside the table, or a fourth nested walk, keeps its state
        // on the program stack instead.
        return walkRecursive(touches, mpRoot, query, object, callback, userData, first);
    } else {
        slot = uint32_t(threadSlot);
    }
    // A callback may start another walk on the same slot; the raised level gives it a stack of its
    // own. Slot 3 at level 1 uses entry 28, at level 2 entry 53.
    const int32_t level = mNesting[slot];
    if (level >= int32_t(kLevels)) return walkRecursive(touches, mpRoot, query, object, callback, userData, first);
    TraverseStack& st = mStacks[uint32_t(level) * kSlots + slot];
    // Capacity grows from 2 to 6, 14, 30 and so on. Since grow replaces the buffer, entries are
    // reached through st.mpBuffer each time and not through a saved pointer.
    if (st.mCapacity == 0 && !st.grow(2)) return walkRecursive(touches, mpRoot, query, object, callback, userData, first);
    ++mNesting[slot];
    st.mCount = 0;
    st.mpBuffer[st.mCount++] = mpRoot;
    int32_t r = 0;
    while (st.mCount) {
        Node* n = st.mpBuffer[--st.mCount];
        if (n->isLeaf()) {
            const int32_t v = callLeaf(object, callback, query, n, userData);
            r |= v;
            // Leaves by break and not by return, because the nesting count must be lowered on the
            // way out. r was still zero before this hit, so it holds exactly this value.
            if (first && v) break;
            continue;
        }
        // Children are tested before being pushed, so popped nodes need no second test. The second
        // child is popped first, the reverse of walkRecursive, so with stopAtFirstHit the two
        // walks may report different leaves.
        for (Node* child : {n->mpChild[0], n->mpChild[1]}) {
            if (!touches(child->mAABB)) continue;
            if (st.mCount == st.mCapacity && !st.grow(2 * st.mCapacity + 2)) {
                // No room for the child: its subtree is walked from here.
                const int32_t v = walkRecursive(touches, child, query, object, callback, userData, first);
                r |= v;
                if (first && v) break;
                continue;
            }
            st.mpBuffer[st.mCount++] = child;
        }
        // The break in the loop over children leaves only that loop; this one ends the walk.
        if (first && r) break;
    }
    // The buffer stays allocated for the next walk at this slot and level.
    st.mCount = 0;
    --mNesting[slot];
    return r;
}

int32_t cDynamicBVHCollision::traverse(KxGeometry* query, KxObject* callbackObject, LeafCallback callback,
                                       void* userData, bool stopAtFirstHit, int32_t threadSlot) {
    return withBoxTest(query, [&](const auto& touches) {
        return walk(touches, query, callbackObject, callback, userData, stopAtFirstHit, threadSlot);
    });
}

int32_t cDynamicBVHCollision::traverseRecursive(KxGeometry* query, KxObject* callbackObject, LeafCallback callback,
                                                void* userData, bool stopAtFirstHit) {
    return withBoxTest(query, [&](const auto& touches) {
        return walkRecursive(touches, mpRoot, query, callbackObject, callback, userData, stopAtFirstHit);
    });
}

void cDynamicBVHCollision::createPropertyList(KxPropertyList* list) {
    list->addClassRef(this, "mpRoot", &mpRoot, PF_NOSAVE);
    // Read-only because insertLeaf and removeLeaf keep this count by stepping it, and an outside
    // edit would not be corrected.
    list->addField(this, PT_U32, "mLeafNum", &mLeafNum, PF_READONLY);
    list->addField(this, PT_S32, "mUpdateBackNum", &mUpdateBackNum, 0);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mNoUseNodeArray", &mNoUseNodeArray, PF_NOSAVE),
                                &KxCollisionUtil::KxArrayCustom::DTI);
}
