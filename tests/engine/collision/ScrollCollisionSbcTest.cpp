// The static-body placement unit: its follow decisions frame by frame, the
// followed joint and offset, the owner key once the body exists, the body
// kept when its resource is set again, the group number on the page, and a
// unit destroyed while its registration is still queued.
#include "StaticBodyFixture.h"
#include "content/FigureUnit.h"
#include "content/SampleFigure.h"
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/uScrollCollisionSbc.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SbcStage {
    sMain main;
    sSyncPoint sync;
    sUnit units{32, 32};
    sCollision sys;
    rCollision* mesh = sbcfixture::makePartsMesh({0, 1});
    SbcStage() {
        main.update();
        EXPECT_TRUE(sync.setup(0x6000));
    }
    ~SbcStage() {
        units.reset();
        mesh->release();
    }
    // An owner moving on line 1.
    uCoord* activeOwner() {
        auto* o = new uCoord;
        EXPECT_TRUE(units.addUnit(1, o, nullptr));
        o->setBeFlag(cUnit::BE_ACTIVE);
        return o;
    }
    // The unit on line 2 with the stage's mesh and the owner, in the usual order.
    void place(uScrollCollisionSbc* u, cUnit* owner) {
        u->setMoveLine(2);
        u->setResource(mesh);
        u->setOwner(owner);
    }
    uint32_t queuedMoves() const { return sys.getStaticQueues()->moves[0].mCount; }
    uint32_t queuedResets() const { return sys.getStaticQueues()->moveResets[0].mCount; }
};

// One frame of the table: what the owner does, then what the unit queues.
struct Step {
    bool ownerMoves;   // the owner's Move flag
    float x;           // the owner's position along x
    float turn;        // a turn about y, radians
    bool active;       // the body switched on afterwards
    int moveReset;     // -1 no move queued, else its reset flag
    bool moveReset2;   // a move reset queued
};

TEST(PlacementUnits, TheFollowDecisionsFrameByFrame) {
    SbcStage st;
    uCoord* owner = st.activeOwner();
    uScrollCollisionSbc u;
    st.place(&u, owner);
    u.move();   // no body yet: nothing, the body comes with the update
    EXPECT_EQ(u.mSbcHandle, sCollision::kNoSbc);
    EXPECT_EQ(u.mMove, 0);
    st.sys.applySbcQueues();
    ASSERT_NE(u.mSbcHandle, sCollision::kNoSbc);
    const Step table[] = {
        {true, 0, 0, true, -1, true},    // switched on at rest: a move reset
        {true, 0, 0, true, -1, true},    // at rest: a move reset every frame
        {true, 5, 0, true, 0, false},    // a motion from the previous pose
        {true, 8, 0.3f, true, 0, false}, // moving and turning
        {true, 8, 0.3f, true, 1, false}, // the one settling move
        {true, 8, 0.3f, true, -1, false},// still: nothing
        {false, 9, 0.3f, false, -1, false}, // the owner stops: off at once
        {true, 9, 0.3f, true, 1, false},    // on again: a jump to the pose
        {true, 9, 0.3f, true, -1, false},
        {true, 0, 0, true, 0, false},       // back to the origin: a motion
        {true, 0, 0, true, -1, true},       // at rest there
    };
    int row = 0;
    for (const Step& s : table) {
        owner->setBits(cUnit::FLAG_MOVE, s.ownerMoves);
        owner->mPos = {s.x, 0.0f, 0.0f, 0.0f};
        owner->mQuat = {0.0f, std::sin(s.turn / 2), 0.0f, std::cos(s.turn / 2)};
        u.move();
        const sCollision::Sbc* body = st.sys.getSbc(u.mSbcHandle);
        EXPECT_EQ(body->isActive(), s.active) << row;
        EXPECT_EQ(st.queuedMoves(), s.moveReset < 0 ? 0u : 2u) << row;   // both parts
        EXPECT_EQ(st.queuedResets(), s.moveReset2 ? 2u : 0u) << row;
        if (s.moveReset >= 0 && st.queuedMoves()) {
            EXPECT_EQ(st.sys.getStaticQueues()->moves[0].mpItems[0].mReset, uint8_t(s.moveReset)) << row;
            const matrix44& m = st.sys.getStaticQueues()->moves[0].mpItems[0].mMatrix;
            EXPECT_FLOAT_EQ(m.m[3][0], s.x) << row;
            EXPECT_NEAR(m.m[0][2], -std::sin(s.turn), 1e-6f) << row;
        }
        st.sys.applySbcQueues();
        ++row;
    }
    // The owner goes: the unit asks for its own end.
    owner->setBeFlag(cUnit::BE_KILL);
    u.setBeFlag(cUnit::BE_ACTIVE);
    u.move();
    EXPECT_EQ(u.getBeFlag(), cUnit::BE_KILL);
    EXPECT_EQ(u.getOwner(), nullptr);
}

TEST(PlacementUnits, AnOwnerOnTheSameOrALaterLineIsRefused) {
    SbcStage st;
    auto* owner = new uCoord;
    ASSERT_TRUE(st.units.addUnit(3, owner, nullptr));
    uScrollCollisionSbc u;
    u.setMoveLine(3);
    u.setResource(st.mesh);
    u.setOwner(owner);
    EXPECT_EQ(u.getOwner(), nullptr);
    EXPECT_EQ(u.mOwnerLinked, 0);
    st.sys.applySbcQueues();
    u.move();
    // Registered, never switched or moved.
    EXPECT_TRUE(st.sys.getSbc(u.mSbcHandle)->isActive());
    EXPECT_EQ(st.queuedMoves() + st.queuedResets(), 0u);
    EXPECT_EQ(u.getBeFlag(), cUnit::BE_NEW);
}

TEST(PlacementUnits, TheFollowedJointAndTheOffset) {
    SbcStage st;
    uModel* fig = content::makeFigureUnit(false);
    ASSERT_TRUE(st.units.addUnit(1, fig, nullptr));
    fig->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    const float c = std::cos(0.25f), s = std::sin(0.25f);
    fig->mQuat = {0.0f, 0.0f, s, c};   // half a turn of 0.5 about z
    for (uint32_t i = 0; i < fig->mJointNum; ++i) {
        matrix44 m = kIdentityMatrix;
        m.m[3][0] = 100.0f + float(i);
        fig->getJoint(i)->setWorldMatrix(m);
        fig->getJoint(i)->mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    uScrollCollisionSbc u;
    u.setMoveLine(2);
    u.setOwner(fig);
    struct Case {
        const char* what;
        uint8_t byIndex, byNo;
        uint32_t value;
        float x;         // expected position x
        bool ownerTurn;  // the owner's rotation followed
    };
    const float hand = 100.0f + float(content::kFigureHandR);
    const Case cases[] = {
        {"no connection", 0, 0, 0, 1.0f, true},
        {"joint index 3", 1, 0, 3, 103.0f, false},
        {"joint index 255", 1, 0, 255, 1.0f, true},
        {"index at the joint count", 1, 0, fig->mJointNum, 1.0f, true},
        {"index beyond", 1, 0, 1000, 1.0f, true},
        {"joint number 42", 0, 1, 42, hand, false},
        {"a missing joint number", 0, 1, 99, 1.0f, true},
        {"joint number 42 + 256", 0, 1, 42 + 256, 1.0f, true},
    };
    for (const Case& k : cases) {
        if (k.byIndex) {
            u.setUseJointIndex(true);
            u.mJointIndex = k.value;
        } else if (k.byNo) {
            u.setUseJointNo(true);
            u.mUseJointNoValue = k.value;
        } else {
            u.connectOff();
        }
        vector4 p;
        u.getOwnerPosition(&p);
        EXPECT_FLOAT_EQ(p.x, k.x) << k.what;
        EXPECT_EQ(p.w, 0.0f) << k.what;
        EXPECT_FLOAT_EQ(u.getOwnerRotation()->z, k.ownerTurn ? s : 0.0f) << k.what;
    }
    // Offsets: in world axes, and turned by the followed rotation (0.5 about z).
    u.connectOff();
    u.mOffset = {10.0f, 0.0f, 0.0f, 0.0f};
    u.mOffsetMode = uScrollCollisionSbc::OFFSET_WORLD;
    vector4 p;
    u.getOwnerPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 11.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    u.mOffsetMode = uScrollCollisionSbc::OFFSET_ROTATED;
    u.getOwnerPosition(&p);
    EXPECT_NEAR(p.x, 1.0f + 10.0f * std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(p.y, 2.0f + 10.0f * std::sin(0.5f), 1e-5f);
    u.mOffsetMode = 7;
    u.getOwnerPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
}

TEST(PlacementUnits, TheSelectionModesStayExclusive) {
    uScrollCollisionSbc u;
    u.mJointIndex = 5;
    u.mUseJointNoValue = 9;
    u.setUseJointIndex(true);
    EXPECT_EQ(u.mConnect, 1);
    EXPECT_EQ(u.mUseJointIndex, 1);
    EXPECT_EQ(u.mJointIndex, 5u);
    EXPECT_EQ(u.mUseJointNo, 0);
    EXPECT_EQ(u.mUseJointNoValue, 0u);
    u.mUseJointNoValue = 9;
    u.setUseJointNo(true);
    EXPECT_EQ(u.mUseJointIndex, 0);
    EXPECT_EQ(u.mJointIndex, 0u);
    EXPECT_EQ(u.mUseJointNo, 1);
    EXPECT_EQ(u.mUseJointNoValue, 9u);
    u.connectOn();
    EXPECT_EQ(u.mConnect, 1);
    EXPECT_EQ(u.mUseJointNo, 1);
    EXPECT_EQ(u.mUseJointNoValue, 0u);
    u.setUseJointNo(false);
    EXPECT_EQ(u.mConnect + u.mUseJointNo + u.mUseJointIndex, 0);
}

// The usual order (resource, owner, then the update) still keys the body.
TEST(PlacementUnits, TheOwnerKeyComesOnceTheHandleIsValid) {
    SbcStage st;
    uCoord* owner = st.activeOwner();
    uScrollCollisionSbc u;
    st.place(&u, owner);
    st.sys.applySbcQueues();
    ASSERT_NE(u.mSbcHandle, sCollision::kNoSbc);
    EXPECT_EQ(st.sys.getSbcOwnerKey(u.mSbcHandle), 0u);
    u.move();
    EXPECT_EQ(st.sys.getSbcOwnerKey(u.mSbcHandle), reinterpret_cast<uintptr_t>(owner));
    // A new body (another resource) is keyed again.
    rCollision* other = sbcfixture::makePartsMesh({4});
    u.setResource(other);
    other->release();
    st.sys.applySbcQueues();
    u.move();
    EXPECT_EQ(st.sys.getSbcOwnerKey(u.mSbcHandle), reinterpret_cast<uintptr_t>(owner));
}

TEST(PlacementUnits, TheResourceInUseKeepsItsBodyAndOneReference) {
    SbcStage st;
    uScrollCollisionSbc u;
    u.setResource(st.mesh);
    st.sys.applySbcQueues();
    const uint32_t h = u.mSbcHandle;
    ASSERT_NE(h, sCollision::kNoSbc);
    const int32_t refs = st.mesh->getRefCount();
    u.setResource(st.mesh);
    st.sys.applySbcQueues();
    EXPECT_EQ(u.mSbcHandle, h);
    EXPECT_EQ(st.mesh->getRefCount(), refs);
    EXPECT_EQ(st.sys.getSbcResource(h), st.mesh);
}

TEST(PlacementUnits, TheGroupReadsBackAsTheGroupNumber) {
    SbcStage st;
    uScrollCollisionSbc u;
    u.setResource(st.mesh);
    st.sys.applySbcQueues();
    KxPropertyList list;
    u.createPropertyList(&list);
    KxPropertyNode* group = list.findByName("SbcGroup");
    ASSERT_NE(group, nullptr);
    group->setU8(3);
    EXPECT_EQ(st.sys.getSbcGroupBits(u.mSbcHandle), 8u);
    const uint8_t saved = group->getU8();
    EXPECT_EQ(saved, 3u);
    group->setU8(saved);
    EXPECT_EQ(st.sys.getSbcGroupBits(u.mSbcHandle), 8u);
    // A new resource keeps the body's type and group.
    list.findByName("SbcType")->setU32(0x6);
    rCollision* other = sbcfixture::makePartsMesh({2});
    u.setResource(other);
    other->release();
    st.sys.applySbcQueues();
    EXPECT_EQ(st.sys.getSbcType(u.mSbcHandle), 0x6u);
    EXPECT_EQ(st.sys.getSbcGroupBits(u.mSbcHandle), 8u);
}

// Destroyed before the update: its registration goes with it (a write into
// freed memory under the address sanitizer otherwise), and so does the
// reference the queue held.
TEST(PlacementUnits, ADestroyedUnitsQueuedRegistrationIsCancelled) {
    SbcStage st;
    const int32_t refs = st.mesh->getRefCount();
    uint32_t other = sCollision::kNoSbc;
    st.sys.queueSbcRegist(st.mesh, &other, 0xFFFFFFFFu, 0);
    {
        auto u = std::make_unique<uScrollCollisionSbc>();
        u->setResource(st.mesh);
        u->setResource(st.mesh);   // no body yet: one request, replaced
        EXPECT_EQ(st.sys.getStaticQueues()->regists[0].mCount, 2u);
    }
    EXPECT_EQ(st.sys.getStaticQueues()->regists[0].mCount, 1u);
    EXPECT_EQ(st.mesh->getRefCount(), refs + 1);
    st.sys.applySbcQueues();
    EXPECT_EQ(other, 0u);
    uint32_t bodies = 0;
    for (uint32_t i = 0; i < st.sys.getSbcNum(); ++i) bodies += st.sys.getSbc(i) && st.sys.getSbc(i)->getResource();
    EXPECT_EQ(bodies, 1u);
}

} // namespace
