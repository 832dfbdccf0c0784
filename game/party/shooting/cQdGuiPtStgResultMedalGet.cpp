/*
 * Shows a medal count in a popup that opens, holds for 1.5 seconds and plays its closing
 * animation. start() loads and places it hidden, and the first move() sets the number and makes it
 * visible. It does not end itself: in CLOSED it stays a live unit until the result that made it
 * kills it. move() has no pause check, so its timer runs on while the results' own timers stand
 * still.
 */
#include "game/party/shooting/cQdGuiPtStgResultMedalGet.h"

#include "engine/gui/rGUI.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgResultMedalGet, cUnitGuiEx)

void cQdGuiPtStgResultMedalGet::place(int32_t station, float edge, float* x, float* y, float* rotation) {
    static constexpr float kX[4] = {0.0f, 960.0f, 1920.0f, 960.0f};
    static constexpr float kSide[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const int32_t s = station & 3;
    *x = kX[s] + kSide[s] * edge;
    *y = s < 2 ? 640.0f : 440.0f;   // 100 lower in the station's own frame
    *rotation = s >= 2 ? 180.0f : 0.0f;
}

void cQdGuiPtStgResultMedalGet::start() {
    cUnitGuiEx::start();
    const cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    // Matches the offset of the result that opens it, 128 in the jackpot modes and 60 in the party
    // game; without a sub-area 60 is used.
    mEdgeOffset = sub && sub->mGameMode != cQdUnitSubAreaPtStg::MODE_PARTY ? 128.0f : 60.0f;
    cResource* r = cHvtSysUtility::loadResource("QD/cmn/txt/gui/get_medal", &rGUI::DTI);
    setResource(kxCast<rGUI>(r));
    if (r) r->release();
    setDrawView(1);
    float x, y, rot;
    place(mStation, mEdgeOffset, &x, &y, &rot);
    mPosition = {x, y, 0.0f, 0.0f};
    mRotation = rot;
    mPriority = 0x6003;
    setAnimSlotCount(1);
    setPlay(1);
    // Kept off the screen until BEGIN has set the count.
    setBits(FLAG_DISP, false);
}

void cQdGuiPtStgResultMedalGet::move() {
    switch (mState) {
    case BEGIN:
        if (getSlot(0)) {
            setAnimFrame(0, 0.0f);
            playAnim(0, "get_medal_begin", 1);
            setAnimVariable(0, 0, mCount);
        }
        setBits(FLAG_DISP, true);
        mState = OPENING;
        break;
    case OPENING:
        if (nQdParty::guiEnded(this)) {
            if (getSlot(0)) playAnim(0, "get_medal_loop", -1);
            mTime = 0.0f;
            mState = SHOWING;
        }
        break;
    case SHOWING:
        mTime += qdFrameSeconds(mDeltaTime);
        // The looping animation has no end of its own, so the timer closes it.
        if (mTime >= 1.5f) {
            if (getSlot(0)) playAnim(0, "get_medal_end", 1);
            mTime = 0.0f;
            mState = CLOSED;
        }
        break;
    default: break;
    }
    cUnitGuiEx::move();
}
