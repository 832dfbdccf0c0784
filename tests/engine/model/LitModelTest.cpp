// A model drawn in the lit pass, with its standard material, through the
// scene's light selection: the request its draw makes holds the light slot
// it took, and the mapping gives the program the lit role with that light's
// block; without a light in reach, only the ambient term.
#include "ModelFixture.h"
#include "content/ShaderMapping.h"
#include "engine/light/uLight.h"
#include "engine/model/uBaseModel.h"
#include "engine/scene/sScene.h"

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

} // namespace
