/*
 * Looks up already loaded resources by path and hands them to effect and model units, and starts
 * or tests motions on layer 0. The bind and load helpers go through loadResource, which returns a
 * resource with one reference; each helper gives that reference back once the unit's setter has
 * run. One instance is registered in a file-wide pointer, though the work is done in static
 * functions that do not touch it.
 */
#include "game/shell/cHvtSysUtility.h"

#include "engine/app/cResource.h"
#include "engine/app/sResource.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cHvtSysUtility, cSystem)

namespace {
cHvtSysUtility* gUtility = nullptr;
} // namespace

// A utility already registered stays the one.
cHvtSysUtility::cHvtSysUtility() {
    if (!gUtility) gUtility = this;
}

cHvtSysUtility::~cHvtSysUtility() {
    // A further instance must not clear the registration of the first. Once the registered one
    // ends, the pointer stays null until another is constructed.
    if (gUtility == this) gUtility = nullptr;
}

cHvtSysUtility* cHvtSysUtility::getInstance() { return gUtility; }

cResource* cHvtSysUtility::loadResource(const char* path, KxDTI* type) {
    sResource* resources = IResource();
    if (!path || !type || !resources) return nullptr;
    // Longer paths have no room in the look-up buffer: not found.
    const size_t length = std::strlen(path);
    // The terminator needs a byte too, so 1023 characters is the longest path that fits.
    if (length >= kPathSize) return nullptr;
    char buffer[kPathSize];
    std::memcpy(buffer, path, length + 1);
    // Archive entries carry their paths with backslashes.
    for (char* p = buffer; *p; ++p)
        if (*p == '/') *p = '\\';
    cResource* r = resources->getResource(type, buffer, sResource::FLAG_LOOKUP);
    if (r && !r->isLoaded()) {   // still pending: not there yet for the game
        // The caller gets null and could not release this reference itself.
        r->release();
        return nullptr;
    }
    return r;
}

uEffect* cHvtSysUtility::newEffect(const char* listPath, uint32_t view) {
    void* storage = uEffect::allocate(sizeof(uEffect), 16);
    auto* fx = storage ? new (storage) uEffect : nullptr;
    if (!fx) return nullptr;
    // A list that is not there leaves the unit without particles; whatever
    // times it keeps runs all the same.
    bindEffectList(fx, listPath);
    fx->setDrawView(view);
    return fx;
}

void cHvtSysUtility::bindEffectList(uEffect* fx, const char* listPath) {
    if (cResource* r = fx && listPath ? loadResource(listPath, &rEffectList::DTI) : nullptr) {
        fx->setEffectList(kxCast<rEffectList>(r));
        r->release();
    }
}

void cHvtSysUtility::loadModelResources(uModel* model, const char* modelPath, const char* motionPath,
                                        const char* seqPath) {
    if (!model) return;
    if (modelPath) {
        cResource* r = loadResource(modelPath, &rModel::DTI);
        if (rModel* m = kxCast<rModel>(r)) model->setModel(m);
        if (r) r->release();
    }
    if (motionPath) {
        cResource* r = loadResource(motionPath, &rMotionList::DTI);
        if (rMotionList* l = kxCast<rMotionList>(r)) model->setMotionList(l, 0);
        if (r) r->release();
    }
    if (seqPath) {
        cResource* r = loadResource(seqPath, &cResSeqSetting::DTI);
        // The setting goes to a cUnitModelEx; for another model it is looked up and released
        // unused.
        auto* ex = kxCast<cUnitModelEx>(model);
        if (cResSeqSetting* s = kxCast<cResSeqSetting>(r); s && ex) ex->setSeqSetting(s);
        if (r) r->release();
    }
}

void cHvtSysUtility::playMotionOnce(uModel* model, uint32_t no, float inter, float speed) {
    // Compares the number alone, so calling this every frame does not restart the motion.
    if (!model || model->getMotion(0).mMotionNo == no) return;
    model->playMotion(no, inter, 0.0f, speed, 0);
}

bool cHvtSysUtility::isMotionEnded(const uModel* model) {
    if (!model) return true;
    const uModel::Motion& m = const_cast<uModel*>(model)->getMotion(0);
    // 0xFFFF in mMotionNo counts as no motion.
    return m.mMotionNo == 0xFFFF || m.isEnd() || !model->getMotionList(0);
}
