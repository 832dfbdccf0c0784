#include "game/jackpot/cQdAreaJackpot.h"

#include "engine/app/sUnit.h"
#include "engine/scene/sCamera.h"
#include "engine/sound/rSoundStreamRequest.h"
#include "engine/sound/sSound.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/jackpot/cQdUnitJackpotBgManager.h"
#include "game/jackpot/cQdUnitSubAreaJpLot.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitSubAreaJpBonusIdle, cQdUnitSubAreaBase)
KX_IMPLEMENT_CLASS(cQdAreaJackpot, cQdAreaBase)
KX_IMPLEMENT_CLASS(cQdAreaJackpotBonus, cQdAreaBase)
KX_IMPLEMENT_CLASS(cQdAreaJackpotHappy, cQdAreaBase)

namespace {


// The JP event of the centre record, read as the area can use it: a
// station outside 0-3 is 0, a kind other than 1 is 0, a result outside
// 0-3 is 1.
struct Event {
    int32_t station, kind, result, action;
};

Event readEvent() {
    const cQdBackupDataCenter* cr = nQdMainArea::centreRecord();
    if (!cr) return {0, 0, 1, 1};
    const int32_t* e = cr->mRunningJp;
    return {e[0] >= 0 && e[0] <= 3 ? e[0] : 0, e[1] == 1 ? 1 : 0, e[2] >= 0 && e[2] <= 3 ? e[2] : 1, e[3]};
}

// The JP station's resume state: step (bytes 0-3), valid (4-7).
bool resumeStep(int32_t station, uint32_t* step) {
    const cQdBackupDataSatellite* sat = nQdMainArea::satRecord();
    if (!sat || station < 0 || station > 3) return false;
    uint32_t valid = 0;
    std::memcpy(step, &sat->mJpGameRecord[station][0], 4);
    std::memcpy(&valid, &sat->mJpGameRecord[station][4], 4);
    return valid != 0;
}

// Clearing the valid byte clears the whole record (the bonus's state too).
void clearResume(int32_t station) {
    cQdBackupDataSatellite* sat = nQdMainArea::satRecord();
    if (sat && station >= 0 && station < 4) std::memset(sat->mJpGameRecord[station], 0, 20);
}

} // namespace

cQdUnitJackpotBgManager* qdJpBgManager() {
    cQdAreaBase* a = nQdParty::runningArea();
    if (cQdAreaJackpot* jp = kxCast<cQdAreaJackpot>(a)) return jp->mpBgManager;
    if (cQdAreaJackpotBonus* b = kxCast<cQdAreaJackpotBonus>(a)) return b->mpBgManager;
    return nullptr;
}

cQdAreaJackpot::cQdAreaJackpot() {}

cQdUnitSubAreaJpLot* cQdAreaJackpot::lotSubArea() const {
    return m_nJpStation >= 0 && m_nJpStation < 4 ? kxCast<cQdUnitSubAreaJpLot>(mSubArea[m_nJpStation]) : nullptr;
}

cQdUnitSubAreaPtStg* cQdAreaJackpot::stgSubArea(uint32_t s) const {
    return s < kStations && int32_t(s) != m_nJpStation ? kxCast<cQdUnitSubAreaPtStg>(mSubArea[s]) : nullptr;
}

bool cQdAreaJackpot::takesPart(uint32_t s) const { return !mpShootingCtrl || mpShootingCtrl->takesPart(s); }

void cQdAreaJackpot::storeState() {
    uint8_t* r = getAreaRecord();
    if (r && r[qdresume::kAreaCreated]) saveState(r + qdresume::kAreaState);
}

void cQdAreaJackpot::setPillarLamps(int32_t value) {
    for (uint32_t s = 0; s < kStations; ++s)
        if (cQdUnitSatelliteManager* m = nQdMainArea::mgr(s))
            if (cQdSatelliteData* d = m->getData()) d->mTowerLampRequest = value;
}

bool cQdAreaJackpot::addTracked(cUnit* unit, uint32_t line) {
    sUnit* units = IUnit();
    if (!unit) return false;
    if (appendUnitLocked(&mTrackedUnits, unit) && units && units->addUnit(line, unit, nullptr)) return true;
    delete unit;
    return false;
}

// ---- the phase hand-shake ----

void cQdAreaJackpot::requestOthers(int32_t phase, bool takingPartOnly) {
    for (uint32_t s = 0; s < kStations; ++s)
        if (cQdUnitSubAreaPtStg* sub = stgSubArea(s); sub && (!takingPartOnly || takesPart(s)))
            sub->mCommand.send(phase);
}

// A station without its game (or out of it) counts as finished.
bool cQdAreaJackpot::othersFinished(int32_t phase) const {
    for (uint32_t s = 0; s < kStations; ++s) {
        const cQdUnitSubAreaPtStg* sub = stgSubArea(s);
        if (sub && takesPart(s) && !sub->mCommand.finished(phase)) return false;
    }
    return true;
}

bool cQdAreaJackpot::requestLottery(int32_t phase) {
    cQdUnitSubAreaJpLot* lot = lotSubArea();
    if (!lot) return true;
    if (lot->m_bPhaseBusy) return false;
    lot->m_nAreaPhase = phase;
    lot->m_bPhaseBusy = 1;
    return true;
}

bool cQdAreaJackpot::lotteryFinished(int32_t phase) const {
    const cQdUnitSubAreaJpLot* lot = lotSubArea();
    return !lot || (!lot->m_bPhaseBusy && lot->m_nAreaPhase == phase);
}

// ---- loading, start, the record ----

bool cQdAreaJackpot::loadPackage() {
    if (!cQdAreaBase::loadPackage()) return false;
    if (!mMusicLoaded) {
        mMusicLoaded = 1;
        if (cQdUnitSound* snd = nQdMainArea::sound()) {
            if (snd->mpBgm) snd->mpBgm->release();
            snd->mpBgm =
                static_cast<rSoundStreamRequest*>(cHvtSysUtility::loadResource(kMusic, &rSoundStreamRequest::DTI));
            snd->loadAreaSeBank(3);
        }
    }
    return true;
}

void cQdAreaJackpot::start() {
    const Event e = readEvent();
    m_nJpStation = e.station;
    m_nJpType = e.kind;
    m_nLotAction = e.action;
    m_nLotResult = e.result;
    beginPrepare();

    cQdSysSystem* sys = nQdMainArea::sys();
    cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr;
    if (screen && screen->mpSatelliteDraw) {
        screen->mpSatelliteDraw->setSharedTarget(true);
        screen->mGameScreen = 1;
        screen->mpSatelliteDraw->setDrawView(true);
    }
    if (screen && screen->mpCenterDraw) {
        cQdUnitCenterDraw* centre = screen->mpCenterDraw;
        centre->setBits(cUnit::FLAG_DRAW, true);
        centre->mCenter = true;
        if (sCamera* cam = ICamera()) {
            sCamera::Viewport& v = cam->getViewport(1);
            v.setSceneTexture(centre->mpSceneTexture);
            v.mVisible = true;
        }
    }
    // Left open: the side flag is the draw units' reverse flag.
    const bool side = m_nJpStation >= 2;
    if (screen && screen->mpSatelliteDraw) screen->mpSatelliteDraw->mReverse = side;
    if (screen && screen->mpCenterDraw) screen->mpCenterDraw->mReverse = side;

    cQdUnitSound* snd = nQdMainArea::sound();
    sSound* sound = ISound();
    if (snd && sound && snd->mpBgm) {
        sound->requestStream(snd->mpBgm, 0, 0);
        for (int32_t channel : {0, 1, 4, 5}) sound->setStreamChannelLevel(snd->mpBgm, 0, 0, channel, 1.0f);
    }
    setPillarLamps(8);
}

void cQdAreaJackpot::finish() {
    if (mpBgManager) {
        mpBgManager->destroyAll();
        killAndClear(mpBgManager);
    }
    killAndClear(mpShootingCtrl);
    for (cQdUnitJpLotGuiFrame*& f : mpFrameGui) killAndClear(f);
    cQdAreaBase::finish();
}

// A phase outside 0-8 reads as recorded: nothing is paid twice. The
// stations' codes follow the JP station, whatever the blocks say.
void cQdAreaJackpot::restoreState(const uint8_t* bytes) {
    int32_t p;
    std::memcpy(&p, bytes, 4);
    m_nPhase = p >= 0 && p <= PHASE_HANDED_BACK ? p : PHASE_RECORDED;
    mStgRecorded = bytes[4] & 0x0F;
    if (uint8_t* r = getAreaRecord())
        for (uint32_t s = 0; s < kStations; ++s) {
            const uint32_t code = int32_t(s) == m_nJpStation ? kLotteryCode : kStationCode;
            std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &code, 4);
        }
}

void cQdAreaJackpot::saveState(uint8_t* bytes) {
    std::memcpy(bytes, &m_nPhase, 4);
    bytes[4] = mStgRecorded;
}

void cQdAreaJackpot::initState() {
    m_nPhase = PHASE_NONE;
    mStgRecorded = 0;
    uint8_t* r = getAreaRecord();
    for (uint32_t s = 0; s < kStations; ++s) {
        const uint32_t code = int32_t(s) == m_nJpStation ? kLotteryCode : kStationCode;
        mSubAreaCode[s] = code;
        mNextSubAreaCode[s] = code;
        if (r) std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &code, 4);
    }
    if (r) saveState(r + qdresume::kAreaState);
    takeHandedJpEntries();
    if (cQdBackupDataCenter* cr = nQdMainArea::centreRecord())
        for (uint32_t s = 0; s < kStations; ++s) cr->setReelActive(s, false);
}

cQdUnitSubAreaBase* cQdAreaJackpot::createSubArea(uint32_t station, uint32_t) {
    if (int32_t(station) != m_nJpStation) return cQdUnitSubAreaPtStg::create(int32_t(station), 1);
    uint32_t step = 0;
    const bool resumed = resumeStep(m_nJpStation, &step) && step >= 1;
    return cQdUnitSubAreaJpLot::createFresh(int32_t(station), m_nJpType, m_nLotAction, m_nLotResult, resumed ? 0 : 1);
}

cQdUnitSubAreaBase* cQdAreaJackpot::restoreSubArea(uint32_t station, uint32_t, const uint8_t* bytes) {
    if (int32_t(station) != m_nJpStation) return cQdUnitSubAreaPtStg::createWithParams(bytes, int32_t(station));
    return cQdUnitSubAreaJpLot::createFromBlock(bytes, int32_t(station), m_nPhase);
}

bool cQdAreaJackpot::requestAreaChange(uint32_t code) {
    if (mSwitchRequest || (code != 3 && code != 4)) return true;
    const uint8_t* r = getAreaRecord();
    mpNextAreaDTI = code == 3 ? &cQdAreaJackpotBonus::DTI : &cQdAreaJackpotHappy::DTI;
    mNextAreaCode = code;
    if (code == 3 && r && getAreaRecordCode(r) == 1) mPushOnLeave = 1;
    mSwitchRequest = 1;
    return true;
}

// ---- preparation ----

void cQdAreaJackpot::prepare() {
    mpBgManager = new cQdUnitJackpotBgManager;
    if (!addTracked(mpBgManager, 8)) mpBgManager = nullptr;
    mpShootingCtrl = new cQdUnitPtStgCenterCtrl(1);
    if (!addTracked(mpShootingCtrl, 10)) mpShootingCtrl = nullptr;
    if (mpShootingCtrl) mpShootingCtrl->mExclusion |= uint16_t(1u << (m_nJpStation & 3));
    for (int32_t f = 0; f < 4; ++f) {
        mpFrameGui[f] = new cQdUnitJpLotGuiFrame(m_nJpStation, f);
        if (!addTracked(mpFrameGui[f], 16)) mpFrameGui[f] = nullptr;
    }
    setState(&cQdAreaJackpot::statePrepareWait, nullptr);
}

void cQdAreaJackpot::statePrepareWait() {
    if (mpBgManager && !mpBgManager->isReady()) return;
    if (mpShootingCtrl && !mpShootingCtrl->mReady) return;
    setState(&cQdAreaJackpot::statePrepared, "準備完了");
}

// ---- the main state and the phases ----

void cQdAreaJackpot::endMain() {
    cQdUnitSubAreaJpLot* lot = lotSubArea();
    if (lot && (lot->m_bPhaseBusy || lot->m_nAreaPhase != 0)) return;
    uint32_t step = 0;
    if (resumeStep(m_nJpStation, &step) && m_nPhase < PHASE_RESULT) {
        if (step == 1) m_nPhase = PHASE_RESULT;
        else if (step == 2) m_nPhase = PHASE_RECORDED;
    }
    m_bMainStarted = 1;
    if (m_nPhase == PHASE_HANDED_BACK) {
        // Handed back before the cut: the area ends, re-registering and paying nothing.
        m_bMainStarted = 0;
        mEndRequest = 1;
        if (lot) lot->interrupt();
        requestOthers(6, false);
        setState(&cQdAreaJackpot::stateLeaveStart, "エリア移行開始");
    } else if (m_nPhase < PHASE_RESULT) {
        setState(&cQdAreaJackpot::stateIntroStart, "導入開始");
    } else {
        requestOthers(6, false);
        if (m_nPhase == PHASE_RESULT) setState(&cQdAreaJackpot::stateResultStart, "結果開始");
        else setState(&cQdAreaJackpot::stateSkip, "エリアスキップ");
    }
}

// A phase request: the lottery's and the others', the phase kept and stored.
void cQdAreaJackpot::step(int32_t lotPhase, int32_t otherPhase, int32_t phase) {
    requestLottery(lotPhase);
    requestOthers(otherPhase, true);
    m_nPhase = phase;
    if (mMainPhase) storeState();
}

void cQdAreaJackpot::stateIntroStart() {
    step(1, 2, 1);
    setState(&cQdAreaJackpot::stateIntroEnd, "導入終了");
}

void cQdAreaJackpot::stateIntroEnd() {
    if (lotteryFinished(1) && othersFinished(2)) setState(&cQdAreaJackpot::stateTitleStart, "タイトル開始");
}

void cQdAreaJackpot::stateTitleStart() {
    step(2, 3, 2);
    setState(&cQdAreaJackpot::stateTitleEnd, "タイトル終了");
}

void cQdAreaJackpot::stateTitleEnd() {
    if (lotteryFinished(2) && othersFinished(3)) setState(&cQdAreaJackpot::stateRulesStart, "説明開始");
}

void cQdAreaJackpot::stateRulesStart() {
    step(3, 4, 3);
    setState(&cQdAreaJackpot::stateRulesEnd, "説明終了");
}

void cQdAreaJackpot::stateRulesEnd() {
    if (lotteryFinished(3) && othersFinished(4)) setState(&cQdAreaJackpot::stateCountStart, "カウントダウン開始");
}

void cQdAreaJackpot::stateCountStart() {
    step(4, 5, 4);
    setState(&cQdAreaJackpot::stateCountEnd, "カウントダウン終了");
}

void cQdAreaJackpot::stateCountEnd() {
    if (lotteryFinished(4) && othersFinished(5)) setState(&cQdAreaJackpot::stateGameStart, "ゲーム開始");
}

void cQdAreaJackpot::stateGameStart() {
    requestLottery(5);
    if (mpShootingCtrl) mpShootingCtrl->startTurnOrder();
    requestOthers(6, true);
    m_nPhase = 5;
    if (mMainPhase) storeState();
    mDecidedStep = 0;
    setState(&cQdAreaJackpot::stateGameDecided, "ゲーム確定");
}

// The jackpot or the pool's correction is booked in the frame that stores phase 6.
void cQdAreaJackpot::stateGameDecided() {
    if (!mDecidedStep) {
        const cQdUnitSubAreaJpLot* lot = lotSubArea();
        if (lot && !lot->m_bResultDecided) return;
        if (mpShootingCtrl) mpShootingCtrl->mFinished = 1;
        if (m_nPhase < PHASE_RESULT) {
            m_nPhase = PHASE_RESULT;
            if (cQdUnitSubAreaJpLot* l = lotSubArea()) l->applyPhase(6);
            storeState();
        }
        mDecidedStep = 1;
    }
    if (othersFinished(6)) setState(&cQdAreaJackpot::stateGameEnd, "ゲーム終了");
}

void cQdAreaJackpot::stateGameEnd() {
    if (lotteryFinished(5)) setState(&cQdAreaJackpot::stateResultStart, "結果開始");
}

void cQdAreaJackpot::stateResultStart() {
    if (requestLottery(6)) setState(&cQdAreaJackpot::stateResultEnd, "結果終了");
}

void cQdAreaJackpot::markRecorded() {
    m_nPhase = PHASE_RECORDED;
    storeState();
}

void cQdAreaJackpot::stateResultEnd() {
    cQdUnitSubAreaJpLot* lot = lotSubArea();
    if (m_nPhase < PHASE_RECORDED) {
        if (m_nLotResult == 0) {
            if (!lotteryFinished(6)) return;
        } else if (lot && (!lot->mpPaymentGui || !lot->mpPaymentGui->isModeDone(4))) {
            return;
        }
        if (m_nPhase < PHASE_RECORDED) {
            if (lot) {
                lot->recordResult();
                lot->applyPhase(7);
            }
            m_nPhase = PHASE_RECORDED;
            storeToResumeRecord();
        }
    }
    if (!lotteryFinished(6)) return;
    m_bMainStarted = 0;
    setState(&cQdAreaJackpot::stateLeaveSet, "エリア移行設定");
}

void cQdAreaJackpot::stateLeaveSet() {
    if (m_nLotResult == 0) {
        if (requestAreaChange(4) && mNextAreaCode == 4)
            if (cQdCenterData* c = nQdMainArea::centreData()) c->mLastJpStation = uint32_t(m_nJpStation);
    } else {
        requestAreaChange(3);
    }
    clearResume(m_nJpStation);
    setState(&cQdAreaJackpot::stateLeaveStart, "エリア移行開始");
}

void cQdAreaJackpot::stateLeaveStart() {
    if (mEndRequest) setState(&cQdAreaJackpot::stateLeave, "エリア終了");
    else if (mSwitchRequest) setState(&cQdAreaJackpot::stateLeave, "エリア移行終了");
}

// The shooting stations' results are recorded here, once (the base kills
// a finished sub-area before the area's clean-up).
void cQdAreaJackpot::stateLeave() {
    bool recorded = false;
    for (uint32_t s = 0; s < kStations; ++s) {
        cQdUnitSubAreaPtStg* sub = stgSubArea(s);
        if (!sub || ((mStgRecorded >> s) & 1)) continue;
        sub->recordResult();
        mStgRecorded = uint8_t(mStgRecorded | (1u << s));
        recorded = true;
    }
    if (recorded) storeState();
    endStationsAndMain();
}

void cQdAreaJackpot::stateSkip() {
    if (!othersFinished(6)) return;
    cQdUnitSubAreaJpLot* lot = lotSubArea();
    if (lot) lot->interrupt();
    if (!lot || lot->m_bEndWait) setState(&cQdAreaJackpot::stateLeaveSet, "エリア移行設定");
}

// The event goes back to the head of the JP station's queue with the step
// it reached; phase 8 is stored in that frame.
void cQdAreaJackpot::stateInterrupted() {
    cQdUnitSubAreaJpLot* lot = lotSubArea();
    if (!othersFinished(6) || (lot && !lot->m_bEndWait)) {
        if (lot) lot->interrupt();
        return;
    }
    if (cQdBackupDataCenter* cr = nQdMainArea::centreRecord()) cr->setReelActive(uint32_t(m_nJpStation), false);
    const int32_t step = m_nPhase == PHASE_RESULT ? 1 : m_nPhase == PHASE_RECORDED ? 2 : 0;
    cQdSysSystem* sys = nQdMainArea::sys();
    if (sys && sys->mpCenterManager) sys->mpCenterManager->requeueJpAtFront(m_nJpStation, step, 1);
    m_nPhase = PHASE_HANDED_BACK;
    storeState();
    m_bInterrupted = 0;
    mEndRequest = 1;
    setState(&cQdAreaJackpot::stateLeaveStart, "エリア移行開始");
}

void cQdAreaJackpot::mainHook() {
    if (m_bMainStarted) checkStationBlocks();
    if (m_bInterrupted) setState(&cQdAreaJackpot::stateInterrupted, "エリア中断");
}

void cQdAreaJackpot::checkStationBlocks() {
    for (uint32_t s = 0; s < kStations; ++s) {
        const cQdUnitSatelliteManager* m = nQdMainArea::mgr(s);
        if (!m || !m->isPlayBlocked()) continue;
        if (int32_t(s) != m_nJpStation) {
            if (mSubArea[s]) mSubArea[s]->mLeaveRequest = 1;
            if (mpShootingCtrl) mpShootingCtrl->mExclusion |= uint16_t(1u << s);
            continue;
        }
        for (uint32_t o = 0; o < kStations; ++o) {
            if (o == s) continue;
            if (mSubArea[o]) mSubArea[o]->mLeaveRequest = 1;
            if (mpShootingCtrl) mpShootingCtrl->mExclusion |= uint16_t(1u << o);
        }
        if (cQdUnitSubAreaJpLot* lot = lotSubArea()) lot->interrupt();
        m_bMainStarted = 0;
        m_bInterrupted = 1;
        return;
    }
}

// ---- clean-up ----

void cQdAreaJackpot::cleanup() {
    if (mpBgManager) mpBgManager->requestRelease();
    if (mpShootingCtrl) mpShootingCtrl->mFinished = 1;
    setPillarLamps(0);
    setState(&cQdAreaJackpot::stateCleanupWait, nullptr);
}

void cQdAreaJackpot::stateCleanupWait() {
    if (mpBgManager && !mpBgManager->isReleased()) return;
    killAndClear(mpBgManager);
    killAndClear(mpShootingCtrl);
    for (cQdUnitJpLotGuiFrame*& f : mpFrameGui) killAndClear(f);
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->stopAllSe();
    setState(&cQdAreaJackpot::stateCleanupDone, "後始末完了");
}

// ---- the bonus area, so far ----

// The bonus level of the event: the grade of the lost lottery (1-3).
cQdUnitSubAreaBase* cQdAreaJackpotBonus::createSubArea(uint32_t station, uint32_t code) {
    if (code == kBonusCode) return cQdUnitSubAreaJpBonus::create(int32_t(station), readEvent().result);
    return new cQdUnitSubAreaJpBonusIdle(int32_t(station));
}

cQdUnitSubAreaBase* cQdAreaJackpotBonus::restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) {
    if (code == kBonusCode) return cQdUnitSubAreaJpBonus::createFromBackup(bytes, int32_t(station));
    return new cQdUnitSubAreaJpBonusIdle(int32_t(station));
}

// Bytes 1-3: the level reached, settled, recorded. A game cut below its
// result replays from its appearance; from the result on it resumes there.
void cQdAreaJackpotBonus::restoreState(const uint8_t* bytes) {
    QdEventArea::restoreState(bytes);
    mBonusLevel = bytes[1] >= 7 ? 7 : 0;
    mBonusSettled = bytes[2] ? 1 : 0;
    mBonusRecorded = bytes[3] ? 1 : 0;
}

void cQdAreaJackpotBonus::saveState(uint8_t* bytes) {
    QdEventArea::saveState(bytes);
    bytes[1] = uint8_t(mBonusLevel);
    bytes[2] = mBonusSettled;
    bytes[3] = mBonusRecorded;
}

cQdUnitSubAreaJpBonus* cQdAreaJackpotBonus::bonusSubArea() const {
    for (cQdUnitSubAreaBase* sub : mSubArea)
        if (cQdUnitSubAreaJpBonus* b = kxCast<cQdUnitSubAreaJpBonus>(sub)) return b;
    return nullptr;
}

void cQdUnitSubAreaJpBonusIdle::runMain() {
    const cQdAreaJackpotBonus* a = kxCast<cQdAreaJackpotBonus>(nQdParty::runningArea());
    if (mFinishRequest || !a || !a->bonusSubArea()) cQdUnitSubAreaBase::runMain();
}

void cQdAreaJackpotBonus::endMain() {
    if (!bonusSubArea()) {
        QdEventArea::endMain();
        return;
    }
    setState(&cQdAreaJackpotBonus::stateBonusGame, "ボーナスゲーム");
}

void cQdAreaJackpotBonus::stateBonusGame() {
    cQdUnitSubAreaJpBonus* b = bonusSubArea();
    if (!b || b->mEnded) {
        mEndRequest = 1;
        endStationsAndMain();
        return;
    }
    cQdUnitSatelliteManager* m = nQdParty::manager(b->mStation);
    if (m && m->isPlayBlocked()) {
        b->requestAbort();
        return;
    }
    bool store = false;
    if (!b->mAreaBusy && b->mAreaLevel == mBonusLevel && mBonusLevel < 7) {
        ++mBonusLevel;
        b->mAreaLevel = mBonusLevel;
        b->mAreaBusy = 1;
        store = true;
    } else if (!b->mAreaBusy && b->mAreaLevel != mBonusLevel) {
        b->mAreaLevel = mBonusLevel;
        b->mAreaBusy = 1;
    }
    if (b->mGameDecided && !mBonusSettled) {
        b->applyAreaStep(7);
        mBonusSettled = 1;
        store = true;
    }
    // The records take the game's keys before step 8 clears them.
    if (b->resultCredited() && !mBonusRecorded) {
        b->recordStatistics();
        b->applyAreaStep(8);
        mBonusRecorded = 1;
        store = true;
    }
    if (store) storeToResumeRecord();
}
