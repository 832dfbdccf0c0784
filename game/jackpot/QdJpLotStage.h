// What the lottery stage's units share: the station's sounds and sub-area,
// adding units to its lists, effects by path, and layer-0 motion tests on
// the motion a unit last asked for (a motion that could not start counts as
// ended, and its frame cues as passed).
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

class cUnit;
class uModel;
class uEffect;
class uCoord;
class cQdUnitSubAreaBase;
class QdJpLotStageUnit;

namespace nQdJpLot {

constexpr float kDegree = 0.017453292f;
bool leftSide(int32_t station);
void playSe(int32_t station, uint32_t bank, int32_t request);
// On all four stations' outputs.
void playSeAll(uint32_t bank, int32_t request);
cQdUnitSubAreaBase* ownerOf(int32_t station);
// Onto the owner's owned (or tracked) list and the line; without an owner
// onto the unit manager's line. A unit that cannot be added is deleted and
// null comes back.
cUnit* addTo(cQdUnitSubAreaBase* owner, cUnit* unit, uint32_t line, bool owned);
// An effect list at a place or on a parent's joint, in the views.
uEffect* effect(cQdUnitSubAreaBase* owner, const char* list, uint32_t views, const vector3& at, uCoord* parent = nullptr,
                int32_t joint = -1, bool owned = true);
void loadModel(uModel* model, const char* modelPath, const char* motions, const char* seq);
void loadMotionList(uModel* model, const char* path, uint32_t slot);
vector3 jointPos(uModel* model, int32_t joint);

void play(uModel* model, QdJpLotStageUnit& u, uint32_t no, float inter = 10.0f, float speed = 1.0f);
bool playing(const QdJpLotStageUnit& u, uint32_t no);
bool ended(uModel* model, const QdJpLotStageUnit& u);
// The frame of the motion asked for; a motion that is not there stands at
// a frame past every cue.
float frame(uModel* model, const QdJpLotStageUnit& u);
// Frame cue f passed, also once the motion has ended.
bool reached(uModel* model, const QdJpLotStageUnit& u, float f);
// Exactly at frame f (sounds only).
bool atFrame(uModel* model, const QdJpLotStageUnit& u, float f);

} // namespace nQdJpLot
