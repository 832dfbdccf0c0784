// The occlusion volumes against rays from the eye, the limits of the view
// table and the plane store, and the occluder units.
#include "engine/core/KxMatrixOps.h"
#include "engine/light/sOccluder.h"
#include "engine/render/cDraw.h"
#include "engine/light/uOccluder.h"
#include "engine/light/uSceneProbe.h"
#include "engine/scenefx/rOccluder.h"
#include "tests/engine/light/LightTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

#include "occlusion_rays_golden.inc"

// Checks the occluder system by building quads in front of a fixed camera, setting up a view and
// asking whether spheres are hidden in it. A quad takes part from the construction of its unit
// until its destruction, so the scope of a unit decides which views it can affect. setupView turns
// the current quads into planes and answers a view number, with 0 meaning no view. That number
// selects the range of planes that the sphere tests read. reset starts the numbering again at 1,
// so tests that expect exact numbers call it first.
struct Occlusion : testing::Test {
    // Creates a system only when none is registered; otherwise own stays null and the tests borrow
    // the existing one. It must be declared before s, because members initialise in order and s
    // reads IOccluder() afterwards. A borrowed system outlives the test, so changed settings carry
    // over.
    std::unique_ptr<sOccluder> own{IOccluder() ? nullptr : new sOccluder};
    sOccluder* s = IOccluder();
    FrontCamera cam;
    void SetUp() override {
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->mOccluderCount, 0u);
        s->reset();
    }
    void TearDown() override { s->setOccluder(nullptr); }
    bool sphereHidden(uint32_t view, const float* c, float r) const {
        return hiddenInView(*s, view, c[0], c[1], c[2], r);
    }
    static void place(uOccluder& u, const float (*q)[3]) {
        for (int i = 0; i < 4; ++i) u.mQuad[i] = {q[i][0], q[i][1], q[i][2], 0.0f};
    }
    // Corners run counter-clockwise as seen from +z, starting at +x +y. The square lies parallel
    // to the xy plane, with sides of 2 * half.
    static void square(vector3* quad, float x, float y, float z, float half) {
        quad[0] = {x + half, y + half, z, 0};
        quad[1] = {x - half, y + half, z, 0};
        quad[2] = {x - half, y - half, z, 0};
        quad[3] = {x + half, y - half, z, 0};
    }
};

// The two expectations are one-sided on purpose: a hidden sphere must have all its rays blocked,
// and a clear one must be hidden. A blocked sphere that is reported visible passes, since that
// answer costs drawing time but loses no object.
TEST_F(Occlusion, HiddenOnlyWhereEveryRayIsBlockedAndAlwaysInClearCases) {
    int hiddenCount = 0, clearCount = 0;
    for (uint32_t si = 0; si < std::size(kRayScenes); ++si) {
        const RayScene& scene = kRayScenes[si];
        // Declared inside the loop so that the units of one scene unregister before the next scene
        // is built.
        std::vector<std::unique_ptr<uOccluder>> units;
        for (int q = 0; q < scene.quads; ++q) {
            units.push_back(std::make_unique<uOccluder>());
            place(*units.back(), scene.quad[q]);
        }
        s->mInflateOccluder = scene.inflate;
        s->reset();
        const uint32_t view = s->setupView(cam.m, cam.mi);
        ASSERT_NE(view, 0u) << "scene " << si;
        for (const RaySphere& sp : kRaySpheres) {
            if (sp.scene != int(si)) continue;
            const bool hidden = sphereHidden(view, sp.c, sp.r);
            if (hidden) {
                ++hiddenCount;
                EXPECT_TRUE(sp.blocked) << "hidden but a ray gets through: scene " << si << " sphere at " << sp.c[0]
                                        << ", " << sp.c[1] << ", " << sp.c[2] << " r " << sp.r;
            }
            if (sp.clear) {
                ++clearCount;
                EXPECT_TRUE(hidden) << "well behind the quad but not hidden: scene " << si << " sphere at "
                                    << sp.c[0] << ", " << sp.c[1] << ", " << sp.c[2];
            }
        }
    }
    // Guards against a table with few clear cases, which would let the loop pass while checking
    // almost nothing.
    EXPECT_GT(clearCount, 20);
    EXPECT_GE(hiddenCount, clearCount);
}

TEST_F(Occlusion, TheCoplanarPairInflatesAcrossTheSeam) {
    const RayScene& pair = kRayScenes[std::size(kRayScenes) - 1];
    ASSERT_TRUE(pair.inflate);
    uOccluder a, b;
    place(a, pair.quad[0]);
    place(b, pair.quad[1]);
    // A sphere straddling the overlap region, wider than the overlap: no
    // single built volume holds it; the inflated first one does.
    const float c[3] = {0.0f, 0.0f, -200.0f};
    const float r = 12.0f;
    // The same quads and sphere are tried both ways, so the expected answer is simply the value of
    // inflate.
    for (bool inflate : {false, true}) {
        s->mInflateOccluder = inflate;
        s->reset();
        const uint32_t view = s->setupView(cam.m, cam.mi);
        ASSERT_EQ(view, 1u);
        EXPECT_EQ(sphereHidden(view, c, r), inflate) << inflate;
    }
}

TEST_F(Occlusion, OffIdentityFailedQuadsAndHiddenOccluders) {
    uOccluder u;
    square(u.mQuad, 0, 0, -100, 20);
    const float c[3] = {0, 0, -300};
    s->mUseOccluder = false;
    EXPECT_EQ(s->setupView(cam.m, cam.mi), 0u);
    s->mUseOccluder = true;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(s->setupView(identity, identity), 0u);
    // Reaching in front of the near plane, and edge-on: no volume, no entry.
    u.mQuad[0].z = -0.5f;
    EXPECT_EQ(s->setupView(cam.m, cam.mi), 0u);
    u.mQuad[0] = {20, 0, -100, 0};
    u.mQuad[1] = {-20, 0, -100, 0};
    u.mQuad[2] = {-20, 0, -200, 0};
    u.mQuad[3] = {20, 0, -200, 0};   // in the plane y = 0, through the eye
    EXPECT_EQ(s->setupView(cam.m, cam.mi), 0u);
    // None of the refused setups above may use up a table entry.
    EXPECT_EQ(s->mInfoCount, 0u);
    // Bit 14 clear: registered, no volume.
    square(u.mQuad, 0, 0, -100, 20);
    u.setFlagBit14(false);
    EXPECT_EQ(s->setupView(cam.m, cam.mi), 0u);
    u.setFlagBit14(true);
    // A small occluder behind a big one is dropped; the big one still hides.
    uOccluder small;
    // Seen from the origin, the big quad's half width of 20 at depth 100 covers 30 at depth 150,
    // so this half width of 5 is wholly behind it.
    square(small.mQuad, 0, 0, -150, 5);
    for (bool inflate : {false, true}) {
        s->mInflateOccluder = inflate;
        s->reset();
        const uint32_t view = s->setupView(cam.m, cam.mi);
        ASSERT_EQ(view, 1u);
        // Five planes make one volume, so a count of 10 would mean the small quad was kept.
        EXPECT_EQ(s->mRanges[view].mEnd - s->mRanges[view].mFirst, 5) << inflate;
        EXPECT_TRUE(sphereHidden(view, c, 10.0f));
    }
    // A sphere touching a side plane exactly counts as inside.
    const float plane[20] = {0, 0, 1, 5, 1, 0, 0, 2, 0, 1, 0, 2, -1, 0, 0, 2, 0, -1, 0, 2};
    // Against the plane (-1, 0, 0, 2) the centre's distance is -1 + 2 = 1, exactly the radius.
    const float touching[4] = {1, 0, 0, 1};
    EXPECT_TRUE(sOccluder::isSphereHidden(touching, plane));
}

TEST_F(Occlusion, ViewsPastTheTableOrTheContextsBitsAnswerNothing) {
    uOccluder u;
    square(u.mQuad, 0, 0, -100, 20);
    // Goes one past the table's 320 entries; the extra call must answer 0 instead of reusing a
    // number.
    for (uint32_t n = 1; n <= 321; ++n) {
        const uint32_t view = s->setupView(cam.m, cam.mi);
        EXPECT_EQ(view, n <= 320 ? n : 0u) << n;
    }
    // With one volume per view the ranges lie back to back, so view 320 ends at 5 * 320 = 1600.
    // The other arm applies only to a store of fewer than 1600 planes.
    EXPECT_EQ(s->mRanges[320].mEnd, 5u * 320u > sOccluder::kMaxPlanes ? sOccluder::kMaxPlanes - 3 : 1600u);
    s->reset();
    // selectOccluders stops earlier than setupView because a draw state keeps the view in the mask
    // 0x7F. View 129 would be read back there as 1, the first camera's view.
    for (uint32_t n = 1; n <= 130; ++n) {
        const uint32_t view = s->selectOccluders(cam.m, cam.mi);
        EXPECT_EQ(view, n <= 127 ? n : 0u) << n;   // 7 bits: never another camera's view
    }
}

TEST_F(Occlusion, ThePlaneStoreStopsAppendingWhenFull) {
    std::vector<std::unique_ptr<uOccluder>> units;
    // Centres are 30 apart and squares 20 wide, so gaps of 10 remain and no quad hides another.
    // All 32 give a volume, which makes 160 planes per view.
    for (int i = 0; i < 32; ++i) {
        units.push_back(std::make_unique<uOccluder>());
        square(units.back()->mQuad, float(i % 8) * 30.0f - 105.0f, float(i / 8) * 30.0f - 45.0f, -200, 10);
    }
    s->mInflateOccluder = true;
    uint32_t full = 0, partial = 0, none = 0;
    for (uint32_t n = 0; n < 100; ++n) {
        const uint32_t view = s->setupView(cam.m, cam.mi);
        if (!view) {
            ++none;
            continue;
        }
        const sOccluder::Range& r = s->mRanges[view];
        EXPECT_LE(r.mEnd, sOccluder::kMaxPlanes);
        // A volume is stored whole or not at all; a range cut inside one would lack some of its
        // bounding planes.
        EXPECT_EQ((r.mEnd - r.mFirst) % 5, 0);
        if (r.mEnd - r.mFirst == 160) ++full;
        else ++partial;
    }
    // Twelve full views take 1920 of the 2048 planes. The 128 left hold 25 more volumes, and the
    // last 3 planes are too few for another, so later calls answer 0.
    EXPECT_EQ(full, 2048u / 160u);   // 12 views of 32 volumes
    EXPECT_EQ(partial, 1u);          // then what the store holds
    EXPECT_EQ(none, 100u - 13u);
    EXPECT_EQ(s->mInfoCount, 13u);
}

TEST_F(Occlusion, CandidatesStopAtThirtyTwoUnitsFirst) {
    uOccluder wall;   // registered before the resource comes
    square(wall.mQuad, 0, 0, -100, 20);
    auto* r = new rOccluder;
    ASSERT_TRUE(r->resize(40));
    // These squares sit at y = 190 and above, so none of them can hide the sphere tested at the
    // end; that answer depends on the wall.
    for (uint32_t i = 0; i < 40; ++i)
        square(r->mpOccluder[i].mQuad, float(i % 10) * 30.0f - 135.0f, 200.0f + float(i / 10) * 30.0f, -300, 10);
    s->setOccluder(r);
    // Gives up the test's own reference. The quads are still needed by the setup below, so the
    // system has to hold the resource until TearDown sets it to null.
    r->release();
    const uint32_t view = s->setupView(cam.m, cam.mi);
    ASSERT_NE(view, 0u);
    // There are 41 candidates, the wall and 40 from the resource, but a view takes at most 32.
    EXPECT_EQ(s->mRanges[view].mEnd - s->mRanges[view].mFirst, 5 * 32);
    const float c[3] = {0, 0, -250};
    EXPECT_TRUE(sphereHidden(view, c, 5.0f));   // the unit's volume is among them
}

TEST_F(Occlusion, TheMoverCarriesTheQuadsUntilItGoes) {
    uOccluder u;
    square(u.mQuad, 0, 0, -100, 20);
    // Moved to x = 80..120 at depth 100, the quad covers x = 240..360 at depth 300, which holds
    // this sphere. Unmoved it covers -60..60 there and misses it.
    const float behind[3] = {300, 0, -300};   // behind the quad once it is moved by x + 100
    {
        // The inner scope matters: the mover's destruction ends its offset, which the check after
        // the block relies on.
        uOccluderMover mover;
        mover.mPos = {100, 0, 0, 0};
        mover.moveAfter();
        EXPECT_TRUE(sphereHidden(s->setupView(cam.m, cam.mi), behind, 5.0f));
    }
    EXPECT_FALSE(sphereHidden(s->setupView(cam.m, cam.mi), behind, 5.0f));
    // The offset through notify, used while no mover is set.
    const float offset[3] = {100, 0, 0};
    s->notify(0, reinterpret_cast<uintptr_t>(offset));
    EXPECT_TRUE(sphereHidden(s->setupView(cam.m, cam.mi), behind, 5.0f));
    // Withdraws the pointer before the local array goes out of scope, as the system may outlive
    // this test.
    s->notify(0, 0);
}

TEST_F(Occlusion, UnitsBeyondThirtyTwoKillThemselvesAndFittingFlattens) {
    std::vector<std::unique_ptr<uOccluder>> units;
    for (int i = 0; i < 33; ++i) units.push_back(std::make_unique<uOccluder>());
    EXPECT_EQ(s->mOccluderCount, 32u);
    EXPECT_EQ(units[31]->getBeFlag(), uint32_t(cUnit::BE_NEW));
    EXPECT_EQ(units[32]->getBeFlag(), uint32_t(cUnit::BE_KILL));
    units[32].reset();   // not registered: removing it changes nothing
    EXPECT_EQ(s->mOccluderCount, 32u);
    units[0].reset();
    EXPECT_EQ(s->mOccluderCount, 31u);
    units.clear();

    // fitting drops corner 3 perpendicularly onto the plane of the first three. For z = x, the
    // point (1, -1, 3) is off by 2 in z and moves by (1, 0, -1) to (2, -1, 2). Three corners on a
    // line define no plane, so nothing moves.
    struct Case {
        const char* what;
        vector3 q[4];
        vector3 want3;
    };
    const Case cases[] = {
        {"default quad", {{100, 100, 0, 0}, {-100, 100, 0, 0}, {-100, -100, 0, 0}, {100, -100, 0, 0}}, {100, -100, 0, 0}},
        {"corner 3 lifted", {{1, 1, 0, 0}, {-1, 1, 0, 0}, {-1, -1, 0, 0}, {1, -1, 7, 0}}, {1, -1, 0, 0}},
        {"tilted plane z = x", {{1, 1, 1, 0}, {-1, 1, -1, 0}, {-1, -1, -1, 0}, {1, -1, 3, 0}}, {2, -1, 2, 0}},
        {"degenerate: left as it is", {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {5, 6, 7, 0}}, {5, 6, 7, 0}},
    };
    for (const Case& c : cases) {
        uOccluder u;
        for (int i = 0; i < 4; ++i) u.mQuad[i] = c.q[i];
        u.fitting();
        EXPECT_NEAR(u.mQuad[3].x, c.want3.x, 1e-5f) << c.what;
        EXPECT_NEAR(u.mQuad[3].y, c.want3.y, 1e-5f) << c.what;
        EXPECT_NEAR(u.mQuad[3].z, c.want3.z, 1e-5f) << c.what;
        EXPECT_EQ(u.mQuad[0].x, c.q[0].x) << c.what;
    }
}

} // namespace

TEST_F(Occlusion, OnlyTheContextModesOfTheDrawModeGetAView) {
    uOccluder u;
    square(u.mQuad, 0, 0, -100, 20);
    // 0x1135 by default: the scene modes, not the lights' map passes (8, 512).
    struct Case {
        uint16_t mode;
        bool view;
    };
    // A mode gets a view when it shares a bit with mDrawMode. 0x0ECA has several bits set but none
    // in common with 0x1135, so it gets none.
    for (const Case c : {Case{1, true}, Case{4, true}, Case{0x1000, true}, Case{8, false}, Case{512, false},
                         Case{0, false}, Case{0x0ECA, false}}) {
        s->reset();
        cDraw d;
        d.mS.mGroupMask = c.mode;
        d.mS.mOcclusion = 0x7F;   // a stale view is replaced either way
        d.selectOccluders(cam.m, cam.mi);
        EXPECT_EQ((d.mS.mOcclusion & 0x7F) != 0, c.view) << c.mode;
    }
    // The same mode 8 that was refused above is accepted once the setting contains it, so the
    // choice follows mDrawMode and not a fixed list.
    s->mDrawMode = 8;
    s->reset();
    cDraw d;
    d.mS.mGroupMask = 8;
    d.selectOccluders(cam.m, cam.mi);
    EXPECT_NE(d.mS.mOcclusion & 0x7F, 0u);
    // Puts the default back for later tests, which may share this system.
    s->mDrawMode = 0x1135;
}

// The figures a scene probe prints: the views set up in the last frame,
// their volumes and the objects the contexts found hidden, kept as the
// next frame starts; the probe's line carries them.
TEST_F(Occlusion, TheLastFramesFiguresCountViewsVolumesAndHiddenObjects) {
    uOccluder a, b;
    square(a.mQuad, 0, 0, -100, 20);
    square(b.mQuad, 60, 0, -100, 10);
    s->reset();
    cDraw d1, d2;
    for (cDraw* d : {&d1, &d2}) {
        d->mS.mGroupMask = 1;
        d->selectOccluders(cam.m, cam.mi);
        ASSERT_NE(d->mS.mOcclusion & 0x7F, 0u);
    }
    // At depth 300 quad a covers -60..60 on both axes and quad b covers x = 150..210. The first
    // and last spheres are therefore hidden, while the one at y = 200 is outside both.
    const float behind[4] = {0, 0, -300, 5}, beside[4] = {0, 200, -300, 5}, behindB[4] = {180, 0, -300, 4};
    EXPECT_TRUE(d1.isSphereOccluded(behind));
    EXPECT_TRUE(d2.isSphereOccluded(behindB));
    EXPECT_FALSE(d2.isSphereOccluded(beside));
    // The counts become readable when reset closes the frame: two views of two volumes make 4, and
    // the hits of both contexts add up to 2.
    s->reset();
    const sOccluder::Figures& f = s->getLastFigures();
    EXPECT_EQ(f.mViews, 2u);
    EXPECT_EQ(f.mVolumes, 4u);
    EXPECT_EQ(f.mHidden, 2u);
    EXPECT_EQ(uSceneProbe::describe(nullptr, s, 0), "slots none; occlusion views 2 volumes 4 hidden 2");
    // A frame without views nor tests.
    s->reset();
    EXPECT_EQ(uSceneProbe::describe(nullptr, s, 0), "slots none; occlusion views 0 volumes 0 hidden 0");
    EXPECT_EQ(uSceneProbe::describe(nullptr, nullptr, 0), "slots none; occlusion none");
}
