// The shadow system's ranking, hand-out and fades against an independent
// model, and the rating's edges: distances, coverage, the query history
// and the newly-visible test.
#include "engine/light/cShadowPriorityState.h"
#include "engine/light/sShadow.h"
#include "engine/light/uShadow.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawTexture.h"
#include "tests/engine/light/LightTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

#include "shadow_slots_golden.inc"

// A view looking down -z from the origin (right-handed, row vectors), a
// 90-degree square frustum with near 1 and far 10000, 100 x 100 pixels.
sShadow::ViewInfo lookingDownZ() {
    // The view matrix is the identity, so world and view space coincide and the sphere and box
    // positions used by the tests can be read as distances straight from the camera.
    sShadow::ViewInfo v;
    matrix44 view{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0f;
    matrix44 proj{};
    const float n = 1.0f, f = 10000.0f;
    proj.m[0][0] = 1.0f;
    proj.m[1][1] = 1.0f;
    // With w = -z, these entries map the near plane to depth 0 and the far plane to depth 1: at z
    // = -1 the two terms cancel, and at z = -10000 the quotient is 1.
    proj.m[2][2] = f / (n - f);
    proj.m[2][3] = -1.0f;
    proj.m[3][2] = n * f / (n - f);
    v.setMatrices(view, proj);
    v.mLeft = 0;
    v.mTop = 0;
    v.mRight = 100;
    v.mBottom = 100;
    // The side planes lean 45 degrees, so both non-zero parts of a unit normal are the square root
    // of one half. Normals point into the frustum and the last value is added to the dot product:
    // for (0, 0, -2000) the near plane gives 2000 - 1 = 1999 and the far plane -2000 + 10000 =
    // 8000, both positive and therefore inside.
    const float h = std::sqrt(0.5f);
    v.mPlanes[0] = {{0, -h, -h}, 0};   // top
    v.mPlanes[1] = {{h, 0, -h}, 0};    // left
    v.mPlanes[2] = {{0, h, -h}, 0};    // bottom
    v.mPlanes[3] = {{-h, 0, -h}, 0};   // right
    v.mPlanes[4] = {{0, 0, -1}, -n};   // near
    v.mPlanes[5] = {{0, 0, 1}, f};     // far
    v.mValid = true;
    return v;
}

// Replays the golden tables frame by frame: set the priorities, flip the slot table, rank view 0,
// then compare slots, fades and finally the maps the shadows take. One system and one set of
// shadows live through all frames, so state left by a frame feeds the next and the frames must run
// in order.
TEST(ShadowSystem, RanksHandsOutAndFadesAsTheModelDoes) {
    sShadow system;
    system.mManagementEnable = true;
    system.mQueryEnable = false;
    system.mBlendWeightPriority = 0.0f;   // the bias alone is the priority
    system.setResourceNum(kGoldenSets);
    std::unique_ptr<PlacedShadow> shadows[kGoldenShadows];
    for (auto& s : shadows) {
        s = std::make_unique<PlacedShadow>();
        system.addNode(s.get());
    }
    sShadow::ViewInfo info;   // no planes, an empty viewport: coverage 0
    info.mValid = true;
    for (int f = 0; f < kGoldenFrames; ++f) {
        for (int s = 0; s < kGoldenShadows; ++s) {
            // A negative golden priority marks a shadow that is out of range in this frame. An
            // entry of 0.3 gives a bias of 0.3 at the origin, while -1 gives a bias of 0 and moves
            // the sphere a million units away.
            const float p = kGoldenPriority[f][s];
            shadows[s]->mPriorityBias = p < 0 ? 0.0f : p;
            shadows[s]->mSphere.pos.x = p < 0 ? 1.0e6f : 0.0f;   // beyond the visible distance
        }
        system.update();   // no camera system: only the table flips
        system.rankView(0, info);
        // Read after update(), because the flip there changes which table is current; an index
        // kept from before would name the other table.
        const uint32_t t = system.getBufferIndex();
        for (int k = 0; k < kGoldenSets; ++k) {
            const sShadow::Slot& slot = system.getSlot(t, 0, uint32_t(k));
            // The golden table names a node by its index in mNodes, which holds still because
            // nodes are neither added nor removed during the frames. For an empty slot the loop
            // condition stops the search at once, so it compares as -1.
            int found = -1;
            for (uint32_t i = 0; i < system.mNodes.getLength() && slot.mpNode; ++i)
                if (system.mNodes.getElement(i) == slot.mpNode) found = int(i);
            EXPECT_EQ(found, kGoldenSlots[f][k].node) << "frame " << f << " slot " << k;
            EXPECT_EQ(slot.mResource, kGoldenSlots[f][k].resource) << "frame " << f << " slot " << k;
        }
        for (int s = 0; s < kGoldenShadows; ++s) {
            const cShadowPriorityState* st = system.findNode(shadows[s].get())->mpState[0];
            ASSERT_NE(st, nullptr);
            EXPECT_EQ(st->mState, kGoldenFades[f][s].state) << "frame " << f << " shadow " << s;
            // Compared exactly, without a tolerance. A change to the fade arithmetic that merely
            // rounds differently shows up here and needs new golden values.
            EXPECT_EQ(st->mAttenuationFade, kGoldenFades[f][s].fade) << "frame " << f << " shadow " << s;
        }
        // What each managed shadow takes before the view is drawn.
        for (int s = 0; s < kGoldenShadows; ++s) {
            PlacedShadow& sh = *shadows[s];
            // Has to follow rankView(), since the maps taken here are compared with the hand-out
            // just made for view 0.
            sh.acquireManagedMaps(0);
            const GoldenTaken& g = kGoldenTaken[f][s];
            // A negative set index means the shadow should end up without maps, so both map
            // pointers are then expected to be null.
            const sShadow::Resource* set = g.set >= 0 ? system.mResourceGroup[0].mpResource[g.set] : nullptr;
            // Without this check, a golden index that points at an empty place in the pool would
            // turn into an expected null and could pass for a shadow that got nothing.
            ASSERT_TRUE(g.set < 0 || set) << "frame " << f << " shadow " << s;
            EXPECT_EQ(sh.mpDepthMap, set ? set->mDepthMap : nullptr) << "frame " << f << " shadow " << s;
            EXPECT_EQ(sh.mpDepthStencil, set ? set->mpDepthStencil : nullptr) << "frame " << f << " shadow " << s;
            EXPECT_EQ(sh.mShadowAttn, g.attenuation) << "frame " << f << " shadow " << s;
            EXPECT_EQ(sh.mDrawEnable, g.visible) << "frame " << f << " shadow " << s;
        }
    }
    // The shadows are declared after the system and are destroyed before it, so their nodes are
    // taken out while the pointers are still valid.
    for (auto& s : shadows) system.removeNode(s.get());
}

// A node can go by removeNode() or by shrinking the node array through its property. Both ways
// must leave the same result: the slot of the lost node emptied in both tables, not just the
// current one, and the other node's slot kept.
TEST(ShadowSystem, RemovingOrResizingAwayANodeClearsItsSlots) {
    for (bool byResize : {false, true}) {
        sShadow system;
        system.mManagementEnable = true;
        system.mQueryEnable = false;
        system.mBlendWeightPriority = 0.0f;
        system.setResourceNum(2);
        PlacedShadow a, b;
        a.mPriorityBias = 0.5f;
        // The lower bias puts b in slot 1 behind a, so slot 1 is the one that must be cleared
        // below.
        b.mPriorityBias = 0.4f;
        system.addNode(&a);
        system.addNode(&b);
        sShadow::ViewInfo info;
        info.mValid = true;
        // Ranking, flipping and ranking again fills both tables; a single ranking would leave one
        // of them empty and the checks on it would prove nothing.
        system.rankView(0, info);
        system.update();
        system.rankView(0, info);
        for (uint32_t t : {0u, 1u}) ASSERT_NE(system.getSlot(t, 0, 1).mpNode, nullptr);
        if (byResize) {
            KxPropertyList list;
            system.createPropertyList(&list);
            KxPropertyNode* nodes = list.findByName("Nodes");
            ASSERT_NE(nodes, nullptr);
            // Cutting the count to 1 drops the node at the end of the array, which is b because it
            // was added last.
            nodes->setCount(1);
        } else {
            system.removeNode(&b);
        }
        ASSERT_EQ(system.mNodes.getLength(), 1u);
        for (uint32_t t : {0u, 1u}) {
            EXPECT_EQ(system.getSlot(t, 0, 1).mpNode, nullptr) << byResize;
            EXPECT_EQ(system.getSlot(t, 0, 1).mResource, -1) << byResize;
            EXPECT_NE(system.getSlot(t, 0, 0).mpNode, nullptr) << byResize;
        }
        system.removeNode(&b);   // no node: nothing changes
        EXPECT_EQ(system.mNodes.getLength(), 1u);
    }
}

// Attenuation goes by the distance to the sphere's surface: a centre 3510 away with radius 10 lies
// 3500 away and is expected at 0.5. Attenuation and priority are checked apart, because managed
// type 1 gets the first but stays out of the ranking.
TEST(ShadowSystem, RatingFollowsDistanceAndTheManagedType) {
    sShadow system;
    system.mQueryEnable = false;
    const sShadow::ViewInfo info = lookingDownZ();
    struct Case {
        const char* what;
        float z, radius;
        uint32_t managedType;
        float wantAttenuation;
        bool rated;
    };
    const Case cases[] = {
        {"near: full attenuation", -2000.0f, 10.0f, 2, 1.0f, true},
        {"half way through the fade", -3510.0f, 10.0f, 2, 0.5f, true},
        {"beyond the visible distance", -4100.0f, 10.0f, 2, 0.0f, false},
        {"behind the camera", 500.0f, 10.0f, 2, 0.0f, false},
        {"attenuation only: never ranked", -3510.0f, 10.0f, 1, 0.5f, false},
    };
    for (const Case& c : cases) {
        PlacedShadow s;
        s.mManagedType = c.managedType;
        s.mSphere = {{0, 0, c.z}, c.radius};
        // A new state for each case keeps the histories of one case from affecting the next.
        cShadowPriorityState st;
        st.updatePriority(system, info, &s, 0);
        EXPECT_NEAR(st.mAttenuationDistance, c.wantAttenuation, 1e-4f) << c.what;
        EXPECT_EQ(st.mPriority > 0.0f, c.rated) << c.what;
    }
    // A sphere round the camera: surface distance 0, closeness from the centre.
    PlacedShadow s;
    // The centre is 30 away and the radius is 50, so the camera sits inside the sphere.
    // Attenuation must then be exactly 1, while the priority still falls with the distance to the
    // centre: 1 - 30 / 4050 is about 0.9926.
    s.mSphere = {{0, 0, -30}, 50.0f};
    cShadowPriorityState st;
    system.mBlendWeightPriority = 1.0f;
    st.updatePriority(system, info, &s, 0);
    EXPECT_EQ(st.mAttenuationDistance, 1.0f);
    EXPECT_NEAR(st.mPriority, 1.0f - 30.0f / 4050.0f, 1e-6f);
    // Not in the shadow's view mask: histories reset.
    s.setDrawView(2);
    st.updatePriority(system, info, &s, 0);
    EXPECT_EQ(st.mPriority, 0.0f);
    // The two histories reset to opposite values: no frame in view, but every query bit set to
    // visible, so old hidden results do not count against the shadow when it returns.
    EXPECT_EQ(st.mVisibleHistory, 0u);
    EXPECT_EQ(st.mOcclusionVisibleHistory, 0xFFFFFFFFu);
}

TEST(ShadowSystem, ScreenCoverageOfBoxes) {
    const sShadow::ViewInfo info = lookingDownZ();
    struct Case {
        const char* what;
        vector3 lo, hi;
        float want;
    };
    // Coverage is the clipped screen rectangle over the full 2 x 2 one. For the quarter, 40 / 10 =
    // 4 is clipped to 1, leaving 1 x 1 of 4. The small box spans 0.1 either side of the middle, so
    // 0.2 x 0.2 / 4 = 0.01. The box across the near plane is measured at z = -1, where 0.5 / 1
    // gives 0.5 x 0.5 / 4 = 0.0625.
    const Case cases[] = {
        {"behind the near plane", {-1, -1, 2, 0}, {1, 1, 5, 0}, 0.0f},
        {"covering the view", {-100, -100, -20, 0}, {100, 100, -10, 0}, 1.0f},
        {"the upper right quarter", {0, 0, -20, 0}, {40, 40, -10, 0}, 0.25f},
        {"a small box in the middle", {-1, -1, -10, 0}, {1, 1, -10, 0}, 0.01f},
        {"across the near plane: cut at it", {0, 0, -10, 0}, {0.5f, 0.5f, 10, 0}, 0.0625f},
    };
    for (const Case& c : cases) EXPECT_NEAR(info.getScreenCoverage(c.lo, c.hi), c.want, 1e-5f) << c.what;
    sShadow::ViewInfo empty = info;
    empty.mRight = empty.mLeft;   // an empty viewport covers nothing, not 0/0
    EXPECT_EQ(empty.getScreenCoverage({-100, -100, -20, 0}, {100, 100, -10, 0}), 0.0f);
}

TEST(ShadowSystem, QueryResultsByAgeAndHiddenShadows) {
    sShadow system;
    system.mQueryVisibleThresholdPixelNumber = 10;
    cShadowPriorityState st;
    // Ages 8 and 9 lie past the oldest result that is accepted, so the history must come back
    // unchanged from either starting value.
    for (int age = 0; age < 10; ++age) {
        st.mOcclusionVisibleHistory = 0;
        st.takeQueryResult(system, 11, age);
        // A result that is age frames old settles bit age and all newer bits: age 0 gives 1, age 3
        // gives 15 and age 7 gives 255. A hidden result clears the same bits, hence ~want below.
        const uint32_t want = age < 8 ? (2u << age) - 1u : 0u;
        EXPECT_EQ(st.mOcclusionVisibleHistory, want) << age;
        st.mOcclusionVisibleHistory = 0xFFFFFFFFu;
        st.takeQueryResult(system, 10, age);   // not above the threshold: hidden
        EXPECT_EQ(st.mOcclusionVisibleHistory, age < 8 ? ~want : 0xFFFFFFFFu) << age;
    }
    // Hidden results in a row: after the fifth hidden bit, priority and
    // attenuation 0.
    const sShadow::ViewInfo info = lookingDownZ();
    PlacedShadow s;
    s.mSphere = {{0, 0, -100}, 10.0f};
    cShadowPriorityState hidden;
    hidden.mVisibleHistory = 1;
    hidden.mOcclusionVisibleHistory = 0xFFFFFFFFu;
    // Each pass rates the shadow first and then takes a hidden result for the newest frame. At f =
    // 3 three such results are in and the priority must still be above 0; the pass f = 4 starts
    // with four, and the zeros are checked once the loop is over.
    for (int f = 0; f < 5; ++f) {
        hidden.updatePriority(system, info, &s, 0);
        if (f < 4) {
            EXPECT_GT(hidden.mPriority, 0.0f) << f;
        }
        hidden.takeQueryResult(system, 0, 0);
    }
    EXPECT_EQ(hidden.mPriority, 0.0f);
    EXPECT_EQ(hidden.mAttenuationDistance, 0.0f);
    EXPECT_TRUE(hidden.mVisibleHistory & 1);   // in view, but hidden by the queries
    // Without queries the occlusion history is all ones.
    system.mQueryEnable = false;
    hidden.updatePriority(system, info, &s, 0);
    EXPECT_EQ(hidden.mOcclusionVisibleHistory, 0xFFFFFFFFu);
    EXPECT_GT(hidden.mPriority, 0.0f);
}

// A shadow is newly visible when it is visible now but a clear bit lies within the tolerance,
// counting back from bit 0. With 0b0011 a tolerance of 1 looks at bits 0 and 1 and finds both set;
// a tolerance of 2 reaches bit 2, which is clear.
TEST(ShadowSystem, NewlyVisibleWithinTheLatencyTolerance) {
    sShadow system;
    cShadowPriorityState st;
    st.mVisibleHistory = 0xFFFFFFFFu;
    st.mOcclusionVisibleHistory = 0b0011;   // changed between 1 and 2 frames ago
    // Tolerances of 31 and above must act as the whole 32-bit history. A mask built by shifting
    // needs care here, since a shift by 32 or more is undefined and 0xFFFFFFFF + 1 wraps to 0.
    for (uint32_t tolerance : {0u, 1u, 2u, 3u, 31u, 40u, 0xFFFFFFFFu}) {
        system.mQueryFrameLatencyTolerance = tolerance;
        EXPECT_EQ(st.isNewlyVisible(system), tolerance >= 2) << tolerance;
    }
    st.mOcclusionVisibleHistory = 0x7FFFFFFFu;   // the change 31 frames ago needs every bit
    system.mQueryFrameLatencyTolerance = 40;
    EXPECT_TRUE(st.isNewlyVisible(system));
    // Bits 0 to 30 are all set, so the clear bit 31 is just out of reach.
    system.mQueryFrameLatencyTolerance = 30;
    EXPECT_FALSE(st.isNewlyVisible(system));
    system.mQueryEnable = false;
    // With queries off, the in-view history decides: 0b10 was in view a frame ago but is not now,
    // and 0b01 has just come into view.
    st.mVisibleHistory = 0b10;
    EXPECT_FALSE(st.isNewlyVisible(system));
    st.mVisibleHistory = 0b01;
    EXPECT_TRUE(st.isNewlyVisible(system));
}

} // namespace

namespace {

// The first three fields are the settings, the rest what the maps must look like. tempFormat is
// read only when temp is true, so its 0 in the other rows is a filler.
struct MapCase {
    uint32_t pool, type, size;
    uint32_t width, height, levels, format;
    bool temp;
    uint32_t tempFormat;
};

} // namespace

// The level counts follow from halving down to 8: 512 passes through 256, 128, 64, 32 and 16 for 7
// levels, 64 gives 4 and 32 gives 3. A point size of 256 makes an atlas of 768 x 512.
TEST(ShadowPools, MapSetsOfEachKindSizeAndType) {
    // Spot: size x size, variance maps with halvings down to 8 texels and a
    // second map; point: the 3 x 2 atlas, its second map in either type.
    static constexpr MapCase kCases[] = {
        {0, 0, 512, 512, 512, 1, 14, false, 0},  {0, 1, 512, 512, 512, 7, 12, true, 12},
        {0, 1, 64, 64, 64, 4, 12, true, 12},     {0, 1, 32, 32, 32, 3, 12, true, 12},
        {1, 0, 256, 768, 512, 1, 14, true, 14},  {1, 1, 128, 384, 256, 1, 12, true, 12},
    };
    for (const MapCase& c : kCases) {
        sShadow system;
        system.setMapType(c.pool, c.type);
        system.setMapSize(c.pool, c.size);
        system.setResourceNum(20);   // 16 at most
        EXPECT_EQ(system.mResourceNum, 16u);
        const sShadow::ResourceGroup& g = system.mResourceGroup[c.pool];
        ASSERT_EQ(g.mCount, 16u);
        for (uint32_t k = 0; k < 16; ++k) {
            const sShadow::Resource* r = g.mpResource[k];
            ASSERT_NE(r, nullptr) << c.pool << " " << c.size;
            EXPECT_EQ(r->mSize, c.size);
            EXPECT_EQ(r->mType, c.type);
            ASSERT_NE(r->mDepthMap, nullptr);
            EXPECT_EQ(r->mDepthMap->getWidth(), c.width) << c.pool << " " << c.size;
            EXPECT_EQ(r->mDepthMap->getHeight(), c.height) << c.pool << " " << c.size;
            EXPECT_EQ(r->mDepthMap->getLevelCount(), c.levels) << c.pool << " " << c.size;
            EXPECT_EQ(r->mDepthMap->Format, c.format) << c.pool << " " << c.size;
            ASSERT_NE(r->mpDepthStencil, nullptr);
            EXPECT_EQ(r->mpDepthStencil->getWidth(), c.width);
            EXPECT_EQ(r->mpDepthStencil->getHeight(), c.height);
            EXPECT_EQ(r->mpDepthStencil->Format, 15u);
            ASSERT_EQ(r->mpTempMap != nullptr, c.temp) << c.pool << " " << c.size;
            if (c.temp) {
                EXPECT_EQ(r->mpTempMap->getWidth(), c.width);
                EXPECT_EQ(r->mpTempMap->Format, c.tempFormat);
            }
        }
        // The other pool keeps its defaults: 128, depth maps.
        const sShadow::ResourceGroup& other = system.mResourceGroup[c.pool ^ 1];
        EXPECT_EQ(other.mMapSize, 128u);
        ASSERT_NE(other.mpResource[15], nullptr);
        EXPECT_EQ(other.mpResource[15]->mDepthMap->Format, 14u);
        // A count of 0 must release the sets of both pools and null the pointers as well, over the
        // whole array.
        system.setResourceNum(0);
        for (const sShadow::ResourceGroup& p : system.mResourceGroup)
            for (const sShadow::Resource* r : p.mpResource) EXPECT_EQ(r, nullptr);
    }
}

TEST(ShadowPools, MapSizesFitTheLargestTextureInStepsOf32) {
    // Without a device the largest edge is 8192: a point atlas is three
    // sizes across, so its size stops at 2720 (8160 / 3 is 2730, down to 32).
    struct Case {
        // Sizes round up to a multiple of 32, so 100 becomes 128, and are then held to the pool's
        // limit. The values near the top of the 32-bit range matter because adding 31 to them
        // wraps round to a tiny number.
        uint32_t pool, asked, stored;
    };
    static constexpr Case kCases[] = {{0, 100, 128}, {0, 8192, 8192}, {0, 9000, 8192}, {0, 0xFFFFFFFFu, 8192},
                                      {1, 100, 128},  {1, 2730, 2720}, {1, 8192, 2720}, {1, 0xFFFFFFF0u, 2720},
                                      {0, 0, 0},      {1, 0, 0}};
    // The stored sizes in the table hold for this edge alone, so a different limit stops the test
    // here instead of failing case by case.
    ASSERT_EQ(uShadow::largestMapEdge(), 8192u);
    for (const Case& c : kCases) {
        sShadow system;
        KxPropertyList list;
        system.createPropertyList(&list);
        KxPropertyNode* n = list.findByName(c.pool == 0 ? "SpotShadowMapSize" : "PointShadowMapSize");
        ASSERT_NE(n, nullptr);
        n->setU32(c.asked);
        EXPECT_EQ(system.mResourceGroup[c.pool].mMapSize, c.stored) << c.pool << " " << c.asked;
        system.setResourceNum(1);
        const sShadow::Resource* r = system.mResourceGroup[c.pool].mpResource[0];
        ASSERT_NE(r, nullptr);
        // A size of 0 is kept as 0, not raised to 32. The set itself still exists and merely has
        // no maps, so users of a set must check its map pointers.
        if (c.stored == 0) {
            // No maps, and nothing for a shadow to draw into.
            EXPECT_EQ(r->mDepthMap, nullptr);
            EXPECT_EQ(r->mpDepthStencil, nullptr);
        } else {
            ASSERT_NE(r->mDepthMap, nullptr);
            EXPECT_LE(r->mDepthMap->getWidth(), 8192u);
            EXPECT_LE(r->mDepthMap->getHeight(), 8192u);
            EXPECT_EQ(r->mDepthMap->getWidth(), c.pool == 0 ? c.stored : 3 * c.stored);
        }
    }
}

// Managed shadows hold plain pointers to maps that belong to the pools. Any change that releases
// the sets has to clear those pointers at once, while a shadow with its own map must not be
// touched.
TEST(ShadowPools, ManagedShadowsDropBorrowedMapsWhenThePoolsChange) {
    // Every change that releases the sets, and switching management off.
    for (int change = 0; change < 4; ++change) {
        sShadow system;
        system.mManagementEnable = true;
        system.mQueryEnable = false;
        system.mBlendWeightPriority = 0.0f;
        system.setResourceNum(2);
        PlacedShadow managed, own;
        managed.mPriorityBias = own.mPriorityBias = 0.5f;
        // Type 1 is never ranked, so the equal bias does not matter: managed takes slot 0 and this
        // shadow keeps the map set below.
        own.mManagedType = 1;
        nDraw::Texture* ownMap = nDraw::Texture::createEx(16, 16, 1, 1, 14, 2, 0, nullptr, nullptr);
        own.mpDepthMap = ownMap;   // released with the shadow
        system.addNode(&managed);
        system.addNode(&own);
        sShadow::ViewInfo info;
        info.mValid = true;
        system.update();
        system.rankView(0, info);
        managed.acquireManagedMaps(0);
        own.acquireManagedMaps(0);
        ASSERT_NE(managed.mpDepthMap, nullptr) << change;
        EXPECT_TRUE(managed.mDrawEnable);
        EXPECT_EQ(managed.mShadowAttn, 1.0f);
        sShadow::Assignment a;
        ASSERT_TRUE(system.findAssignment(0, &managed, &a));
        EXPECT_EQ(a.mpResource, system.getSlotResource(system.getSlot(system.getBufferIndex(), 0, 0)));
        // A view index of 8, a view that was not ranked and a null shadow must each be answered
        // with false.
        EXPECT_FALSE(system.findAssignment(8, &managed, &a));
        EXPECT_FALSE(system.findAssignment(1, &managed, &a));   // not rated in view 1
        EXPECT_FALSE(system.findAssignment(0, nullptr, &a));
        KxPropertyList list;
        system.createPropertyList(&list);
        switch (change) {
        case 0: system.setResourceNum(3); break;
        case 1: list.findByName("SpotShadowMapSize")->setU32(256); break;
        case 2: list.findByName("SpotShadowMapType")->setU32(1); break;
        case 3: list.findByName("mManagementEnable")->setU8(0); break;
        }
        // Checked before the next update(), since nothing between the change and the next hand-out
        // may leave the shadow drawing with released maps.
        EXPECT_EQ(managed.mpDepthMap, nullptr) << change;
        EXPECT_EQ(managed.mpDepthStencil, nullptr) << change;
        EXPECT_FALSE(managed.mDrawEnable) << change;
        EXPECT_EQ(managed.mShadowAttn, 0.0f) << change;
        EXPECT_EQ(own.mpDepthMap, ownMap) << change;   // its own maps stay
        if (change == 3) {
            EXPECT_FALSE(system.findAssignment(0, &managed, &a));
        } else {
            // The next frame hands out the new sets.
            system.update();
            system.rankView(0, info);
            managed.acquireManagedMaps(0);
            ASSERT_NE(managed.mpDepthMap, nullptr) << change;
            // The new maps must carry the changed setting: 256 after the size change and type 1
            // after the type change, with the defaults of 128 and 0 otherwise.
            EXPECT_EQ(managed.mMapSize, change == 1 ? 256u : 128u);
            EXPECT_EQ(managed.mShadowMapType, change == 2 ? 1u : 0u);
        }
        system.removeNode(&managed);
        system.removeNode(&own);
    }
}
