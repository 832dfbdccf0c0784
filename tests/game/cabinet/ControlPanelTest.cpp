// The station control panel: the input trackers' edges and auto-repeat,
// the prompt table, the push prompts' begin, loop and end, the lever's
// keypad direction, and inputs that read released without a prompt or
// while the station's test mode runs. The station's buttons are the I/O
// board's level bits, decoded by the I/O unit every frame.
#include "ScreenRig.h"

#include "content/StationCockpitLayouts.h"
#include "engine/core/KxPropertyList.h"
#include "game/cabinet/cQdUnitStControlPanel.h"

namespace {

using screenrig::Play;
using screenrig::playing;
using screenrig::takePending;

// The level is 1 for frames 0 to 42 and 0 from frame 43 on. The press itself counts as the first
// repeat; the next comes 20 updates later and then one every 5, so 40 is the last, because the
// release at 43 comes before 45.
TEST(InputTracker, AHeldLevelRepeatsAfterTwentyUpdatesAndThenEveryFive) {
    ButtonTracker t;
    std::vector<int> triggers, repeats, releases;
    for (int frame = 0; frame < 50; ++frame) {
        t.update(frame < 43 ? 1 : 0);
        if (t.trigger) triggers.push_back(frame);
        if (t.repeat) repeats.push_back(frame);
        if (t.release) releases.push_back(frame);
        // The previous level is the one before this update, so it lags by a frame: still 0 on the
        // frame of the press and still 1 on frame 43, where the release shows.
        EXPECT_EQ(t.previous, frame == 0 || frame > 43 ? 0 : 1) << frame;
    }
    EXPECT_EQ(triggers, std::vector<int>{0});
    EXPECT_EQ(repeats, (std::vector<int>{0, 20, 25, 30, 35, 40}));
    EXPECT_EQ(releases, std::vector<int>{43});
    EXPECT_EQ(t.level, 0);
}

// For a signed value the edges carry the value instead of a flag: trigger holds the value arrived
// at and release the value left, with 0 for none. A jump from -1 to 1 therefore gives both in one
// update, with no pass through 0 needed.
TEST(InputTracker, AValueChangeTriggersTheNewValueAndReleasesTheOld) {
    ValueTracker t;
    t.update(-1);
    EXPECT_EQ(t.trigger, -1);
    EXPECT_EQ(t.release, 0);
    t.update(1);   // straight across
    EXPECT_EQ(t.trigger, 1);
    EXPECT_EQ(t.release, -1);
    EXPECT_EQ(t.repeat, 1);
    EXPECT_EQ(t.previous, -1);
    // A change of value starts the long delay again. The next 19 updates give no repeat, the 20th
    // gives one and loads the short delay of 5.
    EXPECT_EQ(t.repeatTimer, 20);
    for (int i = 0; i < 19; ++i) t.update(1);
    EXPECT_EQ(t.repeat, 0);
    t.update(1);
    EXPECT_EQ(t.repeat, 1);
    EXPECT_EQ(t.repeatTimer, 5);
}

// Declared ahead of its definition, which needs the prompt table further down, because a test
// before the table looks up a kind by name.
int32_t kindOf(const char* name);

// The station's inputs as the board reports them: a held input clears its
// level bit.
enum Bit : uint32_t { LEFT = 0, RIGHT = 1, DOWN = 2, UP = 3, A = 4, B = 5 };

// Shared by both fixtures, which differ in the layouts they pass in. The three frames and the
// serial check come first, so a test starts on a cabinet whose board link is up and whose panels
// exist.
struct PanelRig {
    screenrig::ScreenCabinet rig;
    cabrig::Cabinet& cab = rig.cab;
    explicit PanelRig(const screenrig::Layouts& layouts) : rig(layouts) {
        cab.frames(3);
        EXPECT_TRUE(cab.serial());
    }
    cQdUnitStControlPanel& panel(uint32_t s) { return *cab.mgr(s).mControlPanel; }
    // Replaces the station's whole input state: the six bits are first set, which is released, and
    // then the held ones cleared. Holding A alone leaves the low six bits at 63 - 16 = 47, and an
    // empty list lets everything go. Bits above these six stay as they were.
    void hold(uint32_t s, std::initializer_list<Bit> bits) {
        uint32_t& level = cab.node(s).mLevel;
        for (Bit b : {LEFT, RIGHT, DOWN, UP, A, B}) level |= 1u << b;
        for (Bit b : bits) level &= ~(1u << b);
    }
};

// Without layouts, so these tests look at the requests queued on the prompt GUIs or at the inputs,
// not at animations that are playing.
struct BarePanel : testing::Test, PanelRig {
    BarePanel() : PanelRig({}) {}
};
// With the control panel layouts, so animations really run. Tests here wait until the GUIs are
// ready before they show a prompt.
struct Panel : testing::Test, PanelRig {
    Panel() : PanelRig(content::controlPanelLayouts()) {}
};

TEST_F(BarePanel, HoldingAWithAPromptTriggersRepeatsAndReleases) {
    cQdUnitStControlPanel& p = panel(1);
    // Needed for the inputs to be read at all; with no prompt the panel takes each level as
    // released.
    p.showPrompt(20);
    std::vector<int> repeats;
    for (int frame = 0; frame < 36; ++frame) {
        hold(1, frame < 33 ? std::initializer_list<Bit>{A} : std::initializer_list<Bit>{});
        cab.frame();
        EXPECT_EQ(p.mButtonA.trigger, frame == 0 ? 1 : 0) << frame;
        EXPECT_EQ(p.mButtonA.release, frame == 33 ? 1 : 0) << frame;
        // The combined tracker follows A here although B stays up, so either button is enough for
        // it.
        EXPECT_EQ(p.mButtonAB.level, frame < 33 ? 1 : 0) << frame;
        EXPECT_EQ(p.mButtonB.level, 0);
        if (p.mButtonA.repeat) repeats.push_back(frame);
    }
    EXPECT_EQ(repeats, (std::vector<int>{0, 20, 25, 30}));
    // The neighbouring station saw nothing.
    EXPECT_EQ(panel(0).mButtonA.level, 0);
}

TEST_F(BarePanel, WithoutAPromptEveryInputReadsReleased) {
    cQdUnitStControlPanel& p = panel(2);
    hold(2, {A, B, UP});
    cab.frames(3);
    EXPECT_EQ(p.mButtonA.level, 0);
    EXPECT_EQ(p.mButtonAB.trigger, 0);
    EXPECT_EQ(p.mVertical.level, 0);
    EXPECT_EQ(p.mDirection.level, 0);
    // A prompt shown while A is held: the next update sees it go down.
    p.showPrompt(kindOf("op_a_bet"));
    // The panel had been reading 0 for the held inputs, so the first frame with a prompt is a rise
    // from 0 to 1 and triggers, though nothing was newly pressed.
    cab.frame();
    EXPECT_EQ(p.mButtonA.trigger, 1);
    EXPECT_EQ(p.mButtonB.trigger, 1);
    EXPECT_EQ(p.mButtonAB.trigger, 1);
    EXPECT_EQ(p.mVertical.trigger, 1);
    // Ending the prompt releases them all.
    p.endPrompt();
    // The inputs are still held on the board. The releases come from the prompt's end alone, and
    // the direction's release carries the value it leaves, 8 for up.
    cab.frame();
    EXPECT_EQ(p.mButtonA.release, 1);
    EXPECT_EQ(p.mVertical.release, 1);
    EXPECT_EQ(p.mDirection.release, 8);
}

// Right and up count as +1, left and down as -1, and opposite inputs cancel. Off centre the
// direction is 5 + h + 3 * v: up and left give 5 - 1 + 3 = 7. The centre reads 0 instead of 5, so
// 0 can mean no direction.
TEST_F(BarePanel, TheLeverGivesItsKeypadDirection) {
    struct Case {
        std::initializer_list<Bit> held;
        int32_t h, v, direction;
    } cases[] = {
        {{UP, LEFT}, -1, 1, 7},   {{UP}, 0, 1, 8},          {{UP, RIGHT}, 1, 1, 9}, {{LEFT}, -1, 0, 4},
        {{}, 0, 0, 0},            {{RIGHT}, 1, 0, 6},        {{DOWN, LEFT}, -1, -1, 1}, {{DOWN}, 0, -1, 2},
        {{DOWN, RIGHT}, 1, -1, 3}, {{UP, DOWN}, 0, 0, 0},     {{LEFT, RIGHT, UP}, 0, 1, 8},
    };
    cQdUnitStControlPanel& p = panel(3);
    p.showPrompt(11);
    for (const Case& c : cases) {
        hold(3, c.held);
        cab.frame();
        EXPECT_EQ(p.mHorizontal.level, c.h) << c.direction;
        EXPECT_EQ(p.mVertical.level, c.v) << c.direction;
        EXPECT_EQ(p.mDirection.level, c.direction);
    }
}

TEST_F(BarePanel, TheStationTestModeReadsEveryLevelAsReleased) {
    cQdUnitStControlPanel& p = panel(0);
    p.showPrompt(22);
    hold(0, {A, B, LEFT, UP});
    cab.frame();
    ASSERT_EQ(p.mButtonA.level, 1);
    cab.mgr(0).mTestUnit->mTestActive = true;
    // A, B, left and up stay held across the switch. Test mode forces their levels to 0, which
    // makes a release now, and leaving it makes a fresh trigger below.
    cab.frame();
    EXPECT_EQ(p.mButtonA.level, 0);
    EXPECT_EQ(p.mButtonB.level, 0);
    EXPECT_EQ(p.mHorizontal.level, 0);
    EXPECT_EQ(p.mVertical.level, 0);
    EXPECT_EQ(p.mDirection.level, 0);
    EXPECT_EQ(p.mButtonA.release, 1);
    cab.mgr(0).mTestUnit->mTestActive = false;
    cab.frame();
    EXPECT_EQ(p.mButtonA.trigger, 1);
}

// The prompt table, as the layouts and the units name it.
const struct PromptCase {
    int32_t kind;
    // Picks the GUI that plays the animation: the cancel layout if true, the prompt layout
    // otherwise. The other one must get no request.
    bool cancelLayout;
    const char* name;
    // -1 repeats without end. The push prompts begin with a single pass of 1, after which their
    // loop animation takes over.
    int32_t loops;
} kPromptCases[] = {
    {1, false, "op_a_skip", -1},       {2, true, "cancel_loop", -1},     {3, true, "skip_loop", -1},
    {4, false, "op_b_jump", -1},       {5, false, "op_b_1jump", -1},     {6, false, "op_b_fire", -1},
    {7, false, "op_b_1fire", -1},      {8, false, "op_b_ice", -1},       {9, false, "op_b_launch", -1},
    {10, false, "op_c_ok", -1},        {11, false, "op_d_move", -1},     {12, false, "op_c_jump", -1},
    {13, false, "op_c_1fire", -1},     {14, false, "op_c_turn_jump", -1}, {15, false, "push_a_begin", 1},
    {16, false, "push_c_begin", 1},    {17, false, "push_b_begin", 1},   {19, false, "op_a_skip_stop", -1},
    {20, false, "op_a_bet", -1},       {21, false, "op_a_start", -1},    {22, false, "op_a_bet_start", -1},
    {23, false, "op_a_bet_re", -1},    {24, false, "op_b_eat", -1},      {25, false, "op_c_launch", -1},
    {26, false, "op_c_jump_2", -1},    {27, false, "push_jump_begin", 1}, {28, false, "push_squat_begin", 1},
    {29, false, "push_pick_begin", 1},
};

// An unknown name gives 0, the kind for no prompt, so a misspelt name would leave the inputs
// unread instead of failing here.
int32_t kindOf(const char* name) {
    for (const PromptCase& c : kPromptCases)
        if (std::string(c.name) == name) return c.kind;
    return 0;
}

TEST_F(BarePanel, EveryKindShowsItsAnimationInItsLayout) {
    cQdUnitStControlPanel& p = panel(1);
    for (const PromptCase& c : kPromptCases) {
        // Taking a request also removes it, so emptying both GUIs first makes sure that what is
        // read below came from this kind.
        takePending(p.mpPromptGui, 0);
        takePending(p.mpCancelGui, 0);
        p.showPrompt(c.kind);
        EXPECT_EQ(p.getMode(), c.kind);
        EXPECT_EQ(takePending(c.cancelLayout ? p.mpCancelGui : p.mpPromptGui, 0), (Play{c.name, c.loops})) << c.kind;
        EXPECT_EQ(takePending(c.cancelLayout ? p.mpPromptGui : p.mpCancelGui, 0), Play{}) << c.kind;
    }
    // The last was a push prompt: the next ends it with its end.
    p.showPrompt(0);
    EXPECT_EQ(takePending(p.mpPromptGui, 0), (Play{"push_pick_end", 1}));
    // Kind 18 is missing from the table because it has no animation, yet it is kept as the mode.
    // Kinds outside the range, here 30 and -1, become 0.
    for (int32_t kind : {0, 30, -1, 18}) {
        p.showPrompt(kind);
        EXPECT_EQ(p.getMode(), kind == 18 ? 18 : 0);
        EXPECT_EQ(takePending(p.mpPromptGui, 0), Play{}) << kind;
        EXPECT_EQ(takePending(p.mpCancelGui, 0), Play{}) << kind;
    }
}

TEST_F(BarePanel, EndingAPushPromptPlaysItsEnd) {
    struct Case {
        int32_t kind;
        const char* end;
    } cases[] = {{15, "push_a_end"},     {16, "push_c_end"},      {17, "push_b_end"},
                 {27, "push_jump_end"}, {28, "push_squat_end"}, {29, "push_pick_end"}};
    cQdUnitStControlPanel& p = panel(2);
    for (const Case& c : cases) {
        p.showPrompt(c.kind);
        takePending(p.mpPromptGui, 0);
        p.endPrompt();
        EXPECT_EQ(p.getMode(), 0);
        EXPECT_EQ(takePending(p.mpPromptGui, 0), (Play{c.end, 1}));
    }
    // A new prompt ends the push prompt before it.
    p.showPrompt(15);
    p.showPrompt(4);
    // Both plays go to slot 0, and the new prompt's request is the one left there; no push_a_end
    // is waiting. When no prompt follows, as in the cases above, the end stays queued.
    EXPECT_EQ(takePending(p.mpPromptGui, 0), (Play{"op_b_jump", -1}));
}

TEST_F(Panel, APushPromptBeginsOnceThenLoopsUntilItsEnd) {
    cQdUnitStControlPanel& p = panel(0);
    ASSERT_TRUE(cab.until([&] { return p.mpPromptGui->isReady(); }, 10));
    p.showPrompt(16);
    EXPECT_EQ(playing(p.mpPromptGui, 0), "push_c_begin");
    // The begin must not be cut short: it still plays after 30 frames, and the change to the loop
    // comes within the next 40.
    cab.frames(30);
    EXPECT_EQ(playing(p.mpPromptGui, 0), "push_c_begin");
    ASSERT_TRUE(cab.until([&] { return playing(p.mpPromptGui, 0) == "push_c_loop"; }, 40));
    EXPECT_EQ(p.mpPromptGui->mpSlots[0].mLoops, -1);
    // Long enough to show that the loop does not run out by itself; ending the prompt is what
    // leads to the end animation.
    cab.frames(200);
    EXPECT_EQ(playing(p.mpPromptGui, 0), "push_c_loop");
    p.endPrompt();
    EXPECT_EQ(playing(p.mpPromptGui, 0), "push_c_end");
    cab.frames(100);
    EXPECT_EQ(playing(p.mpPromptGui, 0), "push_c_end");   // held on its last frame
    EXPECT_EQ(p.getMode(), 0);
}

TEST_F(Panel, InputsOnlyShowsNothingAndItsEndStopsThePrompt) {
    cQdUnitStControlPanel& p = panel(3);
    ASSERT_TRUE(cab.until([&] { return p.mpPromptGui->isReady() && p.mpCancelGui->isReady(); }, 10));
    EXPECT_EQ(playing(p.mpPromptGui, 0), "");
    EXPECT_EQ(playing(p.mpCancelGui, 0), "");
    p.showPrompt(3);
    EXPECT_EQ(playing(p.mpCancelGui, 0), "skip_loop");
    // Kind 18 takes down what is showing in either layout, first the cancel one and later the
    // prompt one, but keeps the inputs readable, as the trigger of B shows.
    p.showPrompt(18);
    EXPECT_EQ(p.getMode(), 18);
    EXPECT_EQ(playing(p.mpCancelGui, 0), "");
    EXPECT_EQ(playing(p.mpPromptGui, 0), "");
    hold(3, {B});
    cab.frame();
    EXPECT_EQ(p.mButtonB.trigger, 1);
    p.showPrompt(21);
    EXPECT_EQ(playing(p.mpPromptGui, 0), "op_a_start");
    p.showPrompt(18);
    EXPECT_EQ(playing(p.mpPromptGui, 0), "");
    p.endPrompt();
    EXPECT_EQ(playing(p.mpPromptGui, 0), "");
    EXPECT_EQ(p.getMode(), 0);
}

// Works on a panel outside a cabinet. The property is an accessor, so a write runs the same range
// check as a direct call: 22 is kept, and 40 reads back as 0.
TEST(ControlPanelProperties, ModeReadsTheKindAndWritesThroughShowPrompt) {
    cQdUnitStControlPanel p;
    KxPropertyList list;
    p.createPropertyList(&list);
    const KxPropertyNode* mode = list.findByName("mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->mType, PT_U32);
    EXPECT_TRUE(mode->mFlags & PF_ACCESSOR);
    mode->setU32(22);
    EXPECT_EQ(p.getMode(), 22);
    EXPECT_EQ(mode->getU32(), 22u);
    mode->setU32(40);
    EXPECT_EQ(p.getMode(), 0);
    ASSERT_NE(list.findByName("satellite No."), nullptr);
    EXPECT_EQ(p.getParentDTI(), &cQdUnitSatelliteObject::DTI);
    EXPECT_EQ(cQdUnitStControlPanel::DTI.getParent(), &cQdUnitSatelliteObject::DTI);
}

} // namespace
