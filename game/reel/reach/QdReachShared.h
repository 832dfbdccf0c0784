// What the two reach games' units share: the station's manager, sub-area
// and screen units, its sounds and lamps, adding units to the sub-area's
// lists, loading a character's resources, motions, the weighted draw and
// the contact nodes of the station's channel.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cUnit;
class uModel;
class KxGeometry;
class KxObject;
class qdUnitReelPicture;
class cQdUnitSatelliteManager;
class cQdUnitStControlPanel;
class cQdUnitStTimer;
class cQdUnitStNotice;
struct KxRandom;

namespace nQdReach {

constexpr float kDegree = 0.017453292f;
// Move lines: reach players, stage models and GUIs, effects and shots.
constexpr uint32_t kPlayerLine = 14, kStageLine = 15, kEffectLine = 21;

bool leftSide(int32_t station);   // stations 0 and 2
cQdUnitSatelliteManager* manager(int32_t station);
// The station's current sub-area, as the station manager knows it.
cUnit* currentSubArea(int32_t station);
// The sub-area is the reel game and its station is blocked this frame.
bool blocked(const cUnit* subArea);
void setStationView(cUnit* unit, int32_t station);
void playSe(int32_t station, uint32_t bank, int32_t request);
cQdUnitStControlPanel* panel(int32_t station);
cQdUnitStTimer* timer(int32_t station);
cQdUnitStNotice* notice(int32_t station);
// The control panel reports a press of A (or B too).
bool pressedA(int32_t station);
bool pressedAB(int32_t station);
// The lever, -1, 0 or +1.
float lever(int32_t station);
void setLamps(int32_t station, int32_t value);
void endPrompt(int32_t station);
void showPrompt(int32_t station, int32_t kind);
bool showNotice(int32_t station, int32_t kind);
void closeNotice(int32_t station);
bool noticeClosed(int32_t station);
// The timer's shown seconds; -1 without a timer.
int32_t timerSeconds(int32_t station);
void startTimer(int32_t station, int32_t seconds);
void stopTimer(int32_t station);
void holdTimer(int32_t station, bool held);
// The managers' block: true while the station is blocked, holding the
// timer in the game's state 5 (held set); the hold ends with the block.
bool holdWhileBlocked(const cUnit* subArea, int32_t station, int32_t state, uint8_t& held);

// Onto the sub-area's tracked (or owned) list and the line; without a
// reel sub-area onto the unit manager's line only. A unit that cannot be
// added is deleted and null comes back.
cUnit* addToSub(cUnit* subArea, cUnit* unit, uint32_t line, bool owned = false);
template <class T>
T* addTo(cUnit* subArea, T* unit, uint32_t line, bool owned = false) {
    return static_cast<T*>(addToSub(subArea, unit, line, owned));
}
bool alive(const cUnit* unit);
// A symbol's picture at a place and scale, in the owner's views, tracked on the stage line.
qdUnitReelPicture* addPicture(cUnit* subArea, const cUnit* owner, int32_t station, int32_t symbol, float x, float y,
                              float scale);
template <class T>
void killLive(T*& unit) {
    if (unit && alive(unit)) unit->kill();
    unit = nullptr;
}
template <class T>
void forgetDead(T*& unit) {
    if (unit && !alive(unit)) unit = nullptr;
}

void loadModel(uModel* model, const char* modelPath, const char* motionPath, const char* seqPath);
// Starts the motion on layer 0 unless it plays already.
void playMotion(uModel* model, uint32_t no, float inter, float speed);
// Starts the motion on layer 0 from its first frame, whatever plays.
void restartMotion(uModel* model, uint32_t no, float inter, float speed);
bool motionEnded(const uModel* model);
bool motionPlaying(const uModel* model, uint32_t no);
float motionFrame(const uModel* model);
// The reel player's layer-0 motion at its whole frame, frozen.
void takePose(uModel* model, const cUnit* reelPlayer);
quaternion turnY(float radians);
// The world position of a joint (the unit's own position without it).
vector3 jointPos(uModel* model, int32_t joint);

// Weights w0..w2 summing to 100 against the generator's low 27 bits.
uint32_t weightedDraw(KxRandom& random, uint32_t w0, uint32_t w1, uint32_t w2);

// The contact channel and filter bit of a station.
uint32_t channelOf(int32_t station);
uint32_t filterBit(int32_t station);
sCollision::Node* makeNode(KxGeometry* shape, KxObject* owner, uint32_t value, int32_t station);
void registerNode(sCollision::Node* node, int32_t station);
void requestNode(sCollision::Node* node, int32_t station, KxObject* owner, sCollision::ContactFn fn,
                 uint32_t contactType);
void deleteNode(sCollision::Node*& node);

} // namespace nQdReach
