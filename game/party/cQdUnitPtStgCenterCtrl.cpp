/*
 * Keeps the shooting game's clock, rates its medal balance and picks the station whose turn it is.
 * move goes from start to ready by itself; startTurnOrder then opens the game, and each game step
 * renews the payout level and tests for the end. start and kill switch the game's lines to serial
 * and back, with mSerialSet keeping the two calls paired.
 */
#include "game/party/cQdUnitPtStgCenterCtrl.h"

#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "game/party/QdPartyUnits.h"
#include "game/shell/QdFrameTime.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtStgCenterCtrl, cUnit)

cQdUnitPtStgCenterCtrl::cQdUnitPtStgCenterCtrl(uint32_t mode) : mGameMode(mode) {}

// The stations' units share this controller, the game's generator and
// the sound and contact passes, so their lines move one unit after another.
void cQdUnitPtStgCenterCtrl::start() {
    mRno = STATE_START;
    if (!mSerialSet && IUnit()) {
        nQdParty::setLinesSerial(kFirstLine, kLastLine, true, &mParallelLines);
        mSerialSet = 1;
    }
}

void cQdUnitPtStgCenterCtrl::kill() {
    if (mSerialSet) {
        nQdParty::setLinesSerial(kFirstLine, kLastLine, false, &mParallelLines);
        mSerialSet = 0;
    }
    cUnit::kill();
}

uint32_t cQdUnitPtStgCenterCtrl::payoutLevel(float medalsIn, float medalsOut, uint32_t entries, uint32_t mode) {
    const float d = medalsIn - medalsOut;
    const int32_t per = mode == 0 ? 22 : mode == 2 ? 17 : 15;
    // The entries are cast to signed before the product, which would otherwise be unsigned. In
    // mode 0 with 4 entries the threshold is -88: a balance of -90 gives level 0, -80 gives 1 and
    // +5 gives 2.
    const float threshold = float(-per * int32_t(entries));
    if (threshold > d) return 0;
    return d > 0.0f ? 2 : 1;
}

void cQdUnitPtStgCenterCtrl::move() {
    const float step = qdFrameSeconds(mDeltaTime);
    switch (mRno) {
    case STATE_START:
        mReady = 1;
        mRno = STATE_READY;
        break;
    case STATE_GAME: {
        uint32_t taking = 0;
        for (uint32_t s = 0; s < 4; ++s) taking += takesPart(s) ? 1 : 0;
        if (taking == 0) {
            mPlayersRemain = 0;
            mFinished = 1;
        }
        mPayoutLevel = payoutLevel(mMedalsIn, mMedalsOut, mEntryCount, mGameMode);
        mElapsed += step;
        // The jackpot areas end their game themselves.
        if (mGameMode == 0 && mElapsed >= mTimeLimit) mFinished = 1;
        if (mFinished) mRno = STATE_OVER;
        break;
    }
    case STATE_OVER: mElapsed += step; break;
    default: break;
    }
}

bool cQdUnitPtStgCenterCtrl::pickStartStation() {
    uint32_t n = 0, only = 0;
    for (uint32_t s = 0; s < 4; ++s)
        if (takesPart(s)) {
            ++n;
            only = s;
        }
    if (n == 0) return false;
    if (n == 1) {
        // Turns are stored as station plus one, so that 0 can mean that none was chosen yet.
        mTurnStation = only + 1;
        return true;
    }
    const uint32_t k = gRandom.next() % n + 1;
    if (mTurnStation == 0) mTurnStation = 1;
    // A stored turn outside 1-4 walks from station 0.
    uint32_t b = mTurnStation <= 4 ? mTurnStation - 1 : 0;
    // Each step goes on to the next station that takes part; at least two do here, so the inner
    // loop ends. With stations 0, 2 and 3 in, turn 1 and k = 2, b goes 0, 2, 3 and the turn
    // becomes 4.
    for (uint32_t i = 0; i < k; ++i) {
        do b = (b + 1) & 3;
        while (!takesPart(b));
    }
    mTurnStation = b + 1;
    return true;
}

void cQdUnitPtStgCenterCtrl::startTurnOrder() {
    mRno = STATE_GAME;
    pickStartStation();
    uint32_t excluded = 0;
    for (uint32_t s = 0; s < 4; ++s) excluded += takesPart(s) ? 0 : 1;
    // Every call subtracts again, so this belongs once per game, after mExclusion is settled. Four
    // entries with one station excluded leave 3.
    mEntryCount = uint16_t(mEntryCount > excluded ? mEntryCount - excluded : 0);
}
