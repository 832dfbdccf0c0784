// Draws seen by what follows them: a target rendered and then sampled, a
// buffer refilled between draws, a lock after a draw, the back buffer at
// Present; and the same bytes for any number of workers.
#include "tests/platform/gfx/RasterFixture.h"

#include "platform/gfx/ShaderReflect.h"

#include <atomic>
#include <functional>
#include <random>
#include <thread>

using namespace rastertest;

// Draws through the device and reads the surfaces back, to check that queued, threaded or
// shortened work gives the same pixels as plain work done in order. Several tests render one scene
// more than once, changing only the worker count, the pixel path, the use of vectors or the way
// clears are written, and compare the results byte for byte or within a small limit. These
// settings are switched by helpers while a test runs, so the order of switch, clear, draw and read
// matters. Several tests also count changed pixels, so that two empty pictures can't pass as
// equal.
TEST_F(Raster, ATargetRenderedIsSampledByTheNextDraw) {
    Texture* rtt = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtt, nullptr), D3D_OK);
    keep(rtt);
    Surface* level = nullptr;
    ASSERT_EQ(rtt->GetSurfaceLevel(0, &level), D3D_OK);
    Surface* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    dev->SetRenderTarget(0, level);
    useColour();
    quad(0, 0.5f, 1, 1);
    // The back buffer replaces the texture's level as target before the texture is bound, since
    // Direct3D 9 doesn't define sampling a surface that is being drawn to.
    dev->SetRenderTarget(0, back);
    dev->SetTexture(0, rtt);
    use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}}));
    quad(1, 1, 1, 1);
    dev->SetTexture(0, nullptr);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // What was presented, through the system-memory copy of the back buffer.
    Surface* copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the source's size and format, so 64 x
    // 64 A8R8G8B8 has to match the fixture's back buffer.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    keep(copy);
    ASSERT_EQ(dev->GetRenderTargetData(back, copy), D3D_OK);
    const std::vector<uint32_t> px = pixels(copy);
    // The quad's colour 0, 0.5, 1, 1 comes back through the texture: 0.5 x 255 = 127.5 is stored
    // as 128, or 0x80. The first and last pixels show that the second quad reached both corners.
    EXPECT_EQ(px[0], 0xFF0080FFu);
    EXPECT_EQ(px[64 * 64 - 1], 0xFF0080FFu);
    // GetSurfaceLevel and GetBackBuffer each add a reference, and these two surfaces weren't
    // handed to keep, so they are released by hand.
    level->Release();
    back->Release();
}

TEST_F(Raster, ADiscardRefillBetweenDrawsAndALockAfterThem) {
    Surface* rt = target(8, 8);
    useColour();
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(V), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    keep(vb);
    dev->SetStreamSource(0, vb, 0, sizeof(V));
    setDiscardFill(true, 0xCD);
    // Refills the whole buffer with a strip one unit wide, half the target, and draws it at once.
    // Both calls use the same buffer and offset, so the first draw must keep the vertices it was
    // given even after the second discard replaces them.
    auto fill = [&](float x0, float r, float g) {
        void* p = nullptr;
        // ASSERT_EQ returns from the function around it, which here is the lambda, so the lambda
        // has to return void.
        ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
        const V v[4] = {{x0, 1, 0.5f, 1, r, g, 0, 1, 0, 0}, {x0 + 1, 1, 0.5f, 1, r, g, 0, 1, 0, 0},
                        {x0, -1, 0.5f, 1, r, g, 0, 1, 0, 0}, {x0 + 1, -1, 0.5f, 1, r, g, 0, 1, 0, 0}};
        std::memcpy(p, v, sizeof v);
        vb->Unlock();
        dev->BeginScene();
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        dev->EndScene();
    };
    fill(-1, 1, 0);
    fill(0, 0, 1);
    const std::vector<uint32_t> px = pixels(rt);
    // The strip from x = -1 covers columns 0 to 3 and the one from 0 covers columns 4 to 7. In row
    // 3, column 1 must be red from the first fill and column 6 green from the second; a first draw
    // that read the refilled vertices would leave column 1 without its red.
    EXPECT_EQ(px[8 * 3 + 1], 0xFFFF0000u);
    EXPECT_EQ(px[8 * 3 + 6], 0xFF00FF00u);
    setDiscardFill(false);
}

TEST_F(Raster, AnyWorkerCountGivesTheSameBytes) {
    std::vector<uint32_t> texels(64 * 64);
    std::mt19937 rng(5);
    for (uint32_t& t : texels) t = rng();
    std::vector<uint8_t> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    dev->SetTexture(0, texture(64, 64, D3DFMT_A8R8G8B8, 1, {bytes}));
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    std::vector<V> tris;
    std::uniform_real_distribution<float> pos(-1.3f, 1.3f), unit(0, 1);
    // Positions run to 1.3, past the target's edge at 1, so some triangles need clipping. With 300
    // of them overlapping, blended and depth tested, a pixel's bytes depend on the order in which
    // they are drawn, and that order has to hold however the work is shared out.
    for (int i = 0; i < 300 * 3; ++i)
        tris.push_back({pos(rng), pos(rng), unit(rng), 1, unit(rng), unit(rng), unit(rng), unit(rng), unit(rng) * 3, unit(rng) * 3});
    Surface* ds = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(256, 256, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
    keep(ds);
    dev->SetDepthStencilSurface(ds);
    use(vertexProgram(), pixelProgram({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}}));
    std::vector<uint32_t> pictures[3];
    // The one-worker picture is the reference for the other two; 3 doesn't divide the 256 rows
    // evenly.
    const uint32_t workers[3] = {1, 4, 3};
    for (int k = 0; k < 3; ++k) {
        setRasterWorkers(workers[k]);
        Surface* rt = target(256, 256);
        // Depth is cleared along with colour in each round, as the three rounds share one depth
        // surface and old depths would reject triangles in the next.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 0);
        dev->SetRenderState(D3DRS_ZENABLE, 1);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, 5);
        dev->SetRenderState(D3DRS_DESTBLEND, 6);
        draw(D3DPT_TRIANGLELIST, tris);
        pictures[k] = pixels(rt);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    EXPECT_TRUE(pictures[0] == pictures[2]);
    // Counts neighbouring pixels that differ. A cleared target would give 0 out of 65535 pairs, so
    // the limit of 10000 shows that the equal pictures have content.
    uint32_t distinct = 0;
    for (size_t i = 1; i < pictures[0].size(); ++i) distinct += pictures[0][i] != pictures[0][i - 1];
    EXPECT_GT(distinct, 10000u);   // a picture, not a clear
}

TEST_F(Raster, APixelProgramNamesItsOutputsInItsBlock) {
    // The mask 0x5 has bits 0 and 2 set, so the program declares colours 0 and 2. The count goes
    // in as 4, the room in the array, and comes back as 2.
    const std::vector<uint32_t> code = content::shadeProgram(true, {}, {}, {{PS_BASE, 0, 0, {}}, {OUTPUTS, 0, 0x5, {}}});
    Semantic out[4];
    uint32_t n = 4;
    ASSERT_EQ(D3DXGetShaderOutputSemantics(code.data(), out, &n), D3D_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(out[0].Usage, D3DDECLUSAGE_COLOR);
    EXPECT_EQ(out[0].UsageIndex, 0u);
    EXPECT_EQ(out[1].UsageIndex, 2u);
}

TEST_F(Raster, OffTheDeviceOnlyRecords) {
    Surface* rt = target(4, 4);
    useColour();
    // With rasterising off the quad leaves the new target at 0. The same quad after switching it
    // on again gives white, which shows that the switch made the difference and not the draw's
    // setup.
    setRasterising(false);
    quad(1, 1, 1, 1);
    EXPECT_EQ(pixels(rt)[0], 0u);
    setRasterising(true);
    quad(1, 1, 1, 1);
    EXPECT_EQ(pixels(rt)[0], 0xFFFFFFFFu);
}

// The common textured draws take shorter paths (one pass in float, fixed
// point for bilinear affine triangles, a direct copy when texels meet
// pixels one to one). An alpha test that always passes sends the same draw
// down the general path: fixed point stays within 1 of it (of each layer
// when added), the others are exact, and any worker count gives the same
// bytes.
TEST_F(Raster, ShortPathsMatchTheGeneralPath) {
    constexpr uint32_t N = 128;
    std::mt19937 rng(11);
    std::vector<uint8_t> bytes(N * N * 4);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    // Both textures hold the same random bytes, so an A8 and an X8 case differ only in what
    // becomes of the top byte.
    Texture* texA = texture(N, N, D3DFMT_A8R8G8B8, 1, {bytes});
    Texture* texX = texture(N, N, D3DFMT_X8R8G8B8, 1, {bytes});
    VertexShader* vs = vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}});
    PixelShader* plain = pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}});
    PixelShader* coloured = pixelProgram({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}});
    // One pair of targets for each format: the short path draws into the fast one and the general
    // path into the other.
    Surface* fast = target(N, N);
    Surface* general = target(N, N);
    Surface* fastX = target(N, N, D3DFMT_X8R8G8B8);
    Surface* generalX = target(N, N, D3DFMT_X8R8G8B8);
    std::uniform_real_distribution<float> pos(-1.2f, 1.2f), uv(-0.6f, 1.6f), col(0.0f, 1.1f), w(0.4f, 2.5f);
    enum Shape { AFFINE, PERSPECTIVE, ALIGNED };
    // Builds the triangle list for a shape. ALIGNED is a full-target quad in two triangles with
    // coordinates from 0 to 1, which puts the 128 texels on the 128 pixels one to one; the other
    // shapes are 24 random triangles.
    auto triangles = [&](Shape s) {
        std::vector<V> v;
        if (s == ALIGNED) {
            const float c = 1.0f;
            const V q[4] = {{-1, 1, 0.5f, 1, c, c, c, c, 0, 0}, {1, 1, 0.5f, 1, c, c, c, c, 1, 0},
                            {-1, -1, 0.5f, 1, c, c, c, c, 0, 1}, {1, -1, 0.5f, 1, c, c, c, c, 1, 1}};
            v = {q[0], q[1], q[2], q[2], q[1], q[3]};
            return v;
        }
        for (int i = 0; i < 24 * 3; ++i) {
            // Position and depth are multiplied by the same k that goes into w, so the divide
            // brings them back: 0.5 with k = 2 is stored as 1.0 and lands at 0.5 again. Only the
            // interpolation across the triangle changes, as w differs from corner to corner.
            const float k = s == PERSPECTIVE ? w(rng) : 1.0f;
            v.push_back({pos(rng) * k, pos(rng) * k, 0.5f * k, k, col(rng), col(rng), col(rng), col(rng), uv(rng), uv(rng)});
        }
        return v;
    };
    // Blending off and source alpha over, then source alpha added.
    const std::vector<uint32_t> blendsOf[2] = {{0u, 6u}, {2u}};
    for (const std::vector<uint32_t>& blends : blendsOf)
    for (Shape shape : {AFFINE, PERSPECTIVE, ALIGNED})
        for (uint32_t filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
            for (uint32_t address : {1u, 2u, 3u, 4u})
                for (bool colour : {false, true})
                    for (uint32_t blendTo : blends)
                        for (bool x8 : {false, true}) {
                            const bool blend = blendTo != 0;
                            SCOPED_TRACE(testing::Message() << "shape " << shape << " filter " << filter << " address "
                                                            << address << " colour " << colour << " blend " << blendTo
                                                            << " x8 " << x8);
                            // The generator runs on from case to case, so adding or reordering
                            // cases changes the random triangles of those that follow. The draws
                            // compared within one case share this list.
                            const std::vector<V> tris = triangles(shape);
                            dev->SetTexture(0, x8 ? texX : texA);
                            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
                            dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
                            dev->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
                            dev->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
                            dev->SetSamplerState(0, 4, 0x80C04020u);   // border colour
                            use(vs, colour ? coloured : plain);
                            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
                            dev->SetRenderState(D3DRS_SRCBLEND, 5);
                            dev->SetRenderState(D3DRS_DESTBLEND, blend ? blendTo : 6);
                            // Added as the screens add: alpha by its own factors, the same ones.
                            dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, blendTo == 2);
                            // These three are the alpha source factor, destination factor and
                            // operation, which Direct3D uses only while separate alpha blending is
                            // on.
                            dev->SetRenderState(207, 5);
                            dev->SetRenderState(208, 2);
                            dev->SetRenderState(209, 1);
                            dev->SetRenderState(D3DRS_ALPHAFUNC, 8);
                            // The two short-path runs share a target, which is cleared and read
                            // back in each run, so neither sees the other's pixels.
                            Surface* rts[3] = {x8 ? fastX : fast, x8 ? fastX : fast, x8 ? generalX : general};
                            // Only fixed point may differ, so a difference of 1 is allowed for
                            // bilinear affine triangles and for a blended aligned quad. Point
                            // filtering, perspective and the unblended aligned copy must match
                            // exactly.
                            const bool exact =
                                shape == PERSPECTIVE || filter == D3DTEXF_POINT || (shape == ALIGNED && !blend);
                            uint32_t worst = 0, drawn = 0;
                            // Added layers add their differences: added, each triangle is drawn alone.
                            const size_t part = blendTo == 2 ? 3 : tris.size();
                            // When layers are added, a part is one triangle: 2 rounds for the
                            // aligned quad and 24 for the other shapes, each from a fresh clear.
                            // Otherwise the whole list goes in one round. The worst difference and
                            // the drawn count gather over all rounds.
                            for (size_t first = 0; first < tris.size(); first += part) {
                                const std::vector<V> some(tris.begin() + first, tris.begin() + first + part);
                                std::vector<uint32_t> out[3];
                                for (int k = 0; k < 3; ++k) {   // short path at 1 and 4 workers, general path
                                    setRasterWorkers(k == 1 ? 4 : 1);
                                    dev->SetRenderTarget(0, rts[k]);
                                    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 1.0f, 0);
                                    // Only the last run turns the alpha test on. As the test
                                    // passes every pixel, it changes the path taken and not the
                                    // picture expected.
                                    dev->SetRenderState(D3DRS_ALPHATESTENABLE, k == 2);
                                    draw(D3DPT_TRIANGLELIST, some);
                                    out[k] = pixels(rts[k]);
                                }
                                ASSERT_TRUE(out[0] == out[1]);
                                for (size_t i = 0; i < out[0].size(); ++i) {
                                    // An untouched pixel reads as the clear colour, with its alpha
                                    // as 0x80 or, in an X8 target, as 0xFF, so both forms count as
                                    // not drawn.
                                    drawn += out[2][i] != 0x80402010u && out[2][i] != 0xFF402010u;
                                    for (int c = 0; c < 32; c += 8) {
                                        // Each channel is compared by itself: a difference of 1 in
                                        // alpha would be 0x01000000 if the pixels were subtracted
                                        // whole.
                                        const int a = int(out[0][i] >> c & 255), b = int(out[2][i] >> c & 255);
                                        worst = std::max<uint32_t>(worst, uint32_t(std::abs(a - b)));
                                    }
                                }
                            }
                            EXPECT_LE(worst, exact ? 0u : 1u);
                            // The target has 16384 pixels, so more than 2048 must have changed,
                            // counted over all rounds when layers are drawn one by one.
                            EXPECT_GT(drawn, N * N / 8);   // the draw covered the target, not a clear
                        }
    dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
    setRasterWorkers(1);
}

// The integer form's groups of 8 reaching past the texture's edge fetch
// their texels through each address mode (and the border) as its pixels
// one by one do: with vectors and without, the same bytes.
TEST_F(Raster, IntegerGroupsAtTheTexturesEdgeDrawWhatItsPixelsDraw) {
    constexpr uint32_t N = 32, W = 64;
    std::mt19937 rng(23);
    std::vector<uint8_t> bytes(N * N * 4);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    Texture* texA = texture(N, N, D3DFMT_A8R8G8B8, 1, {bytes});
    Texture* texX = texture(N, N, D3DFMT_X8R8G8B8, 1, {bytes});
    VertexShader* vs = vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}});
    PixelShader* plain = pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}});
    PixelShader* coloured = pixelProgram({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}});
    Surface* rt = target(W, W);
    // Affine triangles whose coordinates run well past both edges.
    std::uniform_real_distribution<float> pos(-1.2f, 1.2f), uv(-1.5f, 2.5f), col(0.0f, 1.1f);
    std::vector<V> tris;
    // Coordinates from -1.5 to 2.5 are texels -48 to 80 of a 32-texel texture, so a triangle can
    // cross the edges at 0 and 32 and repeat the texture in between.
    for (int i = 0; i < 16 * 3; ++i)
        tris.push_back({pos(rng), pos(rng), 0.5f, 1, col(rng), col(rng), col(rng), col(rng), uv(rng), uv(rng)});
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, 4, 0x80C04020u);   // border colour
    dev->SetRenderState(D3DRS_SRCBLEND, 5);
    for (uint32_t address : {1u, 2u, 3u, 4u, 5u})
        for (bool colour : {false, true})
            for (uint32_t blendTo : {0u, 6u, 2u})
                for (bool x8 : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "address " << address << " colour " << colour << " blend "
                                                    << blendTo << " x8 " << x8);
                    dev->SetTexture(0, x8 ? texX : texA);
                    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
                    // Mode 5 is set on U alone while V takes mode 1, so that case mixes two modes;
                    // each other mode goes on both axes.
                    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, address == 5 ? 1u : address);
                    use(vs, colour ? coloured : plain);
                    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blendTo != 0);
                    dev->SetRenderState(D3DRS_DESTBLEND, blendTo ? blendTo : 6);
                    std::vector<uint32_t> out[2];
                    // The pixel-by-pixel form draws first and the vector form second, from the
                    // same clear and the same triangles, so the bytes can differ only through the
                    // switch.
                    for (int simd = 0; simd < 2; ++simd) {
                        setRasterSimd(simd == 1);
                        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 1.0f, 0);
                        draw(D3DPT_TRIANGLELIST, tris);
                        out[simd] = pixels(rt);
                    }
                    size_t changed = 0;
                    for (uint32_t v : out[1]) changed += v != 0x80402010u;
                    // More than 1024 of the 4096 pixels must have left the clear colour, or two
                    // empty targets would compare as equal.
                    EXPECT_GT(changed, out[1].size() / 4);   // drawn, not left clear
                    EXPECT_TRUE(out[0] == out[1]);
                }
    // The loop leaves the switch on already; setting it here keeps that so if the order of the two
    // runs changes.
    setRasterSimd(true);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

// Many draws in one scene: the queued ones go to the drawing thread while
// the next are set up. A draw that samples a target still being drawn, and
// a read of it before the scene ends, see every draw before them, as on one
// worker, where nothing is handed on.
TEST_F(Raster, DrawsHandedOnAreSeenByTheNextDrawAndByALock) {
    dev->SetDepthStencilSurface(nullptr);   // the device's own is smaller
    Texture* rtt = nullptr;
    ASSERT_EQ(dev->CreateTexture(128, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtt, nullptr), D3D_OK);
    keep(rtt);
    Surface* level = nullptr;
    ASSERT_EQ(rtt->GetSurfaceLevel(0, &level), D3D_OK);
    Surface* out = target(128, 128);
    Surface* copy = nullptr;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(128, 128, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    keep(copy);
    // Inside the scene: the fixture's quad begins and ends a scene of its own.
    auto whole = [&](float r, float g, float b, float a) {
        const V v[4] = {{-1, 1, 0.5f, 1, r, g, b, a, 0, 0}, {1, 1, 0.5f, 1, r, g, b, a, 1, 0},
                        {-1, -1, 0.5f, 1, r, g, b, a, 0, 1}, {1, -1, 0.5f, 1, r, g, b, a, 1, 1}};
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
    };
    std::vector<uint32_t> sampled[3], locked[3];
    const uint32_t workers[3] = {1, 4, 2};
    // Each round repeats the whole scene on the same surfaces, and its first clear wipes what the
    // round before left in the texture. The round with one worker is the reference.
    for (int k = 0; k < 3; ++k) {
        setRasterWorkers(workers[k]);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        dev->SetRenderTarget(0, level);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        useColour();
        // Blending at alpha 0.25 makes the result depend on order: the last draw weighs 0.25 and
        // the one before it 0.25 x 0.75 = 0.1875. Late draws that are lost or swapped therefore
        // show in the bytes.
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, 5);
        dev->SetRenderState(D3DRS_DESTBLEND, 6);
        // 64 whole-target draws, each blending over the ones before.
        for (int i = 0; i < 64; ++i) whole(float(i % 5) / 4, float(i % 7) / 6, float(i % 3) / 2, 0.25f);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        dev->SetRenderTarget(0, out);
        // The 64 draws into this texture may still be queued or running, so the next draw has to
        // wait for them before it samples.
        dev->SetTexture(0, rtt);
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}}));
        whole(1, 1, 1, 1);
        // The texture is unbound because the next round draws into its level again.
        dev->SetTexture(0, nullptr);
        // Before the scene ends.
        ASSERT_EQ(dev->GetRenderTargetData(level, copy), D3D_OK);
        locked[k] = pixels(copy);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        sampled[k] = pixels(out);
    }
    setRasterWorkers(0);
    // The first pixel must have left the clear's black, and the last must equal it, as each draw
    // covers the whole target with one colour.
    EXPECT_NE(locked[0][0], 0xFF000000u);
    EXPECT_EQ(locked[0][128 * 128 - 1], locked[0][0]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(locked[k] == locked[0]) << workers[k] << " workers";
        // The level holds a single colour, so whichever texel a pixel samples, the textured draw
        // must give the same bytes as the direct read.
        EXPECT_TRUE(sampled[k] == locked[0]) << workers[k] << " workers";
    }
    level->Release();
}

// Clears over a whole surface and copies of one value read, by every way
// in (a lock, a read-back, a copy, a draw into it, a draw sampling it, a
// clear of a part), as the clear written at once (the per-pixel clear)
// gives them: over seeded memory, drawn and recorded only. Texels from
// one_value_golden.py.
TEST_F(Raster, OneValueSurfacesReadAsTheClearWrittenAtOnce) {
    constexpr uint32_t kW = 24, kH = 16;
    Surface* rt = target(kW, kH);
    auto renderTarget = [&](uint32_t w, uint32_t h, D3DFORMAT f) {
        Surface* s = nullptr;
        EXPECT_EQ(dev->CreateRenderTarget(w, h, f, D3DMULTISAMPLE_NONE, 0, 1, &s, nullptr), D3D_OK);
        return keep(s);
    };
    auto depthStencil = [&] {
        Surface* s = nullptr;
        EXPECT_EQ(dev->CreateDepthStencilSurface(kW, kH, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr), D3D_OK);
        return keep(s);
    };
    Surface* wide = renderTarget(kW, kH, D3DFMT_A16B16G16R16F);
    Surface* copy = renderTarget(kW, kH, D3DFMT_A8R8G8B8);
    Surface* small = renderTarget(kW / 2, kH / 2, D3DFMT_A8R8G8B8);
    Surface* ds = depthStencil();
    Surface* ds2 = depthStencil();
    Surface* sys = nullptr;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    keep(sys);
    Texture* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
    keep(tex);
    Surface* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
    keep(level);
    // These surfaces are seeded before each run and compared after it. A surface that a new case
    // writes to has to be in this list, or its final bytes go unchecked.
    Surface* const all[] = {rt, wide, copy, small, ds, ds2, sys, level};
    VertexShader* vs = vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}});
    PixelShader* colourPs = pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
    PixelShader* texturePs = pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}});

    // The half-float target has 8 bytes a texel and the other formats used here have 4; a format
    // of another size needs its own branch.
    auto texelBytes = [](Surface* s) {
        SurfaceDesc d{};
        s->GetDesc(&d);
        return d.Format == D3DFMT_A16B16G16R16F ? 8u : 4u;
    };
    // Copies only the texels of each row and steps by the pitch, so padding at the end of a row
    // never enters the comparison.
    auto rows = [&](Surface* s, const uint8_t* bits, int32_t pitch, uint32_t w, uint32_t h, std::vector<uint8_t>& out) {
        for (uint32_t y = 0; y < h; ++y) out.insert(out.end(), bits + size_t(y) * pitch, bits + size_t(y) * pitch + w * texelBytes(s));
    };
    // Reads through LockRect, one of the ways in under test. The pointer of a partial lock is
    // already at the rectangle's corner, so only the width and height come from the rectangle.
    auto readLock = [&](Surface* s, const Rect* r, std::vector<uint8_t>& out) {
        SurfaceDesc d{};
        s->GetDesc(&d);
        LockedRect l{};
        ASSERT_EQ(s->LockRect(&l, r, D3DLOCK_READONLY), D3D_OK);
        rows(s, static_cast<uint8_t*>(l.pBits), l.Pitch, r ? uint32_t(r->right - r->left) : d.Width,
             r ? uint32_t(r->bottom - r->top) : d.Height, out);
        s->UnlockRect();
    };
    // Appends the memory of each listed surface without locking it, which catches surfaces that
    // the case itself didn't read.
    auto readAll = [&](std::vector<uint8_t>& out) {
        for (Surface* s : all) {
            SurfaceDesc d{};
            s->GetDesc(&d);
            LockedRect m{};
            ASSERT_TRUE(surfaceMemoryForTest(s, &m));
            rows(s, static_cast<uint8_t*>(m.pBits), m.Pitch, d.Width, d.Height, out);
        }
    };
    // Copies one texel into the low bytes of a zeroed 64-bit word on a little-endian host, so a
    // 4-byte texel compares directly with a 32-bit constant.
    auto word = [&](Surface* s, uint32_t x, uint32_t y) {
        LockedRect m{};
        EXPECT_TRUE(surfaceMemoryForTest(s, &m));
        uint64_t w = 0;
        std::memcpy(&w, static_cast<uint8_t*>(m.pBits) + size_t(y) * m.Pitch + x * texelBytes(s), texelBytes(s));
        return w;
    };
    // Slot 1 is set on each call, to null by default; otherwise the second target of one case
    // would stay bound and be cleared by the next.
    auto bind = [&](Surface* t0, Surface* t1 = nullptr) {
        dev->SetRenderTarget(0, t0);
        dev->SetRenderTarget(1, t1);
    };
    auto clear = [&](uint32_t flags, uint32_t colour, float z = 1.0f, uint32_t stencil = 0) {
        ASSERT_EQ(dev->Clear(0, nullptr, flags, colour, z, stencil), D3D_OK);
    };
    // Draws the full quad through a small viewport, so only columns 4 to 13 and rows 2 to 9
    // change, then sets the viewport back to the whole surface.
    auto partialDraw = [&] {
        const Viewport vp{4, 2, 10, 8, 0.0f, 1.0f};
        dev->SetViewport(&vp);
        use(vs, colourPs);
        quad(0.25f, 0.5f, 1, 1);
        const Viewport whole{0, 0, kW, kH, 0.0f, 1.0f};
        dev->SetViewport(&whole);
    };
    constexpr uint32_t kZs = D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kAll = D3DCLEAR_TARGET | kZs;

    // The function appends what it reads along the way, and the loop below adds the final memory,
    // so a wrong value seen midway fails even if later writes cover it.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> run;
    };
    const Case cases[] = {
        {"a lock, whole and in part",
         [&](std::vector<uint8_t>& seen) {
             clear(D3DCLEAR_TARGET, 0x80FF4020u);
             const Rect r{3, 2, 9, 7};
             // The part is read first, while the clear may still be held as a value: 6 x 5 texels,
             // 120 bytes, before the whole surface is read.
             readLock(rt, &r, seen);
             readLock(rt, nullptr, seen);
         }},
        {"two clears in a row", [&](std::vector<uint8_t>& seen) {
             clear(D3DCLEAR_TARGET, 0x11223344u);
             clear(D3DCLEAR_TARGET, 0x55667788u);
             readLock(rt, nullptr, seen);
         }},
        {"two targets and the depth", [&](std::vector<uint8_t>& seen) {
             bind(rt, wide);
             clear(kAll, 0x80FF4020u, 0.5f, 0x3C);
             // In half floats, red 0xFF is 1.0 or 0x3C00 in the lowest word, green 0x40 is 64/255
             // or 0x3404, blue 0x20 is 0x3004 and alpha 0x80 is 0x3804.
             EXPECT_EQ(word(wide, 5, 7), 0x3804300434043C00u);
             // Depth fills the upper 24 bits: 0.5 x 16777215 = 8388607.5, cut to 0x7FFFFF, with
             // the stencil 0x3C in the low byte.
             EXPECT_EQ(word(ds, 23, 15), 0x7FFFFF3Cu);
             readLock(wide, nullptr, seen);
         }},
        {"depth alone, then stencil alone, kept on one value", [&](std::vector<uint8_t>&) {
             clear(kZs, 0, 0.5f, 0x3C);
             clear(D3DCLEAR_ZBUFFER, 0, 0.25f, 0x77);
             clear(D3DCLEAR_STENCIL, 0, 0.9f, 0x1C5);
             // Each clear must change only its own part. Depth comes from the second, 0.25 x
             // 16777215 cut to 0x3FFFFF, and stencil from the third, where 0x1C5 keeps its low 8
             // bits, 0xC5. The 0x77 and the 0.9 are ignored.
             EXPECT_EQ(word(ds, 0, 0), 0x3FFFFFC5u);
         }},
        {"depth alone over seeded memory keeps its stencil", [&](std::vector<uint8_t>&) { clear(D3DCLEAR_ZBUFFER, 0, 0.25f, 0); }},
        {"a rectangle after a whole clear", [&](std::vector<uint8_t>& seen) {
             clear(kAll, 0xFF102030u, 0.75f, 9);
             // The second rectangle reaches past the 24 x 16 surface on three sides, so only rows
             // 14 and 15 over its full width may be written.
             const Rect r[] = {{2, 3, 10, 12}, {-4, 14, 40, 30}};
             ASSERT_EQ(dev->Clear(2, r, kAll, 0xFFA0B0C0u, 0.125f, 200), D3D_OK);
             readLock(rt, nullptr, seen);
         }},
        {"a scissor after a whole clear", [&](std::vector<uint8_t>&) {
             clear(kAll, 0xFF102030u, 0.75f, 9);
             const Rect sc{5, 1, 20, 9};
             dev->SetScissorRect(&sc);
             dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
             clear(kAll, 0xFF405060u, 0.5f, 3);
             // The scissor test goes off again, since it would limit the clears of the cases after
             // this one.
             dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
         }},
        {"a viewport after a whole clear", [&](std::vector<uint8_t>&) {
             clear(kAll, 0xFF102030u, 0.75f, 9);
             // The viewport isn't set back here: the next run binds target 0 again, which in
             // Direct3D 9 resets the viewport to the whole target.
             const Viewport vp{3, 2, 10, 8, 0.0f, 1.0f};
             dev->SetViewport(&vp);
             clear(D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF405060u, 0.5f, 3);
         }},
        {"a colour mask does not mask a clear", [&](std::vector<uint8_t>&) {
             dev->SetRenderState(D3DRS_COLORWRITEENABLE, 1);
             clear(D3DCLEAR_TARGET, 0xFF405060u);
             // Left at 1, the mask would hold back channels in the draws of later cases.
             dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
         }},
        {"a draw into a part", [&](std::vector<uint8_t>& seen) {
             clear(kAll, 0xFF102030u, 0.75f, 9);
             // The draw writes a part only, so the cleared value has to be in memory around it and
             // under it before the case reads the target.
             partialDraw();
             readLock(rt, nullptr, seen);
         }},
        {"a whole clear after a draw", [&](std::vector<uint8_t>& seen) {
             partialDraw();
             clear(D3DCLEAR_TARGET, 0xFF0000FFu);
             readLock(rt, nullptr, seen);
         }},
        {"sampled by a draw", [&](std::vector<uint8_t>& seen) {
             bind(level);
             clear(D3DCLEAR_TARGET, 0xFF3060A0u);
             bind(rt);
             clear(D3DCLEAR_TARGET, 0);
             // The texture was cleared as a target and is now sampled, so the draw must see the
             // clear's value and not the seeded bytes.
             dev->SetTexture(0, tex);
             use(vs, texturePs);
             quad(1, 1, 1, 1);
             dev->SetTexture(0, nullptr);
             readLock(rt, nullptr, seen);
         }},
        {"copied whole", [&](std::vector<uint8_t>& seen) {
             clear(D3DCLEAR_TARGET, 0x80FF4020u);
             ASSERT_EQ(dev->StretchRect(rt, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
             readLock(copy, nullptr, seen);
         }},
        {"copied into a rectangle", [&](std::vector<uint8_t>& seen) {
             clear(D3DCLEAR_TARGET, 0x80FF4020u);
             // Only an 8 x 6 part of the destination is written. The rest must keep its seeded
             // bytes, so the source's one value can't stand for the whole copy.
             const Rect from{0, 0, 8, 6}, to{4, 4, 12, 10};
             ASSERT_EQ(dev->StretchRect(rt, &from, copy, &to, D3DTEXF_NONE), D3D_OK);
             readLock(copy, nullptr, seen);
         }},
        {"copied to a smaller surface", [&](std::vector<uint8_t>& seen) {
             clear(D3DCLEAR_TARGET, 0x80FF4020u);
             ASSERT_EQ(dev->StretchRect(rt, nullptr, small, nullptr, D3DTEXF_NONE), D3D_OK);
             readLock(small, nullptr, seen);
         }},
        {"a drawn source over a surface of one value", [&](std::vector<uint8_t>& seen) {
             bind(copy);
             clear(D3DCLEAR_TARGET, 0xFF00FF00u);
             bind(rt);
             clear(kAll, 0xFF102030u, 0.75f, 9);
             partialDraw();
             ASSERT_EQ(dev->StretchRect(rt, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
             readLock(copy, nullptr, seen);
             bind(copy);
             clear(D3DCLEAR_TARGET, 0xFF00FF00u);
             bind(rt);
             // With the destination one colour again, a same-size copy and then a scaled one from
             // 10 x 8 to 6 x 4 replace parts of it, and the rest must stay green. The final read
             // of all surfaces checks these two.
             const Rect part{2, 1, 12, 9};
             ASSERT_EQ(dev->StretchRect(rt, &part, copy, &part, D3DTEXF_NONE), D3D_OK);
             const Rect to{0, 0, 6, 4};
             ASSERT_EQ(dev->StretchRect(rt, &part, copy, &to, D3DTEXF_NONE), D3D_OK);
         }},
        {"a depth copy", [&](std::vector<uint8_t>&) {
             clear(kZs, 0, 0.5f, 0x3C);
             ASSERT_EQ(dev->StretchRect(ds, nullptr, ds2, nullptr, D3DTEXF_NONE), D3D_OK);
             // The copy carries the stencil along with the depth, so the whole packed word must
             // arrive.
             EXPECT_EQ(word(ds2, 7, 3), 0x7FFFFF3Cu);
         }},
        {"read back, cleared and drawn", [&](std::vector<uint8_t>& seen) {
             clear(kAll, 0xFF102030u, 0.75f, 9);
             ASSERT_EQ(dev->GetRenderTargetData(rt, sys), D3D_OK);
             readLock(sys, nullptr, seen);
             partialDraw();
             // The second read-back must bring the new draw, not the contents from the first one.
             ASSERT_EQ(dev->GetRenderTargetData(rt, sys), D3D_OK);
             readLock(sys, nullptr, seen);
         }},
        {"cleared while locked", [&](std::vector<uint8_t>& seen) {
             LockedRect l{};
             // The caller already holds the pointer when the clear comes, so the clear has to
             // reach that memory. It is read through the pointer before the unlock, which leaves
             // no later lock to write the value out.
             ASSERT_EQ(rt->LockRect(&l, nullptr, 0), D3D_OK);
             clear(D3DCLEAR_TARGET, 0xFF0000FFu);
             ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);   // the queued work drawn
             rows(rt, static_cast<uint8_t*>(l.pBits), l.Pitch, kW, kH, seen);
             rt->UnlockRect();
         }},
        {"released while of one value", [&](std::vector<uint8_t>&) {
             Surface* gone = nullptr;
             ASSERT_EQ(dev->CreateRenderTarget(kW, kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &gone, nullptr), D3D_OK);
             bind(gone);
             clear(D3DCLEAR_TARGET, 0xFF0000FFu);
             // Binding another target drops the device's own reference, so the release below can
             // free the surface while its clear is still only a value.
             bind(rt);
             gone->Release();
         }},
    };

    for (const bool drawn : {true, false}) {
        setRasterising(drawn);
        for (uint32_t c = 0; c < std::size(cases); ++c) {
            std::vector<uint8_t> seen[2];
            // Run 0 lets the device hold a clear as a value, and run 1 writes it per pixel and
            // serves as the reference.
            for (int written = 0; written < 2; ++written) {
                setPerPixelClearForTest(written == 1);
                bind(rt);
                dev->SetDepthStencilSurface(ds);
                // The generator restarts with the same seed for both runs, so bytes that a case
                // never writes are equal and a mismatch comes from how clears are handled.
                std::mt19937 g(c + 1);
                for (Surface* s : all) {
                    LockedRect m{};
                    ASSERT_TRUE(surfaceMemoryForTest(s, &m));
                    SurfaceDesc d{};
                    s->GetDesc(&d);
                    // Fills the full pitch, padding included, so the memory starts from known
                    // bytes instead of whatever the surface held before.
                    for (uint32_t i = 0; i < uint32_t(m.Pitch) * d.Height; ++i) static_cast<uint8_t*>(m.pBits)[i] = uint8_t(g());
                }
                cases[c].run(seen[written]);
                readAll(seen[written]);
            }
            setPerPixelClearForTest(false);
            EXPECT_TRUE(seen[0] == seen[1]) << cases[c].name << (drawn ? ", drawn" : ", recorded only");
        }
    }
    bind(rt);
}

// A target's value taken by clears and copies on the device's thread while
// another thread locks and unlocks it: the lock writes the value out, and
// a clear of the locked target is written as ever. After both, the bytes
// are the last clear's.
TEST_F(Raster, OneValueTargetsLockedFromAnotherThread) {
    Surface* rt = target(16, 8);
    Surface* copy = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &copy, nullptr), D3D_OK);
    keep(copy);
    useColour();
    std::atomic<bool> done{false};
    // The thread locks for reading only and unlocks only after a lock that succeeded, so it can
    // change when a held value is written out but not the bytes themselves.
    std::thread locker([&] {
        while (!done.load()) {
            LockedRect l{};
            if (rt->LockRect(&l, nullptr, D3DLOCK_READONLY) == D3D_OK) rt->UnlockRect();
            if (copy->LockRect(&l, nullptr, D3DLOCK_READONLY) == D3D_OK) copy->UnlockRect();
        }
    });
    // Each round clears to a new colour, so a stale value would show. The quad comes after the
    // copy, in every third round, so it marks the target and never the copy.
    for (uint32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | i, 1.0f, 0), D3D_OK);
        ASSERT_EQ(dev->StretchRect(rt, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
        if (i % 3 == 0) quad(0, 0, 1, 1);
    }
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0), D3D_OK);
    // The thread uses the flag and both surfaces by reference, so it is stopped and joined before
    // the final reads and before those locals go away.
    done.store(true);
    locker.join();
    for (const uint32_t p : pixels(rt)) ASSERT_EQ(p, 0xFF123456u);
    for (const uint32_t p : pixels(copy)) ASSERT_EQ(p, 0xFF00012Bu);   // the last copy: clear 299
}
