// The cloud billboard form of the sprite role: a quad opened from its
// centre by its offset, half height and width factor, its texels and its
// alpha, against golden_cloud_sprite.py in a 64 x 36 target, fading in.
#include "tests/platform/gfx/RasterFixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace rastertest;

namespace {

#include "tests/platform/gfx/cloud_sprite_golden.inc"
#include "tests/platform/gfx/cloud_light_golden.inc"
#include "tests/platform/gfx/cloud_world_golden.inc"

// The fixture's vertex with the cloud record over its colour and texture
// coordinate 0 (bytes 16-35).
struct CloudV {
    float x, y, z, w;
    // The quad's data as raw bytes, written by memcpy because floats and 16-bit words share it.
    // The billboard form fills bytes 0-19 (half height, offset, u, v, width, alpha) and leaves the
    // last four zero; the world-space form lays out the same bytes differently.
    uint8_t record[24];
    float s = 0, t = 0;
};
// The draws below pass sizeof(CloudV) as their stride while the vertices stand in for the
// fixture's V, so the two sizes have to agree or each vertex after the first would be read from
// the wrong place.
static_assert(sizeof(CloudV) == sizeof(V));

// Builds one corner of a billboard. All four corners share the same centre, (0, 0, 0.5); only the
// signs of half and width and the texel pair tell them apart. width is in 1/256 steps and alpha
// runs to 32767 for opaque. Callers that want another centre or offset overwrite the fields
// afterwards.
CloudV cloudVertex(float half, int16_t width, uint16_t u, uint16_t v, int16_t alpha) {
    CloudV c = {0.0f, 0.0f, 0.5f, 1.0f, {}, 0, 0};
    const int16_t offset[4] = {64, 0, 0, 1};   // x 1 / 256: 0.25 to the right
    std::memcpy(c.record, &half, 4);
    std::memcpy(c.record + 4, offset, 8);
    std::memcpy(c.record + 12, &u, 2);
    std::memcpy(c.record + 14, &v, 2);
    std::memcpy(c.record + 16, &width, 2);
    std::memcpy(c.record + 18, &alpha, 2);
    return c;
}

// Adds no state of its own; it only gives these tests a suite name apart from the other Raster
// tests.
struct RasterCloudSprite : Raster {};

TEST_F(RasterCloudSprite, TheQuadShowsItsTexelsAndFadesIn) {
    // Texel alphas 255, 200, 128, 64: the pixel's alpha is the texel's times the vertex's.
    const uint32_t sheet[4] = {argb(255, 250, 10, 10), argb(200, 10, 250, 10), argb(128, 10, 10, 250),
                               argb(64, 200, 200, 200)};
    std::vector<uint8_t> bytes(sizeof sheet);
    std::memcpy(bytes.data(), sheet, sizeof sheet);
    Texture* tex = texture(2, 2, D3DFMT_A8R8G8B8, 1, {bytes});
    dev->SetTexture(0, tex);
    // Point sampling keeps each pixel on exactly one texel, which the golden table relies on: it
    // names a texel per pixel, not a blended colour.
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // The vertices give u and v in texels, 0 to 2, so the transform's 0.5 turns them into 0 to 1
    // across the 2 x 2 sheet.
    const std::vector<ShadeEntry> v = {{IN_POSITION, 0, 4, {}},
                                       {IN_TEX0, 2, 2, {}},
                                       {SPRITE, 1, SPRITE_CLOUD, {}},
                                       {SPRITE_AXES, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0}},
                                       {TEX0_TRANSFORM, 0, 0, {0.5f, 0.5f, 0, 0}}};
    const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, v);
    VertexShader* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(code.data(), &vs), D3D_OK);
    keep(vs);
    use(vs, pixelProgram({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
    Surface* rt = target(64, 36);
    dev->SetDepthStencilSurface(nullptr);
    // Frames of a fade: the vertex alpha rises, the pixels' alpha with it.
    const int16_t fades[] = {8191, 16383, 32767};
    // The three steps are about a quarter, a half and all of 32767. For the texel with alpha 200
    // the first gives 200 x 8191 / 32767 + 0.5 = 50.49, so 50 is expected.
    for (const int16_t a : fades) {
        // Each frame starts from zero, so nothing of the fainter frame before remains and pixels
        // outside the quad can be expected to be exactly the clear colour.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // Strip order: (+h, +w), (+h, -w), (-h, +w), (-h, -w); the width is
        // stored signed so that x = width x h.
        const int16_t w = int16_t(1.5f * 256);
        // w is 384, or 1.5, so the corners lie 1.5 x 0.25 = 0.375 either side of the centre. With
        // the offset of 0.25 the quad runs from x -0.125 to 0.625 and from y -0.25 to 0.25, about
        // 24 columns by 9 rows. A negative half with a negative width gives a positive x again,
        // hence the swapped signs in the lower pair.
        const CloudV q[4] = {cloudVertex(0.25f, w, 2, 0, a), cloudVertex(0.25f, int16_t(-w), 0, 0, a),
                             cloudVertex(-0.25f, int16_t(-w), 2, 2, a), cloudVertex(-0.25f, w, 0, 2, a)};
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(CloudV)), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        const std::vector<uint32_t> px = pixels(rt);
        uint32_t shown[5] = {};
        for (size_t i = 0; i < px.size(); ++i) {
            // The table holds 0 for a pixel outside the quad, 1 to 4 for a texel of the sheet plus
            // one, and 255 for a pixel that is not compared.
            const uint8_t k = kCloudSpriteTexel[i];
            if (k == 255) continue;
            uint32_t want = 0;
            if (k) {
                const uint32_t t = sheet[k - 1];
                const uint32_t alpha = uint32_t(float(t >> 24) * float(a) / 32767.0f + 0.5f);
                // Only the alpha is scaled by the fade; the colour stays the texel's own, as it is
                // not premultiplied.
                want = (alpha << 24) | (t & 0xFFFFFFu);
                ++shown[k];
            }
            // One step of difference is allowed for rounding.
            EXPECT_LE(diff(px[i], want), 1) << "alpha " << a << " pixel " << i << std::hex << " " << px[i];
        }
        // Every texel must have been compared on more than ten pixels, so a table of mostly
        // skipped or outside entries can't let the test pass.
        for (int k = 1; k <= 4; ++k) EXPECT_GT(shown[k], 10u) << k;
    }
}

// The cloud light: the sky's two colours by the point's place along the
// sun, plus the sunlight by the view's angle to it, on the texel; against
// golden_cloud_light.py. Then equal ranges: a step at P . L = r0.
TEST_F(RasterCloudSprite, TheCloudLightShadesTheTexels) {
    std::vector<uint8_t> bytes(sizeof kCloudLightSheet);
    std::memcpy(bytes.data(), kCloudLightSheet, sizeof kCloudLightSheet);
    Texture* tex = texture(2, 2, D3DFMT_A8R8G8B8, 1, {bytes});
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    const std::vector<ShadeEntry> v = {{IN_POSITION, 0, 4, {}},
                                       {IN_TEX0, 2, 2, {}},
                                       {SPRITE, 1, SPRITE_CLOUD, {}},
                                       {SPRITE_AXES, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0}},
                                       {TEX0_TRANSFORM, 0, 0, {0.5f, 0.5f, 0, 0}},
                                       {VS_OPTIONS, 0, kWorldAttrs, {}}};
    const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, v);
    VertexShader* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(code.data(), &vs), D3D_OK);
    keep(vs);
    use(vs, pixelProgram({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}, {CLOUD_LIGHT, 0, 0, {}}},
                         {{0, 2}}));
    Surface* rt = target(64, 36);
    dev->SetDepthStencilSurface(nullptr);
    const int16_t w = int16_t(1.5f * 256);
    // The same quad as in the fade test, but at full vertex alpha, so the fade has no part in the
    // expected colours.
    const CloudV q[4] = {cloudVertex(0.25f, w, 2, 0, 32767), cloudVertex(0.25f, int16_t(-w), 0, 0, 32767),
                         cloudVertex(-0.25f, int16_t(-w), 2, 2, 32767), cloudVertex(-0.25f, w, 0, 2, 32767)};
    // Draws the quad once under the given light block and returns the target's pixels. The shader,
    // texture and vertices stay bound between calls, so only the constants differ from one picture
    // to the next.
    auto draw = [&](const float(*block)[4]) {
        dev->SetPixelShaderConstantF(0, &block[0][0], kCloudLightRows);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and would not
        // compile in a lambda that returns pixels.
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(CloudV)), D3D_OK);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        return pixels(rt);
    };
    std::vector<uint32_t> px = draw(kCloudLightBlock);
    uint32_t checked = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        // 0xFFFFFFFF marks a pixel that is left out; 0 is still compared, as nothing drawn, but
        // does not count towards the minimum below.
        if (kCloudLit[i] == 0xFFFFFFFFu) continue;
        checked += kCloudLit[i] != 0;
        EXPECT_LE(diff(px[i], kCloudLit[i]), 1) << "pixel " << i << std::hex << " " << px[i] << " " << kCloudLit[i];
    }
    EXPECT_GT(checked, 100u);
    // Equal ranges at 0.25 along +x (the quad's middle): the sky's first
    // colour (white) right of it, its second (nothing) left; no sunlight.
    const float step[8][4] = {{1, 0, 0, 0}, {0.25f, 0.25f, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {}, {}, {}, {0, 0, -2, 0}};
    // In the step block row 0 is the direction, row 1 holds the two equal ends of the range, rows
    // 2 and 3 the two sky colours and row 7 the eye. An interpolation that divided by the range's
    // length would divide by zero here.
    px = draw(step);
    uint32_t lit = 0, dark = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t k = kCloudSpriteTexel[i];
        // Column 40 lies at X = 40 / 32 - 1 = 0.25, right on the step.
        const float X = float(i % 64) / 32.0f - 1.0f;
        // The margin leaves out columns 39 to 41, where rounding may put the point on either side
        // of the step; column 42, at 0.3125, is compared again.
        if (k == 255 || k == 0 || std::fabs(X - 0.25f) < 0.05f) continue;
        // White times the texel is the texel itself. On the dark side the second colour is zero in
        // all four components, so the alpha is expected to vanish too.
        const uint32_t want = X > 0.25f ? kCloudLightSheet[k - 1] : 0u;
        (X > 0.25f ? lit : dark) += 1;
        EXPECT_LE(diff(px[i], want), 1) << "pixel " << i << std::hex << " " << px[i];
    }
    // Both sides need enough pixels; otherwise a picture lit or dark throughout could pass.
    EXPECT_GT(lit, 40u);
    EXPECT_GT(dark, 40u);
}

// The world-space form: corners kept where the cloud put them (depth
// running across the quad), the alpha word and texels read from the
// vertex, lit as the billboards are; against golden_cloud_world.py.
TEST_F(RasterCloudSprite, TheWorldSpaceFormKeepsItsCornersAndIsLit) {
    std::vector<uint8_t> bytes(sizeof kCloudWorldSheet);
    std::memcpy(bytes.data(), kCloudWorldSheet, sizeof kCloudWorldSheet);
    Texture* tex = texture(2, 2, D3DFMT_A8R8G8B8, 1, {bytes});
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // There is no SPRITE_AXES entry here, unlike the billboard programs: the corners arrive
    // already placed and are not opened from a centre.
    const std::vector<ShadeEntry> v = {{IN_POSITION, 0, 4, {}},
                                       {IN_TEX0, 2, 2, {}},
                                       {SPRITE, 1, SPRITE_CLOUD_WORLD, {}},
                                       {TEX0_TRANSFORM, 0, 0, {0.5f, 0.5f, 0, 0}},
                                       {VS_OPTIONS, 0, kWorldAttrs, {}}};
    const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, v);
    VertexShader* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(code.data(), &vs), D3D_OK);
    keep(vs);
    use(vs, pixelProgram({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}, {CLOUD_LIGHT, 0, 0, {}}},
                         {{0, 2}}));
    Surface* rt = target(64, 36);
    dev->SetDepthStencilSurface(nullptr);
    // Texel corners in strip order, one row of the sheet and then the other, to match the order of
    // kCloudWorldQuad.
    const uint16_t texel[4][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
    CloudV q[4] = {};
    for (int c = 0; c < 4; ++c) {
        q[c].x = kCloudWorldQuad[c][0], q[c].y = kCloudWorldQuad[c][1], q[c].z = kCloudWorldQuad[c][2];
        q[c].w = 1.0f;
        // In this form the record starts with the alpha word, and the two texel coordinates follow
        // at byte 4. Bytes 2-3 and all from byte 8 on stay zero.
        std::memcpy(q[c].record, &kCloudWorldAlpha, 2);
        std::memcpy(q[c].record + 4, texel[c], 4);
    }
    dev->SetPixelShaderConstantF(0, &kCloudWorldBlock[0][0], kCloudLightRows);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(CloudV)), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    const std::vector<uint32_t> px = pixels(rt);
    uint32_t checked = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        if (kCloudWorldLit[i] == 0xFFFFFFFFu) continue;
        checked += kCloudWorldLit[i] != 0;
        EXPECT_LE(diff(px[i], kCloudWorldLit[i]), 1) << "pixel " << i << std::hex << " " << px[i] << " "
                                                      << kCloudWorldLit[i];
    }
    EXPECT_GT(checked, 300u);
}

// Lit clouds shade eight pixels at a time where the processor can: random
// billboards (texels, filters, blending, world scales 1e-3 to 1e25, blocks
// with equal ranges, the eye on the cloud, NaN and infinities) give the
// bytes of the one-pixel path in targets of 1 x 1 to 40 x 23.
TEST_F(RasterCloudSprite, LitCloudsGiveTheSameBytesWithAndWithoutPixelLanes) {
    // The fixed seed, with plain remainders instead of the library's distributions, gives the same
    // rounds on each run, so a round number in a failure is enough to find the case again. Adding
    // or removing a call to rng changes all that follows it.
    std::mt19937 rng(108);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -0.0f, 0.0f, 3e9f};
    // About one value in twelve comes from the odd list whatever the scale; the others lie in
    // -scale to scale in 20001 steps. A remainder of 15000, for instance, gives 0.5 x scale.
    auto value = [&](float scale) {
        if (rng() % 12 == 0) return odd[rng() % std::size(odd)];
        return (float(rng() % 20001) / 10000.0f - 1.0f) * scale;
    };
    // From 0 to 1 and never odd, for sizes, widths and depths that have to stay finite.
    auto unitValue = [&] { return float(rng() % 10001) / 10000.0f; };
    // Widths of 1, 7 and 19 are no multiple of eight, so rows can't be covered by full groups of
    // eight alone; 16 and 40 can.
    const uint32_t sizes[][2] = {{1, 1}, {7, 5}, {40, 23}, {19, 30}, {16, 9}};
    const float scales[] = {1.0f, 1e3f, 1e-3f, 1e25f};
    // A draw that was skipped would leave both pictures at the clear colour and so equal; the
    // count is compared at the end to rule that out.
    const uint64_t skipped = skippedDraws();
    uint32_t differing = 0, shown = 0;
    for (int round = 0; round < 40; ++round) {
        const uint32_t* size = sizes[round % std::size(sizes)];
        const uint32_t tw = 1 + rng() % 8, th = 1 + rng() % 8;
        std::vector<uint8_t> texels(size_t(tw) * th * 4);
        for (uint8_t& b : texels) b = uint8_t(rng());
        // World points are the clip points over s; s 1e25 with the eye at
        // the origin makes |P - E| vanish in float.
        const float s = scales[(round / 5 + round) % std::size(scales)];
        // At s = 1e25 coordinates are near 1e-25, and their squares, near 1e-50, are below the
        // smallest float and become zero.
        const bool eyeOnCloud = s == 1e25f || round % 7 == 3;
        float block[kCloudLightRows][4];
        for (auto& r : block)
            for (float& v : r) v = value(2.0f);
        for (int i = 0; i < 3; ++i) block[0][i] = value(1.0f);
        // The ends of the range are divided by s like the points, so the shading still varies over
        // the quad at each scale. Every fourth round makes them equal, the step case.
        block[1][0] = value(1.0f / s), block[1][1] = round % 4 == 1 ? block[1][0] : value(1.0f / s);
        for (int i = 0; i < 3; ++i) block[7][i] = eyeOnCloud ? 0.0f : value(2.0f / s);
        const bool linear = rng() % 2, blend = rng() % 3 != 0, colour = rng() % 2;
        const D3DFORMAT format = rng() % 4 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        std::vector<CloudV> q;
        for (uint32_t n = 1 + rng() % 3; n--;) {
            const float half = 0.02f + unitValue() * 1.2f, cx = value(1.2f), cy = value(1.2f);
            const int16_t w = int16_t((0.3f + 2.0f * unitValue()) * 256), alpha = int16_t(rng() % 32768);
            // Texel corners, sometimes past the texture's edge.
            const uint16_t u = uint16_t(rng() % 3 ? tw : tw + rng() % 4), v = uint16_t(rng() % 3 ? th : th + rng() % 4);
            // Sizes are divided by s and the matrix multiplies them back: a half height of 0.5 at
            // s = 1000 is stored as 0.0005 and covers 0.5 on screen.
            CloudV c[4] = {cloudVertex(half / s, w, u, 0, alpha), cloudVertex(half / s, int16_t(-w), 0, 0, alpha),
                           cloudVertex(-half / s, int16_t(-w), u, v, alpha), cloudVertex(-half / s, w, 0, v, alpha)};
            // Clears the 0.25 offset that cloudVertex writes. It is not divided by s, so at 1e25
            // the matrix would carry the quad far off the target.
            const int16_t offset[4] = {0, 0, 0, 1};
            for (CloudV& k : c) {
                k.x = cx / s, k.y = cy / s, k.z = unitValue() / s;
                std::memcpy(k.record + 4, offset, 8);
            }
            // A list rather than a strip, so that up to three separate quads fit in one draw. The
            // second triangle is 1, 3, 2 to keep the winding of the first.
            for (int k : {0, 1, 2, 1, 3, 2}) q.push_back(c[k]);
        }
        ShadeEntry m{MATRIX0, 0, 0, {}};
        m.literal = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
        const std::vector<ShadeEntry> ve = {{IN_POSITION, 0, 4, {}},
                                            {IN_TEX0, 2, 2, {}},
                                            {SPRITE, 1, SPRITE_CLOUD, {}},
                                            {SPRITE_AXES, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0}},
                                            {TEX0_TRANSFORM, 0, 0, {1.0f / float(tw), 1.0f / float(th), 0, 0}},
                                            {VS_OPTIONS, 0, kWorldAttrs, {}},
                                            m};
        // Built anew each round, because the scale matrix and the texture size are literals within
        // the program.
        const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, ve);
        VertexShader* vs = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(code.data(), &vs), D3D_OK);
        keep(vs);
        PixelShader* ps = pixelProgram(
            {{PS_BASE, 0, colour ? BASE_TEXTURE_COLOR : BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}, {CLOUD_LIGHT, 0, 0, {}}},
            {{0, 2}});
        const uint32_t under = rng();
        std::vector<uint32_t> out[2];
        // Both passes set the same state and clear to the same random colour; the lane switch is
        // the only difference, so any differing byte comes from it.
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            use(vs, ps);
            dev->SetTexture(0, texture(tw, th, D3DFMT_A8R8G8B8, 1, {texels}));
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
            dev->SetPixelShaderConstantF(0, &block[0][0], kCloudLightRows);
            Surface* rt = target(size[0], size[1], format);
            dev->SetDepthStencilSurface(nullptr);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
            dev->SetRenderState(D3DRS_SRCBLEND, 5);
            dev->SetRenderState(D3DRS_DESTBLEND, 6);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, under, 1.0f, 0);
            ASSERT_EQ(dev->BeginScene(), D3D_OK);
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(q.size() / 3), q.data(), sizeof(CloudV)), D3D_OK);
            ASSERT_EQ(dev->EndScene(), D3D_OK);
            out[lanes] = pixels(rt);
        }
        // Counts pixels whose colour left the clear colour. The alpha is masked out on both sides,
        // since it says nothing about visible cloud and an X8R8G8B8 target has none.
        for (size_t i = 0; i < out[1].size(); ++i) shown += (out[1][i] | 0xFF000000u) != (under | 0xFF000000u);
        // The bytes must match exactly, with no tolerance. Each differing round is counted, but
        // only the first four are described, to keep the log short. The search inside needs no
        // bound, as it runs only when the pictures differ.
        if (out[0] != out[1] && differing++ < 4) {
            size_t i = 0;
            while (out[0][i] == out[1][i]) ++i;
            ADD_FAILURE() << "round " << round << ": the lanes' bytes differ at pixel " << i << std::hex << " (" << out[0][i]
                          << " one by one, " << out[1][i] << " in lanes)";
        }
    }
    // Ends with lanes on and blending off, whatever the last round had chosen.
    setRasterSimd(true);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(skippedDraws(), skipped);
    // Equal pictures prove little if the random quads miss the target or are clear, so a minimum
    // of visibly changed pixels over all rounds is required.
    EXPECT_GT(shown, 500u);
}

} // namespace
