// The mirror unit: its texture setter, properties, plane and reflection
// after a move, and the volume seen in it (golden_mirror.py).
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/light/uAmbientShadow.h"
#include "engine/render/cLightVolume.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scenefx/uMirror.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mirrortest {
#include "mirror_golden.inc"
namespace view {
#include "mirror_view_golden.inc"
}

// The count is traced through each step from the baseline: the first set makes it one more, the
// test's release brings it back, and setting the held texture again must leave it there.
TEST(Mirror, SettingTheHeldTextureAgainKeepsIt) {
    auto* t = new rRenderTargetTexture;
    const int32_t refs = t->getRefCount();
    {
        uMirror u;
        u.setRTTex(t);
        EXPECT_EQ(t->getRefCount(), refs + 1);
        EXPECT_TRUE(u.mTargetsDirty);
        t->release();   // the unit's is the only reference now
        u.setRTTex(t);   // under the sanitizers a release first would free it here
        ASSERT_EQ(u.getRTTex(), t);
        EXPECT_EQ(t->getRefCount(), refs);
        // The test takes a reference again before the unit goes out of scope. Without it the
        // destructor would drop the last one, and the count read after the block would come from a
        // freed object.
        t->addRef();
    }
    EXPECT_EQ(t->getRefCount(), refs);   // the destructor gave its reference back
    t->release();
}

// A rejected argument must change nothing: the held texture stays, the plain one gains no
// reference, and the dirty flag is not raised.
TEST(Mirror, NoneOrAPlainTextureIsIgnored) {
    auto* held = new rRenderTargetTexture;
    auto* plain = new rTexture;
    {
        uMirror u;
        u.setRTTex(nullptr);
        EXPECT_EQ(u.getRTTex(), nullptr);
        EXPECT_FALSE(u.mTargetsDirty);
        u.sync();   // no texture: no targets
        EXPECT_EQ(u.mpColorTarget, nullptr);
        EXPECT_EQ(u.mpDepthTarget, nullptr);
        u.setRTTex(held);
        // This sync clears the flag that setting the held texture raised, so the false checked
        // after the plain texture shows that the rejected call did not raise it again.
        u.sync();
        EXPECT_FALSE(u.mTargetsDirty);
        const int32_t refs = plain->getRefCount();
        u.setRTTex(plain);
        EXPECT_EQ(u.getRTTex(), held);
        EXPECT_EQ(plain->getRefCount(), refs);
        EXPECT_FALSE(u.mTargetsDirty);
    }
    held->release();
    plain->release();
}

TEST(Mirror, FarClampsAndAnglesRoundTrip) {
    uMirror u;
    u.setFar(0.25f);
    EXPECT_EQ(u.getFar(), 1.0f);
    u.setFar(30.0f);
    EXPECT_EQ(u.getFar(), 30.0f);
    // Zero angles must give the identity quaternion exactly, so these checks allow no tolerance.
    u.setAngle({0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(u.mQuat.x, 0.0f);
    EXPECT_EQ(u.mQuat.y, 0.0f);
    EXPECT_EQ(u.mQuat.z, 0.0f);
    EXPECT_EQ(u.mQuat.w, 1.0f);
    // In these rows x stays within a quarter turn, while y goes to -3.0 and z to -2.0. A
    // conversion back that folded y or z into a quarter turn would return another triple for the
    // same rotation and fail.
    const float table[][3] = {{0.1f, 0.2f, 0.3f}, {-0.5f, 1.2f, -2.0f}, {0.7f, -3.0f, 0.4f}};
    for (const auto& a : table) {
        u.setAngle({a[0], a[1], a[2], 0.0f});
        const vector3 b = u.getAngle();
        EXPECT_NEAR(b.x, a[0], 1e-5f);
        EXPECT_NEAR(b.y, a[1], 1e-5f);
        EXPECT_NEAR(b.z, a[2], 1e-5f);
    }
}

TEST(Mirror, PlaneAndReflectionAfterMove) {
    uMirror u;
    // A new unit already reflects across z = 0.
    EXPECT_EQ(u.mReflection.m[2][2], -1.0f);
    // Half a turn about y points the normal from +z to -z. The plane's last term is minus the
    // normal times the position, here -(-1 * 3) = 3. The float pi is not exact, so the zero
    // components are compared with a tolerance.
    u.setAngle({0.0f, float(M_PI), 0.0f, 0.0f});
    u.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    u.move();
    EXPECT_NEAR(u.mPlane[0], 0.0f, 1e-6f);
    EXPECT_NEAR(u.mPlane[1], 0.0f, 1e-6f);
    EXPECT_NEAR(u.mPlane[2], -1.0f, 1e-6f);
    EXPECT_NEAR(u.mPlane[3], 3.0f, 1e-5f);
    // A point in front maps to its image behind the plane z = 3.
    const float p[3] = {5.0f, 6.0f, 1.0f};
    float q[3];
    // Points are row vectors with a w of 1, so the translation is in the matrix's fourth row.
    // Reflecting across z = 3 gives z' = 6 - z: the point's 1 becomes 5, and x and y stay.
    for (int j = 0; j < 3; ++j) q[j] = p[0] * u.mReflection.m[0][j] + p[1] * u.mReflection.m[1][j] + p[2] * u.mReflection.m[2][j] + u.mReflection.m[3][j];
    EXPECT_NEAR(q[0], 5.0f, 1e-5f);
    EXPECT_NEAR(q[1], 6.0f, 1e-5f);
    EXPECT_NEAR(q[2], 5.0f, 1e-5f);
}

TEST(Mirror, VolumeAgainstTheScript) {
    for (const MirrorCase& k : kMirrorCases) {
        const float s = std::fmax(k.w, k.h);
        const float x = k.pos[0], y = k.pos[1], z = k.pos[2];
        // The corners run around the rectangle from +x +y through +x -y and -x -y to -x +y. The
        // golden far points and planes are compared index by index, so another starting corner or
        // direction would not match them.
        const vector3 C[4] = {{x + k.w / 2, y + k.h / 2, z, 0}, {x + k.w / 2, y - k.h / 2, z, 0},
                              {x - k.w / 2, y - k.h / 2, z, 0}, {x - k.w / 2, y + k.h / 2, z, 0}};
        // The side is the camera's signed distance from the mirror's plane, and the eye is the
        // camera reflected in it. With the mirror at z = 0 and the camera at z = 5, the side is 5
        // and the eye's z is -5.
        const float side = k.cam[2] - z;
        const vector3 eye = {k.cam[0], k.cam[1], z - side, 0};
        vector3 F[4];
        uMirror::farPoints(C, eye, k.far, side, F);
        // Rounding error grows with the coordinates, so lengths are compared relative to the
        // mirror's larger side plus the far distance. The plane normals do not scale with the
        // scene and keep a fixed tolerance below.
        const float tol = 1e-4f * (s + k.far);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(F[i].x, k.F[i][0], tol);
            EXPECT_NEAR(F[i].y, k.F[i][1], tol);
            EXPECT_NEAR(F[i].z, k.F[i][2], tol);
        }
        float P[24];
        uMirror::volumePlanes(C, F, P);
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(P[4 * i + j], k.P[i][j], 1e-4f) << "plane " << i;
            EXPECT_NEAR(P[4 * i + 3], k.P[i][3], tol) << "plane " << i;
        }
    }
}

// The nine weights are centred on index 4, which no other may exceed, and they add up to 1, so the
// blur neither brightens nor darkens the picture.
TEST(Mirror, BlurWeights) {
    float w[9];
    uMirror::blurWeights(2.0f, w);
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(w[i], kBlurWeights2[i], 1e-7f);
        EXPECT_LE(w[i], w[4]);
        sum += w[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

struct MirrorDraw : SceneFixture {};

// A 2 x 2 mirror at the origin facing +z, the camera on its axis at z.
TEST_F(MirrorDraw, WhatThePassRecordsAsATable) {
    // The expected pass is 0 when nothing is recorded, 1 when the camera is past the draw distance
    // and 2 when the mirror's picture is drawn. The distance limit is inclusive: a camera at 5
    // gives 1 with a limit of 4, but 2 with a limit of 5.
    struct Case {
        const char* what;
        bool texture;
        uint16_t mode;
        float camZ, drawDist;
        uint32_t pass;
    } table[] = {
        {"no texture", false, 1, 5.0f, 4000000.0f, 0},
        {"drawn", true, 1, 5.0f, 4000000.0f, 2},
        {"context without bit 0", true, 2, 5.0f, 4000000.0f, 0},
        {"behind", true, 1, -5.0f, 4000000.0f, 0},
        {"beyond the draw distance", true, 1, 5.0f, 4.0f, 1},
        {"at the draw distance", true, 1, 5.0f, 5.0f, 2},
    };
    auto* t = new rRenderTargetTexture;
    for (const Case& c : table) {
        cDraw& d = draw();
        matrix44 view, proj;
        view.setLookAtRH({0.0f, 0.0f, c.camZ, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
        d.mGroupMask = c.mode;
        uMirror u;
        u.mRectSize[0] = u.mRectSize[1] = 2.0f;
        u.mDrawDist = c.drawDist;
        if (c.texture) u.setRTTex(t);
        // The order matters: move derives the plane from the position and angle, sync settles the
        // targets for the texture just set, and draw relies on both.
        u.move();
        u.sync();
        u.draw(&d);
        EXPECT_EQ(u.mLastPass, c.pass) << c.what;
        EXPECT_EQ(d.mGroupMask, c.mode) << c.what;   // the tag closed again
        // The edge-on case after the loop does not set the mask itself, so it is put back to 1
        // here; a mask without bit 0 would give 0 there for the wrong reason.
        d.mGroupMask = 1;
    }
    // On the plane itself nothing either.
    cDraw& d = draw();
    matrix44 view, proj;
    // In the mirror's plane, looking along it at the rectangle edge-on.
    view.setLookAtRH({0.0f, 5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f});
    proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
    d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
    uMirror u;
    u.mRectSize[0] = u.mRectSize[1] = 2.0f;
    u.setRTTex(t);
    u.move();
    u.draw(&d);
    EXPECT_EQ(u.mLastPass, 0u);
    // The last unit is still in scope and holds its own reference, so the texture goes only when
    // that unit's destructor runs.
    t->release();
}

// What the units drawn into the mirror see: the mirrored camera's view
// (golden_mirror_view.py) and the turned winding; outside it neither.
struct Looker : cUnit {
    int seen = 0;
    float view[16] = {};
    bool mirrored = false;
    // It starts as true so that the final check also fails if the looker is never drawn outside
    // the mirror.
    bool mirroredOutside = true;
    void draw(cDraw* d) override {
        // The mirror draws its units under mask 2 and this test's scene uses mask 1, so the mask
        // tells the two drawings apart and their results are kept separately.
        if (d->mGroupMask == 2) {
            ++seen;
            std::copy(d->getViewMatrix(), d->getViewMatrix() + 16, view);
            mirrored = d->getMirrorWinding();
        } else {
            mirroredOutside = d->getMirrorWinding();
        }
    }
};

TEST_F(MirrorDraw, UnitsSeeTheReflectedViewAndTurnedWinding) {
    auto units = std::make_unique<sUnit>(8, 8);
    auto* looker = new Looker;
    looker->setBeFlag(cUnit::BE_ACTIVE);
    looker->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    looker->setDrawView(1);
    // With all mode bits set the looker is drawn under both masks, in the mirror and in the scene.
    looker->mDrawMode = 0xFFFFFFFFu;
    ASSERT_TRUE(units->addUnit(0, looker, nullptr));
    auto* t = new rRenderTargetTexture;
    cDraw& d = draw();
    matrix44 v, proj;
    v.setLookAtRH({view::kEye[0], view::kEye[1], view::kEye[2], 0.0f}, {view::kAt[0], view::kAt[1], view::kAt[2], 0.0f},
                  {0.0f, 1.0f, 0.0f, 0.0f});
    proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
    d.setCamera(&v.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
    d.mGroupMask = 1;
    uMirror u;
    u.mPos = {view::kMirrorPos[0], view::kMirrorPos[1], view::kMirrorPos[2], 0.0f};
    u.mRectSize[0] = u.mRectSize[1] = 4.0f;
    u.setRTTex(t);
    u.move();
    u.draw(&d);
    ASSERT_EQ(u.mLastPass, 2u);
    ASSERT_EQ(looker->seen, 1);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(looker->view[i], view::kMirroredView[i], 1e-5f) << i;
    // A point before the mirror lands where its image behind it would.
    for (int c = 0; c < 3; ++c) {
        const float* m = looker->view;
        const float q = view::kPoint[0] * m[c] + view::kPoint[1] * m[4 + c] + view::kPoint[2] * m[8 + c] + m[12 + c];
        EXPECT_NEAR(q, view::kPointInView[c], 1e-5f) << c;
    }
    EXPECT_TRUE(looker->mirrored);
    // The tag closed: the scene's own drawing winds as before.
    EXPECT_FALSE(d.getMirrorWinding());
    units->draw(&d);
    EXPECT_FALSE(looker->mirroredOutside);
    // The looker has to leave the unit list before it is deleted, or the list would still point at
    // it when it is destroyed.
    EXPECT_TRUE(units->removeUnit(looker));
    delete looker;
    units.reset();
    t->release();
}

// At the device: a point light's volume (its passes cull opposite sides)
// drawn plainly and then with the mirror's winding; each pass's cull mode
// turns, none-culling stays.
TEST_F(MirrorDraw, TheDeviceGetsTheOppositeCullWhileMirrored) {
    uPointLight p;
    p.mShaderHandle = 1;
    p.mAttrWord |= uLight::STATUS_BOUNDED;
    p.mGroup = 1;
    // With the identity view the camera looks down -z from the origin. A reach of 5 around z = -50
    // spans -45 to -55, wholly between the near distance 1 and the far distance 100, with the
    // camera well outside.
    p.mPos = {0, 0, -50, 0};
    p.mStart = 0;
    p.mEnd = 5;
    p.moveAfter();
    auto* v = dynamic_cast<cLightVolumePoint*>(p.mpLightVolume);
    ASSERT_NE(v, nullptr);
    const nDraw::Scene::TargetSet& s = render->mpPrimaryScene->getSet(23);
    nDraw::RenderTargetView* colour = s.mpColor[0] ? s.mpColor[0]->getRenderTargetView(0) : nullptr;
    nDraw::DepthStencilView* depth = s.mpDepth ? s.mpDepth->getDepthStencilView(0) : nullptr;
    ASSERT_NE(depth, nullptr);
    nDraw::Scene sceneView;
    sceneView.mFlags = 0x4000;
    // Index 0 holds the cull modes of the plain run and index 1 those of the mirrored run, one
    // entry for each draw in order.
    std::vector<std::string> culls[2];
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
        auto body = [&](cDraw& d) {
            d.setRenderTargets(colour, depth, 0, 0, 0);
            const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            const float zn = 1, zf = 100;
            // This right-handed projection sets w to -z and maps depth to 0 at z = -1 and to 1 at
            // z = -100.
            const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
            d.setCamera(view, proj, {0, 0, 1280, 720}, 5.0f);
            d.setMirrorWinding(mirrored != 0);
            d.mpScene = &sceneView;
            d.mGroupMask = 0x11;
            v->drawVolume(&d, &p);
            // The scene view lives on the test's stack and the winding would carry into later
            // drawing, so both are put back before the body returns.
            d.mpScene = nullptr;
            d.setMirrorWinding(false);
        };
        // An empty frame runs whatever a threaded renderer still holds.
        auto drain = [&] {
            if (!render->mThreadedFrame) return;
            render->kickFrame();
            render->mItemCount[render->mBufferIndex] = 0;
            render->syncFrame();
        };
        learnPrograms(body);
        // Draining before the trace is cleared keeps the learning frames' draws out of it; the
        // drain after endDraw makes sure the measured frame has reached the device before the
        // trace is read.
        drain();
        body(draw());
        plat::gfx::clearTrace();
        endDraw();
        drain();
        // The cull mode in force at each draw.
        std::string cull;
        for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
            const std::string l = plat::gfx::traceLine(i);
            // The prefix is 19 characters long, so the text from there to the bracket is the
            // value: "SetRenderState(22, 0x2)" gives "0x2". The value is kept between lines
            // because a render state holds until it is set again.
            if (l.rfind("SetRenderState(22, ", 0) == 0) cull = l.substr(19, l.find(')') - 19);
            if (l.rfind("DrawPrimitive(", 0) == 0) culls[mirrored].push_back(cull);
        }
    }
    ASSERT_EQ(culls[0].size(), 2u);
    ASSERT_EQ(culls[1].size(), 2u);
    // If both passes used a mode that does not turn, the comparisons would hold without showing
    // anything, so at least one pass must cull a side.
    bool sided = false;
    for (size_t i = 0; i < 2; ++i) {
        const std::string& a = culls[0][i];
        const std::string turned = a == "0x2" ? "0x3" : a == "0x3" ? "0x2" : a;
        sided = sided || a != turned;
        EXPECT_EQ(culls[1][i], turned) << "pass " << i << " plain " << a;
    }
    EXPECT_TRUE(sided) << "no pass culled a side";
}

TEST(Mirror, BlurBlockAgainstTheScript) {
    struct Case {
        float blur, step;
        const float* golden;
    } table[] = {{2.0f, 1.0f / 64, view::kBlurBlock2}, {0.5f, 1.0f / 512, view::kBlurBlockHalf},
                 {1000.0f, 1.0f / 3, view::kBlurBlockWide}};
    for (const Case& c : table) {
        float b[84];
        // The block is filled with -7 first, so a float that blurBlock leaves unwritten still
        // reads -7 in the comparison instead of a chance value.
        std::fill(b, b + 84, -7.0f);
        uMirror::blurBlock(c.blur, c.step, b);
        for (int i = 0; i < 84; ++i) EXPECT_NEAR(b[i], c.golden[i], 1e-6f) << "blur " << c.blur << " float " << i;
    }
}

// The blur runs only for a strength positive and finite, and only where
// units were drawn into the mirror.
TEST_F(MirrorDraw, BlurRunsForAPositiveFiniteStrength) {
    std::vector<uint8_t> f(16);
    // The last word packs the level count 1 into its low six bits and the size 512 from bit 6 and
    // again from bit 19, which makes 0x10008001.
    const uint32_t words[4] = {rRenderTargetTexture::kMagic, 153u | 1u << 28, 39u << 8 | 1u << 30, 1u | 512u << 6 | 512u << 19};
    std::memcpy(f.data(), words, 16);
    auto* t = new rRenderTargetTexture;
    KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(t->load(&s));
    ASSERT_NE(t->getTexture(), nullptr);
    // Pass 3 means the blur ran as well. NaN fails every ordered comparison and infinity is
    // greater than zero, so a plain sign test would not settle both. In the last row the camera at
    // 5 is past the limit of 4, so a valid strength still gives 1.
    struct Case {
        float blur, drawDist;
        uint32_t pass;
    } table[] = {{0.0f, 4000000.0f, 2},      {-1.0f, 4000000.0f, 2}, {NAN, 4000000.0f, 2}, {INFINITY, 4000000.0f, 2},
                 {2.0f, 4000000.0f, 3},      {1e-3f, 4000000.0f, 3}, {2.0f, 4.0f, 1}};
    for (const Case& c : table) {
        cDraw& d = draw();
        matrix44 v, proj;
        v.setLookAtRH({0.0f, 0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
        d.setCamera(&v.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
        uMirror u;
        u.mRectSize[0] = u.mRectSize[1] = 2.0f;
        u.mDrawDist = c.drawDist;
        u.mBlur = c.blur;
        u.setRTTex(t);
        u.move();
        u.sync();
        u.draw(&d);
        EXPECT_EQ(u.mLastPass, c.pass) << "blur " << c.blur;
        EXPECT_FALSE(d.getMirrorWinding());
    }
    t->release();
}

} // namespace mirrortest
