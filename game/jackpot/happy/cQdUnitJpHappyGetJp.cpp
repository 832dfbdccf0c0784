/*
 * Shows one station's jackpot through two GUI windows driven by a small state machine in move().
 * State 0 is idle. State 1 starts the banner, state 2 waits for its first animation to end, and
 * states 4 and 5 run the medal window before mDone is raised and the state returns to 0. start()
 * creates the windows and kill() takes them down. In between, either window may be missing, and
 * the machine still runs through to mDone.
 */
#include "game/jackpot/happy/cQdUnitJpHappyGetJp.h"

#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "game/hardware/QdBackupImage.h"
#include "game/jackpot/happy/QdJpHappyLinks.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpHappyGetJp, cUnit)

namespace {

// Builds one window of the show and hands it to the happy area. The result is null when the area
// does not take it, and the rest of the class treats a null window as simply absent.
cUnitGuiEx* happyWindow(const char* layout) {
    auto* g = new cUnitGuiEx;
    cResource* r = cHvtSysUtility::loadResource(layout, &rGUI::DTI);
    g->setResource(kxCast<rGUI>(r));
    // Gives back the reference obtained by the load once the window has been given the layout. A
    // failed load leaves nothing to release, and the window then has no layout.
    if (r) r->release();
    g->setDrawView(cQdUnitJpHappyGetJp::kView);
    g->mPriority = 40960;
    g->setAnimSlotCount(1);
    // Slot 0 is stopped at frame 0, so the animation waits until move() calls playAnim.
    g->stopAnim(0);
    g->setAnimFrame(0, 0.0f);
    g->setPlay(1);
    return addToHappyArea(g, 12, false) ? g : nullptr;
}

// Puts slot 0 back to frame 0 and marks it as just started. A null window or one without slot 0 is
// left alone, so callers need no test of their own.
void rewind(cUnitGuiEx* g) {
    if (cUnitGuiEx::AnimSlot* s = g ? g->getSlot(0) : nullptr) {
        g->setAnimFrame(0, 0.0f);
        s->mJustStarted = 1;
    }
}

// The windows are held by plain pointers, so move() and kill() ask this before they touch one. A
// null pointer counts as not alive.
bool alive(cUnitGuiEx* g) { return g && isUnitAlive(g); }

} // namespace

// Picks a name by kind (zero or not), by begin or loop, and by the station's low two bits. For
// example, kind 5, station 2 and loop true give "p_brem_loop". The mask keeps the index inside the
// table for any station: 6 reads as 2.
const char* cQdUnitJpHappyGetJp::bannerAnim(uint32_t kind, int32_t station, bool loop) {
    static const char* const kNames[2][2][4] = {
        {{"m_renzil_begin", "m_pelk_b_begin", "m_brem_begin", "m_pelk_y_begin"},
         {"m_renzil_loop", "m_pelk_b_loop", "m_brem_loop", "m_pelk_y_loop"}},
        {{"p_renzil_begin", "p_pelk_b_begin", "p_brem_begin", "p_pelk_y_begin"},
         {"p_renzil_loop", "p_pelk_b_loop", "p_brem_loop", "p_pelk_y_loop"}}};
    return kNames[kind ? 1 : 0][loop ? 1 : 0][station & 3];
}

// Reads the station's last jackpot meter from the satellite record. Unlike bannerAnim, it does not
// wrap the station: one outside 0 to 3, or a missing record, gives 0.
int32_t cQdUnitJpHappyGetJp::payout() const {
    const cQdBackupDataSatellite* sat = nQdParty::satRecord();
    return sat && mStation >= 0 && mStation < 4 ? int32_t(sat->mLastJpMeter[mStation]) : 0;
}

void cQdUnitJpHappyGetJp::start() {
    mBannerGui = happyWindow("QD/jp/gui/pay_full");
    mMedalGui = happyWindow("QD/jp/gui/pay_full_medal");
}

// Handles one state per call, so each change of state takes effect on the next call. Both windows
// are checked again each time, because either may have gone since the last call.
void cQdUnitJpHappyGetJp::move() {
    cUnitGuiEx* banner = alive(mBannerGui) ? mBannerGui : nullptr;
    cUnitGuiEx* medal = alive(mMedalGui) ? mMedalGui : nullptr;
    switch (mState) {
    case 1:
        rewind(banner);
        if (banner) banner->playAnim(0, bannerAnim(mKind, mStation, false), 1);
        // The sound number follows the station, with stations 1 and 2 swapped: stations 0, 1, 2
        // and 3 give 104, 106, 105 and 107. Any other station falls back to 104.
        happyStationsSe(4, 104 + (mStation == 1 ? 2 : mStation == 2 ? 1 : mStation == 3 ? 3 : 0));
        mState = 2;
        break;
    case 2: {
        // A banner without its layout never plays: it counts as one without a slot.
        const cUnitGuiEx::AnimSlot* s = banner && banner->mpResource ? banner->getSlot(0) : nullptr;
        // A missing slot counts as an ended animation. Without that, a banner that failed to load
        // would hold the show in state 2 and mDone would never be set.
        if (!s || s->mEnded) {
            if (banner) banner->playAnim(0, bannerAnim(mKind, mStation, true), 1);
            mState = 4;
        }
        break;
    }
    case 4:
        if (medal) {
            // The count is put into the layout before the animation is played, and state 5 reads
            // it again before the loop.
            medal->setAnimVariable(0, 0, payout());
            rewind(medal);
            medal->playAnim(0, "begin", 1);
        }
        mState = 5;
        break;
    case 5:
        if (medal) {
            medal->setAnimVariable(0, 0, payout());
            medal->playAnim(0, "loop", 1);
        }
        // Going back to state 0 in the same call means that later calls do nothing. The windows
        // stay up until kill().
        mDone = 1;
        mState = 0;
        break;
    default: break;
    }
}

// Only windows that are still alive are killed. Clearing both pointers afterwards makes a later
// move() or kill() treat them as absent.
void cQdUnitJpHappyGetJp::kill() {
    cUnit::kill();
    if (alive(mBannerGui)) mBannerGui->kill();
    if (alive(mMedalGui)) mMedalGui->kill();
    mBannerGui = mMedalGui = nullptr;
}
