// What the party jump game's models share: the station's sub-area and the
// centre controller of the running area, the station's sounds, the loading
// of a model's resources by path, the station's effects and the one test
// that a motion has ended (a motion that is not there has ended, so that a
// station without content still plays).
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"
#include "game/party/QdPartyUnits.h"

#include <cstdint>

class KxGeometry;

class cUnit;
class uModel;
class cUnitModelEx;
class uEffect;
class cQdUnitSubAreaPtJmp;
class cQdUnitPtJmpCenterCtrl;
class cQdEffectPtJmpCmnEffect;
class cUnitGuiEx;

namespace nQdPtJmp {

// The stage centre of the station's side and the wheel's rim.
constexpr float kStageX = 285.26f;
constexpr float kStageY = -240.15f;
constexpr float kRimRadius = 219.2939f;
constexpr float kDegree = 0.017453292f;
// Contact channels (masks): the stage's pieces and the player's requests,
// and the player's stomp box that bullet enemies probe.
constexpr uint32_t kStageChannel = 1;
constexpr uint32_t kStompChannel = 2;
constexpr uint32_t kContactType = 3;
// Node kinds, the other node's user value in a contact.
enum NodeKind : uint32_t {
    KIND_WHEEL = 0,
    KIND_BLOCK = 1,
    KIND_QUESTION = 2,
    KIND_COIN = 3,
    KIND_KEY = 4,
    KIND_ARROW = 6,
    KIND_MUSHROOM = 7,
    KIND_SWITCH = 9,
    KIND_WALKER = 10,
    KIND_BULLET = 11,
};
// The station's filter bit of its nodes: 1, 2, 4, 8.
uint32_t filterBit(int32_t station);

bool mirrored(int32_t station);   // stations 1 and 3
cQdUnitSubAreaPtJmp* subArea(int32_t station);
cQdUnitPtJmpCenterCtrl* centre();
// An attack block was hit: one enemy more to come to every station.
void countAttack();
// The station's view bit in bits 16-25 of a unit's flags.
void setStationView(cUnit* unit, int32_t station);
void playSe(int32_t station, uint32_t bank, int32_t request);
// Tracked by the sub-area and added on the line; a unit that cannot be
// added is deleted and null comes back.
cUnit* addToSub(cQdUnitSubAreaPtJmp* sub, cUnit* unit, uint32_t line, bool owned = false);
template <class T>
T* addTo(cQdUnitSubAreaPtJmp* sub, T* unit, uint32_t line, bool owned = false) {
    return static_cast<T*>(addToSub(sub, unit, line, owned));
}
// Model, motion list (slot 0) and sequence setting by path (null: none).
void loadModel(uModel* model, const char* modelPath, const char* motionPath, const char* seqPath);
// Starts the motion on layer 0 unless it plays already.
void playMotion(uModel* model, uint32_t no, float inter, float speed);
// Layer 0 has ended its motion, or there is no such motion to play.
bool motionEnded(const uModel* model);
// A station effect at a place (or on a parent), tracked on line 21.
cQdEffectPtJmpCmnEffect* spawnEffect(int32_t station, const char* path, const vector3& at, bool pausable,
                                     uCoord* parent = nullptr);
// The half-angle turn about z.
quaternion turnZ(float radians);
// Kills a unit that still lives and forgets it.
bool alive(const cUnit* unit);
// The node to the contact pass on the channel: registered, or (with the
// owner's callback) requested with contact type 3.
void registerNode(sCollision::Node* node, uint32_t channel);
void requestNode(sCollision::Node* node, uint32_t channel, KxObject* owner, sCollision::ContactFn fn);
void deleteNode(sCollision::Node*& node);
// A node of one borrowed shape with the owner as user object, the kind and
// the station's filter bit.
sCollision::Node* makeNode(KxGeometry* shape, KxObject* owner, uint32_t kind, int32_t station);
// A layout of the station's view with one stopped animation slot, playing,
// tracked by the sub-area on the GUI line; null when it cannot be added.
cUnitGuiEx* openGui(int32_t station, const char* layout, uint32_t priority);
// Slot 0's animation has ended, or there is none to play (no GUI, no
// layout, no slot).
bool guiEnded(cUnitGuiEx* gui);
// Slot 0 back to frame 0, then the animation once.
void playGui(cUnitGuiEx* gui, const char* anim);
using nQdParty::forgetDead;
using nQdParty::killAndClear;

} // namespace nQdPtJmp
