/*
 * Builds and tears down the collision system, drives its frame and serves the settings, block pool
 * and scratch shapes that collision queries use. A frame runs from beginFrame, which opens the
 * collider's pass list, to update, which first brings the static world up to date and then runs
 * the contact pass on it. The instance is published through a global pointer and the angle table
 * through a second one that later instances adopt; both are read with acquire and written with
 * release. Scratch shapes are split by thread slot and need no lock, while the block pool has its
 * own. The property page at the end goes through the same setters as the code, so derived values
 * stay in step.
 */
#include "engine/collision/sCollision.h"
#include "engine/collision/uScrollCollision.h"

#include "engine/app/sMain.h"
#include "engine/app/sResource.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS_FLAGS(sCollision, cSystem, "sCollision", 0)

namespace {

// Null while no system is published. It is a plain pointer, so each access goes through
// std::atomic_ref; a direct read would lose the ordering that get relies on.
sCollision* gCollision = nullptr;
// The angle table outlives every system: it is built once for the program
// and never freed.
uint16_t* gAngleTable = nullptr;

constexpr double kDegreesToRadians = 0.017453292;

} // namespace

// Each array holds 6 x 25 = 150 shapes. Shape k of slot s is entry k * 25 + s, so shape 2 of slot
// 3 is entry 53, and two slots never share an entry.
struct sCollision::ScratchShapes {
    static constexpr uint32_t kCount = kScratchPerSlot * kThreadSlots;
    KxGeomOBB boxes[kCount];
    KxGeomSphere spheres[kCount];
    KxGeomCapsule capsules[kCount];
    KxGeomTriangle triangles[kCount];
    KxGeomLineSegment segments[kCount];
    KxGeomAABB aabbs[kCount];
};

// The acquire load pairs with the release store in the constructor: a thread that sees the pointer
// also sees the static-world parts created before that store.
sCollision* sCollision::get() { return std::atomic_ref<sCollision*>(gCollision).load(std::memory_order_acquire); }

// Answers null when the class has no allocator or the allocator has no room, so the caller must
// test the result before constructing in it.
void* sCollision::allocate(size_t size, uint32_t alignment) {
    KxAllocator* a = DTI.getAllocator();
    return a ? a->alloc(size, alignment, DTI.getClassId()) : nullptr;
}

sCollision::sCollision() {
    // The scratch shapes live for the system's life; without them the
    // scratch accessor answers null.
    if (KxAllocator* a = DTI.getAllocator())
        if (void* p = a->alloc(sizeof(ScratchShapes), 16)) mpScratch = new (p) ScratchShapes;
    // The static world; a part that cannot be had leaves its accessors
    // answering as for an empty world.
    mpSbcArray = new cSbcArrayBP;
    mpSbcObject = new SbcObject;
    mpSkinMesh = new cSbcSkinMesh;
    mpHeightField = new cSbcHeightField;
    if (KxAllocator* a = kxGetAllocator(4))
        if (void* p = a->alloc(sizeof(StaticQueues), 16)) mpQueues = new (p) StaticQueues;
    // needsLock depends on this flag; with it set, mUpdateLock alone decides whether update takes
    // the lock.
    mOwnLock = 1;
    // Published only after the static-world parts have been tried, so code that finds the system
    // through get also finds their pointers settled, null or not.
    std::atomic_ref<sCollision*>(gCollision).store(this, std::memory_order_release);
    createTraverseStacks();
    setSlopeAngle(45.0f);   // raises the still-zero wall angle too
    setWallAngle(80.0f);
    setCeilingAngle(-10.0f);
    for (uint32_t s = 0; s < kThreadSlots; ++s) {
        mFirstSelector[s] = 2;
        mSecondSelector[s] = 0;
    }
    // The channels must exist before nodes are registered or contacts requested, since both
    // address them by channel bit.
    mCollider.createChannels(kChannels);
    mRunColliderInSystem = true;
    // Kept squared: 9000000 is a length of 3000, which is what getThresholdRayLength returns.
    mThresholdRayLengthSq = 9000000.0f;
    // 131072 / 832 gives 157 whole blocks; the remaining 448 bytes are not allocated. If the
    // memory cannot be had the pool stays empty and allocPoolBlock answers null.
    mBlockPool.setup(sResource::DTI.getAllocator(), kPoolBytes, kPoolBlockSize);
}

// The order matters. Bodies are released while the array, the queues and the global pointer still
// stand; then the pointer is cleared, so that units reacting to the later deletions find no
// system. The collider and the block pool are members and go after this body has run.
sCollision::~sCollision() {
    forceReleaseAllSbc();
    // Cleared only when this instance is the published one, so destroying another instance does
    // not hide the one in use.
    if (get() == this) std::atomic_ref<sCollision*>(gCollision).store(nullptr, std::memory_order_release);
    delete mpSbcArray;
    mpSbcArray = nullptr;
    if (mpSbcObject) {
        // Units still registered forget their leaves, which go with the trees.
        for (uint32_t i = 0; i < mpSbcObject->getGeometryNum(); ++i)
            if (uScrollCollisionGeometry* u = mpSbcObject->getGeometryUnit(i)) *u->handle() = ScrGeometryHandle{};
        delete mpSbcObject;
        mpSbcObject = nullptr;
    }
    if (mpQueues) {
        // Built with placement new, so the destructor is called by hand and the memory goes back
        // to allocator 4, where the constructor got it. The scratch shapes below follow the same
        // pattern with the class's allocator.
        mpQueues->~StaticQueues();
        if (KxAllocator* a = kxGetAllocator(4)) a->free(mpQueues);
        mpQueues = nullptr;
    }
    // Units still listed find no system and leave the list alone.
    delete mpSkinMesh;
    mpSkinMesh = nullptr;
    delete mpHeightField;
    mpHeightField = nullptr;
    if (mpScratch) {
        mpScratch->~ScratchShapes();
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpScratch);
        mpScratch = nullptr;
    }
    releaseTraverseStacks();
    // The angle table is never freed: the scene-effect code may still hold it.
}

// ---- frame ----

void sCollision::beginFrame() {
    // Between this call and the end of update, isFrameBegun is true and isUpdated false; update
    // flips both, so the two flags tell which half of the frame is running.
    mFrameBegun = true;
    mUpdated = false;
    mCollider.beginFrame();
}

// The steps run from the world to its users: geometry units, queued body changes, queued skin
// requests, the skinned meshes themselves, then the contact pass. The requests come before the
// mesh update so that newly registered units take part in it and removed ones do not.
void sCollision::update() {
    // The system's own lock flag is always set, so the lock is taken
    // whenever the setting asks for it.
    cSystem* locked = mUpdateLock && needsLock() ? this : nullptr;
    if (locked) lock();
    if (mpSbcObject) mpSbcObject->updateAll();
    applySbcQueues();
    applySkinRequests();
    if (mpSkinMesh) mpSkinMesh->update();
    // With the flag off, update leaves the contacts alone and the pass has to be started through
    // the collider by someone else.
    if (mRunColliderInSystem) mCollider.runPass();
    mFrameBegun = false;
    mUpdated = true;
    if (locked) unlock();
}

void sCollision::finishContacts() { mCollider.finishContacts(); }

void sCollision::reset() {
    forceReleaseAllSbc();
    // Mask 0 selects no channel.
    mCollider.reserve(0, 0, 0);
}

// The world shift: every part's matrices take the new translation; a moving
// part goes through its previous pose first so that it stays moving.
void sCollision::notify(uintptr_t, uintptr_t b) {
    // The second argument carries the address of a vector3; the first is unused. A null address
    // leaves the world as it is.
    const auto* pos = reinterpret_cast<const vector3*>(b);
    if (!pos) return;
    for (uint32_t i = 0; i < getSbcNum(); ++i) {
        Sbc* body = getSbc(i);
        // Empty slots are skipped, and so are bodies without a scroll model.
        if (!body || !body->mpScrollModel) continue;
        for (uint32_t k = 0; k < body->getPartsNum(); ++k) {
            const cSbcMoveMatrix& mm = body->getPart(k)->mMatrixInfo;
            // Both poses are copied before any move, because mm refers to the live part and the
            // first move below may change what it holds.
            matrix44 now = mm.getMatrix(cSbcMoveMatrix::SLOT_NOW), old = mm.getMatrix(cSbcMoveMatrix::SLOT_OLD);
            // The translation is replaced, not added to: a part at x = 100 that receives x = 5
            // ends at 5. The rotation rows keep their values.
            now.m[3][0] = old.m[3][0] = pos->x;
            now.m[3][1] = old.m[3][1] = pos->y;
            now.m[3][2] = old.m[3][2] = pos->z;
            now.m[3][3] = old.m[3][3] = 1.0f;
            if (mm.isMoving()) moveSbcPartNow(body, k, &old, 0);
            moveSbcPartNow(body, k, &now, 0);
        }
    }
    if (mpSbcObject) mpSbcObject->setAllTranslation(*pos);
}

// Only the low 30 bits are compared. Bit 30 of the attribute inverts the test: the polygon then
// matches when it has a bit outside the mask. With mask 3, attribute 6 matches through bit 1;
// 0x40000006 matches through bit 2, which the mask lacks; 0x40000001 does not match. An attribute
// whose low 30 bits are zero fails either way.
bool sCollision::isFilterMatch(uint32_t mask, const uint32_t* attribute) {
    if (!attribute) return false;
    const uint32_t m = mask & 0x3FFFFFFFu;
    const uint32_t a = *attribute & 0x3FFFFFFFu;
    if (*attribute & 0x40000000u) return (a & ~m & 0x3FFFFFFFu) != 0;
    return (a & m) != 0;
}

void sCollision::getDefaultColor(color* out, uint32_t, uint32_t, uint32_t) {
    if (out) *out = {128, 128, 128, 255};
}

void sCollision::getOverlayColor(color* out, uint32_t, uint32_t, uint32_t) {
    if (out) *out = {255, 255, 255, 63};
}

// ---- thread slots ----

uint32_t sCollision::getThreadSlot() {
    // Without a main system there are no job threads: every thread is the
    // update thread's, as before the job threads start.
    const sMain* main = IMain();
    if (!main) return 0;
    const int32_t job = main->getJobThreadIndex();
    // Job threads use their own index, 0 to 15, as the slot, and delay-job threads follow from 16.
    // The range checks keep an index outside its group from landing in a row that belongs to
    // another thread.
    if (job >= 0 && job < int32_t(kDelaySlotBase)) return uint32_t(job);
    const int32_t delay = main->getDelayJobThreadIndex();
    if (delay >= 0 && delay < int32_t(sMain::kMaxDelayJobThreads)) return kDelaySlotBase + uint32_t(delay);
    // Any other thread takes the row no worker owns, one such thread at a time.
    return kOtherThreadSlot;
}

// ---- angle table ----

const uint16_t* sCollision::getAngleTable() const {
    // std::atomic_ref needs a non-const object, hence the cast; the member is only read here.
    return std::atomic_ref<uint16_t*>(const_cast<uint16_t*&>(mpAngleTable)).load(std::memory_order_acquire);
}

// Checks once without the lock and again under it, so of several threads arriving together one
// builds and the others take its result. A table left by an earlier system is adopted instead of
// being built again. When allocation fails nothing is stored, so a later call tries again.
const uint16_t* sCollision::buildAngleTable() {
    if (const uint16_t* t = getAngleTable()) return t;
    cSystemLock lock(this);
    if (const uint16_t* t = getAngleTable()) return t;
    if (uint16_t* t = std::atomic_ref<uint16_t*>(gAngleTable).load(std::memory_order_acquire)) {
        std::atomic_ref<uint16_t*>(mpAngleTable).store(t, std::memory_order_release);
        return t;
    }
    KxAllocator* a = sResource::DTI.getAllocator();
    auto* table = a ? static_cast<uint16_t*>(a->alloc(kAngleTableSize * sizeof(uint16_t), 16)) : nullptr;
    if (!table) return nullptr;
    for (uint32_t i = 0; i < kAngleTableSize; ++i) {
        // Valid indices run from 0 to 65534 and stand for -32768 to 32766. Each step adds about
        // 40.74, so entry 32768 is 0, entry 32769 is 41, and entry 32767 rounds to -41.
        const int32_t v = int32_t(i) - 32768;
        // Single precision: the table's values are those of the float product.
        const float turns = float(v) * 0.0625f * 651.8986f;
        const long n = std::lrint(turns);   // nearest, ties to even
        // Going through uint32_t wraps negative values modulo 2^32, so the mask yields their place
        // in 0 to 4095: -41 becomes 4055.
        table[i] = uint16_t(uint32_t(n) & 4095u);
    }
    // Stored only after the loop has filled the table; the release order keeps a reader from
    // seeing the pointer before the entries.
    std::atomic_ref<uint16_t*>(gAngleTable).store(table, std::memory_order_release);
    std::atomic_ref<uint16_t*>(mpAngleTable).store(table, std::memory_order_release);
    return table;
}

// ---- block pool ----

sCollision::BlockPool::~BlockPool() {
    if (mpAllocator) {
        if (mpStorage) mpAllocator->free(mpStorage);
        if (mpTable) mpAllocator->free(mpTable);
    }
    mpStorage = nullptr;
    mpTable = nullptr;
}

// Takes both blocks or neither: if the table fails, the storage is given back. The pointers are
// set only on success, and alloc and free refuse to work while they are null.
bool sCollision::BlockPool::setup(KxAllocator* allocator, uint32_t bytes, uint32_t blockSize) {
    mpAllocator = allocator;
    mBlockSize = blockSize;
    mBlockCount = 0;
    mLastIndex = 0;
    if (!allocator || blockSize == 0) return false;
    const uint32_t count = bytes / blockSize;
    if (count == 0) return false;
    auto* storage = static_cast<unsigned char*>(allocator->alloc(size_t(count) * blockSize, 16));
    if (!storage) return false;
    auto* table = static_cast<Entry*>(allocator->alloc(size_t(count) * sizeof(Entry), 16));
    if (!table) {
        allocator->free(storage);
        return false;
    }
    std::memset(storage, 0, size_t(count) * blockSize);
    std::memset(table, 0, size_t(count) * sizeof(Entry));
    // The whole area starts as one free run. From here on the run lengths, followed from entry 0,
    // must add up to the block count, because alloc finds its way by jumping from run to run.
    table[0].runLength = count;
    mpStorage = storage;
    mpTable = table;
    mBlockCount = count;
    return true;
}

// Walks the runs from block 0 and takes the first free one that is long enough, joining neighbours
// on the way. Null when no run fits, even if enough single blocks are free in scattered places.
void* sCollision::BlockPool::alloc(uint32_t size) {
    if (!mpTable || !mBlockSize) return nullptr;
    // One block more than the whole blocks the size fills, also when it
    // divides evenly.
    const uint32_t n = size / mBlockSize + 1;
    plat::ScopedLock l(mLock);
    uint32_t i = 0;
    while (i < mBlockCount) {
        Entry& e = mpTable[i];
        if (e.inUse) {
            i += e.runLength;
            continue;
        }
        // A free run too short takes in the free runs that follow it.
        uint32_t next = i + e.runLength;
        // This is where free runs that free left unjoined become one. The absorbed entries keep
        // old values, but the walk jumps over them.
        while (e.runLength < n && next < mBlockCount && !mpTable[next].inUse) {
            e.runLength += mpTable[next].runLength;
            next = i + e.runLength;
        }
        if (e.runLength >= n) {
            const uint32_t rest = e.runLength - n;
            e.runLength = n;
            e.inUse = 1;
            // The unused bytes at the end: 732 for a request of 100, 832 for a request of 832. It
            // never exceeds one block, so it fits 16 bits with this block size.
            e.tail = uint16_t(uint64_t(n) * mBlockSize - size);
            // The blocks not needed become a free run of their own; without this entry the walk
            // would read a stale length after the taken run. No entry is written when the fit is
            // exact, as it would overwrite the next run or lie past the table.
            if (rest) mpTable[i + n] = {rest, 0, 0};
            mLastIndex = i;
            return mpStorage + size_t(mBlockSize) * i;
        }
        i = next;
    }
    return nullptr;
}

bool sCollision::BlockPool::free(void* block) {
    if (!block || !mpStorage || !mBlockSize) return false;
    const auto* p = static_cast<const unsigned char*>(block);
    // Pointers outside the storage are turned away before the subtraction, and the remainder test
    // below refuses those that are not at the start of a block.
    if (p < mpStorage || p >= mpStorage + size_t(mBlockCount) * mBlockSize) return false;
    const size_t offset = size_t(p - mpStorage);
    if (offset % mBlockSize) return false;
    const uint32_t index = uint32_t(offset / mBlockSize);
    plat::ScopedLock l(mLock);
    // Only the start of a run in use is released: a second release, or a
    // block inside a run, would merge runs that are not free. Entries inside
    // runs are stale but never marked in use (only a taken run's first
    // entry is, and a run is taken only from free blocks).
    const uint32_t i = index;
    if (!mpTable[i].inUse) return false;
    Entry& e = mpTable[i];
    e.inUse = 0;
    e.tail = 0;
    const uint32_t next = i + e.runLength;
    // Joins only the run that follows. A free run in front is not looked for, since the table has
    // no backward link; alloc joins it when its walk gets there.
    if (next < mBlockCount && !mpTable[next].inUse) e.runLength += mpTable[next].runLength;
    return true;
}

void* sCollision::allocPoolBlock(uint32_t size) { return mBlockPool.alloc(size); }

void sCollision::freePoolBlock(PoolBuffer* buffer) {
    // An empty handle is ignored, so releasing the same handle twice does nothing the second time.
    if (!buffer || !buffer->mpBlock) return;
    mBlockPool.free(buffer->mpBlock);
    // The handle lets go of the run: a later growth starts afresh instead
    // of writing into blocks another caller may hold by now.
    buffer->mpBlock = nullptr;
    buffer->mCount = 0;
}

void sCollision::PoolBuffer::release() {
    // Without a system the handle is left as it is, since the storage belongs to the pool and is
    // freed with it.
    if (sCollision* c = sCollision::get()) c->freePoolBlock(this);
}

// ---- scratch shapes and boxes ----

namespace {
vector3 moved(const vector3& p, const vector3& o) { return {p.x + o.x, p.y + o.y, p.z + o.z, 0.0f}; }
} // namespace

// Hands out the shape as it was last left, without setting it. Unlike the translated form below it
// takes the slot from the caller, who must pass its own to stay clear of other threads.
KxGeometry* sCollision::getScratchGeometry(uint32_t type, uint32_t k, uint32_t slot) {
    if (!mpScratch || k >= kScratchPerSlot || slot >= kThreadSlots) return nullptr;
    const uint32_t i = k * kThreadSlots + slot;
    switch (type) {
    case GEOM_LINESEGMENT: return &mpScratch->segments[i];
    case GEOM_SPHERE: return &mpScratch->spheres[i];
    case GEOM_CAPSULE: return &mpScratch->capsules[i];
    case GEOM_AABB: return &mpScratch->aabbs[i];
    case GEOM_OBB: return &mpScratch->boxes[i];
    case GEOM_TRIANGLE: return &mpScratch->triangles[i];
    default: return nullptr;
    }
}

// The result belongs to the calling thread's slot and holds until the same thread asks for the
// same k and class again; a query needing two shapes of one class at once must use different k
// values. The source shape is not changed.
KxGeometry* sCollision::getTranslatedScratchGeometry(const KxGeometry& g, uint32_t k, const vector3& o) {
    if (!mpScratch || k >= kScratchPerSlot) return nullptr;
    const uint32_t i = k * kThreadSlots + getThreadSlot();
    // mType picks the case and the class check confirms it before the static_cast, so a shape
    // whose type value and class disagree gives null instead of being misread.
    switch (g.mType) {
    case GEOM_LINESEGMENT: {
        if (!g.isKindOf(&KxGeomLineSegment::DTI)) return nullptr;
        const linesegment& s = static_cast<const KxGeomLineSegment&>(g).mLineSegment;
        KxGeomLineSegment& out = mpScratch->segments[i];
        out.mLineSegment = linesegment(moved(s.p0, o), moved(s.p1, o));
        return &out;
    }
    case GEOM_SPHERE: {
        if (!g.isKindOf(&KxGeomSphere::DTI)) return nullptr;
        const sphere& s = static_cast<const KxGeomSphere&>(g).mSphere;
        KxGeomSphere& out = mpScratch->spheres[i];
        out.mSphere = {{s.pos.x + o.x, s.pos.y + o.y, s.pos.z + o.z}, s.r};
        return &out;
    }
    case GEOM_CAPSULE: {
        if (!g.isKindOf(&KxGeomCapsule::DTI)) return nullptr;
        const capsule& c = static_cast<const KxGeomCapsule&>(g).mCapsule;
        KxGeomCapsule& out = mpScratch->capsules[i];
        out.mCapsule.p0 = moved(c.p0, o);
        out.mCapsule.p1 = moved(c.p1, o);
        out.mCapsule.r = c.r;
        return &out;
    }
    case GEOM_AABB: {
        if (!g.isKindOf(&KxGeomAABB::DTI)) return nullptr;
        const aabb& b = static_cast<const KxGeomAABB&>(g).mAABB;
        KxGeomAABB& out = mpScratch->aabbs[i];
        out.mAABB = {moved(b.minpos, o), moved(b.maxpos, o)};
        return &out;
    }
    case GEOM_OBB: {
        if (!g.isKindOf(&KxGeomOBB::DTI)) return nullptr;
        KxGeomOBB& out = mpScratch->boxes[i];
        out.mOBB.copy(static_cast<const KxGeomOBB&>(g).mOBB);
        // Row 3 of the matrix is the translation, so adding to it moves the box while its
        // orientation and size stay as copied.
        out.mOBB.coord.m[3][0] += o.x;
        out.mOBB.coord.m[3][1] += o.y;
        out.mOBB.coord.m[3][2] += o.z;
        return &out;
    }
    case GEOM_TRIANGLE: {
        if (!g.isKindOf(&KxGeomTriangle::DTI)) return nullptr;
        const triangle& t = static_cast<const KxGeomTriangle&>(g).mTriangle;
        KxGeomTriangle& out = mpScratch->triangles[i];
        out.mTriangle.p0 = moved(t.p0, o);
        out.mTriangle.p1 = moved(t.p1, o);
        out.mTriangle.p2 = moved(t.p2, o);
        return &out;
    }
    default:
        return nullptr;
    }
}

// The box around both inputs, with w lanes 0. The minimum is finished before the maximum is read
// and neither uses the other, so out may be a or b.
void sCollision::mergeAABB(aabb* out, const aabb& a, const aabb& b) {
    if (!out) return;
    out->minpos = {std::fmin(a.minpos.x, b.minpos.x), std::fmin(a.minpos.y, b.minpos.y),
                   std::fmin(a.minpos.z, b.minpos.z), 0.0f};
    out->maxpos = {std::fmax(a.maxpos.x, b.maxpos.x), std::fmax(a.maxpos.y, b.maxpos.y),
                   std::fmax(a.maxpos.z, b.maxpos.z), 0.0f};
}

// ---- terrain angles ----

void sCollision::setSlopeAngle(float a) {
    mSlopeAngle = a;
    // sin(90 - a) is the cosine of a: 45 degrees gives about 0.7071.
    mSlopeCosine = float(std::sin((90.0 - double(a)) * kDegreesToRadians));
    // Keeps slope at or below wall by lifting the wall with it. Slope 85 against wall 80 moves
    // both to 85, and the cosine is copied so that it matches its angle.
    if (a > mWallAngle) {
        mWallAngle = a;
        mWallCosine = mSlopeCosine;
    }
}

void sCollision::setWallAngle(float a) {
    mWallAngle = a;
    mWallCosine = float(std::sin((90.0 - double(a)) * kDegreesToRadians));
    // The counterpart of the rule in setSlopeAngle: a wall set below the slope pulls the slope
    // down. A pair with slope at or below wall therefore ends up as given, whichever is set first.
    if (a < mSlopeAngle) {
        mSlopeAngle = a;
        mSlopeCosine = mWallCosine;
    }
}

void sCollision::setCeilingAngle(float a) {
    mCeilingAngle = a;
    // The sine, unlike the two cosines above: -10 degrees gives about -0.1736. The ceiling angle
    // is not tied to the slope or the wall.
    mCeilingSine = float(std::sin(double(a) * kDegreesToRadians));
}

// Ranges are derived from the three angles, not stored. With 45, 80 and -10 they are ground (0,
// 45), slope (45, 35), wall plus (80, 10), wall minus (-10, 10) and ceiling (-90, 80). The second
// form in each case swaps the ends so that the length does not turn negative.
rangef sCollision::getAngleRange(uint32_t which) const {
    const float s = mSlopeAngle, w = mWallAngle, c = mCeilingAngle;
    switch (which) {
    case RANGE_GROUND: return s > 0.0f ? rangef{0.0f, s} : rangef{s, -s};
    case RANGE_SLOPE: return w > s ? rangef{s, w - s} : rangef{w, s - w};
    case RANGE_WALL_PLUS: return w < 90.0f ? rangef{w, 90.0f - w} : rangef{90.0f, w - 90.0f};
    case RANGE_WALL_MINUS: return c < 0.0f ? rangef{c, -c} : rangef{0.0f, c};
    case RANGE_CEILING: return c > -90.0f ? rangef{-90.0f, c + 90.0f} : rangef{c, -90.0f - c};
    default: return {0.0f, 0.0f};
    }
}

// Only the end that an angle defines is used: ground and ceiling take start + length, the two
// walls take start, and slope takes both. Ceiling (-90, 80) thus sets -10. Neighbouring ranges
// move along, as they share these angles.
void sCollision::setAngleRange(uint32_t which, const rangef& v) {
    switch (which) {
    case RANGE_GROUND: setSlopeAngle(v.start + v.length); break;
    case RANGE_SLOPE:
        setSlopeAngle(v.start);
        setWallAngle(v.start + v.length);
        break;
    case RANGE_WALL_PLUS: setWallAngle(v.start); break;
    case RANGE_WALL_MINUS: setCeilingAngle(v.start); break;
    case RANGE_CEILING: setCeilingAngle(v.start + v.length); break;
    default: break;
    }
}

float sCollision::getThresholdRayLength() const { return std::sqrt(mThresholdRayLengthSq); }

// The sign is lost in the square, so -3000 reads back as 3000.
void sCollision::setThresholdRayLength(float length) { mThresholdRayLengthSq = length * length; }

// ---- property page ----

namespace {

sCollision* as(void* o) { return static_cast<sCollision*>(o); }

template <uint32_t V>
uint32_t constantU32(void*, uint32_t) {
    return V;
}
float getSlope(void* o, uint32_t) { return as(o)->getSlopeAngle(); }
void setSlope(void* o, float v, uint32_t) { as(o)->setSlopeAngle(v); }
float getWall(void* o, uint32_t) { return as(o)->getWallAngle(); }
void setWall(void* o, float v, uint32_t) { as(o)->setWallAngle(v); }
float getCeiling(void* o, uint32_t) { return as(o)->getCeilingAngle(); }
void setCeiling(void* o, float v, uint32_t) { as(o)->setCeilingAngle(v); }
// The range is computed on demand, so there is no member to point at; it is written to the buffer
// the property code supplies, and that buffer is returned.
template <uint32_t W>
const void* getRange(void* o, void* scratch, uint32_t) {
    *static_cast<rangef*>(scratch) = as(o)->getAngleRange(W);
    return scratch;
}
template <uint32_t W>
void setRange(void* o, const void* v, uint32_t) {
    rangef r;
    // The value arrives as untyped memory, so it is copied out instead of being read through a
    // cast pointer.
    std::memcpy(&r, v, sizeof r);
    as(o)->setAngleRange(W, r);
}
uint32_t getSbcCount(void* o, uint32_t) { return as(o)->getSbcNum(); }
// The same count as getSbcCount, in the signature the list accessor takes.
uint32_t sbcListCount(void* o) { return as(o)->getSbcNum(); }
KxObject* sbcListGet(void* o, uint32_t i) { return as(o)->getSbc(i); }
void sbcListSet(void* o, KxObject* v, uint32_t i) {
    if (sCollision::cSbcArrayBP* a = as(o)->getSbcArray()) a->setElement(i, kxCast<sCollision::Sbc>(v));
}
// A smaller list deletes the bodies past it; a larger one adds empty slots.
void sbcListResize(void* o, uint32_t n) {
    sCollision::cSbcArrayBP* a = as(o)->getSbcArray();
    if (!a) return;
    if (n < a->mLength) a->setLength(n);
    else a->resize(n);
}
float getRayLength(void* o, uint32_t) { return as(o)->getThresholdRayLength(); }
void setRayLength(void* o, float v, uint32_t) { as(o)->setThresholdRayLength(v); }

// For values that are shown but can be neither edited nor written to a file, such as the version
// numbers and the body count.
constexpr uint16_t kShown = PF_READONLY | PF_NOSAVE;
constexpr uint16_t kGroup = 6;

} // namespace

// Begin and end markers nest, so an entry's place decides the page it appears on. Entries bind to
// this object and its parts, so the list must not be used after they are gone.
void sCollision::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_PAGEBEGIN, "Collision Version");
    list->addMarker(PT_GROUP, "Collision Version Group", kGroup);
    list->addAccessor(this, PT_U32, "System", &constantU32<2010072800u>, nullptr, kShown);
    list->addAccessor(this, PT_U32, "Resource(Sbc)", &constantU32<2010072900u>, nullptr, kShown);
    list->addAccessor(this, PT_U32, "Resource(Obc)", &constantU32<2008112600u>, nullptr, kShown);
    list->addAccessor(this, PT_U32, "Resource(HeightField)", &constantU32<2010071400u>, nullptr, kShown);
    list->addAccessor(this, PT_U32, "Core(BVH)", &constantU32<2008120100u>, nullptr, kShown);
    list->addAccessor(this, PT_U32, "Core(Grid)", &constantU32<2009111700u>, nullptr, kShown);
    list->addMarker(PT_PAGEEND, "");
    list->addField(this, PT_BOOL, "更新関数ロック", &mUpdateLock);
    list->addMarker(PT_PAGEBEGIN, "スクロールコリジョン共通設定");
    list->addMarker(PT_GROUP, "地形角度", kGroup);
    // The angles go through the setters, not straight to the members; a direct write would leave
    // the cosines and the sine behind and could put slope above wall.
    list->addAccessor(this, PT_F32, "地形角度(坂)", &getSlope, &setSlope);
    list->addAccessor(this, PT_F32, "地形角度(壁)", &getWall, &setWall);
    list->addAccessor(this, PT_F32, "地形角度(天井)", &getCeiling, &setCeiling);
    // Shown and written back; the angles above carry the values into files.
    list->addAccessor(this, PT_RANGEF, "地面判定角度範囲", &getRange<RANGE_GROUND>, &setRange<RANGE_GROUND>, PF_NOSAVE);
    list->addAccessor(this, PT_RANGEF, "坂判定角度範囲", &getRange<RANGE_SLOPE>, &setRange<RANGE_SLOPE>, PF_NOSAVE);
    list->addAccessor(this, PT_RANGEF, "壁判定角度範囲(+値)", &getRange<RANGE_WALL_PLUS>, &setRange<RANGE_WALL_PLUS>,
                      PF_NOSAVE);
    list->addAccessor(this, PT_RANGEF, "壁判定角度範囲(-値)", &getRange<RANGE_WALL_MINUS>, &setRange<RANGE_WALL_MINUS>,
                      PF_NOSAVE);
    list->addAccessor(this, PT_RANGEF, "天井判定角度範囲", &getRange<RANGE_CEILING>, &setRange<RANGE_CEILING>, PF_NOSAVE);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_GROUP, "属性値", kGroup);
    list->addField(this, PT_U32, "強制属性値(地面)", &mForcedGroundAttribute);
    list->addField(this, PT_U32, "強制属性値(坂)", &mForcedSlopeAttribute);
    list->addField(this, PT_U32, "強制属性値(壁)", &mForcedWallAttribute);
    list->addField(this, PT_U32, "デフォルトマテリアル", &mDefaultMaterial);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_PAGEBEGIN, "adjustPosition System Setting");
    list->addField(this, PT_F32, "AdjPosEpsilon", &mAdjPosEpsilon);
    list->addField(this, PT_F32, "mAdjPosMvSkipEpsilon", &mAdjPosMvSkipEpsilon);
    // The first end closes the position-adjust page, the second the common-settings page opened
    // before the angles.
    list->addMarker(PT_PAGEEND, "");
    list->addMarker(PT_PAGEEND, "");
    list->addMarker(PT_GROUP, "SbcListInfo", kGroup);
    list->addAccessor(this, PT_U32, "SbcNum", &getSbcCount, nullptr, kShown);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_PAGEBEGIN, "Sbc");
    list->addMarker(PT_GROUP, "SBC Info", kGroup);
    // The list is live: setting an element or changing the length acts on the body array itself.
    // It is kept out of files.
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mSbcList", &sbcListGet, &sbcListSet, PF_NOSAVE,
                                                  &sbcListCount, &sbcListResize),
                                &Sbc::DTI);
    list->addMarker(PT_GROUPEND, "");
    list->addEvent(this, "全Sbc登録強制解除", +[](void* o) { as(o)->forceReleaseAllSbc(); });
    list->addMarker(PT_GROUP, "一括設定", kGroup);
    list->addEvent(this, "全Sbc表示ON", +[](void* o) { as(o)->setAllSbcDisplay(1); });
    list->addEvent(this, "全Sbc表示OFF", +[](void* o) { as(o)->setAllSbcDisplay(0); });
    list->addEvent(this, "全Sbc有効化", +[](void* o) { as(o)->setAllSbcActive(1); });
    list->addEvent(this, "全Sbc無効化", +[](void* o) { as(o)->setAllSbcActive(0); });
    list->addMarker(PT_GROUPEND, "");
    // Edited as a plain length although the member holds its square.
    list->addAccessor(this, PT_F32, "ThresholdRayLength", &getRayLength, &setRayLength);
    list->addMarker(PT_PAGEBEGIN, "adjPos Setting");
    list->addField(this, PT_F32, "ThresholdLen", &mAdjustThresholdLength);
    list->addField(this, PT_F32, "StopLenSq", &mAdjustStopLengthSq);
    list->addField(this, PT_F32, "Epsilon(LT)", &mAdjustEpsilonBelow);
    list->addField(this, PT_F32, "Epsilon(GE)", &mAdjustEpsilonAtOrAbove);
    list->addField(this, PT_U32, "mAdjPosSinkIn2AdjConvexNum", &mAdjPosSinkIn2AdjConvexNum);
    list->addMarker(PT_PAGEEND, "");
    list->addMarker(PT_PAGEEND, "");
    // A part that could not be created has no entry here. The height fields below are added
    // without the no-save flag, unlike the skinned meshes and the body array.
    if (mpSkinMesh)
        KxPropertyList::withPointee(list->addField(this, PT_CLASS, "スキンメッシュコリジョン登録情報", mpSkinMesh, PF_NOSAVE),
                                    &cSbcSkinMesh::DTI);
    if (mpHeightField)
        KxPropertyList::withPointee(list->addField(this, PT_CLASS, "ハイトフィールドコリジョン登録情報", mpHeightField),
                                    &cSbcHeightField::DTI);
    list->addMarker(PT_PAGEBEGIN, "Sbc Detail Info");
    if (mpSbcArray) {
        KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mSbcArray", mpSbcArray, PF_NOSAVE),
                                    &cSbcArrayBP::DTI);
        list->addMarker(PT_PAGEBEGIN, "HiDetail");
        // Adds the array's own entries to this list, inside the page just opened, so its details
        // show without following the reference.
        mpSbcArray->createPropertyList(list);
        list->addMarker(PT_PAGEEND, "");
    }
    list->addMarker(PT_PAGEEND, "");
    list->addMarker(PT_PAGEBEGIN, "Collider Info");
    list->addField(this, PT_BOOL, "mFlgRunColliderInSystem", &mRunColliderInSystem);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mCollider", &mCollider), &Collider::DTI);
    // Mask 0 selects no channel: nothing is re-reserved.
    list->addEvent(this, "ResetNodeSize", +[](void* o) { as(o)->getCollider().reserve(0, 0, 0); });
    list->addMarker(PT_PAGEEND, "");
}
