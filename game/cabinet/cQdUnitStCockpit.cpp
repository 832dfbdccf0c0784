/*
 * Drives the station's display by letting shown values chase requested ones. start() creates the
 * layouts and sets the shown values equal to the requests, so nothing counts up at first. Each
 * move() then steps credit, gauge, step meters, prompts and waiting entries. Most animations are
 * chosen only once their slot has ended, so a slot's state paces the values that depend on it. The
 * set and start functions change state between frames, and kill() removes the layouts.
 */
#include "game/cabinet/cQdUnitStCockpit.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/QdLayoutCalls.h"

#include <cmath>
#include <cstdio>

KX_IMPLEMENT_CLASS(cQdUnitStCockpit, cQdUnitSatelliteObject)

namespace {

using qdlayout::play;
// This helper and the next accept a null layout, so callers need not check whether it was created.
void stop(cUnitGuiEx* gui, int32_t slot) {
    if (gui) gui->stopAnim(slot);
}
void variable(cUnitGuiEx* gui, int32_t slot, int32_t k, int32_t value) {
    if (gui) gui->setAnimVariable(slot, k, value);
}

// Kind 0 picks the M name; any other kind, the -1 of an empty entry included, picks the P name.
const char* byKind(int32_t kind, const char* m, const char* p) { return kind == 0 ? m : p; }

constexpr uint32_t kPriority = 0xA000;
constexpr uint32_t kOverPriority = 0xA010;
constexpr uint32_t kFlashPriority = 0x9F00;
// Unlike the three above, this goes to single slots inside the step layout, not to a whole layout.
constexpr uint32_t kInstancePriority = 100;

struct NaviPrompt {
    int32_t slot;
    const char* loop;
    const char* end;
};
// The order must match the NAVI_ counters, which index this table. The two credit prompts share
// slot 0, so only one of them can show at a time.
constexpr NaviPrompt kNavi[cQdUnitStCockpit::kNaviPrompts] = {
    {0, "credit_0_loop", "credit_0_end"}, {0, "credit_max_loop", "credit_max_end"}, {1, "gauge_loop", "gauge_end"},
    {2, "step_m_loop", "step_m_end"},     {3, "step_p_loop", "step_p_end"},
};

} // namespace

void cQdUnitStCockpit::createPropertyList(KxPropertyList* list) {
    cQdUnitSatelliteObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Cockpit Property");
    list->addField(this, PT_S32, "credit(req)", &m_nCreditReq);
    list->addField(this, PT_S32, "credit", &m_nCredit);
    list->addField(this, PT_S32, "JP gauge(req)", &m_nJpGaugeReq);
    // The gauge and key values are read-only because move() steps them; change the request fields
    // instead.
    list->addField(this, PT_S32, "JP gauge", &m_nJpGauge, PF_READONLY);
    list->addField(this, PT_S32, "key renzil(req)", &m_nKeyMReq);
    list->addField(this, PT_S32, "key renzil", &m_nKeyM, PF_READONLY);
    list->addField(this, PT_S32, "key vesna(req)", &m_nKeyPReq);
    list->addField(this, PT_S32, "key vesna", &m_nKeyP, PF_READONLY);
    list->addField(this, PT_S32, "reward medal num", &m_nRewardMedalNum);
    list->addField(this, PT_BOOL, "reward clearance", &m_bRewardClearance);
    // These four set the counting speed in countCredit(); the two Num values also choose the
    // credit animation.
    list->addField(this, PT_S32, "medalAnim Num Low", &m_nMedalAnimNumLow);
    list->addField(this, PT_S32, "medalAnim Num High", &m_nMedalAnimNumHigh);
    list->addField(this, PT_S32, "medalAnim Frame Low", &m_nMedalAnimFrameLow);
    list->addField(this, PT_S32, "medalAnim Frame High", &m_nMedalAnimFrameHigh);
    list->addMarker(PT_GROUPEND, nullptr);
}

void cQdUnitStCockpit::start() {
    cQdUnitSatelliteObject::start();
    m_nCredit = m_nCreditReq;
    m_nJpGauge = m_nJpGaugeReq;
    m_nKeyM = m_nKeyMReq;
    m_nKeyP = m_nKeyPReq;
    m_bCreditMax = 0;

    mpCreditGui = qdCreateChildLayout(*this, sidePath("QD/cmn/cpt/gui/credit_l", "QD/cmn/cpt/gui/credit_r"), 2,
                                      kPriority);
    play(mpCreditGui, 0, "win_loop", 1);
    play(mpCreditGui, 1, "medal_loop", 1);
    variable(mpCreditGui, 1, 0, m_nCredit);

    mpPayingGui = qdCreateChildLayout(*this, sidePath("QD/cmn/cpt/gui/paying_l", "QD/cmn/cpt/gui/paying_r"), 1,
                                      kOverPriority);

    mpJpStepGui = qdCreateChildLayout(*this, sidePath("QD/cmn/cpt/gui/jpstep_l", "QD/cmn/cpt/gui/jpstep_r"),
                                      STEP_SLOTS, kPriority);
    play(mpJpStepGui, STEP_WIN, "win_loop", 1);
    play(mpJpStepGui, STEP_GAUGE_LEVEL, "gauge_inc", 1);
    play(mpJpStepGui, STEP_GAUGE_STATE, "gauge_loop", 1);
    play(mpJpStepGui, STEP_M, "jpstep_m_empty", 1);
    play(mpJpStepGui, STEP_P, "jpstep_p_empty", 1);
    // The full overlays start stopped; moveStep() and moveGauge() play them when their values call
    // for it.
    for (int32_t s : {STEP_M_FULL, STEP_P_FULL, STEP_GAUGE_FULL}) stop(mpJpStepGui, s);
    if (mpJpStepGui)
        for (int32_t s : {STEP_GAUGE_LEVEL, STEP_M_FULL, STEP_P_FULL, STEP_GAUGE_FULL})
            if (cUnitGuiEx::AnimSlot* slot = mpJpStepGui->getSlot(s)) slot->mPriority = kInstancePriority;

    mpNaviGui = qdCreateChildLayout(*this, sidePath("QD/cmn/cpt/gui/navi_l", "QD/cmn/cpt/gui/navi_r"), 4,
                                    kOverPriority);
    for (int32_t& n : m_nNaviCount) n = 0;

    mpJpWaitGui = qdCreateChildLayout(*this, sidePath("QD/cmn/cpt/gui/jpwait_l", "QD/cmn/cpt/gui/jpwait_r"), 3,
                                      kPriority);
    play(mpJpWaitGui, 0, "wait_1_empty", 1);
    play(mpJpWaitGui, 1, "wait_2_empty", 1);
    play(mpJpWaitGui, 2, "wait_3_empty", 1);
    // A default pair holds -1 for kind and value, which is an empty position both here and in
    // moveJpWait().
    for (int32_t k = 0; k < kJpWaitPositions; ++k) m_aJpWait[k] = m_aJpWaitReq[k] = JpWaitPair{};
    m_bJpWaitLeave = 0;

    mpMedalCountGui = qdCreateChildLayout(*this, "QD/cmn/cpt/gui/cnt_medal", 1, kPriority);
    play(mpMedalCountGui, 0, "cnt_medal_loop", -1);
    // This resets the reward values only if no count has begun yet.
    beginMedalCount();

    mpFlashGui = qdCreateChildLayout(*this, "QD/cmn/cpt/gui/flash_white", 1, kFlashPriority);
    m_bFlashClosed = 0;

    mpMedalUseGui = qdCreateChildLayout(*this, sidePath("QD/cmn/cpt/gui/medal_use_l", "QD/cmn/cpt/gui/medal_use_r"),
                                        1, kPriority);
    m_bMedalUseShown = 0;
}

void cQdUnitStCockpit::kill() {
    // Each layout created in start() has its entry here; a new one must be added to both.
    for (cUnitGuiEx** gui : {&mpCreditGui, &mpJpStepGui, &mpPayingGui, &mpMedalCountGui, &mpJpWaitGui, &mpFlashGui,
                             &mpNaviGui, &mpMedalUseGui})
        qdKillChild(*gui);
    cUnit::kill();
}

// ---- operations ----

void cQdUnitStCockpit::setCredit(int32_t value) {
    // The value is shown at once, without counting. The request is left alone, so if it differs,
    // the next move() starts counting from here toward it.
    m_nCredit = value;
    m_bCreditMax = 0;
    play(mpCreditGui, 1, "medal_loop", 1);
}

void cQdUnitStCockpit::setPaying(int32_t count) {
    if (!mpPayingGui) return;
    // Any count but 0, a negative one too, shows the display.
    if (count != 0) {
        mpPayingGui->playAnim(0, "loop", 1);
        mpPayingGui->setAnimVariable(0, 0, count);
    } else {
        mpPayingGui->stopAnim(0);
    }
}

void cQdUnitStCockpit::setJpWait(const JpWaitPair* pairs, int32_t count) {
    // Positions beyond count are filled with empty pairs, so no old request survives a shorter
    // list. This is stored even while an entry is leaving.
    for (int32_t k = 0; k < kJpWaitPositions; ++k) m_aJpWaitReq[k] = pairs && count > k ? pairs[k] : JpWaitPair{};
    // The shown count must not change while the head is leaving, as moveJpWait() lowers it when
    // that animation ends.
    if (m_bJpWaitLeave) return;
    // The head leaves first; the rest moves up once its animation ended.
    if (count < m_nJpWaitCount) {
        // Entries leave one at a time. With 3 shown and 1 requested, this pass brings the count to
        // 2, and a later call must start the next one.
        m_bJpWaitLeave = 1;
        play(mpJpWaitGui, 0, byKind(m_aJpWait[0].kind, "m_1_dec", "p_1_dec"), 1);
        return;
    }
    m_nJpWaitCount = count;
}

bool cQdUnitStCockpit::startClose() {
    // False means the flash is already closed or still animating, so the caller can try again
    // later.
    if (m_bFlashClosed || !qdSlotEnded(mpFlashGui, 0)) return false;
    play(mpFlashGui, 0, "close", 1);
    m_bFlashClosed = 1;
    playSe(0, 13);
    return true;
}

bool cQdUnitStCockpit::startOpen() {
    if (!m_bFlashClosed || !qdSlotEnded(mpFlashGui, 0)) return false;
    play(mpFlashGui, 0, "open", 1);
    m_bFlashClosed = 0;
    return true;
}

bool cQdUnitStCockpit::beginMedalCount() {
    // A second call while the flag is set is refused, which protects a reward count in progress.
    if (m_nMedalCountBegun) return false;
    m_nMedalCountBegun = 1;
    m_nRewardMedalNum = 0;
    m_bRewardClearance = 0;
    play(mpMedalCountGui, 0, "cnt_medal_loop", -1);
    return true;
}

// ---- frame ----

void cQdUnitStCockpit::move() {
    // The gap is taken before countCredit() changes the credit, so the animation below is chosen
    // by the gap at the start of the frame.
    const int32_t diff = m_nCreditReq - m_nCredit;
    const int32_t step = countCredit(diff);
    if (qdSlotEnded(mpCreditGui, 1)) {
        const char* name;
        if (diff > 0) {
            // With the default limits of 5 and 50, a gap of 3 plays the nom animation, 5 to 50 the
            // mid one and 51 the high one.
            name = diff < m_nMedalAnimNumLow    ? "medal_inc_nom"
                   : diff > m_nMedalAnimNumHigh ? "medal_inc_high"
                                                : "medal_inc_mid";
        } else if (diff < 0) {
            name = "medal_loop";
            m_bCreditMax = 0;
        } else {
            name = m_bCreditMax ? "medal_loop_2" : "medal_loop";
        }
        play(mpCreditGui, 1, name, 1);
    }
    // Only whole medals sound and count against the reward; a slow rate gives several frames with
    // a step of 0 in between.
    if (step > 0) {
        playSe(1, 18);
        if (m_nRewardMedalNum > 0 && m_bRewardClearance) m_nRewardMedalNum -= step;
    }
    moveGauge();
    moveStep(m_nKeyM, m_nKeyMReq, STEP_M, STEP_M_FULL, 'm');
    moveStep(m_nKeyP, m_nKeyPReq, STEP_P, STEP_P_FULL, 'p');
    moveNavigation();
    moveJpWait();
}

// Counts the shown credit toward the requested one: up at a rate that
// grows with the gap, carrying fractions of medals, down one per frame.
int32_t cQdUnitStCockpit::countCredit(int32_t diff) {
    int32_t step = 0;
    if (diff > 0) {
        // The defaults give 5 / 30 = 0.17 medals per frame for small gaps and 50 / 10 = 5 for
        // large ones. A gap of 20 lies between: 0.17 + 15 / 45 * 4.83 = 1.78, so one medal is
        // added and 0.78 is carried to the next frame.
        const float low = float(m_nMedalAnimNumLow) / float(m_nMedalAnimFrameLow);
        const float high = float(m_nMedalAnimNumHigh) / float(m_nMedalAnimFrameHigh);
        float rate;
        if (diff < m_nMedalAnimNumLow) rate = low;
        else if (diff > m_nMedalAnimNumHigh) rate = high;
        else
            rate = low + float(diff - m_nMedalAnimNumLow) / float(m_nMedalAnimNumHigh - m_nMedalAnimNumLow) *
                             (high - low);
        m_fCreditFraction += rate;
        // Rate properties edited to zero frames give no finite rate: the
        // gap is then shown at once rather than converted undefined.
        if (std::isfinite(m_fCreditFraction) && std::fabs(m_fCreditFraction) < 1.0e9f) {
            // The bound of 1.0e9 above keeps this conversion within int32_t, which ends near
            // 2.1e9.
            step = int32_t(m_fCreditFraction);
            m_fCreditFraction -= float(step);
        } else {
            step = diff;
            m_fCreditFraction = 0.0f;
        }
    } else if (diff < 0) {
        // A remainder from an earlier rise is dropped, so the next rise starts with no part of a
        // medal in hand.
        m_fCreditFraction = 0.0f;
        step = -1;
    }
    m_nCredit += step;
    variable(mpCreditGui, 1, 0, m_nCredit);
    return step;
}

void cQdUnitStCockpit::moveGauge() {
    // The last frame's state is kept so that the sounds below play when a rise begins or ends, not
    // on each frame of it.
    const uint8_t wasRising = m_bGaugeRising;
    m_bGaugeRising = 0;
    if (m_nJpGauge < m_nJpGaugeReq) {
        ++m_nJpGauge;
        m_bGaugeRising = 1;
    } else if (m_nJpGauge > m_nJpGaugeReq) {
        // The test runs before the value drops, so a gauge leaving 100 still plays the effect; at
        // 98 it no longer does.
        if (m_nJpGauge >= 100) play(mpJpStepGui, STEP_GAUGE_FULL, "gauge_max_eff", 1);
        // The gauge falls by 2 per frame, twice as fast as it rises, and stops at the request:
        // from 51 toward 50 it lands on 50, not 49.
        m_nJpGauge = m_nJpGauge - 2 < m_nJpGaugeReq ? m_nJpGaugeReq : m_nJpGauge - 2;
    }
    if (m_bGaugeRising != wasRising) {
        if (m_bGaugeRising) {
            playSe(1, 16);
            if (m_nJpGauge < 80) play(mpJpStepGui, STEP_GAUGE_STATE, "gauge_inc_2", 1);
        } else {
            playSe(1, 71);
        }
    }
    // The level animation stands at the frame of the gauge value.
    if (mpJpStepGui) mpJpStepGui->setAnimFrame(STEP_GAUGE_LEVEL, float(m_nJpGauge));
    // The state picture changes only between animations, so a gauge that passes 80 or 100 shows
    // its new picture once the running one has ended.
    if (qdSlotEnded(mpJpStepGui, STEP_GAUGE_STATE))
        play(mpJpStepGui, STEP_GAUGE_STATE,
             m_nJpGauge >= 100 ? "gauge_max" : m_nJpGauge >= 80 ? "gauge_limit" : "gauge_loop", 1);
}

void cQdUnitStCockpit::moveStep(int32_t& shown, int32_t requested, int32_t slot, int32_t fullSlot, char kind) {
    // The shown value moves only when the previous animation has ended, so a change of the request
    // waits for it.
    if (!qdSlotEnded(mpJpStepGui, slot)) return;
    char name[32];
    // A rise goes step by step: from 2 to 5 it plays inc_3, inc_4 and inc_5 in turn, each with its
    // sound.
    if (requested > shown) {
        ++shown;
        if (shown >= 1 && shown <= 7) {
            std::snprintf(name, sizeof name, "jpstep_%c_inc_%d", kind, int(shown));
            play(mpJpStepGui, slot, name, 1);
        }
        playSe(1, 7);
        return;
    }
    // A fall has no animation of its own and jumps straight to the requested value. With nothing
    // to change, this path renews the loop picture.
    shown = requested;
    if (shown == 0) {
        std::snprintf(name, sizeof name, "jpstep_%c_empty", kind);
        play(mpJpStepGui, slot, name, 1);
    } else if (shown >= 1 && shown <= 7) {
        std::snprintf(name, sizeof name, "jpstep_%c_loop_%d", kind, int(shown));
        play(mpJpStepGui, slot, name, 1);
    }
    // This is reached only when no rise is left to play, so the overlay waits until the last step
    // animation has ended.
    if (shown >= 5) {
        if (qdSlotEnded(mpJpStepGui, fullSlot)) {
            std::snprintf(name, sizeof name, "jpstep_%c_max", kind);
            play(mpJpStepGui, fullSlot, name, -1);
        }
    } else {
        stop(mpJpStepGui, fullSlot);
    }
}

void cQdUnitStCockpit::moveNavigation() {
    for (int32_t i = 0; i < kNaviPrompts; ++i) {
        const NaviPrompt& p = kNavi[i];
        // The counter is the number of plays left: 3 gives loop, loop, end, and 1 gives the end
        // animation alone. Where two prompts share a slot, the earlier one in the table is served
        // first.
        if (m_nNaviCount[i] <= 0 || !qdSlotEnded(mpNaviGui, p.slot)) continue;
        --m_nNaviCount[i];
        play(mpNaviGui, p.slot, m_nNaviCount[i] > 0 ? p.loop : p.end, 1);
    }
}

void cQdUnitStCockpit::moveJpWait() {
    if (!mpJpWaitGui) return;
    const JpWaitPair* req = m_aJpWaitReq;
    if (m_bJpWaitLeave && qdSlotEnded(mpJpWaitGui, 0)) {
        // The leave that setJpWait() began is finished here, once the head's animation has ended.
        // The entries behind it then play the animation of moving up one position.
        --m_nJpWaitCount;
        m_bJpWaitLeave = 0;
        // Positions 2 and 3 are empty at 0 as well as below it: an empty
        // position shows its empty picture, not an entry moving up.
        play(mpJpWaitGui, 0, req[0].value < 0 ? "wait_1_empty" : byKind(req[0].kind, "m_2_dec", "p_2_dec"), 1);
        play(mpJpWaitGui, 1, req[1].value > 0 ? byKind(req[1].kind, "m_3_dec", "p_3_dec") : "wait_2_empty", 1);
        play(mpJpWaitGui, 2, req[2].value > 0 ? byKind(req[2].kind, "m_4_dec", "p_4_dec") : "wait_3_empty", 1);
    }
    // While the head is leaving, the shown pairs stay frozen, so the numbers do not change under
    // its animation.
    if (!m_bJpWaitLeave) {
        // An entry appears where the shown position was empty and the request fills it. A value of
        // 0 counts as filled in the first position but as empty in the next two.
        if (m_aJpWait[0].value < 0 && req[0].value >= 0)
            play(mpJpWaitGui, 0, byKind(req[0].kind, "m_1_begin", "p_1_begin"), 1);
        if (m_aJpWait[1].value <= 0 && req[1].value > 0)
            play(mpJpWaitGui, 1, byKind(req[1].kind, "m_2_begin", "p_2_begin"), 1);
        if (m_aJpWait[2].value <= 0 && req[2].value > 0)
            play(mpJpWaitGui, 2, byKind(req[2].kind, "m_3_begin", "p_3_begin"), 1);
        // The copy comes after the comparisons above, which need the old values. It also takes the
        // fourth position, which has no slot of its own.
        for (int32_t k = 0; k < kJpWaitPositions; ++k) m_aJpWait[k] = req[k];
    }
    // Slot k reads its number from variable k, so the index is passed twice.
    for (int32_t k = 0; k < 3; ++k) mpJpWaitGui->setAnimVariable(k, k, m_aJpWait[k].value);
}
