// The deferred static-body operations: requests into the calling thread's
// row, applied once per frame by the collision update.
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/core/KxAllocator.h"

#include <new>
#include <type_traits>

// Requests to register, release, move or reset static bodies are checked when made and put into
// the calling thread's row, where they wait for applySbcQueues. That pass walks the rows kind by
// kind: moves, move resets, releases, then registrations. Move entries hold bare pointers to a
// body and a part, so they are used up before the releases of the same pass drop references.
// Registration entries hold a counted reference to their resource until applied or cancelled. The
// rows have no lock, so the pass must not run while threads are still queuing. moveSbcPart and
// moveSbcPartNow bypass the rows and run the same entries at once.
KX_IMPLEMENT_CLASS_FLAGS(sCollision::cSbcRegistReserveInfo, KxObject, "sCollision::cSbcRegistReserveInfo", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::cSbcMoveReserveInfo, KxCollisionUtil::KxLinerTree::cRegistReserveInfo,
                         "sCollision::cSbcMoveReserveInfo", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::cSbcMoveResetReserveInfo, KxObject, "sCollision::cSbcMoveResetReserveInfo", 0)

// ---- queues ----

template <class T>
void sCollision::ReserveQueue<T>::clear() {
    if (mpItems) {
        // push() constructs all mCapacity places, used or not, so the destructor runs over the
        // whole block and not just the first mCount entries.
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (uint32_t i = 0; i < mCapacity; ++i) mpItems[i].~T();
        if (mpAllocator) mpAllocator->free(mpItems);
    }
    mpItems = nullptr;
    mCount = mCapacity = 0;
}

// Returns false with the old entries untouched when there is no allocator or the allocation fails.
// The entry passed in must not lie in this queue's own block, because growing frees that block
// before the entry is read.
template <class T>
bool sCollision::ReserveQueue<T>::push(const T& e) {
    if (mCount >= mCapacity) {
        // Grown geometrically: a burst of requests costs a few blocks, not
        // one per entry.
        const uint32_t capacity = mCapacity ? mCapacity * 2 : 8;
        T* items = mpAllocator ? static_cast<T*>(mpAllocator->alloc(sizeof(T) * capacity, 16)) : nullptr;
        if (!items) return false;
        // The new block is fully built before the old one goes. With 8 entries in 8 places, the
        // ninth push makes 16 places, copies 8 and leaves 8 default-constructed. Class types copy
        // through assign(), so a registration takes its own reference before clear() destroys the
        // old entry and releases that one.
        for (uint32_t i = 0; i < capacity; ++i) {
            new (&items[i]) T();
            if (i < mCount) {
                if constexpr (std::is_class_v<T>) items[i].assign(mpItems[i]);
                else items[i] = mpItems[i];
            }
        }
        // clear() zeroes mCount, so the count is saved across it.
        const uint32_t count = mCount;
        clear();
        mpItems = items;
        mCapacity = capacity;
        mCount = count;
    }
    if constexpr (std::is_class_v<T>) mpItems[mCount].assign(e);
    else mpItems[mCount] = e;
    ++mCount;
    return true;
}

sCollision::StaticQueues::StaticQueues() {
    KxAllocator* collision = kxGetAllocator(4);
    for (uint32_t s = 0; s < kThreadSlots; ++s) {
        moves[s].setAllocator(cSbcMoveReserveInfo::DTI.getAllocator());
        moveResets[s].setAllocator(collision);
        regists[s].setAllocator(cSbcRegistReserveInfo::DTI.getAllocator());
        releases[s].setAllocator(collision);
        skins[s].setAllocator(collision);
    }
}

sCollision::StaticQueues::~StaticQueues() = default;

// Discards what is still queued without applying it: a waiting registration gives back its
// resource reference and its result is not written.
void sCollision::StaticQueues::clearAll() {
    for (uint32_t s = 0; s < kThreadSlots; ++s) {
        moves[s].clear();
        moveResets[s].clear();
        regists[s].clear();
        releases[s].clear();
        // The blocks are reached through the live entries, so they are freed while the array still
        // stands.
        for (uint32_t i = 0; i < skins[s].mCount; ++i) uDynamicSbc::freeBlocks(skins[s].mpItems[i].mBlocks);
        skins[s].clear();
    }
}

// ---- entries ----

sCollision::cSbcRegistReserveInfo::~cSbcRegistReserveInfo() { drop(); }

void sCollision::cSbcRegistReserveInfo::drop() {
    if (mpResource) mpResource->release();
    mpResource = nullptr;
}

// Takes over the entry for a new request, giving up the resource it held. A null resource is
// refused and leaves the entry as it was.
bool sCollision::cSbcRegistReserveInfo::set(rCollision* r, uint32_t* result, uint32_t type, uint32_t group) {
    if (!r) return false;
    drop();
    r->addRef();
    mpResource = r;
    mpResult = result;
    mType = type;
    mGroup = group;
    return true;
}

// Both entries end up with a reference of their own. The source must be a different entry: drop()
// nulls mpResource before it is read from the source.
void sCollision::cSbcRegistReserveInfo::assign(const cSbcRegistReserveInfo& other) {
    if (other.mpResource) other.mpResource->addRef();
    drop();
    mpResource = other.mpResource;
    mpResult = other.mpResult;
    mType = other.mType;
    mGroup = other.mGroup;
}

// The queue's reference is held until registerSbc has returned. The result is written on failure
// too, as kNoSbc, so the memory behind mpResult must stay valid until the pass or until the
// request is cancelled.
void sCollision::cSbcRegistReserveInfo::apply() {
    sCollision* sys = sCollision::get();
    const uint32_t index = sys && mpResource ? sys->registerSbc(mpResource, mType, uint8_t(mGroup)) : kNoSbc;
    drop();
    if (mpResult) *mpResult = index;
}

// Fills the entry in any case; the return value says whether the move is worth making. The box
// itself is not used, the call only checks that the part has bounds.
bool sCollision::cSbcMoveReserveInfo::set(Sbc* body, Sbc::Parts* part, const matrix44& m, uint8_t reset) {
    mpSbc = body;
    mpParts = part;
    mMatrix = m;
    mReset = reset;
    aabb box;
    return body && part && body->mpScrollModel && body->isActive() && part->isActive() && part->getResourceAABB(&box);
}

void sCollision::cSbcMoveReserveInfo::assign(const cSbcMoveReserveInfo& other) {
    mpSbc = other.mpSbc;
    mpParts = other.mpParts;
    mReset = other.mReset;
    mMatrix = other.mMatrix;
}

// Activity and bounds were checked in set() when the request was made and are not checked again
// here.
int32_t sCollision::cSbcMoveReserveInfo::apply() { return mpSbc ? mpSbc->movePart(mpParts, &mMatrix, mReset) : 0; }

int32_t sCollision::cSbcMoveResetReserveInfo::apply() {
    return mpSbc && mpParts ? mpSbc->resetPartMove(mpParts->mPartsIndex) : 0;
}

// ---- requests ----

matrix44 sCollision::matrixFromQuat(const vector3& p, const quaternion& q) {
    // The rows are the turned axes and the last row is the position, for row vectors. A quarter
    // turn about z, (0, 0, 0.7071, 0.7071), gives a first row of (0, 1, 0): x turns into y.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Not normalised first: callers hand unit quaternions.
    return matrix44{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
                     {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
                     {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
                     {p.x, p.y, p.z, 1}}};
}

void sCollision::queueSbcRegist(rCollision* r, uint32_t* result, uint32_t type, uint8_t groupNo) {
    if (!r || !mpQueues) return;
    // Only this thread's row is searched, so requests for one result made from two threads are not
    // merged. Neither are requests without a result.
    ReserveQueue<cSbcRegistReserveInfo>& q = mpQueues->regists[getThreadSlot()];
    // A second request for the same result in one frame replaces the first:
    // both applied, the first body would stay registered with no owner.
    if (result)
        for (uint32_t i = 0; i < q.mCount; ++i)
            if (q.mpItems[i].mpResult == result) {
                q.mpItems[i].set(r, result, type, groupNo);
                return;
            }
    // The local entry holds one reference and push() takes another for the queued copy. The local
    // one is released on return, so a failed push leaves no reference behind.
    cSbcRegistReserveInfo e;
    if (e.set(r, result, type, groupNo)) q.push(e);
}

// Reaches only the calling thread's row, so a request has to be cancelled from the slot that
// queued it.
void sCollision::cancelSbcRegist(uint32_t* result) {
    if (!result || !mpQueues) return;
    ReserveQueue<cSbcRegistReserveInfo>& q = mpQueues->regists[getThreadSlot()];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < q.mCount; ++i) {
        if (q.mpItems[i].mpResult == result) continue;
        // Closes the gaps in order: of A, X, B with X cancelled, B is copied to place 1 and place
        // 2 is dropped below. An entry that has not shifted is skipped, since assign() must not
        // get itself as source.
        if (kept != i) q.mpItems[kept].assign(q.mpItems[i]);
        ++kept;
    }
    // The places beyond the kept entries hold no reference any more.
    for (uint32_t i = kept; i < q.mCount; ++i) {
        q.mpItems[i].drop();
        q.mpItems[i].mpResult = nullptr;
    }
    q.mCount = kept;
}

// The body is deactivated at once, but its reference is dropped only in the pass, after the queued
// moves that may still point at it.
void sCollision::queueSbcRelease(uint32_t index) {
    Sbc* b = index == kNoSbc ? nullptr : getSbc(index);
    if (!b || !mpQueues) return;
    b->setActive(0);
    mpQueues->releases[getThreadSlot()].push(index);
}

// Several moves of one part in a frame all stay queued and are applied in the order of request
// within the row.
void sCollision::queueSbcPartMove(uint32_t index, uint32_t part, const matrix44& m, uint8_t reset) {
    Sbc* b = getSbc(index);
    Sbc::Parts* p = b ? b->getPart(part) : nullptr;
    if (!p || !mpQueues) return;
    cSbcMoveReserveInfo e;
    if (e.set(b, p, m, reset)) mpQueues->moves[getThreadSlot()].push(e);
}

void sCollision::queueSbcPartMoveQuat(uint32_t index, uint32_t part, const vector3& pos, const quaternion& rot,
                                      uint8_t reset) {
    queueSbcPartMove(index, part, matrixFromQuat(pos, rot), reset);
}

void sCollision::queueSbcAllPartsMove(uint32_t index, const matrix44& m, uint8_t reset) {
    const Sbc* b = getSbc(index);
    if (!b || !b->mpScrollModel) return;
    // Each part passes its own check, so one that is refused does not stop the others.
    for (uint32_t i = 0; i < b->getPartsNum(); ++i) queueSbcPartMove(index, i, m, reset);
}

void sCollision::queueSbcAllPartsMoveQuat(uint32_t index, const vector3& pos, const quaternion& rot, uint8_t reset) {
    queueSbcAllPartsMove(index, matrixFromQuat(pos, rot), reset);
}

// An id may belong to several parts and all of them are moved. The resource's part index is used
// as the body's, so both must number their parts alike.
void sCollision::queueSbcPartsMoveById(uint32_t index, uint32_t partId, const matrix44& m, uint8_t reset) {
    const Sbc* b = getSbc(index);
    const rCollision* r = b ? b->mpScrollModel : nullptr;
    for (uint32_t i = 0; r && i < r->getPartsNum(); ++i)
        if (r->getPart(i)->partId == partId) queueSbcPartMove(index, i, m, reset);
}

void sCollision::queueSbcPartsMoveByIdQuat(uint32_t index, uint32_t partId, const vector3& pos, const quaternion& rot,
                                           uint8_t reset) {
    queueSbcPartsMoveById(index, partId, matrixFromQuat(pos, rot), reset);
}

void sCollision::queueSbcPartMoveReset(uint32_t index, uint32_t part) {
    Sbc* b = getSbc(index);
    Sbc::Parts* p = b ? b->getPart(part) : nullptr;
    if (!p || !mpQueues) return;
    cSbcMoveResetReserveInfo e;
    if (e.set(b, p)) mpQueues->moveResets[getThreadSlot()].push(e);
}

void sCollision::queueSbcAllPartsMoveReset(uint32_t index) {
    const Sbc* b = getSbc(index);
    if (!b || !b->mpScrollModel) return;
    for (uint32_t i = 0; i < b->getPartsNum(); ++i) queueSbcPartMoveReset(index, i);
}

void sCollision::queueSbcPartsMoveResetById(uint32_t index, uint32_t partId) {
    const Sbc* b = getSbc(index);
    const rCollision* r = b ? b->mpScrollModel : nullptr;
    for (uint32_t i = 0; r && i < r->getPartsNum(); ++i)
        if (r->getPart(i)->partId == partId) queueSbcPartMoveReset(index, i);
}

// A null matrix asks for a move reset and works without a scroll model; a real move needs one.
// Returns 0 when the part is missing or the move is refused.
int32_t sCollision::moveSbcPartNow(Sbc* body, uint32_t part, const matrix44* m, uint8_t reset) {
    Sbc::Parts* p = body ? body->getPart(part) : nullptr;
    if (!p) return 0;
    if (!m) {
        cSbcMoveResetReserveInfo e;
        e.set(body, p);
        return e.apply();
    }
    if (!body->mpScrollModel) return 0;
    cSbcMoveReserveInfo e;
    return e.set(body, p, *m, reset) ? e.apply() : 0;
}

int32_t sCollision::moveSbcPart(uint32_t index, uint32_t part, const matrix44* m, uint8_t reset) {
    Sbc* b = getSbc(index);
    if (!b || (m && !b->mpScrollModel)) return 0;
    return moveSbcPartNow(b, part, m, reset);
}

// Within a kind the rows run by slot number, so requests from different threads are not applied in
// the order they were made.
void sCollision::applySbcQueues() {
    if (!mpQueues) return;
    StaticQueues& q = *mpQueues;
    for (uint32_t s = 0; s < kThreadSlots; ++s) {
        for (uint32_t i = 0; i < q.moves[s].mCount; ++i) q.moves[s].mpItems[i].apply();
        // Only the count goes back to zero; the block is kept and its places are reused by the
        // next frame's pushes.
        q.moves[s].mCount = 0;
    }
    for (uint32_t s = 0; s < kThreadSlots; ++s) {
        for (uint32_t i = 0; i < q.moveResets[s].mCount; ++i) q.moveResets[s].mpItems[i].apply();
        q.moveResets[s].mCount = 0;
    }
    for (uint32_t s = 0; s < kThreadSlots; ++s) {
        for (uint32_t i = 0; i < q.releases[s].mCount; ++i) {
            // The index is looked up again here, and one that no longer yields a body is skipped.
            // Releases run before registrations, so they cannot hit a body registered in this
            // pass.
            if (Sbc* b = getSbc(q.releases[s].mpItems[i])) b->releaseRef();
        }
        q.releases[s].mCount = 0;
    }
    for (uint32_t s = 0; s < kThreadSlots; ++s) {
        for (uint32_t i = 0; i < q.regists[s].mCount; ++i) q.regists[s].mpItems[i].apply();
        q.regists[s].mCount = 0;
    }
}

// The skinned-body queue appends from sCollisionSkin.cpp.
template class sCollision::ReserveQueue<sCollision::StaticQueues::SkinRequest>;
