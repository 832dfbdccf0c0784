// The party jump stage on the cabinet of the party rig: the conveyor's
// path and windows against golden values written from the rules alone
// (jump_golden.py beside this file), the four windows tiling the shared
// layout and a block used at one station seen used at the next, the
// blocks' contents drawn from the seeded generator, the blocks as one
// table of kind, content, power and state, the jump's medal and its
// speeds, the wheel snap beyond the rim and its boxes turning with it,
// long frames, the backgrounds' views and waits, and the shooting scene's
// depths and spans as its station cameras see them.
#include "engine/collision/KxRandom.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/party/cQdUnitPtJmpBgManager.h"
#include "game/party/cQdUnitPtStgBgManager.h"
#include "game/party/jump/cQdModelPtJmpBlocks.h"
#include "game/party/jump/cQdModelPtJmpChgPropPlayer.h"
#include "game/party/jump/cQdModelPtJmpGround.h"
#include "game/party/jump/cQdModelPtJmpPlayer.h"
#include "game/party/jump/cQdModelPtJmpStage.h"
#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"
#include "game/party/jump/cQdUnitPtJmpCmnBlockCtrl.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "tests/game/party/PartyRig.h"

#include <cmath>
#include <set>

namespace {

struct PathPoint {
    float x, y, turn;
};
struct WindowFrame {
    int head;
    int entries[13];
};
struct WindowRun {
    int station, start;
    float step;
    int toggles[2];
    const WindowFrame* frames;
    int count;
};
struct ContentDraws {
    uint32_t seed;
    int low;
    int values[160];
};
#include "jump_golden.inc"
#include "jump_power_golden.inc"

using partyrig::Party;

// A jump party in its game phase, nobody pressing; the game long enough.
struct Stage {
    Party p{partyrig::JUMP};
    explicit Stage(std::initializer_list<uint32_t> seated = {0, 1, 3}) {
        p.timeLimit = 600;
        p.presses = [](uint32_t, uint32_t) { return false; };
        for (uint32_t s : seated) p.seat(s, 40);
        p.enter();
    }
    bool toGame() {
        return p.runTo([&] {
            cQdUnitSubAreaPtJmp* s = p.jumpSub(0);
            return p.gameRunning() && s && s->mCommand.mNumber >= cQdUnitSubAreaPtJmp::CMD_GAME;
        });
    }
    cQdUnitPtJmpCenterCtrl* centre() { return p.jump() ? p.jump()->mpCenterCtrl : nullptr; }
    // Station s's wheel with its model; null without either.
    cQdModelPtJmpGround* wheel(uint32_t s) {
        cQdUnitSubAreaPtJmp* sub = p.jumpSub(s);
        cQdModelPtJmpGround* g = sub ? sub->mpGround : nullptr;
        return g && g->mpModel ? g : nullptr;
    }
    sUnit& units() { return p.cab.units; }
    void lineStep(float dt) {
        for (uint32_t i = 0; i < 32; ++i)
            if (sUnit::MoveLine* l = units().getMoveLine(i)) l->mDeltaTime = dt;
    }
};

} // namespace

// ---- the conveyor ----

TEST(JumpConveyor, PathPointsAndTurnsOnBothSides) {
    for (int side = 0; side < 2; ++side)
        for (int d = 0; d < 442; ++d) {
            vector3 at;
            float turn = 0;
            cQdUnitPtJmpCmnBlockCtrl::pathPoint(side ? 1 : 2, float(d), &at, &turn);
            const PathPoint& g = kPathPoints[side][d];
            SCOPED_TRACE(testing::Message() << "side " << side << " D " << d);
            EXPECT_NEAR(at.x, g.x, 1e-3);
            EXPECT_NEAR(at.y, g.y, 1e-3);
            EXPECT_FLOAT_EQ(at.z, 60.0f);
            EXPECT_NEAR(turn, g.turn * 0.017453292f, 1e-5);
        }
}

// A window of the test's own beside the stations', started at a chosen
// index and stepped with chosen frame lengths and direction changes: its
// head and every slot's entry follow the golden frames, and it holds a
// block exactly for the window's entries whose code makes one, each at
// its slot's point.
TEST(JumpConveyor, WindowsFollowEveryStepThroughTogglesAndLongFrames) {
    for (const WindowRun& run : kWindowRuns) {
        SCOPED_TRACE(testing::Message() << "station " << run.station << " step " << run.step);
        Stage st;
        ASSERT_TRUE(st.toGame());
        cQdUnitPtJmpCenterCtrl* c = st.centre();
        ASSERT_NE(c, nullptr);
        c->mStartIndex = uint16_t(run.start);
        c->mDirection = 0;
        auto* w = new cQdUnitPtJmpCmnBlockCtrl(run.station);
        ASSERT_TRUE(st.p.jumpSub(0)->addUnit(w, 11));
        st.lineStep(run.step);
        for (int f = 0; f < run.count; ++f) {
            if (f == run.toggles[0] || f == run.toggles[1]) c->mDirection = c->mDirection ? 0 : 1;
            st.p.frame();
            const WindowFrame& g = run.frames[f];
            SCOPED_TRACE(testing::Message() << "frame " << f);
            ASSERT_EQ(w->mHead, g.head);
            std::set<uint32_t> window;
            for (int i = 0; i < 13; ++i) {
                float d = 34.0f * float(i) + w->mOffset;
                if (d >= 442.0f) d -= 442.0f;
                EXPECT_EQ(int(w->entryAt(d)), g.entries[i]) << "slot " << i;
                window.insert(uint32_t(g.entries[i]));
                if (cUnit* b = w->mpBlock[g.entries[i]]) {
                    EXPECT_FLOAT_EQ(static_cast<uCoord*>(b)->mPos.x, w->mSlotPos[i].x);
                    EXPECT_FLOAT_EQ(static_cast<uCoord*>(b)->mPos.y, w->mSlotPos[i].y);
                }
            }
            for (uint32_t j = 0; j < 48; ++j) {
                const int8_t code = c->mLayout[j];
                const bool makes = code >= 0 && code <= 9 && code != 7;
                const bool held = w->mpBlock[j] != nullptr && isUnitAlive(w->mpBlock[j]);
                EXPECT_EQ(held, makes && window.count(j) != 0) << "entry " << j << " code " << int(code);
            }
        }
        st.lineStep(1.0f);
    }
}

TEST(JumpConveyor, FourWindowsTileTheLayoutAndAUsedBlockIsSeenUsedAtTheNext) {
    Stage st({0, 1, 2, 3});
    ASSERT_TRUE(st.toGame());
    cQdUnitPtJmpCenterCtrl* c = st.centre();
    ASSERT_NE(c, nullptr);
    c->mDirection = 0;
    cQdUnitPtJmpCmnBlockCtrl* w[4];
    std::set<int> covered;
    for (uint32_t s = 0; s < 4; ++s) {
        w[s] = st.p.jumpSub(s)->mpCmnBlockCtrl;
        ASSERT_NE(w[s], nullptr);
        for (int k = 0; k <= 12; ++k) covered.insert((w[s]->mHead - k + 48) % 48);
    }
    EXPECT_EQ(covered.size(), 48u);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ((w[(s + 1) % 4]->mHead - 12 + 48) % 48, w[s]->mHead) << "station " << s;
    // A question block in the middle of station 1's window, bumped there.
    int entry = -1;
    for (int k = 3; k <= 9 && entry < 0; ++k) {
        const int j = (w[1]->mHead - k + 48) % 48;
        auto* q = kxCast<cQdModelPtJmpHatena>(w[1]->mpBlock[j]);
        if (q && q->mState == 0) entry = j;
    }
    ASSERT_GE(entry, 0);
    auto* q = kxCast<cQdModelPtJmpHatena>(w[1]->mpBlock[entry]);
    q->hit(1);
    ASSERT_TRUE(st.p.runTo([&] { return c->mLayout[entry] == 5 || c->mLayout[entry] == 6; }, 60));
    const int8_t used = c->mLayout[entry];
    // Forward, the entry reaches station 0 and comes used.
    ASSERT_TRUE(st.p.runTo([&] { return w[0]->mpBlock[entry] != nullptr; }, 400));
    auto* seen = kxCast<cQdModelPtJmpHatena>(w[0]->mpBlock[entry]);
    ASSERT_NE(seen, nullptr);
    st.p.frame();
    EXPECT_EQ(seen->mUsedState, used == 5 ? 1 : 2);
    EXPECT_EQ(seen->mState, used == 5 ? 3 : 4);
}

// ---- contents ----

TEST(JumpBlocks, ContentsFromTheSeededGeneratorForBothLowBetSettings) {
    for (const ContentDraws& g : kContentDraws) {
        SCOPED_TRACE(testing::Message() << "seed " << g.seed << " low " << g.low);
        gRandom.setSeed(g.seed);
        const bool low = g.low != 0;
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(cQdModelPtJmpBrick::contentOf(gRandom.next() % 100u, low), g.values[4 * i]);
            EXPECT_EQ(int(cQdModelPtJmpChance::valueOf(gRandom.next() % 100u, low)), g.values[4 * i + 1]);
            EXPECT_EQ(cQdModelPtJmpHatena::ringContentOf(gRandom.next() % 1000u, low), g.values[4 * i + 2]);
            EXPECT_EQ(cQdModelPtJmpHatena::conveyorContentOf(0, gRandom.next() % 600u, low), g.values[4 * i + 3]);
        }
    }
    EXPECT_EQ(cQdModelPtJmpHatena::conveyorContentOf(8, 0, false), cQdModelPtJmpHatena::ATTACK);
    EXPECT_EQ(cQdModelPtJmpHatena::conveyorContentOf(9, 599, true), cQdModelPtJmpHatena::COIN);
}

// ---- the blocks as one table ----

namespace {

template <class T>
T* makeBlock(Stage& st, T* b) {
    EXPECT_TRUE(st.p.jumpSub(0)->addUnit(b, 13));
    b->mPos = {-285.0f, 30.0f, 60.0f};
    st.p.frame();
    return b;
}

// The block holds what the case says, whatever its draw was.
void holdCoin(Stage& st, cQdModelPtJmpBlockCoin*& coin, uint16_t value) {
    if (coin) coin->kill();
    coin = value ? new cQdModelPtJmpBlockCoin(0, value) : nullptr;
    if (coin) {
        EXPECT_TRUE(st.p.jumpSub(0)->addUnit(coin, 15));
    }
}

void holdKey(Stage& st, cQdModelPtJmpBlockKey*& key, int kind) {
    if (key) key->kill();
    key = kind >= 0 ? new cQdModelPtJmpBlockKey(0, kind, false) : nullptr;
    if (key) {
        EXPECT_TRUE(st.p.jumpSub(0)->addUnit(key, 15));
    }
}

bool part(const cQdModelPtJmpBlockBase* b, uint32_t n) { return b->getPartsDisp(n); }

} // namespace

TEST(JumpBlocks, BricksAndChanceBlocksByContentPowerAndState) {
    struct Case {
        int content, power, state;
        int credited, endState, solid, counted;   // counted: 0 empty, 1 gauge, 2 coin, -1 no hit
    } cases[] = {
        {0, 0, 0, 0, 0, 1, 0},  {0, 1, 0, 0, 5, 0, 0},  {1, 0, 0, 0, 0, 1, 0},  {1, 1, 0, 0, 5, 0, 1},
        {2, 0, 0, 1, 3, 1, 2},  {2, 1, 0, 1, 3, 1, 2},  {3, 0, 0, 2, 3, 1, 2},  {3, 2, 0, 2, 3, 1, 2},
        {2, 1, 3, 0, 3, 1, -1}, {0, 1, 5, 0, 5, 1, -1},
    };
    Stage st;
    ASSERT_TRUE(st.toGame());
    cQdUnitSubAreaPtJmp* sub = st.p.jumpSub(0);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "content " << k.content << " power " << k.power << " state " << k.state);
        auto* b = makeBlock(st, new cQdModelPtJmpBrick(0));
        b->mContent = k.content;
        holdCoin(st, b->mpCoin, k.content == 2 ? 1 : k.content == 3 ? 2 : 0);
        b->mState = k.state;
        st.p.frame();
        const uint16_t credit = st.p.cab.sat().mCredit[0];
        const auto counts = sub->mModelCounts;
        const uint16_t win = sub->mWin, hits = sub->mBrickHits;
        b->hit(k.power);
        st.p.frames(12);
        EXPECT_EQ(st.p.cab.sat().mCredit[0] - credit, k.credited);
        EXPECT_EQ(sub->mWin - win, k.credited);
        EXPECT_EQ(b->mState, k.endState);
        EXPECT_EQ(b->mSolid, k.solid);
        EXPECT_EQ(sub->mBrickHits - hits, k.counted >= 0 ? 1 : 0);
        EXPECT_EQ(sub->mModelCounts.emptyBricks - counts.emptyBricks, k.counted == 0 ? 1 : 0);
        EXPECT_EQ(sub->mModelCounts.gaugeBricks - counts.gaugeBricks, k.counted == 1 ? 1 : 0);
        EXPECT_EQ(sub->mModelCounts.coinBricks - counts.coinBricks, k.counted == 2 ? 1 : 0);
        EXPECT_EQ(b->mpGauge != nullptr, k.content == 1 && k.power != 0 && k.state == 0);
        // Looks: the shine while idle, the used look alone when used, none when broken.
        const bool shine = part(b, 16) || part(b, 17) || part(b, 18) || part(b, 19);
        EXPECT_EQ(shine, k.endState <= 2);
        EXPECT_EQ(part(b, 0), k.endState == 3);
        b->kill();
        st.p.frame();
    }
    // A chance block always pays its value once, and is used for good.
    auto* c = makeBlock(st, new cQdModelPtJmpChance(0));
    const uint16_t credit = st.p.cab.sat().mCredit[0];
    const uint16_t value = c->mValue, chances = sub->mChanceHits;
    c->hit(0);
    c->hit(1);
    st.p.frames(12);
    c->hit(1);
    st.p.frames(3);
    EXPECT_EQ(st.p.cab.sat().mCredit[0] - credit, value);
    EXPECT_EQ(sub->mChanceHits - chances, 1);
    EXPECT_EQ(c->mState, 3);
    c->kill();
}

TEST(JumpBlocks, QuestionBlocksByContentStateAndFlagsWithTheLayoutRewrite) {
    struct Case {
        int content, state;
        uint8_t switchOn, itemOn;
        int credited, key, endState, layout;   // key: kind taken, -1 none; layout: code written
    } cases[] = {
        {1, 0, 0, 0, 1, -1, 3, 5},  {7, 0, 0, 0, 2, -1, 3, 5},  {3, 0, 0, 0, 0, 0, 3, 5},
        {4, 0, 0, 0, 0, 1, 3, 5},   {6, 0, 0, 0, 0, -1, 4, 6},  {5, 0, 0, 0, 0, -1, 3, 5},
        {5, 0, 1, 0, 1, -1, 3, 5},  {2, 0, 0, 0, 0, -1, 3, 5},  {2, 0, 0, 1, 1, -1, 3, 5},
        {1, 3, 0, 0, 0, -1, 3, 0},  {6, 4, 0, 0, 0, -1, 4, 0},
    };
    Stage st;
    ASSERT_TRUE(st.toGame());
    cQdUnitSubAreaPtJmp* sub = st.p.jumpSub(0);
    cQdUnitPtJmpCenterCtrl* c = st.centre();
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "content " << k.content << " state " << k.state << " switch " << int(k.switchOn)
                                        << " item " << int(k.itemOn));
        auto* h = new cQdModelPtJmpHatena(0);
        h->mOnConveyor = 1;
        h->mConveyorKind = 0;
        h->mLayoutIndex = 47;
        makeBlock(st, h);
        c->mLayout[47] = 0;
        h->mContent = k.content;
        holdCoin(st, h->mpCoin, k.content == 1 || k.content == 2 || k.content == 5 ? 1 : k.content == 7 ? 2 : 0);
        holdKey(st, h->mpKey, k.content == 3 ? 0 : k.content == 4 ? 1 : -1);
        h->mState = k.state;
        sub->mSwitchActive = k.switchOn;
        sub->mItemOnStage = k.itemOn;
        st.p.frame();
        const uint16_t credit = st.p.cab.sat().mCredit[0], attacks = c->mAttackCount;
        const uint32_t steps[2] = {st.p.jpSteps(0, 0), st.p.jpSteps(0, 1)};
        const uint16_t keys[2] = {sub->mKeyA, sub->mKeyB};
        h->hit(1);
        // Medals and steps are booked in the frame of the bump.
        EXPECT_EQ(st.p.cab.sat().mCredit[0] - credit, k.credited);
        for (int kind = 0; kind < 2; ++kind) {
            EXPECT_EQ(st.p.jpSteps(0, kind) - steps[kind], k.key == kind ? 1u : 0u);
            EXPECT_EQ((kind ? sub->mKeyB : sub->mKeyA) - (kind ? keys[1] : keys[0]), k.key == kind ? 1 : 0);
        }
        st.p.frames(12);
        h->hit(1);   // cooling: nothing more
        st.p.frames(2);
        EXPECT_EQ(st.p.cab.sat().mCredit[0] - credit, k.credited);
        EXPECT_EQ(h->mState, k.endState);
        EXPECT_EQ(int(c->mLayout[47]), k.layout);
        EXPECT_EQ(c->mAttackCount - attacks, k.content == 6 ? 1 : 0);
        EXPECT_EQ(part(h, 1), k.endState >= 4);
        EXPECT_EQ(part(h, 0), k.endState == 3);
        h->kill();
        st.p.frame();
        for (int kind = 0; kind < 2; ++kind) EXPECT_EQ(st.p.jpSteps(0, kind) - steps[kind], k.key == kind ? 1u : 0u);
    }
    sub->mSwitchActive = sub->mItemOnStage = 0;
}

// ---- the player ----

namespace {

cQdModelPtJmpPlayer* playerOf(Stage& st, uint32_t s) { return st.p.jumpSub(s) ? st.p.jumpSub(s)->mpPlayer : nullptr; }

// Frames until the station's player runs on the wheel top.
bool onWheel(Stage& st, uint32_t s) {
    return st.p.runTo([&] {
        cQdModelPtJmpPlayer* pl = playerOf(st, s);
        return pl && pl->mState == 3 && pl->mSub == cQdModelPtJmpPlayer::GROUND;
    });
}

void tap(Stage& st, uint32_t s) {
    st.p.rig.hold(s, {mainrig::A});
    st.p.rig.edges->mPress[s] |= 1u << mainrig::A;
    st.p.frame();
    st.p.rig.hold(s, {});
    st.p.rig.edges->mRelease[s] |= 1u << mainrig::A;
}

} // namespace

TEST(JumpPlayer, ATapTakesOneMedalAndRisesAtItsTakeOffSpeed) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    ASSERT_TRUE(onWheel(st, 0));
    cQdModelPtJmpPlayer* pl = playerOf(st, 0);
    ASSERT_NE(pl, nullptr);
    EXPECT_FLOAT_EQ(pl->mPos.z, 400.0f);
    const uint16_t credit = st.p.cab.sat().mCredit[0], bet = st.p.jumpSub(0)->mBet, win = st.p.jumpSub(0)->mWin;
    tap(st, 0);
    EXPECT_EQ(pl->mSub, cQdModelPtJmpPlayer::RISING);
    EXPECT_EQ(st.p.cab.sat().mCredit[0], credit - 1);
    EXPECT_EQ(st.p.jumpSub(0)->mBet, bet + 1);
    EXPECT_NEAR(pl->mVel.y, kTakeOff[0][1], 1e-5);   // small, from the wheel: 30
    const float y0 = pl->mPos.y;
    for (const auto& g : kTapRise) {
        st.p.frame();
        if (pl->mSub != cQdModelPtJmpPlayer::RISING) break;
        EXPECT_NEAR(pl->mVel.y, g[0], 1e-4);
        EXPECT_NEAR(pl->mPos.y - y0, g[1], 0.05);   // the wheel's push-outs aside
    }
    // It lands again, having cost exactly the one medal.
    ASSERT_TRUE(st.p.runTo([&] { return pl->mSub == cQdModelPtJmpPlayer::GROUND; }, 120));
    EXPECT_EQ(st.p.jumpSub(0)->mBet, bet + 1);
    EXPECT_EQ(st.p.cab.sat().mCredit[0], credit - 1 + (st.p.jumpSub(0)->mWin - win));
}

TEST(JumpPlayer, TakeOffSpeedsAndTheSpinsYawSteps) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    ASSERT_TRUE(onWheel(st, 0));
    cQdModelPtJmpPlayer* pl = playerOf(st, 0);
    const int32_t forms[3] = {cQdModelPtJmpPlayer::SMALL, cQdModelPtJmpPlayer::BIG, cQdModelPtJmpPlayer::PROPELLER};
    for (int i = 0; i < 3; ++i)
        for (int block = 0; block < 2; ++block) {
            pl->mPower = forms[i];
            pl->mOnBlock = uint8_t(block);
            pl->startJump(false);
            EXPECT_NEAR(pl->mVel.y, kTakeOff[i * 2 + block][1], 1e-5) << "power " << i << " block " << block;
        }
    pl->bounce(18.0f);
    EXPECT_NEAR(pl->mVel.y, kTakeOff[6][1], 1e-5);
    pl->bounce(8.0f);
    EXPECT_NEAR(pl->mVel.y, kTakeOff[7][1], 1e-5);
    // A spin: the yaw of each rising frame.
    ASSERT_TRUE(st.p.runTo([&] { return pl->mSub == cQdModelPtJmpPlayer::GROUND; }, 200));
    pl->mPower = cQdModelPtJmpPlayer::PROPELLER;
    pl->setForm(cQdModelPtJmpPlayer::PROPELLER);
    pl->mOnBlock = 0;
    pl->startJump(true);
    ASSERT_EQ(pl->mSpinning, 1);
    for (float g : kSpinYaw) {
        if (pl->mSub != cQdModelPtJmpPlayer::RISING) break;
        EXPECT_NEAR(pl->mYawSpin.y, g, 1e-3);
        st.p.frame();
    }
}

// A credit taken elsewhere in the frame: no jump and no count.
TEST(JumpPlayer, AJumpWhoseMedalIsGoneNeitherStartsNorCounts) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    ASSERT_TRUE(onWheel(st, 0));
    cQdModelPtJmpPlayer* pl = playerOf(st, 0);
    st.p.cab.sat().mCredit[0] = 0;
    const uint16_t bet = st.p.jumpSub(0)->mBet;
    pl->startJump(false);
    EXPECT_EQ(st.p.jumpSub(0)->mBet, bet);
    EXPECT_EQ(pl->mSub, cQdModelPtJmpPlayer::GROUND);
    EXPECT_EQ(pl->mAirborne, 0);
}

TEST(JumpPlayer, TheWheelSnapStaysOnTheRimBeyondItsRadius) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    cQdModelPtJmpPlayer* pl = playerOf(st, 0);
    ASSERT_NE(pl, nullptr);
    for (float x : {-285.26f, -285.26f + 219.2939f, -285.26f - 219.2939f, -900.0f, 400.0f, -285.26f + 1e-3f}) {
        pl->mPos.x = x;
        const float y = pl->rimHeight();
        EXPECT_TRUE(std::isfinite(y)) << x;
        EXPECT_LE(y, -22.8561f + 1e-3f) << x;
        EXPECT_GE(y, -240.15f - 2.0f - 1e-3f) << x;
    }
    pl->mPos.x = -285.26f;
    EXPECT_NEAR(pl->rimHeight(), -22.8561f, 1e-3);
}

// The wheel is culled by the spheres round its joints: they reach its rim
// on both sides, so the station cameras, which see only the rim's top,
// draw it.
TEST(JumpStage, TheWheelsBoundsReachItsRim) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    for (uint32_t s : {0u, 1u}) {
        SCOPED_TRACE(s);
        cQdModelPtJmpGround* g = st.wheel(s);
        ASSERT_NE(g, nullptr);
        const float cx = s == 1 ? 285.26f : -285.26f;
        const struct {
            float x, y;
        } rim[] = {{cx, -22.86f}, {cx - 219.0f, -240.15f}, {cx + 219.0f, -240.15f}};
        for (const auto& at : rim) {
            const float dx = at.x - g->mWorldSphere.x, dy = at.y - g->mWorldSphere.y, dz = g->mWorldSphere.z;
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), g->mWorldSphere.w) << at.x << ", " << at.y;
        }
    }
}

// The wheel's boxes follow its joint, so its turn shows: every box is
// drawn through the joint's skin matrix, which keeps a rim point on the
// rim and moves it by the chord of the angle turned.
TEST(JumpStage, TheWheelsBoxesTurnWithItsJoint) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    for (uint32_t s : {0u, 1u}) {
        SCOPED_TRACE(s);
        cQdModelPtJmpGround* g = st.wheel(s);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->mpModel->mpInvBindMatrices, nullptr);
        ASSERT_EQ(g->mJointNum, 1u);
        for (uint32_t i = 0; i < g->mpModel->mPrimitiveNum; ++i) {
            EXPECT_NE(g->mpModel->mpPrimitives[i].getSkinningKind(), 0u) << "box " << i;
        }
        const float cx = s == 1 ? 285.26f : -285.26f, cy = -240.15f, r = 219.2939f;
        for (int f = 0; f < 20; ++f) st.p.frame();
        // The joint takes the angle the wheel has when it moves.
        const float shown = std::fmod(g->mAngle, 360.0f);
        st.p.frame();
        float m[12];
        g->skeleton().writeSkinMatrices(m, g->mpModel->mpInvBindMatrices);
        const float top[3] = {cx, cy + r, 0.0f};
        float at[3];
        for (int c = 0; c < 3; ++c) at[c] = m[c * 4] * top[0] + m[c * 4 + 1] * top[1] + m[c * 4 + 2] * top[2] + m[c * 4 + 3];
        ASSERT_GT(std::fabs(shown), 1.0f);   // it has turned
        EXPECT_NEAR(std::hypot(at[0] - cx, at[1] - cy), r, 1e-2);
        EXPECT_NEAR(at[2], 0.0f, 1e-3);
        const float chord = 2.0f * r * std::fabs(std::sin(shown * 3.14159265f / 360.0f));
        EXPECT_NEAR(std::hypot(at[0] - top[0], at[1] - top[1]), chord, 0.05f);
    }
}

// Frame steps of half a frame to a stalled one: the player still lands
// and the stations' windows keep their blocks at their entries.
TEST(JumpPlayer, LongAndShortFramesStillLandAndKeepTheConveyorInStep) {
    for (float step : {0.5f, 1.0f, 2.5f, 40.0f}) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        Stage st;
        ASSERT_TRUE(st.toGame());
        ASSERT_TRUE(onWheel(st, 0));
        st.lineStep(step);
        cQdModelPtJmpPlayer* pl = playerOf(st, 0);
        tap(st, 0);
        EXPECT_TRUE(st.p.runTo([&] { return pl->mSub == cQdModelPtJmpPlayer::GROUND && !pl->mAirborne; }, 400));
        EXPECT_TRUE(std::isfinite(pl->mPos.x) && std::isfinite(pl->mPos.y));
        st.p.frames(6);
        cQdUnitPtJmpCmnBlockCtrl* w = st.p.jumpSub(0)->mpCmnBlockCtrl;
        const cQdUnitPtJmpCenterCtrl* c = st.centre();
        for (uint32_t j = 0; j < 48; ++j) {
            const int back = (w->mHead - int(j) + 48) % 48;
            const int8_t code = c->mLayout[j];
            const bool makes = code >= 0 && code <= 9 && code != 7;
            EXPECT_EQ(w->mpBlock[j] != nullptr, makes && back <= 12) << "entry " << j;
        }
        st.lineStep(1.0f);
    }
}

// ---- power changes, defeat, the switch and footsteps ----

namespace {

// The state timer as the steps read it, before the frame runs.
int32_t stepOf(const cQdModelPtJmpPlayer* pl) { return int32_t(int16_t(int32_t(pl->mStateTimer))); }

bool scaledBy(const cQdModelPtJmpPlayer* pl, int key) {
    const vector3 want = key ? pl->mScaleKeys[key - 1] : vector3{1.0f, 1.0f, 1.0f, 0.0f};
    return std::fabs(pl->mScale.x - want.x) < 1e-6f && std::fabs(pl->mScale.y - want.y) < 1e-6f &&
           std::fabs(pl->mScale.z - want.z) < 1e-6f;
}

// The small player takes a mushroom: state 5 and the grow's frames.
bool growOn(Stage& st, cQdModelPtJmpPlayer* pl) {
    pl->mGotMushroom = 1;
    if (!st.p.runTo([&] { return pl->mState == 5; }, 3)) return false;
    return st.p.runTo([&] { return pl->mState == 3; }, 40) && pl->mPower == cQdModelPtJmpPlayer::BIG;
}

} // namespace

// The grow by its frames: scale keys 1 to 5 four frames each with the
// stage frozen, then the plain scale, the stage going on, power big; no
// medal moves.
TEST(JumpPower, TheMushroomGrowsTheSmallPlayerFrameByFrame) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    ASSERT_TRUE(onWheel(st, 0));
    cQdModelPtJmpPlayer* pl = playerOf(st, 0);
    ASSERT_EQ(pl->mPower, cQdModelPtJmpPlayer::SMALL);
    const uint16_t credit = st.p.cab.sat().mCredit[0], bet = st.p.jumpSub(0)->mBet;
    pl->mGotMushroom = 1;
    ASSERT_TRUE(st.p.runTo([&] { return pl->mState == 5; }, 3));
    int seen = 0;
    while (pl->mState == 5 && seen < 40) {
        const int32_t t = stepOf(pl);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 22);
        st.p.frame();
        ++seen;
        EXPECT_TRUE(scaledBy(pl, kGrowFrames[t][0])) << "t " << t << ": " << pl->mScale.y;
        EXPECT_EQ(st.p.jumpSub(0)->mFreeze, kGrowFrames[t][1]) << "t " << t;
    }
    EXPECT_EQ(seen, 22);
    EXPECT_EQ(pl->mState, 3);
    EXPECT_EQ(pl->mPower, cQdModelPtJmpPlayer::BIG);
    EXPECT_EQ(pl->mLoadedForm, cQdModelPtJmpPlayer::BIG);
    EXPECT_EQ(pl->mGotMushroom, 0);
    EXPECT_EQ(st.p.cab.sat().mCredit[0], credit);
    EXPECT_EQ(st.p.jumpSub(0)->mBet, bet);
    // A second mushroom while big changes nothing but its flag.
    pl->mGotMushroom = 1;
    ASSERT_TRUE(st.p.runTo([&] { return pl->mState == 3 && pl->mGotMushroom == 0; }, 5));
    EXPECT_EQ(pl->mPower, cQdModelPtJmpPlayer::BIG);
    EXPECT_EQ(st.p.jumpSub(0)->mFreeze, 0);
}

// Damaged while big: the shrink's keys back down, the small form at t 21,
// the blinking of bit 2 then bit 1 until frame 74, the stage frozen only
// at first; then power small, visible, at play depth again.
TEST(JumpPower, ADamagedBigPlayerShrinksAndBlinksUntilFrame74) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    ASSERT_TRUE(onWheel(st, 0));
    cQdModelPtJmpPlayer* pl = playerOf(st, 0);
    ASSERT_TRUE(growOn(st, pl));
    ASSERT_TRUE(onWheel(st, 0));
    pl->mState = 4;
    pl->mStateTimer = 0.0f;
    int seen = 0;
    while (pl->mState == 4 && seen < 90) {
        const int32_t t = stepOf(pl);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 76);
        const vector3 before = pl->mScale;
        st.p.frame();
        ++seen;
        const int key = kShrinkFrames[t][0];
        if (key >= 0) {
            EXPECT_TRUE(scaledBy(pl, key)) << "t " << t << ": " << pl->mScale.y;
        } else {
            EXPECT_FLOAT_EQ(pl->mScale.y, before.y) << "t " << t;
        }
        EXPECT_EQ(pl->mTransparency, float(kShrinkFrames[t][1])) << "t " << t;
        EXPECT_EQ(st.p.jumpSub(0)->mFreeze, kShrinkFrames[t][2]) << "t " << t;
        if (t >= 21 && t < 75) {
            EXPECT_EQ(pl->mLoadedForm, cQdModelPtJmpPlayer::SMALL) << "t " << t;
        }
    }
    EXPECT_EQ(seen, 76);
    EXPECT_EQ(pl->mState, 3);
    EXPECT_EQ(pl->mPower, cQdModelPtJmpPlayer::SMALL);
    EXPECT_EQ(pl->mTransparency, 1.0f);
    st.p.frame();
    EXPECT_FLOAT_EQ(pl->mPos.z, 400.0f);
}

// The propeller suit: put on once the change overlay is gone (the stage
// frozen meanwhile), taken off when damaged: the big form at once, the
// stage going on at t 12, power big after frame 74.
TEST(JumpPower, ThePropellerSuitComesWithItsOverlayAndGoesWhenDamaged) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    ASSERT_TRUE(onWheel(st, 0));
    cQdModelPtJmpPlayer* pl = playerOf(st, 0);
    pl->mGotProp = 1;
    ASSERT_TRUE(st.p.runTo([&] { return pl->mState == 5 && pl->mpChangeOverlay; }, 4));
    st.p.frames(10);
    EXPECT_EQ(pl->mState, 5) << "waits while the overlay lives";
    EXPECT_EQ(st.p.jumpSub(0)->mFreeze, 1);
    pl->mpChangeOverlay->kill();
    ASSERT_TRUE(st.p.runTo([&] { return pl->mState == 3; }, 4));
    EXPECT_EQ(pl->mPower, cQdModelPtJmpPlayer::PROPELLER);
    EXPECT_EQ(pl->mLoadedForm, cQdModelPtJmpPlayer::PROPELLER);
    EXPECT_EQ(pl->mPropGained, 1);
    EXPECT_EQ(pl->mGotProp, 0);
    EXPECT_EQ(st.p.jumpSub(0)->mFreeze, 0);

    ASSERT_TRUE(onWheel(st, 0));
    pl->mState = 4;
    pl->mStateTimer = 0.0f;
    int32_t unfrozenAt = -1;
    bool overlayKilled = false;
    int seen = 0;
    while (pl->mState == 4 && seen < 120) {
        const int32_t t = stepOf(pl);
        st.p.frame();
        ++seen;
        if (t == 0) {
            EXPECT_EQ(pl->mLoadedForm, cQdModelPtJmpPlayer::BIG);
            EXPECT_EQ(st.p.jumpSub(0)->mFreeze, 1);
        }
        if (unfrozenAt < 0 && st.p.jumpSub(0)->mFreeze == 0) unfrozenAt = t;
        if (t == 20 && pl->mpChangeOverlay) {
            pl->mpChangeOverlay->kill();
            overlayKilled = true;
        }
        if (t > 22 && t <= 74) {
            EXPECT_EQ(pl->mTransparency, float((t >> 1) & 1)) << "t " << t;
        }
    }
    EXPECT_TRUE(overlayKilled);
    EXPECT_EQ(unfrozenAt, 12);
    EXPECT_EQ(pl->mState, 3);
    EXPECT_EQ(pl->mPower, cQdModelPtJmpPlayer::BIG);
    EXPECT_EQ(pl->mSpinning, 0);
    EXPECT_EQ(pl->mTransparency, 1.0f);
}

// Damaged while small: defeated, the stage frozen until t 17, launched at
// t 18 at sqrt(0.65 x 120), a still moment at the top, off the screen at
// y -100; then it waits and rides up the rim again at entry factor 4 (the
// first entry's is 2), blinking, and plays on undefeated.
TEST(JumpPower, ADefeatedPlayerFallsOffAndRidesUpAgain) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    ASSERT_TRUE(onWheel(st, 0));
    cQdModelPtJmpPlayer* pl = playerOf(st, 0);
    ASSERT_EQ(pl->mPower, cQdModelPtJmpPlayer::SMALL);
    const uint16_t credit = st.p.cab.sat().mCredit[0];
    pl->mState = 4;
    pl->mStateTimer = 0.0f;
    ASSERT_TRUE(st.p.runTo([&] { return pl->mState == 6; }, 3));
    EXPECT_EQ(pl->mDefeated, 1);
    EXPECT_EQ(st.p.jumpSub(0)->mFreeze, 1);
    float y18 = 0.0f;
    int seen = 0;
    while (pl->mState == 6 && seen < 200) {
        const int32_t t = stepOf(pl);
        st.p.frame();
        ++seen;
        if (t == 16) {
            EXPECT_EQ(st.p.jumpSub(0)->mFreeze, 1);
        }
        if (t == 17) {
            EXPECT_EQ(st.p.jumpSub(0)->mFreeze, 0);
        }
        if (t == 18) {
            EXPECT_NEAR(pl->mVel.y, kDefeatLaunch, 1e-4);
            y18 = pl->mPos.y;
        }
        if (t >= 19 && pl->mState == 6) {
            ASSERT_LT(t - 19, int(sizeof kDefeatHeight / sizeof kDefeatHeight[0]));
            EXPECT_NEAR(pl->mPos.y - y18, kDefeatHeight[t - 19], 1e-2) << "t " << t;
        }
    }
    EXPECT_EQ(pl->mState, 1);
    EXPECT_LE(pl->mPos.y, -100.0f);
    // It waits, rides up blinking with factor 4 and plays again.
    ASSERT_TRUE(st.p.runTo([&] { return pl->mState == 2; }, 40));
    EXPECT_FLOAT_EQ(pl->mEntryFactor, 4.0f);
    EXPECT_EQ(pl->mDefeated, 0);
    ASSERT_TRUE(st.p.runTo([&] { return pl->mState == 3; }, 200));
    EXPECT_EQ(pl->mTransparency, 1.0f);
    EXPECT_EQ(st.p.cab.sat().mCredit[0], credit);
}

// A switch the player brought out bounces it up when it passes under the
// player low enough, on the ground and where a fall lands alike: height
// 18, no medal.
TEST(JumpPower, TheSwitchBouncesThePlayerWithoutAMedal) {
    for (const bool falling : {false, true}) {
        SCOPED_TRACE(falling ? "falling" : "on the ground");
        Stage st;
        ASSERT_TRUE(st.toGame());
        ASSERT_TRUE(onWheel(st, 0));
        cQdModelPtJmpPlayer* pl = playerOf(st, 0);
        if (falling) {
            tap(st, 0);
            ASSERT_TRUE(st.p.runTo([&] { return pl->mSub == cQdModelPtJmpPlayer::FALLING && pl->mPos.y < -15.0f; }, 200));
        }
        const uint16_t credit = st.p.cab.sat().mCredit[0], bet = st.p.jumpSub(0)->mBet;
        pl->mSwitchOut = 1;
        pl->mSwitchNear = 1;
        // Falling, the bounce comes where it would land.
        st.p.frame();
        ASSERT_TRUE(st.p.runTo([&] { return pl->mSub != cQdModelPtJmpPlayer::FALLING; }, 100));
        EXPECT_EQ(pl->mSub, cQdModelPtJmpPlayer::RISING);
        EXPECT_EQ(pl->mSwitchNear, 0);
        EXPECT_NEAR(pl->mVel.y, kTakeOff[6][1], 0.7);   // bounce(18), less a frame's gravity at most
        EXPECT_EQ(st.p.cab.sat().mCredit[0], credit);
        EXPECT_EQ(st.p.jumpSub(0)->mBet, bet);
        // While the switch is out, presses start no jump.
        ASSERT_TRUE(st.p.runTo([&] { return pl->mSub == cQdModelPtJmpPlayer::GROUND; }, 200));
        pl->mSwitchNear = 0;
        tap(st, 0);
        st.p.frame();
        EXPECT_EQ(st.p.jumpSub(0)->mBet, bet);
    }
}

// Running on the wheel, each motion cycle plays the first footstep once at
// frame 5 and the second once at frame 20.
TEST(JumpPower, FootstepsOncePerCycleAtTheirMarks) {
    Stage st;
    ASSERT_TRUE(st.toGame());
    ASSERT_TRUE(onWheel(st, 0));
    cQdModelPtJmpPlayer* pl = playerOf(st, 0);
    std::vector<float> first, second;
    uint8_t f1 = pl->mFoot1, f2 = pl->mFoot2;
    for (int i = 0; i < 120 && pl->mSub == cQdModelPtJmpPlayer::GROUND; ++i) {
        st.p.frame();
        const float f = pl->getMotion(0).mFrame;
        if (pl->mFoot1 && !f1) first.push_back(f);
        if (pl->mFoot2 && !f2) second.push_back(f);
        f1 = pl->mFoot1;
        f2 = pl->mFoot2;
    }
    ASSERT_GE(first.size(), 2u);
    ASSERT_GE(second.size(), 2u);
    for (float f : first) EXPECT_TRUE(f >= 5.0f && f < 20.0f) << f;
    for (float f : second) EXPECT_GE(f, 20.0f);
    // One of each a cycle: the counts differ by one at most.
    EXPECT_LE(std::abs(int(first.size()) - int(second.size())), 1);
}

// ---- the backgrounds ----

TEST(PartyBackgrounds, TheJumpSceneShowsOnTheStationsThatAskedAndTheCamerasFollow) {
    Stage st({0, 2});
    ASSERT_TRUE(st.toGame());
    cQdUnitPtJmpBgManager* m = st.p.jump()->mpBgManager;
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->mReady);
    cQdUnitPtJmpBg* bg = m->mpBg;
    ASSERT_NE(bg, nullptr);
    // Every station's sub-area asked; a fresh background shows stations 0 and 2 alone.
    for (cUnit* u : {bg->mpStageModel, bg->mpLight1, bg->mpLight2}) ASSERT_NE(u, nullptr);
    EXPECT_EQ(bg->mpStageModel->getDrawView(), 4u + 8u + 16u + 32u);
    cQdUnitPtJmpBg fresh;
    cUnit a, b, c;
    fresh.mpStageModel = &a, fresh.mpLight1 = &b, fresh.mpLight2 = &c;
    fresh.showOnStation(0);
    fresh.showOnStation(2);
    for (cUnit* u : {&a, &b, &c}) EXPECT_EQ(u->getDrawView(), 20u);
    fresh.showOnStation(1);
    EXPECT_EQ(a.getDrawView(), 28u);
    for (int32_t s = 0; s < 4; ++s) {
        ASSERT_NE(m->mpCamera[s], nullptr);
        EXPECT_FLOAT_EQ(m->mpCamera[s]->mCameraPos.x, s % 2 ? 222.0f : -222.0f);
        EXPECT_FLOAT_EQ(m->mpCamera[s]->mViewHeight, 250.0f);
        EXPECT_EQ(m->mpCamera[s]->getDrawView(), stationBitMask(s));
    }
    cQdUnitPtStgBg shooting;
    uModel n0, n1, f0, f1;
    cUnit l1, l2;
    shooting.mpModel[0] = &n0, shooting.mpModel[1] = &n1, shooting.mpModel[2] = &f0, shooting.mpModel[3] = &f1;
    shooting.mpLight1 = &l1, shooting.mpLight2 = &l2;
    shooting.showOnStation(1);
    shooting.showOnStation(2);
    EXPECT_EQ(n0.getDrawView(), 16u);
    EXPECT_EQ(f0.getDrawView(), 16u);
    EXPECT_EQ(n1.getDrawView(), 8u);
    EXPECT_EQ(f1.getDrawView(), 8u);
    EXPECT_EQ(l1.getDrawView(), 24u);
    EXPECT_EQ(l2.getDrawView(), 24u);
}

// The shooting scene as its station cameras see it: each side's far
// backdrop lies behind its ground and behind the figures, and covers the
// whole view; the ground reaches the bottom of the view across its width
// and rises into it.
TEST(PartyBackgrounds, TheShootingBackdropLiesBehindTheGroundAndTheFiguresAndFillsTheViews) {
    Party p(partyrig::SHOOTING);
    p.timeLimit = 600;
    p.presses = [](uint32_t, uint32_t) { return false; };
    for (uint32_t s : {0u, 1u}) p.seat(s, 40);
    p.enter();
    ASSERT_TRUE(p.runTo([&] { return p.gameRunning() && p.shootingSub(0) && p.shootingSub(1); }));
    cQdUnitPtStgBgManager* m = p.shooting()->mpBgManager;
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mpBg, nullptr);
    struct Span {
        float lo[3], hi[3];
    };
    auto placed = [](const uModel* u) {
        Span b{};
        const vector3 &lo = u->mpModel->mBoxMin, &hi = u->mpModel->mBoxMax;
        b.lo[0] = lo.x + u->mPos.x, b.lo[1] = lo.y + u->mPos.y, b.lo[2] = lo.z + u->mPos.z;
        b.hi[0] = hi.x + u->mPos.x, b.hi[1] = hi.y + u->mPos.y, b.hi[2] = hi.z + u->mPos.z;
        return b;
    };
    for (uint32_t s : {0u, 1u}) {
        SCOPED_TRACE(s);
        const uModel* nearPair = m->mpBg->mpModel[s == 0 ? cQdUnitPtStgBg::LEFT_NEAR : cQdUnitPtStgBg::RIGHT_NEAR];
        const uModel* farPair = m->mpBg->mpModel[s == 0 ? cQdUnitPtStgBg::LEFT_FAR : cQdUnitPtStgBg::RIGHT_FAR];
        ASSERT_TRUE(nearPair && nearPair->mpModel && farPair && farPair->mpModel);
        const uOrthoCamera* cam = m->mpCamera[s];
        ASSERT_NE(cam, nullptr);
        // A station's picture is a quarter of the 16:9 screen.
        const float h = cam->mViewHeight, w = h * 16.0f / 9.0f;
        const float left = cam->mCameraPos.x - w / 2, right = cam->mCameraPos.x + w / 2;
        const float bottom = cam->mCameraPos.y - h / 2, top = cam->mCameraPos.y + h / 2;
        const Span ground = placed(nearPair), back = placed(farPair);
        // z toward the cameras: the backdrop is farther than the ground and the figures.
        EXPECT_LT(back.hi[2], ground.lo[2]);
        const cQdUnitSubAreaPtStg* sub = p.shootingSub(s);
        ASSERT_NE(sub->mpPlayer, nullptr);
        EXPECT_LT(back.hi[2], sub->mpPlayer->mPos.z);
        EXPECT_LT(ground.hi[2], sub->mpPlayer->mPos.z);
        EXPECT_LE(back.lo[0], left);
        EXPECT_GE(back.hi[0], right);
        EXPECT_LE(back.lo[1], bottom);
        EXPECT_GE(back.hi[1], top);
        EXPECT_LE(ground.lo[0], left);
        EXPECT_GE(ground.hi[0], right);
        EXPECT_LE(ground.lo[1], bottom);
        EXPECT_GT(ground.hi[1], bottom + 8.0f);
        EXPECT_LT(ground.hi[1], top);
    }
}
