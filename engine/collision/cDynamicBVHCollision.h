// The dynamic bounding-box tree: a binary tree of boxes whose leaves each
// carry one opaque user pointer. Objects that appear, move and disappear
// at run time live in such trees, so that a query looks only at the leaves
// whose boxes it touches. Nodes are recycled through a free pool; walks run
// concurrently with one explicit stack per thread slot and nesting level.
//
// Insert, remove, update and clear take no lock: their owners call them
// when no walk runs.
#pragma once
#include "engine/collision/KxCollisionUtil.h"
#include "engine/collision/nCollisionUtil.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxGeometry;

class cDynamicBVHCollision : public nCollision::cAllocaterIntermediate {
    KX_DECLARE_CLASS(cDynamicBVHCollision, nCollision::cAllocaterIntermediate)
public:
    static constexpr uint32_t kSlots = 25;
    static constexpr uint32_t kLevels = 3;

    // (query, leaf's user pointer, user data) on the callback object;
    // non-zero is a hit.
    using LeafCallback = int32_t (KxObject::*)(KxGeometry* query, void* userPtr, void* userData);

    class Node : public nCollision::cAllocaterIntermediate {
        KX_DECLARE_CLASS(Node, nCollision::cAllocaterIntermediate)
    public:
        Node();
        // Both children set: deletes them (the root takes the whole tree).
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        void createPropertyList(KxPropertyList* list) override;

        void setBox(const aabb& box);
        void setInternal(Node* parent, Node* a, Node* b);
        bool isLeaf() const { return mpChild[1] == nullptr; }
        void* getUserPtr() const { return isLeaf() ? static_cast<void*>(mpChild[0]) : nullptr; }

        Node* mpParent = nullptr;
        Node* mpChild[2] = {nullptr, nullptr};   // a leaf: the user pointer, then null
        aabb mAABB;
    };

    // A growable stack of nodes; its buffer comes from the COLLISION allocator.
    class TraverseStack {
    public:
        TraverseStack() = default;
        virtual ~TraverseStack();
        TraverseStack(const TraverseStack&) = delete;
        TraverseStack& operator=(const TraverseStack&) = delete;
        virtual void clear();
        // False when the buffer cannot grow.
        bool grow(uint32_t capacity);

        uint32_t mCount = 0;
        uint32_t mCapacity = 0;
        Node** mpBuffer = nullptr;
    };

    cDynamicBVHCollision();
    ~cDynamicBVHCollision() override;
    void createPropertyList(KxPropertyList* list) override;

    // The new leaf, or null (tree and leaf count unchanged) when no node
    // can be had.
    Node* insert(const aabb& box, void* userPtr);
    void remove(Node* leaf);
    // Mode 0 refits, 1 re-inserts near the leaf, 2 re-inserts from the root;
    // any other mode only stores the box.
    void update(const aabb& box, Node* leaf, int32_t mode);
    // Calls back each leaf whose box the query touches; the OR of the values,
    // or the first non-zero one with stopAtFirstHit. Slot -1: the caller's.
    int32_t traverse(KxGeometry* query, KxObject* callbackObject, LeafCallback callback, void* userData,
                     bool stopAtFirstHit, int32_t threadSlot);
    // The same walk without per-slot state, first child first.
    int32_t traverseRecursive(KxGeometry* query, KxObject* callbackObject, LeafCallback callback, void* userData,
                              bool stopAtFirstHit);
    // Deletes every node of the tree; the leaf count and the pool stay.
    void clear();

    Node* createLeaf(const aabb& box, void* userPtr);
    Node* createNode(Node* parent, Node* a, Node* b);
    void deleteNode(Node* node);
    void insertLeaf(Node* start, Node* leaf);
    void removeLeaf(Node* leaf, bool free);

    Node* getRoot() const { return mpRoot; }
    uint32_t getLeafNum() const { return mLeafNum; }
    uint32_t getPoolCount() const { return mNoUseNodeArray.mLength; }
    int32_t getNesting(uint32_t slot) const { return slot < kSlots ? mNesting[slot] : 0; }

    Node* mpRoot = nullptr;
    int32_t mUpdateBackNum = -1;
    KxCollisionUtil::KxArrayCustom mNoUseNodeArray;
    int32_t mNesting[kSlots] = {};
    TraverseStack mStacks[kLevels * kSlots];
    uint32_t mLeafNum = 0;

private:
    // A pooled node or a new one; null when neither can be had.
    Node* takeNode();
    void refitFrom(Node* node);
    template <class Touches>
    int32_t walk(const Touches& touches, KxGeometry* query, KxObject* object, LeafCallback callback, void* userData,
                 bool first, int32_t threadSlot);
    template <class Touches>
    int32_t walkRecursive(const Touches& touches, Node* start, KxGeometry* query, KxObject* object,
                          LeafCallback callback, void* userData, bool first);

    uint32_t mNodeCount = 0;   // nodes made and not yet given back
};
