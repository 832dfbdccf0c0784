/*
 * Keeps the current, midway and previous pose of one object, each with its inverse, and reports
 * how each new pose changes the move state. setMatrix decides whether the object is still and
 * takes the memory it needs; then it either folds the later slots onto slot 0, or swaps now and
 * old and rebuilds the half. A flag per slot tells whether the slot owns its matrix pair. A slot
 * without the flag points at the shared identity or at slot 0's pair, and must be neither written
 * nor freed through.
 */
#include "engine/collision/cScrCollisionMoveMatrix.h"

#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace nCollision {

KX_IMPLEMENT_CLASS_FLAGS(cScrCollisionMoveMatrix, KxObject, "nCollision::cScrCollisionMoveMatrix", 0)

namespace {

// Every slot that owns nothing points here; nothing ever writes it.
constinit matrix44 gSharedIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A slot's matrix and its inverse, one block.
struct alignas(16) MatrixPair {
    // Must stay the first member: freePair gets only the matrix pointer and passes it on as the
    // address of the whole block.
    matrix44 matrix;
    matrix44 inverse;
};

MatrixPair* allocPair() {
    KxAllocator* a = cScrCollisionMoveMatrix::DTI.getAllocator();
    auto* p = a ? static_cast<MatrixPair*>(a->alloc(sizeof(MatrixPair), 16)) : nullptr;
    if (p) p->matrix = p->inverse = gSharedIdentity;
    return p;
}

void freePair(matrix44* matrix) {
    if (KxAllocator* a = cScrCollisionMoveMatrix::DTI.getAllocator()) a->free(matrix);
}

// The tolerance is absolute: one float step up from 1.0 is exactly FLT_EPSILON and still counts as
// the same, while one step up from 2.0 is twice that and counts as a change.
bool sameMatrix(const matrix44& a, const matrix44& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > FLT_EPSILON) return false;
    return true;
}

} // namespace

cScrCollisionMoveMatrix::cScrCollisionMoveMatrix() {
    for (uint32_t k = 0; k < kSlots; ++k) pointAtIdentity(k);
}

cScrCollisionMoveMatrix::~cScrCollisionMoveMatrix() {
    for (uint32_t k = 0; k < kSlots; ++k) freeSlot(k);
}

// Keeps the slot pointers non-null, since the getters dereference them untested. It frees nothing,
// so an owned pair must be released first.
void cScrCollisionMoveMatrix::pointAtIdentity(uint32_t k) {
    mpMatrix[k] = &gSharedIdentity;
    mpInvMatrix[k] = &gSharedIdentity;
}

bool cScrCollisionMoveMatrix::allocSlot(uint32_t k) {
    if (k >= kSlots || mFlgAlloc[k]) return false;
    MatrixPair* p = allocPair();
    if (!p) return false;
    mpMatrix[k] = &p->matrix;
    mpInvMatrix[k] = &p->inverse;
    mFlgAlloc[k] = 1;
    return true;
}

void cScrCollisionMoveMatrix::freeSlot(uint32_t k) {
    if (k >= kSlots) return;
    if (mFlgAlloc[k]) freePair(mpMatrix[k]);   // the pair's block starts with its matrix
    mFlgAlloc[k] = 0;
    pointAtIdentity(k);
}

void cScrCollisionMoveMatrix::reset() {
    mFlgMatResetSet = 1;
    mFlgMoveEnable = 0;
    for (uint32_t k = 0; k < kSlots; ++k) freeSlot(k);
}

bool cScrCollisionMoveMatrix::setSlotMatrix(const matrix44& m, uint32_t k) {
    if (k >= kSlots) return false;
    // A slot without its own pair gets one before the write, which would otherwise land in the
    // shared identity or, for a stopped object, in slot 0's pair.
    if (!mFlgAlloc[k] && !allocSlot(k)) return false;
    *mpMatrix[k] = m;
    // The general inverse: parts may be scaled, and the half matrix of a
    // turn is no rotation at all.
    inverseMatrix44(m, mpInvMatrix[k]);
    return true;
}

// For poses that only translate, old at x = 2 and now at x = 5 give a shift of 3. When stopped,
// both slots share one pair and the product is the identity up to rounding.
matrix44 cScrCollisionMoveMatrix::getMoveMatrix() const { return *mpInvMatrix[SLOT_OLD] * *mpMatrix[SLOT_NOW]; }

int32_t cScrCollisionMoveMatrix::setMatrix(const matrix44* m, uint8_t reset, uint8_t compare) {
    if (!m) {
        // Taken before reset(), which overwrites the flags it depends on.
        const int32_t code = !mFlgMoveEnable ? CODE_NONE : mFlgMatResetSet ? CODE_CLEARED_STOPPED : CODE_CLEARED_MOVING;
        this->reset();
        return code;
    }
    bool still = reset != 0;
    bool changed = true;
    if (compare && !reset) {
        changed = !sameMatrix(*m, *mpMatrix[SLOT_NOW]);
        // While mFlgFirstStill is set, a changed matrix still counts as stopped, so placing an
        // object away from the initial identity is not taken for a move.
        still = !changed || mFlgFirstStill;
    } else if (compare) {
        still = true;
    }
    // The blocks a set needs come first: a set that cannot have them is
    // dropped and leaves the matrix as it was.
    MatrixPair* fresh[kSlots] = {};
    const bool need[kSlots] = {true, !still, !still};
    for (uint32_t k = 0; k < kSlots; ++k)
        if (need[k] && !mFlgAlloc[k] && !(fresh[k] = allocPair())) {
            for (MatrixPair* p : fresh)
                if (p) freePair(&p->matrix);
            return -1;
        }
    // Reads the state the previous set left, so it must precede the flag updates: moving then
    // still gives 6, stopped then moving gives 5, a repeated state gives 0.
    int32_t code;
    if (!mFlgMoveEnable) code = still ? CODE_FIRST_STOPPED : CODE_FIRST_MOVING;
    else if (mFlgMatResetSet) code = still ? CODE_NONE : CODE_STARTED;
    else code = still ? CODE_STOPPED : CODE_NONE;
    mFlgMoveEnable = 1;
    mFlgMatResetSet = still ? 1 : 0;
    for (uint32_t k = 0; k < kSlots; ++k)
        if (fresh[k]) {
            // Slot 2 of a stopped matrix aliases slot 0: its fresh pair takes
            // slot 0's matrix over before the exchange.
            const matrix44 before = *mpMatrix[k], beforeInv = *mpInvMatrix[k];
            mpMatrix[k] = &fresh[k]->matrix;
            mpInvMatrix[k] = &fresh[k]->inverse;
            *mpMatrix[k] = before;
            *mpInvMatrix[k] = beforeInv;
            mFlgAlloc[k] = 1;
        }
    if (still) {
        if (compare && !reset && changed) mFlgFirstStill = 0;
        setSlotMatrix(*m, SLOT_NOW);
        // The later slots give up their pairs and alias slot 0; their cleared flags keep a later
        // freeSlot from releasing that block again.
        for (uint32_t k = SLOT_HALF; k <= SLOT_OLD; ++k) {
            if (mFlgAlloc[k]) freePair(mpMatrix[k]);
            mFlgAlloc[k] = 0;
            mpMatrix[k] = mpMatrix[SLOT_NOW];
            mpInvMatrix[k] = mpInvMatrix[SLOT_NOW];
        }
        return code;
    }
    // The former now becomes old without a copy. Both slots own pairs at this point, so the flags
    // stay right; matrix and inverse pointers must swap together because each pair is one block.
    std::swap(mpMatrix[SLOT_NOW], mpMatrix[SLOT_OLD]);
    std::swap(mpInvMatrix[SLOT_NOW], mpInvMatrix[SLOT_OLD]);
    setSlotMatrix(*m, SLOT_NOW);
    const matrix44& now = *mpMatrix[SLOT_NOW];
    const matrix44& old = *mpMatrix[SLOT_OLD];
    matrix44 half;
    // Element-wise mean: an x translation of 2 before and 6 now gives 4.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) half.m[r][c] = old.m[r][c] + (now.m[r][c] - old.m[r][c]) * 0.5f;
    setSlotMatrix(half, SLOT_HALF);
    return code;
}

namespace {

cScrCollisionMoveMatrix* asMatrix(void* o) { return static_cast<cScrCollisionMoveMatrix*>(o); }
template <uint32_t K>
const void* getSlot(void* o, void*, uint32_t) {
    return &asMatrix(o)->getMatrix(K);
}
template <uint32_t K>
void setSlot(void* o, const void* v, uint32_t) {
    matrix44 m;
    std::memcpy(&m, v, sizeof m);
    // Writes one slot and its inverse only; the move flags and the other slots stay as they are.
    asMatrix(o)->setSlotMatrix(m, K);
}
const void* getMove(void* o, void* scratch, uint32_t) {
    const matrix44 m = asMatrix(o)->getMoveMatrix();
    std::memcpy(scratch, &m, sizeof m);
    return scratch;
}

} // namespace

void cScrCollisionMoveMatrix::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "mFlgMoveEnable", &mFlgMoveEnable);
    list->addField(this, PT_BOOL, "mFlgMatResetSet", &mFlgMatResetSet);
    list->addMarker(PT_PAGEBEGIN, "Matrix Page");
    list->addAccessor(this, PT_MATRIX44, "Matrix Now", &getSlot<SLOT_NOW>, &setSlot<SLOT_NOW>);
    list->addAccessor(this, PT_MATRIX44, "Matrix Old", &getSlot<SLOT_OLD>, &setSlot<SLOT_OLD>);
    list->addAccessor(this, PT_MATRIX44, "Matrix Half", &getSlot<SLOT_HALF>, &setSlot<SLOT_HALF>);
    list->addAccessor(this, PT_MATRIX44, "Matrix Move", &getMove, nullptr, PF_READONLY | PF_NOSAVE);
    list->addMarker(PT_PAGEEND, "");
}

} // namespace nCollision
