// The skeleton constraints: nodes and their children on the joints, shared
// priority, resizing, the "pan" resource's joint lists, the parent-N
// attribute bits, and a resize that runs out of memory.
#include "content/ConstraintWriter.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxStream.h"
#include "engine/model/constraint/rConstraint.h"
#include "engine/model/constraint/uCnsParentN.h"
#include "tests/engine/model/ModelRig.h"
#include "tests/support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace parentn {

using modelrig::Rig;

// Each test builds its joints with numbered, gives them to a Rig and drives one uCnsParentN by
// hand. A joint list or a changed node number is only stored until update looks the nodes up in
// the model and hangs one child constraint on each joint, all of them or none. The result is read
// from both ends: from the child through getParentJoint, and from the joint through headOf, the
// first constraint in its list. Rig joints are taken by index while nodes hold joint numbers, so
// the two agree only where the numbers run on from 0.
vector3 n3(float x, float y, float z) { return {x, y, z, 0.0f}; }

std::vector<Rig::JointDef> numbered(std::initializer_list<uint8_t> nos) {
    std::vector<Rig::JointDef> d;
    // The first joint gets parent 0xFF; each later one hangs from joint 0 and sits one unit
    // higher, so {0, 4, 7} gives heights 0, 1 and 2.
    for (uint8_t no : nos) d.push_back({uint8_t(d.empty() ? 0xFF : 0), n3(0, float(d.size()), 0), no});
    return d;
}

uConstraint* headOf(uModelJoint& j) {
    // A joint without constraints has a null list head, which is passed on as null.
    return j.mpConstraint ? static_cast<uConstraint::cConstraint*>(j.mpConstraint)->mpParent : nullptr;
}

TEST(ParentN, NodesChildrenAndPriority) {
    Rig rig(numbered({0, 1, 2, 3}));
    uCnsParentN c;
    c.setModel(&rig.u);
    uModelJoint* js[3] = {&rig.j(1), &rig.j(2), &rig.j(3)};
    c.setJointList(js, 3);
    EXPECT_FALSE(c.isAttached());
    c.update();
    ASSERT_TRUE(c.isAttached());
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.getChild(i)->getParentJoint(), js[i]) << i;
    }
    EXPECT_EQ(c.getParentJoint(), &rig.j(1));   // the skeleton shares node 0's joint
    // Another constraint between, then the skeleton's priority moves all.
    struct Other : uConstraint {
        void apply(uModelJoint*, uModel*) override {}
        cResource* getResource() override { return nullptr; }
    } other;
    other.mPri = 700;
    other.attachToJoint(&rig.j(2));
    EXPECT_EQ(headOf(rig.j(2)), &other);
    // Lower values come first: at 500 the children move ahead of other's 700, so on joint 2 other
    // is no longer the head.
    c.setPriority(500);
    EXPECT_EQ(headOf(rig.j(2)), c.getChild(1));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(c.getChild(i)->mPri, 500u);
    // 3 to 2: all detached, node 2 goes, nodes 0 and 1 stay.
    uCnsSkeleton::cNode* kept = c.getNode(1);
    ASSERT_TRUE(c.setNodeNum(2));
    EXPECT_FALSE(c.isAttached());
    EXPECT_EQ(c.getNode(1), kept);
    EXPECT_EQ(c.getNode(2), nullptr);
    EXPECT_EQ(c.getParentJoint(), nullptr);
    EXPECT_EQ(headOf(rig.j(3)), nullptr);
    c.update();
    EXPECT_EQ(c.getChild(1)->getParentJoint(), &rig.j(2));
    // A node the model lacks detaches everything.
    c.getNode(1)->mJointNo = 9;
    c.update();
    EXPECT_FALSE(c.isAttached());
    EXPECT_EQ(c.getChild(0)->getParentJoint(), nullptr);
    other.detachJoint();
}

TEST(ParentN, ResourceListsAndAttributeBits) {
    content::PanFile f;
    f.attr = 2;
    f.joints = {4, 7};
    f.parents = {10, 11};
    auto bytes = content::writePan(f);
    auto* r = new rCnsParentN;
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(r->load(&s));
    Rig self(numbered({0, 4, 7}));
    Rig parent(numbered({0, 10, 11}));
    const matrix44 M1 = [] {
        matrix44 m;
        m.setEulerXYZ(n3(0, 0.5f, 0), n3(20, 30, 40));
        return m;
    }();
    parent.j(1).WorldMat = M1;
    parent.j(2).WorldMat = M1;
    // The two parent joints differ only in this x, so a -5 in the result can only have come from
    // joint number 11.
    parent.j(2).WorldMat.m[3][0] = -5;
    {
        // The constraint has a block of its own so that its reference on r is gone before the
        // count is checked again.
        uCnsParentN c;
        c.setModel(&self.u);
        c.setResource(r);
        EXPECT_EQ(r->getRefCount(), 2);
        ASSERT_EQ(c.mNodeNum, 2u);
        EXPECT_EQ(c.mppParentNodes[0]->mJointNo, 4u);
        EXPECT_EQ(c.mppParentNodes[0]->mParentJointNo, 10);
        EXPECT_EQ(c.mppParentNodes[1]->mJointNo, 7u);
        EXPECT_EQ(c.mppParentNodes[1]->mParentJointNo, 11);
        c.setParentModel(&parent.u);
        ASSERT_TRUE(c.isAttached());
        EXPECT_EQ(c.getChild(1)->getDependJoint(0), &parent.j(2));
        struct Case {
            uint32_t attr;
            bool pos, rot;
        } cases[] = {{1, false, true}, {2, true, false}, {3, true, true}, {7, true, true}, {0, false, false}};
        for (const Case& k : cases) {
            c.mAttr = k.attr;
            self.u.uCoord::updateLocalMatrix();
            self.u.updateJoints(0);
            const matrix44& W = self.j(2).WorldMat;
            EXPECT_EQ(W.m[3][0] == -5.0f, k.pos) << k.attr;
            // Half a radian about y puts roughly 0.48, in size, into this element, far outside the
            // tolerance for a joint left unrotated.
            EXPECT_EQ(std::fabs(W.m[0][2] - M1.m[0][2]) < 1e-6f, k.rot) << k.attr;
        }
    }
    EXPECT_EQ(r->getRefCount(), 1);
    r->release();
}

TEST(ParentN, ResizeWithoutMemoryKeepsTheList) {
    Rig rig(numbered({0, 1, 2}));
    uCnsParentN c;
    c.setModel(&rig.u);
    uModelJoint* js[2] = {&rig.j(1), &rig.j(2)};
    c.setJointList(js, 2);
    c.update();
    ASSERT_TRUE(c.isAttached());
    uCnsSkeleton::cNode* n0 = c.getNode(0);
    uCnsSkeleton::cCnsChild* ch = c.getChild(0);
    const uint32_t category = uCnsSkeleton::DTI.getCategory();
    uint32_t refused = 0;
    for (uint32_t failFrom = 1; failFrom < 4; ++failFrom) {
        FailingAllocator fail;
        fail.failFrom = failFrom;
        KxAllocator* saved = kxGetAllocator(category);
        // The failing allocator serves this category only during the resize. It is a local of the
        // loop body, so the saved one must be back before it dies, and update then runs with
        // normal memory.
        kxSetAllocator(category, &fail);
        const bool grown = c.setNodeNum(5);
        kxSetAllocator(category, saved);
        if (grown) break;
        ++refused;
        EXPECT_EQ(c.mNodeNum, 2u);
        EXPECT_EQ(c.getNode(0), n0);
        EXPECT_EQ(c.getChild(0), ch);
        // A refused resize has still taken the children off their joints, but the nodes survive,
        // so update can put the same two back.
        EXPECT_FALSE(c.isAttached());
        EXPECT_EQ(c.getParentJoint(), nullptr);
        c.update();
        EXPECT_TRUE(c.isAttached());
    }
    EXPECT_GE(refused, 1u);
}

} // namespace parentn
