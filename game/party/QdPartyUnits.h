// The unit chores both party games share: a unit's life test, the
// station's GUI layouts and their animation slots, and the collision
// nodes of the games' models (one borrowed shape, the owner as user
// object, the station's filter bit).
#pragma once
#include "engine/collision/sCollision.h"

#include <cstdint>

class cUnit;
class cUnitGuiEx;
class cQdUnitSubAreaBase;
class KxGeometry;
class KxObject;

namespace nQdParty {

constexpr uint32_t kContactType = 3;

bool alive(const cUnit* unit);   // new or active
// The move lines first..last one unit after another (serial), with the
// parallel ones kept in saved; or back as saved.
void setLinesSerial(uint32_t first, uint32_t last, bool serial, uint32_t* saved);
// The station's filter bit of its nodes: 1, 2, 4, 8.
uint32_t filterBit(int32_t station);
// Added to the sub-area on the line (tracked, or owned); a unit that
// cannot be added is deleted and null comes back.
cUnit* addToSub(cQdUnitSubAreaBase* sub, cUnit* unit, uint32_t line, bool owned);
// The layout in the station's view at the priority, with one stopped
// animation slot at frame 0, playing.
void setupGui(cUnitGuiEx* g, int32_t station, const char* layout, uint32_t priority);
// A new GUI set up so, tracked by the sub-area on line 15; null when it
// cannot be added.
cUnitGuiEx* openGui(cQdUnitSubAreaBase* sub, int32_t station, const char* layout, uint32_t priority);
// Slot 0's animation has ended, or there is none to play (no GUI, no
// layout, no slot).
bool guiEnded(cUnitGuiEx* gui);
// Slot 0 back to frame 0, then the animation once.
void playGui(cUnitGuiEx* gui, const char* anim);
sCollision::Node* makeNode(KxGeometry* shape, KxObject* owner, uint32_t kind, int32_t station);
void registerNode(sCollision::Node* node, uint32_t channel);
void requestNode(sCollision::Node* node, uint32_t channel, KxObject* owner, sCollision::ContactFn fn,
                 uint32_t contactType = kContactType);
void deleteNode(sCollision::Node*& node);

template <class T>
void killAndClear(T*& unit) {
    if (unit && alive(unit)) unit->kill();
    unit = nullptr;
}
// A kept pointer to a unit that has died is forgotten.
template <class T>
void forgetDead(T*& unit) {
    if (unit && !alive(unit)) unit = nullptr;
}

} // namespace nQdParty
