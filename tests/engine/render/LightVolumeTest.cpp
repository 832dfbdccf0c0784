// Light volumes: the shapes of the bounded kinds, the kind chosen per
// light class, the draw groups, culling, the camera-inside states and the
// passes a light records into a deferred scene view.
#include "RenderFixture.h"
#include "content/SystemShaderTable.h"
#include "engine/light/uAmbientShadow.h"
#include "engine/light/uLight.h"
#include "engine/render/cDraw.h"
#include "engine/render/cLightVolume.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/support/ShaderTable.h"

#include <cmath>
#include <string>

namespace {

vector3 apply(const matrix44& m, float x, float y, float z) { return transformPoint({x, y, z, 0}, m); }

void expectNear(const vector3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

TEST(LightShape, SphereAndConeMatricesPlaceTheUnitMeshes) {
    cLightShapeSphere s;
    s.build({1, 2, 3, 0}, 10.0f);
    EXPECT_NEAR(s.getMatrix().m[0][0], 10.823922f, 1e-5f);
    EXPECT_NEAR(s.mSphere.r, 10.823922f, 1e-5f);
    expectNear(apply(s.getMatrix(), 0, 0, 0), 1, 2, 3, "centre");
    expectNear(apply(s.getMatrix(), 1, 0, 0), 1 + 10.823922f, 2, 3, "rim");

    // Directions: along -Z (no turn), along +X, and along +Z (the half turn).
    const vector3 dirs[3] = {{0, 0, -1, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    for (const vector3& d : dirs) {
        cLightShapeCone c;
        c.build({5, 0, 0, 0}, d, 90.0f, 10.0f);
        expectNear(apply(c.getMatrix(), 0, 0, 1), 5, 0, 0, "apex at the light");
        expectNear(apply(c.getMatrix(), 0, 0, 0), 5 + d.x * 10, d.y * 10, d.z * 10, "base at the range");
        // Base radius tan(45) x range x k.
        const vector3 rim = apply(c.getMatrix(), 1, 0, 0), base = apply(c.getMatrix(), 0, 0, 0);
        const float r = std::sqrt((rim.x - base.x) * (rim.x - base.x) + (rim.y - base.y) * (rim.y - base.y) +
                                  (rim.z - base.z) * (rim.z - base.z));
        EXPECT_NEAR(r, 10.823922f, 1e-3f);
    }
    cLightShapeCone back;
    back.build({0, 0, 0, 0}, {0, 0, 1, 0}, 60.0f, 10.0f);
    EXPECT_FLOAT_EQ(back.mRotation.x, 0.0f);
    EXPECT_FLOAT_EQ(back.mRotation.y, -1.0f);
    EXPECT_FLOAT_EQ(back.mRotation.w, 0.0f);
    // The test frustum covers the cone from the light out to the range, not behind it.
    EXPECT_TRUE(back.mFrustum.isSphereVisible({0, 0, 5, 0}, 0.1f));
    EXPECT_FALSE(back.mFrustum.isSphereVisible({0, 0, -3, 0}, 0.1f));
    EXPECT_FALSE(back.mFrustum.isSphereVisible({0, 0, 14, 0}, 0.1f));
}

TEST(LightShape, CapsuleAndCuboidBoxes) {
    uCapsuleLight cap;
    cap.mWorldPos0 = cap.mWorldPos1 = {1, 1, 1, 0};
    cap.mEnd = 2.0f;
    cLightVolumeCapsule vc;
    vc.buildVolume(&cap);
    expectNear(vc.mBox.extent, 2, 2, 2, "coincident ends: radius all round");
    expectNear({vc.mBox.coord.m[2][0], vc.mBox.coord.m[2][1], vc.mBox.coord.m[2][2], 0}, 0, 0, 1, "along +Z");
    expectNear(apply(vc.getVolumeMatrix(), 0, 0, 1), 1, 1, 3, "cube face");

    cap.mWorldPos0 = {0, 0, 0, 0};
    cap.mWorldPos1 = {0, 0, -4, 0};   // opposite to +Z: the half turn
    vc.buildVolume(&cap);
    expectNear(vc.mBox.extent, 2, 2, 4, "half length + radius");
    expectNear(apply(vc.getVolumeMatrix(), 0, 0, 0), 0, 0, -2, "centre");
    expectNear(apply(vc.getVolumeMatrix(), 0, 0, 1), 0, 0, -6, "end cap");

    uCuboidLight cub;
    cub.mPos = {0, 0, 0, 0};
    cub.mDir = {1, 0, 0, 0};
    cub.mUpDir = {0, 1, 0, 0};
    cub.mWidth = 4, cub.mHeight = 2, cub.mIncreaseStart = 0, cub.mDecreaseEnd = 10;
    cLightVolumeCuboid vq;
    vq.buildVolume(&cub);
    expectNear({vq.mBox.coord.m[3][0], vq.mBox.coord.m[3][1], vq.mBox.coord.m[3][2], 0}, 5, 0, 0, "centre 5 along");
    expectNear(vq.mBox.extent, 2, 1, 5, "half depth 5");
    expectNear(apply(vq.getVolumeMatrix(), 0, 0, 1), 0, 0, 0, "near face at the start");
    expectNear(apply(vq.getVolumeMatrix(), 0, 0, -1), 10, 0, 0, "far face at the end");

    uLight box;
    box.mVolume = {{-1, 0, 2, 0}, {3, 4, 6, 0}};
    cLightVolumeBox vb;
    vb.buildVolume(&box);
    expectNear(apply(vb.getVolumeMatrix(), -1, -1, -1), -1, 0, 2, "min corner");
    expectNear(apply(vb.getVolumeMatrix(), 1, 1, 1), 3, 4, 6, "max corner");
}

struct LightVolume : RenderFixture {
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<nDraw::Scene> view;
    void onEnter() override {
        RenderFixture::onEnter();
        make();
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
    }
    bool kicked = false;
    void TearDown() override {
        if (kicked) {
            render->mItemCount[render->mBufferIndex] = render->mDraw.finish();
            render->syncFrame();
        }
        view.reset();
        shaders.reset();
        RenderFixture::TearDown();
    }
    cDraw& context(uint32_t flags) {
        cDraw& d = render->mDraw;
        if (!kicked) {
            render->kickFrame();
            render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
            kicked = true;
        }
        d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
        // At the origin looking down -z, 90 degrees, near 1, far 100.
        const float v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float zn = 1, zf = 100;
        const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
        d.setCamera(v, proj, {0, 0, 1280, 720}, 5.0f);
        view = std::make_unique<nDraw::Scene>();
        view->mFlags = flags;
        d.mpScene = view.get();
        d.mGroupMask = 0x11;
        return d;
    }
};

TEST_F(LightVolume, TheKindFollowsTheClassAndTheBoundedBit) {
    uLight plain;
    uPointLight point;
    uSpotLight spot;
    uCapsuleLight capsule;
    uCuboidLight cuboid;
    uLight* lights[5] = {&plain, &point, &spot, &capsule, &cuboid};
    for (uLight* l : lights) {
        l->mShaderHandle = 0x87A4A8CC;
        l->mAttrWord &= ~uint32_t(uLight::STATUS_BOUNDED);
        std::unique_ptr<cLightVolume> v(cLightVolume::create(l));
        EXPECT_NE(dynamic_cast<cLightVolumeQuad*>(v.get()), nullptr);   // bounded bit clear
        l->mAttrWord |= uLight::STATUS_BOUNDED;
    }
    auto kindOf = [](uLight* l) { return std::unique_ptr<cLightVolume>(cLightVolume::create(l)); };
    EXPECT_NE(dynamic_cast<cLightVolumeBox*>(kindOf(&plain).get()), nullptr);
    EXPECT_NE(dynamic_cast<cLightVolumePoint*>(kindOf(&point).get()), nullptr);
    EXPECT_NE(dynamic_cast<cLightVolumeSpot*>(kindOf(&spot).get()), nullptr);
    EXPECT_NE(dynamic_cast<cLightVolumeCapsule*>(kindOf(&capsule).get()), nullptr);
    EXPECT_NE(dynamic_cast<cLightVolumeCuboid*>(kindOf(&cuboid).get()), nullptr);

    // The after-move step makes the volume once, then updates it.
    uPointLight p;
    p.setAttr(p.getAttr() | uLight::ATTR_AMBIENT);
    p.moveAfter();
    EXPECT_EQ(p.mpLightVolume, nullptr);   // no shader handle
    p.setAttr(p.getAttr() & ~uint32_t(uLight::ATTR_AMBIENT));
    p.mEnd = 10;
    p.moveAfter();
    cLightVolume* made = p.mpLightVolume;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(p.mUnitGroup[0] & 0x11, 0x11u);
    p.mAttrWord &= ~uint32_t(uLight::STATUS_BOUNDED);
    p.moveAfter();
    EXPECT_EQ(p.mpLightVolume, made);   // the kind stays
    EXPECT_EQ(p.mUnitGroup[0] & 0x11, 0u);

    // A full-screen light with hybrid lighting set never gets groups 0 and 4.
    uLight q;
    q.mShaderHandle = 1;
    render->mDeferredLightingHybridLighting = true;
    q.moveAfter();
    EXPECT_EQ(q.mUnitGroup[0] & 0x11, 0u);
    render->mDeferredLightingHybridLighting = false;
    q.moveAfter();
    EXPECT_EQ(q.mUnitGroup[0] & 0x11, 0x11u);
}

// Records the passes it is asked to draw.
struct CountingVolume : cLightVolumeQuad {
    uint32_t calls = 0;
    uint32_t bias = 0;
    void drawLight(cDraw* d, uLight*) override {
        ++calls;
        bias = d->state().mSortPass >> 5;
    }
};

TEST_F(LightVolume, AFullScreenLightIsDrawnOncePerPassOfItsView) {
    uLight l;
    l.mShaderHandle = 1;
    auto* counting = new CountingVolume;
    l.mpLightVolume = counting;
    struct Case {
        uint32_t flags, group, groupMask, draws;
    } cases[] = {{0x0000, 1, 0x11, 0}, {0x4000, 1, 0x11, 1}, {0x6000, 1, 0x11, 2},
                 {0x6000, 0, 0x11, 0}, {0x2000, 1, 0x11, 0}, {0x6000, 1, 0x02, 0}};
    for (const Case& c : cases) {
        cDraw& d = context(c.flags);
        d.mGroupMask = uint16_t(c.groupMask);
        l.mGroup = c.group;
        counting->calls = 0;
        l.draw(&d);
        EXPECT_EQ(counting->calls, c.draws) << std::hex << c.flags << " group " << c.group;
        if (c.draws) { EXPECT_EQ(counting->bias, 1000u); }
    }
    // The full-screen pass: technique pass 8, or 9 for separate specular;
    // blend 585/584 for the integer-log HDR mode, else 583/385.
    for (uint32_t light : {1u, 2u})
        for (uint32_t hdr : {1u, 3u}) {
            cDraw& d = context(0x4000);
            view->mDeferredLightingLight = light;
            view->mDeferredLightingHDR = hdr;
            cLightVolumeQuad q;
            q.drawFullScreen(&d, &l);
            EXPECT_EQ(d.state().mTechnique, lightobj::kTechnique);
            EXPECT_EQ(d.state().mPassNo, light == 2 ? 9u : 8u);
            const uint32_t blend = hdr == 3 ? (light == 2 ? 585 : 584) : (light == 2 ? 583 : 385);
            EXPECT_EQ(d.state().mRender.mpBlend, d.entry(blend).mpValue) << light << " " << hdr;
            EXPECT_EQ(d.state().mRender.mpDepthStencil, d.entry(386).mpValue);
            EXPECT_EQ(d.state().mRender.mpRasterizer, d.entry(394).mpValue);
        }
}

TEST_F(LightVolume, BoundedVolumesCullAndChooseTheirStatesByTheCamera) {
    uPointLight p;
    p.mShaderHandle = 1;
    p.mAttrWord |= uLight::STATUS_BOUNDED;
    p.mGroup = 1;
    struct Case {
        vector3 pos;
        float range;
        bool culled, inside;
    } cases[] = {
        {{0, 0, -50, 0}, 5, false, false},   // wholly inside every plane
        {{0, 0, 20, 0}, 5, true, false},     // behind the camera
        {{0, 0, -2, 0}, 5, false, true},     // the near plane lies in the sphere; inside the far plane
        {{0, 0, 0, 0}, 500, true, true},     // crosses all six planes
    };
    for (const Case& c : cases) {
        cDraw& d = context(0x4000);
        p.mPos = c.pos;
        p.mStart = 0;
        p.mEnd = c.range;
        p.moveAfter();
        auto* v = dynamic_cast<cLightVolumePoint*>(p.mpLightVolume);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->isCulled(&d, &p), c.culled) << c.pos.z;
        EXPECT_EQ(v->isCameraInside(&d, &p), c.inside) << c.pos.z;
    }
}

TEST_F(LightVolume, ASpotLightsLightingPassTakesTheInsideOrOutsideStates) {
    uSpotLight s;
    s.mShaderHandle = 1;
    s.mAttrWord |= uLight::STATUS_BOUNDED;
    s.mGroup = 1;
    s.mCone = 60;
    s.mStart = 0;
    s.mEnd = 20;
    s.mDir = {0, 0, -1, 0};
    for (bool inside : {true, false}) {
        cDraw& d = context(0x4000);
        s.mPos = inside ? vector3{0, 0, 2, 0} : vector3{0, 0, -40, 0};
        s.moveAfter();
        auto* v = dynamic_cast<cLightVolumeSpot*>(s.mpLightVolume);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->isCameraInside(&d, &s), inside);
        d.pushState(false);
        v->drawVolume(&d, &s);
        EXPECT_EQ(d.state().mRender.mpDepthStencil, d.entry(inside ? 582 : 581).mpValue);
        EXPECT_EQ(d.state().mRender.mpRasterizer, d.entry(inside ? 396 : 395).mpValue);
        EXPECT_EQ(d.state().mTechnique, lightobj::kTechnique);
        EXPECT_EQ(d.state().mPassNo, 4u);
        // The world block holds the volume matrix's first three columns.
        const float* w = static_cast<const float*>(d.entry(319).mpValue);
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w[3], v->getVolumeMatrix().m[3][0]);
        EXPECT_FLOAT_EQ(w[11], v->getVolumeMatrix().m[3][2]);
        d.popState(false);
    }
}

} // namespace

// The slot states a light writes: its constant block, the projection texture
// in the 2D or cube slot by its kind, and the hybrid pair only for a light
// without a volume while hybrid lighting is on. A light without a shader
// leaves the slot's block and textures as they were.
TEST_F(LightVolume, SetLightStatesBindsTheBlockTextureAndHybridPair) {
    auto* flat = new rTexture;
    flat->setTexture(nDraw::Texture::createEx(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr));
    auto* cube = new rTexture;
    cube->setTexture(nDraw::Texture::createEx(4, 4, 1, 6, 39, 0, nDraw::Texture::MISC_CUBE, nullptr, nullptr));
    struct Row {
        bool point;      // else directional
        rTexture* tex;
        bool hybrid;
        bool flatBound, cubeBound, hybridBound;
    } rows[] = {
        {true, flat, true, true, false, false},   // a bounded light never takes the hybrid pass
        {true, cube, true, false, true, false},
        {false, nullptr, true, false, false, true},
        {false, cube, false, false, true, false},
    };
    for (const Row& r : rows) {
        cDraw& d = context(0x4000);
        uPointLight p;
        uInfiniteLight i;
        uLight* l = r.point ? static_cast<uLight*>(&p) : &i;
        l->setProjectionTexture(r.tex);
        l->move();
        l->moveAfter();
        render->mDeferredLightingHybridLighting = r.hybrid;
        d.setEntry(488, nullptr, 0);
        l->setLightStates(&d, 3);
        EXPECT_EQ(d.entry(480).mpValue, &l->mConstants[1]);
        EXPECT_EQ(d.entry(768).mpValue, r.flatBound ? static_cast<const void*>(flat->getTexture()) : nullptr);
        EXPECT_EQ(d.entry(776).mpValue, r.cubeBound ? static_cast<const void*>(cube->getTexture()) : nullptr);
        EXPECT_EQ(d.entry(488).mpValue, r.hybridBound ? static_cast<const void*>(&l->mConstants[1]) : nullptr);

        // Without a shader the block and the textures stay.
        l->setAttr(l->getAttr() | uLight::ATTR_AMBIENT);
        l->moveAfter();
        ASSERT_EQ(l->mShaderHandle, 0u);
        const void* block = d.entry(480).mpValue;
        const void* tex = d.entry(776).mpValue;
        l->move();
        l->setLightStates(&d, 3);
        EXPECT_EQ(d.entry(480).mpValue, block);
        EXPECT_EQ(d.entry(776).mpValue, tex);
    }
    render->mDeferredLightingHybridLighting = true;
    flat->release();
    cube->release();
}

namespace {

// The blob shadow draws only into a view with an ambient mask; the channel
// and blend type choose its blend state and technique flag (a channel past
// 3 keeps what the context held), and its priority goes into the pass bits.
TEST_F(LightVolume, AnAmbientShadowDrawsIntoTheMaskWithTheBlendOfItsChannel) {
    uAmbientShadow blob;
    blob.mPriority = 77;
    blob.mPos = {0, 50, -20, 0};
    blob.moveAfter();
    const nDraw::BlendState* before = nullptr;
    {   // No ambient mask: nothing is recorded.
        cDraw& d = context(0x4000);
        before = static_cast<const nDraw::BlendState*>(d.entry(385).mpValue);
        ASSERT_NE(before, nullptr);
        d.setTechnique(0x1234, 7, 5);
        d.setPass(d.getPass(), 3);
        blob.draw(&d);
        EXPECT_EQ(d.state().mPassNo, 7u);
        EXPECT_EQ(d.state().mTechniqueArg, 5u);
        EXPECT_EQ(d.mSortPass >> 5, 3u);
    }
    struct Row {
        uint32_t blendType, channel;
        bool worded;    // the technique word set
        uint32_t flag;  // its flag
        int blend;      // the preset (set, state) as 10 x set + state; -1: the context's own
    } const rows[] = {
        {0, 0, true, 0, 0},   {0, 1, true, 0, 1},   {0, 2, true, 0, 2},   {0, 3, true, 0, 3},  {0, 4, true, 0, -1},
        {1, 0, true, 1, 10},  {1, 1, true, 1, 11},  {1, 2, true, 1, 12},  {1, 3, true, 0, 3},  {1, 4, false, 7, -1},
        {2, 2, true, 1, 12},
    };
    for (const Row& r : rows) {
        cDraw& d = context(0x4000);
        view->mpAmbientMask = nDraw::Texture::createEx(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr);   // the view holds it
        d.setTechnique(0x1234, 7, 5);
        d.setBlendState(before);
        blob.mBlendType = r.blendType;
        blob.mAmbientMaskGroup = r.channel;
        blob.draw(&d);
        const std::string at = "type " + std::to_string(r.blendType) + " channel " + std::to_string(r.channel);
        EXPECT_EQ(d.state().mPassNo, r.flag) << at;
        EXPECT_EQ(d.state().mTechniqueArg, r.worded ? uAmbientShadow::kTechniqueWord : 5u) << at;
        const nDraw::BlendState* want = r.blend < 0 ? before : uAmbientShadow::maskBlend(uint32_t(r.blend) / 10, r.blend % 10);
        EXPECT_EQ(d.state().mRender.mpBlend, want) << at;
        EXPECT_EQ(d.mSortPass >> 5, 77u) << at;
    }
    // The shared state 3 is one object for both sets.
    EXPECT_EQ(uAmbientShadow::maskBlend(0, 3), uAmbientShadow::maskBlend(1, 3));
}

} // namespace
