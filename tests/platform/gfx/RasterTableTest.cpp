// Tables of the drawing device's options, one pixel or one quad each.
#include "tests/platform/gfx/RasterFixture.h"

#include <cmath>
#include <cstdint>

using namespace rastertest;

namespace {
#include "tests/platform/gfx/golden/tables.inc"

} // namespace

// Checks the drawing device's numeric options against tables: each test sets states, draws a point
// or a quad into a small target, reads the pixels back and compares them with expected colours.
// The fixture supplies the device, targets and draws; the helpers here add raw vertex elements and
// single texture samples. States stay set on the device between draws, so a test rewrites or
// resets whatever an earlier step changed before it relies on it. Expected values come from tables
// written in the tests or from the included golden data.
struct RasterTable : Raster {
    VertexBuffer* buffer(const void* data, uint32_t size) {
        VertexBuffer* b = nullptr;
        EXPECT_EQ(dev->CreateVertexBuffer(size, 0, 0, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
        // A lock of offset 0 and size 0 covers the whole buffer in Direct3D 9, so the copy of size
        // bytes fits exactly.
        void* p = nullptr;
        EXPECT_EQ(b->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, data, size);
        b->Unlock();
        return keep(b);
    }
    // A full-target quad whose colour input is one element of the type.
    void quadWithColourElement(uint8_t type, const uint8_t* bytes, uint32_t size) {
        const float pos[4][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
        // Each vertex gets a 16-byte slot, the size of four floats, which is the widest element
        // tested; size must not exceed it. All four corners carry the same bytes, so interpolation
        // leaves one flat colour over the target.
        uint8_t col[4][16] = {};
        for (auto& c : col) std::memcpy(c, bytes, size);
        // Positions come from stream 0 as four floats. Stream 1 feeds usage 10, the colour, with
        // the type under test, and the 0xFF entry ends the list.
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {1, 0, type, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
        VertexDeclaration* d = nullptr;
        // A failed ASSERT returns from this helper alone, so the calling test carries on to its
        // own checks.
        ASSERT_EQ(dev->CreateVertexDeclaration(e, &d), D3D_OK);
        keep(d);
        dev->SetVertexDeclaration(d);
        dev->SetStreamSource(0, buffer(pos, sizeof pos), 0, 16);
        dev->SetStreamSource(1, buffer(col, sizeof col), 0, 16);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        // The fixture's own declaration goes back, because later draws through it expect that
        // vertex layout and not the two-stream one.
        dev->SetVertexDeclaration(decl);
    }
    // One point at pixel (0, 0) reading texture 0 at (u, v).
    uint32_t samplePoint(float u, float v, uint32_t w = 4) {
        Surface* rt = target(w, w);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // The point lands a tenth of a pixel inside the target's top-left corner: for w = 4, x is
        // -0.95, and (x + 1) * 4 / 2 is 0.1. That falls in pixel (0, 0), which is the one read
        // back.
        const float x = -1.0f + 0.2f / float(w), y = 1.0f - 0.2f / float(w);
        draw(D3DPT_POINTLIST, {{x, y, 0.5f, 1, 1, 1, 1, 1, u, v}});
        return pixels(rt)[0];
    }
    void useTexture() { use(vertexProgram(), pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}})); }
};

// Draws a quad for each declaration type and reads the colour that reaches the pixel shader.
// Components that a type lacks read as 0, 0, 0, 1, so a single float of 0.5 gives red 128, green
// 0, blue 0 and alpha 255.
TEST_F(RasterTable, DeclarationTypesFeedTheColourInput) {
    useColour();
    struct Case {
        uint8_t type;
        std::vector<uint8_t> bytes;
        uint32_t expect;
    };
    // Floats and shorts go in as raw bytes in the machine's own order, which is how the vertex
    // stream reads them.
    auto f = [](std::vector<float> v) {
        std::vector<uint8_t> b(v.size() * 4);
        std::memcpy(b.data(), v.data(), b.size());
        return b;
    };
    auto s16 = [](std::vector<int16_t> v) {
        std::vector<uint8_t> b(v.size() * 2);
        std::memcpy(b.data(), v.data(), b.size());
        return b;
    };
    // Type 4 stores its bytes as blue, green, red, alpha, so 10 20 30 40 comes out with red 30.
    // Types 5 to 7 are plain integers, where 1 means full intensity. Types 9 and 10 are
    // normalised: 16384 / 32767 gives 128, and negative values clamp to 0 in the 8-bit target.
    // Types 15 and 16 are halves, where 0x3800 is 0.5.
    const Case cases[] = {
        {0, f({0.5f}), argb(255, 128, 0, 0)},
        {1, f({0.25f, 0.75f}), argb(255, 64, 191, 0)},
        {2, f({0.1f, 0.2f, 0.3f}), argb(255, 26, 51, 77)},
        {3, f({0.1f, 0.2f, 0.3f, 0.4f}), argb(102, 26, 51, 77)},
        {4, {0x10, 0x20, 0x30, 0x40}, argb(0x40, 0x30, 0x20, 0x10)},
        {5, {1, 0, 1, 0}, argb(0, 255, 0, 255)},
        {6, s16({1, 0}), argb(255, 255, 0, 0)},
        {7, s16({0, 1, 1, 0}), argb(0, 0, 255, 255)},
        {8, {0x40, 0x80, 0xC0, 0xFF}, argb(0xFF, 0x40, 0x80, 0xC0)},
        {9, s16({16384, -32767}), argb(255, 128, 0, 0)},
        {10, s16({8192, 32767, -32768, 16384}), argb(128, 64, 255, 0)},
        {15, s16({0x3800, 0x3400}), argb(255, 128, 64, 0)},
        {16, s16({0x3400, 0x3800, 0x3C00, 0x3000}), argb(32, 64, 128, 255)},
    };
    for (const Case& c : cases) {
        Surface* rt = target(4, 4);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        quadWithColourElement(c.type, c.bytes.data(), uint32_t(c.bytes.size()));
        // Index 5 is pixel (1, 1) of the 4 by 4 target, away from the edge. A difference of 1 per
        // channel allows for rounding.
        EXPECT_LE(diff(pixels(rt)[5], c.expect), 1) << "type " << int(c.type) << std::hex << " got " << pixels(rt)[5];
    }
}

TEST_F(RasterTable, HalfFloatsDecodeAsThePlatformDefinesThem) {
    // The halves through a half-float target come back bit for bit; those in
    // [0, 1] also land in an 8-bit target at their value.
    useColour();
    for (const HalfCase& h : kHalfCases) {
        // The cast to a signed short keeps the bit pattern. The fourth half, 0x3C00, is 1.0, so
        // alpha is full whatever value is under test.
        const int16_t four[4] = {int16_t(h.half), int16_t(h.half), int16_t(h.half), int16_t(0x3C00)};
        Surface* rt = target(4, 4, D3DFMT_A16B16G16R16F);
        quadWithColourElement(16, reinterpret_cast<const uint8_t*>(four), 8);
        LockedRect l{};
        ASSERT_EQ(rt->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint16_t got[4];
        std::memcpy(got, l.pBits, 8);
        rt->UnlockRect();
        EXPECT_EQ(got[0], h.half) << std::hex << h.half;
        // A NaN fails both comparisons, so it is checked by its bits above and skips the 8-bit
        // step, as do values outside the range.
        if (h.value >= 0 && h.value <= 1) {
            Surface* rt8 = target(4, 4);
            quadWithColourElement(16, reinterpret_cast<const uint8_t*>(four), 8);
            // Rounds to the nearest step: 0.5 becomes floor(128.0), which is 128. The comparison
            // with the red byte is exact, with no tolerance.
            const uint32_t want = uint32_t(std::floor(h.value * 255.0f + 0.5f));
            EXPECT_EQ((pixels(rt8)[0] >> 16) & 255, want) << std::hex << h.half;
        }
    }
}

TEST_F(RasterTable, AddressModesAndFiltersOnAFourByFourTexture) {
    // Texel (x, y): red 64 x, green 64 y.
    std::vector<uint32_t> t;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) t.push_back(argb(255, 64 * x, 64 * y, 0));
    dev->SetTexture(0, texture(4, 4, D3DFMT_A8R8G8B8, 1, {words(t)}));
    // Sampler state 4 is the border colour, which mode 4 returns for coordinates outside the
    // texture.
    dev->SetSamplerState(0, 4, argb(255, 128, 128, 0));
    useTexture();
    struct Case {
        uint32_t mode, filter;
        float u, v;
        uint32_t red, green;
    };
    // At u = 1.1 with point filtering, wrap reads texel 0, while mirror and clamp read texel 3,
    // red 192. Mode 5 mirrors once about zero, so -0.3 reads as 0.3, texel 1, and 1.3 clamps to
    // texel 3. Linear filtering at u = 0 sits halfway between texels -1 and 0: wrap averages 192
    // and 0 to 96, and border averages 128 and 0 to 64. At u = 0.3125 the place is 0.75, giving
    // 48.
    const Case cases[] = {
        {1, 1, 1.1f, 0.6f, 0, 128},     {2, 1, 1.1f, 0.6f, 192, 128},  {3, 1, 1.1f, 0.6f, 192, 128},
        {4, 1, 1.1f, 0.6f, 128, 128},   {5, 1, -0.3f, 0.6f, 64, 128},  {5, 1, 1.3f, 0.6f, 192, 128},
        {1, 2, 0.0f, 0.125f, 96, 0},    {2, 2, 0.0f, 0.125f, 0, 0},    {3, 2, 0.0f, 0.125f, 0, 0},
        {4, 2, 0.0f, 0.125f, 64, 64},    {1, 2, 0.25f, 0.25f, 32, 32},  {3, 2, 0.3125f, 0.625f, 48, 128},
        {3, 3, 0.3125f, 0.625f, 48, 128},
    };
    for (const Case& c : cases) {
        // Sampler states 1 and 2 are the addressing of u and v, so both axes use the mode under
        // test.
        for (uint32_t s : {1u, 2u}) dev->SetSamplerState(0, s, c.mode);
        // Setting both filters alike makes the result independent of whether the device treats the
        // lone point as magnified or minified.
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        const uint32_t p = samplePoint(c.u, c.v);
        EXPECT_LE(diff(p, argb(255, c.red, c.green, 0)), 1)
            << "mode " << c.mode << " filter " << c.filter << " u " << c.u << std::hex << " got " << p;
    }
}

// Gives each mip level one solid colour, so the colour of a pixel tells which level was read. The
// level is the base 2 logarithm of texels per pixel, plus the bias, and never finer than the
// maximum level state allows.
TEST_F(RasterTable, MipLevelsFollowTheScreenRateBiasAndMaximumLevel) {
    const uint32_t colours[5] = {argb(255, 255, 0, 0), argb(255, 0, 255, 0), argb(255, 0, 0, 255),
                                 argb(255, 255, 255, 0), argb(255, 0, 255, 255)};
    std::vector<std::vector<uint8_t>> levels;
    // Level l is 16 >> l texels on a side: 16, 8, 4, 2 and 1, the full chain for this texture.
    for (uint32_t l = 0; l < 5; ++l) levels.push_back(words(std::vector<uint32_t>((16 >> l) * (16 >> l), colours[l])));
    dev->SetTexture(0, texture(16, 16, D3DFMT_A8R8G8B8, 5, levels));
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}}));
    struct Case {
        uint32_t size;   // the quad's pixels for 16 texels
        float bias;
        uint32_t maxLevel, level;
    };
    // Eight pixels across 16 texels is a rate of 2, so level 1; four pixels give level 2, and a
    // bias of -1 brings that back to 1. With a maximum level of 2, a rate that asks for level 0
    // still reads level 2.
    const Case cases[] = {{16, 0, 0, 0}, {8, 0, 0, 1}, {4, 0, 0, 2}, {16, 1.0f, 0, 1}, {16, 0, 2, 2}, {4, -1.0f, 0, 1}};
    for (const Case& c : cases) {
        Surface* rt = target(c.size, c.size);
        // The bias is a float, but the state takes an integer, so its bit pattern is passed.
        dev->SetSamplerState(0, 8, bits(c.bias));
        dev->SetSamplerState(0, 9, c.maxLevel);
        quad(1, 1, 1, 1);
        EXPECT_EQ(pixels(rt)[c.size + 1], colours[c.level]) << c.size << " bias " << c.bias;
    }
    // Linear between levels at 1.5 texels per pixel on one axis is not a
    // level colour: both levels are read.
    dev->SetSamplerState(0, 8, bits(0.5f));
    dev->SetSamplerState(0, 9, 0);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    Surface* rt = target(16, 16);
    quad(1, 1, 1, 1);
    // The quad shows one texel per pixel, which is level 0, and the bias of 0.5 moves it halfway
    // to level 1. Red and green then mix equally, to 128 each.
    EXPECT_LE(diff(pixels(rt)[17], argb(255, 128, 128, 0)), 1);
}

TEST_F(RasterTable, EverySampledFormatReadsItsTexel) {
    useTexture();
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> texel;
        uint32_t expect;
    };
    // Texel bytes are in memory order, low byte first: 84 2C is the word 0x2C84, whose four-bit
    // channels 2, C, 8 and 4 widen to 22, CC, 88 and 44. Missing colour channels read as 1 in the
    // G16R16, float and signed formats, but as 0 in A8. Signed values below zero clamp to 0 when
    // written, and 0x40 in V8U8 is 64 / 127, giving 0x81.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0x10, 0x20, 0x30, 0x40}, argb(0x40, 0x30, 0x20, 0x10)},
        {D3DFMT_X8R8G8B8, {0x10, 0x20, 0x30, 0x40}, argb(0xFF, 0x30, 0x20, 0x10)},
        {D3DFMT_A8B8G8R8, {0x10, 0x20, 0x30, 0x40}, argb(0x40, 0x10, 0x20, 0x30)},
        {D3DFMT_X8B8G8R8, {0x10, 0x20, 0x30, 0x40}, argb(0xFF, 0x10, 0x20, 0x30)},
        {D3DFMT_R8G8B8, {0x10, 0x20, 0x30}, argb(0xFF, 0x30, 0x20, 0x10)},
        {D3DFMT_R5G6B5, {0x00, 0xF8}, argb(0xFF, 0xFF, 0, 0)},
        {D3DFMT_X1R5G5B5, {0xE0, 0x03}, argb(0xFF, 0, 0xFF, 0)},
        {D3DFMT_A1R5G5B5, {0x1F, 0x80}, argb(0xFF, 0, 0, 0xFF)},
        {D3DFMT_A4R4G4B4, {0x84, 0x2C}, argb(0x22, 0xCC, 0x88, 0x44)},
        {D3DFMT_A8, {0x80}, argb(0x80, 0, 0, 0)},
        {D3DFMT_L8, {0x40}, argb(0xFF, 0x40, 0x40, 0x40)},
        {D3DFMT_A8L8, {0x40, 0x90}, argb(0x90, 0x40, 0x40, 0x40)},
        {D3DFMT_L16, {0x00, 0x80}, argb(0xFF, 0x80, 0x80, 0x80)},
        {D3DFMT_G16R16, {0xFF, 0xFF, 0x00, 0x80}, argb(0xFF, 0xFF, 0x80, 0xFF)},
        {D3DFMT_A16B16G16R16, {0x00, 0x40, 0x00, 0x80, 0x00, 0xC0, 0xFF, 0xFF}, argb(0xFF, 0x40, 0x80, 0xC0)},
        {D3DFMT_A2R10G10B10, {0xFF, 0x03, 0x00, 0xC0}, argb(0xFF, 0, 0, 0xFF)},
        {D3DFMT_A2B10G10R10, {0xFF, 0x03, 0x00, 0x40}, argb(0x55, 0xFF, 0, 0)},
        {D3DFMT_V8U8, {0x40, 0x81}, argb(0xFF, 0x81, 0, 0xFF)},
        {D3DFMT_Q8W8V8U8, {0x7F, 0x00, 0x40, 0x7F}, argb(0xFF, 0xFF, 0, 0x81)},
        {D3DFMT_V16U16, {0xFF, 0x7F, 0x00, 0x00}, argb(0xFF, 0xFF, 0, 0xFF)},
        {D3DFMT_Q16W16V16U16, {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x40, 0xFF, 0x7F}, argb(0xFF, 0, 0xFF, 0x80)},
        {D3DFMT_R16F, {0x00, 0x38}, argb(0xFF, 0x80, 0xFF, 0xFF)},
        {D3DFMT_G16R16F, {0x00, 0x34, 0x00, 0x3C}, argb(0xFF, 0x40, 0xFF, 0xFF)},
        {D3DFMT_A16B16G16R16F, {0x00, 0x34, 0x00, 0x38, 0x00, 0x3C, 0x00, 0x30}, argb(0x20, 0x40, 0x80, 0xFF)},
        {D3DFMT_R32F, {0x00, 0x00, 0x80, 0x3E}, argb(0xFF, 0x40, 0xFF, 0xFF)},
        {D3DFMT_G32R32F, {0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x3F}, argb(0xFF, 0x40, 0x80, 0xFF)},
        {D3DFMT_A32B32G32R32F, {0, 0, 0x80, 0x3E, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}, argb(0, 0x40, 0x80, 0xFF)},
    };
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    for (const Case& c : cases) {
        std::vector<uint8_t> level;
        // All 16 texels are the same, so the result doesn't depend on which of them the sample
        // hits.
        for (int i = 0; i < 16; ++i) level.insert(level.end(), c.texel.begin(), c.texel.end());
        dev->SetTexture(0, texture(4, 4, c.format, 1, {level}));
        const uint32_t p = samplePoint(0.6f, 0.6f);
        EXPECT_LE(diff(p, c.expect), 1) << "format " << c.format << std::hex << " got " << p;
    }
    // Block formats against the script's decoder, every texel.
    for (const BlockCase& b : kBlockCases) {
        // A 4 by 4 texture is exactly one block: 8 bytes for DXT1 and 16 for the others. A format
        // that is neither 1 nor 3 is taken as DXT5.
        const D3DFORMAT f = b.format == 1 ? D3DFMT_DXT1 : b.format == 3 ? D3DFMT_DXT3 : D3DFMT_DXT5;
        dev->SetTexture(0, texture(4, 4, f, 1, {std::vector<uint8_t>(b.bytes, b.bytes + (b.format == 1 ? 8 : 16))}));
        for (uint32_t i = 0; i < 16; ++i) {
            // Samples at the texel's centre: texel 6 is column 2, row 1, so it is read at (0.625,
            // 0.375). Point filtering keeps its neighbours out, and the decoded colour must match
            // exactly.
            const uint32_t p = samplePoint((float(i % 4) + 0.5f) / 4, (float(i / 4) + 0.5f) / 4);
            EXPECT_EQ(p, b.argb[i]) << "DXT" << b.format << " texel " << i << std::hex << " got " << p;
        }
    }
}

TEST_F(RasterTable, SrgbReadsAndWrites) {
    std::vector<uint32_t> t(16, argb(255, 188, 128, 0));
    dev->SetTexture(0, texture(4, 4, D3DFMT_A8R8G8B8, 1, {words(t)}));
    useTexture();
    dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1);
    // 188 / 255 is 0.502 in linear light; 128 / 255 is 0.216.
    EXPECT_LE(diff(samplePoint(0.5f, 0.5f), argb(255, 128, 55, 0)), 1);
    dev->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    // With conversion on both the read and the write, the two cancel and the stored texel comes
    // back: 188 turns to 0.502 in linear light and is written as 188 again.
    EXPECT_LE(diff(samplePoint(0.5f, 0.5f), argb(255, 188, 128, 0)), 1);
}

TEST_F(RasterTable, BlendFactorsByOperations) {
    float src[4];
    for (int i = 0; i < 4; ++i) src[i] = f32(kBlendSrc[i]);
    // The source colour comes from a shader constant, so the zero vertex colours passed to quad
    // below don't affect the result.
    use(vertexProgram(), pixelProgram({{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {src[0], src[1], src[2], src[3]}}}));
    Surface* rt = target(4, 4);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // State 193 is the constant blend factor. The golden arrays hold red, green, blue, alpha,
    // while argb takes alpha first, hence index 3 in front.
    dev->SetRenderState(193, argb(kBlendFactor[3], kBlendFactor[0], kBlendFactor[1], kBlendFactor[2]));
    uint32_t checked = 0;
    for (const BlendCase& c : kBlendCases) {
        // Blending reads the destination, so it must be restored before every case.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, argb(kBlendDst[3], kBlendDst[0], kBlendDst[1], kBlendDst[2]), 1, 0);
        dev->SetRenderState(D3DRS_SRCBLEND, c.src);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        dev->SetRenderState(D3DRS_BLENDOP, c.op);
        quad(0, 0, 0, 0);
        const uint32_t p = pixels(rt)[5];
        EXPECT_LE(diff(p, c.argb), 1) << c.src << " " << c.dst << " op " << c.op << std::hex << " got " << p << " want "
                                      << c.argb;
        ++checked;
    }
    // An empty or shortened table would let the loop pass without testing much; this count catches
    // that.
    EXPECT_GT(checked, 500u);
    // Separate alpha: colour added, alpha kept from the destination.
    dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, 2);
    dev->SetRenderState(D3DRS_DESTBLEND, 2);
    dev->SetRenderState(D3DRS_BLENDOP, 1);
    // States 207, 208 and 209 are the alpha source factor, destination factor and operation. Zero
    // times the source plus one times the destination keeps alpha at 0x10, while red adds up to
    // 0x10 + 0xCC = 0xDC.
    dev->SetRenderState(207, 1);
    dev->SetRenderState(208, 2);
    dev->SetRenderState(209, 1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, argb(0x10, 0x10, 0x10, 0x10), 1, 0);
    quad(0, 0, 0, 0);
    EXPECT_LE(diff(pixels(rt)[5], argb(0x10, 0xDC, 0x76, 0x43)), 1);
}

TEST_F(RasterTable, WriteMasksAndFourTargets) {
    use(vertexProgram(), pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {OUTPUTS, 0, 0xF, {}}}));
    Surface* rt[4];
    for (uint32_t i = 0; i < 4; ++i) {
        rt[i] = target(4, 4, D3DFMT_A8R8G8B8, i);
        dev->SetRenderTarget(i, rt[i]);
    }
    // All four bound targets receive this value. Its four distinct bytes show which channels a
    // masked draw has replaced.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344, 1, 0);
    // Mask bits 1, 2, 4 and 8 stand for red, green, blue and alpha. A white quad through mask 0x6
    // replaces green and blue, turning 0x11223344 into 0x1122FFFF.
    const uint32_t masks[4] = {0xF, 0x1, 0x6, 0x8};
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, masks[0]);
    // States 190 to 192 hold the masks of targets 1 to 3; target 0 has its own state above.
    for (uint32_t i = 1; i < 4; ++i) dev->SetRenderState(189 + i, masks[i]);
    quad(1, 1, 1, 1);
    EXPECT_EQ(pixels(rt[0])[5], 0xFFFFFFFFu);
    EXPECT_EQ(pixels(rt[1])[5], 0x11FF3344u);
    EXPECT_EQ(pixels(rt[2])[5], 0x1122FFFFu);
    EXPECT_EQ(pixels(rt[3])[5], 0xFF223344u);
    // A program that writes colour 0 alone leaves the others.
    use(vertexProgram(), pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    for (uint32_t i = 1; i < 4; ++i) dev->SetRenderState(189 + i, 0xF);
    quad(0, 0, 0, 0);
    EXPECT_EQ(pixels(rt[0])[5], 0u);
    // The mask of target 3 is now open, so its unchanged value shows that an output the program
    // doesn't write leaves the target alone.
    EXPECT_EQ(pixels(rt[3])[5], 0xFF223344u);
    // Unbinds the extra targets, starting at 1 because Direct3D 9 requires target 0 to stay bound.
    for (uint32_t i = 1; i < 4; ++i) dev->SetRenderTarget(i, nullptr);
}

TEST_F(RasterTable, AlphaTestAndDepthFunctions) {
    useColour();
    Surface* rt = target(4, 4);
    struct Case {
        uint32_t func;
        bool less, equal, greater;   // passes for value <, ==, > reference
    };
    const Case cases[] = {{1, 0, 0, 0}, {2, 1, 0, 0}, {3, 0, 1, 0}, {4, 1, 1, 0},
                          {5, 0, 0, 1}, {6, 1, 0, 1}, {7, 0, 1, 1}, {8, 1, 1, 1}};
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    // The alphas below are 127, 128 and 129 out of 255, one step either side of the reference and
    // the reference itself.
    dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    for (const Case& c : cases) {
        dev->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        const float alphas[3] = {0x7F / 255.0f, 0x80 / 255.0f, 0x81 / 255.0f};
        const bool want[3] = {c.less, c.equal, c.greater};
        for (int k = 0; k < 3; ++k) {
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
            quad(1, 1, 1, alphas[k]);
            EXPECT_EQ(pixels(rt)[5] != 0, want[k]) << "alpha func " << c.func << " case " << k;
        }
    }
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    // Depth: the stored 0.5 against 0.25, 0.5 and 0.75.
    Surface* ds = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(4, 4, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
    keep(ds);
    dev->SetDepthStencilSurface(ds);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    // With depth writes off, passing quads leave the stored 0.5 in place. The equal case needs the
    // quad's depth to match the cleared depth exactly.
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    for (const Case& c : cases) {
        dev->SetRenderState(D3DRS_ZFUNC, c.func);
        const float zs[3] = {0.25f, 0.5f, 0.75f};
        const bool want[3] = {c.less, c.equal, c.greater};
        for (int k = 0; k < 3; ++k) {
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
            quad(1, 1, 1, 1, zs[k]);
            EXPECT_EQ(pixels(rt)[5] != 0, want[k]) << "depth func " << c.func << " case " << k;
        }
    }
    // Depth writes and the bias.
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRS_ZFUNC, 2);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    quad(1, 0, 0, 1, 0.5f);
    quad(0, 1, 0, 1, 0.6f);   // behind: fails
    EXPECT_EQ(pixels(rt)[5], 0xFFFF0000u);
    // State 195 is the depth bias, a float passed by its bits. It moves 0.6 to about 0.4, which is
    // less than the stored 0.5.
    dev->SetRenderState(195, bits(-0.2f));
    quad(0, 1, 0, 1, 0.6f);   // pulled in front by the bias
    EXPECT_EQ(pixels(rt)[5], 0xFF00FF00u);
    dev->SetRenderState(195, 0);
}

TEST_F(RasterTable, StencilOperationsTwoSidedAndReferences) {
    useColour();
    Surface* rt = target(4, 4);
    Surface* ds = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(4, 4, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
    keep(ds);
    dev->SetDepthStencilSurface(ds);
    dev->SetRenderState(D3DRS_STENCILENABLE, 1);
    auto stencilAt = [&]() {
        // Read back by testing each value: equal passes only for the stored one.
        dev->SetRenderState(D3DRS_STENCILFUNC, 3);
        // State 55 is the operation on a pass, and 1 keeps the stencil, so up to 256 probing quads
        // don't alter what they measure. The function leaves the stencil function, pass operation
        // and reference changed, so callers set them again before their next write.
        dev->SetRenderState(55, 1);
        for (uint32_t v = 0; v < 256; ++v) {
            // Clears the colour alone; clearing the stencil here would destroy the value being
            // looked for.
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
            dev->SetRenderState(D3DRS_STENCILREF, v);
            quad(1, 1, 1, 1);
            if (pixels(rt)[5]) return v;
        }
        // No 8-bit stencil can hold 999, so a value that was never matched fails the comparison.
        return 999u;
    };
    struct Case {
        uint32_t op, start, ref;
        uint32_t expect;
    };
    // Operations 1 to 8 are keep, zero, replace, saturating increment and decrement, invert, and
    // wrapping increment and decrement. At the limits, 4 holds 255 while 7 wraps it to 0, and 5
    // holds 0 while 8 wraps it to 255. Inverting 5 gives 250.
    const Case cases[] = {{1, 5, 9, 5},     {2, 5, 9, 0},   {3, 5, 9, 9},     {4, 5, 9, 6}, {4, 255, 9, 255},
                          {5, 5, 9, 4},     {5, 0, 9, 0},   {6, 5, 9, 250},   {7, 255, 9, 0}, {8, 0, 9, 255}};
    for (const Case& c : cases) {
        dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, c.start);
        // Function 8 passes every pixel, so the pass operation runs whatever the stencil holds.
        dev->SetRenderState(D3DRS_STENCILFUNC, 8);
        dev->SetRenderState(55, c.op);
        dev->SetRenderState(D3DRS_STENCILREF, c.ref);
        quad(1, 1, 1, 1);
        EXPECT_EQ(stencilAt(), c.expect) << "op " << c.op;
    }
    // A mask written with reference 1, 2 or 3 passes equal tests of its own
    // reference only, as the GUI's nested masks draw.
    for (uint32_t ref : {1u, 2u, 3u}) {
        dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 0);
        dev->SetRenderState(D3DRS_STENCILFUNC, 8);
        dev->SetRenderState(55, 3);
        dev->SetRenderState(D3DRS_STENCILREF, ref);
        // In pixels the triangle runs through (0, 0), (2, 0) and (0, 4). Pixel 4, at column 0 of
        // row 1, is inside the mask, and pixel 7, at column 3 of that row, is outside.
        draw(D3DPT_TRIANGLELIST, {{-1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {0, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0},
                                  {-1, -1, 0.5f, 1, 1, 1, 1, 1, 0, 0}});
        // Switches from replace to keep, so the three test quads below read the mask without
        // rewriting it.
        dev->SetRenderState(55, 1);
        for (uint32_t test : {1u, 2u, 3u}) {
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
            dev->SetRenderState(D3DRS_STENCILFUNC, 3);
            dev->SetRenderState(D3DRS_STENCILREF, test);
            quad(1, 1, 1, 1);
            EXPECT_EQ(pixels(rt)[4] != 0, test == ref) << "mask " << ref << " test " << test;
            EXPECT_EQ(pixels(rt)[7], 0u);
        }
    }
    // Two-sided: counter-clockwise triangles take the other operations.
    dev->SetRenderState(185, 1);
    dev->SetRenderState(D3DRS_STENCILFUNC, 8);
    // Clockwise triangles would increment through state 55. States 189 and 188 are the
    // counter-clockwise function and pass operation, here always and decrement, so the result
    // tells which side was used: 11 or 9 from a start of 10.
    dev->SetRenderState(55, 7);
    dev->SetRenderState(189, 8);
    dev->SetRenderState(188, 8);
    dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 10);
    draw(D3DPT_TRIANGLELIST, {{-1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {-1, -1, 0.5f, 1, 1, 1, 1, 1, 0, 0},
                              {1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0}});
    // Two-sided mode must be off before the read back, since stencilAt sets just the ordinary
    // states and counter-clockwise triangles would go on using the others.
    dev->SetRenderState(185, 0);
    EXPECT_EQ(stencilAt(), 9u);
}
