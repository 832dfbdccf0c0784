/*
 * Lets the jump game's units work from a station index alone, turning it into that station's
 * sub-area, view mask, sounds, contact nodes, effects and layouts. The functions hold no state and
 * largely forward to nQdParty and cHvtSysUtility. The sub-area and the controller are looked up
 * anew on each call, so a caller should expect null and not assume that an earlier result still
 * holds.
 */
#include "game/party/jump/QdPtJmpShared.h"

#include "engine/app/sUnit.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"

#include <cmath>
#include <new>

namespace nQdPtJmp {

// Any other value, negative ones included, counts as not mirrored.
bool mirrored(int32_t station) { return station == 1 || station == 3; }

cQdUnitSubAreaPtJmp* subArea(int32_t station) { return kxCast<cQdUnitSubAreaPtJmp>(nQdParty::stationSubArea(station)); }

cQdUnitPtJmpCenterCtrl* centre() { return nQdParty::jumpCentre(); }

// mAttackCount only grows here, while the controller takes one off mPendingEnemies with each
// spawn. A hit without a running controller is dropped.
void countAttack() {
    if (cQdUnitPtJmpCenterCtrl* c = centre()) {
        ++c->mAttackCount;
        ++c->mPendingEnemies;
    }
}

void setStationView(cUnit* unit, int32_t station) {
    if (unit) unit->setDrawView(stationBitMask(station));
}

void playSe(int32_t station, uint32_t bank, int32_t request) {
    // The range is tested before the cast, since -1 would turn into a huge unsigned station.
    if (cQdUnitSound* s = nQdParty::sound(); s && station >= 0 && station < 4) s->playStationSe(uint32_t(station), bank, request);
}

// The unit may be deleted in here, so callers must go on with the returned pointer and not with
// the one they passed.
cUnit* addToSub(cQdUnitSubAreaPtJmp* sub, cUnit* unit, uint32_t line, bool owned) {
    return nQdParty::addToSub(sub, unit, line, owned);
}

void loadModel(uModel* model, const char* modelPath, const char* motionPath, const char* seqPath) {
    cHvtSysUtility::loadModelResources(model, modelPath, motionPath, seqPath);
}

void playMotion(uModel* model, uint32_t no, float inter, float speed) {
    cHvtSysUtility::playMotionOnce(model, no, inter, speed);
}

bool motionEnded(const uModel* model) { return cHvtSysUtility::isMotionEnded(model); }

cQdEffectPtJmpCmnEffect* spawnEffect(int32_t station, const char* path, const vector3& at, bool pausable,
                                     uCoord* parent) {
    cQdEffectPtJmpCmnEffect* fx = cQdEffectPtJmpCmnEffect::create(station, pausable, path);
    if (!fx) return nullptr;
    // Position and parent are set before the effect joins its line, so it is complete when the
    // line first runs it.
    fx->mPos = {at.x, at.y, at.z, 0.0f};
    if (parent) fx->setParent(parent);
    return addTo(subArea(station), fx, cQdEffectPtJmpCmnEffect::kLine);
}

quaternion turnZ(float radians) {
    // A quarter turn of 1.5708 gives h = 0.7854 and the quaternion {0, 0, 0.7071, 0.7071}; the
    // result has unit length for any angle.
    const float h = radians * 0.5f;
    return {0.0f, 0.0f, std::sin(h), std::cos(h)};
}

bool alive(const cUnit* unit) { return nQdParty::alive(unit); }

uint32_t filterBit(int32_t station) { return nQdParty::filterBit(station); }

sCollision::Node* makeNode(KxGeometry* shape, KxObject* owner, uint32_t kind, int32_t station) {
    return nQdParty::makeNode(shape, owner, kind, station);
}

void registerNode(sCollision::Node* node, uint32_t channel) { nQdParty::registerNode(node, channel); }

void requestNode(sCollision::Node* node, uint32_t channel, KxObject* owner, sCollision::ContactFn fn) {
    nQdParty::requestNode(node, channel, owner, fn);
}

void deleteNode(sCollision::Node*& node) { nQdParty::deleteNode(node); }

cUnitGuiEx* openGui(int32_t station, const char* layout, uint32_t priority) {
    return nQdParty::openGui(subArea(station), station, layout, priority);
}

bool guiEnded(cUnitGuiEx* gui) { return nQdParty::guiEnded(gui); }

void playGui(cUnitGuiEx* gui, const char* anim) { nQdParty::playGui(gui, anim); }

} // namespace nQdPtJmp
