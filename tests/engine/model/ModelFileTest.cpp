// Model files: what the loader builds from a written file, every check it
// makes on a bad one, deterministic mutations, and unloading.
#include "ModelFixture.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawVertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace modeltest;
using content::ModModel;

struct ModelFile : ModelFixture {};

// A small skeleton: root, child, grandchild; joint numbers 10, 20, 30.
ModModel skinned() {
    ModModel m = boxes(4);
    for (int i = 0; i < 3; ++i) {
        content::ModJoint j;
        j.number = uint8_t(10 * (i + 1));
        // 0xFF marks a root; the others name their parent by its index in the joint array, not by
        // its joint number.
        j.parent = i == 0 ? 0xFF : uint8_t(i - 1);
        j.symmetry = uint8_t(i);
        j.offset[1] = float(i);
        // Element 13 is row 3, column 1, the y translation, which the loading test reads back as
        // m[3][1].
        j.rest[13] = float(i);
        m.joints.push_back(j);
    }
    // Chosen so that the extent cannot be mistaken for the longest side: the sides are 5, 6 and 5,
    // while the largest max minus the smallest min is 4 - -5 = 9.
    m.boxMin[0] = -2, m.boxMin[1] = -5, m.boxMin[2] = -1;
    m.boxMax[0] = 3, m.boxMax[1] = 1, m.boxMax[2] = 4;
    m.groups.resize(2);
    m.groups[1][5] = 7;
    // Three primitives; only the second and third differ (in stride).
    m.primitives = {primitive(0, 36), primitive(36, 36), primitive(72, 36)};
    // Block counts of 1, 0 and 2 give running indices 0, 1 and 1, so the primitive without blocks
    // and the one after it share an index.
    m.primitives[1].bounds.clear();
    m.primitives[2].stride = 14;
    m.primitives[2].baseVertex = 0;
    m.primitives[2].partId = 9;
    m.primitives[2].bounds.resize(2);
    m.primitives[2].bounds[1].sphere[3] = 42.0f;
    return m;
}

TEST_F(ModelFile, LoadsTheSectionsNumbersBatchesAndPointsAtBlocks) {
    rModel model;
    ASSERT_TRUE(load(model, content::writeMod(skinned())));
    EXPECT_EQ(model.mJointNum, 3u);
    EXPECT_EQ(model.mPrimitiveNum, 3u);
    EXPECT_EQ(model.mMaterialNum, 2u);
    EXPECT_EQ(model.mIndexNum, 4u * 36);
    EXPECT_EQ(model.mGroupNum, 2u);
    EXPECT_EQ(model.mpGroups[1].mBytes[5], 7);
    EXPECT_STREQ(model.getMaterialName(1), "mat1");
    EXPECT_EQ(model.mpJoints[2].mParent, 1);
    EXPECT_FLOAT_EQ(model.mpRestMatrices[2].m[3][1], 2.0f);
    EXPECT_EQ(model.getJointIndex(20), 1);
    // 21 lies between two numbers in use. An unused number answers 0xFF, the same value that marks
    // a missing parent.
    EXPECT_EQ(model.getJointIndex(21), 0xFF);
    // Extent: largest max minus smallest min; origin the box minimum.
    EXPECT_FLOAT_EQ(model.mBoxExtent, 4.0f - -5.0f);
    EXPECT_FLOAT_EQ(model.mBoxOrigin.y, -5.0f);
    EXPECT_FLOAT_EQ(model.mBoxMin.w, 0.0f);
    EXPECT_EQ(model.mLODDistance[1], 2000);
    // Batches 1, 1, 2; block indices 0, 1 (none of its own), 1.
    const uint32_t batches[3] = {1, 1, 2}, blocks[3] = {0, 1, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        // Batch numbers start at 1 and go up at the third primitive because its stride differs;
        // the missing bounds of the second start no new batch.
        EXPECT_EQ(model.mpPrimitives[i].getBatchNo(), batches[i]) << i;
        EXPECT_EQ(model.mpPrimitives[i].getBoundsIndex(), blocks[i]) << i;
    }
    // Its index 1 is also that of the next primitive's first block, so getBounds() must go by the
    // block count and give null.
    EXPECT_EQ(model.getBounds(model.mpPrimitives[1]), nullptr);
    EXPECT_FLOAT_EQ(model.getBounds(model.mpPrimitives[2])[1].mSphere.w, 42.0f);
    EXPECT_EQ(model.mBoundsNum, 3u);
    // The declaration handle is resolved against the loaded table.
    EXPECT_EQ(model.mpPrimitives[0].getVertexFormat(), shobj::kQuadFormat);
    ASSERT_NE(model.getVertexBuffer(), nullptr);
    ASSERT_NE(model.getIndexBuffer(), nullptr);
    EXPECT_EQ(model.findPrimitive(9), 2u);
    // Primitives 0 and 1 both have part id 0, and the first match wins.
    EXPECT_EQ(model.findPrimitive(0), 0u);
    EXPECT_EQ(model.findPrimitive(77), 0u);   // no match answers 0 as well
    KxPropertyList list;
    model.createPropertyList(&list);
    KxPropertyNode* n = list.findByName("mPrimitiveNum");
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->mFlags & PF_READONLY);
}

TEST_F(ModelFile, VersionsOtherThan205AndAWrongMagicAreRefused) {
    // One below and one above, so a check with only a lower or only an upper limit would fail.
    for (uint16_t v : {204, 206}) {
        ModModel m = skinned();
        m.version = v;
        rModel model;
        EXPECT_FALSE(load(model, content::writeMod(m))) << v;
        EXPECT_EQ(model.mpPrimitives, nullptr);
    }
    auto file = content::writeMod(skinned());
    // Byte 3 is the last of the four-byte magic, so this shows that the comparison reaches its
    // end.
    file[3] = 1;
    rModel model;
    EXPECT_FALSE(load(model, file));
}

TEST_F(ModelFile, WithoutJointsGroupsOrVerticesThoseSectionsAreNotRead) {
    ModModel m = boxes(1);
    // No vertices or indices are left, so the primitive must draw an empty range, or the range
    // check would refuse the file.
    m.primitives = {primitive(0, 0)};
    m.vertices.clear();
    m.indices.clear();
    content::ModLayout at;
    auto file = content::writeMod(m, &at);
    // Offsets of sections that are not read may be anything.
    const uint32_t junk = 0xFFFFFFF0u;
    // Each of these three offsets would fail the section check if it were used, so a successful
    // load shows that the loader skipped them.
    std::memcpy(&file[0x24], &junk, 4);
    std::memcpy(&file[0x28], &junk, 4);
    std::memcpy(&file[0x34], &junk, 4);
    rModel model;
    ASSERT_TRUE(load(model, file));
    EXPECT_FLOAT_EQ(model.mBoxExtent, 1.0f);
    EXPECT_FLOAT_EQ(model.mBoxOrigin.x, 0.0f);
    // With no joints, all 256 joint numbers must map to 0xFF, since any other value would name a
    // joint that does not exist.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(model.mJointNoTable[i], 0xFF) << i;
    EXPECT_EQ(model.getVertexBuffer(), nullptr);
    EXPECT_NE(model.getIndexBuffer(), nullptr);   // always made
}

TEST_F(ModelFile, ABlockCountAtTheVeryEndReadsZero) {
    ModModel m = boxes(0);
    m.primitives = {primitive(0, 0)};
    m.primitives[0].bounds.clear();
    content::ModLayout at;
    auto file = content::writeMod(m, &at);
    // Cuts off the count itself, not only the blocks. The one primitive asks for no blocks, so a
    // count of zero is enough for it.
    file.resize(at.blockCount);   // the file stops where the count would be
    const uint32_t end = uint32_t(file.size());
    // The vertex and index sections follow the blocks, so their offsets now lie past the end,
    // which the loader refuses. Both are pulled back to the new end.
    std::memcpy(&file[0x34], &end, 4);
    std::memcpy(&file[0x38], &end, 4);
    rModel model;
    ASSERT_TRUE(load(model, file));
    EXPECT_EQ(model.mBoundsNum, 0u);
    EXPECT_EQ(model.getBounds(model.mpPrimitives[0]), nullptr);
}

// Each case changes one thing of a valid file; every one is refused and
// leaves nothing loaded.
TEST_F(ModelFile, EveryCheckRefusesItsFault) {
    // A case edits either the model before it is written or the bytes afterwards, and the unused
    // function stays null. Byte edits find their place through the layout that the writer fills
    // in.
    struct Case {
        const char* what;
        std::function<void(ModModel&)> model;
        std::function<void(std::vector<uint8_t>&, const content::ModLayout&)> bytes;
    };
    auto put32 = [](std::vector<uint8_t>& f, uint32_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    // Many bad values sit just past a limit, given 3 joints, 2 materials and 4 * 36 = 144 indices:
    // material 2, parent 3, part id 512, and an index range ending at 72 + 73 = 145.
    const Case cases[] = {
        {"section offset behind the reader", nullptr,
         [&](auto& f, auto& l) { put32(f, 0x2C, l.joints); }},
        {"section offset past the end", nullptr, [&](auto& f, auto&) { put32(f, 0x38, uint32_t(f.size()) + 1); }},
        {"group array larger than the file", nullptr, [&](auto& f, auto&) { put32(f, 0x20, 0x7FFFFFFF); }},
        {"index array larger than the file", nullptr, [&](auto& f, auto&) { put32(f, 0x10, 0x40000000); }},
        {"256 joints", [](ModModel& m) { m.joints.resize(256); }, nullptr},
        {"block counts past the table", nullptr, [&](auto& f, auto& l) { put32(f, l.blockCount, 2); }},
        {"material index not below the count", [](ModModel& m) { m.primitives[0].material = 2; }, nullptr},
        {"part id 512", [](ModModel& m) { m.primitives[1].partId = 512; }, nullptr},
        {"parent not below the joint count", [](ModModel& m) { m.joints[1].parent = 3; }, nullptr},
        {"symmetry not below the joint count", [](ModModel& m) { m.joints[0].symmetry = 200; }, nullptr},
        {"joint-number entry not below the count",
         [](ModModel& m) {
             // The whole table is written out so that entry 4 reaches the file; its value 3 is one
             // past the last joint index, 2.
             m.jointNoTable.assign(256, 0xFF);
             m.jointNoTable[4] = 3;
         },
         nullptr},
        {"parent cycle",
         [](ModModel& m) {
             // Both parents are below the joint count, so only a check that follows the chain can
             // find this.
             m.joints[1].parent = 2;
             m.joints[2].parent = 1;
         },
         nullptr},
        {"own parent", [](ModModel& m) { m.joints[0].parent = 0; }, nullptr},
        {"index range outside the indices", [](ModModel& m) { m.primitives[2].indexCount = 73; }, nullptr},
        {"indexed vertex outside the data", [](ModModel& m) { m.primitives[0].baseVertex = 30; }, nullptr},
        {"vertex offset outside the data", [](ModModel& m) { m.primitives[1].vertexOffset = 28 * 30; }, nullptr},
        {"no stride", [](ModModel& m) { m.primitives[0].stride = 0; }, nullptr},
        {"short index data", nullptr, [](auto& f, auto&) { f.pop_back(); }},
        {"short vertex data", nullptr, [](auto& f, auto& l) { f.resize(l.vertices + 10); }},
        {"short primitive section", nullptr, [](auto& f, auto& l) { f.resize(l.primitives + 50); }},
        {"short joint section", nullptr, [](auto& f, auto& l) { f.resize(l.joints + 30); }},
        {"short block", nullptr, [](auto& f, auto& l) { f.resize(l.blocks + 100); }},
    };
    for (const Case& c : cases) {
        ModModel m = skinned();
        if (c.model) c.model(m);
        content::ModLayout layout;
        auto file = content::writeMod(m, &layout);
        if (c.bytes) c.bytes(file, layout);
        rModel model;
        EXPECT_FALSE(load(model, file)) << c.what;
        // Some faults lie in late sections, when earlier ones may already be built; a refused load
        // must still leave the model empty.
        EXPECT_EQ(model.mpPrimitives, nullptr) << c.what;
        EXPECT_EQ(model.getIndexBuffer(), nullptr) << c.what;
        EXPECT_EQ(model.mJointNum, 0u) << c.what;
    }
}

// Thousands of deterministic mutations of a valid file: each loads or fails
// cleanly, and what loads keeps every index the drawing uses in range.
TEST_F(ModelFile, MutationsLoadOrFailCleanly) {
    const auto good = content::writeMod(skinned());
    uint32_t seed = 0x1234567u, loaded = 0;
    auto next = [&] {
        // Relies on unsigned arithmetic wrapping at 2^32. The shift then drops the low 8 bits,
        // which repeat with short periods in a generator of this kind.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        auto file = good;
        const uint32_t edits = 1 + next() % 4;
        for (uint32_t e = 0; e < edits; ++e) {
            const uint32_t at = next() % uint32_t(file.size());
            switch (next() % 4) {
            case 0: file[at] = uint8_t(next()); break;
            case 1: file[at] ^= uint8_t(1u << (next() % 8)); break;
            case 2: file.resize(at); break;
            default: std::memset(&file[at], 0xFF, std::min<size_t>(4, file.size() - at)); break;
            }
            // A cut at position 0 empties the file, and the next edit would take its position
            // modulo zero. The empty file still goes to the loader.
            if (file.empty()) break;
        }
        rModel model;
        // A refusal is a good outcome for a mutated file; only what was accepted has to meet the
        // limits below.
        if (!load(model, file)) continue;
        ++loaded;
        for (uint32_t i = 0; i < model.mPrimitiveNum; ++i) {
            const ModelPrimitive& p = model.mpPrimitives[i];
            ASSERT_LT(p.getMaterialNo(), model.mMaterialNum);
            ASSERT_LT(p.getPartId(), 512u);
            // Summed in 64 bits, as a 32-bit sum of two broken values could wrap round and pass.
            ASSERT_LE(uint64_t(p.getBoundsIndex()) + p.getBoundsNum(), model.mBoundsNum);
            ASSERT_LE(uint64_t(p.getStartIndex()) + p.getIndexCount(), model.mIndexNum);
        }
        for (uint32_t j = 0; j < model.mJointNum; ++j) {
            const uint8_t parent = model.mpJoints[j].mParent;
            ASSERT_TRUE(parent == 0xFF || parent < model.mJointNum);
        }
    }
    // Guards against a loader that refuses everything, which would get through the loop without
    // one limit being checked.
    EXPECT_GT(loaded, 0u);
}

TEST_F(ModelFile, UnloadWithoutTheRenderSystemStillFreesTheArrays) {
    auto* model = new rModel;
    ASSERT_TRUE(load(*model, content::writeMod(skinned())));
    // Read before unload(), which clears the model's own pointers; the test needs them to release
    // the buffers at the end.
    nDraw::VertexBuffer* vb = model->getVertexBuffer();
    nDraw::IndexBuffer* ib = model->getIndexBuffer();
    // Ends the shader system before the renderer, as the fixture's TearDown() does, so that
    // unload() runs with neither.
    shaders.reset();
    render.reset();
    model->unload();
    // The arrays are gone (the sanitizer would see them leak); the device
    // objects are left as they were.
    EXPECT_EQ(model->mpPrimitives, nullptr);
    EXPECT_EQ(model->mpJoints, nullptr);
    EXPECT_EQ(model->mpMaterialNames, nullptr);
    EXPECT_EQ(model->mPrimitiveNum, 0u);
    EXPECT_EQ(model->mJointNum, 0u);
    EXPECT_EQ(model->getVertexBuffer(), nullptr);
    delete model;
    // What the model left is the test's to free.
    vb->release();
    ib->release();
}

TEST_F(ModelFile, WithoutAMaterialResourceEveryNameBindsTheDefaultMaterial) {
    auto* fallback = kxCast<nDraw::Material>(shaders->mpNullMaterial);
    ASSERT_NE(fallback, nullptr);
    // Read before loading, so that the later counts are measured against the references already
    // held elsewhere.
    const int32_t before = fallback->RefCount;
    rModel model;
    ASSERT_TRUE(load(model, content::writeMod(skinned())));
    // The fixture's load() only goes through loadImage(), so the step that binds the material
    // names is called by hand.
    ASSERT_TRUE(model.onLoaded());
    EXPECT_EQ(model.getMaterialResource(), nullptr);
    EXPECT_EQ(model.getMaterial(0), fallback);
    EXPECT_EQ(model.getMaterial(1), fallback);
    // The two names share one object but each takes its own reference, and unload() must give back
    // both.
    EXPECT_EQ(fallback->RefCount, before + 2);
    model.unload();
    EXPECT_EQ(fallback->RefCount, before);
}

} // namespace
