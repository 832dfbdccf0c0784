// The water clip: a lit quad standing in the water, drawn into the
// reflection (from the mirrored camera) and the refraction (from the
// camera) after the water's depth pass; only the part beyond the surface
// reaches each image. Drawn pixels against water_clip_golden.py's rays.
#include "tests/platform/gfx/RasterFixture.h"

#include <cmath>
#include <string>

using namespace rastertest;

namespace {

#include "tests/platform/gfx/water_clip_golden.inc"

struct ClipVertex {
    float x, y, z, nx, ny, nz, r, g, b, a;
};

// The view-projection rows of a camera at `eye` looking at the quad's centre
// (0, 0, 40), up +y, 60 degrees high, depth 1 to 500 (row vectors).
std::vector<float> viewProjection(const double* eye) {
    const double target[3] = {0.0, 0.0, 40.0};
    double z[3], x[3], y[3];
    for (int i = 0; i < 3; ++i) z[i] = target[i] - eye[i];
    auto normalise = [](double* v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    normalise(z);
    x[0] = z[2], x[1] = 0.0, x[2] = -z[0];   // up x z
    normalise(x);
    y[0] = z[1] * x[2] - z[2] * x[1], y[1] = z[2] * x[0] - z[0] * x[2], y[2] = z[0] * x[1] - z[1] * x[0];
    double v[4][4] = {};
    for (int i = 0; i < 3; ++i) v[i][0] = x[i], v[i][1] = y[i], v[i][2] = z[i];
    v[3][0] = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
    v[3][1] = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
    v[3][2] = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
    v[3][3] = 1.0;
    const double n = 1.0, f = 500.0, ys = 1.0 / std::tan(M_PI / 6.0), xs = ys / (double(kClipW) / kClipH);
    const double p[4][4] = {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}};
    std::vector<float> m(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += v[r][k] * p[k][c];
            m[size_t(r) * 4 + c] = float(s);
        }
    return m;
}

struct RasterWaterClip : Raster {
    void program(const std::vector<float>& m, const std::vector<ShadeEntry>& ps) {
        const std::vector<ShadeEntry> vs = {{IN_POSITION, 0, inputValue(3), {}}, {IN_NORMAL, 1, inputValue(3), {}},
                                            {IN_COLOR, 2, inputValue(4), {}},    {MATRIX0, 0, 0, m},
                                            {VS_OPTIONS, 0, kWorldAttrs, {}}};
        const std::vector<content::ShadeInput> in = {{0, kUsagePosition, 0}, {1, kUsageNormal, 0}, {2, kUsageColor, 0}};
        const std::vector<uint32_t> code = content::shadeProgram(false, in, {}, vs);
        VertexShader* v = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(code.data(), &v), D3D_OK);
        keep(v);
        use(v, pixelProgram(ps, {{0, 2}, {1, 2}}));
    }
    void strip(const ClipVertex (&v)[4]) {
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ClipVertex)), D3D_OK);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
    }
    Surface* depthSurface(uint32_t w, uint32_t h) {
        Surface* ds = nullptr;
        EXPECT_EQ(dev->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
        return keep(ds);
    }
    // The water's depth pass: the plane y = 0 in its packed depth, cleared to 1.
    Texture* waterDepth(const std::vector<float>& m, uint32_t w, uint32_t h) {
        Texture* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
        keep(t);
        Surface* level = nullptr;
        EXPECT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
        dev->SetRenderTarget(0, keep(level));
        dev->SetDepthStencilSurface(depthSurface(w, h));
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
        program(m, {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {0, 0, 0, 0}}, {DEPTH24_OUTPUT, 0, 0, {}}});
        const ClipVertex plane[4] = {{-200, 0, 1, 0, 1, 0, 1, 1, 1, 1}, {200, 0, 1, 0, 1, 0, 1, 1, 1, 1},
                                     {-200, 0, 400, 0, 1, 0, 1, 1, 1, 1}, {200, 0, 400, 0, 1, 0, 1, 1, 1, 1}};
        strip(plane);
        return t;
    }
    // The quad x, y in [-10, 10] at z = 40 through a lit program (with the
    // clip when `clip`), into a cleared image; its drawn pixels.
    std::vector<bool> image(const std::vector<float>& m, Texture* depth, bool clip) {
        Surface* rt = target(kClipW, kClipH);
        dev->SetDepthStencilSurface(depthSurface(kClipW, kClipH));
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        std::vector<ShadeEntry> ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}},
                                      {AMBIENT_SH, 12, 0, {}}};
        if (clip) ps.push_back({WATER_CLIP, 1, kDepth24, {}});
        program(m, ps);
        float slot[12][4] = {};
        slot[1][2] = 1.0f;   // towards +z: the quad's face, towards -z, is lit
        slot[2][0] = slot[2][1] = slot[2][2] = 0.6f, slot[2][3] = 1.0f;
        dev->SetPixelShaderConstantF(0, &slot[0][0], 12);
        float ambient[9][4] = {};
        for (int c = 0; c < 3; ++c) ambient[2 + c][3] = 0.3f;
        dev->SetPixelShaderConstantF(12, &ambient[0][0], 9);
        dev->SetTexture(1, depth);
        const ClipVertex quad[4] = {{-10, 10, 40, 0, 0, -1, 1, 1, 1, 1}, {10, 10, 40, 0, 0, -1, 1, 1, 1, 1},
                                    {-10, -10, 40, 0, 0, -1, 1, 1, 1, 1}, {10, -10, 40, 0, 0, -1, 1, 1, 1, 1}};
        strip(quad);
        dev->SetTexture(1, nullptr);
        std::vector<bool> drawn;
        for (uint32_t p : pixels(rt)) drawn.push_back((p >> 24) == 255);
        return drawn;
    }
    void declareClip() {
        const VertexElement e[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 2, 0, 3, 0}, {0, 24, 3, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
        declare(e);
    }
};

// Drawn pixels against the script's rows; the count of pixels it calls drawn.
int compare(const std::vector<bool>& drawn, int which, const char* what) {
    int sure = 0;
    for (int y = 0; y < kClipH; ++y)
        for (int x = 0; x < kClipW; ++x) {
            const char want = kClipRows[which][y][x];
            if (want == '?') continue;
            sure += want == '#';
            EXPECT_EQ(drawn[size_t(y) * kClipW + x], want == '#') << what << " at " << x << ", " << y;
        }
    return sure;
}

TEST_F(RasterWaterClip, TheReflectionKeepsTheUpperPartAndTheRefractionTheLowerPart) {
    declareClip();
    const struct {
        double eye[3];
        uint32_t w, h;
        int rows, whole;
        const char* what;
    } cases[] = {{{0, -25, 0}, 64, 48, 0, 2, "reflection"}, {{0, 25, 0}, 32, 24, 1, 3, "refraction, depth half size"}};
    for (const auto& c : cases) {
        const std::vector<float> m = viewProjection(c.eye);
        Texture* depth = waterDepth(m, c.w, c.h);
        const std::vector<bool> drawn = image(m, depth, true);
        EXPECT_GT(compare(drawn, c.rows, c.what), 60) << c.what;
        // Without the clip the whole quad is drawn, both halves.
        EXPECT_GT(compare(image(m, depth, false), c.whole, c.what), 150) << c.what;
    }
}

TEST_F(RasterWaterClip, WithoutAWaterDepthNothingIsDropped) {
    declareClip();
    const double eye[3] = {0, -25, 0};
    const std::vector<float> m = viewProjection(eye);
    compare(image(m, nullptr, true), 2, "no water depth bound");
}

TEST_F(RasterWaterClip, TheClipTakesOnlyItsDepthOption) {
    EXPECT_TRUE(skipsDraw({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {WATER_CLIP, 1, 1, {}}}, {{1, 2}}));
    EXPECT_TRUE(skipsDraw({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {WATER_CLIP, 2, 0, {}}}, {{1, 2}}));   // no sampler
    EXPECT_FALSE(skipsDraw({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {WATER_CLIP, 1, kDepth24, {}}}, {{1, 2}}));
}

} // namespace

namespace {

// The cost table counts each program's draws, the pixels its primitives
// covered and those that passed: the clip's dropped pixels are covered,
// not passed.
TEST_F(RasterWaterClip, TheCostTableCountsCoveredAndPassedPixelsByProgram) {
    declareClip();
    const double eye[3] = {0, -25, 0};
    const std::vector<float> m = viewProjection(eye);
    Texture* depth = waterDepth(m, 64, 48);
    startRasterCosts();
    const std::vector<bool> drawn = image(m, depth, true);
    stopRasterCosts();
    RasterCost costs[8];
    const uint32_t n = rasterCosts(costs, 8);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(std::string(costs[0].name), "lit, lights 1, water clip");
    EXPECT_EQ(costs[0].draws, 1u);
    EXPECT_EQ(costs[0].passed, uint64_t(std::count(drawn.begin(), drawn.end(), true)));
    // Both halves covered, about twice what passed.
    EXPECT_GT(costs[0].covered, 2 * costs[0].passed);
    EXPECT_LT(costs[0].covered, 3 * costs[0].passed);
    // Stopped, nothing more is counted.
    image(m, depth, true);
    ASSERT_EQ(rasterCosts(costs, 8), 1u);
    EXPECT_EQ(costs[0].draws, 1u);
}

} // namespace
