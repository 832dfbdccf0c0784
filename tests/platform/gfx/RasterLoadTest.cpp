// The benchmark's loads at full size, where the queued drawing is shared
// by the workers band by band and the spans of 8 pixels take over: every
// worker count, pixel-by-pixel drawing alone, and draws of one state joined
// into one work or each queued on its own, give the same bytes.
#include "bench/RasterLoads.h"
#include "tests/platform/gfx/RasterFixture.h"

#include <random>
#include <string>

namespace rastertest {
namespace {

using namespace rasterref;

// Checks that the ways of scheduling and filling pixels agree byte for byte. The first test draws
// three benchmark loads under several worker, span and joining settings and holds each picture
// against the first run's. The second plays one sequence of draws and copies twice, queued and
// with the scene ended between steps. The third draws random triangles with the pixel loop and
// then with the vector spans, under ten sets of states. Worker count, span mode and gSeparate are
// global settings, so they are set before the drawing they apply to.
struct Load {
    const char* name;
    // Each load is handed the three vertex lists and draws one of them. A plain function pointer
    // is enough because the lambdas in kLoads capture nothing.
    void (*draw)(Device* dev, const std::vector<V>& full, const std::vector<V>& small, const std::vector<V>& frame);
};

// Depth, w and colour are fixed, so quads differ just in place and texcoords. The alpha of 0.8 is
// below 1, which lets blended quads show what lies under them.
V at(float x, float y, float u, float v) { return {x, y, 0.5f, 1, 1.0f, 0.75f, 0.5f, 0.8f, u, v}; }

// Two triangles over pixels (x, y) to (x + side, y + side) of the screen.
void addQuad(std::vector<V>& out, float x, float y, float w, float h) {
    // Turns pixel edges into clip coordinates: 0 gives -1 and kWidth gives 1. cy runs the other
    // way, as rows count downwards while clip y points up.
    auto cx = [](float px) { return px / kWidth * 2 - 1; };
    auto cy = [](float py) { return 1 - py / kHeight * 2; };
    const V a = at(cx(x), cy(y), 0, 0), b = at(cx(x + w), cy(y), 1, 0), c = at(cx(x), cy(y + h), 0, 1),
            d = at(cx(x + w), cy(y + h), 1, 1);
    // Both triangles share the edge from b to c and wind the same way, so a cull mode would treat
    // them alike. drawQuads relies on there being six vertices per quad.
    out.insert(out.end(), {a, b, c, c, b, d});
}

void blending(Device* dev, bool on) { dev->SetRenderState(D3DRS_ALPHABLENDENABLE, on); }

// Draws one after the other join while queued; a call between them, even
// one that changes nothing, keeps each draw a work of its own.
bool gSeparate = false;

void drawQuads(Device* dev, const std::vector<V>& v) {
    // One draw call per quad, even for neighbours, since joining such calls is what the test
    // measures. An incomplete group of six at the end is left out, and an empty list draws
    // nothing.
    for (size_t i = 0; i + 6 <= v.size(); i += 6) {
        if (gSeparate) {
            // Writes back the value just read, so the separate runs draw with the same state as
            // the joined ones.
            uint32_t ref = 0;
            dev->GetRenderState(D3DRS_ALPHAREF, &ref);
            dev->SetRenderState(D3DRS_ALPHAREF, ref);
        }
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, &v[i], sizeof(V));
    }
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
         // Clear gets no rectangles of its own, so the scissor rectangle is what keeps each clear
         // to its band.
         dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
         for (const ClearBand& b : frameClears()) {
             const Rect r{b.x, b.y, b.x + b.w, b.y + b.h};
             dev->SetScissorRect(&r);
             dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF4080BFu, 1.0f, 0);
         }
         // Has to be off before the quads, or the last band's rectangle would cut them.
         dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
         blending(dev, true);
         drawQuads(dev, frame);
     }},
};

// Adds a parameter to the common device fixture, so that TEST_P runs once for each entry of
// kLoads.
struct FullSize : Raster, testing::WithParamInterface<Load> {};

TEST_P(FullSize, EveryWorkerCountAndPixelByPixelGiveTheSameBytes) {
    const std::vector<uint32_t> texels = textureTexels();
    std::vector<uint8_t> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    dev->SetTexture(0, texture(kTexture, kTexture, D3DFMT_A8R8G8B8, 1, {bytes}));
    for (uint32_t f : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER}) dev->SetSamplerState(0, f, D3DTEXF_LINEAR);
    // 5 and 6 are source alpha and inverse source alpha: the usual blend over the target, whose
    // result depends on drawing order, so quads drawn out of turn would show.
    dev->SetRenderState(D3DRS_SRCBLEND, 5);
    dev->SetRenderState(D3DRS_DESTBLEND, 6);
    const Load& load = GetParam();
    // The small draws use the texture alone; the other two loads also bring in the vertex colour.
    use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
        pixelProgram({{PS_BASE, 0, std::string(load.name) == "SmallTexturedDraws" ? BASE_TEXTURE : BASE_TEXTURE_COLOR, {}},
                      {TEXTURE0, 0, 0, {}}}));
    std::vector<V> full, small, frame;
    addQuad(full, 0, 0, kWidth, kHeight);
    for (const Corner& c : smallQuadCorners()) addQuad(small, c.x, c.y, kSmallSide, kSmallSide);
    // Six full-screen layers come first and the smaller quads after them, so the later ones blend
    // over a finished background.
    for (int i = 0; i < 6; ++i) addQuad(frame, 0, 0, kWidth, kHeight);
    for (const Corner& c : frameQuadCorners()) addQuad(frame, c.x, c.y, kFrameSide, kFrameSide);
    Surface* ds = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr),
              D3D_OK);
    keep(ds);
    // Must match the target's size, and needs a stencil part because the clears below and in the
    // frame-like load include stencil.
    dev->SetDepthStencilSurface(ds);
    Surface* rt = target(kWidth, kHeight);

    // Pixel by pixel on one worker, each draw on its own, first: the reference.
    struct Run {
        uint32_t workers;
        bool simd, separate;
    };
    // The order matters: whichever run comes first becomes the reference. Three workers draw
    // separately and the others joined, so sharing between workers is tried both with and without
    // joining.
    const Run runs[] = {{1, false, true}, {1, true, false}, {2, true, false}, {3, true, true}, {0, true, false}};   // 0: all
    std::vector<uint32_t> reference;
    for (const Run& run : runs) {
        setRasterWorkers(run.workers);
        setRasterSimd(run.simd);
        gSeparate = run.separate;
        // A running count, read before the load so that the checks below see this run's joins
        // alone.
        const uint64_t joined = joinedDraws();
        // The target starts from the same bytes each time.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF203040u, 1.0f, 0);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        load.draw(dev, full, small, frame);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        // A global, so it is put back as soon as the load is drawn.
        gSeparate = false;
        // The full-screen quad is one draw: nothing to join.
        if (run.separate || std::string(load.name) == "FullScreenBlendedQuad") EXPECT_EQ(joinedDraws(), joined);
        else EXPECT_GT(joinedDraws(), joined + 100) << run.workers << " workers";
        const std::vector<uint32_t> shown = pixels(rt);
        // Still empty means this is the first run: its picture is stored, checked to be worth
        // comparing, and not compared with itself.
        if (reference.empty()) {
            reference = shown;
            uint32_t changes = 0;
            // Counts pixels that differ from the one before. Without this check, runs that drew
            // nothing would all agree and pass.
            for (size_t i = 1; i < shown.size(); ++i) changes += shown[i] != shown[i - 1];
            EXPECT_GT(changes, shown.size() / 10) << "a picture, not a fill";
            continue;
        }
        // Finds the first difference, so that a failure names a pixel; reaching the end means the
        // pictures are equal.
        size_t first = 0;
        while (first < shown.size() && shown[first] == reference[first]) ++first;
        EXPECT_EQ(first, shown.size()) << run.workers << " workers, simd " << run.simd << ", separate " << run.separate
                                       << ": first differing pixel ("
                                       << first % kWidth << ", " << first / kWidth << ")";
    }
    // The runs switch a global setting, so vector spans are turned on again for the tests that
    // follow.
    setRasterSimd(true);
}

// The load's name becomes part of the test's name, and GoogleTest accepts just letters, digits and
// underscores there, so names in kLoads need to stay free of spaces.
INSTANTIATE_TEST_SUITE_P(Loads, FullSize, testing::ValuesIn(kLoads),
                         [](const testing::TestParamInfo<Load>& i) { return std::string(i.param.name); });

// Copies of rows to the same rows, and draws that copy texels to the same
// rows, are queued with the draws around them: a draw that samples the
// copy from other rows sees it whole, a copy waits for the draws that
// sample what it overwrites, and a draw over a copy's source comes after
// the copy read it. The same calls with the scene ended between each step
// (which draws everything queued) give the same bytes.
TEST_F(Raster, QueuedCopiesKeepTheirPlaceAmongTheDraws) {
    constexpr uint32_t W = 64, H = 100;   // four bands of rows
    // No depth is needed, and a depth surface of another size could not be relied on to fit these
    // targets.
    dev->SetDepthStencilSurface(nullptr);
    Surface* a = target(W, H);
    Surface* c = target(W, H);
    Surface* aligned = target(W, H);
    Surface* shifted = target(W, H);
    Texture* b = nullptr;
    // A render target texture, because it is both the destination of StretchRect and the source of
    // later draws; bs is the same memory seen as a surface.
    ASSERT_EQ(dev->CreateTexture(W, H, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &b, nullptr), D3D_OK);
    keep(b);
    Surface* bs = nullptr;
    ASSERT_EQ(b->GetSurfaceLevel(0, &bs), D3D_OK);
    keep(bs);
    VertexShader* vs = vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}});
    PixelShader* colour = pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
    PixelShader* textured = pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}});
    // A different colour on every row; texcoords flipped upside down, or one to one.
    const auto gradient = [](float r, float g) {
        // The corners have different colours, and the two calls pass different r and g, so a copy
        // taken too early or too late shows in the bytes.
        return std::vector<V>{{-1, 1, 0.5f, 1, r, g, 0, 1, 0, 0}, {1, 1, 0.5f, 1, r, 0, 1, 1, 1, 0},
                              {-1, -1, 0.5f, 1, 0, g, 1, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1, 0, 1, 1, 1}};
    };
    // The top corners have v = 1 and the bottom ones v = 0, so row 0 of the target reads row 99 of
    // the texture.
    const std::vector<V> flipped = {{-1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 1}, {1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1},
                                    {-1, -1, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {1, -1, 0.5f, 1, 1, 1, 1, 1, 1, 0}};
    const std::vector<V> same = {{-1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 0},
                                 {-1, -1, 0.5f, 1, 1, 1, 1, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1, 1, 1, 1, 1}};
    // The upper half one to one into the lower half: texels from other rows.
    const std::vector<V> lower = {{-1, 0, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {1, 0, 0.5f, 1, 1, 1, 1, 1, 1, 0},
                                  {-1, -1, 0.5f, 1, 1, 1, 1, 1, 0, 0.5f}, {1, -1, 0.5f, 1, 1, 1, 1, 1, 1, 0.5f}};
    // ASSERT_EQ returns from this lambda alone: a failed draw fails the test, but run carries on.
    // run itself returns a value, where ASSERT macros do not compile, hence its EXPECT checks.
    const auto strip = [&](const std::vector<V>& v) { ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v.data(), sizeof(V)), D3D_OK); };
    const auto run = [&](bool endBetween) -> std::vector<uint32_t> {
        // Does nothing in the queued run. In the stepped run it closes the scene and opens
        // another, so no later call can overlap an earlier one.
        const auto step = [&] {
            if (!endBetween) return;
            ASSERT_EQ(dev->EndScene(), D3D_OK);
            ASSERT_EQ(dev->BeginScene(), D3D_OK);
        };
        // The previous run leaves b bound, and b is about to be cleared as a render target.
        dev->SetTexture(0, nullptr);
        // Both runs start from the same zeros, so anything left by the first cannot hide a missing
        // draw in the second.
        for (Surface* s : {a, c, aligned, shifted, bs}) {
            dev->SetRenderTarget(0, s);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        }
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        use(vs, colour);
        dev->SetRenderTarget(0, a);
        strip(gradient(1, 0.2f));
        step();
        // Source and destination have the same size and no rectangles, so each row goes to the
        // same row.
        EXPECT_EQ(dev->StretchRect(a, nullptr, bs, nullptr, D3DTEXF_NONE), D3D_OK);
        step();
        use(vs, textured);
        dev->SetTexture(0, b);
        dev->SetRenderTarget(0, aligned);
        strip(same);    // the copy row for row
        step();
        dev->SetRenderTarget(0, shifted);
        // Rows 50 to 99 read rows 0 to 49, which may belong to a band another worker has yet to
        // copy; this draw has to wait for them.
        strip(lower);   // the copy from other rows
        step();
        use(vs, colour);
        dev->SetTexture(0, nullptr);
        dev->SetRenderTarget(0, a);
        // If this overtook the first copy, b would receive the second gradient, and aligned and
        // shifted would show it.
        strip(gradient(0.3f, 1));   // over the copy's source
        step();
        // If this ran before the two textured draws had sampled b, they too would show the second
        // gradient instead of the first.
        EXPECT_EQ(dev->StretchRect(a, nullptr, bs, nullptr, D3DTEXF_NONE), D3D_OK);   // over what was sampled
        step();
        use(vs, textured);
        dev->SetTexture(0, b);
        dev->SetRenderTarget(0, c);
        strip(flipped);   // the new copy across the bands
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        std::vector<uint32_t> all;
        // This order has to match the enum below, which the row checks use to find a surface in
        // the joined list.
        for (Surface* s : {a, c, aligned, bs, shifted}) {
            LockedRect m{};
            EXPECT_TRUE(surfaceMemoryForTest(s, &m));
            for (uint32_t y = 0; y < H && m.pBits; ++y) {
                // Goes by Pitch and takes W pixels, so padding at the end of a row stays out of
                // the comparison and the index arithmetic below holds.
                const auto* p = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(m.pBits) + size_t(y) * m.Pitch);
                all.insert(all.end(), p, p + W);
            }
        }
        return all;
    };
    const std::vector<uint32_t> queued = run(false), stepped = run(true);
    ASSERT_EQ(queued.size(), size_t(5) * W * H);
    size_t first = 0;
    while (first < queued.size() && queued[first] == stepped[first]) ++first;
    // Surfaces follow one another at 6400 pixels each: index 13000 is surface 2 (aligned), column
    // 8, row 3.
    EXPECT_EQ(first, queued.size()) << "surface " << first / (W * H) << ", pixel (" << first % W << ", " << first / W % H << ")";
    // What the steps drew: the first gradient copied row for row and from
    // other rows, the second copied and sampled upside down.
    const auto row = [&](size_t surface, uint32_t y) { return queued[surface * W * H + size_t(y) * W + W / 2]; };
    enum { A, C, ALIGNED, COPY, SHIFTED };
    EXPECT_EQ(row(C, 0), row(A, H - 1));
    EXPECT_EQ(row(COPY, 7), row(A, 7));
    // aligned was drawn from the first copy, while a now holds the second gradient. Equal rows
    // would mean that the later draw or copy got in first.
    EXPECT_NE(row(ALIGNED, 7), row(A, 7));
    // Row 57 of shifted and row 7 of aligned both read row 7 of the first copy.
    EXPECT_EQ(row(SHIFTED, H / 2 + 7), row(ALIGNED, 7));
}

// The float spans of 8 pixels against the pixel loop over the states the
// cabinet's screens draw with and their neighbours: random triangles in
// perspective, target and depth-stencil bytes compared.
TEST_F(Raster, TheVectorSpansDrawWhatThePixelLoopDraws) {
    // Holds a render state or a sampler state, depending on which list of the case it stands in.
    struct State {
        uint32_t index, value;
    };
    // The sampler states apply to sampler 0. The formats are part of the case because depth and
    // channel layout also decide what the spans write.
    struct Case {
        const char* name;
        std::vector<ShadeEntry> ps;
        std::vector<State> states, samplers;
        D3DFORMAT texture, depth, target;
    };
    constexpr uint32_t Z = D3DRS_ZENABLE, ZW = D3DRS_ZWRITEENABLE, ZF = D3DRS_ZFUNC, AT = D3DRS_ALPHATESTENABLE,
                       AF = D3DRS_ALPHAFUNC, AR = D3DRS_ALPHAREF, B = D3DRS_ALPHABLENDENABLE, SB = D3DRS_SRCBLEND,
                       DB = D3DRS_DESTBLEND, OP = D3DRS_BLENDOP, ST = D3DRS_STENCILENABLE, SF = D3DRS_STENCILFUNC,
                       SR = D3DRS_STENCILREF, SM = D3DRS_STENCILMASK, SW = D3DRS_STENCILWRITEMASK, SEP = D3DRS_SEPARATEALPHABLENDENABLE;
    constexpr uint32_t FAIL = 53, ZFAIL = 54, PASS = 55, TWO = 185, CCW_FAIL = 186, CCW_ZFAIL = 187, CCW_PASS = 188,
                       CCW_FUNC = 189, FACTOR = 193, MASK = D3DRS_COLORWRITEENABLE;
    const std::vector<State> linear = {{D3DSAMP_MAGFILTER, 2}, {D3DSAMP_MINFILTER, 2}};
    const std::vector<ShadeEntry> textured = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}};
    const std::vector<ShadeEntry> tinted = {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}};
    const Case cases[] = {
        {"vertex colour, colour transform and saturation, blended over",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {COLOR_SCALE, 0, 0, {1.5f, 0.75f, 0.5f, 1}}, {COLOR_OFFSET, 0, 0, {-0.1f, 0.2f, 0, 0}},
          {COLOR_MODE, 0, 0, {1, 0, 0, 0}}, {SATURATION, 0, 0, {0.3f, 0, 0, 0}}},
         {{B, 1}, {SB, 5}, {DB, 6}, {SEP, 1}},
         {}, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DFMT_A8R8G8B8},
        {"point-sampled texture through a lookup row", {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}},
                                                        {TEXTURE1, 1, SECOND_LOOKUP | 200u << 8, {}}},
         {}, {}, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DFMT_A8R8G8B8},
        {"bilinear texture with depth and stencil", textured,
         {{Z, 1}, {ZW, 1}, {ZF, 4}, {ST, 1}, {SF, 8}, {PASS, 4}, {ZFAIL, 7}, {SR, 3}},
         linear, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DFMT_A8R8G8B8},
        {"sRGB-read texture times colour, added", tinted, {{B, 1}, {SB, 5}, {DB, 2}},
         {{D3DSAMP_MAGFILTER, 2}, {D3DSAMP_MINFILTER, 2}, {D3DSAMP_SRGBTEXTURE, 1}}, D3DFMT_A8R8G8B8, D3DFMT_D24S8,
         D3DFMT_A8R8G8B8},
        {"alpha test and a 16-bit depth", tinted, {{AT, 1}, {AF, 5}, {AR, 0x60}, {Z, 1}, {ZW, 1}, {ZF, 2}}, linear,
         D3DFMT_A8R8G8B8, D3DFMT_D16, D3DFMT_A8R8G8B8},
        {"two-sided stencil, depth kept",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}},
         {{Z, 1}, {ZW, 0}, {ZF, 7}, {ST, 1}, {TWO, 1}, {SF, 3}, {SR, 0}, {SM, 0x0F}, {SW, 0xF3}, {FAIL, 6}, {ZFAIL, 5},
          {PASS, 7}, {CCW_FUNC, 6}, {CCW_FAIL, 3}, {CCW_ZFAIL, 8}, {CCW_PASS, 2}, {AT, 1}, {AF, 7}, {AR, 0x20}},
         {}, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DFMT_A8R8G8B8},
        {"opaque texture into an opaque target, some channels", textured, {{MASK, 0x5}},
         {{D3DSAMP_ADDRESSU, 2}, {D3DSAMP_ADDRESSV, 3}}, D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DFMT_X8R8G8B8},
        {"blend operations and factors", tinted,
         {{B, 1}, {SB, 9}, {DB, 11}, {OP, 3}, {SEP, 1}, {207, 14}, {208, 7}, {209, 4}, {FACTOR, 0x80406020u}},
         linear, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DFMT_A8R8G8B8},
        {"more factors, minimum", tinted, {{B, 1}, {SB, 12}, {DB, 15}, {OP, 5}, {FACTOR, 0x20C0FF10u}}, linear,
         D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DFMT_A8R8G8B8},
        {"constant colour, reversed subtract", {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {0.8f, 0.3f, 0.6f, 0.7f}}},
         {{B, 1}, {SB, 3}, {DB, 10}, {OP, 2}}, {}, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DFMT_A8R8G8B8},
    };
    // A fixed seed, so a failing triangle comes back on the next run. Adding or reordering draws
    // from rng changes everything generated after it.
    std::mt19937 rng(11);
    std::vector<uint8_t> texels(64 * 32 * 4), lookup(256 * 4);
    for (uint8_t& b : texels) b = uint8_t(rng());
    for (uint8_t& b : lookup) b = uint8_t(rng());
    // Positions reach past the clip edges at -1 and 1, so some triangles are cut. Texcoords leave
    // 0 to 1, which brings in the address modes. w stays positive, so no corner lies behind the
    // viewer.
    std::uniform_real_distribution<float> pos(-1.2f, 1.2f), unit(0, 1), tex(-0.3f, 1.3f), depth(0.5f, 2.0f);
    std::vector<V> tris;
    for (int i = 0; i < 120 * 3; ++i) {
        // Each corner gets its own w, multiplied into x, y and z: a position of 0.5 with w = 2 is
        // stored as 1 and divides back to 0.5. The corner stays put, while colours and texcoords
        // are interpolated in perspective.
        const float w = depth(rng);
        tris.push_back({pos(rng) * w, pos(rng) * w, unit(rng) * w, w, unit(rng), unit(rng), unit(rng), unit(rng), tex(rng), tex(rng)});
    }
    // Two corners at one depth: still in perspective.
    for (int i = 0; i < 30; ++i) {
        const float w[3] = {1.5f, 1.5f, depth(rng)};
        for (float wk : w)
            tris.push_back({pos(rng) * wk, pos(rng) * wk, unit(rng) * wk, wk, unit(rng), unit(rng), unit(rng), unit(rng), tex(rng), tex(rng)});
    }
    // Triangles of one colour too, as the screens' quads have.
    for (int i = 0; i < 40; ++i) {
        const float r = unit(rng), g = unit(rng), b = unit(rng), a = unit(rng);
        // w is 1 at each corner, so these triangles also cover the case without perspective.
        for (int k = 0; k < 3; ++k) tris.push_back({pos(rng), pos(rng), unit(rng), 1, r, g, b, a, tex(rng), tex(rng)});
    }
    constexpr uint32_t W = 96, H = 64;
    for (const Case& c : cases) {
        // New surfaces per case, since the formats change; both passes of a case share them.
        Surface* rt = target(W, H, c.target);
        Surface* ds = nullptr;
        ASSERT_EQ(dev->CreateDepthStencilSurface(W, H, c.depth, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
        keep(ds);
        dev->SetDepthStencilSurface(ds);
        dev->SetTexture(0, texture(64, 32, c.texture, 1, {texels}));
        // Bound in each case, though just the lookup case names a second texture in its program.
        dev->SetTexture(1, texture(256, 1, D3DFMT_A8R8G8B8, 1, {lookup}));
        use(vertexProgram(), pixelProgram(c.ps));
        std::vector<State> before, samplersBefore;
        for (const State& st : c.states) {
            // Saves the old value before setting the new one, so that a case does not pass its
            // states on to the next.
            before.push_back({st.index, 0});
            dev->GetRenderState(st.index, &before.back().value);
            dev->SetRenderState(st.index, st.value);
        }
        for (const State& st : c.samplers) {
            samplersBefore.push_back({st.index, 0});
            dev->GetSamplerState(0, st.index, &samplersBefore.back().value);
            dev->SetSamplerState(0, st.index, st.value);
        }
        std::vector<uint8_t> drawn[2];
        // Pass 0 is the pixel loop and pass 1 the vector spans, both from the same clear and the
        // same triangles.
        for (int simd = 0; simd < 2; ++simd) {
            setRasterSimd(simd == 1);
            // D16 has no stencil, and Direct3D 9 refuses a clear that asks for a missing one, so
            // the flag depends on the format. Depth 0.75 lies inside the triangles' range of 0 to
            // 1, so depth tests both pass and fail.
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (c.depth == D3DFMT_D24S8 ? D3DCLEAR_STENCIL : 0),
                       0x80402010u, 0.75f, 5);
            draw(D3DPT_TRIANGLELIST, tris);
            LockedRect m{};
            for (Surface* s : {rt, ds}) {
                ASSERT_TRUE(surfaceMemoryForTest(s, &m));
                const uint8_t* b = static_cast<const uint8_t*>(m.pBits);
                // Takes whole rows with their padding, target first and depth-stencil after it, so
                // a difference in depth or stencil fails the case even where the colours agree.
                drawn[simd].insert(drawn[simd].end(), b, b + size_t(m.Pitch) * H);
            }
        }
        EXPECT_TRUE(drawn[0] == drawn[1]) << c.name;
        // Restores in list order, so a case must not name one state twice: the second saved value
        // would be the case's own and would win.
        for (const State& st : before) dev->SetRenderState(st.index, st.value);
        for (const State& st : samplersBefore) dev->SetSamplerState(0, st.index, st.value);
    }
    setRasterSimd(true);
}

} // namespace
} // namespace rastertest
