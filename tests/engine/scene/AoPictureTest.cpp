// The ambient occlusion drawn by the device through the mapped programs
// over a small view (a wall, a near box, a post, a strip of sky; or a flat
// ground at a slant with a box on it), against ao_picture.py (the depth's
// three bytes hold its 24 bits): every scale's chain and the composite into one channel of
// the ambient mask. Within 4/255 per channel: each 8-bit pass rounds where
// the script does, and a sample on a texel's edge may fall either side.
#include "content/LightFxScene.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/filter/uAmbientOcclusionFilter.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

#include "tests/engine/scene/ao_picture.inc"

struct AoPicture : FilterPicture {
    static constexpr uint32_t kNoRects[1][5] = {{0, 0, 0, 0, 0}};
    AoPicture() : FilterPicture(kAoPicW, kAoPicH, 0xFF000000u, Rects(kNoRects, 0)) {}
    size saved{};
    nDraw::Texture *depth = nullptr, *mask = nullptr;
    const float* proj = kAoPicProj;
    uint32_t picture = 0;   // which of the script's depth pictures
    void onEnter() override {
        FilterPicture::onEnter();
        saved = render->mScreenSize;
        render->mScreenSize = {int32_t(kAoPicW), int32_t(kAoPicH)};
        // A readable depth-stencil texture, as the view's depth copy is.
        depth = nDraw::Texture::createEx(kAoPicW, kAoPicH, 1, 1, 15, nDraw::Buffer::USAGE_DEPTHSTENCIL, 0x80, nullptr,
                                         nullptr);
        mask = nDraw::Texture::createEx(kAoPicW, kAoPicH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_TRUE(depth && mask);
        scene->mpDepthStencilCopy = depth;   // the scene releases them
        scene->mpAmbientMask = mask;
    }
    void fillInputs(cDraw* d) {
        d->selectSceneTargets(10);
        d->mSortPass &= 0x1Fu;
        d->pushState(false);
        d->setRenderTargets(depth->getRenderTargetView(0), nullptr, 0, 0, 0);
        for (int32_t y = 0; y < int32_t(kAoPicH); ++y)
            for (int32_t x = 0; x < int32_t(kAoPicW); ++x)
                fill(*d, {x, y, x + 1, y + 1}, 0xFF000000u | kAoPicDepth[picture][y * kAoPicW + x]);
        d->setRenderTargets(mask->getRenderTargetView(0), nullptr, 0, 0, 0);
        fill(*d, full, 0);
        d->popState(false);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        d->setCamera(identity, proj, full, 1.0f);
        d->setViewport(full);
    }
    void setUp(uAmbientOcclusionFilter& f, const AoPicCase& c) {
        picture = c.picture;
        f.setResolution(c.resolution);
        f.mAmbientMaskGroup = c.group;
        f.mIntensityDispersion = c.dispersion;
        f.mBlurTapNum = c.taps;
        f.mDistanceDispersion = c.sigma;
        f.setOccluderNum(c.n);
        f.mLocalSpaceOccRadius = c.localRadius;
        f.mGlobalSpaceOccRadius = c.globalRadius;
        f.mMaxRadius = c.maxRadius;
        f.mOccDecayRatio = c.decay;
        f.mIntensity = c.intensity;
    }
    // The items the draw records; its programs learnt first where missing.
    uint32_t draw(uFilter& f) {
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            fillInputs(d);
            const uint32_t first = d->mTagNum;
            f.draw(d);
            n = d->mTagNum - first;
        };
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        const uint64_t skipped = plat::gfx::skippedDraws();
        frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        const uint32_t missed = shaders->getMissCount();
        shaders->recordMisses(nullptr, 0);
        if (missed) drawn(filter, f.mPass);
        else EXPECT_EQ(plat::gfx::skippedDraws(), skipped);
        return n;
    }
    void TearDown() override {
        render->mScreenSize = saved;
        FilterPicture::TearDown();
    }
};

TEST_F(AoPicture, EachScaleAndTheCompositeMatchTheScript) {
    for (const AoPicCase& c : kAoPicCases) {
        SCOPED_TRACE(c.name);
        uAmbientOcclusionFilter f;
        setUp(f, c);
        EXPECT_GT(draw(f), 0u);
        EXPECT_EQ(mismatches(mask, c.mask, kAoPicW, kAoPicH, 4), 0u);
    }
}

// The same view through a right-handed camera (the scene at negative z,
// as the game's cameras have it): the same depths, the same occlusion.
TEST_F(AoPicture, ARightHandedCameraGivesTheSameOcclusion) {
    float rightHanded[16];
    std::copy(kAoPicProj, kAoPicProj + 16, rightHanded);
    for (int j = 8; j < 12; ++j) rightHanded[j] = -rightHanded[j];
    proj = rightHanded;
    for (const AoPicCase& c : kAoPicCases) {
        SCOPED_TRACE(c.name);
        uAmbientOcclusionFilter f;
        setUp(f, c);
        EXPECT_GT(draw(f), 0u);
        EXPECT_EQ(mismatches(mask, c.mask, kAoPicW, kAoPicH, 4), 0u);
    }
    proj = kAoPicProj;
}

// A flat ground seen at a slant shades nothing of itself, however steeply
// its depth runs between texels; a box standing on it darkens the ground
// at its foot (the script's goldens hold the rest).
TEST_F(AoPicture, AFlatGroundIsClearAndABoxDarkensItsFoot) {
    const AoPicCase* ground = nullptr;
    for (const AoPicCase& c : kAoPicCases)
        if (c.picture == 1 && c.resolution == 0) ground = &c;
    ASSERT_NE(ground, nullptr);
    uAmbientOcclusionFilter f;
    setUp(f, *ground);
    EXPECT_GT(draw(f), 0u);
    // The box stands over columns 12-19; its occlusion reaches a few texels.
    uint32_t clear = 0, darkest = 0;
    const nDraw::Texture::LockInfo li = mask->lock(0, 0, nullptr);
    ASSERT_NE(li.pData, nullptr);
    for (uint32_t y = 0; y < kAoPicH; ++y)
        for (uint32_t x = 0; x < kAoPicW; ++x) {
            const uint32_t m = (static_cast<const uint32_t*>(li.pData)[y * (li.RowPitch / 4) + x] >> 16) & 0xFF;
            if (x < 6 || x >= 26) clear += m <= 1;
            else darkest = std::max(darkest, m);
        }
    mask->unlock(0);
    EXPECT_EQ(clear, 12u * kAoPicH);
    EXPECT_GE(darkest, 40u);
    EXPECT_EQ(mismatches(mask, ground->mask, kAoPicW, kAoPicH, 4), 0u);
    picture = 0;
}

// The view's readable depth is a colour texture packing the depth in 24
// bits: the filter reads it whole. Its red byte alone gives the depth in
// 1/255 steps, which a far plane far off turns into a few flat plateaus of
// the ground, and the occlusion into bands across it.
TEST_F(AoPicture, TheReadableDepthIsReadInAllItsBits) {
    const AoPicCase* ground = nullptr;
    for (const AoPicCase& c : kAoPicCases)
        if (c.picture == 1 && c.resolution == 0) ground = &c;
    ASSERT_NE(ground, nullptr);
    uAmbientOcclusionFilter f;
    setUp(f, *ground);
    EXPECT_GT(draw(f), 0u);
    ASSERT_NE(f.mpLocalLinearDepthMap, nullptr);
    const nDraw::Texture::LockInfo li = f.mpLocalLinearDepthMap->lock(0, 0, nullptr);
    ASSERT_NE(li.pData, nullptr);
    uint32_t off = 0, groundTexels = 0;
    for (uint32_t y = 0; y < kAoPicH; ++y)
        for (uint32_t x = 0; x < kAoPicW; ++x) {
            const float got = static_cast<const float*>(li.pData)[y * (li.RowPitch / 4) + x];
            const float want = kAoPicGroundLinear[y * kAoPicW + x];
            if (want > 1e30f) {
                off += !(got > 1e30f);   // the sky stays beyond everything
                continue;
            }
            ++groundTexels;
            // Float32 of the same formula: a few units in the last place.
            off += !(std::fabs(got - want) <= 1e-5f * want);
        }
    f.mpLocalLinearDepthMap->unlock(0);
    EXPECT_GT(groundTexels, kAoPicW * kAoPicH / 2);
    EXPECT_EQ(off, 0u);
    picture = 0;
}

// With the indirect bounce each scale's occlusion runs again over the scene
// colour into its map (after the composite took it) and the two maps are
// added into the picture: more passes, every one through a mapped program,
// and the ambient mask as without the bounce.
TEST_F(AoPicture, TheIndirectBounceDrawsItsPassesAfterTheComposite) {
    for (uint32_t res : {0u, 1u, 3u, 4u}) {
        SCOPED_TRACE(res);
        const AoPicCase* c = nullptr;
        for (const AoPicCase& k : kAoPicCases)
            if (k.resolution == res && k.picture == 0) c = &k;
        if (!c) continue;
        uAmbientOcclusionFilter plain, bounce;
        setUp(plain, *c);
        setUp(bounce, *c);
        bounce.setIndirectBounce(true);
        ASSERT_NE(bounce.mpLocalBounceNormalMap, nullptr);
        EXPECT_EQ(bounce.mpGlobalBounceNormalMap != nullptr, res == 1 || res == 3);
        const uint32_t without = draw(plain);
        const uint32_t with = draw(bounce);
        // Bounce normals per own scale; per scale the gather and two blur
        // passes; the composite.
        EXPECT_GT(with, without + 6) << without;
        EXPECT_EQ(mismatches(mask, c->mask, kAoPicW, kAoPicH, 4), 0u);
    }
}

float aoAnyFloat(std::mt19937& g) {
    static const float odd[] = {0.0f, -0.0f, std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-38f, 1.0f};
    if (g() % 4 == 0) return odd[g() % std::size(odd)];
    const float scale = std::pow(10.0f, float(int(g() % 13) - 6));
    return (float(g() % 20001) / 10000.0f - 1.0f) * scale;
}

// Random property sets (any resolution, group, tap and occluder count,
// NaN and huge floats), each drawn (under the sanitizers nothing reads out
// of bounds): none records more than the longest chain of modes 0-4, and a
// group above 3 records nothing.
TEST_F(AoPicture, RandomPropertySetsDrawWithinTheLongestChain) {
    uint32_t bound = 0;
    for (uint32_t res = 0; res < 5; ++res) {
        uAmbientOcclusionFilter f;
        f.setResolution(res);
        bound = std::max(bound, draw(f));
    }
    EXPECT_GT(bound, 0u);
    std::mt19937 g(130);
    for (int i = 0; i < 16; ++i) {
        uAmbientOcclusionFilter f;
        f.setResolution(g() % 2 ? g() : g() % 6);
        f.setOccluderNum(g() % 2 ? g() : g() % 40);
        f.setUseBackFace(g() % 2);
        f.mBlurTapNum = g() % 2 ? g() : g() % 14;
        f.mAmbientMaskGroup = i == 0 ? 4 : g() % 3 ? g() % 4 : g();
        for (float* v : {&f.mLocalSpaceOccRadius, &f.mLocalSpaceFallOff, &f.mGlobalSpaceOccRadius,
                         &f.mGlobalSpaceFallOff, &f.mDistanceDispersion, &f.mIntensityDispersion, &f.mIntensity,
                         &f.mMaxRadius, &f.mOccDecayRatio})
            *v = aoAnyFloat(g);
        const uint32_t n = draw(f);
        if (f.mAmbientMaskGroup > 3) EXPECT_EQ(n, 0u) << "set " << i;
        else EXPECT_LE(n, bound) << "set " << i << " resolution " << f.getResolution();
    }
}

// The scene-light document's five filters, each saved as the scene
// documents hold them, then loaded from mutated copies (bytes changed,
// dropped, digits put in, the text cut short) under the sanitizers: a copy
// loads or is refused, and a loaded occlusion is drawn over the view.
TEST_F(AoPicture, MutatedFilterDocumentsLoadOrFailCleanly) {
    std::mt19937 g(103);
    std::vector<cUnit*> units = content::makeLightFxSceneFilters();
    ASSERT_EQ(units.size(), 5u);
    uint32_t loaded = 0, drawnOnes = 0;
    for (cUnit* u : units) {
        SCOPED_TRACE(u->getDTI()->getName());
        KxMemoryStream text;
        KxSerializer saver(64);
        ASSERT_TRUE(saver.saveXml(&text, "Orvex Scene 1.0", u, 0, false));
        const auto* bytes = static_cast<const char*>(text.getBuffer());
        const std::string doc(bytes, bytes + text.tell());
        for (int round = 0; round < 40; ++round) {
            std::string m = doc;
            for (uint32_t k = 1 + g() % 4; k-- > 0 && !m.empty();) {
                const size_t at = g() % m.size();
                switch (g() % 4) {
                case 0: m[at] = char(g()); break;
                case 1: m.erase(at, 1 + g() % 8); break;
                case 2: m.insert(at, std::to_string(int32_t(g()))); break;
                default: m.resize(at); break;
                }
            }
            KxObject* o = u->getDTI()->newInstance();
            ASSERT_NE(o, nullptr);
            KxMemoryStream in(m.data(), uint32_t(m.size()), KxMemoryStream::FLAG_READ);
            KxSerializer loader(64);
            if (loader.loadXml(&in, "Orvex Scene 1.0", o, 0, false)) ++loaded;
            if (auto* ao = dynamic_cast<uAmbientOcclusionFilter*>(o); ao && round % 4 == 0) {
                const uint32_t n = draw(*ao);
                drawnOnes += n > 0;
                if (ao->mAmbientMaskGroup > 3) {
                    EXPECT_EQ(n, 0u);
                }
            }
            delete o;
        }
        delete u;
    }
    EXPECT_GT(loaded, 0u);   // not every copy is refused
    EXPECT_GT(drawnOnes, 0u);
}

} // namespace
