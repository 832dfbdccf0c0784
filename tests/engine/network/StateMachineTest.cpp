// The state machine's change rules and its two update passes, with states
// that log their calls.
#include "engine/app/sMain.h"
#include "engine/network/system/cStateMachineBase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using State = cStateMachineBase::StateBase;

std::string gLog;

struct Logged : State {
    explicit Logged(char n, bool accept = true) : name(n), accepts(accept) {}
    void update() override { gLog += std::string("u") + name; }
    void updateAfter() override { gLog += std::string("a") + name; }
    bool enter() override {
        gLog += std::string("e") + name;
        previousAtEnter = mpPrevious;
        return accepts;
    }
    void leave() override {
        gLog += std::string("l") + name;
        nextAtLeave = mpNext;
    }
    char name;
    bool accepts;
    State* previousAtEnter = nullptr;
    State* nextAtLeave = nullptr;
};

// Not a state: a map entry of another kind counts as none.
struct Other : KxObject {};

class Machine : public testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        main.mDeltaTime = 2.0f;
        a = new Logged('A');
        b = new Logged('B');
        refusing = new Logged('R', false);
        m.setOwner(&owner);
        m.registerState(1, a);
        m.registerState(2, b);
        m.registerState(3, refusing);
        m.registerState(4, reinterpret_cast<State*>(&other));
    }
    void TearDown() override { m.destroyStates(); }

    sMain main;
    int owner = 0;
    Other other;
    cStateMachineBase m;
    Logged *a, *b, *refusing;
};

TEST_F(Machine, ChangeRules) {
    // The first change makes even a refusing state current.
    EXPECT_EQ(m.changeStateById(3, 0.0f), refusing);
    EXPECT_EQ(m.getCurrent(), refusing);
    EXPECT_EQ(refusing->mpOwner, &owner);
    EXPECT_EQ(refusing->mId, 3);
    // From R to A at blend 0: R leaves, told of A, before A enters.
    gLog.clear();
    EXPECT_EQ(m.changeStateById(1, 0.0f), a);
    EXPECT_EQ(gLog, "lReA");
    EXPECT_EQ(refusing->nextAtLeave, a);
    EXPECT_EQ(refusing->mpNext, nullptr);
    EXPECT_EQ(refusing->mWeight, 0.0f);
    EXPECT_EQ(a->mWeight, 1.0f);
    EXPECT_EQ(a->previousAtEnter, refusing);
    EXPECT_EQ(a->mpPrevious, nullptr);
    // To B with a blend: no leave, weight 0, previous A only during the enter.
    gLog.clear();
    EXPECT_EQ(m.changeStateById(2, 0.5f), b);
    EXPECT_EQ(gLog, "eB");
    EXPECT_EQ(b->mWeight, 0.0f);
    EXPECT_EQ(b->previousAtEnter, a);
    EXPECT_EQ(b->mpPrevious, nullptr);
    // The current state's id again: refused, no calls, changed still set.
    gLog.clear();
    EXPECT_EQ(m.changeStateById(2, 0.0f), nullptr);
    EXPECT_EQ(gLog, "");
    EXPECT_TRUE(m.isChanged());
    EXPECT_EQ(m.getCurrent(), b);
    // A state that refuses while B is current: B is current again, having left.
    EXPECT_EQ(m.changeStateById(3, 0.0f), nullptr);
    EXPECT_EQ(gLog, "lBeR");
    EXPECT_EQ(m.getCurrent(), b);
    // Unknown ids and entries that are no states change nothing.
    gLog.clear();
    EXPECT_EQ(m.changeStateById(9, 0.0f), nullptr);
    EXPECT_EQ(m.changeStateById(4, 0.0f), nullptr);
    EXPECT_EQ(m.getState(4), nullptr);
    EXPECT_EQ(gLog, "");
    EXPECT_EQ(m.getCurrent(), b);
    // A state moves on by itself; a change to none leaves the machine empty.
    EXPECT_EQ(b->changeStateById(1, 0.0f), a);
    EXPECT_EQ(m.changeState(nullptr, 0.0f), nullptr);
    EXPECT_EQ(m.getCurrent(), nullptr);
}

TEST_F(Machine, TwoPassesInOneFrameTimeTheStateOnce) {
    m.changeStateById(1, 0.0f);
    gLog.clear();
    main.mFrameTimer = 7;
    m.update();
    m.updateAfter();
    EXPECT_EQ(gLog, "uAaA");
    EXPECT_FLOAT_EQ(m.getTime(), 4.0f);
    EXPECT_FLOAT_EQ(a->mElapsed, 2.0f);
    main.mFrameTimer = 8;
    m.update();
    EXPECT_FLOAT_EQ(a->mElapsed, 4.0f);
    // Paused: neither updated nor timed.
    a->mPaused = true;
    gLog.clear();
    main.mFrameTimer = 9;
    m.update();
    EXPECT_EQ(gLog, "");
    EXPECT_FLOAT_EQ(a->mElapsed, 4.0f);
    EXPECT_FLOAT_EQ(m.getTime(), 8.0f);
}

} // namespace
