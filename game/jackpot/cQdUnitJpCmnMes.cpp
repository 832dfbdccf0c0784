/*
 * Draws a station's wait text and runs its count, start and finish texts as one small state
 * machine. An owner's request sets the state and the busy byte, and move carries it through 1-2
 * for the count, 4-5 for the start or 7-8-9-10 for the finish, then clears busy and returns to 0.
 * Start and finish share one gui, so the busy byte also keeps them from overlapping.
 */
#include "game/jackpot/cQdUnitJpCmnMes.h"

#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpCmnWaitMes, cUnitGuiEx)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpCmnMes, cUnit)

namespace {

constexpr float kX[4] = {0.0f - 128.0f, 960.0f + 128.0f, 1920.0f + 128.0f, 960.0f - 128.0f};

void place(cUnitGuiEx* g, int32_t station, float y) {
    const uint32_t s = uint32_t(station) & 3;
    g->mPosition = {kX[s], y, 0.0f, 0.0f};
    g->mRotation = s >= 2 ? 180.0f : 0.0f;
}

void setLayout(cUnitGuiEx* g, const char* path) {
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    g->setResource(kxCast<rGUI>(r));
    if (r) r->release();
    g->setDrawView(1);
    g->mPriority = 0xA000;
    g->setAnimSlotCount(1);
    g->setPlay(1);
}

} // namespace

void cQdGuiJpCmnWaitMes::start() {
    setLayout(this, "QD/cmn/txt/gui/ann_cmn");
    place(this, mStation, (uint32_t(mStation) & 3) >= 2 ? 490.0f : 590.0f);
    stopAnim(0);
}

void cQdGuiJpCmnWaitMes::move() {
    if (mRequest == 1) {
        playAnim(0, "wait", -1);
        setAnimFrame(0, 0.0f);
    } else if (mRequest == 2) {
        stopAnim(0);
    }
    // A request is spent in one move; a hide that follows a show before this move overwrites it,
    // and the show is lost.
    mRequest = 0;
    cUnitGuiEx::move();
}

void cQdUnitJpCmnMes::start() {
    cQdUnitSubAreaBase* sub = nQdParty::stationSubArea(mStation);
    for (cUnitGuiEx** slot : {&mpCountGui, &mpStartGui}) {
        cUnitGuiEx* g = new cUnitGuiEx;
        if (!g) continue;
        setLayout(g, slot == &mpCountGui ? "QD/cmn/txt/gui/count" : "QD/cmn/txt/gui/start_end");
        g->stopAnim(0);
        g->setAnimFrame(0, 0.0f);
        g->setFlagBit14(false);
        place(g, mStation, 540.0f);
        // A gui that finds no sub area, or is refused by it, is deleted here and its slot stays
        // null, which begin and finish accept.
        if (!sub || !sub->addUnit(g, 16)) {
            delete g;
            continue;
        }
        *slot = g;
    }
}

void cQdUnitJpCmnMes::kill() {
    cUnit::kill();
    qdKillChild(mpCountGui);
    qdKillChild(mpStartGui);
}

void cQdUnitJpCmnMes::sound(uint32_t bank, int32_t no) const {
    if (!mSoundOn) return;
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->playStationSe(uint32_t(mStation), bank, no);
}

void cQdUnitJpCmnMes::begin(cUnitGuiEx* gui, const char* name) {
    if (!gui) return;
    gui->setAnimFrame(0, 0.0f);
    gui->playAnim(0, name, 1);
    gui->setFlagBit14(true);
}

void cQdUnitJpCmnMes::finish(cUnitGuiEx* gui) {
    if (!gui) return;
    gui->stopAnim(0);
    gui->setFlagBit14(false);
}

void cQdUnitJpCmnMes::move() {
    const float dt = qdFrameSeconds(mDeltaTime);
    switch (mState) {
    case 1:
        begin(mpCountGui, "count_3");
        mTimer = 0.0f;
        // Two more sounds are left after the first: they play as the count goes 2 to 1 and 1 to 0,
        // and the third second passes in silence to -1.
        mCount = 2;
        sound(1, 44);
        mState = 2;
        break;
    case 2:
        mTimer += dt;
        if (mTimer >= 1.0f) {
            mTimer = 0.0f;
            if (mCount > 0) sound(1, 44);
            --mCount;
        }
        // Both the three seconds and the animation must be over before the busy byte falls.
        if (mCount >= 0 || !qdSlotEnded(mpCountGui, 0)) break;
        mBusy = 0;
        if (mpCountGui) mpCountGui->setFlagBit14(false);
        mState = 0;
        break;
    case 4:
    case 7:
        begin(mpStartGui, mState == 4 ? "start_begin" : "finish_begin");
        mTimer = 0.0f;
        sound(3, mState == 4 ? 0 : 2);
        mState = mState == 4 ? 5 : 8;
        break;
    case 5:
        mTimer += dt;
        if (mTimer < 1.0f) break;
        mBusy = 0;
        finish(mpStartGui);
        mState = 0;
        break;
    case 8:
        mTimer += dt;
        if (!qdSlotEnded(mpStartGui, 0)) break;
        begin(mpStartGui, "finish_loop");
        mState = 9;
        break;
    case 9:
        mTimer += dt;
        // The timer still runs from case 7, so the loop ends one second after the request was
        // taken up, or on its first move if finish_begin took longer.
        if (mTimer < 1.0f) break;
        begin(mpStartGui, "finish_end");
        mState = 10;
        break;
    case 10:
        if (!qdSlotEnded(mpStartGui, 0)) break;
        mBusy = 0;
        finish(mpStartGui);
        mState = 0;
        break;
    default: break;
    }
}
