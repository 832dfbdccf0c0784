/*
 * Plays one station's lottery, whose outcome is already fixed, as a chain of states that poll the
 * roulette and the windows. Stages clear m_bPhaseBusy when their part is over and then hold until
 * m_nAreaPhase reaches the next value: 2 title, 3 rules, 4 count, 5 roulette, 6 result. The action
 * picks the roulette's path, while the result picks the award. applyPhase(6) settles the counts
 * and the pool; payConsolation credits, records and applies phase 7. A unit that could not be
 * added stays null, and the states treat it as finished so that the lottery goes on.
 */
#include "game/jackpot/cQdUnitSubAreaJpLot.h"

#include "engine/sound/rSoundStreamRequest.h"
#include "engine/sound/sSound.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/jackpot/cQdUnitJackpotBgManager.h"
#include "game/jackpot/cQdUnitJpCmnMes.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/jackpot/cQdUnitJpLotRoulette.h"
#include "game/jackpot/cQdUnitJpLotScene.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/testmenu/QdTestMenuStats.h"

#include <algorithm>
#include <cstring>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitSubAreaJpLot, cQdUnitSubAreaBase)

namespace {



// Copied bytewise because a block pointer need not be aligned for an int32_t.
int32_t readS32(const uint8_t* b) {
    int32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

cQdSatelliteData* dataOf(int32_t s) {
    cQdUnitSatelliteManager* m = nQdParty::manager(s);
    return m ? m->getData() : nullptr;
}

void setTelop(int32_t s, int32_t no) {
    if (cQdSatelliteData* d = dataOf(s)) d->mTelopMessage = no;
}

} // namespace

// For actions 0-11 the result is not looked at: action 3 gives MISS with 3 turns, the miss flag
// and creep 3, even beside result 0. The award later goes by m_nLotResult, so action and result
// must agree when they are handed in.
QdJpLotOutcome QdJpLotOutcome::of(int32_t action, int32_t result) {
    switch (action) {
    case 0: return {HIT, 3, 0, 0};
    case 8: return {HIT, 1, 0, 0};
    case 10: return {HIT, 2, 0, 0};
    case 1: case 2: case 3: case 4: case 5: return {MISS, 3, 1, action};
    case 9: return {MISS, 1, 1, 0};
    case 11: return {MISS, 2, 1, 0};
    case 6: return {SECOND_HIT, 3, 1, 5};
    case 7: return {SECOND_MISS, 3, 1, 5};
    default: return result == 0 ? QdJpLotOutcome{HIT, 3, 0, 0} : QdJpLotOutcome{MISS, 3, 1, 1};
    }
}

uint16_t cQdUnitSubAreaJpLot::consolation(int32_t result) {
    return result == 1 ? 40 : result == 2 ? 70 : result == 3 ? 100 : 0;
}

// Example: pool 1000, paid 120, spent 40, rate 90 gives r = 0.9, so 120 - 36 - (55.5 - 43.47) =
// 71.97 and the pool falls to 928.03. A count of 65536 or more wraps before the sum, since only
// its low 16 bits are used.
float cQdUnitSubAreaJpLot::poolAfter(float pool, uint32_t paid, uint32_t spent, uint8_t ratePercent) {
    const float r = float(ratePercent) * 0.01f;
    const float p16 = float(uint16_t(paid)), s16 = float(uint16_t(spent));
    return pool - (p16 - s16 * r - (55.5f - 48.3f * r));
}

// Values from the centre record or a block: a kind other than 1 is 0, a
// result outside 0-3 is 1 (a consolation, never a jackpot).
cQdUnitSubAreaJpLot::cQdUnitSubAreaJpLot(int32_t station, int32_t kind, int32_t action, int32_t result)
    : cQdUnitSubAreaBase(station) {
    // Must stay 0 or 1: it indexes the centre's pools here and the history codes in recordResult.
    m_nJpType = kind == 1 ? 1 : 0;
    m_nLotAction = action;
    m_nLotResult = result >= 0 && result <= 3 ? result : 1;
    const cQdCenterData* c = nQdMainArea::centreData();
    // The amount is not part of the saved block, so a restored lottery also starts from the pool
    // as the centre holds it now.
    m_nAmount = c ? c->mJpPool[m_nJpType] : 0;
}

cQdUnitSubAreaJpLot* cQdUnitSubAreaJpLot::createFresh(int32_t station, int32_t kind, int32_t action, int32_t result,
                                                      uint8_t fresh) {
    cQdUnitSubAreaJpLot* s = new cQdUnitSubAreaJpLot(station, kind, action, result);
    if (s) s->m_bFresh = fresh ? 1 : 0;
    return s;
}

cQdUnitSubAreaJpLot* cQdUnitSubAreaJpLot::createFromBlock(const uint8_t* b, int32_t station, int32_t areaPhase) {
    // The first three values go through the constructor, so an odd kind or result in the block is
    // brought into range there. The three counts after them are taken as they are.
    cQdUnitSubAreaJpLot* s = new cQdUnitSubAreaJpLot(station, readS32(b), readS32(b + 4), readS32(b + 8));
    if (!s) return nullptr;
    s->m_nMedalsSpent = readS32(b + 12);
    s->m_nPayingHits = readS32(b + 16);
    s->m_nMedalsPaid = readS32(b + 20);
    // Not fresh makes statePrepareWait bring the scene straight to its finish and keeps runMain
    // from storing the block again.
    s->m_bFresh = areaPhase == 6 ? 0 : 1;
    // Keeps stateReadyEnd from zeroing the counts just read.
    s->mFromBlock = 1;
    return s;
}

void cQdUnitSubAreaJpLot::saveState(uint8_t* b) {
    // The order is the layout createFromBlock reads: kind at 0, action 4, result 8, spent 12, hits
    // 16, paid 20. Both must change together, and the size must stay at kBlockSize.
    const int32_t v[6] = {m_nJpType, m_nLotAction, m_nLotResult, m_nMedalsSpent, m_nPayingHits, m_nMedalsPaid};
    std::memcpy(b, v, sizeof v);
}

void cQdUnitSubAreaJpLot::allStationsSe(int32_t no) const {
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->playAllStationsSe(no, kJpLotteryBank);
}

// ---- start, preparation, clean-up ----

void cQdUnitSubAreaJpLot::start() {
    const int32_t s = mStation;
    if (cQdUnitJackpotBgManager* bg = qdJpBgManager()) bg->attachStation(s);
    // Either the sub-area takes the unit or it is deleted here and the member becomes null. Later
    // code therefore tests each of these pointers before use.
    auto make = [&](auto* unit, uint32_t line) {
        if (unit && addUnit(unit, line)) return unit;
        delete unit;
        return decltype(unit)(nullptr);
    };
    mpRoulette = make(new cQdUnitJpLotRoulette(s, m_nJpType, m_nAmount), 10);
    mpAnnounce = make(new cQdUnitJpLotAnnounce(s), 11);
    mpCmnMes = make(new cQdUnitJpCmnMes(s), 15);
    mpWaitMes = make(new cQdGuiJpCmnWaitMes(s), 15);
    allStationsSe(2);
    nQdParty::setPlayState(s, m_nJpType == 0 ? 20 : 21);
}

void cQdUnitSubAreaJpLot::prepare() { setState(&cQdUnitSubAreaJpLot::statePrepare, nullptr); }

void cQdUnitSubAreaJpLot::statePrepare() {
    // A refused request leaves the state unchanged, so it is made again on the next call. The
    // other states use the same early return for requests and waits.
    if (mpRoulette && !mpRoulette->requestPhase(1)) return;
    setState(&cQdUnitSubAreaJpLot::statePrepareWait, nullptr);
}

void cQdUnitSubAreaJpLot::statePrepareWait() {
    if (mpRoulette && !mpRoulette->hasFinished(1)) return;
    if (!m_bFresh) {
        // Asked before the sound, so that a refusal, which repeats this state, does not play the
        // sound again.
        if (mpRoulette && !mpRoulette->requestSceneFinish()) return;
        allStationsSe(7);
    }
    m_bPhaseBusy = 0;
    setState(&cQdUnitSubAreaJpLot::stateReady, "準備完了");
}

void cQdUnitSubAreaJpLot::cleanup() {
    killAndClear(mpTitleGui);
    killAndClear(mpInstructionGui);
    killAndClear(mpResultGui);
    killAndClear(mpPaymentGui);
    killAndClear(mpCmnMes);
    killAndClear(mpWaitMes);
    killAndClear(mpAnnounce);
    killAndClear(mpRoulette);
    nQdParty::endPrompt(mStation);
    setTelop(mStation, 0);
    // While play is blocked the lamps are left as they are.
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation); m && !m->isPlayBlocked()) nQdParty::setLamps(mStation, 0);
    setState(&cQdUnitSubAreaJpLot::stateCleanupDone, "後始末完了");
}

// ---- the main phase ----

void cQdUnitSubAreaJpLot::runMain() {
    if (cQdSatelliteData* d = dataOf(mStation)) {
        d->mTelopMessage = 0;
        d->mTelopState = 0;
        d->mTelopTimer = 0.0f;
    }
    // From area phase 6 on the roulette is not played again: the result window is made at once and
    // the state after the hit or the miss follows. Here the result decides, not the action.
    if (m_nAreaPhase >= 6) {
        createResult();
        if (m_nLotResult == 0) setState(&cQdUnitSubAreaJpLot::stateAfterHit, nullptr);
        else setState(&cQdUnitSubAreaJpLot::stateAfterMiss, nullptr);
    } else if (m_nAreaPhase >= 1 && (!mpRoulette || mpRoulette->requestPhase(2))) {
        setTelop(mStation, m_nJpType == 0 ? 13 : 14);
        mSubStep = 0;
        setState(&cQdUnitSubAreaJpLot::stateIntroStart, "導入開始");
    }
    // Stores the lottery at its start, so that the resume record holds its kind, action and result
    // before anything is played. The flag is cleared so that a later call does not store it again.
    if (m_bFresh) {
        storeToResumeRecord();
        m_bFresh = 0;
    }
}

void cQdUnitSubAreaJpLot::stateIntroStart() {
    // The opening's first cue turns the music over, once.
    if (mpRoulette && mpRoulette->mCounter == 1 && !mSubStep) {
        // mCounter can still be 1 on the next call; the step flag keeps the stream from being
        // requested again.
        mSubStep = 1;
        allStationsSe(7);
        cQdUnitSound* snd = nQdMainArea::sound();
        if (sSound* sound = ISound(); snd && sound && snd->mpBgm) {
            // The new music goes to stream number 4 and numbers 1 to 3 are stopped, so that the
            // two do not sound together.
            sound->requestStream(snd->mpBgm, 4, 0);
            for (int32_t n : {1, 2, 3}) sound->stopStream(snd->mpBgm, n, 0);
        }
        if (snd) snd->mBgmFadeMode = 1;
    }
    if (mpRoulette && !mpRoulette->hasFinished(2)) return;
    m_bPhaseBusy = 0;
    setState(&cQdUnitSubAreaJpLot::stateIntroEnd, "導入終了");
}

void cQdUnitSubAreaJpLot::stateIntroEnd() {
    // The pattern of the waiting states: the previous one has cleared m_bPhaseBusy, and nothing
    // moves until the area raises its phase. That keeps this station in step with the area.
    if (m_nAreaPhase < 2) return;
    mpTitleGui = new cQdGuiJpLotTitle(mStation, m_nJpType);
    if (mpTitleGui && !addUnit(mpTitleGui, 11)) {
        delete mpTitleGui;
        mpTitleGui = nullptr;
    }
    setState(&cQdUnitSubAreaJpLot::stateTitleStart, "タイトル開始");
}

void cQdUnitSubAreaJpLot::stateTitleStart() {
    if (mpTitleGui && !mpTitleGui->isFinished()) return;
    killAndClear(mpTitleGui);
    m_bPhaseBusy = 0;
    setState(&cQdUnitSubAreaJpLot::stateTitleEnd, "タイトル終了");
}

void cQdUnitSubAreaJpLot::stateTitleEnd() {
    if (m_nAreaPhase < 3) return;
    if (mpWaitMes) mpWaitMes->hide();
    mpInstructionGui = new cQdGuiJpLotInstruction(mStation, m_nJpType);
    if (mpInstructionGui && !addUnit(mpInstructionGui, 11)) {
        delete mpInstructionGui;
        mpInstructionGui = nullptr;
    }
    setState(&cQdUnitSubAreaJpLot::stateRulesStart, "説明開始");
}

void cQdUnitSubAreaJpLot::stateRulesStart() {
    if (mpInstructionGui && !mpInstructionGui->isFinished()) return;
    killAndClear(mpInstructionGui);
    m_bPhaseBusy = 0;
    setState(&cQdUnitSubAreaJpLot::stateRulesEnd, "説明終了");
}

void cQdUnitSubAreaJpLot::stateRulesEnd() {
    if (m_nAreaPhase < 4) {
        // The wait message stays up for as long as the area holds back phase 4, and is hidden
        // before the count is requested.
        if (mpWaitMes) mpWaitMes->show();
        return;
    }
    if (mpWaitMes) mpWaitMes->hide();
    if (mpCmnMes && !mpCmnMes->requestCount()) return;
    setState(&cQdUnitSubAreaJpLot::stateReadyStart, "準備開始");
}

void cQdUnitSubAreaJpLot::stateReadyStart() {
    if (mpCmnMes && mpCmnMes->isBusy()) return;
    m_bPhaseBusy = 0;
    setState(&cQdUnitSubAreaJpLot::stateReadyEnd, "準備終了");
}

void cQdUnitSubAreaJpLot::stateReadyEnd() {
    if (m_nAreaPhase < 5) return;
    // Phase 4 must be accepted before the start message is requested and the counts are cleared;
    // otherwise a refusal would repeat both.
    if (mpRoulette && !mpRoulette->requestPhase(4)) return;
    if (mpCmnMes) mpCmnMes->requestStart();
    // A lottery replayed after a cut keeps the shots its block holds.
    if (!mFromBlock) m_nMedalsSpent = m_nPayingHits = m_nMedalsPaid = 0;
    setState(&cQdUnitSubAreaJpLot::statePhase2, "フェーズ２");
}

void cQdUnitSubAreaJpLot::statePhase2() {
    // The order of the tests matters: phase 5 is requested only once phase 4 has finished. On
    // acceptance the state goes on in the same call, so the request is not repeated.
    if (mpRoulette && (!mpRoulette->hasFinished(4) || !mpRoulette->requestPhase(5))) return;
    const QdJpLotOutcome o = QdJpLotOutcome::of(m_nLotAction, m_nLotResult);
    if (mpRoulette) {
        // Set after phase 5 is accepted. Action 10, for example, gives 2 turns and no miss flag,
        // action 11 gives 2 turns with it.
        mpRoulette->mParam = o.turns;
        mpRoulette->mMiss = o.miss;
    }
    // The intro may have left the step at 1, and the miss and second chance states count from 0.
    mSubStep = 0;
    switch (o.path) {
    case QdJpLotOutcome::HIT: setState(&cQdUnitSubAreaJpLot::statePhase3Hit, "フェーズ３あたり"); break;
    case QdJpLotOutcome::MISS: setState(&cQdUnitSubAreaJpLot::statePhase3Miss, "フェーズ３はずれ"); break;
    default: setState(&cQdUnitSubAreaJpLot::statePhase4, "フェーズ４共通"); break;
    }
}

// With no roulette there is nothing to wait for, so the result counts as decided.
void cQdUnitSubAreaJpLot::copyDecided() { m_bResultDecided = mpRoulette ? mpRoulette->mDecided : 1; }

// Returns true once the phase is accepted, or when there is no roulette. The parameter is written
// only after acceptance, so a refused request does not disturb the phase still running. A negative
// miss leaves the flag as it was.
static bool rouletteRequest(cQdUnitJpLotRoulette* r, int32_t phase, int32_t param, int32_t miss) {
    if (!r) return true;
    if (!r->requestPhase(phase)) return false;
    r->mParam = param;
    if (miss >= 0) r->mMiss = uint8_t(miss);
    return true;
}

static bool rouletteFinished(const cQdUnitJpLotRoulette* r, int32_t phase) { return !r || r->hasFinished(phase); }

void cQdUnitSubAreaJpLot::statePhase3Hit() {
    copyDecided();
    if (!rouletteFinished(mpRoulette, 5)) return;
    createResult();
    setTelop(mStation, 0);
    setState(&cQdUnitSubAreaJpLot::stateAfterHit, nullptr);
}

void cQdUnitSubAreaJpLot::statePhase3Miss() {
    copyDecided();
    if (mSubStep == 0) {
        if (!rouletteFinished(mpRoulette, 5)) return;
        const QdJpLotOutcome o = QdJpLotOutcome::of(m_nLotAction, m_nLotResult);
        // Phase 6 runs with the miss flag cleared and the creep of the action: 1 to 5 for those
        // actions, 0 for actions 9 and 11.
        if (rouletteRequest(mpRoulette, 6, o.creep, 0)) mSubStep = 1;
        return;
    }
    if (!rouletteFinished(mpRoulette, 6)) return;
    createResult();
    setTelop(mStation, 0);
    setState(&cQdUnitSubAreaJpLot::stateAfterMiss, nullptr);
}

// Second chance: phase 5, then 6 with parameter 5, then 7 with parameter 4, and last 8 for a hit
// or 9 for a miss. mSubStep moves on only when a request is accepted, and the miss flag set in
// statePhase2 is left alone throughout.
void cQdUnitSubAreaJpLot::statePhase4() {
    copyDecided();
    if (mSubStep == 0) {
        if (rouletteFinished(mpRoulette, 5) && rouletteRequest(mpRoulette, 6, 5, -1)) mSubStep = 1;
    } else if (mSubStep == 1) {
        if (rouletteFinished(mpRoulette, 6) && rouletteRequest(mpRoulette, 7, 4, -1)) mSubStep = 2;
    } else if (rouletteFinished(mpRoulette, 7)) {
        const bool hit = QdJpLotOutcome::of(m_nLotAction, m_nLotResult).path == QdJpLotOutcome::SECOND_HIT;
        if (!rouletteRequest(mpRoulette, hit ? 8 : 9, 0, -1)) return;
        if (hit) setState(&cQdUnitSubAreaJpLot::statePhase4Hit, "フェーズ４あたり");
        else setState(&cQdUnitSubAreaJpLot::statePhase4Miss, "フェーズ４はずれ");
    }
}

void cQdUnitSubAreaJpLot::statePhase4Hit() {
    copyDecided();
    if (!rouletteFinished(mpRoulette, 8)) return;
    createResult();
    setTelop(mStation, 0);
    setState(&cQdUnitSubAreaJpLot::stateAfterHit, nullptr);
}

void cQdUnitSubAreaJpLot::statePhase4Miss() {
    copyDecided();
    if (!rouletteFinished(mpRoulette, 9)) return;
    createResult();
    setTelop(mStation, 0);
    setState(&cQdUnitSubAreaJpLot::stateAfterMiss, nullptr);
}

// Makes the window only if there is none, so it may be called at the end of the roulette and again
// in statePhaseEnd. When a window already stands, mSubStep is not reset; a caller that needs it at
// 0 must set it.
void cQdUnitSubAreaJpLot::createResult() {
    if (mpResultGui) return;
    mpResultGui = new cQdGuiJpLotResult(mStation, m_nLotResult, m_nJpType, m_nAmount);
    if (mpResultGui && !addUnit(mpResultGui, 11)) {
        delete mpResultGui;
        mpResultGui = nullptr;
    }
    mSubStep = 0;
}

void cQdUnitSubAreaJpLot::afterResult(int32_t phase, int32_t fadeCount) {
    // Checked on every call, ahead of the steps, so that the fade is not missed while the result
    // window is still playing. The counter value differs: 1 after a hit, 2 after a miss.
    if (mpRoulette && mpRoulette->mCounter == fadeCount)
        if (cQdUnitSound* snd = nQdMainArea::sound()) snd->mBgmFadeMode = 2;
    if (mSubStep == 0) {
        if (mpResultGui && !mpResultGui->isDone()) return;
        if (rouletteRequest(mpRoulette, phase, 0, -1)) mSubStep = 1;
        return;
    }
    if (!rouletteFinished(mpRoulette, phase)) return;
    // If the area is already in phase 6, the flag belongs to the result still to come and
    // stateResultEnd clears it. Clearing it here would report that phase as done too early.
    if (m_nAreaPhase < 6) m_bPhaseBusy = 0;
    setState(&cQdUnitSubAreaJpLot::statePhaseEnd, "フェーズ終了");
}

void cQdUnitSubAreaJpLot::stateAfterHit() { afterResult(10, 1); }
void cQdUnitSubAreaJpLot::stateAfterMiss() { afterResult(11, 2); }

void cQdUnitSubAreaJpLot::statePhaseEnd() {
    if (m_nAreaPhase < 6) return;
    // Cleared before the result is paid; applyPhase(7) sets it again once the result is in the
    // records.
    if (cQdBackupDataCenter* cr = nQdMainArea::centreRecord()) cr->setJpResultRecorded(uint32_t(mStation), false);
    if (m_nLotResult == 0) {
        if (mpAnnounce) mpAnnounce->requestMode(2);
        const cQdBackupDataSatellite* sat = nQdMainArea::satRecord();
        // The won amount comes from the station's record instead of the pool read in the
        // constructor. Without a record, or with a station outside 0-3, it is 0.
        m_nAmount = sat && mStation >= 0 && mStation < 4 ? sat->mLastJpMeter[mStation] : 0;
    } else {
        // From here on the amount is the consolation, for example 70 for result 2, which the
        // payment window and recordResult use.
        m_nAmount = consolation(m_nLotResult);
    }
    createResult();
    mSubStep = 0;
    setState(&cQdUnitSubAreaJpLot::stateResultStart, "結果開始");
}

void cQdUnitSubAreaJpLot::stateResultStart() {
    if (mpResultGui && !mpResultGui->isDone()) return;
    if (m_nLotResult == 0) {
        if (mpAnnounce && !mpAnnounce->isModeDone(2)) return;
        setState(&cQdUnitSubAreaJpLot::stateResultEnd, "結果終了");
        return;
    }
    // The window is made once; if its mode request is refused below, the next call finds it and
    // only asks again.
    if (!mpPaymentGui) {
        mpPaymentGui = new cQdUnitJpLotGuiPaymentMedal(mStation, m_nAmount);
        if (mpPaymentGui && !addUnit(mpPaymentGui, 15)) {
            delete mpPaymentGui;
            mpPaymentGui = nullptr;
        }
    }
    if (mpPaymentGui) {
        // The window needs its payer before mode 2 is requested, as the money is paid through
        // payConsolation of this object.
        mpPaymentGui->mpPayer = this;
        if (!mpPaymentGui->requestMode(2)) return;
    } else {
        payConsolation(m_nAmount);   // no window: the money goes all the same
    }
    mSubStep = 0;
    setState(&cQdUnitSubAreaJpLot::statePayment, nullptr);
}

void cQdUnitSubAreaJpLot::statePayment() {
    if (mSubStep == 0) {
        // Waits for the payment window before the bonus starts; without a window the money has
        // been paid by stateResultStart and the bonus starts at once.
        if (mpPaymentGui && !mpPaymentGui->isModeDone(4)) return;
        if (mpResultGui) mpResultGui->playBonus();
        setTelop(mStation, 37);
        mSubStep = 1;
        return;
    }
    if (mpResultGui && !mpResultGui->isBonusDone()) return;
    setState(&cQdUnitSubAreaJpLot::stateResultEnd, "結果終了");
}

void cQdUnitSubAreaJpLot::stateResultEnd() {
    m_bPhaseBusy = 0;
    setState(&cQdUnitSubAreaJpLot::stateEndWait, "終了待機");
}

void cQdUnitSubAreaJpLot::stateEndWait() {
    // Tells that the lottery has nothing left to play. It ends only when mFinishRequest is set,
    // and an interrupted lottery comes to the same point.
    m_bEndWait = 1;
    if (!mFinishRequest) return;
    setState(&cQdUnitSubAreaJpLot::stateMainEnd, "メイン処理完了");
}

void cQdUnitSubAreaJpLot::interrupt() {
    if (mpRoulette) mpRoulette->abort();
    if (mpAnnounce) {
        mpAnnounce->mAbort = 1;
        for (QdJpLotGui* text : mpAnnounce->mpText)
            if (text) text->mStop[0] = 1;
    }
    if (mpResultGui) mpResultGui->mStop[0] = 1;
    if (mpPaymentGui) mpPaymentGui->mStop[0] = 1;
    // A repeated call still stops the windows but must not set the state again, or a lottery
    // already waiting for its end would be thrown back to the abort.
    if (m_bAborted) return;
    m_bAborted = 1;
    setState(&cQdUnitSubAreaJpLot::stateAborted, "中断");
}

void cQdUnitSubAreaJpLot::stateAborted() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
    setState(&cQdUnitSubAreaJpLot::stateEndWait, "終了待機");
}

// ---- the result's money and records ----

void cQdUnitSubAreaJpLot::applyPhase(int32_t phase) {
    const int32_t s = mStation;
    cQdUnitSatelliteManager* m = nQdParty::manager(s);
    // Call once per lottery with phase 6: each call books the win and takes the paid medals from
    // the pool again.
    if (phase == 6) {
        const cQdUnitJpLotScene* scene = mpRoulette ? mpRoulette->mpScene : nullptr;
        const cQdUnitJpLotModelDraxo* boss = scene ? scene->mpDraxo : nullptr;
        // The shots are counted as they are taken (countShot).
        m_nPayingHits = boss ? boss->mPayingHits : 0;
        // Set before poolAfter uses it. recordResult later compares the boss's total with this
        // value to find medals paid since.
        m_nMedalsPaid = boss ? int32_t(boss->paidTotal()) : 0;
        if (m_nLotResult == 0 && m) m->bookJpWin();
        cQdBackupDataSatellite* sat = nQdMainArea::satRecord();
        const cQdBackupDataCenter* cr = nQdMainArea::centreRecord();
        if (sat && cr && s >= 0 && s < 4)
            sat->mWaveStock[s] = poolAfter(sat->mWaveStock[s], uint32_t(m_nMedalsPaid), uint32_t(m_nMedalsSpent),
                                           cr->mPayoutRate[s]);
    } else if (phase == 7) {
        if (cQdBackupDataCenter* cr = nQdMainArea::centreRecord()) cr->setJpResultRecorded(uint32_t(s), true);
    }
    // Stored after the changes above, so that the record holds the counts they produced.
    storeToResumeRecord();
}

void cQdUnitSubAreaJpLot::recordResult() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (!m) return;
    // A fireball still in flight at the result may hit the boss in its
    // paying mode: that hit is credited, so the records and the pool take
    // it too. A boss of a restarted program counts from 0 and adds nothing.
    const cQdUnitJpLotScene* scene = mpRoulette ? mpRoulette->mpScene : nullptr;
    if (const cQdUnitJpLotModelDraxo* boss = scene ? scene->mpDraxo : nullptr) {
        // Example: 120 settled and a boss total of 130 gives 10 late medals; paid becomes 130 and
        // the pool drops by 10. As paid then equals the total, the same medals are not taken
        // twice.
        const int32_t late = int32_t(boss->paidTotal()) - m_nMedalsPaid;
        if (late > 0) {
            m_nMedalsPaid += late;
            m_nPayingHits = std::max(m_nPayingHits, boss->mPayingHits);
            cQdBackupDataSatellite* sat = nQdMainArea::satRecord();
            if (sat && mStation >= 0 && mStation < 4) sat->mWaveStock[mStation] -= float(late);
        }
    }
    if (m->mStatistics)
        addJpChallengeStats(m->mStatistics->log(), m->mStatistics->station, uint32_t(m_nJpType),
                            uint32_t(m_nLotResult), m_nAmount, uint32_t(m_nMedalsSpent), uint32_t(m_nPayingHits),
                            uint32_t(m_nMedalsPaid));
    const bool p = m_nJpType == 1;
    m->recordPhaseHistory(p ? 95 : 90, uint16_t(m_nMedalsPaid));
    // Rows are the kind, columns the result. Kind 0 with result 2 writes code 93 with value 70;
    // kind 1 with result 3 has code 0, and no entry is written. The values must match
    // consolation().
    static constexpr uint8_t kCode[2][4] = {{91, 94, 93, 92}, {96, 98, 97, 0}};
    static constexpr uint16_t kValue[4] = {0, 40, 70, 100};
    const uint8_t code = kCode[p][m_nLotResult & 3];
    if (code) m->recordPhaseHistory(code, m_nLotResult == 0 ? m_nAmount : kValue[m_nLotResult & 3]);
}

void cQdUnitSubAreaJpLot::countShot() {
    ++m_nMedalsSpent;
    storeToResumeRecord();
}

bool cQdUnitSubAreaJpLot::payConsolation(uint16_t amount) {
    cQdAreaJackpot* area = kxCast<cQdAreaJackpot>(nQdParty::runningArea());
    // Pays once: the flag guards this object, and the area's phase 7 guards a lottery whose result
    // the area already holds. False means that nothing was credited.
    if (mPaidConsolation || (area && area->m_nPhase >= 7)) return false;
    mPaidConsolation = 1;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(amount);
    // Before applyPhase(7), because that call stores the resume record and must find the late
    // medals already added.
    recordResult();
    applyPhase(7);
    if (area) area->markRecorded();
    return true;
}
