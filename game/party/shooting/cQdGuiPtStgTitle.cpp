/*
 * Shows a title in three animation steps and then sets mDone, leaving the unit alive for its owner
 * to end. mGameMode picks both the layout and the row of animation names. States 1 and 3 wait for
 * an animation to end, while state 2 waits for three seconds on mTime.
 */
#include "game/party/shooting/cQdGuiPtStgTitle.h"

#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"
#include "game/shell/QdFrameTime.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgTitle, cUnitGuiEx)

void cQdGuiPtStgTitle::start() {
    cUnitGuiEx::start();
    const bool party = mGameMode == 0;
    mEdgeOffset = party ? 60.0f : 128.0f;
    nQdPtStg::openResultLayout(this, mStation, party ? "QD/p_stg/gui/title_fire" : "QD/jp/gui/title_stg", mEdgeOffset,
                               0x6000);
}

void cQdGuiPtStgTitle::move() {
    // begin, loop, end by game mode; another mode plays none.
    static const char* const kAnims[3][3] = {{"begin", "loop", "end"},
                                             {"pelk_begin", "pelk_loop", "pelk_end"},
                                             {"omake_begin", "omake_loop", "omake_end"}};
    // mGameMode is unsigned, so this one test also turns a negative mode away. With no row,
    // restart() still rewinds the slot but plays nothing.
    const char* const* anims = mGameMode < 3 ? kAnims[mGameMode] : nullptr;
    auto restart = [&](int step, int32_t loops) {
        if (!getSlot(0)) return;
        setAnimFrame(0, 0.0f);
        if (anims) playAnim(0, anims[step], loops);
    };
    switch (mState) {
    case 0:
        restart(0, 1);
        if (mGameMode == 0) nQdPtStg::playSe(mStation, 10, 1);
        mState = 1;
        break;
    case 1:
        if (nQdParty::guiEnded(this)) {
            restart(1, 1);
            mTime = 0.0f;
            mState = 2;
        }
        break;
    case 2:
        mTime += qdFrameSeconds(mDeltaTime);
        // The clock decides here, not the animation, which is started for a single pass.
        if (mTime >= 3.0f) {
            restart(2, 1);
            mTime = 0.0f;
            mState = 3;
        }
        break;
    case 3:
        if (nQdParty::guiEnded(this)) {
            mDone = 1;
            mState = 4;
        }
        break;
    default: break;
    }
    cUnitGuiEx::move();
}
