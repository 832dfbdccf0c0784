// The capsule and cuboid lights' registers, the four shadow-region shapes,
// the cube-map lights, the ambient shadow's decay and matrix, and the
// spherical-harmonic projections, against values worked out independently
// (light_kinds_golden.py). Degenerate rows (ranges of zero or negative
// length, cones of 180 degrees, decay starts of 1, objects at the light)
// must give the script's finite values.
#include "engine/core/KxMath.h"
#include "engine/light/uAmbientShadow.h"
#include "engine/light/uCubeMapLight.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/render/rTexture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lightkinds {

struct CapsuleGolden {
    uint32_t attr;
    float colour[3];
    float balance;
    float a[3], b[3];
    float start, end;
    float regs[48];
    float sphere[4];
    uint32_t handle;
};
// Width, height, ranges, spread and wrap are packed in v and unpacked by index in the test, so the
// order in its comment is binding. unused is not read but keeps its place in the rows.
struct CuboidGolden {
    uint32_t attr;
    float colour[3];
    float balance;
    float pos[3], dir[3], up[3];
    float v[8];   // width, height, increase start/end, decrease start/end, spread, wrap
    float regs[48];
    float sphere[4];
    int unused;
    uint32_t handle;
};
// centre and radius are the object asked about, want the intensity expected for it.
struct PointRegionGolden {
    float pos[3];
    float start, end, intensity;
    float centre[3];
    float radius, want;
};
struct SpotRegionGolden {
    float pos[3], dir[3];
    float start, end, cone, spread, intensity;
    float centre[3];
    float radius, want;
    float sphere[4];
};
struct CapsuleRegionGolden {
    float a[3], b[3];
    float start, end, intensity;
    float centre[3];
    float radius, want;
};
// faces is ordered top, bottom, front, back, left, right, and decay has one start for each axis.
// point is the object's centre; its radius is fixed in the test.
struct CuboidRegionGolden {
    float centre[3], quat[4], faces[6], decay[3];
    float intensity;
    float point[3];
    float want;
    float sphere[4];
};
// Serves two tables: the capsule light uses a and b as its ends, the point light uses a alone.
struct CubeFadeGolden {
    float a[3], b[3];
    float start, end;
    float centre[3];
    float radius;
    int lit;
    float fade;
};
// s, a and b are the three values getDecay must write, in that order.
struct ShadowDecayGolden {
    float start, end, startDecay, endDecay, s, a, b;
};
// m is expected for all types, including those for which getShadowMatrix answers false.
struct ShadowMatrixGolden {
    uint32_t type;
    float pos[3], dir[3];
    float size, fov, start, end;
    float m[16];
};
// upper and lower are grey levels, so one set of nine coefficients does for all three channels.
struct HemisphereGolden {
    float axis[3];
    float upper, lower;
    float sh[9];
};
struct DirectionGolden {
    float dir[3];
    float sh[9];
};

#include "light_kinds_golden.inc"

vector3 v3(const float* p) { return {p[0], p[1], p[2], 0.0f}; }

// A few ulps of the value, or of 1 for values near 0.
void expectNear(float got, double want, const char* what, int row, int i = 0, double ulps = 8.0) {
    // The 8 ulps of the default are about 9.5e-7 for wants up to 1 and grow in proportion above
    // that: a want of 200 allows about 1.9e-4.
    const double tol = ulps * std::ldexp(1.0, -23) * std::fmax(std::fabs(want), 1.0);
    EXPECT_TRUE(std::isfinite(got)) << what << " row " << row << " [" << i << "]";
    EXPECT_NEAR(got, want, tol) << what << " row " << row << " [" << i << "]";
}

// Compares the block that moveAfter last wrote. Index 15 is r[3][3], and 64 ulps are about 7.6e-6
// for values up to 1.
void expectRegisters(const uLight& l, const float* regs, const char* what, int row) {
    for (int i = 0; i < 48; ++i) expectNear(l.current().r[i / 4][i % 4], regs[i], what, row, i, 64.0);
}

void expectSphere(const sphere& s, const float* want, const char* what, int row) {
    const float got[4] = {s.pos.x, s.pos.y, s.pos.z, s.r};
    for (int i = 0; i < 4; ++i) expectNear(got[i], want[i], what, row, i, 16.0);
}

TEST(LightKinds, CapsuleRegistersSphereAndShaderMatchTheTable) {
    int row = 0;
    for (const CapsuleGolden& g : kCapsuleGolden) {
        uCapsuleLight l;
        l.setAttr(g.attr);
        l.mColor = {g.colour[0], g.colour[1], g.colour[2], 0.0f};
        l.mBalance = g.balance;
        l.mPos0 = v3(g.a), l.mPos1 = v3(g.b);
        l.mStart = g.start, l.mEnd = g.end;
        l.moveAfter();
        expectRegisters(l, g.regs, "capsule", row);
        sphere s{};
        ASSERT_TRUE(l.getBoundingSphere(&s));
        expectSphere(s, g.sphere, "capsule sphere", row);
        EXPECT_EQ(l.mShaderHandle, g.handle) << row;
        // Counted at the end, so the rows in this file's messages start at 0.
        ++row;
    }
}

TEST(LightKinds, CuboidRegistersSphereAndShaderMatchTheTable) {
    int row = 0;
    for (const CuboidGolden& g : kCuboidGolden) {
        uCuboidLight l;
        l.setAttr(g.attr);
        l.mColor = {g.colour[0], g.colour[1], g.colour[2], 0.0f};
        l.mBalance = g.balance;
        l.mPos = v3(g.pos), l.mDir = v3(g.dir), l.mUpDir = v3(g.up);
        // v holds width and height first, then the increase and decrease pairs, then spread and
        // wrap.
        l.mWidth = g.v[0], l.mHeight = g.v[1], l.mIncreaseStart = g.v[2], l.mIncreaseEnd = g.v[3];
        l.mDecreaseStart = g.v[4], l.mDecreaseEnd = g.v[5], l.mSpread = g.v[6], l.mProjectionWrap = g.v[7];
        l.moveAfter();
        expectRegisters(l, g.regs, "cuboid", row);
        sphere s{};
        ASSERT_TRUE(l.getBoundingSphere(&s));
        expectSphere(s, g.sphere, "cuboid sphere", row);
        EXPECT_EQ(l.mShaderHandle, g.handle) << row;
        ++row;
    }
}

TEST(LightKinds, ShadowRegionShapesGiveTheScriptsIntensities) {
    int row = 0;
    for (const PointRegionGolden& g : kPointRegionGolden) {
        uPointShadowRegion r;
        r.mPos = v3(g.pos), r.mStart = g.start, r.mEnd = g.end, r.mIntensity = g.intensity;
        // getIntensity depends on the world place and bounding sphere, so in all four loops
        // moveAfter comes first.
        r.moveAfter();
        const sphere o = {{g.centre[0], g.centre[1], g.centre[2]}, g.radius};
        expectNear(r.getIntensity(o), g.want, "point region", row++, 0, 64.0);
        // The sphere's radius is the end of the range itself, compared exactly since nothing is
        // computed on it.
        EXPECT_EQ(r.mBoundingSphere.r, g.end);
    }
    row = 0;
    for (const SpotRegionGolden& g : kSpotRegionGolden) {
        uSpotShadowRegion r;
        r.mPos = v3(g.pos), r.mDir = v3(g.dir), r.mStart = g.start, r.mEnd = g.end;
        r.mCone = g.cone, r.mSpread = g.spread, r.mIntensity = g.intensity;
        r.moveAfter();
        const sphere o = {{g.centre[0], g.centre[1], g.centre[2]}, g.radius};
        // The allowance differs by shape: 256 ulps here are about 3.1e-5 for intensities up to 1,
        // and the 1024 of the cuboid about 1.2e-4.
        expectNear(r.getIntensity(o), g.want, "spot region", row, 0, 256.0);
        expectSphere(r.mBoundingSphere, g.sphere, "spot region sphere", row);
        ++row;
    }
    row = 0;
    for (const CapsuleRegionGolden& g : kCapsuleRegionGolden) {
        uCapsuleShadowRegion r;
        r.mPosA = v3(g.a), r.mPosB = v3(g.b), r.mStart = g.start, r.mEnd = g.end, r.mIntensity = g.intensity;
        r.moveAfter();
        const sphere o = {{g.centre[0], g.centre[1], g.centre[2]}, g.radius};
        expectNear(r.getIntensity(o), g.want, "capsule region", row++, 0, 64.0);
    }
    row = 0;
    for (const CuboidRegionGolden& g : kCuboidRegionGolden) {
        uCuboidShadowRegion r;
        // A reference into the region, not a copy: the values set below reach r, and the matrices
        // read at the end are those moveAfter made.
        cCuboidVolume& v = r.mCuboid;
        v.mCenter = v3(g.centre);
        v.mQuat = {g.quat[0], g.quat[1], g.quat[2], g.quat[3]};
        v.mTopFace = g.faces[0], v.mBottomFace = g.faces[1], v.mFrontFace = g.faces[2];
        v.mBackFace = g.faces[3], v.mLeftFace = g.faces[4], v.mRightFace = g.faces[5];
        v.mDecayStart = v3(g.decay);
        r.mIntensity = g.intensity;
        r.moveAfter();
        const sphere o = {{g.point[0], g.point[1], g.point[2]}, 5.0f};   // the radius is ignored
        expectNear(r.getIntensity(o), g.want, "cuboid region", row, 0, 1024.0);
        expectSphere(r.mBoundingSphere, g.sphere, "cuboid region sphere", row);
        // The inverse is looked at too, because a matrix can be finite while its inverse is not.
        for (const auto& m : {v.mWorldMatrix, v.mInvWorldMatrix})
            for (const auto& line : m.m)
                for (float x : line) EXPECT_TRUE(std::isfinite(x)) << row;
        ++row;
    }
}

TEST(LightKinds, AdjustCenterKeepsTheBoxAndMakesTheFacesSymmetric) {
    cCuboidVolume v;
    v.mCenter = {10, 0, 0, 0};
    // Unit length, 0.5 + 0.5 = 1, and not the identity: a shift along the box's own axes has to be
    // turned before it is added to the centre, which an unrotated box would not reveal.
    v.mQuat = {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};
    // Opposite faces differ on all three axes. A box that stays 120 high, 200 deep and 100 wide
    // must end with faces of 60, 100 and 50.
    v.mTopFace = 100, v.mBottomFace = 20, v.mFrontFace = 50, v.mBackFace = 150, v.mLeftFace = 20, v.mRightFace = 80;
    sphere before{}, after{};
    aabb b{};
    v.update(nullptr, before, b);
    // Kept as a copy, since the second update overwrites the volume's matrix. The centre and faces
    // change between the two, but the matrix has to come out the same.
    const matrix44 world = v.mWorldMatrix;
    v.adjustCenter();
    EXPECT_EQ(v.mLeftFace, v.mRightFace);
    EXPECT_EQ(v.mTopFace, v.mBottomFace);
    EXPECT_EQ(v.mFrontFace, v.mBackFace);
    v.update(nullptr, after, b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(v.mWorldMatrix.m[r][c], world.m[r][c], 1e-4f) << r << c;
    // "mAngle" reads and writes the rotation.
    v.setAngle({0.1f, 0.2f, 0.3f, 0});
    // The angles are rebuilt from the rotation, hence a tolerance. Small angles are used because
    // larger ones can come back as a different triple for the same rotation.
    const vector3 a = v.getAngle();
    EXPECT_NEAR(a.x, 0.1f, 1e-5f);
    EXPECT_NEAR(a.y, 0.2f, 1e-5f);
    EXPECT_NEAR(a.z, 0.3f, 1e-5f);
}

// Fills three channels of nine coefficients with a ramp, so that a value tells its slot: index 9 *
// c + n holds base + 9 * c + n. The caller owns the reference and must release it.
rTexture* cubeWith(float base) {
    auto* t = new rTexture;
    for (int i = 0; i < 27; ++i) t->mCubeCoefficients[i] = base + float(i);
    return t;
}

TEST(LightKinds, CubeMapLightsScaleTheStoredCoefficientsByColourAndFade) {
    uCubeMapLight plain;
    plain.mColor = {1, 2, 3, 0};
    float out[36] = {};
    EXPECT_FALSE(plain.getAmbient(nullptr, {{0, 0, 0}, 0}, out));   // no cube map, whatever the colour
    rTexture* t = cubeWith(1.0f);
    plain.setCubeMap(t);
    plain.mFactor[0][0] = 99.0f;   // a hand edit
    rTexture* u = cubeWith(100.0f);
    plain.setCubeMap(u);   // another texture overwrites the factors
    EXPECT_EQ(plain.mFactor[0][0], 100.0f);
    plain.setCubeMap(u);   // the same one changes nothing
    ASSERT_TRUE(plain.getAmbient(nullptr, {{0, 0, 0}, 0}, out));
    // The colour (1, 2, 3) is c + 1 for channel c. For c = 1 and n = 2 the coefficient is 100 + 11
    // = 111, and out[14] must be 222.
    for (int c = 0; c < 3; ++c)
        for (int n = 0; n < 9; ++n) EXPECT_EQ(out[12 * c + n], (100.0f + float(9 * c + n)) * float(c + 1));

    int row = 0;
    for (const CubeFadeGolden& g : kCubePointGolden) {
        uPointCubeMapLight l;
        l.mColor = {1, 1, 1, 0};
        l.setCubeMap(t);
        l.mPos = v3(g.a), l.mStart = g.start, l.mEnd = g.end;
        l.moveAfter();
        float o[36] = {};
        EXPECT_EQ(l.getAmbient(nullptr, {{g.centre[0], g.centre[1], g.centre[2]}, g.radius}, o), g.lit != 0) << row;
        // Coefficient 1 of this texture is 1 + 1 = 2 and the colour is 1, so o[1] is twice the
        // fade: an o[1] of 1 means a fade of 0.5.
        if (g.lit) expectNear(o[1] / 2.0f, g.fade, "point cube fade", row, 0, 16.0);
        ++row;
    }
    row = 0;
    for (const CubeFadeGolden& g : kCubeCapsuleGolden) {
        uCapsuleCubeMapLight l;
        l.mColor = {1, 1, 1, 0};
        l.setCubeMap(t);
        l.mPosA = v3(g.a), l.mPosB = v3(g.b), l.mStart = g.start, l.mEnd = g.end;
        l.moveAfter();
        float o[36] = {};
        EXPECT_EQ(l.getAmbient(nullptr, {{g.centre[0], g.centre[1], g.centre[2]}, g.radius}, o), g.lit != 0) << row;
        if (g.lit) expectNear(o[1] / 2.0f, g.fade, "capsule cube fade", row, 0, 16.0);
        ++row;
    }
    uCuboidCubeMapLight box;
    box.mColor = {1, 1, 1, 0};
    box.setCubeMap(t);
    box.moveAfter();
    float o[36] = {};
    // Unlike the two lights above, which can answer false for an object out of reach, the box
    // answers true and reports the distance through zeros.
    ASSERT_TRUE(box.getAmbient(nullptr, {{600, 0, 0}, 0}, o));   // outside: the product 0, still an answer
    EXPECT_EQ(o[1], 0.0f);
    ASSERT_TRUE(box.getAmbient(nullptr, {{0, 0, 0}, 0}, o));
    // In the middle of the default box the fade is 1, so the stored 2 comes through unchanged.
    EXPECT_EQ(o[1], 2.0f);
    EXPECT_EQ(box.getAttr(), uLight::ATTR_AMBIENT);
    EXPECT_TRUE(box.isLocal());
    EXPECT_FALSE(plain.isLocal());
    EXPECT_EQ(box.mShaderHandle, 0u);
    EXPECT_EQ(box.mpLightVolume, nullptr);   // no shader: never a volume
    // Drops the references from cubeWith. plain and box are still alive and let go of theirs when
    // the test ends.
    t->release();
    u->release();
}

TEST(LightKinds, AmbientShadowDecayAndShadowMatrixMatchTheTable) {
    int row = 0;
    for (const ShadowDecayGolden& g : kShadowDecayGolden) {
        uAmbientShadow s;
        s.mStart = g.start, s.mEnd = g.end, s.mStartDecay = g.startDecay, s.mEndDecay = g.endDecay;
        float d[3];
        // The order is s, a, b, matching the last three fields of the row.
        s.getDecay(d);
        expectNear(d[0], g.s, "decay s", row, 0);
        expectNear(d[1], g.a, "decay a", row, 1);
        expectNear(d[2], g.b, "decay b", row, 2);
        ++row;
    }
    row = 0;
    for (const ShadowMatrixGolden& g : kShadowMatrixGolden) {
        uAmbientShadow s;
        s.mProjectionType = g.type;
        s.mPos = v3(g.pos), s.mDir = v3(g.dir);
        s.mSize = g.size, s.mFov = g.fov, s.mStart = g.start, s.mEnd = g.end;
        s.moveAfter();
        matrix44 m;
        // Types 0 and 1 give a shadow matrix, others answer false. The comparison below runs for
        // both, so m has to be written even when the answer is false.
        EXPECT_EQ(s.getShadowMatrix(&m), g.type < 2) << row;
        for (int i = 0; i < 16; ++i) expectNear(m.m[i / 4][i % 4], g.m[i], "shadow matrix", row, i, 64.0);
        ++row;
    }
}

TEST(LightKinds, SphericalHarmonicProjectionsMatchNumericIntegration) {
    // The direction's projection carries the engine's window 16 pi / 17 on every band.
    const double k = 16.0 * 3.14159265358979 / 17.0;
    for (const DirectionGolden& g : kDirectionGolden) {
        float r[9], gr[9], b[9];
        projectDirectionToSH9(v3(g.dir), {1, 2, 0.5f, 0}, r, gr, b);
        for (int n = 0; n < 9; ++n) {
            EXPECT_NEAR(r[n], k * g.sh[n], 3e-3) << n;
            // Green is given twice the red, so its expected value and its tolerance both double.
            EXPECT_NEAR(gr[n], 2 * k * g.sh[n], 6e-3) << n;
        }
    }
    // The hemisphere's band 0 is the engine core's constant 3 sqrt(pi), 1.5
    // times the plain projection; bands 1 and 2 are the projection itself.
    for (const HemisphereGolden& g : kHemisphereGolden) {
        float r[9], gr[9], b[9];
        projectHemisphereToSH9(v3(g.axis), {g.upper, g.upper, g.upper, 0}, {g.lower, g.lower, g.lower, 0}, r, gr, b);
        // A constant of 1 projects to 2 sqrt(pi), about 3.545, on band 0; 1.5 times that is 3
        // sqrt(pi), about 5.317. The small fixed part of the tolerance is for coefficients near 0.
        EXPECT_NEAR(r[0], 1.5 * g.sh[0], 2e-3 * std::fabs(g.sh[0]) + 1e-4);
        for (int n = 1; n < 9; ++n) EXPECT_NEAR(r[n], g.sh[n], 2e-3 * std::fabs(g.sh[n]) + 1e-3) << n;
    }
    uHemiSphereLight h;
    h.mColor = {1, 1, 1, 0};
    h.mRevColor = {0, 0, 0, 0};
    // Left unset, so the two slots read below have to be written by getAmbient.
    float out[36];
    ASSERT_TRUE(h.getAmbient(nullptr, {{0, 0, 0}, 0}, out));
    // The axis is left at its default, so this relies on the table's first row being for that
    // axis, with white above and black below.
    EXPECT_NEAR(out[1], kHemisphereGolden[0].sh[1], 2e-3);
    EXPECT_EQ(out[24 + 8], 0.0f);
}

TEST(LightKinds, KilledParentsAreDroppedAndTheLightKeepsItsLocalPlace) {
    uCoord parent;
    parent.setBeFlag(cUnit::BE_ACTIVE);
    parent.mWorldMatrix.setIdentity();
    // The parent is moved by 100 along x and not turned, so a local x of 1 becomes 101 in the
    // world.
    parent.mWorldMatrix.m[3][0] = 100.0f;
    uPointLight p;
    uSpotLight s;
    uCapsuleLight c;
    uPointShadowRegion r;
    uAmbientShadow a;
    p.mpParent = s.mpParent = c.mpParent = r.mpParent = a.mpParent = &parent;
    p.mPos = s.mPos = r.mPos = a.mPos = {1, 2, 3, 0};
    p.moveAfter(), s.moveAfter(), c.moveAfter(), r.moveAfter(), a.moveAfter();
    EXPECT_EQ(p.mWorldPos.x, 101.0f);
    EXPECT_EQ(s.mWorldPos.x, 101.0f);
    // The capsule's ends are not set above: 101 comes from the default mPos1, whose x is 1.
    EXPECT_EQ(c.mWorldPos1.x, 101.0f);
    EXPECT_EQ(r.mWorldPos.x, 101.0f);
    EXPECT_EQ(a.mWorldPos.x, 101.0f);
    // The flag alone marks the parent as killed. The object lives to the end of the test, so
    // reading its matrix once more is still valid.
    parent.setBeFlag(cUnit::BE_DEAD);
    p.moveAfter(), s.moveAfter(), c.moveAfter(), r.moveAfter(), a.moveAfter();
    EXPECT_EQ(p.mpParent, nullptr);
    EXPECT_EQ(s.mpParent, nullptr);
    EXPECT_EQ(c.mpParent, nullptr);
    EXPECT_EQ(a.mpParent, nullptr);
    // With the parent gone the local place is taken as the world place, so x falls from 101 back
    // to 1.
    EXPECT_EQ(p.mWorldPos.x, 1.0f);
    EXPECT_EQ(s.mWorldPos.x, 1.0f);
    EXPECT_EQ(a.mWorldPos.x, 1.0f);
    // The region carried by the dying parent this once; it lets go after.
    EXPECT_EQ(r.mpParent, nullptr);
}

} // namespace lightkinds
