// A station's test mode: the menu stack as a table of request sequences,
// the gates of the entry, the standard page's cursor and input rules, and
// the station's buttons as the menus read them.
#include "TestMenuRig.h"

#include "engine/core/KxAllocator.h"

#include <gtest/gtest.h>

namespace {

// A menu that files nothing by itself; it counts the ones alive.
class Probe : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(Probe, cQdUnitTestMenuBase)
public:
    static int sLive;
    explicit Probe(int32_t station = 0) : cQdUnitTestMenuBase(8, station) { ++sLive; }
    ~Probe() override { --sLive; }
    void move() override {}
};
int Probe::sLive = 0;

} // namespace

KX_IMPLEMENT_CLASS(Probe, cQdUnitTestMenuBase)

namespace {

using menurig::Button;

struct TestMode : testing::Test {
    menurig::MenuCabinet rig;
    cQdSysSystem& sys() { return *rig.cab.sys; }
    cQdUnitIo& io() { return *sys().mpIo; }
    void SetUp() override { Probe::sLive = 0; }
    void TearDown() override { EXPECT_EQ(Probe::sLive, 0); }
};

// ---- the stack ----

enum Step { PUSH, PUSH_NULL, BACK, RETURN, PUSH_AND_BACK, PUSH_AND_RETURN };

TEST_F(TestMode, TheStackCarriesOutTheRequestsOfItsTopMenu) {
    struct Row {
        const char* name;
        std::vector<Step> steps;
        uint32_t depth;   // menus left; 0: the test mode is closed
        int probes;       // probe menus alive afterwards
    } const rows[] = {
        {"seven menus, the eighth refused", {PUSH, PUSH, PUSH, PUSH, PUSH, PUSH, PUSH}, 7, 6},
        {"back from the second", {PUSH, BACK}, 1, 0},
        {"back from the only menu leaves", {BACK}, 0, 0},
        {"return to the game from three deep", {PUSH, PUSH, RETURN}, 0, 0},
        {"a null next menu opens nothing", {PUSH_NULL}, 1, 0},
        {"a next menu and a back of the same frame", {PUSH, PUSH_AND_BACK}, 1, 0},
        {"a next menu and a return of the same frame", {PUSH, PUSH_AND_RETURN}, 0, 0},
    };
    constexpr uint32_t s = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The lamps as the station had them.
        io().setStartLamp(s, 1);
        io().setBetLamp(s, 1);
        rig.frame();
        const int32_t before[3] = {rig.lamp(0, s), rig.lamp(1, s), rig.lamp(2, s)};
        rig.enter(s);
        ASSERT_NE(rig.topAs<cQdUnitTestMenuTop>(s), nullptr);
        for (Step step : row.steps) {
            cQdUnitTestMenuBase* top = rig.top(s);
            ASSERT_NE(top, nullptr);
            switch (step) {
            case PUSH: top->requestNextMenu(new Probe(s)); break;
            case PUSH_NULL: top->requestNextMenu(nullptr); break;
            case BACK: top->requestExit(); break;
            case RETURN: top->requestReturnToGame(); break;
            case PUSH_AND_BACK:
                top->requestNextMenu(new Probe(s));
                top->requestExit();
                break;
            case PUSH_AND_RETURN:
                top->requestNextMenu(new Probe(s));
                top->requestReturnToGame();
                break;
            }
            rig.frame();
        }
        cQdUnitTest& unit = rig.unit(s);
        EXPECT_EQ(unit.mMenuDepth, row.depth);
        EXPECT_EQ(unit.isRunning(), row.depth > 0);
        EXPECT_EQ(rig.testByte(s), row.depth > 0);
        // Only the top menu moves and draws.
        const std::vector<cUnit*> line = rig.onLine(27);
        if (row.depth) EXPECT_EQ(line, std::vector<cUnit*>{unit.getTopMenu()});
        else EXPECT_TRUE(line.empty());
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(rig.lamp(k, s), row.depth ? 0 : before[k]) << "lamp " << k;
        // The popped menus are freed, a menu filed and never pushed with them.
        rig.frames(3);
        EXPECT_EQ(Probe::sLive, row.probes);
        // Leave for the next row.
        if (cQdUnitTestMenuBase* top = rig.top(s)) top->requestReturnToGame();
        rig.frames(3);
        ASSERT_FALSE(rig.unit(s).isRunning());
        EXPECT_EQ(Probe::sLive, 0);
    }
}

TEST_F(TestMode, OneStationInTestModeLeavesTheOthersPlaying) {
    rig.enter(2);
    ASSERT_TRUE(rig.unit(2).isRunning());
    for (uint32_t s : {0u, 1u, 3u}) {
        EXPECT_FALSE(rig.unit(s).isRunning()) << s;
        EXPECT_FALSE(rig.testByte(s)) << s;
    }
    // The station's game inputs read idle; the neighbour's do not.
    rig.hold(2, Button::B, true);
    rig.hold(1, Button::B, true);
    rig.frame();
    EXPECT_EQ(rig.cab.mgr(2).getBHold(), 0);
    EXPECT_EQ(rig.cab.mgr(1).getBHold(), 1);
    // The station's menus show on its own screen.
    EXPECT_EQ(rig.top(2)->getDrawView(), 16u);
    EXPECT_EQ(rig.top(2)->mStation, 2);
}

// ---- the entry ----

// A failing allocator for one class's instances while armed.
class FailingAllocator final : public KxAllocator {
    KX_DECLARE_CLASS(FailingAllocator, KxAllocator)
public:
    void* alloc(size_t, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t) override { return nullptr; }
    void free(void* block) override { kxGetDefaultAllocator()->free(block); }
    uint32_t getSize(void* block) override { return kxGetDefaultAllocator()->getSize(block); }
};

} // namespace

KX_IMPLEMENT_CLASS_FLAGS(FailingAllocator, KxAllocator, "FailingAllocator", KxDTI::FLAG_ABSTRACT)

namespace {

TEST_F(TestMode, TheTestButtonEntersOnlyThroughEveryGate) {
    constexpr uint32_t s = 1;
    constexpr uint32_t kSlot = 61;
    static FailingAllocator failing;
    const uint32_t category = cQdUnitTestMenuTop::DTI.getCategory();
    sys().mpMessageLog = new cHvtUnitMessageLog(cHvtUnitMessageLog::kDefaultPath);   // never started: records stay pending
    struct Gate {
        const char* name;
        void (*close)(TestMode&);
        void (*open)(TestMode&);
    } const gates[] = {
        {"station switch off", [](TestMode& t) { t.rig.switchOff[s] = true; },
         [](TestMode& t) { t.rig.switchOff[s] = false; }},
        {"station screens not shown", [](TestMode& t) { t.sys().mpScreenDraw->mGameScreen = 0; },
         [](TestMode& t) { t.sys().mpScreenDraw->mGameScreen = 1; }},
        {"game units not ready",
         [](TestMode& t) { t.sys().mSystemFlags &= ~cQdAreaConfigMod::kTestModeAllowed; },
         [](TestMode& t) { t.sys().mSystemFlags |= cQdAreaConfigMod::kTestModeAllowed; }},
        {"the top menu cannot be made",
         [](TestMode&) {
             kxSetAllocator(kSlot, &failing);
             cQdUnitTestMenuTop::DTI.setCategory(kSlot);
         },
         [](TestMode&) {}},
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.name);
        io().setBetLamp(s, 1);
        g.close(*this);
        rig.frames(2);   // the switch reaches the error unit
        const uint32_t logged = sys().mpMessageLog->mPendingRecords.getLength();
        rig.press(s, Button::Test);
        rig.frame();
        EXPECT_FALSE(rig.unit(s).isRunning());
        EXPECT_EQ(rig.unit(s).mMenuDepth, 0u);
        EXPECT_FALSE(rig.testByte(s));
        EXPECT_EQ(rig.lamp(1, s), 1);   // play goes on, lamps and all
        const bool failed = std::string(g.name) == "the top menu cannot be made";
        EXPECT_EQ(sys().mpMessageLog->mPendingRecords.getLength(), logged + (failed ? 1u : 0u));
        g.open(*this);
        cQdUnitTestMenuTop::DTI.setCategory(category);
        rig.frames(2);
        // The next press enters.
        rig.enter(s);
        EXPECT_TRUE(rig.unit(s).isRunning());
        EXPECT_TRUE(rig.testByte(s));
        EXPECT_EQ(rig.lamp(1, s), 0);
        rig.top(s)->requestReturnToGame();
        rig.frames(2);
        ASSERT_FALSE(rig.unit(s).isRunning());
    }
    kxSetAllocator(kSlot, nullptr);
}

TEST_F(TestMode, TheTestButtonHeldIntoTheTopMenuActsOnlyOnceReleased) {
    constexpr uint32_t s = 0;
    rig.hold(s, Button::Test, true);
    rig.frame();
    auto* top = rig.topAs<cQdUnitTestMenuTop>(s);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->mWaitRelease, 1);
    // Decides and moves while the button is held do nothing.
    for (Button b : {Button::B, Button::Down, Button::Cancel}) {
        rig.press(s, b);
        EXPECT_EQ(top->mCursor, 0u);
        EXPECT_EQ(top->mNextRequest, 0);
        EXPECT_EQ(top->mExitPending, 0);
    }
    rig.hold(s, Button::Test, false);
    rig.frame();
    EXPECT_EQ(top->mWaitRelease, 0);
    rig.press(s, Button::Down);
    EXPECT_EQ(top->mCursor, 1u);
}

// ---- the page ----

TEST(MenuItems, TheCursorSearchWrapsSkipsAndEnds) {
    using M = cQdUnitTestMenuBase;
    // 0 shown, 1 hidden, 2 heading, 3 shown, 4 hidden heading.
    const QdTestMenuItem items[6] = {
        {.m_Label = "a", .m_bShow = 1}, {.m_Label = "b", .m_bShow = 0}, {.m_Label = "c", .m_bShow = 1, .m_bNoCursor = 1},
        {.m_Label = "d", .m_bShow = 1}, {.m_Label = "e", .m_bShow = 0, .m_bNoCursor = 1}, {.m_bEnd = 1},
    };
    const QdTestMenuItem headings[3] = {{.m_bShow = 1, .m_bNoCursor = 1}, {.m_bShow = 0}, {.m_bEnd = 1}};
    const QdTestMenuItem empty[1] = {{.m_bEnd = 1}};
    struct Row {
        const QdTestMenuItem* items;
        uint32_t index;
        bool showAll;
        uint32_t prev, next;
    } const rows[] = {
        {items, 0, false, 3, 3},     // hidden and heading items skipped both ways, wrapping
        {items, 3, false, 0, 0},
        {items, 0, true, 3, 1},      // show all: the hidden item is selectable, headings never
        {items, 1, true, 0, 3},
        {headings, 0, false, 0, 0},  // nothing selectable: the search ends, the cursor stays
        {headings, 1, false, 1, 1},
        {headings, 1, true, 1, 1},
        {empty, 0, false, 0, 0},     // an empty table keeps the cursor at 0
    };
    for (const Row& r : rows) {
        const uint32_t count = M::itemCount(r.items);
        EXPECT_EQ(M::findPrevItem(r.index, count, r.items, r.showAll), r.prev) << r.index << " " << count;
        EXPECT_EQ(M::findNextItem(r.index, count, r.items, r.showAll), r.next) << r.index << " " << count;
    }
}

TEST_F(TestMode, APageTakesTheFirstInputOfAFrameAndNoneWhileARequestIsPending) {
    constexpr uint32_t s = 0;
    rig.enter(s);
    auto* top = rig.topAs<cQdUnitTestMenuTop>(s);
    ASSERT_NE(top, nullptr);
    // Up wraps from the first item to "ゲームに戻る" (the hidden item is skipped).
    rig.press(s, Button::Up);
    EXPECT_EQ(top->mCursor, 3u);
    rig.press(s, Button::Advance);   // the select button moves down, wrapping
    EXPECT_EQ(top->mCursor, 0u);
    // Down and decide and cancel in one frame: only the cursor moves.
    rig.hold(s, Button::Down, true);
    rig.hold(s, Button::B, true);
    rig.hold(s, Button::Cancel, true);
    rig.frame();
    for (Button b : {Button::Down, Button::B, Button::Cancel}) rig.hold(s, b, false);
    rig.frame();
    EXPECT_EQ(top->mCursor, 1u);
    EXPECT_EQ(top->mExitPending, 0);
    EXPECT_EQ(rig.unit(s).mMenuDepth, 1u);
    // Decide on the centre test top: filed, then pushed by the next frame's unit.
    rig.press(s, Button::A);
    EXPECT_EQ(top->mNextRequest, 1);
    // Pending, the page takes no input (its move again before the unit's).
    io().mInput[s].mByte[QdStationInputs::DOWN] = 1;
    top->move();
    EXPECT_EQ(top->mCursor, 1u);
    rig.frame();
    EXPECT_EQ(rig.unit(s).mMenuDepth, 2u);
    EXPECT_NE(rig.topAs<cQdUnitTestMenuCenter>(s), nullptr);
    // The covered top menu keeps its cursor and comes back with it.
    rig.top(s)->requestExit();
    rig.frame();
    EXPECT_EQ(rig.top(s), top);
    EXPECT_EQ(top->mCursor, 1u);
}

TEST_F(TestMode, TheHiddenItemShowsAfterBetAndStartHeldForMoreThan150Frames) {
    constexpr uint32_t s = 0;
    rig.enter(s);
    auto* top = rig.topAs<cQdUnitTestMenuTop>(s);
    ASSERT_NE(top, nullptr);
    top->mCursor = 3;   // "ゲームに戻る"
    // Released once before: the count starts again.
    rig.hold(s, Button::A, true);
    rig.hold(s, Button::B, true);
    rig.frames(100);
    rig.hold(s, Button::A, false);
    rig.frame();
    EXPECT_EQ(top->mHoldCount, 0u);
    rig.hold(s, Button::A, true);
    rig.frame();   // both held again, the start press with them: counted, not decided
    EXPECT_EQ(top->mExitPending, 0);
    rig.frames(149);
    EXPECT_EQ(top->mHoldCount, 150u);
    EXPECT_EQ(top->mShowAll, 0);
    rig.frame();
    EXPECT_EQ(top->mShowAll, 1);
    rig.hold(s, Button::A, false);
    rig.hold(s, Button::B, false);
    rig.frame();
    rig.press(s, Button::Down);
    EXPECT_EQ(top->mCursor, 4u);   // "ＧＡＭＥ　ＤＡＴＡ" is selectable now
    // Decide opens its menu over the top menu.
    rig.press(s, Button::B);
    rig.frame();
    EXPECT_EQ(rig.unit(s).mMenuDepth, 2u);
    EXPECT_NE(rig.top(s), top);
}

TEST_F(TestMode, ReturningFromTheTopMenuWaitsForEveryButtonToBeReleased) {
    constexpr uint32_t s = 3;
    rig.enter(s);
    auto* top = rig.topAs<cQdUnitTestMenuTop>(s);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(cQdUnitTestMenuBase::itemCount(top->mpItems), 4u);   // no centre item at stations 1-3
    rig.hold(s, Button::Cancel, true);
    rig.frame();
    EXPECT_EQ(top->mExitPending, 1);
    rig.frames(5);
    EXPECT_TRUE(rig.unit(s).isRunning());   // still held
    rig.hold(s, Button::Cancel, false);
    rig.frames(2);
    EXPECT_FALSE(rig.unit(s).isRunning());
    // Pressing only BET on "ゲームに戻る" is a decide: the way back.
    rig.enter(s);
    top = rig.topAs<cQdUnitTestMenuTop>(s);
    top->mCursor = 2;
    rig.press(s, Button::B);
    rig.frames(2);
    EXPECT_FALSE(rig.unit(s).isRunning());
}

// ---- the station's buttons ----

TEST_F(TestMode, TheInputHelpersReadTheStationsBlockThroughTheErrorGate) {
    constexpr uint32_t s = 1;
    Probe menu(s);
    rig.unit(s).mTestActive = 1;   // the test readers report only for an open test mode
    using I = QdStationInputs;
    using Helper = bool (cQdUnitTestMenuBase::*)() const;
    struct Row {
        const char* name;
        Helper helper;
        uint32_t byte;   // set alone
        bool gated;      // subject to the error gate
    } const rows[] = {
        {"cursor up: up", &cQdUnitTestMenuBase::isCursorUpPressed, I::UP, true},
        {"cursor down: down", &cQdUnitTestMenuBase::isCursorDownPressed, I::DOWN, true},
        {"cursor down: select", &cQdUnitTestMenuBase::isCursorDownPressed, I::ADVANCE, true},
        {"up: up", &cQdUnitTestMenuBase::isUpPressed, I::UP, true},
        {"up: select", &cQdUnitTestMenuBase::isUpPressed, I::ADVANCE, true},
        {"down: down", &cQdUnitTestMenuBase::isDownPressed, I::DOWN, true},
        {"left", &cQdUnitTestMenuBase::isLeftPressed, I::LEFT, true},
        {"right", &cQdUnitTestMenuBase::isRightPressed, I::RIGHT, true},
        {"decide: start", &cQdUnitTestMenuBase::isDecidePressed, I::BUTTON_A, true},
        {"decide: BET", &cQdUnitTestMenuBase::isDecidePressed, I::BUTTON_B, true},
        {"decide: test", &cQdUnitTestMenuBase::isDecidePressed, I::TEST, true},
        {"cancel", &cQdUnitTestMenuBase::isCancelPressed, I::CANCEL, true},
        {"any held: test", &cQdUnitTestMenuBase::isAnyButtonHeld, I::TEST + 1, false},
        {"any held: select", &cQdUnitTestMenuBase::isAnyButtonHeld, I::ADVANCE + 1, false},
        {"any held: cancel", &cQdUnitTestMenuBase::isAnyButtonHeld, I::CANCEL + 1, false},
        {"any held: start", &cQdUnitTestMenuBase::isAnyButtonHeld, I::BUTTON_A + 1, false},
        {"any held: BET", &cQdUnitTestMenuBase::isAnyButtonHeld, I::BUTTON_B + 1, false},
    };
    cQdUnitErrorSatellite& errors = *rig.cab.mgr(s).mErrorUnit;
    uint8_t* block = io().mInput[s].mByte;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (uint32_t b = 0; b < QdStationInputs::kSize; ++b) block[b] = 0;
        block[I::DOOR] = 1;
        EXPECT_FALSE((menu.*r.helper)());
        block[r.byte] = 1;
        EXPECT_TRUE((menu.*r.helper)());
        errors.mSwitchOff = true;   // the station switch off
        EXPECT_EQ((menu.*r.helper)(), !r.gated);
        menu.m_bSolo = true;
        EXPECT_TRUE((menu.*r.helper)());
        menu.m_bSolo = false;
        errors.mSwitchOff = false;
        // Another station's bytes are not this menu's.
        block[r.byte] = 0;
        io().mInput[2].mByte[r.byte] = 1;
        EXPECT_FALSE((menu.*r.helper)());
        io().mInput[2].mByte[r.byte] = 0;
    }
    // BET and start held together, through the gate.
    block[I::BUTTON_A + 1] = 1;
    EXPECT_FALSE(menu.isBetAndStartHeld());
    block[I::BUTTON_B + 1] = 1;
    EXPECT_TRUE(menu.isBetAndStartHeld());
    errors.mSwitchOff = true;
    EXPECT_FALSE(menu.isBetAndStartHeld());
    // The wait for the release sees the buttons through the gate, and
    // answers false already in the frame of the release.
    menu.mWaitRelease = 1;
    block[I::CANCEL + 1] = 1;
    EXPECT_TRUE(menu.checkWaitRelease());
    block[I::CANCEL + 1] = 0;
    block[I::ADVANCE + 1] = 1;
    EXPECT_TRUE(menu.checkWaitRelease());
    block[I::ADVANCE + 1] = 0;
    EXPECT_FALSE(menu.checkWaitRelease());
    EXPECT_EQ(menu.mWaitRelease, 0);
    errors.mSwitchOff = false;
    // Without an open test mode the station's joystick and buttons read nothing.
    rig.unit(s).mTestActive = 0;
    block[I::UP] = 1;
    EXPECT_FALSE(menu.isCursorUpPressed());
    EXPECT_FALSE(menu.isBetAndStartHeld());
}

TEST(MenuBase, ViewsTitlesAndPercentages) {
    struct Row {
        int32_t station;
        uint32_t view;
        const char* title;
    } const rows[] = {{0, 4, "－　サテライト１　－"}, {1, 8, "－　サテライト２　－"}, {2, 16, "－　サテライト３　－"},
                      {3, 32, "－　サテライト４　－"}, {4, 512, "－　サテライト１　－"}, {-1, 512, "－　サテライト１　－"}};
    for (const Row& r : rows) {
        Probe menu(r.station);
        EXPECT_EQ(menu.getDrawView(), r.view) << r.station;
        menu.drawStationTitle();
        EXPECT_EQ(menurig::printed(menu), (std::vector<menurig::Printed>{{70, 1, 0xFFFFFFFFu, r.title}})) << r.station;
    }
    // Made through its record alone: station 0's screen.
    KxObject* made = cQdUnitTestMenuCreditClear::DTI.newInstance();
    auto* menu = kxCast<cQdUnitTestMenuBase>(made);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->mStation, 0);
    EXPECT_EQ(menu->getDrawView(), 4u);
    delete made;
    EXPECT_EQ(cQdUnitTestMenuBase::calcPercent(1, 0), 0.0f);
    EXPECT_EQ(cQdUnitTestMenuBase::calcPercent(1, 3), 33.333332f);
    EXPECT_EQ(cQdUnitTestMenuBase::calcPercent(0xFFFFFFFFull, 0xFFFFFFFFull), 100.0f);
}

} // namespace
