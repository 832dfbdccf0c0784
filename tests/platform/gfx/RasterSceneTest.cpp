// The scenes of golden/scenes.txt against the pictures the independent
// script drew (golden/golden.txt), within 1 per channel.
#include "tests/platform/gfx/RasterFixture.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace rastertest;

namespace {

// Plays a text script of drawing commands on the device and compares each scene with the stored
// picture of the same name. The pictures are read into a map first; then the script runs line by
// line, and a draw uses whatever state the lines before it have set. A scene has no end mark: the
// next scene line, or the end of the script, reads its target back and compares it.
struct Golden {
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px;
};

// Skips words up to "image", then takes a name, a width, a height and width * height hex pixels,
// row by row. A file that cannot be opened gives an empty map, which the test asserts against.
std::map<std::string, Golden> readGolden() {
    std::map<std::string, Golden> out;
    std::ifstream in(std::string(QD7_GFX_GOLDEN_DIR) + "/golden.txt");
    std::string word, name;
    while (in >> word) {
        if (word != "image") continue;
        Golden g;
        in >> name >> g.w >> g.h;
        for (uint32_t i = 0; i < g.w * g.h; ++i) {
            std::string hex;
            in >> hex;
            // If the file ends inside a picture, hex stays empty and stoul throws, so a short
            // picture is never stored.
            g.px.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
        }
        out[name] = g;
    }
    return out;
}

// The stored pictures depend on these factors, so changing one breaks the textured scenes. Texel
// (2, 1) has r = 74 + 11 = 85, g = 10 + 71 = 81 and b = 26 ^ 29 = 7, which makes 0xFF555107 when
// opaque.
uint32_t pattern(uint32_t x, uint32_t y, bool alpha) {
    const uint32_t r = (x * 37 + y * 11) & 255, g = (x * 5 + y * 71) & 255, b = ((x * 13) ^ (y * 29)) & 255;
    const uint32_t a = alpha ? (x * 19 + y * 7) & 255 : 255;
    return a << 24 | r << 16 | g << 8 | b;
}

// The largest single channel difference, not the sum: 0xFF102030 against 0xFF112233 gives 3. The
// casts to int keep a negative difference from wrapping.
int channelDiff(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return worst;
}

} // namespace

TEST_F(Raster, ScenesMatchTheIndependentRasteriser) {
    const std::map<std::string, Golden> golden = readGolden();
    ASSERT_FALSE(golden.empty());
    std::ifstream in(std::string(QD7_GFX_GOLDEN_DIR) + "/scenes.txt");
    ASSERT_TRUE(in.good());
    std::string line, scene;
    Surface* rt = nullptr;
    // Unlike the other state, base and half are kept here until a draw, because they choose the
    // shader programs built there.
    uint32_t base = BASE_VERTEX_COLOR, half = 0;
    uint32_t scenes = 0;
    const uint64_t skippedBefore = skippedDraws();
    auto finish = [&]() {
        if (!rt) return;
        const Golden& g = golden.at(scene);
        const std::vector<uint32_t> got = pixels(rt);
        // Inside the lambda this assert leaves just the lambda: the script goes on, but the scene
        // is not counted, so the total at the end fails too.
        ASSERT_EQ(got.size(), g.px.size()) << scene;
        uint32_t bad = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (channelDiff(got[i], g.px[i]) > 1) {
                if (!bad)
                    ADD_FAILURE() << scene << ": pixel (" << i % g.w << ", " << i / g.w << ") is " << std::hex << got[i]
                                  << ", golden " << g.px[i];
                ++bad;
            }
        EXPECT_EQ(bad, 0u) << scene;
        ++scenes;
    };
    while (std::getline(in, line)) {
        // Cuts a trailing comment; without a '#', find returns npos and substr keeps the whole
        // line.
        line = line.substr(0, line.find('#'));
        std::istringstream t(line);
        std::string k;
        if (!(t >> k)) continue;
        if (k == "scene") {
            // Must come before the name and target are overwritten, as it still needs those of the
            // scene before. On the first scene rt is null and it does nothing.
            finish();
            uint32_t w, h;
            t >> scene >> w >> h;
            rt = target(w, h);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            base = BASE_VERTEX_COLOR;
            half = 0;
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
            dev->SetRenderState(D3DRS_CULLMODE, 3);
            dev->SetTexture(0, nullptr);
        } else if (k == "clear") {
            std::string hex;
            t >> hex;
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, uint32_t(std::stoul(hex, nullptr, 16)), 1.0f, 0);
        } else if (k == "half") {
            t >> half;
        } else if (k == "base") {
            std::string b;
            t >> b;
            base = b == "tex" ? BASE_TEXTURE : b == "texcol" ? BASE_TEXTURE_COLOR : BASE_VERTEX_COLOR;
        } else if (k == "tex") {
            uint32_t w, h;
            std::string kind;
            t >> w >> h >> kind;
            std::vector<uint8_t> bytes(size_t(w) * h * 4);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t c = pattern(x, y, kind == "alpha");
                    std::memcpy(&bytes[(size_t(y) * w + x) * 4], &c, 4);
                }
            dev->SetTexture(0, texture(w, h, D3DFMT_A8R8G8B8, 1, {bytes}));
        } else if (k == "filter") {
            std::string f;
            t >> f;
            const uint32_t v = f == "linear" ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, v);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, v);
        } else if (k == "address") {
            std::string a;
            t >> a;
            const uint32_t v = a == "mirror" ? 2 : a == "clamp" ? 3 : a == "border" ? 4 : 1;
            dev->SetSamplerState(0, D3DSAMP_ADDRESSU, v);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSV, v);
        } else if (k == "border") {
            std::string hex;
            t >> hex;
            // Sampler state 4 is D3DSAMP_BORDERCOLOR.
            dev->SetSamplerState(0, 4, uint32_t(std::stoul(hex, nullptr, 16)));
        } else if (k == "blend") {
            uint32_t s, d, o;
            t >> s >> d >> o;
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            dev->SetRenderState(D3DRS_SRCBLEND, s);
            dev->SetRenderState(D3DRS_DESTBLEND, d);
            dev->SetRenderState(D3DRS_BLENDOP, o);
        } else if (k == "cull") {
            uint32_t c;
            t >> c;
            dev->SetRenderState(D3DRS_CULLMODE, c);
        } else if (k == "scissor") {
            Rect r{};
            t >> r.left >> r.top >> r.right >> r.bottom;
            dev->SetScissorRect(&r);
            dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
        } else if (k == "draw") {
            std::string topo;
            t >> topo;
            const D3DPRIMITIVETYPE type = topo == "pointlist"  ? D3DPT_POINTLIST
                                          : topo == "linelist"  ? D3DPT_LINELIST
                                          : topo == "linestrip" ? D3DPT_LINESTRIP
                                          : topo == "trilist"   ? D3DPT_TRIANGLELIST
                                          : topo == "tristrip"  ? D3DPT_TRIANGLESTRIP
                                                                : D3DPT_TRIANGLEFAN;
            std::vector<V> verts;
            // The vertex lines come from the same stream, so the outer loop resumes after "end",
            // which must stand at the very start of its line.
            while (std::getline(in, line) && line.rfind("end", 0) != 0) {
                std::istringstream vl(line);
                std::string tag;
                V v{};
                vl >> tag >> v.x >> v.y >> v.z >> v.w >> v.r >> v.g >> v.b >> v.a >> v.u >> v.v;
                verts.push_back(v);
            }
            std::vector<ShadeEntry> opts;
            if (half) opts.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
            std::vector<ShadeEntry> ps = {{PS_BASE, 0, base, {}}};
            if (base != BASE_VERTEX_COLOR) ps.push_back({TEXTURE0, 0, 0, {}});
            use(vertexProgram(opts), pixelProgram(ps));
            draw(type, verts);
        }
    }
    finish();
    // Catches a stored picture that no scene in the script draws.
    EXPECT_EQ(scenes, golden.size());
    EXPECT_EQ(skippedDraws(), skippedBefore);
}
