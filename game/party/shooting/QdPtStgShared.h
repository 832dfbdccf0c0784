// What the shooting game's units share: the station's sub-area and the
// centre controller of the running area, the station's sounds, a model's
// resources by path, the one test that a motion has ended (a motion that
// is not there has ended, so that a station without content still plays)
// and the station's effects.
#pragma once
#include "engine/core/KxMath.h"
#include "game/party/QdPartyUnits.h"

#include <cstdint>

class uModel;
class uCoord;
class cQdUnitSubAreaPtStg;
class cQdUnitPtStgCenterCtrl;
class cQdModelPtStgCommonEffect;

namespace nQdPtStg {

// Contact channels (masks).
constexpr uint32_t kBodyChannel = 1;     // enemies' bodies, the floors, the player's plate
constexpr uint32_t kPlayerChannel = 2;   // the player's foot box
constexpr uint32_t kFootChannel = 4;     // enemies' feet, found by blasts
// Node kinds, the other node's user value in a contact.
enum NodeKind : uint32_t { KIND_STATIC = 0, KIND_PELKWIT = 1, KIND_ENEMY = 2, KIND_HARD = 3, KIND_FLAME = 4 };
constexpr uint32_t kEffectLine = 14;
constexpr uint32_t kRewardLine = 15;

cQdUnitSubAreaPtStg* subArea(int32_t station);
cQdUnitPtStgCenterCtrl* centre();
bool paused(const cQdUnitSubAreaPtStg* sub);
bool gameEnded(const cQdUnitSubAreaPtStg* sub);
void playSe(int32_t station, uint32_t bank, int32_t request);
void stopSe(int32_t station, uint32_t bank);
// Tracked (or owned) by the sub-area on the line; a unit that cannot be
// added is deleted and null comes back.
cUnit* addToStg(cQdUnitSubAreaPtStg* sub, cUnit* unit, uint32_t line, bool owned);
template <class T>
T* addTo(cQdUnitSubAreaPtStg* sub, T* unit, uint32_t line, bool owned = false) {
    return static_cast<T*>(addToStg(sub, unit, line, owned));
}
void loadModel(uModel* model, const char* modelPath, const char* motionPath, const char* seqPath);
// Starts the motion on layer 0 unless it plays already.
void playMotion(uModel* model, uint32_t no, float inter, float speed);
bool motionEnded(const uModel* model);
// Layer 0's frame, or a frame past every cue once its motion has ended
// (or is not there).
float motionFrame(uModel* model);
// A station effect "QD/cmn/eff/efl/<name>" at a place (or on a parent).
cQdModelPtStgCommonEffect* spawnEffect(int32_t station, const char* name, const vector3& at, bool owned,
                                       uCoord* parent = nullptr);
constexpr float kDegree = 0.017453292f;

} // namespace nQdPtStg
