// Clouds and cloud controls: the elements built from a kind against
// golden_cloud.py, the ring and box places, the element life, the spawn
// loop and its caps, the choice by ratios, the owner list and the lighting
// block.
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/environment/rCloud.h"
#include "engine/environment/uCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cloudunit {

#include "CloudGolden.inc"

// A kind owned by the test: the clouds and controls add their own references.
struct Kind {
    // The resource starts with one reference, which ~Kind gives back. A Kind must not be copied,
    // since both copies would release the same pointer.
    rCloud* r = new rCloud;
    ~Kind() { r->release(); }
};

// The tolerance grows with the expected value and has a fixed floor, so an expected 0 still leaves
// room: want 1000 allows about 0.002, want 0 allows 1e-6.
void nearRel(float got, float want, const char* what, int row) {
    EXPECT_NEAR(got, want, std::fabs(want) * 2e-6f + 1e-6f) << what << " row " << row;
}

// Each golden case fills a kind, seeds the shared generator, builds one cloud and compares its
// elements value for value. The floats are compared with EXPECT_EQ, not a tolerance, so even a
// reordered sum in buildElements can break this test.
TEST(CloudUnit, ElementsBuildAsTheScriptSays) {
    int n = 0;
    for (const CloudBuildCase& c : kCloudBuilds) {
        Kind k;
        rCloud& r = *k.r;
        r.mSeed = int16_t(c.seed);
        r.mMirror = uint8_t(c.mirror);
        r.mElementNum = uint8_t(c.n);
        r.mPosJitter = c.pj, r.mVelocityJitter = c.vj, r.mSizeJitter = c.zj, r.mStartJitter = uint16_t(c.sj);
        // All 16 table slots are filled, whatever c.n is; only the first c.n may turn up as
        // elements.
        for (int i = 0; i < 16; ++i) {
            const CloudElementIn& e = c.el[i];
            r.mElementPos[i] = {e.pos[0], e.pos[1], e.pos[2], 0.0f};
            r.mElementVelocity[i] = {e.vel[0], e.vel[1], e.vel[2], 0.0f};
            r.mElementSize[i] = e.size;
            r.mElementStart[i] = uint16_t(e.start);
            for (int q = 0; q < 4; ++q) r.mElementRect[i][q] = uint16_t(e.rect[q]);
            r.mElementScale[i] = e.scale;
        }
        // Seeded before the cloud is constructed, so that a draw made by the constructor, by
        // setResource or by buildElements all counts towards the globalAfter check below.
        gRandom = KxRandom(c.globalSeed);
        uCloud cloud;
        cloud.setResource(&r);
        cloud.buildElements();
        ASSERT_EQ(cloud.getElementCount(), c.n);
        uint32_t latest = 0;
        for (uint32_t i = 0; i < c.n; ++i) {
            const uCloud::Element& e = cloud.getElements()[i];
            // Columns of a golden row: 0 to 2 the position, 3 and 5 the velocity's x and z, 6 the
            // start time held as a float, 7 the size, 8 the width.
            const float* w = c.out[i];
            EXPECT_EQ(e.mPos.x, w[0]) << n << " " << i;
            EXPECT_EQ(e.mPos.y, w[1]) << n << " " << i;
            EXPECT_EQ(e.mPos.z, w[2]) << n << " " << i;
            EXPECT_EQ(e.mVelocity.x, w[3]) << n << " " << i;
            EXPECT_EQ(e.mVelocity.z, w[5]) << n << " " << i;
            EXPECT_EQ(e.mStart, uint32_t(w[6])) << n << " " << i;
            EXPECT_EQ(e.mSize, w[7]) << n << " " << i;
            EXPECT_EQ(e.mWidth, w[8]) << n << " " << i;
            EXPECT_EQ(e.mState, uCloud::WAITING);
            EXPECT_EQ(e.mAlpha, 0.0f);
            latest = std::max(latest, e.mStart);
        }
        // The maximum is gathered here from the built elements, jitter included, and not from the
        // kind's start table.
        EXPECT_EQ(cloud.getLatestStart(), latest);
        // The shared generator was drawn exactly as often as the script says.
        EXPECT_EQ(gRandom.next(), c.globalAfter) << n;
        ++n;
    }
}

// The generator is seeded once a case and then feeds 20 places in a row. A place that draws one
// value too many or too few therefore shifts every later row, even if its own position is right.
TEST(CloudUnit, RingAndBoxPlacesAsTheScriptSays) {
    int n = 0;
    for (const CloudPlaceCase& c : kCloudPlaces) {
        uCloudControl control;
        control.mMode = c.mode;
        control.mCenter = {c.center[0], c.center[1], c.center[2], 0.0f};
        control.mInnerRadius = c.inner, control.mOuterRadius = c.outer;
        control.mAxis0 = c.a0, control.mAxis1 = c.a1, control.mAxisAngle = c.angle, control.mThickness = c.thick;
        gRandom = KxRandom(c.globalSeed);
        for (int i = 0; i < 20; ++i) {
            uCloud cloud(&control);
            control.placeCloud(&cloud);
            // The row label packs case and place into one number: case 2, place 7 prints as 207.
            // It stays readable because there are fewer than 100 places a case.
            nearRel(cloud.mPos.x, c.out[i][0], "x", n * 100 + i);
            nearRel(cloud.mPos.y, c.out[i][1], "y", n * 100 + i);
            nearRel(cloud.mPos.z, c.out[i][2], "z", n * 100 + i);
            EXPECT_TRUE(std::isfinite(cloud.mPos.x) && std::isfinite(cloud.mPos.z));
            // With equal radii the ring is a circle, so the distance from the centre in the x-z
            // plane must be the radius itself, whatever angle was drawn. This check needs no
            // golden value.
            if (c.mode == 0 && c.inner == c.outer && c.outer > 0.0f) {
                const float dx = cloud.mPos.x - c.center[0], dz = cloud.mPos.z - c.center[2];
                EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), c.outer, c.outer * 1e-5f);
            }
            // The cloud goes out of scope here, while the control serves all 20 places; its
            // destructor runs without an owner.
            cloud.mpOwner = nullptr;
        }
        ++n;
    }
}

// Life of two elements, start times 0 and 100, life 7200, fade 1/16 a
// timer unit, at 30 frames a second on both time bases.
TEST(CloudUnit, ElementLifeOnBothTimeBases) {
    sMain main;
    main.mFps = 30.0f;
    for (uint8_t base30 : {uint8_t(1), uint8_t(0)}) {
        Kind k;
        k.r->mFrameRate30 = base30;
        k.r->mElementNum = 2;
        k.r->mElementStart[1] = 100;
        k.r->mElementSize[0] = k.r->mElementSize[1] = 4.0f;
        k.r->mFadeRate = 0.0625f;
        k.r->mGrowRate = 0.0f;
        k.r->mSeed = 1;
        uCloud cloud;
        cloud.setBeFlag(cUnit::BE_ACTIVE);
        cloud.setResource(k.r);
        cloud.buildElements();
        cloud.mStandBy = false;
        // Timer units a move: 1 on the 30 frame base, 0.5 on the other. Both add up without
        // rounding in a float.
        const float d = base30 ? 1.0f : 0.5f;
        // The expected rows follow from the numbers above. A fade takes 1 / 0.0625 = 16 units, so
        // element 0 is living at 16. The fade out comes at life + latest start - own start: 7200 +
        // 100 - 0 = 7300 for element 0 and 7200 + 100 - 100 = 7200 for element 1. The element that
        // starts last is thus the first to go, and each is finished 16 units later.
        struct Row { float timer; uint32_t s0, s1; } const rows[] = {
            {1.0f, uCloud::FADE_IN, uCloud::WAITING},      {15.0f, uCloud::FADE_IN, uCloud::WAITING},
            {16.0f, uCloud::LIVING, uCloud::WAITING},      {101.0f, uCloud::LIVING, uCloud::FADE_IN},
            {7199.0f, uCloud::LIVING, uCloud::LIVING},     {7200.0f, uCloud::LIVING, uCloud::FADE_OUT},
            {7214.0f, uCloud::LIVING, uCloud::FADE_OUT},   {7216.0f, uCloud::LIVING, uCloud::FINISHED},
            {7300.0f, uCloud::FADE_OUT, uCloud::FINISHED}, {7316.0f, uCloud::FINISHED, uCloud::FINISHED},
        };
        // One cloud runs on through all rows, so they must stay in rising timer order. The slack
        // of 1e-3 in the loop keeps a small rounding difference from causing a move too many.
        for (const Row& row : rows) {
            while (cloud.mTimer < row.timer - 1e-3f) cloud.move();
            EXPECT_FLOAT_EQ(cloud.mTimer, row.timer) << int(base30);
            EXPECT_EQ(cloud.getElements()[0].mState, row.s0) << int(base30) << " at " << row.timer;
            EXPECT_EQ(cloud.getElements()[1].mState, row.s1) << int(base30) << " at " << row.timer;
        }
        EXPECT_EQ(cloud.getFinishedCount(), 2u);
        EXPECT_EQ(cloud.getBeFlag(), uint32_t(cUnit::BE_KILL)) << "all finished: the cloud asks for its kill";
        // The timer must be a whole number of steps: 7316 / 0.5 = 14632 moves on the slower base.
        EXPECT_EQ(cloud.mTimer / d, std::round(cloud.mTimer / d));
    }
    // A kind of no elements: the cloud goes at its first move.
    Kind empty;
    uCloud none;
    none.setBeFlag(cUnit::BE_ACTIVE);
    none.setResource(empty.r);
    none.buildElements();
    // A new cloud stands by until this is cleared; without it the move below would do nothing, as
    // the idle cloud shows.
    none.mStandBy = false;
    none.move();
    EXPECT_EQ(none.getBeFlag(), uint32_t(cUnit::BE_KILL));
    // Stand-by: nothing moves.
    uCloud idle;
    // The same empty kind as before, with mStandBy left as constructed. Only the stand-by state
    // separates this cloud from the one that was just killed.
    idle.setBeFlag(cUnit::BE_ACTIVE);
    idle.setResource(empty.r);
    idle.move();
    EXPECT_EQ(idle.mTimer, 0.0f);
    EXPECT_NE(idle.getBeFlag(), uint32_t(cUnit::BE_KILL));
}

// Gives the spawn tests a running sMain, a unit manager to hold the clouds and two kinds of one
// element each. The kinds are members, so they are released after TearDown has dropped every
// spawned cloud.
struct Spawning : ::testing::Test {
    std::unique_ptr<sMain> main = std::make_unique<sMain>();
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>(32, 32);
    Kind a, b;
    void SetUp() override {
        main->mFps = 30.0f;
        // Spawning draws from the shared generator; a fixed seed makes the choices and places the
        // same on each run, whichever tests ran before.
        gRandom = KxRandom(108);
        for (rCloud* r : {a.r, b.r}) {
            r->mElementNum = 1;
            r->mElementSize[0] = 10.0f;
            r->mSeed = 3;
        }
    }
    // The clouds go first, then the manager that held them, then sMain. Swapping these would leave
    // clouds or units alive after what they were running under.
    void TearDown() override {
        units->reset();
        units.reset();
        main.reset();
    }
};

TEST_F(Spawning, StartSpawnsEveryFreqSecondsAndCapsLongFrames) {
    uCloudControl c;
    c.setResource(0, a.r);
    c.eventStart();
    EXPECT_EQ(c.getSpawnTimer(), 10.0f);
    int first = -1;
    // The limit of 700 leaves 100 moves beyond the 600 expected for two clouds, so a control that
    // never spawns ends in a failed check instead of an endless loop.
    for (int i = 1; i <= 700 && c.getLiveCloudCount() < 2; ++i) {
        c.move();
        if (first < 0 && c.getLiveCloudCount() == 1) first = i;
    }
    // The timer counts seconds: 10 s at 30 frames a second is 300 moves, with one move either way
    // allowed.
    EXPECT_NEAR(first, 300, 1);
    EXPECT_EQ(c.getLiveCloudCount(), 2u);   // the second 300 moves later
    // A 20 s frame at a spacing of 0.1 s would ask for about 100: 32 come.
    c.mFreq = 0.1f;
    // 600 frames at 30 a second are 20 s. The timer still holds about 10 s of the old spacing,
    // which leaves 10 s at 0.1 s each, hence the 100 or so; the cap of 32 takes the count from 2
    // to 34.
    c.mDeltaTime = 600.0f;
    c.move();
    EXPECT_EQ(c.getLiveCloudCount(), 34u);
    // The timer is back at one full spacing: what the cap cut off is dropped, not owed to the next
    // frames.
    EXPECT_EQ(c.getSpawnTimer(), 0.1f);
    // A spacing of 0, negative or not finite spawns nothing.
    for (float f : {0.0f, -1.0f, NAN}) {
        c.mFreq = f;
        c.move();
        EXPECT_EQ(c.getLiveCloudCount(), 34u) << f;
    }
    c.eventStop();
    // The spacing is made valid again, so only the stop can be what keeps the next move from
    // spawning.
    c.mFreq = 0.1f;
    c.move();
    EXPECT_EQ(c.getLiveCloudCount(), 34u);
}

TEST_F(Spawning, PresetChoosesByRatiosAndSkipsCloudsWithoutKind) {
    uCloudControl c;
    c.spawnPreset(50, 0);   // no kinds: nothing spawned
    EXPECT_EQ(c.getLiveCloudCount(), 0u);
    c.setResource(0, a.r);
    c.setResource(2, b.r);
    c.mAppearanceRatio[0] = 3.0f;
    c.mAppearanceRatio[1] = 100.0f;   // an empty slot's ratio does not count
    c.mAppearanceRatio[2] = 1.0f;
    // Far more than kMaxPreset is asked for, so the cap decides the count. It also gives the share
    // test below a large sample.
    c.spawnPreset(5000, 0);
    EXPECT_EQ(c.getLiveCloudCount(), uCloudControl::kMaxPreset);
    uint32_t na = 0, nb = 0;
    sUnit::MoveLine* line = units->getMoveLine(c.mCloudLine);
    for (uint32_t i = 0; i < units->getLineUnitCount(line); ++i) {
        auto* cl = static_cast<uCloud*>(units->getLineUnit(line, i));
        (cl->mpResource == a.r ? na : nb)++;
        EXPECT_FALSE(cl->mStandBy);
        EXPECT_EQ(cl->getOwner(), &c);
    }
    EXPECT_EQ(na + nb, uCloudControl::kMaxPreset);
    // Slots 0 and 2 share 3 to 1, so 3 / (3 + 1) = 0.75 of the clouds are of kind a. Had the empty
    // slot's 100 counted, the share would be far from that.
    EXPECT_NEAR(double(na) / double(na + nb), 0.75, 0.05);
    // All ratios zero: nothing is chosen.
    c.mAppearanceRatio[0] = c.mAppearanceRatio[2] = 0.0f;
    const uint32_t before = c.getLiveCloudCount();
    c.spawnPreset(10, 0);
    EXPECT_EQ(c.getLiveCloudCount(), before);
}

// A control destroyed while its clouds live: the clouds drop it and keep
// moving on their own (the sanitizers watch the reads).
TEST_F(Spawning, ClearedOwnersWhenTheControlGoesFirst) {
    // Held by pointer so that the control can be destroyed in the middle of the test, while the
    // manager keeps its clouds.
    auto c = std::make_unique<uCloudControl>();
    c->setResource(0, a.r);
    c->mWind = {30.0f, 0.0f, 0.0f, 0.0f};
    c->spawnPreset(20, 0);
    ASSERT_EQ(c->getLiveCloudCount(), 20u);
    units->moveLine(c->mCloudLine);
    sUnit::MoveLine* line0 = units->getMoveLine(10);
    // A control the manager never held stays the owner while it lives.
    for (uint32_t i = 0; i < units->getLineUnitCount(line0); ++i)
        EXPECT_EQ(static_cast<uCloud*>(units->getLineUnit(line0, i))->getOwner(), c.get());
    c.reset();
    sUnit::MoveLine* line = units->getMoveLine(10);
    // An ASSERT, because the next loop indexes 20 units without checking the line's length again.
    ASSERT_EQ(units->getLineUnitCount(line), 20u);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(static_cast<uCloud*>(units->getLineUnit(line, i))->getOwner(), nullptr);
    for (int f = 0; f < 5; ++f) units->moveLine(10);
    // And the other way: clouds that go first leave the control's list.
    uCloudControl d;
    d.setResource(0, a.r);
    d.spawnPreset(3, 0);
    EXPECT_EQ(d.getLiveCloudCount(), 3u);
    // Dropping the clouds must take each one off d's list, or d would be left with pointers to
    // dead clouds.
    units->reset();
    EXPECT_EQ(d.getLiveCloudCount(), 0u);
}

TEST(CloudUnit, TheLightBlockModulatesByTheAmbient) {
    Kind k;
    k.r->mColor0 = {255, 200, 100, 77};
    k.r->mColor1 = {128, 128, 128, 255};
    uCloudControl c;
    uCloud cloud(&c);
    cloud.setResource(k.r);
    struct Row { color ambient, want0, want1; } const rows[] = {
        {{255, 255, 255, 255}, {255, 200, 100, 77}, {128, 128, 128, 255}},
        {{0, 0, 0, 255}, {0, 0, 0, 77}, {0, 0, 0, 255}},
        {{128, 64, 1, 0}, {128, 50, 0, 77}, {64, 32, 0, 255}},
    };
    c.mSunColor = {2.0f, 4.0f, 8.0f, 0.0f};
    c.mSunDirection = {0.0f, 0.6f, 0.8f, 0.0f};
    for (const Row& row : rows) {
        c.mAmbientColor = row.ambient;
        const uCloud::LightBlock b = cloud.makeLightBlock();
        EXPECT_EQ(std::memcmp(&b.mColor0, &row.want0, 4), 0) << int(row.ambient.g);
        EXPECT_EQ(std::memcmp(&b.mColor1, &row.want1, 4), 0) << int(row.ambient.g);
        EXPECT_EQ(b.mSunDir[2], 0.8f);
        // Each sun term is the sun colour times that term's weight, here the kind's default. All
        // three products are 0.5, but on different channels, so a swapped weight would show: 0.125
        // * 8 is 1. The fourth float carries the bare weight.
        EXPECT_EQ(b.mSun2[2], 0.0625f * 8.0f);
        EXPECT_EQ(b.mSun1[1], 0.125f * 4.0f);
        EXPECT_EQ(b.mSun0[0], 0.25f * 2.0f);
        EXPECT_EQ(b.mSun0[3], 0.25f);
        EXPECT_EQ(b.mRange1, -10000.0f);
    }
    cloud.mpOwner = nullptr;   // without an owner: plain colours, up, white sun
    const uCloud::LightBlock b = cloud.makeLightBlock();
    // The control still holds the last row's ambient, whose green would give 50. Getting 200 shows
    // that the colour is no longer modulated.
    EXPECT_EQ(b.mColor0.g, 200);
    EXPECT_EQ(b.mSunDir[1], 1.0f);
    EXPECT_EQ(b.mSun1[0], 0.125f);
}

} // namespace cloudunit

namespace cloudunit {

// The control's pages: four groups, each opened with flags 6, and the
// events that start, stop and preset.
TEST(CloudUnit, TheControlsPropertiesAndEvents) {
    sMain main;
    sUnit units(32, 32);
    Kind k;
    k.r->mElementNum = 1;
    uCloudControl c;
    KxPropertyList list;
    c.createPropertyList(&list);
    std::vector<std::string> groups;
    for (uint32_t i = 0; i < list.getCount(); ++i) {
        const KxPropertyNode* n = list.getAt(i);
        if (n->mType == PT_GROUP) {
            groups.push_back(n->mName ? n->mName : "");
            const std::string& g = groups.back();
            if (g == "Generate" || g == "Control" || g == "Preset" || g == "Resources") {
                // Both bits of 6 have to be set; one alone fails. Groups of other names are not
                // checked.
                EXPECT_EQ(n->mFlags & 6, 6) << g;
            }
        }
    }
    // The loop above says nothing about a group that is absent, so presence is asked for
    // separately.
    for (const char* g : {"Generate", "Control", "Preset", "Resources"})
        EXPECT_NE(std::find(groups.begin(), groups.end(), g), groups.end()) << g;
    for (const char* name : {"mMode", "mCenter", "mFreq", "mCloudLine", "mWind", "mAmbientColor", "mPresetNum",
                             "mpResourceArray", "mAppearanceRatio"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    c.mFreq = 4.0f;
    list.findByName("Start")->fireEvent();
    EXPECT_TRUE(c.isGenerating());
    EXPECT_EQ(c.getSpawnTimer(), 4.0f);
    list.findByName("Stop")->fireEvent();
    EXPECT_FALSE(c.isGenerating());
    c.setResource(0, k.r);
    c.mPresetNum = 7;
    // "Preset" names both a group and an event, so a search by name alone could return the group.
    // This one passes over groups to reach the node that can be fired.
    const KxPropertyNode* preset = nullptr;
    for (uint32_t i = 0; i < list.getCount(); ++i)
        if (const KxPropertyNode* n = list.getAt(i); n->mType != PT_GROUP && n->mName && std::string(n->mName) == "Preset")
            preset = n;
    ASSERT_NE(preset, nullptr);
    preset->fireEvent();
    EXPECT_EQ(c.getLiveCloudCount(), 7u);
    // The shift a scene applies moves the centre.
    const vector3 by = {1.0f, 2.0f, 3.0f, 0.0f};
    // The shift travels as an address in an integer, so the vector must live through the call. The
    // centre's y goes from its default 200000 to 200002.
    c.notify(reinterpret_cast<uintptr_t>(&by), 0);
    EXPECT_EQ(c.mCenter.y, 200002.0f);
    // Locals are destroyed in reverse order, which would take the control and the kind before the
    // manager. Dropping the seven clouds here lets them go while both still exist.
    units.reset();
}

} // namespace cloudunit
