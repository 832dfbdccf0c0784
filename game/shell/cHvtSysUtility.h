// The medal-game layer's utility system: its one service finds a resource
// of the loaded archives by the path game code writes with forward slashes.
#pragma once
#include "engine/app/cSystem.h"

class cResource;
class KxDTI;

class uEffect;

class cHvtSysUtility : public cSystem {
    KX_DECLARE_CLASS(cHvtSysUtility, cSystem)
public:
    static constexpr uint32_t kPathSize = 1024;

    cHvtSysUtility();
    ~cHvtSysUtility() override;

    // The registered instance, or null.
    static cHvtSysUtility* getInstance();

    // A registered, loaded resource of that class and path with one more
    // reference (the caller releases it), or null. Nothing is loaded.
    static cResource* loadResource(const char* path, KxDTI* type);
    // A new plain effect unit bound to the effect list of that path (none
    // when the list is not there), with the given view bits; null without
    // storage. The caller adds it to a unit line.
    static uEffect* newEffect(const char* listPath, uint32_t view);
};
