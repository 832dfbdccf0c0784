#include "game/jackpot/happy/cQdUnitJpHappyGetJp.h"

KX_IMPLEMENT_CLASS(cQdUnitJpHappyGetJp, cUnit)

void cQdUnitJpHappyGetJp::move() {
    if (mState == 1) mDone = 1;
}
