// The reel game's GUI units on the reel layouts: the two variables that
// steer the announcements, the instances each sequence jump restarts or
// places, the navigator's series, the roulette's stop, the timers that wait
// while the station is blocked, and a unit whose layout is missing.
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIVariable.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "tests/game/reel/ReelRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using reelrig::ReelRig;

// Each test starts the rig itself with play(), adds the unit it wants and then drives it directly,
// by writing its state fields or calling its handlers, reading the result back through the static
// helpers below.
struct ReelGui : testing::Test {
    ReelRig r;
    // This reference binds to a member of r, so r has to stay declared above it.
    mainrig::MainRig& rig = r.rig;
    // Adds a unit of station s as the reel game does and starts it.
    template <class T>
    T* add(T* unit, uint32_t s = 1) {
        // The view mask goes in before the unit is registered, and the frame run afterwards means
        // a test gets a unit that has already been through its first frame. That is why the tests
        // can check mpResource and the variables straight after add().
        unit->setDrawView(stationBitMask(s));
        rig.cab.units.addUnit(12 + s, unit, nullptr);
        rig.frame();
        return unit;
    }
    // The -999 stands for a variable that is missing or is not an integer. It cannot be -1, since
    // -1 is a real value that several tests expect in variable 1.
    static int32_t var(uGUI* g, uint32_t id) {
        auto* v = kxCast<cGUIVarInt>(g->findVariable(id));
        return v ? v->getValue() : -999;
    }
    // A sequence command is identified here by its key time, so the command numbers in the tables
    // are key times. With no current command the result is -1, which no table row expects.
    static int32_t command(const uGUI* g) {
        const uGUI::SequenceCommand* c = g->getCurrentSequence();
        return c ? int32_t(c->mKeyTime) : -1;
    }
    // The handler is called directly with a command built on the stack, so the sequence does not
    // have to run up to that point. The command is gone once this returns.
    static void jump(uGUI* g, uint32_t c) {
        const uGUI::SequenceCommand cmd{c, uGUI::SequenceCommand::PLAY, 0};
        g->onSequenceJump(&cmd, nullptr);
    }
    // The animation instances of ids set at frame 7; then which of them a jump to c restarted.
    static std::vector<uint32_t> restartedBy(uGUI* g, uint32_t c, uint32_t from, uint32_t to) {
        // Any frame other than 0 would do as the mark, because a restart is recognised by the
        // frame being back at 0. Ids that are absent or are not animations are skipped here and
        // again when reading, so a range may be wider than the layout.
        for (uint32_t id = from; id <= to; ++id)
            if (auto* a = kxCast<cGUIInstAnimation>(g->findInstance(id))) a->mFrame = 7.0f;
        // No rig frame runs between the marking and the reading. Otherwise a playing animation
        // would advance by itself and the jump's own effect could not be told apart.
        jump(g, c);
        std::vector<uint32_t> out;
        for (uint32_t id = from; id <= to; ++id)
            if (auto* a = kxCast<cGUIInstAnimation>(g->findInstance(id)); a && a->mFrame == 0.0f) out.push_back(id);
        return out;
    }
    // Sets or clears bit 9 of the station's level word and keeps the other bits. The reel game
    // takes it over in its own m_bBlocked some frames later, so callers wait for that flag before
    // they read a timer.
    void block(uint32_t s, bool on) {
        uint32_t& level = rig.cab.node(s).mLevel;
        level = on ? level | (1u << 9) : level & ~(1u << 9);
    }
};

using Ids = std::vector<uint32_t>;

TEST_F(ReelGui, TheChanceAnnouncementsKindsSetItsVariablesAndPlayState) {
    ASSERT_TRUE(rig.play());
    auto* g = add(new cQdUnitGuiReelChance);
    ASSERT_NE(g->mpResource, nullptr);
    // The values right after the start, before any kind is set; the rows below build on them.
    EXPECT_EQ(var(g, 1), -1);
    EXPECT_EQ(var(g, 2), 1);
    struct Kind {
        int32_t kind, v1, v2, play;
    };
    // Kind 1 only hides: variable 1 and the play state stay as they were.
    const Kind kinds[] = {{2, 0, 1, 1},   {5, 5, 1, 1},  {15, 20, 1, 1}, {1, 20, 0, 1},
                          {0, 0, 0, 0},   {9, 11, 1, 1}, {16, 11, 1, 1}, {-1, 11, 1, 1}};
    // The rows run in order on one unit, so each expectation includes what earlier rows left
    // behind. Kind 15 puts variable 1 at 20 and kind 1 still shows 20; kind 9 sets 11 and turns
    // play on again after kind 0 cleared it, and 16 and -1 expect the same 11. Moving a row
    // changes the values expected after it.
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        g->setState(k.kind);
        EXPECT_EQ(var(g, 1), k.v1);
        EXPECT_EQ(var(g, 2), k.v2);
        EXPECT_EQ(g->getFlag(uGUI::FLAG_PLAY) ? 1 : 0, k.play);
    }
    // Its jumps restart instance c - 3 for commands 5-22 and c - 2 for 23-25.
    EXPECT_EQ(restartedBy(g, 5, 1, 30), Ids{2});
    EXPECT_EQ(restartedBy(g, 22, 1, 30), Ids{19});
    // The offset changes between 22 and 23, so instance 20 is passed over: 22 - 3 = 19, but 23 - 2
    // = 21.
    EXPECT_EQ(restartedBy(g, 23, 1, 30), Ids{21});
    EXPECT_EQ(restartedBy(g, 25, 1, 30), Ids{23});
    // Commands 4 and 26 lie just outside the range on either side and restart nothing.
    EXPECT_EQ(restartedBy(g, 4, 1, 30), Ids{});
    EXPECT_EQ(restartedBy(g, 26, 1, 30), Ids{});
}

TEST_F(ReelGui, TheSideAnnouncementTakesTheLayoutAndInstancesOfItsSide) {
    ASSERT_TRUE(rig.play());
    struct Side {
        int32_t station;
        const char* path;
        uint32_t first, last;   // the commands
        uint32_t offset;
    };
    // Odd stations take the left layout and even ones the right. The offsets even out the
    // different command ranges, so both sides cover the same instances: 6 - 4 and 5 - 3 give 2, 17
    // - 4 and 16 - 3 give 13.
    const Side sides[] = {{1, cQdUnitGuiReelChanceLR::kLayoutLeft, 6, 17, 4},
                          {3, cQdUnitGuiReelChanceLR::kLayoutLeft, 6, 17, 4},
                          {0, cQdUnitGuiReelChanceLR::kLayoutRight, 5, 16, 3},
                          {2, cQdUnitGuiReelChanceLR::kLayoutRight, 5, 16, 3}};
    for (const Side& s : sides) {
        SCOPED_TRACE(s.station);
        auto* g = add(new cQdUnitGuiReelChanceLR(s.station), uint32_t(s.station));
        ASSERT_NE(g->mpResource, nullptr);
        // Offset 4 occurs just in the left rows, so it doubles as the mark of the side.
        EXPECT_EQ(g->isLeft(), s.offset == 4);
        for (uint32_t c = s.first; c <= s.last; ++c) EXPECT_EQ(restartedBy(g, c, 1, 20), Ids{c - s.offset}) << c;
        EXPECT_EQ(restartedBy(g, s.first - 1, 1, 20), Ids{});
        EXPECT_EQ(restartedBy(g, s.last + 1, 1, 20), Ids{});
        // Kind 0 starts the program and leaves variable 1; 13 does nothing.
        g->setState(4);
        // State 4 first gives variable 1 a value other than -1, and state -1 then clears the play
        // flag. Without these two steps the checks after state 0 would hold on a fresh unit's
        // values and show little.
        EXPECT_EQ(var(g, 1), 3);
        g->setState(-1);
        EXPECT_FALSE(g->getFlag(uGUI::FLAG_PLAY));
        g->setState(0);
        EXPECT_EQ(var(g, 1), -1);
        EXPECT_EQ(var(g, 2), 0);
        EXPECT_TRUE(g->getFlag(uGUI::FLAG_PLAY));
        g->setState(13);
        EXPECT_EQ(var(g, 1), -1);
        EXPECT_EQ(var(g, 2), 0);
    }
}

TEST_F(ReelGui, TheBetDisplayShowsTheLinesOfItsValueAndCarriesItsMarkers) {
    ASSERT_TRUE(rig.play());
    auto* g = add(new cQdUnitGuiBetLine);
    ASSERT_NE(g->mpResource, nullptr);
    EXPECT_EQ(var(g, 1), 7);
    // Variable 1's value picks the command that shows its lines.
    const std::pair<int32_t, int32_t> shows[] = {{0, 4},  {1, 6},   {3, 8},   {5, 10},  {7, 24},
                                                 {8, 13}, {10, 15}, {12, 17}, {14, 19}, {16, 21}};
    for (const auto& [value, cmd] : shows) {
        SCOPED_TRACE(value);
        // Variable 2 is lowered and given three frames so that raising it is a fresh change for
        // every row. The value goes into variable 1 before variable 2 is raised, so the program
        // finds the new value when it picks its command.
        g->setVariable(2, 0);
        rig.frames(3);
        g->setVariable(1, value);
        g->setVariable(2, 1);
        ASSERT_TRUE(rig.runTo([&] { return command(g) == cmd; }, 10));
    }
    // A jump restarts the command's animations and puts every marker at the
    // unit's position, just in front, also for a command without a row.
    EXPECT_EQ(restartedBy(g, 6, 1, 62), (Ids{3, 50}));
    EXPECT_EQ(restartedBy(g, 10, 1, 62), (Ids{9}));
    for (uint32_t c : {4u, 13u}) {
        // The position differs for each command, x being 14 for command 4 and 23 for command 13,
        // so a marker left where the first jump put it fails at the second.
        g->m_vPos = {10.0f + float(c), 20.0f, 5.0f, 0.0f};
        jump(g, c);
        for (uint32_t id : {26u, 33u, 49u, 56u, 61u}) {
            auto* n = kxCast<cGUIInstNull>(g->findInstance(id));
            ASSERT_NE(n, nullptr) << id;
            EXPECT_EQ(n->mPos.x, 10.0f + float(c));
            EXPECT_EQ(n->mPos.y, 20.0f);
            // The depth does not follow the unit: it stands at z 5 while the marker gets 0.0003.
            EXPECT_EQ(n->mPos.z, 0.0003f);
        }
    }
}

// The mapping is static, so no rig has to play. The rows from 12 to 122 are the command less 10,
// and 127 and 141 are the command less 12. Between them 123 and 126 have entries of their own, 114
// and 113, while 124 and 125 have none. Without an instance the answer is -1, as for 11 and 142
// just outside the range.
TEST_F(ReelGui, ThePictureLayerPlacesTheInstanceOfEachCommand) {
    const std::pair<int32_t, int32_t> table[] = {{12, 2},    {72, 62},   {122, 112}, {123, 114}, {126, 113},
                                                 {127, 115}, {141, 129}, {11, -1},   {124, -1},  {125, -1},
                                                 {142, -1},  {-1, -1}};
    for (const auto& [c, id] : table) EXPECT_EQ(cQdUnitGuiReelPicture::instanceOf(c), id) << c;
}

TEST_F(ReelGui, ThePushAnnouncementLoopsInstanceThreeWhileVariableOneIsOne) {
    ASSERT_TRUE(rig.play());
    auto* g = add(new cQdUnitGuiReelSysPush);
    ASSERT_NE(g->mpResource, nullptr);
    EXPECT_EQ(restartedBy(g, 2, 1, 10), Ids{6});
    EXPECT_EQ(restartedBy(g, 4, 1, 10), Ids{8});
    auto* a = kxCast<cGUIInstAnimation>(g->findInstance(3));
    ASSERT_NE(a, nullptr);
    g->setVariable(1, 1);
    // The length is read from the layout's animation, so the test follows the layout if it is
    // changed.
    const float end = a->getEndFrame();
    ASSERT_GT(end, 0.0f);
    // Running for three times the length gives an animation that does not loop time to leave its
    // range. One frame beyond the end is tolerated.
    for (int i = 0; i < int(end) * 3; ++i) {
        rig.frame();
        EXPECT_LE(a->mFrame, end + 1.0f) << i;
    }
}

TEST_F(ReelGui, TheNavigatorEndsTheDisplayOfTheSeriesItShows) {
    ASSERT_TRUE(rig.play());
    struct End {
        int32_t prev, next;
    };
    // State 19 picks the end state from the state before it. The waiting states 2, 5, 8, 11, 14
    // and 17 lead to the next number, which ends that level; from 0, 20 or -3 there is nothing to
    // end and the unit stays at 19.
    const End ends[] = {{2, 3}, {5, 6}, {8, 9}, {11, 12}, {14, 15}, {17, 18}, {0, 19}, {20, 19}, {-3, 19}};
    for (const End& e : ends) {
        SCOPED_TRACE(e.prev);
        auto* g = add(new cQdUnitGuiReelChanceNavi(1));
        // Both fields are written directly, so that any pair can be tried without playing the
        // series up to it.
        g->m_iPrevState = e.prev;
        g->m_iState = 19;
        rig.frame();
        EXPECT_EQ(g->m_iState, e.next);
        // The kill and the frame after it clear the unit away before the next row adds its own to
        // the same station.
        g->kill();
        rig.frame();
    }
    // Level 3 shown without level 2 before it still ends on slot 1.
    auto* g = add(new cQdUnitGuiReelChanceNavi(1));
    g->setState(1);
    rig.frame();
    EXPECT_EQ(screenrig::playing(g, 0), "3_2_begin");
    // State 4 is skipped, so level 3's begin animation has not played here. State 6 still plays
    // its end on slot 1, and also ends level 2, which state 1 had shown.
    g->setState(6);
    rig.frame();
    EXPECT_EQ(screenrig::playing(g, 1), "3_3_end");
    EXPECT_EQ(screenrig::playing(g, 0), "3_2_end");
    EXPECT_EQ(g->m_iState, 20);
}

// Each acting state of the two series: what it plays on the four slots
// (slot 0-3 = levels 2-5; empty = untouched) and where it goes, with every
// level shown before it.
TEST_F(ReelGui, TheNavigatorsSeriesStatesPlayTheirLevelsAndMoveOn) {
    ASSERT_TRUE(rig.play());
    struct Row {
        int32_t state;
        const char* slot[4];
        int32_t next;
        bool level[4];   // levels 2-5 after it
    };
    // A row that begins a level moves on to the next number, where it waits, and a row that only
    // ends levels goes to 20. State 13, for example, ends 5_2 and 5_3, begins 5_4 and goes to 14,
    // with level 4 left on and level 5 untouched.
    const Row rows[] = {
        {1, {"3_2_begin", "", "", ""}, 2, {true, false, true, true}},
        {3, {"3_2_end", "", "", ""}, 20, {false, true, true, true}},
        {4, {"3_2_end", "3_3_begin", "", ""}, 5, {false, true, true, true}},
        {6, {"3_2_end", "3_3_end", "", ""}, 20, {false, false, true, true}},
        {7, {"5_2_begin", "", "", ""}, 8, {true, false, false, false}},
        {9, {"5_2_end", "", "", ""}, 20, {false, true, true, true}},
        {10, {"5_2_end", "5_3_begin", "", ""}, 11, {false, true, true, true}},
        {12, {"5_2_end", "5_3_end", "", ""}, 20, {false, false, true, true}},
        {13, {"5_2_end", "5_3_end", "5_4_begin", ""}, 14, {false, false, true, true}},
        {15, {"5_2_end", "5_3_end", "5_4_end", ""}, 20, {false, false, false, true}},
        {16, {"5_2_end", "5_3_end", "5_4_end", "5_5_begin"}, 17, {false, false, false, true}},
        {18, {"5_2_end", "5_3_end", "5_4_end", "5_5_end"}, 20, {false, false, false, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        auto* g = add(new cQdUnitGuiReelChanceNavi(1));
        // With every flag on, a state has to end all the lower levels it is responsible for, and a
        // flag found off afterwards was cleared by that state.
        g->m_bLevel2 = g->m_bLevel3 = g->m_bLevel4 = g->m_bLevel5 = true;
        g->setState(row.state);
        rig.frame();
        EXPECT_EQ(g->m_iState, row.next);
        for (int32_t slot = 0; slot < 4; ++slot) EXPECT_EQ(screenrig::playing(g, slot), row.slot[slot]) << slot;
        const bool level[4] = {g->m_bLevel2, g->m_bLevel3, g->m_bLevel4, g->m_bLevel5};
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(level[i], row.level[i]) << "level " << i + 2;
        g->kill();
        rig.frame();
    }
}

TEST_F(ReelGui, TheRouletteStopsOnItsFaceAfterThreeSlowTicksAndWaitsWhileBlocked) {
    ASSERT_TRUE(rig.play());
    using R = cQdUnitGuiReelEnemyRoulette;
    for (int32_t face = 0; face < 3; ++face) {
        SCOPED_TRACE(face);
        auto* g = add(new R(1));
        // Commands are given by writing the field, and each one waits for the phase that accepts
        // it: the opening ends in phase 2, the spin is phase 3, the slowing down phase 4 and the
        // stop phase 5.
        g->m_iCommand = R::CMD_BEGIN;
        ASSERT_TRUE(rig.runTo([&] { return g->m_iPhase == 2; }, 300));
        g->m_iCommand = R::CMD_SPIN;
        ASSERT_TRUE(rig.runTo([&] { return g->m_iPhase == 3; }, 5));
        rig.frames(7);
        // This relies on the three stop commands being numbered consecutively in the order of the
        // faces.
        g->m_iCommand = R::CMD_STOP_0 + face;
        rig.frame();
        EXPECT_EQ(g->m_iPhase, 4);   // taken at the first frame after it
        int32_t ticks = 0, last = g->m_iTickCount;
        ASSERT_TRUE(rig.runTo(
            [&] {
                if (g->m_iTickCount != last) ++ticks, last = g->m_iTickCount;
                return g->m_iPhase == 5;
            },
            600));
        EXPECT_EQ(g->m_iFace, face);
        // After the three slow ticks the wheel may still be up to two faces away from the wanted
        // one, as there are three faces, which gives 3 to 5 ticks in all.
        EXPECT_GE(g->m_iTickCount, 3);
        EXPECT_LE(g->m_iTickCount, 5);
        g->kill();
        rig.frame();
    }
    // Blocked, the spin's timer stands still.
    auto* g = add(new R(1));
    g->m_iCommand = R::CMD_BEGIN;
    ASSERT_TRUE(rig.runTo([&] { return g->m_iPhase == 2; }, 300));
    g->m_iCommand = R::CMD_SPIN;
    ASSERT_TRUE(rig.runTo([&] { return g->m_iPhase == 3; }, 5));
    block(1, true);
    // The timer is read only once the reel game itself reports the block, since it still runs in
    // the frames before that.
    ASSERT_TRUE(rig.runTo([&] { return r.reel(1)->m_bBlocked != 0; }, 30));
    const float timer = g->m_fTimer;
    const int32_t face = g->m_iFace;
    rig.frames(30);
    EXPECT_EQ(g->m_fTimer, timer);
    EXPECT_EQ(g->m_iFace, face);
    block(1, false);
    ASSERT_TRUE(rig.runTo([&] { return r.reel(1)->m_bBlocked == 0; }, 30));
    rig.frames(30);
    // Face and timer are folded into one number, so a change in either shows the spin has resumed:
    // face 1 with the timer at 0.25 gives 1025.
    EXPECT_NE(g->m_iFace * 1000 + int32_t(g->m_fTimer * 100), face * 1000 + int32_t(timer * 100));
}

TEST_F(ReelGui, ThePopUpsTimerWaitsWhileTheStationIsBlocked) {
    ASSERT_TRUE(rig.play());
    auto* g = add(new cQdUnitGuiReelInstructionPengin(1));
    ASSERT_TRUE(rig.runTo([&] { return g->m_iState == 2; }, 300));
    rig.frames(30);   // one second of its four
    block(1, true);
    ASSERT_TRUE(rig.runTo([&] { return r.reel(1)->m_bBlocked != 0; }, 30));
    const float timer = g->m_fTimer;
    // About 90 frames of display were left, so 200 would be enough to take the unit out of state 2
    // if its timer had kept running.
    rig.frames(200);
    EXPECT_EQ(g->m_fTimer, timer);
    EXPECT_EQ(g->m_iState, 2);
    block(1, false);
    ASSERT_TRUE(rig.runTo([&] { return g->m_iState == 3; }, 200));
}

TEST_F(ReelGui, TheFeverCountersTakeAGameNumberAtOnceAndABonusWithItsAnimation) {
    ASSERT_TRUE(rig.play());
    uint8_t* show = rig.cab.sys->mpBackup->mpSatellite->mPayoutShow[1];
    // The record is filled before the unit is created, so that it starts from these numbers: byte
    // 5 is the bonus and byte 6 the game number.
    show[5] = 2;
    show[6] = 7;
    auto* g = add(new cQdUnitGuiReelFeverInfo(1));
    EXPECT_EQ(g->m_iBonusNum, 2);
    EXPECT_EQ(g->m_iGameNum, 7);
    show[6] = 8;
    rig.frame();
    EXPECT_EQ(g->m_iGameNum, 8);
    EXPECT_EQ(g->m_iState, 0);
    show[5] = 3;
    // The bonus is slower than the game number: after two frames its effect plays on slot 2, while
    // the number held is still the old 2.
    rig.frame();
    rig.frame();
    EXPECT_EQ(screenrig::playing(g, 2), "eff_inc");
    EXPECT_EQ(g->m_iBonusNum, 2);
    // Half a second later the bonus counts up.
    ASSERT_TRUE(rig.runTo([&] { return g->m_iBonusNum == 3; }, 20));
    EXPECT_EQ(screenrig::playing(g, 0), "bonus_inc");
}

TEST_F(ReelGui, AnOverlaysEndRequestTakesItsLoopToTheEnd) {
    ASSERT_TRUE(rig.play());
    using O = cQdUnitGuiReelObj;
    // Each kind's constant is also the first of three consecutive states: the kind itself begins,
    // +1 loops and +2 ends. Writing it to m_iState therefore starts the overlay.
    for (int32_t kind : {O::TARGET, O::ICE}) {
        SCOPED_TRACE(kind);
        auto* g = add(new O(1));
        g->m_iState = kind;
        rig.frame();
        EXPECT_EQ(g->m_iState, kind + 1);
        // The request is made in the loop state, and the next frame has to act on it without
        // waiting for the loop to come round.
        g->m_bEndReq = true;
        rig.frame();
        EXPECT_EQ(g->m_iState, kind + 2);
        rig.frame();
        if (kind == O::ICE) {
            EXPECT_EQ(g->m_iState, O::STATE_ENDING);   // the ice ends at once
        }
        ASSERT_TRUE(rig.runTo([&] { return g->m_iState == O::STATE_ENDING; }, 200));
        ASSERT_TRUE(rig.runTo([&] { return g->m_iState == O::STATE_IDLE; }, 200));
        g->kill();
        rig.frame();
    }
}

TEST_F(ReelGui, APartyAnnouncementEndsAfterNinetyMovesOrAtTheBButton) {
    ASSERT_TRUE(rig.play());
    for (mainrig::Bit button : {mainrig::A, mainrig::B}) {
        SCOPED_TRACE(int(button));
        auto* g = add(new cQdUnitGuiReelSysParty(1));
        ASSERT_TRUE(rig.runTo([&] { return g->m_iState == 2; }, 300));
        rig.frames(10);
        // The game's prompt lets the panel read the buttons.
        ASSERT_NE(rig.cab.mgr(1).mControlPanel, nullptr);
        rig.cab.mgr(1).mControlPanel->showPrompt(3);
        rig.press(1, button);
        rig.frame();
        // The B button ends it at once; the A button leaves it its ninety moves.
        if (button == mainrig::B) EXPECT_EQ(g->m_iState, 4);
        else EXPECT_EQ(g->m_iState, 2);
        // The count starts from the moves the unit has already made, and the comma expression adds
        // one for each check that still finds state 2. The total is then the full length of the
        // display, not just the part after the button.
        uint32_t shown = g->m_uFrameCount;
        ASSERT_TRUE(rig.runTo([&] { return g->m_iState != 2 || (++shown, false); }, 200));
        if (button == mainrig::A) {
            EXPECT_EQ(shown, cQdUnitGuiReelSysParty::kShowMoves);
        }
        // The prompt is closed before the next button's turn, which opens its own.
        rig.cab.mgr(1).mControlPanel->endPrompt();
        ASSERT_TRUE(rig.runTo([&] { return g->m_bFinished; }, 300));
        g->kill();
        rig.frame();
    }
}

// Without its layout a unit is empty, and every wait for an animation's
// end passes at once: the roulette is through its opening in a frame.
TEST_F(ReelGui, AUnitWithoutItsLayoutPassesEveryWaitInOneFrame) {
    ASSERT_TRUE(rig.play());
    using R = cQdUnitGuiReelEnemyRoulette;
    // Only start() is replaced, so everything after it is the roulette's own code running on an
    // empty unit.
    struct Missing : R {
        Missing() : R(1) {}
        void start() override { startLayout("QD/reel/gui/no_such_layout", 1, 0x601E); }
    };
    auto* g = add(new Missing);
    EXPECT_EQ(g->mpResource, nullptr);
    g->m_iCommand = R::CMD_BEGIN;
    rig.frame();
    EXPECT_EQ(g->m_iPhase, 1);
    rig.frame();
    // The other roulette test allows up to 300 frames to reach this phase with the layout loaded.
    EXPECT_EQ(g->m_iPhase, 2);
    auto* navi = add(new cQdUnitGuiReelChanceNavi(1));
    // Here the layout is taken away after a normal start. State 4 has to move on to 5 even though
    // it finds no animation to end or begin.
    navi->setResource(nullptr);
    navi->setState(4);
    rig.frame();
    EXPECT_EQ(navi->m_iState, 5);
    // With an empty start() no layout is ever requested, so setState() has to cope with finding
    // neither of its variables.
    struct NoLayout : cQdUnitGuiReelChance {
        void start() override {}
    };
    auto* empty = add(new NoLayout);
    empty->setState(5);   // no variables to set: nothing happens
    EXPECT_EQ(empty->findVariable(1), nullptr);
}

} // namespace
