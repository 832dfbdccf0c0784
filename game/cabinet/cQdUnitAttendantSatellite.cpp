/*
 * Shows one station's hand payment in its quarter of the screen and latches the attendant's
 * confirmation. After start has placed the unit, show begins the call, move watches the advance
 * switch, and isDone reports the result. The call stays on screen after the confirmation until
 * hide is called.
 */
#include "game/cabinet/cQdUnitAttendantSatellite.h"

#include "engine/gui/rGUI.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(cQdUnitAttendantSatellite, cUnit)

namespace {

constexpr uint32_t kSharedViewMask = 1u << 8;
constexpr uint32_t kStationViews = 0x3Cu;   // views 2-5, masks 4-32

struct QuarterPlace {
    float x, y, rotation;
};
// The centres of the screen's quarters; stations 2 and 3 face the other side.
constexpr QuarterPlace kPlaces[4] = {{480, 810, 0}, {1440, 810, 0}, {1440, 270, 180}, {480, 270, 180}};

} // namespace

cQdUnitAttendantSatellite::cQdUnitAttendantSatellite(int32_t station) : mStation(station) {}

void cQdUnitAttendantSatellite::start() {
    if (rGUI* g = static_cast<rGUI*>(cHvtSysUtility::loadResource(kResource, &rGUI::DTI))) {
        setResource(g);
        g->release();
    }
    setAnimSlotCount(1);
    mPriority = kRenderPriority;
    setPlay(1);
    // Takes the unit out of views 2 to 5 and adds view 8 (4 + 8 + 16 + 32 out, 256 in); other view
    // bits stay as they were.
    setDrawView((getDrawView() & ~kStationViews) | kSharedViewMask);
    // The mask keeps the index inside the table for any station number: 5 uses place 1, and -1
    // uses place 3.
    const QuarterPlace& p = kPlaces[uint32_t(mStation) & 3];
    mPosition = vector4{p.x, p.y, 0.0f, 0.0f};
    mRotation = p.rotation;
}

void cQdUnitAttendantSatellite::show(uint16_t amount) {
    mShown = true;
    // Clears the confirmation of an earlier call, which would otherwise end this one at once.
    mDone = false;
    mAmount = amount;
    playAnim(0, "a01", 1);
    // The slot is written after playAnim, so the animation begins at frame 0 with the amount
    // already in its first counter.
    if (AnimSlot* s = getSlot(0)) {
        s->mFrame = 0.0f;
        s->mJustStarted = 1;
        s->mCounter[0] = amount;
    }
    setFlagBit14(true);
}

void cQdUnitAttendantSatellite::hide() {
    mShown = false;
    mDone = false;
    mAmount = 0;
    stopAnim(0);
    setFlagBit14(false);
}

void cQdUnitAttendantSatellite::move() {
    // Only a trigger seen while a call is showing counts, and mDone then holds it, so the owner
    // may ask in a later frame.
    if (mShown && !mDone) {
        const cQdSysSystem* sys = cQdSysSystem::getInstance();
        if (sys && sys->mpIo && sys->mpIo->getAdvanceTrigger(uint32_t(mStation))) mDone = true;
    }
    cUnitGuiEx::move();
}
