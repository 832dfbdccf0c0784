// What the party games' backgrounds share: units tracked by the running
// area and added on a line, schedule players, the search for a named unit
// of a schedule (with one message-log line for a name that is not there)
// and the station cameras.
#pragma once
#include "engine/scene/uCamera.h"

#include <cstdint>

class KxDTI;
class cUnit;
class uModel;
class uOrthoCamera;
class uScheduler;

namespace nQdPartyScene {

// Tracked by the running area and added on the line; a unit that cannot be
// added is deleted and null comes back.
cUnit* addTracked(cUnit* unit, uint32_t line);
// A schedule player of the path on line 11, not paused, not looping, hidden.
uScheduler* newSchedule(const char* path);
// The schedule's unit of that class and name, or null; the pieces are
// looked for under cUnit, as the main area's backgrounds do: their
// classes are the content's. A name still not
// found after a second of searching is logged, once a run.
constexpr uint32_t kSearchGrace = 30;
cUnit* findNamed(uScheduler* schedule, const KxDTI* type, const char* name, uint32_t* searches);
// An orthographic camera at (x, y, z) looking at (x, y, 0).
uOrthoCamera* newCamera(float x, float y, float z, float viewHeight, float scale);
// A model unit of the resource path at the place, on line 10, no view.
uModel* newModel(const char* path, float x, float y, float z);
uint32_t stationViews(const uint8_t* shown, uint32_t mask);
// The station's camera into its screen's view and its viewport (when the
// screen draw unit is there).
void assignCamera(uOrthoCamera* camera, int32_t station);

template <class T>
void killUnit(T*& unit) {
    if (unit) unit->kill();
    unit = nullptr;
}

// A background's two schedule lights, one looked for a frame as the pieces
// before them: each drawn in the background's view once found; true once
// both are there (the light schedule then plays on).
template <class Bg>
bool findLights(Bg& bg) {
    cUnit*& light = bg.mpLight1 ? bg.mpLight2 : bg.mpLight1;
    const char* name = bg.mpLight1 ? "Infinite02G1" : "Infinite01G0";
    if (!(light = findNamed(bg.mpLightPlayer, &cUnit::DTI, name, &bg.mSearches))) return false;
    light->setDrawView(bg.getDrawView());
    if (!bg.mpLight2) return false;
    bg.mpLightPlayer->setFlagBit14(true);
    return true;
}

// A background manager's step, the jump's and the shooting's alike: ready
// with its background; a finish request passed on, then the background
// and the cameras killed once it has finished.
template <class Manager>
void stepManager(Manager& m) {
    switch (m.mRno) {
    case 0:
        if (m.mpBg && m.mpBg->mReady) {
            m.mReady = 1;
            m.mRno = 4;
        }
        break;
    case 4:
        if (m.mFinishRequest) m.mRno = 5;
        break;
    case 5:
        if (m.mpBg) m.mpBg->mFinishRequest = 1;
        m.mRno = 6;
        break;
    case 6:
        if (m.mpBg && !m.mpBg->mFinished) break;
        m.mFinished = 1;
        killUnit(m.mpBg);
        for (uOrthoCamera*& c : m.mpCamera) killUnit(c);
        m.mRno = 7;
        break;
    default: break;
    }
}

// The four station cameras (tracked, line 11), then the background (line 10).
template <class Manager, class Bg>
void startManager(Manager& m) {
    for (int32_t s = 0; s < 4; ++s)
        if (!m.mpCamera[s]) m.mpCamera[s] = static_cast<uOrthoCamera*>(addTracked(Manager::createStationCamera(s), 11));
    if (!m.mpBg) m.mpBg = static_cast<Bg*>(addTracked(new Bg, 10));
    m.mRno = 0;
}

} // namespace nQdPartyScene
