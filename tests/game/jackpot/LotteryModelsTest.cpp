// The lottery stage's units on their own, without written models: the
// request protocol, the disc, the roulette body, the segments, the player's
// jumps and joint-2 hold (on a model made in code), the sequence bits the
// handlers count, the boss's pay table and one hit a frame, and the flights
// of the flame and the fireball against an independent script's golden values.
#include "content/LmtWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "engine/gui/sGUI.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/core/KxStream.h"
#include "engine/model/rMotionList.h"
#include "engine/scene/uCamera.h"
#include "game/jackpot/cQdUnitJpLotEffects.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"
#include "tests/engine/model/ModelRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace lotmodels {

struct JumpGolden {
    float height, peak;
    int32_t rise, fall, land;
};
struct FlameGolden {
    int32_t station;
    float start[2], target[2];
    float vx, vy, roll;
    int32_t moves;
    float endX, endY;
};
struct FireGolden {
    int32_t station;
    float sx, sy, ex;
    int32_t moves, bounces;
    float top;
};
#include "tests/game/jackpot/lot_flight_golden.inc"
struct AnnounceRow {
    int32_t move, subStep;
    float slide, starX, starAngle, band, text0X, text1X;
};
#include "tests/game/jackpot/announce_golden.inc"

template <class T>
void moveTimes(T& u, int n) {
    for (int i = 0; i < n; ++i) {
        u.mDeltaTime = 1.0f;
        u.move();
    }
}

// Every class takes one request at a time and keeps it while halted; with
// the halt lifted its mode 1 is carried out (the camera's on its first
// negative step, the disc once its amount is travelled).
struct ProtocolCase {
    const char* name;
    std::function<std::pair<cUnit*, QdJpLotStageUnit*>()> make;
    int32_t movesToDone;
};

template <class T, class... A>
ProtocolCase protocolCase(const char* name, int32_t moves, A... args) {
    return {name, [=] {
                T* u = new T(args...);
                return std::pair<cUnit*, QdJpLotStageUnit*>(u, u);
            },
            moves};
}

TEST(LotteryModels, EveryUnitTakesOneRequestAtATimeAndFreezesWhileHalted) {
    const ProtocolCase cases[] = {
        protocolCase<cQdUnitJpLotCamera>("camera", 3, 1), protocolCase<cQdUnitJpLotLight>("light", 1, 1),
        protocolCase<cQdUnitJpLotModelAim>("aim", 1, 0), protocolCase<cQdUnitJpLotModelRot>("disc", 1, 2),
        protocolCase<cQdUnitJpLotModelRoulette>("body", 1, 3), protocolCase<cQdUnitJpLotModelStar>("star", 1, 0),
        protocolCase<cQdUnitJpLotModelBridge>("bridge", 1, 1), protocolCase<cQdUnitJpLotModelCage>("cage", 1, 2),
        protocolCase<cQdUnitJpLotModelVesna>("princess", 1, 0), protocolCase<cQdUnitJpLotModelPlayer>("player", 1, 1),
        protocolCase<cQdUnitJpLotModelAxis>("axis", 14, 0), protocolCase<cQdUnitJpLotAnnounce>("announce", 3, 0)};
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto [unit, u] = c.make();
        std::unique_ptr<cUnit> owned(unit);
        EXPECT_TRUE(u->requestMode(1));
        EXPECT_FALSE(u->requestMode(2));
        EXPECT_EQ(u->mMode, 1);
        for (uint8_t QdJpLotStageUnit::*halt : {&QdJpLotStageUnit::mPaused, &QdJpLotStageUnit::mAbort}) {
            u->*halt = 1;
            moveTimes(*unit, 20);
            EXPECT_EQ(u->mPending, 1);
            u->*halt = 0;
        }
        int32_t moves = 0;
        while (u->mPending && moves < 40) {
            unit->mDeltaTime = 1.0f;
            unit->move();
            ++moves;
        }
        EXPECT_EQ(moves, c.movesToDone);
        EXPECT_TRUE(u->isModeDone(1));
        EXPECT_TRUE(u->requestMode(2));
    }
}

// The boss refuses a request while one runs; its first mode waits for the
// flash track that no schedule gives here.
TEST(LotteryModels, TheBossKeepsWaitingForItsFlashTrack) {
    cQdUnitJpLotModelDraxo boss(0);
    EXPECT_TRUE(boss.requestMode(1));
    EXPECT_FALSE(boss.requestMode(2));
    moveTimes(boss, 30);
    EXPECT_EQ(boss.mPending, 1);
    EXPECT_EQ(boss.mMode, 1);
}

// ---- disc ----

struct DiscCase {
    int32_t mode, station;
    float speed, amount, startAngle;
    int32_t moves;      // to done
    float endAngle;
    float maxWobble;    // the shake stays within it (0: none)
};

TEST(LotteryModels, TheDiscTurnsByItsModeAndStopsOnItsAngle) {
    const DiscCase cases[] = {
        {1, 0, 10.0f, 95.0f, 0.0f, 11, 95.0f, 0.0f},   {5, 1, 3.0f, 36.0f, 300.0f, 13, 336.0f, 0.0f},
        {7, 2, 2.0f, 20.0f, 10.0f, 11, 30.0f, 8.0f},   {8, 3, 1.5f, 12.0f, 40.0f, 9, 40.0f, 6.0f},
        {11, 0, 1.0f, 5.0f, 90.0f, 6, 90.0f, 0.0f},    {16, 0, 1.0f, 3.0f, 20.0f, 4, 20.0f, 4.0f},
        {17, 0, -5.0f, -20.0f, 100.0f, 5, 80.0f, 0.0f}, {17, 1, 4.0f, 0.0f, 7.0f, 1, 7.0f, 0.0f},
        {9, 0, 0.001f, 0.001f, 0.0f, 2, 0.001f, 0.0f},  {15, 1, 1000.0f, 720.0f, 0.0f, 2, 720.0f, 0.0f}};
    for (const DiscCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " speed " << c.speed << " amount " << c.amount);
        cQdUnitJpLotModelRot disc(c.station);
        disc.mAngle = c.startAngle;
        ASSERT_TRUE(disc.requestMode(c.mode));
        disc.setSpin(c.speed, c.amount);
        int32_t moves = 0;
        float wobble = 0.0f;
        while (disc.mPending && moves < 2000) {
            moveTimes(disc, 1);
            wobble = std::max(wobble, disc.mWobble);
            EXPECT_GE(disc.mWobble, 0.0f);
            ++moves;
        }
        EXPECT_EQ(moves, c.moves);
        EXPECT_FLOAT_EQ(disc.mAngle, c.endAngle);
        EXPECT_LE(wobble, c.maxWobble);
        if (c.maxWobble > 0.0f) {
            EXPECT_GT(wobble, 0.0f);
        }
        EXPECT_EQ(disc.mWobble, 0.0f);
    }
}

TEST(LotteryModels, TheDiscInMode18TurnsUntilItsSpeedIsZeroAndSnapsToTheAmount) {
    cQdUnitJpLotModelRot disc(1);
    ASSERT_TRUE(disc.requestMode(18));
    disc.setSpin(12.0f, 3600.0f);
    moveTimes(disc, 40);
    EXPECT_EQ(disc.mPending, 1);
    EXPECT_FLOAT_EQ(disc.mAngle, std::fmod(12.0f * 40.0f, 360.0f));
    disc.setSpin(0.0f, 211.5f);
    moveTimes(disc, 1);
    EXPECT_TRUE(disc.isModeDone(18));
    EXPECT_FLOAT_EQ(disc.mAngle, 211.5f);
}

// ---- roulette body ----

TEST(LotteryModels, TheBodysSevenPartsTurnAtTheirRatesAndHoldStill) {
    // Joint, factor, sign for stations 0 and 2.
    const float rates[7][3] = {{7, 1, -1}, {1, 1.25f, -1}, {2, 2.5f, 1}, {5, 5, -1}, {3, 1.25f, 1}, {4, 2.5f, -1}, {6, 5, 1}};
    for (int32_t station = 0; station < 4; ++station) {
        SCOPED_TRACE(station);
        const float side = station == 0 || station == 2 ? 1.0f : -1.0f;
        for (const auto& r : rates)
            EXPECT_FLOAT_EQ(cQdUnitJpLotModelRoulette::jointRate(int32_t(r[0]), station), r[1] * r[2] * side);
        cQdUnitJpLotModelRoulette body(station);
        ASSERT_TRUE(body.requestMode(1));
        body.mBaseSpeed = 2.0f;
        float before[7];
        std::copy(std::begin(body.mJointAngle), std::end(body.mJointAngle), before);
        moveTimes(body, 3);
        for (const auto& r : rates) {
            const int32_t j = int32_t(r[0]);
            float expected = before[j - 1] + 3.0f * 2.0f * r[1] * r[2] * side;
            while (expected <= 0.0f) expected += 360.0f;
            EXPECT_NEAR(body.mJointAngle[j - 1], expected, 1e-4f) << "joint " << j;
        }
        // The hold: the parts stop and jitter, a new pose every two frames.
        ASSERT_TRUE(body.requestMode(8));
        body.mBaseSpeed = 2.0f;
        std::copy(std::begin(body.mJointAngle), std::end(body.mJointAngle), before);
        std::vector<bool> ahead;
        for (int i = 0; i < 8; ++i) {
            moveTimes(body, 1);
            ahead.push_back((body.mHoldCount & 2) != 0);
            for (int32_t k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(body.mJointAngle[k], before[k]);
        }
        EXPECT_EQ(ahead, std::vector<bool>({false, true, true, false, false, true, true, false}));
        EXPECT_EQ(body.mHold, 1);
    }
}

// ---- segments ----

TEST(LotteryModels, TheSegmentsShowTheirPartAndCycleTheJpPlates) {
    const uint32_t parts[2][10] = {{3, 0, 1, 0, 2, 0, 2, 0, 1, 0}, {30, 0, 1, 0, 1, 0, 1, 0, 1, 0}};
    for (int32_t kind : {0, 1, 2, -1}) {
        for (int32_t s = 0; s < 10; ++s) {
            // Only kind 1 reads the second row.
            EXPECT_EQ(cQdUnitJpLotModelTarget::restPart(kind, s), parts[kind == 1 ? 1 : 0][s]) << kind << " " << s;
        }
    }
    for (int32_t kind : {0, 1}) {
        SCOPED_TRACE(kind);
        cQdUnitJpLotModelTarget t(0, 0, kind);
        t.start();
        const uint32_t first = kind ? 30 : 3, last = kind ? 56 : 29;
        EXPECT_TRUE(t.getPartsDisp(first));
        t.mMode = 2;
        t.mPending = 1;
        // Frames each part stays for two rounds of the cycle.
        std::vector<std::pair<uint32_t, int32_t>> runs;
        for (int i = 0; i < 2 * (2 + 3 + 25); ++i) {
            if (runs.empty() || runs.back().first != t.mPart) runs.push_back({t.mPart, 0});
            ++runs.back().second;
            moveTimes(t, 1);
            EXPECT_TRUE(t.getPartsDisp(t.mPart));
        }
        ASSERT_EQ(runs.size(), 54u);
        for (size_t i = 0; i < runs.size(); ++i) {
            const uint32_t p = runs[i].first;
            EXPECT_EQ(p, first + uint32_t(i % 27));
            EXPECT_EQ(runs[i].second, p == first ? 2 : p == last ? 3 : 1) << "part " << p;
        }
        // A plain segment only runs its timer.
        cQdUnitJpLotModelTarget plain(0, 1, kind);
        plain.start();
        plain.mMode = 2;
        moveTimes(plain, 10);
        EXPECT_EQ(plain.mPart, 0u);
        t.mMode = 3;
        t.mPending = 1;
        moveTimes(t, 1);
        EXPECT_EQ(t.mPart, first);
        for (uint32_t p = 0; p < 57; ++p) EXPECT_EQ(t.getPartsDisp(p), p == first) << p;
    }
}

// ---- player ----

TEST(LotteryModels, ThePlayersJumpsPeakAndLandAsTheScriptSteps) {
    for (const JumpGolden& g : {kJumpHigh, kJumpLow}) {
        SCOPED_TRACE(g.height);
        cQdUnitJpLotModelPlayer p(0);
        ASSERT_TRUE(p.requestMode(g.height >= 75.0f ? 5 : 6));
        moveTimes(p, 1);   // the take-off
        float peak = 0.0f;
        int32_t rise = -1, fall = -1, land = -1;
        for (int32_t n = 1; n < 200 && land < 0; ++n) {
            moveTimes(p, 1);
            peak = std::max(peak, p.mPos.y);
            if (rise < 0 && p.mWant == 267) rise = n;
            if (fall < 0 && p.mWant == 268) fall = n;
            if (p.mStep == 4) land = n;
        }
        EXPECT_EQ(peak, g.peak);
        EXPECT_EQ(rise, g.rise);
        EXPECT_EQ(fall, g.fall);
        EXPECT_EQ(land, g.land);
        EXPECT_EQ(p.mPos.y, 0.0f);
        moveTimes(p, 1);   // no motion here: 268 has ended
        EXPECT_TRUE(p.isModeDone(g.height >= 75.0f ? 5 : 6));
    }
}

// ---- a model made in code for the player and the boss ----

// Joints numbered 0-7 in a chain, and every motion the player plays, each
// turning joint 2 about y by its own angle (index / 100 + slot / 2).
float joint2Angle(uint32_t motionNo) { return float(motionNo & 0xFF) / 100.0f + float(motionNo >> 8) * 0.5f; }
quaternion joint2Rotation(uint32_t motionNo) {
    const float a = joint2Angle(motionNo) * 0.5f;
    return {0.0f, std::sin(a), 0.0f, std::cos(a)};
}

rMotionList* motionList(uint32_t slot, const std::vector<uint32_t>& indices, uint32_t frames,
                        const content::MotionSequenceDesc* channel0 = nullptr) {
    std::vector<content::MotionDesc> descs(128);
    std::vector<const content::MotionDesc*> list;
    for (uint32_t i : indices) {
        content::MotionDesc& d = descs[i];
        d.frameNum = frames;
        content::MotionTrackDesc t;
        t.codec = 2;
        t.kind = 0;
        t.jointNo = 2;
        const quaternion q = joint2Rotation((slot << 8) | i);
        t.reference[0] = q.x, t.reference[1] = q.y, t.reference[2] = q.z, t.reference[3] = q.w;
        d.tracks = {t};
        if (channel0) d.channels[0] = *channel0;
        if (list.size() <= i) list.resize(i + 1, nullptr);
        list[i] = &d;
    }
    std::vector<uint8_t> bytes = content::writeMotionList(list);
    EXPECT_FALSE(bytes.empty());
    auto* l = new rMotionList;
    KxMemoryStream st(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(l->load(&st));
    return l;
}

void giveModel(uModel& u, const std::vector<rMotionList*>& lists) {
    std::vector<modelrig::Rig::JointDef> joints;
    for (uint8_t i = 0; i < 8; ++i) joints.push_back({uint8_t(i ? i - 1 : 0xFF), {0.0f, 10.0f, 0.0f, 0.0f}, i});
    rModel* m = modelrig::Rig::makeModel(joints);
    u.setModel(m);
    m->release();
    u.mFootAdjust = false;
    for (uint32_t s = 0; s < lists.size(); ++s) {
        u.setMotionList(lists[s], s);
        lists[s]->release();
    }
}

void takeModel(uModel& u) {
    u.setModel(nullptr);
    for (uint32_t s = 0; s < uModel::kListSlots; ++s) u.setMotionList(nullptr, s);
}

struct HeldPlayer {
    explicit HeldPlayer(int32_t station) : p(station) {
        giveModel(p, {motionList(0, {0, 1, 2, 3, 4, 5, 6, 7}, 20),
                      motionList(1, {10, 11, 12, 13, 14, 41, 44, 45, 100, 101}, 20)});
    }
    ~HeldPlayer() { takeModel(p); }
    quaternion joint2() const { return p.getJointByNo(2)->mQuat; }
    bool at(uint32_t motionNo) const { return near(joint2(), joint2Rotation(motionNo)); }
    static bool near(const quaternion& a, const quaternion& b) {
        return std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.w - b.w) < 1e-5f;
    }
    // Moves until the mode is done; false when it is not done in 200 moves.
    bool run(int32_t mode, const std::function<void(int32_t)>& each = {}) {
        if (!p.requestMode(mode)) return false;
        for (int32_t n = 0; n < 200; ++n) {
            moveTimes(p, 1);
            if (each) each(n);
            if (p.isModeDone(mode)) return true;
        }
        return false;
    }
    cQdUnitJpLotModelPlayer p;
};

// The entrance ends in the stance with joint 2 held where motion 2 left
// it; the stance and the fireball's motion turn it elsewhere, the hold
// keeps it. A rotation saved as it was at creation holds nothing.
TEST(LotteryModels, TheStanceHoldsJointTwoWhereItStood) {
    for (int32_t station : {0, 1}) {
        SCOPED_TRACE(station);
        const uint32_t stance = station == 0 ? 0x12C : 0x12D;
        HeldPlayer h(station);
        ASSERT_TRUE(h.run(2));
        EXPECT_EQ(h.p.mWant, stance);
        ASSERT_NE(h.p.getJointRotationOverride(2), nullptr);
        EXPECT_TRUE(HeldPlayer::near(h.p.mSavedJoint2, joint2Rotation(2)));
        moveTimes(h.p, 3);
        EXPECT_TRUE(h.at(2));
        bool alwaysHeld = true;
        ASSERT_TRUE(h.run(7, [&](int32_t) { alwaysHeld = alwaysHeld && h.at(2); }));
        EXPECT_TRUE(alwaysHeld);   // the fireball leaves the hold as it is

        // Mode 11 at creation saves the creation's rotation: no hold, joint
        // 2 goes with the stance; a second one holds the stance's rotation.
        HeldPlayer fresh(station);
        ASSERT_TRUE(fresh.run(11));
        EXPECT_EQ(fresh.p.getJointRotationOverride(2), nullptr);
        EXPECT_EQ(fresh.p.mHeld, 0);
        moveTimes(fresh.p, 1);
        EXPECT_TRUE(fresh.at(stance));
        ASSERT_TRUE(fresh.run(11));
        EXPECT_EQ(fresh.p.mHeld, 1);
        ASSERT_TRUE(fresh.run(7));
        EXPECT_TRUE(fresh.at(stance));
        EXPECT_FALSE(fresh.at(0x129));
    }
}

// Which modes let go of the hold, and where they take it up again: the
// jumps and the hip drop when they end, the stomp at its frame 15.
TEST(LotteryModels, TheModesLetGoOfJointTwoAndTakeItUpAgain) {
    struct Case {
        int32_t mode;
        uint32_t motion;    // the mode's motion while the hold is off
        int32_t heldAgain;  // frame of that motion the hold is back; -1: at the end; -2: never let go
    };
    const Case cases[] = {{5, 0x10C, -1}, {6, 0x10C, -1}, {8, 0x164, -1}, {9, 0x165, 15},
                          {1, 0x000, -2},  {10, 0x004, -2}, {7, 0x129, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        HeldPlayer h(0);
        ASSERT_TRUE(h.run(2));
        int32_t letGo = -1, back = -1;
        float backFrame = -1.0f;
        bool followed = false;   // joint 2 went with the mode's motion while let go
        const bool done = h.run(c.mode, [&](int32_t n) {
            const bool held = h.at(2);
            if (!held && letGo < 0) letGo = n;
            if (!held && back < 0 && h.at(c.motion)) followed = true;
            if (letGo >= 0 && back < 0 && held) {
                back = n;
                backFrame = h.p.getMotion(0).mFrame;
            }
        });
        ASSERT_TRUE(done);
        if (c.heldAgain == -2) {
            EXPECT_EQ(letGo, -1);
            EXPECT_EQ(h.p.mHeld, 1);
            continue;
        }
        EXPECT_EQ(h.p.mHeld, 1);
        EXPECT_EQ(letGo, 0);
        EXPECT_TRUE(followed);
        EXPECT_EQ(h.p.getJointRotationOverride(2) != nullptr, true);
        EXPECT_TRUE(h.at(2));
        if (c.heldAgain >= 0) {
            EXPECT_EQ(backFrame, float(c.heldAgain + 1));   // read after the move stepped it
        }
    }
    // The ready loop lets go with its motion 3 and keeps it off.
    HeldPlayer h(0);
    ASSERT_TRUE(h.run(2));
    ASSERT_TRUE(h.run(3));
    EXPECT_EQ(h.p.mHeld, 0);
    EXPECT_EQ(h.p.getJointRotationOverride(2), nullptr);
    moveTimes(h.p, 12);
    EXPECT_TRUE(h.at(4));
}

// A handler's bit counts when the playing motion's entry for it is 0-127,
// or while no motion gives a table: the boss's flame event (bit 1) and
// the player's throw (bit 4), the bits forced on by the channel override.
TEST(LotteryModels, TheSequenceHandlersCountOnlyBitsWithAnEntry) {
    struct Case {
        int16_t entry;   // 999: no motion playing
        bool counts;
    };
    const Case cases[] = {{999, true}, {-1, false}, {0, true}, {127, true}, {128, false}, {-200, false}, {70, true}};
    auto units = std::make_unique<sUnit>(24, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        auto* setting = new cResSeqSetting;
        setting->mSequence[0] = 0xF000;
        content::MotionSequenceDesc channel;
        for (auto& t : channel.target) t = 5;   // every other bit has an entry
        channel.target[1] = channel.target[4] = c.entry;

        cQdUnitJpLotModelDraxo boss(0);
        giveModel(boss, {motionList(0, {0}, 20, &channel)});
        boss.setSeqSetting(setting);
        if (c.entry != 999) boss.playMotion(0, 0, 0, 1, 0);
        boss.setSequenceOverride(0, 1u << 1, 1u << 1);
        boss.cUnitModelEx::move();
        EXPECT_EQ(boss.mFlameCount, c.counts ? 1 : 0);

        uModel opponent;
        cQdUnitJpLotModelPlayer player(0);
        giveModel(player, {motionList(0, {0}, 20, &channel)});
        player.setSeqSetting(setting);
        player.mpOpponent = &opponent;
        if (c.entry != 999) player.playMotion(0, 0, 0, 1, 0);
        player.setSequenceOverride(0, 1u << 4, 1u << 4);
        const uint32_t before = units->getLineUnitCount(units->getMoveLine(15));
        player.cUnitModelEx::move();
        const uint32_t after = units->getLineUnitCount(units->getMoveLine(15));
        EXPECT_EQ(after - before, c.counts ? 1u : 0u);
        units->reset();   // the flame and the fireball made here
        setting->release();
        takeModel(boss);
        takeModel(player);
    }
}

// ---- boss ----

TEST(LotteryModels, TheBossPaysByItsModesRowWithinStatisticalBounds) {
    struct Row {
        int32_t mode, amounts[2], weights[2];
    };
    const Row rows[] = {{6, {1, 2}, {80, 20}}, {7, {1, 2}, {80, 20}}, {8, {1, 2}, {60, 40}},
                        {11, {1, 2}, {30, 70}}, {9, {2, 3}, {60, 40}}};
    KxRandom random(8301);
    constexpr int32_t kDraws = 100000;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const int32_t row = cQdUnitJpLotModelDraxo::payRow(r.mode);
        ASSERT_GE(row, 0);
        int32_t first = 0;
        for (int32_t i = 0; i < kDraws; ++i) {
            const int32_t a = cQdUnitJpLotModelDraxo::payOf(row, random.next() % 100u);
            ASSERT_TRUE(a == r.amounts[0] || a == r.amounts[1]) << a;
            first += a == r.amounts[0];
        }
        const double p = r.weights[0] / 100.0, sigma = std::sqrt(kDraws * p * (1 - p));
        EXPECT_NEAR(first, kDraws * p, 5 * sigma);
    }
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 10, 12, 13})
        EXPECT_EQ(cQdUnitJpLotModelDraxo::payRow(mode), -1) << mode;
}

// Two bodies marked by one frame's contacts make one hit; outside the
// paying modes a hit pays nothing and is not counted.
TEST(LotteryModels, SeveralBodiesTouchedInOneFrameMakeOneHit) {
    for (int32_t mode : {6, 8, 9, 11, 2}) {
        SCOPED_TRACE(mode);
        cQdUnitJpLotModelDraxo boss(0);
        boss.start();
        boss.mMode = mode;
        boss.mPending = 0;
        boss.mpNode[0]->setUserDataU32(0x20);
        boss.mpNode[2]->setUserDataU32(0x20);
        boss.mpNode[3]->setUserDataU32(0x20);
        moveTimes(boss, 1);
        const bool pays = mode != 2;
        EXPECT_EQ(boss.mPayingHits, pays ? 1 : 0);
        const uint32_t paid = boss.paidTotal();
        if (pays) {
            EXPECT_TRUE(paid >= 1 && paid <= 3) << paid;
        } else {
            EXPECT_EQ(paid, 0u);
        }
        // The marks are taken: the next frame without contacts adds nothing.
        moveTimes(boss, 1);
        EXPECT_EQ(boss.mPayingHits, pays ? 1 : 0);
        EXPECT_EQ(boss.paidTotal(), paid);
        boss.kill();
    }
}

// ---- flights ----

TEST(LotteryModels, TheFlamesFlyAsTheScriptStepsThemAlsoWithEqualX) {
    for (const FlameGolden& g : kFlames) {
        SCOPED_TRACE(testing::Message() << "station " << g.station << " from " << g.start[0] << "," << g.start[1]
                                        << " to " << g.target[0] << "," << g.target[1]);
        cQdUnitJpLotEffectDraxoFlame f({g.target[0], g.target[1], 0, 0}, nullptr, nullptr, g.station,
                                       {g.start[0], g.start[1], 0, 0});
        EXPECT_EQ(f.mVelocity.x, g.vx);
        EXPECT_EQ(f.mVelocity.y, g.vy);
        EXPECT_EQ(f.mRoll, g.roll);
        EXPECT_TRUE(std::isfinite(f.mVelocity.y) && std::isfinite(f.mRoll));
        f.mPos = f.mStart;
        int32_t moves = 0;
        bool end = false;
        while (!end && moves < 5000) {
            end = f.fly();
            ++moves;
        }
        EXPECT_EQ(moves, g.moves);
        EXPECT_EQ(f.mPos.x, g.endX);
        EXPECT_EQ(f.mPos.y, g.endY);
    }
}

TEST(LotteryModels, TheFireballsBounceAndEndAsTheScriptStepsThem) {
    for (const FireGolden& g : kFires) {
        SCOPED_TRACE(testing::Message() << "station " << g.station << " from " << g.sx << "," << g.sy);
        cQdUnitJpLotEffectPlayerFire f(nullptr, nullptr, g.station);
        f.aim({g.sx, g.sy, 0, 0}, {g.ex, 0, 0, 0});
        int32_t moves = 0, bounces = 0;
        float top = 0.0f;
        bool end = false;
        while (!end && moves < 5000) {
            end = f.fly();
            ++moves;
            bounces += f.mVelocity.y == cQdUnitJpLotEffectPlayerFire::kBounce;
            if (!end) top = std::max(top, f.mPos.y);
        }
        EXPECT_EQ(moves, g.moves);
        EXPECT_EQ(bounces, g.bounces);
        EXPECT_EQ(top, g.top);
    }
}

// ---- bridge, cage, camera, medal ----

// A mode-1 request while motion 0 already plays stays pending.
TEST(LotteryModels, AFirstModeAgainOnTheBridgeOrTheCageStaysPending) {
    cQdUnitJpLotModelBridge bridge(0);
    cQdUnitJpLotModelCage cage(1);
    for (QdJpLotStageUnit* u : std::initializer_list<QdJpLotStageUnit*>{&bridge, &cage}) {
        cUnit* unit = u == &bridge ? static_cast<cUnit*>(&bridge) : static_cast<cUnit*>(&cage);
        ASSERT_TRUE(u->requestMode(1));
        moveTimes(*unit, 1);
        EXPECT_TRUE(u->isModeDone(1));
        ASSERT_TRUE(u->requestMode(1));
        moveTimes(*unit, 5);
        EXPECT_EQ(u->mPending, 1);
        EXPECT_FALSE(u->requestMode(2));
    }
}

// The shaker's offsets by mode, written onto the base position and target.
TEST(LotteryModels, TheCameraShakesByItsModeAndPutsTheCameraBack) {
    struct Shake {
        int32_t mode;
        float seconds;
        std::vector<float> y, x;   // offsets of the first moves
        int32_t freeAfter;         // moves until it takes a new request
    };
    const Shake shakes[] = {{1, 0.0f, {1, 1, -1, -1, 1}, {0, 0, 0, 0, 0}, 3},
                            {3, 0.0f, {0.5f, -0.5f, 0.5f}, {0, 0, 0}, 2},
                            {5, 0.0f, {2, 2, -2, -2}, {0, 0, 0, 0}, 3},
                            {7, 0.0f, {0, 0, 0, 0}, {1, 1, -1, -1}, 3},
                            {2, 0.11f, {1, 1, -1}, {0, 0, 0}, 4},
                            {4, 0.21f, {0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f}, {0, 0, 0, 0, 0, 0}, 7}};
    for (const Shake& s : shakes) {
        SCOPED_TRACE(s.mode);
        uOrthoCamera camera;
        camera.mCameraPos = {10, 20, 30, 0};
        camera.mTargetPos = {1, 2, 3, 0};
        cQdUnitJpLotCamera shaker(0);
        shaker.attachCamera(&camera);
        ASSERT_TRUE(shaker.requestShake(s.seconds, s.mode));
        EXPECT_FALSE(shaker.requestShake(1.0f, 6));
        int32_t free = -1;
        for (size_t i = 0; i < s.y.size(); ++i) {
            moveTimes(shaker, 1);
            if (free < 0 && !shaker.mPending) free = int32_t(i) + 1;
            EXPECT_FLOAT_EQ(camera.mCameraPos.y - 20.0f, s.y[i]) << "move " << i;
            EXPECT_FLOAT_EQ(camera.mTargetPos.y - 2.0f, s.y[i]) << "move " << i;
            EXPECT_FLOAT_EQ(camera.mCameraPos.x - 10.0f, s.x[i]) << "move " << i;
            EXPECT_FLOAT_EQ(camera.mCameraPos.z, 30.0f);
        }
        for (int i = 0; i < 20 && free < 0; ++i) {
            moveTimes(shaker, 1);
            if (!shaker.mPending) free = int32_t(s.y.size()) + i + 1;
        }
        EXPECT_EQ(free, s.freeAfter);
        // Mode 0 puts the camera back.
        ASSERT_TRUE(shaker.requestShake(0.0f, 0));
        moveTimes(shaker, 1);
        EXPECT_EQ(camera.mCameraPos.y, 20.0f);
        EXPECT_EQ(camera.mTargetPos.y, 2.0f);
        EXPECT_FALSE(shaker.mPending);
    }
}

// The medal flies 18 frames, stands at its end and is done one move after
// it arrived; its amount was the boss's to credit.
TEST(LotteryModels, TheMedalFliesToItsEndAndEndsOneMoveAfter) {
    for (int32_t station : {0, 1}) {
        cQdUnitJpLotEffectMedal m({-20, 100, 0, 0}, station, 3);
        EXPECT_EQ(m.mPos.z, 44.0f);
        m.mStep = 1;
        int32_t moves = 0;
        while (!m.mArrived && moves < 100) {
            moveTimes(m, 1);
            ++moves;
        }
        EXPECT_EQ(moves, 19);   // 17 flying, the snap, the arrival
        EXPECT_EQ(m.mPos.x, station == 0 ? -160.0f : 160.0f);
        EXPECT_EQ(m.mPos.y, 180.0f);
        EXPECT_EQ(m.mStep, 2);
    }
}

// ---- announcement ----

// The announcement on a unit manager of its own: its texts and models are
// made on the manager's lines (no sub-area), the texts without layouts.
TEST(LotteryModels, TheAnnouncementSweepsAsTheScriptStepsIt) {
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{&clock};
    plat::setProcessorCountForTest(1);
    auto main = std::make_unique<sMain>();
    main->mFps = 30.0f;
    auto syncPoints = std::make_unique<sSyncPoint>();
    ASSERT_TRUE(syncPoints->setup(0x6000));
    auto gui = std::make_unique<sGUI>(4096);
    auto units = std::make_unique<sUnit>(24, 24);
    auto frame = [&] {
        units->update();
        units->sync();
        units->moveAfter();
    };
    auto shown = [](const cUnit* u) { return (u->mUnitFlags & cUnit::FLAG_DISP) != 0; };
    auto* a = new cQdUnitJpLotAnnounce(2);
    ASSERT_TRUE(units->addUnit(11, a, nullptr));
    int32_t moves = 0;
    do {
        frame();
        ++moves;
    } while (a->mPending && moves < 50);
    EXPECT_EQ(moves, kAnnounceResetMoves);
    EXPECT_TRUE(a->isModeDone(1));
    ASSERT_TRUE(a->mpText[0] && a->mpText[1] && a->mpStar && a->mpBand);
    EXPECT_TRUE(a->mpText[0]->isModeDone(1));
    EXPECT_EQ(a->mpText[1]->mVariant, 1);
    for (cUnit* u : {static_cast<cUnit*>(a->mpText[0]), static_cast<cUnit*>(a->mpText[1]),
                     static_cast<cUnit*>(a->mpStar), static_cast<cUnit*>(a->mpBand)})
        EXPECT_EQ(u->getDrawView(), 2u);
    EXPECT_EQ(a->mpStar->mLightGroup, 2048u);
    EXPECT_EQ(a->mpBand->mLightGroup, 0u);
    EXPECT_EQ(a->mpStar->mPos.x, -480.0f);
    EXPECT_EQ(a->mpStar->mPos.z, 512.0f);
    EXPECT_FALSE(shown(a->mpStar));
    EXPECT_FALSE(shown(a->mpBand));
    EXPECT_FALSE(a->isModeDone(2));

    ASSERT_TRUE(a->requestMode(2));
    EXPECT_FALSE(a->requestMode(2));
    size_t row = 0;
    for (int32_t n = 1; n <= kAnnounceSweepMoves + 3; ++n) {
        if (n == 100) {   // halted, nothing moves
            const float slide = a->mSlideX;
            a->mPaused = 1;
            for (int i = 0; i < 5; ++i) frame();
            a->mPaused = 0;
            EXPECT_EQ(a->mSlideX, slide);
        }
        frame();
        EXPECT_EQ(a->isModeDone(2), n >= kAnnounceSweepMoves) << "move " << n;
        if (n == 1) {
            EXPECT_TRUE(shown(a->mpStar));
            EXPECT_TRUE(shown(a->mpBand));
            EXPECT_EQ(a->mpBand->mPos.x, 1120.0f);
            EXPECT_EQ(a->mpBand->mPos.z, 512.0f);
        }
        if (row >= std::size(kAnnounceRows) || kAnnounceRows[row].move != n) continue;
        const AnnounceRow& g = kAnnounceRows[row++];
        SCOPED_TRACE(testing::Message() << "move " << n);
        EXPECT_EQ(a->mSubStep, g.subStep);
        EXPECT_EQ(a->mSlideX, g.slide);
        EXPECT_EQ(a->mpStar->mPos.x, g.starX);
        EXPECT_EQ(a->mpStar->mPos.y, 0.0f);
        EXPECT_EQ(a->mpStar->mPos.z, 512.0f);
        const float z = a->mpStar->getAngle().z;   // a half turn may read back as -pi
        EXPECT_NEAR(std::cos(z), std::cos(g.starAngle), 1e-5f);
        EXPECT_NEAR(std::sin(z), std::sin(g.starAngle), 1e-5f);
        EXPECT_EQ(a->mBandScale, g.band);
        EXPECT_EQ(a->mpBand->mScale.y, g.band);
        EXPECT_EQ(a->mpBand->mScale.x, 1.0f);
        EXPECT_EQ(a->mpText[0]->mPosition.x, g.text0X);
        EXPECT_EQ(a->mpText[1]->mPosition.x, g.text1X);
    }
    EXPECT_EQ(row, std::size(kAnnounceRows));
    EXPECT_TRUE(a->mpText[1]->isModeDone(2));

    cUnit* parts[] = {a->mpText[0], a->mpText[1], a->mpStar, a->mpBand};
    a->kill();
    for (cUnit* u : parts) EXPECT_NE(u->getBeFlag(), cUnit::BE_ACTIVE);
    EXPECT_NE(a->getBeFlag(), cUnit::BE_ACTIVE);
    frame();
    units->reset();
    units.reset();
    gui.reset();
    syncPoints.reset();
    main.reset();
    plat::setProcessorCountForTest(0);
}

} // namespace lotmodels
