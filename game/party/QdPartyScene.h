// What the party games' backgrounds share: units tracked by the running
// area and added on a line, schedule players, the search for a named unit
// of a schedule (with one message-log line for a name that is not there)
// and the station cameras.
#pragma once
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

} // namespace nQdPartyScene
