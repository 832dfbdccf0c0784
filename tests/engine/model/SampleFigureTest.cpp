// The sample pack's figure loads through the model resource with the
// skeleton its header describes, and draws its level-of-detail and
// switched parts.
#include "ModelFixture.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureWriter.h"
#include "engine/model/uBaseModel.h"
#include "engine/model/uModel.h"
#include "engine/scene/rMaterial.h"

#include <gtest/gtest.h>

namespace {

using namespace modeltest;

struct SampleFigure : ModelFixture {};

TEST_F(SampleFigure, LoadsWithItsSkeletonPartsAndLevels) {
    rModel model;
    ASSERT_TRUE(load(model, content::writeMod(content::sampleFigureModel())));
    ASSERT_EQ(model.mJointNum, content::kSampleFigureJointNum);
    for (uint32_t i = 0; i < content::kSampleFigureJointNum; ++i) {
        const auto& j = content::kSampleFigureJoints[i];
        EXPECT_EQ(model.mpJoints[i].mNo, j.number) << j.name;
        EXPECT_EQ(model.mpJoints[i].mParent, j.parent) << j.name;
        EXPECT_EQ(model.getJointIndex(j.number), i) << j.name;
        EXPECT_FLOAT_EQ(model.mpRestMatrices[i].m[3][1], j.y) << j.name;
        // Inverse bind times rest position chain: the joint sits at the origin.
        const matrix44& inv = model.mpInvBindMatrices[i];
        float x = j.x, y = j.y, z = j.z;
        for (uint8_t p = j.parent; p != 0xFF; p = content::kSampleFigureJoints[p].parent)
            x += content::kSampleFigureJoints[p].x, y += content::kSampleFigureJoints[p].y,
                z += content::kSampleFigureJoints[p].z;
        EXPECT_FLOAT_EQ(inv.m[3][0] + x, 0.0f) << j.name;
        EXPECT_FLOAT_EQ(inv.m[3][1] + y, 0.0f) << j.name;
        EXPECT_FLOAT_EQ(inv.m[3][2] + z, 0.0f) << j.name;
    }
    // The five-joint tail hangs from the hips.
    uint32_t tail = 0;
    for (uint8_t k = content::kFigureTailEnd; k != 0xFF; k = model.mpJoints[k].mParent) ++tail;
    EXPECT_EQ(tail, 6u);
    EXPECT_EQ(model.mMaterialNum, 2u);
    EXPECT_EQ(model.findPrimitive(content::kFigurePartFlag), 2u);
    EXPECT_EQ(model.mpPrimitives[model.findPrimitive(content::kFigurePartBodyFar)].getLODMask(), 6u);
    content::ArcWriter arc;
    EXPECT_TRUE(content::addSampleFigure(arc));
    EXPECT_EQ(arc.count(), 2u);
}

TEST_F(SampleFigure, NearFarAndTheSwitchedFlag) {
    rModel model;
    ASSERT_TRUE(load(model, content::writeMod(content::sampleFigureModel())));
    nDraw::Material* list[2] = {new CountingMaterial, new CountingMaterial};
    ASSERT_TRUE(model.setMaterials(list, 2));
    for (auto* l : list) l->release();
    auto* unit = new uBaseModel;
    unit->setModel(&model);
    const uint32_t body = model.mpPrimitives[0].getStartIndex(), far = model.mpPrimitives[1].getStartIndex(),
                   flag = model.mpPrimitives[2].getStartIndex();
    auto drawnAt = [&](float distance) {
        unit->mPos = {0.0f, -95.0f, -distance, 0.0f};
        unit->move();
        const Body b = [&](cDraw& d) {
            d.mGroupMask = 1;
            unit->draw(&d);
        };
        learn(b);
        std::vector<uint32_t> out;
        frameWith(b, [&](cDraw& d) { out = starts(d); });
        return out;
    };
    EXPECT_EQ(drawnAt(300), (std::vector<uint32_t>{body, flag}));
    EXPECT_EQ(drawnAt(1000), (std::vector<uint32_t>{far, flag}));
    unit->setPartsDisp(false, content::kFigurePartFlag);
    EXPECT_EQ(drawnAt(300), std::vector<uint32_t>{body});
    delete unit;
    model.unload();
}

// Drawn with the pack's own materials (not a test material): each name
// builds its standard material, and the colour pass records the body and
// the flag as the shadow pass does.
TEST_F(SampleFigure, DrawsWithItsOwnMaterialsInEveryPass) {
    const std::vector<uint8_t> mrl = content::sampleFigureMaterials();
    auto* materials = new rMaterial;
    ASSERT_TRUE(materials->loadImage(mrl.data(), uint32_t(mrl.size())));
    ASSERT_TRUE(materials->onLoaded());
    for (const char* name : {"body", "flag"}) {
        nDraw::Material* m = materials->findMaterial(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_NE(m, shaders->mpNullMaterial) << name;
        EXPECT_TRUE(m->getDTI()->isKindOf(&nDraw::MaterialStd::DTI)) << name;
        EXPECT_EQ(m->getDrawKind(), 11u) << name;
    }
    rModel model;
    ASSERT_TRUE(load(model, content::writeMod(content::sampleFigureModel())));
    model.mpMaterialResource = materials;   // the model holds the reference now
    ASSERT_TRUE(model.onLoaded());
    EXPECT_EQ(model.getMaterial(0), materials->findMaterial("body"));
    EXPECT_EQ(model.getMaterial(1), materials->findMaterial("flag"));
    auto* unit = new uBaseModel;
    unit->setModel(&model);
    unit->mPos = {0.0f, -95.0f, -300.0f, 0.0f};
    unit->move();
    // Colour and shadow as the probe draws them; a unit without joints has no velocity pass.
    const struct {
        uint32_t mask;
        size_t items;
    } kPasses[] = {{0x1, 2}, {0x200, 2}, {0x21, 0}};
    for (const auto& pass : kPasses) {
        const Body b = [&](cDraw& d) {
            d.mGroupMask = uint16_t(pass.mask);
            d.setPass(11);
            unit->draw(&d);
        };
        learn(b);
        size_t n = 0;
        frameWith(b, [&](cDraw& d) { n = draws(d).size(); });
        EXPECT_EQ(n, pass.items) << "pass mask 0x" << std::hex << pass.mask;
    }
    delete unit;
    model.unload();
}

// A viewport's units draw after its scene view's setup, which leaves the
// context in its last pass (the composition); each primitive's item goes
// into the pass its material's batch selects, the plain and the jointed
// unit alike, or it would be drawn after the picture was composed. In the
// shadow's caster pass it stays in the caster's pass, drawn into the map.
TEST_F(SampleFigure, ItsItemsGoIntoThePassTheirMaterialSelects) {
    const std::vector<uint8_t> mrl = content::sampleFigureMaterials();
    auto* materials = new rMaterial;
    ASSERT_TRUE(materials->loadImage(mrl.data(), uint32_t(mrl.size())) && materials->onLoaded());
    rModel model;
    ASSERT_TRUE(load(model, content::writeMod(content::sampleFigureModel())));
    model.mpMaterialResource = materials;
    ASSERT_TRUE(model.onLoaded());
    const struct {
        uint32_t mask, entering, pass;
    } kCases[] = {{0x1, 11, 11}, {0x1, 20, 11}, {0x1, 22, 11}, {0x200, 1, 1}};
    for (bool jointed : {false, true}) {
        uBaseModel* unit = jointed ? new uModel : new uBaseModel;
        unit->setModel(&model);
        unit->mPos = {0.0f, -95.0f, -300.0f, 0.0f};
        unit->move();
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << (jointed ? "uModel" : "uBaseModel") << " mask 0x" << std::hex << c.mask
                                            << std::dec << " entering pass " << c.entering);
            const Body b = [&](cDraw& d) {
                d.mGroupMask = uint16_t(c.mask);
                d.setPass(c.entering);
                unit->draw(&d);
            };
            learn(b);
            std::vector<uint32_t> passes;
            frameWith(b, [&](cDraw& d) {
                for (uint32_t i = 0; i < d.mTagNum; ++i) {
                    const auto* cmd = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
                    if (cmd && cDraw::kindOf(cmd->mHeader) == cDraw::CMD_DRAW_INDEXED)
                        passes.push_back(d.mpItems[i].mSortWord >> 27);
                }
            });
            EXPECT_EQ(passes, std::vector<uint32_t>(2, c.pass));
        }
        delete unit;
    }
    model.unload();
}

// A material name the file lacks gives the shader system's null material,
// which draws the primitive in the colour pass as well.
TEST_F(SampleFigure, ANameTheFileLacksDrawsWithTheNullMaterial) {
    const std::vector<uint8_t> mrl = content::sampleFigureMaterials();
    auto* materials = new rMaterial;
    ASSERT_TRUE(materials->loadImage(mrl.data(), uint32_t(mrl.size())) && materials->onLoaded());
    content::ModModel figure = content::sampleFigureModel();
    figure.materials[1] = "cape";
    rModel model;
    ASSERT_TRUE(load(model, content::writeMod(figure)));
    model.mpMaterialResource = materials;
    ASSERT_TRUE(model.onLoaded());
    ASSERT_EQ(model.getMaterial(1), shaders->mpNullMaterial);
    auto* unit = new uBaseModel;
    unit->setModel(&model);
    unit->mPos = {0.0f, -95.0f, -300.0f, 0.0f};
    unit->move();
    const Body b = [&](cDraw& d) {
        d.mGroupMask = 1;
        d.setPass(11);
        unit->draw(&d);
    };
    learn(b);
    std::vector<uint32_t> drawn;
    frameWith(b, [&](cDraw& d) { drawn = starts(d); });
    EXPECT_EQ(drawn, (std::vector<uint32_t>{model.mpPrimitives[0].getStartIndex(), model.mpPrimitives[2].getStartIndex()}));
    delete unit;
    model.unload();
}

} // namespace
