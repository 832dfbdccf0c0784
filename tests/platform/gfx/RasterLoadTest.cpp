// The benchmark's loads at full size, where the queued drawing is shared
// by the workers band by band and the spans of 8 pixels take over: every
// worker count, and pixel-by-pixel drawing alone, give the same bytes.
#include "bench/RasterLoads.h"
#include "tests/platform/gfx/RasterFixture.h"

#include <string>

namespace rastertest {
namespace {

using namespace rasterref;

struct Load {
    const char* name;
    void (*draw)(Device* dev, const std::vector<V>& full, const std::vector<V>& small, const std::vector<V>& frame);
};

V at(float x, float y, float u, float v) { return {x, y, 0.5f, 1, 1.0f, 0.75f, 0.5f, 0.8f, u, v}; }

// Two triangles over pixels (x, y) to (x + side, y + side) of the screen.
void addQuad(std::vector<V>& out, float x, float y, float w, float h) {
    auto cx = [](float px) { return px / kWidth * 2 - 1; };
    auto cy = [](float py) { return 1 - py / kHeight * 2; };
    const V a = at(cx(x), cy(y), 0, 0), b = at(cx(x + w), cy(y), 1, 0), c = at(cx(x), cy(y + h), 0, 1),
            d = at(cx(x + w), cy(y + h), 1, 1);
    out.insert(out.end(), {a, b, c, c, b, d});
}

void blending(Device* dev, bool on) { dev->SetRenderState(D3DRS_ALPHABLENDENABLE, on); }

void drawQuads(Device* dev, const std::vector<V>& v) {
    for (size_t i = 0; i + 6 <= v.size(); i += 6) dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, &v[i], sizeof(V));
}

const Load kLoads[] = {
    {"FullScreenBlendedQuad",
     [](Device* dev, const std::vector<V>& full, const std::vector<V>&, const std::vector<V>&) {
         blending(dev, true);
         drawQuads(dev, full);
     }},
    {"SmallTexturedDraws",
     [](Device* dev, const std::vector<V>&, const std::vector<V>& small, const std::vector<V>&) {
         blending(dev, false);
         drawQuads(dev, small);
     }},
    {"FrameLikeLoad",
     [](Device* dev, const std::vector<V>&, const std::vector<V>&, const std::vector<V>& frame) {
         dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
         for (const ClearBand& b : frameClears()) {
             const Rect r{b.x, b.y, b.x + b.w, b.y + b.h};
             dev->SetScissorRect(&r);
             dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF4080BFu, 1.0f, 0);
         }
         dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
         blending(dev, true);
         drawQuads(dev, frame);
     }},
};

struct FullSize : Raster, testing::WithParamInterface<Load> {};

TEST_P(FullSize, EveryWorkerCountAndPixelByPixelGiveTheSameBytes) {
    const std::vector<uint32_t> texels = textureTexels();
    std::vector<uint8_t> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    dev->SetTexture(0, texture(kTexture, kTexture, D3DFMT_A8R8G8B8, 1, {bytes}));
    for (uint32_t f : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER}) dev->SetSamplerState(0, f, D3DTEXF_LINEAR);
    dev->SetRenderState(D3DRS_SRCBLEND, 5);
    dev->SetRenderState(D3DRS_DESTBLEND, 6);
    const Load& load = GetParam();
    use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
        pixelProgram({{PS_BASE, 0, std::string(load.name) == "SmallTexturedDraws" ? BASE_TEXTURE : BASE_TEXTURE_COLOR, {}},
                      {TEXTURE0, 0, 0, {}}}));
    std::vector<V> full, small, frame;
    addQuad(full, 0, 0, kWidth, kHeight);
    for (const Corner& c : smallQuadCorners()) addQuad(small, c.x, c.y, kSmallSide, kSmallSide);
    for (int i = 0; i < 6; ++i) addQuad(frame, 0, 0, kWidth, kHeight);
    for (const Corner& c : frameQuadCorners()) addQuad(frame, c.x, c.y, kFrameSide, kFrameSide);
    Surface* ds = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr),
              D3D_OK);
    keep(ds);
    dev->SetDepthStencilSurface(ds);
    Surface* rt = target(kWidth, kHeight);

    // Pixel by pixel on one worker first: the reference.
    struct Run {
        uint32_t workers;
        bool simd;
    };
    const Run runs[] = {{1, false}, {1, true}, {2, true}, {3, true}, {0, true}};   // 0: all
    std::vector<uint32_t> reference;
    for (const Run& run : runs) {
        setRasterWorkers(run.workers);
        setRasterSimd(run.simd);
        // The target starts from the same bytes each time.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF203040u, 1.0f, 0);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        load.draw(dev, full, small, frame);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        const std::vector<uint32_t> shown = pixels(rt);
        if (reference.empty()) {
            reference = shown;
            uint32_t changes = 0;
            for (size_t i = 1; i < shown.size(); ++i) changes += shown[i] != shown[i - 1];
            EXPECT_GT(changes, shown.size() / 10) << "a picture, not a fill";
            continue;
        }
        size_t first = 0;
        while (first < shown.size() && shown[first] == reference[first]) ++first;
        EXPECT_EQ(first, shown.size()) << run.workers << " workers, simd " << run.simd << ": first differing pixel ("
                                       << first % kWidth << ", " << first / kWidth << ")";
    }
    setRasterSimd(true);
}

INSTANTIATE_TEST_SUITE_P(Loads, FullSize, testing::ValuesIn(kLoads),
                         [](const testing::TestParamInfo<Load>& i) { return std::string(i.param.name); });

} // namespace
} // namespace rastertest
