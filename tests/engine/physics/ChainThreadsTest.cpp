// Chain units on a parallel move line, their collider contacts gathered by
// a contact pass that runs as jobs, with one and with sixteen job threads:
// the same frames either way (run under ThreadSanitizer by make tsan).
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/collision/sCollisionContact.h"
#include "engine/collision/sCollisionNode.h"
#include "platform/base/TestClock.h"
#include "tests/engine/physics/ChainTestSupport.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace chaintest;

namespace {

// A unit registering one box node on the chains' channel.
class Obstacle : public cUnit {
    KX_DECLARE_CLASS(Obstacle, cUnit)
public:
    Obstacle() = default;
    explicit Obstacle(const vector3& lo, const vector3& hi) {
        KxGeomAABB box(lo, hi);
        mNode.addGeometry(&box, true);
    }
    void move() override { sCollision::get()->registerNode(&mNode, 1); }
    sCollision::Node mNode;
};

std::vector<ChainNode> runChains(uint32_t processors) {
    plat::setProcessorCountForTest(processors);
    std::vector<ChainNode> out;
    {
        sMain m;
        sSyncPoint sync;
        EXPECT_TRUE(sync.setup(0x6000));
        sUnit units(32, 32);
        sCollision sys;
        constexpr int kChains = 24;
        std::vector<std::unique_ptr<Figure>> figures;
        std::vector<uChain*> chains;
        for (int i = 0; i < kChains; ++i) {
            figures.push_back(std::make_unique<Figure>(tailAndHair()));
            figures.back()->place(at(6.0f * float(i % 6), 0, 10.0f * float(i / 6)));
            content::ChnChain hair;
            hair.nodes = {node(20, {21}, true), node(21, {20, 31}), node(30, {31}, true), node(31, {30, 21})};
            auto u = bind(*figures.back(), loadChain({tailChain(), hair}));
            u->mCP.mExforceFlag = true;
            u->mCP.mRandomExforce = {0.5f, 0.2f, 0.5f, 0.0f};
            u->setColliderCollision(true);
            chains.push_back(u.get());
            EXPECT_TRUE(units.addUnit(3, u.release(), nullptr));
        }
        EXPECT_TRUE(units.getMoveLine(3)->isParallel());
        // Boxes under every other column of chains, which lie apart from
        // each other. The boxes register from one thread: every run sees
        // them in one order (contacts resolve in list order).
        units.getMoveLine(2)->setFlag(sUnit::MoveLine::FLAG_PARALLEL, false);
        for (int c = 0; c < 6; c += 2)
            EXPECT_TRUE(units.addUnit(2, new Obstacle(v3(6 * c - 1, -4, -7), v3(6 * c + 2, -1.5, 40)), nullptr));
        for (int frame = 0; frame < 30; ++frame) {
            sys.beginFrame();
            for (int i = 0; i < kChains; ++i)
                figures[size_t(i)]->place(at(6.0f * float(i % 6) + 0.05f * float(frame), 0, 10.0f * float(i / 6)));
            units.update();
            sys.update();
            units.sync();
            units.moveAfter();
        }
        uint32_t touching = 0;
        for (uChain* u : chains) {
            touching += u->getContactNum() ? 1 : 0;
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t k = 0; k < u->getChainSlot(c)->mNodeNum; ++k) out.push_back(u->getNodes(c)[k]);
        }
        EXPECT_GE(touching, uint32_t(kChains / 2));   // every chain over a box, and some swinging into one
        EXPECT_LT(touching, uint32_t(kChains));
        units.reset();
        figures.clear();
    }
    plat::setProcessorCountForTest(0);
    return out;
}

} // namespace

KX_IMPLEMENT_CLASS(Obstacle, cUnit)

TEST(ChainThreads, ParallelChainsWithJobContactsStepAsOnOneThread) {
    const std::vector<ChainNode> one = runChains(1);
    const std::vector<ChainNode> sixteen = runChains(16);
    ASSERT_EQ(one.size(), sixteen.size());
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(std::memcmp(one.data(), sixteen.data(), sizeof(ChainNode) * one.size()), 0);
}
