// The device's cube stages on the rasteriser: the environment cube's face
// quad drawn with the cube technique's glossy blur (pass 0) and history
// blend (pass 1) over small cubes of known texels, pixel by pixel within
// 2/255 of golden_cube_stages.py.
#include "engine/app/sMain.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/sShader2.h"
#include "engine/scenefx/uEnvMap.h"
#include "platform/gfx/Trace.h"
#include "sim/common/DrawnScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cubestages {
#include "cube_stages_golden.inc"

// The script's cube: an LCG's bytes, face by face, level by level, r g b a.
nDraw::Texture* lcgCube(uint32_t seed, uint32_t size, uint32_t levels) {
    // The six faces are array layers of one texture, each with its own mip chain.
    nDraw::Texture* t = nDraw::Texture::createEx(size, size, levels, 6, 39, 0, 0x208008, nullptr, nullptr);
    if (!t) return nullptr;
    uint32_t x = seed;
    auto next = [&x] {
        // The state is kept to 31 bits and a byte is taken from bits 16 to 23. From state 1 the
        // next is 1103527590, which gives the byte 198.
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return (x >> 16) & 255u;
    };
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t s = std::max(1u, size >> l);
            // Subresources run through all levels of one face before the next face: with 4 levels,
            // level 1 of face 2 is index 9.
            nDraw::Texture::LockInfo k = t->lock(f * levels + l, 0, nullptr);
            if (!k.pData) ADD_FAILURE() << "cube face " << f << " level " << l << " not locked";
            for (uint32_t yy = 0; yy < s; ++yy)
                for (uint32_t xx = 0; xx < s; ++xx) {
                    // Separate declarators are evaluated left to right, so the bytes come out as
                    // r, g, b, a. They are taken even when the lock failed, which keeps later
                    // levels in step with the script.
                    const uint32_t r = next(), g = next(), b = next(), a = next();
                    // RowPitch counts bytes and may exceed the width of the level, so rows are
                    // stepped by a quarter of it in 32-bit texels.
                    if (k.pData) static_cast<uint32_t*>(k.pData)[yy * (k.RowPitch / 4) + xx] = a << 24 | r << 16 | g << 8 | b;
                }
            t->unlock(f * levels + l);
        }
    return t;
}

struct CubeStagePicture : ::testing::Test {
    // Read when the fixture is constructed, before SetUp switches the rasteriser on, so that
    // TearDown can put the earlier setting back.
    bool wasRasterising = plat::gfx::isRasterising();
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sMain> main;
    void SetUp() override {
        plat::gfx::setRasterising(true);
        render = sim::makeSceneRender();
        shaders = sim::makeSystemShaders();
        main = std::make_unique<sMain>();
        ASSERT_NE(render->getDevice(), nullptr);
    }
    void TearDown() override {
        // Torn down in the reverse order of SetUp, the renderer last.
        main.reset();
        shaders.reset();
        render.reset();
        plat::gfx::setRasterising(wasRasterising);
    }
    // Draws one case as a whole frame: a single face quad into level 0 of the target. It runs both
    // while programs are learned and for the compared picture, so it must set up all its state
    // itself.
    void frame(const CubeStageCase& c, nDraw::Texture* a, nDraw::Texture* b, nDraw::Texture* target) {
        cDrawRect screen;
        cDraw& d = sim::beginFrame(render.get(), &screen);
        d.pushState(false);
        d.setRenderTargets(target->getRenderTargetView(0), nullptr, 0, 0, 0);
        d.setViewport({0, 0, int32_t(c.target), int32_t(c.target)});
        // Seven floats in the order a.x, a.y, a.z, k, power, level, t. Without a block the quad is
        // still drawn, and the pixel comparison has to notice.
        if (auto* p = static_cast<float*>(d.writeBlock(618))) {
            p[0] = c.a[0], p[1] = c.a[1], p[2] = c.a[2], p[3] = c.k, p[4] = c.power, p[5] = c.level, p[6] = c.t;
        }
        d.setTechnique(0x546248DA, c.blur ? 0 : 1);
        // Both cubes are bound for either pass, so the two kinds of case share this path.
        bindTexture(&d, 742, a);
        bindTexture(&d, 835, b);
        uEnvMap::drawFaceQuad(&d, c.face);
        d.popState(false);
        sim::endFrame(render.get());
    }
};

TEST_F(CubeStagePicture, BlurAndBlendMatchTheScript) {
    struct Inputs {
        nDraw::Texture *a, *b, *target;
    };
    // All inputs exist before anything is drawn, because the learning callback below draws the
    // whole table.
    std::vector<Inputs> in;
    for (const CubeStageCase& c : kCubeStageCases) {
        in.push_back({lcgCube(1234 + c.size, c.size, c.levels), lcgCube(987 + c.size, c.size, c.levels),
                      nDraw::Texture::createEx(c.target, c.target, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0,
                                               nullptr, nullptr)});
        ASSERT_NE(in.back().a, nullptr);
        ASSERT_NE(in.back().b, nullptr);
        ASSERT_NE(in.back().target, nullptr);
    }
    const size_t n = in.size();
    std::string why;
    plat::gfx::startTrace();
    ASSERT_TRUE(sim::learnPrograms(
        *shaders, 64,
        [&] {
            for (size_t i = 0; i < n; ++i) frame(kCubeStageCases[i], in[i].a, in[i].b, in[i].target);
        },
        &why))
        << why;
    // A draw reported as not drawable fails here with its own trace line, which tells more than a
    // wrong pixel later. The lines are read before the trace is stopped.
    for (uint32_t j = 0; j < plat::gfx::traceCount(); ++j)
        if (std::strstr(plat::gfx::traceLine(j), "not drawable")) ADD_FAILURE() << plat::gfx::traceLine(j);
    plat::gfx::stopTrace();
    for (size_t i = 0; i < n; ++i) {
        const CubeStageCase& c = kCubeStageCases[i];
        // Each case is drawn again after learning, and the pixels compared come from this frame.
        frame(c, in[i].a, in[i].b, in[i].target);
        nDraw::Texture::LockInfo k = in[i].target->lock(0, 0, nullptr);
        ASSERT_NE(k.pData, nullptr);
        uint32_t worst = 0, worstAt = 0, worstGot = 0;
        for (uint32_t y = 0; y < c.target; ++y)
            for (uint32_t x = 0; x < c.target; ++x) {
                const uint32_t got = static_cast<const uint32_t*>(k.pData)[y * (k.RowPitch / 4) + x];
                const uint32_t want = c.pixels[y * c.target + x];
                for (int s = 0; s < 32; s += 8) {
                    // Channels are compared one byte at a time, as signed numbers, since an
                    // unsigned difference would wrap: got 16 and want 19 gives 3, which is over
                    // the limit.
                    const uint32_t e = uint32_t(std::abs(int((got >> s) & 255) - int((want >> s) & 255)));
                    // Only a strictly larger error replaces the record, so the first of several
                    // equally bad pixels is the one reported.
                    if (e > worst) worst = e, worstAt = y * c.target + x, worstGot = got;
                }
            }
        in[i].target->unlock(0);
        EXPECT_LE(worst, 2u) << (c.blur ? "blur" : "blend") << " face " << c.face << " level " << c.level
                             << " at " << worstAt << std::hex << " got " << worstGot << " want " << c.pixels[worstAt];
    }
    for (Inputs& i : in) {
        i.a->release();
        i.b->release();
        i.target->release();
    }
}

} // namespace cubestages
