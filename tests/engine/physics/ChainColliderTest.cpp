// Collider contacts: the bounds box and the collider node, the contact list
// (the eighth entry taking every later contact), friction and push-out on
// the contact shapes, capsule links tested from the deeper node only, and
// the contacts of a real pass of the collision system.
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionContact.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/physics/chain/ChainMath.h"
#include "tests/engine/physics/ChainTestSupport.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <memory>

using namespace chaintest;

namespace {

// A free node (joint 1) linked to a fixed one (joint 0), the free one
// sitting at p with radius r, and the given contact shapes handed over as
// the pass would.
struct Contact {
    Figure fig{{{0, 0xFF, {0, 0, 0}}, {1, 0, {0, -1, 0}}}};
    std::unique_ptr<uChain> u;
    std::vector<std::unique_ptr<sCollision::Node>> partners;

    Contact(float friction, float radius, uint8_t colShape = 0) {
        content::ChnChain c;
        c.nodes = {node(0, {1}, true), node(1, {0})};
        c.nodes[1].friction = friction;
        c.nodes[1].colRadius = c.nodes[0].colRadius = radius;
        c.nodes[1].colShape = colShape;
        u = bind(fig, loadChain({c}));
        u->setColliderCollision(true);
    }
    ChainNode& free() { return u->getNodes(0)[1]; }
    void add(const KxGeometry& shape) {
        auto n = std::make_unique<sCollision::Node>();
        n->addGeometry(const_cast<KxGeometry*>(&shape), true);
        u->onColliderContact(sCollision::CONTACT_PAIR, u->mpColliderNode, n.get(), nullptr, 0, 0, 0, 0, 0);
        partners.push_back(std::move(n));
    }
};

} // namespace

TEST(ChainCollider, TheBoundsHoldEveryNodeWithItsRadius) {
    Contact c(0.0f, 0.25f);
    c.free().mPos = {1.0f, -2.0f, 3.0f, 0.0f};
    c.u->updateCollisionBounds();
    const aabb& b = c.u->getBounds().mAABB;
    EXPECT_FLOAT_EQ(b.minpos.x, -0.25f);
    EXPECT_FLOAT_EQ(b.minpos.y, -2.25f);
    EXPECT_FLOAT_EQ(b.maxpos.x, 1.25f);
    EXPECT_FLOAT_EQ(b.maxpos.z, 3.25f);
    // The collider node holds that box, borrowed, with the unit's filter.
    ASSERT_NE(c.u->mpColliderNode, nullptr);
    EXPECT_EQ(c.u->mpColliderNode->getGeometryObject(0), &c.u->getBounds());
    EXPECT_EQ(c.u->mpColliderNode->mAttribute, 0x3FFFFFFFu);
    c.u->setColliderCollision(false);
    EXPECT_EQ(c.u->mpColliderNode, nullptr);
    EXPECT_FALSE(c.u->isColliderCollision());
}

TEST(ChainCollider, FrictionOnABoxTakesTheShareOfTheSidewaysForce) {
    // The node rests 0.1 deep on a box top; its force presses down and sideways.
    for (float k : {0.0f, 0.5f, 1.0f}) {
        Contact c(k, 0.5f);
        c.free().mPos = {0.0f, 0.4f, 0.0f, 0.0f};
        c.free().mVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
        c.free().mForce = {1.0f, -2.0f, 0.0f, 0.0f};
        c.add(KxGeomAABB(v3(-5, -5, -5), v3(5, 0, 5)));
        c.u->collideColliders(0);
        EXPECT_NEAR(c.free().mForce.x, 1.0f - k, 1e-6f) << k;
        EXPECT_NEAR(c.free().mForce.y, -2.0f, 1e-6f) << k;
        EXPECT_NEAR(c.free().mPos.y, 0.5f, 1e-6f) << k;       // pushed out to the surface
        EXPECT_NEAR(c.free().mVelocity.y, 0.1f, 1e-6f) << k;  // the push became velocity
        // A force pointing away from the box is never changed.
        c.free().mForce = {1.0f, 2.0f, 0.0f, 0.0f};
        c.free().mPos = {0.0f, 0.45f, 0.0f, 0.0f};
        c.u->collideColliders(0);
        EXPECT_EQ(c.free().mForce.x, 1.0f) << k;
    }
}

TEST(ChainCollider, ASphereMovingAwayKeepsItsForce) {
    for (float k : {0.5f, 1.0f}) {
        Contact c(k, 0.5f);
        c.free().mPos = {0.9f, 0.0f, 0.0f, 0.0f};
        c.free().mVelocity = {0.3f, 0.0f, 0.0f, 0.0f};   // away from the sphere at the origin
        c.free().mForce = {-1.0f, 1.0f, 0.0f, 0.0f};
        KxGeomSphere s;
        s.mSphere = {{0.0f, 0.0f, 0.0f}, 0.5f};
        c.add(s);
        c.u->collideColliders(0);
        EXPECT_EQ(c.free().mForce.x, -1.0f) << k;
        EXPECT_EQ(c.free().mForce.y, 1.0f) << k;
        EXPECT_NEAR(c.free().mPos.x, 1.0f, 1e-6f) << k;
        // Moving towards it, the force loses its part across the normal.
        c.free().mPos = {0.9f, 0.0f, 0.0f, 0.0f};
        c.free().mVelocity = {-0.3f, 0.0f, 0.0f, 0.0f};
        c.u->collideColliders(0);
        EXPECT_NEAR(c.free().mForce.y, 1.0f - k, 1e-6f) << k;
    }
}

TEST(ChainCollider, TheEighthEntryTakesEveryLaterContact) {
    Contact c(0.0f, 0.5f);
    std::vector<const KxGeometry*> added;
    for (int i = 0; i < 10; ++i) {
        KxGeomSphere s;
        s.mSphere = {{float(i), 0.0f, 0.0f}, 0.1f};
        c.add(s);
        added.push_back(c.partners.back()->getGeometryObject(0));
        if (i == 8) {
            EXPECT_EQ(c.u->getContact(7), added[8]);
        }
    }
    ASSERT_EQ(c.u->getContactNum(), 8u);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(c.u->getContact(i), added[i]);
    EXPECT_EQ(c.u->getContact(7), added[9]);
    // Other kinds and empty entries record nothing.
    Contact d(0.0f, 0.5f);
    auto n = std::make_unique<sCollision::Node>();
    d.u->onColliderContact(sCollision::CONTACT_END, nullptr, n.get(), nullptr, 0, 0, 0, 0, 0);
    d.u->onColliderContact(sCollision::CONTACT_PAIR, nullptr, n.get(), nullptr, 0, 0, 0, 3, 0);
    EXPECT_EQ(d.u->getContactNum(), 0u);
}

TEST(ChainCollider, ContactShapesOfOtherTypesAreSkipped) {
    Contact c(1.0f, 0.5f);
    c.free().mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    c.free().mForce = {1.0f, 1.0f, 1.0f, 0.0f};
    KxGeomLineSweptSphere swept;   // laid out as a capsule, of its own type
    swept.mCapsule = {v3(-1, 0, 0), v3(1, 0, 0), 1.0f};
    c.add(swept);
    KxGeomTriangle tri;
    c.add(tri);
    const ChainNode before = c.free();
    c.u->collideColliders(0);
    EXPECT_EQ(std::memcmp(&before, &c.free(), sizeof before), 0);
}

TEST(ChainCollider, CapsuleLinksAreTestedFromTheDeeperNodeOnly) {
    // Nodes at joints 0 (fixed), 1 and 2, capsules along their links; a
    // sphere touches the segment between 1 and 2 only.
    Figure fig({{0, 0xFF, {0, 0, 0}}, {1, 0, {0, -1, 0}}, {2, 1, {0, -1, 0}}});
    content::ChnChain ch;
    ch.nodes = {node(0, {1}, true), node(1, {0, 2}), node(2, {1})};
    for (auto& n : ch.nodes) n.colShape = 2, n.colRadius = 0.1f;
    auto u = bind(fig, loadChain({ch}));
    u->setColliderCollision(true);
    KxGeomSphere s;
    s.mSphere = {{0.15f, -1.5f, 0.0f}, 0.1f};
    auto partner = std::make_unique<sCollision::Node>();
    partner->addGeometry(&s, true);
    u->onColliderContact(sCollision::CONTACT_PAIR, nullptr, partner.get(), nullptr, 0, 0, 0, 0, 0);
    const ChainNode n1 = u->getNodes(0)[1];
    u->collideColliders(0);
    // Node 1 (the shallower end of that link) is not moved; node 2 is pushed away in -x.
    EXPECT_EQ(std::memcmp(&n1.mPos, &u->getNodes(0)[1].mPos, 16), 0);
    EXPECT_LT(u->getNodes(0)[2].mPos.x, -0.01f);
}

namespace {

// A unit with its own node in the contact channel 1, a box the chain's tail hangs into.
class Floor : public cUnit {
    KX_DECLARE_CLASS(Floor, cUnit)
public:
    Floor() {
        KxGeomAABB box(v3(-10, -20, -10), v3(10, -2.5f, 10));
        mNode.addGeometry(&box, true);
    }
    void move() override {
        sCollision::get()->registerNode(&mNode, 1);
    }
    sCollision::Node mNode;
};

} // namespace

KX_IMPLEMENT_CLASS(Floor, cUnit)

TEST(ChainCollider, ThePassHandsTheTouchingShapesToTheStep) {
    sCollision sys;
    Figure fig(tailAndHair());
    fig.place(at(0, 0, 0));
    auto u = bind(fig, loadChain({tailChain()}));
    u->setColliderCollision(true);
    Floor floor;
    for (int f = 0; f < 40; ++f) {
        sys.beginFrame();
        fig.place(at(0, 0, 0));
        floor.move();
        u->move();
        sys.update();
        u->moveAfter();
    }
    EXPECT_EQ(u->getContactNum(), 1u);
    EXPECT_EQ(u->getContact(0), floor.mNode.getGeometryObject(0));
    // The tail rests on the floor's top instead of hanging through it.
    for (uint32_t k = 1; k < 5; ++k) EXPECT_GT(u->getNodes(0)[k].mPos.y, -2.5f - 1.0f - 1e-3f) << k;
}
