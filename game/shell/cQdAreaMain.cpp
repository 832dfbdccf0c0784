/*
 * Runs the four stations' sub-areas through the main phase and decides when the area gives way to
 * a jackpot or party area. The base's state machine drives it: start resets the stations, the
 * preparation states build the background and GUIs, endMain runs frame after frame, and the
 * clean-up states and finish take everything down. An event passes through two gates, first
 * chooseEvent, which asks whether each station can let it go ahead, then endMain, which waits
 * until each is ready or blocked and requests the next area. mEventKind and mEventPending carry
 * the event between those steps. The bets, round flags and display mode are packed into the resume
 * record's bytes so that the area can go on after a power cut.
 */
#include "game/shell/cQdAreaMain.h"

#include "engine/app/sArea.h"
#include "engine/app/sUnit.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/scene/sCamera.h"
#include "engine/sound/sSound.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitGuiDemo.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "game/shell/cQdUnitSubAreaDemo.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdAreaMain, cQdAreaBase)

using namespace nQdMainArea;

namespace {

// Codes 1 and 3 are both the reel sub-area, told apart by m_iVariant. A code that is neither a
// reel, a chance game nor the demo falls back to the reel.
constexpr uint32_t kReelCode = 1, kJpStepM = 2, kFeverReelCode = 3, kJpStepP = 4, kJpPayCode = 6, kDemoCode = 16;
// The area codes that requestAreaChange turns into a switch.
constexpr uint32_t kAreaJackpot = 2, kAreaJackpotBonus = 3, kAreaPtShooting = 5, kAreaPtJump = 6;
constexpr uint32_t kBgLine = 8, kGuiLine = 10;
constexpr uint32_t kAnnouncePriority = 0xC000;
// The base request of each display mode; the layer after it is its accent.
constexpr int32_t kBgmBase[3] = {0, 26, 21};
// Each entry is its mode's base request plus 2: 0 gives 2, 26 gives 28 and 21 gives 23.
constexpr int32_t kBgmPrepare[3] = {2, 28, 23};

// Null while the system unit or its backup does not exist, so callers must test it.
cQdBackupDataSystem* systemRecord() {
    cQdSysSystem* y = sys();
    return y && y->mpBackup ? y->mpBackup->mpSystem : nullptr;
}
// A code the factory does not know starts the reel with a plain result.
void forceKindFive(uint32_t station) {
    if (cQdBackupDataSatellite* r = satRecord()) {
        QdGameResult& g = r->mGameResult[station];
        g.kind = 5;
        g.forcedPlayed = g.forcedLeft = 0;
    }
}
// The demo volume goes down while nobody plays only when the operator set
// the attract sound off.
bool attractSoundOff() {
    // Without a system record this is false, which leaves the demo volume alone.
    const cQdBackupDataSystem* r = systemRecord();
    return r && r->mVolume[5] == 0;
}

} // namespace

cQdAreaMain::cQdAreaMain() { mView.mpArea = this; }

cQdAreaMain::~cQdAreaMain() { registerView(false); }

cQdAreaMain* cQdAreaMain::getCurrent() {
    // The running area is the top of the area stack, at depth - 1; an empty stack gives null
    // before that subtraction could wrap.
    const sArea* areas = IArea();
    const uint32_t depth = areas ? areas->getDepth() : 0;
    return depth ? kxCast<cQdAreaMain>(areas->getArea(depth - 1)) : nullptr;
}

uint8_t cQdAreaMain::maxBet() {
    // Only setting 5 raises the limit to 5. A missing centre record or a setting outside 0 to 5
    // gives 3, so the table is not read out of bounds.
    static constexpr uint8_t kMaxBet[6] = {3, 3, 3, 3, 3, 5};
    const cQdCenterData* c = centreData();
    const int32_t setting = c ? c->mBetSetting : 0;
    return setting >= 0 && setting < 6 ? kMaxBet[setting] : 3;
}

// The pointer is cleared only while it still names this area's view, so an area destroyed late
// does not unregister one that has registered since.
void cQdAreaMain::registerView(bool on) {
    cQdSysSystem* y = sys();
    if (!y) return;
    if (on) y->mpMainArea = &mView;
    else if (y->mpMainArea == &mView) y->mpMainArea = nullptr;
}

// ---- the saved state ----

void cQdAreaMain::initState() {
    // The reel code goes into each station's block of the record as well as into mNextSubAreaCode,
    // so the record and the live area agree on what each station starts with.
    uint8_t* r = getAreaRecord();
    for (uint32_t s = 0; s < kStations; ++s) {
        mBet[s] = mRoundState[s] = mGameRunning[s] = 0;
        mNextSubAreaCode[s] = kReelCode;
        if (r) std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &kReelCode, 4);
    }
    for (uint8_t& due : mResultDue) due = 0;
    mEventTaken = 0;
    mJpHanded = 0;
    mDisplayMode = 0;
}

// The layout must match saveState byte for byte: 0-3 bets, 4-7 round states, 8 the event taken,
// 9-12 running games, 13 result-due bits, 14 the JP mark, 16-19 the display mode. Neither method
// touches byte 15.
void cQdAreaMain::restoreState(const uint8_t* bytes) {
    // The bytes come from the SRAM: a bet above the maximum is the maximum.
    const uint8_t most = maxBet();
    for (uint32_t s = 0; s < kStations; ++s) {
        mBet[s] = bytes[s] > most ? most : bytes[s];
        mRoundState[s] = bytes[4 + s];
        mGameRunning[s] = bytes[9 + s];
    }
    mEventTaken = bytes[8];
    for (uint32_t s = 0; s < kStations; ++s) mResultDue[s] = (bytes[13] >> s) & 1;
    // Only an exact 1 counts as the mark, so a damaged byte does not bring an event back in start.
    mJpHanded = bytes[14] == 1 ? 1 : 0;
    std::memcpy(&mDisplayMode, bytes + 16, 4);
    // The mode indexes kBgmBase and kBgmPrepare, which have three entries each, so a value outside
    // 0 to 2 must not get through.
    if (mDisplayMode < 0 || mDisplayMode > 2) mDisplayMode = 0;
    if (cQdBackupDataSatellite* r = satRecord())
        for (uint8_t& marker : r->mFlagD) marker = 1;
}

void cQdAreaMain::saveState(uint8_t* bytes) {
    for (uint32_t s = 0; s < kStations; ++s) {
        bytes[s] = mBet[s];
        bytes[4 + s] = mRoundState[s];
        bytes[9 + s] = mGameRunning[s];
    }
    bytes[8] = mEventTaken;
    uint8_t due = 0;
    // One bit per station: results due on stations 0 and 2 give 1 + 4 = 5, which restoreState
    // splits up again.
    for (uint32_t s = 0; s < kStations; ++s) due = uint8_t(due | (mResultDue[s] ? 1u << s : 0u));
    bytes[13] = due;
    bytes[14] = mJpHanded;
    std::memcpy(bytes + 16, &mDisplayMode, 4);
}

// Written at once: the frame that took the registration stores the mark.
// Only while the record is still the main area's own.
void cQdAreaMain::noteJpTaken() {
    if (!mMainPhase || mSwitchRequest) return;
    mJpHanded = 1;
    storeToResumeRecord();
}

// The last save before the record is pushed for the event's area: the
// main area that comes back after it has nothing left to hand over.
void cQdAreaMain::finishHook() {
    if (mSwitchRequest) mJpHanded = 0;
}

bool cQdAreaMain::cycleDisplayMode() {
    // The mode moves on only when the area is left for an event, 0 to 1 to 2 and back to 0.
    // Returning true has the state saved once more, so the area that comes back starts with the
    // new mode.
    if (!mSwitchRequest) return false;
    mDisplayMode = mDisplayMode >= 2 ? 0 : mDisplayMode + 1;
    return true;
}

// ---- sub-areas ----

cQdUnitSubAreaBase* cQdAreaMain::createSubArea(uint32_t station, uint32_t code) {
    // Null means that nothing was made, and the station's flags then stay as they were. They are
    // reset at the end, once a sub-area exists.
    if (station >= kStations) return nullptr;
    cQdUnitSubAreaBase* sub = nullptr;
    const int32_t st = int32_t(station);
    if (code == kReelCode || code == kFeverReelCode) {
        cQdUnitSubAreaReel* reel = cQdUnitSubAreaReel::create(st);
        // The variant is what makes the shared reel class a fever reel, so it has to be set here
        // for a new reel and in restoreSubArea for a saved one.
        if (reel) reel->m_iVariant = code == kFeverReelCode ? 1 : 0;
        sub = reel;
    } else if (isChanceSubAreaCode(code)) {
        // A chance game that could not be made is retried, never replaced by a reel.
        sub = createChanceSubArea(code, st);
        if (sub && (code == kJpStepM || code == kJpStepP))
            if (cQdBackupDataSatellite* r = satRecord()) r->mFlagA[station] = r->mFlagB[station] = 1;
    } else if (code == kDemoCode) {
        sub = cQdUnitSubAreaDemo::create(st);
        // A station that goes to the demo loses its ready mark, which endMain looks for before it
        // switches areas.
        if (sub) mStationReady[station] = 0;
    } else {
        sub = cQdUnitSubAreaReel::create(st);
        if (sub) forceKindFive(station);
    }
    if (!sub) return nullptr;
    // A new sub-area starts a fresh round. Clearing mHandedOver lets endMain step the station
    // again, as it skips stations that are handed over.
    mRoundState[station] = 1;
    mInputLocked[station] = mHandedOver[station] = mStationPhase[station] = 0;
    return sub;
}

cQdUnitSubAreaBase* cQdAreaMain::restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) {
    if (station >= kStations) return nullptr;
    cQdUnitSubAreaBase* sub = nullptr;
    const int32_t st = int32_t(station);
    bool reel = false;
    if (code == kReelCode || code == kFeverReelCode) {
        cQdUnitSubAreaReel* r = cQdUnitSubAreaReel::createFromState(st, bytes);
        if (r) r->m_iVariant = code == kFeverReelCode ? 1 : 0;
        sub = r;
        reel = true;
    } else if (isChanceSubAreaCode(code)) {
        sub = restoreChanceSubArea(code, st, bytes);
    } else if (code == kDemoCode) {
        sub = cQdUnitSubAreaDemo::restore(st, bytes);
        if (sub) mStationReady[station] = 0;
    } else {
        sub = cQdUnitSubAreaReel::createFromState(st, bytes);
        reel = true;
        if (sub) forceKindFive(station);
    }
    if (!sub) return nullptr;
    // A restored reel keeps the round state read from the record, unless the station was handed
    // over; the other sub-areas start at 1. mHandedOver must be read here, before the next line
    // clears it.
    if (!reel || mHandedOver[station]) mRoundState[station] = 1;
    mInputLocked[station] = mHandedOver[station] = mStationPhase[station] = 0;
    return sub;
}

// The answer is true in every case, also for an unknown code, which changes nothing, and for a
// second request, which leaves the first one's target in place. mSwitchRequest is what tells
// whether a switch is under way.
bool cQdAreaMain::requestAreaChange(uint32_t code) {
    KxDTI* next = nullptr;
    switch (code) {
    case kAreaJackpot: next = &cQdAreaJackpot::DTI; break;
    case kAreaJackpotBonus: next = &cQdAreaJackpotBonus::DTI; break;
    case kAreaPtShooting: next = &cQdAreaPtShooting::DTI; break;
    case kAreaPtJump: next = &cQdAreaPtJump::DTI; break;
    default: return true;
    }
    if (mSwitchRequest) return true;
    mpNextAreaDTI = next;
    mNextAreaCode = code;
    // The push is asked for only when this area runs under the main area's code; it lets the main
    // area come back after the event.
    if (mAreaCode == QD_AREA_MAIN) mPushOnLeave = 1;
    mSwitchRequest = 1;
    return true;
}

// ---- queries ----

bool cQdAreaMain::isAllStationsBlocked() const {
    // With no event chosen the answer is false even if each station is blocked. Otherwise a
    // station counts once it has acknowledged the event or is blocked.
    if (mEventKind == EVENT_NONE) return false;
    for (uint32_t s = 0; s < kStations; ++s)
        if (!mEventAcknowledged[s] && !blocked(s)) return false;
    return true;
}

bool cQdAreaMain::canStationBet(uint32_t station) const {
    if (station >= kStations) return false;
    // Bets are taken in play phases 1 and 8 only, and only below the maximum: with a limit of 3, a
    // bet of 2 may still rise and a bet of 3 may not.
    const uint8_t phase = mStationPhase[station];
    return (phase == 1 || phase == 8) && mBet[station] < maxBet();
}

bool cQdAreaMain::isAnyStationInJpPay() const {
    for (uint32_t code : mSubAreaCode)
        if (code == kJpPayCode) return true;
    return false;
}

// Returns 0 both for station 0 and for no station at all, so ask isAnyStationInJpPay first, as
// getJpPayStation does to return -1.
uint32_t cQdAreaMain::firstStationInJpPay() const {
    for (uint32_t s = 0; s < kStations; ++s)
        if (mSubAreaCode[s] == kJpPayCode) return s;
    return 0;
}

// The view masks the station to 0-3 instead of rejecting it, so 5 reads station 1. This keeps the
// array access in range for any caller.
int32_t cQdAreaMain::StateView::getPlayPhase(uint32_t s) const { return mpArea->mStationPhase[s & 3]; }
int32_t cQdAreaMain::StateView::getBetCount(uint32_t s) const { return mpArea->mBet[s & 3]; }
cUnit* cQdAreaMain::StateView::getSubArea(uint32_t s) const { return mpArea->mSubArea[s & 3]; }
int32_t cQdAreaMain::StateView::getJpPayStation() const {
    return mpArea->isAnyStationInJpPay() ? int32_t(mpArea->firstStationInJpPay()) : -1;
}
bool cQdAreaMain::StateView::isAllStationsBlocked() const { return mpArea->isAllStationsBlocked(); }

// ---- loading and start ----

bool cQdAreaMain::loadPackage() {
    if (!cQdAreaBase::loadPackage()) return false;
    // The flag is set before the sound unit is looked up, so the music and sound bank are
    // requested at most once per area object, however often loading is called.
    if (!mBgmLoaded) {
        mBgmLoaded = 1;
        if (cQdUnitSound* snd = sound()) {
            if (snd->mpBgm) snd->mpBgm->release();
            snd->mpBgm = static_cast<rSoundStreamRequest*>(
                cHvtSysUtility::loadResource(kBgmPath, &rSoundStreamRequest::DTI));
            snd->loadAreaSeBank(0);
        }
    }
    return true;
}

void cQdAreaMain::startBgm() {
    cQdUnitSound* snd = sound();
    if (!snd) return;
    // mDisplayMode must already be within 0 to 2 here; initState, restoreState and
    // cycleDisplayMode all keep it so.
    const int32_t base = kBgmBase[mDisplayMode];
    snd->playBgm(base);
    for (int32_t no : {5, 10, 15, 31}) snd->playBgm(no);
    // The layers are the base, its accent one above it, and the fixed requests. Mode 1 gives 26,
    // 27, 5, 6, 10, 11, 15, 31. Each starts at level 0 on each station.
    const int32_t layers[cQdUnitSound::kLayers] = {base, base + 1, 5, 6, 10, 11, 15, 31};
    for (uint32_t j = 0; j < cQdUnitSound::kLayers; ++j) {
        snd->mLayerRequest[j] = uint32_t(layers[j]);
        for (uint32_t s = 0; s < kStations; ++s) snd->setStationLayerLevel(s, layers[j], 0.0f);
    }
}

void cQdAreaMain::start() {
    beginPrepare();
    registerView(true);
    cQdBackupDataSatellite* sat = satRecord();

    // A JP won in the jackpot area is paid out before the station goes on.
    for (uint32_t s = 0; s < kStations; ++s)
        if (sat && sat->mJpWon[s]) {
            // Cleared before the interruption is requested, so one win leads to one payout.
            sat->mJpWon[s] = 0;
            interruptForJpPay(s);
        }

    if (cQdUnitScreenDraw* screen = sys() ? sys()->mpScreenDraw : nullptr) {
        if (cQdUnitSatelliteDraw* d = screen->mpSatelliteDraw) {
            d->setSharedTarget(true);
            screen->mGameScreen = 1;
            d->setDrawView(false);
            d->mReverse = false;
        }
        if (cQdUnitCenterDraw* c = screen->mpCenterDraw) {
            c->setBits(cUnit::FLAG_DRAW, false);
            c->mCenter = false;
            c->mReverse = false;
        }
    }
    if (sCamera* cam = ICamera()) {
        sCamera::Viewport& v = cam->getViewport(1);
        v.setSceneTexture(nullptr);
        v.mVisible = false;
    }

    if (cQdUnitSound* snd = sound()) snd->applyDemoVolume(attractSoundOff());
    startBgm();

    for (uint32_t s = 0; s < kStations; ++s) {
        mStationPhase[s] = 0;
        // Busy rather than idle, so stationAllowsEvent does not take a station for free before its
        // reel has reported a status.
        mReelStatus[s] = kReelBusy;
        mHandedOver[s] = mInputLocked[s] = mStationReady[s] = 0;
        mEventArrived[s] = mEventAcknowledged[s] = 0;
        mPhaseTimer[s] = 0.0f;
        mAutoBet[s] = mTargetBet[s] = 0;
        mJpStepKind[s] = 0;
        mJpStockShowing[s][0] = mJpStockShowing[s][1] = 0;
        mBlockedAtSwitch[s] = 0;
        if (sat) {
            float t = sat->getIdleTimer(s);
            // The test is negated so that NaN falls in as well: 75 becomes 60, NaN becomes 0, and
            // 60 or less stays. The station then counts as in play if the timer is not 0.
            if (!(t <= 60.0f)) t = t == t ? 60.0f : 0.0f;
            sat->setIdleTimer(s, t);
            sat->inPlay(s) = t != 0.0f ? 1 : 0;
        }
    }
    mEventPending = 0;
    mEventKind = EVENT_NONE;
    if (cQdCenterData* c = centreData()) c->mJpStockUse = false;
    // Cut after its registration was taken and before the switch: the
    // event the centre record holds is brought to the stations again.
    if (mJpHanded) {
        // With the event already pending, endMain skips chooseEvent and goes straight to waiting
        // for the stations, so no second event is taken on top of the restored one.
        mEventPending = 1;
        mEventKind = EVENT_JACKPOT;
    }
    mpBgManager = nullptr;
    // statePreparedGuis fills only empty slots, so old pointers must be gone before preparation
    // gets there.
    for (uint32_t s = 0; s < kStations; ++s) {
        mpAnnounceGui[s] = nullptr;
        mpJpStockEntry[s] = nullptr;
    }

    // A game running at a power cut shows its payout position once more.
    for (uint32_t s = 0; s < kStations; ++s) {
        cQdUnitSatelliteManager* m = mgr(s);
        // Undecided, it had not taken its position yet.
        if (!mGameRunning[s] || mResultDue[s] || !sat || !m || !m->mPayoutUnit || sat->mPayoutShow[s][6] == 0) continue;
        m->mPayoutUnit->loadPayoutShow();
        --m->mPayoutUnit->mPayoutShow.column;
        m->mPayoutUnit->savePayoutShow();
    }

    for (uint32_t s = 0; s < kStations; ++s) {
        clearAttract(s);
        mpKeyPopUpGui[s] = nullptr;
        mpExplainReelGui[s] = nullptr;
        mpExplainJpGui[s] = nullptr;
    }
}

// ---- preparation ----

void cQdAreaMain::prepare() {
    // Runs again each frame until setState is reached, so the test keeps a second manager from
    // being made.
    if (!mpBgManager) {
        auto* bg = new cQdUnitMainBgManager(mDisplayMode);
        if (!bg) return;   // no memory: tried again next frame
        appendUnitLocked(&mTrackedUnits, bg);
        if (sUnit* units = IUnit()) units->addUnit(kBgLine, bg, nullptr);
        mpBgManager = bg;
    }
    if (cQdUnitSound* snd = sound()) {
        snd->playBgm(kBgmPrepare[mDisplayMode]);
        for (int32_t no : {7, 12, 16, 32}) snd->playBgm(no);
    }
    setState(&cQdAreaMain::statePreparedBg, "準備完了");
}

void cQdAreaMain::statePreparedBg() {
    // Holds the state until the background reports ready; without a background there is nothing to
    // wait for.
    if (mpBgManager && !mpBgManager->mReady) return;
    setState(&cQdAreaMain::statePreparedGuis, "準備完了");
}

void cQdAreaMain::statePreparedGuis() {
    sUnit* units = IUnit();
    for (uint32_t s = 0; s < kStations; ++s) {
        // Filled slots are skipped. A GUI that could not be made leaves its slot null and
        // preparation still goes on, so users of these pointers must test them.
        if (mpAnnounceGui[s]) continue;
        auto* gui = new cUnitGuiEx;
        if (!gui) continue;
        if (auto* layout = static_cast<rGUI*>(cHvtSysUtility::loadResource(kAnnouncePath, &rGUI::DTI))) {
            gui->setResource(layout);
            layout->release();
        }
        gui->setDrawView(stationBitMask(int32_t(s)));
        gui->mPriority = kAnnouncePriority;
        gui->setAnimSlotCount(1);
        gui->setPlay(1);
        gui->stopAnim(0);
        appendUnitLocked(&mTrackedUnits, gui);
        if (units) units->addUnit(kGuiLine, gui, nullptr);
        mpAnnounceGui[s] = gui;
    }
    // The attract GUIs stand on the station's own line; the area only follows them.
    for (uint32_t s = 0; s < kStations; ++s) {
        const int32_t st = int32_t(s);
        if (!mpKeyPopUpGui[s]) mpKeyPopUpGui[s] = cQdUnitGuiDemoKeyPopUp::create(st);
        if (!mpExplainReelGui[s]) mpExplainReelGui[s] = cQdUnitGuiDemoExplainReel::create(st);
        if (!mpExplainJpGui[s]) mpExplainJpGui[s] = cQdUnitGuiDemoExplainJp::create(st);
        for (cUnitGuiEx* g : {static_cast<cUnitGuiEx*>(mpKeyPopUpGui[s]), static_cast<cUnitGuiEx*>(mpExplainReelGui[s]),
                              static_cast<cUnitGuiEx*>(mpExplainJpGui[s])})
            if (g) {
                g->mSceneTargets = 22;
                appendUnitLocked(&mTrackedUnits, g);
            }
    }
    // Hands control back to the base's own prepared state, which carries on with the sub-areas.
    setState(&cQdAreaMain::statePrepared, "準備完了");
}

// ---- the main phase ----

void cQdAreaMain::updateAttractVolume() {
    // One station in play or wanting to play is enough for normal volume. The volume is applied
    // only when mDemo differs from what is wanted, and with the attract sound left on an idle
    // cabinet changes nothing.
    cQdUnitSound* snd = sound();
    cQdBackupDataSatellite* sat = satRecord();
    if (!snd) return;
    bool someone = false;
    for (uint32_t s = 0; s < kStations && !someone; ++s)
        someone = (sat && sat->inPlay(s) == 1) || wantsToPlay(s);
    if (someone) {
        if (snd->mDemo) snd->applyDemoVolume(false);
    } else if (attractSoundOff() && !snd->mDemo) {
        snd->applyDemoVolume(true);
    }
}

// Replaces the base's version, which ends the phase at once: this one stays the state function
// until an end or a switch is requested. The order matters: an event may raise the switch request,
// which is acted on in the same call, before any station is stepped.
void cQdAreaMain::endMain() {
    // Saved before this call's decisions, so whatever changes further down reaches the record with
    // a later save.
    storeToResumeRecord();
    updateAttractVolume();
    for (uint32_t s = 0; s < kStations; ++s)
        if (blocked(s)) mEventArrived[s] = 1;

    if (mEventPending) {
        // A blocked station does not hold the event up: with stations 0, 2 and 3 ready and 1
        // blocked the switch goes ahead, while one station that is neither stops it.
        bool all = true;
        for (uint32_t s = 0; s < kStations; ++s)
            if (!mStationReady[s] && !blocked(s)) all = false;
        cQdBackupDataCenter* cr = centreRecord();
        if (all && mEventKind == EVENT_JACKPOT) {
            // The running JP's byte, copied from the entry's roulette flag in takeEvent, picks the
            // bonus area.
            if (requestAreaChange(cr && cr->mRunningJpByte ? kAreaJackpotBonus : kAreaJackpot)) {
                mEventTaken = 2;
                // Counts jackpots down to the next party and stops at 0, the value at which
                // chooseEvent prefers a waiting party.
                if (cr && cr->mJpEventsBeforeParty > 0) --cr->mJpEventsBeforeParty;
            }
        } else if (all && mEventKind == EVENT_PARTY) {
            if (requestAreaChange(cr && cr->mPartyKind ? kAreaPtJump : kAreaPtShooting)) mEventTaken = 3;
        }
    }

    // Tested before the switch, so an end request wins when both are set.
    if (mEndRequest) {
        setState(&cQdAreaMain::stateEnd, "エリア終了処理");
        return;
    }
    if (mSwitchRequest) {
        // Taken as a snapshot because stateSwitch runs later: a station that stops being blocked
        // in between is still told to leave.
        for (uint32_t s = 0; s < kStations; ++s) mBlockedAtSwitch[s] = blocked(s) ? 1 : 0;
        setState(&cQdAreaMain::stateSwitch, "エリア切替処理");
        return;
    }

    cQdBackupDataSatellite* sat = satRecord();
    for (uint32_t s = 0; s < kStations; ++s) {
        if (mHandedOver[s]) continue;
        const uint32_t code = mSubAreaCode[s];
        // The reel is stepped only while its sub-area is in its main phase, not while it is
        // starting or closing.
        const bool running = mSubArea[s] && mSubArea[s]->mMainPhase;
        if (code == kReelCode) {
            if (running) stepStationNormal(s);
        } else if (code == kFeverReelCode) {
            // Code 3 is caught here, so the range test below covers 2 and 4 to 12, whose stations
            // are simply marked as in play.
            if (running) stepStationFever(s);
        } else if ((code >= 2 && code <= 12) && sat) {
            sat->inPlay(s) = 1;
        }
    }

    // An event already taken must finish before another is chosen, and none is chosen while nobody
    // is in play.
    if (mEventPending) return;
    bool anyInPlay = false;
    for (uint32_t s = 0; s < kStations; ++s) anyInPlay = anyInPlay || (sat && sat->inPlay(s));
    if (!anyInPlay) return;
    chooseEvent();
}

// Whether a station lets a chosen event go ahead this frame.
bool cQdAreaMain::stationAllowsEvent(uint32_t s, int32_t jpStation) {
    // The JP's own station must not be blocked. Another station that is off the reel passes only
    // if it is blocked: with the JP on station 2, station 1 in a demo refuses when unblocked and
    // agrees when blocked. The jpStation argument counts for jackpots only.
    const bool jackpot = mEventKind == EVENT_JACKPOT;
    const bool isJpStation = jackpot && int32_t(s) == jpStation;
    const bool stationBlocked = blocked(s);
    if (isJpStation && stationBlocked) return false;
    const bool onReel = !mHandedOver[s] && (mSubAreaCode[s] == kReelCode || mSubAreaCode[s] == kFeverReelCode);
    if (!onReel && !(stationBlocked && !isJpStation)) return false;
    // On the reel, an idle station with its input unlocked agrees at once; a locked one goes on to
    // the tests below.
    if (mReelStatus[s] == kReelIdle && !mInputLocked[s]) return true;
    if (stationBlocked) return true;
    if (mReelStatus[s] != kReelBusy) return false;
    const cQdBackupDataSatellite* sat = satRecord();
    if (!sat) return false;
    const QdGameResult& g = sat->mGameResult[s];
    // A reel still busy agrees only for these results: kind 7 passes, kind 13 does not, and kind 0
    // passes with symbolA up to 6.
    return (g.kind >= 5 && g.kind <= 12) || g.kind == 15 || (g.kind == 0 && g.symbolA <= 6);
}

void cQdAreaMain::chooseEvent() {
    cQdSysSystem* y = sys();
    cQdUnitCenterManager* cm = y ? y->mpCenterManager : nullptr;
    cQdCenterData* c = centreData();
    const cQdBackupDataCenter* cr = centreRecord();
    if (!cm || !c) return;
    // Seven party counts make a party due. When a JP entry is waiting too, the party goes first
    // only if mJpEventsBeforeParty is 0; with 2 left the jackpot is chosen.
    const bool party = c->mPartyCount >= 7;
    if (cm->promoteJpEntry()) {
        mEventKind = party && cr && cr->mJpEventsBeforeParty == 0 ? EVENT_PARTY : EVENT_JACKPOT;
    } else if (party) {
        mEventKind = EVENT_PARTY;
    } else {
        return;
    }
    // A demo is not a reel, so it would make stationAllowsEvent refuse. Asking it to finish clears
    // the way for a later try.
    for (uint32_t s = 0; s < kStations; ++s)
        if (mSubAreaCode[s] == kDemoCode && mSubArea[s] && !blocked(s)) mSubArea[s]->mFinishRequest = 1;
    const int32_t jpStation = c->mJpEntries[0].station;
    // mEventKind is already set, as the check reads it. One refusal leaves mEventPending at 0, so
    // the choice is made anew on a later frame.
    for (uint32_t s = 0; s < kStations; ++s)
        if (!stationAllowsEvent(s, jpStation)) return;
    takeEvent();
}

void cQdAreaMain::takeEvent() {
    cQdCenterData* c = centreData();
    cQdBackupDataCenter* cr = centreRecord();
    cQdBackupDataSatellite* sat = satRecord();
    // From here the event is fixed: endMain stops choosing and begins waiting for the stations.
    mEventPending = 1;
    for (uint8_t& a : mEventArrived) a = 0;
    if (mEventKind == EVENT_JACKPOT && c) {
        const QdCenterJpEntry& e = c->mJpEntries[0];
        if (cr) {
            // The entry is copied to the backup record because endMain and finish read the running
            // JP from there, not from the centre's entry list.
            cr->mRunningJp[0] = e.station;
            cr->mRunningJp[1] = e.kind;
            cr->mRunningJp[2] = e.result;
            cr->mRunningJp[3] = e.action;
            cr->mRunningJpByte = e.roulette ? 1 : 0;
            std::memcpy(cr->mRunningJpBonus, e.bonusResults, sizeof cr->mRunningJpBonus);
            // Kept with the event in the same image: the jackpot area takes
            // the registrations once, whenever the switch is cut.
            cr->jpEntryPending() = 1;
            c->mJpPool[0] = uint16_t(cr->mRenzilJpAmount);
            c->mJpPool[1] = uint16_t(cr->mVesnaJpAmount);
        }
        // Keeps the count within the entry array.
        if (c->mJpCount > int8_t(cQdCenterData::kJpEntries)) c->mJpCount = int8_t(cQdCenterData::kJpEntries);
        c->mJpStockUse = true;
    } else if (mEventKind == EVENT_PARTY && c && c->mPartyCount > 6 && sat) {
        // Fixes who takes part at the moment the party is taken; a station that comes into play
        // later is not added here.
        for (uint32_t s = 0; s < kStations; ++s) c->mPartyEntryMask[s] = sat->inPlay(s);
    }
}

// Each sub-area is asked to finish, and a station blocked now or at the moment of the switch is
// also told to leave. The base's end state then takes over.
void cQdAreaMain::stateSwitch() {
    for (uint32_t s = 0; s < kStations; ++s) {
        if (!mSubArea[s]) continue;
        if (mBlockedAtSwitch[s] || blocked(s)) mSubArea[s]->mLeaveRequest = 1;
        mSubArea[s]->mFinishRequest = 1;
    }
    setState(&cQdAreaMain::stateMainEnd, "メイン処理終了");
}

// Ending the area only asks the sub-areas to finish; no station gets the leave request that a
// switch gives to blocked ones.
void cQdAreaMain::stateEnd() {
    for (cQdUnitSubAreaBase* sub : mSubArea)
        if (sub) sub->mFinishRequest = 1;
    setState(&cQdAreaMain::stateMainEnd, "メイン処理終了");
}

// ---- clean-up and finish ----

void cQdAreaMain::cleanup() {
    // Only a request: stateCleanup1 waits for mHidden before it kills the manager, so the
    // background is not removed while still showing.
    if (mpBgManager) mpBgManager->mHideRequest = 1;
    setState(&cQdAreaMain::stateCleanup1, "後始末01");
}

void cQdAreaMain::stateCleanup1() {
    if (mpBgManager && !mpBgManager->mHidden) return;
    if (mpBgManager) mpBgManager->kill();
    mpBgManager = nullptr;
    if (cQdUnitSound* snd = sound()) snd->stopAllSe();
    // The null label keeps the one already scheduled.
    setState(&cQdAreaMain::stateCleanup2, nullptr);
}

void cQdAreaMain::stateCleanup2() {
    // Taken by reference so that the slot itself becomes null, and finish does not kill the same
    // GUI twice.
    for (cUnitGuiEx*& gui : mpAnnounceGui) {
        if (gui) gui->kill();
        gui = nullptr;
    }
    setState(&cQdAreaMain::stateCleanupDone, "後始末完了");
}

// Works both after a full clean-up, when the pointers cleared there are null and skipped, and when
// the area ends early. In that case the background is released without waiting for it to hide.
void cQdAreaMain::finish() {
    if (mpBgManager) {
        mpBgManager->releaseAll();
        mpBgManager->kill();
        mpBgManager = nullptr;
    }
    for (uint32_t s = 0; s < kStations; ++s) {
        for (cUnit* u : {static_cast<cUnit*>(mpAnnounceGui[s]), static_cast<cUnit*>(mpKeyPopUpGui[s]),
                         static_cast<cUnit*>(mpExplainReelGui[s]), static_cast<cUnit*>(mpExplainJpGui[s]),
                         static_cast<cUnit*>(mpJpStockEntry[s])})
            if (u) u->kill();
        mpAnnounceGui[s] = nullptr;
        mpKeyPopUpGui[s] = nullptr;
        mpExplainReelGui[s] = nullptr;
        mpExplainJpGui[s] = nullptr;
        mpJpStockEntry[s] = nullptr;
    }
    const cQdBackupDataCenter* cr = centreRecord();
    if (mEventKind == EVENT_JACKPOT && cr) {
        // The station comes from the backup record, so it is checked against 0 to 3 before use; a
        // value such as -1 records no history.
        const int32_t st = cr->mRunningJp[0];
        // Element 1 is the JP's kind: 0 takes the first amount, anything else the second.
        const float amount = cr->mRunningJp[1] ? cr->mVesnaJpAmount : cr->mRenzilJpAmount;
        if (cQdUnitSatelliteManager* m = st >= 0 && st < 4 ? mgr(uint32_t(st)) : nullptr)
            m->recordJpHistory(uint32_t(cr->mRunningJp[1]), cr->mRunningJp[2], uint16_t(amount));
    }
    // Steps taken for a JP-stock entry that had not yet registered its JP
    // go back, for every station and kind: none are lost to the switch.
    if (mEventKind != EVENT_NONE)
        for (uint32_t s = 0; s < kStations; ++s)
            for (uint32_t k = 0; k < 2; ++k)
                if (mJpStockShowing[s][k])
                    if (cQdUnitSatelliteManager* m = mgr(s)) m->addJpStep(k, 5, true);
    for (uint32_t s = 0; s < kStations; ++s)
        if (cQdUnitSatelliteManager* m = mgr(s))
            if (cQdSatelliteData* d = m->getData()) {
                d->mJpShownChanged = false;
                d->mPayoutAcceptMode = true;
            }
    // Reset only now, because the history and the returned steps above both depend on the event
    // kind.
    mEventKind = EVENT_NONE;
    mEventPending = 0;
    for (uint8_t& r : mStationReady) r = 0;
    registerView(false);
    cQdAreaBase::finish();
}
