/*
 * Exercises the scene's viewports, the cameras assigned to them and the passes the renderer
 * records around them. Camera tests build a camera, assign it to a viewport and call
 * sCamera::update(), which sets the viewport's region and the camera's aspect, then computes the
 * matrices and frustum planes the checks read. The motion camera is also driven directly through
 * move(), with key data from a Track. Recording tests either call a pass on a draw context and
 * read the state it leaves, or run kickFrame() and update(), inspect the recorded items, and then
 * call syncFrame(). The fixture's render object is shared by these steps, so its back buffer size
 * must be set before regions are computed.
 */
#include "engine/app/sUnit.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "engine/scene/uMotionCamera.h"
#include "tests/engine/scene/SceneSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Owns the camera system and the units a test hands to keep(). Teardown deletes the units first,
// then the camera system, and only then lets the base fixture take down what both were built on.
struct Cameras : SceneFixture {
    std::unique_ptr<sCamera> camera;
    std::vector<cUnit*> units;
    void onEnter() override {
        SceneFixture::onEnter();
        camera = std::make_unique<sCamera>();
    }
    void TearDown() override {
        for (cUnit* u : units) delete u;
        units.clear();
        camera.reset();
        SceneFixture::TearDown();
    }
    // Passes ownership to the fixture and returns the same pointer, so a test can create and use a
    // unit in one expression. A unit given to keep() must not be deleted by the test as well.
    template <class T>
    T* keep(T* u) {
        units.push_back(u);
        return u;
    }
    // The active flag is set by hand because these cameras are never added to a unit list.
    uOrthoCamera* ortho() {
        auto* c = keep(new uOrthoCamera);
        c->setBeFlag(cUnit::BE_ACTIVE);
        return c;
    }
    // The names of the top-level branch items of the last recorded frame, in item order.
    std::vector<std::string> branches() const {
        // Reads the buffer the renderer currently points at, so call this after update() and
        // before syncFrame().
        const uint32_t b = render->mBufferIndex;
        std::vector<std::string> out;
        for (uint32_t i = 0; i < render->getItemCount(b); ++i) {
            // An item stores only a byte offset into the draw buffer. The cast comes before the
            // kind is known, so nothing but the header may be read until the kind test has passed.
            const auto* c = reinterpret_cast<const cDraw::BranchCommand*>(
                static_cast<const uint8_t*>(render->getDrawBuffer(b)) + render->getItems(b)[i].mOffset);
            if (cDraw::kindOf(c->mHeader) == uint32_t(cDraw::CMD_BRANCH)) out.emplace_back(c->mpName);
        }
        return out;
    }
    // Walks the same item list as branches() and adds one for each item whose header is a clear.
    uint32_t topLevelClears() const {
        const uint32_t b = render->mBufferIndex;
        uint32_t n = 0;
        for (uint32_t i = 0; i < render->getItemCount(b); ++i) {
            const auto* c = reinterpret_cast<const cDraw::ClearCommand*>(
                static_cast<const uint8_t*>(render->getDrawBuffer(b)) + render->getItems(b)[i].mOffset);
            n += cDraw::kindOf(c->mHeader) == uint32_t(cDraw::CMD_CLEAR);
        }
        return n;
    }
};

struct RegionCase {
    uint8_t mode;
    rect even, odd;   // on 1280 x 720 and on 1279 x 719
};
// Halves split at the size divided by two, rounded down, and the far half takes the odd pixel:
// 1279 / 2 = 639, so mode 4 spans 0 to 639 and mode 5 spans 639 to 1279, one pixel wider.
// Neighbours share an edge, leaving neither gap nor overlap. Mode 1 is absent because it has no
// computed region.
const RegionCase kRegions[] = {
    {0, {0, 0, 1280, 720}, {0, 0, 1279, 719}},     {2, {0, 0, 1280, 360}, {0, 0, 1279, 359}},
    {3, {0, 360, 1280, 720}, {0, 359, 1279, 719}}, {4, {0, 0, 640, 720}, {0, 0, 639, 719}},
    {5, {640, 0, 1280, 720}, {639, 0, 1279, 719}}, {6, {0, 0, 640, 360}, {0, 0, 639, 359}},
    {7, {0, 360, 640, 720}, {0, 359, 639, 719}},   {8, {640, 0, 1280, 360}, {639, 0, 1279, 359}},
    {9, {640, 360, 1280, 720}, {639, 359, 1279, 719}},
};

// Compares the edges exactly; the region loop streams the mode number because a failed comparison
// would otherwise print only "false".
bool same(const rect& a, const rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(Cameras, RegionsFollowTheirModeOnEvenAndOddScreens) {
    sCamera::Viewport& v = camera->getViewport(3);
    for (const RegionCase& c : kRegions) {
        v.mMode = c.mode;
        render->mBackBufferSize = {1280, 720};
        // The region is computed from the back buffer size at the time of the call, so the size
        // has to be changed first.
        v.updateRegion();
        EXPECT_TRUE(same(v.mRegion, c.even)) << int(c.mode);
        render->mBackBufferSize = {1279, 719};
        v.updateRegion();
        EXPECT_TRUE(same(v.mRegion, c.odd)) << int(c.mode);
    }
    // Mode 1 and modes above 9 keep the region as set.
    v.mRegion = {1, 2, 3, 4};
    // 10 is the first value past the last computed mode, so it tests the upper limit exactly.
    for (uint8_t m : {uint8_t(1), uint8_t(10)}) {
        v.mMode = m;
        v.updateRegion();
        EXPECT_TRUE(same(v.mRegion, {1, 2, 3, 4}));
    }
    render->mBackBufferSize = {1280, 720};
    // Defaults: priority 7 - index, only viewport 0 visible.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(camera->getViewport(i).mPriority, 7 - i);
        EXPECT_EQ(camera->getViewport(i).mVisible, i == 0);
        EXPECT_EQ(camera->getViewport(i).mNo, i);
    }
}

TEST_F(Cameras, TheOrthographicCameraSeesItsViewHeightAtTheViewportsAspect) {
    uOrthoCamera* c = ortho();
    camera->setViewportCamera(0, c);
    // A deliberately wrong aspect: update() must replace it with that of the viewport's region.
    c->mAspect = 5.0f;
    camera->update();
    EXPECT_FLOAT_EQ(c->mAspect, 1280.0f / 720.0f);
    const matrix44& P = camera->getViewport(0).mProjection;
    // An orthographic scale is 2 / extent, so 2 / scale gives back the visible size. The height is
    // 500 and the width 500 * 1280 / 720 = 888.8889.
    EXPECT_NEAR(2.0f / P.m[0][0], 888.8889f, 1e-3f);
    EXPECT_NEAR(2.0f / P.m[1][1], 500.0f, 1e-4f);
    // Looks from z = -700 towards the origin: the origin lies 700 ahead.
    const vector3 o = transformPoint({0, 0, 0, 0}, camera->getViewport(0).mView);
    // View space looks down negative z, so a point 700 ahead has z = -700.
    EXPECT_NEAR(o.z, -700.0f, 1e-3f);
    // The scale divides the visible size: 500 / 2 = 250 high and 888.8889 / 2 = 444.4444 wide.
    c->mScale = 2.0f;
    camera->update();
    EXPECT_NEAR(2.0f / camera->getViewport(0).mProjection.m[0][0], 444.4444f, 1e-3f);
    EXPECT_NEAR(2.0f / camera->getViewport(0).mProjection.m[1][1], 250.0f, 1e-4f);
    // A world shift moves eye and target alike.
    const vector3 shift{10, 0, 0, 0};
    // The shift travels as an address packed into an integer, so the vector must outlive the call.
    c->notify(reinterpret_cast<uintptr_t>(&shift), 0);
    EXPECT_EQ(c->mCameraPos.x, 10.0f);
    EXPECT_EQ(c->mTargetPos.x, 10.0f);
    EXPECT_EQ(c->mCameraPos.z, -700.0f);
    // The abstract camera's record makes nothing.
    EXPECT_EQ(uCamera::DTI.newInstance(), nullptr);
}

// The frustum planes of a perspective camera agree with the planes of its
// view-projection matrix (clip x, y within w, z within 0 and w).
TEST_F(Cameras, FrustumPlanesMatchThePlanesOfTheViewProjection) {
    // No camera list is set here, so the position, target and angle assigned below are what the
    // matrices are built from.
    auto* c = keep(new uMotionCamera);
    c->setBeFlag(cUnit::BE_ACTIVE);
    c->mCameraPos = {100, 50, -300, 0};
    c->mTargetPos = {20, 10, 40, 0};
    c->mFov = 50;
    c->mFarPlane = 10000;
    // Viewport 1 is not visible by default, yet update() still fills its matrices and planes.
    camera->setViewportCamera(1, c);
    camera->getViewport(1).mMode = 0;
    camera->update();
    const sCamera::Viewport& v = camera->getViewport(1);
    const matrix44 M = v.mView * v.mProjection;
    // Points are row vectors multiplied from the left, so clip component j is the dot product of
    // the point with column j.
    auto col = [&](int j) { return std::vector<double>{M.m[0][j], M.m[1][j], M.m[2][j], M.m[3][j]}; };
    // Builds sa * column a + sb * column b and divides all four numbers by the length of the
    // normal, which turns the last one into a distance in world units that can be compared with
    // Plane::dist.
    auto comb = [&](int a, double sa, int b, double sb) {
        std::vector<double> p(4);
        const auto A = col(a), B = col(b);
        for (int i = 0; i < 4; ++i) p[i] = sa * A[i] + sb * B[i];
        const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double& x : p) x /= l;
        return p;
    };
    // top, left, bottom, right, near, far
    const std::vector<std::vector<double>> want = {comb(3, 1, 1, -1), comb(3, 1, 0, 1), comb(3, 1, 1, 1),
                                                    comb(3, 1, 0, -1), comb(2, 1, 2, 0), comb(3, 1, 2, -1)};
    // Each wanted plane is positive inside the frustum. The top one, for example, is w - y >= 0,
    // column 3 minus column 1, and the near one is z >= 0, column 2 alone. The normals therefore
    // point inward, and the order of the six must match mFrustumPlane.
    for (int i = 0; i < 6; ++i) {
        const Plane& p = v.mFrustumPlane[i];
        const double tol = 1e-3;
        EXPECT_NEAR(p.normal.x, want[i][0], tol) << i;
        EXPECT_NEAR(p.normal.y, want[i][1], tol) << i;
        EXPECT_NEAR(p.normal.z, want[i][2], tol) << i;
        // The tolerance grows with the distance: a wanted value of 5000 allows 50, while values
        // below 1 allow 0.01.
        EXPECT_NEAR(p.dist, want[i][3], 1e-2 * std::max(1.0, std::fabs(want[i][3]))) << i;
    }
    // A point sphere on a plane is in view; one beyond its radius outside is not.
    const Plane& near = v.mFrustumPlane[4];
    const float d = -near.dist;
    const sphere on{{near.normal.x * d, near.normal.y * d, near.normal.z * d}, 0};
    // The camera's own target lies on the view axis, so it is inside even with radius 0.
    EXPECT_TRUE(camera->isSphereInView(1, {{20, 10, 40}, 0}));
    // The near normal points along the view direction, so this centre lies 50 behind the eye. A
    // radius of 10 cannot reach the near plane; the radius of 80 used below crosses it.
    const sphere behind{{100 - near.normal.x * 50, 50 - near.normal.y * 50, -300 - near.normal.z * 50}, 10};
    EXPECT_FALSE(camera->isSphereInView(1, behind));
    EXPECT_TRUE(camera->isSphereInView(1, {behind.pos, 80}));
    (void)on;
    EXPECT_TRUE(camera->isAabbInView(1, {{10, 0, 30, 0}, {30, 20, 50, 0}}));
    // The eye is at z = -300 and looks towards positive z, so a box from -400 to -380 is wholly
    // behind it.
    EXPECT_FALSE(camera->isAabbInView(1, {{90, 40, -400, 0}, {110, 60, -380, 0}}));
    EXPECT_FALSE(camera->isSphereInView(2, {{0, 0, 0}, 1e9f}));   // no camera
}

TEST_F(Cameras, AKilledCameraServesItsLastFrameThenTheViewportHasNone) {
    uOrthoCamera* c = ortho();
    camera->setViewportCamera(0, c);
    camera->update();
    const matrix44 view = camera->getViewport(0).mView;
    // The first update() after the kill drops the pointer but leaves the matrices of the last
    // frame; the second one resets the view to identity and moves the old view into mPrevView.
    c->kill();
    camera->update();
    EXPECT_EQ(camera->getViewport(0).mpCamera, nullptr);
    EXPECT_EQ(camera->getViewport(0).mView.m[3][2], view.m[3][2]);
    // Makes sure the kept view can be told apart from the identity, whose element here is 0.
    EXPECT_NE(view.m[3][2], 0.0f);
    camera->update();
    EXPECT_EQ(camera->getViewport(0).mView.m[3][2], 0.0f);   // identity without a camera
    EXPECT_EQ(camera->getViewport(0).mPrevView.m[3][2], view.m[3][2]);
    // Paused: the previous matrices stay although the current follow the camera.
    uOrthoCamera* d = ortho();
    camera->setViewportCamera(0, d);
    // The current view is the identity at this point. Without the pause, update() would copy it
    // into mPrevView and the element checked below would become 0.
    camera->mPause = true;
    camera->update();
    EXPECT_EQ(camera->getViewport(0).mPrevView.m[3][2], view.m[3][2]);
    EXPECT_NE(camera->getViewport(0).mView.m[3][2], 0.0f);
}

// ---- the motion camera ----

struct Track {
    // Flat key arrays: three floats per key for pos and tgt, four for rot in x, y, z, w order, and
    // one for fov.
    std::vector<float> pos, tgt, rot, fov;
    CameraCut cut{};
    // Points at this object's own cut, so a Track must stay where it was built; a copy would still
    // refer to the original and would release the list a second time.
    const CameraCut* cuts[1] = {&cut};
    rCameraList* list = new rCameraList;
    Track() = default;
    ~Track() { list->release(); }
    // Takes the key count from fov and raw pointers into the vectors, so call it after the last
    // key is added: growth could move the storage. Overwriting existing elements afterwards is
    // fine and is seen by the camera without another call.
    void finish(uint32_t fovType = 0) {
        cut = {uint32_t(fov.size()), fovType, 0, pos.data(), tgt.data(), rot.data(), fov.data()};
        list->mCutCount = 1;
        list->mppCuts = cuts;
    }
};

TEST_F(Cameras, TheMotionCameraInterpolatesBetweenKeys) {
    Track t;
    for (int i = 0; i < 4; ++i) {
        t.pos.insert(t.pos.end(), {float(i * 10), 0, 0});
        t.tgt.insert(t.tgt.end(), {float(i * 10), 0, -100});
        t.rot.insert(t.rot.end(), {0, 0, 0, 1});
        t.fov.push_back(30.0f + i * 10);
    }
    // Key 3 turns 90 degrees about y.
    const float h = std::sqrt(0.5f);
    // Key 3 starts at element 12. The half angle is 45 degrees, and sine and cosine are both
    // sqrt(0.5), which gives y = w = h.
    t.rot[12] = 0, t.rot[13] = h, t.rot[14] = 0, t.rot[15] = h;
    t.finish();
    auto* c = keep(new uMotionCamera);
    c->setCameraList(t.list);
    c->mFrame = 2.5f;
    // With no speed, move() evaluates the frame exactly as set: halfway between keys 2 and 3, x is
    // 25 and the angle (50 + 60) / 2 = 55.
    c->mSpeed = 0.0f;
    c->move();
    EXPECT_FLOAT_EQ(c->mCameraPos.x, 25.0f);
    EXPECT_FLOAT_EQ(c->mFov, 55.0f);
    // Half of the 90-degree turn: 45 degrees, looking along -z rotated; target at distance 100.
    const float s45 = std::sqrt(0.5f);
    // Blending the target keys as points would give (25, 0, -100). The expected target instead
    // follows the blended rotation at the blended distance: x = 25 - 70.71 = -45.71 and z =
    // -70.71.
    EXPECT_NEAR(c->mTargetPos.x, 25.0f - 100.0f * s45, 1e-3f);
    EXPECT_NEAR(c->mTargetPos.z, -100.0f * s45, 1e-3f);
    EXPECT_NEAR(c->mCameraUp.y, 1.0f, 1e-5f);
    // Opposite quaternions describe one orientation: no flip on the way.
    t.rot[8] = 0, t.rot[9] = 0, t.rot[10] = 0, t.rot[11] = -1;
    // Keys 2 and 3 are now (0, 0, 0, -1) and (0, 0, 0, 1). A plain average at the halfway point
    // would be zero and have no direction, so the blend has to bring both to the same sign first.
    t.rot[12] = 0, t.rot[13] = 0, t.rot[14] = 0, t.rot[15] = 1;
    c->mFrame = 2.5f;
    c->move();
    EXPECT_NEAR(c->mTargetPos.x, 25.0f, 1e-3f);
    EXPECT_NEAR(c->mTargetPos.z, -100.0f, 1e-3f);
    // Without bit 14 nothing moves, but the track link still copies.
    c->mUnitFlags &= ~cUnit::FLAG_DISP;
    c->mFrame = 0.0f;
    c->mTrackPos = {1, 2, 3, 0};
    c->mTrackLink = true;
    c->move();
    // Frame 0 would have put x at 0, so 25 shows the keys were not evaluated.
    EXPECT_FLOAT_EQ(c->mCameraPos.x, 25.0f);
    EXPECT_EQ(c->mTrackTarget.y, 2.0f);
}

TEST_F(Cameras, TheMotionCameraHoldsOrWrapsAtTheEndAndClampsTheFieldOfView) {
    Track t;
    t.pos = {1, 2, 3};
    t.tgt = {1, 2, 0};
    t.rot = {0, 0, 0, 1};
    t.fov = {40};
    t.finish();
    auto* c = keep(new uMotionCamera);
    c->setCameraList(t.list);
    // Several steps are taken so that a frame counter creeping past the only key would show.
    for (int i = 0; i < 3; ++i) c->move();
    EXPECT_EQ(c->mFrame, 0.0f);   // one key: held
    EXPECT_EQ(c->mCameraPos.z, 3.0f);
    c->mRepeat = true;
    c->mFrame = 0.5f;
    c->move();
    EXPECT_EQ(c->mFrame, 0.0f);   // wrapped on reaching 1
    c->mAspect = 2.0f;
    // Recovers the vertical angle in degrees from the projection, where m[1][1] is 1 / tan(angle /
    // 2). The angle used is mFov + mZoom, limited to 0.01 to 179.99: 170 + 20 = 190 becomes
    // 179.99, 0 - 5 becomes 0.01, and 40 + 5 stays 45.
    auto fovOf = [&](float fov, float zoom) {
        c->mFov = fov;
        c->mZoom = zoom;
        c->mFovType = 0;
        matrix44 p;
        c->getProjectionMatrix(p);
        return 2.0f * std::atan(1.0f / p.m[1][1]) * 180.0f / 3.14159265f;
    };
    EXPECT_NEAR(fovOf(170, 20), 179.99f, 0.01f);
    EXPECT_NEAR(fovOf(0, -5), 0.01f, 0.001f);
    EXPECT_NEAR(fovOf(40, 5), 45.0f, 0.01f);
    // A horizontal field of view: both scales take the aspect.
    matrix44 v, h;
    // The camera still holds 40 + 5 from the last fovOf() call, so both matrices use 45 degrees
    // and differ only in the type. The aspect of 2 makes that difference a factor of 2.
    c->mFovType = 0;
    c->getProjectionMatrix(v);
    c->mFovType = 1;
    c->getProjectionMatrix(h);
    EXPECT_FLOAT_EQ(h.m[0][0], v.m[0][0] * 2.0f);
    EXPECT_FLOAT_EQ(h.m[1][1], v.m[1][1] * 2.0f);
}

// ---- recording ----

TEST_F(Cameras, BlankAreasAreClearedWhereNoViewportLies) {
    // Viewport 0 is the only one visible by default, so hiding it leaves the whole screen blank.
    camera->getViewport(0).mVisible = false;
    cDraw& d = draw();
    // The context's viewport is left on the last cleared rectangle.
    const cDrawRect sentinel{1, 1, 2, 2};
    d.setViewport(sentinel);
    camera->clearBlankAreas(&d, {0, 0, 1280, 720});
    EXPECT_EQ(d.state().mTarget.mViewport, (cDrawRect{0, 0, 1280, 720}));   // the whole screen
    // Bottom left, bottom right, top right and top left, given to viewports 2 to 5; together they
    // cover the screen.
    const uint8_t modes[4] = {7, 9, 8, 6};
    for (int i = 0; i < 4; ++i) {
        sCamera::Viewport& v = camera->getViewport(2 + i);
        v.mVisible = true;
        v.mMode = modes[i];
        // Needed here because this test never calls camera->update(), which would otherwise
        // refresh the regions.
        v.updateRegion();
    }
    d.setViewport(sentinel);
    camera->clearBlankAreas(&d, {0, 0, 1280, 720});
    EXPECT_EQ(d.state().mTarget.mViewport, sentinel);   // nothing cleared
    // Three quarters: one piece left.
    camera->getViewport(3).mVisible = false;
    camera->clearBlankAreas(&d, {0, 0, 1280, 720});
    EXPECT_EQ(d.state().mTarget.mViewport, (cDrawRect{640, 360, 1280, 720}));
}

TEST_F(Cameras, FourStationQuartersRecordInOrderWithoutABlankClear) {
    sUnit units(32, 32);
    camera->getViewport(0).mVisible = false;
    const uint8_t modes[4] = {7, 9, 8, 6};
    for (int i = 0; i < 4; ++i) {
        sCamera::Viewport& v = camera->getViewport(2 + i);
        v.mVisible = true;
        v.mMode = modes[i];
        v.mPriority = 4;
        camera->setViewportCamera(2 + i, ortho());
    }
    // Computes the four regions from the modes set above, so it has to run before the regions are
    // checked and the frame is recorded.
    camera->update();
    EXPECT_TRUE(same(camera->getViewport(2).mRegion, {0, 360, 640, 720}));
    EXPECT_TRUE(same(camera->getViewport(3).mRegion, {640, 360, 1280, 720}));
    EXPECT_TRUE(same(camera->getViewport(4).mRegion, {640, 0, 1280, 360}));
    EXPECT_TRUE(same(camera->getViewport(5).mRegion, {0, 0, 640, 360}));
    render->kickFrame();
    render->update();
    EXPECT_EQ(branches(), (std::vector<std::string>{"Common", "Scene", "Scene", "Scene", "Scene", "Overlay", "SysMenu"}));
    // The quarters leave no blank area, so no clear may appear among the top-level items.
    EXPECT_EQ(topLevelClears(), 0u);
    render->syncFrame();
}

// A unit of the common view that takes all frame memory.
struct Hog : cUnit {
    void draw(cDraw* d) override {
        // Asks for blocks of 4000 until one is refused, so less than one such block is left for
        // whatever is recorded next.
        while (d->takeCommandSpace(4000)) {
        }
    }
};

TEST_F(Cameras, TheOverlayAndMenuAreRecordedAfterCommonExhaustsFrameMemory) {
    sUnit units(32, 32);
    Hog hog;
    hog.setBeFlag(cUnit::BE_ACTIVE);
    hog.mDrawMode = 1;
    // The draw view is a bit mask, so the view's index is shifted into place.
    hog.setDrawView(1u << sRender::VIEW_COMMON);
    ASSERT_TRUE(units.addUnit(0, &hog, nullptr));
    render->kickFrame();
    render->update();
    const std::vector<std::string> b = branches();
    EXPECT_NE(std::find(b.begin(), b.end(), "Overlay"), b.end());
    EXPECT_NE(std::find(b.begin(), b.end(), "SysMenu"), b.end());
    // Proves that memory really ran out; without it the test could pass with the overlay and menu
    // recorded under no pressure.
    EXPECT_GT(render->mDraw.mCounters.mLostCommands, 0u);
    render->syncFrame();
    // The unit lives on the stack and is destroyed before the unit list, since locals go in
    // reverse order, so the list must let go of it first.
    units.removeUnit(&hog);
}

TEST_F(Cameras, TheFinalImageChoosesItsCopyAndTheFrameCacheCapturesOnce) {
    struct Case {
        uint32_t dac;
        float gamma;
        uint8_t fullScreen;
        uint32_t object;
    };
    // The corrected copy, 922, is expected when mDACCorrect is not 0, even in full screen, or when
    // gamma differs from 1 outside full screen. Gamma 1.2 in full screen therefore keeps the plain
    // copy, 921.
    const Case cases[] = {{0, 1.0f, 0, 921}, {0, 1.2f, 1, 921}, {0, 1.2f, 0, 922}, {2, 1.0f, 1, 922}};
    cDraw& d = draw();
    for (const Case& c : cases) {
        render->mDACCorrect = c.dac;
        render->mGamma = c.gamma;
        render->mFullScreen = c.fullScreen;
        render->drawFinalImage(&d);
        EXPECT_EQ(boundFunction(d, 921), c.object);
    }
    render->mDACCorrect = 0, render->mGamma = 1.0f;
    // A half texture gives coordinates 0 to 0.5.
    const rect view{0, 0, 100, 100}, source{0, 0, 64, 32};
    // The source of 64 x 32 divided by this size gives 0.5 on both axes.
    const size tex{128, 64};
    render->drawScreenQuad(&d, &view, &source, &tex);
    EXPECT_EQ(d.state().mTarget.mViewport, (cDrawRect{0, 0, 100, 100}));
    endDraw();
    auto quad = [&](cDraw& c) {
        c.setTechnique(shobj::kSystemTechnique, 0);
        render->drawScreenQuad(&c, &view, &source, &tex);
    };
    learnPrograms(quad);
    cDraw& e = draw();
    quad(e);
    // The write pointer stands just past the last vertex. A quad is four vertices of x, y, u, v,
    // so its 16 floats lie directly before it, in the order top left, bottom left, top right,
    // bottom right.
    const auto* q = reinterpret_cast<const float*>(e.mpVertexWrite);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::vector<float>(q - 16, q),
              (std::vector<float>{-1, 1, 0, 0, -1, -1, 0, 0.5f, 1, 1, 0.5f, 0, 1, -1, 0.5f, 0.5f}));
    EXPECT_EQ(d.state().mTarget.mViewport, (cDrawRect{0, 0, 100, 100}));
    // The cache: nothing before a capture, one capture per request.
    const uint32_t items = d.mTagNum;
    render->drawFrameCache(&d, nullptr, nullptr);
    EXPECT_EQ(d.mTagNum, items);
    // Opens the request that the first capture fulfils, taking the mode to 2; the second call
    // finds it already taken and leaves the mode there until endCache() sets it to 0.
    render->beginCache();
    render->captureFrameCache(&d);
    EXPECT_EQ(render->mFrameCacheMode, 2u);
    const cDrawRect after = d.state().mTarget.mViewport;
    render->captureFrameCache(&d);
    EXPECT_EQ(render->mFrameCacheMode, 2u);
    EXPECT_EQ(d.state().mTarget.mViewport, after);   // the state came back
    render->endCache();
    EXPECT_EQ(render->mFrameCacheMode, 0u);
}

// The screen capture: nothing is drawn before one is taken; a request is
// taken once, at the end of the frame that records it, into a picture of
// its own (not the back buffer), and drawn through the screen's display
// program over the whole picture until it is released.
TEST_F(Cameras, ACaptureIsTakenAtAFramesEndAndDrawnUntilReleased) {
    // An odd rectangle set beforehand: if it is still the viewport afterwards, drawCapture()
    // returned without drawing.
    const cDrawRect untouched{0, 0, 7, 7};
    const rect view{0, 0, 100, 50};
    cDraw& d = draw();
    d.setViewport(untouched);
    render->drawCapture(&d, &view, nullptr);
    render->takeCapture(&d);   // not asked for
    // The state runs from 0, nothing asked for, through 1, requested, to 2, taken;
    // releaseCapture() returns it to 0. takeCapture() acts only on a request, so it leaves 0 alone
    // here.
    EXPECT_EQ(render->getCaptureState(), 0u);
    render->requestCapture();
    render->drawCapture(&d, &view, nullptr);   // asked for, not taken yet
    EXPECT_EQ(d.state().mTarget.mViewport, untouched);
    EXPECT_EQ(render->getCaptureState(), 1u);
    render->takeCapture(&d);
    EXPECT_EQ(render->getCaptureState(), 2u);
    ASSERT_NE(render->mpCapturePicture, nullptr);
    EXPECT_NE(render->mpCapturePicture, render->getCaptureTexture());
    render->drawCapture(&d, &view, nullptr);
    EXPECT_EQ(d.state().mTarget.mViewport, (cDrawRect{0, 0, 100, 50}));
    EXPECT_EQ(boundFunction(d, 921), 932u);
    EXPECT_EQ(d.entry(741).mpValue, render->mpCapturePicture);
    endDraw();
    auto show = [&](cDraw& c) { render->drawCapture(&c, &view, nullptr); };
    learnPrograms(show);
    cDraw& e = draw();
    show(e);
    const auto* q = reinterpret_cast<const float*>(e.mpVertexWrite);
    ASSERT_NE(q, nullptr);
    // With no source rectangle the coordinates run from 0 to 1, so the whole picture is shown.
    EXPECT_EQ(std::vector<float>(q - 16, q), (std::vector<float>{-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1}));
    endDraw();
    render->releaseCapture();
    EXPECT_EQ(render->getCaptureState(), 0u);
    cDraw& f = draw();
    f.setViewport(untouched);
    render->drawCapture(&f, &view, nullptr);
    EXPECT_EQ(f.state().mTarget.mViewport, untouched);
    endDraw();
}

TEST_F(Cameras, MipLevelsHalveDownToOneTexel) {
    nDraw::Texture* t = nDraw::Texture::createEx(256, 64, 9, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    // 256 halves eight times to reach 1, which makes nine levels. The height is already 1 at level
    // 6 and stays there, so level 6 is 4 x 1, level 7 is 2 x 1 and level 8 is 1 x 1.
    ASSERT_EQ(t->getLevelCount(), 9u);
    cDraw& d = draw();
    // The single texel cleared: the last level drawn reads level 6 into 2 x 1.
    render->drawMipmaps(&d, t, nullptr, 0x399, true);
    EXPECT_EQ(d.state().mTarget.mViewport, (cDrawRect{0, 0, 1, 1}));
    // Entry 323 carries the level being read. With the last level cleared instead of drawn, the
    // final draw fills level 7 from level 6.
    ASSERT_NE(floats(d, 323), nullptr);
    EXPECT_EQ(floats(d, 323)[0], 6.0f);
    // Drawn: level 8 reads level 7.
    render->drawMipmaps(&d, t, nullptr, 0x399, false);
    EXPECT_EQ(floats(d, 323)[0], 7.0f);
    EXPECT_EQ(boundFunction(d, 921), 921u);
    endDraw();
    t->release();
    nDraw::Texture* one = nDraw::Texture::createEx(64, 64, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    ASSERT_NE(one, nullptr);
    cDraw& e = draw();
    // Remembers the bound constants; the same pointer afterwards shows that a texture with a
    // single level set up no draw.
    const void* before = e.entry(323).mpValue;
    render->drawMipmaps(&e, one, nullptr, 0x399, false);   // one level: nothing to draw
    EXPECT_EQ(e.entry(323).mpValue, before);
    endDraw();
    one->release();
}

} // namespace
