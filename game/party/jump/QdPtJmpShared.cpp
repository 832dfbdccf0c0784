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

bool mirrored(int32_t station) { return station == 1 || station == 3; }

cQdUnitSubAreaPtJmp* subArea(int32_t station) { return kxCast<cQdUnitSubAreaPtJmp>(nQdParty::stationSubArea(station)); }

cQdUnitPtJmpCenterCtrl* centre() { return nQdParty::jumpCentre(); }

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
    if (cQdUnitSound* s = nQdParty::sound(); s && station >= 0 && station < 4) s->playStationSe(uint32_t(station), bank, request);
}

cUnit* addToSub(cQdUnitSubAreaPtJmp* sub, cUnit* unit, uint32_t line, bool owned) {
    if (!unit) return nullptr;
    bool added = false;
    if (sub) added = owned ? sub->addOwnedUnit(unit, line) : sub->addUnit(unit, line);
    if (!added) {
        delete unit;
        return nullptr;
    }
    return unit;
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
    fx->mPos = {at.x, at.y, at.z, 0.0f};
    if (parent) fx->setParent(parent);
    return addTo(subArea(station), fx, cQdEffectPtJmpCmnEffect::kLine);
}

quaternion turnZ(float radians) {
    const float h = radians * 0.5f;
    return {0.0f, 0.0f, std::sin(h), std::cos(h)};
}

bool alive(const cUnit* unit) { return unit && isUnitAlive(unit); }

uint32_t filterBit(int32_t station) { return station >= 0 && station < 4 ? 1u << station : 0u; }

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

void requestNode(sCollision::Node* node, uint32_t channel, KxObject* owner, sCollision::ContactFn fn) {
    if (sCollision* c = sCollision::get(); c && node) c->requestContact(node, channel, owner, fn, 0, kContactType);
}

void deleteNode(sCollision::Node*& node) {
    delete node;
    node = nullptr;
}

cUnitGuiEx* openGui(int32_t station, const char* layout, uint32_t priority) {
    auto* g = new cUnitGuiEx;
    cResource* r = cHvtSysUtility::loadResource(layout, &rGUI::DTI);
    g->setResource(kxCast<rGUI>(r));
    if (r) r->release();
    g->setDrawView(stationBitMask(station));
    g->mPriority = priority;
    g->setAnimSlotCount(1);
    g->stopAnim(0);
    if (g->getSlot(0)) g->setAnimFrame(0, 0.0f);
    g->setPlay(1);
    return addTo(subArea(station), g, 15);
}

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

} // namespace nQdPtJmp
