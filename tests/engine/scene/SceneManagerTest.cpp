/*
 * Puts lights, fogs, shadows and winds into a scene, has it sort and select them, and checks what
 * it hands back or writes into a draw; joint blocks, generated textures and meshes are checked
 * too. A test changes its units, calls update() so that the kind runs and the light tree follow,
 * and then queries the scene or sets up a draw. The result is read back by entry number: floats()
 * for constant blocks, boundFunction() or mWord for functions, mpValue for resources. The fixtures
 * build on each other: Registry owns the units, and Selection adds lights that log the slot they
 * were given.
 */
#include "content/SceneTextures.h"
#include "engine/app/sResource.h"
#include "engine/collision/KxRandom.h"
#include "engine/environment/uFog.h"
#include "engine/environment/uGrassWind.h"
#include "engine/filter/uToneMapControl.h"
#include "engine/light/uShadow.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/sCamera.h"
#include "platform/base/TestClock.h"
#include "platform/gfx/Faults.h"
#include "tests/engine/scene/SceneSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Node = sScene::KdNode;

// Every leaf of a tree, depth first.
void leaves(const sScene& s, const Node* n, std::vector<const Node*>& out) {
    // A null node ends the walk, so a scene without a light tree yields no leaves and leafCount()
    // gives 0.
    if (!n) return;
    if (n->isLeaf()) {
        out.push_back(n);
        return;
    }
    leaves(s, s.getNode(n->low()), out);
    leaves(s, s.getNode(n->high()), out);
}

// Counts list entries, not leaves reached by position: a unit on both sides of a split is listed
// in a leaf of each half and adds one for each.
uint32_t leafCount(const sScene& s, const cUnit* u) {
    std::vector<const Node*> all;
    leaves(s, s.getLightTree(), all);
    uint32_t n = 0;
    // A leaf is a range in the unit pool, so getUnit() reads leaf lists with the same indices it
    // uses for the registry.
    for (const Node* l : all)
        for (uint32_t k = 0; k < l->count(); ++k) n += s.getUnit(l->first() + k) == u;
    return n;
}

struct Registry : SceneFixture {
    std::vector<cUnit*> units;
    template <class T>
    T* keep(T* u) {
        // Ownership passes to the fixture: u must come from new, must not be deleted by the test
        // and must be kept once, or TearDown() would delete it twice. The typed pointer comes back
        // so that the call can wrap the creation.
        units.push_back(u);
        return u;
    }
    // The units are deleted before the base fixture is torn down, and the list is cleared so that
    // no dangling pointer stays in it.
    void TearDown() override {
        for (cUnit* u : units) delete u;
        units.clear();
        SceneFixture::TearDown();
    }
};

TEST_F(Registry, ASceneWithoutLightsBuildsNoTreeAndEveryQueryMisses) {
    scene->update();
    EXPECT_EQ(scene->getLightTree(), nullptr);
    // The bounds of nothing are inverted, with the minimum at the largest float and the maximum at
    // its negative, so the first box merged in by min and max would replace both.
    EXPECT_EQ(scene->getLightBounds().minpos.x, 3.4028235e38f);
    EXPECT_EQ(scene->getLightBounds().maxpos.z, -3.4028235e38f);
    const Node* out[4];
    // The radius of 1e9 would touch a light anywhere near, so the result of 0 comes from the null
    // root and not from the distance.
    EXPECT_EQ(scene->querySphere(out, scene->getLightTree(), {{0, 0, 0}, 1e9f}, out + 4), 0u);
    EXPECT_EQ(scene->getNodeCount(), 1u);
}

TEST_F(Registry, TwoCloseLightsShareOneLeafAndAStraddlingLightLiesOnBothSides) {
    // The arguments are local or global, priority, x, y, z and radius, in the order
    // Selection::light() passes them.
    auto* a = keep(activeLight(true, 0, 0, 0, 0, 100));
    auto* b = keep(activeLight(true, 0, 500, 0, 0, 100));
    scene->update();
    ASSERT_NE(scene->getLightTree(), nullptr);
    EXPECT_TRUE(scene->getLightTree()->isLeaf());
    EXPECT_EQ(scene->getLightTree()->count(), 2u);
    EXPECT_EQ(leafCount(*scene, a), 1u);
    EXPECT_EQ(leafCount(*scene, b), 1u);
    // Far apart with one across the split (x = 2500): that one lies in both halves.
    a->mVolume = {{-10, -10, -10, 0}, {10, 10, 10, 0}};
    // The two boxes now span x = -10 to 5010, whose middle is (-10 + 5010) / 2 = 2500. The third
    // light reaches 100 to each side, 2400 to 2600, and so lies across that plane.
    b->mVolume = {{4990, -10, -10, 0}, {5010, 10, 10, 0}};
    auto* m = keep(activeLight(true, 0, 2500, 0, 0, 100));
    scene->update();
    ASSERT_FALSE(scene->getLightTree()->isLeaf());
    EXPECT_EQ(scene->getLightTree()->axis(), 0u);
    EXPECT_EQ(scene->getLightTree()->split(), 2500.0f);
    EXPECT_EQ(leafCount(*scene, a), 1u);
    // At least two and not exactly two, because a half that is split again may list the light in
    // more leaves.
    EXPECT_GE(leafCount(*scene, m), 2u);
    // Leaves hold only their side's units; the registry is untouched.
    EXPECT_EQ(scene->getUnitNum(), 3u);
    // Compared as a set, because update() sorts the registry and the order of registration is not
    // kept.
    std::set<cUnit*> registered;
    for (uint32_t i = 0; i < 3; ++i) registered.insert(scene->getUnit(i));
    EXPECT_EQ(registered, (std::set<cUnit*>{a, b, m}));
}

TEST_F(Registry, TheRegistryHoldsHalfItsCapacityAndUnregisteringAStrangerChangesNothing) {
    // One unit more than the registry takes, so the last one, plain[1024], is the stranger.
    std::vector<cUnit> plain(1025);
    for (cUnit& u : plain) scene->registerUnit(&u);
    EXPECT_EQ(scene->getUnitNum(), 1024u);
    for (uint32_t i = 0; i < 1024; ++i) EXPECT_NE(scene->getUnit(i), &plain[1024]);
    // The return value is the index where the unit was found; for a unit that is not registered it
    // is the number of entries, here 1024.
    EXPECT_EQ(scene->unregisterUnit(&plain[1024]), 1024u);
    EXPECT_EQ(scene->getUnitNum(), 1024u);
    // Found: the last entry takes its place.
    EXPECT_EQ(scene->unregisterUnit(&plain[3]), 3u);
    // Filling the gap with the last entry keeps the entries dense but changes their order, so an
    // index is not a lasting name for a unit.
    EXPECT_EQ(scene->getUnit(3), &plain[1023]);
    // This also passes plain[3] and plain[1024], which are not registered and change nothing. The
    // units must all be out before the local vector ends, since the registry holds their
    // addresses.
    for (cUnit& u : plain) scene->unregisterUnit(&u);
    EXPECT_EQ(scene->getUnitNum(), 0u);
    scene->registerUnit(nullptr);
    EXPECT_EQ(scene->getUnitNum(), 0u);
}

TEST_F(Registry, KindsRunInOrderAndLightsByTheLowByteOfTheirPriority) {
    auto* fog = keep(new uFog);
    fog->setBeFlag(cUnit::BE_ACTIVE);
    // 300 is 0x12C, whose low byte 0x2C is 44. That puts the second light between 45 and 43;
    // compared as whole numbers it would come first.
    auto* hi = keep(activeLight(false, 45, 0, 0, 0, 1));
    auto* mid = keep(activeLight(false, 300, 0, 0, 0, 1));   // sorts as 44
    auto* lo = keep(activeLight(false, 43, 0, 0, 0, 1));
    auto* local = keep(activeLight(true, 1, 0, 0, 0, 1));
    auto* amb = keep(new uAmbientLight);
    amb->setBeFlag(cUnit::BE_ACTIVE);
    auto* dead = keep(activeLight(true, 9, 0, 0, 0, 1));
    dead->setBeFlag(cUnit::BE_DEAD);
    scene->update();
    // A kind is a run in the sorted registry: mFirst is its first index and mCount its length.
    const auto& g = scene->getKind(sScene::kGlobalLight);
    ASSERT_EQ(g.mCount, 3u);
    EXPECT_EQ(scene->getUnit(g.mFirst), hi);
    EXPECT_EQ(scene->getUnit(g.mFirst + 1), mid);
    EXPECT_EQ(scene->getUnit(g.mFirst + 2), lo);
    EXPECT_EQ(scene->getKind(sScene::kLocalLight).mCount, 1u);
    EXPECT_EQ(scene->getUnit(scene->getKind(sScene::kLocalLight).mFirst), local);
    EXPECT_EQ(scene->getKind(sScene::kAmbientLight).mCount, 1u);
    EXPECT_EQ(scene->getKind(sScene::kFog).mCount, 1u);
    EXPECT_EQ(scene->getUnit(scene->getKind(sScene::kFog).mFirst), fog);
    EXPECT_EQ(scene->getKind(sScene::kOther).mCount, 1u);   // not new or active
    // Seven units are registered, so index 6 is the last: the units that fit no other kind lie
    // behind all the runs.
    EXPECT_EQ(scene->getUnit(6), dead);
}

struct SmallScene : Registry {
    // Runs in place of the base's scene creation; the sizes are small enough for eight lights to
    // run out of list space.
    void makeScene() override { scene = std::make_unique<sScene>(16, 64); }
};

// Eight lights over one wide box: the root's list would reach into the
// registry; it stops above it and keeps what it wrote.
TEST_F(SmallScene, LeafListsNeverOverwriteTheRegistry) {
    std::vector<uLight*> lights;
    // The lights stand at x = 0 to 70 and reach 5000, so no split can part them and each half
    // would have to list all eight again.
    for (int i = 0; i < 8; ++i) {
        lights.push_back(keep(activeLight(true, 0, float(i) * 10.0f, 0, 0, 5000)));
    }
    scene->update();
    ASSERT_EQ(scene->getUnitNum(), 8u);
    std::set<cUnit*> registered, want(lights.begin(), lights.end());
    for (uint32_t i = 0; i < 8; ++i) registered.insert(scene->getUnit(i));
    EXPECT_EQ(registered, want);
    // Running out of space is counted and the update goes on; the lists are cut short rather than
    // the registry overwritten.
    EXPECT_GT(scene->getLeafOverflows(), 0u);
    ASSERT_NE(scene->getLightTree(), nullptr);
    // The eight registered units fill indices 0 to 7, so the pool's mark may come down to 8 and no
    // further.
    EXPECT_GE(scene->getUnitPoolPt(), 8u);
}

// ---- light selection ----

struct LogLight : uLight {
    // Static, so it is shared by all LogLights and outlives a test; Selection::SetUp() empties it,
    // and a test clears it again before a second selection.
    static std::vector<std::pair<uLight*, uint32_t>> log;
    // Notes the light and its slot, then lets the real function run, so that the draw's entries
    // can be checked as well.
    void setLightStates(cDraw* d, uint32_t i) override {
        log.emplace_back(this, i);
        uLight::setLightStates(d, i);
    }
};
std::vector<std::pair<uLight*, uint32_t>> LogLight::log;

struct ShLight : uLight {
    // Fills three channels of 12 values, from -0.02 at c = 0, k = 0 up to 0.51 at c = 2, k = 11.
    // No two of the 36 are equal, so a swapped channel or value would show in the packed result.
    bool getAmbient(cDraw*, const sphere&, float out[36]) override {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 12; ++k) out[12 * c + k] = float((c + 1) * 0.1 + k * 0.03 - 0.12);
        return true;
    }
};

struct Selection : Registry {
    void SetUp() override {
        Registry::SetUp();
        LogLight::log.clear();
    }
    // Makes an active light on the x axis and gives it its shading handle. It is seen by a
    // selection only after the next update().
    LogLight* light(bool local, uint16_t priority, float x, uint32_t handle, float r = 10) {
        auto* l = keep(activeLight<LogLight>(local, priority, x, 0, 0, r));
        l->mShaderHandle = handle;
        return l;
    }
    // The lights in the order they were set, which is slot order. Repeats are kept, so a light set
    // twice can be noticed.
    std::vector<uLight*> selected() const {
        std::vector<uLight*> v;
        for (auto& e : LogLight::log) v.push_back(e.first);
        return v;
    }
};

// The index part is the low 12 bits: 0x48e = 1166, 0x48f = 1167, 0x496 = 1174 and 0x48a = 1162.
// Ordered by index, the slots therefore run kInfA, kPointA, kPointB, kSpotA, whatever the upper
// bits are.
constexpr uint32_t kPointA = 0xc129348e, kPointB = 0xcce5048f, kSpotA = 0xafb78496, kInfA = 0x5627248a;

TEST_F(Selection, ALightInSeveralLeavesIsSelectedOnce) {
    // Four small lights at x = 0, 3000, 6000 and 9000 make the tree split; the wide light's volume
    // from -100 to 9100 then covers them all.
    for (int i = 0; i < 4; ++i) light(true, 1, float(i) * 3000.0f, kPointA);
    LogLight* wide = light(true, 5, 4500, kPointB, 4600);
    wide->mVolume = {{-100, -10, -10, 0}, {9100, 10, 10, 0}};
    scene->update();
    // Without this the test would prove nothing: a light in a single leaf could not be selected
    // twice.
    ASSERT_GE(leafCount(*scene, wide), 3u);
    cDraw& d = draw();
    // The arguments after the draw are the group mask, the largest number of lights and the sphere
    // they must reach. This sphere covers x = -1500 to 10500 and so every light.
    scene->setupLocalLights(&d, 1, 8, {{4500, 0, 0}, 6000});
    const std::vector<uLight*> s = selected();
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(std::count(s.begin(), s.end(), wide), 1);
    // Five lights fill slots 0 to 4. The other slots must be bound to function 1161 in both entry
    // ranges, or they would keep what an earlier draw left there.
    for (uint32_t i = 5; i < 8; ++i) {
        EXPECT_EQ(boundFunction(d, 1145 + i), 1161u);
        EXPECT_EQ(boundFunction(d, 1153 + i), 1161u);
    }
}

TEST_F(Selection, NineCandidatesLeaveOutTheLowestPriority) {
    std::vector<LogLight*> ls;
    // Each light stands at x equal to its priority, 10 to 90, well inside the sphere around 50, so
    // priority alone decides which one is dropped. The mixed order keeps the order of creation
    // from giving the right answer by chance.
    const uint16_t prio[9] = {30, 10, 50, 20, 90, 70, 40, 80, 60};
    for (uint16_t p : prio) ls.push_back(light(true, p, float(p), kPointA));
    scene->update();
    cDraw& d = draw();
    scene->setupLocalLights(&d, 1, 8, {{50, 0, 0}, 200});
    const std::vector<uLight*> s = selected();
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(std::count(s.begin(), s.end(), ls[1]), 0);   // priority 10
    // Same shading function: the priority order stays, highest first.
    for (size_t i = 1; i < s.size(); ++i) EXPECT_GE(s[i - 1]->mPriority, s[i]->mPriority);
    // A count above eight is taken as eight.
    LogLight::log.clear();
    scene->setupLocalLights(&d, 1, 20, {{50, 0, 0}, 200});
    EXPECT_EQ(selected().size(), 8u);
}

// A table of global and local lights: globals first in registry order, the
// locals merged in by priority (an equal priority goes after what is there),
// the group mask and the reach filter, the cut at eight, then the order by
// the handles' index part with equal indices in their order.
TEST_F(Selection, TheEightSlotsFollowPriorityGroupReachAndHandleIndex) {
    struct Row {
        const char* name;
        bool local;
        uint16_t priority;
        uint32_t group, handle;
        float x;
    };
    // Each row exists for a rule: L2 ties with G1 and L9 with G3, G2 and L6 are in the other
    // group, L7 at x = 500 is beyond the sphere of radius 100, and L9 and L10 are the ones cut.
    const Row rows[] = {
        {"G1", false, 5, 1, kInfA, 0},    {"G2", false, 3, 2, kPointA, 0}, {"G3", false, 1, 1, kPointB, 0},
        {"L1", true, 9, 1, kSpotA, 0},    {"L2", true, 5, 1, kPointA, 10}, {"L3", true, 3, 1, kSpotA, 20},
        {"L4", true, 7, 1, kPointA, 30},  {"L5", true, 2, 1, kPointB, 40}, {"L6", true, 4, 2, kPointA, 45},
        {"L7", true, 8, 1, kPointA, 500}, {"L8", true, 6, 1, kPointB, 50}, {"L9", true, 1, 1, kPointA, 60},
        {"L10", true, 0, 1, kSpotA, 70},
    };
    std::map<const uLight*, std::string> names;
    for (const Row& r : rows) {
        LogLight* l = light(r.local, r.priority, r.x, r.handle);
        l->mGroup = r.group;
        names[l] = r.name;
    }
    scene->update();
    cDraw& d = draw();
    // Selects for one group mask and returns the names in slot order, each followed by a space. It
    // also checks that the slots count up from 0 without a gap.
    auto pick = [&](uint32_t mask) {
        LogLight::log.clear();
        scene->setupLocalLights(&d, mask, 8, {{0, 0, 0}, 100});
        std::string got;
        uint32_t slot = 0;
        for (auto& e : LogLight::log) {
            EXPECT_EQ(e.second, slot++);
            got += names[e.first] + " ";
        }
        return got;
    };
    // Merged by priority: L1 9, L4 7, L8 6, G1 5, L2 5, L3 3, L5 2, G3 1; L9 and L10 fall behind
    // the eighth place. Sorting by index then gives G1 (1162), L4 L2 (1166), L8 L5 G3 (1167) and
    // L1 L3 (1174), with the priority order kept inside each index.
    EXPECT_EQ(pick(1), "G1 L4 L2 L8 L5 G3 L1 L3 ");
    EXPECT_EQ(pick(2), "L6 G2 ");   // a local of higher priority goes before a global
    // This looks at the draw as pick(2) left it, with two slots filled, so it has to come before
    // the next pick.
    for (uint32_t i = 2; i < 8; ++i) EXPECT_EQ(boundFunction(d, 1145 + i), 1161u) << i;
    EXPECT_EQ(pick(4), "");
}

TEST_F(Selection, TheRangeBufferNamesThePositionsOfEachLightClass) {
    light(true, 3, 0, kPointA);
    light(true, 2, 5, kSpotA);
    light(true, 1, 10, kPointB);
    scene->update();
    cDraw& d = draw();
    scene->setupLocalLights(&d, 1, 8, {{0, 0, 0}, 100});
    const float* r = floats(d, 634);
    ASSERT_NE(r, nullptr);
    // Three pairs of first and last slot, one per light class. The two point lights take slots 0
    // to 1 and the spot light slot 2 alone; the class without a light reads 8, 0, a first above
    // its last, so a loop over it runs zero times.
    EXPECT_EQ(std::vector<float>(r, r + 6), (std::vector<float>{0, 1, 8, 0, 2, 2}));
    // The slots follow the handle index and not the priority: kPointB has priority 1 but comes
    // before kSpotA with 2.
    EXPECT_EQ(boundFunction(d, 1145), shaderIndex(kPointA));
    EXPECT_EQ(boundFunction(d, 1146), shaderIndex(kPointB));
    EXPECT_EQ(boundFunction(d, 1147), shaderIndex(kSpotA));
    // Group, view and state tests: a light of another group is not taken.
    LogLight::log.clear();
    scene->setupLocalLights(&d, 2, 8, {{0, 0, 0}, 100});
    EXPECT_TRUE(selected().empty());
    // maxCount 0: nothing selected, every slot empty.
    scene->setupLocalLights(&d, 1, 0, {{0, 0, 0}, 100});
    EXPECT_TRUE(selected().empty());
    // The block is fetched again because a setup may bind a new one, and the old pointer would
    // still show the old values.
    r = floats(d, 634);
    EXPECT_EQ(std::vector<float>(r, r + 6), (std::vector<float>{8, 0, 8, 0, 8, 0}));
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(boundFunction(d, 1145 + i), 1161u);
        // An empty slot also has its resource cleared, so no pointer of an earlier light stays
        // bound.
        EXPECT_EQ(d.entry(765 + i).mpValue, nullptr);
    }
    // Global lights come first, whatever their distance.
    LogLight* sun = light(false, 0, 1e6f, kInfA);
    // The new light joins the global run only here; a selection before this update would not find
    // it.
    scene->update();
    LogLight::log.clear();
    scene->setupLocalLights(&d, 1, 8, {{0, 0, 0}, 100});
    ASSERT_EQ(selected().size(), 4u);
    EXPECT_EQ(selected()[0], sun);   // index 1162 sorts first
}

TEST_F(Selection, AmbientWithoutFlagsWritesTheColourAsL00Only) {
    auto* amb = keep(new uAmbientLight);
    amb->setBeFlag(cUnit::BE_ACTIVE);
    amb->mColor = {0.2f, 0.4f, 0.6f, 1.0f};
    amb->mLightMapAtten = 0.5f;
    scene->update();
    cDraw& d = draw();
    scene->setupAmbientLight(&d, 1, 0, {{0, 0, 0}, 10});
    const float* w = floats(d, 473);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::vector<float>(w, w + 7), (std::vector<float>{0.2f, 0.4f, 0.6f, 0.5f, 0.75f, 0, 0}));
    // This is 1 / (2 * sqrt(pi)), the constant spherical harmonic. A red of 0.2 becomes 0.2 *
    // 0.28209478 = 0.0564 in the fourth component of the first vector, and the three directional
    // components stay 0.
    const float c0 = 0.28209478f;
    const float want[28] = {0, 0, 0, c0 * 0.2f, 0, 0, 0, c0 * 0.4f, 0, 0, 0, c0 * 0.6f, 0, 0,
                            0, 0,         0, 0, 0, 0,         0, 0, 0, 0,         0, 0, 0, 1};
    // The packed harmonics are seven vectors of four that start at float 8, behind the colour and
    // attenuation checked above.
    for (int i = 0; i < 28; ++i) EXPECT_FLOAT_EQ(w[8 + i], want[i]) << i;
    EXPECT_EQ(d.entry(803).mpValue, nullptr);
    // With no harmonics to add up, another function is bound in place of the entry's default; the
    // next test shows the default for the summed case.
    EXPECT_EQ(d.entry(1124).mWord, 0xbeaab465u);   // nothing summed
}

TEST_F(Selection, TheShPackingMatchesTheScript) {
    auto* l = keep(activeLight<ShLight>(true, 0, 0, 0, 0, 50));
    // The attribute and the third argument of 1 below bring the light's getAmbient() into the sum;
    // the ambient test above passes 0 and gets the colour alone.
    l->mAttrWord |= uLight::ATTR_AMBIENT;
    scene->update();
    cDraw& d = draw();
    scene->setupAmbientLight(&d, 1, 1, {{0, 0, 0}, 10});
    const float* w = floats(d, 473);
    ASSERT_NE(w, nullptr);
    // From scene_golden.py.
    const float golden[28] = {
        -0.022801448f, -0.00325734963f, 0.0130293985f, -0.0182575576f, -0.0553749455f, -0.0358308465f,
        0.045602896f,  0.00206713125f,  -0.0879484454f, -0.0684043416f, 0.0781763911f, 0.0223918209f,
        0.0273137104f, -0.0355078217f,  0.0378469864f, -0.0518960483f, 0.0546274208f, -0.0628215341f,
        0.0615013519f, -0.0792097567f,  0.0819411333f, -0.0901352466f, 0.0851557246f, -0.106523465f,
        0.0300450808f, 0.043701935f,    0.0573587892f, 1.0f};
    // The tolerance is absolute, since the values are small sums that may differ from the script's
    // in their last bits.
    for (int i = 0; i < 28; ++i) EXPECT_NEAR(w[8 + i], golden[i], 1e-6f) << i;
    EXPECT_EQ(boundFunction(d, 1124), 1124u);   // summed: its own default
}

TEST_F(Selection, TheLightGroupConstantIsWrittenOnlyWhenItChanges) {
    cDraw& d = draw();
    scene->setLightGroupConstant(&d, 0x1FF);
    const float* w = floats(d, 474);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], 1.0f);
    scene->setLightGroupConstant(&d, 0xFF);
    // Both masks come out as the constant 1, so the second call has nothing to write. An equal
    // pointer proves it: a rewritten constant gets a new block, as the call with 0 shows.
    EXPECT_EQ(floats(d, 474), w);
    scene->setLightGroupConstant(&d, 0);
    EXPECT_NE(floats(d, 474), w);
    EXPECT_EQ(floats(d, 474)[0], 0.0f);
}

TEST_F(Selection, FrameParametersCarryTheTestValuesAndTheAlternativeColourFunction) {
    scene->mTestParam = {1, 2, 3, 4};
    scene->mTestType = 7;
    render->mSRGB = 1;
    cDraw& d = draw();
    scene->setupFrameParameters(&d);
    const float* w = floats(d, 320);
    ASSERT_NE(w, nullptr);
    // The test parameter fills floats 0 to 3, and the test type is the last float of the second
    // vector, stored as 7.0.
    EXPECT_EQ(std::vector<float>(w, w + 12), (std::vector<float>{1, 2, 3, 4, 0, 1, 0, 7, 1, 1, 1, 1}));
    EXPECT_EQ(d.entry(908).mWord, 0x45ef738du);
    const auto* f = static_cast<const uint32_t*>(d.entry(549).mpValue);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[0], 0xFFFFFFFFu);
    EXPECT_NE(d.entry(549).mWord, 0u);
    render->mSRGB = 0;
    scene->setupFrameParameters(&d);
    // A function entry's default is the function with the entry's own number, so 908 here means
    // that the alternative function is gone again.
    EXPECT_EQ(boundFunction(d, 908), 908u);
}

// ---- fog, tone map, shadows, winds ----

struct LogFog : uFog {
    // Static like LightLog's list, but Selection::SetUp() does not empty it; a test that uses it
    // must clear it first.
    static std::vector<uFog*> applied;
    void apply(cDraw* d) override {
        applied.push_back(this);
        uFog::apply(d);
    }
};
std::vector<uFog*> LogFog::applied;

TEST_F(Selection, TheLastMatchingFogWinsAndNoFogBindsTheNoFogFunctions) {
    LogFog::applied.clear();
    cDraw& d = draw();
    scene->update();
    scene->applyFog(&d, 1);
    EXPECT_EQ(d.entry(1084).mWord, 0x2986343du);
    EXPECT_EQ(d.entry(1092).mWord, 0x145e243du);
    EXPECT_EQ(d.entry(1069).mWord, 0xdf00942eu);
    // The first call may have raised these two flags. They are taken out so that the same call
    // again would show any write by raising them.
    const uint32_t flags = d.mS.mShaderFlags & ~(cDraw::SF_REBUILD | cDraw::SF_LOOKUP);
    d.mS.mShaderFlags = flags;
    scene->applyFog(&d, 1);
    EXPECT_EQ(d.mS.mShaderFlags, flags);   // nothing new written
    auto* a = keep(new LogFog);
    auto* b = keep(new LogFog);
    // The draw mode is matched against the mask given to applyFog(): 1 matches mask 1 and not mask
    // 0.
    for (uFog* f : {static_cast<uFog*>(a), static_cast<uFog*>(b)}) f->setBeFlag(cUnit::BE_ACTIVE), f->mDrawMode = 1;
    scene->update();
    scene->applyFog(&d, 1);
    // One entry means that the earlier matching fog was passed over, not applied first and then
    // overwritten.
    ASSERT_EQ(LogFog::applied.size(), 1u);
    const auto& run = scene->getKind(sScene::kFog);
    // The winner is named by its place in the sorted run, so the test does not depend on how two
    // equal fogs were ordered.
    EXPECT_EQ(LogFog::applied[0], scene->getUnit(run.mFirst + run.mCount - 1));
    // A mask that matches neither: the defaults again.
    scene->applyFog(&d, 0);
    EXPECT_EQ(LogFog::applied.size(), 1u);
    EXPECT_EQ(d.entry(1084).mWord, 0x2986343du);
}

TEST_F(Selection, NoToneMapControlWritesTheDefaultBlock) {
    cDraw& d = draw();
    scene->update();
    scene->applyToneMap(&d);
    const float* w = floats(d, 324);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{0.5f, 2.0f, 1.0f, 1.0f}));
    auto* t = keep(new uToneMapControl);
    t->setBeFlag(cUnit::BE_ACTIVE);
    t->mDrawMode = 1;
    t->mToneMapType = 0;   // the factor 1, whatever was measured
    t->mCompressRange = 4.0f;
    scene->update();
    scene->applyToneMap(&d);
    // The first float is one over the compress range: 1 / 4.0 = 0.25.
    EXPECT_EQ(floats(d, 324)[0], 0.25f);
}

TEST_F(Selection, ADedicatedShadowIsFoundForItsModelOnlyAndNotAppliedToItsGroup) {
    // Only the addresses of these two are used, as keys for the lookup; nothing may read through
    // them as lights.
    int model = 0, other = 0;
    auto* s = keep(new uShadow);
    s->setBeFlag(cUnit::BE_ACTIVE);
    s->mShadowGroup = 1;
    s->mMappedToLight = true;
    s->mpTargetLight = reinterpret_cast<uLight*>(&model);   // only compared
    scene->update();
    cDraw& d = draw();
    // The shadow is in group 1, but being mapped to one target keeps it out of the group's turn,
    // so there is nothing to apply.
    EXPECT_FALSE(scene->applyShadowGroup(&d, 1));
    EXPECT_EQ(scene->findDedicatedShadow(&model), s);
    EXPECT_EQ(scene->findDedicatedShadow(&other), nullptr);
    EXPECT_EQ(scene->findDedicatedShadow(nullptr), nullptr);
    auto* g1 = keep(new uShadow);
    auto* g2 = keep(new uShadow);
    // Two ordinary shadows in group 1, without a target of their own, are what the group calls
    // below find.
    for (uShadow* x : {g1, g2}) x->setBeFlag(cUnit::BE_ACTIVE), x->mShadowGroup = 1;
    scene->update();
    EXPECT_TRUE(scene->applyShadowGroup(&d, 1));
    EXPECT_FALSE(scene->applyShadowGroup(&d, 0));
    EXPECT_TRUE(scene->hasSharedShadowGroup());
}

TEST_F(Selection, GrassWindsCountDirectionalPointAndAllAndAGroupMaskOfZeroOnlyBindsTheOffFunction) {
    cDraw& d = draw();
    scene->update();
    // Taken before the call with group mask 0, to show that the call binds the off function and
    // leaves the wind constants alone.
    const void* before = d.entry(462).mpValue;
    scene->setupGrassWinds(&d, 4, {{-100, -100, -100, 0}, {100, 100, 100, 0}}, 0xFF, 0, 1, 1, 1);
    EXPECT_EQ(d.entry(1046).mWord, 0xfd9f6417u);
    EXPECT_EQ(d.entry(462).mpValue, before);
    std::vector<uGrassWindPoint*> points;
    for (int i = 0; i < 2; ++i) {
        auto* w = keep(new uGrassWindDirection);
        w->setBeFlag(cUnit::BE_ACTIVE);
        w->mAmplification = 1;
    }
    // Created in the order 1, 3, 2 and placed at x equal to the priority, so that the x read back
    // tells which wind it is.
    for (uint32_t p : {1u, 3u, 2u}) {
        auto* w = keep(new uGrassWindPoint);
        w->setBeFlag(cUnit::BE_ACTIVE);
        w->Priority = p;
        w->mPoint = {float(p), 0, 0, 0};
        w->mAttenuation = 10;
        w->mAmplification = 1;
        w->place();
        points.push_back(w);
    }
    scene->update();
    const aabb box{{-50, -50, -50, 0}, {50, 50, 50, 0}};
    // The count of 4 takes both directional winds and leaves two places for three points. The last
    // three arguments are the scales for phase, directional amplitude and other amplitude, seen
    // below as 2.0, 1.0 and 0.5.
    scene->setupGrassWinds(&d, 4, box, 0xFF, 0xFF, 2.0f, 1.0f, 0.5f);
    const float* b = floats(d, 462);
    ASSERT_NE(b, nullptr);
    // These are running ends and not separate counts: directional winds are 0 to 1, points 2 to 3,
    // and the rest would start at 4 but also ends at 4.
    EXPECT_EQ(std::vector<float>(b, b + 3), (std::vector<float>{2, 4, 4}));
    // The point winds of priority 3 and 2, in that order (shape vectors at 36 + 4i).
    EXPECT_EQ(b[36 + 8], 3.0f);
    EXPECT_EQ(b[36 + 12], 2.0f);
    // From float 4 each wind has four floats, amplitude first and frequency second, so wind 2
    // starts at 4 + 8.
    EXPECT_EQ(b[4 + 0], 1.0f);    // directional: amplification x directional scale
    EXPECT_EQ(b[4 + 8], 0.5f);    // others: x other scale
    EXPECT_EQ(b[4 + 9], 2.0f);    // frequency x phase scale
    EXPECT_EQ(boundFunction(d, 1042), 1039u);
    EXPECT_EQ(boundFunction(d, 1043), 1040u);
    EXPECT_EQ(boundFunction(d, 1044), 1044u);   // no others
    EXPECT_EQ(boundFunction(d, 1046), 1046u);
    cUnit* out[8];
    // The directional winds come first, then the points: points[1] was made with priority 3 and
    // points[2] with priority 2; priority 1 found no place.
    ASSERT_EQ(scene->collectGrassWinds(4, box, out, 0xFF, 0xFF), 4u);
    EXPECT_EQ(out[2], points[1]);
    EXPECT_EQ(out[3], points[2]);
}

TEST_F(Selection, GrassWindsComeByKindThenPriorityWithinTheMasksAndTheCount) {
    cDraw& d = draw();
    // Sets the three things the selection looks at besides position. It returns the base type, so
    // callers cast back when they need a point or a line.
    auto active = [&](uGrassWind* w, uint32_t priority, uint32_t group) {
        w->setBeFlag(cUnit::BE_ACTIVE);
        w->Priority = priority;
        w->mWindGroup = group;
        return w;
    };
    uGrassWind* seven = active(keep(new uGrassWindDirection), 0, 1);
    uGrassWind* eight = active(keep(new uGrassWindDirection), 0, 2);
    seven->mAmplification = 7;
    eight->mAmplification = 8;
    // Equal priorities go in address order, whichever the allocator gave first.
    const float lowerOfBoth = reinterpret_cast<uintptr_t>(seven) < reinterpret_cast<uintptr_t>(eight) ? 7.0f : 8.0f;
    auto* point = static_cast<uGrassWindPoint*>(active(keep(new uGrassWindPoint), 5, 1));
    point->mAttenuation = 10;
    point->place();
    // The lines of priority 9 and 1 start at x = 1 and 2, inside the box. The one of priority 200
    // lies at 3000 and must be left out in spite of its rank.
    for (const auto& [priority, x] : {std::pair{9u, 1.0f}, std::pair{1u, 2.0f}, std::pair{200u, 3000.0f}}) {
        auto* line = static_cast<uGrassWindLine*>(active(keep(new uGrassWindLine), priority, 1));
        line->mTailPoint = {x, 0, 0, 0};
        line->mHeadPoint = {x + 5, 0, 0, 0};
        line->place();
    }
    // It matches every group used below and has the highest priority, yet no row's totals include
    // it: global winds are not part of this selection.
    auto* global = keep(new uGrassWindGlobal);
    active(global, 255, 0xFF);
    scene->update();
    const aabb box{{-50, -50, -50, 0}, {50, 50, 50, 0}};
    struct Row {
        uint32_t count, kinds, groups;
        // The running ends after the directional winds, the points and all winds. The first row
        // reads 1, 2, 4: one directional wind, one point and two lines.
        float d, p, n;
        float firstAmplitude;
        float tails[4];   // x of each selected wind's first shape vector
    } const rows[] = {
        {8, 0xFF, 1, 1, 2, 4, 7, {0, 0, 2, 1}},   // the lines after the points, from the end backward
        {8, 0xFF, 3, 2, 3, 5, lowerOfBoth, {0, 0, 0, 2}},
        {2, 0xFF, 1, 1, 1, 2, 7, {0, 1, 0, 0}},   // the line of priority 9 beats the point of 5
        {8, 4, 1, 0, 0, 2, 100, {2, 1, 0, 0}},
        {8, 2, 2, 0, 0, 0, 0, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        scene->setupGrassWinds(&d, r.count, box, r.kinds, r.groups, 1.0f, 1.0f, 1.0f);
        const float* b = floats(d, 462);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::vector<float>(b, b + 3), (std::vector<float>{r.d, r.p, r.n})) << r.count << " " << r.kinds;
        // With nothing selected there is no first wind, so its amplitude is not looked at; this is
        // the row asking for points of group 2, where the only point is in group 1.
        if (r.n > 0) {
            EXPECT_EQ(b[4], r.firstAmplitude) << r.count << " " << r.kinds;
        }
        // Starts behind the directional winds, for which no shape is expected, and stops at four,
        // the length of tails; the fifth wind of the second row is not compared.
        for (uint32_t i = uint32_t(r.d); i < uint32_t(r.n) && i < 4; ++i) EXPECT_EQ(b[36 + 4 * i], r.tails[i]) << i;
    }
}

// ---- joint palette ----

struct Palette : SceneFixture {};

TEST_F(Palette, BlocksAreTakenFirstFitInOneRow) {
    EXPECT_EQ(scene->allocJointBlocks(0) >> 24, 0u);
    // A block holds 12 joints, so 12 need one block and 13 need two. A handle has the row in its
    // low 12 bits, the first block in the next 12 and the number of blocks in the top 8.
    const uint32_t one = scene->allocJointBlocks(12), two = scene->allocJointBlocks(13);
    EXPECT_EQ(one, 0u | 0u << 12 | 1u << 24);
    EXPECT_EQ(two, 0u | 1u << 12 | 2u << 24);
    scene->freeBitRange(one);
    scene->freeBitRange(two);
    EXPECT_EQ(scene->getAllocWord(0), 0u);
    uint32_t h = 0;
    for (int i = 0; i < 28; ++i) h = scene->allocJointBlocks(1);
    // One bit per block and one word per row: 28 blocks fill a row, and the upper four bits stay
    // clear.
    EXPECT_EQ(scene->getAllocWord(0), 0x0FFFFFFFu);
    EXPECT_EQ(h, 27u << 12 | 1u << 24);
    EXPECT_EQ(scene->allocJointBlocks(1), 1u | 1u << 24);   // the 29th: row 1
    // A released middle run is taken again by the next run of its size.
    const uint32_t a = scene->allocJointBlocks(24), b = scene->allocJointBlocks(24), c = scene->allocJointBlocks(24);
    // Row 0 is full and block 0 of row 1 is taken, so the three runs of two blocks start at 1, 3
    // and 5. Freeing the middle one leaves a gap of exactly its size.
    EXPECT_EQ((b >> 12) & 0xFFF, 3u);
    scene->freeBitRange(b);
    EXPECT_EQ(scene->allocJointBlocks(24), b);
    (void)a, (void)c;
    // 12 * 29 joints need 29 blocks. A run must lie within one row of 28, so this fails even with
    // empty rows left.
    EXPECT_EQ(scene->allocJointBlocks(12 * 29), sScene::kNoJointBlock);
    // The failure value may be given back like any handle, and the call ignores it.
    scene->freeBitRange(sScene::kNoJointBlock);
}

TEST_F(Palette, FramesLockTheRowsInUseAndEachRunIsHandedOutOncePerFrame) {
    std::vector<uint32_t> handles;
    // 141 single blocks fill rows 0 to 4 and put the last one into row 5.
    for (int i = 0; i < 28 * 5 + 1; ++i) handles.push_back(scene->allocJointBlocks(1));
    for (size_t i = 28; i < 28 * 5; ++i) scene->freeBitRange(handles[i]);   // rows 0 and 5 in use
    const uint32_t h = handles[0];
    EXPECT_EQ(scene->acquireJointBlock(h), nullptr);   // nothing locked yet
    std::vector<const void*> constants;
    for (int frame = 0; frame < 4; ++frame) {
        scene->beginFrame();
        // The count runs up to the highest row in use, so the empty rows 1 to 4 between 0 and 5
        // are locked as well.
        EXPECT_EQ(scene->getLockedRows(), 6u);
        float* p = scene->acquireJointBlock(h);
        ASSERT_NE(p, nullptr);
        // The second request in the same frame gets null, which tells a caller that the run has
        // already been handed out for writing.
        EXPECT_EQ(scene->acquireJointBlock(h), nullptr);
        EXPECT_EQ(scene->acquireJointBlock(sScene::kNoJointBlock), nullptr);
        p[0] = float(frame);
        cDraw& d = draw();
        scene->setupJointPalette(&d, h);
        // The stored pointer carries a size in its low four bits, which must be masked off before
        // reading through it. One block is 36 units, rounded up to groups of 16: (36 + 15) >> 4 =
        // 3.
        constants.push_back(d.entry(470).mpValue);
        // Entry 470 is this frame's palette and 471 the one of the frame before. The first frame
        // has nothing earlier to compare with.
        EXPECT_EQ(d.entry(472).mpValue, d.entry(470).mpValue);
        if (frame) { EXPECT_EQ(d.entry(471).mpValue, constants[frame - 1]); }
        const float* c = floats(d, 469);
        EXPECT_FLOAT_EQ(c[0], 3.0f / 1024.0f);
        endDraw();
        scene->endFrame();
        // What the draws point at stays as written after the frame end.
        EXPECT_EQ(*reinterpret_cast<const float*>(uintptr_t(constants.back()) & ~uintptr_t(15)), float(frame));
    }
    // Three copies in turn.
    EXPECT_NE(constants[0], constants[1]);
    // With three copies, frame 3 writes where frame 0 did; the two frames before it are left as
    // they were.
    EXPECT_NE(constants[1], constants[2]);
    EXPECT_EQ(constants[0], constants[3]);
    EXPECT_EQ(uintptr_t(constants[0]) & 15, uintptr_t((1 * 36 + 15) >> 4));
    // The upload reached the current texture.
    nDraw::Texture* cur = scene->getPaletteTexture(0);
    const auto li = cur->lock(0, 0, nullptr);
    ASSERT_NE(li.pData, nullptr);
    // The last pass of the loop wrote 3 into the first joint value, so the texture holds that
    // frame and not an older one.
    EXPECT_EQ(static_cast<const float*>(li.pData)[0], 3.0f);
    cur->unlock(0);
}

TEST_F(Palette, APausedFrameKeepsThePreviousPalette) {
    scene->allocJointBlocks(12);
    // The camera is not passed to the scene; that it exists is enough for its pause flag to count.
    sCamera camera;
    scene->beginFrame();
    scene->endFrame();
    nDraw::Texture* current = scene->getPaletteTexture(0);
    nDraw::Texture* previous = scene->getPaletteTexture(1);
    camera.mPause = true;
    scene->beginFrame();
    scene->endFrame();
    EXPECT_EQ(scene->getPaletteTexture(1), previous);
    // While paused, the current palette changes between the two textures that are not the previous
    // one: first to the third texture, then back. The previous one stays put, which a plain
    // rotation of three would not allow.
    EXPECT_NE(scene->getPaletteTexture(0), current);
    scene->beginFrame();
    scene->endFrame();
    EXPECT_EQ(scene->getPaletteTexture(1), previous);
    EXPECT_EQ(scene->getPaletteTexture(0), current);   // back after two frames
    camera.mPause = false;
    scene->beginFrame();
    scene->endFrame();
    // The first frame after the pause takes the last paused frame's palette as its previous one,
    // so the normal turn goes on from there.
    EXPECT_EQ(scene->getPaletteTexture(1), current);
}

// With frame skip, a frame the render thread is still drawing stays kicked
// across update frames, and each update's recording overwrites the one
// before: the joints too, or the picture shows a skinned figure where it
// stood at the kick while everything else is where the last update put it.
struct HeldPalette : SceneFixture {
    void onEnter() override {
        // Set before the base fixture starts, so that the renderer comes up in parallel mode; the
        // test asserts this first, as without a render thread no frame could stay in flight.
        plat::setProcessorCountForTest(4);
        SceneFixture::onEnter();
    }
};

TEST_F(HeldPalette, EachRecordingOfAFrameKeptInFlightWritesTheJointsAgain) {
    ASSERT_TRUE(render->mParallelRendering);
    const uint32_t h = scene->allocJointBlocks(12);
    // Ends a recording by hand: it stores the item count for the current buffer, and syncFrame()
    // then decides whether to wait. With frame skip on, it returns while the frame is still being
    // drawn.
    const auto endRecording = [&] {
        render->mItemCount[render->mBufferIndex] = render->mDraw.finish();
        render->syncFrame();
        recording = false;
    };
    draw();
    float* before = scene->acquireJointBlock(h);
    ASSERT_NE(before, nullptr);
    before[0] = 1.0f;
    endDraw();

    plat::ManualClock clock;
    plat::ScopedClock scoped(&clock);
    render->mFrameSkip = true;
    plat::gfx::holdPresents(true);
    // A failing ASSERT leaves the function at once. The destructor lets the presents go on every
    // way out, so the render thread is not left waiting.
    struct Release {
        ~Release() { plat::gfx::holdPresents(false); }
    } release;
    draw();   // kicked: the frame before waits in its present
    // Polls for at most 400 * 5 ms = 2 seconds until the render thread has reached the held
    // present; the assert after it tells a timeout from success.
    for (int i = 0; i < 400 && plat::gfx::presentsWaiting() != 1; ++i) usleep(5000);
    ASSERT_EQ(plat::gfx::presentsWaiting(), 1u);
    float* first = scene->acquireJointBlock(h);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, before);   // a copy the frame drawing does not read
    first[0] = 2.0f;
    endRecording();
    ASSERT_EQ(render->mFrameBusy, 1);   // skipped: still drawing

    for (int step = 3; step <= 5; ++step) {
        SCOPED_TRACE(step);
        // Compared after draw() to show that no new frame was kicked, which is the case this loop
        // is about.
        const uint32_t frames = render->mFrameCount;
        draw();   // the kick does nothing while the frame is in flight
        EXPECT_EQ(render->mFrameCount, frames);
        float* again = scene->acquireJointBlock(h);
        ASSERT_NE(again, nullptr) << "a skipped frame's recording could not write the joints";
        EXPECT_EQ(again, first);   // the same copy, not the one being drawn
        EXPECT_EQ(scene->acquireJointBlock(h), nullptr);   // still once per recording
        again[0] = float(step);
        endRecording();
        EXPECT_EQ(render->mFrameBusy, 1);
    }
    // The frame in flight still has its own joints: the recordings made since then wrote to the
    // other copy.
    EXPECT_EQ(before[0], 1.0f);

    // Let go: the frame end uploads what the last recording wrote.
    plat::gfx::holdPresents(false);
    // Each syncFrame() finishes the frame if the render thread is done with it; otherwise the loop
    // sleeps and tries again, for 2 seconds at most.
    for (int i = 0; i < 400 && render->mFrameBusy; ++i) {
        render->syncFrame();
        if (render->mFrameBusy) usleep(5000);
    }
    ASSERT_EQ(render->mFrameBusy, 0);
    nDraw::Texture* cur = scene->getPaletteTexture(0);
    const auto li = cur->lock(0, 0, nullptr);
    ASSERT_NE(li.pData, nullptr);
    // The loop's last step wrote 5, so neither the 2.0 of the first recording nor a skipped step
    // was uploaded.
    EXPECT_EQ(static_cast<const float*>(li.pData)[0], 5.0f);
    cur->unlock(0);
    render->mFrameSkip = false;
}

// ---- system textures and meshes ----

struct SystemTextures : SceneFixture {
    std::unique_ptr<sResource> resources;
    // The order matters: the texture files are written first, then the resource system is made,
    // and the scene is created last so that it can load them. If writing fails, the assert returns
    // before either object exists.
    void makeScene() override {
        std::filesystem::create_directories("resource");
        ASSERT_TRUE(content::writeSceneSystemTextures("nativePC"));
        resources = std::make_unique<sResource>(0x100000);
        SceneFixture::makeScene();
    }
    // Goes the other way round: the scene ends while the resource system still exists, and the
    // loader threads stop before that system is destroyed. The check covers a makeScene() that
    // returned early.
    void TearDown() override {
        SceneFixture::TearDown();
        if (resources) resources->stopThreads();
        resources.reset();
    }
    // Copies one face's top level into a flat list, row after row, so texel (x, y) is at y * width
    // + x. T must have the size of a texel. A missing or unlockable texture gives an empty list,
    // so check the size before indexing.
    template <class T>
    std::vector<T> texels(uint32_t which, uint32_t face = 0) {
        nDraw::Texture* t = scene->getSystemTexture(which);
        std::vector<T> out;
        if (!t) return out;
        const auto li = t->lock(face, 0, nullptr);
        if (!li.pData) return out;
        const uint32_t w = t->getWidth(), h = t->getHeight();
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                T v;
                // Rows are stepped by the pitch, which may be larger than the width times the
                // texel size.
                std::memcpy(&v, static_cast<const uint8_t*>(li.pData) + y * li.RowPitch + x * sizeof(T), sizeof(T));
                out.push_back(v);
            }
        t->unlock(face);
        return out;
    }
};

TEST_F(SystemTextures, TheGeneratedTablesHoldTheirContents) {
    for (uint32_t i = 0; i < sScene::TEX_COUNT; ++i) ASSERT_NE(scene->getSystemTexture(i), nullptr) << i;
    const auto dither = texels<uint32_t>(sScene::TEX_DITHER);
    ASSERT_EQ(dither.size(), 16u);
    // Multiplying by 0x01010101 puts the same byte into all four channels: 8 becomes 0x08080808.
    EXPECT_EQ(std::vector<uint32_t>(dither.begin(), dither.begin() + 4),
              (std::vector<uint32_t>{8 * 0x01010101u, 200 * 0x01010101u, 56 * 0x01010101u, 248 * 0x01010101u}));
    EXPECT_EQ(texels<uint32_t>(sScene::TEX_GREY), std::vector<uint32_t>{0xFF808080u});
    // The noise texture, from scene_golden.py.
    const auto noise = texels<uint32_t>(sScene::TEX_NOISE);
    ASSERT_EQ(noise.size(), 1024u);
    const uint32_t first[16] = {79, 243, 242, 4, 63, 73, 81, 179, 49, 188, 124, 235, 146, 18, 16, 206};
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 1024; ++i) {
        EXPECT_EQ(noise[i], (noise[i] & 0xFF) * 0x01010101u);
        if (i < 16) { EXPECT_EQ(noise[i] & 0xFF, first[i]) << i; }
        sum += noise[i] & 0xFF;
    }
    // The sum covers the texels behind the first 16 without listing them.
    EXPECT_EQ(sum, 130268u);
    // The angle and direction tables against the formulas in double precision
    // (one step apart only where a value lies on a whole number).
    const auto angle = texels<uint8_t>(sScene::TEX_ANGLE);
    const auto dir = texels<uint32_t>(sScene::TEX_DIRECTION);
    ASSERT_EQ(angle.size(), 65536u);
    // At x = 0, u is -1, and row 127 has v = -0.0039, just below the seam of atan2. The angle is
    // then about -pi, and (angle + pi) / (2 * pi) * 255 = 0.16 is cut to 0; one row further it
    // would be near 255.
    EXPECT_EQ(angle[127 * 256 + 0], 0u);
    const double pi = 3.14159265358979323846;
    // The tables cut fractions off, so the floor is expected. Within 0.001 of a whole number,
    // float rounding may fall to either side: for 126.9996 both 126 and 127 are accepted.
    auto close = [](double want, uint32_t got) {
        const double f = std::floor(want);
        const bool onWhole = std::fabs(want - std::round(want)) < 1e-3;
        return got == uint32_t(f) || (onWhole && (got + 1 == uint32_t(std::round(want)) || got == uint32_t(std::round(want))));
    };
    // Mismatches are added up, so a wrong table gives one failure and not one for each of its
    // 65536 texels.
    uint32_t bad = 0;
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const double u = x / 255.0 * 2 - 1, v = y / 255.0 * 2 - 1;
            bad += !close((std::atan2(v, u) + pi) / (2 * pi) * 255, angle[y * 256 + x]);
            // Each row has a constant z and each column an angle around that axis. The radius s is
            // set to 0 at both ends, where rounding could otherwise put a negative number under
            // the root.
            const double z = v, phi = u * pi, s = (z > -1 && z < 1) ? std::sqrt(1 - z * z) : 0;
            const uint32_t t = dir[y * 256 + x];
            bad += (t >> 24) != 255;
            bad += !close((0.5 + 0.5 * std::cos(phi) * s) * 255, (t >> 16) & 0xFF);
            bad += !close((0.5 + 0.5 * std::sin(phi) * s) * 255, (t >> 8) & 0xFF);
            bad += !close((0.5 + 0.5 * z) * 255, t & 0xFF);
        }
    EXPECT_EQ(bad, 0u);
    // In the last row z is 1 and the radius 0, so the angle has no effect: x and y are 0.5 * 255 =
    // 127.5, cut to 0x7F, and z is 0xFF.
    for (uint32_t x = 0; x < 256; ++x) EXPECT_EQ(dir[255 * 256 + x], 0xFF7F7FFFu) << x;
    // Cube tables: face colours and the face offsets of a 3 x 2 atlas.
    EXPECT_EQ(texels<uint32_t>(sScene::TEX_FACE_COLOR, 2), std::vector<uint32_t>{0x0000FF00u});
    // Face 4 lies in column 1 and row 1 of the atlas: 65535 / 3 = 21845 in the low half, and 65535
    // / 2 = 32767.5, cut to 32767, in the high half.
    EXPECT_EQ(texels<uint32_t>(sScene::TEX_FACE_OFFSET, 4), std::vector<uint32_t>{32767u << 16 | 21845u});
    const auto coord = texels<uint32_t>(sScene::TEX_FACE_COORD, 5);
    ASSERT_EQ(coord.size(), 64u * 64u);
    EXPECT_EQ(coord[0], 0u);
    // The last texel reaches the far corner; one step below 65535 is allowed for rounding.
    EXPECT_GE(coord[63 * 64 + 63] & 0xFFFF, 65534u);
    EXPECT_GE(coord[63 * 64 + 63] >> 16, 65534u);
}

TEST_F(SystemTextures, SceneDrawingBindsTheLookupTables) {
    cDraw& d = draw();
    // This call does the binding; the tag it opens is closed by endTag() once the entries have
    // been checked.
    d.drawScene(render->mpPrimaryScene, 1, "Scene");
    EXPECT_EQ(d.entry(783).mpValue, scene->getSystemTexture(sScene::TEX_ANGLE));
    EXPECT_EQ(d.entry(784).mpValue, scene->getSystemTexture(sScene::TEX_DIRECTION));
    EXPECT_EQ(d.entry(816).mpValue, scene->getSystemTexture(sScene::TEX_FACE_COLOR));
    EXPECT_EQ(d.entry(818).mpValue, scene->getSystemTexture(sScene::TEX_FACE_COORD));
    EXPECT_NE(d.entry(783).mWord, 0u);
    d.endTag();
}

TEST_F(SystemTextures, TheMeshesHaveTheirVertexCountsAndTheConeItsApexAndBase) {
    EXPECT_EQ(scene->getMeshVertexCount(sScene::MESH_SCREEN_QUAD), 4u);
    EXPECT_EQ(scene->getMeshVertexCount(sScene::MESH_SPHERE3), 1536u);
    EXPECT_EQ(scene->getMeshVertexCount(sScene::MESH_SPHERE2), 384u);
    EXPECT_EQ(scene->getMeshVertexCount(sScene::MESH_ROUNDED_BOX4), 9216u);
    // 16 sides with one triangle to the apex and one to the base's centre each: 16 * 2 * 3 = 96.
    EXPECT_EQ(scene->getMeshVertexCount(sScene::MESH_CONE2), 96u);
    EXPECT_EQ(scene->getMesh(5), nullptr);
    nDraw::VertexBuffer* cone = scene->getMesh(sScene::MESH_CONE2);
    ASSERT_NE(cone, nullptr);
    const uint32_t stride = scene->getMeshStride(sScene::MESH_CONE2);
    const auto* bytes = static_cast<const uint8_t*>(cone->lock(0));
    ASSERT_NE(bytes, nullptr);
    uint32_t apex = 0, origin = 0, rim = 0;
    std::set<std::pair<int, int>> rimPoints;
    for (uint32_t k = 0; k < 96; ++k) {
        float p[4];
        std::memcpy(p, bytes + k * stride, 16);
        // The apex and the centre are compared exactly, as their coordinates are whole numbers;
        // computed rim points get a tolerance.
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) ++apex;
        else if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++origin;
        else {
            EXPECT_NEAR(p[2], 0.0f, 1e-6f);
            EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1]), 1.0f, 1e-5f);
            ++rim;
            // Rounding to thousandths makes the copies of one corner equal, while neighbouring
            // corners lie about 0.39 apart and stay distinct.
            rimPoints.insert({int(std::lround(p[0] * 1000)), int(std::lround(p[1] * 1000))});
        }
        // Only the position is written.
        for (uint32_t b = 16; b < stride; ++b) EXPECT_EQ(bytes[k * stride + b], 0u);
    }
    cone->unlock();
    EXPECT_EQ(apex, 16u);
    EXPECT_EQ(origin, 16u);
    // Each of the 32 triangles has two corners on the rim, 64 in all. Each corner is used by four
    // triangles, which leaves 64 / 4 = 16 points.
    EXPECT_EQ(rim, 64u);
    EXPECT_EQ(rimPoints.size(), 16u);   // a 16-sided base
}

} // namespace
