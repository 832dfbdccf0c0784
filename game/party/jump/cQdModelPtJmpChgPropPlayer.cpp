/*
 * Lays a blinking copy of the character in its second form over the jump player. start() loads
 * that form and takes the player's pose; each sync() then follows the player, sets the
 * transparency from the frame count and ends the overlay after its last frame or at the game's
 * end.
 */
#include "game/party/jump/cQdModelPtJmpChgPropPlayer.h"

#include "game/party/jump/QdPtJmpPlayerForms.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdModelPtJmpPlayer.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpChgPropPlayer, cUnitModelEx)

float cQdModelPtJmpChgPropPlayer::blink(int32_t frame) {
    // Thirty degrees a frame from 300: frame 0 gives 0.067, frame 2 gives 0.5, frame 5 the peak of
    // 1 and frame 11 gives 0.
    const double a = (double(frame) * 30.0 + 300.0) * 0.017453292519943295;
    return float(std::sin(a) * 0.5 + 0.5);
}

void cQdModelPtJmpChgPropPlayer::followPlayer(float dz, bool always) {
    cQdModelPtJmpPlayer* p = mpSubArea ? mpSubArea->mpPlayer : nullptr;
    if (!nQdPtJmp::alive(p)) return;
    const uModel::Motion& pm = p->getMotion(0);
    const float frame = std::trunc(pm.mFrame);
    // Frames are compared as whole numbers, so the motion is set again only when the two have
    // drifted apart.
    if (always || std::trunc(getMotion(0).mFrame) != frame) playMotion(pm.mMotionNo, 0.0f, frame, 0.0f, 0);
    mPos = {p->mPos.x, p->mPos.y, p->mPos.z + dz, 0.0f};
    mQuat = p->mQuat;
}

void cQdModelPtJmpChgPropPlayer::start() {
    cUnitModelEx::start();
    mpSubArea = nQdPtJmp::subArea(mStation);
    if (mStation >= 0 && mStation < 4) {
        const nQdPtJmp::PlayerForm& f = nQdPtJmp::kPlayerForms[mStation][1];
        nQdPtJmp::loadModel(this, f.model, f.motions, f.sequence);
    }
    nQdPtJmp::setStationView(this, mStation);
    if (mpSubArea && nQdPtJmp::alive(mpSubArea->mpPlayer)) {
        followPlayer(60.0f, true);
        mTransparency = 0.0f;
    }
}

void cQdModelPtJmpChgPropPlayer::sync() {
    mpSubArea = nQdPtJmp::subArea(mStation);
    if (mpSubArea && mpSubArea->mGameEnd) {
        kill();
        return;
    }
    followPlayer(100.0f, false);
    mWave = blink(mFrameCount) - 0.5f;
    mTransparency = mWave + 0.5f;
    // Tested before the count goes up: counts 0 to 24 are shown, and 25 ends it.
    if (mFrameCount > 24) kill();
    // At least a frame a step: the player waits for the overlay to end.
    mFrameCount += std::max(1, int32_t(mDeltaTime));
}

void cQdModelPtJmpChgPropPlayer::kill() {
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitModelEx::kill();
}
