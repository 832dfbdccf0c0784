// The static world as a scene on the unit manager: a lift part of an "sbc"
// body driven by a unit on a parallel line through the queues, a height
// field in the list, and a skinned body following the sample figure's walk.
// Frame by frame the leaves, boxes and queued moves are recorded: the lift
// against an independent script, everything alike on 1 and 16 job threads.
#include "StaticBodyFixture.h"
#include "SkinnedFigure.h"
#include "content/SbchWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/rCollisionHeightField.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/collision/uDynamicSbc.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace scenetest {

#include "lift_golden.inc"

// Registers the lift's body once, then raises its part (id 1) every frame.
class uLiftDriver : public cUnit {
    KX_DECLARE_CLASS(uLiftDriver, cUnit)
public:
    void move() override {
        sCollision* sys = sCollision::get();
        if (!mRequested) {
            mRequested = true;
            sys->queueSbcRegist(mpMesh, &mIndex, 0xFFFFFFFFu, 2);
            return;
        }
        if (mIndex == sCollision::kNoSbc) return;
        ++mFrame;
        const float h = mFrame < 4 ? 0.0f : std::min(2.0f * float(mFrame - 3), 12.0f);
        matrix44 m = kIdentityMatrix;
        m.m[3][1] = h;
        sys->queueSbcPartsMoveById(mIndex, 1, m, 0);
    }
    rCollision* mpMesh = nullptr;
    uint32_t mIndex = sCollision::kNoSbc;
    bool mRequested = false;
    int mFrame = 0;
};
KX_IMPLEMENT_CLASS(uLiftDriver, cUnit)

// Part 0 the floor, part 1 the lift.
rCollision* liftMesh() { return sbcfixture::makePartsMesh({0, 1}); }

rCollisionHeightField* field() {
    std::vector<float> heights(5 * 5, 1.0f);
    std::vector<uint8_t> file = content::writeSbch(content::sbchFromHeights(4, 4, 8, 8, -16, -16, heights, false));
    file.reserve(file.size() + 1);
    auto* r = new rCollisionHeightField;
    KxMemoryStream s(file.data(), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(r->load(&s));
    return r;
}

struct Frame {
    uint32_t queuedMoves;
    int32_t liftTree;
    aabb liftLeaf;
    uint32_t bodyLeaves, stoppedParts, movingParts, skinLeaves;
    aabb skinLeaf;
    bool operator==(const Frame& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

std::vector<Frame> runScene(uint32_t processors) {
    plat::setProcessorCountForTest(processors);
    std::vector<Frame> frames;
    {
        sMain m;
        sSyncPoint sync;
        EXPECT_TRUE(sync.setup(0x6000));
        sUnit units(32, 32);
        sCollision sys;
        rCollision* mesh = liftMesh();
        auto* driver = new uLiftDriver;
        driver->mpMesh = mesh;
        EXPECT_TRUE(units.addUnit(2, driver, nullptr));
        EXPECT_TRUE(units.getMoveLine(2)->isParallel());
        // The height field as the property system adds it: into the list.
        auto* entry = new sCollision::cSbcHeightField::cHeightField;
        rCollisionHeightField* hf = field();
        entry->setResource(hf);
        hf->release();
        sys.getHeightFields()->mHeightFieldArray.add(entry);
        uModel* figure = skintest::makeFigure(true);
        EXPECT_TRUE(units.addUnit(1, figure, nullptr));
        auto* body = new uDynamicSbc;
        rDynamicSbc* dsc = skintest::loadSkinMesh(content::sampleFigureCollision());
        body->setOwner(figure, dsc);
        dsc->release();
        EXPECT_TRUE(units.addUnit(3, body, nullptr));
        for (int f = 0; f < 16; ++f) {
            sys.beginFrame();
            units.update();
            Frame r{};
            for (uint32_t s = 0; s < sCollision::kThreadSlots; ++s) r.queuedMoves += sys.getStaticQueues()->moves[s].mCount;
            sys.update();
            units.sync();
            units.moveAfter();
            sCollision::cSbcArrayBP& a = *sys.getSbcArray();
            const sCollision::Sbc* lift = sys.getSbc(driver->mIndex);
            const sCollision::Sbc::Parts* part = lift ? lift->getPart(1) : nullptr;
            r.liftTree = part ? part->mTreeNo : -2;
            if (part && part->mpLeaf) r.liftLeaf = part->mpLeaf->mAABB;
            r.bodyLeaves = a.tree(sCollision::cSbcArrayBP::STOP_SBC).getLeafNum();
            r.stoppedParts = a.tree(sCollision::cSbcArrayBP::STOP_PARTS).getLeafNum();
            r.movingParts = a.tree(sCollision::cSbcArrayBP::MOVE_PARTS).getLeafNum();
            r.skinLeaves = sys.getSkinMesh()->getTree()->getLeafNum();
            if (body->mpSkinLeaf) r.skinLeaf = body->mpSkinLeaf->mAABB;
            frames.push_back(r);
        }
        EXPECT_EQ(sys.getSbcGroupBits(driver->mIndex), 4u);
        EXPECT_TRUE(sys.getHeightField(0)->isUsable());
        units.reset();
        mesh->release();
    }
    plat::setProcessorCountForTest(0);
    return frames;
}

TEST(StaticWorldScene, TheLiftTheFieldAndTheWalkingFigureFrameByFrame) {
    const std::vector<Frame> one = runScene(1);
    ASSERT_EQ(one.size(), 16u);
    // Frame 0 registers the body; the moves start with frame 1, one a frame.
    EXPECT_EQ(one[0].queuedMoves, 0u);
    EXPECT_EQ(one[0].liftTree, -1);
    EXPECT_EQ(one[0].bodyLeaves, 1u);
    for (const auto& g : kLiftLeaves) {
        const Frame& f = one[size_t(g[0])];
        EXPECT_EQ(f.queuedMoves, 1u) << g[0];
        EXPECT_EQ(f.liftTree, int32_t(g[1])) << g[0];
        EXPECT_EQ(f.stoppedParts, g[1] == 0 ? 1u : 0u) << g[0];
        EXPECT_EQ(f.movingParts, g[1] == 1 ? 1u : 0u) << g[0];
        EXPECT_EQ(f.liftLeaf.minpos.y, g[2]) << g[0];
        EXPECT_EQ(f.liftLeaf.maxpos.y, g[3]) << g[0];
        EXPECT_EQ(f.liftLeaf.minpos.x, 10.0f);
        EXPECT_EQ(f.liftLeaf.maxpos.x, 12.0f);
        // The floor part is never moved: the body keeps its leaf.
        EXPECT_EQ(f.bodyLeaves, 1u) << g[0];
    }
    // The figure's skinned body has its leaf from the first update and
    // walks forward with the figure.
    for (const Frame& f : one) EXPECT_EQ(f.skinLeaves, 1u);
    EXPECT_GT(one[15].skinLeaf.maxpos.z, one[1].skinLeaf.maxpos.z + 5.0f);
    EXPECT_GT(one[1].skinLeaf.maxpos.y, 100.0f);   // hips and spine stand above the floor
    EXPECT_EQ(runScene(16), one);
}

} // namespace scenetest
