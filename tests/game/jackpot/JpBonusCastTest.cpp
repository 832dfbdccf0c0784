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

// ---- the cast through the bonus scene ----

#include "game/jackpot/bonus/cQdUnitJpBonusScene.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "game/shell/cHvtUnitMessageLog.h"

#include <map>

namespace jpcast {

// One station's scene in a bonus sub-area (not run itself) on the unit
// manager, its units moved by it at a frame step, with a message log whose
// records stay pending.
struct SceneRig : PanelRig {
    cQdUnitSubAreaJpBonus* sub = nullptr;
    cQdUnitJpBonusScene* scene = nullptr;
    float step = 1.0f;
    SceneRig() { sys.mpMessageLog = new cHvtUnitMessageLog(); }
    ~SceneRig() {
        units.reset();
        delete sub;
        delete sys.mpMessageLog;
        sys.mpMessageLog = nullptr;
    }
    void frame() {
        for (uint32_t l = 0; l < units.getLineCount(); ++l) units.getMoveLine(l)->mDeltaTime = step;
        units.update();
    }
    // A new scene of the level; the first frame starts it and its cast.
    void begin(int32_t level, bool motions) {
        if (scene) scene->kill();
        if (!sub) sub = new cQdUnitSubAreaJpBonus(3, level, 0, 0, 0, 0, 0);
        scene = new cQdUnitJpBonusScene(3, level);
        scene->mSubArea = sub;
        ASSERT_TRUE(sub->addUnit(scene, 11));
        frame();
        ASSERT_NE(scene->mPlayer, nullptr);
        ASSERT_NE(scene->mCannon, nullptr);
        ASSERT_NE(scene->mEnemy, nullptr);
        ASSERT_NE(scene->mPlinth, nullptr);
        if (!motions) return;
        giveModel(*scene->mPlayer, motionList(std::vector<uint32_t>(10, 32), {7, 9}));
        giveModel(*scene->mCannon, motionList(std::vector<uint32_t>(18, 20)));
        if (scene->mCannon->mGuide) giveModel(*scene->mCannon->mGuide, motionList({20, 20}));
        giveModel(*scene->mPlinth, motionList({20, 20}));
        giveModel(*scene->mEnemy, motionList(enemyFrames()));
        if (scene->mEnemy->mClown) giveModel(*scene->mEnemy->mClown, motionList(std::vector<uint32_t>(14, 110)));
    }
    // Frames until the scene's action is done (action 1 is asked by the
    // start); -1 past the limit. Counts the rises of the attack's signal.
    int32_t play(int32_t action, int32_t& signals) {
        if (action != 1 && !scene->requestAction(action)) return -2;
        int32_t was = scene->mSignal;
        for (int32_t n = 1; n <= 3000; ++n) {
            frame();
            signals += scene->mSignal && !was;
            was = scene->mSignal;
            if (scene->isActionDone(action)) return n;
        }
        return -1;
    }
    // Pending message log lines by text.
    std::map<std::string, int32_t> lines() const {
        std::map<std::string, int32_t> out;
        const KxArray& p = sys.mpMessageLog->mPendingRecords;
        for (uint32_t i = 0; i < p.getLength(); ++i)
            ++out[static_cast<const cHvtUnitMessageLog::LogRecord*>(p.getElement(i))->mText];
        return out;
    }
};

// The scene's actions in the order a bonus game asks them: lights, the
// enemy's entry and attack, a target, a panel and a collect-all stop (stance,
// flight, landing), the enemy's exit and the celebration or the bow.
constexpr int32_t kSceneOrder[] = {1, 2, 3, 4, 5, 8, 4, 6, 9, 4, 7, 10, 11};

// Every scene action ends at every level (the enemy kinds, the boss junior's
// clown car, no plinth at level 3) and frame step, with the cast's motions
// and with none at all; the attack signals the hit once.
TEST(JpBonusScene, EveryActionEndsThroughTheScene) {
    for (bool motions : {true, false})
        for (float step : kSteps)
            for (int32_t level = 0; level < 4; ++level) {
                SCOPED_TRACE(testing::Message() << "motions " << motions << " step " << step << " level " << level);
                SceneRig rig;
                rig.step = step;
                rig.begin(level, motions);
                if (HasFatalFailure()) return;
                EXPECT_EQ(rig.scene->mEnemy->mKind, level == 2 ? 1 : level == 3 ? 2 : 0);
                EXPECT_EQ(rig.scene->mEnemy->mClown != nullptr, true);
                std::vector<int32_t> order(std::begin(kSceneOrder), std::end(kSceneOrder));
                order.push_back(level & 1 ? 13 : 12);
                for (int32_t a : order) {
                    int32_t signals = 0;
                    EXPECT_GT(rig.play(a, signals), 0) << "action " << a;
                    EXPECT_EQ(signals, a == 3 ? 1 : 0) << "action " << a;
                }
            }
}

// Without any of its files the cast logs each path it asked for once a
// run: a second scene at the same station adds no line.
TEST(JpBonusScene, EachMissingPathIsLoggedOnce) {
    const auto line = [](const std::string& path) {
        std::string l = path + " なし";
        return l.size() > hvtlog::kTextSize ? path.substr(0, hvtlog::kTextSize) : l;
    };
    for (int32_t level : {1, 3}) {
        SCOPED_TRACE(level);
        SceneRig rig;
        rig.begin(level, false);
        if (HasFatalFailure()) return;
        int32_t signals = 0;
        for (int32_t a : kSceneOrder) ASSERT_GT(rig.play(a, signals), 0) << "action " << a;
        const std::map<std::string, int32_t> first = rig.lines();
        for (const auto& [text, n] : first) EXPECT_EQ(n, 1) << text;
        std::vector<std::string> asked = {
            "QD/jp/mot/play/pelk/bonus/bns_pelk",        "QD/jp/mod/obj/obj_cannon/CANNON",
            "QD/jp/mot/obj/obj_cannon/bonus/bns_cannon", "QD/jp/mot/obj/obj_cannon_guide/jp_cannon_guide",
            "QD/jp/mod/obj/obj_lot13/dodai",             "QD/jp/mot/obj/obj_lot13/dodai",
            "QD/jp/mod/obj/draxoJr_clown/draxjr_clown",  "QD/jp/mot/obj/draxoJr_clown/bonus/bns_clown"};
        if (level == 1) asked.insert(asked.end(), {"QD/cmn/mod/enm/dulks/dulks", "QD/jp/mot/enm/dulks/bonus/bns_dulks"});
        else asked.insert(asked.end(), {"QD/cmn/mod/enm/draxo_Jr/draxo_jr", "QD/jp/mot/enm/draxo_Jr/bonus/bns_draxj"});
        for (const std::string& p : asked) EXPECT_EQ(first.count(line(p)), 1u) << p;
        // The cannon's fire, set off in code (the others ride on sequences).
        EXPECT_EQ(first.count(line("QD/cmn/eff/efl/eff_taiho_c")), 1u);

        rig.begin(level, false);
        if (HasFatalFailure()) return;
        for (int32_t a : kSceneOrder) ASSERT_GT(rig.play(a, signals), 0) << "again, action " << a;
        EXPECT_EQ(rig.lines(), first);
    }
}

} // namespace jpcast
