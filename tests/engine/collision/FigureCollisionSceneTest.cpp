// The sample figure with its hit volumes, walking and waving on the unit
// manager, beside a lift body carried by an owner: frame by frame the
// geometry leaves, the boxes and the queued moves, against the lists of an
// independent script (figure_scene_golden.py).
#include "GeometrySetFixture.h"
#include "StaticBodyFixture.h"
#include "SkinnedFigure.h"
#include "content/SampleCollision.h"
#include "content/SampleFigureMotions.h"
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/rGeometry2.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/uGeometry2.h"
#include "engine/collision/uScrollCollisionModel.h"
#include "engine/collision/uScrollCollisionSbc.h"
#include "engine/core/KxStream.h"
#include "engine/model/rMotionList.h"

#include <gtest/gtest.h>


namespace figurescene {

#include "figure_scene_golden.inc"

// Stands at x 20 and rises from frame 4 by 2 a frame up to 12.
class uLiftCarrier : public uCoord {
    KX_DECLARE_CLASS(uLiftCarrier, uCoord)
public:
    void move() override {
        mPos.y = mFrame < 4 ? 0.0f : std::min(2.0f * float(mFrame - 3), 12.0f);
        ++mFrame;
    }
    int mFrame = 0;
};
KX_IMPLEMENT_CLASS(uLiftCarrier, uCoord)

struct Frame {
    int waveFrame;
    bool handOn;
    uint32_t stillLeaves, movingLeaves;
    aabb headBox;
    float headZ;
    uint32_t queuedMoves, queuedResets;
    int32_t queuedReset;   // reset flag of the queued move, -1 without
    int32_t liftTree;
    aabb liftLeaf;
};

TEST(FigureScene, TheFigureWalksAndWavesBesideTheCarriedLift) {
    sMain main;
    main.update();
    main.mDeltaTime = 1.0f;
    sSyncPoint sync;
    ASSERT_TRUE(sync.setup(0x6000));
    sUnit units(32, 32);
    sCollision sys;
    uModel* figure = skintest::makeFigure(true);
    ASSERT_NE(figure, nullptr);
    figure->setMotionList(figure->getMotionList(0), content::kFigureWaveLayer);
    ASSERT_TRUE(figure->setMotion(content::kFigureWaveLayer, content::kFigureMotionWave, 0.0f, 0.0f, 1.0f, 0));
    ASSERT_TRUE(units.addUnit(1, figure, nullptr));
    auto* carrier = new uLiftCarrier;
    carrier->mPos = {20.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(units.addUnit(1, carrier, nullptr));

    auto* body = new uScrollCollisionGeometryModel;
    auto* hand = new uScrollCollisionGeometryModel;
    auto* lift = new uScrollCollisionSbc;
    ASSERT_TRUE(units.addUnit(2, body, nullptr));
    ASSERT_TRUE(units.addUnit(2, hand, nullptr));
    ASSERT_TRUE(units.addUnit(2, lift, nullptr));
    rGeometry2* bodySet = geofixture::loadSet(content::sampleFigureGeometry());
    rGeometry2* handSet = geofixture::loadSet(content::sampleFigureHandGeometry());
    body->setResource(bodySet);
    body->setOwnerModel(figure);
    hand->setOwnerModel(figure);
    hand->setResource(handSet);
    bodySet->release();
    handSet->release();
    rCollision* mesh = sbcfixture::makePartsMesh({0});
    lift->setResource(mesh);
    lift->setOwner(carrier);
    mesh->release();
    ASSERT_NE(hand->getCollisionUnit(), nullptr);
    EXPECT_EQ(hand->getCollisionUnit()->mFilter.mType, content::kFigureHitType);
    EXPECT_EQ(body->getCollisionUnit()->getGeometryAttributes(2)->mAttribute, content::kFigureBodyAttribute);

    std::vector<Frame> frames;
    for (int f = 0; f < kSceneFrames; ++f) {
        sys.beginFrame();
        units.update();
        Frame r{};
        r.waveFrame = int(figure->getMotion(content::kFigureWaveLayer).mFrame);
        r.handOn = (hand->getCollisionUnit()->mUnitFlags & cUnit::FLAG_MOVE) != 0;
        // Line 2 moves on the job threads: every row counts.
        const sCollision::StaticQueues& q = *sys.getStaticQueues();
        r.queuedReset = -1;
        for (uint32_t t = 0; t < sCollision::kThreadSlots; ++t) {
            r.queuedMoves += q.moves[t].mCount;
            r.queuedResets += q.moveResets[t].mCount;
            if (q.moves[t].mCount) r.queuedReset = q.moves[t].mpItems[0].mReset;
        }
        sys.update();
        units.sync();
        units.moveAfter();
        const sCollision::SbcObject* reg = sys.getSbcObject();
        r.stillLeaves = reg->mStopTree.mLeafNum;
        r.movingLeaves = reg->mMoveTree.mLeafNum;
        r.headBox = *body->getCollisionUnit()->getGeometryAABB(2);
        r.headZ = figure->getJointByNo(3)->getWorldMatrix().m[3][2];
        const sCollision::Sbc* b = sys.getSbc(lift->mSbcHandle);
        const sCollision::Sbc::Parts* part = b ? b->getPart(0) : nullptr;
        r.liftTree = part ? part->mTreeNo : -2;
        if (part && part->mpLeaf) r.liftLeaf = part->mpLeaf->mAABB;
        frames.push_back(r);
    }
    ASSERT_EQ(frames.size(), size_t(kSceneFrames));
    for (const auto& g : kSceneGolden) {
        const Frame& r = frames[size_t(g[0])];
        SCOPED_TRACE(int(g[0]));
        EXPECT_EQ(r.waveFrame, int(g[0]));
        // The hand's sphere only while the wave's bit is set.
        EXPECT_EQ(r.handOn, g[1] != 0.0f);
        EXPECT_EQ(r.queuedReset, int32_t(g[2]));
        EXPECT_EQ(r.queuedMoves, g[2] < 0 ? 0u : 1u);
        EXPECT_EQ(r.queuedResets, 0u);   // never at rest
        EXPECT_EQ(r.liftTree, int32_t(g[3]));
        if (g[3] >= 0) {
            EXPECT_EQ(r.liftLeaf.minpos.y, g[4]);
            EXPECT_EQ(r.liftLeaf.maxpos.y, g[5]);
            EXPECT_EQ(r.liftLeaf.minpos.x, g[6]);
            EXPECT_EQ(r.liftLeaf.maxpos.x, g[7]);
        }
        // The body's and the hand's units, both rebuilt from their shapes
        // every frame: in the moving tree.
        EXPECT_EQ(r.stillLeaves, 0u);
        EXPECT_EQ(r.movingLeaves, 2u);
        // The head's sphere (radius 14) on the walking head joint.
        EXPECT_NEAR(r.headBox.minpos.z, r.headZ - 14.0f, 1e-3f);
        EXPECT_NEAR(r.headBox.maxpos.z, r.headZ + 14.0f, 1e-3f);
    }
    EXPECT_GT(frames.back().headZ, frames.front().headZ + 50.0f);   // it walked
    EXPECT_EQ(sys.getSbcOwnerKey(lift->mSbcHandle), reinterpret_cast<uintptr_t>(carrier));
    units.reset();
}

} // namespace figurescene
