// The projection texture unit: its projection block (the projector's
// view-projection with the texture bias, the fades) against
// golden_projection.py, volumes that cover nothing, following a camera
// (and dropping a dead one), and which path a draw takes: the box of the
// volume from outside, the whole viewport from inside, nothing without a
// texture or a readable depth.
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/uCamera.h"
#include "engine/scenefx/uProjectionTexture.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace projectiontexture {
#include "projection_golden.inc"

// Copies a golden case into the unit. The scalar settings are written straight to the fields, the
// three vectors go through their setters. Colour, UV offset and wrap are not part of a case, so a
// test that checks them sets them after this call.
void setUp(uProjectionTexture& u, const ProjectionCase& c) {
    u.mProjectionMode = c.mode;
    u.mNear = c.nearZ, u.mFar = c.farZ, u.mWidth = c.width, u.mHeight = c.height, u.mFov = c.fov;
    u.mAspectRatio = c.aspect, u.mFadeInEnd = c.fadeIn, u.mFadeOutStart = c.fadeOut;
    u.setCameraPos({c.pos[0], c.pos[1], c.pos[2], 0.0f});
    u.setCameraDir({c.dir[0], c.dir[1], c.dir[2], 0.0f});
    u.setUpVector({c.up[0], c.up[1], c.up[2], 0.0f});
}

TEST(ProjectionTexture, TheBlockAgainstTheScript) {
    for (const ProjectionCase& c : kProjectionCases) {
        uProjectionTexture u;
        setUp(u, c);
        // Values that differ from one another, so a block entry written to the wrong slot shows up
        // in the checks below.
        u.mColor[0] = 0.25f, u.mColor[3] = 0.5f;
        u.mUVOffset[0] = 0.125f, u.mUVWrap = 2.0f;
        float b[uProjectionTexture::kBlockFloats];
        u.projectionBlock(b);
        EXPECT_FLOAT_EQ(b[26], c.f1) << c.nearZ << " " << c.farZ;
        EXPECT_FLOAT_EQ(b[27], c.f2) << c.nearZ << " " << c.farZ;
        EXPECT_EQ(b[0], 0.25f);
        EXPECT_EQ(b[3], 0.5f);
        EXPECT_EQ(b[20], 0.125f);
        EXPECT_EQ(b[22], 2.0f);
        // Nothing in this test sets 0.9, so it has to come from the unit itself.
        EXPECT_FLOAT_EQ(b[23], 0.9f);
        EXPECT_EQ(b[25], 1.0f);
        // With no depth between the planes there is no projection matrix to compare: the case only
        // has to give the script's two fade values and be reported as an invalid volume.
        if (c.farZ == c.nearZ) {
            EXPECT_FALSE(u.volumeValid());
            continue;
        }
        // The translation row sums the eye's coordinates times the axes: its
        // rounding scales with them.
        float axes = 0.0f;
        // The largest entry of the three axis rows. Row 3 is left out because its error is what
        // this number helps to bound.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) axes = std::fmax(axes, std::fabs(c.t[i][j]));
        const float eye = std::fabs(c.pos[0]) + std::fabs(c.pos[1]) + std::fabs(c.pos[2]);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const float want = c.t[i][j];
                // A worked bound: a translation entry of 10 with eye = 150 and axes = 0.05 may be
                // off by 2e-4 + 2e-6 + 3e-5 = 2.32e-4. The axis rows have no eye term, since the
                // position does not enter them.
                const float tol = 2e-5f * std::fabs(want) + 2e-6f + (i == 3 ? 4e-6f * eye * axes : 1e-6f * axes);
                // The matrix is stored row by row after the four colour floats: row 3, column 3 is
                // b[19], right before the UV offset at b[20].
                EXPECT_NEAR(b[4 + 4 * i + j], want, tol) << "row " << i << " col " << j
                                                                                       << " mode " << c.mode << " near "
                                                                                       << c.nearZ;
            }
    }
}

TEST(ProjectionTexture, VolumesThatCoverNothing) {
    // Mode 0 is judged by width and height, mode 1 by field of view and aspect: the fourth row has
    // neither width nor height and is still valid in mode 1. Both modes need far beyond near, so
    // equal planes (100, 100) and swapped ones (200, 100) are refused.
    struct Case {
        uint32_t mode;
        float nearZ, farZ, width, height, fov, aspect;
        bool valid;
    } table[] = {
        {0, 10, 100, 10, 10, 45, 1, true},  {0, 10, 100, 0, 10, 45, 1, false}, {0, 10, 100, 10, -1, 45, 1, false},
        {1, 10, 100, 0, 0, 45, 1, true},    {1, 10, 100, 10, 10, 0, 1, false}, {1, 10, 100, 10, 10, 45, 0, false},
        {1, 100, 100, 10, 10, 45, 1, false}, {0, 200, 100, 10, 10, 45, 1, false},
    };
    for (const Case& c : table) {
        uProjectionTexture u;
        u.mProjectionMode = c.mode, u.mNear = c.nearZ, u.mFar = c.farZ, u.mWidth = c.width, u.mHeight = c.height;
        u.mFov = c.fov, u.mAspectRatio = c.aspect;
        EXPECT_EQ(u.volumeValid(), c.valid) << c.mode << " " << c.width << " " << c.fov << " " << c.nearZ;
    }
}

struct Projector : SceneFixture {
    std::unique_ptr<nDraw::Scene> view;
    nDraw::Texture* depth = nullptr;
    void TearDown() override {
        // Both scene pointers can name the same texture, for which the fixture holds one
        // reference. They are cleared first so that destroying the scene does not release it, and
        // the release below stays the only one.
        if (view) view->mpDepthStencil = view->mpDepthStencilCopy = nullptr;
        view.reset();
        if (depth) depth->release();
        SceneFixture::TearDown();
    }
    // Without depth only the readable copy is taken away; the depth target itself stays. The draw
    // that ends on path 0 therefore proves that the copy is what the unit asks for.
    void withView(cDraw& d, bool hasDepth) {
        if (!view) view = std::make_unique<nDraw::Scene>();
        if (!depth) depth = nDraw::Texture::createEx(4, 4, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
        view->mpDepthStencil = depth;
        view->mpDepthStencilCopy = hasDepth ? depth : nullptr;
        d.mpScene = view.get();
    }
};

TEST_F(Projector, APerspectiveOrOrthographicCameraIsFollowedAndADeadOneDropped) {
    uOrthoCamera ortho;
    ortho.setBeFlag(cUnit::BE_ACTIVE);
    ortho.mViewHeight = 200.0f, ortho.mAspect = 2.0f;
    ortho.mCameraPos = {0.0f, 50.0f, 100.0f, 0.0f};
    ortho.mTargetPos = {0.0f, 50.0f, 0.0f, 0.0f};
    ortho.mNearPlane = 2.0f, ortho.mFarPlane = 300.0f;
    uProjectionTexture u;
    u.mpCamera = &ortho;
    // Starts in the other mode, so that the 0 found after move() can only have come from the
    // camera.
    u.mProjectionMode = 1;
    u.move();
    EXPECT_EQ(u.mProjectionMode, 0u);
    matrix44 P;
    ortho.getProjectionMatrix(P);
    // An orthographic matrix holds 2 / width and 2 / height on its diagonal, so dividing 2 by
    // those entries gives the extents back.
    EXPECT_FLOAT_EQ(u.mWidth, 2.0f / P.m[0][0]);
    EXPECT_FLOAT_EQ(u.mHeight, 2.0f / P.m[1][1]);
    EXPECT_NEAR(u.mCameraPos.y, 50.0f, 1e-4f);
    EXPECT_NEAR(u.mCameraPos.z, 100.0f, 1e-4f);
    EXPECT_NEAR(u.mCameraDir.z, -1.0f, 1e-6f);   // looking along -z
    EXPECT_NEAR(u.mUpVector.y, 1.0f, 1e-6f);
    EXPECT_EQ(u.mNear, 2.0f);
    EXPECT_EQ(u.mFar, 300.0f);
    ortho.setBeFlag(cUnit::BE_DEAD);
    // A marker value: if move() still read the dead camera, its width would overwrite this one.
    u.mWidth = 7.0f;
    u.move();
    EXPECT_EQ(u.mpCamera, nullptr);
    EXPECT_EQ(u.mWidth, 7.0f);   // the last settings stay
}

TEST_F(Projector, TheDrawTakesTheBoxFromOutsideAndTheScreenFromInside) {
    auto* tex = new rTexture;
    tex->mpTexture = nDraw::Texture::createEx(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr);
    struct Case {
        bool texture, depth;
        float camZ;
        uint32_t path;
    } table[] = {{true, true, 500.0f, 2}, {true, true, 0.0f, 1}, {false, true, 500.0f, 0}, {true, false, 500.0f, 0}};
    for (const Case& c : table) {
        uProjectionTexture u;
        // A box 20 x 20 from z = 10 to 60 below the origin, seen along -z.
        u.mProjectionMode = 0, u.mWidth = u.mHeight = 20.0f, u.mNear = 10.0f, u.mFar = 60.0f;
        // From z = 50 looking along -z, near 10 and far 60 put the box between z = 40 and z = -10.
        // The camera at z = 500 is outside (path 2), the one at z = 0 is inside (path 1).
        u.setCameraPos({0.0f, 0.0f, 50.0f, 0.0f});
        u.setCameraDir({0.0f, 0.0f, -1.0f, 0.0f});
        if (c.texture) u.setTexture(tex);
        cDraw& d = draw();
        withView(d, c.depth);
        matrix44 v, p;
        v.setLookAtRH({0.0f, 0.0f, c.camZ, 0.0f}, {0.0f, 0.0f, c.camZ - 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        p.setPerspectiveFovRH(1.0f, 1000.0f, 0.8f, 16.0f / 9.0f);
        d.setCamera(&v.m[0][0], &p.m[0][0], {0, 0, 160, 90}, 100.0f);
        u.draw(&d);
        EXPECT_EQ(u.mLastPath.load(), c.path) << c.texture << c.depth << " " << c.camZ;
        // A volume of no width covers nothing, from outside or inside.
        u.mWidth = 0.0f;
        // Taken after the first draw, so the comparison shows that the second one records nothing
        // at all.
        const uint32_t tags = d.mTagNum;
        u.draw(&d);
        EXPECT_EQ(u.mLastPath.load(), 0u);
        EXPECT_EQ(d.mTagNum, tags);
        // The scene belongs to the fixture and is destroyed in TearDown, so the draw object must
        // not keep pointing at it.
        d.mpScene = nullptr;
        endDraw();
    }
    tex->release();
}

} // namespace projectiontexture
