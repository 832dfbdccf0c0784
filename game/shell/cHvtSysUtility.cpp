#include "game/shell/cHvtSysUtility.h"

#include "engine/app/cResource.h"
#include "engine/app/sResource.h"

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
