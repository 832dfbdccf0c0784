// The dynamic box tree: after random inserts, removes and updates at scales
// 1e-3 to 1e3 (with flat, point and coincident boxes) every query type
// calls back the leaves a brute-force loop finds, in the order a walk over
// the tree's own links gives; the structure rules of insertion, removal and
// the update modes; first hits; nested walks; walks from job threads and
// from threads without a slot; and failed allocations.
#include "engine/app/sMain.h"
#include "engine/collision/KxGeomLines.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/cDynamicBVHCollision.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/TestClock.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using Tree = cDynamicBVHCollision;
using TreeNode = cDynamicBVHCollision::Node;
using Touches = std::function<bool(const aabb&)>;

void* userOf(uint32_t i) { return reinterpret_cast<void*>(uintptr_t(i + 1) << 4); }
uint32_t indexOf(void* p) { return uint32_t((reinterpret_cast<uintptr_t>(p) >> 4) - 1); }


aabb box(double x0, double y0, double z0, double x1, double y1, double z1) {
    return {v3(x0, y0, z0), v3(x1, y1, z1)};
}

// Records the leaves called back; a leaf's value is looked up by index.
class Visitor : public KxObject {
    KX_DECLARE_CLASS(Visitor, KxObject)
public:
    Visitor() = default;
    int32_t onLeaf(KxGeometry*, void* user, void* data) {
        EXPECT_EQ(data, mpExpectedData);
        const uint32_t i = indexOf(user);
        seen.push_back(i);
        return values.empty() ? 1 : (i < values.size() ? values[i] : 0);
    }
    std::vector<uint32_t> seen;
    std::vector<int32_t> values;   // empty: every leaf gives 1
    void* mpExpectedData = nullptr;
};
KX_IMPLEMENT_CLASS(Visitor, KxObject)

const Tree::LeafCallback kOnLeaf = static_cast<Tree::LeafCallback>(&Visitor::onLeaf);

// Checks the links and boxes of the whole tree; the leaves' indices.
std::vector<uint32_t> validate(const Tree& t, bool exactUnions) {
    std::vector<uint32_t> leaves;
    if (!t.getRoot()) return leaves;
    EXPECT_EQ(t.getRoot()->mpParent, nullptr);
    std::vector<const TreeNode*> stack{t.getRoot()};
    while (!stack.empty()) {
        const TreeNode* n = stack.back();
        stack.pop_back();
        EXPECT_EQ(n->mAABB.minpos.w, 0.0f);
        EXPECT_EQ(n->mAABB.maxpos.w, 0.0f);
        if (n->isLeaf()) {
            leaves.push_back(indexOf(n->getUserPtr()));
            continue;
        }
        const TreeNode* a = n->mpChild[0];
        const TreeNode* b = n->mpChild[1];
        if (!a) {
            ADD_FAILURE() << "internal node without a first child";
            continue;
        }
        EXPECT_EQ(a->mpParent, n);
        EXPECT_EQ(b->mpParent, n);
        const float ux0 = std::fmin(a->mAABB.minpos.x, b->mAABB.minpos.x);
        const float uy0 = std::fmin(a->mAABB.minpos.y, b->mAABB.minpos.y);
        const float uz0 = std::fmin(a->mAABB.minpos.z, b->mAABB.minpos.z);
        const float ux1 = std::fmax(a->mAABB.maxpos.x, b->mAABB.maxpos.x);
        const float uy1 = std::fmax(a->mAABB.maxpos.y, b->mAABB.maxpos.y);
        const float uz1 = std::fmax(a->mAABB.maxpos.z, b->mAABB.maxpos.z);
        const aabb& m = n->mAABB;
        if (exactUnions) {
            EXPECT_TRUE(m.minpos.x == ux0 && m.minpos.y == uy0 && m.minpos.z == uz0 && m.maxpos.x == ux1 &&
                        m.maxpos.y == uy1 && m.maxpos.z == uz1);
        } else {
            EXPECT_TRUE(m.minpos.x <= ux0 && m.minpos.y <= uy0 && m.minpos.z <= uz0 && m.maxpos.x >= ux1 &&
                        m.maxpos.y >= uy1 && m.maxpos.z >= uz1);
        }
        stack.push_back(a);
        stack.push_back(b);
    }
    EXPECT_EQ(leaves.size(), t.getLeafNum());
    std::sort(leaves.begin(), leaves.end());
    return leaves;
}

// The leaves a walk over the tree's links reaches, testing each node's box
// before entering it: second child first (the stack walk) or first child
// first (the recursive walk).
void orderFrom(const TreeNode* n, const Touches& touches, bool secondFirst, std::vector<uint32_t>& out) {
    if (n->isLeaf()) {
        out.push_back(indexOf(n->getUserPtr()));
        return;
    }
    const TreeNode* first = n->mpChild[secondFirst ? 1 : 0];
    const TreeNode* second = n->mpChild[secondFirst ? 0 : 1];
    if (touches(first->mAABB)) orderFrom(first, touches, secondFirst, out);
    if (touches(second->mAABB)) orderFrom(second, touches, secondFirst, out);
}

std::vector<uint32_t> walkOrder(const Tree& t, const Touches& touches, bool secondFirst) {
    std::vector<uint32_t> out;
    if (t.getRoot() && touches(t.getRoot()->mAABB)) orderFrom(t.getRoot(), touches, secondFirst, out);
    return out;
}

bool boxesTouch(const aabb& q, const aabb& b) {
    return !(b.maxpos.x < q.minpos.x || q.maxpos.x < b.minpos.x || b.maxpos.y < q.minpos.y ||
             q.maxpos.y < b.minpos.y || b.maxpos.z < q.minpos.z || q.maxpos.z < b.minpos.z);
}

// A query shape and its box test, as a brute-force loop applies it.
struct Query {
    std::unique_ptr<KxGeometry> shape;
    Touches touches;
    const char* name;
};

struct TreeWorld {
    std::mt19937 rng;
    double scale;
    std::uniform_real_distribution<double> u{0.0, 1.0};
    TreeWorld(uint32_t seed, double s) : rng(seed), scale(s) {}
    double at() { return scale * 12.0 * u(rng); }
    double size() { return scale * 2.0 * u(rng); }
    vector3 point() { return v3(at(), at(), at()); }
    vector3 unit() {
        for (;;) {
            const double x = 2 * u(rng) - 1, y = 2 * u(rng) - 1, z = 2 * u(rng) - 1;
            const double l = std::sqrt(x * x + y * y + z * z);
            if (l > 0.1 && l <= 1) return v3(x / l, y / l, z / l);
        }
    }
    // General, flat, point and coincident boxes.
    aabb leafBox(const std::vector<aabb>& earlier) {
        const int kind = int(u(rng) * 10);
        if (kind == 9 && !earlier.empty()) return earlier[size_t(u(rng) * double(earlier.size())) % earlier.size()];
        const vector3 p = point();
        double sx = size(), sy = size(), sz = size();
        if (kind == 7) sy = 0;   // flat
        if (kind == 8) sx = sy = sz = 0;   // a point
        return {p, v3(p.x + sx, p.y + sy, p.z + sz)};
    }
    Query query(int type) {
        Query q;
        switch (type) {
        case 0: {
            auto g = std::make_unique<KxGeomLineSegment>();
            g->mLineSegment = linesegment(point(), point());
            const linesegment s = g->mLineSegment;
            q = {std::move(g), [s](const aabb& b) { return testAABBSegment(b, s); }, "segment"};
            break;
        }
        case 1: {
            auto g = std::make_unique<KxGeomRay>();
            g->mRay = {point(), unit()};
            const ray r = g->mRay;
            q = {std::move(g), [r](const aabb& b) { return testAABBRay(b, r); }, "ray"};
            break;
        }
        case 2: {
            auto g = std::make_unique<KxGeomSphere>();
            const vector3 c = point();
            g->mSphere = {{c.x, c.y, c.z}, float(scale * (0.5 + 6 * u(rng)))};
            const sphere s = g->mSphere;
            q = {std::move(g), [s](const aabb& b) { return testAABBSphere(b, s); }, "sphere"};
            break;
        }
        case 3: {
            auto g = std::make_unique<KxGeomCapsule>(point(), point(), float(scale * (0.2 + 2 * u(rng))));
            const capsule c = g->mCapsule;
            q = {std::move(g), [c](const aabb& b) { return testCapsuleAABB(c, b); }, "capsule"};
            break;
        }
        case 4: {
            const vector3 p = point();
            const double e = scale * 10 * u(rng);
            const aabb a = {p, v3(p.x + e, p.y + e * u(rng), p.z + e)};
            auto g = std::make_unique<KxGeomAABB>(a);
            q = {std::move(g), [a](const aabb& b) { return boxesTouch(a, b); }, "box"};
            break;
        }
        default: {
            obb o;
            o.coord.setEuler(v3(6.3 * u(rng), 6.3 * u(rng), 6.3 * u(rng)), 0);
            const vector3 c = point();
            o.coord.m[3][0] = c.x;
            o.coord.m[3][1] = c.y;
            o.coord.m[3][2] = c.z;
            o.extent = v3(scale * 5 * u(rng), scale * 5 * u(rng), scale * 5 * u(rng));
            auto g = std::make_unique<KxGeomOBB>(o);
            q = {std::move(g), [o](const aabb& b) { return testOBBAABB(o, b); }, "obb"};
            break;
        }
        }
        return q;
    }
};

struct Leaf {
    TreeNode* node = nullptr;
    aabb box;
};

// Every query type, through the stack walk, the caller's slot and the
// recursive walk, against the brute-force set and the link-walk order;
// then first hits. The number of hits found.
size_t checkQueries(Tree& t, TreeWorld& w, const std::vector<Leaf>& leaves, const std::string& where) {
    size_t hits = 0;
    for (int type = 0; type < 6; ++type)
        for (int k = 0; k < 4; ++k) {
            Query q = w.query(type);
            std::vector<uint32_t> brute;
            for (uint32_t i = 0; i < leaves.size(); ++i)
                if (leaves[i].node && q.touches(leaves[i].box)) brute.push_back(i);
            const auto stackOrder = walkOrder(t, q.touches, true);
            const auto firstOrder = walkOrder(t, q.touches, false);
            auto sorted = stackOrder;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, brute) << where << " " << q.name;
            if (sorted != brute) return hits;
            hits += brute.size();
            int dummy = 0;
            for (int mode = 0; mode < 3; ++mode) {
                Visitor v;
                v.mpExpectedData = &dummy;
                const int32_t r = mode == 2 ? t.traverseRecursive(q.shape.get(), &v, kOnLeaf, &dummy, false)
                                            : t.traverse(q.shape.get(), &v, kOnLeaf, &dummy, false, mode == 0 ? 3 : -1);
                EXPECT_EQ(v.seen, mode == 2 ? firstOrder : stackOrder) << where << " " << q.name << " mode " << mode;
                EXPECT_EQ(r, brute.empty() ? 0 : 1);
            }
            // First hit: a third of the leaves answer with their own bit.
            Visitor f;
            f.values.assign(leaves.size(), 0);
            for (uint32_t i = 0; i < leaves.size(); i += 3) f.values[i] = int32_t(0x100 + i);
            const int32_t first = t.traverse(q.shape.get(), &f, kOnLeaf, nullptr, true, 0);
            size_t stop = 0;
            while (stop < stackOrder.size() && f.values[stackOrder[stop]] == 0) ++stop;
            const int32_t expected = stop < stackOrder.size() ? f.values[stackOrder[stop]] : 0;
            EXPECT_EQ(first, expected) << where << " " << q.name;
            EXPECT_EQ(f.seen, std::vector<uint32_t>(stackOrder.begin(),
                                                    stackOrder.begin() + long(std::min(stop + 1, stackOrder.size()))));
            Visitor fr;
            fr.values = f.values;
            size_t rstop = 0;
            while (rstop < firstOrder.size() && f.values[firstOrder[rstop]] == 0) ++rstop;
            EXPECT_EQ(t.traverseRecursive(q.shape.get(), &fr, kOnLeaf, nullptr, true),
                      rstop < firstOrder.size() ? f.values[firstOrder[rstop]] : 0);
            EXPECT_EQ(fr.seen.size(), std::min(rstop + 1, firstOrder.size()));
        }
    EXPECT_EQ(t.getNesting(0), 0);
    EXPECT_EQ(t.getNesting(3), 0);
    return hits;
}

// count random leaves of TreeWorld w into t; their boxes.
std::vector<aabb> fill(Tree& t, TreeWorld& w, uint32_t count) {
    std::vector<aabb> boxes;
    for (uint32_t i = 0; i < count; ++i) {
        boxes.push_back(w.leafBox(boxes));
        t.insert(boxes.back(), userOf(i));
    }
    return boxes;
}

std::vector<uint32_t> liveIndices(const std::vector<Leaf>& leaves) {
    std::vector<uint32_t> r;
    for (uint32_t i = 0; i < leaves.size(); ++i)
        if (leaves[i].node) r.push_back(i);
    return r;
}

// A failing allocator: after the allowed number of allocations, every
// allocation from it fails.
class TreeFailingHeap final : public KxAllocator {
    KX_DECLARE_CLASS(TreeFailingHeap, KxAllocator)
public:
    int attempts = 0;
    int allowed = 0;
    void* alloc(size_t size, uint32_t align, uint32_t, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align) override {
        if (allowed > 0) {
            --allowed;
            return kxGetDefaultAllocator()->alloc(size, align);
        }
        return fail();
    }
    void free(void* block) override { kxGetDefaultAllocator()->free(block); }
    uint32_t getSize(void* block) override { return kxGetDefaultAllocator()->getSize(block); }

private:
    void* fail() {
        ++attempts;
        return nullptr;
    }
};

// Puts the failing allocator on the given categories for a scope.
struct FailingScope {
    TreeFailingHeap heap;
    std::vector<std::pair<uint32_t, KxAllocator*>> saved;
    explicit FailingScope(std::initializer_list<uint32_t> categories, int allowed = 0) {
        heap.allowed = allowed;
        for (uint32_t c : categories) {
            saved.emplace_back(c, kxGetAllocator(c));
            kxSetAllocator(c, &heap);
        }
    }
    ~FailingScope() {
        for (auto& [c, a] : saved) kxSetAllocator(c, a);
    }
};

} // namespace

KX_IMPLEMENT_CLASS_FLAGS(TreeFailingHeap, KxAllocator, "TreeFailingHeap", KxDTI::FLAG_ABSTRACT)

// ---- random sequences against brute force ----

TEST(DynamicTree, RandomSequencesMatchBruteForceAtEveryScale) {
    const double scales[] = {1e-3, 1e-1, 1.0, 10.0, 1e3};
    uint32_t seed = 1080;
    for (double scale : scales)
        for (int modes = 0; modes < 2; ++modes) {   // mode 2 only, then modes 0, 1 and 2 mixed
            TreeWorld w(seed++, scale);
            Tree t;
            std::vector<Leaf> leaves;
            std::vector<aabb> boxes;
            bool usedMode1 = false;
            size_t hits = 0;
            auto insertOne = [&] {
                const aabb b = w.leafBox(boxes);
                boxes.push_back(b);
                Leaf l;
                l.box = b;
                l.node = t.insert(b, userOf(uint32_t(leaves.size())));
                ASSERT_NE(l.node, nullptr);
                leaves.push_back(l);
            };
            for (int i = 0; i < 150; ++i) insertOne();
            for (int step = 0; step < 600; ++step) {
                const auto live = liveIndices(leaves);
                const double what = w.u(w.rng);
                if (what < 0.2 || live.empty()) {
                    insertOne();
                } else if (what < 0.35) {
                    Leaf& l = leaves[live[size_t(w.u(w.rng) * double(live.size())) % live.size()]];
                    t.remove(l.node);
                    l.node = nullptr;
                } else {
                    Leaf& l = leaves[live[size_t(w.u(w.rng) * double(live.size())) % live.size()]];
                    aabb b = w.leafBox(boxes);
                    if (w.u(w.rng) < 0.3) {
                        // A small move, which mode 1 may keep inside the parent.
                        b = l.box;
                        const double d = scale * 0.05 * (w.u(w.rng) - 0.5);
                        b.minpos.x = float(b.minpos.x + d);
                        b.maxpos.x = float(b.maxpos.x + d);
                    }
                    b.minpos.w = 7.0f;   // outside boxes' fourth lanes are ignored
                    const int mode = modes == 0 ? 2 : int(w.u(w.rng) * 3) % 3;
                    usedMode1 |= mode == 1;
                    t.update(b, l.node, mode);
                    b.minpos.w = 0.0f;
                    l.box = b;
                }
                if (step % 100 == 99) {
                    const std::string where = "scale " + std::to_string(scale) + " step " + std::to_string(step);
                    EXPECT_EQ(validate(t, !usedMode1), liveIndices(leaves)) << where;
                    hits += checkQueries(t, w, leaves, where);
                    if (HasFatalFailure()) return;
                }
            }
            // Queries across the scene, not past it.
            EXPECT_GT(hits, 1000u) << scale;
            // Everything out again: the tree empties and every node is pooled.
            for (Leaf& l : leaves)
                if (l.node) t.remove(l.node);
            EXPECT_EQ(t.getRoot(), nullptr);
            EXPECT_EQ(t.getLeafNum(), 0u);
        }
}

// ---- structure ----

TEST(DynamicTree, FirstLeavesAndTies) {
    Tree t;
    TreeNode* a = t.insert(box(0, 0, 0, 1, 1, 1), userOf(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(t.getRoot(), a);
    EXPECT_EQ(a->mpParent, nullptr);
    EXPECT_TRUE(a->isLeaf());
    EXPECT_EQ(a->getUserPtr(), userOf(0));
    TreeNode* b = t.insert(box(10, 0, 0, 11, 1, 1), userOf(1));
    TreeNode* root = t.getRoot();
    ASSERT_FALSE(root->isLeaf());
    EXPECT_EQ(root->mpChild[0], a);
    EXPECT_EQ(root->mpChild[1], b);
    EXPECT_EQ(root->mAABB.minpos.x, 0.0f);
    EXPECT_EQ(root->mAABB.maxpos.x, 11.0f);
    // Equally near both: below the first child.
    TreeNode* c = t.insert(box(5, 0, 0, 6, 1, 1), userOf(2));
    ASSERT_EQ(t.getRoot(), root);
    TreeNode* joint = root->mpChild[0];
    ASSERT_FALSE(joint->isLeaf());
    EXPECT_EQ(joint->mpChild[0], a);
    EXPECT_EQ(joint->mpChild[1], c);
    EXPECT_EQ(root->mpChild[1], b);
    // Nearer the second: below it.
    TreeNode* d = t.insert(box(12, 0, 0, 13, 1, 1), userOf(3));
    EXPECT_EQ(d->mpParent, root->mpChild[1]);
    EXPECT_EQ(d->mpParent->mpChild[0], b);
    EXPECT_EQ(t.getLeafNum(), 4u);
    validate(t, true);
}

TEST(DynamicTree, RemovingLeavesPoolsTheirNodes) {
    Tree t;
    TreeNode* a = t.insert(box(0, 0, 0, 1, 1, 1), userOf(0));
    t.remove(a);
    EXPECT_EQ(t.getRoot(), nullptr);
    EXPECT_EQ(t.getLeafNum(), 0u);
    EXPECT_EQ(t.getPoolCount(), 1u);
    a = t.insert(box(0, 0, 0, 1, 1, 1), userOf(0));   // the pooled node again
    EXPECT_EQ(t.getPoolCount(), 0u);
    TreeNode* b = t.insert(box(3, 0, 0, 4, 1, 1), userOf(1));
    TreeNode* parent = b->mpParent;
    t.remove(a);
    EXPECT_EQ(t.getRoot(), b);
    EXPECT_EQ(b->mpParent, nullptr);
    EXPECT_EQ(t.getPoolCount(), 2u);
    EXPECT_EQ(parent->mpParent, nullptr);   // pooled: links cleared
    EXPECT_EQ(parent->mpChild[0], nullptr);
    EXPECT_EQ(parent->mpChild[1], nullptr);
    t.remove(nullptr);
    EXPECT_EQ(t.getLeafNum(), 1u);
    // The last freed (the leaf, after its parent) is the first reused.
    TreeNode* c = t.insert(box(6, 0, 0, 7, 1, 1), userOf(2));
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->mpParent, parent);
    EXPECT_EQ(t.getPoolCount(), 0u);
    TreeNode* d = t.insert(box(9, 0, 0, 10, 1, 1), userOf(3));
    t.remove(d);
    EXPECT_EQ(t.getPoolCount(), 2u);
    // Clearing frees the tree's nodes but keeps the count and the pool.
    t.clear();
    EXPECT_EQ(t.getRoot(), nullptr);
    EXPECT_EQ(t.getLeafNum(), 2u);
    EXPECT_EQ(t.getPoolCount(), 2u);
}

namespace {

struct Snapshot {
    const TreeNode* node;
    const TreeNode* parent;
    const TreeNode* child0;
    const TreeNode* child1;
    float box[6];
    bool operator==(const Snapshot& o) const {
        return node == o.node && parent == o.parent && child0 == o.child0 && child1 == o.child1 &&
               std::equal(box, box + 6, o.box);
    }
};

std::vector<Snapshot> snapshot(const Tree& t) {
    std::vector<Snapshot> r;
    std::vector<const TreeNode*> stack;
    if (t.getRoot()) stack.push_back(t.getRoot());
    while (!stack.empty()) {
        const TreeNode* n = stack.back();
        stack.pop_back();
        const aabb& b = n->mAABB;
        r.push_back({n, n->mpParent, n->mpChild[0], n->mpChild[1],
                     {b.minpos.x, b.minpos.y, b.minpos.z, b.maxpos.x, b.maxpos.y, b.maxpos.z}});
        if (!n->isLeaf()) {
            stack.push_back(n->mpChild[0]);
            stack.push_back(n->mpChild[1]);
        }
    }
    return r;
}

// Eight leaves in a row along x, so that every leaf has a grandparent.
std::vector<TreeNode*> row(Tree& t) {
    std::vector<TreeNode*> r;
    for (uint32_t i = 0; i < 8; ++i) r.push_back(t.insert(box(4.0 * i, 0, 0, 4.0 * i + 1, 1, 1), userOf(i)));
    return r;
}

bool below(const TreeNode* n, const TreeNode* ancestor) {
    for (const TreeNode* a = n->mpParent; a; a = a->mpParent)
        if (a == ancestor) return true;
    return false;
}

} // namespace

TEST(DynamicTree, UpdateWithTheSameBoxChangesNothing) {
    for (int32_t mode : {0, 1, 2, 3}) {
        Tree t;
        auto leaves = row(t);
        const auto before = snapshot(t);
        aabb same = leaves[3]->mAABB;
        same.maxpos.w = 5.0f;   // the fourth lane does not count
        t.update(same, leaves[3], mode);
        EXPECT_EQ(snapshot(t), before) << mode;
    }
}

TEST(DynamicTree, UpdateModes) {
    {
        // Mode 0 refits the ancestors in place.
        Tree t;
        auto leaves = row(t);
        TreeNode* parent = leaves[7]->mpParent;
        t.update(box(28, 0, 0, 40, 1, 1), leaves[7], 0);
        EXPECT_EQ(leaves[7]->mpParent, parent);
        EXPECT_EQ(t.getRoot()->mAABB.maxpos.x, 40.0f);
        validate(t, true);
    }
    {
        // Mode 1 inside the parent's box: only the leaf's box changes.
        Tree t;
        auto leaves = row(t);
        TreeNode* leaf = leaves[2];
        TreeNode* parent = leaf->mpParent;
        const aabb p = parent->mAABB;
        ASSERT_GT(p.maxpos.x - p.minpos.x, 1.5f);
        auto before = snapshot(t);
        const aabb inside = box(p.minpos.x + 0.25, 0.25, 0.25, p.minpos.x + 0.75, 0.75, 0.75);
        t.update(inside, leaf, 1);
        auto after = snapshot(t);
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i].node == leaf) {
                EXPECT_EQ(after[i].node, leaf);
                EXPECT_EQ(after[i].box[0], inside.minpos.x);
            } else {
                EXPECT_EQ(after[i], before[i]);
            }
        }
        validate(t, false);
    }
    {
        // Mode 1 outside: the leaf goes back in below its grandparent.
        Tree t;
        auto leaves = row(t);
        TreeNode* leaf = leaves[5];
        TreeNode* grand = leaf->mpParent->mpParent;
        ASSERT_NE(grand, nullptr);
        const aabb g = grand->mAABB;
        t.update(box(g.maxpos.x + 0.5, 0, 0, g.maxpos.x + 1.0, 1, 1), leaf, 1);
        EXPECT_TRUE(below(leaf, grand));
        validate(t, true);
        EXPECT_EQ(t.getLeafNum(), 8u);
    }
    {
        // Mode 1 when the parent is the root: re-inserted from the root.
        Tree t;
        TreeNode* a = t.insert(box(0, 0, 0, 1, 1, 1), userOf(0));
        TreeNode* b = t.insert(box(2, 0, 0, 3, 1, 1), userOf(1));
        t.update(box(-5, 0, 0, -4, 1, 1), b, 1);
        EXPECT_EQ(t.getRoot()->mpChild[0], a);
        EXPECT_EQ(t.getRoot()->mpChild[1], b);
        EXPECT_EQ(t.getRoot()->mAABB.minpos.x, -5.0f);
        validate(t, true);
    }
    {
        // Mode 2 re-inserts from the root: the far leaf ends up beside the
        // leaf it is now nearest to.
        Tree t;
        auto leaves = row(t);
        t.update(box(0.5, 0, 0, 1.5, 1, 1), leaves[7], 2);
        validate(t, true);
        EXPECT_TRUE(leaves[7]->mpParent == leaves[0]->mpParent);
    }
    {
        // Any other mode only stores the box.
        Tree t;
        auto leaves = row(t);
        const float rootMax = t.getRoot()->mAABB.maxpos.x;
        t.update(box(100, 0, 0, 101, 1, 1), leaves[7], 9);
        EXPECT_EQ(leaves[7]->mAABB.minpos.x, 100.0f);
        EXPECT_EQ(t.getRoot()->mAABB.maxpos.x, rootMax);
    }
}

// ---- queries ----

TEST(DynamicTree, QueriesThatFindNothing) {
    Tree t;
    Visitor v;
    KxGeomSphere s;
    s.mSphere = {{0, 0, 0}, 1};
    EXPECT_EQ(t.traverse(&s, &v, kOnLeaf, nullptr, false, 0), 0);   // empty tree
    t.insert(box(0, 0, 0, 1, 1, 1), userOf(0));
    t.insert(box(2, 0, 0, 3, 1, 1), userOf(1));
    s.mSphere = {{50, 0, 0}, 1};
    EXPECT_EQ(t.traverse(&s, &v, kOnLeaf, nullptr, false, 0), 0);   // misses the root
    EXPECT_EQ(t.traverse(&s, &v, kOnLeaf, nullptr, false, -1), 0);
    EXPECT_TRUE(v.seen.empty());
    EXPECT_EQ(t.getNesting(0), 0);
    // Triangles and planes have no box test here.
    KxGeomTriangle tri;
    tri.mTriangle = {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)};
    KxGeomPlane plane;
    for (KxGeometry* g : {static_cast<KxGeometry*>(&tri), static_cast<KxGeometry*>(&plane)}) {
        EXPECT_EQ(t.traverse(g, &v, kOnLeaf, nullptr, false, 0), 0);
        EXPECT_EQ(t.traverseRecursive(g, &v, kOnLeaf, nullptr, false), 0);
    }
    EXPECT_TRUE(v.seen.empty());
    EXPECT_EQ(t.traverse(nullptr, &v, kOnLeaf, nullptr, false, 0), 0);
}

TEST(DynamicTree, BoxesTouchingOnAFaceOverlap) {
    Tree t;
    t.insert(box(0, 0, 0, 1, 1, 1), userOf(0));
    t.insert(box(5, 0, 0, 6, 1, 1), userOf(1));
    const struct {
        aabb q;
        std::vector<uint32_t> hits;
    } cases[] = {
        {box(1, 0, 0, 2, 1, 1), {0}},          // face
        {box(1, 1, 1, 2, 2, 2), {0}},          // corner
        {box(1.0001, 0, 0, 2, 1, 1), {}},      // just apart
        {box(1, 0.5, 0.5, 5, 0.5, 0.5), {0, 1}},   // a flat box between both
        {box(3, 0.5, 0.5, 3, 0.5, 0.5), {}},   // a point between them
    };
    for (const auto& k : cases) {
        aabb q = k.q;
        q.minpos.w = -3.0f;   // the query's fourth lanes are set to 0 first
        q.maxpos.w = -4.0f;
        KxGeomAABB g(q);
        Visitor v;
        t.traverse(&g, &v, kOnLeaf, nullptr, false, 0);
        std::sort(v.seen.begin(), v.seen.end());
        EXPECT_EQ(v.seen, k.hits) << k.q.minpos.x;
    }
}

namespace {

// A callback that starts a walk of the same tree on the same slot from
// within, down to five walks deep.
class Nester : public KxObject {
    KX_DECLARE_CLASS(Nester, KxObject)
public:
    Nester() = default;
    int32_t onLeaf(KxGeometry* query, void* user, void*) {
        seen[depth].push_back(indexOf(user));
        nesting[depth].push_back(tree->getNesting(0));
        if (depth + 1 < kDepth && seen[depth].size() == 1) {
            ++depth;
            tree->traverse(query, this, static_cast<Tree::LeafCallback>(&Nester::onLeaf), nullptr, false, 0);
            --depth;
        }
        return 1;
    }
    static constexpr int kDepth = 5;
    Tree* tree = nullptr;
    int depth = 0;
    std::vector<uint32_t> seen[kDepth];
    std::vector<int32_t> nesting[kDepth];
};
KX_IMPLEMENT_CLASS(Nester, KxObject)

} // namespace

TEST(DynamicTree, NestedWalksOnOneSlot) {
    Tree t;
    TreeWorld w(77, 1.0);
    fill(t, w, 40);
    KxGeomAABB all(box(-1, -1, -1, 100, 100, 100));
    const Touches touches = [&](const aabb& b) { return boxesTouch(all.mAABB, b); };
    const auto stackOrder = walkOrder(t, touches, true);
    const auto firstOrder = walkOrder(t, touches, false);
    ASSERT_EQ(stackOrder.size(), 40u);
    Nester n;
    n.tree = &t;
    t.traverse(&all, &n, static_cast<Tree::LeafCallback>(&Nester::onLeaf), nullptr, false, 0);
    // Three walks keep their stacks on the slot; the fourth and fifth walk
    // on the program stack, first child first, without counting.
    for (int d = 0; d < Nester::kDepth; ++d) {
        EXPECT_EQ(n.seen[d], d < 3 ? stackOrder : firstOrder) << d;
        for (int32_t k : n.nesting[d]) EXPECT_EQ(k, d < 3 ? d + 1 : 3) << d;
    }
    EXPECT_EQ(t.getNesting(0), 0);
    // A slot outside the table walks the same way.
    Visitor v;
    t.traverse(&all, &v, kOnLeaf, nullptr, false, 40);
    EXPECT_EQ(v.seen, firstOrder);
    Visitor v2;
    t.traverse(&all, &v2, kOnLeaf, nullptr, false, -7);
    EXPECT_EQ(v2.seen, firstOrder);
}

TEST(DynamicTree, WalksFromJobThreadsAndFromThreadsWithoutASlot) {
    plat::setProcessorCountForTest(8);
    {
        sMain m;
        m.update();
        Tree t;
        TreeWorld w(91, 10.0);
        fill(t, w, 300);
        KxGeomSphere s;
        s.mSphere = {{100, 100, 100}, 60};
        const sphere q = s.mSphere;
        const Touches touches = [q](const aabb& b) { return testAABBSphere(b, q); };
        const auto stackOrder = walkOrder(t, touches, true);
        const auto firstOrder = walkOrder(t, touches, false);
        ASSERT_GT(stackOrder.size(), 20u);
        // Job threads and the update thread walk at once, each on its slot.
        struct Ctx {
            Tree* tree;
            KxGeomSphere* query;
            std::vector<uint32_t> seen[64];
        } ctx{&t, &s, {}};
        for (uint32_t job = 0; job < 64; ++job)
            m.addJob(&ctx, +[](void* o, uint32_t job) {
                auto* c = static_cast<Ctx*>(o);
                Visitor v;
                c->tree->traverse(c->query, &v, kOnLeaf, nullptr, false, -1);
                c->seen[job] = v.seen;
            }, job);
        m.runJobs(sMain::JOB_VALUE);
        for (uint32_t job = 0; job < 64; ++job) EXPECT_EQ(ctx.seen[job], stackOrder) << job;
        // Threads of no worker share slot 24 and walk recursively.
        std::vector<uint32_t> other[2];
        std::thread a([&] {
            Visitor v;
            t.traverse(&s, &v, kOnLeaf, nullptr, false, -1);
            other[0] = v.seen;
        });
        std::thread b([&] {
            Visitor v;
            t.traverse(&s, &v, kOnLeaf, nullptr, false, -1);
            other[1] = v.seen;
        });
        a.join();
        b.join();
        EXPECT_EQ(other[0], firstOrder);
        EXPECT_EQ(other[1], firstOrder);
        for (uint32_t slot = 0; slot < Tree::kSlots; ++slot) EXPECT_EQ(t.getNesting(slot), 0);
    }
    plat::setProcessorCountForTest(0);
}

// ---- failed allocations ----

TEST(DynamicTree, FailedAllocationsLeaveAValidTree) {
    Tree t;
    const uint32_t nodeCategory = TreeNode::DTI.getCategory();
    {
        // Nothing pooled: the leaf itself cannot be had.
        FailingScope fail({nodeCategory});
        EXPECT_EQ(t.insert(box(0, 0, 0, 1, 1, 1), userOf(0)), nullptr);
        EXPECT_EQ(t.getRoot(), nullptr);
        EXPECT_EQ(t.getLeafNum(), 0u);
        EXPECT_GT(fail.heap.attempts, 0);
    }
    std::vector<TreeNode*> leaves;
    for (uint32_t i = 0; i < 5; ++i) leaves.push_back(t.insert(box(3.0 * i, 0, 0, 3.0 * i + 1, 1, 1), userOf(i)));
    ASSERT_EQ(t.getPoolCount(), 0u);
    {
        // The leaf can be had but not the node that joins it in: the leaf
        // goes to the pool and the tree stays as it was.
        const auto before = snapshot(t);
        FailingScope fail({nodeCategory}, 1);
        EXPECT_EQ(t.insert(box(50, 0, 0, 51, 1, 1), userOf(50)), nullptr);
        EXPECT_GT(fail.heap.attempts, 0);
        EXPECT_EQ(snapshot(t), before);
        EXPECT_EQ(t.getLeafNum(), 5u);
        EXPECT_EQ(t.getPoolCount(), 1u);
        EXPECT_EQ(validate(t, true), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    }
    // The tree goes on working.
    leaves.push_back(t.insert(box(50, 0, 0, 51, 1, 1), userOf(5)));
    ASSERT_NE(leaves.back(), nullptr);
    EXPECT_EQ(validate(t, true), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    t.remove(leaves[2]);
    EXPECT_EQ(t.getPoolCount(), 2u);
    {
        // Two pooled nodes: an insertion, updates and removals need no memory.
        FailingScope fail({nodeCategory, 1, 4});
        TreeNode* d = t.insert(box(4, 0, 0, 5, 1, 1), userOf(6));
        ASSERT_NE(d, nullptr);
        for (int32_t mode : {0, 1, 2}) t.update(box(20.0 + mode, 0, 0, 21.0 + mode, 1, 1), d, mode);
        t.remove(d);
        t.remove(leaves[0]);
        EXPECT_EQ(fail.heap.attempts, 0);
        EXPECT_EQ(t.getPoolCount(), 4u);
    }
    EXPECT_EQ(validate(t, true), (std::vector<uint32_t>{1, 3, 4, 5}));
}

TEST(DynamicTree, AWalkWithoutStackMemoryStillFindsEveryLeaf) {
    Tree t;
    TreeWorld w(5, 1.0);
    fill(t, w, 100);
    KxGeomAABB all(box(-1, -1, -1, 100, 100, 100));
    const Touches touches = [&](const aabb& b) { return boxesTouch(all.mAABB, b); };
    const auto firstOrder = walkOrder(t, touches, false);
    auto everyLeaf = firstOrder;
    std::sort(everyLeaf.begin(), everyLeaf.end());
    ASSERT_EQ(everyLeaf.size(), 100u);
    {
        // The slot's first stack cannot be had: the walk keeps to the program stack.
        FailingScope fail({4});
        Visitor v;
        EXPECT_EQ(t.traverse(&all, &v, kOnLeaf, nullptr, false, 5), 1);
        EXPECT_EQ(v.seen, firstOrder);
        EXPECT_EQ(t.getNesting(5), 0);
        EXPECT_GT(fail.heap.attempts, 0);
    }
    {
        // A stack of two entries that cannot grow: the subtrees that do not
        // fit are walked from where they were found.
        Tree::TraverseStack& st = t.mStacks[7];
        ASSERT_TRUE(st.grow(2));
        FailingScope fail({4});
        Visitor v;
        EXPECT_EQ(t.traverse(&all, &v, kOnLeaf, nullptr, false, 7), 1);
        auto got = v.seen;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, everyLeaf);
        EXPECT_EQ(st.mCapacity, 2u);
        EXPECT_GT(fail.heap.attempts, 0);
        Visitor first;
        first.values.assign(100, 0);
        first.values[firstOrder.back()] = 9;
        EXPECT_EQ(t.traverse(&all, &first, kOnLeaf, nullptr, true, 7), 9);
        EXPECT_EQ(first.seen.back(), firstOrder.back());
        EXPECT_EQ(t.getNesting(7), 0);
    }
}

TEST(DynamicTree, PropertyPages) {
    Tree t;
    TreeNode* a = t.insert(box(0, 0, 0, 1, 1, 1), userOf(0));
    TreeNode* b = t.insert(box(2, 0, 0, 3, 1, 1), userOf(1));
    KxPropertyList page;
    t.createPropertyList(&page);
    const struct {
        const char* name;
        uint16_t type, flags;
    } tree[] = {{"mpRoot", PT_CLASSREF, 2}, {"mLeafNum", PT_U32, 1}, {"mUpdateBackNum", PT_S32, 0},
                {"mNoUseNodeArray", PT_CLASS, 2}};
    KxPropertyNode* n = page.getFirst();
    for (const auto& k : tree) {
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->mName, k.name);
        EXPECT_EQ(n->mType, k.type);
        EXPECT_EQ(n->mFlags, k.flags) << k.name;
        n = n->mpNewer;
    }
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(page.getFirst()->getObject(), t.getRoot());
    // A leaf's first child is its user pointer, no object: the page shows null.
    for (TreeNode* node : {t.getRoot(), a}) {
        KxPropertyList np;
        node->createPropertyList(&np);
        KxPropertyNode* child = np.findByName("mpChild");
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->mType, PT_CLASSREF);
        EXPECT_EQ(child->mFlags & PF_ARRAY, PF_ARRAY);
        ASSERT_EQ(child->getCount(), 2u);
        child->mIndex = 0;
        EXPECT_EQ(child->getObject(), node == a ? nullptr : a);
        child->mIndex = 1;
        EXPECT_EQ(child->getObject(), node == a ? nullptr : b);
        ASSERT_NE(np.findByName("mAABB"), nullptr);
        EXPECT_EQ(np.findByName("mpParent")->getObject(), node->mpParent);
    }
    // A fresh node from the type record: null links, the empty box.
    KxObject* o = TreeNode::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    auto* fresh = static_cast<TreeNode*>(o);
    EXPECT_EQ(fresh->mpParent, nullptr);
    EXPECT_TRUE(fresh->isLeaf());
    EXPECT_GT(fresh->mAABB.minpos.x, fresh->mAABB.maxpos.x);
    EXPECT_EQ(fresh->mAABB.minpos.w, 0.0f);
    delete o;
}
