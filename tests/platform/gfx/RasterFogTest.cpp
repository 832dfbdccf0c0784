// The device's fog against fog_golden.py: the distance kinds, the height
// kinds, the range and view-depth distances, the table's amount and
// colours, infinite rates as no fog, the sky's aerial perspective, and the
// table pass's curve; the same
// bytes at one and three workers, and blocks the device refuses.
#include "tests/platform/gfx/RasterFixture.h"

#include <cmath>

using namespace rastertest;

namespace {

// One golden case: drawFog feeds the inputs to the device and compares nothing itself; the tests
// hold its picture against out, which has one colour for each pixel of the 8 x 4 target, row by
// row.
struct FogCase {
    const char* name;
    // value goes to the vertex entry: its low four bits are the distance kind and the next four
    // the height kind, so 1 | 4 << 4 is distance kind 1 with height kind 4. options goes to the
    // pixel entry.
    uint32_t value, options;
    float block[48];     // the fog block, the view rows, the inverse view's
    float pos[12];       // the four corners' world positions
    float matrix[16];    // the positions to the quad's corners
    uint32_t table[16];  // the fog table's texels
    uint32_t out[32];
};
// Eight registers of curve keys, and the curve's expected value, as a fraction of 255, at each
// texel of a 16 x 1 target.
struct FogCurveCase {
    const char* name;
    float keys[32];
    float out[16];
};
#include "tests/platform/gfx/fog_golden.inc"

struct RasterFog : Raster {
    // Draws the case's four corners as a strip with vertex and pixel programs built for it, and
    // returns the target's 32 pixels. It sets the programs, constants, texture and target anew on
    // each call, so cases can follow one another in any order.
    std::vector<uint32_t> drawFog(const FogCase& c) {
        const uint32_t value = c.value, options = c.options;
        std::vector<ShadeEntry> v = {{IN_POSITION, 0, 3, {}}, {IN_COLOR, 1, 4, {}}, {FOG_VERTEX, 0, value, {}}};
        // The matrix travels as the entry's literal rather than through constant registers, so the
        // vertex program has to be built again for each case.
        ShadeEntry m{MATRIX0, 0, 0, {}};
        m.literal.assign(c.matrix, c.matrix + 16);
        v.push_back(m);
        const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, v);
        VertexShader* vs = nullptr;
        EXPECT_EQ(dev->CreateVertexShader(code.data(), &vs), D3D_OK);
        keep(vs);
        std::vector<ShadeEntry> p = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_PIXEL, 0, options, {}}};
        // Any option brings the table entry along, because the device refuses a table option
        // without it; with no options the entry must stay out, and the texture bound below goes
        // unread.
        if (options) p.push_back({FOG_TABLE, 0, 0, {}});
        use(vs, pixelProgram(p));
        std::vector<uint8_t> tex(64);
        std::memcpy(tex.data(), c.table, 64);
        dev->SetTexture(0, texture(16, 1, D3DFMT_A8R8G8B8, 1, {tex}));
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        // Address mode 3 is Direct3D's clamp: with linear filtering, a lookup at either end of the
        // table must not blend in the texel from the other end.
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
        // The vertex program takes all 48 floats as 12 registers, while the pixel program takes
        // just the leading four, the fog block itself.
        dev->SetVertexShaderConstantF(0, c.block, 12);
        dev->SetPixelShaderConstantF(0, c.block, 4);
        Surface* rt = target(8, 4);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        const float* P = c.pos;
        // The vertex colour is the unfogged base: 0.2, 0.45 and 0.7 times 255 round to 51, 115 and
        // 179, the base colour that the check of the script's pictures uses.
        auto at = [&](int i) { return V{P[3 * i], P[3 * i + 1], P[3 * i + 2], 1, 0.2f, 0.45f, 0.7f, 1, 0, 0}; };
        draw(D3DPT_TRIANGLESTRIP, {at(0), at(1), at(2), at(3)});
        return pixels(rt);
    }
    // Sets up the curve program and its keys but no target or geometry, which the caller supplies
    // before reading pixels.
    void useCurve(const float* keys) {
        use(vertexProgram(), pixelProgram({{FOG_CURVE, 0, 0, {}}}));
        dev->SetPixelShaderConstantF(0, keys, 8);
        dev->SetDepthStencilSurface(nullptr);
    }
};

TEST_F(RasterFog, EachKindAndHeightMatchesTheScriptAcrossScales) {
    for (const FogCase& c : kFogCases) {
        const std::vector<uint32_t> px = drawFog(c);
        ASSERT_EQ(px.size(), 32u) << c.name;
        for (size_t i = 0; i < px.size(); ++i)
            EXPECT_LE(diff(px[i], c.out[i]), 1) << c.name << " pixel " << i << ": " << std::hex << px[i] << " against "
                                                 << c.out[i];
    }
}

// Nothing is drawn here; the check is on the golden data alone.
TEST_F(RasterFog, TheScriptsPicturesAreFoggedWhereTheyShouldBe) {
    // The script's pictures are not the base colour unless the case has no
    // fog, so a fog that did nothing would not pass the table above.
    const uint32_t base = argb(255, 51, 115, 179);
    for (const FogCase& c : kFogCases) {
        // A case counts as unfogged by a zero distance kind or by how its name begins, so renaming
        // a case in the script can change which bound it is held to.
        const bool none = (c.value & 0xF) == 0 || std::string(c.name).find("equal") == 0 ||
                          std::string(c.name).find("exponent density 0") == 0 ||
                          std::string(c.name).find("curve with equal") == 0 ||
                          std::string(c.name).find("sky without") == 0;
        // The largest difference over the picture: an unfogged case needs every pixel near the
        // base, while a fogged one needs just one pixel clearly off it.
        int worst = 0;
        for (uint32_t w : c.out) worst = std::max(worst, diff(w, base));
        // A height kind overrides the names and the zero distance kind: value 0x10 has distance
        // kind 0 but height kind 1, so its picture must still differ from the base.
        if (none && (c.value >> 4 & 0xF) == 0) {
            EXPECT_LE(worst, 1) << c.name;
        } else {
            EXPECT_GT(worst, 2) << c.name;
        }
    }
}

TEST_F(RasterFog, TheTableCurveMatchesTheScript) {
    for (const FogCurveCase& c : kFogCurveCases) {
        useCurve(c.keys);
        Surface* rt = target(16, 1);
        quad(1, 1, 1, 1);
        const std::vector<uint32_t> px = pixels(rt);
        for (size_t i = 0; i < 16; ++i) {
            // Rounds to the nearest byte, so 0.2 becomes 51; the curve is expected in all four
            // channels alike, which lets a write mask choose the channel it lands in.
            const uint32_t v = uint32_t(std::floor(c.out[i] * 255.0f + 0.5f));
            EXPECT_LE(diff(px[i], argb(v, v, v, v)), 1) << c.name << " texel " << i << ": " << std::hex << px[i];
        }
    }
}

TEST_F(RasterFog, TheTablePassLineWritesEveryTexelOfItsChannel) {
    // The fog unit's line from (-1, 0) to (1, 0), u from 0 to 1, into the
    // green channel of a 256 x 1 table cleared to white; half a pixel up
    // and left, as the table pass's program draws it, so that it runs
    // through the texels' centres.
    use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram({{FOG_CURVE, 0, 0, {}}}));
    dev->SetPixelShaderConstantF(0, kFogCurveCases[1].keys, 8);
    dev->SetDepthStencilSurface(nullptr);
    Surface* rt = target(256, 1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    // Mask 2 is green alone, so alpha, red and blue must keep the white of the clear.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 2);
    draw(D3DPT_LINELIST, {{-1, 0, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {1, 0, 0.5f, 1, 1, 1, 1, 1, 1, 0}});
    const std::vector<uint32_t> px = pixels(rt);
    ASSERT_EQ(px.size(), 256u);
    uint32_t low = 255;
    for (size_t i = 0; i < px.size(); ++i) {
        // Setting the green bits first leaves the other three channels to compare: 0xFFFF33FF
        // passes, 0xFFFE33FF does not.
        EXPECT_EQ(px[i] | 0x0000FF00u, 0xFFFFFFFFu) << "texel " << i << " outside its channel";
        low = std::min(low, (px[i] >> 8) & 255);
    }
    // A line that drew nothing would leave the lowest green at 255, while a value of 0.1 gives
    // about 26.
    EXPECT_LT(low, 100u);   // the curve dips to 0.1 at its start and 0.2 at its end
}

TEST_F(RasterFog, TheSameBytesAtOneAndThreeWorkers) {
    setRasterWorkers(1);
    const std::vector<uint32_t> one = drawFog(kFogCases[13]);
    setRasterWorkers(3);
    // The comparison is exact, without the one-step tolerance of the golden tests, since the
    // worker count must not alter a single byte.
    EXPECT_TRUE(one == drawFog(kFogCases[13]));
}

// Refusal shows at the draw: creating the shader still returns D3D_OK, and the quad then leaves
// the target as cleared.
TEST_F(RasterFog, BlocksTheDeviceRefuses) {
    struct Refused {
        const char* name;
        bool pixel;
        // The rows past the registers overrun by exactly one: a 12-register vertex block starting
        // at kVertexShaderConstants - 11 ends at index kVertexShaderConstants, one beyond the
        // last.
        std::vector<ShadeEntry> entries;
    } cases[] = {
        {"height kind 4", false, {{IN_POSITION, 0, 4, {}}, {FOG_VERTEX, 0, 1 | 4 << 4, {}}}},
        {"distance kind 9", false, {{IN_POSITION, 0, 4, {}}, {FOG_VERTEX, 0, 9, {}}}},
        {"the scattering's kind with a height kind", false, {{IN_POSITION, 0, 4, {}}, {FOG_VERTEX, 0, FOG_SCATTER | 2 << 4, {}}}},
        {"the scattering's blend with the sky's", true, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_PIXEL, 0, kFogScatter | kFogSky, {}}}},
        {"the scattering's blend with the colours", true,
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_PIXEL, 0, kFogScatter | kFogColours, {}}, {FOG_TABLE, 0, 0, {}}}},
        {"the sky's kind with a height kind", false, {{IN_POSITION, 0, 4, {}}, {FOG_VERTEX, 0, FOG_SKY | 1 << 4, {}}}},
        {"the sky's blend with the curve", true, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_PIXEL, 0, kFogSky | kFogCurve, {}}}},
        {"vertex block past the registers", false, {{IN_POSITION, 0, 4, {}}, {FOG_VERTEX, kVertexShaderConstants - 11, 1, {}}}},
        {"unknown pixel option", true, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_PIXEL, 0, 0x800, {}}}},
        {"curve without its table", true, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_PIXEL, 0, kFogCurve, {}}}},
        {"table without the fog", true, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_TABLE, 0, 0, {}}}},
        {"pixel block past the registers", true, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_PIXEL, kPixelShaderConstants - 3, 0, {}}}},
        {"curve with a texture", true, {{FOG_CURVE, 0, 0, {}}, {TEXTURE0, 0, 0, {}}}},
        {"curve keys past the registers", true, {{FOG_CURVE, kPixelShaderConstants - 7, 0, {}}}},
    };
    for (const Refused& r : cases) {
        const std::vector<uint32_t> code =
            r.pixel ? content::shadeProgram(true, {}, {{0, 2}}, r.entries)
                    : content::shadeProgram(false, content::standardInputs(), {}, r.entries);
        // The stage under test is paired with a plain program for the other, so that the row's
        // entries are the reason for a refusal.
        if (r.pixel) {
            PixelShader* s = nullptr;
            ASSERT_EQ(dev->CreatePixelShader(code.data(), &s), D3D_OK) << r.name;
            keep(s);
            use(vertexProgram(), s);
        } else {
            VertexShader* s = nullptr;
            ASSERT_EQ(dev->CreateVertexShader(code.data(), &s), D3D_OK) << r.name;
            keep(s);
            use(s, pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
        }
        Surface* rt = target(4, 4);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344u, 1.0f, 0);
        quad(1, 1, 1, 1);
        // All 16 pixels must keep the clear colour; a partly drawn quad fails too.
        for (uint32_t w : pixels(rt)) EXPECT_EQ(w, 0x11223344u) << r.name;
    }
}

} // namespace
