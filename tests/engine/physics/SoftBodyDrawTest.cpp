// A soft body's target drawn with its simulated positions: a 16 x 2 strip
// whose every vertex hangs on its skinned anchor (two joints, one turned)
// runs on the rasterising device, then the model unit draws it through its
// material; the vertex program reads each position from the newest state.
// The state and the picture equal softbody_draw_golden.py's, which places
// the anchors by the stage formulas and covers the strip's triangles.
#include "FloorBody.h"
#include "SoftBodyTestSupport.h"
#include "content/EffectStage.h"
#include "content/ShaderMapping.h"
#include "engine/app/sMain.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/environment/uGrassWind.h"
#include "engine/scene/sScene.h"
#include "engine/physics/softbody/uSoftBody.h"
#include "engine/render/nDrawTexture.h"
#include "platform/gfx/Raster.h"
#include "tests/engine/model/ModelFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

#include "softbody_collide_golden.inc"
#include "softbody_draw_golden.inc"
#include "softbody_wind_golden.inc"

using Texels = std::vector<std::array<float, 4>>;

constexpr uint32_t kCols = 16, kVertices = 32;
constexpr uint32_t kPictureW = 160, kPictureH = 90;
constexpr float kTurn = 0.3f, kLift = 35.0f;

struct SoftBodyDraw : modeltest::ModelFixture {
    std::unique_ptr<sMain> main;
    std::vector<nDraw::Texture*> owned;
    nDraw::Texture* picture = nullptr;
    rModel* model = nullptr;

    void onEnter() override {
        plat::gfx::setRasterising(true);
        ModelFixture::onEnter();
        main = std::make_unique<sMain>();
        main->mFps = 60;
        main->mDeltaTime = 2;
        picture = nDraw::Texture::createEx(kPictureW, kPictureH, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0,
                                           nullptr, nullptr);
        ASSERT_NE(picture, nullptr);
        owned.push_back(picture);
    }
    void TearDown() override {
        for (nDraw::Texture* t : owned) t->release();
        if (model) model->release();
        main.reset();
        ModelFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    nDraw::Texture* texels(const Texels& t) {
        Texels row(64, {0, 0, 0, 0});
        std::copy(t.begin(), t.end(), row.begin());
        nDraw::Texture* x =
            nDraw::Texture::createEx(64, 1, 1, 1, 1, nDraw::Buffer::USAGE_MANAGED, 0, nullptr, row.data());
        owned.push_back(x);
        return x;
    }
    // A surface's bytes through a system-memory copy.
    std::vector<uint8_t> read(plat::gfx::Surface* s, uint32_t w, uint32_t h, plat::gfx::D3DFORMAT format, uint32_t texelBytes) {
        using namespace plat::gfx;
        std::vector<uint8_t> out(size_t(w) * h * texelBytes);
        Device* dev = render->getDevice();
        Surface* copy = nullptr;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        if (!copy) return out;
        EXPECT_EQ(dev->GetRenderTargetData(s, copy), D3D_OK);
        LockedRect l{};
        EXPECT_EQ(copy->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(out.data() + size_t(y) * w * texelBytes, static_cast<const uint8_t*>(l.pBits) + y * l.Pitch,
                        size_t(w) * texelBytes);
        copy->UnlockRect();
        copy->Release();
        return out;
    }
    void clearPicture() {
        using namespace plat::gfx;
        Device* dev = render->getDevice();
        Surface* old = nullptr;
        dev->GetRenderTarget(0, &old);
        Surface* s = picture->getSurface(0);
        dev->SetRenderTarget(0, s);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        dev->SetRenderTarget(0, old);
        if (old) old->Release();
        s->Release();
    }
    // The strip's model: two joints, 32 green vertices in the quad format,
    // each quad's two triangles in both windings.
    void makeModel() {
        content::ModModel m;
        for (uint8_t j = 0; j < 2; ++j) {
            content::ModJoint joint;
            joint.number = j;
            joint.parent = j ? 0 : 0xFF;
            m.joints.push_back(joint);
        }
        m.materials = {"strip"};
        for (uint32_t i = 0; i < kVertices; ++i) {
            const float v[7] = {16.0f * float(i % kCols) - 120.0f, 10.0f - 20.0f * float(i / kCols), -10.0f,
                                0.0f, 1.0f, 0.0f, 1.0f};
            const auto* b = reinterpret_cast<const uint8_t*>(v);
            m.vertices.insert(m.vertices.end(), b, b + sizeof v);
        }
        for (uint32_t c = 0; c + 1 < kCols; ++c) {
            const uint16_t a = c, b = uint16_t(c + 1), d = uint16_t(c + kCols), e = uint16_t(c + 1 + kCols);
            for (uint16_t k : {a, b, d, b, e, d, a, d, b, b, d, e}) m.indices.push_back(k);
        }
        m.vertexNum = kVertices;
        m.polygonNum = uint32_t(m.indices.size() / 3);
        content::ModPrimitive p;
        p.vertexDecl = shobj::kQuadFormat;
        p.indexCount = uint32_t(m.indices.size());
        p.bounds.resize(1);
        for (int k = 0; k < 3; ++k) p.bounds[0].min[k] = -200.0f, p.bounds[0].max[k] = 200.0f;
        p.bounds[0].sphere[2] = -10.0f, p.bounds[0].sphere[3] = 300.0f;
        m.primitives = {p};
        m.sphere[2] = -10.0f, m.sphere[3] = 300.0f;
        for (int k = 0; k < 3; ++k) m.boxMin[k] = -200.0f, m.boxMax[k] = 200.0f;
        model = new rModel;
        ASSERT_TRUE(load(*model, content::writeMod(m)));
        nDraw::Material* list[1] = {new nDraw::MaterialStd};
        ASSERT_TRUE(model->setMaterials(list, 1));
        list[0]->release();
    }
    // The strip's device inputs, a texel a vertex, and the map's settings.
    struct Inputs {
        Texels initial = Texels(kVertices), skin0 = Texels(kVertices), joints = Texels(kVertices, {0, 0, 0, 0}),
               weights = Texels(kVertices, {1, 0, 0, 0}), side = Texels(kVertices, {0, 0, 1, 0}),
               link = Texels(kVertices, {-1, 0, 0, 0}), wind;
        SoftBodySettings settings;
        uint32_t views = 0;
        rSoftBodyWeightMap::ViewRecord view{};
    };
    // The strip laid out at rest: column c at x = 16 c - 120, row r at
    // y0 - dy r, at depth z(i) (0 without), on its anchor with weight w.
    static Inputs laid(float y0, float dy, float w, const std::function<float(uint32_t)>& z = {}) {
        Inputs in;
        for (uint32_t i = 0; i < kVertices; ++i) {
            const float x = 16.0f * float(i % kCols) - 120.0f, y = y0 - dy * float(i / kCols), d = z ? z(i) : 0.0f;
            in.skin0[i] = {x, y, d, w};
            in.initial[i] = {x, y, d, 0.0f};
        }
        return in;
    }
    // The body on the model made, its joints in place and its world sphere
    // given (w 0: the model's), carrying the simulation bound to a map of these inputs.
    void attach(uSoftBody& body, uSimSoftBody* sim, const Inputs& in, const vector4& sphere) {
        body.setModel(model);
        body.updateWorldMatrix();
        body.setBeFlag(cUnit::BE_ACTIVE);
        for (uint32_t j = 0; j < 2; ++j)
            if (uModel::Joint* joint = body.getJoint(j)) joint->WorldMat = kIdentityMatrix;
        if (sphere.w > 0.0f) body.mWorldSphere = sphere;
        auto* res = new softtest::TestWeightMap;
        res->mRows = 1;
        res->mVertexNum = kVertices;
        res->mpInitial = texels(in.initial);
        res->mpSkin[0] = texels(in.skin0);
        res->mpSkin[1] = texels(in.joints);
        res->mpSkin[2] = texels(in.weights);
        res->mpSkin[3] = texels(in.side);
        res->mpLink[0] = texels(in.link);
        if (!in.wind.empty()) res->mpWind = texels(in.wind);
        res->mSettings = in.settings;
        res->mViewNum = in.views;
        res->mViews[0] = in.view;
        sim->setResWeightMap(res);
        res->release();
        body.setSimSoftBody(sim);
        sim->mEnableVTF = true;
        sim->setVisibility(0, 1);
        EXPECT_TRUE(sim->isBound());
    }
    static void detach(uSoftBody& body, uSimSoftBody* sim) {
        body.setSimSoftBody(nullptr);
        delete sim;
        body.setModel(nullptr);
    }
    void learn(uSimSoftBody* sim, uSoftBody* body, const std::function<void()>& advance = {});
    // Free vertices under a direction and a point wind of the scene (the wind tests).
    struct WindCase {
        bool detailed;
        float scaleDirection, scalePoint;
        const float (*golden)[32][3];
    };
    void fallUnderWinds(const WindCase& c);
    std::array<float, 3> texel(nDraw::Texture* t, uint32_t i);
    // The texture's 32 positions against a script's, relatively.
    void expectState(nDraw::Texture* t, const float (*want)[3], float tolerance) {
        for (uint32_t i = 0; i < kVertices; ++i) {
            const std::array<float, 3> got = texel(t, i);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], want[i][k], tolerance * (1.0f + std::fabs(want[i][k]))) << "texel " << i << " axis " << k;
        }
    }
    void frame(uSimSoftBody* sim, uSoftBody* body) {
        frameWith([&](cDraw& d) {
            d.setPass(0);
            sim->runFrame(&d);
            if (!body) return;
            d.pushState(false);
            d.setRenderTargets(picture->getRenderTargetView(0), nullptr, 0, 0, 0);
            // Orthographic: clip = (x / 160, y / 90, -z / 100).
            matrix44 view = kIdentityMatrix, proj = kIdentityMatrix;
            proj.m[0][0] = 1.0f / 160.0f, proj.m[1][1] = 1.0f / 90.0f, proj.m[2][2] = -0.01f;
            d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, int32_t(kPictureW), int32_t(kPictureH)}, 1.0f);
            d.setViewport({0, 0, int32_t(kPictureW), int32_t(kPictureH)});
            d.mGroupMask = uint16_t(uBaseModel::PASS_LIT);
            d.setPass(11);
            body->draw(&d);
            d.popState(false);
        });
        if (render->mThreadedFrame) {
            render->kickFrame();
            render->mItemCount[render->mBufferIndex] = 0;
            render->syncFrame();
        }
    }
};

// The programs the passes and the target's draw ask for, mapped as the
// pack maps them; then the state starts again from the initial positions.
void SoftBodyDraw::learn(uSimSoftBody* sim, uSoftBody* body, const std::function<void()>& advance) {
    sim->runFrame();   // the first qualifying frame draws nothing
    std::vector<sShader2::MissRequest> requests(misses.size());
    shaders->recordMisses(misses.data(), uint32_t(misses.size()));
    shaders->recordMissRequests(requests.data());
    if (advance) {
        advance();
    } else {
        sim->move();
        sim->moveAfter();
    }
    frame(sim, body);
    const uint32_t asked = std::min<uint32_t>(shaders->getMissCount(), uint32_t(requests.size()));
    shaders->recordMisses(nullptr, 0);
    shaders->recordMissRequests(nullptr);
    const std::vector<content::SpkgProgram> programs = softtest::mapRequests(*shaders, requests, asked);
    ASSERT_EQ(programs.size(), asked);
    ASSERT_FALSE(programs.empty());
    pushPrograms(*shaders, programs);
    sim->clearInitialised();
}

std::array<float, 3> SoftBodyDraw::texel(nDraw::Texture* t, uint32_t i) {
    plat::gfx::Surface* s = t->getSurface(0);
    const std::vector<uint8_t> bytes = read(s, 64, 1, plat::gfx::D3DFMT_A32B32G32R32F, 16);
    s->Release();
    std::array<float, 3> v{};
    std::memcpy(v.data(), bytes.data() + 16 * i, 12);
    return v;
}

TEST_F(SoftBodyDraw, TheTargetDrawsWhereTheSimulatedStateHoldsItsVertices) {
    Inputs in = laid(10.0f, 20.0f, 1.0f, [](uint32_t) { return -10.0f; });
    for (uint32_t i = 0; i < kVertices; ++i) {
        const float w1 = float(i % kCols) / 15.0f;
        in.joints[i] = {0, 1, 0, 0};
        in.weights[i] = {1.0f - w1, w1, 0, 0};
    }
    makeModel();
    uSoftBody body;
    auto* sim = new uSimSoftBody;
    ASSERT_NO_FATAL_FAILURE(attach(body, sim, in, {}));
    ASSERT_NE(body.getJoint(1), nullptr);
    // Joint 0 lifted, joint 1 lifted and turned about z (row vectors).
    for (uint32_t j = 0; j < 2; ++j) {
        matrix44& w = body.getJoint(j)->WorldMat;
        w = kIdentityMatrix;
        const float a = j ? kTurn : 0.0f;
        w.m[0][0] = std::cos(a), w.m[0][1] = std::sin(a);
        w.m[1][0] = -std::sin(a), w.m[1][1] = std::cos(a);
        w.m[3][1] = kLift;
    }

    ASSERT_NO_FATAL_FAILURE(learn(sim, &body));
    for (int f = 0; f < 4; ++f) {
        sim->move();
        sim->moveAfter();
        frame(sim, nullptr);
    }
    clearPicture();
    sim->move();
    sim->moveAfter();
    frame(sim, &body);
    ASSERT_NE(sim->drawPositions(), nullptr);

    expectState(sim->drawPositions(), kDrawState, 1e-3f);

    plat::gfx::Surface* ps = picture->getSurface(0);
    const std::vector<uint8_t> px = read(ps, kPictureW, kPictureH, plat::gfx::D3DFMT_A8R8G8B8, 4);
    ps->Release();
    uint32_t wrong = 0, strip = 0;
    for (uint32_t y = 0; y < kPictureH; ++y)
        for (uint32_t x = 0; x < kPictureW; ++x) {
            const char want = kDrawPicture[y][x];
            const bool green = px[4 * (y * kPictureW + x) + 1] > 128;
            strip += green;
            if (want == '?' || (want == '#') == green) continue;
            if (wrong++ < 8) ADD_FAILURE() << "pixel " << x << "," << y << (green ? " drawn" : " empty");
        }
    // QD7_SOFTBODY_PNG names a folder the pictures go to, for a person to look at.
    if (const char* folder = std::getenv("QD7_SOFTBODY_PNG"); folder && *folder) {
        std::vector<uint32_t> argb(size_t(kPictureW) * kPictureH);
        std::memcpy(argb.data(), px.data(), px.size());
        const std::string name = std::string(folder) + "/turned.png";
        EXPECT_TRUE(content::writeArgbPng(name, argb, kPictureW, kPictureH)) << name;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(strip, 900u);
    EXPECT_EQ(plat::gfx::skippedDraws(), 0u);
    detach(body, sim);
}

// One depth-normal view looking down -z at the strip. The target's model
// is a square facing the eye at z = 0 over the view's left half: passes 0
// and 1 draw it into the view, whose right half keeps the clear. The
// anchored vertices behind the square end on it; those in front, and all
// under the cleared half, stay (softbody_draw_golden.py's image texels).
TEST_F(SoftBodyDraw, ImageCollisionPushesVerticesBehindTheViewedSurfaceOntoIt) {
    Inputs in = laid(10.0f, 20.0f, 1.0f, [](uint32_t i) { return i % 2 ? 5.0f : -10.0f; });
    in.settings.mImageSpaceCollision = true;
    in.views = 1;
    in.view.mOffset = {0, 0, 110, 0}, in.view.mDir = {0, 0, -1, 0}, in.view.mUp = {0, 1, 0, 0};
    in.view.mHalfWidth = 200.0f, in.view.mHalfHeight = 120.0f, in.view.mNear = 0.0f, in.view.mFar = 200.0f;
    in.view.mVectorScale = 1.0f, in.view.mTexture = 0;
    // The square in the mesh layout (position, normal (0, 0, 1), ...), one joint.
    content::ModModel square = content::litSquare(shaders->handleOfIndex(shobj::kMeshLayout), 1.0f);
    square.joints.resize(1);
    for (size_t v = 0; v + 64 <= square.vertices.size(); v += 64) {
        float xy[2];
        std::memcpy(xy, square.vertices.data() + v, 8);
        xy[0] = (xy[0] - 1.0f) * 100.0f, xy[1] *= 120.0f;
        std::memcpy(square.vertices.data() + v, xy, 8);
    }
    model = new rModel;
    ASSERT_TRUE(load(*model, content::writeMod(square)));
    uSoftBody body;
    auto* sim = new uSimSoftBody;
    // The views are placed from the world sphere's centre.
    ASSERT_NO_FATAL_FAILURE(attach(body, sim, in, {0.0f, 0.0f, -10.0f, 300.0f}));
    ASSERT_NE(sim->mpTexDepthNorm[0], nullptr);

    ASSERT_NO_FATAL_FAILURE(learn(sim, nullptr));
    for (int f = 0; f < 4; ++f) {
        sim->move();
        sim->moveAfter();
        frame(sim, nullptr);
    }
    ASSERT_EQ(sim->getViewCount(), 1u);
    EXPECT_FLOAT_EQ(sim->getViewVector(0)[3], 200.0f);
    ASSERT_GT(sim->getDrawnSteps(), 0u);
    std::vector<uint32_t> passes;
    for (uint32_t i = 0; i < sim->getPassNum() && i < 3; ++i) passes.push_back(sim->getPass(i).mPass);
    EXPECT_EQ(passes, (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(sim->getPass(sim->getPassNum() - 1).mPass, 13u);
    // The view as passes 0 and 1 left it: (normal x, depth, normal y, normal z).
    plat::gfx::Surface* vs = sim->mpTexDepthNorm[0]->getSurface(0);
    const std::vector<uint8_t> view = read(vs, 64, 64, plat::gfx::D3DFMT_A16B16G16R16F, 8);
    vs->Release();
    for (uint32_t x : {0u, 31u, 32u, 63u}) {
        uint16_t h[4];
        std::memcpy(h, view.data() + 8 * (64 * 20 + x), 8);
        const bool surface = x < 32;
        EXPECT_EQ(h[1], surface ? 0x3800 : 0x3C00) << "depth at column " << x;   // 0.5 or the clear's 1
        EXPECT_EQ(h[3], surface ? 0x3C00 : 0) << "normal z at column " << x;
    }
    expectState(sim->getStateTexture(sim->getNewestState()), kImageState, 1e-3f);
    EXPECT_EQ(plat::gfx::skippedDraws(), 0u);
    detach(body, sim);
}

// The lists on the device: every vertex on its anchor, a capsule and a box
// delivered as contacts each frame, the ground probed flat (the map's
// planes). The newest state is each anchor pushed out as
// softbody_collide_golden.py pushes it from the list texels.
TEST_F(SoftBodyDraw, CapsuleBoxAndMapListsPushTheStateAsTheFormulasSay) {
    Inputs in = laid(45.0f, 29.0f, 1.0f);
    in.settings.mColliderWanted = true;
    in.settings.mApproxScrCollision = true;
    makeModel();
    uSoftBody body;
    auto* sim = new softtest::ProbedSim;
    sim->mGround = [](float, float) { return std::optional<float>(7.0f); };
    ASSERT_NO_FATAL_FAILURE(attach(body, sim, in, {0.0f, 30.0f, 0.0f, 150.0f}));
    KxGeomCapsule capsule;
    capsule.mCapsule = {{-80, 40, 0, 0}, {-40, 40, 0, 0}, 8.0f};
    KxGeomAABB box({20, 30, -10, 0}, {60, 50, 10, 0});
    sCollision::Node partner;
    partner.addGeometryWithParam(&capsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    partner.addGeometryWithParam(&box, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    const auto step = [&] {
        sim->move();
        for (int32_t e = 0; e < 2; ++e)
            sim->onContact(sCollision::CONTACT_PAIR, nullptr, &partner, nullptr, 0, 0, 0, e, 0);
        sim->moveAfter();
    };
    ASSERT_NO_FATAL_FAILURE(learn(sim, nullptr, step));
    for (int f = 0; f < 4; ++f) {
        step();
        frame(sim, nullptr);
    }
    EXPECT_EQ(sim->getList(uSimSoftBody::LIST_CAPSULE).mCount, 1u);
    EXPECT_EQ(sim->getList(uSimSoftBody::LIST_BOX).mCount, 1u);
    EXPECT_TRUE(sim->getMapInfo().mBuilt);
    ASSERT_GT(sim->getDrawnSteps(), 0u);
    expectState(sim->getStateTexture(sim->getNewestState()), kCollideState, 1e-3f);
    EXPECT_EQ(plat::gfx::skippedDraws(), 0u);
    detach(body, sim);
}

// The winds on the device: free vertices (no anchor, no link) fall under
// gravity with a direction wind and a point wind of the scene in reach;
// after the steps drawn, the newest state is softbody_wind_golden.py's for
// that many steps.
void SoftBodyDraw::fallUnderWinds(const WindCase& c) {
    Inputs in = laid(45.0f, 29.0f, 0.0f);
    in.wind = Texels(kVertices, {1, 0, 0, 0});
    in.settings.mGrassWind = true;
    in.settings.mDetailedWind = c.detailed;
    in.settings.mWindScaleDirection = c.scaleDirection;
    in.settings.mWindScalePoint = c.scalePoint;
    sScene scene;
    uGrassWindDirection along;
    along.mDirection = {1.0f, 0.0f, 0.0f, 0.0f};
    along.mAmplification = 1.0f;
    along.setBeFlag(cUnit::BE_ACTIVE);
    uGrassWindPoint point;
    point.mPoint = {0.0f, 45.0f, -20.0f, 0.0f};
    point.mAttenuation = 60.0f;
    point.mAmplification = 0.5f;
    point.place();
    point.setBeFlag(cUnit::BE_ACTIVE);
    makeModel();
    uSoftBody body;
    auto* sim = new uSimSoftBody;
    ASSERT_NO_FATAL_FAILURE(attach(body, sim, in, {0.0f, 30.0f, 0.0f, 150.0f}));
    scene.update();
    ASSERT_NO_FATAL_FAILURE(learn(sim, nullptr));
    uint32_t steps = 0;
    for (int f = 0; f < 6; ++f) {
        scene.update();
        sim->move();
        sim->moveAfter();
        frame(sim, nullptr);
        steps += sim->getDrawnSteps();
    }
    if (c.detailed) {
        const uSimSoftBody::WindSums& w = sim->getWind();
        EXPECT_NEAR(w.mStrength, 10.0f, 1e-5f);
        EXPECT_EQ(w.mPointNum, 1u);
    }
    ASSERT_GE(steps, 3u);
    ASSERT_LE(steps, 24u);
    expectState(sim->getStateTexture(sim->getNewestState()), c.golden[steps - 1], 2e-4f);
    EXPECT_EQ(plat::gfx::skippedDraws(), 0u);
    detach(body, sim);
}

// With the detailed wind the unit sums the winds in reach itself.
TEST_F(SoftBodyDraw, FreeVerticesFallUnderTheWindsAsTheFormulasSay) {
    fallUnderWinds({true, 10.0f, 80.0f, kWindState});
}

// With the grass wind alone the integrate pass takes the winds the scene set
// up for the box, each scaled by the unit's direction or point scale.
TEST_F(SoftBodyDraw, FreeVerticesFallUnderTheScenesGrassWindsAlone) {
    fallUnderWinds({false, 4.0f, 30.0f, kGrassWindState});
}

// A hanging strip, drawn: the top row on its anchors, the bottom row on one
// link each, blown along +x by the scene's wind and pushed by a sphere under
// its middle. Each picture shows the strip where the newest state holds
// it: every triangle of the state is drawn, and nothing is drawn more than
// a pixel away from one (QD7_SOFTBODY_PNG=folder keeps the pictures).
TEST_F(SoftBodyDraw, AHangingStripDrawsWhereItsStateHangsUnderWindAndASphere) {
    Inputs in;
    for (uint32_t i = 0; i < kVertices; ++i) {
        const bool top = i < kCols;
        const float x = 16.0f * float(i % kCols) - 120.0f;
        in.skin0[i] = {x, 70.0f, 0.0f, top ? 1.0f : 0.0f};
        in.initial[i] = {x, top ? 70.0f : 30.0f, 0.0f, 0.0f};
        in.link[i] = {top ? -1.0f : float(i - kCols), 40.0f, 1.0f, 0.0f};
    }
    in.wind = Texels(kVertices, {1, 0, 0, 0});
    in.settings.mGrassWind = true;
    in.settings.mDetailedWind = true;
    in.settings.mColliderWanted = true;
    sScene scene;
    uGrassWindDirection along;
    along.mDirection = {1.0f, 0.0f, 0.0f, 0.0f};
    along.mAmplification = 60.0f;
    along.setBeFlag(cUnit::BE_ACTIVE);
    makeModel();
    uSoftBody body;
    auto* sim = new uSimSoftBody;
    ASSERT_NO_FATAL_FAILURE(attach(body, sim, in, {0.0f, 30.0f, 0.0f, 150.0f}));
    KxGeomSphere ball;
    ball.mSphere = {{-20.0f, 15.0f, 0.0f}, 20.0f};
    sCollision::Node partner;
    partner.addGeometryWithParam(&ball, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    const auto advance = [&] {
        scene.update();
        sim->move();
        sim->onContact(sCollision::CONTACT_PAIR, nullptr, &partner, nullptr, 0, 0, 0, 0, 0);
        sim->moveAfter();
    };
    scene.update();
    ASSERT_NO_FATAL_FAILURE(learn(sim, &body));
    const char* folder = std::getenv("QD7_SOFTBODY_PNG");
    for (int f = 1; f <= 40; ++f) {
        advance();
        const bool look = f == 3 || f == 12 || f == 40;
        if (look) clearPicture();
        frame(sim, look ? &body : nullptr);
        if (!look) continue;
        SCOPED_TRACE(f);
        std::array<std::array<float, 2>, kVertices> at{};
        for (uint32_t i = 0; i < kVertices; ++i) {
            const std::array<float, 3> t = texel(sim->drawPositions(), i);
            at[i] = {(t[0] / 160.0f + 1.0f) * 80.0f, (1.0f - t[1] / 90.0f) * 45.0f};
        }
        plat::gfx::Surface* ps = picture->getSurface(0);
        const std::vector<uint8_t> px = read(ps, kPictureW, kPictureH, plat::gfx::D3DFMT_A8R8G8B8, 4);
        ps->Release();
        const auto drawn = [&](float x, float y) {
            const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y));
            if (ix < 0 || iy < 0 || ix >= int32_t(kPictureW) || iy >= int32_t(kPictureH)) return false;
            return px[4 * (size_t(iy) * kPictureW + size_t(ix)) + 1] > 128;
        };
        // Distance into a triangle of the state (negative outside), either winding.
        const auto inside = [&](float x, float y, uint32_t a, uint32_t b, uint32_t c) {
            const uint32_t v[3] = {a, b, c};
            float d[3];
            for (int e = 0; e < 3; ++e) {
                const auto& p = at[v[e]];
                const auto& q = at[v[(e + 1) % 3]];
                const float ex = q[0] - p[0], ey = q[1] - p[1], l = std::hypot(ex, ey);
                d[e] = l > 0.0f ? ((x - p[0]) * ey - (y - p[1]) * ex) / l : -1e9f;
            }
            if (d[0] + d[1] + d[2] < 0.0f)
                for (float& k : d) k = -k;
            return std::fmin(d[0], std::fmin(d[1], d[2]));
        };
        uint32_t missing = 0, stray = 0, ink = 0;
        for (uint32_t c = 0; c + 1 < kCols; ++c) {
            const uint32_t tri[2][3] = {{c, c + 1, c + kCols}, {c + 1, c + 1 + kCols, c + kCols}};
            for (const auto& t : tri) {
                const float cx = (at[t[0]][0] + at[t[1]][0] + at[t[2]][0]) / 3.0f;
                const float cy = (at[t[0]][1] + at[t[1]][1] + at[t[2]][1]) / 3.0f;
                if (inside(cx, cy, t[0], t[1], t[2]) > 1.0f && !drawn(cx, cy)) ++missing;
            }
        }
        for (uint32_t y = 0; y < kPictureH; ++y)
            for (uint32_t x = 0; x < kPictureW; ++x) {
                if (!drawn(float(x), float(y))) continue;
                ++ink;
                float best = -1e9f;
                for (uint32_t c = 0; c + 1 < kCols; ++c) {
                    best = std::fmax(best, inside(float(x) + 0.5f, float(y) + 0.5f, c, c + 1, c + kCols));
                    best = std::fmax(best, inside(float(x) + 0.5f, float(y) + 0.5f, c + 1, c + 1 + kCols, c + kCols));
                }
                if (best < -1.0f) ++stray;
            }
        EXPECT_EQ(missing, 0u);
        EXPECT_EQ(stray, 0u);
        EXPECT_GT(ink, 300u);
        if (folder && *folder) {
            std::vector<uint32_t> argb(size_t(kPictureW) * kPictureH);
            std::memcpy(argb.data(), px.data(), px.size());
            const std::string name = std::string(folder) + "/hanging-" + std::to_string(f) + ".png";
            EXPECT_TRUE(content::writeArgbPng(name, argb, kPictureW, kPictureH)) << name;
        }
    }
    // Blown along +x and held up by the sphere: the bottom row is off its anchors.
    const std::array<float, 3> left = texel(sim->drawPositions(), kCols), mid = texel(sim->drawPositions(), kCols + 6);
    EXPECT_GT(left[0], -120.0f + 5.0f);
    // Hanging free it would sit 15 from the sphere's centre; it is kept out of its radius and the vertex size.
    EXPECT_GT(std::hypot(mid[0] + 20.0f, mid[1] - 15.0f, mid[2]), 20.0f + 3.0f - 1e-3f);
    EXPECT_EQ(plat::gfx::skippedDraws(), 0u);
    detach(body, sim);
}

// The scroll planes on the device: a static floor of two triangles at
// y = 0 under the strip; the row below it ends on it, the row above stays
// (softbody_collide_golden.py's scroll texels).
TEST_F(SoftBodyDraw, ScrollTrianglesOfTheStaticWorldPushTheStateAsTheFormulasSay) {
    rCollision* body = physicstest::floorBody(200.0f);
    sCollision world;
    uint32_t index = sCollision::kNoSbc;
    world.queueSbcRegist(body, &index, 0xFFFFFFFFu, 0);
    world.beginFrame();
    world.update();
    body->release();

    Inputs in = laid(10.0f, 15.0f, 1.0f);
    in.settings.mScrCollision = true;
    makeModel();
    uSoftBody unit;
    auto* sim = new uSimSoftBody;
    ASSERT_NO_FATAL_FAILURE(attach(unit, sim, in, {0.0f, 20.0f, 0.0f, 150.0f}));
    // The static query's box: the target's oriented box above the floor.
    unit.mWorldOBB.coord = kIdentityMatrix;
    unit.mWorldOBB.coord.m[3][1] = 20.0f;
    unit.mWorldOBB.extent = {150.0f, 20.0f, 10.0f, 0.0f};
    ASSERT_NO_FATAL_FAILURE(learn(sim, nullptr));
    for (int f = 0; f < 4; ++f) {
        sim->move();
        sim->moveAfter();
        frame(sim, nullptr);
    }
    EXPECT_EQ(sim->getList(uSimSoftBody::LIST_SCROLL).mCount, 2u);
    ASSERT_GT(sim->getDrawnSteps(), 0u);
    expectState(sim->getStateTexture(sim->getNewestState()), kScrollState, 1e-3f);
    EXPECT_EQ(plat::gfx::skippedDraws(), 0u);
    detach(unit, sim);
}

} // namespace
