// The strip form of the sprite role: a GPU particle strip's two vertices a
// point moved sideways by their side sign / 16 x half width (whole units),
// against strip_sprite_golden.py in a 64 x 36 target; a half width of 0
// has no band.
#include "tests/platform/gfx/RasterFixture.h"

#include <cstring>

using namespace rastertest;

namespace {

#include "tests/platform/gfx/strip_sprite_golden.inc"

// The fixture's vertex with the strip record over its colour (bytes 16-31).
struct StripV {
    float x, y, z, w;
    uint8_t record[16];
    float u = 0, v = 0, s = 0, t = 0;
};
static_assert(sizeof(StripV) == sizeof(V));

StripV stripVertex(const float (&p)[2], const uint8_t (&dir)[3], float half, float sign) {
    StripV c = {p[0], p[1], 0.5f, 1.0f, {}};
    const uint16_t h = uint16_t(int32_t(half - 32768.0f));
    std::memcpy(c.record + 2, &h, 2);
    std::memcpy(c.record + 8, dir, 3);
    std::memcpy(c.record + 12, &sign, 4);
    return c;
}

struct RasterStripSprite : Raster {
    void draw(const StripV (&q)[4]) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(StripV)), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
    }
};

TEST_F(RasterStripSprite, BandsAcrossTheLineMatchTheScript) {
    // World units, a sixteenth of clip space each.
    const float k = 1.0f / 16.0f;
    const std::vector<ShadeEntry> v = {{IN_POSITION, 0, 4, {}},
                                       {MATRIX0, 0, 0, {k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
                                       {SPRITE, 1, SPRITE_STRIP, {}},
                                       {SPRITE_AXES, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0}}};
    const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, v);
    VertexShader* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(code.data(), &vs), D3D_OK);
    keep(vs);
    use(vs, pixelProgram({{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {1, 1, 1, 1}}}));
    Surface* rt = target(64, 36);
    dev->SetDepthStencilSurface(nullptr);
    for (const StripSpriteCase& c : kStripSprites) {
        SCOPED_TRACE(testing::Message() << c.p0[0] << " " << c.p0[1] << " half " << c.half);
        const StripV q[4] = {stripVertex(c.p0, c.dir, c.half, -16.0f), stripVertex(c.p0, c.dir, c.half, 16.0f),
                             stripVertex(c.p1, c.dir, c.half, -16.0f), stripVertex(c.p1, c.dir, c.half, 16.0f)};
        draw(q);
        const std::vector<uint32_t> px = pixels(rt);
        ASSERT_EQ(px.size(), std::size(c.covered));
        uint32_t lit = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            if (c.covered[i] == 2) continue;
            EXPECT_EQ(px[i] != 0, c.covered[i] == 1) << "pixel " << i % 64 << ", " << i / 64;
            lit += px[i] != 0;
        }
        EXPECT_GT(lit, 100u);
    }
    // A half width of 0 leaves both vertices on the line: no band.
    const float a[2] = {-8.0f, 0.0f}, b[2] = {8.0f, 3.0f};
    const uint8_t along[3] = {255, 127, 127};
    const StripV q[4] = {stripVertex(a, along, 0.0f, -16.0f), stripVertex(a, along, 0.0f, 16.0f),
                         stripVertex(b, along, 0.0f, -16.0f), stripVertex(b, along, 0.0f, 16.0f)};
    draw(q);
    uint32_t lit = 0;
    for (uint32_t p : pixels(rt)) lit += p != 0;
    EXPECT_EQ(lit, 0u);
}

} // namespace
