/*
 * Finds a station's shooting objects by number and wraps the shell's sound and model calls for the
 * game's units. The lookups are made afresh on each call, and the tests take a null sub-area,
 * sound unit or model as an ordinary case. spawnEffect joins the pieces: it creates an effect,
 * places it and hands it to the station's sub-area.
 */
#include "game/party/shooting/QdPtStgShared.h"

#include "engine/model/uModel.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/cQdModelPtStgCommonEffect.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"

#include <string>

namespace nQdPtStg {

cQdUnitSubAreaPtStg* subArea(int32_t station) { return kxCast<cQdUnitSubAreaPtStg>(nQdParty::stationSubArea(station)); }

cQdUnitPtStgCenterCtrl* centre() { return nQdParty::shootingCentre(); }

bool paused(const cQdUnitSubAreaPtStg* sub) { return sub && sub->mPause; }

// Without a sub-area the game counts as still running; a forced exit ends it just as the normal
// end does.
bool gameEnded(const cQdUnitSubAreaPtStg* sub) { return sub && (sub->mGameEnd || sub->mForcedOut); }

void playSe(int32_t station, uint32_t bank, int32_t request) {
    // The range is tested before the cast, since -1 would turn into a huge unsigned station.
    if (cQdUnitSound* s = nQdParty::sound(); s && station >= 0 && station < 4) s->playStationSe(uint32_t(station), bank, request);
}

void stopSe(int32_t station, uint32_t bank) {
    if (cQdUnitSound* s = nQdParty::sound(); s && station >= 0 && station < 4) s->stopStationSe(uint32_t(station), bank, -1);
}

cUnit* addToStg(cQdUnitSubAreaPtStg* sub, cUnit* unit, uint32_t line, bool owned) {
    return nQdParty::addToSub(sub, unit, line, owned);
}

void loadModel(uModel* model, const char* modelPath, const char* motionPath, const char* seqPath) {
    cHvtSysUtility::loadModelResources(model, modelPath, motionPath, seqPath);
}

void playMotion(uModel* model, uint32_t no, float inter, float speed) {
    cHvtSysUtility::playMotionOnce(model, no, inter, speed);
}

bool motionEnded(const uModel* model) { return cHvtSysUtility::isMotionEnded(model); }

float motionFrame(uModel* model) {
    // The end is tested first, so layer 0 is read only while its motion runs.
    if (!model || motionEnded(model)) return 1e9f;
    return model->getMotion(0).mFrame;
}

cQdModelPtStgCommonEffect* spawnEffect(int32_t station, const char* name, const vector3& at, bool owned,
                                       uCoord* parent) {
    const std::string path = std::string("QD/cmn/eff/efl/") + name;
    cQdModelPtStgCommonEffect* fx = cQdModelPtStgCommonEffect::create(station, path.c_str());
    if (!fx) return nullptr;
    fx->mPos = {at.x, at.y, at.z, 0.0f};
    if (parent) fx->setParent(parent);
    // Callers must use the returned pointer and test it, since an effect that cannot be added no
    // longer exists.
    return addTo(subArea(station), fx, kEffectLine, owned);
}

} // namespace nQdPtStg
