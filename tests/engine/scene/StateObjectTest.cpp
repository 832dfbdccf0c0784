/*
 * Feeds packed state words to the sampler, rasterizer, depth-stencil, blend and input-layout
 * objects and compares the device values they compute. Each source word is built with shifts, so
 * an expected value shows both the translation of a code and its new bit position. Translation
 * goes through small lookup functions, tested first because the object tests rely on the same
 * mappings. The last tests leave construction behind and check how vertex floats are converted and
 * written into a vertex.
 */
#include "engine/scene/nDrawState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <array>
#include <limits>
#include <vector>

using namespace nDraw;

namespace {

using nDraw::SamplerState;   // the state object, not the device's enumeration

uint32_t fbits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Most codes map to the code plus one, so the rows pick the exceptions: address 5 gives 0, blend
// factors jump from 11 to 14 between codes 10 and 11, and codes 13 and 16 give 1.
TEST(StateObjects, EnumeratorTables) {
    struct {
        uint32_t (*fn)(uint32_t);
        uint32_t code, value;
    } cases[] = {
        {deviceAddress, 0, 1},      {deviceAddress, 4, 5},       {deviceAddress, 5, 0},    {deviceCompare, 0, 1},
        {deviceCompare, 7, 8},      {deviceStencilOp, 3, 4},     {deviceBlendFactor, 10, 11}, {deviceBlendFactor, 11, 14},
        {deviceBlendFactor, 12, 15}, {deviceBlendFactor, 13, 1}, {deviceBlendFactor, 16, 1}, {deviceFill, 0, 2},
        {deviceFill, 1, 3},         {deviceCull, 0, 1},          {deviceCull, 2, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.code), c.value) << c.code;
}

// Codes 0 to 7 act as one bit per filter: bit 0 mip, bit 1 mag, bit 2 min, where clear gives 1 and
// set gives 2. Code 5 is therefore mag 1, min 2, mip 2. Code 18 leaves all three fields zero.
TEST(StateObjects, SamplerFilters) {
    struct {
        uint32_t code, mag, min, mip;
    } cases[] = {{0, 1, 1, 1}, {1, 1, 1, 2}, {2, 2, 1, 1}, {5, 1, 2, 2}, {7, 2, 2, 2},
                 {8, 2, 3, 2}, {17, 2, 3, 2}, {9, 1, 1, 1}, {18, 0, 0, 0}};
    for (const auto& c : cases) {
        uint32_t d[8] = {c.code};
        SamplerState s(d);
        EXPECT_EQ((s.mWord >> 9) & 0xF, c.mag) << c.code;
        EXPECT_EQ((s.mWord >> 13) & 0xF, c.min) << c.code;
        EXPECT_EQ((s.mWord >> 17) & 0xF, c.mip) << c.code;
    }
}

TEST(StateObjects, SamplerWordsAndBorder) {
    uint32_t d[8] = {};
    d[0] = 7 | 2u << 8 | 0u << 11 | 4u << 14 | 16u << 17;   // clamp, wrap, mirror-once, anisotropy 16
    d[1] = 3;                                              // value A -> float 3
    d[2] = fbits(5.75f);                                   // value B -> level 5
    d[4] = fbits(1.0f), d[5] = fbits(0.5f), d[6] = fbits(0.0f), d[7] = fbits(0.25f);
    SamplerState s(d);
    // Address codes 2, 0 and 4 become 3, 1 and 5, three bits each from bit 0.
    EXPECT_EQ(s.mWord & 0x1FF, 3u | 1u << 3 | 5u << 6);
    EXPECT_EQ((s.mWord >> 21) & 0x1F, 16u);
    EXPECT_EQ((s.mWord >> 26) & 0xF, 5u);
    // Channels are scaled by 255 and truncated: 0.25 is 63.75 and gives 63, 0.5 gives 127. The
    // fourth float, alpha, lands in the top byte.
    EXPECT_EQ(s.mBorder, 63u << 24 | 255u << 16 | 127u << 8 | 0u);
    EXPECT_EQ(s.mLodBias, 3.0f);
    SamplerState t(d);
    EXPECT_EQ(s.mCRC, t.mCRC);
    // Only the bias changes here, so the checksum has to cover it as well as the packed word.
    d[1] = 4;
    EXPECT_NE(SamplerState(d).mCRC, s.mCRC);
}

TEST(StateObjects, RasterizerForms) {
    // fill solid, cull clockwise, front counter-clockwise, flags 0b1010.
    uint32_t d[4] = {1 | 1u << 3 | 1u << 6 | 0xAu << 7, uint32_t(-3), 0, 0x1234};
    RasterizerState r(d);
    // Cull code 1 translates to 2. With bit 6 set, the first form holds the opposite value 3 and
    // the second keeps 2.
    EXPECT_EQ(r.mForm[0][0], 3u | 3u << 8 | 0xAu << 16);   // swapped in the first form
    EXPECT_EQ(r.mForm[1][0], 3u | 2u << 8 | 0xAu << 16);
    // The bias arrives as a signed integer and is stored as the bits of a float.
    EXPECT_EQ(r.mForm[0][1], fbits(-3.0f));
    EXPECT_EQ(r.mForm[1][2], 0x1234u);
    // Clearing the front-face bit moves the swap to the second form.
    d[0] &= ~(1u << 6);
    RasterizerState q(d);
    EXPECT_EQ((q.mForm[0][0] >> 8) & 0xFF, 2u);
    EXPECT_EQ((q.mForm[1][0] >> 8) & 0xFF, 3u);
    d[0] = 1 | 0u << 3;   // no culling is never swapped
    RasterizerState n(d);
    EXPECT_EQ((n.mForm[0][0] >> 8) & 0xFF, 1u);
    EXPECT_EQ((n.mForm[1][0] >> 8) & 0xFF, 1u);
}

TEST(StateObjects, DepthStencilTwoSided) {
    // depth test+write, less-equal, stencil, masks, front ops 1/2/3, func 7.
    const uint32_t d0 = 3 | 3u << 2 | 1u << 6 | 0xF0u << 7 | 0x0Fu << 15 | 1u << 23 | 2u << 27;
    // The front side spans both words: its first two operations end d0, while the third and the
    // compare function open the second word.
    const uint32_t front1 = 3 | 7u << 4;
    uint32_t same[2] = {d0, front1 | 1u << 8 | 2u << 12 | 3u << 16 | 7u << 20};
    DepthStencilState a(same);
    EXPECT_EQ(a.mWord[0] & 0xFF, 3u | 4u << 2 | 1u << 6);   // two-sided clear
    EXPECT_EQ((a.mWord[0] >> 8) & 0xFF, 0xF0u);
    EXPECT_EQ((a.mWord[0] >> 16) & 0xFF, 0x0Fu);
    // Operations 1, 2, 3 become 2, 3, 4, but are stored first, third, second. The first two of
    // those fit here as 2 and 4; the 3 starts the next word.
    EXPECT_EQ(a.mWord[0] >> 24, 2u | 4u << 4);
    EXPECT_EQ(a.mWord[1], 3u | 8u << 4 | 2u << 8 | 4u << 12 | 3u << 16 | 8u << 20);
    EXPECT_EQ(a.getStencilFunc(), 8u);
    // Only the back compare function differs, 6 against 7, which is enough to set the two-sided
    // bit 7.
    uint32_t other[2] = {d0, front1 | 1u << 8 | 2u << 12 | 3u << 16 | 6u << 20};
    EXPECT_TRUE(DepthStencilState(other).mWord[0] & 0x80);
}

TEST(StateObjects, BlendWords) {
    // enabled; src alpha (4), inv src alpha (5), add (0); alpha one (1), zero (0), max (4); masks F,1,2,3.
    uint32_t d[4] = {2 | 4u << 9 | 5u << 17 | 0u << 25, 1 | 0u << 8 | 4u << 16, 0xF | 1u << 8 | 2u << 16 | 3u << 24, 0};
    BlendState b(d);
    // Factors take five bits and operations three, all translated before packing: source alpha 4
    // becomes 5 at bit 1, and alpha operation 4 becomes 5 at bit 24. The first write mask fills
    // the top bits, the other three go to the second word.
    EXPECT_EQ(b.mWord[0], 1u | 5u << 1 | 6u << 6 | 1u << 11 | 2u << 14 | 1u << 19 | 5u << 24 | 0xFu << 27);
    EXPECT_EQ(b.mWord[1], 1u | 2u << 4 | 3u << 8);
    EXPECT_EQ(b.getAlphaVariant(), 1u);
    uint32_t e[4] = {d[0] | 1, d[1], d[2], 0xABCD};   // unused bits do not reach the device form
    EXPECT_EQ(BlendState(e).mCRC, b.mCRC);
}

// Nothing is masked, so an offset of 512 or more would run into the flag at bit 31, and a source
// offset above 15 into the offset.
uint32_t element(uint32_t type, uint32_t comps, uint32_t offset, uint32_t src = 0, uint32_t flag = 0) {
    return type << 6 | comps << 11 | src << 18 | offset << 22 | flag << 31;
}

struct LayoutCase {
    const char* what;
    std::vector<uint32_t> words;
    std::vector<std::array<uint32_t, 2>> expect;   // offset, declaration type
    uint32_t stride;
};

TEST(StateObjects, InputLayoutDeclarations) {
    // Touching floats are joined and cut again into fours: float3 plus float2 is five floats,
    // giving float4 at 0 and one float at 16. A gap stops the joining, and a lone half still fills
    // four bytes.
    const LayoutCase cases[] = {
        {"float3 + float2", {element(1, 3, 0), element(1, 2, 12)}, {{0, 3}, {16, 0}}, 20},
        {"gap of 8 bytes", {element(1, 2, 0), element(1, 1, 16)}, {{0, 1}, {16, 0}}, 20},
        {"single half", {element(2, 1, 0)}, {{0, 15}}, 4},
        {"two 2-byte types in one slot", {element(3, 1, 0), element(5, 1, 2)}, {{0, 6}}, 4},
        {"three halves", {element(2, 3, 0)}, {{0, 16}}, 8},
        {"colour bytes", {element(1, 3, 0), element(10, 4, 12)}, {{0, 2}, {12, 8}}, 16},
        {"packed normals", {element(11, 2, 0)}, {{0, 8}, {4, 8}}, 8},
        {"five floats", {element(1, 5, 0)}, {{0, 3}, {16, 0}}, 20},
    };
    for (const LayoutCase& c : cases) {
        std::vector<uint32_t> pairs;
        // Each slot is a pair of words with the element in the second; the count passed on is
        // slots, not words.
        for (uint32_t w : c.words) pairs.insert(pairs.end(), {0u, w});
        InputLayout l(pairs.data(), uint32_t(c.words.size()));
        ASSERT_EQ(l.mElementCount, c.expect.size()) << c.what;
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(l.mElements[i].Offset, c.expect[i][0]) << c.what << " " << i;
            EXPECT_EQ(l.mElements[i].Type, c.expect[i][1]) << c.what << " " << i;
            EXPECT_EQ(l.mElements[i].Stream, 0u);
        }
        // The end marker sits just past the counted elements, so the array needs room for one more
        // than mElementCount.
        EXPECT_EQ(l.mElements[l.mElementCount].Stream, 0xFFu) << c.what;
        EXPECT_EQ(l.mElements[l.mElementCount].Type, 17u) << c.what;
        EXPECT_EQ(l.mStride, c.stride) << c.what;
    }
}

TEST(StateObjects, InputLayoutUsageOrderAndFlag) {
    std::vector<uint32_t> pairs;
    for (uint32_t i = 0; i < 6; ++i) pairs.insert(pairs.end(), {0u, element(1, 1, i * 4, 0, i == 5)});
    InputLayout l(pairs.data(), 6);
    // Six floats in a row are one run: float4 then float2.
    ASSERT_EQ(l.mElementCount, 2u);
    EXPECT_EQ(l.mElements[0].Usage, 0u);   // position
    // Usage follows the order of the merged declarations, not the source slots.
    EXPECT_EQ(l.mElements[1].Usage, 3u);   // normal
    EXPECT_EQ(l.mFlag, 1u);                // the last slot's flag
    InputLayout m(pairs.data(), 6);
    EXPECT_EQ(m.mCRC, l.mCRC);
}

// From half_golden.py (Python's struct "e"), values a half holds exactly.
TEST(StateObjects, HalfFloats) {
    const struct {
        float v;
        uint16_t h;
    } golden[] = {
        {0.0f, 0x0000}, {1.0f, 0x3c00}, {-2.0f, 0xc000}, {0.5f, 0x3800}, {65504.0f, 0x7bff}, {-65504.0f, 0xfbff},
        {6.103515625e-05f, 0x0400}, {5.960464477539063e-08f, 0x0001}, {1.7881393432617188e-07f, 0x0003},
        {1.5f, 0x3e00}, {1025.0f, 0x6401},
    };
    for (const auto& g : golden) EXPECT_EQ(InputLayout::toHalf(g.v), g.h) << g.v;
    // Halves just above 1 are 4/4096 apart, so rounding to nearest would give 0x3c01.
    EXPECT_EQ(InputLayout::toHalf(1.0f + 3.0f / 4096.0f), 0x3c00);   // truncated, not rounded
    EXPECT_EQ(InputLayout::toHalf(65535.0f), 0x7bff);
    EXPECT_EQ(InputLayout::toHalf(65536.0f), 0x7c00);
    EXPECT_EQ(InputLayout::toHalf(-1e9f), 0xfc00);
    EXPECT_EQ(InputLayout::toHalf(1e-9f), 0x0000);
    // Values too small for a half lose their sign too, giving plain zero rather than 0x8000.
    EXPECT_EQ(InputLayout::toHalf(-1e-9f), 0x0000);
    const uint16_t nan = InputLayout::toHalf(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    // A zero mantissa here would turn the NaN into infinity.
    EXPECT_NE(nan & 0x3FF, 0);
}

// Values are clamped to the target range and truncated toward zero, so -5.7 is stored as -5. Type
// 9 maps x to (x + 1) * 127, and type 13 fits 255 * x / (1 + x), taking 3 to 191.
TEST(StateObjects, WriteElementConversions) {
    struct {
        uint32_t type, comps;
        std::vector<float> src;
        std::vector<uint8_t> bytes;
        // Floats read, which can differ from the component count: types 11 and 12 read three for
        // one component and fill the fourth byte with 255.
        uint32_t consumed;
    } cases[] = {
        {3, 2, {40000.0f, -5.7f}, {0xFF, 0x7F, 0xFB, 0xFF}, 2},
        {4, 2, {0.0f, 70000.0f}, {0x00, 0x80, 0xFF, 0x7F}, 2},
        {5, 2, {2.0f, -0.5f}, {0xFF, 0x7F, 0x01, 0xC0}, 2},
        {6, 2, {1.0f, 0.5f}, {0xFF, 0x7F, 0x00, 0x00}, 2},
        {7, 4, {-200.0f, 0.0f, 127.0f, 300.0f}, {0, 128, 255, 255}, 4},
        {8, 4, {-1.0f, 10.5f, 255.0f, 256.0f}, {0, 10, 255, 255}, 4},
        {9, 4, {-1.0f, 0.0f, 1.0f, 2.0f}, {0, 127, 254, 255}, 4},
        {10, 4, {0.5f, 1.5f, -1.0f, 1.0f}, {127, 255, 0, 255}, 4},
        {11, 1, {-1.0f, 0.0f, 1.0f}, {0, 127, 254, 255}, 3},
        {12, 1, {0.5f, 2.0f, 0.0f}, {127, 255, 0, 255}, 3},
        {13, 4, {1.0f, 0.0f, 3.0f, -0.5f}, {127, 0, 191, 0}, 4},
        {14, 1, {1.0f, 0.0f, 0.5f, 1.0f}, {255, 0, 127, 255}, 4},
    };
    for (const auto& c : cases) {
        uint8_t v[32];
        // The 0xEE filler reveals any write before offset 4 or past the expected bytes.
        std::memset(v, 0xEE, sizeof v);
        const uint32_t n = InputLayout::writeElement(v, element(c.type, c.comps, 4), c.src.data());
        EXPECT_EQ(n, c.consumed) << c.type;
        EXPECT_EQ(v[3], 0xEE) << c.type;
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(v[4 + i], c.bytes[i]) << c.type << " byte " << i;
        EXPECT_EQ(v[4 + c.bytes.size()], 0xEE) << c.type;
    }
    float src[8] = {0, 0, 0, 9.0f, 8.0f};
    float out[2] = {};
    // The source offset counts floats, and the skipped ones are not part of the returned count.
    EXPECT_EQ(InputLayout::writeElement(out, element(1, 2, 0, 3), src), 2u);   // source offset 3
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(out[1], 8.0f);
    EXPECT_EQ(InputLayout::writeElement(out, element(15, 2, 0), src), 0u);
}

} // namespace
