// The add-ons a geometry set carries for the scroll-collision units: the
// attributes of one shape, and the filter of the whole set.
#pragma once
#include "engine/collision/nCollisionUtil.h"

#include <cstdint>

namespace nCollision {

class cScrGeometryParam : public KxObject {
    KX_DECLARE_CLASS(cScrGeometryParam, KxObject)
public:
    cScrGeometryParam() = default;
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList* list) override;
    bool isValid() const { return true; }

    // Laid out as the attribute block the units copy.
    uint32_t mAttribute = 0x3FFFFFFFu;
    uint32_t mUserAttribute[4] = {0, 0, 0, 0};
};

class cScrGeometryGroupParam : public KxObject {
    KX_DECLARE_CLASS(cScrGeometryGroupParam, KxObject)
public:
    cScrGeometryGroupParam() = default;
    void createPropertyList(KxPropertyList* list) override;

    ScrollCollisionFilter mFilter;
};

} // namespace nCollision
