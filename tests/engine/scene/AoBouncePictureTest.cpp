// The occlusion's indirect-bounce stages drawn by the device through the
// mapped programs: the gather (the occlusion technique with slot 1669 at its
// own object) over a linear depth and a scene colour, and the composite of
// the two scales' maps (program 1680), against ao_bounce_golden.py. Within
// 2/255 per channel: the 8-bit target rounds where the script does.
#include "engine/filter/uAmbientOcclusionFilter.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

#include "tests/engine/scene/ao_bounce_golden.inc"

// C++ has no arrays of length 0, so one unused row stands in and the fixture is given a count of
// 0.
constexpr uint32_t kNoRects[1][5] = {{0, 0, 0, 0, 0}};

// Makes a one-level texture from packed texels. The caller owns the result and has to release it.
// Null means that creation or the lock failed, and in the second case the texture has already been
// released.
nDraw::Texture* filled(uint32_t w, uint32_t h, uint32_t format, const void* texels, uint32_t texelBytes) {
    nDraw::Texture* t = nDraw::Texture::createEx(w, h, 1, 1, format, 0, 0, nullptr, nullptr);
    if (!t) return nullptr;
    const nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    if (!l.pData) {
        t->release();
        return nullptr;
    }
    // Rows are copied one at a time because the device's row pitch may be wider than w *
    // texelBytes.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(l.pData) + y * l.RowPitch,
                    static_cast<const uint8_t*>(texels) + size_t(y) * w * texelBytes, size_t(w) * texelBytes);
    t->unlock(0);
    return t;
}

// Sets up the small picture without rectangles. These tests draw into targets of their own, which
// target() makes and the caller releases.
struct AoBouncePicture : FilterPicture {
    AoBouncePicture() : FilterPicture(16, 12, 0xFF000000u, Rects(kNoRects, 0)) {}
    static nDraw::Texture* target(uint32_t w, uint32_t h) {
        return nDraw::Texture::createEx(w, h, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    }
};

// Textures and kernels are prepared first, then one callback draws all the cases, and the results
// are compared after that. The inputs and the golden cases are matched by index, so both must keep
// the same order.
TEST_F(AoBouncePicture, TheGatherMatchesTheScript) {
    struct Inputs {
        nDraw::Texture *depth, *colour, *out;
        float kernel[32][4];
    };
    std::vector<Inputs> in;
    for (const AoBounceCase& c : kAoBounceCases) {
        Inputs i{filled(c.w, c.h, 14, c.depth, 4), filled(c.w, c.h, 39, c.colour, 4), target(c.w, c.h), {}};
        ASSERT_TRUE(i.depth && i.colour && i.out) << c.name;
        uAmbientOcclusionFilter f;
        f.setOccluderNum(c.count);
        // The filter serves only to build the kernel for this count. It dies at the end of the
        // iteration, so the values are copied out.
        std::memcpy(i.kernel, f.mKernel, sizeof i.kernel);
        in.push_back(i);
    }
    const std::function<void(cDraw*)> gathers = [&](cDraw* d) {
        for (size_t k = 0; k < in.size(); ++k) {
            const AoBounceCase& c = kAoBounceCases[k];
            const rect V{0, 0, int32_t(c.w), int32_t(c.h)};
            // Each case is enclosed in a push and a pop, so its targets and states do not carry
            // over into the next one.
            d->pushState(false);
            d->setRenderTargets(in[k].out->getRenderTargetView(0), nullptr, 0, 0, 0);
            uFilter::screenStates(d, shobj::kBlendOpaque);
            d->setTechnique(0xD73098DBu, 1);
            d->selectDefault(1061, 1061);
            d->selectDefault(1669, 1669);   // the bounce's own object, not 1670
            bindTexture(d, 743, in[k].depth);
            bindTexture(d, 741, in[k].colour);
            bindTexture(d, 839, in[k].colour);
            bindTexture(d, 840, in[k].colour);
            if (auto* b = static_cast<float*>(d->writeBlock(620))) {
                // Entries that are not set below must read as 0. The kernel then fills the first
                // 32 * 4 = 128 floats, and the single values sit behind it.
                std::memset(b, 0, 164 * sizeof(float));
                std::memcpy(b, in[k].kernel, sizeof in[k].kernel);
                b[134] = c.ex, b[135] = c.ex;
                // A count of 0 gives 0 here and not a division by zero; a count of 8 gives 0.125.
                b[156] = c.radius, b[157] = c.decay, b[158] = c.invFall, b[159] = c.count ? 1.0f / float(c.count) : 0.0f;
                b[161] = c.reach;
            }
            if (auto* b = static_cast<uint32_t*>(d->writeBlock(622))) b[0] = c.count;
            if (auto* b = static_cast<float*>(d->writeBlock(463))) {
                // The size of a texel, then the start of the last texel on each axis. A width of
                // 16 gives 0.0625 and 0.9375.
                b[0] = 1.0f / float(c.w), b[1] = 1.0f / float(c.h);
                b[2] = float(c.w - 1) / float(c.w), b[3] = float(c.h - 1) / float(c.h);
            }
            uFilter::drawScreenQuad(d, V, V, {int32_t(c.w), int32_t(c.h)});
            d->popState(false);
        }
    };
    drawn(gathers, 5);
    for (size_t k = 0; k < in.size(); ++k) {
        const AoBounceCase& c = kAoBounceCases[k];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mismatches(in[k].out, c.gather, c.w, c.h, 2), 0u);
    }
    // Not a trivial picture: some pixel of the box's ring takes colour.
    uint32_t lit = 0;
    // The mask leaves alpha out, so opaque black does not count as lit. The count is taken from
    // the golden pixels, which the picture has just been shown to match, and it rules out that
    // both agree only by being black.
    for (uint32_t p = 0; p < kAoBounceCases[0].w * kAoBounceCases[0].h; ++p) lit += (kAoBounceCases[0].gather[p] & 0xFFFFFFu) != 0;
    EXPECT_GT(lit, 8u);
    for (Inputs& i : in) i.depth->release(), i.colour->release(), i.out->release();
}

// Both maps stay the same for all the cases and only the strength in block 623 changes, so a
// difference between the outputs comes from that value alone.
TEST_F(AoBouncePicture, TheCompositeAddsBothScalesByTheStrength) {
    nDraw::Texture* local = filled(kAoBounceMapW, kAoBounceMapH, 39, kAoBounceLocal, 4);
    nDraw::Texture* global = filled(kAoBounceMapW, kAoBounceMapH, 39, kAoBounceGlobal, 4);
    ASSERT_TRUE(local && global);
    std::vector<nDraw::Texture*> out;
    // One target per strength, all created before the drawing starts, because the callback only
    // looks them up by index.
    for (size_t k = 0; k < std::size(kAoBounceComposites); ++k) out.push_back(target(kAoBounceMapW, kAoBounceMapH));
    const rect V{0, 0, int32_t(kAoBounceMapW), int32_t(kAoBounceMapH)};
    const std::function<void(cDraw*)> composites = [&](cDraw* d) {
        for (size_t k = 0; k < out.size(); ++k) {
            d->pushState(false);
            d->setRenderTargets(out[k]->getRenderTargetView(0), nullptr, 0, 0, 0);
            uFilter::screenStates(d, shobj::kBlendOpaque);
            d->setTechnique(shobj::kFilterScreenTechnique, 0);
            d->selectDefault(1061, 1061);
            d->selectDefault(1063, 1680);
            bindTexture(d, 837, local);
            bindTexture(d, 838, global);
            if (auto* b = static_cast<float*>(d->writeBlock(623))) b[0] = 1.0f, b[1] = kAoBounceComposites[k].strength;
            // The rectangle starts at 0, so its right and bottom edges are also the width and
            // height.
            uFilter::drawScreenQuad(d, V, V, {V.right, V.bottom});
            d->popState(false);
        }
    };
    drawn(composites, 5);
    for (size_t k = 0; k < out.size(); ++k) {
        SCOPED_TRACE(kAoBounceComposites[k].strength);
        EXPECT_EQ(mismatches(out[k], kAoBounceComposites[k].pixels, kAoBounceMapW, kAoBounceMapH, 2), 0u);
        out[k]->release();
    }
    local->release();
    global->release();
}

} // namespace
