// uConstraint, the base of the units that correct one joint's world matrix
// right after the model computes it, and the hook (uConstraint::cConstraint)
// through which a joint runs its chain of them, ordered by priority.
#pragma once
#include "engine/app/cResource.h"
#include "engine/app/cUnit.h"
#include "engine/model/uModelJoint.h"

#include <cstdint>

class uModel;

class uConstraint : public cUnit {
    KX_DECLARE_CLASS(uConstraint, cUnit)
public:
    // The most constraints one joint's chain holds: the sort's list.
    static constexpr uint32_t kMaxChain = 32;

    class cConstraint : public uModelConstraint {
        KX_DECLARE_CLASS(cConstraint, uModelConstraint)
    public:
        cConstraint() = default;
        explicit cConstraint(uConstraint* owner) : mpParent(owner) {}
        void createPropertyList(KxPropertyList* list) override;
        // Runs the owner and every constraint after it; "mEnable" is each one's own test.
        void apply(uModelJoint* joint, uModel* model) override;
        uint32_t getDependJointNum() override;
        uModelJoint* getDependJoint(uint32_t i) override;
        KxObject* getOwner() override;
        uModelConstraint* getNext() override;
        uModelConstraint* getPrev() override;

        uConstraint* mpParent = nullptr;
    };

    uConstraint();
    ~uConstraint() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    uint32_t getDefaultGroupMask(uint32_t) override { return 0; }
    void move() override;
    void kill() override;

    virtual uint32_t getDependJointNum() { return 0; }
    virtual uModelJoint* getDependJoint(uint32_t) { return nullptr; }
    virtual void setPriority(uint32_t pri);
    virtual void apply(uModelJoint* joint, uModel* model) = 0;
    virtual void update() {}
    virtual void remove() {}
    // The base part: "Pri" and "mID" from any rConstraint.
    virtual void setResource(cResource* resource);
    virtual cResource* getResource() = 0;
    virtual uModel* getModel() { return mpModel; }
    virtual void setModel(uModel* model);
    virtual void setModelAndUpdate(uModel* model);
    virtual void setJointList(uModelJoint** joints, uint32_t count) {
        (void)joints;
        (void)count;
    }
    virtual void setValue(uint32_t) {}

    // False when the joint is null, the constraint is already on it, or its
    // chain is full (the constraint then stays detached).
    bool attachToJoint(uModelJoint* joint);
    bool attachToJointNo(uModel* model, uint32_t no);
    bool detachJoint();
    void sortChainByPriority();
    matrix44 getJointRestWorldMatrix(uModel* model, uint32_t no);

    uint32_t getPriority() const { return mPri; }
    int32_t getOrder() const { return mOrder; }
    uModelJoint* getParentJoint() const { return mpParentJnt; }
    uConstraint* getPrevCns() const { return mpPrevCns; }
    uConstraint* getNextCns() const { return mpNextCns; }
    cConstraint* getHook() { return &mHook; }
    // Every constraint on every joint of the array leaves it (the joints go).
    static void detachAll(uModelJoint* joints, uint32_t n);
    // A model pointer from a property: a uModel or null, nothing else.
    static uModel* modelFrom(KxObject* o, bool* ok);

protected:
    // The counted reference a concrete class holds: the same one again
    // changes nothing (false); another is released and the new one, when
    // there is one, referenced and its base values taken (true).
    template <class R>
    bool swapResource(R*& held, cResource* r) {
        if (r == held) return false;
        if (held) held->release();
        held = static_cast<R*>(r);
        if (!held) return false;
        held->addRef();
        uConstraint::setResource(r);
        return true;
    }

public:
    float mBlendWeight = 1.0f;
    bool mEnable = true;
    uint32_t mCnsID = 0;     // "mID"
    int32_t mOrder = -1;
    uint32_t mPri = 1000;
    float mBlendSpeed = 0.02f;
    float mBlend = 1.0f;
    float mBlendTimeScale = 1.0f;
    bool mBlendTimeScaleOff = false;
    uModel* mpModel = nullptr;
    cConstraint mHook{this};
    uConstraint* mpPrevCns = nullptr;
    uConstraint* mpNextCns = nullptr;
    uModelJoint* mpParentJnt = nullptr;
};

// The joint's world matrix again from its local rotation, translation and
// scale and its parent's (the model's own for a root).
void computeJointWorldMatrix(uModelJoint* joint, uModel* model);
// The joint's rest matrix relative to its parent, from the model resource.
matrix44 getModelJointRestMatrix(uModel* model, uint32_t no);
// The same blend a constraint's weight makes, for a result N over the old W.
void blendJointMatrix(matrix44& W, const matrix44& N, float weight);
