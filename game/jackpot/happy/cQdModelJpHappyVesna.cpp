/*
 * Loads the model and keeps it idling: in state 0 each ended motion is followed by motion 0 for a
 * draw up to 0.6, 4 up to 0.8 and 5 above. Other states start no new motion.
 */
#include "game/jackpot/happy/cQdModelJpHappyVesna.h"

#include "engine/collision/KxRandom.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

KX_IMPLEMENT_CLASS_RECORD(cQdModelJpHappyVesna, cUnitModelEx)

void cQdModelJpHappyVesna::start() {
    nQdJpBonus::loadModel(this, "QD/cmn/mod/npc/vesna/vesna", "QD/cmn/mot/npc/vesna/vesna",
                          "QD/cmn/mod/npc/vesna/vesna");
    playMotion(mStartMotion, 10.0f, 0.0f, 1.0f, 0);
    mPos = {24.0f, 0.0f, 376.0f, 0.0f};
}

void cQdModelJpHappyVesna::move() {
    if (mState == 0 && getMotion(0).isEnd()) {
        const float r = gRandom.nextFloat();
        playMotion(r <= 0.6f ? 0 : r <= 0.8f ? 4 : 5, 10.0f, 0.0f, 1.0f, 0);
    }
    cUnitModelEx::move();
}
