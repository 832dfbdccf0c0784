// The party jump game's enemies and rewards on the cabinet of the party
// rig: the kinds the spawner draws from the seeded generator, the waves
// between the centre and the stations against golden frames written from
// the rules alone (jump_enemy_golden.py beside this file), the enemies'
// defeats as a table of kind and hit, a shell that knocks through the real
// contact pass, a bullet stomped through it, the medal and gauge trails'
// paths, the popups' places, the veil's alpha, and the money rule: a
// defeat books its medals in its own frame, once.
#include "content/GuiWriter.h"
#include "content/SampleEffects.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/rTexture.h"
#include "engine/collision/KxRandom.h"
#include "engine/gui/rGUI.h"
#include "engine/model/rModel.h"
#include "engine/model/constraint/uCnsJointOffset.h"
#include "engine/model/rMotionList.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdEffectPtJmpPropEffect.h"
#include "game/party/jump/cQdGuiPtJmpInsertMedal.h"
#include "game/party/jump/cQdGuiPtJmpInstruction.h"
#include "game/party/jump/cQdGuiPtJmpPlayer.h"
#include "game/party/jump/cQdGuiPtJmpResult.h"
#include "game/party/jump/cQdGuiPtJmpTitle.h"
#include "game/party/jump/cQdModelPtJmpCappel.h"
#include "game/shell/QdFrameTime.h"
#include "game/party/jump/cQdModelPtJmpChgPropPlayer.h"
#include "game/party/jump/cQdModelPtJmpEnemy.h"
#include "game/party/jump/cQdModelPtJmpPropCappel.h"
#include "game/party/jump/cQdModelPtJmpTbutton.h"
#include "game/party/jump/cQdModelPtJmpGround.h"
#include "game/party/jump/cQdModelPtJmpPlayer.h"
#include "game/party/jump/cQdModelPtJmpStage.h"
#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"
#include "game/party/jump/cQdUnitPtJmpCoinCtrl.h"
#include "game/party/jump/cQdUnitPtJmpEnemyCtrl.h"
#include "game/party/jump/cQdUnitPtJmpEnemyMedal.h"
#include "game/party/jump/cQdUnitPtJmpFade.h"
#include "game/party/jump/cQdUnitPtJmpGauge.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "tests/game/party/PartyRig.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

namespace {

struct KindDraws {
    uint32_t seed;
    int kinds[80];
};
struct Flight {
    int station, gauge;
    float sx, sy, dt;
    int count;
    float path[18][2];
};
struct Popup {
    int station, x, y, sx, sy;
};
struct Veil {
    float dt;
    int fadeOut;
    int alpha[24];
};
struct WaveCase {
    int mask, pending, age, frames, leaveStation, leaveFrame, endStation, endFrame;
    int dangerCount;
    int danger[8];
    int spawnCount;
    int spawns[16];
    int madeCount;
    int made[64][2];
};
struct CoinCheck {
    int frame;
    float angles[24];
    uint32_t mask;
};
struct CoinRing {
    float block, dt;
    int frames, stopFrom, stopTo;
    float first;
    int checkCount;
    CoinCheck checks[20];
    int refillCount;
    int refills[64][3];
};
struct CoinPlace {
    int station;
    float angle, x, y, qz, qw;
};
#include "jump_enemy_golden.inc"
struct RimCase {
    int station;
    float x, angle;
};
struct ItemStep {
    float x, y;
    int state;
    float angle;
};
struct ItemFlight {
    int station;
    float x, y, vx;
    int blocks[4];
    int wheel, count;
    ItemStep path[60];
};
struct PropStep {
    float x, y;
    int state;
};
struct PropPath {
    int station;
    float x, y;
    PropStep path[90];
};
struct TagCase {
    int station;
    float tx, ty, viewHeight, scale;
    int w, h, wx, wy, mapped, sx, sy;
};
#include "jump_item_golden.inc"

using partyrig::Party;

// A jump party in its game phase, nobody pressing, the clock long.
struct EnemyStage {
    Party p{partyrig::JUMP};
    explicit EnemyStage(std::initializer_list<uint32_t> seated = {0, 1, 3}) {
        p.timeLimit = 600;
        p.presses = [](uint32_t, uint32_t) { return false; };
        for (uint32_t s : seated) p.seat(s, 5);
        p.enter();
    }
    explicit EnemyStage(int mask) {
        p.timeLimit = 600;
        p.presses = [](uint32_t, uint32_t) { return false; };
        for (uint32_t s = 0; s < 4; ++s)
            if (mask >> s & 1) p.seat(s, 5);
        p.enter();
    }
    // The jump game's own layouts in the folder, as the pack writes them.
    void withLayouts() {
        for (const auto& [path, layout] : content::partyJumpLayouts())
            EXPECT_TRUE(p.rig.screen.folder.add(path, &rGUI::DTI, content::writeGui(layout))) << path;
    }
    bool toGame() {
        return p.runTo([&] {
            for (uint32_t s = 0; s < 4; ++s)
                if (cQdUnitSubAreaPtJmp* sub = p.jumpSub(s))
                    if (p.gameRunning() && sub->mCommand.mNumber >= cQdUnitSubAreaPtJmp::CMD_GAME) return true;
            return false;
        });
    }
    cQdUnitPtJmpCenterCtrl* centre() { return p.jump() ? p.jump()->mpCenterCtrl : nullptr; }
    cQdUnitSubAreaPtJmp* sub(uint32_t s) { return p.jumpSub(s); }
    uint16_t credit(uint32_t s) { return p.cab.sat().mCredit[s]; }
    // Every enemy in the units, in line order.
    std::vector<cQdModelPtJmpEnemy*> enemies() {
        std::vector<cQdModelPtJmpEnemy*> out;
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
                    if (auto* e = kxCast<cQdModelPtJmpEnemy>(u); e && isUnitAlive(e)) out.push_back(e);
        return out;
    }
    template <class T>
    T* add(T* unit, uint32_t s, uint32_t line = 15) {
        EXPECT_TRUE(sub(s)->addOwnedUnit(unit, line));
        return unit;
    }
};

// ---- the spawner's draws ----

// The kinds of 80 enemies in a row from each seed, through the spawner
// itself: after a searching bolter the next draw is taken modulo 85.
TEST(JumpSpawner, KindsComeFromTheSeededGeneratorWithoutTwoSearchingBoltersInARow) {
    EnemyStage st;
    ASSERT_TRUE(st.toGame());
    cQdUnitPtJmpEnemyCtrl* ctrl = st.sub(0)->mpEnemyCtrl;
    ASSERT_NE(ctrl, nullptr);
    for (const KindDraws& g : kKindDraws) {
        SCOPED_TRACE(testing::Message() << "seed " << g.seed);
        std::set<cQdModelPtJmpEnemy*> seen;
        for (cQdModelPtJmpEnemy* e : st.enemies()) e->kill();
        const uint16_t appeared = st.sub(0)->mEnemiesAppeared;
        ctrl->mExcludeSearch = 0;
        gRandom.setSeed(g.seed);
        for (int i = 0; i < 80; ++i) {
            ctrl->mState = cQdUnitPtJmpEnemyCtrl::SPAWN;
            ctrl->move();
            EXPECT_EQ(ctrl->mState, cQdUnitPtJmpEnemyCtrl::WAITING);
            cQdModelPtJmpEnemy* made = nullptr;
            for (cQdModelPtJmpEnemy* e : st.enemies())
                if (seen.insert(e).second) made = e;
            ASSERT_NE(made, nullptr) << "draw " << i;
            EXPECT_EQ(made->mKind, g.kinds[i]) << "draw " << i;
            EXPECT_EQ(made->mStation, 0);
        }
        EXPECT_EQ(st.sub(0)->mEnemiesAppeared, appeared + 80);
        EXPECT_EQ(st.centre()->mLiveEnemies[0], 80);
        for (cQdModelPtJmpEnemy* e : st.enemies()) e->kill();
        EXPECT_EQ(st.centre()->mLiveEnemies[0], 0);
    }
}

// The spawner's states on the centre's pulses: a danger pulse clears a
// pending exclusion and starts the warning and the fade (a fade already
// running is not restarted); a spawn pulse seen while warning is not acted
// on; the warning reports done once both have ended.
TEST(JumpSpawner, PulsesStartTheWarningOrAnEnemyAndTheWarningReportsBack) {
    EnemyStage st;
    ASSERT_TRUE(st.toGame());
    cQdUnitPtJmpCenterCtrl* c = st.centre();
    cQdUnitPtJmpEnemyCtrl* ctrl = st.sub(0)->mpEnemyCtrl;
    ASSERT_TRUE(c && ctrl && ctrl->mpFade && ctrl->mpDangerMes);
    c->mPendingEnemies = 0;
    ctrl->mExcludeSearch = 1;
    c->mDangerPulse = 1;
    ctrl->move();
    EXPECT_EQ(ctrl->mExcludeSearch, 0);
    EXPECT_EQ(ctrl->mState, cQdUnitPtJmpEnemyCtrl::WARN);
    c->mDangerPulse = 0;
    ctrl->mpFade->mState = cQdUnitPtJmpFade::FADE_OUT;
    ctrl->mpFade->mTime = 5.0f;
    ctrl->move();
    EXPECT_EQ(ctrl->mpDangerMes->mDone, 0);
    EXPECT_EQ(ctrl->mpDangerMes->mState, 1);
    EXPECT_EQ(ctrl->mpFade->mState, cQdUnitPtJmpFade::FADE_OUT) << "a running fade is left alone";
    EXPECT_EQ(ctrl->mpFade->mTime, 5.0f);
    EXPECT_EQ(ctrl->mState, cQdUnitPtJmpEnemyCtrl::WARNING);
    c->mSpawnPulse = 1;
    const uint16_t appeared = st.sub(0)->mEnemiesAppeared;
    // The fade ends (as drawn) and the message runs out without a layout.
    for (int i = 0; i < 30 && ctrl->mState == cQdUnitPtJmpEnemyCtrl::WARNING; ++i) {
        st.p.frame();
        c->mSpawnPulse = 1;
    }
    EXPECT_EQ(ctrl->mState, cQdUnitPtJmpEnemyCtrl::WAITING);
    EXPECT_EQ(c->mDangerState[0], 2);
    EXPECT_EQ(st.sub(0)->mEnemiesAppeared, appeared) << "no enemy while warning";
}

// The warning of the written layouts, loaded by the game: "begin", four
// plays of "loop" and "end" (10, 12 and 10 frames), then done.
TEST(JumpSpawner, TheWarningPlaysItsLayoutsBeginFourLoopsAndEnd) {
    for (uint32_t s : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "station " << s);
        EnemyStage st({s});
        st.withLayouts();
        ASSERT_TRUE(st.toGame());
        cQdUnitPtJmpDangerMes* mes = st.sub(s)->mpEnemyCtrl->mpDangerMes;
        ASSERT_NE(mes, nullptr);
        mes->restart();
        int frames = 0;
        bool shown = false;
        while (!mes->mDone && frames < 200) {
            st.p.frame();
            ++frames;
            shown |= mes->mpGui && mes->mpGui->mpResource;
        }
        EXPECT_TRUE(shown) << "the layout loads";
        EXPECT_EQ(mes->mLoopCount, 4);
        EXPECT_GE(frames, 10 + 4 * 12 + 10);
        EXPECT_LE(frames, 10 + 4 * 12 + 10 + 8);
        EXPECT_EQ(mes->mpGui, nullptr);
    }
}

// The enemies' written models and motions, loaded by the game: every kind
// has its model and the motions its steps play.
TEST(JumpEnemies, EveryKindLoadsItsModelAndMotions) {
    struct Row {
        int kind;
        std::vector<uint32_t> motions;
    };
    const Row rows[] = {{cQdModelPtJmpEnemy::TARPO, {0, 3}},
                        {cQdModelPtJmpEnemy::KRINTZ, {0, 1}},
                        {cQdModelPtJmpEnemy::BOLTER, {1, 4, 5}},
                        {cQdModelPtJmpEnemy::SEARCH_BOLTER, {0, 1, 2}}};
    EnemyStage st;
    ASSERT_TRUE(st.toGame());
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind);
        auto* e = st.add(cQdUnitPtJmpEnemyCtrl::makeEnemy(r.kind, 0), 0);
        st.p.frame();
        EXPECT_NE(e->mpModel, nullptr);
        const rMotionList* list = e->getMotionList(0);
        ASSERT_NE(list, nullptr);
        for (uint32_t m : r.motions) EXPECT_NE(list->getMotion(m), nullptr) << "motion " << m;
        e->kill();
    }
}

// The jump game's effect lists load through the list loader, each bound
// to a station effect made by its path, and the switch's start binds its
// own (the rig runs no effect system, so the effects end at once: the one
// seen is still on its line).
TEST(JumpEffects, TheListsLoadAndTheItemsEffectsAreBoundToThem) {
    EnemyStage st({2});
    auto& folder = st.p.rig.screen.folder;
    ASSERT_TRUE(folder.add(content::kSampleEffectTexture, &rTexture::DTI, content::sampleEffectTexture()));
    ASSERT_TRUE(folder.add(content::kSampleEffectAnim, &rEffectAnim::DTI, content::sampleEffectAnim()));
    const auto lists = content::partyJumpEffects();
    for (const auto& [path, bytes] : lists) {
        std::string win = path;
        std::replace(win.begin(), win.end(), '/', '\\');
        ASSERT_TRUE(folder.add(win, &rEffectList::DTI, bytes)) << path;
    }
    ASSERT_TRUE(st.toGame());
    for (const auto& [path, bytes] : lists) {
        cQdEffectPtJmpCmnEffect* fx = cQdEffectPtJmpCmnEffect::create(2, true, path.c_str());
        ASSERT_NE(fx, nullptr);
        const rEffectList* list = fx->getEffectList();
        ASSERT_NE(list, nullptr) << path;
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(std::string(list->mPath).substr(std::string(list->mPath).rfind('\\') + 1), name);
        delete fx;
    }
    auto* item = st.add(new cQdModelPtJmpTbutton(2), 2);
    st.p.frames(2);
    std::set<std::string> bound;
    if (sUnit::MoveLine* l = st.p.cab.units.getMoveLine(cQdEffectPtJmpCmnEffect::kLine))
        for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
            if (auto* fx = kxCast<cQdEffectPtJmpCmnEffect>(u)) {
                EXPECT_EQ(fx->getDrawView(), stationBitMask(2));
                if (const rEffectList* list = fx->getEffectList()) {
                    const std::string p = list->mPath;
                    bound.insert(p.substr(p.rfind('\\') + 1));
                }
            }
    EXPECT_EQ(bound.count("eff_tbn_b"), 1u) << "the switch's own list";
    item->kill();
}

// The items load their models and motions, and the propeller turns joint 1.
TEST(JumpItems, EveryItemLoadsItsModelAndMotions) {
    EnemyStage st({0});
    ASSERT_TRUE(st.toGame());
    cQdModelPtJmpItemBase* items[] = {new cQdModelPtJmpCappel(0), new cQdModelPtJmpPropCappel(0),
                                      new cQdModelPtJmpTbutton(0)};
    for (cQdModelPtJmpItemBase* item : items) {
        SCOPED_TRACE(item->getDTI()->getName());
        st.add(item, 0);
        st.p.frame();
        EXPECT_NE(item->mpModel, nullptr);
        const rMotionList* list = item->getMotionList(0);
        ASSERT_NE(list, nullptr);
        for (uint32_t m : {0u, 1u}) EXPECT_NE(list->getMotion(m), nullptr) << "motion " << m;
        if (auto* p = kxCast<cQdModelPtJmpPropCappel>(item)) {
            ASSERT_NE(p->mpPropeller, nullptr);
            EXPECT_EQ(p->mpPropeller->mJointNo, 1);
            EXPECT_NE(item->getJointByNo(1), nullptr);
        }
        item->kill();
        st.p.frame();
    }
}

// ---- the waves ----

// From a pending count at the frame the game runs: the frames of the
// centre's danger and spawn pulses and of every station's enemies, with
// every enemy taken off after a fixed age. A station that leaves (its
// player gone) or whose game ends during a warning never holds the others.
TEST(JumpWaves, EveryTakingStationSeesEachPulseInItsFrameAndALeavingOneStallsNoOne) {
    for (const WaveCase& w : kWaveCases) {
        SCOPED_TRACE(testing::Message() << "stations " << w.mask << " pending " << w.pending << " leave "
                                        << w.leaveStation << " end " << w.endStation);
        EnemyStage st(w.mask);
        ASSERT_TRUE(st.toGame());
        cQdUnitPtJmpCenterCtrl* c = st.centre();
        ASSERT_NE(c, nullptr);
        for (cQdModelPtJmpEnemy* e : st.enemies()) e->kill();
        c->mPendingEnemies = uint16_t(w.pending);
        c->mWaveTimer = 1.0f;
        std::vector<int> danger, spawns;
        std::vector<std::pair<int, int>> made;
        std::map<cQdModelPtJmpEnemy*, int> born;
        for (int f = 0; f < w.frames; ++f) {
            if (f == w.leaveFrame) st.p.cab.sat().inPlay(uint32_t(w.leaveStation)) = 0;
            if (f == w.endFrame) st.sub(uint32_t(w.endStation))->mGameEnd = 1;
            st.p.frame();
            if (c->mDangerPulse) danger.push_back(f);
            if (c->mSpawnPulse) spawns.push_back(f);
            std::vector<std::pair<int, int>> now;
            for (cQdModelPtJmpEnemy* e : st.enemies())
                if (born.emplace(e, f).second) now.push_back({f, e->mStation});
            std::sort(now.begin(), now.end());
            made.insert(made.end(), now.begin(), now.end());
            for (cQdModelPtJmpEnemy* e : st.enemies())
                if (f - born[e] + 1 >= w.age) e->kill();
        }
        EXPECT_EQ(danger, std::vector<int>(w.danger, w.danger + w.dangerCount));
        EXPECT_EQ(spawns, std::vector<int>(w.spawns, w.spawns + w.spawnCount));
        std::vector<std::pair<int, int>> want;
        for (int i = 0; i < w.madeCount; ++i) want.push_back({w.made[i][0], w.made[i][1]});
        EXPECT_EQ(made, want);
    }
}

// The veils drawn on draw threads, one a station, between the move passes,
// while a wave runs at four stations: the pulses and enemies are the
// golden ones, and the jump game's lines move serially while it runs.
TEST(JumpThreads, VeilsOnDrawThreadsAndSerialLinesKeepTheWaves) {
    const WaveCase& w = kWaveCases[2];
    ASSERT_EQ(w.mask, 15);
    EnemyStage st(w.mask);
    st.p.drawOnThreads = true;
    ASSERT_TRUE(st.toGame());
    for (uint32_t i = cQdUnitPtJmpCenterCtrl::kFirstLine; i <= cQdUnitPtJmpCenterCtrl::kLastLine; ++i) {
        EXPECT_FALSE(st.p.cab.units.getMoveLine(i)->isParallel()) << "line " << i;
    }
    cQdUnitPtJmpCenterCtrl* c = st.centre();
    for (cQdModelPtJmpEnemy* e : st.enemies()) e->kill();
    c->mPendingEnemies = uint16_t(w.pending);
    c->mWaveTimer = 1.0f;
    std::vector<int> danger, spawns;
    std::map<cQdModelPtJmpEnemy*, int> born;
    for (int f = 0; f < w.frames; ++f) {
        st.p.frame();
        if (c->mDangerPulse) danger.push_back(f);
        if (c->mSpawnPulse) spawns.push_back(f);
        for (cQdModelPtJmpEnemy* e : st.enemies()) born.emplace(e, f);
        for (cQdModelPtJmpEnemy* e : st.enemies())
            if (f - born[e] + 1 >= w.age) e->kill();
    }
    EXPECT_EQ(danger, std::vector<int>(w.danger, w.danger + w.dangerCount));
    EXPECT_EQ(spawns, std::vector<int>(w.spawns, w.spawns + w.spawnCount));
}

// ---- defeats ----

// Each walking enemy stomped or knocked: its state, the medals booked in
// the frame of the hit (credit and WIN together), its defeat counts, and
// a second hit that finds no hit points.
TEST(JumpEnemies, AWalkerDefeatedPaysItsMedalsAtOnceAndOnlyOnce) {
    struct Row {
        int kind, stomped, state, medals, sound;
    };
    const Row rows[] = {
        {cQdModelPtJmpEnemy::GRUMB, 1, 5, 5, 1}, {cQdModelPtJmpEnemy::GRUMB, 0, 3, 5, 1},
        {cQdModelPtJmpEnemy::TARPO, 1, 5, 5, 1}, {cQdModelPtJmpEnemy::TARPO, 0, 3, 5, 1},
        {cQdModelPtJmpEnemy::KRINTZ, 0, 3, 7, 0}, {cQdModelPtJmpEnemy::KRINTZ, 1, 5, 7, 0},
    };
    EnemyStage st;
    ASSERT_TRUE(st.toGame());
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " stomped " << r.stomped);
        auto* e = st.add(cQdUnitPtJmpEnemyCtrl::makeEnemy(r.kind, 1), 1);
        st.p.frame();
        cQdUnitSubAreaPtJmp* sub = st.sub(1);
        const uint16_t credit = st.credit(1), win = sub->mWin, total = sub->mEnemiesDefeated,
                       kind = sub->mModelCounts.defeated[r.kind];
        e->hit(1, r.stomped, 2);
        EXPECT_EQ(e->mState, r.state);
        EXPECT_EQ(st.credit(1), credit + r.medals);
        EXPECT_EQ(sub->mWin, win + r.medals);
        EXPECT_EQ(sub->mEnemiesDefeated, total + 1);
        EXPECT_EQ(sub->mModelCounts.defeated[r.kind], kind + 1);
        EXPECT_EQ(sub->counts().win, sub->mWin) << "stored with the credit";
        ASSERT_NE(e->mpMedal, nullptr);
        EXPECT_EQ(e->mpMedal->mMedal, r.medals);
        e->hit(1, r.stomped, 2);
        EXPECT_EQ(st.credit(1), credit + r.medals) << "no hit points left";
        // It leaves once its medals have arrived; no credit comes with them.
        ASSERT_TRUE(st.p.runTo([&] { return !isUnitAlive(e); }, 200));
        EXPECT_EQ(st.credit(1), credit + r.medals);
        EXPECT_EQ(sub->mWin, win + r.medals);
    }
}

// A sliding shell meets a grumb through the contact pass: the grumb is
// knocked out and pays, the shell counts a combo; the player's feet stomp
// nothing here.
TEST(JumpEnemies, ASlidingShellKnocksAWalkerThroughTheContactPass) {
    EnemyStage st;
    ASSERT_TRUE(st.toGame());
    auto* shell = st.add(new cQdModelPtJmpTarpo(0), 0);
    auto* grumb = st.add(new cQdModelPtJmpGrumb(0), 0);
    st.p.frame();
    shell->hit(1, 1, 2);
    ASSERT_EQ(shell->mState, 5);
    const uint16_t credit = st.credit(0);
    bool knocked = false;
    for (int f = 0; f < 60 && !knocked; ++f) {
        // The grumb stands in the shell's way.
        grumb->mAngle = shell->mAngle;
        grumb->mState = 6;
        st.p.frame();
        knocked = grumb->mHp == 0;
    }
    ASSERT_TRUE(knocked);
    EXPECT_EQ(grumb->mState, 3);
    EXPECT_EQ(st.credit(0), credit + 5);
    st.p.frame();
    EXPECT_EQ(shell->mCombo, 1);
}

// A bolter flies under the player's stomp box and is stomped through the
// contact pass: it pays its 5 medals in that frame, falls, and tells the
// player to bounce; a stomped bullet is not counted as defeated.
TEST(JumpEnemies, ABulletStompedThroughTheContactPassPaysAndFalls) {
    EnemyStage st;
    ASSERT_TRUE(st.toGame());
    cQdModelPtJmpPlayer* player = st.sub(0)->mpPlayer;
    ASSERT_NE(player, nullptr);
    auto* b = st.add(new cQdModelPtJmpBolter(0), 0);
    st.p.frame();
    const uint16_t credit = st.credit(0), total = st.sub(0)->mEnemiesDefeated;
    bool stomped = false;
    for (int f = 0; f < 10 && !stomped; ++f) {
        b->mPos = {player->mPos.x, player->mPos.y - 6.0f, 460.0f, 0.0f};
        st.p.frame();
        stomped = b->mHp == 0;
    }
    ASSERT_TRUE(stomped);
    EXPECT_EQ(b->mState, 3);
    EXPECT_EQ(b->mPos.z, 700.0f);
    EXPECT_EQ(st.credit(0), credit + 5);
    EXPECT_EQ(st.sub(0)->mEnemiesDefeated, total);
    const float y = b->mPos.y;
    st.p.frames(3);
    EXPECT_LT(b->mPos.y, y) << "falls";
}

// A shell's knock and a stomp on one bullet in one frame pay once.
TEST(JumpEnemies, AKnockAndAStompInOneFramePayOnce) {
    for (int kind : {cQdModelPtJmpEnemy::BOLTER, cQdModelPtJmpEnemy::SEARCH_BOLTER}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        EnemyStage st;
        ASSERT_TRUE(st.toGame());
        auto* b = static_cast<cQdModelPtJmpBullet*>(st.add(cQdUnitPtJmpEnemyCtrl::makeEnemy(kind, 3), 3));
        st.p.frame();
        const uint16_t credit = st.credit(3);
        const int medals = kind == cQdModelPtJmpEnemy::BOLTER ? 5 : 8;
        b->hit(1, 0, 2);
        b->mpStomper = st.sub(3)->mpPlayer;
        b->mStompPending = 1;
        b->sync();
        EXPECT_EQ(st.credit(3), credit + medals);
        EXPECT_EQ(b->mSpeed, 1.2f);
        EXPECT_EQ(st.sub(3)->mpPlayer->mBulletStomp, 1) << "the player still bounces";
    }
}

// Frozen stage: an enemy stands; after the game's end it runs and leaves.
TEST(JumpEnemies, AFrozenStageHoldsThemUntilTheGameEndsAndThenTheyLeave) {
    EnemyStage st;
    ASSERT_TRUE(st.toGame());
    auto* g = st.add(new cQdModelPtJmpGrumb(0), 0);
    st.p.frames(3);
    ASSERT_EQ(g->mState, 1);
    st.sub(0)->mFreeze = 1;
    const float angle = g->mAngle;
    st.p.frames(5);
    EXPECT_EQ(g->mAngle, angle);
    st.sub(0)->mGameEnd = 1;
    st.p.frame();
    EXPECT_EQ(g->mEndLatch, 1);
    EXPECT_EQ(g->mState, 7);
    EXPECT_EQ(g->mHp, 0);
    ASSERT_TRUE(st.p.runTo([&] { return !isUnitAlive(g); }, 10));
}

// ---- rewards ----

// The medal trail and the gauge trail from their start to the station's
// display over 18 frames, at frame steps 1 and 1.5; what they carry was
// booked when they were made.
TEST(JumpRewards, TrailsFlyTheirPathsAndCarryWhatWasBookedAtTheirStart) {
    EnemyStage st({0, 1});
    ASSERT_TRUE(st.toGame());
    for (const Flight& g : kFlights) {
        SCOPED_TRACE(testing::Message() << "station " << g.station << " gauge " << g.gauge << " from " << g.sx << ", "
                                        << g.sy << " step " << g.dt);
        const uint32_t s = uint32_t(g.station);
        for (uint32_t i = 0; i < 32; ++i)
            if (sUnit::MoveLine* l = st.p.cab.units.getMoveLine(i)) l->mDeltaTime = g.dt;
        // Below the credit's ceiling, whatever the trails before paid.
        st.p.cab.sat().mCredit[s] = 5;
        const uint16_t credit = st.credit(s);
        const uint32_t gauge = st.p.cab.sat().mJpStepGauge[s] & 0xFFu;
        cUnit* u = nullptr;
        std::function<vector3()> at;
        if (g.gauge) {
            auto* t = new cQdUnitPtJmpGauge(g.station);
            t->mPos = {g.sx, g.sy, 1500.0f, 0.0f};
            t->book();
            at = [t] { return t->mPos; };
            u = t;
        } else {
            auto* m = new cQdUnitPtJmpEnemyMedal(g.station);
            m->mStartX = int32_t(g.sx);
            m->mStartY = int32_t(g.sy);
            m->mMedal = 3;
            m->book();
            at = [m] { return m->mFlyPos; };
            u = m;
        }
        ASSERT_TRUE(st.sub(s)->addUnit(u, 15));
        EXPECT_EQ(st.credit(s), credit + (g.gauge ? 0 : 3));
        EXPECT_EQ(st.p.cab.sat().mJpStepGauge[s] & 0xFFu, gauge + (g.gauge ? 1u : 0u));
        st.p.frame();   // the start
        for (int k = 0; k < g.count; ++k) {
            st.p.frame();
            const vector3 p = at();
            EXPECT_NEAR(p.x, g.path[k][0], 1e-3 * std::max(1.0f, std::fabs(g.path[k][0]))) << "frame " << k;
            EXPECT_NEAR(p.y, g.path[k][1], 1e-3 * std::max(1.0f, std::fabs(g.path[k][1]))) << "frame " << k;
        }
        st.p.frames(3);
        EXPECT_EQ(st.credit(s), credit + (g.gauge ? 0 : 3)) << "nothing more on arrival";
        EXPECT_EQ(st.p.cab.sat().mJpStepGauge[s] & 0xFFu, gauge + (g.gauge ? 1u : 0u));
        if (!g.gauge) {
            EXPECT_EQ(static_cast<cQdUnitPtJmpEnemyMedal*>(u)->mArrived, 1);
        }
        u->kill();
        st.p.frame();
    }
}

// A medal trail killed in flight, and the game cut and restarted in
// flight, leave the station with the medals booked once.
TEST(JumpRewards, ATrailKilledOrCutInFlightIsNeverPaidTwice) {
    EnemyStage st({0, 2});
    ASSERT_TRUE(st.toGame());
    auto* g = st.add(new cQdModelPtJmpGrumb(2), 2);
    st.p.frame();
    const uint16_t credit = st.credit(2), win = st.sub(2)->mWin;
    g->hit(1, 1, 2);
    st.p.frames(5);
    ASSERT_NE(g->mpMedal, nullptr);
    EXPECT_EQ(g->mpMedal->mState, cQdUnitPtJmpEnemyMedal::FLYING);
    // The sub-area's end kills the enemy and its trail with it.
    g->kill();
    st.p.frames(30);
    EXPECT_EQ(st.credit(2), credit + 5);
    auto* g2 = st.add(new cQdModelPtJmpGrumb(2), 2);
    st.p.frame();
    g2->hit(1, 1, 2);
    st.p.frames(4);
    st.p.killAndRestart();
    st.p.frames(40);
    EXPECT_EQ(st.credit(2), credit + 10);
    ASSERT_NE(st.sub(2), nullptr);
    EXPECT_EQ(st.sub(2)->mWin, win + 10);
}

TEST(JumpRewards, PopupsStandWhereTheScreenFormulaPutsThem) {
    for (const Popup& g : kPopups) {
        int32_t sx = 0, sy = 0;
        nQdPtJmp::popupScreenPos(g.station, g.x, g.y, &sx, &sy);
        EXPECT_EQ(sx, g.sx) << g.station << " " << g.x << " " << g.y;
        EXPECT_EQ(sy, g.sy) << g.station << " " << g.x << " " << g.y;
    }
}

// ---- effects ----

// A pausable effect holds while the stage is frozen (also one made then);
// a plain one runs on.
TEST(JumpEffects, PausableEffectsHoldWithTheStage) {
    EnemyStage st({2});
    ASSERT_TRUE(st.toGame());
    cQdUnitSubAreaPtJmp* sub = st.sub(2);
    auto* held = cQdEffectPtJmpCmnEffect::create(2, true, "QD/cmn/eff/efl/eff_hit_a");
    auto* plain = cQdEffectPtJmpCmnEffect::create(2, false, "QD/cmn/eff/efl/eff_hit_a");
    ASSERT_TRUE(sub->addUnit(held, 21) && sub->addUnit(plain, 21));
    st.p.frame();
    EXPECT_EQ(held->mDeltaTimeCoef, 1.0f);
    sub->mFreeze = 1;
    auto* late = cQdEffectPtJmpCmnEffect::create(2, true, "QD/cmn/eff/efl/eff_hit_a");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->mDeltaTimeCoef, 0.0f) << "made held";
    ASSERT_TRUE(sub->addUnit(late, 21));
    st.p.frame();
    EXPECT_EQ(held->mDeltaTimeCoef, 0.0f);
    EXPECT_EQ(plain->mDeltaTimeCoef, 1.0f);
    EXPECT_EQ(held->getDrawView(), stationBitMask(2));
    sub->mFreeze = 0;
    st.p.frame();
    EXPECT_EQ(held->mDeltaTimeCoef, 1.0f);
}

// The bolter's smoke ends at its bolter's defeat; a bolter that left
// undefeated is forgotten (never read again once it is gone), and the
// smoke lives on until the game's end.
TEST(JumpEffects, TheBoltersSmokeEndsAtItsDefeatAndForgetsABolterThatLeft) {
    EnemyStage st({0});
    ASSERT_TRUE(st.toGame());
    auto* a = st.add(new cQdModelPtJmpBolter(0), 0);
    st.p.frame();
    ASSERT_NE(a->mpSmoke, nullptr);
    EXPECT_EQ(a->mpSmoke->mpFollowA, a);
    // Effects of their own, outside the unit manager, watching units of their own.
    cQdModelPtJmpBolter defeatedOne(0), leftOne(0);
    cQdEffectPtJmpBolterEffect watchesDefeat(0), watchesLeaver(0);
    watchesDefeat.mpFollowA = &defeatedOne;
    watchesLeaver.mpFollowA = &leftOne;
    defeatedOne.setBeFlag(cUnit::BE_ACTIVE);
    leftOne.setBeFlag(cUnit::BE_ACTIVE);
    watchesDefeat.setBeFlag(cUnit::BE_ACTIVE);
    watchesLeaver.setBeFlag(cUnit::BE_ACTIVE);
    defeatedOne.mState = 3;
    leftOne.setBeFlag(cUnit::BE_DEAD);
    watchesDefeat.moveAfter();
    watchesLeaver.moveAfter();
    EXPECT_FALSE(isUnitAlive(&watchesDefeat)) << "ended with the defeat";
    EXPECT_TRUE(isUnitAlive(&watchesLeaver));
    EXPECT_EQ(watchesLeaver.mpFollowA, nullptr) << "the gone bolter forgotten";
    st.sub(0)->mGameEnd = 1;
    watchesLeaver.move();
    EXPECT_FALSE(isUnitAlive(&watchesLeaver)) << "ended with the game";
    watchesDefeat.setBeFlag(cUnit::BE_NONE);
    watchesLeaver.setBeFlag(cUnit::BE_NONE);
    defeatedOne.setBeFlag(cUnit::BE_NONE);
    leftOne.setBeFlag(cUnit::BE_NONE);
}

// The propeller's effect ends when the player has no propeller power.
TEST(JumpEffects, ThePropellerEffectEndsWithoutThePropellerPower) {
    EnemyStage st({3});
    ASSERT_TRUE(st.toGame());
    cQdModelPtJmpPlayer* p = st.sub(3)->mpPlayer;
    ASSERT_NE(p, nullptr);
    auto* fx = cQdEffectPtJmpPropEffect::create(3, 1);
    ASSERT_TRUE(st.sub(3)->addOwnedUnit(fx, 21));
    p->mPower = cQdModelPtJmpPlayer::PROPELLER;
    p->mSpinFxEnd = 0;
    st.p.frames(2);
    const bool stayed = isUnitAlive(fx);
    p->mPower = cQdModelPtJmpPlayer::BIG;
    st.p.frame();
    EXPECT_FALSE(isUnitAlive(fx));
    (void)stayed;
}

// ---- the coin ring ----

// Built in step with the block ring's place 0, then turned for 1000
// frames at steps 0.5, 1 and 1.5, once held by the stop flag: every place's
// angle each 50 frames, and each place refilled from the coin pattern as
// it passes 60 degrees (the first refills take the empty entries 24-47).
TEST(JumpCoinRing, TurnsInStepWithTheBlockRingAndRefillsFromItsPattern) {
    EnemyStage st({1});
    ASSERT_TRUE(st.toGame());
    cQdUnitSubAreaPtJmp* sub = st.sub(1);
    cQdUnitPtJmpCoinCtrl* ring = sub->mpCoinCtrl;
    ASSERT_TRUE(ring && sub->mpBlockCtrl);
    EXPECT_EQ(ring->mTableIndex, 23);
    for (const CoinRing& g : kCoinRings) {
        SCOPED_TRACE(testing::Message() << "block angle " << g.block << " step " << g.dt << " stop " << g.stopFrom);
        EXPECT_EQ(ring->mState, cQdUnitPtJmpCoinCtrl::IDLE);
        // Each case as from a fresh controller.
        ring->mTableIndex = 23;
        sub->mpBlockCtrl->mStop = 1;
        sub->mpBlockCtrl->mAngle[0] = g.block;
        for (uint32_t i = 0; i < 32; ++i)
            if (sUnit::MoveLine* l = st.p.cab.units.getMoveLine(i)) l->mDeltaTime = g.dt;
        ring->mState = cQdUnitPtJmpCoinCtrl::BUILD;
        st.p.frame();
        ASSERT_EQ(ring->mState, cQdUnitPtJmpCoinCtrl::RUNNING);
        EXPECT_NEAR(ring->mAngle[0], g.first, 1e-3);
        int check = 0;
        std::vector<std::array<int, 3>> refills;
        for (int f = 1; f <= g.frames; ++f) {
            float before[24];
            std::copy(ring->mAngle, ring->mAngle + 24, before);
            ring->mStop = g.stopFrom <= f && f < g.stopTo ? 1 : 0;
            st.p.frame();
            for (int i = 0; i < 24; ++i)
                if (before[i] < 61.0f && ring->mAngle[i] >= 299.0f) refills.push_back({f, i, ring->mpCoin[i] ? 1 : 0});
            if (check < g.checkCount && g.checks[check].frame == f) {
                const CoinCheck& c = g.checks[check++];
                for (int i = 0; i < 24; ++i) {
                    EXPECT_NEAR(ring->mAngle[i], c.angles[i], 2e-3) << "frame " << f << " place " << i;
                    // A coin the player took is gone; none is where the pattern has none.
                    if (ring->mpCoin[i] && isUnitAlive(ring->mpCoin[i])) {
                        EXPECT_TRUE(c.mask >> i & 1) << "frame " << f << " place " << i;
                        EXPECT_EQ(ring->mpCoin[i]->mLook, 1);
                    }
                }
            }
        }
        std::vector<std::array<int, 3>> want;
        for (int i = 0; i < g.refillCount; ++i) want.push_back({g.refills[i][0], g.refills[i][1], g.refills[i][2]});
        EXPECT_EQ(refills, want);
        ring->mState = cQdUnitPtJmpCoinCtrl::CLEAR;
        st.p.frames(2);
        EXPECT_EQ(ring->mState, cQdUnitPtJmpCoinCtrl::IDLE);
        for (cQdModelPtJmpCoin* c : ring->mpCoin) EXPECT_EQ(c, nullptr);
    }
}

TEST(JumpCoinRing, ACoinsPlaceAndTurnOnEitherSide) {
    for (const CoinPlace& g : kCoinPlaces) {
        vector3 p;
        quaternion q;
        cQdUnitPtJmpCoinCtrl::placeAt(g.station, 227.7939f, g.angle, &p, &q);
        SCOPED_TRACE(testing::Message() << "station " << g.station << " angle " << g.angle);
        EXPECT_NEAR(p.x, g.x, 1e-3);
        EXPECT_NEAR(p.y, g.y, 1e-3);
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_NEAR(q.z, g.qz, 1e-5);
        EXPECT_NEAR(q.w, g.qw, 1e-5);
    }
}

// ---- the veil ----

TEST(JumpFade, TheVeilsAlphaStepsThroughAFadeInAndOut) {
    for (const Veil& g : kVeils) {
        SCOPED_TRACE(testing::Message() << "step " << g.dt << " out " << g.fadeOut);
        cQdUnitPtJmpFade fade(0);
        if (g.fadeOut) fade.fadeOut();
        else fade.fadeIn();
        for (int k = 0; k < 24; ++k) EXPECT_EQ(fade.advance(g.dt), g.alpha[k]) << "frame " << k;
        if (g.dt * 24.0f < 20.0f) {
            EXPECT_EQ(fade.mDone, 0) << "still fading";
            continue;
        }
        EXPECT_EQ(fade.mDone, 1);
        EXPECT_EQ(fade.mState, g.fadeOut ? cQdUnitPtJmpFade::OFF : cQdUnitPtJmpFade::HOLD);
    }
}

// Without the screen-draw unit (no station camera) the fade still
// advances in every draw call, and draws nothing.
TEST(JumpFade, WithoutACameraTheFadeAdvancesAndDrawsNothing) {
    primtest::Recorder rec;
    rec.context.setViewport({0, 0, 160, 90});
    cQdUnitPtJmpFade fade(2);
    EXPECT_EQ(fade.mDrawMode, 1u);
    EXPECT_EQ(fade.getDrawView(), stationBitMask(2));
    fade.fadeIn();
    for (int k = 0; k < 20; ++k) fade.draw(&rec.context);
    EXPECT_EQ(fade.mState, cQdUnitPtJmpFade::HOLD);
    EXPECT_EQ(fade.mDone, 1);
    EXPECT_TRUE(rec.quads().empty());
}

// ---- items ----

// A landing's rim angle on either side, with landings beyond the rim's
// width kept at -90 or 90 rather than no angle at all.
TEST(JumpItems, ALandingsRimAngleStaysAnAngleEvenBeyondTheRim) {
    for (const RimCase& g : kRimCases) {
        const float a = cQdModelPtJmpItemBase::rimAngleAt(g.station, g.x);
        EXPECT_TRUE(std::isfinite(a)) << "station " << g.station << " x " << g.x;
        EXPECT_NEAR(a, g.angle, 2e-3) << "station " << g.station << " x " << g.x;
    }
}

// The mushroom's and the switch's fly and ride steps: ballistic flight,
// block-top bounces (the landing effect once), the wheel landing turned
// into a rim angle, the ride with the wheel, and leaving the stage.
TEST(JumpItems, TheFlyAndRideStepsFollowTheirPaths) {
    EnemyStage st({0, 1, 2, 3});
    ASSERT_TRUE(st.toGame());
    for (const ItemFlight& g : kItemFlights) {
        for (int switchItem = 0; switchItem < 2; ++switchItem) {
            SCOPED_TRACE(testing::Message() << "station " << g.station << " x " << g.x << " switch " << switchItem);
            cQdModelPtJmpItemBase* item = switchItem ? static_cast<cQdModelPtJmpItemBase*>(new cQdModelPtJmpTbutton(g.station))
                                                     : new cQdModelPtJmpCappel(g.station);
            st.add(item, uint32_t(g.station));
            st.p.frame();
            ASSERT_TRUE(isUnitAlive(item));
            item->mPos = {g.x, g.y, 30.0f, 0.0f};
            item->mVel = {g.vx, 4.5607f, 0.0f, 0.0f};
            item->mState = 1;
            item->mBlockSeen = 0;
            item->mDeltaTime = 1.0f;
            int effects = 0;
            for (int f = 0; f < g.count; ++f) {
                item->mOnBlock = std::find(std::begin(g.blocks), std::end(g.blocks), f) != std::end(g.blocks);
                item->mOnWheel = f == g.wheel;
                const uint8_t seen = item->mBlockSeen;
                if (item->mState == 1) item->moveState1();
                else item->moveState3();
                effects += item->mBlockSeen != seen;
                const ItemStep& w = g.path[f];
                ASSERT_NEAR(item->mPos.x, w.x, 2e-3) << "frame " << f;
                ASSERT_NEAR(item->mPos.y, w.y, 2e-3) << "frame " << f;
                ASSERT_EQ(item->mState, w.state) << "frame " << f;
                if (w.state == 3) {
                    ASSERT_NEAR(item->mRimAngle, w.angle, 2e-3) << "frame " << f;
                }
            }
            EXPECT_LE(effects, 1) << "the block landing effect plays once";
            item->kill();
            st.p.frame();
        }
    }
}

// The propeller mushroom pops up, turns to drift, and hovers at y -5
// (turning one way) until taken.
TEST(JumpItems, ThePropellerMushroomPopsDriftsAndHovers) {
    EnemyStage st({0, 1, 2, 3});
    ASSERT_TRUE(st.toGame());
    for (const PropPath& g : kPropPaths) {
        SCOPED_TRACE(testing::Message() << "station " << g.station);
        auto* item = st.add(new cQdModelPtJmpPropCappel(g.station), uint32_t(g.station));
        st.p.frame();
        ASSERT_TRUE(isUnitAlive(item));
        EXPECT_NE(item->mpPropeller, nullptr);
        // The steps alone: without motions the pop's motion has ended at once.
        item->setMotionList(nullptr, 0);
        item->mPos = {g.x, g.y, 30.0f, 0.0f};
        item->mVel = {(g.station == 1 || g.station == 3) ? 0.6f : -0.6f, 5.5426f, 0.0f, 0.0f};
        item->mState = 0;
        item->mItemTimer = 0.0f;
        item->mGravity = 0.32f;
        item->mDeltaTime = 1.0f;
        for (int f = 0; f < 90; ++f) {
            switch (item->mState) {
            case 0: item->moveState0(); break;
            case 1: item->moveState1(); break;
            case 2: item->moveState2(); break;
            default: break;
            }
            ASSERT_NEAR(item->mPos.x, g.path[f].x, 2e-3) << "frame " << f;
            ASSERT_NEAR(item->mPos.y, g.path[f].y, 2e-3) << "frame " << f;
            ASSERT_EQ(item->mState, g.path[f].state) << "frame " << f;
        }
        item->kill();
        st.p.frame();
    }
    // Through its own move: the yaw turns one way, 4 degrees a frame.
    auto* item = st.add(new cQdModelPtJmpPropCappel(1), 1);
    st.p.frame();
    const float before = item->getAngle().y;
    st.p.frames(3);
    EXPECT_NEAR(item->getAngle().y - before, -12.0f * 0.017453292f, 1e-3);
}

// Through the real contact pass: a mushroom falling onto the wheel lands
// and rides it, and the player standing there takes it only while it
// rides; a frozen stage holds it, and a taken one dies on its third frame.
TEST(JumpItems, AMushroomLandsOnTheWheelAndIsTakenOnlyWhileRiding) {
    EnemyStage st({0});
    ASSERT_TRUE(st.toGame());
    cQdModelPtJmpPlayer* player = st.sub(0)->mpPlayer;
    ASSERT_NE(player, nullptr);
    auto* m = st.add(new cQdModelPtJmpCappel(0), 0);
    // The player takes the mushroom it made.
    player->mpMushroom = m;
    st.p.frame();
    // Straight above the wheel, away from the player.
    m->mPos = {-330.0f, 10.0f, 30.0f, 0.0f};
    m->mVel = {0.0f, -1.0f, 0.0f, 0.0f};
    ASSERT_TRUE(st.p.runTo([&] { return m->mState != 1; }, 60));
    ASSERT_EQ(m->mState, 3) << "landed on the wheel";
    EXPECT_EQ(player->mGotMushroom, 0);
    const float angle = m->mRimAngle;
    st.p.frame();
    EXPECT_NEAR(std::fmod(m->mRimAngle - angle + 720.0f, 360.0f), 360.0f - 0.27f * m->mDeltaTime, 1e-3)
        << "turns with the wheel";
    // Frozen: it stands.
    st.sub(0)->mFreeze = 1;
    const vector3 at = m->mPos;
    st.p.frames(4);
    EXPECT_EQ(m->mPos.x, at.x);
    EXPECT_EQ(m->mPos.y, at.y);
    st.sub(0)->mFreeze = 0;
    // The player comes to it on the rim.
    bool taken = false;
    for (int f = 0; f < 40 && !taken; ++f) {
        m->mRimAngle = cQdModelPtJmpItemBase::rimAngleAt(0, player->mPos.x);
        st.p.frame();
        taken = m->mState == 4;
    }
    ASSERT_TRUE(taken);
    EXPECT_TRUE(player->mGotMushroom || player->mState == 5) << "the player grows";
    ASSERT_TRUE(st.p.runTo([&] { return !isUnitAlive(m); }, 5));
}

// A flying mushroom over the player is not taken: it only probes.
TEST(JumpItems, AFlyingMushroomIsNotTaken) {
    EnemyStage st({1});
    ASSERT_TRUE(st.toGame());
    cQdModelPtJmpPlayer* player = st.sub(1)->mpPlayer;
    ASSERT_NE(player, nullptr);
    auto* m = st.add(new cQdModelPtJmpCappel(1), 1);
    player->mpMushroom = m;
    st.p.frame();
    for (int f = 0; f < 6; ++f) {
        m->mPos = {player->mPos.x, player->mPos.y + 6.0f, 30.0f, 0.0f};
        m->mVel = {0.0f, 0.5f, 0.0f, 0.0f};
        st.p.frame();
        ASSERT_EQ(m->mState, 1);
    }
    EXPECT_EQ(player->mGotMushroom, 0);
}

// The switch: pressed while riding it turns the bricks into coins and
// builds the coin ring, a second press changes nothing, and the end of
// its time (or of the game) undoes both at once.
TEST(JumpItems, ThePressedSwitchHoldsTheCoinsForItsTimeAndTheGameEndUndoesThem) {
    for (int byEnd = 0; byEnd < 2; ++byEnd) {
        SCOPED_TRACE(testing::Message() << "game end " << byEnd);
        EnemyStage st({2});
        ASSERT_TRUE(st.toGame());
        cQdUnitSubAreaPtJmp* sub = st.sub(2);
        ASSERT_NE(sub->mpCoinCtrl, nullptr);
        ASSERT_NE(sub->mpBlockCtrl, nullptr);
        auto* t = st.add(new cQdModelPtJmpTbutton(2), 2);
        st.p.frame();
        t->mState = 3;
        t->mRimAngle = 20.0f;
        st.p.frame();
        EXPECT_EQ(sub->mSwitchActive, 0);
        t->press();
        t->press();
        st.p.frame();
        EXPECT_EQ(t->mState, 4);
        EXPECT_EQ(sub->mSwitchActive, 1);
        EXPECT_EQ(sub->mpBlockCtrl->mSwitch, 1);
        int bricks = 0;
        for (cQdUnitPtJmpBlockBase* b : sub->mpBlockCtrl->mpBlock)
            if (auto* brick = kxCast<cQdUnitPtJmpBlockBrick>(b)) {
                ++bricks;
                EXPECT_EQ(brick->mSwitch, 1);
            }
        EXPECT_GT(bricks, 0);
        st.p.frames(2);
        EXPECT_EQ(sub->mpCoinCtrl->mState, cQdUnitPtJmpCoinCtrl::RUNNING);
        const float ring = sub->mpCoinCtrl->mAngle[0];
        // Pressed again by another switch while running: not rebuilt.
        t->applySwitch(true);
        st.p.frame();
        EXPECT_EQ(sub->mpCoinCtrl->mState, cQdUnitPtJmpCoinCtrl::RUNNING);
        EXPECT_NEAR(sub->mpCoinCtrl->mAngle[0], ring + 0.27f, 1e-3);
        if (byEnd) {
            st.p.frames(5);
            sub->mGameEnd = 1;
            st.p.frame();
            EXPECT_EQ(sub->mSwitchActive, 0) << "at once";
            EXPECT_EQ(t->mLoopOn, 0);
        } else {
            ASSERT_TRUE(st.p.runTo([&] { return sub->mSwitchActive == 0; }, 320));
            EXPECT_GE(t->mItemTimer, 300.0f);
            EXPECT_EQ(t->mLoopOn, 0);
        }
        EXPECT_EQ(sub->mpBlockCtrl->mSwitch, 0);
        ASSERT_TRUE(st.p.runTo([&] { return sub->mpCoinCtrl->mState == cQdUnitPtJmpCoinCtrl::IDLE; }, 5));
        if (byEnd) {
            EXPECT_EQ(t->mUnitFlags & cUnit::FLAG_DRAW, 0u) << "hidden at the game end";
        } else {
            ASSERT_TRUE(st.p.runTo([&] { return !isUnitAlive(t); }, 5));
        }
    }
}

// The change overlay takes the player's place in front of it and blinks
// through its wave, then ends after frame 24.
TEST(JumpItems, TheChangeOverlayBlinksAndEnds) {
    for (int f = 0; f < 26; ++f) EXPECT_NEAR(cQdModelPtJmpChgPropPlayer::blink(f), kBlink[f], 1e-6) << f;
    EnemyStage st({3});
    ASSERT_TRUE(st.toGame());
    cQdModelPtJmpPlayer* player = st.sub(3)->mpPlayer;
    auto* o = st.add(new cQdModelPtJmpChgPropPlayer(3), 3, 14);
    int frames = 0;
    while (isUnitAlive(o) && frames < 40) {
        st.p.frame();
        ++frames;
        if (isUnitAlive(o) && o->mFrameCount == 1) {
            EXPECT_NEAR(o->mTransparency, kBlink[0], 1e-6);
            EXPECT_EQ(o->mPos.x, player->mPos.x);
            EXPECT_EQ(o->mPos.z, player->mPos.z + 100.0f);
        }
    }
    EXPECT_EQ(frames, 26) << "gone after frame 24";
}

// ---- the screens ----

// The tag's place from the station camera's view; a view without a size
// (a viewport or view height of 0, a scale of 0) keeps the last place.
TEST(JumpScreens, TheTagMapsTheSceneOntoItsScreenAndKeepsItsPlaceWithoutAView) {
    for (const TagCase& g : kTagCases) {
        int32_t x = -7, y = -9;
        const bool mapped = cQdGuiPtJmpPlayer::screenPos(g.station, g.tx, g.ty, g.viewHeight, g.scale, float(g.w), float(g.h),
                                                         g.wx, g.wy, &x, &y);
        SCOPED_TRACE(testing::Message() << "station " << g.station << " view " << g.w << "x" << g.h << " scale " << g.scale
                                        << " point " << g.wx << "," << g.wy);
        EXPECT_EQ(mapped, g.mapped != 0);
        EXPECT_EQ(x, g.mapped ? g.sx : -7);
        EXPECT_EQ(y, g.mapped ? g.sy : -9);
    }
}

// One station's screens at their own times: the title's loop lasts three
// seconds, the first rules page four whatever is pressed, a later page
// turns at a press; the requests of the announcements are taken at the
// next move and cleared.
TEST(JumpScreens, TheTitleAndRulesPlayTheirTimesAndOnlyLaterPagesTurnOnAPress) {
    EnemyStage st({1});
    st.withLayouts();
    st.p.playScreens = true;
    const float second = 1.0f / qdFrameSeconds(1.0f);
    cQdUnitSubAreaPtJmp* sub = nullptr;
    ASSERT_TRUE(st.p.runTo([&] { return (sub = st.sub(1)) && sub->mpTitleGui && sub->mpTitleGui->mState == 2; }, 600));
    cQdGuiPtJmpTitle* title = sub->mpTitleGui;
    EXPECT_NE(title->mpResource, nullptr) << "its layout";
    int loop = 0;
    while (title->mState == 2 && loop < 400) {
        st.p.frame();
        ++loop;
    }
    EXPECT_NEAR(float(loop), 3.0f * second, 1.5f) << "three seconds of the loop";
    ASSERT_TRUE(st.p.runTo([&] { return sub->mpInstructionGui && sub->mpInstructionGui->mState == 2; }, 600));
    cQdGuiPtJmpInstruction* rules = sub->mpInstructionGui;
    EXPECT_NE(rules->mpSkipButton, nullptr);
    const auto press = [&] {
        st.p.rig.hold(1, {mainrig::A});
        st.p.rig.edges->mPress[1] |= 1u << mainrig::A;
        st.p.frame();
        st.p.rig.hold(1, {});
        st.p.rig.edges->mRelease[1] |= 1u << mainrig::A;
        st.p.frame();
    };
    int first = 0;
    while (rules->mState == 2 && first < 600) {
        if (first % 20 == 0) press();
        else st.p.frame();
        first += first % 20 == 0 ? 2 : 1;
    }
    EXPECT_GE(float(first), 4.0f * second - 2.0f) << "the first page is not skipped";
    ASSERT_EQ(rules->mState, 3);
    const float waited = rules->mTime;
    press();
    EXPECT_EQ(rules->mState, 4) << "turned at the press";
    EXPECT_LT(waited, 1.0f);
    // The last pages on presses, then the end and the done flag.
    for (int i = 0; i < 3; ++i) press();
    ASSERT_TRUE(st.p.runTo([&] { return !sub->mpInstructionGui; }, 200));

    cQdGuiPtJmpInsertMedal* ask = sub->mpInsertGui;
    ASSERT_NE(ask, nullptr);
    for (int r : {1, 2, 1}) {
        ask->mRequest = r;
        st.p.frame();
        EXPECT_EQ(ask->mRequest, 0);
        EXPECT_EQ((ask->mUnitFlags & cUnit::FLAG_DISP) != 0, r == 1);
    }
}

// The result shows the medals won in its count for more than eight
// seconds and is done after its end.
TEST(JumpScreens, TheResultShowsTheMedalsWonForMoreThanEightSeconds) {
    EnemyStage st({0});
    st.withLayouts();
    st.p.playScreens = true;
    st.p.timeLimit = 2;
    cQdUnitSubAreaPtJmp* sub = nullptr;
    ASSERT_TRUE(st.p.runTo([&] { return (sub = st.sub(0)) && sub->mpResultGui && sub->mpResultGui->mState == 2; }, 4000));
    cQdGuiPtJmpResult* result = sub->mpResultGui;
    ASSERT_NE(result->mpCountGui, nullptr);
    const cUnitGuiEx::AnimSlot* slot = result->mpCountGui->getSlot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->mCounter[1], int32_t(sub->mWin));
    EXPECT_EQ(result->mMedal, int32_t(sub->mWin));
    int frames = 0;
    while (result->mState == 2 && frames < 800) {
        st.p.frame();
        ++frames;
    }
    EXPECT_GT(float(frames) * qdFrameSeconds(1.0f), 8.0f);
    EXPECT_EQ(result->mpCountGui->mUnitFlags & cUnit::FLAG_DISP, 0u) << "the count hidden at the end";
    ASSERT_TRUE(st.p.runTo([&] { return !sub->mpResultGui; }, 200));
}

} // namespace
