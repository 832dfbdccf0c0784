/*
 * Draws the conveyor layout once at construction, then keeps the game clock and decides when the
 * next waiting enemy is sent out. Each game step counts the stations that take part, ends the game
 * when none is left or the time is up, and publishes its wave decisions as pulses and per-station
 * danger states. No case in move leads from STATE_READY to STATE_GAME, so the game begins when
 * mRno is set from outside. start and kill enclose the stretch in which the game's lines run
 * serially.
 */
#include "game/party/cQdUnitPtJmpCenterCtrl.h"

#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/shell/QdFrameTime.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpCenterCtrl, cUnit)

// 0 question block, 1 coin, 2 key variant 0, 3 key variant 1, 4 arrow.
const int8_t cQdUnitPtJmpCenterCtrl::kLayoutRows[4][kLayoutSize] = {
    {4, 1, 0, 1, 0, 1, 0, 1, 0, 2, 0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 0, 1, 0, 1,
     0, 1, 4, 1, 0, 1, 0, 1, 0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
    {4, 1, 0, 1, 0, 1, 0, 1, 0, 2, 0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 0, 1, 0, 1,
     0, 1, 4, 1, 0, 1, 0, 1, 0, 3, 0, 1, 4, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
    {4, 1, 0, 1, 0, 1, 0, 1, 0, 2, 0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 0, 3, 0, 1,
     0, 1, 4, 1, 0, 1, 0, 1, 0, 2, 0, 1, 4, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
    {4, 1, 0, 1, 0, 1, 0, 1, 0, 2, 0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 0, 3, 0, 1,
     0, 1, 4, 1, 0, 1, 0, 1, 0, 2, 0, 1, 4, 1, 0, 1, 0, 1, 0, 1, 0, 3, 0, 1},
};

cQdUnitPtJmpCenterCtrl::cQdUnitPtJmpCenterCtrl() { buildLayout(); }

// The draws come in a fixed order: direction, the upgrades, the start.
void cQdUnitPtJmpCenterCtrl::buildLayout() {
    uint16_t players = 4;
    for (int32_t s = 0; s < 4; ++s)
        if (!nQdParty::hasPlayer(s)) --players;
    mEntryCount = players;
    mDirection = uint8_t(gRandom.next() & 1);
    const int8_t* row = kLayoutRows[players > 0 ? players - 1 : 0];
    for (uint32_t i = 0; i < kLayoutSize; ++i) {
        int8_t v = row[i];
        // The type is tested first, so a number is drawn for question blocks alone; swapping the
        // two tests would change the later draws, the start index included. The count rises before
        // it is compared, so the tenth upgrade is still an 8 and the eleventh is the first 9.
        if (v == 0 && gRandom.next() % 100 < 40) {
            ++mUpgradeCount;
            v = mUpgradeCount <= 10 ? 8 : 9;
        }
        mLayout[i] = v;
    }
    mStartIndex = uint16_t(gRandom.next() % kLayoutSize);
}

bool cQdUnitPtJmpCenterCtrl::inWave(uint32_t station) const {
    if (!nQdParty::hasPlayer(int32_t(station))) return false;
    // A seated station without a jump sub-area still counts as in the wave; only a sub-area with
    // mGameEnd set takes it out.
    const auto* sub = kxCast<cQdUnitSubAreaPtJmp>(nQdParty::stationSubArea(int32_t(station)));
    return !(sub && sub->mGameEnd);
}

// The stations' units share this controller, the conveyor layout and the
// game's generator, so their lines move one unit after another.
void cQdUnitPtJmpCenterCtrl::setLinesSerial(bool serial) {
    // Without the unit system nothing is changed and mSerialSet stays as it was, so kill does not
    // restore lines that were never switched.
    if (!IUnit()) return;
    nQdParty::setLinesSerial(kFirstLine, kLastLine, serial, &mParallelLines);
    mSerialSet = serial ? 1 : 0;
}

void cQdUnitPtJmpCenterCtrl::start() {
    mRno = STATE_START;
    if (!mSerialSet) setLinesSerial(true);
}

void cQdUnitPtJmpCenterCtrl::kill() {
    if (mSerialSet) setLinesSerial(false);
    cUnit::kill();
}

void cQdUnitPtJmpCenterCtrl::move() {
    const float step = qdFrameSeconds(mDeltaTime);
    switch (mRno) {
    case STATE_START:
        mReady = 1;
        mRno = STATE_READY;
        break;
    case STATE_GAME: moveGame(step); break;
    case STATE_OVER: mElapsed += step; break;
    default: break;
    }
    // The counters advance once per move in every state, by frames and not by seconds, and run 0
    // to 31, 0 to 29 and 0 to 34.
    mFrameA = uint16_t(mFrameA + 1 >= 32 ? 0 : mFrameA + 1);
    mFrameB = uint16_t(mFrameB + 1 >= 30 ? 0 : mFrameB + 1);
    mFrameC = uint16_t(mFrameC + 1 >= 35 ? 0 : mFrameC + 1);
}

void cQdUnitPtJmpCenterCtrl::moveGame(float step) {
    uint32_t taking = 0;
    for (uint32_t s = 0; s < 4; ++s) taking += takesPart(s) ? 1 : 0;
    if (taking == 0) {
        mPlayersRemain = 0;
        mFinished = 1;
    }
    mElapsed += step;
    if (mElapsed >= mTimeLimit) mFinished = 1;
    mWaveTimer += step;
    mSpawnPulse = 0;
    mDangerPulse = 0;
    // The timer starts at 1.0, so the first waiting enemy is handled without delay; each spawn
    // then sets it back to 0 and holds the next one for a second.
    if (mPendingEnemies > 0 && mWaveTimer >= 1.0f) {
        bool anyLive = false, allIdle = true, allWarned = true;
        for (uint32_t s = 0; s < 4; ++s) {
            // A station that lost its player or ended its game answers no
            // more warnings: it counts as done and holds no one up.
            if (!takesPart(s) || !inWave(s)) continue;
            anyLive |= mLiveEnemies[s] > 0;
            allIdle &= mDangerState[s] == 0;
            allWarned &= mDangerState[s] == 2;
        }
        if (anyLive) {
            // More enemies join the running wave.
            --mPendingEnemies;
            mWaveTimer = 0.0f;
            mSpawnPulse = 1;
        } else if (allIdle) {
            // With no enemy alive, the stations are warned first: their state goes from 0 to 1
            // here, and the spawn waits until every station in the wave stands at 2. With states 2
            // and 1, for example, neither branch runs and the enemy stays pending.
            mDangerPulse = 1;
            for (uint32_t s = 0; s < 4; ++s)
                if (takesPart(s)) mDangerState[s] = 1;
        } else if (allWarned) {
            --mPendingEnemies;
            mWaveTimer = 0.0f;
            mSpawnPulse = 1;
            for (uint32_t s = 0; s < 4; ++s)
                if (takesPart(s)) mDangerState[s] = 0;
        }
    }
    // The state changes last, so the step that ends the game still completes its wave decision.
    if (mFinished) mRno = STATE_OVER;
}
