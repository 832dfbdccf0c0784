// The soft-body unit on the recording device: the textures a binding makes,
// the lists and the ground map written into them for weight maps of random
// sizes (under the sanitizers nothing outside them is touched), and a
// device reset that makes the next draw rebuild the state.
#include "SoftBodyTestSupport.h"
#include "engine/app/sMain.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/physics/softbody/uSoftBody.h"
#include "engine/render/nDrawTexture.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using softtest::TestWeightMap;

struct SoftDeviceUnit : RenderFixture {
    std::unique_ptr<sMain> main;
    void onEnter() override {
        RenderFixture::onEnter();
        main = std::make_unique<sMain>();
        main->mFps = 60;
        main->mDeltaTime = 2;
        make();
        frame();
    }
    void TearDown() override {
        main.reset();
        RenderFixture::TearDown();
    }
};

TEST_F(SoftDeviceUnit, RandomWeightMapsWriteOnlyInsideTheirTextures) {
    std::mt19937 gen(1150);
    sCollision::Node partner;
    std::vector<std::unique_ptr<KxGeometry>> shapes;
    for (int k = 0; k < 12; ++k) {
        auto* s = new KxGeomSphere;
        s->mSphere = {{float(k), 0, 0}, 1};
        shapes.emplace_back(s);
        auto* c = new KxGeomCapsule({0, 0, 0, 0}, {0, float(k), 0, 0}, 1);
        shapes.emplace_back(c);
        auto* b = new KxGeomAABB({0, 0, 0, 0}, {1, 1, float(k), 0});
        shapes.emplace_back(b);
    }
    for (auto& s : shapes) partner.addGeometryWithParam(s.get(), 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    for (int k = 0; k < 12; ++k) {
        uSoftBody body;
        softtest::giveModel(body, {0, 0, 0, 20});
        body.setBeFlag(cUnit::BE_ACTIVE);
        auto* sim = new softtest::ProbedSim;
        sim->mGround = [](float, float) { return 0.0f; };
        auto* res = new TestWeightMap;
        const uint32_t rowsTable[] = {1, 2, 7, 64, 1024, 1025};
        res->mRows = rowsTable[gen() % 6];
        res->mVertexNum = res->mRows * 64 - gen() % 3;
        res->mViewNum = gen() % 9;
        res->mSettings.mMaxIterate = gen() % 20;
        res->mSettings.mApproxScrCollision = gen() & 1;
        res->mSettings.mColliderCollision = true;
        sim->setResWeightMap(res);
        res->release();
        body.setSimSoftBody(sim);
        sim->mEnableVTF = true;
        const bool fits = res->mRows <= 1024;
        ASSERT_EQ(sim->isBound(), fits) << k;
        if (fits) {
            for (uint32_t i = 0; i < 3; ++i) {
                ASSERT_NE(sim->getStateTexture(i), nullptr);
                EXPECT_EQ(sim->getStateTexture(i)->getWidth(), 64u);
                EXPECT_EQ(sim->getStateTexture(i)->getHeight(), res->mRows);
            }
            for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(sim->mpTexDepthNorm[v] != nullptr, v < res->mViewNum) << v;
        }
        for (int f = 0; f < 3; ++f) {
            for (uint32_t i = 0; i < shapes.size(); ++i)
                sim->onContact(0, nullptr, &partner, nullptr, 0, 0, 0, int32_t(i), 0);
            sim->moveAfter();
            sim->runFrame();
        }
        if (fits) {
            EXPECT_EQ(sim->getList(uSimSoftBody::LIST_SPHERE).mCount, 8u);
            EXPECT_EQ(sim->getList(uSimSoftBody::LIST_BOX).mCount, 8u);
            EXPECT_EQ(sim->getList(uSimSoftBody::LIST_CAPSULE).mCount, 8u);
            EXPECT_EQ(sim->getMapInfo().mBuilt, res->mSettings.mApproxScrCollision);
        }
        body.setSimSoftBody(nullptr);
        delete sim;
        body.setModel(nullptr);
    }
}

TEST_F(SoftDeviceUnit, ADeviceResetRebuildsTheStateAtTheNextDraw) {
    uSoftBody body;
    softtest::giveModel(body, {0, 0, 0, 20});
    body.setBeFlag(cUnit::BE_ACTIVE);
    auto* sim = new uSimSoftBody;
    auto* res = new TestWeightMap;
    sim->setResWeightMap(res);
    res->release();
    body.setSimSoftBody(sim);
    sim->mEnableVTF = true;
    sim->setVisibility(0, 1);
    for (int f = 0; f < 3; ++f) {
        sim->move();
        sim->moveAfter();
        sim->runFrame();
    }
    ASSERT_EQ(sim->getInitialised(), 1u);
    ASSERT_NE(sim->getPass(1).mPass, 9u);
    plat::gfx::provokeDeviceLoss(1);
    for (int f = 0; f < 4; ++f) frame();
    ASSERT_EQ(render->getDevice()->TestCooperativeLevel(), plat::gfx::D3D_OK);
    sim->move();
    EXPECT_EQ(sim->getInitialised(), 0u);
    sim->moveAfter();
    sim->runFrame();
    EXPECT_EQ(sim->getPass(1).mPass, 9u);
    EXPECT_EQ(sim->getInitialised(), 1u);
    // A frame without a reset keeps the state.
    frame();
    sim->move();
    EXPECT_EQ(sim->getInitialised(), 1u);
    body.setSimSoftBody(nullptr);
    delete sim;
    body.setModel(nullptr);
}

} // namespace
