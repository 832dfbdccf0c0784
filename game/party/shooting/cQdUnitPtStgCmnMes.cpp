/*
 * Shows a station's count-down, start or finish message by stepping a request number through a
 * small state machine. A request of 1, 4 or 7 starts its animation on a layout that was opened
 * hidden, then moves to a follow-up state; over hides the layout and frees the unit for the next
 * request. Both the clock and the ends of animations are polled in move, so nothing advances
 * unless it runs.
 */
#include "game/party/shooting/cQdUnitPtStgCmnMes.h"

#include "engine/gui/cUnitGuiEx.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdFrameTime.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtStgCmnMes, cUnit)

namespace {

cUnitGuiEx* openMessage(cQdUnitSubAreaPtStg* sub, int32_t station, const char* layout, float edge) {
    cUnitGuiEx* g = nQdParty::openGui(sub, station, layout, 0xA000);
    if (!g) return nullptr;
    g->setDrawView(1);
    g->setBits(cUnit::FLAG_DISP, false);
    // The edge pushes x a different way by station: with 60, station 0 lands at -60 and station 2
    // at 1980.
    static constexpr float kX[4] = {0.0f, 960.0f, 1920.0f, 960.0f};
    static constexpr float kSide[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const int32_t s = station & 3;
    g->mPosition = {kX[s] + kSide[s] * edge, 540.0f, 0.0f, 0.0f};
    g->mRotation = s >= 2 ? 180.0f : 0.0f;
    return g;
}

void playFromStart(cUnitGuiEx* gui, const char* anim) {
    nQdParty::playGui(gui, anim);
    if (gui && nQdParty::alive(gui)) gui->setBits(cUnit::FLAG_DISP, true);
}

} // namespace

void cQdUnitPtStgCmnMes::start() {
    cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    mEdgeOffset = sub && sub->mGameMode != cQdUnitSubAreaPtStg::MODE_PARTY ? 128.0f : 60.0f;
    mCountGui = openMessage(sub, mStation, "QD/cmn/txt/gui/count", mEdgeOffset);
    mStartEndGui = openMessage(sub, mStation, "QD/cmn/txt/gui/start_end", mEdgeOffset);
}

void cQdUnitPtStgCmnMes::over(cUnitGuiEx* gui, bool stop) {
    // Busy and request are cleared even when the layout has died, so the message still counts as
    // over.
    mBusy = 0;
    if (gui && nQdParty::alive(gui)) {
        if (stop) gui->stopAnim(0);
        gui->setBits(FLAG_DISP, false);
    }
    mRequest = 0;
}

// One second of the message's clock has passed (the clock starts anew).
bool cQdUnitPtStgCmnMes::second() {
    mTimer += qdFrameSeconds(mDeltaTime);
    if (mTimer < 1.0f) return false;
    mTimer = 0.0f;
    return true;
}

void cQdUnitPtStgCmnMes::move() {
    nQdParty::forgetDead(mCountGui);
    nQdParty::forgetDead(mStartEndGui);
    switch (mRequest) {
    case 1:
        mShown = 1;
        playFromStart(mCountGui, "count_3");
        mTimer = 0.0f;
        // The first beep sounds here and two more follow as the count falls 2, 1, 0; later seconds
        // are silent while the animation runs out.
        mCount = 2;
        if (mSoundOn) nQdPtStg::playSe(mStation, 1, 44);
        mRequest = 2;
        break;
    case 2:
        if (second()) {
            if (mCount > 0 && mSoundOn) nQdPtStg::playSe(mStation, 1, 44);
            --mCount;
        }
        if (nQdParty::guiEnded(mCountGui)) over(mCountGui, false);
        break;
    case 4:
        mShown = 4;
        mTimer = 0.0f;
        playFromStart(mStartEndGui, "start_begin");
        if (mSoundOn) nQdPtStg::playSe(mStation, 3, 0);
        mRequest = 5;
        break;
    case 5:
        // The clock, not the animation, ends this message, so the animation has to be stopped.
        if (second()) over(mStartEndGui, true);
        break;
    case 7:
        mShown = 7;
        mTimer = 0.0f;
        playFromStart(mStartEndGui, "finish_begin");
        if (mSoundOn) nQdPtStg::playSe(mStation, 3, 2);
        mRequest = 8;
        break;
    case 8:
        if (nQdParty::guiEnded(mStartEndGui)) {
            nQdParty::playGui(mStartEndGui, "finish_loop");
            mRequest = 9;
        }
        break;
    // The timer was zeroed in state 7 and does not run in state 8, so the loop holds for a full
    // second.
    case 9:
        if (second()) {
            nQdParty::playGui(mStartEndGui, "finish_end");
            mRequest = 10;
        }
        break;
    case 10:
        if (nQdParty::guiEnded(mStartEndGui)) over(mStartEndGui, true);
        break;
    default: break;
    }
}

void cQdUnitPtStgCmnMes::kill() {
    cUnit::kill();
    nQdParty::killAndClear(mCountGui);
    nQdParty::killAndClear(mStartEndGui);
}
