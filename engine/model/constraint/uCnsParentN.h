// uCnsSkeleton, a constraint over a list of joints (nodes), each served by
// a child constraint on its joint; and uCnsParentN, which hangs every node's
// joint under a joint of a parent model.
#pragma once
#include "engine/model/constraint/uConstraint.h"

// Splits one constraint over many joints: the skeleton owns a list of nodes holding settings and a
// parallel array of children, and each child sits on its node's joint. A child does no work itself
// but passes its index back to the skeleton's node hooks, which uCnsParentN overrides to copy from
// a parent model. setNodeNum must size both arrays before joint numbers are filled in, and update
// then attaches them.
class rCnsParentN;

class uCnsSkeleton : public uConstraint {
    KX_DECLARE_CLASS(uCnsSkeleton, uConstraint)
public:
    class cNode : public KxObject {
        KX_DECLARE_CLASS(cNode, KxObject)
    public:
        cNode() = default;
        void createPropertyList(KxPropertyList* list) override;
        uint32_t mJointNo = 255;
    };

    class cCnsChild : public uConstraint {
        KX_DECLARE_CLASS(cCnsChild, uConstraint)
    public:
        cCnsChild() = default;
        void createPropertyList(KxPropertyList* list) override;
        void apply(uModelJoint* joint, uModel* model) override;
        uint32_t getDependJointNum() override;
        uModelJoint* getDependJoint(uint32_t i) override;
        cResource* getResource() override { return nullptr; }
        // Not owned: the skeleton holds the children and deletes them in its destructor.
        uCnsSkeleton* mpCnsSkeleton = nullptr;
        uint32_t mIndex = 0;
    };

    uCnsSkeleton() = default;
    ~uCnsSkeleton() override;
    void createPropertyList(KxPropertyList* list) override;
    void setPriority(uint32_t pri) override;
    // Empty because the work is done per node, through the children and applyNode.
    void apply(uModelJoint*, uModel*) override {}
    void update() override;
    void remove() override;
    cResource* getResource() override { return nullptr; }

    virtual void applyNode(uint32_t, uModelJoint*) {}
    virtual uint32_t getNodeDependJointNum(uint32_t) { return 0; }
    virtual uModelJoint* getNodeDependJoint(uint32_t, uint32_t) { return nullptr; }
    // A derived class that reads its own node type from mppNodes must override this to create that
    // type.
    virtual cNode* createNode() { return new cNode; }
    // Called after mppNodes is replaced or cleared, so that derived copies of the pointer can
    // follow.
    virtual void onNodesChanged() {}
    // False, with the children as they were, when the new ones cannot be made.
    virtual bool rebuildChildren();
    virtual uint32_t getChildCount() { return mNodeNum; }

    // False, leaving the nodes as they were and the unit detached, when
    // memory for the new list runs out.
    bool setNodeNum(uint32_t n);
    void freeNodes();
    cNode* getNode(uint32_t i) const { return i < mNodeNum && mppNodes ? mppNodes[i] : nullptr; }
    cCnsChild* getChild(uint32_t i) const { return i < mNodeNum && mpChildren ? &mpChildren[i] : nullptr; }
    bool isAttached() const { return mAttached; }

    uint32_t mNodeNum = 0;
    // Owned array of mNodeNum entries; entry i serves node i.
    cCnsChild* mpChildren = nullptr;
    // Owned: the pointer array comes from the class allocator, while the nodes are deleted one by
    // one.
    cNode** mppNodes = nullptr;
    bool mAttached = false;

protected:
    void addNodeProperties(KxPropertyList* list);
};

class uCnsParentN : public uCnsSkeleton {
    KX_DECLARE_CLASS(uCnsParentN, uCnsSkeleton)
public:
    class cParentNode : public cNode {
        KX_DECLARE_CLASS(cParentNode, cNode)
    public:
        cParentNode() = default;
        void createPropertyList(KxPropertyList* list) override;
        uint8_t mParentJointNo = 255;
    };

    uCnsParentN() = default;
    ~uCnsParentN() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointList(uModelJoint** joints, uint32_t count) override;
    void applyNode(uint32_t i, uModelJoint* joint) override;
    uint32_t getNodeDependJointNum(uint32_t) override { return mpParentModel ? 1 : 0; }
    uModelJoint* getNodeDependJoint(uint32_t i, uint32_t k) override;
    cNode* createNode() override { return new cParentNode; }
    // A typed view of the same array, not a second list. The cast holds because createNode above
    // makes cParentNode objects.
    void onNodesChanged() override { mppParentNodes = reinterpret_cast<cParentNode**>(mppNodes); }
    void setParentModel(uModel* model);

    rCnsParentN* mpResource = nullptr;
    uModel* mpParentModel = nullptr;
    cParentNode** mppParentNodes = nullptr;
    // Bit 0 takes rotation, bit 1 translation and bit 2 scale, so 7 takes all three.
    uint32_t mAttr = 7;
};
