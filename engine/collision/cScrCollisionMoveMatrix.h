// The world matrix of something that may move (a static-body part, a
// scroll-collision geometry unit): three slots, now, half way and old,
// each with its inverse, and the move state the last set left. A stopped
// object keeps one matrix pair (or none, on the shared identity); only a
// moving one owns all three.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

namespace nCollision {

class cScrCollisionMoveMatrix : public KxObject {
    KX_DECLARE_CLASS(cScrCollisionMoveMatrix, KxObject)
public:
    enum Slot : uint32_t { SLOT_NOW = 0, SLOT_HALF = 1, SLOT_OLD = 2, kSlots = 3 };
    // Codes of setMatrix.
    enum Code : int32_t {
        CODE_NONE = 0,
        CODE_FIRST_STOPPED = 1,
        CODE_CLEARED_STOPPED = 2,
        CODE_FIRST_MOVING = 3,
        CODE_CLEARED_MOVING = 4,
        CODE_STARTED = 5,
        CODE_STOPPED = 6,
    };

    cScrCollisionMoveMatrix();
    ~cScrCollisionMoveMatrix() override;
    cScrCollisionMoveMatrix(const cScrCollisionMoveMatrix&) = delete;
    cScrCollisionMoveMatrix& operator=(const cScrCollisionMoveMatrix&) = delete;
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList* list) override;

    // m null: a reset. compare: an unchanged matrix (within FLT_EPSILON per
    // element) counts as stopped. -1 when the slots a move needs cannot be
    // had; the matrix is then as it was.
    int32_t setMatrix(const matrix44* m, uint8_t reset, uint8_t compare);
    // False when the slot's matrices cannot be had.
    bool setSlotMatrix(const matrix44& m, uint32_t slot);
    // False when the slot owns its matrices already or they cannot be had.
    bool allocSlot(uint32_t slot);
    void freeSlot(uint32_t slot);
    void reset();

    const matrix44& getMatrix(uint32_t slot) const { return *mpMatrix[slot < kSlots ? slot : 0]; }
    const matrix44& getInvMatrix(uint32_t slot) const { return *mpInvMatrix[slot < kSlots ? slot : 0]; }
    bool isMoveEnabled() const { return mFlgMoveEnable != 0; }
    bool isStopped() const { return mFlgMatResetSet != 0; }
    // Set and moving.
    bool isMoving() const { return mFlgMoveEnable && !mFlgMatResetSet; }
    // The motion from the old pose to the new: inverse(old) x now.
    matrix44 getMoveMatrix() const;

    uint8_t mFlgAlloc[kSlots] = {0, 0, 0};
    uint8_t mFlgMoveEnable = 0;
    uint8_t mFlgMatResetSet = 1;
    matrix44* mpMatrix[kSlots];
    matrix44* mpInvMatrix[kSlots];
    uint8_t mFlgFirstStill = 1;

private:
    void pointAtIdentity(uint32_t slot);
};

} // namespace nCollision
