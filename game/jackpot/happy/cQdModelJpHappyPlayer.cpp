/*
 * Loads a station's character, sets it on its place and steps it through its modes. Mode 0 idles;
 * 2 leads into 3 and 4, which alternate between idling and cheering; 5, 6 and 7 play motions 42
 * and 43 and fall back to 0.
 */
#include "game/jackpot/happy/cQdModelJpHappyPlayer.h"

#include "engine/collision/KxRandom.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS_RECORD(cQdModelJpHappyPlayer, cUnitModelEx)

const float cQdModelJpHappyPlayer::kPlaces[4][3] = {{-48, 0, 352}, {-24, 0, 376}, {0, 0, 400}, {48, 0, 352}};

namespace {
// The basic motions' lists; the pelk share one.
const char* const kHappyMotions[4] = {"QD/cmn/mot/play/renzil/bs_renzil", "QD/cmn/mot/play/pelk/bs_pelk",
                                      "QD/cmn/mot/play/brem/bs_brm", "QD/cmn/mot/play/pelk/bs_pelk"};
} // namespace

void cQdModelJpHappyPlayer::play(uint32_t motion) { playMotion(motion, 10.0f, 0.0f, 1.0f, 0); }

// The share of motion 103 shrinks or grows with the limit: a draw of 0.55 gives motion 0 at limit
// 0.6, but 103 at 0.5. Above 0.8 it is 104.
void cQdModelJpHappyPlayer::idlePick(float firstUpTo) {
    const float r = gRandom.nextFloat();
    play(r <= firstUpTo ? 0 : r <= 0.8f ? 103 : 104);
}

void cQdModelJpHappyPlayer::drawCheerLoops() {
    mLoopCount = 0;
    // One bit, picked by station, makes the target 1 or 2 idle motions before the next cheer.
    mLoopTarget = uint16_t(1 + (gRandom.next() >> (8 * (mStation & 3)) & 1));
}

void cQdModelJpHappyPlayer::start() {
    const QdStationCharacter& c = stationCharacter(mStation);
    nQdJpBonus::loadModel(this, c.model, kHappyMotions[mStation & 3], c.sequence);
    // The pay-out's extras stay off on the stage.
    setSequenceOverride(0, 0x1B60000u, 0);
    play(mStartMotion);
    const float* at = kPlaces[mSlot & 3];
    mPos = {at[0], at[1], at[2], 0.0f};
    if (mStation == 1 || mStation == 3) mScale = {0.75f, 0.75f, 0.75f, 0.0f};
}

void cQdModelJpHappyPlayer::move() {
    const Motion& m = getMotion(0);
    switch (mMode) {
    case 0:
        if (m.isEnd()) idlePick(0.6f);
        break;
    case 2:
        drawCheerLoops();
        mMode = 3;
        break;
    case 3:
        if (!m.isEnd()) break;
        if (++mLoopCount >= mLoopTarget) {
            mLoopCount = 0;
            mLoopTarget = 2;
            const uint32_t pick = gRandom.next() % 3;
            play(pick == 0 ? 53 : pick == 1 ? 113 : 114);
            mMode = 4;
        } else {
            idlePick(0.6f);
        }
        break;
    case 4:
        // A cheer loops, so its end shows as the frame falling below the last one noted; two such
        // wraps end it.
        if (mFrameBeforeStep > m.mFrame && ++mLoopCount >= mLoopTarget) {
            drawCheerLoops();
            idlePick(0.6f);
            mMode = 3;
        }
        break;
    case 5:
        play(42);
        mMode = 6;
        break;
    case 6:
        if (m.isEnd()) {
            play(43);
            mMode = 7;
        }
        break;
    case 7:
        if (m.isEnd()) {
            idlePick(0.5f);
            mMode = 0;
        }
        break;
    default: break;
    }
    // Noted before the base class steps the motion, so the next call can compare.
    mFrameBeforeStep = getMotion(0).mFrame;
    cUnitModelEx::move();
}
