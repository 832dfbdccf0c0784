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

// The sMain is created after the render fixture has entered and destroyed before that fixture
// tears down, so it lives strictly inside the base fixture's lifetime.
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
    // With a fixed seed and plain remainders instead of library distributions, the same sizes come
    // up on every run, so a failing k can be reproduced.
    std::mt19937 gen(1150);
    sCollision::Node partner;
    // The vector owns the geometries and the node is handed raw pointers. They go in as sphere,
    // capsule, box for each k, 36 in all, and the contact loop below addresses them by that index.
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
        // 1024 is the largest row count expected to bind and 1025 the first one refused, so the
        // table holds both sides of the limit as well as tiny maps.
        const uint32_t rowsTable[] = {1, 2, 7, 64, 1024, 1025};
        res->mRows = rowsTable[gen() % 6];
        // The last row is full or up to two vertices short: 7 rows give 446 to 448 vertices, and
        // even one row keeps at least 62.
        res->mVertexNum = res->mRows * 64 - gen() % 3;
        // Zero to eight views, so both no view at all and every slot checked below can come up.
        res->mViewNum = gen() % 9;
        res->mSettings.mMaxIterate = gen() % 20;
        res->mSettings.mApproxScrCollision = gen() & 1;
        res->mSettings.mColliderWanted = true;
        sim->setResWeightMap(res);
        // This drops the test's own reference. The map is still read further down, so the
        // simulation has to hold a reference of its own.
        res->release();
        body.setSimSoftBody(sim);
        sim->mEnableVTF = true;
        const bool fits = res->mRows <= 1024;
        ASSERT_EQ(sim->isBound(), fits) << k;
        if (fits) {
            for (uint32_t i = 0; i < 3; ++i) {
                ASSERT_NE(sim->getStateTexture(i), nullptr);
                EXPECT_EQ(sim->getStateTexture(i)->getWidth(), 64u);
                // At 64 texels a row the height must equal the row count to leave a texel for each
                // vertex: 7 rows make 448 texels.
                EXPECT_EQ(sim->getStateTexture(i)->getHeight(), res->mRows);
            }
            // Slots below the view count hold a texture and the rest stay null; with three views,
            // 0 to 2 are set and 3 to 7 are not.
            for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(sim->mpTexDepthNorm[v] != nullptr, v < res->mViewNum) << v;
        }
        // Maps that were refused run through the same frames, so contacts, moveAfter and runFrame
        // are exercised on an unbound simulation too.
        for (int f = 0; f < 3; ++f) {
            for (uint32_t i = 0; i < shapes.size(); ++i)
                sim->onContact(0, nullptr, &partner, nullptr, 0, 0, 0, int32_t(i), 0);
            sim->moveAfter();
            sim->runFrame();
        }
        if (fits) {
            // Each frame delivers twelve shapes of each kind, yet the list ends at 8: the surplus
            // is dropped and the three frames do not add up.
            EXPECT_EQ(sim->getList(uSimSoftBody::LIST_SPHERE).mCount, 8u);
            EXPECT_EQ(sim->getList(uSimSoftBody::LIST_BOX).mCount, 8u);
            EXPECT_EQ(sim->getList(uSimSoftBody::LIST_CAPSULE).mCount, 8u);
            EXPECT_EQ(sim->getMapInfo().mBuilt, res->mSettings.mApproxScrCollision);
        }
        // The body lets go of the simulation before it is deleted, because the test, not the body,
        // deletes it.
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
    // In a settled frame the second pass is not 9. The same check after the reset expects 9, which
    // tells a rebuilding frame from an ordinary one.
    ASSERT_NE(sim->getPass(1).mPass, 9u);
    plat::gfx::provokeDeviceLoss(1);
    // These frames give the renderer time to bring the device back; the assertion after them stops
    // the test if it has not.
    for (int f = 0; f < 4; ++f) frame();
    ASSERT_EQ(render->getDevice()->TestCooperativeLevel(), plat::gfx::D3D_OK);
    sim->move();
    // This has to be read between move, which drops the state after a reset, and runFrame, which
    // sets it up again and returns the flag to 1.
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

#include "tests/engine/model/ModelFixture.h"

namespace {

struct SoftCarrierDraw : modeltest::ModelFixture {
    rModel model;
    int batches[2] = {};

    // The commands a unit records for the colour pass: kind, first index,
    // count and sort word of each item, in order.
    std::vector<uint64_t> recorded(uBaseModel& unit) {
        const Body body = [&](cDraw& d) {
            d.mGroupMask = 1;
            d.setPass(11);
            unit.draw(&d);
        };
        learn(body);
        std::vector<uint64_t> out;
        frameWith(body, [&](cDraw& d) {
            for (uint32_t i = 0; i < d.mTagNum; ++i) {
                const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
                if (!c || cDraw::kindOf(c->mHeader) != cDraw::CMD_DRAW_INDEXED) continue;
                // Start and count share one number, start in the upper 32 bits: start 36 and count
                // 36 give 0x2400000024. The sort word follows as its own entry, so a change in
                // order or sorting shows up in the comparison.
                out.push_back(uint64_t(c->mStart) << 32 | c->mCount);
                out.push_back(d.mpItems[i].mSortWord);
            }
        });
        return out;
    }
};

TEST_F(SoftCarrierDraw, WithoutASimulationTheCarrierMovesAndDrawsAsItsModel) {
    content::ModModel m = modeltest::boxes(3);
    // Each primitive covers the 36 indices of one box, starting at 0, 36 and 72, and i & 1
    // alternates 0, 1, 0 over the two materials.
    for (uint32_t i = 0; i < 3; ++i) m.primitives.push_back(modeltest::primitive(36 * i, 36, i & 1, i));
    ASSERT_TRUE(load(model, content::writeMod(m)));
    nDraw::Material* list[2] = {new modeltest::CountingMaterial(&batches[0]),
                                new modeltest::CountingMaterial(&batches[1])};
    ASSERT_TRUE(model.setMaterials(list, 2));
    for (auto* l : list) l->release();
    uModel plain;
    uSoftBody carrier;
    // The cast gives both list elements the type uModel*; with two different pointer types the
    // loop's list would not compile.
    for (uModel* u : {&plain, static_cast<uModel*>(&carrier)}) {
        u->setModel(&model);
        u->mPos = {3, 1, -40, 0};
        u->setAngleY(0.5f);
        u->move();
    }
    // Exact equality is intended: both units get the same inputs, so the carrier may not add even
    // a rounding difference.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(carrier.mWorldMatrix.m[r][c], plain.mWorldMatrix.m[r][c]);
    EXPECT_EQ(carrier.mWorldSphere.w, plain.mWorldSphere.w);
    const std::vector<uint64_t> want = recorded(plain);
    // Two empty recordings would compare equal, so the plain model must have drawn something
    // first.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(recorded(carrier), want);
    // A simulation without an initialised state draws the model as usual too.
    auto* sim = new uSimSoftBody;
    carrier.setSimSoftBody(sim);
    EXPECT_EQ(recorded(carrier), want);
    carrier.setSimSoftBody(nullptr);
    delete sim;
    plain.setModel(nullptr);
    carrier.setModel(nullptr);
    model.unload();
}

TEST_F(SoftCarrierDraw, TheDrawStepRunsInColourViewsWithItsBits) {
    content::ModModel m = modeltest::boxes(1);
    m.primitives.push_back(modeltest::primitive(0, 36));
    ASSERT_TRUE(load(model, content::writeMod(m)));
    sMain main;
    uSoftBody carrier;
    carrier.setModel(&model);
    carrier.setBeFlag(cUnit::BE_ACTIVE);
    carrier.mPos = {0, 0, -40, 0};
    carrier.move();
    auto* sim = new uSimSoftBody;
    auto* res = new softtest::TestWeightMap;
    sim->setResWeightMap(res);
    res->release();
    carrier.setSimSoftBody(sim);
    sim->mEnableVTF = true;
    // With culling off, the outcome depends only on the group mask and the view. The rows {0, 1}
    // and {1, 1} differ in the mask alone, the others in the view.
    sim->mSimCulling = false;
    const struct {
        uint16_t groups;
        uint8_t view;
        bool runs;
    } cases[] = {{0, 1, false}, {1, 0, false}, {1, 2, false}, {1, 4, false},
                 {1, 1, true},  {1, 3, true},  {1, 8, true},  {1, 9, true}};
    for (const auto& c : cases) {
        // Cleared for each case, since a 2 left by an earlier run would hide a step that did not
        // run.
        sim->mSimState = 0;
        frameWith([&](cDraw& d) {
            d.mGroupMask = c.groups;
            d.state().mView = c.view;
            sim->draw(&d);
        });
        EXPECT_EQ(sim->mSimState, c.runs ? 2u : 0u) << int(c.groups) << " view " << int(c.view);
    }
    // Culling: the views 0 to 3 of the colour pass record their visibility
    // (the model in front of the camera is seen, behind it culled).
    sim->mSimCulling = true;
    carrier.setVFCullLevel(1);
    carrier.mPos = {0, 0, 40, 0};
    carrier.move();
    for (uint8_t v = 0; v < 4; ++v)
        frameWith([&](cDraw& d) {
            d.mGroupMask = 1;
            d.state().mView = v;
            sim->draw(&d);
        });
    // The last case above left the state at 2, so a 0 here means it was cleared on the way and not
    // merely left alone.
    EXPECT_EQ(sim->mSimState, 0u);
    carrier.mPos = {0, 0, -40, 0};
    carrier.move();
    // Both views are drawn within one frame, 2 before 3. View 2 did not run the step in the table
    // above, while view 3 did, so the step is expected once the pair is through.
    frameWith([&](cDraw& d) {
        d.mGroupMask = 1;
        d.state().mView = 2;
        sim->draw(&d);
        d.state().mView = 3;
        sim->draw(&d);
    });
    EXPECT_EQ(sim->mSimState, 2u);
    carrier.setSimSoftBody(nullptr);
    delete sim;
    carrier.setModel(nullptr);
    model.unload();
}

} // namespace
