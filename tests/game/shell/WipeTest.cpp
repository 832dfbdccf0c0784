// The wipe bases with a fake wipe that takes a few frames to cover and to
// uncover, and a fake manager that creates it: the manager's states, busy
// and still, and the refusals of the wrappers.
#include "engine/app/sUnit.h"
#include "game/shell/cHvtUnitWipeBase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The wipe's animation is only a countdown: a start call loads left with 3 and returns accept, and
// move() counts down until it settles the state.
class FakeWipe : public cHvtUnitWipeBase {
    KX_DECLARE_CLASS(FakeWipe, cHvtUnitWipeBase)
public:
    static constexpr int kFrames = 3;
    FakeWipe() { mWipeState = WIPE_NOT_STARTED; }
    bool isReady() override { return true; }
    bool startOpening() override {
        left = kFrames;
        return accept;
    }
    bool startClosing() override {
        left = kFrames;
        return accept;
    }
    void hideNow() override {}
    void move() override {
        // The state test comes first, so left stands still while the wipe is at rest. After a
        // start sets it to 3, the moves leave 2, 1 and 0, and the third one ends the animation.
        if ((mWipeState == WIPE_CLOSING || mWipeState == WIPE_OPENING) && --left == 0)
            mWipeState = mWipeState == WIPE_CLOSING ? WIPE_COVERED : WIPE_OPEN;
    }
    bool accept = true;
    int left = 0;
};

class FakeManager : public cHvtUnitWipeManagerBase {
    KX_DECLARE_CLASS(FakeManager, cHvtUnitWipeManagerBase)
public:
    // Makes one wipe at a time: a second call is refused until mpWipe is null again. The new wipe
    // takes the manager's draw view, and the manager state set here is where the base's own
    // stepping takes over.
    bool startWipe() override {
        if (mpWipe) return false;
        auto* w = new FakeWipe;
        w->setDrawView(getDrawView());
        IUnit()->addUnit(kWipeLine, w, nullptr);
        mpWipe = w;
        mManagerState = MANAGER_CLOSE_REQUESTED;
        ++created;
        return true;
    }
    int created = 0;
};

} // namespace

KX_IMPLEMENT_CLASS(FakeWipe, cHvtUnitWipeBase)
KX_IMPLEMENT_CLASS(FakeManager, cHvtUnitWipeManagerBase)

namespace {

TEST(Wipe, AFullCycleThroughTheManagersStates) {
    sUnit units(32, 32);
    auto* manager = new FakeManager;
    manager->setDrawView(0x5);
    ASSERT_TRUE(units.addUnit(4, manager, nullptr));
    units.update();   // the manager starts

    EXPECT_FALSE(manager->isBusy());
    ASSERT_TRUE(manager->startWipe());
    EXPECT_FALSE(manager->startWipe());   // one wipe at a time
    auto* wipe = static_cast<FakeWipe*>(manager->mpWipe);
    EXPECT_EQ(wipe->getDrawView(), 0x5u);
    EXPECT_EQ(wipe->getMoveLine(), 8u);

    // Seeded with the state right after startWipe(), since the loop below records only changes.
    std::vector<uint32_t> states{manager->mManagerState};
    std::vector<bool> busy{manager->isBusy()};
    bool opened = false;
    int refusedWhileClosing = 0;
    // The 20 frames are a limit: a manager that gets stuck ends the loop and fails the comparison
    // of the sequences below.
    for (int frame = 0; frame < 20 && !(opened && manager->mManagerState == 0); ++frame) {
        if (manager->mManagerState == 3 && wipe->mWipeState == 3) {
            EXPECT_FALSE(cHvtUnitWipeBase::beginOpen(wipe));   // still closing: refused
            EXPECT_EQ(wipe->mWipeState, 3u);
            ++refusedWhileClosing;
        }
        if (manager->mManagerState == 7 && !opened) {
            EXPECT_FALSE(manager->isBusy());   // covered and still: what the start-up area waits for
            EXPECT_FALSE(cHvtUnitWipeBase::beginClose(wipe));
            ASSERT_TRUE(cHvtUnitWipeBase::beginOpen(wipe));
            // The test opens the wipe itself through the wrapper, so it must also move the manager
            // from 7 to 5. The check after update() then records that 5.
            manager->mManagerState = 5;
            opened = true;
        }
        units.update();
        if (states.back() != manager->mManagerState) {
            states.push_back(manager->mManagerState);
            busy.push_back(manager->isBusy());
        }
    }
    EXPECT_GT(refusedWhileClosing, 0);
    EXPECT_EQ(states, (std::vector<uint32_t>{2, 3, 4, 7, 5, 6, 0}));
    EXPECT_EQ(busy, (std::vector<bool>{true, true, false, false, true, false, false}));
    EXPECT_EQ(manager->mpWipe, nullptr);
    // The manager has let go of the wipe, but the test's pointer is read before any further update
    // can remove the killed unit.
    EXPECT_GE(wipe->getBeFlag(), uint32_t(cUnit::BE_KILL));   // killed, on its way out
    // Idle with no wipe: a new one is accepted.
    EXPECT_TRUE(manager->startWipe());
    EXPECT_EQ(manager->created, 2);
    manager->mpWipe->kill();
    manager->kill();
    for (int i = 0; i < 3; ++i) units.update();
    EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(8)), 0u);
}

TEST(Wipe, TheWrappersRefuseOtherStatesAndRefusedAnimations) {
    FakeWipe wipe;
    // State 0 takes only a close and state 1 only an open; 2, 3 and 4 take neither. The last two
    // rows repeat 0 and 1 with the animation refused, which must leave the state as it was.
    const struct {
        uint32_t state;
        bool accept;
        bool open, close;
    } cases[] = {{0, true, false, true}, {1, true, true, false}, {2, true, false, false},
                 {3, true, false, false}, {4, true, false, false}, {0, false, false, false},
                 {1, false, false, false}};
    for (const auto& c : cases) {
        wipe.accept = c.accept;
        wipe.mWipeState = c.state;
        EXPECT_EQ(cHvtUnitWipeBase::beginOpen(&wipe), c.open) << c.state;
        EXPECT_EQ(wipe.mWipeState, c.open ? 2u : c.state);
        // Put back because an accepted open leaves 2, from which the close would be refused for
        // the wrong reason.
        wipe.mWipeState = c.state;
        EXPECT_EQ(cHvtUnitWipeBase::beginClose(&wipe), c.close) << c.state;
        EXPECT_EQ(wipe.mWipeState, c.close ? 3u : c.state);
    }
    EXPECT_FALSE(cHvtUnitWipeBase::beginOpen(nullptr));
    wipe.mWipeState = 4;
    wipe.start();
    EXPECT_EQ(wipe.mWipeState, 0u);
}

} // namespace
