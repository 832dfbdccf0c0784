/*
 * Walks the type records of the topmost area from its own class up through the parents, comparing
 * class ids.
 */
#include "game/cabinet/QdCurrentArea.h"

#include "engine/app/cArea.h"
#include "engine/app/sArea.h"

bool qdCurrentAreaDerivesFrom(uint32_t classId) {
    const sArea* areas = IArea();
    // An empty stack must not reach getArea, as depth - 1 would wrap.
    const uint32_t depth = areas ? areas->getDepth() : 0;
    const cArea* top = depth ? areas->getArea(depth - 1) : nullptr;
    for (const KxDTI* d = top ? top->getDTI() : nullptr; d; d = d->getParent())
        if (d->getClassId() == classId) return true;
    return false;
}
