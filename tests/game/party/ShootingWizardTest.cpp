// The shooting game's wizard: its medal values against wizard_golden.py,
// its fire's aim and its key's flight, and on a running two-station game
// the nine shared lives, each hit paid once to the station that scored
// it, and the key's step counted once, also across a cut in its flight.
#include "content/GuiWriter.h"
#include "content/PartyShootingContent.h"
#include "engine/collision/KxRandom.h"
#include "engine/gui/rGUI.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdEffectPtStgBolterEffect.h"
#include "game/party/shooting/cQdGuiPtStgHelp.h"
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"
#include "game/party/shooting/cQdGuiPtStgResultMedalGet.h"
#include "game/party/shooting/cQdModelPtStgPelkwit.h"
#include "game/party/shooting/cQdModelPtStgKey.h"
#include "game/party/shooting/cQdModelPtStgMurla.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "tests/game/party/PartyRig.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

namespace ptwizard {

#include "tests/game/party/wizard_golden.inc"

using Sub = cQdUnitSubAreaPtStg;
using Wizard = cQdModelPtStgMurla;

// A sub-area built on its own, with no party rig stepping it, for tests that call a model's
// methods by hand. The destructor frees the units left on its two lists, since no frame runs here
// to end them.
struct LoneSub {
    Sub* sub;
    LoneSub(int32_t station, uint32_t mode) {
        QdPtStgResumeBlock b;
        b.gameMode = mode;
        sub = new Sub(station, b);
    }
    ~LoneSub() {
        // Both lists are emptied after their units are deleted and before the sub-area itself
        // goes, so its destructor meets no pointer to a deleted unit.
        for (KxArray* list : {&sub->mTrackedUnits, &sub->mOwnedUnits}) {
            for (uint32_t i = 0; i < list->getLength(); ++i) delete static_cast<cUnit*>(list->getElement(i));
            list->setLength(0);
        }
        delete sub;
    }
};

TEST(ShootingWizard, ItsMedalTablesGiveTheScriptsValueForEveryDraw) {
    for (uint32_t level = 0; level < 4; ++level)
        for (uint32_t mode = 0; mode < 3; ++mode)
            for (uint32_t d = 0; d < 100; ++d) {
                // The second argument picks the table: 0 serves lives 1 to 8, 1 serves the ninth.
                // The golden arrays are indexed by level, mode and draw in the same order as the
                // loops.
                EXPECT_EQ(Sub::tableValue(Wizard::MURLA, 0, level, mode, d), kWizLives[level][mode][d])
                    << "lives 1-8, level " << level << ", mode " << mode << ", draw " << d;
                EXPECT_EQ(Sub::tableValue(Wizard::MURLA, 1, level, mode, d), kWizLast[level][mode][d])
                    << "life 9, level " << level << ", mode " << mode << ", draw " << d;
            }
}

TEST(ShootingWizard, ItsStartDrawsTheValuesOfItsNineLives) {
    // The generator is global, so its state is put back after the loop and later tests draw as if
    // this one had not run.
    const KxRandom saved = gRandom;
    for (const WizDraw& r : kWizDraws) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", level " << r.level << ", seed " << r.seed);
        LoneSub lone(1, uint32_t(r.mode));
        // Level 3 is reached through the low-bet flag; rows of another level leave the flag at 0.
        lone.sub->mLowBet = r.level == 3 ? 1 : 0;
        // Seeded after the sub-area is built and just before the wizard, so numbers taken while
        // building the sub-area cannot shift the draws compared below.
        gRandom = KxRandom(r.seed);
        Wizard w(1, 2, 0);
        // The wizard is declared after the lone sub-area and so is destroyed first, which keeps
        // this pointer valid for the wizard's whole life.
        w.mSubArea = lone.sub;
        w.start();
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(w.mMedalValue[i], r.values[i]) << "life " << i + 1;
        EXPECT_EQ(w.mState, int32_t(Wizard::WALK));
        EXPECT_EQ(w.mStep, int32_t(Wizard::APPEAR));
        EXPECT_FLOAT_EQ(w.mYaw, -70.0f);
        EXPECT_FLOAT_EQ(w.mPos.y, 190.0f);
        w.kill();
    }
    gRandom = saved;
}

TEST(ShootingWizard, ItsFireFliesTowardTheAimedPointOnItsSide) {
    for (const WizAim& a : kWizAims) {
        SCOPED_TRACE(testing::Message() << a.fx << "," << a.fy << " -> " << a.tx << "," << a.ty << " dir " << a.direction);
        float vx = 0.0f, vy = 0.0f;
        cQdModelPtStgMurlaFire::aim({a.fx, a.fy, 0.0f, 0.0f}, {a.tx, a.ty, 0.0f, 0.0f}, a.direction, &vx, &vy);
        EXPECT_NEAR(vx, a.vx, 1e-5f);
        EXPECT_NEAR(vy, a.vy, 1e-5f);
    }
}

TEST(ShootingWizard, ItsKeyFliesToTheStationsSlotIn18Frames) {
    for (const WizKey& k : kWizKeys) {
        SCOPED_TRACE(testing::Message() << "station " << k.station << ", kind " << k.kind);
        LoneSub lone(k.station, 0);
        cQdModelPtStgKey key(k.station, k.kind);
        key.mSubArea = lone.sub;
        key.mPos = {k.x, k.y, 0.0f, 0.0f};
        key.mState = cQdModelPtStgKey::WAIT;
        // State, timer and delta time are set by hand so that a single move ends the wait. That
        // move does not count as flight: the 18 frames are the moves after it.
        key.mTimer = 17.0f;
        key.mDeltaTime = 1.0f;
        key.move();   // the wait is over: the flight begins
        ASSERT_EQ(key.mState, int32_t(cQdModelPtStgKey::FLY));
        const int at[3] = {1, 9, 18};
        int n = 0;
        for (int f = 1; f <= 18; ++f) {
            key.move();
            // The golden points are for frames 1, 9 and 18. n steps through them, and testing n <
            // 3 first keeps at[n] inside the array once the last point has been checked.
            if (n < 3 && f == at[n]) {
                EXPECT_NEAR(key.mPos.x, k.at[n][0], 1e-3f) << "frame " << f;
                EXPECT_NEAR(key.mPos.y, k.at[n][1], 1e-3f) << "frame " << f;
                ++n;
            }
        }
        // Arrival must come in the same move that reaches the last golden point; a flight one
        // frame longer would still be in FLY here.
        EXPECT_EQ(key.mState, int32_t(cQdModelPtStgKey::ARRIVED));
        EXPECT_EQ(key.mArrived, 1u);
    }
}

// Two seated stations of the party game; the spawner's own enemies are
// sent away, the test's wizards stay.
struct WizField {
    partyrig::Party p{partyrig::SHOOTING};
    std::set<const cUnit*> ours;
    WizField() {
        p.timeLimit = 60;
        p.seat(0, 40);
        p.seat(1, 40);
        // Neither station presses anything, so the hits on the test's wizards come from its own
        // hit() calls.
        p.presses = [](uint32_t, uint32_t) { return false; };
        p.enter();
        // The wait may also end at its 3000 frame cap with a station not running. A constructor
        // cannot use ASSERT, so a test has to check running() before it touches the sub-areas.
        for (int i = 0; i < 3000 && !(running(0) && running(1)); ++i) p.frame();
    }
    bool running(uint32_t s) const {
        return p.gameRunning() && p.shootingSub(s) && p.shootingSub(s)->mpEnemyCtrl && p.shootingSub(s)->isGameRunning();
    }
    Sub* sub(uint32_t s) const { return p.shootingSub(s); }
    // Adds a wizard at the middle of the station's field. Registering it in ours is what keeps
    // frame() from sending it away with the spawner's enemies.
    Wizard* wizard(uint32_t s) {
        auto* w = new Wizard(int32_t(s), s == 0 ? 1 : 2, 0);
        w->mPos = {sub(s)->getFieldCentreX(), 0.0f, 0.0f, 0.0f};
        EXPECT_TRUE(sub(s)->addOwnedUnit(w, nQdPtStg::kEffectLine));
        ours.insert(w);
        return w;
    }
    // The unit is still on a move line (it may have been deleted: only compared).
    bool onLine(const cUnit* unit) {
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
                    if (u == unit) return true;
        return false;
    }
    // The sweep follows the step, so an enemy that appears in a frame is told to leave before the
    // next one. The next unit is read after leave(), so leave() must not delete the unit at once.
    void frame() {
        p.frame();
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
                    if (auto* e = kxCast<cQdModelPtStgEnemy>(u); e && !ours.count(e) && e->mState != Wizard::FINISH)
                        e->leave();
    }
};

// scorer[h] is the station whose wizard takes hit h + 1. Its last entry decides who gets the
// defeat and the key; cutInFlight restarts the game before the key has landed.
struct WizHitCase {
    const char* name;
    uint32_t scorer[9];
    bool cutInFlight;
};

const WizHitCase kWizHitCases[] = {
    {"all nine at station 0", {0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    {"the sixth at station 0, the ninth at station 1", {0, 0, 0, 0, 0, 0, 1, 1, 1}, false},
    {"taking turns, station 1 last", {0, 1, 0, 1, 0, 1, 0, 1, 1}, false},
    {"the ninth at station 0, a cut while the key flies", {1, 1, 1, 0, 0, 0, 1, 1, 0}, true},
};

TEST(ShootingWizard, NineHitsShareTheLivesAndPayEachScorerOnce) {
    for (const WizHitCase& c : kWizHitCases) {
        SCOPED_TRACE(c.name);
        WizField f;
        ASSERT_TRUE(f.running(0) && f.running(1));
        cQdUnitPtStgCenterCtrl* centre = f.p.shootingCentre();
        ASSERT_NE(centre, nullptr);
        ASSERT_EQ(centre->mWizardCount, 9u);
        Wizard* w[2] = {f.wizard(0), f.wizard(1)};
        f.frame();   // both started
        // The values are written after the first frame because start() draws its own and would
        // overwrite them. Life n pays n medals and the ninth pays 0, so a payment shows which life
        // it was for.
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t i = 0; i < 9; ++i) w[s]->mMedalValue[i] = i < 8 ? int32_t(i + 1) : 0;
        // Step counts by station and key kind before the first hit; later checks compare against
        // these and do not assume a count of zero.
        const uint32_t steps0[2][2] = {{f.p.jpSteps(0, 0), f.p.jpSteps(0, 1)}, {f.p.jpSteps(1, 0), f.p.jpSteps(1, 1)}};
        uint32_t hits[2] = {}, medals[2] = {};
        for (uint32_t h = 0; h < 9; ++h) {
            SCOPED_TRACE(testing::Message() << "hit " << h + 1);
            const uint32_t s = c.scorer[h];
            ASSERT_TRUE(nQdParty::alive(w[s]));
            const uint16_t win0[2] = {f.sub(0)->mWin, f.sub(1)->mWin};
            w[s]->hit(1, 0);
            f.frame();
            EXPECT_EQ(centre->mWizardCount, 8u - h);
            // The value follows the shared life, not the wizard's own number of hits. With the
            // stations taking turns, hit 2 is the first on station 1's wizard, yet it pays 2, the
            // value of life 2.
            const uint32_t paid = h < 8 ? h + 1 : 0;   // life h + 1
            EXPECT_EQ(uint32_t(f.sub(s)->mWin - win0[s]), paid);
            EXPECT_EQ(f.sub(1 - s)->mWin, win0[1 - s]);
            // The ninth hit adds to neither total. When the stations take turns, station 0 ends
            // with hits 1, 3, 5 and 7, that is 4 hits and 16 medals, and station 1 with hits 2, 4,
            // 6 and 8, that is 4 hits and 20 medals.
            if (h < 8) {
                ++hits[s];
                medals[s] += paid;
            }
            EXPECT_EQ(f.sub(s)->mWizardHits, hits[s]);
            EXPECT_EQ(f.sub(s)->mWizardMedals, medals[s]);
            // The wizard that takes the third or the sixth shared hit staggers, with 6 or 3 lives
            // left, whichever station took the hits before.
            if (h == 2 || h == 5) {
                EXPECT_EQ(w[s]->mState, int32_t(Wizard::DAMAGED));
            }
            if (h == 8) {
                EXPECT_EQ(w[s]->mState, int32_t(Wizard::KNOCKED));
                ASSERT_NE(w[s]->mKey, nullptr);
            }
        }
        const uint32_t last = c.scorer[8];
        // Copied now because the key and its wizard may be gone by the last check. The kind must
        // be 0 or 1, as 1 - kind stands for the other one.
        const int32_t kind = w[last]->mKey->mKeyKind;
        for (uint32_t s = 0; s < 2; ++s) {
            EXPECT_EQ(f.sub(s)->mWizardDefeats, s == last ? 1u : 0u);
            EXPECT_EQ(uint32_t(f.sub(s)->mKeyA + f.sub(s)->mKeyB), s == last ? 1u : 0u);
            // The step is already counted in the frame of the ninth hit, before the key has flown;
            // that is why a cut during the flight must not lose it.
            EXPECT_EQ(f.p.jpSteps(s, uint32_t(kind)), steps0[s][kind] + (s == last ? 1u : 0u));
            EXPECT_EQ(f.p.jpSteps(s, uint32_t(1 - kind)), steps0[s][1 - kind]);
        }
        // A hit with no life left changes nothing but the hit points.
        const uint16_t winLast = f.sub(1 - last)->mWin;
        // The other wizard still stands although the shared lives are used up. One hit point is
        // forced so that this hit takes it to 0, and no frame runs before the checks, so they see
        // the effect of hit() alone.
        w[1 - last]->mHitPoint = 1;
        w[1 - last]->hit(1, 0);
        EXPECT_EQ(w[1 - last]->mHitPoint, 0);
        EXPECT_EQ(centre->mWizardCount, 0u);
        EXPECT_EQ(f.sub(1 - last)->mWin, winLast);
        EXPECT_EQ(f.sub(1 - last)->mWizardHits, hits[1 - last]);
        if (c.cutInFlight) {
            // Five frames on, the game is cut and restarted. From here on the old wizard and
            // sub-area pointers are not used, just the copied station, kind and counts.
            for (int i = 0; i < 5; ++i) f.frame();
            f.p.killAndRestart();
            ASSERT_TRUE(f.p.runToMain());
        } else {
            for (int i = 0; i < 120; ++i) f.frame();   // the key has flown and the wizard gone
            EXPECT_FALSE(f.onLine(w[last]));
        }
        // Still exactly one step more than at the start: neither the key's landing in the uncut
        // cases nor the restart after a cut may count it a second time.
        EXPECT_EQ(f.p.jpSteps(last, uint32_t(kind)), steps0[last][kind] + 1u);
        if (c.cutInFlight) f.p.expectLedger();
    }
}

TEST(ShootingGuis, AFieldPointIsPlacedOnTheStationsFrameAsTheScriptSays) {
    for (const WizPlace& p : kWizPlaces) {
        // The outputs start at -7 so that a coordinate the function fails to write does not pass
        // as a leftover from the previous row.
        int32_t sx = -7, sy = -7;
        nQdPtStg::rewardScreenPos(p.x, p.y, &sx, &sy);
        EXPECT_EQ(sx, p.sx) << p.x << "," << p.y;
        EXPECT_EQ(sy, p.sy) << p.x << "," << p.y;
    }
}

// One station's party game to its end: the balloon follows the walking
// Pelkwit; the result shows the bonus, pops up the medals got with the
// bonus, and the bonus is credited once, in the frame the result asks.
TEST(ShootingGuis, TheBalloonFollowsThePelkwitAndTheResultPaysItsBonusOnce) {
    partyrig::Party p{partyrig::SHOOTING};
    p.timeLimit = 8;
    p.playScreens = true;
    p.seat(0, 30);
    p.presses = [](uint32_t, uint32_t) { return false; };
    // The layouts go into the folder before the game is entered, so they are there when its
    // screens load; the result's resource is checked for this further down.
    for (const auto& [path, layout] : content::shootingLayouts())
        EXPECT_TRUE(p.rig.screen.folder.add(path, &rGUI::DTI, content::writeGui(layout))) << path;
    p.enter();
    bool balloonSeen = false, medalGetSeen = false;
    // INT32_MIN means no balloon point has been recorded yet, so the first frame with a balloon is
    // not compared.
    int32_t world[2] = {INT32_MIN, INT32_MIN};
    int32_t credits = 0, creditFrames = 0, bonus = -1;
    cQdGuiPtStgPartyResult* result = nullptr;
    uint16_t credit = p.cab.sat().mCredit[0];
    for (int i = 0; i < 6000 && !p.inMain(); ++i) {
        p.frame();
        Sub* sub = p.shootingSub(0);
        if (sub && sub->mpPelkwit && nQdParty::alive(sub->mpPelkwit))
            if (cQdModelPtStgPelkwitStage* stage = sub->mpPelkwit->stage(); stage && stage->mHelp) {
                cQdGuiPtStgHelp* h = stage->mHelp;
                // The balloon moves before the stage writes this frame's point.
                if (sub->mpPelkwit->mWalking && h->mState == cQdGuiPtStgHelp::PLAYING && world[0] != INT32_MIN) {
                    balloonSeen = true;
                    EXPECT_TRUE(h->mVisible);
                    // The world point is this frame's position of the Pelkwit, while the screen
                    // position comes from the point saved in the previous frame, so the balloon
                    // trails by one frame.
                    EXPECT_EQ(h->mWorldX, int32_t(sub->mpPelkwit->mPos.x));
                    int32_t sx, sy;
                    nQdPtStg::rewardScreenPos(world[0], world[1], &sx, &sy);
                    EXPECT_EQ(h->mScreenX, sx);
                    EXPECT_EQ(h->mScreenY, sy);
                    EXPECT_FLOAT_EQ(h->mPosition.x, float(sx));
                }
                world[0] = h->mWorldX;
                world[1] = h->mWorldY;
            }
        if (sub && sub->mpResultGui && nQdParty::alive(sub->mpResultGui)) {
            // After the loop this pointer is compared with null and not followed, as the result
            // may be deleted by then. The bonus is copied out while the result is alive.
            result = sub->mpResultGui;
            bonus = result->mBonus;
            EXPECT_NE(result->mpResource, nullptr) << "the result's layout loads";
            if (result->mpMedalGet && nQdParty::alive(result->mpMedalGet)) {
                medalGetSeen = true;
                EXPECT_EQ(result->mpMedalGet->mCount, result->mBonus);
            }
            // Counting the frames as well as the sum catches a split payment: a bonus of 5 paid as
            // 2 and 3 would give the right sum but two credit frames.
            if (p.cab.sat().mCredit[0] != credit) {
                ++creditFrames;
                credits += int32_t(p.cab.sat().mCredit[0]) - int32_t(credit);
                EXPECT_TRUE(result->mCredited);
                EXPECT_EQ(sub->mProgress, int32_t(Sub::PROGRESS_PAID));
                EXPECT_EQ(sub->mPendingBonus, 0u);
            }
            EXPECT_EQ(sub->mCredited, result->mCredited);
        }
        // Updated in every frame, with or without a result on screen, so a credit change from
        // before the result appears is not taken for the bonus.
        credit = p.cab.sat().mCredit[0];
    }
    EXPECT_TRUE(balloonSeen);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(p.inMain() || p.runToMain());
    // The bonus came in one frame, as much as the result showed.
    EXPECT_GE(bonus, 0);
    EXPECT_EQ(credits, bonus);
    // A bonus of 0 is valid: then no frame may change the credit while the result is up, and the
    // medal pop-up must not have appeared.
    EXPECT_EQ(creditFrames, bonus > 0 ? 1 : 0);
    EXPECT_EQ(medalGetSeen, bonus > 0);
    p.expectLedger();
}

} // namespace ptwizard
