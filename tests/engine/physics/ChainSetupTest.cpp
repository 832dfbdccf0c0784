// Link set-up at a restart: link kinds and end types over depth patterns,
// equal depths keeping the listed order, a scaled skeleton, links of rest
// length 0, and chain data the model or the loader's rules do not fit:
// missing joints, links naming no node, link counts above four.
#include "engine/core/KxAllocator.h"
#include "tests/engine/physics/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace chaintest;

namespace {

// A chain resource over bytes the loader would refuse: the block as written.
rChain* rawChain(const std::vector<content::ChnChain>& chains, const std::function<void(uint8_t*)>& patch) {
    std::vector<uint8_t> file = content::writeChn(chains);
    auto* r = new rChain;
    const uint32_t size = uint32_t(file.size()) - rChain::kHeaderSize;
    r->mpBlock = static_cast<uint8_t*>(rChain::DTI.getAllocator()->alloc(size, 16));
    std::memcpy(r->mpBlock, file.data() + rChain::kHeaderSize, size);
    patch(r->mpBlock);
    r->mBlockSize = size;
    r->mChainNum = uint8_t(chains.size());
    return r;
}

// The first chain's node records in a raw block.
uint8_t* nodeRecord(uint8_t* block, uint32_t i) {
    int32_t off;
    std::memcpy(&off, block + 4, 4);
    return block + off + 92 * i;
}

struct LinkCase {
    const char* name;
    std::vector<uint8_t> links;   // of the node at joint 12 (depth 3 in the tail)
    int32_t endType;
    std::vector<int32_t> kinds;   // after sorting
    std::vector<int32_t> partners;
};

} // namespace

TEST(ChainSetup, LinkKindsAndEndTypesFollowJointDepths) {
    // Tail joints 10-14 at depths 1-5; the hair tips 21 and 31 at depth 3, as joint 12.
    const LinkCase cases[] = {
        {"no links", {}, 1, {}, {}},
        {"parent only", {11}, 2, {4}, {1}},
        {"children only", {13, 14}, 1, {16, 16}, {3, 4}},
        {"parent and child", {11, 13}, 0, {4, 16}, {1, 3}},
        {"child listed first", {13, 11}, 0, {4, 16}, {1, 3}},
        {"equal depths keep their order", {31, 21}, 2, {8, 8}, {6, 5}},
        {"parent, side, child", {13, 21, 11}, 0, {4, 8, 16}, {1, 5, 3}},
    };
    for (const LinkCase& lc : cases) {
        Figure fig(tailAndHair());
        fig.place(at(0, 5, 0));
        content::ChnChain c = tailChain();
        c.nodes[2].links = lc.links;
        c.nodes.push_back(node(21, {}));
        c.nodes.push_back(node(31, {}));
        auto u = bind(fig, loadChain({c}));
        const ChainNode& n = u->getNodes(0)[2];
        EXPECT_EQ(n.mEndType, lc.endType) << lc.name;
        for (size_t k = 0; k < lc.kinds.size(); ++k) {
            EXPECT_EQ(n.mLinkKind[k], lc.kinds[k]) << lc.name << " link " << k;
            EXPECT_EQ(n.mLinkNode[k], lc.partners[k]) << lc.name << " link " << k;
        }
        for (size_t k = lc.kinds.size(); k < 4; ++k) EXPECT_EQ(n.mLinkKind[k], 0) << lc.name;
    }
}

TEST(ChainSetup, RestLengthsAndDirectionsAtScales) {
    // A tail joint 12 offset (0, -0.2, -1) from 11; a uniformly scaled skeleton
    // keeps the directions and its bend lengths are the lengths over the scale.
    std::vector<JointDef> joints = tailAndHair();
    joints[4].off[1] = -0.2f;
    for (float s : {1e-3f, 0.5f, 1.0f, 2.0f, 1e3f}) {
        Figure fig(joints);
        fig.place(at(0, 0, 0), s);   // at the origin: no cancellation at the small scales
        auto u = bind(fig, loadChain({tailChain()}));
        const ChainNode& n = u->getNodes(0)[1];   // joint 11: parent 10, child 12
        const float len = std::sqrt(0.04f + 1.0f);
        EXPECT_NEAR(n.mLinkLength[0], s, 1e-6f * s) << s;
        EXPECT_NEAR(n.mLinkLength[1], s * len, 1e-6f * s) << s;
        EXPECT_NEAR(n.mLinkBendLength[0], n.mLinkLength[0] / s, 1e-5f) << s;
        EXPECT_NEAR(n.mLinkBendLength[1], n.mLinkLength[1] / s, 1e-5f) << s;
        EXPECT_NEAR(n.mLinkBendLength[1], len, 1e-5f) << s;
        // In the joint's axes: towards the parent +z, towards the child (0, -0.2, -1) / len.
        EXPECT_NEAR(n.mLinkDir[0].z, 1.0f, 1e-6f) << s;
        EXPECT_NEAR(n.mLinkDir[1].y, -0.2f / len, 1e-6f) << s;
        EXPECT_NEAR(n.mLinkDir[1].z, -1.0f / len, 1e-6f) << s;
        EXPECT_EQ(n.mLinkDir[1].w, 0.0f);
        EXPECT_EQ(n.mVelocity.x, 0.0f);
        EXPECT_EQ(n.mPos.z, fig.world(11).m[3][2]);
    }
}

TEST(ChainSetup, ALinkOfRestLengthZeroHangsStraightDown) {
    std::vector<JointDef> joints = tailAndHair();
    joints[3].off[2] = 0.0f;   // joint 11 on joint 10
    Figure fig(joints);
    fig.place(at(0, 5, 0));
    auto u = bind(fig, loadChain({tailChain()}));
    const ChainNode& n = u->getNodes(0)[1];
    EXPECT_EQ(n.mLinkLength[0], 0.0f);
    EXPECT_EQ(n.mLinkDir[0].x, 0.0f);
    EXPECT_EQ(n.mLinkDir[0].y, -1.0f);
    EXPECT_EQ(n.mLinkDir[0].z, 0.0f);
    for (int f = 0; f < 5; ++f) {
        u->moveAfter();
        for (uint32_t k = 0; k < 5; ++k) EXPECT_TRUE(finite(u->getNodes(0)[k].mPos));
    }
}

TEST(ChainSetup, AChainWithAJointTheModelLacksDrivesNothing) {
    Figure fig(tailAndHair());
    fig.place(at(0, 5, 0));
    content::ChnChain broken = tailChain();
    broken.nodes[3].jointNo = 99;   // no such joint
    broken.nodes[2].links = {11, 99};
    broken.nodes[4].links = {99};
    content::ChnChain hair;
    hair.nodes = {node(20, {21}, true), node(21, {20})};
    auto u = bind(fig, loadChain({broken, hair}));
    EXPECT_FALSE(u->getChainSlot(0)->mLive);
    EXPECT_TRUE(u->getChainSlot(1)->mLive);
    const std::vector<matrix44> pose = rigidPose(fig.joints, at(0, 5, 0));
    for (int f = 0; f < 4; ++f) {
        fig.place(at(0, 5, 0));
        u->move();
        u->moveAfter();
    }
    for (uint32_t i = 2; i <= 6; ++i)   // the tail's joints keep the animation
        EXPECT_EQ(std::memcmp(&fig.unit->mJoint[i].WorldMat, &pose[i], sizeof(matrix44)), 0) << i;
    EXPECT_LT(fig.world(21).m[3][1], pose[8].m[3][1]);   // the other chain swings
}

TEST(ChainSetup, LinksNamingNoNodeAreNoLinks) {
    // Data the loader refuses, bound from memory: node 2 links joint 1 (the
    // head, no node here) and joint 77 (no joint at all); node 4 lists five links.
    content::ChnChain c = tailChain();
    c.nodes[2].links = {1, 77};
    content::ChnChain plain = tailChain();
    plain.nodes[2].links = {};
    auto patch = [](uint8_t* b) {
        uint8_t* n4 = nodeRecord(b, 4);
        n4[6] = 200;   // the link count
        n4[64] = 13, n4[65] = 13, n4[66] = 13, n4[67] = 13;
    };
    Figure fa(tailAndHair()), fb(tailAndHair());
    fa.place(at(0, 5, 0));
    fb.place(at(0, 5, 0));
    auto a = bind(fa, rawChain({c}, patch));
    auto b = bind(fb, rawChain({plain}, patch));
    const ChainNode& n = a->getNodes(0)[2];
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(n.mLinkKind[k], 0);
        EXPECT_EQ(n.mLinkNode[k], 2);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a->getNodes(0)[4].mLinkNode[k], 3);   // four links to joint 13
    for (int f = 0; f < 6; ++f) {
        fa.place(at(0.1f * f, 5, 0));
        fb.place(at(0.1f * f, 5, 0));
        a->moveAfter();
        b->moveAfter();
    }
    // The node moves as one without links does.
    for (uint32_t k = 0; k < 5; ++k) {
        const ChainNode& x = a->getNodes(0)[k];
        const ChainNode& y = b->getNodes(0)[k];
        EXPECT_EQ(std::memcmp(&x.mPos, &y.mPos, 16), 0) << k;
        EXPECT_EQ(std::memcmp(&x.mVelocity, &y.mVelocity, 16), 0) << k;
    }
}

TEST(ChainSetup, NoChainsLeaveTheBoundsAlone) {
    Figure fig(tailAndHair());
    fig.place(at(0, 5, 0));
    std::unique_ptr<uChain> u(new uChain);
    u->setColliderCollision(true);
    u->mpTargetModel = fig.unit.get();
    const aabb before = u->getBounds().mAABB;
    rChain* empty = loadChain({});
    u->setChain(empty);
    empty->release();
    EXPECT_EQ(u->getChainSlotNum(), 0u);
    EXPECT_EQ(std::memcmp(&before, &u->getBounds().mAABB, sizeof before), 0);
    u->moveAfter();
}
