// The enemies of the reel stage: the mushroom enemies in three sizes, the
// turtles, the plant, the bullets, the hammer-thrower and his hammers, the
// boss junior and his clown car.
#include "game/reel/model/cQdUnitModelReelObjects.h"

#include "engine/app/cResource.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sMain.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uMaterialControl.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"

#include <numbers>

// Runs the enemies' actions: each class turns an action kind into motions in runAction() and ties
// sounds and effects to motion frames in updateAction(). The cue flags make each cue fire once, so
// within one motion every cue needs a flag number of its own. Most classes build on the shared
// reel model base; the hammer stands alone on uModel, keeps its own clock and computes its flight.
// Effects are either held in a single pointer and killed by the model, or kept in a list that
// move() clears of dead entries.
KX_IMPLEMENT_CLASS(cQdUnitModelReelGrumb, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelGrumbBig, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelGrumbMax, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelTarpo, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelPlotto, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelVellu, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelBolter, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelMagnumBolter, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelDulkes, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelHammer, uModel)
KX_IMPLEMENT_CLASS(cQdUnitModelReelDraxuJr, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitModelReelDraxuClown, cUnitModelEx)

namespace {
// A null unit counts as not live, like one that is no longer new or active.
bool unitLive(const cUnit* u) {
    const uint32_t be = u ? u->getBeFlag() : cUnit::BE_NONE;
    return be == cUnit::BE_NEW || be == cUnit::BE_ACTIVE;
}
} // namespace

// ---- what the enemies share ----

cQdUnitModelReelEnemyBase::cQdUnitModelReelEnemyBase(int32_t station, uint32_t capacity) {
    m_iStation = station;
    // A capacity of 0 means that the class keeps no list, and keep() then ignores what it is
    // given.
    m_bKeepsEffects = capacity > 0;
    if (capacity) m_aEffects.setCapacity(capacity);
}

// Takes the result of placeEffect() directly, so a null effect is allowed and skipped.
void cQdUnitModelReelEnemyBase::keep(uEffect* fx) {
    if (!fx || !m_bKeepsEffects) return;
    // A full list grows by 16 before the add: a capacity of 4 becomes 20.
    if (m_aEffects.getLength() >= m_aEffects.getCapacity()) m_aEffects.setCapacity(m_aEffects.getCapacity() + 16);
    m_aEffects.add(fx);
}

// The kept effects are forgotten at the first move after they died, also
// while the station is blocked.
void cQdUnitModelReelEnemyBase::move() {
    // The index moves on only past a live effect. After a removal the same index holds an entry
    // not yet looked at.
    for (uint32_t i = 0; i < m_aEffects.getLength();) {
        if (unitLive(static_cast<cUnit*>(m_aEffects.getElement(i)))) ++i;
        else m_aEffects.removeAt(i);
    }
    cQdUnitModelReelBase::move();
}

// Clears the stage at once for a skip: live effects are killed, those already dying are just
// forgotten, and the list ends empty.
void cQdUnitModelReelEnemyBase::onSkip() {
    while (m_aEffects.getLength() > 0) {
        auto* u = static_cast<cUnit*>(m_aEffects.getElement(0));
        if (unitLive(u)) u->kill();
        m_aEffects.removeAt(0);
    }
    killOwned(m_pEffect);
}

// The list's effects outlive the model: the sub-area holds them too.
void cQdUnitModelReelEnemyBase::kill() {
    killOwned(m_pEffect);
    cQdUnitModelReelBase::kill();
}

// Returns the index of the first cue that is due and not yet fired, or -1. At most one fires per
// call: with frames 102, 125, 147 and 170 and the motion at 130, the first call gives 0, the next
// gives 1 and the one after -1. It uses flags firstFlag to firstFlag + n - 1, which no cueDue() of
// the same motion may share.
int32_t cQdUnitModelReelEnemyBase::chainDue(uint32_t firstFlag, const float* frames, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        bool& flag = m_bCue[firstFlag + i];
        if (flag || motionFrame() < frames[i]) continue;
        flag = true;
        return int32_t(i);
    }
    return -1;
}

// ---- mushroom enemies ----

void cQdUnitModelReelGrumb::start() {
    startCommon();
    loadResources("QD/cmn/mod/enm/grumb/GRUMB", "QD/reel/mot/enm/grumb/reel_grumb_l",
                  "QD/fever/mot/enm/grumb/fvr_grumb_l", "QD/cmn/mod/enm/grumb/grumb");
}

void cQdUnitModelReelGrumb::setAction(int32_t kind) {
    // Cleared before the base call, so that a flag raised by the new action itself is not wiped.
    m_bIdleLoop = false;
    cQdUnitModelReelBase::setAction(kind);
}

void cQdUnitModelReelGrumb::runAction() {
    const int32_t k = m_iActionKind;
    // Kinds 0 to 6 play the motion of the same number; later kinds map to motions from 256 on.
    if (k >= 0 && k <= 6) return runMotionOnce(uint32_t(k));
    switch (k) {
    case 7: {
        // Comparing the step before and after the call finds the one call in which the follow-up
        // motion takes over; the idle loop is switched on there and not earlier.
        const int32_t before = m_iActionStep;
        runFollowUp(256, 0.0f, 257, 10.0f);
        if (before == 1 && m_iActionStep == 2) m_bIdleLoop = true;
        break;
    }
    case 8:
        // This kind enters the idle motion directly, so the loop is on from its first step.
        if (m_iActionStep == 0) m_bIdleLoop = true;
        runImmediate(257, 0.0f);
        break;
    case 9: runMotionOnce(258, false, 10.0f); break;
    case 10: runMotionOnce(260, false, 10.0f); break;
    case 11: runMotionOnce(262, false, 10.0f); break;
    case 12: runFrameEnd(259, 10.0f, 225.0f); break;
    case 13: runFrameEnd(261, 10.0f, 295.0f); break;
    default: break;
    }
}

void cQdUnitModelReelGrumb::moveAfterAction() {
    // The loop waits for the action to be over and the current motion to have ended, so it never
    // cuts into either.
    if (m_iActionKind != kNoAction || !m_bIdleLoop || !getMotion(0).isEnd()) return;
    // Motions 257 and 263 take turns: after 257 comes 263, and after anything else 257.
    playMotion(motionNo() == 257 ? 263 : 257, 10.0f, 0.0f, 1.0f, 0);
}

void cQdUnitModelReelGrumb::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() == 256 && cueDue(0, 15.0f)) cueSound(6, 0);
}

void cQdUnitModelReelGrumbBig::start() {
    startCommon();
    loadResources("QD/cmn/mod/enm/grumb_big/GRUMB_BIG", "QD/reel/mot/enm/grumb_big/reel_grumb_big_l", nullptr,
                  "QD/cmn/mod/enm/grumb_big/grumb_big");
}

// The cue flags are cleared by setAction alone.
void cQdUnitModelReelGrumbBig::updateAction() {
    // The base's updateAction() is not called here, so the last motion number has to be stored by
    // hand.
    m_iLastMotionNo = int32_t(motionNo());
    switch (motionNo()) {
    case 0: {
        // Flags 0 to 3 belong to these four steps and flag 4 to the last effect. Steps 0 and 2
        // pass 1 to placeEffect(), steps 1 and 3 pass 2, so the dust changes sides of the pair
        // each time.
        static constexpr float kDust[4] = {102.0f, 125.0f, 147.0f, 170.0f};
        if (const int32_t i = chainDue(0, kDust, 4); i >= 0)
            keep(placeEffect("eff_dgmb_b", (i & 1) ? 2 : 1, true));
        if (cueDue(4, 176.0f)) keep(placeEffect("eff_dgmb_d", 0, false));
        break;
    }
    case 1:
        if (cueDue(4, 335.0f)) keep(placeEffect("eff_dgmb_d", 0, false));
        break;
    case 2:
        if (cueDue(4, 315.0f)) keep(placeEffect("eff_dgmb_d", 0, false));
        break;
    default: break;
    }
}

void cQdUnitModelReelGrumbMax::start() {
    startCommon();
    loadResources("QD/cmn/mod/enm/grumb_max/GRUMB_MAX", "QD/reel/mot/enm/grumb_max/reel_grumb_max_l", nullptr,
                  "QD/cmn/mod/enm/grumb_max/grumb_max");
}

void cQdUnitModelReelGrumbMax::updateAction() {
    m_iLastMotionNo = int32_t(motionNo());
    if (motionNo() != 0) return;
    // Nine steps take flags 0 to 8, which is why the closing effect below uses flag 9.
    static constexpr float kDust[9] = {101.0f, 124.0f, 147.0f, 170.0f, 193.0f, 215.0f, 238.0f, 260.0f, 284.0f};
    if (const int32_t i = chainDue(0, kDust, 9); i >= 0) keep(placeEffect("eff_dgmb_a", (i & 1) ? 2 : 1, true));
    if (cueDue(9, 299.0f)) keep(placeEffect("eff_dgmb_c", 0, false));
}

// ---- turtles ----

namespace {
// The turtle and the winged turtle share one start: parts 17 and 19 stay
// hidden, and a missing file binds nothing in its place.
void startTurtle(cQdUnitModelReelEnemyBase& m) {
    // Both starts call this after startCommon() and before loading their files.
    m.hideParts((1u << 17) | (1u << 19));
}
} // namespace

void cQdUnitModelReelTarpo::start() {
    startCommon();
    startTurtle(*this);
    loadResources("QD/cmn/mod/enm/tarpo/TARPO", "QD/reel/mot/enm/tarpo/reel_tarpo_l", nullptr,
                  "QD/cmn/mod/enm/tarpo/tarpo", true);
}

void cQdUnitModelReelPlotto::start() {
    startCommon();
    startTurtle(*this);
    // These are the same files that the Tarpo start loads, so a changed path has to be changed in
    // both places.
    loadResources("QD/cmn/mod/enm/tarpo/TARPO", "QD/reel/mot/enm/tarpo/reel_tarpo_l", nullptr,
                  "QD/cmn/mod/enm/tarpo/tarpo", true);
}

void cQdUnitModelReelTarpo::runAction() {
    const uint32_t no = uint32_t(m_iActionKind);
    // Only motions 0 and 1 spawn the held effect in updateAction(), so only their end has one to
    // kill.
    if (runOnceEnded(no) && no <= 1) killOwned(m_pEffect);
}

void cQdUnitModelReelTarpo::updateAction() {
    cQdUnitModelReelBase::updateAction();
    const uint32_t no = motionNo();
    if (no > 1) return;
    // Flag use in this method: 0 for the held effect, 1 to 3 for the hit effects, 4 for the first
    // sound and 5 to 7 for the hit sounds.
    if (cueDue(0, no == 0 ? 114.0f : 143.0f)) {
        killOwned(m_pEffect);
        m_pEffect = spawnEffect("eff_tib_murl", -1);
    }
    if (cueDue(4, 13.0f)) cueSound(6, 0);
    if (no != 1) return;
    static constexpr float kHits[3] = {152.0f, 160.0f, 164.0f};
    // Stations 1 and 3 are mirrored, so the hit effect is shifted the other way there.
    const float dx = m_iStation == 1 || m_iStation == 3 ? 20.0f : -20.0f;
    if (chainDue(1, kHits, 3) >= 0) keep(placeEffect("eff_hit_a", 0, false, dx));
    // Each hit sound has its own flag, so several can start in one move while the effects come one
    // per call. If the motion jumps from 150 to 161, sounds 54 and 55 start together and the
    // second effect follows on the next move.
    for (uint32_t i = 0; i < 3; ++i)
        if (cueDue(5 + i, kHits[i])) cueSound(2, 54 + int32_t(i));
}

// ---- plant ----

void cQdUnitModelReelVellu::start() {
    startCommon();
    loadResources("QD/cmn/mod/enm/vellu/VELLU", "QD/reel/mot/enm/vellu/reel_vellu_l", nullptr,
                  "QD/cmn/mod/enm/vellu/vellu", true);
}

void cQdUnitModelReelVellu::runAction() {
    switch (m_iActionKind) {
    case 0: runMotionOnce(0); break;
    case 1: runFollowUp(1, 0.0f, 2, 10.0f); break;
    case 2:
        // This kind is run by hand because it has a second condition beside the motion's end; the
        // time is set to 0 here and grows from the next call on.
        if (m_iActionStep == 0) {
            playMotion(3, 0.0f, 0.0f, 1.0f, 0);
            show(true);
            m_fActionTime = 0.0f;
            m_iActionStep = 1;
            break;
        }
        if (m_iActionStep != 1) break;
        m_fActionTime += mainFrameDelta();
        // Both must hold: a motion that ends early still leaves the model on screen until 95 have
        // been counted, and a longer one is played out.
        if (motionEnded() && m_fActionTime >= 95.0f) {
            killOwned(m_pEffect);
            show(false);
            m_iActionStep = 2;
            m_bActionDone = true;
        }
        break;
    case 3: runMotionOnce(4); break;
    default: break;
    }
}

void cQdUnitModelReelVellu::updateAction() {
    cQdUnitModelReelBase::updateAction();
    if (motionNo() != 3) return;
    // The effect comes in a right and a left form, chosen by the side the station stands on.
    // Holding it lets kind 2 end it together with the motion.
    if (cueDue(0, 13.0f))
        m_pEffect = placeEffect(m_iStation == 1 || m_iStation == 3 ? "eff_velu_a_r" : "eff_velu_a_l", 8, false);
    if (cueDue(1, 13.0f)) cueSound(6, 6);
}

// ---- bullets ----

void cQdUnitModelReelBolter::start() {
    startCommon();
    loadResources("QD/cmn/mod/enm/bolter/BOLTER", "QD/reel/mot/enm/bolter/reel_bolter_l", nullptr,
                  "QD/cmn/mod/enm/bolter/bolter");
}

void cQdUnitModelReelMagnumBolter::start() {
    startCommon();
    loadResources("QD/cmn/mod/enm/bolter_mag/BOLTER_MAG", "QD/reel/mot/enm/bolter_mag/reel_bolter_mag_l", nullptr,
                  "QD/cmn/mod/enm/bolter_mag/bolter_mag");
}

const cQdUnitModelReelBolter::Cue* cQdUnitModelReelBolter::cueOf(uint32_t motion) const {
    // The row is the motion number. A motion outside the table gives null, and updateAction() then
    // plays neither smoke nor sound.
    static constexpr Cue kCues[6] = {{72, 27}, {72, 27}, {80, 43}, {90, 57}, {103, 73}, {113, 87}};
    return motion < 6 ? &kCues[motion] : nullptr;
}

const cQdUnitModelReelBolter::Cue* cQdUnitModelReelMagnumBolter::cueOf(uint32_t motion) const {
    // The same lookup with three rows, for motions 0 to 2.
    static constexpr Cue kCues[3] = {{75, 7}, {75, 7}, {150, 87}};
    return motion < 3 ? &kCues[motion] : nullptr;
}

void cQdUnitModelReelBolter::runAction() {
    // Ends smoke that is still held when the action finishes before the motion has reached its
    // smokeEnd.
    if (runOnceEnded(uint32_t(m_iActionKind))) killOwned(m_pEffect);
}

void cQdUnitModelReelBolter::updateAction() {
    cQdUnitModelReelBase::updateAction();
    const Cue* c = cueOf(motionNo());
    if (!c) return;
    const float f = motionFrame();
    // Smoke starts only at frame 0, and the held pointer keeps a second pass at frame 0 from
    // starting another. After smokeEnd the frame is past 0, so it does not come back.
    if (f == 0.0f && !m_pEffect) m_pEffect = spawnEffect(smoke(), -1);
    if (f >= c->smokeEnd && m_pEffect) killOwned(m_pEffect);
    if (cueDue(0, c->sound)) cueSound(6, 1);
}

// ---- hammer-thrower ----

void cQdUnitModelReelDulkes::start() {
    startCommon();
    loadResources("QD/cmn/mod/enm/dulks/dulks", "QD/fever/mot/enm/dulks/fvr_dulkes_l", nullptr,
                  "QD/cmn/mod/enm/dulks/dulks");
}

float cQdUnitModelReelDulkes::nextIdleRandom() { return gRandom.nextFloat(); }

void cQdUnitModelReelDulkes::setAction(int32_t kind) {
    // Cleared first for the same reason as in the mushroom enemy: the new action may switch the
    // loop on again.
    m_bIdleLoop = false;
    cQdUnitModelReelBase::setAction(kind);
}

void cQdUnitModelReelDulkes::moveAfterAction() {
    if (m_iActionKind != kNoAction || !m_bIdleLoop || !getMotion(0).isEnd()) return;
    // A low draw puts motion 8 in between and leaves the count alone, so the alternation below
    // goes on where it stopped.
    if (nextIdleRandom() < 0.1f) {
        playMotion(8, 10.0f, 0.0f, 1.0f, 0);
        return;
    }
    // The count goes 1, 0, 1, 0, which plays motion 7, then 1, then 7 again.
    if (++m_iIdleCount >= 2) m_iIdleCount = 0;
    playMotion(m_iIdleCount == 1 ? 7 : 1, 0.0f, 0.0f, 1.0f, 0);
}

void cQdUnitModelReelDulkes::runAction() {
    switch (m_iActionKind) {
    case 0: {
        const int32_t before = m_iActionStep;
        runFollowUp(0, 0.0f, 1, 10.0f);
        // The loop starts in the call that hands over from motion 0 to motion 1, with its count at
        // 0 so that motion 7 comes next unless the draw picks 8.
        if (before == 1 && m_iActionStep == 2) m_bIdleLoop = true, m_iIdleCount = 0;
        break;
    }
    case 1:
        if (m_iActionStep == 0) m_bIdleLoop = true, m_iIdleCount = 0;
        runImmediate(1, 0.0f);
        break;
    // From here on kind and motion differ: kinds 2, 3 and 4 play motions 2, 4 and 6, while kinds 5
    // and 6 play 3 and 5.
    case 2: runMotionOnce(2, false, 10.0f); break;
    case 3: runMotionOnce(4, false, 10.0f); break;
    case 4: runMotionOnce(6, false, 10.0f); break;
    case 5: runFrameEnd(3, 10.0f, 195.0f); break;
    case 6: runFrameEnd(5, 10.0f, 180.0f); break;
    default: break;
    }
}

void cQdUnitModelReelDulkes::updateAction() {
    cQdUnitModelReelBase::updateAction();
    const uint32_t no = motionNo();
    if (no == 0) {
        if (cueDue(3, 9.0f)) cueSound(6, 0);
        return;
    }
    // One row per motion with up to three dust frames; 0 and -1 both mean none. Motion 3 has dust
    // at 29, 59 and 167, motion 5 at 28 and 134.
    static constexpr float kDust[7][3] = {{}, {}, {29, 59, -1}, {29, 59, 167}, {28, -1, -1}, {28, 134, -1}, {29, -1, -1}};
    // The idle loop also plays motions 7 and 8, which have no row, so this test must come before
    // the table is read.
    if (no > 6) return;
    // The column is also the flag number, 0 to 2, which leaves flag 3 for the sound of motion 0.
    for (uint32_t i = 0; i < 3; ++i)
        if (kDust[no][i] > 0.0f && cueDue(i, kDust[no][i])) placeEffect("eff_dgmb_b", 8, true);
}

// ---- hammers ----

const cQdUnitModelReelHammer::Throw& cQdUnitModelReelHammer::throwOf(int32_t side, int32_t kind) {
    // The first index is the side, the second the kind. Only kinds 1 and 7 fill the last two
    // values, the pause and resume times, and runThrow() reads them for those two kinds alone; its
    // test and these rows must be changed together.
    static constexpr Throw kThrows[2][kKinds] = {
        {{-3.1f, 8.5f, -83, 57, -50, 51, 90, 0, 0},
         {-3.1f, 8.5f, -78, 18, -50, 90, 136, 94, 106},
         {-3.1f, 8.5f, -67, 79, -50, 20, 57, 0, 0},
         {-3.1f, 8.5f, -116, 24, -50, 68, 101, 0, 0},
         {-3.1f, 8.5f, -104, 25, -50, 116, 149, 0, 0},
         {-3.1f, 8.5f, -69, 25, -50, 49, 81, 0, 0},
         {-3.1f, 8.5f, -83, 57, -50, 51, 90, 0, 0},
         {-3.1f, 8.5f, -78, 18, -50, 90, 136, 94, 106},
         {-3.1f, 8.5f, -63, 79, -50, 20, 57, 0, 0},
         {-3.1f, 8.5f, -116, 24, -50, 68, 101, 0, 0},
         {-3.1f, 8.5f, -122, 83, -50, 124, 165, 0, 0}},
        {{3.1f, 8.5f, 85, 57, -33, 54, 90, 0, 0},
         {3.1f, 8.5f, 78, 18, -33, 91, 136, 94, 106},
         {3.1f, 8.5f, 71, 71, -33, 22, 57, 0, 0},
         {3.1f, 8.5f, 121, 22, -33, 70, 101, 0, 0},
         {3.1f, 8.5f, 109, 22, -33, 118, 149, 0, 0},
         {3.1f, 8.5f, 72, 23, -33, 51, 81, 0, 0},
         {3.1f, 8.5f, 85, 57, -33, 54, 90, 0, 0},
         {3.1f, 8.5f, 78, 18, -33, 91, 136, 94, 106},
         {3.1f, 8.5f, 71, 71, -33, 22, 57, 0, 0},
         {3.1f, 8.5f, 119, 21, -33, 70, 101, 0, 0},
         {3.1f, 8.5f, 128, 81, -33, 126, 165, 0, 0}},
    };
    // Any side but 1 reads the first half and a kind out of range reads row 0, so the reference is
    // valid for every input.
    return kThrows[side == 1 ? 1 : 0][kind >= 0 && kind < kKinds ? kind : 0];
}

void cQdUnitModelReelHammer::start() {
    uModel::start();
    // The side decides both the facing set on the next line and the half of the table used later,
    // so start() has to run before the first setAction().
    m_iSide = m_iStation == 1 || m_iStation == 3 ? 1 : 0;
    setAngleY(m_iSide == 0 ? std::numbers::pi_v<float> * 0.5f : -std::numbers::pi_v<float> * 0.5f);
    // Flag bit 14 stays off until runThrow() reaches the start time, and goes off again on landing
    // or on a skip.
    setFlagBit14(false);
    cResource* r = cHvtSysUtility::loadResource("QD/cmn/mod/obj/hammer/hammer", &rModel::DTI);
    rModel* model = kxCast<rModel>(r);
    if (model) setModel(model);
    // The reference from the load is given back whether or not the cast succeeded.
    if (r) r->release();
    if (!model) return;
    r = cHvtSysUtility::loadResource("QD/fever/mot/obj/hammer/hammer", &rMotionList::DTI);
    if (auto* list = kxCast<rMotionList>(r)) setMotionList(list, 0);
    if (r) r->release();
}

void cQdUnitModelReelHammer::setAction(int32_t kind) {
    m_iActionKind = kind;
    m_iActionStep = 0;
    m_fThrowTime = 0.0f;
    m_bActionDone = false;
    // Makes the next move() hold the clock at 0 instead of adding its frame time, so the throw is
    // timed from that move.
    m_bThrowTimeReset = true;
    // A kind without a throw would never land: it is done at once.
    if (kind < 0 || kind >= kKinds) {
        m_bActionDone = true;
        return;
    }
    runThrow();
}

void cQdUnitModelReelHammer::cueSound(uint32_t bank, int32_t request) {
    // Without a sound unit, or with a station outside 0 to 3, the request is dropped.
    if (cQdUnitSound* snd = nQdMainArea::sound(); snd && m_iStation >= 0 && m_iStation < 4)
        snd->playStationSe(uint32_t(m_iStation), bank, request);
}

void cQdUnitModelReelHammer::move() {
    // While the station is blocked the clock stands still too, so a throw goes on later from the
    // same point.
    if (cQdUnitSubAreaReel::isStationBlocked(m_iStation)) return;
    if (m_iActionKind != -1) {
        const auto* reel = kxCast<cQdUnitSubAreaReel>(cQdUnitSubAreaReel::stationSubArea(m_iStation));
        // A finished throw gives up its kind one move later, so kind and done flag can be seen
        // together in between. A skip ends it right here, without the landing sound.
        if (m_bActionDone) {
            m_iActionKind = -1;
        } else if (reel && reel->m_bSkipLocked) {
            setFlagBit14(false);
            m_bActionDone = true;
            m_iActionKind = -1;
        }
    }
    if (m_bThrowTimeReset) {
        m_bThrowTimeReset = false;
        m_fThrowTime = 0.0f;
    } else {
        m_fThrowTime += cQdUnitModelReelBase::mainFrameDelta();
    }
    // The throw runs after the clock and before uModel::move(), so the model moves with this
    // move's position.
    if (m_iActionKind != -1) runThrow();
    uModel::move();
}

// Computes the point on the flight curve from the start values alone, u being the flight time
// without any pause. Nothing is added up from move to move, so uneven frame times do not bend the
// path.
void cQdUnitModelReelHammer::placeAt(const Throw& t, float u) {
    mPos = {t.x0 + t.vx * u, t.y0 + t.vy * u - kGravity * u * u * 0.5f, t.z, 0.0f};
}

void cQdUnitModelReelHammer::runThrow() {
    const Throw& t = throwOf(m_iSide, m_iActionKind);
    const float time = m_fThrowTime;
    const bool pauses = m_iActionKind == 1 || m_iActionKind == 7;
    // The length of the pause is taken off the flight time afterwards, so the hammer goes on from
    // where it hung. Kind 1 has 106 - 94 = 12.
    const float held = pauses ? t.tResume - t.tPause : 0.0f;
    auto land = [&] {
        cueSound(6, 25);
        setFlagBit14(false);
        ++m_iActionStep;
        m_bActionDone = true;
    };
    switch (m_iActionStep) {
    case 0:
        if (time < t.tStart) break;
        setFlagBit14(true);
        // Time already past the start counts as flight: with a start of 90 and a clock of 91.5 the
        // hammer appears at 1.5.
        placeAt(t, time - t.tStart);
        playMotion(0, 0.0f, 0.0f, 1.0f, 0);
        cueSound(6, 5);
        m_iActionStep = 1;
        break;
    case 1:
        if (!pauses) {
            if (time >= t.tEnd) land();
            else placeAt(t, time - t.tStart);
        } else if (time >= t.tResume) {
            // The resume time is tested before the pause time, since a clock past the first is
            // past both. For kind 1 on side 0, starting at 90, a clock of 100 hangs at flight time
            // 4 and a clock of 110 gives 110 - 90 - 12 = 8.
            placeAt(t, time - t.tStart - held);
            // The motion was stopped during the pause and has to be set going again.
            getMotion(0).mSpeed = 1.0f;
            m_iActionStep = 2;
        } else if (time >= t.tPause) {
            placeAt(t, t.tPause - t.tStart);   // it hangs in the air
            getMotion(0).mSpeed = 0.0f;
        } else {
            placeAt(t, time - t.tStart);
        }
        break;
    case 2:
        // A kind without a pause reaches step 2 by landing, so nothing is left to do for it.
        if (!pauses) break;
        if (time >= t.tEnd) land();
        else placeAt(t, time - t.tStart - held);
        break;
    default: break;
    }
}

// ---- boss junior and clown car ----

void cQdUnitModelReelDraxuJr::start() {
    startWith("QD/fever/mod/enm/draxo_Jr/draxo_jr", "QD/fever/mot/enm/draxo_Jr/fvr_draxajr_l",
              "QD/fever/mod/enm/draxo_Jr/draxo_jr");
}

void cQdUnitModelReelDraxuClown::start() {
    startWith("QD/fever/mod/obj/draxoJr_clown/draxjr_clown", "QD/fever/mot/obj/draxoJr_clown/fvr_draxac_l",
              "QD/fever/mod/obj/draxoJr_clown/draxjr_clown");
}

// Shared by the rider and his car, which differ only in the files they pass. The model is loaded
// first, then a scheduler is made for the damage flash.
void cQdUnitModelReelDraxuJr::startWith(const char* model, const char* list, const char* setting) {
    startCommon();
    if (!loadResources(model, list, nullptr, setting)) return;   // no damage schedule: never flashes
    uScheduler* s = uScheduler::allocate();
    if (!s) return;
    cResource* r = cHvtSysUtility::loadResource(kDamageSchedule, &rScheduler::DTI);
    if (auto* sch = kxCast<rScheduler>(r)) s->setScheduler(sch);
    if (r) r->release();
    // The schedule waits paused with flag bit 14 off; runDamageFlash() starts, rewinds and stops
    // it, which is why it does not loop by itself.
    s->setPause(true);
    s->mLoop = false;
    s->setFlagBit14(false);
    cQdUnitSubAreaBase* sub = stationSubArea();
    // Refused, nobody would move or delete it.
    if (!sub || !sub->addUnit(s, 16)) {
        delete s;
        return;
    }
    // Stored only after the sub-area has taken the unit, so a null pointer means that there is no
    // flash.
    m_pDamageSchedule = s;
}

void cQdUnitModelReelDraxuJr::move() {
    // The material control is looked for on every move until it is found, as the schedule may not
    // have made its units yet. The flag is set only after the cast succeeds, so the binding is
    // made once.
    if (!m_bMaterialBound && m_pDamageSchedule) {
        const int32_t i = m_pDamageSchedule->findUnit(&uMaterialControl::DTI, "MaterialControl");
        if (i != -1) {
            m_pMaterialControl = m_pDamageSchedule->getUnit(uint32_t(i));
            if (auto* mc = kxCast<uMaterialControl>(m_pMaterialControl)) {
                mc->mpTarget = this;
                mc->setDrawView(stationBitMask(m_iStation));
                m_bMaterialBound = true;
            }
        }
    }
    cQdUnitModelReelBase::move();
}

void cQdUnitModelReelDraxuJr::kill() {
    killOwned(m_pDamageSchedule);
    // This unit came from the schedule just killed, so the pointer is dropped and not killed
    // separately.
    m_pMaterialControl = nullptr;
    cQdUnitModelReelBase::kill();
}

void cQdUnitModelReelDraxuClown::kill() {
    // The car's own effects go first; the rider's kill() then handles the schedule and the base.
    killActionEffects();
    cQdUnitModelReelDraxuJr::kill();
}

void cQdUnitModelReelDraxuClown::killActionEffects() {
    killOwned(m_pEffect);
    killOwned(m_pEffect2);
}

void cQdUnitModelReelDraxuJr::runAction() {
    switch (m_iActionKind) {
    // Kinds 2, 3 and 4 play motions 2, 4 and 6, kinds 5 and 6 play 3 and 5. The even ones are
    // those that flash in updateAction().
    case 0: runFollowUp(0, 0.0f, 1, 10.0f); break;
    case 1: runImmediate(1, 0.0f); break;
    case 2: runMotionOnce(2, false, 20.0f); break;
    case 3: runMotionOnce(4, false, 20.0f); break;
    case 4: runMotionOnce(6, false, 20.0f); break;
    case 5: runFrameEnd(3, 20.0f, 230.0f); break;
    case 6: runFrameEnd(5, 20.0f, 300.0f); break;
    default: break;
    }
}

void cQdUnitModelReelDraxuClown::runAction() {
    const int32_t k = m_iActionKind;
    // Motion 0 spawns its own effect at frame 0, so whatever is left from an earlier action is
    // cleared first.
    if (k == 0 && m_iActionStep == 0) killActionEffects();
    // An effect still held is left to run on by itself.
    if (k == 1 && m_iActionStep == 0) m_pEffect = spawnEffect("eff_puro_a", 2);
    // Noted before the call so that the effects are killed just once, in the call that finishes
    // the action. Kinds 0 and 1 keep theirs running.
    const bool wasDone = m_bActionDone;
    cQdUnitModelReelDraxuJr::runAction();
    if (k >= 2 && !wasDone && m_bActionDone) killActionEffects();
}

namespace {
struct DraxuSound {
    uint16_t motion;
    uint16_t frame;
    uint8_t bank, request;
};
// A row's place among the rows of its motion becomes its cue flag. Motion 4 has the most with
// eight, flags 0 to 7.
constexpr DraxuSound kRiderSounds[] = {
    {0, 32, 9, 2},   {0, 55, 9, 1},    {0, 110, 8, 47},  {2, 26, 9, 12},   {2, 51, 8, 40},   {2, 173, 9, 9},
    {2, 173, 6, 16}, {3, 26, 9, 12},   {3, 51, 8, 40},   {4, 20, 9, 12},   {4, 45, 8, 40},   {4, 88, 9, 12},
    {4, 114, 8, 40}, {4, 232, 9, 12},  {4, 257, 8, 40},  {4, 285, 9, 9},   {4, 285, 6, 16},  {5, 20, 9, 12},
    {5, 45, 8, 40},  {5, 89, 9, 12},   {5, 114, 8, 40},  {5, 232, 9, 12},  {5, 257, 8, 40},  {6, 28, 9, 12},
    {6, 53, 8, 40},  {6, 95, 9, 9},    {6, 95, 6, 16},
};
// No motion has more than three rows here, so flags 8 to 10 are free for the effects in
// riderCues().
constexpr DraxuSound kCarSounds[] = {
    {0, 0, 8, 46}, {2, 0, 8, 46}, {2, 114, 8, 46}, {3, 0, 8, 46}, {3, 114, 8, 46}, {4, 0, 8, 46},
    {4, 64, 8, 46}, {4, 180, 8, 46}, {5, 0, 8, 46}, {5, 64, 8, 46}, {5, 180, 8, 46}, {6, 0, 8, 46},
};
} // namespace

void cQdUnitModelReelDraxuJr::riderCues() {
    uint32_t flag = 0;
    // The flag number goes up only on rows of the current motion, because the motion is tested
    // first. The two rows of motion 2 at frame 173 get flags 2 and 3, so both sounds play.
    for (const DraxuSound& s : kRiderSounds)
        if (s.motion == motionNo() && cueDue(flag++, s.frame)) cueSound(s.bank, s.request);
}

void cQdUnitModelReelDraxuClown::riderCues() {
    const uint32_t no = motionNo();
    uint32_t flag = 0;
    for (const DraxuSound& s : kCarSounds)
        if (s.motion == no && cueDue(flag++, s.frame)) cueSound(s.bank, s.request);
    if (no == 0) {
        if (cueDue(8, 0.0f)) m_pEffect = spawnEffect("eff_puro_a", 2);
        if (cueDue(9, 110.0f)) placeEffect("eff_draxu_j_c", 0, false);
    }
    // Only motions 2, 4 and 6 have a damage frame; -1 marks the others and keeps flag 10 unused.
    const float damageAt = no == 2 ? 174.0f : no == 4 ? 287.0f : no == 6 ? 95.0f : -1.0f;
    if (damageAt >= 0.0f && cueDue(10, damageAt)) {
        // The running effect is replaced by the damage effect, which has its own pointer and is
        // killed when the action is done.
        killOwned(m_pEffect);
        m_pEffect2 = spawnEffect("eff_kobun_g", 2);
    }
}

void cQdUnitModelReelDraxuJr::updateAction() {
    cQdUnitModelReelBase::updateAction();
    riderCues();
    const uint32_t no = motionNo();
    if (no == 2 || no == 4 || no == 6) runDamageFlash();
}

void cQdUnitModelReelDraxuJr::runDamageFlash() {
    // Start ended before the schedule was made: nothing to flash.
    uScheduler* s = m_pDamageSchedule;
    if (!s) return;
    const uint32_t no = motionNo();
    // The flash windows are 173 to 180 in motion 2, 285 to 290 in motion 4 and 95 to 100 in motion
    // 6, ends included.
    const float lo = no == 2 ? 173.0f : no == 4 ? 285.0f : 95.0f;
    const float hi = no == 2 ? 180.0f : no == 4 ? 290.0f : 100.0f;
    const float f = motionFrame();
    // A scheduler whose file did not load still exists, but its frame is then left alone.
    const bool bound = s->getScheduler() != nullptr;
    if (f >= lo && f <= hi) {
        // A paused schedule marks the first move inside the window: it is rewound and started. In
        // motion 2 that happens from frame 173, and the first move past 180 stops it.
        if (s->mPause) {
            if (bound) s->mFrame = 0.0f;
            s->setPause(false);
            s->setFlagBit14(true);
        } else if (uint32_t(s->mFrame) >= s->getFrameMax()) {
            // The schedule has played out while the window is still open, so it is rewound and
            // flashes again.
            if (bound) s->mFrame = 0.0f;
        }
    } else if (!s->mPause) {
        if (bound) s->mFrame = 0.0f;
        s->setPause(true);
        s->setFlagBit14(false);
    }
}
