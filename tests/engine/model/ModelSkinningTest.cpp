// Skinning of animated model units: the variant chosen against the skinning
// border, and the palette block written once per frame from the joints.
#include "engine/model/uModel.h"
#include "tests/engine/scene/SceneSupport.h"

#include <new>

namespace {

rModel* chainModel(uint32_t n) {
    rModel* m = new rModel;
    m->mJointNum = n;
    m->mpJoints = new (std::nothrow) ModelJointRecord[n];
    m->mpRestMatrices = new (std::nothrow) matrix44[n];
    m->mpInvBindMatrices = new (std::nothrow) matrix44[n];
    for (uint32_t i = 0; i < n; ++i) {
        m->mpJoints[i] = {};
        m->mpJoints[i].mNo = uint8_t(i);
        m->mpJoints[i].mParent = i ? uint8_t(i - 1) : 0xFF;
        m->mpJoints[i].mSymmetry = 0xFF;
        m->mpJoints[i].mOffset[1] = 1.0f;
        m->mpRestMatrices[i] = kIdentityMatrix;
        m->mpRestMatrices[i].m[3][1] = 1.0f;
        m->mpInvBindMatrices[i] = kIdentityMatrix;
        m->mpInvBindMatrices[i].m[3][1] = -float(i + 1);   // the rest pose skins to identity
        m->mJointNoTable[i] = uint8_t(i);
    }
    return m;
}

struct Skinning : SceneFixture {};

TEST_F(Skinning, VariantByJointCountAgainstTheBorder) {
    render->mSkinningBorder = 40;
    struct Case {
        uint32_t joints, a, b;
    } cases[] = {{32, 1104, 1105}, {33, 1106, 1103}, {41, 1102, 1103}};
    for (const Case& c : cases) {
        uModel u;
        rModel* m = chainModel(c.joints);
        u.setModel(m);
        m->release();
        cDraw& d = draw();
        u.setupObjectDraw(&d);
        EXPECT_EQ(boundFunction(d, 1102), c.a) << c.joints;
        EXPECT_EQ(boundFunction(d, 1103), c.b) << c.joints;
        EXPECT_EQ(u.getLastSkinBind(), 1);
        endDraw();
        u.setModel(nullptr);
    }
    uModel none;
    cDraw& d = draw();
    none.setupObjectDraw(&d);
    EXPECT_EQ(none.getLastSkinBind(), 0);
    EXPECT_EQ(&none.getJointMatrix(5), &none.mWorldMatrix);
}

TEST_F(Skinning, PaletteHoldsInverseBindTimesWorldOncePerFrame) {
    uModel u;
    rModel* m = chainModel(13);   // two blocks of 12
    u.setModel(m);
    m->release();
    ASSERT_NE(u.mSkinRange, sScene::kNoJointBlock);
    u.mPos = {2, 0, 0, 0};
    u.updateLocalMatrix();
    u.updateWorldMatrix();
    scene->beginFrame();
    cDraw& d = draw();
    u.setupObjectDraw(&d);
    // A second claim in the same frame gets nothing: the block was written.
    EXPECT_EQ(scene->acquireJointBlock(u.mSkinRange), nullptr);
    const auto* block = reinterpret_cast<const float*>(uintptr_t(d.entry(470).mpValue) & ~uintptr_t(15));
    ASSERT_NE(block, nullptr);
    // The rest pose moved by (2, 0, 0): each joint's columns 0-2 of that translation.
    const float expect[12] = {1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0};
    for (uint32_t j = 0; j < 13; ++j)
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(block[j * 12 + k], expect[k], 1e-5f) << j << "," << k;
    endDraw();
    scene->endFrame();
    u.setModel(nullptr);
}

} // namespace
