// The AI's searchable structures: a graph of nodes and links, an A* search
// that runs as a task one expansion per step, and a complete quadtree whose
// nodes hold lists of references.
#pragma once
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"
#include "engine/world/ai/cAITask.h"

#include <cstdint>

class cAIGraph : public cAITask {
    KX_DECLARE_CLASS(cAIGraph, cAITask)
public:
    class Node;
    // A directed link; the search reports the address of mData.
    struct Link {
        Node* mpDestination = nullptr;
        float mCost = 0.0f;
        Link* mpNext = nullptr;
        uint32_t mData = 0;
        uint8_t mEnabled = 1;
    };

    class Node : public KxObject {
        KX_DECLARE_CLASS(Node, KxObject)
    public:
        Node() = default;
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        void createPropertyList(KxPropertyList* list) override;
        cAIGraph* mpOwner = nullptr;
        void* mpUserData = nullptr;
        Link* mpFirstLink = nullptr;
        uint16_t mID = 0;
        uint8_t mNumberOfLink = 0;
        uint8_t mOwnsLinks = 0;
    };

    class Area : public Node {
        KX_DECLARE_CLASS(Area, Node)
    public:
        Area() = default;
        ~Area() override;
        void* mpBlock = nullptr;
        uint8_t mOwnsBlock = 0;
    };

    cAIGraph() = default;
    ~cAIGraph() override;
    void createJobPrims(cAITaskJobPrimList*) override {}

    // Filling a graph: a node of this graph with its id, and a link
    // appended to a node's list (the node owns it). Null without memory.
    Node* addNode(uint16_t id, void* userData);
    Link* addLink(Node* from, Node* to, float cost, uint32_t data);
    Node* getNode(uint32_t i) const { return kxCast<Node>(mNodes.getElement(i)); }
    uint32_t getNodeCount() const { return mNodes.getLength(); }

    uint8_t mOwnsNodes = 0;
    uint8_t mOwnsAreas = 0;
    uint16_t mIndexBase = 0;
    uint32_t mReserved = 0;

protected:
    KxArray mNodes;
    KxArray mAreas;
};

// Candidates in descending key order: the last has the smallest key, and
// among equal keys the oldest stays nearest the end.
struct AIOpenList {
    struct Record;
    ~AIOpenList() { clear(); }
    bool insert(Record* r);
    void removeAt(uint32_t i);
    void clear();
    Record** mpArray = nullptr;
    uint32_t mCapacity = 0;
    uint32_t mCount = 0;
};

class cAIAStar : public cAIGraph {
    KX_DECLARE_CLASS(cAIAStar, cAIGraph)
public:
    enum : uint32_t { RESULT_FOUND = 2, RESULT_CONTINUE = 8, RESULT_NONE = 16, RESULT_TOO_FAR = 48 };
    using CostFn = void (*)(void* object, void* nodeData, float* cost);
    using NodeFilterFn = bool (*)(void* object, void* destinationData, void* currentData);
    using HeuristicFn = float (*)(void* object, void* goalData, void* destinationData);
    using LinkFilterFn = bool (*)(void* object, void* currentData, uint32_t linkIndex);
    struct PathEntry {
        Node* mpNode;
        const uint32_t* mpLinkData;   // null for the start
    };

    cAIAStar() = default;
    ~cAIAStar() override;
    void createPropertyList(KxPropertyList* list) override;
    void createJobPrims(cAITaskJobPrimList* list) override;

    // Sets up the records, states, open list and start record exactly as
    // the step reads them; false without memory or with a node outside.
    bool startSearch(uint32_t nodeCount, Node* start, Node* goal);
    uint32_t step();
    void stepJob();

    const PathEntry* getPath() const { return mpPath; }
    uint32_t getPathLength() const { return mPathLength; }
    float getPathCost() const { return mPathCost; }
    uint32_t getResult() const { return mResult; }
    // The key of g + h: trunc((g + h) x 100), clamped to the key's range.
    static uint32_t keyOf(float g, float h);

    float mSecurityCost = 200.0f;
    void* mpCostObject = nullptr;
    CostFn mpCost = nullptr;
    void* mpNodeFilterObject = nullptr;
    NodeFilterFn mpNodeFilter = nullptr;
    void* mpHeuristicObject = nullptr;
    HeuristicFn mpHeuristic = nullptr;
    void* mpLinkFilterObject = nullptr;
    LinkFilterFn mpLinkFilter = nullptr;

private:
    void freeSearch();
    float heuristic(Node* to) const;

    PathEntry* mpPath = nullptr;
    uint32_t mPathLength = 0;
    Node* mpGoal = nullptr;
    AIOpenList::Record* mpRecords = nullptr;
    uint16_t* mpStates = nullptr;
    uint32_t mSearchSize = 0;
    uint16_t mCurrentEntry = 0;
    float mPathCost = 0.0f;
    uint32_t mResult = 0;
    AIOpenList mOpen;
};

struct AIOpenList::Record {
    Record* mpParent;
    const uint32_t* mpLinkData;
    cAIGraph::Node* mpNode;
    float mG;
    float mH;
    uint32_t mKey;
};

class cAITreeBase : public cAITask {
    KX_DECLARE_CLASS(cAITreeBase, cAITask)
public:
    class Node : public KxObject {
        KX_DECLARE_CLASS(Node, KxObject)
    public:
        struct Entry {
            uint32_t mKey;
            void* mpPointer;
        };
        Node() = default;
        ~Node() override { clear(); }
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        void createPropertyList(KxPropertyList*) override {}
        // n null entries (the old ones go); false without memory.
        bool allocate(uint32_t n);
        void clear();
        uint32_t mCount = 0;
        Entry* mpEntries = nullptr;
    };

    cAITreeBase() = default;
    ~cAITreeBase() override;
    void createJobPrims(cAITaskJobPrimList*) override {}
    uint32_t getNodeCount() const { return mNodeCount; }
    Node* getNode(uint32_t i) const { return i < mNodeCount ? &mpNodes[i] : nullptr; }

    uint8_t mLevels = 0;
    uint8_t mCellsPerSide = 0;
    uint8_t mCreated = 1;

protected:
    void freeNodes();
    Node* mpNodes = nullptr;
    uint32_t mNodeCount = 0;
};

class cAIQuadTree : public cAITreeBase {
    KX_DECLARE_CLASS(cAIQuadTree, cAITreeBase)
public:
    // Beyond this the cells per side overflow their byte.
    static constexpr uint32_t kMaxLevels = 8;
    cAIQuadTree() = default;
    ~cAIQuadTree() override;
    // False, with no nodes, above kMaxLevels or without memory.
    bool build(const aabb& box, uint32_t levels, uint8_t flag);
    aabb getBounds() const;
    static uint32_t nodeCountOf(uint32_t levels);

    uint8_t mFlag = 0;
    vector3 mOrigin{0, 0, 0, 0};
    vector3 mSize{0, 0, 0, 0};
    void* mpBlock = nullptr;
};
