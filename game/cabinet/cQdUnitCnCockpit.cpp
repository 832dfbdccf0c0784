/*
 * Turns a ring, a set of step layouts and two JP meters about a viewport's centre and runs each
 * step through its appear, loop and leave animations. start creates the layouts, and setSteps and
 * setJpValues only store new values or reset a step's state. move then places everything and calls
 * moveStep for each step, which acts on those stored states. m_nMode steers both: steps appear in
 * MODE_NORMAL and leave in MODE_CONSUME, and move itself switches to MODE_CONSUMED once no step
 * holds it back.
 */
#include "game/cabinet/cQdUnitCnCockpit.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/scene/sCamera.h"
#include "game/cabinet/QdLayoutCalls.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/shell/cQdSysSystem.h"

#include <cmath>
#include <cstdio>

KX_IMPLEMENT_CLASS(cQdUnitCnCockpit, cUnit)

namespace {

constexpr float kHomeX = 960.0f;
constexpr float kHomeY = 540.0f;
constexpr uint32_t kRingPriority = 0xA200;
constexpr uint32_t kMeterPriority = 0xA000;
constexpr uint32_t kStepPriority = 0xA300;
constexpr uint32_t kFlightPriority = 0xA100;
constexpr float kFramesPerSecond = 30.0f;

// Also serves as the test for an empty slot, since an unused step carries station -1.
bool isStation(int32_t s) { return s >= 0 && s < 4; }

void place(cUnitGuiEx* gui, float x, float y, float rotation) {
    if (!gui) return;
    gui->mPosition = vector4{x, y, 0.0f, 0.0f};
    gui->mRotation = rotation;
}
using qdlayout::play;
void show(cUnitGuiEx* gui, bool on) {
    if (gui) gui->setFlagBit14(on);
}

} // namespace

cQdUnitCnCockpit::cQdUnitCnCockpit() {
    // The index picks the layout file (index 0 loads pstep_1) and later the flight speed, so it
    // must be set before start.
    for (int32_t k = 0; k < kSteps; ++k) mSteps[k].index = k;
}

void cQdUnitCnCockpit::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Cockpit Property");
    list->addField(this, PT_F32, "rotation cycle(inner)", &mInnerCycle);
    list->addField(this, PT_F32, "rotation cycle(outer)", &mOuterCycle);
    list->addMarker(PT_GROUPEND, nullptr);
}

void cQdUnitCnCockpit::start() {
    cUnit::start();
    mInnerAngle = 0.0f;
    mOuterAngle = 0.0f;
    mpRingGui = qdCreateChildLayout(*this, "QD/cmn/cpt/gui/pstep", 1, kRingPriority);
    place(mpRingGui, kHomeX, kHomeY, 0.0f);
    play(mpRingGui, "win_loop", 1);
    mpMeterMGui = qdCreateChildLayout(*this, "QD/cmn/cpt/gui/pstep_jp_m", 1, kMeterPriority);
    place(mpMeterMGui, kHomeX, kHomeY, 0.0f);
    if (mJpM < kJpSwitch) play(mpMeterMGui, "m_2_loop", 1);
    else play(mpMeterMGui, "m_2_1000_loop", -1);
    if (mpMeterMGui) mpMeterMGui->setAnimVariable(0, 0, mJpM);
    mpMeterPGui = qdCreateChildLayout(*this, "QD/cmn/cpt/gui/pstep_jp_p", 1, kMeterPriority);
    place(mpMeterPGui, kHomeX, kHomeY, 0.0f);
    play(mpMeterPGui, "p_2_loop", 1);
    if (mpMeterPGui) mpMeterPGui->setAnimVariable(0, 1, mJpP);
    for (CnCockpitStep& s : mSteps) {
        s.state = CnCockpitStep::IDLE;
        s.offsetX = s.offsetY = s.velocityX = s.velocityY = 0.0f;
        char path[48];
        std::snprintf(path, sizeof path, "QD/cmn/cpt/gui/pstep_%d", int(s.index + 1));
        s.layout = qdCreateChildLayout(*this, path, 1, kStepPriority);
        place(s.layout, kHomeX, kHomeY, 0.0f);
        // A step that already has a station goes straight to SHOWN with its loop, without the
        // appear animation or its sound. The others stay IDLE and show "empty".
        if (!isStation(s.station)) {
            play(s.layout, "empty", 1);
            continue;
        }
        show(s.layout, true);
        play(s.layout, "loop", 1);
        if (s.layout) s.layout->setAnimVariable(0, 0, s.station);
        s.state = CnCockpitStep::SHOWN;
    }
}

void cQdUnitCnCockpit::kill() {
    qdKillChild(mpRingGui);
    qdKillChild(mpMeterMGui);
    qdKillChild(mpMeterPGui);
    for (CnCockpitStep& s : mSteps) qdKillChild(s.layout);
    cUnit::kill();
}

// Slots beyond count, or all of them when stations is null, become -1. A changed slot drops to
// IDLE, from which move hides it or makes it appear; an unchanged one keeps its running animation.
// A slot that has vanished holds -1, so passing its old station again makes it appear anew.
void cQdUnitCnCockpit::setSteps(const int32_t* stations, int32_t count) {
    for (int32_t k = 0; k < kSteps; ++k) {
        const int32_t station = stations && k < count ? stations[k] : -1;
        if (mSteps[k].station == station) continue;
        mSteps[k].station = station;
        mSteps[k].state = CnCockpitStep::IDLE;
    }
}

void cQdUnitCnCockpit::setJpValues(int32_t m, int32_t p) {
    // Compares the old value with the new one, so it must run before mJpM is overwritten. The
    // animation restarts only when the value crosses kJpSwitch, not on each change.
    if (mJpM >= kJpSwitch && m < kJpSwitch) play(mpMeterMGui, "m_2_loop", -1);
    else if (mJpM < kJpSwitch && m >= kJpSwitch) play(mpMeterMGui, "m_2_1000_loop", -1);
    mJpM = m;
    mJpP = p;
}

void cQdUnitCnCockpit::playSe(int32_t station, uint32_t bank, int32_t no) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (sys && sys->mpSound) sys->mpSound->playStationSe(uint32_t(station), bank, no);
}

// The centre of the viewport numbered by the view mask. The mask can be
// edited, and there are only eight viewports: a number above 7 takes
// viewport 0. Without a camera system the screen's own centre stands in.
void cQdUnitCnCockpit::screenCentre(int32_t* cx, int32_t* cy) {
    sCamera* camera = ICamera();
    if (!camera) {
        *cx = int32_t(kHomeX);
        *cy = int32_t(kHomeY);
        return;
    }
    uint32_t index = getDrawView();
    if (index >= sCamera::kViewportCount) index = 0;
    const rect& r = camera->mViewport[index].mRegion;
    *cx = int32_t((int64_t(r.left) + r.right) / 2);
    *cy = int32_t((int64_t(r.top) + r.bottom) / 2);
}

void cQdUnitCnCockpit::move() {
    ++mFrameCount;
    int32_t cx = 0, cy = 0;
    screenCentre(&cx, &cy);

    const bool hidden = m_nMode == MODE_HIDDEN || m_nMode == MODE_HIDDEN_2;
    for (cUnitGuiEx* gui : {mpRingGui, mpMeterMGui, mpMeterPGui}) show(gui, !hidden);
    if (hidden)
        for (CnCockpitStep& s : mSteps) show(s.layout, false);

    const float innerTurn = mInnerCycle * kFramesPerSecond;
    const float outerTurn = mOuterCycle * kFramesPerSecond;
    // The angles count mDeltaTime and wrap at cycle times 30. With a cycle of 10 the turn is 300,
    // so a count of 75 gives -90 degrees for the inner parts and 90 for the outer: ring and steps
    // turn against the meters.
    mInnerAngle = std::fmod(mInnerAngle + mDeltaTime, innerTurn);
    mOuterAngle = std::fmod(mOuterAngle + mDeltaTime, outerTurn);
    const float inner = -360.0f * mInnerAngle / innerTurn;
    const float outer = 360.0f * mOuterAngle / outerTurn;
    place(mpRingGui, float(cx), float(cy), inner);
    // Offsets are applied before moveStep changes them, so a flying step's new position shows on
    // the next call.
    for (CnCockpitStep& s : mSteps) place(s.layout, float(cx) + s.offsetX, float(cy) + s.offsetY, inner);
    place(mpMeterMGui, float(cx), float(cy), outer);
    place(mpMeterPGui, float(cx), float(cy), outer);

    if (mpMeterMGui) mpMeterMGui->setAnimVariable(0, 0, mJpM);
    if (mpMeterPGui) mpMeterPGui->setAnimVariable(0, 1, mJpP);

    // Starts true only in MODE_CONSUME; moveStep receives it by reference and clears it while a
    // step is shown, leaving or still flying.
    bool done = m_nMode == MODE_CONSUME;
    // Read once before the loop, because restarting step 0's animation would change the answer for
    // the steps after it. All shown steps thus restart on the same beat, and only while the fifth
    // slot is in use.
    const bool animate = mSteps[4].state != CnCockpitStep::IDLE && qdSlotEnded(mSteps[0].layout, 0);
    // The seventh slot in use selects "max" instead of "limit".
    const bool full = mSteps[6].state != CnCockpitStep::IDLE;
    for (CnCockpitStep& s : mSteps) moveStep(s, done, animate, full, cx, cy);
    if (m_nMode == MODE_CONSUME && done) m_nMode = MODE_CONSUMED;
}

void cQdUnitCnCockpit::moveStep(CnCockpitStep& s, bool& done, bool animate, bool full, int32_t cx, int32_t cy) {
    // Clearing the station matters: an IDLE step with a valid station would appear again in
    // MODE_NORMAL.
    const auto vanish = [&] {
        show(s.layout, false);
        s.offsetX = s.offsetY = 0.0f;
        s.station = -1;
        s.state = CnCockpitStep::IDLE;
    };
    switch (s.state) {
    case CnCockpitStep::IDLE:
        if (m_nMode != MODE_NORMAL || !isStation(s.station)) {
            show(s.layout, false);
            break;
        }
        s.offsetX = s.offsetY = 0.0f;
        // A flight leaves the layout at kFlightPriority, so a reused step must get its normal
        // priority back.
        if (s.layout) s.layout->mPriority = kStepPriority;
        play(s.layout, "inc", 1);
        if (s.layout) s.layout->setAnimVariable(0, 0, s.station);
        s.state = CnCockpitStep::APPEARING;
        playSe(s.station, 1, 14);
        show(s.layout, true);
        break;
    case CnCockpitStep::APPEARING:
        if (qdSlotEnded(s.layout, 0)) {
            play(s.layout, "loop", 1);
            s.state = CnCockpitStep::SHOWN;
        }
        break;
    case CnCockpitStep::SHOWN:
        done = false;
        // Set on every call, so a shown step returns by itself after a hidden mode ends.
        show(s.layout, m_nMode != MODE_HIDDEN && m_nMode != MODE_HIDDEN_2);
        if (!animate) break;
        // Leaving waits for the shared beat too, so the shown steps start "dec" together.
        if (m_nMode == MODE_CONSUME) {
            play(s.layout, "dec", 1);
            s.state = CnCockpitStep::LEAVING;
        } else {
            play(s.layout, full ? "max" : "limit", 1);
        }
        break;
    case CnCockpitStep::LEAVING:
        done = false;
        if (!qdSlotEnded(s.layout, 0)) break;
        // The station is checked first because it indexes m_aFlyOut.
        if (isStation(s.station) && m_aFlyOut[s.station]) {
            play(s.layout, "loop_p", 1);
            if (s.layout) s.layout->mPriority = kFlightPriority;
            s.offsetX = s.offsetY = 0.0f;
            // Higher indices fly faster sideways and slower vertically: index 0 starts at 24 and
            // 4, index 6 at 30 and 1.
            s.velocityX = float(s.index + 24);
            s.velocityY = float(8 - s.index) * 0.5f;
            // Stations 0 and 3 fly left, 2 and 3 upward.
            if (s.station == 0 || s.station == 3) s.velocityX = -s.velocityX;
            if (s.station == 2 || s.station == 3) s.velocityY = -s.velocityY;
            s.state = CnCockpitStep::FLYING;
        } else {
            vanish();
        }
        break;
    case CnCockpitStep::FLYING:
        s.offsetX += s.velocityX;
        s.offsetY += s.velocityY;
        // The vertical speed grows away from the centre by 1.5 per call, independent of
        // mDeltaTime. Index 0 at station 1 moves down 4, 5.5, 7 and so on; with a centre of 960,
        // 540 it passes the lower edge on call 25, at offset 600, 550.
        s.velocityY += s.station == 0 || s.station == 1 ? 1.5f : -1.5f;
        if (s.offsetX < float(-cx) || s.offsetX > float(cx) || s.offsetY < float(-cy) || s.offsetY > float(cy))
            vanish();
        else
            done = false;
        break;
    default: break;
    }
}
