// The liner tree container of the collision system: storage blocks and an
// array of object cells whose non-null entries a visit hands to an owner's
// callback, and the base record of deferred registrations.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

namespace KxCollisionUtil {

struct LinerTreeCell {
    KxObject** entries;   // owned; COLLISION allocator
    uint16_t count;
    // The collision system's own data follows in its cells.
};

class KxLinerTree : public KxObject {
    KX_DECLARE_CLASS(KxLinerTree, KxObject)
public:
    using Callback = void (KxObject::*)(KxObject* entry, uint32_t arg);

    KxLinerTree();
    ~KxLinerTree() override;

    // Every non-null entry of n cells from cells, in order, as
    // callback(owner)(entry, 0); nothing without owner and callback.
    virtual void visitCells(LinerTreeCell* cells, uint32_t n);
    // Frees the blocks and the cells; count 0, setting 3.
    void clear();

    class cRegistReserveInfo : public KxObject {
        KX_DECLARE_CLASS(cRegistReserveInfo, KxObject)
    public:
        cRegistReserveInfo() = default;
        uint32_t mWords[4];   // left as allocated
        uint32_t mState = 0;
    };

    void* mpBlock1 = nullptr;   // blocks: owned, class allocator
    void* mpBlock2 = nullptr;
    void* mpBlock3 = nullptr;
    vector3 mVector1 = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mVector2 = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mVector3;
    uint32_t mWord1 = 0;
    void* mpBlock4 = nullptr;
    void* mpBlock5 = nullptr;
    LinerTreeCell* mpCells = nullptr;   // owned; COLLISION allocator (its users fill it)
    // The cell count lives in a field of its own, not in a word before the
    // first cell.
    uint32_t mCellCount = 0;
    void* mpBlock6 = nullptr;
    uint32_t mCount = 0;
    uint32_t mSetting = 0;
    uint32_t mWord2 = 0;
    KxObject* mpCallbackOwner = nullptr;
    Callback mCallback = nullptr;
    uint32_t mWord3 = 0;
    uint32_t mWord4 = 0;
    uint8_t mFlag = 0;
};

} // namespace KxCollisionUtil
