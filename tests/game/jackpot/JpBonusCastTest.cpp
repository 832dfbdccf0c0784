// The bonus game's cast on its own (models made in code, no sub-area):
// every action of the player, cannon, guide, plinth, enemy kinds and clown
// car ends, with motions and with every motion missing, at frame steps
// 0.5, 1 and 2.5; the enemy's hit rises once, on the first step at or past
// its hit frame; the celebration frees the player at the first loop of
// motion 9 and alternates three passes of 9 with two of 7. And the jackpot
// classes' registrations against jp_classes_golden.py.
#include "content/LmtWriter.h"
#include "engine/core/KxStream.h"
#include "engine/model/rMotionList.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelCannon.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelEnemy.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlayer.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlinth.h"
#include "tests/engine/model/ModelRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace jpcast {

// Motions 0-31 of the given frame counts (0: none), all on joint 0; the
// looping ones loop from frame 0.
rMotionList* motionList(const std::vector<uint32_t>& frames, const std::vector<uint32_t>& looping = {}) {
    std::vector<content::MotionDesc> descs(frames.size());
    std::vector<const content::MotionDesc*> list(frames.size(), nullptr);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i]) continue;
        content::MotionDesc& d = descs[i];
        d.frameNum = frames[i];
        for (uint32_t l : looping)
            if (l == i) d.loopFrame = 0;
        content::MotionTrackDesc t;
        t.codec = 2;
        t.jointNo = 0;
        d.tracks = {t};
        list[i] = &d;
    }
    std::vector<uint8_t> bytes = content::writeMotionList(list);
    EXPECT_FALSE(bytes.empty());
    auto* l = new rMotionList;
    KxMemoryStream st(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(l->load(&st));
    return l;
}

void giveModel(uModel& u, rMotionList* list) {
    std::vector<modelrig::Rig::JointDef> joints;
    for (uint8_t i = 0; i < 8; ++i) joints.push_back({uint8_t(i ? i - 1 : 0xFF), {0.0f, 10.0f, 0.0f, 0.0f}, i});
    rModel* m = modelrig::Rig::makeModel(joints);
    u.setModel(m);
    m->release();
    u.mFootAdjust = false;
    if (list) {
        u.setMotionList(list, 0);
        list->release();
    }
}

void takeModel(uModel& u) {
    u.setModel(nullptr);
    u.setMotionList(nullptr, 0);
}

constexpr float kSteps[] = {0.5f, 1.0f, 2.5f};

// Moves until the action is done; the moves taken, -1 past the limit.
template <class T>
int32_t run(T& u, int32_t action, float step, const std::function<void()>& each = {}, int32_t limit = 2000) {
    if (!u.requestAction(action)) return -2;
    for (int32_t n = 1; n <= limit; ++n) {
        u.mDeltaTime = step;
        u.move();
        if (each) each();
        if (u.isActionDone(action)) return n;
    }
    return -1;
}

// Frame counts a little longer than every cue and hit frame the actions use.
std::vector<uint32_t> enemyFrames() {
    std::vector<uint32_t> f(14, 30);
    for (uint32_t m : {10u, 11u}) f[m] = 60;   // the attacks outlast the hit frames 18, 27, 42
    for (uint32_t m : {4u, 5u}) f[m] = 50;
    return f;
}

TEST(JpBonusCast, EveryActionEndsWithAndWithoutMotions) {
    for (bool motions : {true, false}) {
        for (float step : kSteps) {
            for (int32_t station : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "motions " << motions << " step " << step << " station " << station);
                cQdUnitJpBonusModelPlayer player(station);
                if (motions) giveModel(player, motionList(std::vector<uint32_t>(10, 32), {7, 9}));
                for (int32_t a : {1, 2, 3, 6, 4, 7, 5, 8, 9, 10}) EXPECT_GT(run(player, a, step), 0) << "player " << a;
                if (motions) {
                    EXPECT_EQ(player.mMotion1Length, 31.0f);
                    EXPECT_EQ(player.mMotion3Length, 31.0f);
                }
                takeModel(player);

                cQdUnitJpBonusModelCannon cannon(station);
                cannon.mMotionBase = station == 0 ? 0 : 12;
                if (motions) giveModel(cannon, motionList(std::vector<uint32_t>(18, 20)));
                for (int32_t a : {1, 2, 3, 4}) EXPECT_GT(run(cannon, a, step), 0) << "cannon " << a;
                takeModel(cannon);

                cQdUnitJpBonusModelCannonGuide guide(station);
                if (motions) giveModel(guide, motionList({20, 20}));
                for (int32_t a : {1, 2, 3}) EXPECT_GT(run(guide, a, step), 0) << "guide " << a;
                takeModel(guide);

                cQdUnitJpBonusModelPlinth plinth(station);
                if (motions) giveModel(plinth, motionList({20, 20}));
                for (int32_t a : {1, 2, 0}) EXPECT_GT(run(plinth, a, step), 0) << "plinth " << a;
                takeModel(plinth);

                cQdUnitJpBonusModelClown car(station);
                if (motions) giveModel(car, motionList(std::vector<uint32_t>(14, 110)));
                for (int32_t a : {1, 2, 3, 4, 5, 6}) EXPECT_GT(run(car, a, step), 0) << "clown car " << a;
                takeModel(car);

                for (int32_t kind : {0, 1, 2}) {
                    cQdUnitJpBonusModelEnemy enemy(station, kind);
                    if (motions) giveModel(enemy, motionList(enemyFrames()));
                    for (int32_t a : {1, 2, 3, 4, 3, 5, 6}) {
                        int32_t hits = 0;
                        int32_t was = 0;
                        const int32_t n = run(enemy, a, step, [&] {
                            hits += enemy.mHitDone && !was;
                            was = enemy.mHitDone;
                        });
                        EXPECT_GT(n, 0) << "enemy kind " << kind << " action " << a;
                        EXPECT_EQ(hits, a == 3 ? 1 : 0) << "enemy kind " << kind << " action " << a;
                    }
                    EXPECT_FALSE(enemy.mUnitFlags & cUnit::FLAG_DISP);   // hidden after leaving
                    takeModel(enemy);
                }
            }
        }
    }
}

// The hit rises on the first step whose frame is at or past the kind's hit
// frame, never before the attack runs, whatever the frame step.
TEST(JpBonusCast, TheHitRisesOnceAtItsFrame) {
    for (float step : kSteps) {
        for (int32_t kind : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "step " << step << " kind " << kind);
            cQdUnitJpBonusModelEnemy enemy(2, kind);
            giveModel(enemy, motionList(enemyFrames()));
            const float hit = cQdUnitJpBonusModelEnemy::hitFrame(kind);
            EXPECT_EQ(hit, kind == 0 ? 18.0f : kind == 1 ? 27.0f : 42.0f);
            ASSERT_TRUE(enemy.requestAction(3));
            float before = -1.0f;
            int32_t rises = 0;
            for (int32_t n = 0; n < 400 && !enemy.isActionDone(3); ++n) {
                enemy.mDeltaTime = step;
                const float frame = enemy.getMotion(0).mFrame;
                const int32_t was = enemy.mHitDone;
                enemy.move();
                if (enemy.mHitDone && !was) {
                    ++rises;
                    EXPECT_EQ(enemy.mMot.mWant, 10u);
                    EXPECT_GE(frame, hit);
                    EXPECT_LT(before, hit);
                }
                if (enemy.mMot.current(10)) before = frame;
            }
            EXPECT_EQ(rises, 1);
            EXPECT_TRUE(enemy.isActionDone(3));
            EXPECT_EQ(enemy.mMot.mWant, 2u);   // back in its stance
            takeModel(enemy);
        }
    }
}

struct AttackCue {
    int32_t kind;
    float step;
    uint32_t frames;   // of the attack motions 10 and 11; 0: missing
    int32_t hitMove, stanceMove;
};
#include "tests/game/jackpot/bonus_cues_golden.inc"

// The attack's cues move by move against bonus_cues_golden.py: the move
// the hit rises on and the move the stance is played and the action ends,
// by kind and frame step, with attacks shorter than their hit frame and
// none at all.
TEST(JpBonusCast, TheAttacksCuesFallOnTheScriptsMoves) {
    for (const AttackCue& c : kAttackCues) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " step " << c.step << " frames " << c.frames);
        std::vector<uint32_t> frames = enemyFrames();
        frames[10] = frames[11] = c.frames;
        cQdUnitJpBonusModelEnemy enemy(2, c.kind);
        giveModel(enemy, motionList(frames));
        ASSERT_TRUE(enemy.requestAction(3));
        int32_t hitMove = -1, stanceMove = -1;
        for (int32_t n = 1; n <= 400 && stanceMove < 0; ++n) {
            enemy.mDeltaTime = c.step;
            enemy.move();
            if (enemy.mHitDone && hitMove < 0) hitMove = n;
            if (enemy.isActionDone(3)) stanceMove = n;
        }
        EXPECT_EQ(hitMove, c.hitMove);
        EXPECT_EQ(stanceMove, c.stanceMove);
        EXPECT_EQ(enemy.mMot.mWant, 2u);
        takeModel(enemy);
    }
}

// Action 10 frees the player at motion 9's first loop frame and then goes
// on: three passes of motion 9, two of 7, over and over.
TEST(JpBonusCast, TheCelebrationAlternatesThreePassesAndTwo) {
    for (float step : kSteps) {
        SCOPED_TRACE(step);
        cQdUnitJpBonusModelPlayer player(0);
        giveModel(player, motionList(std::vector<uint32_t>(10, 12), {7, 9}));
        ASSERT_TRUE(player.requestAction(10));
        EXPECT_FALSE(player.requestAction(2));
        std::string plays;
        uint32_t last = 0xFFFF;
        int32_t freedAt = -1;
        for (int32_t n = 0; n < 400; ++n) {
            player.mDeltaTime = step;
            player.move();
            if (freedAt < 0 && !player.mBusy) freedAt = n;
            if (player.mMot.mWant != last) plays += char('0' + player.mMot.mWant);
            last = player.mMot.mWant;
        }
        EXPECT_EQ(freedAt, 1);   // the first step after motion 9 starts sees its loop frame
        EXPECT_EQ(plays.substr(0, 5), "97979");
        // Passes: motion 9 lasts three loops, 7 two (12 frames a loop).
        EXPECT_EQ(player.mAction, 10);
        EXPECT_FALSE(player.isActionDone(10) && player.mBusy);
        takeModel(player);
    }
}

// The same with no motions at all: the player is freed at once and the
// action never hangs the scene.
TEST(JpBonusCast, ACelebrationWithoutMotionsFreesThePlayer) {
    cQdUnitJpBonusModelPlayer player(3);
    EXPECT_GT(run(player, 10, 1.0f), 0);
    EXPECT_TRUE(player.requestAction(9));
}

// ---- registrations ----

struct JpClassRow {
    const char* name;
    const char* base;
    uint32_t classId;
};
#include "tests/game/jackpot/jp_classes_golden.inc"

// Registration order within each parent's child list; exits 0 when kept.
[[noreturn]] void childListsInOrder() {
    // Registration order within each parent's child list.
    bool ok = true;
    for (size_t i = 0; i < std::size(kJpClasses); ++i) {
        KxDTI* a = KxDTI::findByName(kJpClasses[i].name, KxDTI::root());
        for (size_t j = i + 1; j < std::size(kJpClasses); ++j) {
            KxDTI* b = KxDTI::findByName(kJpClasses[j].name, KxDTI::root());
            if (a->getParent() != b->getParent()) continue;
            bool seenA = false, inOrder = false;
            for (KxDTI* c = a->getParent()->getChild(); c; c = c->getNext()) {
                if (c == a) seenA = true;
                if (c == b) {
                    inOrder = seenA;
                    break;
                }
            }
            if (!inOrder) {
                std::fprintf(stderr, "%s before %s\n", kJpClasses[j].name, kJpClasses[i].name);
                ok = false;
            }
        }
    }
    KxDTI* bgc = KxDTI::findByName("cQdUnitJpLotBg", KxDTI::root())->getChild();
    ok = ok && bgc && std::strcmp(bgc->getName(), "cQdUnitJpLotLeftBg") == 0 && bgc->getNext() &&
         std::strcmp(bgc->getNext()->getName(), "cQdUnitJpLotRightBg") == 0 && !bgc->getNext()->getNext();
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

// In a fresh process (child lists are sorted by name once the main system
// starts): each listed base's children among the table keep its order.
TEST(JpClasses, TheTableRegistersEveryClassByNameWithItsBaseAndOrder) {
    for (const JpClassRow& r : kJpClasses) {
        SCOPED_TRACE(r.name);
        KxDTI* d = KxDTI::findByName(r.name, KxDTI::root());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getClassId(), r.classId);
        EXPECT_EQ(KxDTI::findById(r.classId), d);
        KxDTI* base = KxDTI::findByName(r.base, KxDTI::root());
        ASSERT_NE(base, nullptr);
        EXPECT_TRUE(d->isKindOf(base));
        EXPECT_EQ(d->isAbstract(), std::strcmp(r.name, "cQdUnitJpLotBg") == 0);
    }
    KxDTI* bg = KxDTI::findByName("cQdUnitJpLotBg", KxDTI::root());
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->newInstance(), nullptr);
    EXPECT_EQ(KxDTI::findById(bg->getClassId())->newInstance(), nullptr);
    for (const char* child : {"cQdUnitJpLotLeftBg", "cQdUnitJpLotRightBg"}) {
        KxObject* o = KxDTI::findByName(child, KxDTI::root())->newInstance();
        ASSERT_NE(o, nullptr) << child;
        EXPECT_TRUE(o->isKindOf(bg));
        delete o;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(childListsInOrder(), testing::ExitedWithCode(0), "");
}

// After the exit routines nothing of the table can be created. A child
// runs them through exit(); a watcher set up before them checks after.
struct ExitWatch {
    ~ExitWatch() {
        if (!std::getenv("QD7_JP_EXIT_WATCH")) return;
        int32_t creatable = 0;
        for (const JpClassRow& r : kJpClasses) {
            KxDTI* d = KxDTI::findByName(r.name, KxDTI::root());
            if (!d || !d->isRetired()) ++creatable;
        }
        std::fprintf(stderr, "creatable after exit: %d\n", creatable);
        std::fflush(stderr);
        _exit(creatable == 0 ? 7 : 8);
    }
    // Set up before the game's registrars: then torn down after them.
    bool first = KxDTI::findByName("cQdAreaJackpot", KxDTI::root()) == nullptr;
};
ExitWatch gExitWatch;

TEST(JpClasses, NothingIsCreatableAfterTheExitRoutines) {
    if (!gExitWatch.first) GTEST_SKIP() << "the game's registrars ran before this file's";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QD7_JP_EXIT_WATCH", "1", 1);
            std::exit(0);
        },
        testing::ExitedWithCode(7), "creatable after exit: 0");
}

} // namespace jpcast

// ---- panels: prize kind x level x hit or timed reveal ----

#include "engine/app/sUnit.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/jackpot/bonus/cQdGuiJpBonus.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"
#include "game/shell/cQdSysSystem.h"

namespace jpcast {

// Asks the action and moves until it is done (false past 400 moves).
bool movesUntilDone(cQdUnitJpBonusModelPanel& p, int32_t action, const std::function<void()>& each) {
    if (!p.requestAction(action)) return false;
    for (int32_t n = 0; n < 400; ++n) {
        p.mDeltaTime = 1.0f;
        p.move();
        if (each) each();
        if (p.isActionDone(action)) return true;
    }
    return false;
}

struct PanelRig {
    sUnit units{32, 32};
    cQdSysSystem sys;
    PanelRig() {
        sys.mpBackup = new cQdUnitBackup;
        cQdUnitBackup::resetImage(sys.mpBackup->mpImage);
        sys.mpBackup->deserializeRecords();
    }
    ~PanelRig() {
        units.reset();
        delete sys.mpBackup;
        sys.mpBackup = nullptr;
    }
};

// What a prize panel shows and hands out, for every kind the record may
// hold (7 is outside 0-6: a mark and nothing else) at every level: medals
// 1-9 for kinds 2-6 (level 0 as level 1), a key of kind 0 or 1 that flies
// to its step counter after a hit or after the timed reveal and its send.
TEST(JpBonusPanels, EachKindShowsItsPrizeAndOnlyKeysFly) {
    PanelRig rig;
    ASSERT_EQ(cQdSysSystem::getInstance(), &rig.sys);
    cQdBackupDataCenter* cr = rig.sys.mpBackup->mpCenter;
    ASSERT_NE(cr, nullptr);
    const int32_t medals[8] = {0, 0, 1, 3, 5, 7, 9, 0};
    for (int32_t kind = 0; kind < 8; ++kind)
        for (int32_t level = 0; level < 4; ++level)
            for (bool hit : {true, false}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " level " << level << " hit " << hit);
                for (int32_t& k : cr->mRunningJpBonus) k = kind;
                cQdUnitJpBonusModelPanel p(1, 3);
                p.start();
                const bool key = p.prepareContent(1, level, 3);
                EXPECT_EQ(key, kind <= 1);
                EXPECT_EQ(p.mContent, 1);
                EXPECT_NE(p.mPanelGui, nullptr);   // every prize panel shows its mark
                EXPECT_EQ(p.mMedalValue, medals[kind]);
                EXPECT_EQ(p.mMedalGui != nullptr, medals[kind] > 0);
                EXPECT_EQ(p.mKey != nullptr, kind <= 1);
                EXPECT_EQ(p.mKeyKind, kind == 1 ? 1 : 0);
                EXPECT_EQ(movesUntilDone(p, 1, nullptr), true);
                int32_t flights = 0;
                const auto each = [&] {
                    if (!p.mKey) return;
                    p.mKey->mDeltaTime = 1.0f;
                    p.mKey->move();
                    flights += p.mKey->isFlightDone() ? 1 : 0;
                };
                if (hit) {
                    p.hit({0.0f, 0.0f, 0.0f, 0.0f});
                    EXPECT_TRUE(p.mBusy);
                    for (int32_t n = 0; n < 300 && p.mBusy; ++n) {
                        p.mDeltaTime = 1.0f;
                        p.move();
                        each();
                    }
                    EXPECT_FALSE(p.mBusy);
                    EXPECT_EQ(p.mContent, 0);
                } else {
                    ASSERT_TRUE(movesUntilDone(p, 2, each));
                    EXPECT_TRUE(p.mRevealed);
                    ASSERT_TRUE(movesUntilDone(p, 3, each));
                }
                for (int32_t n = 0; n < 60; ++n) each();
                EXPECT_EQ(flights > 0, kind <= 1);
                if (p.mKey) {
                    EXPECT_EQ(p.mKey->mFlightTarget.y, kind == 0 ? -80.0f : -104.0f);
                }
                p.kill();
            }
}

} // namespace jpcast
