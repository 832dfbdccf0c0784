// A 64 x 2 strip drawn through the draw context on the rasterising device:
// the top row anchored to a moved joint, the bottom row hanging from it by
// one link each, started sideways. After the frames the newest state equals
// a plain model of the stage formulas (written here from SoftBodyStages.h,
// not from the stages' code) run for the steps the unit drew, and the bottom
// row hangs under its anchors.
#include "SoftBodyTestSupport.h"
#include "engine/app/sMain.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/physics/softbody/uSoftBody.h"
#include "engine/render/nDrawTexture.h"
#include "platform/gfx/Raster.h"
#include "tests/engine/model/ModelFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

using SettleTexels = std::vector<std::array<float, 4>>;

constexpr uint32_t kSettleVertices = 128;
constexpr float kSettleRest = 10.0f;
const float kSettleShift[3] = {5.0f, 2.0f, -3.0f};   // the joint's place

struct SettleStrip : modeltest::ModelFixture {
    std::unique_ptr<sMain> main;
    std::vector<nDraw::Texture*> owned;

    void onEnter() override {
        plat::gfx::setRasterising(true);
        ModelFixture::onEnter();
        main = std::make_unique<sMain>();
        main->mFps = 60;
        main->mDeltaTime = 2;
    }
    void TearDown() override {
        for (nDraw::Texture* t : owned) t->release();
        main.reset();
        ModelFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    nDraw::Texture* texels(const SettleTexels& t) {
        nDraw::Texture* x =
            nDraw::Texture::createEx(64, 2, 1, 1, 1, nDraw::Buffer::USAGE_MANAGED, 0, nullptr, t.data());
        owned.push_back(x);
        return x;
    }
    SettleTexels readBack(nDraw::Texture* t) {
        SettleTexels out(kSettleVertices);
        plat::gfx::Device* dev = render->getDevice();
        plat::gfx::Surface* s = t ? t->getSurface(0) : nullptr;
        plat::gfx::Surface* copy = nullptr;
        EXPECT_TRUE(s);
        if (!s) return out;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(64, 2, plat::gfx::D3DFMT_A32B32G32R32F, plat::gfx::D3DPOOL_SYSTEMMEM,
                                                  &copy, nullptr),
                  plat::gfx::D3D_OK);
        EXPECT_EQ(dev->GetRenderTargetData(s, copy), plat::gfx::D3D_OK);
        plat::gfx::LockedRect l{};
        EXPECT_EQ(copy->LockRect(&l, nullptr, plat::gfx::D3DLOCK_READONLY), plat::gfx::D3D_OK);
        for (uint32_t i = 0; i < kSettleVertices; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                out[i][c] = reinterpret_cast<const float*>(static_cast<const uint8_t*>(l.pBits) + (i / 64) * l.Pitch)
                    [4 * (i % 64) + c];
        copy->UnlockRect();
        copy->Release();
        s->Release();
        return out;
    }
    // The frame's device work, then (a threaded renderer runs it a frame late)
    // one more sync.
    void settle(const float sphere[4], bool learn);
    void drawFrame(uSimSoftBody* sim) {
        frameWith([&](cDraw& d) {
            d.setPass(0);
            sim->runFrame(&d);
        });
        if (render->mThreadedFrame) {
            render->kickFrame();
            render->mItemCount[render->mBufferIndex] = 0;
            render->syncFrame();
        }
    }
};

// The formulas for this strip: integrate (gravity, damping), the link pass
// for link texture 0, anchor pulls, and collision with nothing (no change).
struct SettleModel {
    SettleTexels a, b, anchor, link;
    float g = -980.0f, damping = 0.02f, dt = 1.0f / 30.0f;
    uint32_t iterations = 2;
    float sphere[4] = {};   // centre, radius (0: none)
    float vertexSize = 3.0f, avoid = 1.0f;

    static float length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
    void step() {
        SettleTexels c = b;
        for (uint32_t i = 0; i < kSettleVertices; ++i)
            for (int k = 0; k < 3; ++k)
                c[i][k] = b[i][k] + (b[i][k] - a[i][k]) * (1.0f - damping) + (k == 1 ? g : 0.0f) * dt * dt;
        a = b;
        b = c;
        for (uint32_t p = 0; p < 8 * iterations; ++p) {
            SettleTexels out = b;
            for (uint32_t i = 0; i < kSettleVertices; ++i) {
                float q[3] = {b[i][0], b[i][1], b[i][2]};
                if (p % 8 == 0 && link[i][0] >= 0.0f) {
                    const auto& n = b[uint32_t(link[i][0])];
                    const float d[3] = {n[0] - q[0], n[1] - q[1], n[2] - q[2]};
                    const float l = length(d);
                    if (l >= 1.0f / 8388608.0f)
                        for (int k = 0; k < 3; ++k) q[k] += d[k] * 0.5f * link[i][2] * (l - link[i][1]) / l;
                }
                const float u = std::fmin(std::fmax(anchor[i][3], 0.0f), 1.0f);
                for (int k = 0; k < 3; ++k) out[i][k] = q[k] + (anchor[i][k] - q[k]) * u;
            }
            b = out;
        }
        if (!sphere[3]) return;
        const float reach = sphere[3] + vertexSize;
        for (auto& t : b) {
            const float v[3] = {t[0] - sphere[0], t[1] - sphere[1], t[2] - sphere[2]};
            const float l = length(v);
            if (!(l < reach) || l < 1.0f / 8388608.0f) continue;
            // Out to the surface plus the vertex size, then the z-fight step on.
            for (int k = 0; k < 3; ++k) t[k] = sphere[k] + v[k] * (reach / l) + v[k] / l * avoid;
        }
    }
};

TEST_F(SettleStrip, AHangingStripSettlesOnTheDeviceAsTheFormulasSay) {
    const struct Case {
        const char* name;
        float sphere[4];   // a contact sphere beside the hanging row (radius 0: none)
    } cases[] = {{"hanging free", {}},
                 {"pushed by a sphere", {kSettleShift[0] + 128.0f, kSettleShift[1] - 10.0f, kSettleShift[2] + 5.0f, 6.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle(c.sphere, &c == &cases[0]);
    }
}

void SettleStrip::settle(const float sphere[4], bool learn) {
    SettleTexels initial(kSettleVertices), skin0(kSettleVertices), joints(kSettleVertices, {0, 0, 0, 0}),
        weights(kSettleVertices, {1, 0, 0, 0}), side(kSettleVertices, {0, 0, 1, 0}), link(kSettleVertices);
    for (uint32_t i = 0; i < kSettleVertices; ++i) {
        const float x = float(i % 64) * 4.0f;
        const bool top = i < 64;
        // The bind places; the bottom row starts beside its anchor, or (with
        // the sphere, which a swing would graze) under it.
        skin0[i] = {x, 0.0f, 0.0f, top ? 1.0f : 0.0f};
        const bool swing = !(sphere[3] > 0.0f);
        initial[i] = {x + kSettleShift[0] + (top || !swing ? 0.0f : kSettleRest),
                      kSettleShift[1] - (top || swing ? 0.0f : kSettleRest), kSettleShift[2], 0.0f};
        link[i] = {top ? -1.0f : float(i - 64), kSettleRest, 1.0f, 0.0f};
    }
    uSoftBody body;
    softtest::giveModel(body, {0, 0, 0, 300});
    body.setBeFlag(cUnit::BE_ACTIVE);
    auto* sim = new uSimSoftBody;
    auto* res = new softtest::TestWeightMap;
    res->mRows = 2;
    res->mVertexNum = kSettleVertices;
    res->mpInitial = texels(initial);
    res->mpSkin[0] = texels(skin0);
    res->mpSkin[1] = texels(joints);
    res->mpSkin[2] = texels(weights);
    res->mpSkin[3] = texels(side);
    res->mpLink[0] = texels(link);
    res->mSettings.mColliderWanted = sphere[3] > 0.0f;
    KxGeomSphere ball;
    ball.mSphere = {{sphere[0], sphere[1], sphere[2]}, sphere[3]};
    sCollision::Node partner;
    partner.addGeometryWithParam(&ball, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    const auto touch = [&] {
        if (sphere[3] > 0.0f) sim->onContact(sCollision::CONTACT_PAIR, nullptr, &partner, nullptr, 0, 0, 0, 0, 0);
    };
    sim->setResWeightMap(res);
    res->release();
    body.setSimSoftBody(sim);
    sim->mEnableVTF = true;
    sim->setVisibility(0, 1);
    // The anchors follow the joint: its world place moves them all.
    ASSERT_NE(body.getJoint(0), nullptr);
    for (int k = 0; k < 3; ++k) body.getJoint(0)->WorldMat.m[3][k] = kSettleShift[k];
    ASSERT_TRUE(sim->isBound());

    sim->runFrame();   // the first qualifying frame draws nothing
    // Teach the shader system the programs the passes ask for, mapped as the pack maps them.
    std::vector<sShader2::MissRequest> requests(misses.size());
    shaders->recordMisses(misses.data(), uint32_t(misses.size()));
    shaders->recordMissRequests(requests.data());
    sim->move();
    touch();
    sim->moveAfter();
    drawFrame(sim);
    const uint32_t asked = std::min<uint32_t>(shaders->getMissCount(), uint32_t(requests.size()));
    shaders->recordMisses(nullptr, 0);
    shaders->recordMissRequests(nullptr);
    const std::vector<content::SpkgProgram> programs = softtest::mapRequests(*shaders, requests, asked);
    ASSERT_EQ(programs.size(), asked);
    if (learn) {
        ASSERT_FALSE(programs.empty());
    }
    // The pack asks for these passes outside any frame (over the defaults
    // and the screen-quad format): the keys must be the ones a frame asks.
    std::set<uint32_t> drawn, packed;
    for (uint32_t i = 0; i < asked; ++i) drawn.insert(requests[i].mKey);
    {
        std::vector<ShaderEntry> table(shaders->getTable(), shaders->getTable() + sShader2::kTableSize);
        const uint32_t formats[4] = {shobj::kScreenQuadFormat, 0, 0, 0};
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        shaders->recordMissRequests(requests.data());
        for (uint32_t pass = 3; pass < 18; pass += 2)
            if (pass != 13) shaders->findShader(shobj::kSoftBodyTechnique, pass, table.data(), formats, 0, 0);
        const uint32_t n = std::min<uint32_t>(shaders->getMissCount(), uint32_t(requests.size()));
        shaders->recordMisses(nullptr, 0);
        shaders->recordMissRequests(nullptr);
        for (uint32_t i = 0; i < n; ++i) packed.insert(requests[i].mKey);
    }
    for (uint32_t k : drawn) EXPECT_TRUE(packed.count(k)) << std::hex << "a frame's key the pack does not ask: " << k;
    if (!programs.empty()) pushPrograms(*shaders, programs);

    // From the initial positions again, now with the programs.
    sim->clearInitialised();
    SettleModel m;
    m.a = m.b = initial;
    m.link = link;
    m.anchor = skin0;
    for (auto& t : m.anchor)
        for (int k = 0; k < 3; ++k) t[k] += kSettleShift[k];
    m.dt = sim->getTimeStep();
    m.iterations = sim->getIterations();
    uint32_t steps = 0;
    for (int k = 0; k < 4; ++k) m.sphere[k] = sphere[k];
    for (int f = 0; f < 90; ++f) {
        sim->move();
        touch();
        sim->moveAfter();
        drawFrame(sim);
        ASSERT_GT(sim->getDevicePassNum(), 0u) << f;
        for (uint32_t s = 0; s < sim->getDrawnSteps(); ++s) m.step();
        steps += sim->getDrawnSteps();
    }
    ASSERT_GT(steps, 60u);
    const SettleTexels got = readBack(sim->getStateTexture(sim->getNewestState()));
    for (uint32_t i = 0; i < kSettleVertices; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Same formulas, other operation order: a few float steps a frame.
            ASSERT_NEAR(got[i][k], m.b[i][k], 2e-3f * (1.0f + std::fabs(m.b[i][k]))) << "texel " << i << " axis " << k;
        }
        const auto& an = m.anchor[i < 64 ? i : i - 64];
        if (i < 64) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], an[k], 1e-3f) << "anchored texel " << i;
        } else {
            // Settled under its anchor: the link a little stretched by gravity.
            if (!(sphere[3] > 0.0f) || std::fabs(an[0] - sphere[0]) > 4.0f) {
                EXPECT_NEAR(got[i][0], an[0], 0.2f * kSettleRest) << i;
                EXPECT_NEAR(got[i][2], an[2], 1e-3f) << i;
            } else {
                EXPECT_LT(got[i][2], an[2] - 1.0f) << "pushed away from the sphere: " << i;
            }
            EXPECT_GT(an[1] - got[i][1], 0.8f * kSettleRest) << i;
            EXPECT_LT(an[1] - got[i][1], 1.6f * kSettleRest) << i;
        }
    }
    EXPECT_EQ(plat::gfx::skippedDraws(), 0u);
    body.setSimSoftBody(nullptr);
    delete sim;
    body.setModel(nullptr);
}

} // namespace
