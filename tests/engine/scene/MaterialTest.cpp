// Materials and material files: animations, parameters, states per pass,
// the "mrl" loader's checks and its mutation test.
#include "content/MrlWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/environment/uFog.h"
#include "engine/render/cDraw.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "tests/support/ShaderTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

namespace {

using content::MrlAnim;
using content::MrlMaterial;
using content::MrlParam;
using content::MrlTexture;

// The low 12 bits of a handle are the index of its entry in the shader table, which is why the
// tests look entries up with & 0xFFF.
constexpr uint32_t kColor = nDraw::Material::kColorHandle;
constexpr uint32_t kAlpha = nDraw::Material::kAlphaHandle;

// The shader table has to exist before a file is written or loaded, because handles are taken from
// it and resolved against it. Materials are held in locals of the test bodies, so they are gone
// before TearDown drops the table.
struct Materials : testing::Test {
    std::unique_ptr<sShader2> shaders;
    void SetUp() override {
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
    }
    void TearDown() override { shaders.reset(); }
    uint32_t handle(uint32_t index) const { return shaders->handleOfIndex(index); }
    uint32_t stdId() const { return nDraw::MaterialStd::DTI.getClassId(); }
    // One standard material with colour and alpha constants and the base texture.
    MrlMaterial standard(const char* name = "body") const {
        // The order of the parameters matters to the tests: 0 is the colour, 1 the alpha and 2 the
        // base texture. The bad-file cases change them by index, and the first test reads
        // mpParams[2].
        MrlMaterial m;
        m.classId = stdId();
        m.name = name;
        m.rasterizer = handle(394);
        // This ends up as component 0 of the material's blend colour.
        m.colour[0] = 0.5f;
        m.params = {{1, kColor, 0, {0.1f, 0.2f, 0.3f, 0.0f}}, {1, kAlpha, 0, {0.75f, 0, 0, 0}},
                    {3, nDraw::Material::kBaseTextureHandle, 0, {}}};
        return m;
    }
    std::vector<uint8_t> file(const std::vector<MrlMaterial>& m, const std::vector<MrlTexture>& t = {},
                              uint32_t renderer = content::kSystemRendererId) const {
        return content::writeMrl(renderer, t, m);
    }
    // Loading has two steps and either can refuse the file; both refusals come back as null, so a
    // test that needs to look at the material after a failure calls the steps itself.
    std::unique_ptr<rMaterial> load(const std::vector<uint8_t>& bytes) {
        std::unique_ptr<rMaterial> r(new rMaterial);
        if (!r->loadImage(bytes.data(), uint32_t(bytes.size())) || !r->onLoaded()) return nullptr;
        return r;
    }
};

// Start and end keep the writer's defaults, which the ping-pong values below show to be 0 and 1.
// The last argument picks which of the colour constant's four floats is animated.
MrlAnim anim(uint32_t wrap, uint32_t period, uint32_t timer = 0, uint32_t index = 0) {
    MrlAnim a;
    a.target = kColor;
    a.curve = 1;
    a.wrap = wrap;
    a.period = period;
    a.timer = timer;
    a.floatIndex = index;
    return a;
}

// The file packs its flags differently from the material in memory, so the second material carries
// distinct values in each field, and a field read from the wrong bits shows up as a wrong number.
TEST_F(Materials, AFilesEntriesBuildTheirClassesStatesAndParameters) {
    MrlMaterial a = standard("body"), b = standard("face");
    b.classId = nDraw::MaterialSSS::DTI.getClassId();
    b.flags = 0x100 | 5u << 9 | 200u << 17 | 3u << 25 | 0x42;   // cut-off, stencil 5, reference 200, output 3
    b.drawKind = 12 | 2u << 5;
    auto r = load(file({a, b}));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->getMaterialCount(), 2u);
    nDraw::Material* m = r->findMaterial("body");
    ASSERT_EQ(m, r->getMaterial(0));
    EXPECT_EQ(m->getDTI(), &nDraw::MaterialStd::DTI);
    EXPECT_EQ(m->mTechnique, 0x25FCF8CDu);
    // standard() sets no draw kind, so 11 is the default.
    EXPECT_EQ(m->getDrawKind(), 11u);
    EXPECT_EQ((m->mFlags >> 9) & 15, 7u);   // no cut-off: output mode 7
    EXPECT_EQ(m->mBlendColor[0], 0.5f);
    float c[4];
    m->getColor(c);
    EXPECT_EQ(c[0], 0.1f);
    // The colour constant's own fourth float is 0.0; the 0.75 comes from the separate alpha
    // constant.
    EXPECT_EQ(c[3], 0.75f);
    nDraw::Material* s = r->findMaterial("face");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getDTI(), &nDraw::MaterialSSS::DTI);
    // The stencil value moves from bit 9 of the file's flags to the low byte, the reference from
    // bit 17 to bit 14 and the output mode from bit 25 to bit 9. The file's low byte, 0x42, goes
    // to mCounts instead.
    EXPECT_EQ(s->mFlags & 0xFF, 5u);
    EXPECT_EQ((s->mFlags >> 14) & 0xFF, 200u);
    EXPECT_EQ((s->mFlags >> 9) & 15, 3u);
    // The file's draw kind word holds two values: the low five bits are the kind, 12, and the bits
    // from 5 up go to mFurther, here 2.
    EXPECT_EQ(s->getDrawKind(), 12u);
    EXPECT_EQ(s->mFurther & 3, 2u);
    EXPECT_EQ(s->mCounts >> 23 & 0xFF, 0x42u);
    // A name that is not there gives the null material.
    EXPECT_EQ(r->findMaterial("nothing"), shaders->mpNullMaterial);
    // Without this the lookup above would also pass if both sides were null.
    ASSERT_NE(shaders->mpNullMaterial, nullptr);
    // Texture entry 0: the table's own entry.
    EXPECT_EQ(m->mpParams[2].mpValue, shaders->getEntry(nDraw::Material::kBaseTextureHandle & 0xFFF).mpValue);
    EXPECT_EQ(m->findConstant(nDraw::Material::kBaseTextureHandle), nullptr);   // a texture, not a constant
}

// Four animations drive the four floats of one constant, so each update checks the wrap modes and
// the degenerate periods side by side. Floats 2 and 3 have to stay at their start values
// throughout, even though float 3 has an end of 2.0.
TEST_F(Materials, AnimationsPingPongClampAndHoldTheirStart) {
    MrlMaterial m = standard();
    m.anims = {anim(1, 5, 0, 0),      // ping-pong, odd period: half period 2
               anim(0, 10, 1, 1),     // repeat on the clamped timer
               anim(0, 0, 0, 2),      // period 0: the start value
               anim(1, 1, 0, 3)};     // period 1: position 0
    m.anims[2].start = 0.25f;
    m.anims[3].start = 0.5f;
    m.anims[3].end = 2.0f;
    auto r = load(file({m}));
    ASSERT_NE(r, nullptr);
    nDraw::Material* x = r->getMaterial(0);
    float* v = x->findConstant(kColor);
    ASSERT_NE(v, nullptr);
    // Mode 1 makes timer 1 stop at the end of its period instead of running on; timer 0 keeps its
    // initial mode.
    x->mTimerMode[1] = 1;
    // With period 5 the half period is 5 / 2 = 2 in whole numbers: up over steps 0 to 2, down over
    // 2 to 4. Step 5 is the start of the next period, hence the two zeros in a row.
    const float pingPong[6] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f};
    for (int t = 0; t < 6; ++t) {
        // The first update advances by nothing, so the value at time 0 is checked before the
        // timers move.
        x->update(t == 0 ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(v[0], pingPong[t]) << t;
        EXPECT_FLOAT_EQ(v[2], 0.25f);
        EXPECT_FLOAT_EQ(v[3], 0.5f);
    }
    x->update(100.0f);   // timer 1 stops at period - 1
    // The timer would be at 105 by now but is held at 9, and 9 / 10 = 0.9.
    EXPECT_FLOAT_EQ(v[1], 0.9f);
    x->mTimerMode[0] = 0;   // a stopped timer leaves its animations
    // A marker value: an animation that still ran would overwrite it.
    v[0] = 7.0f;
    x->update(1.0f);
    EXPECT_EQ(v[0], 7.0f);
}

TEST_F(Materials, ColoursPackToBytesAndClonesKeepTheirColour) {
    const float c[4] = {2.0f, 0.5f, -1.0f, 1.0f};
    // Component 0 goes into the top byte. Each value is clamped to 0..1 and then truncated: 2.0
    // gives FF, 0.5 gives 127.5 and so 7F, -1.0 gives 00 and 1.0 gives FF.
    EXPECT_EQ(nDraw::Material::packColor(c), 0xFF7F00FFu);
    auto r = load(file({standard()}));
    ASSERT_NE(r, nullptr);
    nDraw::Material* clone = r->getMaterial(0)->clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getDTI(), &nDraw::MaterialStd::DTI);
    EXPECT_EQ(clone->mBlendColor[0], 0.5f);
    float* mine = clone->findConstant(kColor);
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, r->getMaterial(0)->findConstant(kColor));   // per-unit copies
    EXPECT_EQ(mine[1], 0.2f);
    // The clone is a separate object, so the test gives up its reference itself; the file's own
    // material goes with r.
    clone->release();
}

// The group mask picks the technique, and the material's draw kind picks the pass within it or
// leaves the material out. Groups 4 and 0x100 share a technique in neighbouring passes: kind 11
// uses passes 0 and 1, kind 16 uses 4 and 5.
TEST_F(Materials, PassGroupsChooseTechniquePassesByDrawKind) {
    MrlMaterial k16 = standard("k16"), k13 = standard("k13");
    k16.drawKind = 16;
    k13.drawKind = 13;
    auto r = load(file({standard("k11"), k16, k13}));
    ASSERT_NE(r, nullptr);
    cDraw d;
    d.reset();
    struct Case {
        const char* name;
        uint16_t flags;
        uint32_t drawn, technique, pass;
    } const cases[] = {
        {"k11", 1, 1, 0x25FCF8CD, 0},   {"k16", 4, 1, 0x66F2A8CA, 4},   {"k16", 0x100, 1, 0x66F2A8CA, 5},
        {"k11", 4, 1, 0x66F2A8CA, 0},   {"k11", 0x100, 1, 0x66F2A8CA, 1}, {"k13", 4, 0, 0, 0},
        {"k13", 8, 0, 0, 0},            {"k16", 8, 1, 0x17E158D3, 1},   {"k11", 0x200, 1, 0x17E158D3, 0},
        {"k16", 0x20, 0, 0, 0},         {"k11", 0x20, 1, 0x76B018C7, 1},
    };
    for (const Case& k : cases) {
        // Clears what the previous case set, so that its technique or pass can't satisfy this one.
        d.resetState();
        d.mGroupMask = k.flags;
        nDraw::Material* m = r->findMaterial(k.name);
        const uint32_t drawn = m->setDrawStates(&d);
        EXPECT_EQ(drawn != 0, k.drawn != 0) << k.name << " " << k.flags;
        // A material that is left out sets no technique worth comparing.
        if (!k.drawn) continue;
        EXPECT_EQ(d.state().mTechnique, k.technique) << k.name << " " << k.flags;
        EXPECT_EQ(d.state().mPassNo, k.pass) << k.name << " " << k.flags;
    }
    // The colour pass writes the parameters and the blend colour.
    d.resetState();
    d.mGroupMask = 1;
    nDraw::Material* m = r->findMaterial("k11");
    ASSERT_NE(m->setDrawStates(&d), 0u);
    // The entry points at the material's own constant, not at a copy.
    EXPECT_EQ(d.entry(kColor & 0xFFF).mpValue, m->findConstant(kColor));
    // The blend colour 0.5 truncates to 7F in the top byte; the other three components are at
    // their default of 1.0.
    EXPECT_EQ(d.state().mRender.mBlendFactor, 0x7FFFFFFFu);
    EXPECT_EQ(d.getPass(), 11u);
}

// CRC-32 (reflected, polynomial 0xEDB88320) from start without a final
// inversion, each word fed from its most significant byte.
uint32_t crcOfWords(const uint32_t* w, uint32_t n, uint32_t crc) {
    for (uint32_t i = 0; i < n; ++i)
        for (int s = 24; s >= 0; s -= 8) {
            // Bytes go in from the top of the word: 0x11223344 feeds 11, 22, 33, 44. On a
            // little-endian machine this differs from running the CRC over the same words in
            // memory, which would begin with 44.
            crc ^= (w[i] >> s) & 0xFF;
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    return crc;
}

// Pass flag 12: the mask of the channels asked for in buffer 554 whose range
// in buffer 553 holds the stencil reference / 255; the second pass with word
// 41; the stencil states by word 40; nothing drawn without a channel.
TEST_F(Materials, TheStencilMaskPassBuildsItsMaskFromTheRanges) {
    // A channel ends up in the mask when it is asked for with a value above 0 and its range holds
    // reference / 255. For reference 128 that is about 0.502: inside 0.4 to 0.6, outside 0 to 0.1.
    // Channels 2 and 3 would be in range but ask for 0, so the mask is 1, 0, 0, 0.
    MrlMaterial k12 = standard("k12"), k16 = standard("k16");
    k12.drawKind = 12;
    k16.drawKind = 16;
    auto r = load(file({standard("k11"), k12, k16}));
    ASSERT_NE(r, nullptr);
    struct Case {
        const char* what;
        const char* material;
        uint32_t reference;
        // Low and high end for each channel, both inclusive: reference 51 is 0.2, which matches a
        // range that starts at 0.2 as well as one that ends there.
        float ranges[4][2];
        // Only the sign matters to the mask: 0.25 and 2 both turn their channel fully on with 1,
        // while 0 and -1 leave it off.
        float asked[4];
        // Word 40 swaps the depth-stencil state, 388 for 555 in the first pass and 387 for 556 in
        // the second; word 41 selects the second pass.
        uint32_t word40, word41;
        bool drawn;
        float mask[4];
        uint32_t pass, depthState;   // depthState: the object whose state is set
    } const cases[] = {
        {"one channel in range", "k11", 128, {{0.4f, 0.6f}, {0, 0.1f}, {0, 1}, {0, 1}}, {1, 1, 0, 0}, 0, 0, true, {1, 0, 0, 0}, 0, 388},
        {"with the stencil switch", "k11", 128, {{0.4f, 0.6f}, {0, 0.1f}, {0, 1}, {0, 1}}, {1, 1, 0, 0}, 1, 0, true, {1, 0, 0, 0}, 0, 555},
        {"the second pass", "k12", 128, {{0.4f, 0.6f}, {0, 0.1f}, {0, 1}, {0, 1}}, {1, 1, 0, 0}, 0, 1, true, {1, 0, 0, 0}, 1, 387},
        {"the second pass with the switch", "k12", 128, {{0.4f, 0.6f}, {0, 0.1f}, {0, 1}, {0, 1}}, {1, 1, 0, 0}, 1, 1, true, {1, 0, 0, 0}, 1, 556},
        {"every channel", "k11", 255, {{0, 1}, {1, 1}, {0.5f, 1}, {0, 2}}, {1, 0.5f, 2, 1}, 0, 0, true, {1, 1, 1, 1}, 0, 388},
        {"range ends count", "k11", 51, {{0.2f, 0.3f}, {0.1f, 0.2f}, {0.3f, 0.4f}, {0, 0}}, {1, 1, 1, 1}, 0, 0, true, {1, 1, 0, 0}, 0, 388},
        {"reference 0", "k11", 0, {{0, 0}, {0.1f, 1}, {0, 1}, {0, 1}}, {0, 1, 0, 0.25f}, 0, 0, true, {0, 0, 0, 1}, 0, 388},
        {"nothing asked", "k11", 128, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}, {0, 0, 0, 0}, 0, 0, false, {}, 0, 0},
        {"asked but out of range", "k11", 128, {{0, 0.1f}, {0.9f, 1}, {0, 1}, {0, 1}}, {1, 1, 0, 0}, 0, 0, false, {}, 0, 0},
        {"a negative channel asks nothing", "k11", 128, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}, {-1, 0, 0, 0}, 0, 0, false, {}, 0, 0},
        {"draw kind 16", "k16", 128, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}, {1, 1, 1, 1}, 0, 0, false, {}, 0, 0},
    };
    cDraw d;
    d.reset();
    // Command memory of its own, so that blocks can be written.
    std::vector<uint8_t> memory(1 << 20);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        d.resetState();
        // Moves the start up to the next multiple of 16, or by nothing when it is already aligned:
        // an address that is 8 past a multiple moves by 8. The end stays 16 bytes short of the
        // buffer's end.
        d.mpChunk = memory.data() + (16 - reinterpret_cast<uintptr_t>(memory.data()) % 16) % 16;
        d.mpChunkEnd = memory.data() + memory.size() - 16;
        nDraw::Material* m = r->findMaterial(k.material);
        ASSERT_NE(m, nullptr);
        // The low byte of the flags is the stencil reference, so it can be set per case without
        // writing another file.
        m->mFlags = (m->mFlags & ~0xFFu) | k.reference;
        // The block mixes floats with the integer words 40 and 41. It is therefore addressed as
        // words, and the floats are copied in by their bits.
        auto* ranges = static_cast<uint32_t*>(d.writeBlock(553));
        auto* asked = static_cast<float*>(d.writeBlock(554));
        ASSERT_NE(ranges, nullptr);
        ASSERT_NE(asked, nullptr);
        for (uint32_t c = 0; c < 4; ++c) {
            std::memcpy(ranges + 4 * c, &k.ranges[c][0], 4);
            std::memcpy(ranges + 4 * c + 1, &k.ranges[c][1], 4);
            // The asked values fill the second group of four floats. The first group is where the
            // draw puts the mask it computes.
            asked[4 + c] = k.asked[c];
        }
        ranges[40] = k.word40;
        ranges[41] = k.word41;
        d.mGroupMask = 0x1000;
        const uint32_t drawn = m->setDrawStates(&d);
        ASSERT_EQ(drawn != 0, k.drawn);
        if (!k.drawn) {
            EXPECT_EQ(d.entry(554).mpValue, asked);   // the buffer is left as it was
            // With nothing drawn there is no new mask or state to look at.
            continue;
        }
        EXPECT_EQ(d.state().mTechnique, 0x90AF18C9u);
        EXPECT_EQ(d.state().mTechniqueArg, 0x53E9B8C4u);
        EXPECT_EQ(d.state().mPassNo, k.pass);
        const auto* mask = static_cast<const float*>(d.entry(554).mpValue);
        ASSERT_NE(mask, nullptr);
        EXPECT_NE(mask, asked);   // a fresh copy
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(mask[c], k.mask[c]) << c;
            // The asked values have to be carried over into the new block next to the mask.
            EXPECT_EQ(mask[4 + c], k.asked[c]) << c;
        }
        uint32_t words[8];
        std::memcpy(words, mask, sizeof words);
        // The entry's word is a checksum over all eight floats of the new block, so two blocks
        // with the same mask but other asked values still differ in it.
        EXPECT_EQ(d.entry(554).mWord, crcOfWords(words, 8, 0x4C59C000u));
        EXPECT_EQ(d.state().mRender.mpDepthStencil, d.entry(k.depthState).mpValue);
        // The reference travels in the low byte of the render flags.
        EXPECT_EQ(d.state().mRender.mRenderFlags & 0xFF, k.reference);
        // The blend state and factor are checked for the first pass only.
        if (!k.word41) {
            EXPECT_EQ(d.state().mRender.mpBlend, d.entry(348).mpValue);
            EXPECT_EQ(d.state().mRender.mBlendFactor, 0xFFFFFFFFu);
        }
    }
}

TEST_F(Materials, TheColourPassTakesTheScenesWireFrame) {
    auto r = load(file({standard("k11")}));
    ASSERT_NE(r, nullptr);
    // setDrawStates is given no scene, yet its result follows this object's switch. The material
    // finds the scene by itself, so one has to be alive during the draw.
    sScene scene;
    cDraw d;
    d.reset();
    nDraw::Material* m = r->findMaterial("k11");
    for (bool wire : {false, true}) {
        scene.mWireFrame = wire;
        d.resetState();
        d.mGroupMask = 1;
        ASSERT_NE(m->setDrawStates(&d), 0u);
        // If both entries held the same state, the check below would pass whichever one was
        // chosen.
        ASSERT_NE(d.entry(401).mpValue, d.entry(394).mpValue);
        EXPECT_EQ(d.state().mRender.mpRasterizer, d.entry(wire ? 401 : 394).mpValue) << wire;
    }
}

// A fog that marks its three selectors with their own values, so the
// draw shows which fog the scene picked.
struct MaterialMarkFog : uFog {
    explicit MaterialMarkFog(uint32_t mask) : uFog(mask) {}
    void apply(cDraw* d) override {
        // Each slot gets its own index as its choice, so a slot that the fog has touched reads
        // back as itself, 1084 in 1084.
        for (uint32_t slot : {1084u, 1092u, 1069u}) d->selectDefault(slot, slot);
    }
};

// The colour pass asks the scene for the fog of the material's bit 31:
// a fog of mask bit 0 answers only a material with that bit.
TEST_F(Materials, TheColourPassTakesTheFogOfTheMaterialsFogBit) {
    // Slot 1084 tells three outcomes apart: 1084 means the fog was applied, 1085 that the pass
    // chose its setting without a fog, and 1092 that the pass never wrote the slot. A material
    // without bit 31 gets no fog even from a mask of all ones.
    auto r = load(file({standard("k11")}));
    ASSERT_NE(r, nullptr);
    sScene scene;
    cDraw d;
    d.reset();
    nDraw::Material* m = r->findMaterial("k11");
    // The flags with the fog bit off; each case adds the bit back if it needs it.
    const uint32_t plain = m->mFlags & ~(1u << 31);
    struct Case {
        uint32_t fogMask;
        bool fogBit;
        uint16_t passFlags;
        uint32_t bound1084;   // 1092: marked, untouched
    } const cases[] = {
        {1, true, 1, 1084},           {1, false, 1, 1085},   {0xFFFFFFFEu, true, 1, 1085},
        {0xFFFFFFFFu, false, 1, 1085}, {1, true, 2, 1084},    {1, true, 0x800, 1084},
        {1, true, 4, 1092},           // the depth pass takes no fog
    };
    for (const Case& k : cases) {
        auto fog = std::make_unique<MaterialMarkFog>(k.fogMask);
        // Active, and with every draw mode bit set, so that only the mask and the material's bit
        // vary between cases.
        fog->setBeFlag(cUnit::BE_ACTIVE);
        fog->mDrawMode = 0xFFFF;
        // The scene is never handed the fog directly; it picks the new unit up during its update,
        // which therefore has to come before the draw.
        scene.update();
        m->mFlags = plain | (k.fogBit ? 1u << 31 : 0u);
        d.resetState();
        d.mGroupMask = k.passFlags;
        d.selectDefault(1084, 1092);   // a mark neither outcome writes
        m->setDrawStates(&d);
        EXPECT_EQ(d.entry(1084).mWord & 0xFFF, k.bound1084) << std::hex << k.fogMask << " " << k.fogBit << " " << k.passFlags;
        fog.reset();
        // Lets the scene drop the destroyed fog before the next case adds its own, so that two are
        // never present together.
        scene.update();
    }
    m->mFlags = plain;
}

// Requests are numbered per shape; each binds the fixed function of its
// number and format class into its own slot and its texture into the
// fixed texture slot of its number.
TEST_F(Materials, RenderTextureRequestsTakeTheFixedSlotsOfTheirShapeNumberAndClass) {
    // Counting runs separately for each shape. The three square requests are numbers 0, 1 and 2
    // and take texture slots 3600, 3601 and 3602; the one-high request is number 0 of its own
    // shape and takes 3620, although it stands second in the material.
    std::vector<content::MfxObject> t = content::systemShaderTable();
    // Turns an existing table entry into a request. Its size, format class and shape are passed as
    // the entry's default words.
    auto request = [&](uint32_t index, uint32_t size, uint32_t cls, uint32_t dim) {
        content::MfxObject& o = t[index];
        o = {};
        o.name = "CBRequest" + std::to_string(index);
        o.identity = 0x10000000u | index << 4;
        o.size = 4;
        o.defaults = {size, cls, dim, 0};
    };
    request(3650, 3, 2, 0);      // square, class 2
    request(3651, 2, 0x13, 1);   // one texel high, class 3 (variant)
    request(3652, 1, 4, 0);      // square, class 4
    request(3653, 1, 9, 0);      // square, no class of the table
    // The changed table has to be in place before the file is written and loaded, since both
    // handle() and the loader use it.
    shaders.reset(new sShader2(nullptr, makeShaderTable(t, content::kSystemRendererId)));
    MrlMaterial m = standard("rt");
    // Parameters of kind 4 are the render-texture requests.
    for (uint32_t i : {3650u, 3651u, 3652u, 3653u}) m.params.push_back({4, handle(i), kColor, {}});
    auto r = load(file({m}));
    ASSERT_NE(r, nullptr);
    nDraw::Material* mat = r->findMaterial("rt");
    ASSERT_EQ(mat->getRenderTextureCount(), 4u);
    mat->mFlags = (mat->mFlags & ~(15u << 9)) | 3u << 9 | 1u << 13;   // output mode 3, the further flag
    cDraw d;
    d.reset();
    d.mGroupMask = 1;
    ASSERT_NE(mat->setDrawStates(&d), 0u);
    struct Case {
        uint32_t request, function, slot;
    } const cases[] = {{3650, 3605, 3600}, {3651, 3626, 3620}, {3652, 3611, 3601}, {3653, 3612, 3602}};
    for (uint32_t i = 0; i < 4; ++i) {
        const Case& k = cases[i];
        EXPECT_EQ(d.entry(k.request).mpValue, shaders->getEntry(k.function).mpValue) << k.request;
        // Besides the value, the entry's word must name the chosen function by its handle.
        EXPECT_EQ(d.entry(k.request).mWord, handle(k.function)) << k.request;
        const nDraw::Texture* tex = mat->mpRenderTextures[i].mpTexture;
        EXPECT_EQ(d.entry(k.slot).mpValue, tex) << k.request;
        // Where no texture was made, the slot holds null and the handle part of its word is 0; the
        // low 12 bits are not compared.
        EXPECT_EQ(d.entry(k.slot).mWord & 0xFFFFF000u, tex ? handle(k.slot) & 0xFFFFF000u : 0u) << k.request;
    }
    // The output mode and the further flag reach the context; the
    // mask pass draws with output mode 7 and keeps the further flag.
    EXPECT_EQ(d.state().mOutput, 3u | 16u);
    d.resetState();
    d.mGroupMask = 0x20;
    // The group 0x20 draws kind 11 but not kind 16, as the pass group test shows.
    mat->setDrawKind(11);
    ASSERT_NE(mat->setDrawStates(&d), 0u);
    EXPECT_EQ(d.state().mOutput, 7u | 16u);
    mat->mFlags &= ~(1u << 13);
    d.resetState();
    d.mGroupMask = 1;
    ASSERT_NE(mat->setDrawStates(&d), 0u);
    // Bit 13 of the flags is what appeared as 16 in the output word above; with it cleared, only
    // the mode 3 is left.
    EXPECT_EQ(d.state().mOutput, 3u);
}

TEST_F(Materials, ASubsurfaceMaterialWithoutLevelsIsNotDrawn) {
    MrlMaterial s = standard("skin");
    s.classId = nDraw::MaterialSSS::DTI.getClassId();
    // Float 3 of this constant is the level count and float 4 the size. A count of 0.0 is what
    // keeps the material from being drawn, though its size is valid.
    s.params.push_back({1, 0x97D31253, 0, {0, 0, 0, 0.0f, 256.0f, 0, 0, 0}});
    auto r = load(file({s}));
    ASSERT_NE(r, nullptr);
    auto* m = static_cast<nDraw::MaterialSSS*>(r->getMaterial(0));
    // The level count and the size are taken from the constant during update, so changing the
    // constant has no effect until the next one.
    m->update(0.0f);
    EXPECT_EQ(m->mLevels, 0);
    cDraw d;
    d.reset();
    d.mGroupMask = 1;
    EXPECT_EQ(m->setDrawStates(&d), 0u);
    // Out-of-range settings: the level count is clamped, a bad size makes nothing.
    float* settings = m->findConstant(0x97D31253);
    settings[3] = 40.0f;
    settings[4] = -5.0f;
    m->update(0.0f);
    // 40 levels are cut to 6, and the size of -5 becomes 0. The levels alone would now allow a
    // draw, so it is the missing texture that stops it at the end.
    EXPECT_EQ(m->mLevels, 6);
    EXPECT_EQ(m->mSize, 0);
    EXPECT_EQ(m->mpLightMaskTexture, nullptr);
    EXPECT_EQ(m->setDrawStates(&d), 0u);
}

// ---- the file's checks ----

TEST_F(Materials, CurveTexturesSampleAndDifference) {
    // Writes a file with a single texture and hands computeCurve a pointer to that texture's
    // settings, 32 + 12 bytes into the image. The offset depends on the writer's layout and is
    // used again at the end of this test.
    auto curve = [](uint32_t mode, float p, uint32_t width = 8) {
        MrlTexture t;
        t.mode = mode;
        t.p = p;
        t.width = width;
        const std::vector<uint8_t> b = content::writeMrl(1, {t}, {});
        std::vector<float> out(512, -1.0f);
        const uint32_t n = rMaterial::computeCurve(b.data() + 32 + 12, out.data(), 512);
        // Keeps only the floats that were reported as written, so that the size of the result is
        // the returned count.
        out.resize(n);
        return out;
    };
    const std::vector<float> linear = curve(1, 0.0f);
    ASSERT_EQ(linear.size(), 8u);   // 4 samples and 4 differences
    // The first half holds the samples at i / 4, the second half the step from each sample to the
    // next. The last step, 1.0 - 0.75, needs a sample just past the stored ones.
    const float expected[8] = {0.0f, 0.25f, 0.5f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(linear[i], expected[i]) << i;
    EXPECT_EQ(curve(2, 2.0f), curve(3, 2.0f));
    // Sample 1 of 4 is at 0.25, and 0.25 squared is 0.0625.
    EXPECT_FLOAT_EQ(curve(2, 2.0f)[1], 0.0625f);
    EXPECT_FLOAT_EQ(curve(0, 3.0f)[0], 1.0f);   // clamped to 0..1
    EXPECT_TRUE(curve(1, 0.0f, 1).empty());     // no half width
    MrlTexture other;
    other.format = 5;
    const std::vector<uint8_t> b = content::writeMrl(1, {other}, {});
    std::vector<float> out(8, 0.0f);
    // A format that is not a curve's gives no floats at all.
    EXPECT_EQ(rMaterial::computeCurve(b.data() + 32 + 12, out.data(), 8), 0u);
}

// Each case makes one change to a file that otherwise loads, so a refusal can only come from that
// change. The file may be refused while it is parsed or while its materials are built; in both
// cases no material may be left over.
TEST_F(Materials, BadFilesFailWhole) {
    struct Case {
        const char* what;
        std::function<void(std::vector<MrlMaterial>&, std::vector<MrlTexture>&, uint32_t&)> change;
    };
    const Case cases[] = {
        {"another renderer", [](auto&, auto&, uint32_t& id) { id = 0x1234; }},
        {"a curve too wide", [](auto&, auto& t, uint32_t&) { t[0].width = 514; }},
        {"a texture class that is no texture", [](auto&, auto& t, uint32_t&) { t[0].classId = rMaterial::DTI.getClassId(); }},
        {"a material class that is no material", [](auto& m, auto&, uint32_t&) { m[0].classId = rMaterial::DTI.getClassId(); }},
        {"an unknown class", [](auto& m, auto&, uint32_t&) { m[0].classId = 0x7777; }},
        {"an unresolved handle", [](auto& m, auto&, uint32_t&) { m[0].params[0].handle = 0x00012FFF; }},
        // Render states must name states of their kind (handle 0 finds an unnamed function).
        {"no rasterizer", [](auto& m, auto&, uint32_t&) { m[0].rasterizer = 0; }},
        {"a depth-stencil state as the rasterizer", [](auto& m, auto&, uint32_t&) { m[0].rasterizer = m[0].depthStencil; }},
        {"a rasterizer as the blend state", [](auto& m, auto&, uint32_t&) { m[0].blend = m[0].rasterizer; }},
        {"a blend state as the depth-stencil state", [](auto& m, auto&, uint32_t&) { m[0].depthStencil = m[0].blend; }},
        {"constant data past the records", [](auto& m, auto&, uint32_t&) { m[0].params.push_back({1, 0x97D31253, 0, {1}}); }},
        {"a texture entry past the table", [](auto& m, auto&, uint32_t&) { m[0].params[2].value = 3; }},
        {"an unknown kind", [](auto& m, auto&, uint32_t&) { m[0].params[0].kind = 7; }},
        {"a float past its constant", [](auto& m, auto&, uint32_t&) { m[0].anims = {anim(0, 10, 0, 4)}; }},
        {"a curve pointer past the records", [](auto& m, auto&, uint32_t&) {
             // Curve 4 reads its data from the file, and two floats are too few for it; the
             // mutation test gives the same curve sixteen.
             m[0].anims = {anim(0, 10)};
             m[0].anims[0].curve = 4;
             m[0].anims[0].curveData = {1, 2};
         }},
        {"a fifth render-texture request", [](auto& m, auto&, uint32_t&) {
             for (int i = 0; i < 5; ++i) m[0].params.push_back({4, kAlpha, kColor, {}});
         }},
    };
    std::vector<MrlMaterial> good = {standard()};
    std::vector<MrlTexture> textures = {MrlTexture{}};
    {
        auto m = good;
        auto t = textures;
        // The unchanged file has to load first, here with a curve width of 512; the case with 514
        // is refused.
        t[0].width = 512;
        ASSERT_NE(load(file(m, t)), nullptr);
        // Four requests of one shape still fit, which makes the fifth in the cases below the one
        // that fails.
        for (int i = 0; i < 4; ++i) m[0].params.push_back({4, kAlpha, kColor, {}});
        auto r = load(file(m, t));
        ASSERT_NE(r, nullptr) << "four requests of a shape";
        EXPECT_EQ(r->getMaterial(0)->getRenderTextureCount(), 4u);
    }
    for (const Case& k : cases) {
        auto m = good;
        auto t = textures;
        uint32_t id = content::kSystemRendererId;
        k.change(m, t, id);
        const std::vector<uint8_t> b = content::writeMrl(id, t, m);
        rMaterial r;
        // The second step runs only if the first succeeded. load() isn't used here because it
        // would discard the object whose material count is checked next.
        EXPECT_FALSE(r.loadImage(b.data(), uint32_t(b.size())) && r.onLoaded()) << k.what;
        EXPECT_EQ(r.getMaterialCount(), 0u) << k.what;
    }
}

// A few thousand deterministic mutations of a valid file: each loads and
// builds, or fails cleanly.
TEST_F(Materials, MutatedFilesLoadOrFailCleanly) {
    // The starting file covers much of the format: both material classes, animations with and
    // without curve data, parameter kinds 0 to 3 and two textures. An edit can therefore land in
    // many kinds of record.
    MrlMaterial a = standard("a"), b = standard("b");
    a.anims = {anim(1, 7), anim(0, 9, 1, 2)};
    a.anims[1].curve = 4;
    a.anims[1].curveData = std::vector<float>(16, 0.5f);
    b.classId = nDraw::MaterialSSS::DTI.getClassId();
    b.params.push_back({1, 0x97D31253, 0, {0, 0, 0, 2.0f, 0.0f, 0, 0, 0}});
    b.params.push_back({0, handle(1541), handle(1542), {}});
    b.params.push_back({2, handle(1543), handle(1542), {}});
    MrlTexture curve;
    curve.mode = 5;
    curve.control[3] = 40000;
    const std::vector<uint8_t> base = file({a, b}, {curve, MrlTexture{}});
    // The unedited file must load, or the mutations would only exercise the first check that
    // refuses it.
    ASSERT_NE(load(base), nullptr);
    std::mt19937 g(29);
    uint32_t loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        // Each round starts from the original file, so edits don't pile up across rounds.
        std::vector<uint8_t> m = base;
        const int edits = 1 + int(g() % 4);
        // A truncation can leave nothing, and the modulo below needs at least one byte.
        for (int e = 0; e < edits && !m.empty(); ++e) {
            const size_t at = g() % m.size();
            switch (g() % 4) {
            case 0: m[at] ^= uint8_t(1u << (g() % 8)); break;
            case 1: m[at] = uint8_t(g()); break;
            case 2:
                if (at + 4 <= m.size()) {
                    // A third of the words are all ones, a third are below 1024 like a small count
                    // or index, and a third are random.
                    const uint32_t v = g() % 3 == 0 ? 0xFFFFFFFFu : g() % 2 ? uint32_t(g() % 1024) : uint32_t(g());
                    // Rounding the offset down to a multiple of 4 keeps the word inside the file,
                    // given that at + 4 still fits.
                    std::memcpy(&m[at & ~size_t(3)], &v, 4);
                }
                break;
            case 3: m.resize(at); break;
            }
        }
        rMaterial r;
        if (r.loadImage(m.data(), uint32_t(m.size())) && r.onLoaded()) {
            ++loaded;
            for (uint32_t k = 0; k < r.getMaterialCount(); ++k) {
                nDraw::Material* x = r.getMaterial(k);
                // A material that loads must also survive use: the update runs its possibly
                // changed animations, and the clone copies its possibly changed parameters.
                x->update(3.5f);
                if (nDraw::Material* c = x->clone()) c->release();
            }
        }
    }
    // Guards against a loader that refuses everything, which would skip the whole block above.
    EXPECT_GT(loaded, 0u);
}

} // namespace
