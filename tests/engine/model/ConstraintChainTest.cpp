// The constraint chain of a joint: priority order and re-sorts, attach and
// detach, the 32-entry limit, the blend step, kill and model death, the
// joint graph over a chain's inputs, and the model freeing its joints.
#include "engine/core/KxPropertyList.h"
#include "engine/model/constraint/rConstraint.h"
#include "engine/model/constraint/uCnsLookAt.h"
#include "engine/model/constraint/uConstraint.h"
#include "engine/model/uModel.h"
#include "tests/engine/model/ModelRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cnschain {

using modelrig::Rig;

// Adds its mark to the joint's x and records the order of the calls.
class MarkConstraint : public uConstraint {
public:
    // Sets mPri directly: no joint is attached yet, so there is no chain to re-sort.
    explicit MarkConstraint(uint32_t pri, float mark = 0.0f, std::vector<MarkConstraint*>* log = nullptr)
        : mMark(mark), mpLog(log) {
        mPri = pri;
    }
    // Unlinks before the object goes. The tests declare their Rig ahead of the constraints, so the
    // constraints die first and would otherwise leave the joint pointing at a dead hook.
    ~MarkConstraint() override { detachJoint(); }
    void apply(uModelJoint* joint, uModel*) override {
        // The skip is made here in apply(): a disabled constraint leaves neither a mark nor a log
        // entry, though it stays in the chain.
        if (!mEnable) return;
        // Each call shifts x one decimal digit and adds its mark, so the result spells out the
        // order: marks 1 then 3 on x = 0 give 13, the reverse would give 31.
        joint->WorldMat.m[3][0] = joint->WorldMat.m[3][0] * 10.0f + mMark;
        if (mpLog) mpLog->push_back(this);
    }
    void remove() override { detachJoint(); }
    cResource* getResource() override { return nullptr; }
    // The joint graph learns a constraint's inputs through this count and getDependJoint(), both
    // backed by mInputs; fill it before buildJointGraph() runs.
    uint32_t getDependJointNum() override { return uint32_t(mInputs.size()); }
    uModelJoint* getDependJoint(uint32_t i) override { return i < mInputs.size() ? mInputs[i] : nullptr; }
    float mMark;
    std::vector<MarkConstraint*>* mpLog;
    std::vector<uModelJoint*> mInputs;
};

// A hook of another class.
class ForeignHook : public uModelConstraint {
public:
    void apply(uModelJoint*, uModel*) override {}
    uint32_t getDependJointNum() override { return 0; }
    uModelJoint* getDependJoint(uint32_t) override { return nullptr; }
    KxObject* getOwner() override { return nullptr; }
    uModelConstraint* getNext() override { return nullptr; }
    uModelConstraint* getPrev() override { return nullptr; }
    // Reports the base class's DTI, which tells this hook apart from the one a uConstraint puts on
    // a joint.
    KxDTI* getDTI() const override { return &uModelConstraint::DTI; }
};

// Builds a single line of joints: each hangs on the one before it, 0xFF marks the root, and the
// joint number equals the index. line(3) gives parents 0xFF, 0, 1. The offsets have x = 0, which
// the test of the running order relies on.
std::vector<Rig::JointDef> line(uint32_t n) {
    std::vector<Rig::JointDef> d;
    for (uint32_t i = 0; i < n; ++i) d.push_back({uint8_t(i ? i - 1 : 0xFF), {0, 1, 0, 0}, uint8_t(i)});
    return d;
}

// Walks from the joint's hook to the constraint that owns it and on through getNextCns(). The cast
// is unchecked, so call it only when the joint holds a uConstraint's hook or none; a null hook
// gives an empty vector.
std::vector<uConstraint*> chainOf(uModelJoint& j) {
    std::vector<uConstraint*> out;
    auto* h = static_cast<uConstraint::cConstraint*>(j.mpConstraint);
    for (uConstraint* c = h ? h->mpParent : nullptr; c; c = c->getNextCns()) out.push_back(c);
    return out;
}

TEST(ConstraintChain, PriorityOrdersTheChainAndAPropertyChangeResorts) {
    Rig rig(line(2));
    MarkConstraint a(1000), b(500), c(700);
    ASSERT_TRUE(a.attachToJoint(&rig.j(1)));
    ASSERT_TRUE(b.attachToJoint(&rig.j(1)));
    // b was attached second but has the lower number, 500 against 1000, so the joint's pointer has
    // to move to b's hook.
    EXPECT_EQ(rig.j(1).mpConstraint, b.getHook());
    EXPECT_EQ(chainOf(rig.j(1)), (std::vector<uConstraint*>{&b, &a}));
    EXPECT_EQ(b.getOrder(), 0);
    EXPECT_EQ(a.getOrder(), 1);
    ASSERT_TRUE(c.attachToJoint(&rig.j(1)));
    EXPECT_EQ(chainOf(rig.j(1)), (std::vector<uConstraint*>{&b, &c, &a}));
    // Through the property: the chain re-sorts at once.
    KxPropertyList list;
    a.createPropertyList(&list);
    KxPropertyNode* pri = list.findByName("Pri");
    ASSERT_NE(pri, nullptr);
    // Goes through the property node and not the field, because only a setter can trigger the
    // re-sort. From 1000 to 100, a passes both c at 700 and b at 500.
    pri->setU32(100);
    EXPECT_EQ(chainOf(rig.j(1)), (std::vector<uConstraint*>{&a, &b, &c}));
    EXPECT_EQ(rig.j(1).mpConstraint, a.getHook());
    // Unsigned compare: 0xFFFFFFFF is the last, not the first.
    b.setPriority(0xFFFFFFFFu);
    EXPECT_EQ(chainOf(rig.j(1)), (std::vector<uConstraint*>{&a, &c, &b}));
    // Equal priorities keep the exchange sort's order.
    MarkConstraint d(700), e(700);
    d.attachToJoint(&rig.j(0));
    e.attachToJoint(&rig.j(0));
    EXPECT_EQ(chainOf(rig.j(0)), (std::vector<uConstraint*>{&d, &e}));
}

TEST(ConstraintChain, DetachingTheHeadAndReattaching) {
    Rig rig(line(2));
    MarkConstraint a(1), b(2), c(3);
    for (MarkConstraint* m : {&a, &b, &c}) ASSERT_TRUE(m->attachToJoint(&rig.j(1)));
    EXPECT_EQ(chainOf(rig.j(1)), (std::vector<uConstraint*>{&a, &b, &c}));
    // Removing the head is the case where the joint's own pointer must move on and the new head
    // must lose its link backwards.
    ASSERT_TRUE(a.detachJoint());
    EXPECT_EQ(rig.j(1).mpConstraint, b.getHook());
    EXPECT_EQ(b.getPrevCns(), nullptr);
    EXPECT_EQ(b.getOrder(), 1);   // numbers stay until the next sort
    EXPECT_EQ(c.getOrder(), 2);
    EXPECT_EQ(a.getOrder(), -1);
    EXPECT_EQ(a.getParentJoint(), nullptr);
    // Nothing is attached any more, so a second detach reports false and changes nothing.
    EXPECT_FALSE(a.detachJoint());
    // A hook of another class is replaced.
    ForeignHook foreign;
    // Written straight into the joint, since ForeignHook has no attach of its own. The attach
    // below overwrites the pointer before foreign goes out of scope.
    rig.j(0).mpConstraint = &foreign;
    ASSERT_TRUE(a.attachToJoint(&rig.j(0)));
    EXPECT_EQ(rig.j(0).mpConstraint, a.getHook());
    // a sat on joint 0 until now. The attach to null fails, yet a has left its old joint, so a
    // failed attach does not mean the previous one still holds.
    EXPECT_FALSE(a.attachToJoint(nullptr));
    EXPECT_EQ(a.getParentJoint(), nullptr);
}

TEST(ConstraintChain, TheChainRunsInOrderAndADisabledOneIsSkipped) {
    Rig rig(line(2));
    std::vector<MarkConstraint*> log;
    MarkConstraint a(10, 1.0f, &log), b(20, 2.0f, &log), c(30, 3.0f, &log);
    // Attached out of order as c, a, b, so the order in the log can only come from the priorities.
    for (MarkConstraint* m : {&c, &a, &b}) m->attachToJoint(&rig.j(1));
    b.mEnable = false;
    rig.u.updateJoints(0);
    EXPECT_EQ(log, (std::vector<MarkConstraint*>{&a, &c}));
    // x of joint 1 is 0 before the chain: ((0*10+1)*10+3).
    EXPECT_FLOAT_EQ(rig.j(1).WorldMat.m[3][0], 13.0f);
}

TEST(ConstraintChain, ThirtyThirdConstraintIsRefused) {
    Rig rig(line(1));
    std::vector<std::unique_ptr<MarkConstraint>> cs;
    // Priorities fall from 1000 to 968, so each new constraint belongs at the head and every
    // attach has to reorder the chain.
    for (uint32_t i = 0; i < 33; ++i) cs.emplace_back(new MarkConstraint(1000 - i));
    for (uint32_t i = 0; i < 32; ++i) ASSERT_TRUE(cs[i]->attachToJoint(&rig.j(0))) << i;
    // At 968 this one would have become the new head. The refusal must leave it without a joint
    // and with order -1, and the 32 already there untouched.
    EXPECT_FALSE(cs[32]->attachToJoint(&rig.j(0)));
    EXPECT_EQ(cs[32]->getParentJoint(), nullptr);
    EXPECT_EQ(cs[32]->getOrder(), -1);
    const auto chain = chainOf(rig.j(0));
    ASSERT_EQ(chain.size(), 32u);
    EXPECT_EQ(chain.front(), cs[31].get());
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(chain[i]->getOrder(), int32_t(i));
}

TEST(ConstraintChain, BlendWeightReachesItsTargetExactly) {
    MarkConstraint c(1000);
    c.mBlend = 0.0f;
    // The weight starts at 1 and moves 0.02 a call, so on paper 50 calls reach 0.
    for (int i = 0; i < 50; ++i) c.move();
    EXPECT_GT(c.mBlendWeight, 0.0f);   // float steps leave a remainder after 50
    // What remains is smaller than a step, so this call lands on the target itself instead of
    // overshooting below 0. The next one must stay there.
    c.move();
    EXPECT_EQ(c.mBlendWeight, 0.0f);
    c.move();
    EXPECT_EQ(c.mBlendWeight, 0.0f);
    // Up again with the time scale, and with it switched off.
    c.mBlend = 1.0f;
    c.mBlendTimeScale = 10.0f;
    for (int i = 0; i < 6; ++i) c.move();   // 0.2 a step; float sums stop just short after 5
    EXPECT_EQ(c.mBlendWeight, 1.0f);
    c.mBlend = 0.5f;
    // The scale of 10 is still set but no longer counts: one step gives 1 - 0.02 = 0.98, where a
    // scaled one would give 0.8.
    c.mBlendTimeScaleOff = true;
    c.move();
    EXPECT_FLOAT_EQ(c.mBlendWeight, 0.98f);
}

TEST(ConstraintChain, KillDetachesEvenAFixedUnitAndADeadModelIsDropped) {
    Rig rig(line(2));
    MarkConstraint c(1000);
    c.attachToJoint(&rig.j(1));
    c.setBeFlag(cUnit::BE_ACTIVE);
    c.setBits(cUnit::FLAG_FIX, true);
    // FLAG_FIX keeps the unit's state at active, but the detach happens all the same.
    c.kill();
    EXPECT_EQ(c.getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    EXPECT_EQ(c.getParentJoint(), nullptr);
    EXPECT_EQ(rig.j(1).mpConstraint, nullptr);
    // The model dies: the next move detaches and forgets it.
    rig.u.setBeFlag(cUnit::BE_ACTIVE);
    c.setModel(&rig.u);
    c.attachToJoint(&rig.j(1));
    c.move();
    EXPECT_EQ(c.getModel(), &rig.u);
    // The state is set by hand and the model's joints stay in place, so the detach below must come
    // from the check in the constraint's own move().
    rig.u.setBeFlag(cUnit::BE_KILL);
    c.move();
    EXPECT_EQ(c.getModel(), nullptr);
    EXPECT_EQ(c.getParentJoint(), nullptr);
    EXPECT_EQ(rig.j(1).mpConstraint, nullptr);
}

TEST(ConstraintChain, ModelPropertyTakesOnlyAModel) {
    Rig rig(line(3));
    uCnsLookAt c;
    KxPropertyList list;
    c.createPropertyList(&list);
    KxPropertyNode* n = list.findByName("mpModel");
    ASSERT_NE(n, nullptr);
    n->setPointer(&rig.u);
    EXPECT_EQ(c.getModel(), &rig.u);
    EXPECT_EQ(c.getParentJoint(), &rig.j(0));   // update attached to "Joint" 0
    uCoord other;
    // A uCoord is no uModel, so the set is ignored and the earlier model stays. Null, in contrast,
    // is accepted and clears it.
    n->setPointer(&other);
    EXPECT_EQ(c.getModel(), &rig.u);
    n->setPointer(nullptr);
    EXPECT_EQ(c.getModel(), nullptr);
}

TEST(ConstraintChain, JointNumbersAndAttachByNumber) {
    // The joint numbers 4 and 9 differ from the indices 0 and 1, so a lookup that mixed up the two
    // would show.
    Rig rig({{0xFF, {0, 0, 0, 0}, 4}, {0, {0, 1, 0, 0}, 9}});
    // The two answers are kept apart because they differ for a null model. 256 and 300 do not fit
    // a byte: cut to eight bits they would become 0 and 44.
    struct Case {
        uModel* model;
        uint32_t no;
        bool has, attaches;
    } cases[] = {
        {nullptr, 5, true, false},   // no model: any number fits, nothing to attach to
        {nullptr, 256, false, false},
        {&rig.u, 9, true, true},
        {&rig.u, 5, false, false},
        {&rig.u, 300, false, false},
    };
    for (const Case& k : cases) {
        MarkConstraint c(1000);
        EXPECT_EQ(uModel::hasJointNo(k.model, k.no), k.has) << k.no;
        EXPECT_EQ(c.attachToJointNo(k.model, k.no), k.attaches) << k.no;
        EXPECT_EQ(c.getParentJoint() != nullptr, k.attaches) << k.no;
    }
}

TEST(ConstraintChain, JointGraphOrdersAJointAfterEveryInputOfItsChain) {
    // 0 root; 1-2-3 one branch; 4-5 another. Joint 4 (level 1) carries two
    // constraints; only the second reads joint 3 (level 3).
    Rig rig({{0xFF, {0, 0, 0, 0}, 0},
             {0, {0, 1, 0, 0}, 1},
             {1, {0, 1, 0, 0}, 2},
             {2, {0, 1, 0, 0}, 3},
             {0, {1, 0, 0, 0}, 4},
             {4, {1, 0, 0, 0}, 5}});
    // first has no inputs. A graph that looked only at the head of the chain would miss what
    // second reads.
    MarkConstraint first(10), second(20);
    second.mInputs = {&rig.j(3)};
    first.attachToJoint(&rig.j(4));
    second.attachToJoint(&rig.j(4));
    rig.u.buildJointGraph();
    // Inverts the order: mpJointOrder gives the joint at each place, pos gives the place of each
    // joint.
    std::vector<int> pos(6);
    for (int i = 0; i < 6; ++i) pos[rig.u.mpJointOrder[i]] = i;
    // By level alone, joint 4 could come before joint 3. The input forces 3 ahead of it, and 5
    // must still follow its parent 4.
    EXPECT_GT(pos[4], pos[3]);
    EXPECT_GT(pos[5], pos[4]);
    // Joint 3 is the input itself and joint 1 one of its ancestors; both carry the mark.
    EXPECT_TRUE(rig.j(3).mOnConstraintPath);
    EXPECT_TRUE(rig.j(1).mOnConstraintPath);
}

TEST(ConstraintChain, FreeingTheJointsDetachesTheirConstraints) {
    MarkConstraint a(1), b(2);
    {
        auto rig = std::make_unique<Rig>(line(2));
        a.attachToJoint(&rig->j(1));
        b.attachToJoint(&rig->j(1));
        // The constraints outlive the joints here. Without the detach their parent pointers would
        // lead into the freed array.
        rig->u.setModel(nullptr);   // other joints or none: the array goes
        EXPECT_EQ(a.getParentJoint(), nullptr);
        EXPECT_EQ(b.getParentJoint(), nullptr);
    }
    {
        // This time no setModel() call comes first: the Rig goes at the closing brace with both
        // constraints still attached.
        auto rig = std::make_unique<Rig>(line(2));
        a.attachToJoint(&rig->j(0));
        b.attachToJoint(&rig->j(0));
    }
    EXPECT_EQ(a.getParentJoint(), nullptr);
    EXPECT_EQ(b.getParentJoint(), nullptr);
    // And the model's destructor on its own: nothing points into the freed array.
    auto* u = new uModel;
    rModel* m = Rig::makeModel(line(2));
    u->setModel(m);
    m->release();
    a.attachToJoint(&u->mJoint[1]);
    b.attachToJoint(&u->mJoint[1]);
    delete u;
    EXPECT_EQ(a.getParentJoint(), nullptr);
    EXPECT_EQ(b.getParentJoint(), nullptr);
    // Must find no joint to unlink from. The destructors of a and b call detachJoint() once more
    // when the test ends.
    EXPECT_FALSE(a.detachJoint());
}

} // namespace cnschain
