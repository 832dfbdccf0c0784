// The material-control unit: controllers addressing a model's material
// instances by control id, their accessors' defaults, dropping a dead
// target, and a schedule's unit track flashing a model.
#include "content/SdlWriter.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uBaseModel.h"
#include "engine/model/uMaterialControl.h"
#include "engine/scene/nDrawMaterial.h"
#include "tests/engine/model/ModelFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using MC = uMaterialControl;
// The model, the control and the player each go on a unit line of their own; the control built by
// the schedule's track is given kMcControlLine as well.
constexpr uint32_t kMcModelLine = 8, kMcControlLine = 9, kMcPlayerLine = 16;

// A material with the colour and alpha constants and, when asked, UV offset
// constant n (value uv).
nDraw::Material* mcMaterial(uint32_t controlId, int uvSlot = -1, float u = 0.0f, float v = 0.0f) {
    // Three rows of four floats: the colour at 0, the alpha at 4, the UV offset at 8. The
    // parameters below point into these rows, so an index changed here must change there too. Read
    // back as a base map factor, the first two rows give {0.2, 0.3, 0.4, 0.6}.
    alignas(16) float data[12] = {0.2f, 0.3f, 0.4f, 0.0f, 0.6f, 0.0f, 0.0f, 0.0f, u, v, 0.0f, 0.0f};
    // A parameter word holds its kind in the low bits and twelve bits of the constant's handle
    // from bit 20 up: a handle ending in 0x123 adds 0x12300000.
    std::vector<nDraw::MaterialParam> p = {
        {nDraw::Material::PARAM_CONSTANT | (nDraw::Material::kColorHandle & 0xFFF) << 20, &data[0], 0},
        {nDraw::Material::PARAM_CONSTANT | (nDraw::Material::kAlphaHandle & 0xFFF) << 20, &data[4], 0}};
    // With slot -1 the material has no UV constant at all, which the tests need to tell a missing
    // constant from one holding zero.
    if (uvSlot >= 0)
        p.push_back({nDraw::Material::PARAM_CONSTANT | (MC::kUVOffsetHandle[uvSlot] & 0xFFF) << 20, &data[8], 0});
    auto* m = new nDraw::MaterialStd;
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(m->setParameters(p.data(), uint32_t(p.size()), data, sizeof data));
    m->setControlId(controlId);
    // The caller gets the creation reference and has to release it.
    return m;
}

// Holds a model, a unit drawing it and a material control aimed at that unit. Both units are
// handed to the unit system, so no test deletes them; the fixture keeps its own reference to the
// model until TearDown.
struct MaterialControl : modeltest::ModelFixture {
    std::unique_ptr<sUnit> units{new sUnit(32, 32)};
    rModel* model = nullptr;
    uBaseModel* target = nullptr;
    MC* control = nullptr;

    // A model of n instances with the given control ids; instance i has UV
    // constant uvSlot[i] (-1 none) holding (i, 10 i).
    void build(const std::vector<uint32_t>& ids, const std::vector<int>& uvSlot = {}) {
        content::ModModel m = modeltest::boxes(1);
        m.primitives.push_back(modeltest::primitive(0, 36));
        m.materials.clear();
        // One material name per id, so that the unit gets as many instances as there are ids; the
        // assertion below checks this before they are replaced.
        for (size_t i = 0; i < ids.size(); ++i) m.materials.push_back("mat" + std::to_string(i));
        model = new rModel;
        const std::vector<uint8_t> bytes = content::writeMod(m);
        ASSERT_TRUE(model->loadImage(bytes.data(), uint32_t(bytes.size())));
        target = new uBaseModel;
        target->setModel(model);
        ASSERT_EQ(target->mMaterialInstanceNum, ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            // The UV value names its instance, so a read shows which one answered: instance 2
            // holds (2, 20). A uvSlot list shorter than ids leaves the remaining instances without
            // the constant.
            nDraw::Material* mat = mcMaterial(ids[i], i < uvSlot.size() ? uvSlot[i] : -1, float(i), 10.0f * i);
            target->setMaterialInstance(mat, uint32_t(i));
            // Drops the creation reference; from here on the target's instance slot is what keeps
            // the material.
            mat->release();
        }
        units->addUnit(kMcModelLine, target, nullptr);
        control = new MC;
        units->addUnit(kMcControlLine, control, nullptr);
        control->mpTarget = target;
    }
    // The order matters: the units go first because the target still uses the model, then the
    // model, and last the base fixture they were all built on.
    void TearDown() override {
        units->reset();
        units.reset();
        if (model) model->release();
        modeltest::ModelFixture::TearDown();
    }
    nDraw::Material* inst(uint32_t n) const { return target->getMaterialInstance(n); }
    // Returns a vector so that one EXPECT_EQ compares all four components.
    static std::vector<float> factorOf(nDraw::Material* m) {
        std::vector<float> f(4);
        m->getBaseMapFactor(f.data());
        return f;
    }
};

TEST_F(MaterialControl, ControllersAddressTheirIdsAndReadTheLowestIndex) {
    build({3, 5, 3, 7}, {-1, 1, 1, 0});
    // Controller 0 keeps the default id of -1, which addresses every instance. Id 3 picks
    // instances 0 and 2, and no instance has id 200.
    MC::Controller& all = control->mController[0];
    MC::Controller& three = control->mController[1];
    MC::Controller& none = control->mController[2];
    three.mControlID = 3;
    none.mControlID = 200;
    EXPECT_EQ(all.mpOwner, control);

    const float red[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    three.setBaseMapFactor(red);
    const std::vector<float> redV(red, red + 4), untouched = {0.2f, 0.3f, 0.4f, 0.6f};
    EXPECT_EQ(factorOf(inst(0)), redV);
    EXPECT_EQ(factorOf(inst(1)), untouched);
    EXPECT_EQ(factorOf(inst(2)), redV);
    EXPECT_EQ(factorOf(inst(3)), untouched);
    float out[4];
    three.getBaseMapFactor(out);
    EXPECT_EQ(std::vector<float>(out, out + 4), redV);
    all.getBaseMapFactor(out);   // instance 0
    EXPECT_EQ(std::vector<float>(out, out + 4), redV);

    // UV offsets: read from the first addressed instance that has the constant.
    float uv[2];
    // Instance 0 is addressed but lacks slot 1, so the read passes on to instance 1 and gives (1,
    // 10).
    all.getUVOffset(1, uv);
    EXPECT_EQ(uv[0], 1.0f);
    EXPECT_EQ(uv[1], 10.0f);
    three.getUVOffset(1, uv);   // instance 2
    EXPECT_EQ(uv[0], 2.0f);
    three.getUVOffset(0, uv);   // none of id 3 has it
    EXPECT_EQ(uv[0], 0.0f);
    EXPECT_EQ(uv[1], 0.0f);
    const float shift[2] = {0.25f, -0.5f};
    // A write reaches each addressed instance that already has the constant, here 1 and 2. It
    // neither adds the constant to instance 0 nor touches slot 0 of instance 3.
    all.setUVOffset(1, shift);
    EXPECT_EQ(inst(1)->findConstant(MC::kUVOffsetHandle[1])[1], -0.5f);
    EXPECT_EQ(inst(2)->findConstant(MC::kUVOffsetHandle[1])[0], 0.25f);
    EXPECT_EQ(inst(3)->findConstant(MC::kUVOffsetHandle[0])[0], 3.0f);   // another slot
    EXPECT_EQ(inst(0)->findConstant(MC::kUVOffsetHandle[1]), nullptr);

    // Frames.
    three.setFrame(2, 12.5f);
    EXPECT_EQ(inst(0)->getAnimFrame(2), 12.5f);
    EXPECT_EQ(inst(2)->getAnimFrame(2), 12.5f);
    EXPECT_EQ(inst(1)->getAnimFrame(2), 0.0f);
    EXPECT_EQ(all.getFrame(2), 12.5f);
    // Makes the two instances of id 3 differ, 4 against 12.5, so that the read shows which is
    // taken.
    inst(0)->setAnimFrame(2, 4.0f);
    EXPECT_EQ(three.getFrame(2), 4.0f);   // the lower index answers

    // A controller matching nothing writes nothing and answers defaults.
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    none.setBaseMapFactor(blue);
    none.setFrame(0, 9.0f);
    none.setUVOffset(1, shift);
    for (uint32_t i = 0; i < 4; ++i) {
        // Blue is 0 or 0.4 in every instance by now, so a 1 here could only come from the
        // controller that matches nothing.
        EXPECT_NE(factorOf(inst(i))[2], 1.0f);
        EXPECT_EQ(inst(i)->getAnimFrame(0), 0.0f);
    }
    none.getBaseMapFactor(out);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(4, 1.0f));
    EXPECT_EQ(none.getFrame(0), 0.0f);
}

// Every way of having nothing to address gives the defaults and writes nothing.
TEST_F(MaterialControl, WithoutOwnerTargetOrInstancesAccessorsAnswerDefaults) {
    build({1, 1});
    // Made through its type information instead of inside a control, so it has no owner.
    std::unique_ptr<KxObject> alone(MC::Controller::DTI.newInstance());
    ASSERT_NE(alone, nullptr);
    auto* lone = static_cast<MC::Controller*>(alone.get());
    EXPECT_EQ(lone->mpOwner, nullptr);
    EXPECT_EQ(lone->mControlID, -1);

    uBaseModel empty;   // no model, no instances
    uCoord notAModel;
    enum Case { NO_OWNER, NO_TARGET, NO_INSTANCES, NOT_A_MODEL, NULL_INSTANCE };
    for (Case c : {NO_OWNER, NO_TARGET, NO_INSTANCES, NOT_A_MODEL, NULL_INSTANCE}) {
        SCOPED_TRACE(int(c));
        // Controller 4 still has id -1, which excludes no instance: a default answer can only come
        // from what the case takes away.
        MC::Controller* k = &control->mController[4];
        // Each round starts from the working target, then removes one thing.
        control->mpTarget = target;
        if (c == NO_OWNER) k = lone;
        if (c == NO_TARGET) control->mpTarget = nullptr;
        if (c == NO_INSTANCES) control->mpTarget = &empty;
        // A scene file's reference may name any unit.
        if (c == NOT_A_MODEL) control->mpTarget = reinterpret_cast<uBaseModel*>(&notAModel);
        // This empties the target for the rest of the test, so the case has to stay last; the
        // checks on the instances are skipped for it because inst() then gives null.
        if (c == NULL_INSTANCE) {
            target->setMaterialInstance(nullptr, 0);
            target->setMaterialInstance(nullptr, 1);
        }
        const float f[4] = {0.0f, 0.0f, 0.0f, 0.0f}, uv[2] = {5.0f, 5.0f};
        k->setBaseMapFactor(f);
        k->setUVOffset(0, uv);
        k->setFrame(3, 7.0f);
        // Filled with -1, a value no default has, so an accessor that leaves its output unwritten
        // is noticed.
        float out[4] = {-1, -1, -1, -1};
        k->getBaseMapFactor(out);
        EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(4, 1.0f));
        k->getUVOffset(0, out);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_EQ(k->getFrame(3), 0.0f);
        if (c != NULL_INSTANCE) {
            // The factor offered was all zeros, so 0.2 shows that the write did not arrive.
            EXPECT_EQ(factorOf(inst(0))[0], 0.2f);
            EXPECT_EQ(inst(1)->getAnimFrame(3), 0.0f);
        }
    }
    control->mpTarget = nullptr;
}

TEST_F(MaterialControl, AKilledTargetIsDroppedAtTheNextMove) {
    build({0});
    units->update();
    EXPECT_EQ(control->mpTarget, target);   // new, then active: kept
    const float f[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    control->mController[0].setBaseMapFactor(f);
    target->kill();
    units->update();
    EXPECT_EQ(control->mpTarget, nullptr);
    // The instance was given 0.5 before the kill, so 1.0 is the default and not a value still read
    // from the old target.
    float out[4];
    control->mController[0].getBaseMapFactor(out);
    EXPECT_EQ(out[0], 1.0f);
}

// The property pages reach the values only through the accessors.
TEST_F(MaterialControl, PropertyPagesReachTheInstances) {
    build({2, 4});
    KxPropertyList unitList;
    control->createPropertyList(&unitList);
    const KxPropertyNode* t = unitList.findByName("mpTarget");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mType, PT_CLASSREF);
    EXPECT_EQ(t->mFlags, 0x10);
    const KxPropertyNode* arr = unitList.findByName("mController");
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->mType, PT_CLASS);
    EXPECT_EQ(arr->mFlags, 0x20);
    EXPECT_EQ(arr->mCount, MC::kControllers);

    MC::Controller& k = control->mController[7];
    // Id 4 belongs to instance 1, so the writes through the list must show there and leave
    // instance 0 alone.
    k.mControlID = 4;
    KxPropertyList list;
    k.createPropertyList(&list);
    const char* names[] = {"mControlID", "Common", "BaseMapFactor", "UVOffset0", "UVOffset1", "UVOffset2",
                           "Animation", "Frame0", "Frame1", "Frame2", "Frame3"};
    // Walks the list from its first node, so the order of the names is checked as well as their
    // presence.
    const KxPropertyNode* n = list.getFirst();
    for (const char* name : names) {
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->mName, name);
        n = n->mpNewer;
    }
    const KxPropertyNode* f = list.findByName("BaseMapFactor");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mFlags, PF_ACCESSOR);
    const float v[4] = {0.9f, 0.8f, 0.7f, 0.25f};
    // The node stores its accessors without their signature, so the cast must fit the property:
    // the factor is passed by pointer, a frame by value.
    reinterpret_cast<KxPropAccess::SetValue>(f->mSetter)(f->mpOwner, v, 0);
    EXPECT_EQ(factorOf(inst(1))[3], 0.25f);
    EXPECT_EQ(factorOf(inst(0))[3], 0.6f);
    const KxPropertyNode* fr = list.findByName("Frame1");
    ASSERT_NE(fr, nullptr);
    reinterpret_cast<KxPropAccess::SetF32>(fr->mSetter)(fr->mpOwner, 3.0f, 0);
    EXPECT_EQ(inst(1)->getAnimFrame(1), 3.0f);
    EXPECT_EQ(reinterpret_cast<KxPropAccess::GetF32>(fr->mGetter)(fr->mpOwner, 0), 3.0f);
    control->mpTarget = nullptr;
}

// A schedule's "MaterialControl" track flashes the model that plays it: the
// model looks the unit up by class and name and makes itself the target.
TEST_F(MaterialControl, AScheduleTrackFlashesTheTargetsMaterials) {
    build({1, 2});
    content::SdlWriter w;
    w.setLength(20);
    const uint32_t unit = w.addUnit("MaterialControl", &MC::DTI, kMcControlLine);
    // The id and the colour must reach the same controller. On one still holding the default id of
    // -1, the colour would change instance 0 too, which the test rules out.
    w.addInteger("mControlID", w.addMember("mController", unit, PT_CLASS, 1), PT_S32, {{0, 0}}, {2});
    const uint32_t second = w.addMember("mController", unit, PT_CLASS, 1);
    // White at frame 0 to red at frame 10. Red is 1 at both keys, so the green component is the
    // one that shows how far the change has come.
    w.addFloat4("BaseMapFactor", second, PT_VECTOR4, {{0, 3}, {10, 3}},
                {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}});
    const std::vector<uint8_t> bytes = w.build();
    ASSERT_FALSE(bytes.empty());
    KxMemoryStream stream(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    auto* s = new rScheduler;
    ASSERT_TRUE(s->load(&stream));
    auto* player = new uScheduler;
    units->addUnit(kMcPlayerLine, player, nullptr);
    player->setScheduler(s);
    // The player holds the schedule from here on; the test gives up its own reference.
    s->release();
    player->setPause(false);
    units->update();   // binds the units
    // Only after the update above does the player have its unit, so the lookup can't come earlier.
    const int32_t at = player->findUnit(&MC::DTI, "MaterialControl");
    ASSERT_GE(at, 0);
    auto* fromTrack = static_cast<MC*>(player->getUnit(uint32_t(at)));
    ASSERT_NE(fromTrack, nullptr);
    // The track carries no target key, so the test sets the target by hand before playing on.
    fromTrack->mpTarget = target;
    // Six updates end between the two keys, so green lies strictly between 1 and 0; the eight
    // further down pass frame 10, where it has reached 0.
    for (int i = 0; i < 6; ++i) units->update();
    const std::vector<float> f1 = factorOf(inst(1));
    EXPECT_FLOAT_EQ(f1[0], 1.0f);
    EXPECT_GT(f1[1], 0.0f);
    EXPECT_LT(f1[1], 1.0f);   // on its way to red
    EXPECT_EQ(factorOf(inst(0))[1], 0.3f);   // id 1 is not addressed
    for (int i = 0; i < 8; ++i) units->update();
    EXPECT_FLOAT_EQ(factorOf(inst(1))[1], 0.0f);
    fromTrack->mpTarget = nullptr;
    control->mpTarget = nullptr;
}

} // namespace
