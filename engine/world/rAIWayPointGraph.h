// The AI's way-point graph resource ("gway"): a tree of node graphs whose
// nodes carry a position, a cost, attribute words, links and an optional
// shape, and a quadtree whose nodes list references to way points.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxString.h"

#include <cstddef>
#include <cstdint>

class KxGeometry;
class cAIQuadTree;

class rAIWayPointGraph : public cResource {
    KX_DECLARE_CLASS(rAIWayPointGraph, cResource)
public:
    static constexpr uint32_t kMagic = 0x00594157;   // "WAY"
    static constexpr uint32_t kVersion = 9;
    static constexpr uint32_t kMaxNesting = 16;
    class Link;
    class Node;
    class NodeGraph;

    rAIWayPointGraph();
    ~rAIWayPointGraph() override;
    rAIWayPointGraph(const rAIWayPointGraph&) = delete;
    rAIWayPointGraph& operator=(const rAIWayPointGraph&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "gway"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    NodeGraph* getRoot() const { return mpRootNode; }
    cAIQuadTree* getQuadTree() const { return mpQuadTree; }

    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    KxString mName;

private:
    cAIQuadTree* mpQuadTree = nullptr;
    NodeGraph* mpRootNode = nullptr;
};

class rAIWayPointGraph::Link : public KxObject {
    KX_DECLARE_CLASS(Link, KxObject)
public:
    Link() = default;
    ~Link() override;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    // Replaces the attribute words with count zero-filled ones (the old ones
    // go back); false, with no words left, when no memory comes back.
    bool resizeAttributes(uint32_t count);

    static void* operator new[](size_t n) noexcept;
    static void operator delete[](void* p) noexcept;

    uint16_t mIndex = 0;
    uint16_t mSubIndex = 0;
    uint32_t mAttribute = 0;
    uint32_t* mpAttribute = nullptr;   // mNumberOfAttribute words
    uint8_t mNumberOfAttribute = 0;
    float mSize = 0.0f;
    float mHeight = 0.0f;
};

class rAIWayPointGraph::Node : public KxObject {
    KX_DECLARE_CLASS(Node, KxObject)
public:
    Node() = default;
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    void createPropertyList(KxPropertyList* list) override;
    // Replaces the arrays with zero-filled ones of these counts; false,
    // with empty arrays, when no memory comes back.
    bool resizeAttributes(uint32_t count);
    bool resizeLinks(uint32_t count);
    // Takes the geometry (deleting the old one).
    void setGeometry(KxGeometry* geometry);

    static void* operator new[](size_t n) noexcept;
    static void operator delete[](void* p) noexcept;

    uint32_t mID = 0;
    vector3 mPos{0, 0, 0, 0};
    float mCost = 0.0f;
    uint32_t mNumberOfAttribute = 0;
    uint32_t mNumberOfLink = 0;
    uint32_t* mpAttribute = nullptr;
    Link* mpLink = nullptr;
    uint8_t mType = 0;
    KxGeometry* mpGeometry = nullptr;
};

class rAIWayPointGraph::NodeGraph : public KxObject {
    KX_DECLARE_CLASS(NodeGraph, KxObject)
public:
    NodeGraph() = default;
    ~NodeGraph() override;
    NodeGraph(const NodeGraph&) = delete;
    NodeGraph& operator=(const NodeGraph&) = delete;
    void createPropertyList(KxPropertyList* list) override;
    bool resizeNodes(uint32_t count);
    bool resizeLowNodes(uint32_t count);
    Node* getNode(uint32_t i) const { return i < mNumberOfNode ? &mpNode[i] : nullptr; }
    NodeGraph* getLowNode(uint32_t i) const { return i < mNumberOfLowNode ? mpLowNode[i] : nullptr; }

    uint32_t mNumberOfNode = 0;
    Node* mpNode = nullptr;
    uint32_t mLinkTotal = 0;
    uint32_t mAttributeTotal = 0;
    uint32_t mLowNodeTotal = 0;
    uint32_t mLowAttributeTotal = 0;
    uint32_t mLowLinkTotal = 0;
    uint32_t mLinkAttributeTotal = 0;
    uint32_t mLowLinkAttributeTotal = 0;
    uint32_t mNumberOfLowNode = 0;
    uint32_t mPresentLowNodes = 0;
    NodeGraph** mpLowNode = nullptr;
};
