// Model units on a recording draw context: level of detail, culling levels,
// batches per material run, sort keys, parts, skinning selections, the
// world-matrix bits and bounds, and the sort centre's parent walk.
#include "ModelFixture.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uBaseModel.h"
#include "engine/model/uModel.h"
#include "engine/scene/nDrawScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace modeltest;
using content::ModModel;

// Each test builds one model and one unit on it, then reads back what the unit recorded. The unit
// points at the fixture's model, so build() must run before place() or drawn(), and the two are
// taken down in the opposite order.
struct ModelDraw : ModelFixture {
    rModel model;
    // One counter per material slot. CountingMaterial::clone() hands on the same pointer, so the
    // instances a unit makes from the model's materials still count here.
    int batches[2] = {};
    uBaseModel* unit = nullptr;

    void build(const ModModel& m) {
        ASSERT_TRUE(load(model, content::writeMod(m)));
        nDraw::Material* list[2] = {new CountingMaterial(&batches[0]), new CountingMaterial(&batches[1])};
        ASSERT_TRUE(model.setMaterials(list, 2));
        for (auto* l : list) l->release();
        unit = new uBaseModel;
        unit->setModel(&model);
    }
    void TearDown() override {
        // The unit holds a reference to the model, so it goes before the model is unloaded and
        // before the base class ends the shaders and the renderer.
        delete unit;
        model.unload();
        ModelFixture::TearDown();
    }
    void place(float x, float y, float z) {
        unit->mPos = {x, y, z, 0.0f};
        unit->move();
    }
    // The first indices drawn by the unit in a pass of this mask and kind.
    std::vector<uint32_t> drawn(uint32_t passMask = 1, uint32_t kind = 11) {
        const Body body = [&](cDraw& d) {
            d.mGroupMask = uint16_t(passMask);
            d.setPass(kind);
            unit->draw(&d);
        };
        learn(body);
        // The learning frame has already called the materials' setDrawStates(), so without this
        // reset each run would be counted twice.
        batches[0] = batches[1] = 0;
        std::vector<uint32_t> out;
        frameWith(body, [&](cDraw& d) { out = starts(d); });
        return out;
    }
};

// Primitive i draws the indices of box i.
content::ModPrimitive boxPrimitive(uint32_t i, uint32_t material = 0) { return primitive(36 * i, 36, material, i); }

TEST_F(ModelDraw, LevelOfDetailByDistanceToTheSortCentre) {
    ModModel m = boxes(3);
    m.lod[0] = 100;
    m.lod[1] = 200;
    for (uint32_t i = 0; i < 3; ++i) {
        m.primitives.push_back(boxPrimitive(i));
        m.primitives.back().lodMask = 1u << i;   // LOD 1, 2, 4
    }
    build(m);
    // The upper limits are inclusive: 200 still draws box 1, whose indices start at 36, and 201
    // moves on to box 2 at 72. The camera sits at the origin, so the distance is the unit's
    // negated z.
    const struct {
        float distance;
        uint32_t first;
    } cases[] = {{50, 0}, {150, 36}, {200, 36}, {201, 72}};
    for (const auto& c : cases) {
        place(0, 0, -c.distance);
        EXPECT_EQ(drawn(), std::vector<uint32_t>{c.first}) << c.distance;
    }
    // A fixed LOD type is the mask itself.
    unit->setLODType(6);
    // 6 is binary 110, so the primitives with masks 2 and 4 are drawn together, at a distance
    // where the automatic choice takes only box 0.
    place(0, 0, -50);
    EXPECT_EQ(drawn(), (std::vector<uint32_t>{36, 72}));
}

TEST_F(ModelDraw, CullLevelsZeroOneAndThreeOnAModelAcrossTheNearPlane) {
    ModModel m = boxes(2);
    m.sphere[3] = 100.0f;
    for (int k = 0; k < 3; ++k) m.boxMin[k] = -100.0f, m.boxMax[k] = 100.0f;
    m.primitives = {boxPrimitive(0), boxPrimitive(1)};
    // The second primitive's bounds lie behind the camera.
    content::ModBounds& b = m.primitives[1].bounds[0];
    // Local z 60 plus the unit's -50 gives world z 10, behind a camera that looks down -z. Sphere,
    // box and oriented box are all moved, so the answer is the same whichever shape a level tests.
    b.sphere[2] = 60.0f;
    b.min[2] = 59.0f;
    b.max[2] = 61.0f;
    b.obb[14] = 60.0f;
    build(m);
    place(0, 0, -50);
    // Levels 0 and 1 keep both primitives, as the model as a whole reaches into the view; from
    // level 2 on the second primitive is tested by itself and dropped.
    const struct {
        int32_t level;
        std::vector<uint32_t> first;
    } cases[] = {{0, {0, 36}}, {1, {0, 36}}, {2, {0}}, {3, {0}}};
    for (const auto& c : cases) {
        unit->setVFCullLevel(c.level);
        EXPECT_EQ(drawn(), c.first) << c.level;
    }
    // Wholly outside: nothing, at any level but 0.
    unit->setVFCullLevel(3);
    place(0, 0, 500);
    EXPECT_TRUE(drawn().empty());
    unit->setVFCullLevel(0);
    EXPECT_EQ(drawn().size(), 2u);
}

// Materials 0, 0, 1, 0 make three runs, so material 0 provides two batches and material 1 one. The
// last primitive does not join the first run although it uses the same material, because only
// direct neighbours share a batch.
TEST_F(ModelDraw, ABatchPerMaterialRunAndPrimitivesWithoutBoundsNotTestedAlone) {
    ModModel m = boxes(4);
    m.sphere[3] = 100.0f;
    for (int k = 0; k < 3; ++k) m.boxMin[k] = -100.0f, m.boxMax[k] = 100.0f;
    m.primitives = {boxPrimitive(0, 0), boxPrimitive(1, 0), boxPrimitive(2, 1), boxPrimitive(3, 0)};
    // The last primitive has no bounds blocks: it is drawn whatever it covers.
    m.primitives[3].bounds.clear();
    build(m);
    place(0, 0, -50);   // straddling: primitives are tested one by one
    EXPECT_EQ(drawn(), (std::vector<uint32_t>{0, 36, 72, 108}));
    EXPECT_EQ(batches[0], 2);
    EXPECT_EQ(batches[1], 1);
}

// In pass 16 the sort word holds the pass in its top 5 bits, then 15 bits of inverted depth, then
// 12 low bits that take the sub key. A larger depth gives a smaller key, so farther primitives
// come first in ascending order.
TEST_F(ModelDraw, SortKeysOfDepthSortedPassesTakeTheSubKeyAndTheOwnCentre) {
    ModModel m = boxes(3);
    m.primitives = {boxPrimitive(0), boxPrimitive(1), boxPrimitive(2)};
    m.primitives[1].subKey = 5;
    m.primitives[2].flags = 1 | 4;   // its own sort centre, 20 further away
    // Local z -20 on a unit at -100 gives this primitive a depth of 120, against 101 for those
    // that use the model's centre and radius.
    m.primitives[2].bounds[0].sphere[2] = -20.0f;
    build(m);
    place(0, 0, -100);
    std::vector<uint32_t> words;
    const Body body = [&](cDraw& d) {
        d.mGroupMask = 1;
        d.setPass(16);
        unit->draw(&d);
    };
    learn(body);
    frameWith(body, [&](cDraw& d) {
        for (uint32_t i = 0; i < d.mTagNum; ++i) {
            const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
            if (c && cDraw::kindOf(c->mHeader) == cDraw::CMD_DRAW_INDEXED) words.push_back(d.mpItems[i].mSortWord);
        }
        ASSERT_EQ(words.size(), 3u);
        const uint32_t offset = d.mSortKey;
        // Sphere radius 1 plus depth 100: key (0x7FFF - 101) << 12.
        EXPECT_EQ(words[0] & 0x7FFFFFF, ((uint32_t(0x7FFF - 101) << 12) + offset) & 0x7FFFFFF);
        EXPECT_EQ(words[1] - words[0], 5u);
        EXPECT_EQ(words[2] & 0x7FFFFFF, ((uint32_t(0x7FFF - 120) << 12) + offset) & 0x7FFFFFF);
        for (uint32_t w : words) EXPECT_EQ(w >> 27, 16u);
    });
    // Ascending passes sort by the plain depth key.
    frameWith([&](cDraw& d) {
        d.mGroupMask = 1;
        d.setPass(11);
        unit->draw(&d);
    }, [&](cDraw& d) {
        const auto list = draws(d);
        ASSERT_FALSE(list.empty());
        // Here the depth goes in uninverted, 100 + 1 = 101, so nearer draws get the smaller key.
        EXPECT_EQ(d.mpItems[0].mSortWord & 0x7FFFFFF, (101u + d.mSortKey) & 0x7FFFFFF);
    });
}

TEST_F(ModelDraw, PartsPassesAndTheVelocityPass) {
    ModModel m = boxes(3);
    m.primitives = {boxPrimitive(0), boxPrimitive(1), boxPrimitive(2)};
    m.primitives[2].passMask = 0x4;   // shadow pass only
    build(m);
    place(0, 0, -30);
    EXPECT_EQ(drawn(), (std::vector<uint32_t>{0, 36}));
    unit->setPartsDisp(false, 1);
    EXPECT_EQ(drawn(), std::vector<uint32_t>{0});
    // The primitive's pass bit 0x4 answers to group mask 0x8, not to the group bit of the same
    // value: the two masks are laid out differently.
    EXPECT_EQ(drawn(0x8), std::vector<uint32_t>{72});
    EXPECT_TRUE(drawn(0x4).empty());   // the receive pass: casting is not receiving
    // The property page shows the first 128 bits; AllOff clears all 512.
    KxPropertyList list;
    unit->createPropertyList(&list);
    KxPropertyNode* off = list.findByName("AllOff");
    ASSERT_NE(off, nullptr);
    off->fireEvent();
    // 0 and 127 are the ends of the range the page shows, 128 and 511 the ends of the rest, so a
    // clear that stopped at the visible bits would fail here.
    for (uint32_t n : {0u, 127u, 128u, 511u}) EXPECT_FALSE(unit->getPartsDisp(n)) << n;
    unit->setAllParts(1);
    // Velocity: nothing drawn, the states are still put back.
    frameWith([&](cDraw& d) {
        d.mGroupMask = 0x21;
        // Puts another object into slot 1281 first, so that finding the slot's own index there
        // afterwards shows that draw() restored it.
        d.selectDefault(1281, 1500);
        unit->draw(&d);
    }, [&](cDraw& d) {
        EXPECT_TRUE(draws(d).empty());
        EXPECT_EQ(d.entry(1281).mWord, 1281u);
    });
    // Zero transparency hides the model whole.
    unit->mTransparency = 0.0f;
    EXPECT_TRUE(drawn().empty());
}

// Kinds 3 and 4 share one pair of objects, and so do 5 and 31, the largest value the field holds.
// Kind 0 has a transform but no variant, which the 0 in the table marks.
TEST_F(ModelDraw, SkinningKindsSelectTheirTransformAndVariant) {
    ModModel m = boxes(1);
    m.primitives = {boxPrimitive(0)};
    build(m);
    place(0, 0, -30);
    const struct {
        uint8_t kind;
        uint32_t transform, variant;
    } cases[] = {{0, 1108, 0}, {1, 1109, 1117}, {2, 1110, 1118}, {3, 1112, 1120}, {4, 1112, 1120}, {5, 1114, 1122},
                 {31, 1114, 1122}};
    for (const auto& c : cases) {
        // Rewrites the low byte of the loaded primitive in place: bit 0 set and the kind in bits 3
        // to 7, so kind 31 gives 0xF9. The upper 24 bits stay as loaded.
        model.mpPrimitives[0].mWord[2] = (model.mpPrimitives[0].mWord[2] & ~0xFFu) | 1u | uint32_t(c.kind) << 3;
        frameWith([&](cDraw& d) {
            d.mGroupMask = 1;
            unit->draw(&d);
        }, [&](cDraw& d) {
            EXPECT_EQ(d.entry(1107).mWord & 0xFFF, c.transform) << int(c.kind);
            if (c.variant) { EXPECT_EQ(d.entry(1115).mWord & 0xFFF, c.variant) << int(c.kind); }
            // The stored handle: the object's own name part.
            if (c.variant) { EXPECT_EQ(d.entry(1107).mWord ^ (d.nameHash(1107) << 12), shaders->handleOfIndex(c.transform)); }
        });
    }
}

// With a border of 40, counts up to 32 take the first pair, 33 to 40 the second, and at 41 both
// slots hold their own index. Both limits are inclusive.
TEST_F(ModelDraw, SkinningVariantsByJointCountAgainstTheBorder) {
    const struct {
        uint32_t joints, a, b;
    } cases[] = {{32, 1104, 1105}, {33, 1106, 1103}, {40, 1106, 1103}, {41, 1102, 1103}, {1, 1104, 1105}};
    for (const auto& c : cases) {
        frameWith([&](cDraw& d) {
            uModel::selectSkinningVariant(&d, c.joints, 40);
            EXPECT_EQ(d.entry(1102).mWord & 0xFFF, c.a) << c.joints;
            EXPECT_EQ(d.entry(1103).mWord & 0xFFF, c.b) << c.joints;
        });
    }
}

TEST_F(ModelDraw, WorldMatrixBitsAndBounds) {
    ModModel m = boxes(1);
    m.sphere[0] = 1.0f;
    m.sphere[3] = 3.0f;
    m.boxMin[0] = -1, m.boxMin[1] = -2, m.boxMin[2] = -3;
    // The box centre is (1, 0, -1) with half sizes of 2, so a unit at x = 5 has its box centre at
    // x 6 and z -1.
    m.boxMax[0] = 3, m.boxMax[1] = 2, m.boxMax[2] = 1;
    m.primitives = {boxPrimitive(0)};
    build(m);
    auto bits = [&] { return unit->mRenderWord & 0x1C0u; };
    place(0, 0, 0);
    EXPECT_EQ(bits(), 0u);
    place(5, 0, 0);
    EXPECT_EQ(bits(), 0x100u);
    EXPECT_FLOAT_EQ(unit->mWorldSphere.x, 6.0f);
    EXPECT_FLOAT_EQ(unit->mWorldOBB.coord.m[3][0], 6.0f);
    EXPECT_FLOAT_EQ(unit->mWorldOBB.coord.m[3][2], -1.0f);
    EXPECT_FLOAT_EQ(unit->mWorldOBB.extent.y, 2.0f);
    EXPECT_FLOAT_EQ(unit->mLightReceiver.x, 6.0f);
    EXPECT_FLOAT_EQ(unit->mLightReceiver.w, 100.0f);
    unit->mScale = {2.0f, 1.0f, 1.0f, 0.0f};
    place(0, 0, 0);
    // Scaling one axis sets 0x40 and 0x80 together, and 0x100 is clear again because the unit is
    // back at the origin.
    EXPECT_EQ(bits(), 0xC0u);
    EXPECT_FLOAT_EQ(unit->mWorldSphere.w, 6.0f);
    // The defaults of the render word.
    uBaseModel fresh;
    EXPECT_EQ(fresh.getVFCullLevel(), 3);
    EXPECT_EQ(fresh.getLODType(), -1);
    EXPECT_EQ(fresh.getShaderQuality(), -1);
    EXPECT_EQ(fresh.getMaxLightNum(), 8);
    EXPECT_EQ(fresh.mDrawMode, 7u);
    sphere s;
    EXPECT_FALSE(fresh.getBoundingSphere(&s));
    EXPECT_STREQ(fresh.getClassName(), "uBaseModel");
    // With a model, the class name is the part of its path after the last backslash; the fresh
    // unit above has no model and gives its own type name.
    std::strcpy(model.mPath, "a\\b\\c");
    EXPECT_STREQ(unit->getClassName(), "c");
}

TEST_F(ModelDraw, InstancesFollowTheModelAndOnlyMaterialsBecomeInstances) {
    ModModel m = boxes(1);
    m.primitives = {boxPrimitive(0)};
    build(m);
    ASSERT_EQ(unit->mMaterialInstanceNum, 2u);
    nDraw::Material* first = unit->getMaterialInstance(0);
    EXPECT_NE(first, model.getMaterial(0));   // a clone
    const int32_t refs = model.getRefCount();
    // Setting the model it already has neither takes a second reference nor remakes the instances,
    // so pointers to them stay valid.
    unit->setModel(&model);
    EXPECT_EQ(model.getRefCount(), refs);
    EXPECT_EQ(unit->getMaterialInstance(0), first);
    // From a scene file: anything but a material leaves the instance.
    KxPropertyList list;
    unit->createPropertyList(&list);
    KxPropertyNode* n = list.findByName("mpMaterials");
    ASSERT_NE(n, nullptr);
    uCoord other;
    n->setPointer(&other);
    EXPECT_EQ(unit->getMaterialInstance(0), first);
    unit->resetAllMaterial();
    EXPECT_NE(unit->getMaterialInstance(0), nullptr);
    // refs was read while the unit held its reference, so dropping the model leaves refs - 1 and
    // takes the instances with it.
    unit->setModel(nullptr);
    EXPECT_EQ(unit->mMaterialInstanceNum, 0u);
    EXPECT_EQ(model.getRefCount(), refs - 1);
}


TEST_F(ModelDraw, ObjectConstantsFixedPositionAndDissolve) {
    ModModel m = boxes(1);
    m.primitives = {boxPrimitive(0)};
    build(m);
    unit->mPos = {1.0f, 2.0f, -30.0f, 0.0f};
    unit->move();
    unit->mTransparency = 0.25f;
    frameWith([&](cDraw& d) {
        d.mGroupMask = 1;
        unit->setupObjectDraw(&d);
        EXPECT_EQ(d.entry(1107).mWord & 0xFFF, 1108u);
        const float* w = static_cast<const float*>(d.entry(319).mpValue);
        ASSERT_NE(w, nullptr);
        // Rows of the transposed first three columns: translation in w.
        EXPECT_FLOAT_EQ(w[0], 1.0f);
        EXPECT_FLOAT_EQ(w[3], 1.0f);
        EXPECT_FLOAT_EQ(w[7], 2.0f);
        EXPECT_FLOAT_EQ(w[11], -30.0f);
        EXPECT_FLOAT_EQ(static_cast<const float*>(d.entry(540).mpValue)[0], 0.25f);
        EXPECT_EQ(d.entry(1361).mWord, 1361u);
        unit->setFixPosition(true);
        // With a fixed position no new world matrix is set: slot 319 keeps the pointer from the
        // earlier call, and slot 1107 returns to its own index.
        const void* before = d.entry(319).mpValue;
        unit->setupObjectDraw(&d);
        EXPECT_EQ(d.entry(1107).mWord, 1107u);
        EXPECT_EQ(d.entry(319).mpValue, before);
        unit->setFixPosition(false);
        unit->setDissolveEnable(true);
        unit->setupObjectDraw(&d);
        EXPECT_EQ(d.entry(1301).mWord & 0xFFF, 1303u);
        const float* dissolve = static_cast<const float*>(d.entry(538).mpValue);
        ASSERT_NE(dissolve, nullptr);
        EXPECT_FLOAT_EQ(dissolve[0], 0.5f);
        // setupObjectDraw() leaves slot 1301 selected and draw() puts it back, so code that calls
        // the setup alone has to restore the slot itself.
        unit->draw(&d);
        EXPECT_EQ(d.entry(1301).mWord, 1301u);   // put back after the model
        EXPECT_EQ(d.entry(1281).mWord, 1281u);
    });
}

// Slot 1221 depends on the scene and its light mask flag, the pass kind and the draw mode. Without
// a scene nothing is selected; mode 0x3, with neither bit 0x4 nor bit 0x100, selects nothing even
// with one. Under a light mask, modes 7, 0x103 and 0x107 each get their own technique in pass 11.
TEST_F(ModelDraw, ShadowTechniquesByDrawModePassKindAndLightMask) {
    ModModel m = boxes(1);
    m.primitives = {boxPrimitive(0)};
    m.primitives[0].passMask = 0x917;
    build(m);
    const ModelPrimitive& p = model.mpPrimitives[0];
    auto* plain = new nDraw::Scene(64, 64, 0, 0, 0);
    auto* masked = new nDraw::Scene(64, 64, 0, 0, nDraw::Scene::FLAG_LIGHT_MASK);
    // A slot holding another object carries the XOR of the two name parts.
    const struct {
        nDraw::Scene* scene;
        uint32_t drawMode, kind, word;
    } cases[] = {
        {nullptr, 7, 11, 1221},
        {plain, 7, 11, 0x845365DCu ^ (0xEA1ACu << 12)},
        {plain, 7, 16, 0x53E4E5DEu ^ (0xEA1ACu << 12)},
        {plain, 0x103, 11, 0xF75A05DDu ^ (0xEA1ACu << 12)},
        {plain, 0x103, 16, 0x20ED85DFu ^ (0xEA1ACu << 12)},
        {plain, 0x3, 11, 1221},   // casts no shadow
        {masked, 7, 11, 0xF45804C6u ^ (0xEA1ACu << 12)},
        {masked, 0x103, 11, 0x875164C7u ^ (0xEA1ACu << 12)},
        {masked, 0x107, 11, 0xD7C5F4C8u ^ (0xEA1ACu << 12)},
        {masked, 7, 16, 0xBD6A54C9u ^ (0xEA1ACu << 12)},
        {masked, 0x103, 16, 0xCE6334CAu ^ (0xEA1ACu << 12)},
    };
    for (const auto& c : cases) {
        frameWith([&](cDraw& d) {
            d.mGroupMask = 1;
            d.setPass(c.kind);
            d.mpScene = c.scene;
            unit->mDrawMode = c.drawMode;
            unit->setDrawStates(&d, p);
            EXPECT_EQ(d.entry(1221).mWord, c.word) << std::hex << c.word;
            const cDraw::ObjectEntry& mask = d.entry(795);
            if (c.scene == masked && masked->mpLightMask)
                EXPECT_EQ(mask.mWord & 0xFFFFF000u, 0xC496E000u);
            else
                EXPECT_EQ(mask.mpValue, nullptr);
            // The context outlives this body and serves later frames, while the scenes are
            // released below, so the pointer must not stay behind.
            d.mpScene = nullptr;
        });
    }
    // Shadow receiving without a scene view: the mode object only.
    for (const auto& [mode, object] : {std::pair{0xCu, 1440u}, {0x300u, 1440u}, {0x7u, 1442u}}) {
        frameWith([&](cDraw& d) {
            unit->mDrawMode = mode;
            EXPECT_EQ(unit->setupShadowReceive(&d), -1);
            EXPECT_EQ(d.entry(1439).mWord & 0xFFF, object) << mode;
        });
    }
    plain->release();
    masked->release();
}

struct Placed : public uBaseModel {};

TEST_F(ModelDraw, TheSortCentreComesFromTheTopParentStillAliveAndStopsOnACycle) {
    ModModel m = boxes(1);
    m.primitives = {boxPrimitive(0)};
    build(m);
    auto* top = new uBaseModel;
    auto* middle = new uBaseModel;
    top->setModel(&model);
    middle->setModel(&model);
    top->mPos = {10, 0, 0, 0};
    top->move();
    middle->mpParent = top;
    unit->mpParent = middle;
    place(0, 0, -5);
    EXPECT_FLOAT_EQ(unit->getSortCenter().x, 10.0f);
    top->kill();   // new units are kill-requested at once
    EXPECT_FLOAT_EQ(unit->getSortCenter().x, middle->mWorldSphere.x);
    // Top must count as alive again, or the walk would end at middle before it ever met the cycle.
    top->setBeFlag(cUnit::BE_ACTIVE);
    // A cycle from a scene file ends the walk at the unit's own centre.
    top->mpParent = middle;
    // The unit was placed at z = -5 and top at 0, so z tells the unit's own centre from top's.
    EXPECT_FLOAT_EQ(unit->getSortCenter().z, unit->mWorldSphere.z);
    // The links are cut before the deletes because the unit lives on until TearDown() and would
    // otherwise point at freed parents. Both parents go here, as each holds a reference to the
    // fixture's model.
    top->mpParent = nullptr;
    unit->mpParent = nullptr;
    delete middle;
    delete top;
}

} // namespace
