/*
 * Runs GUI units, instances, counters and sequence programs move by move and checks frames,
 * positions and the current command after each step. A test builds a layout in memory, has
 * loadLayout turn it into a resource, gives it to a unit with setResource and releases its own
 * reference; setPlay then starts the program. Some tests call move() on a unit of their own,
 * others add the unit to the manager of the GuiFrames fixture and step whole frames. The Cockpit
 * fixture adds a game unit with two animation slots.
 */
#include "CockpitLayout.h"
#include "content/GuiWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cGUIObjCounter.h"
#include "engine/gui/cGUIVariable.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/sGUI.h"
#include "engine/gui/uGUI.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {


// A main system at 30 frames per second and a unit manager whose frames
// move the GUI units.
struct GuiFrames : testing::Test {
    plat::ManualClock clock;
    // Declared after the clock it points to, so it is destroyed first.
    plat::ScopedClock scopedClock{&clock};
    std::unique_ptr<sMain> main;
    std::unique_ptr<sSyncPoint> syncPoints;
    std::unique_ptr<sUnit> units;
    // A member with an initializer, so the GUI manager exists before SetUp and lives until after
    // TearDown, longer than the units that TearDown destroys.
    std::unique_ptr<sGUI> gui{new sGUI(4096)};

    void SetUp() override {
        // Set ahead of the systems built below and undone with 0 in TearDown.
        plat::setProcessorCountForTest(1);
        main.reset(new sMain);
        main->mFps = 30.0f;
        syncPoints.reset(new sSyncPoint);
        ASSERT_TRUE(syncPoints->setup(0x6000));
        units.reset(new sUnit(8, 8));
    }
    void TearDown() override {
        // The arrow call empties the manager, the dot call below destroys it. The check is needed
        // because an ASSERT in SetUp can return before units exists, and TearDown still runs then.
        // The systems go in the reverse order of their creation.
        if (units) units->reset();
        units.reset();
        syncPoints.reset();
        main.reset();
        plat::setProcessorCountForTest(0);
    }
    // One full frame. The three calls keep this order, and tests look at a unit only after the
    // last of them.
    void frame() {
        units->update();
        units->sync();
        units->moveAfter();
    }
};

// ---- variables ---------------------------------------------------------------------

TEST(GuiVariable, ValuesEventsAndOldValues) {
    cGUIVarInt v;
    v.setValue(3);
    v.setValue(5);
    EXPECT_EQ(v.mOldValue, 3);
    EXPECT_TRUE(v.isChanged());
    // Setting the value it already has must not shift the old value: mOldValue stays 3 and does
    // not become 5.
    v.setValue(5);
    EXPECT_EQ(v.mOldValue, 3);
    v.setValue(7);
    KxPropertyList list;
    v.appendEvents(&list);
    // The events go through the same bookkeeping as setValue: from 7, increment gives 8 with old
    // value 7, then decrement gives 7 with old value 8.
    list.findByName("increment")->fireEvent();
    EXPECT_EQ(v.getValue(), 8);
    EXPECT_EQ(v.mOldValue, 7);
    list.findByName("decrement")->fireEvent();
    EXPECT_EQ(v.getValue(), 7);
    EXPECT_EQ(v.mOldValue, 8);
    ASSERT_NE(v.getEventDescriptions(), nullptr);
    cGUIVarFloat f;
    f.setValue(1.5f);
    // The repeated 1.5 is no change, so the old value is still the initial 0.
    f.setValue(1.5f);
    EXPECT_EQ(f.mOldValue, 0.0f);
    EXPECT_EQ(f.getEventDescriptions(), nullptr);
}

// ---- instances ---------------------------------------------------------------------

matrix44 identityMatrix() {
    matrix44 m;
    m.setIdentity();
    return m;
}

TEST(GuiInstance, AlignmentScaleAndPriorities) {
    cGUIInstNull n;
    n.setAlignment(5);
    n.setFlag(cGUIInstance::FLAG_EXECUTE, true);
    // Alignment 5 puts the origin at the middle of the rect. For 1281 by 721 the halves are cut to
    // whole pixels, 640 and 360 and not 640.5 and 360.5.
    for (const rect& r : {rect{0, 0, 1280, 720}, rect{0, 0, 1281, 721}}) {
        // Both rects expect the same numbers, so the flag is raised on each pass; otherwise a
        // matrix kept from the first rect could pass for the second.
        n.mFlags |= cGUIInstance::FLAG_MATRIX_DIRTY;
        n.calcMatrix(identityMatrix(), r);
        EXPECT_FLOAT_EQ(n.mWorld.m[3][0], 640.0f);
        EXPECT_FLOAT_EQ(n.mWorld.m[3][1], 360.0f);
    }
    // A child of a parent scaled by 2 with SclX 1.5: x scale 3, position 10 lands at 20.
    cGUIInstNull parent, child;
    parent.mScale[0] = 2;
    parent.mScale[1] = 2;
    parent.calcMatrix(identityMatrix(), {0, 0, 100, 100});
    child.mScale[0] = 1.5f;
    child.mPos.x = 10;
    child.calcMatrix(parent.mWorld, {0, 0, 100, 100});
    EXPECT_FLOAT_EQ(child.mWorld.m[0][0], 3.0f);
    EXPECT_FLOAT_EQ(child.mWorld.m[3][0], 20.0f);
    // The priority is clamped, not cut to 16 bits, which would give 70000 - 65536 = 4464.
    n.setPriority(70000);
    EXPECT_EQ(n.mPriority, 65535u);
}

// An animation instance over a one-object animation of 120 frames.
content::GuiLayout oneAnimation(uint32_t instanceClass) {
    content::GuiLayout g;
    content::GuiAnimation a;
    a.id = 1;
    a.endFrame = 120;
    a.name = "a";
    content::GuiObject o;
    o.id = 1;
    o.classId = cid(cGUIObjPolygon::DTI);
    o.endFrame = 120;
    // PosX equals the frame number throughout, so a test can read an object's frame from its
    // position.
    o.tracks.push_back(content::guiFloatTrack("PosX", {{0, 0.0f}, {120, 120.0f}}));
    a.objects = {o};
    g.animations = {a};
    content::GuiInstance i;
    i.id = 7;
    i.classId = instanceClass;
    i.tracks.push_back(content::guiIntTrack("AnimationId", {{0, 1}}));
    g.instances = {i};
    return g;
}

TEST(GuiInstance, SpeedTwoReachesItsStopFrameWithItsObjectsAtThirty) {
    rGUI* g = loadLayout(oneAnimation(cid(cGUIInstAnimation::DTI)));
    ASSERT_NE(g, nullptr);
    uGUI unit;
    unit.setResource(g);
    // The unit holds a reference of its own since setResource, so dropping the one from loadLayout
    // leaves the layout alive for as long as the unit uses it.
    g->release();
    auto* inst = kxCast<cGUIInstAnimation>(unit.findInstance(7));
    ASSERT_NE(inst, nullptr);
    // Builds the object tree, which the checks below walk; without it there is no mpChild to read.
    inst->setAnimation(1);
    ASSERT_NE(inst->getTree(), nullptr);
    inst->mSpeed = 2;
    inst->mStopFrame = 60;
    // Thirty advances of 1.0 at speed 2 make 60 frames, which is the stop frame and only half of
    // the animation.
    for (int i = 0; i < 30; ++i) inst->advance(1.0f);
    EXPECT_FALSE(inst->getFlag(cGUIInstance::FLAG_PLAY));
    EXPECT_FLOAT_EQ(inst->getTree()->mpChild->mFrame, 60.0f);   // set to the stop frame
    auto* poly = kxCast<cGUIObjPolygon>(inst->getTree()->mpChild);
    EXPECT_FLOAT_EQ(poly->mPos[0], 60.0f);
    EXPECT_FLOAT_EQ(inst->getEndFrame(), 120.0f);
    // A stop frame serves once: reaching it ends the play and puts the field back to -1.
    EXPECT_EQ(inst->mStopFrame, -1.0f);
}

TEST(GuiInstance, ControlTablesPickRangesByVariable) {
    content::GuiLayout l = oneAnimation(cid(cGUIInstAnimControl::DTI));
    // Entries: value 1 -> 10..40 looping; value 2 -> 50..60 once.
    std::vector<uint8_t> extra;
    // Appends a word low byte first; putf sends a float through it by its bits.
    const auto put = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) extra.push_back(uint8_t(v >> (8 * k)));
    };
    const auto putf = [&](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put(u);
    };
    // The table is a count followed by entries of five words. The second word is the loop flag,
    // the third the variable's value that selects the entry, and the last two the start and end
    // frame as floats.
    put(2);
    put(0), put(1), put(1), putf(10), putf(40);
    put(0), put(0), put(2), putf(50), putf(60);
    l.instances[0].extra = extra;
    l.instances[0].tracks.push_back(content::guiIntTrack("Variable", {{0, 3}}));
    // The instance's Variable track names id 3, and this variable starts at 1, so the first entry
    // is the one in force after the reset.
    l.variables = {{3, cid(cGUIVarInt::DTI), 1}};
    rGUI* g = loadLayout(l);
    ASSERT_NE(g, nullptr);
    uGUI unit;
    unit.setResource(g);
    g->release();
    auto* inst = kxCast<cGUIInstAnimControl>(unit.findInstance(7));
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->mControlNum, 2u);
    unit.resetInstanceTree(unit.mpRoot);   // the reset applies AnimationId and Variable
    // An advance of no time still reads the variable, picks the entry and jumps to its start
    // frame.
    inst->advance(0.0f);
    EXPECT_FLOAT_EQ(inst->mFrame, 10.0f);
    inst->setFrameAndPlay(39.0f, 0);
    // 39 + 2 = 41 is one past the end of 40, and that one frame is carried over to the start: 10 +
    // 1 = 11.
    inst->advance(2.0f);   // past 40: continues at start + 1
    EXPECT_FLOAT_EQ(inst->mFrame, 11.0f);
    // The change takes effect in the next advance, which leaves the looping range for the start of
    // the second.
    kxCast<cGUIVarInt>(unit.findVariable(3))->setValue(2);
    inst->advance(0.0f);
    EXPECT_FLOAT_EQ(inst->mFrame, 50.0f);
    inst->advance(20.0f);   // beyond a non-looping end: holds there
    EXPECT_FLOAT_EQ(inst->mFrame, 60.0f);
    // 50 + 20 would be 70, so the frame is held at 60. The entry is then let go, which leaves
    // mpCurrent null.
    EXPECT_EQ(inst->mpCurrent, nullptr);
}

// ---- counters ----------------------------------------------------------------------

TEST(GuiCounter, DigitsBasesAndRanges) {
    cGUIObjCounterRoot root;
    std::vector<cGUIObjCounterFigure*> figs;
    for (uint32_t p = 0; p < 3; ++p) {
        auto* f = new cGUIObjCounterFigure;
        f->mPosition = p;
        // Sixteen letters for each figure, one for each digit value, so that base 16 can be shown
        // as well.
        for (int d = 0; d < 16; ++d) {
            auto* l = new cGUIObjCounterLetter;
            l->mType = d;
            f->addChild(l);
        }
        root.addChild(f);
        figs.push_back(f);
    }
    // Reduces a figure to one number: the digit of its one visible letter, -1 for none, 99 for
    // more than one, and -2 when the figure itself is hidden, whatever its letters say.
    const auto shown = [&](cGUIObjCounterFigure* f) {
        int s = -1;
        for (cGUIObject* c = f->mpChild; c; c = c->mpNext)
            if (c->isVisible()) s = s == -1 ? static_cast<cGUIObjCounterLetter*>(c)->mType : 99;
        return f->isVisible() ? s : -2;
    };
    // Position 0 is the lowest digit, and bases 0, 1 and 2 count in tens, sixteens and twos. 42 in
    // three figures gives 2, 4 and a shown leading zero; 5 in base 2 gives 1, 0, 1. The sign is
    // dropped: INT32_MIN shows the last digits of 2147483648, a magnitude that does not fit an
    // int32_t. Figures beyond the count are hidden, and a negative count hides all three.
    struct Case {
        int32_t figures, base, n;
        int want[3];
    } cases[] = {{3, 0, 42, {2, 4, 0}}, {2, 1, 255, {15, 15, -2}}, {1, 0, -7, {7, -2, -2}},
                 {3, 2, 5, {1, 0, 1}},  {20, 0, INT32_MIN, {8, 4, 6}}, {-1, 0, 3, {-2, -2, -2}}};
    for (const Case& c : cases) {
        root.mFigures = c.figures;
        root.mBase = c.base;
        root.setValue(c.n);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(shown(figs[p]), c.want[p]) << c.n << " position " << p;
    }
    // A figure with a range shows only while the whole value lies in it: 42 is below 100, so the
    // third figure hides although three figures are asked for.
    figs[2]->mUseRange = true;
    figs[2]->mRangeLow = 100;
    figs[2]->mRangeHigh = 999;
    root.mFigures = 3;
    root.mBase = 0;
    root.setValue(42);
    EXPECT_EQ(shown(figs[2]), -2);
    // Cut off before root goes out of scope, so that its destructor cannot reach figures that the
    // loop below deletes.
    root.mpChild = nullptr;   // the figures are owned below
    for (auto* f : figs) delete f;
}

// ---- the sequence program ------------------------------------------------------------

// Instance 0 (a null) and the program under test.
content::GuiLayout program() {
    content::GuiLayout g;
    content::GuiInstance i;
    i.id = 1;
    i.classId = cid(cGUIInstNull::DTI);
    g.instances = {i};
    return g;
}

TEST_F(GuiFrames, PlaysStepTwoAtThirtyFramesAndFinishesInTheMoveOfItsEnd) {
    content::GuiLayout l = program();
    // 0 enter -> 1; 1 play seq 0 (length 10) -> 2; 2 play seq 1 (length 4) -> 3; 3 halt.
    l.commands = {{0, 0, 1}, {0, 2, 0}, {0, 2, 1}, {0, 3, 0}};
    l.halts = {{3}};
    content::GuiSequence s0, s1;
    s0.length = 10;
    s0.next = 2;
    s1.length = 4;
    s1.next = 3;
    l.sequences = {s0, s1};
    rGUI* g = loadLayout(l);
    ASSERT_NE(g, nullptr);
    // On the heap because it is handed to the unit manager; units that a test moves by itself stay
    // on the stack.
    auto* unit = new uGUI;
    unit->setResource(g);
    g->release();
    ASSERT_TRUE(units->addUnit(0, unit, nullptr));
    unit->setPlay(1);
    std::vector<uint32_t> at;
    std::vector<float> times;
    for (int i = 0; i < 10; ++i) {
        frame();
        // Commands lie in one array, so the difference from command 0 is the index of the current
        // one.
        at.push_back(uint32_t(unit->getCurrentSequence() - unit->command(0)));
        times.push_back(unit->mFrameTime);
    }
    // A jump restarts the sequence time at the next move, so the first play
    // sees 0, 0, 2, ..., 10 and finishes in the seventh move; the second
    // (0, 0, 2, 4) in the tenth.
    EXPECT_EQ(at, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 2, 2, 2, 3}));
    // A frame at 30 per second advances the unit's time by 2, so ten frames make 20, regardless of
    // the jumps between sequences.
    EXPECT_FLOAT_EQ(times[0], 2.0f);
    EXPECT_FLOAT_EQ(times[9], 20.0f);
    unit->setPlay(1);   // already playing: no restart
    EXPECT_EQ(unit->getCurrentSequence(), unit->command(3));
}

TEST_F(GuiFrames, EnterHidesTheTreeAndTheNinthCallIsSkipped) {
    content::GuiLayout l = program();
    // 0 enter -> 1; 1 to 9: call k-1 (called k + 1, return 10); 10 halt.
    l.commands = {{0, 0, 1}};
    // Command k calls k + 1 and would return to 10. Commands 1 to 8 fill the stack, and command 9
    // finds it full. Its call names 10 both as the called and as the return command, so it is the
    // depth of 8 that shows that the ninth call was not stacked.
    for (uint32_t k = 1; k <= 9; ++k) {
        l.commands.push_back({0, 5, k - 1});
        l.calls.push_back({k + 1, 10});
    }
    l.commands.push_back({0, 3, 0});
    l.halts = {{10}};
    rGUI* g = loadLayout(l);
    ASSERT_NE(g, nullptr);
    uGUI unit;
    unit.setResource(g);
    g->release();
    cGUIInstance* inst = unit.findInstance(1);
    ASSERT_NE(inst, nullptr);
    // Set by hand so that the reset done by the enter command can be seen to clear it.
    inst->setFlag(cGUIInstance::FLAG_EXECUTE, true);
    unit.setPlay(1);
    // The enter, all nine calls and the step to the halt happen in a single move, as none of them
    // waits for time to pass.
    unit.move();
    EXPECT_FALSE(inst->getFlag(cGUIInstance::FLAG_EXECUTE));   // the enter reset the tree
    // Eight calls stack up; the ninth goes to its return command, the halt.
    EXPECT_EQ(unit.mCallDepth, 8u);
    EXPECT_EQ(unit.getCurrentSequence(), unit.command(10));
}

TEST_F(GuiFrames, BranchesTestIntegerVariablesAndNeverFloatOnes) {
    content::GuiLayout l = program();
    // 0 enter -> 1; 1 branch 0: var 5 >= 3 -> 2, float var 6 == 0 -> 3; 2 halt; 3 halt.
    l.commands = {{0, 0, 1}, {0, 4, 0}, {0, 3, 0}, {0, 3, 0}};
    l.halts = {{2}};
    // The two rows differ only in the variable and the target. The float row stands first and its
    // variable starts at 3.0f (0x40400000), so if floats were tested the unit would leave for
    // command 3 at once.
    l.branches = {{{1, 3, 4, 6, 3}, {1, 3, 4, 5, 2}}};
    l.variables = {{5, cid(cGUIVarInt::DTI), 0}, {6, cid(cGUIVarFloat::DTI), 0x40400000}};
    rGUI* g = loadLayout(l);
    ASSERT_NE(g, nullptr);
    uGUI unit;
    unit.setResource(g);
    g->release();
    unit.setPlay(1);
    unit.move();
    unit.move();
    EXPECT_EQ(unit.getCurrentSequence(), unit.command(1));   // waits, tested again every move
    // Once the integer reaches 3 its row holds, and the next move goes to command 2.
    kxCast<cGUIVarInt>(unit.findVariable(5))->setValue(3);
    unit.move();
    EXPECT_EQ(unit.getCurrentSequence(), unit.command(2));
}

TEST_F(GuiFrames, ACycleOfBranchesEndsForTheFrame) {
    content::GuiLayout l = program();
    l.commands = {{0, 0, 1}, {0, 4, 0}, {0, 4, 1}};
    // Rows of zeros hold without looking at a variable, so branch 0 sends command 1 to 2 and
    // branch 1 sends it straight back. Only the limit on commands in one move ends this loop; the
    // unit stays in play and goes on in the next frame.
    l.branches = {{{0, 0, 0, 0, 2}}, {{0, 0, 0, 0, 1}}};
    rGUI* g = loadLayout(l);
    ASSERT_NE(g, nullptr);
    uGUI unit;
    unit.setResource(g);
    g->release();
    unit.setPlay(1);
    unit.move();   // returns: at most 256 commands
    EXPECT_TRUE(unit.getFlag(uGUI::FLAG_PLAY));
}

// ---- the game GUI unit base: the fixture cockpit ---------------------------------------

struct Cockpit : GuiFrames {
    // Not owned by the fixture: addUnit hands the unit to the manager.
    cUnitGuiEx* unit = nullptr;
    void SetUp() override {
        // The base comes first, because the unit manager must exist before addUnit.
        GuiFrames::SetUp();
        rGUI* g = loadLayout(cockpit());
        ASSERT_NE(g, nullptr);
        unit = new cUnitGuiEx;
        unit->setResource(g);
        g->release();
        // Gives the unit slots 0 and 1; the first test below uses 2 and -1 as the indices just
        // outside.
        ASSERT_TRUE(unit->setAnimSlotCount(2));
        ASSERT_TRUE(units->addUnit(0, unit, nullptr));
    }
};

TEST_F(Cockpit, PendingPlaysStartAtTheFirstPlayAndFramesStepByTwo) {
    ASSERT_TRUE(unit->playAnim(0, "x_begin", 1));   // before ready: remembered
    EXPECT_FALSE(unit->isReady());
    unit->setPlay(1);
    frame();   // enter, then the first play: ready, the pending play starts
    ASSERT_TRUE(unit->isReady());
    // The slot pointer is kept and read again after every frame, since the slot itself stays in
    // place while its contents change.
    auto* slot = unit->getSlot(0);
    ASSERT_NE(slot->mpInstance, nullptr);
    EXPECT_EQ(slot->mpInstance, unit->findAnimInstance("x_begin"));
    EXPECT_EQ(slot->mLoops, 1);
    // Entry i holds the slot's frame 2 * i, so the 60 frames of x_begin are complete at i = 30.
    // With a single loop the ended flag then stays set.
    std::vector<float> frames;
    std::vector<int> ended;
    for (int i = 0; i < 32; ++i) {
        frame();
        frames.push_back(slot->mFrame);
        ended.push_back(slot->mEnded);
    }
    EXPECT_EQ(frames[0], 0.0f);
    EXPECT_EQ(frames[1], 2.0f);
    EXPECT_EQ(frames[2], 4.0f);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(ended[i], 0) << i;
    EXPECT_EQ(ended[30], 1);   // the 31st move of the slot
    EXPECT_EQ(ended[31], 1);
    // The instance shows the slot's frame: PosX runs 0 to 600 over 60 frames.
    auto* poly = kxCast<cGUIObjPolygon>(slot->mpInstance->getTree()->mpChild);
    ASSERT_NE(poly, nullptr);
    EXPECT_FLOAT_EQ(poly->mPos[0], 600.0f);
    EXPECT_FALSE(unit->playAnim(2, "x_loop", -1));
    EXPECT_FALSE(unit->playAnim(-1, "x_loop", -1));
    EXPECT_FALSE(unit->setAnimVariable(0, 8, 1));
}

TEST_F(Cockpit, LoopsWrapAndTheEndShowsItsCounter) {
    unit->setPlay(1);
    frame();
    ASSERT_TRUE(unit->isReady());
    unit->playAnim(0, "x_loop", -1);
    auto* slot = unit->getSlot(0);
    std::vector<float> frames;
    std::vector<int> ended;
    // x_loop is 30 frames long. Entry 14 stands at 28, and the next step reaches 30 and wraps to
    // 0. For a looping animation the ended flag is up only in the move that wraps, so a caller has
    // to look at it every frame.
    for (int i = 0; i < 17; ++i) {
        frame();
        frames.push_back(slot->mFrame);
        ended.push_back(slot->mEnded);
    }
    EXPECT_EQ(frames[14], 28.0f);
    EXPECT_EQ(frames[15], 0.0f);   // 30 - 30 in the 16th move
    EXPECT_EQ(ended[15], 1);
    EXPECT_EQ(ended[16], 0);
    // The end animation with a counter value of 42 and a frame jump.
    unit->playAnim(1, "x_end", 1);
    unit->setAnimVariable(1, 0, 42);
    // The jump is shown as it was set: the next frame stands at 10, with no step of 2 added.
    unit->setAnimFrame(1, 10);
    frame();
    auto* end = unit->getSlot(1);
    EXPECT_EQ(end->mFrame, 10.0f);
    ASSERT_NE(end->mpInstance, nullptr);
    auto* root = end->mpInstance->mCounters[0];
    ASSERT_NE(root, nullptr);
    std::string digits;
    // The outer loop goes over the figures, lowest digit first, and the inner one finds the
    // visible letter, so 42 in three figures reads as "240".
    for (cGUIObject* f = root->mpChild; f; f = f->mpNext)
        for (cGUIObject* l = f->mpChild; l; l = l->mpNext)
            if (l->isVisible()) digits += char('0' + static_cast<cGUIObjCounterLetter*>(l)->mType);
    EXPECT_EQ(digits, "240");   // positions 0, 1, 2 in child order
    // A name no instance carries: ended in every move.
    unit->playAnim(0, "x_none", 1);
    frame();
    EXPECT_EQ(slot->mEnded, 1);
    EXPECT_EQ(slot->mpInstance, nullptr);
}

} // namespace
