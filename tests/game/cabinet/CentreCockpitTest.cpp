// The centre cockpit: plates that appear, pulse from the fifth on and leave
// in the consume mode, flying toward their stations' sides until they are
// off the centre view, then mode 4; the M meter's switch at 500; the two
// turns; the screen centre from the camera viewport named by the view
// mask; and the centre manager that creates, feeds and sets its mode from
// the current area's class.
#include "ScreenRig.h"

#include "content/StationCockpitLayouts.h"
#include "engine/core/KxPropertyList.h"
#include "engine/scene/sCamera.h"
#include "game/cabinet/cQdUnitCnCockpit.h"

#include <cmath>

namespace {

using screenrig::Play;
using screenrig::playing;
using screenrig::shown;
using screenrig::takePending;
using Se = screenrig::SoundBanks::Se;
using Step = CnCockpitStep;

// The members build on one another in order: `cab` refers into `rig`, and `se` is built from
// `cab`, so `rig` has to stay declared first.
struct CentreRig {
    screenrig::ScreenCabinet rig;
    cabrig::Cabinet& cab = rig.cab;
    screenrig::SoundBanks se{cab};

    explicit CentreRig(const screenrig::Layouts& layouts) : rig(layouts) {}

    // A cockpit of its own in the centre view, beside the centre manager's.
    cQdUnitCnCockpit* make(std::vector<int32_t> stations = {}, int32_t mode = cQdUnitCnCockpit::MODE_NORMAL) {
        // The stations and the mode are set before `addUnit`, so the unit's start already finds
        // them, and the frame at the end runs that start. Tests that need a plate to appear with
        // its sound must call `setSteps` afterwards instead.
        auto* c = new cQdUnitCnCockpit;
        c->setDrawView(1);
        c->setSteps(stations.data(), int32_t(stations.size()));
        c->m_nMode = mode;
        EXPECT_TRUE(cab.units.addUnit(6, c, nullptr));
        cab.frame();
        return c;
    }
    // Plates of the stations shown (appearing, then shown) in mode 0.
    cQdUnitCnCockpit* withPlates(std::vector<int32_t> stations) {
        // The cockpit starts without plates and gets them afterwards, so they pass through the
        // appearing state and queue their sounds. Pass station numbers 0 to 3: a slot given -1 or
        // 7 stays idle, and the wait would run out its 200 frames and fail.
        cQdUnitCnCockpit* c = make();
        c->setSteps(stations.data(), int32_t(stations.size()));
        EXPECT_TRUE(cab.until([&] {
            for (size_t k = 0; k < stations.size(); ++k)
                if (c->mSteps[k].state != Step::SHOWN) return false;
            return true;
        }, 200));
        return c;
    }
};

// No layouts are loaded here, so the tests check which animation the cockpit asks for, through
// `takePending`, and not what is playing. States that wait for an animation to end pass in a
// frame.
struct BareCentre : testing::Test, CentreRig {
    BareCentre() : CentreRig({}) {}
};
// With the centre layouts loaded the animations really run, so these tests can read the playing
// name, the frame and the loop count.
struct Centre : testing::Test, CentreRig {
    Centre() : CentreRig(content::centreCockpitLayouts()) {}
};

// The four values fill slots 0 to 3 in order: 2 and 0 are stations, -1 means no plate, and 7 is no
// station and must be treated the same way.
TEST_F(Centre, StartBuildsTheRingTheMetersAndAPlateForEveryStationSetBefore) {
    cQdUnitCnCockpit* c = make({2, -1, 0, 7});
    const struct {
        cUnitGuiEx* gui;
        std::string path;
        uint32_t priority;
    } children[] = {{c->mpRingGui, "pstep", 0xA200}, {c->mpMeterMGui, "pstep_jp_m", 0xA000},
                    {c->mpMeterPGui, "pstep_jp_p", 0xA000}};
    // Comparing resource pointers with the folder's loaded entries proves that the child got that
    // very layout and not merely some layout.
    for (const auto& k : children) {
        ASSERT_NE(k.gui, nullptr) << k.path;
        EXPECT_EQ(k.gui->mpResource, rig.folder.loaded["QD/cmn/cpt/gui/" + k.path]) << k.path;
        EXPECT_EQ(k.gui->mPriority, k.priority) << k.path;
        EXPECT_EQ(k.gui->mSlotNum, 1);
        EXPECT_EQ(k.gui->getDrawView(), 1u);
        EXPECT_EQ(k.gui->getMoveLine(), 16u);
    }
    // Slots count from 0 but the layout names from 1, so slot 0 must hold `pstep_1` and slot 6
    // `pstep_7`.
    for (int32_t k = 0; k < cQdUnitCnCockpit::kSteps; ++k) {
        const Step& s = c->mSteps[k];
        ASSERT_NE(s.layout, nullptr);
        EXPECT_EQ(s.index, k);
        EXPECT_EQ(s.layout->mpResource, rig.folder.loaded["QD/cmn/cpt/gui/pstep_" + std::to_string(k + 1)]);
        EXPECT_EQ(s.layout->mPriority, 0xA300u);
    }
    cab.frames(2);
    EXPECT_EQ(playing(c->mpRingGui, 0), "win_loop");
    EXPECT_EQ(playing(c->mpMeterMGui, 0), "m_2_1000_loop");   // 500 at first
    EXPECT_EQ(c->mpMeterMGui->mpSlots[0].mLoops, -1);
    // The two meters use different counters of their slot: M writes counter 0, P counter 1.
    EXPECT_EQ(c->mpMeterMGui->mpSlots[0].mCounter[0], 500);
    EXPECT_EQ(playing(c->mpMeterPGui, 0), "p_2_loop");
    EXPECT_EQ(c->mpMeterPGui->mpSlots[0].mCounter[1], 500);
    // Stations 2 and 0 have plates; -1 and 7 none.
    const int32_t states[7] = {Step::SHOWN, Step::IDLE, Step::SHOWN, Step::IDLE, Step::IDLE, Step::IDLE, Step::IDLE};
    for (int32_t k = 0; k < 7; ++k) EXPECT_EQ(c->mSteps[k].state, states[k]) << k;
    EXPECT_EQ(playing(c->mSteps[0].layout, 0), "loop");
    EXPECT_EQ(c->mSteps[0].layout->mpSlots[0].mCounter[0], 2);
    EXPECT_TRUE(shown(c->mSteps[0].layout));
    EXPECT_EQ(playing(c->mSteps[1].layout, 0), "empty");
    EXPECT_FALSE(shown(c->mSteps[3].layout));   // idle without a plate: hidden
    EXPECT_TRUE(se.take().empty());             // plates set before start do not sound
}

TEST_F(BareCentre, AnMValueBelow500AtTheStartPlaysTheShortLoop) {
    auto* c = new cQdUnitCnCockpit;
    c->setDrawView(1);
    // The value goes in before `addUnit` because the start picks the loop from it. `make()` leaves
    // no room for that, so the unit is built by hand here.
    c->mJpM = 320;
    ASSERT_TRUE(cab.units.addUnit(6, c, nullptr));
    cab.frame();
    EXPECT_EQ(takePending(c->mpMeterMGui, 0), (Play{"m_2_loop", 1}));
}

TEST_F(BareCentre, PlatesAppearWithTheirStationsSoundAndPulseFromTheFifth) {
    cQdUnitCnCockpit* c = make();
    const int32_t four[4] = {0, 3, 1, 2};
    c->setSteps(four, 4);
    cab.frame();
    // The sound's first field is the station, not the slot: slot 1 holds station 3 and must sound
    // as 3. Counting exactly one of each also catches a sound asked for twice.
    const std::vector<Se> sounds = se.take();
    for (int32_t k = 0; k < 4; ++k) {
        const Step& s = c->mSteps[k];
        EXPECT_EQ(s.state, Step::APPEARING);
        EXPECT_EQ(takePending(s.layout, 0), (Play{"inc", 1}));
        EXPECT_EQ(s.layout->mpSlots[0].mCounter[0], four[k]);
        EXPECT_TRUE(shown(s.layout));
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), Se{four[k], 1, 14}), 1) << k;
    }
    // Without a layout there is no "inc" to wait for, so one more frame takes the plates from
    // appearing to shown.
    cab.frame();
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(c->mSteps[k].state, Step::SHOWN);
        EXPECT_EQ(takePending(c->mSteps[k].layout, 0), (Play{"loop", 1}));
    }
    // `takePending` has already removed the "loop" request, so an empty play here means that
    // nothing new was asked for in three frames.
    cab.frames(3);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(takePending(c->mSteps[k].layout, 0), Play{}) << "four do not pulse";
    // The first four values are unchanged, so those plates stay shown and just slot 4 appears.
    // Station 2 is listed twice: a station may own several plates.
    const int32_t five[5] = {0, 3, 1, 2, 2};
    c->setSteps(five, 5);
    cab.frames(2);   // the fifth appears
    // Requests left from the fifth plate's arrival are dropped, so the "limit" found after the
    // next frame was asked for in that frame.
    for (int32_t k = 0; k < 5; ++k) takePending(c->mSteps[k].layout, 0);
    cab.frame();
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(takePending(c->mSteps[k].layout, 0), (Play{"limit", 1})) << k;
    const int32_t seven[7] = {0, 3, 1, 2, 2, 0, 1};
    c->setSteps(seven, 7);
    cab.frame();   // the sixth and seventh appear; the seventh makes it full
    cab.frame();
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(takePending(c->mSteps[k].layout, 0), (Play{"max", 1})) << k;
}

TEST_F(Centre, FivePlatesPulseWheneverTheFirstPlatesAnimationEnds) {
    cQdUnitCnCockpit* c = withPlates({1, 1, 2, 3, 0});
    // Slot 2 is watched rather than slot 0, to show that the other plates restart along with the
    // first.
    const cUnitGuiEx::AnimSlot& s = c->mSteps[2].layout->mpSlots[0];
    int plays = 0;
    float last = s.mFrame;
    for (int i = 0; i < 250; ++i) {
        cab.frame();
        // A frame number lower than the last one means the animation began again. 250 frames hold
        // about four 60-frame pulses (250 / 60 = 4.2), and the bounds of 3 and 5 leave room for
        // where the first one starts.
        if (s.mFrame < last) ++plays;
        last = s.mFrame;
    }
    EXPECT_EQ(playing(c->mSteps[2].layout, 0), "limit");
    EXPECT_GE(plays, 3);   // one per 60-frame pulse of the first plate
    EXPECT_LE(plays, 5);
}

// Four plates are one short of what consuming needs: none of them leaves, so the step to mode 4
// never comes in these ten frames.
TEST_F(BareCentre, ConsumeWithFewerThanFivePlatesLeavesThemAndStaysInModeThree) {
    cQdUnitCnCockpit* c = withPlates({0, 1, 2, 3});
    c->m_nMode = cQdUnitCnCockpit::MODE_CONSUME;
    cab.frames(10);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(c->mSteps[k].state, Step::SHOWN);
    EXPECT_EQ(c->m_nMode, cQdUnitCnCockpit::MODE_CONSUME);
}

TEST_F(BareCentre, ConsumedPlatesFlyTowardTheirStationsUntilOffTheViewThenModeFour) {
    // Plate 0 of station 0, plate 1 of station 2, plate 2 of station 1 that
    // only vanishes.
    cQdUnitCnCockpit* c = withPlates({0, 2, 1, 3, 2});
    // The index is the station, not the slot. Slot 2 holds station 1 and vanishes below, while
    // slot 1 holds station 2 and still flies.
    c->m_aFlyOut[1] = 0;
    c->m_nMode = cQdUnitCnCockpit::MODE_CONSUME;
    cab.frame();
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(c->mSteps[k].state, Step::LEAVING);
        EXPECT_EQ(takePending(c->mSteps[k].layout, 0), (Play{"dec", 1}));
    }
    // "dec" has no layout to play either, so after one frame of leaving the plates are already
    // flying, or gone if their station does not fly.
    cab.frame();
    const Step& s0 = c->mSteps[0];
    const Step& s1 = c->mSteps[1];
    const Step& s2 = c->mSteps[2];
    EXPECT_EQ(s0.state, Step::FLYING);
    EXPECT_EQ(takePending(s0.layout, 0), (Play{"loop_p", 1}));
    EXPECT_EQ(s0.layout->mPriority, 0xA100u);
    // Negative x is left and negative y is up, so station 0's plate sets off left and down, and
    // station 2's right and up.
    EXPECT_EQ(s0.velocityX, -24.0f);
    EXPECT_EQ(s0.velocityY, 4.0f);
    EXPECT_EQ(s1.velocityX, 25.0f);
    EXPECT_EQ(s1.velocityY, -3.5f);
    EXPECT_EQ(c->mSteps[3].velocityX, -27.0f);   // station 3: left and up
    EXPECT_EQ(c->mSteps[3].velocityY, -2.5f);
    // Station 1's plate does not fly: it is gone at once.
    EXPECT_EQ(s2.state, Step::IDLE);
    EXPECT_EQ(s2.station, -1);
    EXPECT_FALSE(shown(s2.layout));
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, vy0 = 4.0f, vy1 = -3.5f;
    for (int frame = 0; frame < 3; ++frame) {
        cab.frame();
        // The offset moves by the old velocity first, and then the vertical speed grows by 1.5
        // away from the centre. For station 0, y goes 4, 9.5, 16.5 while the speed goes 5.5, 7,
        // 8.5. Changing the speed before the move would give 5.5 in the first frame.
        x0 += -24.0f, y0 += vy0, vy0 += 1.5f;
        x1 += 25.0f, y1 += vy1, vy1 -= 1.5f;
        EXPECT_FLOAT_EQ(s0.offsetX, x0);
        EXPECT_FLOAT_EQ(s0.offsetY, y0);
        EXPECT_FLOAT_EQ(s1.offsetX, x1);
        EXPECT_FLOAT_EQ(s1.offsetY, y1);
        EXPECT_FLOAT_EQ(s1.velocityY, vy1);
        EXPECT_EQ(c->m_nMode, cQdUnitCnCockpit::MODE_CONSUME);
    }
    EXPECT_LT(s0.offsetX, 0.0f);
    EXPECT_GT(s0.offsetY, 0.0f);
    EXPECT_GT(s1.offsetX, 0.0f);
    EXPECT_LT(s1.offsetY, 0.0f);
    // Mode 4 comes in the frame the last plate leaves -960..960 by -540..540.
    int frames = 0;
    // While the mode is still consume some plate must be flying, so mode 4 cannot come a frame
    // late. The limit of 100 leaves ample room: by offset alone, station 0's plate is 4 * 25 + 1.5
    // * 300 = 550 down in its 25th frame, past 540.
    while (c->m_nMode == cQdUnitCnCockpit::MODE_CONSUME && frames < 100) {
        bool anyFlying = false;
        for (const Step& s : c->mSteps) anyFlying |= s.state == Step::FLYING;
        ASSERT_TRUE(anyFlying);
        cab.frame();
        ++frames;
    }
    EXPECT_EQ(c->m_nMode, cQdUnitCnCockpit::MODE_CONSUMED);
    // The slots must come back empty and with no offset left over, or the next plates would appear
    // away from the ring.
    for (const Step& s : c->mSteps) {
        EXPECT_EQ(s.state, Step::IDLE);
        EXPECT_EQ(s.station, -1);
        EXPECT_FALSE(shown(s.layout));
        EXPECT_EQ(s.offsetX, 0.0f);
    }
}

TEST_F(BareCentre, TheMMeterSwitchesAtFiveHundredOnlyWhenItCrosses) {
    cQdUnitCnCockpit* c = make();
    // Drops the loop asked for at the start, which would otherwise be read as the answer to the
    // first case.
    takePending(c->mpMeterMGui, 0);
    struct Case {
        int32_t m;
        Play play;
    } cases[] = {{499, {"m_2_loop", -1}}, {300, {}}, {500, {"m_2_1000_loop", -1}}, {800, {}}, {500, {}},
                 {10, {"m_2_loop", -1}}};
    // The cases run in order, and each starts from the value before it. From the initial 500, 499
    // crosses down and 300 does not cross; 500 crosses up, since 500 itself belongs to the upper
    // side; 800 and 500 stay there, and 10 crosses down again.
    for (const Case& k : cases) {
        c->setJpValues(k.m, k.m + 1);
        // Read before the frame runs, so the request must come from `setJpValues` itself. The
        // counters are checked after the frame.
        EXPECT_EQ(takePending(c->mpMeterMGui, 0), k.play) << k.m;
        cab.frame();
        EXPECT_EQ(c->mpMeterMGui->mpSlots[0].mCounter[0], k.m);
        EXPECT_EQ(c->mpMeterPGui->mpSlots[0].mCounter[1], k.m + 1);
    }
}

TEST_F(BareCentre, HiddenModesHideEverythingAndTheNormalModeShowsTheMeters) {
    cQdUnitCnCockpit* c = withPlates({3, 1});
    // Clears the sounds of the two plates that appeared, so that the last check of the test sees
    // just what the hidden modes caused.
    se.take();
    for (int32_t mode : {1, 2}) {
        c->m_nMode = mode;
        cab.frame();
        for (cUnitGuiEx* g : {c->mpRingGui, c->mpMeterMGui, c->mpMeterPGui}) EXPECT_FALSE(shown(g)) << mode;
        for (const Step& s : c->mSteps) EXPECT_FALSE(shown(s.layout)) << mode;
        // Hiding does not touch the plate's state, which is why the normal mode can show it again
        // without a second appearance.
        EXPECT_EQ(c->mSteps[0].state, Step::SHOWN);
    }
    c->m_nMode = cQdUnitCnCockpit::MODE_NORMAL;
    cab.frame();
    for (cUnitGuiEx* g : {c->mpRingGui, c->mpMeterMGui, c->mpMeterPGui}) EXPECT_TRUE(shown(g));
    EXPECT_TRUE(shown(c->mSteps[0].layout));
    EXPECT_TRUE(shown(c->mSteps[1].layout));
    EXPECT_FALSE(shown(c->mSteps[2].layout));
    // In a hidden mode an idle plate does not appear.
    c->m_nMode = 1;
    // The slots 0 and 1 keep their stations and slot 2 gets a new one, which must wait, silent and
    // idle, as long as the mode is hidden.
    const int32_t three[3] = {3, 1, 0};
    c->setSteps(three, 3);
    cab.frames(3);
    EXPECT_EQ(c->mSteps[2].state, Step::IDLE);
    EXPECT_TRUE(se.take().empty());
}

TEST_F(BareCentre, EditingTheOuterCycleChangesOnlyTheMetersTurn) {
    cQdUnitCnCockpit* c = withPlates({0});
    KxPropertyList list;
    c->createPropertyList(&list);
    KxPropertyNode* outer = list.findByName("rotation cycle(outer)");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(list.findByName("rotation cycle(inner)"), nullptr);
    // The property and the turn use different units: 15 here makes a turn of 450 frames, 30 frames
    // to the unit.
    outer->setF32(15.0f);
    // Frames have already run in `withPlates`, so the angles are compared by difference. The 100
    // frames must not reach a wrap, or the plain differences would not hold.
    const float inner0 = c->mInnerAngle, outer0 = c->mOuterAngle;
    cab.frames(100);
    // Delta times of one frame: 100 frames of a 900-frame and a 450-frame turn.
    EXPECT_FLOAT_EQ(c->mInnerAngle - inner0, 100.0f);
    EXPECT_FLOAT_EQ(c->mOuterAngle - outer0, 100.0f);
    // The angles count frames, not degrees. 100 frames turn the ring by -360 * 100 / 900 = -40
    // degrees and the meters by 360 * 100 / 450 = 80, the opposite way. Plates follow the ring,
    // and the P meter follows M.
    EXPECT_NEAR(c->mpRingGui->mRotation, -360.0f * c->mInnerAngle / 900.0f, 1e-3);
    EXPECT_NEAR(c->mSteps[0].layout->mRotation, c->mpRingGui->mRotation, 1e-6);
    EXPECT_NEAR(c->mpMeterMGui->mRotation, 360.0f * c->mOuterAngle / 450.0f, 1e-3);
    EXPECT_NEAR(c->mpMeterPGui->mRotation, c->mpMeterMGui->mRotation, 1e-6);
    // The outer turn wraps after its 450 frames.
    cab.frames(400);
    // 500 frames have now passed since `outer0`, more than one outer turn, so the remainder is
    // expected. The inner angle has not reached its 900 and still shows the plain sum.
    EXPECT_LT(c->mOuterAngle, 450.0f);
    EXPECT_NEAR(c->mOuterAngle, std::fmod(outer0 + 500.0f, 450.0f), 1e-2);
    EXPECT_NEAR(c->mInnerAngle, inner0 + 500.0f, 1e-2);
}

TEST_F(BareCentre, TheCentreComesFromTheViewportTheViewMaskNames) {
    sCamera camera;
    // The viewports all have different corners, so a wrong choice shows in the result. The sizes
    // are odd to test the halving: viewport 7 spans 70 to 171 and 140 to 201, which gives 70 + 50
    // = 120 and 140 + 30 = 170.
    for (uint32_t i = 0; i < sCamera::kViewportCount; ++i)
        camera.mViewport[i].mRegion = rect{int32_t(10 * i), int32_t(20 * i), int32_t(10 * i + 101), int32_t(20 * i + 61)};
    camera.mViewport[1].mRegion = rect{100, 50, 501, 351};
    cQdUnitCnCockpit* c = make();
    struct Case {
        uint32_t view;
        float x, y;
    } cases[] = {
        {1, 300, 200},   // the centre viewport, halves rounded toward zero
        {7, 120, 170},
        {0, 50, 30},
        {8, 50, 30},     // only eight viewports: above 7 takes viewport 0
        {0x200, 50, 30},
    };
    // The view value serves as the viewport's index and not as a set of bits: 7 takes viewport 7.
    // The new centre reaches the children in the next frame.
    for (const Case& k : cases) {
        c->setDrawView(k.view);
        cab.frame();
        EXPECT_EQ(c->mpRingGui->mPosition.x, k.x) << k.view;
        EXPECT_EQ(c->mpRingGui->mPosition.y, k.y) << k.view;
        EXPECT_EQ(c->mpMeterPGui->mPosition.x, k.x) << k.view;
    }
}

// ---- the centre manager's cockpit ----

TEST_F(BareCentre, TheCentreManagerCreatesItsCockpitAndFeedsItTheParty) {
    cQdUnitCnCockpit* c = cab.sys->mpCenterManager->mCockpit;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getDrawView(), 1u);
    EXPECT_EQ(c->getMoveLine(), 6u);
    EXPECT_EQ(c->m_nMode, cQdUnitCnCockpit::MODE_HIDDEN);
    // The queues are emptied first, so that the three entries below are the whole party.
    for (uint32_t s = 0; s < 4; ++s) {
        cab.sat().mPartyQueue[s].count = 0;
        for (int8_t& w : cab.sat().mPartyQueue[s].wait) w = -1;
    }
    // A queue belongs to a station and lists the positions it holds: station 2 has positions 0 and
    // 3, station 0 has position 1. With three entries in all, slots 0 to 2 are filled; nobody
    // holds position 2, so it gets 4, and position 3 lies beyond the count and is left out.
    cab.sat().mPartyQueue[2] = {{0, 3}, 2};
    cab.sat().mPartyQueue[0] = {{1}, 1};
    // The fraction is cut off and not rounded: 1234.7 must reach the M meter as 1234.
    cab.centre().mRenzilJpAmount = 1234.7f;
    cab.centre().mVesnaJpAmount = 321.0f;
    cab.frames(2);
    // Three gathered: the first three positions, position 2 empty in the table.
    const int32_t stations[7] = {2, 0, 4, -1, -1, -1, -1};
    for (int32_t k = 0; k < 7; ++k) EXPECT_EQ(c->mSteps[k].station, stations[k]) << k;
    EXPECT_EQ(c->mJpM, 1234);
    EXPECT_EQ(c->mJpP, 321);
    EXPECT_EQ(c->m_nMode, cQdUnitCnCockpit::MODE_HIDDEN);   // no area
}

using screenrig::areaRecord;
using screenrig::enterArea;

TEST_F(BareCentre, TheModeFollowsTheCurrentAreasClassAndItsParents) {
    KxDTI main = areaRecord("cQdAreaMain", &cArea::DTI);
    // This class and `happy` have names of their own and can be recognised only through their
    // parent, so they test the walk up the class chain.
    KxDTI mainChild = areaRecord("aMainStage", &main);
    KxDTI jackpot = areaRecord("cQdAreaJackpot", &cArea::DTI);
    KxDTI bonus = areaRecord("cQdAreaJackpotBonus", &cArea::DTI);
    KxDTI happy = areaRecord("cQdAreaJackpotHappy", &jackpot);
    KxDTI shooting = areaRecord("cQdAreaPtShooting", &cArea::DTI);
    KxDTI other = areaRecord("cQdAreaTitle", &cArea::DTI);
    sArea areas;
    cQdUnitCenterManager& cm = *cab.sys->mpCenterManager;
    cQdUnitCnCockpit* c = cm.mCockpit;
    ASSERT_NE(c, nullptr);
    struct Case {
        KxDTI* area;
        int32_t before, after;
    } cases[] = {
        {&main, 1, 0},      {&main, 2, 0},      {&main, 0, 0},      {&main, 3, 3},     {&main, 4, 4},
        {&mainChild, 1, 0}, {&mainChild, 4, 4}, {&jackpot, 0, 1},   {&jackpot, 3, 1},  {&bonus, 2, 1},
        {&happy, 0, 1},     {&shooting, 0, 2},  {&shooting, 3, 2},  {&other, 0, 1},    {&other, 2, 1},
        {nullptr, 0, 1},
    };
    // Main turns the hidden modes 1 and 2 into 0 but keeps 3 and 4, so a consume in progress is
    // not cut short. The other areas force their mode whatever came before, even from 3.
    for (const Case& k : cases) {
        if (k.area) {
            // The deepest area counts as the current one. The asserts make sure the case's class
            // is really there, so that a failed entry is not taken for a wrong mode.
            enterArea(areas, k.area);
            ASSERT_GT(areas.getDepth(), 0u);
            ASSERT_EQ(areas.getArea(areas.getDepth() - 1)->getDTI(), k.area);
        } else {
            areas.reset();
        }
        // Set after the area change and followed by a direct call, with no frame between, so the
        // choice starts from exactly this mode.
        c->m_nMode = k.before;
        cm.selectCockpitMode();
        EXPECT_EQ(c->m_nMode, k.after) << (k.area ? k.area->getName() : "no area") << " from " << k.before;
    }
    // The manager's frame keeps it so.
    enterArea(areas, &main);
    c->m_nMode = 3;
    cab.frames(2);
    EXPECT_EQ(c->m_nMode, 3);
    c->m_nMode = 1;
    cab.frame();
    EXPECT_EQ(c->m_nMode, 0);
    // Leaves the areas while the class records, which are locals of this test, still exist.
    areas.reset();
}

} // namespace
