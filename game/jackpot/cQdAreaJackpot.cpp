/*
 * Runs a jackpot event through its areas: the lottery, the bonus wheel and the winner's show, each
 * a state machine that moves on by setState. In the lottery and the bonus the JP station plays its
 * own game while the others play the shooting game; the area sends a numbered phase to both sides,
 * waits until both report it finished, and keeps the number in the area record for a restart. From
 * PHASE_RESULT on, the stored phase tells what has been booked, recorded or handed back, so that
 * nothing is done twice. A blocked JP station breaks the game off and puts the event back in its
 * queue with the step reached. Lottery result 0 leads to the show and the other results to the
 * bonus. The show sends no phases: it plays three schedules in turn by frame and pass counts.
 */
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
#include "engine/app/uScheduler.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/light/uLight.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/chance/cQdUnitSubAreaJpPay.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "game/jackpot/happy/cQdModelJpHappyPlayer.h"
#include "game/jackpot/happy/cQdModelJpHappyVesna.h"
#include "game/jackpot/happy/cQdUnitJpHappyFireworks.h"
#include "game/jackpot/happy/cQdUnitJpHappyGetJp.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/jackpot/cQdUnitJackpotBgManager.h"
#include "game/jackpot/cQdUnitSubAreaJpLot.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"

#include <algorithm>
#include <iterator>
#include <cstring>

KX_IMPLEMENT_CLASS_RECORD(cQdAreaJackpot, cQdAreaBase)
KX_IMPLEMENT_CLASS_RECORD(cQdAreaJackpotBonus, cQdAreaBase)
KX_IMPLEMENT_CLASS_RECORD(cQdAreaJackpotHappy, cQdAreaBase)

namespace {


// The JP event of the centre record, read as the area can use it: a
// station outside 0-3 is 0, a kind other than 1 is 0, a result outside
// 0-3 is 1.
struct Event {
    int32_t station, kind, result, action;
};

Event readEvent() {
    const cQdBackupDataCenter* cr = nQdMainArea::centreRecord();
    // With no centre record the event reads as station 0 with result 1, which leads to the bonus
    // and not to the winner's show.
    if (!cr) return {0, 0, 1, 1};
    const int32_t* e = cr->mRunningJp;
    return {e[0] >= 0 && e[0] <= 3 ? e[0] : 0, e[1] == 1 ? 1 : 0, e[2] >= 0 && e[2] <= 3 ? e[2] : 1, e[3]};
}

// The JP station's resume state: step (bytes 0-3), valid (4-7).
bool resumeStep(int32_t station, uint32_t* step) {
    // step is filled in before the valid word is looked at, so a caller has to test the return
    // value before it trusts step.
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
    // The 20 bytes span both layouts of the record: the lottery's step and valid word in bytes
    // 0-7, and the bonus's four words with the valid byte at 16.
    if (sat && station >= 0 && station < 4) std::memset(sat->mJpGameRecord[station], 0, 20);
}

// ---- what the lottery and the bonus area share ----

// The shooting game of a station other than the JP station.
cQdUnitSubAreaPtStg* stgOf(const cQdAreaBase& a, int32_t jp, uint32_t s) {
    // The JP station gives null here, so the loops over all four stations pass over it without a
    // test of their own.
    return s < cQdAreaBase::kStations && int32_t(s) != jp ? kxCast<cQdUnitSubAreaPtStg>(a.mSubArea[s]) : nullptr;
}

// Without a centre control every station counts as taking part, so the area still waits for the
// shooting games that exist.
bool takesPartIn(const cQdUnitPtStgCenterCtrl* ctrl, uint32_t s) { return !ctrl || ctrl->takesPart(s); }

// With takingPartOnly false the phase also reaches stations the centre control has left out. The
// closing phases are sent that way, so that those games come to their end too.
void requestShooting(const cQdAreaBase& a, int32_t jp, const cQdUnitPtStgCenterCtrl* ctrl, int32_t phase,
                     bool takingPartOnly) {
    for (uint32_t s = 0; s < cQdAreaBase::kStations; ++s)
        if (cQdUnitSubAreaPtStg* sub = stgOf(a, jp, s); sub && (!takingPartOnly || takesPartIn(ctrl, s)))
            sub->mCommand.send(phase);
}

// A station without its game (or out of it) counts as finished.
bool shootingFinished(const cQdAreaBase& a, int32_t jp, const cQdUnitPtStgCenterCtrl* ctrl, int32_t phase) {
    for (uint32_t s = 0; s < cQdAreaBase::kStations; ++s) {
        const cQdUnitSubAreaPtStg* sub = stgOf(a, jp, s);
        // One unfinished station holds the whole area back. Stations left out are not waited for,
        // so a blocked station cannot stop the event for the others.
        if (sub && takesPartIn(ctrl, s) && !sub->mCommand.finished(phase)) return false;
    }
    return true;
}

// A blocked station leaves the shooting game; true when it is the JP
// station, whose block takes every other station out.
bool checkBlocks(cQdAreaBase& a, int32_t jp, cQdUnitPtStgCenterCtrl* ctrl) {
    for (uint32_t s = 0; s < cQdAreaBase::kStations; ++s) {
        const cQdUnitSatelliteManager* m = nQdMainArea::mgr(s);
        // Stations are looked at in rising order, and one without a manager counts as not blocked.
        if (!m || !m->isPlayBlocked()) continue;
        for (uint32_t o = 0; o < cQdAreaBase::kStations; ++o) {
            // For the JP station every station but itself is marked, for another station just
            // itself. With jp 1, a block at station 1 marks 0, 2 and 3, while a block at station 2
            // marks 2 alone.
            if (int32_t(s) == jp ? o == s : o != s) continue;
            if (a.mSubArea[o]) a.mSubArea[o]->mLeaveRequest = 1;
            // Bit o stands for station o, so station 2 sets 0x4. Setting the flag and the bit
            // again on a later call changes nothing, so the check can be repeated while a block
            // lasts.
            if (ctrl) ctrl->mExclusion |= uint16_t(1u << o);
        }
        // The stations after the JP station need no look of their own: the inner loop has marked
        // them already.
        if (int32_t(s) == jp) return true;
    }
    return false;
}

// The shooting stations' results, each once (the base kills a finished
// sub-area before the area's clean-up); true when one was recorded.
bool recordShooting(const cQdAreaBase& a, int32_t jp, uint8_t& recorded) {
    // The return value tells the caller to store the mask. Without that, a cut after this point
    // would let the same result be recorded again on the restart.
    bool any = false;
    for (uint32_t s = 0; s < cQdAreaBase::kStations; ++s) {
        cQdUnitSubAreaPtStg* sub = stgOf(a, jp, s);
        // Bit s of the mask is set once station s is recorded. A station without a shooting game
        // keeps its bit at 0.
        if (!sub || ((recorded >> s) & 1)) continue;
        sub->recordResult();
        recorded = uint8_t(recorded | (1u << s));
        any = true;
    }
    return any;
}

void setPillarLamps(int32_t value) {
    for (uint32_t s = 0; s < cQdAreaBase::kStations; ++s)
        if (cQdUnitSatelliteManager* m = nQdMainArea::mgr(s))
            if (cQdSatelliteData* d = m->getData()) d->mTowerLampRequest = value;
}

bool addTrackedTo(cQdAreaBase& a, cUnit* unit, uint32_t line) {
    sUnit* units = IUnit();
    if (!unit) return false;
    // The unit has to get into both the area's tracked list and the engine's line. On false it is
    // already deleted (or was null), so the caller must drop its pointer and not delete it again.
    if (a.appendUnitLocked(&a.mTrackedUnits, unit) && units && units->addUnit(line, unit, nullptr)) return true;
    delete unit;
    return false;
}

void loadAreaMusic(uint8_t& loaded, const char* path, uint32_t seRow) {
    // loaded is a latch set on the first call, so a repeated loadPackage does not release and
    // reload music that may be playing.
    if (loaded) return;
    loaded = 1;
    if (cQdUnitSound* snd = nQdMainArea::sound()) {
        // The old stream is released before its pointer is overwritten, or the reference to it
        // would be lost.
        if (snd->mpBgm) snd->mpBgm->release();
        snd->mpBgm = static_cast<rSoundStreamRequest*>(cHvtSysUtility::loadResource(path, &rSoundStreamRequest::DTI));
        snd->loadAreaSeBank(seRow);
    }
}

// Stream request 0 on the four outputs, then the given one (-1: none).
void startAreaMusic(int32_t then) {
    // The lottery passes -1 and gets request 0 alone; the bonus adds request 1 and the show
    // request 4. Without a loaded stream nothing is asked for.
    cQdUnitSound* snd = nQdMainArea::sound();
    sSound* sound = ISound();
    if (!snd || !sound || !snd->mpBgm) return;
    sound->requestStream(snd->mpBgm, 0, 0);
    for (int32_t channel : {0, 1, 4, 5}) sound->setStreamChannelLevel(snd->mpBgm, 0, 0, channel, 1.0f);
    if (then >= 0) sound->requestStream(snd->mpBgm, then, 0);
}

// The area's sound level: 1 rises to its setting, 2 falls to 0 (the
// sound unit steps it a 150th of the setting a frame).
void requestAreaFade(uint32_t mode) {
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->mBgmFadeMode = mode;
}

// The centre screen shows the event: the satellites' shared target, draw
// view 1, the centre's scene texture; the side flag for stations 2 and 3.
// shared: the stations' viewports share the satellites' camera (not in
// the happy show).
void takeCentreScreen(int32_t jp, bool shared) {
    // Each part of the chain from the system unit to the draw units may be absent; the steps that
    // need it are then skipped and the rest is still done.
    cQdSysSystem* sys = nQdMainArea::sys();
    cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr;
    if (screen && screen->mpSatelliteDraw) {
        screen->mpSatelliteDraw->setSharedTarget(shared);
        screen->mGameScreen = shared ? 1 : 0;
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
    const bool side = jp >= 2;
    // The flag is written in both cases, so a JP station 0 or 1 clears what an earlier event at
    // station 2 or 3 left behind.
    if (screen && screen->mpSatelliteDraw) screen->mpSatelliteDraw->mReverse = side;
    if (screen && screen->mpCenterDraw) screen->mpCenterDraw->mReverse = side;
}

// The stage both areas build: the background manager, the shooting
// game's centre control (without the JP station) and the four frames.
void makeStage(cQdAreaBase& a, int32_t jp, uint32_t mode, cQdUnitJackpotBgManager*& bg,
               cQdUnitPtStgCenterCtrl*& ctrl, cQdUnitJpLotGuiFrame* (&frames)[4]) {
    bg = new cQdUnitJackpotBgManager;
    // addTrackedTo has deleted a unit it could not register, so the pointer is cleared here. The
    // functions below take null as a unit that needs no waiting and no release, and the event goes
    // on without it.
    if (!addTrackedTo(a, bg, 8)) bg = nullptr;
    ctrl = new cQdUnitPtStgCenterCtrl(mode);
    if (!addTrackedTo(a, ctrl, 10)) ctrl = nullptr;
    // The JP station plays no shooting game and is left out from the start: station 2 sets 0x4.
    // The mask with 3 keeps the shift within the four stations.
    if (ctrl) ctrl->mExclusion |= uint16_t(1u << (jp & 3));
    for (int32_t f = 0; f < 4; ++f) {
        frames[f] = new cQdUnitJpLotGuiFrame(jp, f);
        if (!addTrackedTo(a, frames[f], 16)) frames[f] = nullptr;
    }
}

bool stageReady(const cQdUnitJackpotBgManager* bg, const cQdUnitPtStgCenterCtrl* ctrl) {
    // A unit that could not be made counts as ready, otherwise the preparation would wait for it
    // without end.
    return (!bg || bg->isReady()) && (!ctrl || ctrl->mReady);
}

// destroy: what is left of the background too (a released one has none).
void killStage(cQdUnitJackpotBgManager*& bg, cQdUnitPtStgCenterCtrl*& ctrl, cQdUnitJpLotGuiFrame* (&frames)[4],
               bool destroy) {
    // destroyAll has to come before killAndClear, which takes the pointer away. The finish methods
    // pass true because they do not wait for the release; endStageRelease passes false because it
    // has seen it done.
    if (bg && destroy) bg->destroyAll();
    killAndClear(bg);
    killAndClear(ctrl);
    for (cQdUnitJpLotGuiFrame*& f : frames) killAndClear(f);
}

// The end of an area's stage: its release asked for, the shooting told to
// finish and the pillar lamps out.
void beginStageRelease(cQdUnitJackpotBgManager* bg, cQdUnitPtStgCenterCtrl* ctrl) {
    // The release is just asked for here and goes on over later frames. The background must stay
    // alive until isReleased reports it, which endStageRelease polls.
    if (bg) bg->requestRelease();
    if (ctrl) ctrl->mFinished = 1;
    setPillarLamps(0);
}

// Once the background is released: the stage's units go and the effects
// stop. False while it is still releasing.
bool endStageRelease(cQdUnitJackpotBgManager*& bg, cQdUnitPtStgCenterCtrl*& ctrl, cQdUnitJpLotGuiFrame* (&frames)[4]) {
    if (bg && !bg->isReleased()) return false;
    killStage(bg, ctrl, frames, false);
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->stopAllSe();
    return true;
}

} // namespace

cQdUnitJackpotBgManager* qdJpBgManager() {
    // The winner's show and the other areas have no jackpot background, so the result is null
    // there and callers have to test it.
    cQdAreaBase* a = nQdParty::runningArea();
    if (cQdAreaJackpot* jp = kxCast<cQdAreaJackpot>(a)) return jp->mpBgManager;
    if (cQdAreaJackpotBonus* b = kxCast<cQdAreaJackpotBonus>(a)) return b->mpBgManager;
    return nullptr;
}

cQdAreaJackpot::cQdAreaJackpot() {}

cQdUnitSubAreaJpLot* cQdAreaJackpot::lotSubArea() const {
    // Null while the JP station holds no lottery game. The hand-shake takes null as a request
    // accepted and a phase finished, so the area moves on instead of waiting. The range test
    // guards the array index.
    return m_nJpStation >= 0 && m_nJpStation < 4 ? kxCast<cQdUnitSubAreaJpLot>(mSubArea[m_nJpStation]) : nullptr;
}

cQdUnitSubAreaPtStg* cQdAreaJackpot::stgSubArea(uint32_t s) const { return stgOf(*this, m_nJpStation, s); }

bool cQdAreaJackpot::takesPart(uint32_t s) const { return takesPartIn(mpShootingCtrl, s); }

void cQdAreaJackpot::storeState() {
    uint8_t* r = getAreaRecord();
    // Nothing is stored until the record's created byte is set. initState has to write its first
    // state regardless, so it calls saveState itself.
    if (r && r[qdresume::kAreaCreated]) saveState(r + qdresume::kAreaState);
}

void cQdAreaJackpot::setPillarLamps(int32_t value) { ::setPillarLamps(value); }

bool cQdAreaJackpot::addTracked(cUnit* unit, uint32_t line) { return addTrackedTo(*this, unit, line); }

// ---- the phase hand-shake ----

void cQdAreaJackpot::requestOthers(int32_t phase, bool takingPartOnly) {
    requestShooting(*this, m_nJpStation, mpShootingCtrl, phase, takingPartOnly);
}

bool cQdAreaJackpot::othersFinished(int32_t phase) const {
    return shootingFinished(*this, m_nJpStation, mpShootingCtrl, phase);
}

bool cQdAreaJackpot::requestLottery(int32_t phase) {
    cQdUnitSubAreaJpLot* lot = lotSubArea();
    if (!lot) return true;
    // False means the lottery is still busy with the last phase and nothing was written, so the
    // caller has to ask again. Overwriting the phase now would lose the one in progress.
    if (lot->m_bPhaseBusy) return false;
    lot->m_nAreaPhase = phase;
    lot->m_bPhaseBusy = 1;
    return true;
}

bool cQdAreaJackpot::lotteryFinished(int32_t phase) const {
    const cQdUnitSubAreaJpLot* lot = lotSubArea();
    // Busy being down is not enough, the number must match too. After phase 2 is done, a question
    // about phase 3 stays false until phase 3 has been asked for and finished.
    return !lot || (!lot->m_bPhaseBusy && lot->m_nAreaPhase == phase);
}

// ---- loading, start, the record ----

bool cQdAreaJackpot::loadPackage() {
    if (!cQdAreaBase::loadPackage()) return false;
    loadAreaMusic(mMusicLoaded, kMusic, 3);
    return true;
}

void cQdAreaJackpot::start() {
    // The event is read before anything else, as the screen set-up here and the stage built in
    // prepare both depend on the JP station.
    const Event e = readEvent();
    m_nJpStation = e.station;
    m_nJpType = e.kind;
    m_nLotAction = e.action;
    m_nLotResult = e.result;
    beginPrepare();
    takeCentreScreen(m_nJpStation, true);
    startAreaMusic(-1);
    setPillarLamps(8);
}

void cQdAreaJackpot::finish() {
    // finish does not wait for a release as cleanup does, so what is left of the stage is
    // destroyed outright. After a complete cleanup the pointers are already cleared and nothing is
    // left to do.
    killStage(mpBgManager, mpShootingCtrl, mpFrameGui, true);
    cQdAreaBase::finish();
}

// A phase outside 0-8 reads as recorded: nothing is paid twice. The
// stations' codes follow the JP station, whatever the blocks say.
void cQdAreaJackpot::restoreState(const uint8_t* bytes) {
    int32_t p;
    std::memcpy(&p, bytes, 4);
    // Handed back is 8, the last phase there is: 8 is kept, while -1 or 9 becomes 7.
    m_nPhase = p >= 0 && p <= PHASE_HANDED_BACK ? p : PHASE_RECORDED;
    // One bit for each station; the upper four bits are dropped, so 0x13 reads as stations 0 and 1
    // recorded.
    mStgRecorded = bytes[4] & 0x0F;
    if (uint8_t* r = getAreaRecord())
        for (uint32_t s = 0; s < kStations; ++s) {
            const uint32_t code = int32_t(s) == m_nJpStation ? kLotteryCode : kStationCode;
            std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &code, 4);
        }
}

void cQdAreaJackpot::saveState(uint8_t* bytes) {
    // The stored form is five bytes, the phase in 0-3 and the shooting mask in 4. restoreState
    // reads the same places, so the two have to change together.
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
    // The stations' codes are in their blocks before the area state is written, so both describe
    // the same new event.
    if (r) saveState(r + qdresume::kAreaState);
    takeHandedJpEntries();
    if (cQdBackupDataCenter* cr = nQdMainArea::centreRecord())
        for (uint32_t s = 0; s < kStations; ++s) cr->setReelActive(s, false);
}

cQdUnitSubAreaBase* cQdAreaJackpot::createSubArea(uint32_t station, uint32_t) {
    // The 1 is the mode makeStage gives the lottery's centre control; the bonus area uses 2 in
    // both places.
    if (int32_t(station) != m_nJpStation) return cQdUnitSubAreaPtStg::create(int32_t(station), 1);
    uint32_t step = 0;
    // A step of 1 or more means the event was handed back after its result was decided, and the
    // last argument is then 0. With step 0 or no valid record it is 1. The order of the test
    // matters, as resumeStep fills in step.
    const bool resumed = resumeStep(m_nJpStation, &step) && step >= 1;
    return cQdUnitSubAreaJpLot::createFresh(int32_t(station), m_nJpType, m_nLotAction, m_nLotResult, resumed ? 0 : 1);
}

cQdUnitSubAreaBase* cQdAreaJackpot::restoreSubArea(uint32_t station, uint32_t, const uint8_t* bytes) {
    if (int32_t(station) != m_nJpStation) return cQdUnitSubAreaPtStg::createWithParams(bytes, int32_t(station));
    // The lottery is rebuilt from its block together with the area's phase, so restoreState has to
    // have run first.
    return cQdUnitSubAreaJpLot::createFromBlock(bytes, int32_t(station), m_nPhase);
}

bool cQdAreaJackpot::requestAreaChange(uint32_t code) {
    // The first request stands, and codes other than 3 (bonus) and 4 (show) are passed over. The
    // answer is true in each case, so a caller who must know whether its own area was taken has to
    // look at mNextAreaCode.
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
    makeStage(*this, m_nJpStation, 1, mpBgManager, mpShootingCtrl, mpFrameGui);
    setState(&cQdAreaJackpot::statePrepareWait, nullptr);
}

void cQdAreaJackpot::statePrepareWait() {
    if (stageReady(mpBgManager, mpShootingCtrl)) setState(&cQdAreaJackpot::statePrepared, "準備完了");
}

// ---- the main state and the phases ----

void cQdAreaJackpot::endMain() {
    cQdUnitSubAreaJpLot* lot = lotSubArea();
    // The main state is not entered until the lottery is idle at phase 0. Starting sooner could
    // have the first phase refused, and step does not look at that answer.
    if (lot && (lot->m_bPhaseBusy || lot->m_nAreaPhase != 0)) return;
    uint32_t step = 0;
    // The resume record can raise the phase but not lower it: step 1 goes to the result, step 2 to
    // recorded, and step 0 leaves it. A phase already at 6 or above in the area record wins.
    if (resumeStep(m_nJpStation, &step) && m_nPhase < PHASE_RESULT) {
        if (step == 1) m_nPhase = PHASE_RESULT;
        else if (step == 2) m_nPhase = PHASE_RECORDED;
    }
    // From here on mainHook watches for blocked stations. The branches that lead straight out of
    // the area take the flag down again.
    m_bMainStarted = 1;
    if (m_nPhase == PHASE_HANDED_BACK) {
        // Handed back before the cut: the area ends, re-registering and paying nothing.
        m_bMainStarted = 0;
        mEndRequest = 1;
        if (lot) lot->interrupt();
        // Phase 6 is the last one the lottery area sends to the shooting games. It goes to every
        // station, so that each can finish and be ended.
        requestOthers(6, false);
        setState(&cQdAreaJackpot::stateLeaveStart, "エリア移行開始");
    } else if (m_nPhase < PHASE_RESULT) {
        // A restored phase of 1-5 starts again from the introduction. Nothing has been booked
        // before phase 6, so playing it again pays nothing twice.
        setState(&cQdAreaJackpot::stateIntroStart, "導入開始");
    } else {
        requestOthers(6, false);
        // With the result booked but not recorded, the display is shown again and the record is
        // made after it. A recorded event skips both.
        if (m_nPhase == PHASE_RESULT) setState(&cQdAreaJackpot::stateResultStart, "結果開始");
        else setState(&cQdAreaJackpot::stateSkip, "エリアスキップ");
    }
}

// A phase request: the lottery's and the others', the phase kept and stored.
void cQdAreaJackpot::step(int32_t lotPhase, int32_t otherPhase, int32_t phase) {
    // The shooting games run one number ahead of the lottery: the introduction is phase 1 there
    // and 2 here. The answer of requestLottery can be dropped because the callers come here only
    // after the lottery has finished its last phase.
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
    // Each wait needs both sides. Whichever is done first idles until the other has caught up, so
    // the stations enter the next phase together.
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
    // The turn order is started before the stations get phase 6, so it is already running when
    // they begin to play.
    if (mpShootingCtrl) mpShootingCtrl->startTurnOrder();
    requestOthers(6, true);
    m_nPhase = 5;
    if (mMainPhase) storeState();
    // The latch is taken down so that stateGameDecided does its one-time part for this game.
    mDecidedStep = 0;
    setState(&cQdAreaJackpot::stateGameDecided, "ゲーム確定");
}

// The jackpot or the pool's correction is booked in the frame that stores phase 6.
void cQdAreaJackpot::stateGameDecided() {
    // The state has two halves. The first runs once, when the lottery has decided; the latch then
    // keeps later passes to waiting for the shooting games.
    if (!mDecidedStep) {
        const cQdUnitSubAreaJpLot* lot = lotSubArea();
        if (lot && !lot->m_bResultDecided) return;
        if (mpShootingCtrl) mpShootingCtrl->mFinished = 1;
        // The booking depends on the phase being below 6. The stored phase, not the latch, is what
        // keeps it from being made again after a restart.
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
    // The shooting has ended by now; this waits for the lottery's own phase 5, because phase 6 is
    // refused while it is busy.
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
        // Result 0 is recorded when the lottery has finished phase 6. The other results are
        // recorded as soon as the payment display has finished mode 4, which can come before the
        // lottery is done.
        if (m_nLotResult == 0) {
            if (!lotteryFinished(6)) return;
        } else if (lot && (!lot->mpPaymentGui || !lot->mpPaymentGui->isModeDone(4))) {
            return;
        }
        if (m_nPhase < PHASE_RECORDED) {
            if (lot) {
                // The record is made before phase 7 is applied, and the stored phase follows in
                // the same pass. A restart then finds 7 and goes to stateSkip without recording
                // again.
                lot->recordResult();
                lot->applyPhase(7);
            }
            m_nPhase = PHASE_RECORDED;
            storeToResumeRecord();
        }
    }
    // The record may have been made on an earlier pass; the area still stays until the lottery has
    // finished its display.
    if (!lotteryFinished(6)) return;
    // Blocks are no longer looked for once the area is leaving, so a settled event cannot be
    // interrupted and handed back.
    m_bMainStarted = 0;
    setState(&cQdAreaJackpot::stateLeaveSet, "エリア移行設定");
}

void cQdAreaJackpot::stateLeaveSet() {
    if (m_nLotResult == 0) {
        // requestAreaChange answers true even when another switch was there first, so the code is
        // tested as well. The station is noted as the last winner only when the show is really
        // next; the bonus notes its own at its end.
        if (requestAreaChange(4) && mNextAreaCode == 4)
            if (cQdCenterData* c = nQdMainArea::centreData()) c->mLastJpStation = uint32_t(m_nJpStation);
    } else {
        requestAreaChange(3);
    }
    // The event is over for this record. If it stayed valid, the station's next event would start
    // from this one's step.
    clearResume(m_nJpStation);
    setState(&cQdAreaJackpot::stateLeaveStart, "エリア移行開始");
}

void cQdAreaJackpot::stateLeaveStart() {
    // An end request wins over a switch when both are set. With neither, the area waits here.
    if (mEndRequest) setState(&cQdAreaJackpot::stateLeave, "エリア終了");
    else if (mSwitchRequest) setState(&cQdAreaJackpot::stateLeave, "エリア移行終了");
}

void cQdAreaJackpot::stateLeave() {
    // The results are read out of the sub-areas, so they have to be recorded and the mask stored
    // before the stations are ended.
    if (recordShooting(*this, m_nJpStation, mStgRecorded)) storeState();
    endStationsAndMain();
}

void cQdAreaJackpot::stateSkip() {
    if (!othersFinished(6)) return;
    cQdUnitSubAreaJpLot* lot = lotSubArea();
    // An event already recorded comes here and pays nothing more. The lottery is told to stop on
    // each pass until it waits for its end, and the area then leaves by the usual way, to the show
    // or the bonus.
    if (lot) lot->interrupt();
    if (!lot || lot->m_bEndWait) setState(&cQdAreaJackpot::stateLeaveSet, "エリア移行設定");
}

// The event goes back to the head of the JP station's queue with the step
// it reached; phase 8 is stored in that frame.
void cQdAreaJackpot::stateInterrupted() {
    cQdUnitSubAreaJpLot* lot = lotSubArea();
    // The event is not handed back until the shooting games and the lottery have stopped. Until
    // then each pass repeats the interrupt.
    if (!othersFinished(6) || (lot && !lot->m_bEndWait)) {
        if (lot) lot->interrupt();
        return;
    }
    if (cQdBackupDataCenter* cr = nQdMainArea::centreRecord()) cr->setReelActive(uint32_t(m_nJpStation), false);
    // Phase 6 becomes step 1 and phase 7 step 2, the reverse of what endMain does with them. A
    // phase below 6 becomes 0, and the whole event is played again.
    const int32_t step = m_nPhase == PHASE_RESULT ? 1 : m_nPhase == PHASE_RECORDED ? 2 : 0;
    cQdSysSystem* sys = nQdMainArea::sys();
    if (sys && sys->mpCenterManager) sys->mpCenterManager->requeueJpAtFront(m_nJpStation, step, 1);
    // This must be stored together with the requeue. After a cut, endMain finds 8 and just ends
    // the area; with the old phase it would put the same event into the queue a second time.
    m_nPhase = PHASE_HANDED_BACK;
    storeState();
    // While the flag is up mainHook puts the area back into this state, so it has to come down
    // before the area can leave.
    m_bInterrupted = 0;
    mEndRequest = 1;
    setState(&cQdAreaJackpot::stateLeaveStart, "エリア移行開始");
}

void cQdAreaJackpot::mainHook() {
    if (m_bMainStarted) checkStationBlocks();
    // The interruption overrides whatever state the area is in, a wait for a phase included.
    if (m_bInterrupted) setState(&cQdAreaJackpot::stateInterrupted, "エリア中断");
}

void cQdAreaJackpot::checkStationBlocks() {
    // A block at another station is dealt with inside checkBlocks and the event goes on. A block
    // at the JP station breaks it off, and with m_bMainStarted down the check is not made again.
    if (!checkBlocks(*this, m_nJpStation, mpShootingCtrl)) return;
    if (cQdUnitSubAreaJpLot* lot = lotSubArea()) lot->interrupt();
    m_bMainStarted = 0;
    m_bInterrupted = 1;
}

// ---- clean-up ----

void cQdAreaJackpot::cleanup() {
    beginStageRelease(mpBgManager, mpShootingCtrl);
    setState(&cQdAreaJackpot::stateCleanupWait, nullptr);
}

void cQdAreaJackpot::stateCleanupWait() {
    if (!endStageRelease(mpBgManager, mpShootingCtrl, mpFrameGui)) return;
    setState(&cQdAreaJackpot::stateCleanupDone, "後始末完了");
}

// ---- the bonus area ----

namespace {

// The JP station's bonus resume state: step, the game's medals and its
// two step gains, valid (byte 16).
struct BonusResume {
    // readBonusResume copies 16 bytes straight over this struct, so the order and size of the four
    // words have to stay as they are in the record.
    uint32_t step = 0, medals = 0, gain0 = 0, gain1 = 0;
};

bool readBonusResume(int32_t station, BonusResume* out) {
    const cQdBackupDataSatellite* sat = nQdMainArea::satRecord();
    // The bonus's valid byte is 16, not the lottery's word at 4-7, where this layout keeps the
    // medals. out keeps its zeros when the answer is false.
    if (!sat || station < 0 || station > 3 || !sat->mJpGameRecord[station][16]) return false;
    std::memcpy(out, sat->mJpGameRecord[station], 16);
    return true;
}

uint32_t bonusCodeOf(uint32_t station, int32_t jp) {
    return int32_t(station) == jp ? cQdAreaJackpotBonus::kBonusCode : cQdAreaJackpot::kStationCode;
}

} // namespace

cQdUnitSubAreaJpBonus* cQdAreaJackpotBonus::bonusSubArea() const {
    return m_nJpStation >= 0 && m_nJpStation < 4 ? kxCast<cQdUnitSubAreaJpBonus>(mSubArea[m_nJpStation]) : nullptr;
}

cQdUnitSubAreaPtStg* cQdAreaJackpotBonus::stgSubArea(uint32_t s) const { return stgOf(*this, m_nJpStation, s); }

void cQdAreaJackpotBonus::storeState() {
    uint8_t* r = getAreaRecord();
    if (r && r[qdresume::kAreaCreated]) saveState(r + qdresume::kAreaState);
}

// The game's level hand-shake: a level is asked only while the game is idle.
bool cQdAreaJackpotBonus::request(int32_t level) {
    cQdUnitSubAreaJpBonus* b = bonusSubArea();
    if (!b) return true;
    if (b->mAreaBusy) return false;
    b->mAreaLevel = level;
    b->mAreaBusy = 1;
    return true;
}

bool cQdAreaJackpotBonus::finished(int32_t level) const {
    const cQdUnitSubAreaJpBonus* b = bonusSubArea();
    return !b || (!b->mAreaBusy && b->mAreaLevel == level);
}

void cQdAreaJackpotBonus::requestOthers(int32_t phase, bool takingPartOnly) {
    requestShooting(*this, m_nJpStation, mpShootingCtrl, phase, takingPartOnly);
}

bool cQdAreaJackpotBonus::othersFinished(int32_t phase) const {
    return shootingFinished(*this, m_nJpStation, mpShootingCtrl, phase);
}

bool cQdAreaJackpotBonus::loadPackage() {
    if (!cQdAreaBase::loadPackage()) return false;
    loadAreaMusic(mMusicLoaded, kMusic, 4);
    return true;
}

void cQdAreaJackpotBonus::start() {
    const Event e = readEvent();
    m_nJpStation = e.station;
    // 結果 0 never comes from the lottery; it would wait for ever.
    m_nLotResult = e.result >= 1 && e.result <= 3 ? e.result : 1;
    beginPrepare();
    takeCentreScreen(m_nJpStation, true);
    startAreaMusic(1);
    requestAreaFade(1);
    setPillarLamps(8);
}

void cQdAreaJackpotBonus::finish() {
    killStage(mpBgManager, mpShootingCtrl, mpFrameGui, true);
    cQdAreaBase::finish();
}

// A phase outside 0-9 reads as recorded: nothing is paid twice. The
// stations' codes follow the JP station, whatever the blocks say.
void cQdAreaJackpotBonus::restoreState(const uint8_t* bytes) {
    int32_t p;
    std::memcpy(&p, bytes, 4);
    // Recorded is 8 and handed back 9 here, one higher than in the lottery, as the bonus has an
    // appearance phase in front. A stored 10 reads as 8.
    m_nPhase = p >= 0 && p <= PHASE_HANDED_BACK ? p : PHASE_RECORDED;
    mStgRecorded = bytes[4] & 0x0F;
    if (uint8_t* r = getAreaRecord())
        for (uint32_t s = 0; s < kStations; ++s) {
            const uint32_t code = bonusCodeOf(s, m_nJpStation);
            std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &code, 4);
        }
}

void cQdAreaJackpotBonus::saveState(uint8_t* bytes) {
    std::memcpy(bytes, &m_nPhase, 4);
    bytes[4] = mStgRecorded;
}

void cQdAreaJackpotBonus::initState() {
    m_nPhase = 0;
    mStgRecorded = 0;
    uint8_t* r = getAreaRecord();
    for (uint32_t s = 0; s < kStations; ++s) {
        const uint32_t code = bonusCodeOf(s, m_nJpStation);
        mSubAreaCode[s] = code;
        mNextSubAreaCode[s] = code;
        if (r) std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &code, 4);
    }
    if (r) saveState(r + qdresume::kAreaState);
    takeHandedJpEntries();
    if (cQdBackupDataCenter* cr = nQdMainArea::centreRecord())
        for (uint32_t s = 0; s < kStations; ++s) cr->setReelActive(s, false);
}

cQdUnitSubAreaBase* cQdAreaJackpotBonus::createSubArea(uint32_t station, uint32_t code) {
    // The lottery's result, 1 to 3, becomes the level of the wheel. Testing the code is the same
    // as testing the station, since bonusCodeOf gives this code to the JP station alone.
    if (code == kBonusCode) return cQdUnitSubAreaJpBonus::create(int32_t(station), m_nLotResult);
    return cQdUnitSubAreaPtStg::create(int32_t(station), 2);
}

cQdUnitSubAreaBase* cQdAreaJackpotBonus::restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) {
    if (code == kBonusCode) return cQdUnitSubAreaJpBonus::createFromBackup(bytes, int32_t(station));
    return cQdUnitSubAreaPtStg::createWithParams(bytes, int32_t(station));
}

void cQdAreaJackpotBonus::prepare() {
    makeStage(*this, m_nJpStation, 2, mpBgManager, mpShootingCtrl, mpFrameGui);
    setState(&cQdAreaJackpotBonus::statePrepareWait, nullptr);
}

void cQdAreaJackpotBonus::statePrepareWait() {
    if (stageReady(mpBgManager, mpShootingCtrl)) setState(&cQdAreaJackpotBonus::statePrepared, "準備完了");
}

// ---- the main state and the phases ----

void cQdAreaJackpotBonus::endMain() {
    cQdUnitSubAreaJpBonus* b = bonusSubArea();
    // As in the lottery, nothing starts until the game is idle at level 0, so that the first
    // request is not refused.
    if (b && (b->mAreaBusy || b->mAreaLevel != 0)) return;
    BonusResume rs;
    // The state only raises the phase: a record made before a cut stays made.
    if (readBonusResume(m_nJpStation, &rs)) {
        if (rs.step == 1 && m_nPhase < PHASE_RESULT) {
            m_nPhase = PHASE_RESULT;
            if (b) {
                // The handed-back values are held to what a game can give: the medals to all that
                // the level's wheel holds, and each step gain to 16, so a stored gain of 40 counts
                // as 16.
                b->mTotalMedals = std::min(rs.medals, cQdUnitSubAreaJpBonus::wheelMedals(b->mLevel));
                b->mStepGain0 = std::min(rs.gain0, cQdUnitSubAreaJpBonus::kMaxSteps);
                b->mStepGain1 = std::min(rs.gain1, cQdUnitSubAreaJpBonus::kMaxSteps);
            }
        } else if (rs.step == 2 && m_nPhase < PHASE_RECORDED) {
            // The medals and gains are not taken over for step 2, because a recorded game pays
            // nothing more.
            m_nPhase = PHASE_RECORDED;
        }
    }
    m_bMainStarted = 1;
    if (m_nPhase == PHASE_HANDED_BACK) {
        // Handed back before the cut: the area ends, handing back nothing more.
        m_bMainStarted = 0;
        mEndRequest = 1;
        if (b) b->requestAbort();
        requestOthers(7, false);
        setState(&cQdAreaJackpotBonus::stateLeaveStart, "エリア移行開始");
    } else if (m_nPhase > PHASE_GAME) {
        // Phases 7 and 8 play no game, so every shooting station is sent to its last phase, 7.
        // Phase 7 then shows the result and phase 8 is skipped.
        requestOthers(7, false);
        if (m_nPhase == PHASE_RESULT) setState(&cQdAreaJackpotBonus::stateResultStart, "結果開始");
        else setState(&cQdAreaJackpotBonus::stateSkip, "エリアスキップ");
    } else {
        // Phases 0 to 6 begin again at the appearance. The pool is not corrected before phase 7 is
        // stored, so the replay starts from an unsettled game.
        setState(&cQdAreaJackpotBonus::stateAppearStart, "登場開始");
    }
}

// Both sides get the phase; it is kept and stored.
void cQdAreaJackpotBonus::phaseStep(int32_t phase, const char* label, void (cQdAreaJackpotBonus::*next)()) {
    // Unlike in the lottery, both sides use the same number here. While the wheel is still busy
    // nothing is sent or stored and the state tries again, so neither side gets ahead.
    if (!request(phase)) return;
    requestOthers(phase, true);
    m_nPhase = phase;
    if (mMainPhase) storeState();
    setState(next, label);
}

void cQdAreaJackpotBonus::stateAppearStart() {
    if (request(1)) setState(&cQdAreaJackpotBonus::stateAppearWait, "登場待機");
}

void cQdAreaJackpotBonus::stateAppearWait() {
    // The first phase is split over two states: the wheel got it in stateAppearStart, and the
    // shooting stations get it on the pass after.
    requestOthers(1, true);
    m_nPhase = 1;
    if (mMainPhase) storeState();
    setState(&cQdAreaJackpotBonus::stateAppearEnd, "登場終了");
}

void cQdAreaJackpotBonus::stateAppearEnd() {
    if (finished(1) && othersFinished(1)) setState(&cQdAreaJackpotBonus::stateIntroStart, "導入開始");
}

void cQdAreaJackpotBonus::stateIntroStart() { phaseStep(2, "導入終了", &cQdAreaJackpotBonus::stateIntroEnd); }

void cQdAreaJackpotBonus::stateIntroEnd() {
    if (finished(2) && othersFinished(2)) setState(&cQdAreaJackpotBonus::stateTitleStart, "タイトル開始");
}

void cQdAreaJackpotBonus::stateTitleStart() { phaseStep(3, "タイトル終了", &cQdAreaJackpotBonus::stateTitleEnd); }

void cQdAreaJackpotBonus::stateTitleEnd() {
    if (finished(3) && othersFinished(3)) setState(&cQdAreaJackpotBonus::stateRulesStart, "説明開始");
}

void cQdAreaJackpotBonus::stateRulesStart() { phaseStep(4, "説明終了", &cQdAreaJackpotBonus::stateRulesEnd); }

void cQdAreaJackpotBonus::stateRulesEnd() {
    if (finished(4) && othersFinished(4)) setState(&cQdAreaJackpotBonus::stateCountStart, "カウントダウン開始");
}

void cQdAreaJackpotBonus::stateCountStart() {
    phaseStep(5, "カウントダウン終了", &cQdAreaJackpotBonus::stateCountEnd);
}

void cQdAreaJackpotBonus::stateCountEnd() {
    if (finished(5) && othersFinished(5)) setState(&cQdAreaJackpotBonus::stateGameStart, "ゲーム開始");
}

void cQdAreaJackpotBonus::stateGameStart() {
    if (!request(PHASE_GAME)) return;
    // Started after the wheel has accepted the phase, so a refused request does not start the
    // order more than once, and before the stations are told to play.
    if (mpShootingCtrl) mpShootingCtrl->startTurnOrder();
    requestOthers(PHASE_GAME, true);
    m_nPhase = PHASE_GAME;
    if (mMainPhase) storeState();
    setState(&cQdAreaJackpotBonus::stateGameDecided, "ゲーム確定");
}

// The pool's correction is made in the frame that stores phase 7.
void cQdAreaJackpotBonus::stateGameDecided() {
    cQdUnitSubAreaJpBonus* b = bonusSubArea();
    // The result is settled as soon as the wheel is decided, while the shooting may still be going
    // on; stateGameEnd waits for both.
    if (b && !b->mGameDecided) return;
    // The phase test keeps the correction to one time. No latch is needed as in the lottery,
    // because the state is left in this same pass.
    if (m_nPhase < PHASE_RESULT) {
        m_nPhase = PHASE_RESULT;
        if (b) b->applyAreaStep(7);
        storeState();
    }
    if (mpShootingCtrl) mpShootingCtrl->mFinished = 1;
    setState(&cQdAreaJackpotBonus::stateGameEnd, "ゲーム終了");
}

void cQdAreaJackpotBonus::stateGameEnd() {
    if (othersFinished(PHASE_GAME) && finished(PHASE_GAME))
        setState(&cQdAreaJackpotBonus::stateResultStart, "結果開始");
}

void cQdAreaJackpotBonus::stateResultStart() {
    if (!request(PHASE_RESULT)) return;
    // Stations left out get phase 7 as well, so that their games end with the rest, although
    // othersFinished does not wait for them.
    requestOthers(PHASE_RESULT, false);
    setState(&cQdAreaJackpotBonus::stateResultEnd, "結果終了");
}

// The records take the game's keys before step 8 clears them; phase 8 is
// stored in the same frame.
void cQdAreaJackpotBonus::recordGame() {
    if (cQdUnitSubAreaJpBonus* b = bonusSubArea()) {
        b->recordStatistics();
        b->applyAreaStep(8);
    }
    m_nPhase = PHASE_RECORDED;
    storeToResumeRecord();
}

void cQdAreaJackpotBonus::stateResultEnd() {
    const cQdUnitSubAreaJpBonus* b = bonusSubArea();
    if (m_nPhase < PHASE_RECORDED) {
        // The record waits until the medals are credited. A cut before that leaves phase 7 stored,
        // and the result display is run again.
        if (b && !b->resultCredited()) return;
        recordGame();
    }
    // Recording does not wait for the displays; they may run on after it, and the area leaves when
    // both sides have finished phase 7.
    if (!othersFinished(PHASE_RESULT) || !finished(PHASE_RESULT)) return;
    m_bMainStarted = 0;
    setState(&cQdAreaJackpotBonus::stateLeaveSet, "エリア移行設定");
}

void cQdAreaJackpotBonus::stateLeaveSet() {
    if (cQdCenterData* c = nQdMainArea::centreData()) c->mLastJpStation = uint32_t(m_nJpStation);
    clearResume(m_nJpStation);
    // The bonus asks for an end and not for a switch, as no further area of the event follows it.
    mEndRequest = 1;
    setState(&cQdAreaJackpotBonus::stateLeaveStart, "エリア移行開始");
}

void cQdAreaJackpotBonus::stateLeaveStart() {
    if (mEndRequest) setState(&cQdAreaJackpotBonus::stateLeave, "エリア終了");
    else if (mSwitchRequest) setState(&cQdAreaJackpotBonus::stateLeave, "エリア切替終了");
}

void cQdAreaJackpotBonus::stateLeave() {
    if (recordShooting(*this, m_nJpStation, mStgRecorded)) storeState();
    endStationsAndMain();
}

// A recorded game is settled: its end takes no step back.
void cQdAreaJackpotBonus::keepSteps() {
    cQdUnitSubAreaJpBonus* b = bonusSubArea();
    cQdUnitSatelliteManager* m = nQdMainArea::mgr(uint32_t(m_nJpStation));
    if (!b || !m) return;
    // The counts at the game's start are what an aborted game goes back to. Making them equal to
    // the present counts leaves nothing to take back: started at 3 and now at 5, the station keeps
    // 5 instead of losing 2. This has to come before requestAbort.
    b->mStepsAtStart0 = m->getJpStep(0);
    b->mStepsAtStart1 = m->getJpStep(1);
}

void cQdAreaJackpotBonus::stateSkip() {
    if (!othersFinished(PHASE_RESULT)) return;
    cQdUnitSubAreaJpBonus* b = bonusSubArea();
    // The steps are fixed before the abort is asked for on each pass, because this game is
    // recorded and its gains are due to stay.
    keepSteps();
    if (b) b->requestAbort();
    if (!b || b->mEnded) setState(&cQdAreaJackpotBonus::stateLeaveSet, "エリア移行設定");
}

// The event goes back to the head of the JP station's queue with the step
// it reached and the game's values; phase 9 is stored in that frame.
void cQdAreaJackpotBonus::stateInterrupted() {
    cQdUnitSubAreaJpBonus* b = bonusSubArea();
    if (!othersFinished(PHASE_RESULT) || (b && !b->mEnded)) {
        // Before phase 8 the steps are left to be taken back, and the gains travel with the event
        // instead. From phase 8 on they are settled and kept.
        if (m_nPhase >= PHASE_RECORDED) keepSteps();
        if (b) b->requestAbort();
        return;
    }
    if (cQdBackupDataCenter* cr = nQdMainArea::centreRecord()) cr->setReelActive(uint32_t(m_nJpStation), false);
    // Phase 7 becomes step 1 and phase 8 step 2, as endMain reads them; an earlier phase becomes 0
    // and the game is played anew.
    const uint32_t step = m_nPhase == PHASE_RESULT ? 1 : m_nPhase == PHASE_RECORDED ? 2 : 0;
    // The values go along just for step 1, where the result still has to be shown. For step 0 a
    // new game makes its own, and for step 2 they are recorded already.
    const uint32_t medals = step == 1 && b ? b->mTotalMedals : 0;
    const uint32_t gain0 = step == 1 && b ? b->mStepGain0 : 0, gain1 = step == 1 && b ? b->mStepGain1 : 0;
    cQdSysSystem* sys = nQdMainArea::sys();
    // Two 64-bit values carry the four words in the order of BonusResume, the first of each pair
    // in the low half. Step 1 with 300 medals is sent as 1 plus 300 shifted up by 32 bits.
    if (sys && sys->mpCenterManager)
        sys->mpCenterManager->requeueJpAtFrontRoulette(m_nJpStation, int64_t(step) | int64_t(medals) << 32,
                                                       int64_t(gain0) | int64_t(gain1) << 32, 1);
    // Stored in the same pass as the requeue, so a restart finds 9 and ends the area without
    // handing the event back again.
    m_nPhase = PHASE_HANDED_BACK;
    storeState();
    m_bInterrupted = 0;
    mEndRequest = 1;
    setState(&cQdAreaJackpotBonus::stateLeaveStart, "エリア移行開始");
}

void cQdAreaJackpotBonus::mainHook() {
    if (m_bMainStarted) checkStationBlocks();
    if (m_bInterrupted) setState(&cQdAreaJackpotBonus::stateInterrupted, "エリア中断");
}

void cQdAreaJackpotBonus::checkStationBlocks() {
    if (!checkBlocks(*this, m_nJpStation, mpShootingCtrl)) return;
    cQdUnitSubAreaJpBonus* b = bonusSubArea();
    // The steps of a recorded game are kept before the abort is asked for; the other way round the
    // game could take them back first.
    if (m_nPhase >= PHASE_RECORDED) keepSteps();
    if (b) b->requestAbort();
    m_bMainStarted = 0;
    m_bInterrupted = 1;
}

void cQdAreaJackpotBonus::cleanup() {
    beginStageRelease(mpBgManager, mpShootingCtrl);
    setState(&cQdAreaJackpotBonus::stateCleanupWait, nullptr);
}

void cQdAreaJackpotBonus::stateCleanupWait() {
    if (!endStageRelease(mpBgManager, mpShootingCtrl, mpFrameGui)) return;
    setState(&cQdAreaJackpotBonus::stateCleanupDone, "後始末完了");
}

// ---- the happy area ----

cUnit* qdJpFindInSchedule(const uScheduler* s, const KxDTI* type, const char* name);

// Indexed by scene, 0 to 2 for シーン１ to シーン３. The order has to match the lists that sceneUnits
// returns.
const char* const cQdAreaJackpotHappy::kSchedule[kScenes] = {"QD/cmn/sch/bg/bg_pay01/bg_pay01b_all",
                                                             "QD/cmn/sch/bg/bg_pay00/bg_pay00_all",
                                                             "QD/cmn/sch/bg/bg_pay01/bg_pay01_all"};

namespace {

// Entry 0 of each list has to be the camera: the show passes it to the centre screen and starts
// switching the other units on at entry 1. A null type ends the list.
const cQdAreaJackpotHappy::SceneUnit kHappyScene1[] = {
    {&uOrthoCamera::DTI, "cam_l"}, {&uInfiniteLight::DTI, "Infinite01G0"}, {&uInfiniteLight::DTI, "Infinite02G0"},
    {&uModel::DTI, "pay01"},       {&uModel::DTI, "pay01b"},               {&uModel::DTI, "hana"},
    {nullptr, nullptr}};
// This is the longest list, with thirteen units. kSceneUnits has to be at least that, or
// findSceneUnits stops early and the last ones are not looked up.
const cQdAreaJackpotHappy::SceneUnit kHappyScene2[] = {
    {&uOrthoCamera::DTI, "cam_l"},  {&uInfiniteLight::DTI, "Infinite01G0"}, {&uInfiniteLight::DTI, "Infinite02G1"},
    {&uInfiniteLight::DTI, "Infinite_a"}, {&uInfiniteLight::DTI, "Infinite_b"}, {&uModel::DTI, "pay00"},
    {&uModel::DTI, "red_pelk_a"},   {&uModel::DTI, "red_pelk_b"},           {&uModel::DTI, "cannon"},
    {&uModel::DTI, "t_box_bg"},     {&uModel::DTI, "t_box_a"},              {&uModel::DTI, "t_box_b"},
    {&uEffect::DTI, "Effect"},      {nullptr, nullptr}};
const cQdAreaJackpotHappy::SceneUnit kHappyScene3[] = {
    {&uOrthoCamera::DTI, "cam_l"}, {&uInfiniteLight::DTI, "Infinite01G0"}, {&uInfiniteLight::DTI, "Infinite02G0"},
    {&uModel::DTI, "pay01"},       {&uModel::DTI, "pay01b"},               {&uModel::DTI, "siro"},
    {&uModel::DTI, "hana"},        {&uModel::DTI, "t_box00"},              {&uModel::DTI, "t_box01"},
    {&uModel::DTI, "t_box02"},     {&uModel::DTI, "t_box03"},              {&uEffect::DTI, "Effect"},
    {nullptr, nullptr}};

// Scene 2's cues: the schedule's whole frame and the request of bank 15.
struct HappyCue {
    uint32_t frame;
    int32_t request;
};
// Each cue is tied to a flag in mCue by its place in this table, so mCue needs room for all ten.
constexpr HappyCue kHappyCues[] = {{15, 0},  {46, 1},  {72, 8},  {90, 4},  {151, 6},
                                   {166, 9}, {180, 5}, {197, 7}, {208, 9}, {226, 8}};
constexpr uint32_t kHappyBank = 15;

void happyStationSe(int32_t request) {
    if (cQdUnitSound* snd = nQdMainArea::sound())
        for (uint32_t s = 0; s < cQdAreaBase::kStations; ++s) snd->playStationSe(s, kHappyBank, request);
}

void happyStream(int32_t no) {
    cQdUnitSound* snd = nQdMainArea::sound();
    if (sSound* sound = ISound(); snd && sound && snd->mpBgm) sound->requestStream(snd->mpBgm, no, 0);
}

void happyCentreCamera(cUnit* camera) {
    cQdSysSystem* sys = nQdMainArea::sys();
    if (cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr)
        screen->setCenterCamera(kxCast<uCamera>(camera));
}

template <class T>
void killAlive(T*& unit) {
    // A unit of the show may have ended by itself, so it is killed only while it is still alive.
    // The pointer is cleared either way, which lets the clean-up run twice.
    if (unit && isUnitAlive(unit)) unit->kill();
    unit = nullptr;
}

} // namespace

const cQdAreaJackpotHappy::SceneUnit* cQdAreaJackpotHappy::sceneUnits(uint32_t scene) {
    return scene == 0 ? kHappyScene1 : scene == 1 ? kHappyScene2 : kHappyScene3;
}

// The winner in slot 2; the others in slots 0, 1 and 3 in their order. A
// station outside 0-3 is placed as 0.
int32_t cQdAreaJackpotHappy::slotStation(int32_t jp, int32_t slot) {
    // With station 1 as the winner, slots 0 to 3 hold stations 0, 2, 1 and 3. Slot 3 asks for the
    // third of the others, as slot 2 is not counted among them.
    if (jp < 0 || jp > 3) jp = 0;
    if (slot == 2) return jp;
    const int32_t nth = slot < 2 ? slot : 2;
    int32_t seen = 0;
    for (int32_t s = 0; s < 4; ++s)
        if (s != jp && seen++ == nth) return s;
    return 0;
}

cQdAreaJackpotHappy::cQdAreaJackpotHappy() { mCenterOnly = 1; }

// Entered from the lottery, the event is taken already; entered straight
// from the main area it is taken here, once.
void cQdAreaJackpotHappy::initState() {
    // 1 stands for a show not yet entered in the history; stateShowEnd raises it to 2 when the row
    // is made.
    mSaved = 1;
    if (uint8_t* r = getAreaRecord()) saveState(r + qdresume::kAreaState);
    takeHandedJpEntries();
}

bool cQdAreaJackpotHappy::loadPackage() {
    if (!cQdAreaBase::loadPackage()) return false;
    loadAreaMusic(mMusicLoaded, kMusic, 5);
    return true;
}

void cQdAreaJackpotHappy::start() {
    m_nJpStation = readEvent().station;
    beginPrepare();
    takeCentreScreen(m_nJpStation, false);
    const cQdBackupDataSatellite* sat = nQdMainArea::satRecord();
    const uint32_t kind = sat && sat->mLastJpKind[m_nJpStation] != 0 ? 1 : 0;
    for (int32_t s = 0; s < 4; ++s)
        nQdParty::setPlayState(s, s == m_nJpStation ? (kind ? 32 : 29) : (kind ? 33 : 30));
    for (uint32_t i = 0; i < kScenes; ++i) {
        // The three schedules are loaded now and held paused, with just the first one visible. The
        // other two get their trial frame during the preparation.
        uScheduler* u = qdJpLoadSchedule(kSchedule[i], false);
        if (u) {
            u->setPause(true);
            u->setBits(cUnit::FLAG_DISP, i == 0);
        }
        // addTrackedTo refuses null, so a schedule that did not load stays null here and the scene
        // steps treat it as having nothing to wait for.
        mpScene[i] = addTrackedTo(*this, u, 11) ? u : nullptr;
    }
    for (int32_t slot = 0; slot < 4; ++slot) {
        // The winner stands in slot 2 and is the one made with the last argument 1.
        auto* p = new cQdModelJpHappyPlayer(slot, slotStation(m_nJpStation, slot), slot == 2 ? 1 : 0);
        p->setDrawView(kView);
        p->mDrawMode = 1;
        mpPlayer[slot] = addTrackedTo(*this, p, 10) ? p : nullptr;
    }
    auto* vesna = new cQdModelJpHappyVesna;
    vesna->setDrawView(kView);
    vesna->mDrawMode = 1;
    mpVesna = addTrackedTo(*this, vesna, 10) ? vesna : nullptr;
    auto* getJp = new cQdUnitJpHappyGetJp(m_nJpStation, kind);
    mpGetJp = addTrackedTo(*this, getJp, 11) ? getJp : nullptr;
    auto* fireworks = new cQdUnitJpHappyFireworks;
    mpFireworks = addTrackedTo(*this, fireworks, 13) ? fireworks : nullptr;
    startAreaMusic(4);
    requestAreaFade(1);
}

void cQdAreaJackpotHappy::killShow() {
    // Both cleanup and finish come here; the second call finds the pointers cleared and does
    // nothing.
    for (cQdModelJpHappyPlayer*& p : mpPlayer) killAlive(p);
    killAlive(mpVesna);
    killAlive(mpGetJp);
    killAlive(mpFireworks);
    for (uScheduler*& u : mpScene) killAlive(u);
}

void cQdAreaJackpotHappy::finish() {
    killShow();
    cQdAreaBase::finish();
}

uint32_t cQdAreaJackpotHappy::wholeFrame(uint32_t scene) const {
    const uScheduler* u = mpScene[scene];
    // The fraction is cut off, so 26.9 is frame 26. A frame at or below zero gives 0, since
    // turning a negative float into an unsigned number is not defined.
    return u && u->mFrame > 0.0f ? uint32_t(u->mFrame) : 0;
}

// Every unit of the scene still missing is looked up; true once all are
// there. A schedule that could not load holds none and waits for none.
bool cQdAreaJackpotHappy::findSceneUnits(uint32_t scene) {
    bool all = true;
    const SceneUnit* list = sceneUnits(scene);
    for (uint32_t i = 0; list[i].type && i < kSceneUnits; ++i) {
        // Units found on an earlier call are kept, so the states can call this on each pass until
        // the list is complete.
        if (!mpSceneUnit[scene][i]) {
            mpSceneUnit[scene][i] = qdJpFindInSchedule(mpScene[scene], list[i].type, list[i].name);
            // A look-up that gives the schedule itself counts as found, but its draw view is left
            // alone.
            if (cUnit* u = mpSceneUnit[scene][i]; u && u != mpScene[scene]) u->setDrawView(kView);
        }
        if (!mpSceneUnit[scene][i] && mpScene[scene]) all = false;
    }
    return all;
}

void cQdAreaJackpotHappy::prepare() { setState(&cQdAreaJackpotHappy::stateScene1Prepare, "シーン１用準備"); }

void cQdAreaJackpotHappy::stateScene1Prepare() {
    if (!findSceneUnits(0)) return;
    // The first scene's camera goes to the centre screen already here, while the other two scenes
    // are still being prepared out of sight.
    happyCentreCamera(mpSceneUnit[0][0]);
    setState(&cQdAreaJackpotHappy::stateScene2Prepare, "シーン２用準備");
}

// Scenes 2 and 3 run one frame now so that their units exist, then wait
// hidden at frame 1.
bool cQdAreaJackpotHappy::runSceneOnce(uint32_t scene) {
    if (!findSceneUnits(scene)) return false;
    if (mpScene[scene]) {
        mpScene[scene]->setPause(false);
        mpScene[scene]->setBits(cUnit::FLAG_DISP, true);
    }
    return true;
}

// A schedule that could not load has no frames to run.
bool cQdAreaJackpotHappy::sceneRanOnce(uint32_t scene) {
    uScheduler* u = mpScene[scene];
    if (!u || !u->getScheduler()) return true;
    // The schedule is not stopped before it has passed frame 1, which shows that it has really
    // run.
    if (wholeFrame(scene) < 1) return false;
    u->setPause(true);
    u->setBits(cUnit::FLAG_DISP, false);
    // It may have run past frame 1 in the meantime. Setting it back makes the scene begin at the
    // same point each time.
    u->mFrame = 1.0f;
    return true;
}

void cQdAreaJackpotHappy::stateScene2Prepare() {
    if (runSceneOnce(1)) setState(&cQdAreaJackpotHappy::stateScene2Run, "シーン２用準備");
}

void cQdAreaJackpotHappy::stateScene2Run() {
    if (sceneRanOnce(1)) setState(&cQdAreaJackpotHappy::stateScene3Prepare, "シーン３用準備");
}

void cQdAreaJackpotHappy::stateScene3Prepare() {
    if (runSceneOnce(2)) setState(&cQdAreaJackpotHappy::stateScene3Run, "シーン３用準備");
}

void cQdAreaJackpotHappy::stateScene3Run() {
    if (sceneRanOnce(2)) setState(&cQdAreaJackpotHappy::statePrepared, "準備完了");
}

void cQdAreaJackpotHappy::lampTick() {
    // The states from endMain to stateScene3Play call this on each pass. A state added between
    // them has to call it too, or the winner's lamps stand still meanwhile.
    cQdUnitSubAreaJpPay::tickLamps(mLampTime, mLampStep, nQdMainArea::mgr(uint32_t(m_nJpStation)));
}

void cQdAreaJackpotHappy::endMain() {
    lampTick();
    setPillarLamps(6);
    setState(&cQdAreaJackpotHappy::stateShowStart, "演出開始");
}

void cQdAreaJackpotHappy::stateShowStart() {
    lampTick();
    // The counter goes up by one a pass, so these waits are measured in passes of the state and
    // not in seconds.
    if (++mShowCounter < 60.0f) return;
    if (mpGetJp) mpGetJp->mState = 1;
    happyStream(5);
    setState(&cQdAreaJackpotHappy::stateScene1Wait, "シーン１演出中");
}

void cQdAreaJackpotHappy::stateScene1Wait() {
    lampTick();
    // If this unit could not be made, it counts as done and the show goes on.
    if (mpGetJp && !mpGetJp->mDone) return;
    // The next two states share this counter, so it starts from 0 here and is not cleared between
    // them.
    mShowCounter = 0.0f;
    // The featured player gets mode 5 and the others mode 2, in the same pass that starts the
    // fireworks.
    for (cQdModelJpHappyPlayer* p : mpPlayer)
        if (p) p->mMode = p->mFeatured ? 5 : 2;
    if (mpFireworks) mpFireworks->mState = 1;
    setState(&cQdAreaJackpotHappy::stateScene1Fireworks, "シーン１演出中");
}

void cQdAreaJackpotHappy::stateScene1Fireworks() {
    lampTick();
    if (++mShowCounter < 300.0f) return;
    if (mpFireworks) mpFireworks->mState = 0;
    setState(&cQdAreaJackpotHappy::stateScene1End, "シーン１演出中");
}

void cQdAreaJackpotHappy::stateScene1End() {
    lampTick();
    // The count runs on from the fireworks, which ended at 300, so this is a pause of 60 more
    // passes.
    if (++mShowCounter < 360.0f) return;
    setState(&cQdAreaJackpotHappy::stateScene2Switch, "シーン２切り替え");
}

void cQdAreaJackpotHappy::showScene(uint32_t scene) {
    if (uScheduler* u = mpScene[scene]) {
        u->setBits(cUnit::FLAG_DISP, true);
        // A looping schedule would jump back to its start, and the test for the last frame could
        // miss the end.
        u->mLoop = false;
        u->setPause(false);
    }
    // Starts at 1 because entry 0 is the camera, which is handed to the centre screen below.
    for (uint32_t i = 1; i < kSceneUnits; ++i)
        if (cUnit* u = mpSceneUnit[scene][i]; u && u != mpScene[scene]) u->setBits(cUnit::FLAG_DISP, true);
    happyCentreCamera(mpSceneUnit[scene][0]);
    // Scenes 2 and 3 use the same flags. Without the clearing, the first cue of scene 3 would
    // count as played because scene 2 had set mCue[0].
    std::memset(mCue, 0, sizeof mCue);
}

void cQdAreaJackpotHappy::stateScene2Switch() {
    lampTick();
    killAlive(mpScene[0]);
    killAlive(mpVesna);
    killAlive(mpGetJp);
    killAlive(mpFireworks);
    for (cQdModelJpHappyPlayer*& p : mpPlayer) killAlive(p);
    // These units belonged to the schedule just killed, so their pointers must not be used again.
    std::memset(mpSceneUnit[0], 0, sizeof mpSceneUnit[0]);
    showScene(1);
    happyStream(1);
    setState(&cQdAreaJackpotHappy::stateScene2Play, "シーン２演出中");
}

// A frame step of more than one may pass the last frame: reaching or
// passing it ends the scene.
void cQdAreaJackpotHappy::stateScene2Play() {
    lampTick();
    const uint32_t f = wholeFrame(1);
    for (uint32_t i = 0; i < std::size(kHappyCues); ++i)
        if (!mCue[i] && f >= kHappyCues[i].frame) {
            mCue[i] = 1;
            happyStationSe(kHappyCues[i].request);
        }
    const uScheduler* u = mpScene[1];
    // Without a schedule the scene ends on its first pass; the frame then reads as 0, so no cue is
    // played.
    if (u && f < u->getFrameMax()) return;
    setState(&cQdAreaJackpotHappy::stateScene3Switch, "シーン２切り替え");
}

void cQdAreaJackpotHappy::stateScene3Switch() {
    lampTick();
    killAlive(mpScene[1]);
    std::memset(mpSceneUnit[1], 0, sizeof mpSceneUnit[1]);
    showScene(2);
    setState(&cQdAreaJackpotHappy::stateScene3Play, "シーン３演出中");
}

void cQdAreaJackpotHappy::stateScene3Play() {
    lampTick();
    // The frame is kept signed for the end test below, where 130 is taken off the length. For a
    // schedule of 100 frames that gives -30 and the scene ends at once; unsigned, it would wrap to
    // a huge number and the wait would not end.
    const int32_t f = int32_t(wholeFrame(2));
    if (!mCue[0] && f >= 27) {
        mCue[0] = 1;
        happyStationSe(12);
    }
    const uScheduler* u = mpScene[2];
    if (u && f < int32_t(u->getFrameMax()) - 130) return;
    setState(&cQdAreaJackpotHappy::stateShowEnd, "エリア終了");
}

void cQdAreaJackpotHappy::stateShowEnd() {
    // The winner's lamps are put out unless the station is running a test, which may be using them
    // itself.
    if (cQdUnitSatelliteManager* m = nQdMainArea::mgr(uint32_t(m_nJpStation)); m && !m->isTestRunning()) {
        m->setStartLamp(0);
        m->setBetLamp(0);
    }
    mEndRequest = 1;
    requestAreaFade(2);
    // Saved state 2: the row is made; a show replayed after a cut makes it
    // no second time.
    if (mSaved != 2) {
        if (cQdUnitSatelliteManager* m = nQdMainArea::mgr(uint32_t(m_nJpStation))) m->recordPhaseHistory(111, 0);
        // Raised after the row is made and stored at once, which keeps the time in which a cut
        // could repeat the row as short as possible.
        mSaved = 2;
        uint8_t* r = getAreaRecord();
        if (r && r[qdresume::kAreaCreated]) saveState(r + qdresume::kAreaState);
    }
    setState(&cQdAreaJackpotHappy::stateMainEnd, "メイン処理終了");
}

void cQdAreaJackpotHappy::cleanup() {
    // The show has no background to wait for, so its clean-up is done in a single pass, unlike
    // those of the lottery and the bonus.
    killShow();
    setPillarLamps(0);
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->stopAllSe();
    setState(&cQdAreaJackpotHappy::stateCleanupDone, "後始末完了");
}
