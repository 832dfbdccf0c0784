/*
 * Wraps the engine calls for GUIs, collision nodes and move lines so that the games' units need
 * not test for missing pieces themselves. A GUI goes through setupGui, then addToSub, and is
 * afterwards driven by playGui and polled with guiEnded. A node is made, registered or used for a
 * request, and given back with deleteNode. Calls that find no unit system or collision system do
 * nothing.
 */
#include "game/party/QdPartyUnits.h"

#include "engine/app/sUnit.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

namespace nQdParty {

bool alive(const cUnit* unit) { return unit && isUnitAlive(unit); }

void setLinesSerial(uint32_t first, uint32_t last, bool serial, uint32_t* saved) {
    sUnit* units = IUnit();
    if (!units || !saved) return;
    // The limit of 32 matches the width of saved; a larger shift would be undefined.
    for (uint32_t i = first; i <= last && i < 32; ++i) {
        sUnit::MoveLine* l = units->getMoveLine(i);
        if (!l) continue;
        const uint32_t bit = 1u << i;
        if (serial) {
            *saved = l->isParallel() ? *saved | bit : *saved & ~bit;
            l->setFlag(sUnit::MoveLine::FLAG_PARALLEL, false);
        } else {
            l->setFlag(sUnit::MoveLine::FLAG_PARALLEL, (*saved & bit) != 0);
        }
    }
}

uint32_t filterBit(int32_t station) { return station >= 0 && station < 4 ? 1u << station : 0u; }

// Takes the unit over in every case: a null sub-area counts as a failed add, so the unit is
// deleted then too.
cUnit* addToSub(cQdUnitSubAreaBase* sub, cUnit* unit, uint32_t line, bool owned) {
    if (!unit) return nullptr;
    bool added = false;
    if (sub) added = owned ? sub->addOwnedUnit(unit, line) : sub->addUnit(unit, line);
    if (!added) {
        delete unit;
        return nullptr;
    }
    return unit;
}

// The GUI must not be null. A layout that fails to load leaves it with a null resource, which
// guiEnded reports as ended.
void setupGui(cUnitGuiEx* g, int32_t station, const char* layout, uint32_t priority) {
    cResource* r = cHvtSysUtility::loadResource(layout, &rGUI::DTI);
    g->setResource(kxCast<rGUI>(r));
    if (r) r->release();
    g->setDrawView(stationBitMask(station));
    g->mPriority = priority;
    // The slot has to exist before the calls below can stop and rewind it.
    g->setAnimSlotCount(1);
    g->stopAnim(0);
    if (g->getSlot(0)) g->setAnimFrame(0, 0.0f);
    g->setPlay(1);
}

cUnitGuiEx* openGui(cQdUnitSubAreaBase* sub, int32_t station, const char* layout, uint32_t priority) {
    auto* g = new cUnitGuiEx;
    setupGui(g, station, layout, priority);
    return static_cast<cUnitGuiEx*>(addToSub(sub, g, 15, false));
}

// A dead GUI counts as ended as well, so a state waiting on it moves on.
bool guiEnded(cUnitGuiEx* gui) {
    // A layout that is not there plays nothing, so it never holds a wait.
    if (!gui || !alive(gui) || !gui->mpResource) return true;
    const cUnitGuiEx::AnimSlot* slot = gui->getSlot(0);
    return !slot || slot->mEnded;
}

void playGui(cUnitGuiEx* gui, const char* anim) {
    if (!gui || !alive(gui) || !gui->getSlot(0)) return;
    gui->setAnimFrame(0, 0.0f);
    gui->playAnim(0, anim, 1);
}

// The caller owns the node. A station outside 0-3 gives it attribute 0, with no filter bit set.
sCollision::Node* makeNode(KxGeometry* shape, KxObject* owner, uint32_t kind, int32_t station) {
    auto* n = new sCollision::Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (!n) return nullptr;
    if (shape) n->addGeometryWithParam(shape, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    n->setUserDataPtr(owner);
    n->setUserDataU32(kind);
    n->setAttribute(filterBit(station));
    return n;
}

void registerNode(sCollision::Node* node, uint32_t channel) {
    if (sCollision* c = sCollision::get(); c && node) c->registerNode(node, channel);
}

void requestNode(sCollision::Node* node, uint32_t channel, KxObject* owner, sCollision::ContactFn fn,
                 uint32_t contactType) {
    if (sCollision* c = sCollision::get(); c && node) c->requestContact(node, channel, owner, fn, 0, contactType);
}

// Clearing the caller's pointer makes a second call harmless, as deleting null does nothing.
void deleteNode(sCollision::Node*& node) {
    delete node;
    node = nullptr;
}

} // namespace nQdParty
