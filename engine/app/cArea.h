// cArea, the base of every area of the game (a boot step, the main play
// area, a jackpot stage): it loads its own resource package, starts once
// the package is ready and is moved every frame by the area manager.
#pragma once
#include "engine/core/KxDTI.h"
#include "platform/base/Sync.h"

#include <cstdint>

class rArchive;

class cArea : public KxObject {
    KX_DECLARE_CLASS(cArea, KxObject)
public:
    cArea() = default;
    ~cArea() override;

    void createPropertyList(KxPropertyList* list) override;

    // True when the area may start: no package, or its package is loaded
    // or has failed.
    virtual bool loadPackage();
    virtual void start() {}
    virtual void move() {}
    virtual void finish();
    // The class under which this one is listed in the area tree.
    virtual KxDTI* getParentAreaDTI();
    virtual const char* getAreaName();

    // The area one level below on the stack; null at the root level.
    cArea* getParentArea();

    // Queues the area's package archive, named after this area and those
    // below it; null when there is no such file.
    rArchive* requestPackage();

    uint32_t mRno = 0;
    plat::CriticalSection mCS;
    bool mInit = false;
    int32_t mAreaPt = 0;
    rArchive* mpShaderArchive = nullptr;
};
