// The device's soft-body stages against softbody_stages_golden.py (a strip
// hanging from its anchors, with wind, then with a sphere in the way), a
// table of single texels for each stage and shape, and the same bits for
// any worker count.
#include "RasterFixture.h"
#include "tests/platform/gfx/SoftBodyStrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

#include "softbody_stages_golden.inc"

namespace sb = plat::gfx::softbody;
using softstrip::SoftStrip;
using softstrip::SoftTex;

void expectStrip(const SoftStrip& s, const float (*want)[3], float wantMove, const char* what) {
    float move = 0.0f;
    for (uint32_t i = 0; i < 128; ++i) {
        const float* p = s.newest(i);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[i][k], 1e-4f) << what << " texel " << i << " axis " << k;
        const float* q = s.previous(i);
        move = std::fmax(move, std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                         (p[2] - q[2]) * (p[2] - q[2])));
    }
    EXPECT_NEAR(move, wantMove, 1e-4f) << what;
}

TEST(SoftBodyStages, AHangingStripSettlesInTheWindAndAroundASphere) {
    plat::gfx::setRasterWorkers(1);
    SoftStrip wind(2);
    for (int i = 0; i < 40; ++i) wind.step(2);
    expectStrip(wind, kStripWind, kStripWindMove, "wind");
    // Settled: the last step moves no texel by more than 0.02 of a 10-unit link.
    EXPECT_LT(kStripWindMove, 0.2f);
    // The anchored row stays where its anchors are.
    EXPECT_EQ(wind.newest(5)[0], 50.0f);
    EXPECT_EQ(wind.newest(5)[1], 0.0f);

    SoftStrip sphere(2);
    sphere.spheres = {315.0f, -10.5f, 2.0f, 6.0f};
    for (int i = 0; i < 40; ++i) sphere.step(2);
    expectStrip(sphere, kStripSphere, kStripSphereMove, "sphere");
    for (uint32_t i = 64; i < 128; ++i) {
        const float* p = sphere.newest(i);
        const float d = std::sqrt((p[0] - 315) * (p[0] - 315) + (p[1] + 10.5f) * (p[1] + 10.5f) + (p[2] - 2) * (p[2] - 2));
        EXPECT_GE(d, 7.0f - 1e-3f) << i;
    }
}

// One texel through one stage: b at texel 0 (a 64 x 1 target), the result.
struct OneTexel {
    SoftTex out{1}, b{1}, a{1}, src{1}, anchor{1}, side{1};
    sb::StageRun r;
    OneTexel(sb::Stage stage, const float* bv) {
        r.stage = stage;
        for (int k = 0; k < 4; ++k) b.v[k] = src.v[k] = bv[k];
        r.out = out.t();
        r.b = b.c();
        r.a = a.c();
        r.src = src.c();
        r.anchor = anchor.c();
        r.side = side.c();
        r.collide.vertexCount = 64;
        r.collide.vtxSize = 1.0f;
        r.collide.avoid = 0.0f;
    }
    std::vector<float> result() {
        sb::runRows(r, 0, 1);
        return {out.v[0], out.v[1], out.v[2], out.v[3]};
    }
};

float packed(float x, float y, float z) {
    return std::floor((x + 1) / 2 * 255) + 256 * std::floor((y + 1) / 2 * 255) + 65536 * std::floor((z + 1) / 2 * 127);
}

TEST(SoftBodyStages, EachStageOnOneTexel) {
    const float p[4] = {1.0f, 2.0f, 3.0f, 7.0f};
    const float a3[3] = {0.0f, 2.0f, 3.0f};
    // Spheres: inside is pushed to radius plus vertex size, outside kept.
    const float sphereIn[4] = {0.0f, 2.0f, 3.0f, 2.0f}, sphereOut[4] = {5.0f, 2.0f, 3.0f, 2.0f};
    // A capsule along x from (-5, 0, 3) of length 10 and radius 2.5: nearest (1, 0, 3).
    const float cap[8] = {-5.0f, 0.0f, 3.0f, 10.0f, 1.0f, 0.0f, 0.0f, 2.5f};
    // A box centred at (0, 2, 3) with half extents 2, 4, 4: least depth along x.
    const float box[12] = {packed(1, 0, 0), 0.0f, 2.0f, 0, packed(0, 1, 0), -2.0f, 4.0f, 0,
                           packed(0, 0, 1), -3.0f, 4.0f, 0};
    // The floor triangle y = 2.5 under the point, facing up (its normal from the winding).
    const float tri[12] = {-10, 2.5f, -10, 0, 0, 2.5f, 20, 0, 10, 2.5f, -10, 0};
    const struct {
        const char* name;
        sb::Stage stage;
        int shape;   // 0 none, 1 sphere in, 2 sphere out, 3 capsule, 4 box, 5 triangle, 6 warp, 7 display
        float want[4];
    } cases[] = {
        {"init copies", sb::STAGE_INIT, 0, {1, 2, 3, 7}},
        {"warp adds", sb::STAGE_WARP, 6, {1.5f, 0, 5, 7}},
        {"display blends", sb::STAGE_DISPLAY, 7, {0.25f, 2, 3, 7}},
        {"sphere pushes out", sb::STAGE_COLLIDE, 1, {3, 2, 3, 7}},
        {"sphere away keeps", sb::STAGE_COLLIDE, 2, {1, 2, 3, 7}},
        {"capsule pushes out", sb::STAGE_COLLIDE, 3, {1, 3.5f, 3, 7}},
        {"box pushes along the least depth", sb::STAGE_COLLIDE, 4, {3, 2, 3, 7}},
        {"triangle lifts to its plane", sb::STAGE_COLLIDE, 5, {1, 3.5f, 3, 7}},
    };
    for (const auto& c : cases) {
        OneTexel t(c.stage, p);
        for (int k = 0; k < 3; ++k) t.a.v[k] = a3[k];
        switch (c.shape) {
        case 1: t.r.collide.spheres = sphereIn, t.r.collide.sphereCount = 1; break;
        case 2: t.r.collide.spheres = sphereOut, t.r.collide.sphereCount = 1; break;
        case 3: t.r.collide.capsules = cap, t.r.collide.capsuleCount = 1; break;
        case 4: t.r.collide.boxes = box, t.r.collide.boxCount = 1; break;
        case 5: t.r.collide.triangles = tri, t.r.collide.triangleCount = 1; break;
        case 6: t.r.warp[0] = 0.5f, t.r.warp[1] = -2.0f, t.r.warp[2] = 2.0f; break;
        case 7: t.r.display[0] = 0.25f, t.r.display[1] = 100.0f; break;
        default: break;
        }
        const std::vector<float> got = t.result();
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-5f) << c.name << " channel " << k;
    }
    // A display jump beyond two radii shows the current state.
    OneTexel jump(sb::STAGE_DISPLAY, p);
    jump.a.v[0] = -500.0f;
    jump.r.display[0] = 0.5f, jump.r.display[1] = 10.0f;
    EXPECT_EQ(jump.result()[0], 1.0f);
    // Past the vertex count the collision keeps the texel.
    OneTexel past(sb::STAGE_COLLIDE, p);
    past.r.collide.vertexCount = 0;
    past.r.collide.spheres = sphereIn, past.r.collide.sphereCount = 1;
    EXPECT_EQ(past.result()[0], 1.0f);
    // The map: the cell under the point holds the plane y = 4, pushed to 5.
    OneTexel map(sb::STAGE_COLLIDE, p);
    SoftTex plane(32);
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        float* e = plane.v.data() + size_t(i / 32) * 256 + (i % 32) * 4;
        e[1] = 1.0f, e[3] = -4.0f;
    }
    map.r.collide.map = {plane.v.data(), 32, 32, 256};
    map.r.collide.mapBuilt = true;
    map.r.collide.mapOrigin[0] = -100, map.r.collide.mapOrigin[1] = -100;
    map.r.collide.mapCell[0] = map.r.collide.mapCell[1] = 10;
    EXPECT_NEAR(map.result()[1], 5.0f, 1e-5f);
    map.r.collide.mapBuilt = false;
    EXPECT_EQ(map.result()[1], 2.0f);
    // Unpacking inverts the packing to within a step.
    for (const float* n : {a3, p}) {
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const float v = packed(n[0] / l, n[1] / l, n[2] / l);
        EXPECT_NEAR(sb::unpackComponent(v, 0), n[0] / l, 1.0f / 255);
        EXPECT_NEAR(sb::unpackComponent(v, 1), n[1] / l, 1.0f / 255);
        EXPECT_NEAR(sb::unpackComponent(v, 2), n[2] / l, 1.0f / 127);
    }
}

TEST_F(Raster, SoftBodyStagesGiveTheSameBitsOnEveryWorkerCount) {
    auto runWith = [](uint32_t workers) {
        plat::gfx::setRasterWorkers(workers);
        SoftStrip s(64);
        for (int k = 0; k < 8; ++k) s.spheres.insert(s.spheres.end(), {40.0f * float(k), -200.0f, 5.0f, 30.0f});
        for (int i = 0; i < 3; ++i) s.step(1);
        return s.state[s.ring[1]].v;
    };
    const std::vector<float> one = runWith(1);
    for (uint32_t w : {2u, 4u}) EXPECT_EQ(runWith(w), one) << w;
}

} // namespace

namespace {

using namespace rastertest;

// Float texels (x, y, z, w) packed in rows of 64.
std::vector<uint8_t> floatRows(const std::vector<std::array<float, 4>>& texels) {
    std::vector<uint8_t> b(texels.size() * 16);
    std::memcpy(b.data(), texels.data(), b.size());
    return b;
}

struct SoftDevice : Raster {
    Texture* output = nullptr;
    Surface* outSurface = nullptr;
    void SetUp() override {
        Raster::SetUp();
        ASSERT_EQ(dev->CreateTexture(64, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &output,
                                     nullptr),
                  D3D_OK);
        keep(output);
        ASSERT_EQ(output->GetSurfaceLevel(0, &outSurface), D3D_OK);
        keep(outSurface);
        ASSERT_EQ(dev->SetRenderTarget(0, outSurface), D3D_OK);
        useStage(sb::STAGE_COLLIDE);
    }
    void useStage(uint32_t stage) {
        std::vector<content::ShadeSampler> samplers;
        for (uint32_t s = 0; s < 9; ++s) samplers.push_back({s, 2});
        use(vertexProgram(), pixelProgram({{SOFT_STAGE, 0, stage, {}}}, samplers));
    }
    // The target read back as the engine does, through a system-memory copy.
    std::vector<float> result() {
        Surface* copy = nullptr;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(64, 1, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        std::vector<float> out(64 * 4);
        if (!copy) return out;
        keep(copy);
        EXPECT_EQ(dev->GetRenderTargetData(outSurface, copy), D3D_OK);
        LockedRect l{};
        EXPECT_EQ(copy->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
        if (l.pBits) std::memcpy(out.data(), l.pBits, out.size() * 4);
        copy->UnlockRect();
        return out;
    }
};

TEST_F(SoftDevice, AStageProgramRunsOverItsTargetFromBoundTexturesAndConstants) {
    // Texels along x at 0, 1, 2, ...; a sphere at (10, 0, 0) of radius 2, vertex size 1.
    std::vector<std::array<float, 4>> line(64), list(64, {0, 0, 0, 0});
    for (int i = 0; i < 64; ++i) line[i] = {float(i), 0.0f, 0.0f, 5.0f};
    list[0] = {10.0f, 0.0f, 0.0f, 2.0f};
    dev->SetTexture(1, texture(64, 1, D3DFMT_A32B32G32R32F, 1, {floatRows(line)}));
    dev->SetTexture(5, texture(64, 1, D3DFMT_A32B32G32R32F, 1, {floatRows(list)}));
    // Counts: one sphere, and 40 claimed in each other list without a texture;
    // the vertex count 60, the vertex size 1, no z-fight offset.
    const float c[4][4] = {{1, 40, 40, 40}, {60, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}};
    dev->SetPixelShaderConstantF(0, &c[0][0], 4);
    const uint64_t skipped = skippedDraws();
    quad(0, 0, 0, 1);
    EXPECT_EQ(skippedDraws(), skipped);
    const std::vector<float> got = result();
    const struct {
        int texel;
        float x;
    } want[] = {{5, 5}, {8, 7}, {9, 7}, {10, 10}, {11, 13}, {12, 13}, {13, 13}, {20, 20}, {61, 61}};
    for (const auto& w : want) {
        EXPECT_FLOAT_EQ(got[size_t(w.texel) * 4], w.x) << w.texel;
        EXPECT_EQ(got[size_t(w.texel) * 4 + 3], 5.0f) << w.texel;
    }
    // Past the vertex count the texel is kept even inside a sphere.
    list[0] = {62.0f, 0.0f, 0.0f, 2.0f};
    dev->SetTexture(5, texture(64, 1, D3DFMT_A32B32G32R32F, 1, {floatRows(list)}));
    quad(0, 0, 0, 1);
    EXPECT_EQ(result()[61 * 4], 61.0f);
    EXPECT_EQ(result()[62 * 4], 62.0f);
}

TEST_F(SoftDevice, DrawsTheStageCannotMakeAreSkipped) {
    std::vector<std::array<float, 4>> line(64, {1, 2, 3, 4});
    Texture* in = texture(64, 1, D3DFMT_A32B32G32R32F, 1, {floatRows(line)});
    useStage(sb::STAGE_INIT);
    dev->SetTexture(0, in);
    const uint64_t skipped = skippedDraws();
    quad(0, 0, 0, 1);
    EXPECT_EQ(result()[4 * 7 + 2], 3.0f);
    // Its own target bound as an input.
    dev->SetTexture(0, output);
    quad(0, 0, 0, 1);
    EXPECT_EQ(skippedDraws(), skipped + 1);
    // A target of another format or width.
    target(64, 1, D3DFMT_A8R8G8B8);
    dev->SetTexture(0, in);
    quad(0, 0, 0, 1);
    target(32, 1, D3DFMT_A32B32G32R32F);
    quad(0, 0, 0, 1);
    EXPECT_EQ(skippedDraws(), skipped + 3);
    // A stage number the device does not know is refused at creation.
    std::vector<content::ShadeSampler> none;
    const std::vector<uint32_t> code = content::shadeProgram(true, {}, none, {{SOFT_STAGE, 0, 99, {}}});
    PixelShader* bad = nullptr;
    dev->CreatePixelShader(code.data(), &bad);
    if (bad) {
        dev->SetPixelShader(keep(bad));
        quad(0, 0, 0, 1);
        EXPECT_EQ(skippedDraws(), skipped + 4);
    }
}

} // namespace

namespace {

using namespace rastertest;

TEST_F(Raster, VertexPositionsFetchedFromAFloatTexture) {
    target(64, 64);
    use(vertexProgram({{VTF_POSITION, 0, 0, {}}}), pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
    // Every vertex of the stream at the centre: drawn from the stream alone nothing shows.
    const std::vector<V> centre(4, V{0, 0, 0.5f, 1, 1, 0, 0, 1, 0, 0});
    auto drawn = [&] {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        draw(D3DPT_TRIANGLESTRIP, centre);
        Surface* rt = nullptr;
        dev->GetRenderTarget(0, &rt);
        const std::vector<uint32_t> px = pixels(rt);
        rt->Release();
        return std::vector<bool>{px[32 * 64 + 10] != 0, px[32 * 64 + 50] != 0, px[5 * 64 + 10] != 0};
    };
    EXPECT_EQ(drawn(), (std::vector<bool>{false, false, false}));
    // The texels at the vertex indices 0-3 span the left half of the target.
    const float left[4][4] = {{-1, 1, 0.5f, 0}, {0, 1, 0.5f, 0}, {-1, -1, 0.5f, 0}, {0, -1, 0.5f, 0}};
    std::vector<uint8_t> bytes(sizeof left);
    std::memcpy(bytes.data(), left, sizeof left);
    dev->SetTexture(D3DVERTEXTEXTURESAMPLER0, texture(4, 1, D3DFMT_A32B32G32R32F, 1, {bytes}));
    EXPECT_EQ(drawn(), (std::vector<bool>{true, false, true}));
    // Vertices past the texture keep their stream positions: half the left half.
    bytes.resize(2 * 16);
    dev->SetTexture(D3DVERTEXTEXTURESAMPLER0, texture(2, 1, D3DFMT_A32B32G32R32F, 1, {bytes}));
    EXPECT_EQ(drawn(), (std::vector<bool>{false, false, true}));
    // A texture of another format is not fetched from.
    std::vector<uint8_t> eight(4 * 4, 0x80);
    dev->SetTexture(D3DVERTEXTEXTURESAMPLER0, texture(4, 1, D3DFMT_A8R8G8B8, 1, {eight}));
    EXPECT_EQ(drawn(), (std::vector<bool>{false, false, false}));
}

} // namespace
