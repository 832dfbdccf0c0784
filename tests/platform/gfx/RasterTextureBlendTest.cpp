// The texture blend: two sources read at one texture coordinate, mixed by
// a factor register, for plain and cube textures, against
// golden_texture_blend.py.
#include "tests/platform/gfx/RasterFixture.h"

using namespace rastertest;

namespace {

#include "tests/platform/gfx/texture_blend_golden.inc"

// Draws two textures mixed by a factor held in a pixel shader register and compares each pixel
// with golden colours. Plain and cube textures share one program builder that differs in sampler
// type, and both tests set point sampling, then loop over the factors, drawing and reading back
// for each. A last test checks that an incomplete blend is refused. The register the program names
// and the one the factor is written to must stay the same.
struct RasterTextureBlend : Raster {
    // The type applies to both samplers: the tests pass 2 for plain textures and 3 for cubes.
    // Sampler 0 supplies the base colour, sampler 1 the second source, and register 3 the factor.
    PixelShader* blendProgram(uint32_t type) {
        return pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}},
                             {TEXTURE0, 0, 0, {}},
                             {TEXTURE1, 1, SECOND_BLEND, {}},
                             {BLEND_FACTOR, 3, 0, {}}},
                            {{0, type}, {1, type}});
    }
    // Without filtering, a pixel reads a single texel from each source, so its expected colour is
    // the mix of just two stored values.
    void pointSampled() {
        for (uint32_t s = 0; s < 2; ++s) {
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        }
    }
    void setFactor(float f) {
        // The factor travels in the register's first component; the other three are zero.
        const float c[4] = {f, 0, 0, 0};
        dev->SetPixelShaderConstantF(3, c, 1);
    }
};

TEST_F(RasterTextureBlend, PlainSourcesMixByTheFactor) {
    dev->SetTexture(0, texture(8, 8, D3DFMT_A8R8G8B8, 1, {words({std::begin(kBlendSource0), std::end(kBlendSource0)})}));
    dev->SetTexture(1, texture(8, 8, D3DFMT_A8R8G8B8, 1, {words({std::begin(kBlendSource1), std::end(kBlendSource1)})}));
    pointSampled();
    use(vertexProgram(), blendProgram(2));
    Surface* rt = target(8, 8);
    dev->SetDepthStencilSurface(nullptr);
    // A quarter texel in: each pixel centre reads its own texel whichever
    // way the centres lie.
    const float o = 0.25f / 8;
    // The offset is 0.03125, a quarter of a texel. Pixel 3 therefore reads place 3.25 if centres
    // lie on integers and 3.75 if they lie on halves, and both are texel 3.
    const std::vector<V> q = {{-1, 1, 0.5f, 1, 1, 1, 1, 1, o, o},
                              {1, 1, 0.5f, 1, 1, 1, 1, 1, 1 + o, o},
                              {-1, -1, 0.5f, 1, 1, 1, 1, 1, o, 1 + o},
                              {1, -1, 0.5f, 1, 1, 1, 1, 1, 1 + o, 1 + o}};
    for (size_t k = 0; k < std::size(kBlendFactors); ++k) {
        setFactor(kBlendFactors[k]);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        draw(D3DPT_TRIANGLESTRIP, q);
        const std::vector<uint32_t> px = pixels(rt);
        // The golden table holds 64 pixels per factor, row by row, so pixel 3 of the second factor
        // is entry 67.
        for (size_t i = 0; i < 64; ++i)
            EXPECT_LE(diff(px[i], kBlendPlain[k * 64 + i]), 1)
                << "factor " << kBlendFactors[k] << " pixel " << i << std::hex << " " << px[i];
    }
}

TEST_F(RasterTextureBlend, CubeFacesMixAlongTheirDirections) {
    CubeTexture* cube[2] = {};
    const uint32_t* faces[2] = {kBlendFace0, kBlendFace1};
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(dev->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube[c], nullptr), D3D_OK);
        keep(cube[c]);
        for (uint32_t f = 0; f < 6; ++f) {
            LockedRect l{};
            ASSERT_EQ(cube[c]->LockRect(D3DCUBEMAP_FACES(f), 0, &l, nullptr, 0), D3D_OK);
            // Each face is filled with one colour, so a sample inside a face gives the same result
            // wherever it falls. Rows are stepped by the pitch the lock returns, which may be
            // wider than the 8 bytes of two texels.
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 2; ++x)
                    std::memcpy(static_cast<uint8_t*>(l.pBits) + y * l.Pitch + x * 4, &faces[c][f], 4);
            cube[c]->UnlockRect(D3DCUBEMAP_FACES(f), 0);
        }
        dev->SetTexture(uint32_t(c), cube[c]);
    }
    pointSampled();
    // Four position floats, then a three-float direction at byte 16, which matches the layout of
    // CubeV below.
    const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {0, 16, 2, 0, 5, 0}, {0xFF, 0, 17, 0, 0, 0}};
    declare(e);
    const std::vector<uint32_t> code =
        content::shadeProgram(false, content::standardInputs(), {}, {{IN_POSITION, 0, 4, {}}, {IN_TEX0, 2, 3, {}}});
    VertexShader* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(code.data(), &vs), D3D_OK);
    use(keep(vs), blendProgram(3));
    Surface* rt = target(4, 4);
    dev->SetDepthStencilSurface(nullptr);
    // Each face's corner directions: top-left, top-right, bottom-left, bottom-right.
    const float dirs[6][4][3] = {{{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}},
                                 {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}},
                                 {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},
                                 {{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}},
                                 {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},
                                 {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}};
    // The corners are in the same order as the directions in each row above, and that order also
    // forms the triangle strip.
    const float corner[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    struct CubeV {
        float x, y, z, w, dx, dy, dz;
    };
    for (size_t k = 0; k < std::size(kBlendFactors); ++k) {
        setFactor(kBlendFactors[k]);
        for (int f = 0; f < 6; ++f) {
            CubeV q[4];
            for (int c = 0; c < 4; ++c) q[c] = {corner[c][0], corner[c][1], 0.5f, 1, dirs[f][c][0], dirs[f][c][1], dirs[f][c][2]};
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            ASSERT_EQ(dev->BeginScene(), D3D_OK);
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(CubeV)), D3D_OK);
            ASSERT_EQ(dev->EndScene(), D3D_OK);
            const std::vector<uint32_t> px = pixels(rt);
            // Pixel centres lie on integer places: row and column 0 sit on
            // the face's edge, where two faces meet.
            for (size_t i = 0; i < px.size(); ++i) {
                // Pixel 0 of a row or column gets a direction such as (1, 1, 1), where two axes
                // tie and either face could be chosen. Pixels 1 to 3 reach from 0.5 to -0.5 across
                // the face, so they stay well inside it.
                if (i % 4 == 0 || i / 4 == 0) continue;
                // One colour is stored per factor and face, six to a factor: face 4 of the third
                // factor is entry 16.
                EXPECT_LE(diff(px[i], kBlendCube[k * 6 + size_t(f)]), 1)
                    << "factor " << kBlendFactors[k] << " face " << f << " pixel " << i << std::hex << " " << px[i];
            }
        }
    }
}

// The blend without its factor, or on a base that reads no texture, is a
// program the device refuses to draw.
TEST_F(RasterTextureBlend, TheBlendNeedsItsFactorAndATextureBase) {
    // Everything is present here except the factor entry.
    EXPECT_TRUE(skipsDraw({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_BLEND, {}}},
                          {{0, 2}, {1, 2}}));
    // The factor is present, but the base colour comes from the vertices, so there is no first
    // texture to mix with.
    EXPECT_TRUE(skipsDraw({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {TEXTURE1, 1, SECOND_BLEND, {}}, {BLEND_FACTOR, 3, 0, {}}},
                          {{1, 2}}));
    // The complete program is the control: it must draw, which ties the two refusals above to the
    // piece that each one changes.
    EXPECT_FALSE(skipsDraw({{PS_BASE, 0, BASE_TEXTURE, {}},
                            {TEXTURE0, 0, 0, {}},
                            {TEXTURE1, 1, SECOND_BLEND, {}},
                            {BLEND_FACTOR, 3, 0, {}}},
                           {{0, 2}, {1, 2}}));
}

} // namespace
