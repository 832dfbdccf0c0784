#include "game/shell/cHvtSysUtility.h"

#include "engine/app/cResource.h"
#include "engine/app/sResource.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/effect/unit/rEffectList.h"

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
    if (gUtility == this) gUtility = nullptr;
}

cHvtSysUtility* cHvtSysUtility::getInstance() { return gUtility; }

cResource* cHvtSysUtility::loadResource(const char* path, KxDTI* type) {
    sResource* resources = IResource();
    if (!path || !type || !resources) return nullptr;
    // Longer paths have no room in the look-up buffer: not found.
    const size_t length = std::strlen(path);
    if (length >= kPathSize) return nullptr;
    char buffer[kPathSize];
    std::memcpy(buffer, path, length + 1);
    // Archive entries carry their paths with backslashes.
    for (char* p = buffer; *p; ++p)
        if (*p == '/') *p = '\\';
    cResource* r = resources->getResource(type, buffer, sResource::FLAG_LOOKUP);
    if (r && !r->isLoaded()) {   // still pending: not there yet for the game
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
    if (cResource* r = loadResource(listPath, &rEffectList::DTI)) {
        fx->setEffectList(kxCast<rEffectList>(r));
        r->release();
    }
    fx->setDrawView(view);
    return fx;
}
