// The liner tree container.
#include "engine/collision/KxLinerTree.h"

#include "engine/core/KxAllocator.h"

#include <initializer_list>

namespace KxCollisionUtil {

// Implements the visit and the teardown of the container. A visit walks cells handed in by the
// caller and passes their entries to the owner's callback. Teardown, which the destructor also
// runs, gives the blocks back to the class allocator and the cells to the collision allocator.
KX_IMPLEMENT_CLASS_FLAGS(KxLinerTree, KxObject, "KxCollisionUtil::KxLinerTree", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxLinerTree::cRegistReserveInfo, KxObject, "KxCollisionUtil::KxLinerTree::cRegistReserveInfo",
                         0)

namespace {

constexpr uint32_t kCollisionCategory = 4;

KxAllocator* collisionAllocator() { return kxGetAllocator(kCollisionCategory); }

} // namespace

KxLinerTree::KxLinerTree() { mVector3.w = 0.0f; }

KxLinerTree::~KxLinerTree() { clear(); }

void KxLinerTree::visitCells(LinerTreeCell* cells, uint32_t n) {
    if (!mpCallbackOwner || !mCallback || !cells) return;
    for (uint32_t i = 0; i < n; ++i) {
        const LinerTreeCell& c = cells[i];
        if (!c.entries) continue;
        for (uint16_t k = 0; k < c.count; ++k) {
            if (KxObject* e = c.entries[k]) (mpCallbackOwner->*mCallback)(e, 0);
        }
    }
}

void KxLinerTree::clear() {
    KxAllocator* a = DTI.getAllocator();
    for (void** b : {&mpBlock1, &mpBlock4, &mpBlock5, &mpBlock2, &mpBlock3, &mpBlock6}) {
        if (*b && a) a->free(*b);
        *b = nullptr;
    }
    if (mpCells) {
        KxAllocator* c = collisionAllocator();
        // The entry arrays go before the cell array that holds their pointers; mCellCount is the
        // loop's only bound, so it must match the array.
        for (uint32_t i = 0; i < mCellCount; ++i) {
            if (mpCells[i].entries) c->free(mpCells[i].entries);
            mpCells[i].entries = nullptr;
        }
        c->free(mpCells);
        // Nulled pointers let clear run again.
        mpCells = nullptr;
    }
    mCellCount = 0;
    mCount = 0;
    mSetting = 3;
}

} // namespace KxCollisionUtil
