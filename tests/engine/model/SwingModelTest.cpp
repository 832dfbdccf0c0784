// Swinging models: the sway basis and primitive boxes against an
// independent script, the swing switches, streams and constants of a
// draw, the swing file's loader (with mutations), and the two model
// classes drawing as their bases without swing data.
#include "content/SwingWriter.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/cSwing.h"
#include "engine/environment/uGrassWind.h"
#include "engine/model/uSwingModel.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/sScene.h"
#include "tests/engine/model/ModelFixture.h"
#include "tests/support/Mutations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {
#include "swing_basis_golden.inc"

using namespace modeltest;

// The drawing tests build swing resources in memory, hand them to a cSwingModel and record a
// frame, then look at what its context holds: the default each slot selects, the constants written
// and the vertex streams set. The calls for a primitive go in a fixed order: beginDraw fills a
// DrawState from the two resources, selectPrimitive picks one primitive's records, and
// setupPrimitive or bindSwingTextures acts on them. A record with stride 0 counts as absent, which
// is how the tables switch a side off. The file tests go through loadImage, and the last group
// draws whole models.
rSwing::Record swingRecord(float base, uint32_t offset, uint8_t stride, uint32_t flagBits = 0) {
    rSwing::Record r{};
    // The values tell records and elements apart: base 7 gives 7, 8, 9 in mA and -7, -8, -9 in mB.
    for (int k = 0; k < 3; ++k) r.mA[k] = base + float(k), r.mB[k] = -base - float(k);
    r.mViewWord = offset;
    // The stride takes bits 16 to 23, so flagBits must stay at bit 24 and above. Stride 16 with
    // the no-wind bit gives 0x01100000.
    r.mFlags = uint32_t(stride) << 16 | flagBits;
    return r;
}

// Returns a resource with one reference that belongs to the caller, who normally passes it to a
// model and then releases it. The fill byte has no meaning; only offsets, strides and the buffer's
// identity are compared. Offsets in the records have to stay below dataSize.
rSwing* makeSwing(std::initializer_list<rSwing::Record> records, uint8_t mode = 0, uint32_t dataSize = 256) {
    auto* s = new rSwing;
    std::vector<rSwing::Record> list(records);
    std::vector<uint8_t> data(dataSize, 0x5A);
    EXPECT_TRUE(s->setData(list.data(), uint32_t(list.size()), data.data(), dataSize));
    s->mMode = mode;
    return s;
}

struct SwingDraw : ModelFixture {
    std::unique_ptr<sScene> scene;
    void onEnter() override {
        ModelFixture::onEnter();
        scene = std::make_unique<sScene>();
    }
    void TearDown() override {
        // The scene goes before the base fixture, the reverse of the order in onEnter, where it is
        // made last.
        scene.reset();
        ModelFixture::TearDown();
    }
    // Finds which default a slot holds by comparing value pointers, since the entry does not store
    // the index. It returns 0 for an empty slot and for one bound to written constants, so 0 here
    // means no default was recognised.
    static uint32_t bound(cDraw& d, uint32_t slot) {
        const cDraw::ObjectEntry& e = d.entry(slot);
        for (uint32_t i = 0; i < d.objectCount(); ++i)
            if (e.mpValue && e.mpValue == d.defaultValue(i)) return i;
        return 0;
    }
    // Gives null when the block has no value, so callers assert on the pointer before they index
    // it.
    static const float* floats(cDraw& d, uint32_t block) { return static_cast<const float*>(d.entry(block).mpValue); }
};

// The tolerance grows with the expected value b: 2e-5 at 0, but about 0.02 at 1000, which keeps
// large translations from failing on float rounding.
bool near(float a, float b) { return std::fabs(a - b) <= 2e-5f * (1.0f + std::fabs(b)); }

TEST_F(SwingDraw, TheSwayBasisFollowsTheScript) {
    cSwingModel g;
    for (const SwingBasisCase& c : kSwingBasisCases) {
        // The view is the camera's rigid inverse.
        float view[16];
        const float* w = c.world;
        // The rotation part is inverted by transposing it, which is right only because the camera
        // matrix has no scale.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) view[4 * i + j] = w[4 * j + i];
        // The translation is the camera position projected on each of its axes and negated: an
        // unrotated camera at (0, 0, 5) gives view[14] = -5.
        for (int j = 0; j < 3; ++j) view[12 + j] = -(w[12] * w[4 * j] + w[13] * w[4 * j + 1] + w[14] * w[4 * j + 2]);
        view[3] = view[7] = view[11] = 0.0f, view[15] = 1.0f;
        g.mShadowZOffset = c.zOffset;
        frameWith([&](cDraw& d) {
            matrix44 proj;
            proj.setPerspectiveFovRH(1.0f, 10000.0f, 1.0f, 16.0f / 9.0f);
            d.setCamera(view, &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
            // The mask has to be set before setupBasis, which tells the shadow case from the
            // colour case by it.
            d.mGroupMask = c.shadow ? 0x8 : 0x1;
            g.setupBasis(&d);
            const float* b = floats(d, cSwingModel::kBasisBlock);
            ASSERT_NE(b, nullptr);
            // The block is compared as five rows of four floats.
            for (int k = 0; k < 20; ++k) EXPECT_PRED2(near, b[k], c.block[k]) << k << " shadow " << c.shadow;
        });
    }
}

TEST(SwingBoxes, APrimitivesWorldBoxFollowsTheScript) {
    for (const SwingBoxCase& c : kSwingBoxCases) {
        ModelPrimitiveBounds b{};
        b.mMin = {c.lo[0], c.lo[1], c.lo[2], 0.0f};
        b.mMax = {c.hi[0], c.hi[1], c.hi[2], 0.0f};
        matrix44 w;
        // 64 bytes are the 16 floats of the matrix, in the row order of m.
        std::memcpy(&w.m[0][0], c.world, 64);
        const aabb out = uSwingModel::primitiveBox(b, w);
        const float got[6] = {out.minpos.x, out.minpos.y, out.minpos.z, out.maxpos.x, out.maxpos.y, out.maxpos.z};
        for (int k = 0; k < 6; ++k) EXPECT_PRED2(near, got[k], c.out[k]) << k;
    }
}

TEST_F(SwingDraw, TheModelSwitchesFollowTheResource) {
    // The selector moves the first value up from 0x52B, one step for each of 0 to 3. Each flag
    // picks between two neighbours, and the first runs the other way round: set gives 0x526, clear
    // 0x527, while the second goes from 0x528 to 0x529 and the third from 0x52F to 0x530.
    const struct Row {
        uint32_t selector;
        uint8_t flags[3];
        uint32_t selected, first, second, third;
    } rows[] = {
        {0, {0, 0, 0}, 0x52B, 0x527, 0x528, 0x52F}, {1, {1, 0, 0}, 0x52C, 0x526, 0x528, 0x52F},
        {2, {0, 1, 0}, 0x52D, 0x527, 0x529, 0x52F}, {3, {0, 0, 1}, 0x52E, 0x527, 0x528, 0x530},
        {4, {1, 1, 1}, 0x52B, 0x526, 0x529, 0x530},   // 4 repeats 0
        {9, {0, 0, 0}, 0x52B, 0x527, 0x528, 0x52F},   // set by code past the table: as 0
    };
    for (const Row& r : rows) {
        cSwingModel g;
        rSwing* s = makeSwing({swingRecord(1, 0, 16)});
        s->mSwitchSelector = r.selector;
        std::memcpy(s->mSwitch, r.flags, 3);
        g.setSwing(s);
        // The model has taken its own reference by now, so the resource lives exactly as long as
        // g.
        s->release();
        frameWith([&](cDraw& d) {
            g.setupDraw(&d, aabb{});
            EXPECT_EQ(bound(d, cSwingModel::kSelector), r.selected) << r.selector;
            EXPECT_EQ(bound(d, cSwingModel::kSwitchFirst), r.first);
            EXPECT_EQ(bound(d, cSwingModel::kSwitchSecond), r.second);
            EXPECT_EQ(bound(d, cSwingModel::kSwitchThird), r.third);
            EXPECT_EQ(bound(d, cSwingModel::kSwingEnable), uint32_t(cSwingModel::kSwingEnable));
        });
    }
    // Without a swing resource nothing is written.
    cSwingModel none;
    frameWith([&](cDraw& d) {
        // The entry is copied, not referenced, because a write by setupDraw would change both
        // sides of the comparison.
        const cDraw::ObjectEntry before = d.entry(cSwingModel::kSelector);
        none.setupDraw(&d, aabb{});
        EXPECT_EQ(d.entry(cSwingModel::kSelector).mpValue, before.mpValue);
        EXPECT_EQ(d.entry(cSwingModel::kBasisBlock).mpValue, d.defaultValue(cSwingModel::kBasisBlock));
    });
}

TEST_F(SwingDraw, TheWindsTakeTheResourcesFrequencyFactor) {
    auto* w = new uGrassWindDirection;
    w->setBeFlag(cUnit::BE_ACTIVE);
    w->mFrequency = 3.0f;
    // Wind and model are both put in group 2, away from the model's default group of 1, so a match
    // cannot come from defaults.
    w->mWindGroup = 2;
    // The scene has to run once with the active wind before a draw can find it.
    scene->update();
    for (const bool withSwing : {true, false}) {
        cSwingModel g;
        g.mWindGroup = 2;
        // The model's own factor counts only without a resource. The resource's 4 replaces it and
        // is not multiplied with it: the wind's 3 becomes 12 with the resource and 1.5 without,
        // never 6.
        g.mFrequencyFactor = 0.5f;
        if (withSwing) {
            rSwing* s = makeSwing({swingRecord(1, 0, 16)});
            s->mFrequencyFactor = 4.0f;
            g.setSwing(s);
            s->release();
        }
        EXPECT_EQ(g.getFrequencyFactor(), withSwing ? 4.0f : 0.5f);
        frameWith([&](cDraw& d) {
            g.setupWinds(&d, {{-1, -1, -1, 0}, {1, 1, 1, 0}}, 8);
            const float* b = floats(d, 462);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b[0], 1.0f);
            EXPECT_EQ(b[5], 3.0f * (withSwing ? 4.0f : 0.5f));
        });
    }
    // The wind is deleted here, while the scene still exists; TearDown drops the scene later.
    delete w;
}

// setupPrimitive: which record drives the constants and the winds.
TEST_F(SwingDraw, RecordsChooseTheConstantsAndTheWinds) {
    // Two present records use the two-record block, a single one the one-record block whichever
    // side it is from, so the after-swing record alone shows its 7 at the front. The no-wind bit
    // changes only the slot: its constants are still written.
    const struct Row {
        const char* name;
        uint8_t swingStride, afterStride;
        uint32_t swingBits;
        bool noSwing, twoRecords, noWind;
        float firstA;
    } rows[] = {
        {"swing alone", 16, 0, 0, false, false, false, 1.0f},
        {"both", 16, 8, 0, false, true, false, 1.0f},
        {"the after-swing record alone", 0, 8, 0, false, false, false, 7.0f},
        {"neither", 0, 0, 0, true, false, false, 0.0f},
        {"no wind", 16, 0, 1u << 24, false, false, true, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        cSwingModel g;
        rSwing* s = makeSwing({swingRecord(1, 0, r.swingStride, r.swingBits)});
        rSwing* a = makeSwing({swingRecord(7, 4, r.afterStride)});
        g.setSwing(s);
        g.setAfterSwing(a);
        s->release();
        a->release();
        frameWith([&](cDraw& d) {
            // The pointers from before the call are kept, since a block counts as written when its
            // entry points somewhere else afterwards.
            const void* one = d.entry(cSwingModel::kOneRecordBlock).mpValue;
            const void* two = d.entry(cSwingModel::kTwoRecordBlock).mpValue;
            // The slot starts from its own default, so that a 1047 found later must have been set
            // by setupPrimitive.
            d.selectDefault(cSwingModel::kNoSwingSlot, cSwingModel::kNoSwingSlot);
            cSwingModel::DrawState st;
            // beginDraw has to come first, because selectPrimitive takes no model and works only
            // from what the state already holds.
            g.beginDraw(st);
            cSwingModel::selectPrimitive(st, 0);
            g.setupPrimitive(&d, {{-1, -1, -1, 0}, {1, 1, 1, 0}}, st);
            EXPECT_EQ(bound(d, cSwingModel::kNoSwingSlot), r.noSwing || r.noWind ? 1047u : 1046u);
            const bool oneWritten = d.entry(cSwingModel::kOneRecordBlock).mpValue != one;
            const bool twoWritten = d.entry(cSwingModel::kTwoRecordBlock).mpValue != two;
            EXPECT_EQ(oneWritten, !r.noSwing && !r.twoRecords);
            EXPECT_EQ(twoWritten, r.twoRecords);
            if (oneWritten || twoWritten) {
                const float* b = floats(d, twoWritten ? cSwingModel::kTwoRecordBlock : cSwingModel::kOneRecordBlock);
                EXPECT_EQ(b[0], r.firstA);
                EXPECT_EQ(b[4], -r.firstA);
                if (twoWritten) {
                    // The second record follows the first after eight floats, again as mA then mB
                    // in rows of four. Element 8 is its mA[0], 7, and element 14 its mB[2], -9.
                    EXPECT_EQ(b[8], 7.0f);
                    EXPECT_EQ(b[14], -9.0f);
                }
            }
        });
    }
}

// A primitive past both sides' records takes none: no swing, and nothing
// read beyond the arrays (the model has more primitives than the file).
TEST_F(SwingDraw, APrimitivePastTheRecordsGetsNoSwing) {
    cSwingModel g;
    rSwing* s = makeSwing({swingRecord(1, 0, 16)});
    // The after-swing side is one record longer, so primitive 1 runs out on one side only and
    // takes the record with base 8.
    rSwing* a = makeSwing({swingRecord(7, 4, 8), swingRecord(8, 4, 8)});
    g.setSwing(s);
    g.setAfterSwing(a);
    s->release();
    a->release();
    frameWith([&](cDraw& d) {
        cSwingModel::DrawState st;
        g.beginDraw(st);
        // Primitive 0 has both sides' records, 1 the after-swing side's alone.
        const struct {
            // Primitive 2 is the first index past the longer side and 40 lies far past it; both
            // must come out the same.
            uint32_t primitive;
            uint32_t want;   // slot 1046: winds, or no swing
            uint32_t block;
            float firstA;
        } cases[] = {{0, 1046, cSwingModel::kTwoRecordBlock, 1.0f},
                     {1, 1046, cSwingModel::kOneRecordBlock, 8.0f},
                     {2, 1047, 0, 0.0f},
                     {40, 1047, 0, 0.0f}};
        for (const auto& c : cases) {
            // Reset for each case, or the 1047 of one primitive would still be there when the next
            // is checked.
            d.selectDefault(cSwingModel::kNoSwingSlot, cSwingModel::kNoSwingSlot);
            cSwingModel::selectPrimitive(st, c.primitive);
            g.setupPrimitive(&d, {{-1, -1, -1, 0}, {1, 1, 1, 0}}, st);
            EXPECT_EQ(bound(d, cSwingModel::kNoSwingSlot), c.want) << c.primitive;
            if (c.want == 1046) {
                EXPECT_EQ(floats(d, c.block)[0], c.firstA) << c.primitive;
            }
        }
    });
}

// bindSwingTextures: the streams, their formats and the stage-count switch.
TEST_F(SwingDraw, SwingStreamsFollowTheRecords) {
    // The first present record, swing before after-swing, takes stream 1; stream 2 is used only
    // when both are present. The stage value follows the count: 1322 for none, 1340 for one, 1341
    // for two. The mode chooses the formats but not the streams.
    const struct Row {
        const char* name;
        uint8_t swingStride, afterStride, mode;
        uint32_t stageValue;
        uint32_t format1, format2;
    } rows[] = {
        {"both, mode set", 16, 8, 1, 1341, cSwingModel::kFormatMode1, cSwingModel::kFormatMode2},
        {"both, mode clear", 16, 8, 0, 1341, cSwingModel::kFormatPlain1, cSwingModel::kFormatPlain2},
        {"the after-swing record alone", 0, 8, 0, 1340, cSwingModel::kFormatPlain1, 0},
        {"the swing record alone", 16, 0, 1, 1340, cSwingModel::kFormatMode1, 0},
        {"none", 0, 0, 0, 1322, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        cSwingModel g;
        // Offsets 32 and 64 and strides 16 and 8 differ between the sides, so a swapped binding
        // shows up in the checks.
        rSwing* s = makeSwing({swingRecord(1, 32, r.swingStride)}, r.mode);
        rSwing* a = makeSwing({swingRecord(7, 64, r.afterStride)}, r.mode);
        g.setSwing(s);
        g.setAfterSwing(a);
        frameWith([&](cDraw& d) {
            // Whatever a model drew before: the streams are cleared when unused.
            d.setStream(1, s->getBuffer(), 8, 4);
            d.setStream(2, s->getBuffer(), 8, 4);
            cSwingModel::DrawState st;
            g.beginDraw(st);
            cSwingModel::selectPrimitive(st, 0);
            g.bindSwingTextures(&d, st);
            EXPECT_EQ(bound(d, cSwingModel::kStageCount), r.stageValue);
            const cDraw::StreamState& ss = d.state().mStream;
            EXPECT_EQ(d.state().mStreamFormat[1], r.format1);
            EXPECT_EQ(d.state().mStreamFormat[2], r.format2);
            // Mirrors the rule under test: an after-swing record moves up to stream 1 when the
            // swing record is absent.
            nDraw::VertexBuffer* first = r.swingStride ? s->getBuffer() : r.afterStride ? a->getBuffer() : nullptr;
            EXPECT_EQ(ss.mpBuffer[1], first);
            EXPECT_EQ(ss.mStride[1], r.swingStride ? 16 : r.afterStride ? 8 : 0);
            EXPECT_EQ(ss.mOffset[1], r.swingStride ? 32u : r.afterStride ? 64u : 0u);
            EXPECT_EQ(ss.mpBuffer[2], r.swingStride && r.afterStride ? a->getBuffer() : nullptr);
            EXPECT_EQ(ss.mOffset[2], r.swingStride && r.afterStride ? 64u : 0u);
        });
        s->release();
        a->release();
    }
}

TEST_F(SwingDraw, RecordSwitchesFollowTheFlagsAndThePass) {
    // Bit 25 enables the switches, bit 26 raises the first from 1336 to 1337 and bit 27 the second
    // from 1334 to 1335. So 3 << 25 gives 1337 and 1334, and 5 << 25 gives 1336 and 1335. The
    // shadow value comes from the pass and not from the bits: 1329 for mask 1, 1330 for 0x200 and
    // 0x8.
    const struct Row {
        uint32_t bits;
        uint16_t pass;
        uint32_t first, second, shadow;
    } rows[] = {
        {0, 1, 1333, 0, 0},   // not enabled: only the first is written
        {1u << 25, 1, 1336, 1334, 1329},
        {7u << 25, 1, 1337, 1335, 1329},
        {3u << 25, 0x200, 1337, 1334, 1330},
        {5u << 25, 0x8, 1336, 1335, 1330},
    };
    for (const Row& r : rows) {
        cSwingModel g;
        rSwing* s = makeSwing({swingRecord(1, 0, 16, r.bits)});
        g.setSwing(s);
        s->release();
        frameWith([&](cDraw& d) {
            d.mGroupMask = r.pass;
            // Values a record switched on before: kept when this one has its switches off.
            d.selectDefault(cSwingModel::kRecordSecond, 0x537);
            d.selectDefault(cSwingModel::kShadowSwitch, 0x532);
            cSwingModel::DrawState st;
            g.beginDraw(st);
            cSwingModel::selectPrimitive(st, 0);
            g.bindSwingTextures(&d, st);
            EXPECT_EQ(bound(d, cSwingModel::kRecordFirst), r.first) << r.bits;
            // A second value of 0 marks the row where the slots must keep what was put in before.
            if (r.second) {
                EXPECT_EQ(bound(d, cSwingModel::kRecordSecond), r.second) << r.bits;
                EXPECT_EQ(bound(d, cSwingModel::kShadowSwitch), r.shadow) << r.bits;
            } else {
                EXPECT_EQ(bound(d, cSwingModel::kRecordSecond), 0x537u);
                EXPECT_EQ(bound(d, cSwingModel::kShadowSwitch), 0x532u);
            }
        });
    }
}

TEST(SwingSettings, DefaultsPropertiesAndReferences) {
    // Made through the type information, as a loader would do it, so the defaults checked here are
    // those of a newly created object.
    std::unique_ptr<KxObject> made(cSwingModel::DTI.newInstance());
    auto* g = kxCast<cSwingModel>(made.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mWindMask, 0xFFFFFFFFu);
    EXPECT_EQ(g->mWindGroup, 1u);
    EXPECT_EQ(g->getFrequencyFactor(), 1.0f);
    EXPECT_EQ(g->getWeight(), 1.0f);
    EXPECT_EQ(g->mShadowZOffset, 1000.0f);
    EXPECT_EQ(g->getSwing(), nullptr);
    KxPropertyList list;
    g->createPropertyList(&list);
    for (const char* name : {"mWindMask", "mWindGroup", "mFrequencyFactor", "mWeight", "mpSwing", "mpAfterSwing",
                             "mShadowZOffset"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    // Held only by the model: setting it again keeps it alive.
    auto* s = new rSwing;
    g->setSwing(s);
    s->release();
    // One reference from new, one more from setSwing, less the one released: the model is now the
    // sole owner.
    EXPECT_EQ(s->getRefCount(), 1);
    // Setting the same object must not pass through a count of 0. Dropping the old reference
    // before taking the new one would destroy it here.
    g->setSwing(s);
    EXPECT_EQ(s->getRefCount(), 1);
    auto* t = new rSwing;
    // The extra reference keeps t alive to the end of the test: new and addRef make 2, the model
    // makes 3, and clearing the model leaves 2 for the two releases below. s dies when t takes its
    // place.
    t->addRef();
    g->setSwing(t);
    EXPECT_EQ(t->getRefCount(), 3);
    g->setSwing(nullptr);
    EXPECT_EQ(t->getRefCount(), 2);
    t->release();
    t->release();
}

// ---- the swing file ----

content::SwgFile sampleSwg() {
    content::SwgFile f;
    f.mode = 1;
    f.switches[1] = 1;
    f.selector = 3;
    f.frequencyFactor = 2.5f;
    content::SwgRecord a;
    // Offset 16 lies inside the 64 bytes of vertex data set below; the two booleans become bits 24
    // and 25 of the flag word.
    a.a[0] = 1.5f, a.b[2] = -2.0f, a.offset = 16, a.stride = 8, a.noWind = true, a.switches = true;
    // Left at its defaults this record has stride 0, so it loads as absent.
    content::SwgRecord none;
    f.records = {a, none};
    f.vertexData.assign(64, 0x11);
    return f;
}

TEST(SwingFile, TheWriterLoadsBack) {
    rSwing s;
    const std::vector<uint8_t> file = content::writeSwg(sampleSwg());
    ASSERT_TRUE(s.loadImage(file.data(), uint32_t(file.size())));
    ASSERT_EQ(s.getRecordNum(), 2u);
    EXPECT_EQ(s.mMode, 1);
    EXPECT_EQ(s.mSwitch[1], 1);
    EXPECT_EQ(s.mSwitchSelector, 3u);
    EXPECT_EQ(s.mFrequencyFactor, 2.5f);
    const rSwing::Record& r = s.getRecords()[0];
    EXPECT_EQ(r.mA[0], 1.5f);
    EXPECT_EQ(r.mB[2], -2.0f);
    EXPECT_EQ(r.mViewWord, 16u);
    EXPECT_EQ(r.present(), 8);
    EXPECT_TRUE(r.noWind());
    EXPECT_EQ(r.mFlags >> 25 & 1, 1u);
    EXPECT_EQ(s.getRecords()[1].present(), 0);
    ASSERT_NE(s.getBuffer(), nullptr);
    EXPECT_EQ(s.getBuffer()->mByteSize, 64u);
}

TEST(SwingFile, BadFilesAreRefusedAndKeepTheData) {
    const std::vector<uint8_t> good = content::writeSwg(sampleSwg());
    // Takes the file by value, so each row patches a copy of its own and good stays as it was.
    auto put = [](std::vector<uint8_t> f, size_t at, uint32_t v) {
        std::memcpy(&f[at], &v, 4);
        return f;
    };
    std::vector<uint8_t> cut = good;
    cut.pop_back();
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The first record starts at byte 28 with its stream offset 16 bytes in, and the next one
    // follows 64 bytes later. The values are the nearest bad ones where that matters: two records
    // are stored, so 3 is too many; selectors end at 4; and the last valid offset into 64 bytes of
    // data is 63.
    const struct Row {
        const char* name;
        std::vector<uint8_t> file;
    } rows[] = {
        {"magic", put(good, 0, 0x00475754)},
        {"version", put(good, 4, 2)},
        {"more records than the file", put(good, 8, 3)},
        {"too many records", put(good, 8, rSwing::kMaxRecords + 1)},
        {"selector 5", put(good, 16, 5)},
        {"data size", put(good, 24, 65)},
        {"a stream offset outside the data", put(good, 28 + 16, 64)},
        {"one byte short", cut},
        {"one byte more", longer},
        {"a header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"empty", {}},
    };
    // A good file is loaded first, so that each refusal can be seen to leave its records and stamp
    // alone. A loader has to check the whole file before it replaces anything.
    rSwing s;
    ASSERT_TRUE(s.loadImage(good.data(), uint32_t(good.size())));
    const uint32_t stamp = s.getStamp();
    for (const Row& r : rows) {
        EXPECT_FALSE(s.loadImage(r.file.data(), uint32_t(r.file.size()))) << r.name;
        EXPECT_EQ(s.getRecordNum(), 2u) << r.name;
        EXPECT_EQ(s.getStamp(), stamp) << r.name;
    }
    // A record without data may point anywhere: nothing reads it.
    const std::vector<uint8_t> idle = put(good, 28 + 64 + 16, 0x7FFFFFFF);
    EXPECT_TRUE(s.loadImage(idle.data(), uint32_t(idle.size())));
}

TEST(SwingFile, MutatedFilesLoadOnlyWithDataInBounds) {
    const std::vector<uint8_t> good = content::writeSwg(sampleSwg());
    // The fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937 gen(1144);
    int loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> m = good;
        mutateBytes(m, gen);
        rSwing s;
        // A refused mutation is a fine outcome; only files that were accepted have rules to keep.
        if (!s.loadImage(m.data(), uint32_t(m.size()))) continue;
        ++loaded;
        ASSERT_LE(s.mSwitchSelector, 4u);
        // Without a buffer the size is 0, and then no offset passes the check below: such a file
        // may load only if all its records are absent.
        const uint32_t size = s.getBuffer() ? s.getBuffer()->mByteSize : 0;
        cSwingModel::DrawState st{};
        // The state is filled by hand with the swing side alone, so no model or draw context is
        // needed.
        st.mSide[0] = {s.getBuffer(), s.getRecords(), nullptr, s.getRecordNum(), 0, 0, 0};
        // Runs one past the last record on purpose: selectPrimitive has to give null there, or the
        // check would read beyond the array.
        for (uint32_t n = 0; n <= s.getRecordNum(); ++n) {
            cSwingModel::selectPrimitive(st, n);
            if (const rSwing::Record* r = st.mSide[0].mpCurrent) {
                if (r->present()) {
                    ASSERT_LT(r->mViewWord, size);
                }
            }
        }
    }
    // Without this the test would also pass if every mutation were refused.
    EXPECT_GT(loaded, 0);
}

// ---- the model classes ----

struct SwingModels : SwingDraw {
    rModel model;
    void TearDown() override {
        // The model is unloaded before the base fixtures are taken down.
        model.unload();
        SwingDraw::TearDown();
    }
    // Three primitives: two of material 0, one of material 1.
    void loadBoxes(bool joints) {
        content::ModModel m = boxes(3);
        const uint32_t materials[3] = {0, 0, 1};
        // Each primitive covers 36 indices, the 12 triangles of one box, so they start at 0, 36
        // and 72.
        for (uint32_t i = 0; i < 3; ++i) m.primitives.push_back(primitive(36 * i, 36, materials[i], i));
        if (joints) {
            m.joints.resize(1);
            // A unit box at the origin gives extent 1 and minimum 0, which makes the box block in
            // the joint test easy to predict.
            m.boxMin[0] = m.boxMin[1] = m.boxMin[2] = 0.0f;
            m.boxMax[0] = m.boxMax[1] = m.boxMax[2] = 1.0f;
        }
        ASSERT_TRUE(load(model, content::writeMod(m)));
        // Both materials count into the same member, so batches is the total over the model.
        nDraw::Material* list[2] = {new CountingMaterial(&batches), new CountingMaterial(&batches)};
        ASSERT_TRUE(model.setMaterials(list, 2));
        for (auto* l : list) l->release();
    }
    int batches = 0;
    struct Recorded {
        std::vector<uint32_t> starts;
        std::vector<uint32_t> offsets1;
        std::vector<nDraw::VertexBuffer*> buffers1;
        int batches = 0;
        // These begin at 1, so a frame that never ran its checks cannot pass for one that cleared
        // its streams.
        uint32_t format1After = 1, streamsAfter = 1;
    };
    Recorded drawn(uBaseModel& unit, uint16_t mask = 1) {
        unit.mPos = {0.0f, 0.0f, -20.0f, 0.0f};
        unit.updateWorldMatrix();
        Recorded out;
        const Body body = [&](cDraw& d) {
            d.mGroupMask = mask;
            d.setPass(11);
            unit.draw(&d);
        };
        learn(body);
        // Zeroed after learn, so that only the recorded frame is counted.
        batches = 0;
        frameWith(body, [&](cDraw& d) {
            for (const auto* c : draws(d)) {
                out.starts.push_back(c->mStart);
                out.offsets1.push_back(c->mpStream->mOffset[1]);
                out.buffers1.push_back(c->mpStream->mpBuffer[1]);
            }
            // Or-ing the three formats gives 0 only if each of them is 0; the stream fields below
            // are gathered in the same way.
            out.format1After = d.state().mStreamFormat[1] | d.state().mStreamFormat[2] | d.state().mStreamFormat[3];
            const cDraw::StreamState& s = d.state().mStream;
            out.streamsAfter = 0;
            for (int k = 1; k <= 3; ++k)
                out.streamsAfter |= (s.mpBuffer[k] ? 1u : 0u) | s.mOffset[k] | s.mStride[k];
        });
        out.batches = batches;
        return out;
    }
};

TEST_F(SwingModels, WithoutSwingDataTheyDrawAsTheirBases) {
    loadBoxes(false);
    for (const uint16_t mask : {uint16_t(1), uint16_t(uBaseModel::PASS_VELOCITY | 1)}) {
        uBaseModel plain;
        plain.setModel(&model);
        const Recorded want = drawn(plain, mask);
        uSwingModel swing;
        swing.setModel(&model);
        const Recorded got = drawn(swing, mask);
        // An empty resource is no swing data either.
        uSwingModel empty;
        empty.setModel(&model);
        auto* none = new rSwing;
        empty.mSwing.setSwing(none);
        none->release();
        const Recorded got2 = drawn(empty, mask);
        EXPECT_EQ(got.starts, want.starts) << mask;
        EXPECT_EQ(got2.starts, want.starts) << mask;
        EXPECT_EQ(got.batches, want.batches);
        // The model has no joints here, so the velocity mask draws nothing at all, in the plain
        // unit as well.
        EXPECT_EQ(want.starts.size(), mask == 1 ? 3u : 0u);
        // The units let go of the model before they are destroyed, since it belongs to the
        // fixture.
        plain.setModel(nullptr);
        swing.setModel(nullptr);
        empty.setModel(nullptr);
    }
}

TEST_F(SwingModels, SwingRecordsRideAlongAndAreClearedAfterTheModel) {
    loadBoxes(false);
    uSwingModel u;
    u.setModel(&model);
    // One record for each primitive, 48 bytes apart, so the offset on stream 1 tells which record
    // a draw was given.
    rSwing* s = makeSwing({swingRecord(1, 0, 16), swingRecord(2, 48, 16), swingRecord(3, 96, 16)});
    u.mSwing.setSwing(s);
    const Recorded r = drawn(u);
    ASSERT_EQ(r.starts.size(), 3u);
    // One batch a material: the second primitive of material 0 only rebinds its records.
    EXPECT_EQ(r.batches, 2);
    EXPECT_EQ(r.offsets1, (std::vector<uint32_t>{0, 48, 96}));
    for (auto* b : r.buffers1) EXPECT_EQ(b, s->getBuffer());
    EXPECT_EQ(r.format1After, 0u);
    EXPECT_EQ(r.streamsAfter, 0u);
    frameWith([&](cDraw& d) {
        d.mGroupMask = 1;
        d.setPass(11);
        u.draw(&d);
        // After the draw each slot is back at the default with its own index, so a model drawn
        // next does not inherit the swing path.
        EXPECT_EQ(bound(d, uSwingModel::kSwingSelect), uint32_t(uSwingModel::kSwingSelect));
        EXPECT_EQ(bound(d, uSwingModel::kVertexPath), uint32_t(uSwingModel::kVertexPath));
    });
    u.setModel(nullptr);
    // The test's own reference is kept until here because s is still used for the buffer
    // comparison after the draw.
    s->release();
}

TEST_F(SwingModels, TheJointModelWritesItsBoxAndFallsBackWithoutJoints) {
    loadBoxes(true);
    uSwingJointModel u;
    u.setModel(&model);
    ASSERT_EQ(u.mJointNum, 1u);
    rSwing* s = makeSwing({swingRecord(1, 0, 16), swingRecord(2, 48, 16), swingRecord(3, 96, 16)});
    u.mSwing.setSwing(s);
    s->release();
    frameWith([&](cDraw& d) {
        d.mGroupMask = 1;
        d.setPass(11);
        u.setupObjectDraw(&d);
        const float* b = floats(d, uSwingModel::kBoxBlock);
        ASSERT_NE(b, nullptr);
        // The values fit extent 1 and minimum 0. Since -0.0f compares equal to 0.0f, the signs of
        // the zeros are not tested.
        EXPECT_EQ(std::vector<float>(b, b + 8), (std::vector<float>{1, -0.0f, -0.0f, -0.0f, 1, 0, 0, 0}));
        EXPECT_EQ(bound(d, uSwingModel::kVertexPath), uint32_t(uSwingModel::kJointVertexPath));
        // An extent of 0 puts no infinity into the block.
        model.mBoxExtent = 0.0f;
        // Called again in the same frame, so z reads the newly written block.
        u.setupObjectDraw(&d);
        const float* z = floats(d, uSwingModel::kBoxBlock);
        for (int k = 0; k < 8; ++k) EXPECT_TRUE(std::isfinite(z[k])) << k;
        // The extent is put back because the same model is drawn below.
        model.mBoxExtent = 1.0f;
    });
    const Recorded r = drawn(u);
    EXPECT_EQ(r.offsets1, (std::vector<uint32_t>{0, 48, 96}));
    EXPECT_EQ(r.streamsAfter, 0u);
    u.setModel(nullptr);
}

} // namespace
