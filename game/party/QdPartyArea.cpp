/*
 * Runs a party game as a chain of state functions, each choosing its successor with setState.
 * endMain() notes which stations hold a party sub-area and enters the chain. From there a Start
 * state sends a numbered command to the stations, and the matching End state polls until they have
 * finished it. mainHook() works beside the chain, excluding blocked stations and cutting the game
 * short. Results are taken from the sub-areas while these still exist, but are recorded only in
 * the clean-up. mFresh is the one value that survives a restart, and it decides where a resumed
 * party continues.
 */
#include "game/party/QdPartyArea.h"

#include "engine/app/sUnit.h"
#include "engine/scene/sCamera.h"
#include "engine/sound/rSoundStreamRequest.h"
#include "engine/sound/sSound.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/party/QdPartyCommand.h"
#include "game/party/cQdAreaPtJump.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstring>


// Each cast goes through the concrete class, because only those two are registered for kxCast. A
// new kind of party area needs its own line here, or it will read as null.
QdPartyArea* QdPartyArea::of(cQdAreaBase* area) {
    if (kxCast<cQdAreaPtJump>(area)) return static_cast<cQdAreaPtJump*>(area);
    if (kxCast<cQdAreaPtShooting>(area)) return static_cast<cQdAreaPtShooting*>(area);
    return nullptr;
}

QdPartyArea::QdPartyArea(const Numbers& numbers) : mNumbers(numbers) {}

// The rate is a percentage, so 90 becomes 0.9. With one key of each kind, 100 won, 100 bet, k 10
// and m 5, the drop is 47.984 + 100 - 90 - (10 - 4.5), about 52.48. A negative result makes the
// caller's subtraction raise the stock.
float QdPartyArea::poolDrop(uint32_t keyA, uint32_t keyB, uint32_t win, uint32_t bet, uint8_t ratePercent, float k,
                            float m) {
    const float x = float(ratePercent) * 0.01f;
    return 24.616f * float(keyA) + 23.368f * float(keyB) + float(win) - float(bet) * x - (k - m * x);
}

// Null until endMain() has latched the station. The sub-area is read afresh on each call and its
// kind checked again, since the station line may have lost or changed it in the meantime.
cQdUnitSubAreaBase* QdPartyArea::partySubArea(uint32_t station) const {
    if (station >= kStations || !mPartyStation[station]) return nullptr;
    cQdUnitSubAreaBase* sub = mSubArea[station];
    return sub && isPartySubArea(sub) ? sub : nullptr;
}

// A set bit in the mask excludes its station: mask 5 leaves out stations 0 and 2. Without a mask
// nobody is excluded. The range test comes first, so the shift stays below kStations.
bool QdPartyArea::takesPart(uint32_t station) {
    const uint16_t* mask = exclusionMask();
    return station < kStations && !(mask && ((*mask >> station) & 1));
}

// Writes only into a record whose created byte is set, so calling it without such a record does
// nothing.
void QdPartyArea::storeAreaState() {
    uint8_t* r = getAreaRecord();
    if (r && r[qdresume::kAreaCreated]) saveState(r + qdresume::kAreaState);
}

cUnit* QdPartyArea::addSharedUnit(cUnit* unit, uint32_t line) {
    sUnit* units = IUnit();
    // A null unit skips both lists and is returned as null.
    if (unit && (!appendUnitLocked(&mTrackedUnits, unit) || !units || !units->addUnit(line, unit, nullptr))) {
        delete unit;
        return nullptr;
    }
    return unit;
}

// Sets the same request on every station that has a manager with data and passes over the others.
// The value is 9 from endMain() and 0 again once the clean-up has been done.
void QdPartyArea::setPillarLamps(int32_t value) {
    for (int32_t s = 0; s < int32_t(kStations); ++s)
        if (cQdUnitSatelliteManager* m = nQdParty::manager(s))
            if (cQdSatelliteData* d = m->getData()) d->mTowerLampRequest = value;
}

// ---- loading, start and the resume state ----

bool QdPartyArea::loadPackage() {
    if (!cQdAreaBase::loadPackage()) return false;
    // The latch makes the music swap happen at most once per area object, however often the
    // package is loaded. It is set even when there is no sound unit.
    if (!mMusicLoaded) {
        mMusicLoaded = 1;
        if (cQdUnitSound* snd = nQdParty::sound()) {
            // The reference to the previous music is given back before the pointer is overwritten,
            // or it would be lost.
            if (snd->mpBgm) snd->mpBgm->release();
            snd->mpBgm =
                static_cast<rSoundStreamRequest*>(cHvtSysUtility::loadResource(kMusic, &rSoundStreamRequest::DTI));
            snd->loadAreaSeBank(mNumbers.bankRow);
        }
    }
    return true;
}

// Clears the latches and sums of the previous game. mFresh is deliberately not among them: it
// comes from restoreState() or initState() and must still say how far a resumed party had got.
void QdPartyArea::start() {
    for (uint32_t s = 0; s < kStations; ++s) {
        mOtherSubArea[s] = nullptr;
        mPartyStation[s] = mStarted[s] = mResultTaken[s] = 0;
    }
    // These must start at zero, as recordResult() adds to them and the pool correction reads the
    // totals.
    mBetSum = mWinSum = mKeyASum = mKeyBSum = 0;
    mGameRunning = 1;
    beginPrepare();

    const bool texture = mNumbers.centreTexture;
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitScreenDraw* screen = sys ? sys->mpScreenDraw : nullptr;
    if (screen && screen->mpSatelliteDraw) {
        screen->mpSatelliteDraw->setSharedTarget(true);
        screen->mGameScreen = 1;
    }
    // The centre's set-up needs both draw units, while the shared target above needs only the
    // satellite one.
    if (screen && screen->mpSatelliteDraw && screen->mpCenterDraw) {
        cQdUnitSatelliteDraw* sat = screen->mpSatelliteDraw;
        cQdUnitCenterDraw* centre = screen->mpCenterDraw;
        // The bool doubles as the view number: view 1 when the centre is drawn into its texture,
        // view 0 otherwise.
        sat->setDrawView(texture);
        centre->setBits(cUnit::FLAG_DRAW, texture);
        centre->mCenter = texture;
        // The centre's own viewport renders into the texture that the
        // centre draw unit puts over the screen (viewport 0 is the screen).
        if (sCamera* cam = ICamera()) {
            sCamera::Viewport& v = cam->getViewport(1);
            // A game without the centre texture clears the target and hides the viewport, so a
            // setting left by an earlier area does not remain.
            v.setSceneTexture(texture ? centre->mpSceneTexture : nullptr);
            v.mVisible = texture;
        }
        sat->mReverse = false;
        centre->mReverse = false;
    }

    cQdUnitSound* snd = nQdParty::sound();
    sSound* sound = ISound();
    if (snd && sound && snd->mpBgm) {
        const int32_t first = mNumbers.streams[0];
        sound->requestStream(snd->mpBgm, first, 0);
        // Channel levels are set on the first stream only; the second is requested without them.
        for (int32_t channel : {0, 1, 4, 5}) sound->setStreamChannelLevel(snd->mpBgm, first, 0, channel, 1.0f);
        sound->requestStream(snd->mpBgm, mNumbers.streams[1], 0);
    }
    if (snd) snd->mBgmFadeMode = 1;
}

// A stored flag outside 0-2 reads as recorded: nothing is paid or recorded twice.
void QdPartyArea::restoreState(const uint8_t* bytes) {
    // For example, a stored 1 is kept, while a stored 7 becomes 2.
    mFresh = bytes[0] <= uint8_t(FRESH_RECORDED) ? bytes[0] : uint8_t(FRESH_RECORDED);
}

void QdPartyArea::saveState(uint8_t* bytes) { bytes[0] = mFresh; }

// Sets up a brand-new party, as opposed to restoreState(). The flag is written straight to the
// record here, without the created-byte test that storeAreaState() makes.
void QdPartyArea::initState() {
    mFresh = FRESH_NEW;
    uint8_t* r = getAreaRecord();
    if (r) saveState(r + qdresume::kAreaState);
    for (uint32_t s = 0; s < kStations; ++s) {
        mSubAreaCode[s] = mNumbers.stationCode;
        // Copied as bytes, because the block is a plain byte array and may not be aligned for a
        // 32-bit write.
        if (r) std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &mNumbers.stationCode, 4);
    }
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (cQdUnitCenterManager* centre = sys ? sys->mpCenterManager : nullptr)
        for (uint32_t i = 0; i < kPartyTakes; ++i) centre->takePartyEntries();
}

// ---- preparation and the main phase ----

void QdPartyArea::prepare() {
    createSharedUnits();
    setState(&QdPartyArea::statePrepareWait, nullptr);
}

// Polled until the shared units report ready; until then the preparation goes no further.
void QdPartyArea::statePrepareWait() {
    if (sharedUnitsReady()) setState(&QdPartyArea::statePrepared, "準備完了");
}

// Fixes which stations belong to the party. The latch set here is what lets partySubArea() return
// anything, so no command reaches a station before this has run.
void QdPartyArea::endMain() {
    for (uint32_t s = 0; s < kStations; ++s) mOtherSubArea[s] = mSubArea[s];
    setPillarLamps(9);
    uint16_t* mask = exclusionMask();
    for (uint32_t s = 0; s < kStations; ++s) {
        if (mOtherSubArea[s] && isPartySubArea(mOtherSubArea[s])) {
            mPartyStation[s] = 1;
            // What remains in mOtherSubArea afterwards is only sub-areas of another kind.
            mOtherSubArea[s] = nullptr;
        }
        // Bits are only added, so exclusions already in the mask are kept. If station 1 alone has
        // a player, bits 0, 2 and 3 are set, which adds 13.
        if (mask && !nQdParty::hasPlayer(int32_t(s))) *mask = uint16_t(*mask | (1u << s));
    }
    storeAreaState();
    setState(&QdPartyArea::stateIntroStart, "導入開始");
}

// Works only while mGameRunning is set. A blocked station is asked to leave and also excluded,
// since otherwise waitFor() would go on waiting for its reply.
void QdPartyArea::mainHook() {
    if (!mGameRunning) return;
    uint16_t* mask = exclusionMask();
    for (int32_t s = 0; s < int32_t(kStations); ++s) {
        const cQdUnitSatelliteManager* m = nQdParty::manager(s);
        if (!m || !m->isPlayBlocked()) continue;
        if (mSubArea[s]) mSubArea[s]->mLeaveRequest = 1;
        if (mask) *mask = uint16_t(*mask | (1u << s));
    }
    if (!playersRemain()) {
        mGameRunning = 0;
        // stateGameEnd() does not pass while this flag is zero, so it must be raised when the game
        // is cut short.
        if (uint8_t* f = centreFinished(); f && !*f) *f = 1;
        // This jumps over whatever phases were left. Clearing mGameRunning first keeps the jump
        // from being repeated on later calls.
        setState(&QdPartyArea::stateGameEnd, "ゲーム終了");
    }
}

// ---- the conducted phases ----

// A station's latch sets once its sub-area has shown progress; the first
// station that has not stops the check.
void QdPartyArea::startedCheck() {
    bool all = true;
    for (uint32_t s = 0; s < kStations; ++s) {
        // A station that has latched is not asked again, so it still counts if its sub-area
        // disappears later.
        if (mStarted[s]) continue;
        cQdUnitSubAreaBase* sub = partySubArea(s);
        if (sub && progressOf(sub) > 0) {
            mStarted[s] = 1;
            continue;
        }
        all = false;
        break;
    }
    // The flag leaves FRESH_NEW here only when all four stations have latched. A station without a
    // party sub-area prevents that, and then stateResultStart() moves the flag instead.
    if (all && mFresh == FRESH_NEW) {
        mFresh = FRESH_BEGUN;
        storeAreaState();
    }
}

// Sends to party stations that are not excluded. The command number is the phase shifted by the
// game's first command: with a first command of 10, PHASE_TITLE (2) is sent as 11.
void QdPartyArea::send(int32_t phase) {
    for (uint32_t s = 0; s < kStations; ++s) {
        cQdUnitSubAreaBase* sub = partySubArea(s);
        if (sub && takesPart(s)) partyCommand(sub)->send(commandOf(phase));
    }
}

// Every station that takes part has finished the phase; a station
// without a party sub-area is never waited for.
bool QdPartyArea::waitFor(int32_t phase) {
    // If no station takes part, the loop finds nothing to wait for and the phase counts as
    // finished at once.
    for (uint32_t s = 0; s < kStations; ++s) {
        cQdUnitSubAreaBase* sub = partySubArea(s);
        if (sub && takesPart(s) && !partyCommand(sub)->finished(commandOf(phase))) return false;
    }
    return true;
}

// A sub-area is killed by its station line once it has finished, before
// the area's clean-up: what it counted is kept while it lives.
void QdPartyArea::takeFinishedResults(bool all) {
    for (uint32_t s = 0; s < kStations; ++s) {
        // Each result is taken once only. The latch also tells the clean-up which stations have
        // something to record.
        if (mResultTaken[s]) continue;
        cQdUnitSubAreaBase* sub = partySubArea(s);
        if (!sub) continue;
        const QdPartyCommand* c = partyCommand(sub);
        // Normally a sub-area must have reached the result command and have nothing pending. With
        // all set, whatever it has counted so far is taken. Excluded stations are included, as
        // takesPart() is not asked.
        if (all || (c->mNumber >= commandOf(PHASE_RESULT) && !c->mPending)) {
            takeResult(s, sub);
            mResultTaken[s] = 1;
        }
    }
}

void QdPartyArea::stateIntroStart() {
    // This runs before mFresh is read below. If every station already shows progress, the flag
    // changes here and the party goes straight to its results.
    startedCheck();
    bool allInError = true;
    for (int32_t s = 0; s < int32_t(kStations); ++s) {
        const cQdUnitSatelliteManager* m = nQdParty::manager(s);
        // One station without a manager, or without an active error unit, is enough to clear this.
        if (!m || !m->mErrorUnit || !m->mErrorUnit->isActive()) allInError = false;
    }
    if (allInError) {
        setState(&QdPartyArea::stateIntroEnd, "導入終了");
    } else if (mFresh == FRESH_NEW) {
        send(PHASE_INTRO);
        setState(&QdPartyArea::stateIntroEnd, "導入終了");
    } else {
        // A resumed party that had begun: only the results are left.
        send(PHASE_RESULT);
        // A recorded party takes this path too, and stateCleanupWait() then keeps it from being
        // recorded again.
        setState(&QdPartyArea::stateResultEnd, "結果終了");
    }
}

// The first of the polling states. It stays current until waitFor() holds, while its Start state
// ran just once, so each command is sent a single time.
void QdPartyArea::stateIntroEnd() {
    startedCheck();
    if (waitFor(PHASE_INTRO)) setState(&QdPartyArea::stateTitleStart, "タイトル開始");
}

void QdPartyArea::stateTitleStart() {
    startedCheck();
    send(PHASE_TITLE);
    setState(&QdPartyArea::stateTitleEnd, "タイトル終了");
}

void QdPartyArea::stateTitleEnd() {
    startedCheck();
    if (waitFor(PHASE_TITLE)) setState(&QdPartyArea::stateRulesStart, "説明開始");
}

void QdPartyArea::stateRulesStart() {
    startedCheck();
    send(PHASE_RULES);
    setState(&QdPartyArea::stateRulesEnd, "説明終了");
}

void QdPartyArea::stateRulesEnd() {
    startedCheck();
    if (waitFor(PHASE_RULES)) setState(&QdPartyArea::stateCountStart, "カウントダウン開始");
}

void QdPartyArea::stateCountStart() {
    startedCheck();
    send(PHASE_READY);
    setState(&QdPartyArea::stateCountEnd, "カウントダウン終了");
}

void QdPartyArea::stateCountEnd() {
    startedCheck();
    if (waitFor(PHASE_READY)) setState(&QdPartyArea::stateGameStart, "ゲーム開始");
}

void QdPartyArea::stateGameStart() {
    startedCheck();
    // The shared part of the game is begun before the stations receive their command, so it is
    // under way when they react.
    beginGame();
    send(PHASE_GAME);
    setState(&QdPartyArea::stateGameEnd, "ゲーム終了");
}

// Two conditions end the game: the centre's finished flag, then every station that takes part. A
// game that has no such flag waits for the stations alone.
void QdPartyArea::stateGameEnd() {
    startedCheck();
    const uint8_t* f = centreFinished();
    if (f && !*f) return;
    if (waitFor(PHASE_GAME)) setState(&QdPartyArea::stateResultStart, "結果開始");
}

void QdPartyArea::stateResultStart() {
    startedCheck();
    // Switches mainHook() off, so from here on no station is excluded and the game cannot be cut
    // short a second time.
    mGameRunning = 0;
    // The results are now under way, so a restart must not replay the game, even if some station
    // never latched. A recorded flag is kept, because lowering it would allow a second payout.
    if (mFresh != FRESH_RECORDED) mFresh = FRESH_BEGUN;
    storeAreaState();
    // Every party sub-area, also those of the stations that do not take part.
    for (uint32_t s = 0; s < kStations; ++s)
        if (cQdUnitSubAreaBase* sub = partySubArea(s)) partyCommand(sub)->send(commandOf(PHASE_RESULT));
    setState(&QdPartyArea::stateResultEnd, "結果終了");
}

void QdPartyArea::stateResultEnd() {
    // Collecting comes before the wait, so a station that finishes in this call has its result
    // kept before the state moves on.
    takeFinishedResults(false);
    if (waitFor(PHASE_RESULT)) setState(&QdPartyArea::stateLeaveStart, "エリア移行開始");
}

void QdPartyArea::stateLeaveStart() {
    takeFinishedResults(false);
    mEndRequest = 1;
    setState(&QdPartyArea::stateLeave, "エリア終了");
}

// The last chance to read the sub-areas, hence the forced collection. It must come before the
// stations are ended, and it also picks up excluded stations that waitFor() ignored.
void QdPartyArea::stateLeave() {
    takeFinishedResults(true);
    endStationsAndMain();
}

// ---- clean-up ----

void QdPartyArea::cleanup() {
    // The shared units are asked to finish and the centre's flag is raised by hand, so the wait
    // that follows also passes when the game never reached its normal end.
    requestSharedFinish();
    if (uint8_t* f = centreFinished()) *f = 1;
    setState(&QdPartyArea::stateCleanupWait, nullptr);
}

// The records, the pool and the recorded flag in one frame, so that a
// restart sees either none of them or all.
void QdPartyArea::stateCleanupWait() {
    const uint8_t* f = centreFinished();
    if (!sharedUnitsFinished() || (f && !*f)) return;
    killSharedUnits();
    // A party resumed after its results were recorded skips this block, so neither records nor
    // stock change twice.
    if (mFresh != FRESH_RECORDED) {
        // The stations come first, because recordResult() fills the sums that poolDrop() reads
        // just below.
        for (uint32_t s = 0; s < kStations; ++s)
            if (mResultTaken[s]) recordResult(s);
        if (cQdBackupDataCenter* c = nQdParty::centreRecord())
            c->mMainStock -= poolDrop(mKeyASum, mKeyBSum, mWinSum, mBetSum, c->mPayoutRate[0], mNumbers.poolK,
                                      mNumbers.poolM);
        // Set and stored only after the records and the stock have changed.
        mFresh = FRESH_RECORDED;
        storeAreaState();
    }
    // Outside the block above, so the lamps are reset for an already recorded party as well.
    setPillarLamps(0);
    setState(&QdPartyArea::stateCleanupDone, "後始末完了");
    if (cQdUnitSound* snd = nQdParty::sound()) snd->stopAllSe();
}
