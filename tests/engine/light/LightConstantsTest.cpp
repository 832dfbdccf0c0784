// The constants the infinite and point lights write for their shaders, their
// bounding volumes, shader choice and ambient terms, against values worked
// out independently (light_constants_golden.py), and the base's double
// buffering, attribute rule and slot states.
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/light/uLight.h"
#include "engine/render/rTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// One row of kLightGolden, shared by two kinds of light: point picks uPointLight over
// uInfiniteLight. The range, angles, box and sphere are read for point rows alone. The .inc stands
// below the structs because its tables are made of these types.
struct LightGolden {
    int point;
    uint32_t attr;
    float colour[3];
    float balance, group0, group1;
    // Goes to mPos when point is set and to mDir otherwise.
    float posOrDir[3];
    float start, end;
    float angles[3];
    int hasBox;
    float box[15];   // three axes, centre, extent
    // Twelve registers of four floats in memory order: regs[i] answers r[i / 4][i % 4], so
    // regs[15] is r[3][3].
    float regs[48];
    float sphere[4];
    // 0 means no shader, and the light must then have no light volume either.
    uint32_t handle;
};

// pos, start and end describe the light; centre and radius are the object being lit. lit is the
// answer expected from getAmbient, and where it is 0 the fade and dir are not read.
struct AmbientGolden {
    float pos[3];
    float start, end;
    float centre[3];
    float radius;
    int lit;
    float fade;
    float dir[3];
};

struct SpotGolden {
    uint32_t attr;
    float colour[3];
    float balance;
    float pos[3], dir[3];
    int targetMode;
    float target[3];
    float start, end, cone, spread, falloff;
    float regs[48];
    float sphere[4];
    uint32_t handle;
};

// dir is the axis the spot is given, dir2 the direction the ambient term is projected along. fade
// and dir2 count only where lit is set.
struct SpotAmbientGolden {
    float pos[3], dir[3];
    float start, end, cone, spread;
    float centre[3];
    float radius;
    int lit;
    float fade;
    float dir2[3];
};

// Point rows use just the parent, pos, start, end and the results; the direction, target, cone and
// projection fields are for spots. A cleared hasParent or hasTarget leaves that pointer null,
// whatever its matrix says.
struct CarriedGolden {
    int spot, hasParent;
    float parent[12];   // rows 0-2 the axes, then the place
    float pos[3], dir[3];
    int targetMode, hasTarget;
    float target[12];
    float targetPos[3];
    float start, end, cone;
    int projected;
    float wrap;
    float regs[48];
    float sphere[4];
    uint32_t handle;
};

#include "light_constants_golden.inc"

// A few ulps of the value, or of 1 for values near 0 (trigonometry of pi).
void expectNear(float got, double want, const char* what, int row, int i, double ulps = 4.0) {
    // One ulp of 1 is 2^-23, about 1.2e-7. With 4 ulps a want of 300 allows about 1.4e-4, while a
    // want of 0.01 still gets the 4.8e-7 that 1 would. Without the floor of 1, a want of exactly 0
    // would demand an exact result.
    const double tol = ulps * std::ldexp(1.0, -23) * std::fmax(std::fabs(want), 1.0);
    EXPECT_TRUE(std::isfinite(got)) << what << " row " << row << " [" << i << "]";
    EXPECT_NEAR(got, want, tol) << what << " row " << row << " [" << i << "]";
}

// Sets what both kinds have in common and computes nothing: the caller still has to give the place
// or direction and then call moveAfter, which fills the registers the test compares.
void setUp(uLight& l, const LightGolden& g) {
    l.setAttr(g.attr);
    l.mColor = {g.colour[0], g.colour[1], g.colour[2], 0.0f};
    l.mBalance = g.balance;
    l.mShadowGroup0 = g.group0;
    l.mShadowGroup1 = g.group1;
}

TEST(LightConstants, InfiniteAndPointRegistersVolumesAndShadersMatchTheTable) {
    int row = 0;
    for (const LightGolden& g : kLightGolden) {
        // Counted before use, so the rows named in this file's messages start at 1.
        ++row;
        uLight* light = nullptr;
        // Both lights are built afresh for each row, so no attribute, range box or volume carries
        // over from the row before.
        uInfiniteLight inf;
        uPointLight pt;
        if (g.point) {
            setUp(pt, g);
            pt.mPos = {g.posOrDir[0], g.posOrDir[1], g.posOrDir[2], 0.0f};
            pt.mStart = g.start;
            pt.mEnd = g.end;
            pt.mProjectionAngle = {g.angles[0], g.angles[1], g.angles[2], 0.0f};
            // box[] holds three axes in 0-8, the centre in 9-11 and the extent in 12-14. The axes
            // become matrix rows 0-2 and the centre row 3.
            if (g.hasBox) {
                obb box;
                std::memcpy(&box.coord.m[0][0], g.box, 3 * sizeof(float));
                std::memcpy(&box.coord.m[1][0], g.box + 3, 3 * sizeof(float));
                std::memcpy(&box.coord.m[2][0], g.box + 6, 3 * sizeof(float));
                std::memcpy(&box.coord.m[3][0], g.box + 9, 3 * sizeof(float));
                // The copies above fill three floats of a row, so the fourth column is set by
                // hand: 0 for the axes, which are directions, and 1 for the centre, which is a
                // point.
                box.coord.m[0][3] = box.coord.m[1][3] = box.coord.m[2][3] = 0.0f;
                box.coord.m[3][3] = 1.0f;
                box.extent = {g.box[12], g.box[13], g.box[14], 0.0f};
                // The box goes out of scope before moveAfter runs, so the test relies on the light
                // having taken over its values here.
                pt.setRangeOBB(&box);
            }
            // Registers, volume and shader handle are read after this call, so all inputs have to
            // be set above it.
            pt.moveAfter();
            light = &pt;
            sphere s{};
            ASSERT_TRUE(pt.getBoundingSphere(&s));
            const float got[4] = {s.pos.x, s.pos.y, s.pos.z, s.r};
            for (int i = 0; i < 4; ++i) expectNear(got[i], g.sphere[i], "sphere", row, i);
            // The volume has to enclose the same sphere: with a centre x of 10 and a radius of 5
            // its smallest x is 5. Two opposite corners are sampled, and the 0 and 5 merely label
            // the messages.
            expectNear(pt.mVolume.minpos.x, g.sphere[0] - g.sphere[3], "box", row, 0);
            expectNear(pt.mVolume.maxpos.z, g.sphere[2] + g.sphere[3], "box", row, 5);
        } else {
            setUp(inf, g);
            inf.mDir = {g.posOrDir[0], g.posOrDir[1], g.posOrDir[2], 0.0f};
            inf.moveAfter();
            light = &inf;
            // An infinite light has no bounds to report, so it must answer false, and with a null
            // pointer it must do so without writing.
            EXPECT_FALSE(inf.getBoundingSphere(nullptr)) << row;
        }
        EXPECT_EQ(light->mShaderHandle, g.handle) << "row " << row;
        // The block is walked as 48 floats in a row, which needs the twelve registers to lie
        // together without padding.
        const float* got = &light->current().r[0][0];
        for (int i = 0; i < 48; ++i) expectNear(got[i], g.regs[i], "register", row, i);
        // A shader-less light never makes a light volume.
        if (!g.handle) {
            EXPECT_EQ(light->mpLightVolume, nullptr) << row;
        }
    }
}

TEST(LightConstants, PointAmbientFadesWithDistanceAndStaysFinite) {
    int row = 0;
    for (const AmbientGolden& g : kAmbientGolden) {
        ++row;
        uPointLight l;
        l.mColor = {1.0f, 0.5f, 2.0f, 0.0f};
        l.mPos = {g.pos[0], g.pos[1], g.pos[2], 0.0f};
        l.mStart = g.start;
        l.mEnd = g.end;
        l.moveAfter();
        const sphere s = {{g.centre[0], g.centre[1], g.centre[2]}, g.radius};
        float out[36] = {};
        ASSERT_EQ(l.getAmbient(nullptr, s, out), g.lit != 0) << "row " << row;
        // An unlit row ends here: false was the whole answer, and out holds nothing to compare.
        if (!g.lit) continue;
        float r[9], gr[9], b[9];
        // The fade is multiplied into the colour before projecting. With a fade of 0.25 the colour
        // (1, 0.5, 2) becomes (0.25, 0.125, 0.5), and getAmbient must give the projection of that.
        const vector3 c = {1.0f * g.fade, 0.5f * g.fade, 2.0f * g.fade, 0.0f};
        projectDirectionToSH9({g.dir[0], g.dir[1], g.dir[2], 0.0f}, c, r, gr, b);
        for (int n = 0; n < 9; ++n) {
            // The 36 floats are three blocks of 12, for red, green and blue, with nine
            // coefficients in each. The last three of a block are not compared, so green begins at
            // 12 and blue at 24.
            expectNear(out[n], r[n], "red", row, n);
            expectNear(out[12 + n], gr[n], "green", row, n);
            expectNear(out[24 + n], b[n], "blue", row, n);
        }
    }
}

TEST(LightConstants, SpotRegistersSphereAndShaderMatchTheTable) {
    int row = 0;
    for (const SpotGolden& g : kSpotGolden) {
        ++row;
        uSpotLight l;
        l.setAttr(g.attr);
        l.mColor = {g.colour[0], g.colour[1], g.colour[2], 0.0f};
        l.mBalance = g.balance;
        l.mPos = {g.pos[0], g.pos[1], g.pos[2], 0.0f};
        l.mDir = {g.dir[0], g.dir[1], g.dir[2], 0.0f};
        l.mTargetMode = g.targetMode != 0;
        l.mTargetPos = {g.target[0], g.target[1], g.target[2], 0.0f};
        l.mStart = g.start, l.mEnd = g.end, l.mCone = g.cone, l.mSpread = g.spread, l.mFalloff = g.falloff;
        l.moveAfter();
        EXPECT_EQ(l.mShaderHandle, g.handle) << "row " << row;
        // Index 15 is r[3][3]. Its 4096 ulps are 2^-11, about 4.9e-4, against 4.8e-7 for the other
        // registers at values up to 1.
        const float* got = &l.current().r[0][0];
        // 3.w divides by a difference of two close cosines: its error grows by their ratio.
        for (int i = 0; i < 48; ++i) expectNear(got[i], g.regs[i], "register", row, i, i == 15 ? 4096.0 : 4.0);
        sphere s{};
        ASSERT_TRUE(l.getBoundingSphere(&s));
        const float gs[4] = {s.pos.x, s.pos.y, s.pos.z, s.r};
        for (int i = 0; i < 4; ++i) expectNear(gs[i], g.sphere[i], "sphere", row, i);
    }
}

// Makes a bare uCoord usable as a parent or target without a unit manager: it is flagged active
// and its world matrix written directly. rows[3 * k + j] goes to m[k][j], so rows[9..11] become
// the translation in row 3. The identity set first supplies the fourth column, which the loop
// leaves alone.
void placeCarrier(uCoord& u, const float rows[12]) {
    u.setBeFlag(cUnit::BE_ACTIVE);
    u.mWorldMatrix.setIdentity();
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j) u.mWorldMatrix.m[k][j] = rows[3 * k + j];
}

TEST(LightConstants, CarriedAndProjectingLightsMatchTheTable) {
    int row = 0;
    for (const CarriedGolden& g : kCarriedGolden) {
        ++row;
        // Declared ahead of the lights and so destroyed after them: the lights' raw pointers stay
        // valid through their destructors.
        uCoord parent, target;
        placeCarrier(parent, g.parent);
        placeCarrier(target, g.target);
        uPointLight pt;
        uSpotLight sp;
        // Points at the light under test, so that the comparisons below serve both kinds.
        uLight* light = &pt;
        if (g.spot) {
            sp.mpParent = g.hasParent ? &parent : nullptr;
            sp.mpTarget = g.hasTarget ? &target : nullptr;
            sp.mPos = {g.pos[0], g.pos[1], g.pos[2], 0.0f};
            sp.mDir = {g.dir[0], g.dir[1], g.dir[2], 0.0f};
            sp.mTargetMode = g.targetMode != 0;
            sp.mTargetPos = {g.targetPos[0], g.targetPos[1], g.targetPos[2], 0.0f};
            sp.mStart = g.start, sp.mEnd = g.end, sp.mCone = g.cone;
            sp.mProjectionWrap = g.wrap;
            // The texture has to be in place before moveAfter, since the expected handle and
            // registers of a projected row include it.
            if (g.projected) {
                auto* t = new rTexture;
                sp.setProjectionTexture(t);
                t->release();   // the light holds the one reference left
            }
            sp.moveAfter();
            light = &sp;
        } else {
            pt.mpParent = g.hasParent ? &parent : nullptr;
            pt.mPos = {g.pos[0], g.pos[1], g.pos[2], 0.0f};
            pt.mStart = g.start, pt.mEnd = g.end;
            pt.moveAfter();
        }
        EXPECT_EQ(light->mShaderHandle, g.handle) << "row " << row;
        const float* got = &light->current().r[0][0];
        for (int i = 0; i < 48; ++i) {
            // The projection is a product of three matrices: a few ulps of its largest entry.
            const double ulps = i == 15 ? 4096.0 : (i >= 32 && g.projected ? 64.0 : 8.0);
            expectNear(got[i], g.regs[i], "register", row, i, ulps);
        }
        sphere s{};
        ASSERT_TRUE(light->getBoundingSphere(&s));
        const float gs[4] = {s.pos.x, s.pos.y, s.pos.z, s.r};
        for (int i = 0; i < 4; ++i) expectNear(gs[i], g.sphere[i], "sphere", row, i, 16.0);
    }
}

TEST(LightConstants, SpotAmbientFadesByDistanceAndConeAndStaysFinite) {
    int row = 0;
    for (const SpotAmbientGolden& g : kSpotAmbientGolden) {
        ++row;
        uSpotLight l;
        l.mColor = {1.0f, 0.5f, 2.0f, 0.0f};
        l.mPos = {g.pos[0], g.pos[1], g.pos[2], 0.0f};
        l.mDir = {g.dir[0], g.dir[1], g.dir[2], 0.0f};
        l.mStart = g.start, l.mEnd = g.end, l.mCone = g.cone, l.mSpread = g.spread;
        l.moveAfter();
        float out[36] = {};
        // Asserted rather than expected: a wrong answer would leave out without meaning for the
        // comparisons below.
        ASSERT_EQ(l.getAmbient(nullptr, sphere{{g.centre[0], g.centre[1], g.centre[2]}, g.radius}, out), g.lit != 0)
            << "row " << row;
        if (!g.lit) continue;
        float r[9], gr[9], b[9];
        const vector3 c = {1.0f * g.fade, 0.5f * g.fade, 2.0f * g.fade, 0.0f};
        projectDirectionToSH9({g.dir2[0], g.dir2[1], g.dir2[2], 0.0f}, c, r, gr, b);
        for (int n = 0; n < 9; ++n) {
            // The cone fade runs through cosines of single precision.
            EXPECT_NEAR(out[n], r[n], 2e-5f) << "row " << row << " [" << n << "]";
            EXPECT_NEAR(out[12 + n], gr[n], 2e-5f) << "row " << row;
            EXPECT_NEAR(out[24 + n], b[n], 2e-5f) << "row " << row;
        }
    }
}

TEST(LightConstants, InfiniteAmbientIsTheDirectionTerm) {
    uInfiniteLight l;
    l.mDir = {0.0f, -1.0f, 0.0f, 0.0f};
    l.mColor = {2.0f, 1.0f, 0.5f, 0.0f};
    float out[36] = {};
    // moveAfter is not called, so the ambient term has to come from mDir and mColor themselves and
    // not from the register block.
    ASSERT_TRUE(l.getAmbient(nullptr, sphere{{0, 0, 0}, 1}, out));
    float r[9], g[9], b[9];
    projectDirectionToSH9(l.mDir, {2.0f, 1.0f, 0.5f, 0.0f}, r, g, b);
    for (int n = 0; n < 9; ++n) {
        // Exact equality holds because the expected values come from the same projection with the
        // same inputs; a fade or another scale would show at once.
        EXPECT_EQ(out[n], r[n]);
        EXPECT_EQ(out[12 + n], g[n]);
        EXPECT_EQ(out[24 + n], b[n]);
    }
}

// Traces two frames. Block 0 takes x = 1; move turns to half 1, where moveAfter writes 9 and
// leaves block 0 at 1; the next move returns to half 0. Writing both blocks, or flipping in
// moveAfter, would break it.
TEST(LightConstants, MoveFlipsTheHalfAndMoveAfterWritesOnlyTheCurrentOne) {
    uPointLight l;
    l.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    l.moveAfter();
    EXPECT_EQ(l.getHalf(), 0u);
    EXPECT_EQ(l.mConstants[0].r[0][0], 1.0f);
    l.move();
    EXPECT_EQ(l.getHalf(), 1u);
    l.mPos = {9.0f, 2.0f, 3.0f, 0.0f};
    l.moveAfter();
    EXPECT_EQ(l.mConstants[1].r[0][0], 9.0f);
    EXPECT_EQ(l.mConstants[0].r[0][0], 1.0f);   // last frame's block, still read by the render thread
    EXPECT_EQ(&l.current(), &l.mConstants[1]);
    l.move();
    // The flip shows at once: from move until the next moveAfter, current() is the block of two
    // frames back, here still with x = 1.
    EXPECT_EQ(&l.current(), &l.mConstants[0]);
}

TEST(LightConstants, KindsAttributeDefaultsAndTheBitThreeRule) {
    // The expected defaults of one light: the kind number, the attribute byte and whether it is
    // local. The pointer is borrowed from the locals below.
    struct Row {
        uLight* light;
        uint32_t kind, attr;
        bool local;
    };
    uInfiniteLight inf;
    uPointLight pt;
    uSpotLight spot;
    uAmbientLight amb;
    uCapsuleLight cap;
    uCuboidLight cub;
    uHemiSphereLight hemi;
    for (const Row& r : {Row{&inf, 1, 0x08, false}, Row{&pt, 2, 0x48, true}, Row{&spot, 3, 0x48, true},
                         Row{&amb, 4, 0, false}, Row{&cap, 5, 0x48, true}, Row{&cub, 6, 0x40, true},
                         Row{&hemi, 0, 0x02, false}}) {
        EXPECT_EQ(r.light->getKind(), r.kind) << r.light->getClassName();
        EXPECT_EQ(r.light->getAttr(), r.attr) << r.light->getClassName();
        EXPECT_EQ(r.light->isLocal(), r.local) << r.light->getClassName();
    }
    EXPECT_EQ(amb.mColor.x, 0.0f);
    EXPECT_EQ(inf.mShadowGroup0, 1.0f);

    KxPropertyList hl, il;
    hemi.createPropertyList(&hl);
    inf.createPropertyList(&il);
    // Writes nine bits. The low byte 0xFF loses 0x08 and becomes 0xF7, and the ninth bit must not
    // spill into the kind.
    hl.findByName("mAttr")->setU32(0x1FF);
    EXPECT_EQ(hemi.getAttr(), 0xF7u);   // kind 0 keeps no bit 3
    EXPECT_EQ(hemi.getKind(), 0u);      // and the byte above is untouched
    // For kind 1 the bit is kept: 0x0C is 0x08 and 0x04, and both survive.
    il.findByName("mAttr")->setU32(0x0C);
    EXPECT_EQ(inf.getAttr(), 0x0Cu);
    EXPECT_EQ(inf.getKind(), 1u);
    // The property and the member have different scales: 2 written here is stored as a balance of
    // 1 and reads back as 2.
    il.findByName("mDiffuseFactor")->setF32(2.0f);
    EXPECT_EQ(inf.mBalance, 1.0f);
    EXPECT_EQ(il.findByName("mDiffuseFactor")->getF32(), 2.0f);
    il.findByName("mGroup")->setU32(6);
    EXPECT_EQ(inf.mGroup, 6u);
    il.findByName("ShadowGroup1")->setF32(0.5f);
    EXPECT_EQ(inf.mShadowGroup1, 0.5f);

    // The point light's bit 4 forces bit 3 and a balance of 1.
    pt.setAttr(0x10);
    pt.moveAfter();
    EXPECT_EQ(pt.getAttr(), 0x18u);
    EXPECT_EQ(pt.mBalance, 1.0f);
    EXPECT_EQ(pt.mShaderHandle, 0xf6b65490u);
}

TEST(LightConstants, RangeBoxIsGivenOnlyWhileLimitRangeIsOn) {
    uPointLight l;
    obb box;
    // The limit is off on a new light, so even a valid pointer gets false.
    EXPECT_FALSE(l.getRangeOBB(&box));
    l.setLimitRange(true);
    ASSERT_TRUE(l.getRangeOBB(&box));
    // Switching the limit on without giving a box yields the default one, with an extent of 200
    // and unrotated axes.
    EXPECT_EQ(box.extent.x, 200.0f);
    EXPECT_EQ(box.coord.m[1][1], 1.0f);
    // Asked while the limit is on, so that the false can come from the null pointer alone.
    EXPECT_FALSE(l.getRangeOBB(nullptr));
}

TEST(LightConstants, NotifyMovesThePointLight) {
    uPointLight l;
    l.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    const vector3 offset = {10.0f, -2.0f, 0.5f, 0.0f};
    // The first argument carries the address of a vector3 that is added to the position: 1 + 10 =
    // 11, 2 - 2 = 0 and 3 + 0.5 = 3.5. These sums are exact in float, hence the exact comparisons.
    l.notify(reinterpret_cast<uintptr_t>(&offset), 0);
    EXPECT_EQ(l.mPos.x, 11.0f);
    EXPECT_EQ(l.mPos.y, 0.0f);
    EXPECT_EQ(l.mPos.z, 3.5f);
    // An address of 0 means no offset: it must not be dereferenced, and the place stays as it was.
    l.notify(0, 0);
    EXPECT_EQ(l.mPos.x, 11.0f);
}

} // namespace
