// The ambient occlusion's settings: its kernel against ao_golden.py, the
// targets each resolution asks for, and the setters that rebuild them (on
// a renderer, so the textures are really made).
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/filter/uAmbientOcclusionFilter.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

#include "tests/engine/scene/ao_golden.inc"

using AO = uAmbientOcclusionFilter;

TEST(AoFilter, DefaultsAndTheKernel) {
    // Because no renderer exists here, the defaults and the kernel can be checked without a
    // device.
    AO f;   // no renderer: no targets
    EXPECT_EQ(f.mPriority, 1000u);
    EXPECT_EQ(f.mPass, 5);
    EXPECT_EQ(f.getResolution(), 3u);
    EXPECT_TRUE(f.getUseBackFace());
    EXPECT_FALSE(f.getIndirectBounce());
    EXPECT_EQ(f.getOccluderNum(), 8u);
    EXPECT_EQ(f.mDistanceDispersion, 2.0f);
    EXPECT_EQ(f.mIntensityDispersion, 5.0f);
    EXPECT_EQ(f.mBlurTapNum, 5u);
    EXPECT_EQ(f.mAmbientMaskGroup, 0u);
    EXPECT_EQ(f.mLocalSpaceOccRadius, 10.0f);
    EXPECT_EQ(f.mGlobalSpaceOccRadius, 20.0f);
    EXPECT_FLOAT_EQ(f.mMaxRadius, 0.1f);
    EXPECT_EQ(f.mOccDecayRatio, 2.0f);
    EXPECT_EQ(f.mpLocalSpaceMap, nullptr);
    for (const AoKernelCase& c : kAoKernels) {
        f.setOccluderNum(c.n);
        // Counts above 32 are cut to 32, the number of kernel rows. All 32 rows are compared for
        // every count, so the rows past the count have to match the script too.
        EXPECT_EQ(f.getOccluderNum(), std::min(c.n, 32u));
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(f.mKernel[i][j], c.k[i][j], 2e-6f) << c.n << " [" << i << "]." << j;
    }
    // The setter always rebuilds: a kernel scribbled over comes back.
    f.mKernel[3][1] = 9.0f;
    f.setOccluderNum(8);
    // Entry 4 of the golden table has to be the case with a count of 8, so reordering the script's
    // cases breaks this line.
    EXPECT_NEAR(f.mKernel[3][1], kAoKernels[4].k[3][1], 2e-6f);
}

// One expected target. The word "own" stands for a null group or name, which marks a map that
// belongs to the filter alone and not to a shared group.
struct Row {
    AO::Map map;
    uint32_t w, h, format, misc;
    const char* group;
    const char* name;
};

// Compares a whole plan, order included, for a 1280 x 720 screen. planTargets only describes the
// targets and creates none, so no renderer is needed. The flags go into the message because one
// test calls this helper several times.
void expectPlan(uint32_t res, bool bounce, bool back, const std::vector<Row>& want) {
    AO::Target got[AO::MAP_COUNT];
    const uint32_t n = AO::planTargets(res, bounce, back, 1280, 720, got);
    const std::string what = "resolution " + std::to_string(res) + (bounce ? " bounce" : "") + (back ? " back" : "");
    // This must stay an ASSERT: with a different count the loop would read past the end of want or
    // skip rows. It leaves only this helper, so the caller goes on to its next plan.
    ASSERT_EQ(n, want.size()) << what;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(got[i].map, want[i].map) << what << " #" << i;
        EXPECT_EQ(got[i].width, want[i].w) << what << " #" << i;
        EXPECT_EQ(got[i].height, want[i].h) << what << " #" << i;
        EXPECT_EQ(got[i].format, want[i].format) << what << " #" << i;
        EXPECT_EQ(got[i].misc, want[i].misc) << what << " #" << i;
        // Both sides are compared as strings, so the text counts and not the address of the
        // literal.
        EXPECT_EQ(std::string(got[i].group ? got[i].group : "own"), want[i].group) << what << " #" << i;
        EXPECT_EQ(std::string(got[i].name ? got[i].name : "own"), want[i].name) << what << " #" << i;
    }
}

// The resolution picks a pair of scales, local then global: 0 is full and full, 1 full and half, 2
// half and half, 3 half and quarter, 4 quarter and quarter. With equal scales the global side gets
// only its result map, without its own depth, normals, temporary map, back faces or bounce
// normals.
TEST(AoTargets, EachResolutionAsksForItsTable) {
    // The misc value of the normal maps: decode mode 15 from bit 12, encode mode 6 from bit 20,
    // and the 2 that the other screen-sized targets carry as well. The 256 x 1 table does not
    // depend on the screen and has 0.
    constexpr uint32_t N = 0x0060F002;
    const char* own = "own";
    // The defaults: local at half size, shared; global at a quarter, its own maps.
    expectPlan(3, false, true,
               {{AO::LOCAL_SPACE, 640, 360, 39, 2, own, own},
                {AO::LOCAL_LINEAR_DEPTH, 640, 360, 14, 2, "SSAO Local", "LocalLinearDepthMap"},
                {AO::LOCAL_NORMAL, 640, 360, 39, N, "SSAO Local", "LocalNormalMap"},
                {AO::LOCAL_TEMP, 640, 360, 39, 2, "SSAO Local", "LocalTempMap"},
                {AO::GLOBAL_SPACE, 320, 180, 39, 2, own, own},
                {AO::GLOBAL_LINEAR_DEPTH, 320, 180, 14, 2, "SSAO Global", "GlobalLinearDepthMap"},
                {AO::GLOBAL_NORMAL, 320, 180, 39, N, "SSAO Global", "GlobalNormalMap"},
                {AO::GLOBAL_TEMP, 320, 180, 39, 2, "SSAO Global", "GlobalTempMap"},
                {AO::DISPERSION_TABLE, 256, 1, 39, 0, own, own},
                {AO::LOCAL_BACK_FACE, 640, 360, 14, 2, own, own},
                {AO::GLOBAL_BACK_FACE, 320, 180, 14, 2, own, own}});
    // Full size shares nothing with the pool and the global scale shares the local maps.
    expectPlan(0, false, false,
               {{AO::LOCAL_SPACE, 1280, 720, 39, 2, own, own},
                {AO::LOCAL_LINEAR_DEPTH, 1280, 720, 14, 2, own, own},
                {AO::LOCAL_NORMAL, 1280, 720, 39, N, own, own},
                {AO::LOCAL_TEMP, 1280, 720, 39, 2, own, own},
                {AO::GLOBAL_SPACE, 1280, 720, 39, 2, own, own},
                {AO::DISPERSION_TABLE, 256, 1, 39, 0, own, own}});
    // The bounce keeps the local maps private and adds half-size normals.
    expectPlan(1, true, true,
               {{AO::LOCAL_SPACE, 1280, 720, 39, 2, own, own},
                {AO::LOCAL_LINEAR_DEPTH, 1280, 720, 14, 2, own, own},
                {AO::LOCAL_NORMAL, 1280, 720, 39, N, own, own},
                {AO::LOCAL_TEMP, 1280, 720, 39, 2, own, own},
                {AO::LOCAL_BOUNCE_NORMAL, 640, 360, 39, N, own, own},
                {AO::GLOBAL_BOUNCE_NORMAL, 320, 180, 39, N, own, own},
                {AO::GLOBAL_SPACE, 640, 360, 39, 2, own, own},
                {AO::GLOBAL_LINEAR_DEPTH, 640, 360, 14, 2, "SSAO Global", "GlobalLinearDepthMap"},
                {AO::GLOBAL_NORMAL, 640, 360, 39, N, "SSAO Global", "GlobalNormalMap"},
                {AO::GLOBAL_TEMP, 640, 360, 39, 2, "SSAO Global", "GlobalTempMap"},
                {AO::DISPERSION_TABLE, 256, 1, 39, 0, own, own},
                {AO::LOCAL_BACK_FACE, 1280, 720, 14, 2, own, own},
                {AO::GLOBAL_BACK_FACE, 640, 360, 14, 2, own, own}});
    // A quarter size goes through a half-size depth first.
    expectPlan(4, false, true,
               {{AO::LOCAL_SPACE, 320, 180, 39, 2, own, own},
                {AO::LOCAL_LINEAR_DEPTH, 320, 180, 14, 2, "SSAO Local", "LocalLinearDepthMap"},
                {AO::LOCAL_NORMAL, 320, 180, 39, N, "SSAO Local", "LocalNormalMap"},
                {AO::LOCAL_TEMP, 320, 180, 39, 2, "SSAO Local", "LocalTempMap"},
                {AO::TEMP_DEPTH, 640, 360, 14, 2, "SSAO Local", "TempDepthMap"},
                {AO::GLOBAL_SPACE, 320, 180, 39, 2, own, own},
                {AO::DISPERSION_TABLE, 256, 1, 39, 0, own, own},
                {AO::LOCAL_BACK_FACE, 320, 180, 14, 2, own, own}});
    // Both scales are half size here, so one set of maps serves both and a single bounce normal
    // map at a quarter is enough. At this size the local maps could be shared, but the bounce
    // keeps them private, as it does at full size.
    expectPlan(2, true, false,
               {{AO::LOCAL_SPACE, 640, 360, 39, 2, own, own},
                {AO::LOCAL_LINEAR_DEPTH, 640, 360, 14, 2, own, own},
                {AO::LOCAL_NORMAL, 640, 360, 39, N, own, own},
                {AO::LOCAL_TEMP, 640, 360, 39, 2, own, own},
                {AO::LOCAL_BOUNCE_NORMAL, 320, 180, 39, N, own, own},
                {AO::GLOBAL_SPACE, 640, 360, 39, 2, own, own},
                {AO::DISPERSION_TABLE, 256, 1, 39, 0, own, own}});
    // Beyond 4 sizes as 4.
    AO::Target got[AO::MAP_COUNT];
    // Seven are the eight of the quarter-size plan above without its back-face map, as that flag
    // is off here.
    ASSERT_EQ(AO::planTargets(77, false, false, 1280, 720, got), 7u);
    EXPECT_EQ(got[0].width, 320u);
}

// Pins the order and the spelling of the property names. An empty name closes each of the four
// groups, System, Color, Occluder and Texture, so a new property has to be added inside its group
// and in this list.
TEST(AoFilter, ThePropertyListInItsOrder) {
    AO f;
    KxPropertyList base, list;
    // The qualified call runs the base class's version alone. Its node count tells how many
    // entries at the head of the full list to skip, which relies on the filter adding its own
    // after the base's.
    f.uFilter::createPropertyList(&base);
    f.createPropertyList(&list);
    std::vector<std::string> got;
    uint32_t i = 0;
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer, ++i)
        if (i >= base.getCount()) got.push_back(n->mName ? n->mName : "");
    const std::vector<std::string> want = {
        "System", "mResolution", "mDistanceDispersion", "mIntensityDispersion", "mBlurTapNum", "UseBackFace",
        "mAmbientMaskGroup", "", "Color", "mIntensity", "IndirectBounce", "mBounceIntensity", "", "Occluder",
        "mOccluderNum", "mLocalSpaceOccRadius", "mLocalSpaceFallOff", "mGlobalSpaceOccRadius", "mGlobalSpaceFallOff",
        "mMaxRadius", "mOccDecayRatio", "", "Texture", "mpLocalSpaceMap", "mpGlobalSpaceMap", "mpLocalNormalMap",
        "mpGlobalNormalMap", ""};
    EXPECT_EQ(got, want);
}

// Block 620 for perspective and orthographic cameras, against
// ao_golden.py: a fall-off of 0, an occluder count of 0 and a Z of 0 (an
// orthographic near plane at the eye) give 0, not infinities; the
// entries it does not write keep what the block held.
TEST(AoBlock, MatchesTheScript) {
    for (const AoBlockCase& c : kAoBlocks) {
        SCOPED_TRACE(c.name);
        AO f;
        // The count and these two fields have to be set before the fill, which reads them from the
        // filter. Radius and fall-off are arguments instead, as the filter has one pair for the
        // local and one for the global scale.
        f.setOccluderNum(c.n);
        f.mMaxRadius = c.maxRadius;
        f.mOccDecayRatio = c.decay;
        float b[162];
        // The 7 marks untouched entries. Any entry the script does not list as written must still
        // hold it afterwards.
        std::fill(b, b + 162, 7.0f);
        f.fillOcclusionBlock(c.proj, c.viewport, rect{c.Vd[0], c.Vd[1], c.Vd[2], c.Vd[3]}, c.radius, c.fallOff, b);
        for (int i = 0; i < 162; ++i) {
            if (!c.written[i]) {
                EXPECT_EQ(b[i], 7.0f) << "index " << i;
                continue;
            }
            // The tolerance grows with the value: 1e-6 around 0, about 2e-4 around 20. An infinity
            // where 0 is expected fails.
            EXPECT_NEAR(b[i], c.b[i], 1e-6f + 1e-5f * std::fabs(c.b[i])) << "index " << i;
        }
    }
}

struct AoOnRenderer : RenderFixture {};

// The steps build on each other: the back faces are off by the time the resolution changes, and
// the bounce is added at quarter size. A new step in the middle changes what the later ones see.
TEST_F(AoOnRenderer, TheSettersRebuildTheTargetsOnlyOnAChange) {
    // The renderer has to exist before the filter is constructed, since the constructor already
    // creates the targets of the default resolution, 3.
    sRender* r = make();
    ASSERT_NE(r, nullptr);
    const uint32_t W = uint32_t(r->mScreenSize.width), H = uint32_t(r->mScreenSize.height);
    {
        AO f;
        ASSERT_NE(f.mpLocalSpaceMap, nullptr);
        EXPECT_EQ(f.mpLocalSpaceMap->getWidth(), W / 2);
        EXPECT_EQ(f.mpGlobalSpaceMap->getHeight(), H / 4);
        ASSERT_NE(f.mpGlobalBackFaceMap, nullptr);
        EXPECT_EQ(f.mpTempDepthMap, nullptr);
        EXPECT_EQ(f.mpDispersionTable->getWidth(), 256u);
        EXPECT_EQ(f.mpDispersionTable->getHeight(), 1u);
        nDraw::Texture* space = f.mpLocalSpaceMap;
        f.setResolution(3);
        f.setUseBackFace(true);
        f.setIndirectBounce(false);
        EXPECT_EQ(f.mpLocalSpaceMap, space);   // no change, no rebuild
        // One switch drops the back-face maps of both scales.
        f.setUseBackFace(false);
        EXPECT_EQ(f.mpLocalBackFaceMap, nullptr);
        EXPECT_EQ(f.mpGlobalBackFaceMap, nullptr);
        f.setResolution(4);
        ASSERT_NE(f.mpTempDepthMap, nullptr);
        EXPECT_EQ(f.mpTempDepthMap->getWidth(), W / 2);
        // At resolution 4 both scales are a quarter, so the global depth is gone and its pointer
        // must be null, not left at the old map.
        EXPECT_EQ(f.mpGlobalLinearDepthMap, nullptr);
        EXPECT_EQ(f.mpLocalSpaceMap->getWidth(), W / 4);
        f.setIndirectBounce(true);
        ASSERT_NE(f.mpLocalBounceNormalMap, nullptr);
        // The bounce normals are half the size of the local maps: half of W / 4 is W / 8.
        EXPECT_EQ(f.mpLocalBounceNormalMap->getWidth(), W / 8);
        // The depth map was a shared one until the bounce was switched on. That change must
        // replace it with a private map, besides adding the new ones.
        EXPECT_FALSE(f.mpLocalLinearDepthMap->isShared());
    }   // the destructor drops every target (the sanitizers see leaks)
}

} // namespace
