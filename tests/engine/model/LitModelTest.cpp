// A model drawn in the lit pass, with its standard material, through the
// scene's light selection: the request its draw makes holds the light slot
// it took, and the mapping gives the program the lit role with that light's
// block; without a light in reach, only the ambient term.
#include "ModelFixture.h"
#include "content/ShaderMapping.h"
#include "engine/light/uDirectionalShadow.h"
#include "engine/light/uLight.h"
#include "engine/model/uBaseModel.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"
#include "platform/gfx/Raster.h"
#include "platform/gfx/ShadeConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace modeltest;

struct LitModel : ModelFixture {
    rModel model;
    uBaseModel* unit = nullptr;
    std::unique_ptr<sScene> scene;
    std::vector<sShader2::MissRequest> requests = std::vector<sShader2::MissRequest>(64);

    void onEnter() override {
        ModelFixture::onEnter();
        scene = std::make_unique<sScene>();
        ASSERT_TRUE(load(model, content::writeMod(content::litSquare(shaders->handleOfIndex(shobj::kMeshLayout), 1.0f))));
        nDraw::Material* list[1] = {new nDraw::MaterialStd};
        ASSERT_TRUE(model.setMaterials(list, 1));
        list[0]->release();
        unit = new uBaseModel;
        unit->setModel(&model);
        unit->mPos = {0, 0, -10, 0};
        unit->move();
    }
    void TearDown() override {
        delete unit;
        model.unload();
        scene.reset();
        ModelFixture::TearDown();
    }
    // The requests of the unit's draw in the lit colour pass.
    std::vector<sShader2::MissRequest> asked() {
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        shaders->recordMissRequests(requests.data());
        scene->update();
        frameWith([&](cDraw& d) {
            d.mGroupMask = uint16_t(uBaseModel::PASS_LIT);
            d.setPass(11);
            unit->draw(&d);
        });
        const uint32_t n = std::min<uint32_t>(shaders->getMissCount(), uint32_t(requests.size()));
        shaders->recordMisses(nullptr, 0);
        shaders->recordMissRequests(nullptr);
        return {requests.begin(), requests.begin() + n};
    }
};

TEST_F(LitModel, ItsDrawAsksForTheLightItTookAndMapsToTheLitRole) {
    const struct Case {
        const char* name;
        float lightZ;   // the point light's depth; its range is 100
        bool lightBlock;
    } cases[] = {{"a point light in front", -8.0f, true}, {"the light beyond its range", 5000.0f, false}};
    for (const Case& c : cases) {
        auto* light = new uPointLight;
        light->setBeFlag(cUnit::BE_ACTIVE);
        light->mPos = {0, 0, c.lightZ, 0};
        light->mStart = 10.0f;
        light->mEnd = 100.0f;
        light->move();
        light->moveAfter();
        const std::vector<sShader2::MissRequest> r = asked();
        delete light;   // leaves the scene
        ASSERT_FALSE(r.empty()) << c.name;
        uint32_t lit = 0;
        for (const sShader2::MissRequest& q : r) {
            content::SpkgProgram p;
            std::string why;
            ASSERT_TRUE(content::mapShaderRequest(*shaders, q, &p, &why)) << c.name << ": " << why;
            const auto reads = [&](uint32_t block) {
                return std::find(p.handles.begin(), p.handles.end(), block) != p.handles.end();
            };
            if (!reads(473)) continue;   // a pass that is not the lit one
            ++lit;
            EXPECT_EQ(reads(477), c.lightBlock) << c.name;
            EXPECT_FALSE(reads(478)) << c.name;
        }
        EXPECT_GE(lit, 1u) << c.name;
    }
}

// In a view with a light mask, a receiver of shadow group 0 under a
// shadow following the infinite light: its receive pass maps to the
// program that writes the shadow's darkening (the map and the receivers'
// block, no light), its lit pass to the one that darkens the infinite
// light's slot by the mask; without the mask the lit pass takes the map
// itself.
TEST_F(LitModel, AReceiverInALightMaskViewWritesTheMaskAndItsLitPassReadsIt) {
    auto* sun = new uInfiniteLight;
    sun->setBeFlag(cUnit::BE_ACTIVE);
    sun->mDir = {0.3f, -1.0f, 0.2f, 0};
    sun->move();
    sun->moveAfter();
    uStableShadow shadow;
    shadow.setMapSize(256);
    shadow.mLightDir = {-0.3f, 1.0f, -0.2f, 0};
    shadow.start();
    ASSERT_NE(shadow.mpDepthMap, nullptr);
    // The square again, its primitive drawn in the caster and receive passes too.
    content::ModModel square = content::litSquare(shaders->handleOfIndex(shobj::kMeshLayout), 1.0f);
    for (content::ModPrimitive& p : square.primitives)
        p.passMask |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE;
    rModel receiving;
    ASSERT_TRUE(load(receiving, content::writeMod(square)));
    nDraw::Material* list[1] = {new nDraw::MaterialStd};
    ASSERT_TRUE(receiving.setMaterials(list, 1));
    list[0]->release();
    std::unique_ptr<uBaseModel> receiver(new uBaseModel);
    receiver->setModel(&receiving);
    receiver->mPos = {0, 0, -10, 0};
    receiver->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE;
    receiver->move();
    for (const bool masked : {true, false}) {
        nDraw::Scene* view = new nDraw::Scene(64, 48, 0, 0, masked ? nDraw::Scene::FLAG_LIGHT_MASK : 0u);
        ASSERT_EQ(view->mpLightMask != nullptr, masked);
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        shaders->recordMissRequests(requests.data());
        scene->update();
        frameWith([&](cDraw& d) {
            d.mpScene = view;
            // The receive pass as the shadow draws it, then the lit pass.
            d.pushState(false);
            d.mGroupMask = 4;
            shadow.setShadowStates(&d);
            shadow.setReceiveTechnique(&d, true);
            receiver->draw(&d);
            d.popState(false);
            d.mGroupMask = uint16_t(uBaseModel::PASS_LIT);
            d.setPass(11);
            if (!masked) {   // the forward receivers take the map through the scene's group
                shadow.setShadowStates(&d);
            }
            receiver->draw(&d);
            d.mpScene = nullptr;
        });
        const uint32_t n = std::min<uint32_t>(shaders->getMissCount(), uint32_t(requests.size()));
        shaders->recordMisses(nullptr, 0);
        shaders->recordMissRequests(nullptr);
        view->release();
        uint32_t writers = 0, readers = 0, forward = 0;
        for (uint32_t i = 0; i < n; ++i) {
            content::SpkgProgram p;
            std::string why;
            ASSERT_TRUE(content::mapShaderRequest(*shaders, requests[i], &p, &why)) << why;
            plat::gfx::detail::PixelProgram ps;
            const char* bad = nullptr;
            plat::gfx::detail::readPixelProgram(p.psCode.data(), uint32_t(p.psCode.size()), &ps, &bad);
            ASSERT_EQ(bad, nullptr) << bad;
            if (ps.receives && (ps.shadowReceive & plat::gfx::shade::kShadowToMask)) {
                ++writers;
                EXPECT_FALSE(ps.lit);
                EXPECT_GE(ps.shadowMap, 0);
            } else if (ps.shadowMask >= 0) {
                ++readers;
                EXPECT_TRUE(ps.lit);
                EXPECT_FALSE(ps.receives);
                // Every slot by its light's shadow groups; the model takes group 0.
                EXPECT_EQ(ps.shadowMaskValue, plat::gfx::shade::kShadowMaskLights | plat::gfx::shade::kShadowMaskGroup0);
            } else if (ps.receives) {
                ++forward;
            }
        }
        EXPECT_EQ(writers, masked ? 1u : 0u) << masked;
        EXPECT_EQ(readers, masked ? 1u : 0u) << masked;
        EXPECT_EQ(forward, masked ? 0u : 1u) << masked;
    }
    receiver.reset();
    receiving.unload();
    delete sun;
}

} // namespace
