/*
 * Serves blocks from one contiguous region that also holds their headers. A physical chain links
 * the headers in address order; those with free units behind them are also in a free list, divided
 * by sentinels into size classes. Allocation searches that list upwards from the request's class
 * and splits off the front of the free units it finds; freeing hands a block's units to its
 * physical predecessor. Both change chain and list together, under mLock when needsLock asks for
 * it, while the views and getSize take no lock.
 */
#include "engine/core/KxHeapAllocator.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxRegionMemory.h"
#include "platform/base/VirtualMemory.h"

KX_IMPLEMENT_CLASS(KxHeapAllocator, KxAllocator)

// Header words. Links hold offsets from the region start; list links are
// node ids: a region offset, or kSentinelBase + k for class k's sentinel.
// Headers and free space are poisoned for AddressSanitizer, so the
// functions that touch headers are uninstrumented and write word by word.
//
// An allocation's units run from the end of its physical predecessor: the
// alignment gap, the header, the data and the slack; its free units follow
// up to the next allocation.
namespace {

enum : uint32_t { kPhysPrev, kPhysNext, kListPrev, kListNext, kUsed, kFree, kGapSlack, kCall };

constexpr uint32_t kNil = KxHeapAllocator::kNil;
constexpr uint32_t kUnit = KxHeapAllocator::kUnit;
constexpr uint32_t kHeaderBytes = KxHeapAllocator::kHeaderUnits * kUnit;
constexpr uint32_t kSentinelBase = 0xFFFFFF00u;
constexpr uint32_t kEnd = kSentinelBase + KxHeapAllocator::kSentinels - 1;
// Keeps each region offset below kSentinelBase, so that an offset can't be taken for a sentinel's
// id.
constexpr size_t kMaxRegion = kSentinelBase & ~(kUnit - 1);
constexpr uint16_t kMaxRegionType = 6;

constexpr bool isSentinel(uint32_t id) { return id >= kSentinelBase && id != kNil; }

// One header word holds two byte counts: the gap in the low 16 bits, the slack in the high 16.
QD7_NO_ASAN inline uint32_t gapOf(const uint32_t* h) { return h[kGapSlack] & 0xFFFF; }
QD7_NO_ASAN inline uint32_t slackOf(const uint32_t* h) { return h[kGapSlack] >> 16; }

} // namespace

// The class is the position of the highest set bit, capped at 16: 5 units are class 2, 100 are
// class 6, and 65536 or more are class 16.
uint32_t KxHeapAllocator::sizeClass(uint32_t units) {
    if (units >= 65536) return 16;
    uint32_t k = 0;
    while (units >> (k + 1)) ++k;
    return k;
}

QD7_NO_ASAN uint32_t* KxHeapAllocator::node(uint32_t id) const {
    if (isSentinel(id)) return const_cast<uint32_t*>(mSentinel[id - kSentinelBase]);
    return reinterpret_cast<uint32_t*>(mpRegion + id);
}

QD7_NO_ASAN void KxHeapAllocator::unlink(uint32_t id) {
    uint32_t* h = node(id);
    if (h[kListPrev] != kNil) node(h[kListPrev])[kListNext] = h[kListNext];
    if (h[kListNext] != kNil) node(h[kListNext])[kListPrev] = h[kListPrev];
    h[kListPrev] = h[kListNext] = kNil;
}

QD7_NO_ASAN void KxHeapAllocator::insertBefore(uint32_t before, uint32_t id) {
    uint32_t* b = node(before);
    uint32_t* h = node(id);
    h[kListPrev] = b[kListPrev];
    h[kListNext] = before;
    if (b[kListPrev] != kNil) node(b[kListPrev])[kListNext] = id;
    b[kListPrev] = id;
}

// Classes 0-4 append at the end of their stretch; the larger ones keep it
// in ascending address order.
QD7_NO_ASAN void KxHeapAllocator::file(uint32_t offset, uint32_t cls) {
    // The next class's sentinel ends this stretch, so inserting before it appends.
    uint32_t before = kSentinelBase + cls + 1;
    if (cls >= 5) {
        for (uint32_t id = mSentinel[cls][kListNext]; !isSentinel(id); id = node(id)[kListNext])
            if (id > offset) {
                before = id;
                break;
            }
    }
    insertBefore(before, offset);
}

// ---- initialisation ----

bool KxHeapAllocator::init(const char* name, uint16_t type, size_t size, uint16_t attributes) {
    // Initialising again gives up the old region together with the blocks still in it.
    releaseRegion();
    KxAllocator::init(name, type, size, attributes);
    const size_t bytes = (size + kUnit - 1) & ~size_t(kUnit - 1);
    uint8_t* start = nullptr;
    if (type <= kMaxRegionType && bytes >= kHeaderBytes && bytes <= kMaxRegion)
        start = static_cast<uint8_t*>(kxTakeRegion(bytes));
    return setUp(start, bytes, true);
}

bool KxHeapAllocator::initWithMemory(const char* name, uint16_t type, size_t size, void* memory) {
    releaseRegion();
    KxAllocator::init(name, type, size, ATTR_LOCK_MT);
    mOwnsMemory = 0;
    // Caller memory is trimmed inwards to whole units.
    const uintptr_t s = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t first = (s + kUnit - 1) & ~uintptr_t(kUnit - 1);
    if (!memory || size < first - s) return setUp(nullptr, 0, false);
    // The bytes skipped at the front come off before rounding down; otherwise the heap would reach
    // past the caller's memory.
    size_t bytes = (size - (first - s)) & ~size_t(kUnit - 1);
    if (bytes > kMaxRegion) bytes = kMaxRegion;
    return setUp(bytes >= kHeaderBytes ? reinterpret_cast<uint8_t*>(first) : nullptr, bytes, false);
}

QD7_NO_ASAN bool KxHeapAllocator::setUp(uint8_t* start, size_t bytes, bool owned) {
    mRealSize = 0;
    mBreakNo = 0;
    for (uint32_t k = 0; k < kSentinels; ++k) {
        for (uint32_t& w : mSentinel[k]) w = 0;
        // The sentinels form one list in class order, so a walk from any class runs on into the
        // larger ones. They are linked even without a region, which keeps getFreeList usable on an
        // empty heap.
        mSentinel[k][kListPrev] = k ? kSentinelBase + k - 1 : kNil;
        mSentinel[k][kListNext] = k + 1 < kSentinels ? kSentinelBase + k + 1 : kNil;
    }
    // Without a region the heap stays empty: every request gets null.
    if (!start) return false;
    mpRegion = start;
    mRegionSize = bytes;
    mOwnsRegion = owned ? 1 : 0;
    mTotalSize = uint32_t(bytes);
    plat::poisonMemory(start, bytes);
    uint32_t* h = node(0);
    // This header is never handed out. It gives each block a physical predecessor to merge into,
    // and its call word counts the allocations of the whole heap.
    h[kPhysPrev] = h[kPhysNext] = kNil;
    h[kUsed] = KxHeapAllocator::kHeaderUnits;
    h[kFree] = uint32_t(bytes / kUnit) - KxHeapAllocator::kHeaderUnits;
    h[kGapSlack] = 0;
    h[kCall] = 0;
    h[kListPrev] = h[kListNext] = kNil;
    // Filing it there whatever the region's size is enough, as a search from any class reaches the
    // last stretch.
    insertBefore(kEnd, 0);   // the first header is filed under class 16
    return true;
}

void KxHeapAllocator::releaseRegion() {
    if (!mpRegion) return;
    kxGiveBackRegion(mpRegion, mRegionSize, mOwnsRegion);
    mpRegion = nullptr;
    mRegionSize = 0;
    mOwnsRegion = 0;
    mTotalSize = 0;
}

KxHeapAllocator::~KxHeapAllocator() { releaseRegion(); }

// ---- allocation ----

QD7_NO_ASAN void* KxHeapAllocator::allocLocked(size_t size, uint32_t align) {
    // The sum is taken in 64 bits so that it can't wrap. It reserves the worst alignment gap in
    // advance, so any free stretch of need units will do wherever it lies.
    const uint64_t need64 = (uint64_t(size) + align + 47) / kUnit;
    if (need64 > mRegionSize / kUnit) return nullptr;
    const uint32_t need = uint32_t(need64);
    const uintptr_t base = reinterpret_cast<uintptr_t>(mpRegion);
    for (uint32_t id = mSentinel[sizeClass(need)][kListNext]; id != kEnd; id = node(id)[kListNext]) {
        if (isSentinel(id)) continue;
        uint32_t* h = node(id);
        // The request's own class can hold entries that are too small: a need of 5 units starts in
        // class 2, which covers 4 to 7, and a 4-unit entry must be passed over.
        if (h[kFree] < need) continue;
        // A header's units begin before it by its alignment gap, so the gap comes off before the
        // used units are added.
        const uint32_t freeStart = id - gapOf(h) + h[kUsed] * kUnit;
        uint32_t gap = 0;
        if (align > kUnit) {
            const uintptr_t after = base + freeStart + kHeaderBytes;
            // The header moves up together with the data, which therefore still follows it
            // directly, as headerOf expects.
            gap = uint32_t(((after + align - 1) & ~uintptr_t(align - 1)) - after);
        }
        const uint32_t at = freeStart + gap;
        uint32_t* n = node(at);
        n[kUsed] = need;
        n[kFree] = h[kFree] - need;
        // The slack is everything in the used units beyond the requested size, header and gap
        // included. That is why getSize gets the exact request back as used bytes minus slack.
        n[kGapSlack] = gap | uint32_t(need * kUnit - size) << 16;
        n[kCall] = ++node(0)[kCall];
        n[kPhysPrev] = id;
        n[kPhysNext] = h[kPhysNext];
        if (h[kPhysNext] != kNil) node(h[kPhysNext])[kPhysPrev] = at;
        h[kPhysNext] = at;
        // The new block sits at the front of the free units, so whatever is left now follows it:
        // the old header leaves the free list, and the new one is filed if any units remain.
        h[kFree] = 0;
        unlink(id);
        n[kListPrev] = n[kListNext] = kNil;
        if (n[kFree]) file(at, sizeClass(n[kFree]));
        mUsedSize += need * kUnit;
        if (mUsedSize > mMaxUsedSize) mMaxUsedSize = mUsedSize;
        void* p = mpRegion + at + kHeaderBytes;
        // Only the requested bytes are opened; header and slack stay poisoned, so AddressSanitizer
        // reports an overrun into them.
        plat::unpoisonMemory(p, size);
        return p;
    }
    return nullptr;
}

void* KxHeapAllocator::alloc(size_t size, uint32_t align) {
    if (!mpRegion || size > kMaxBlock) return nullptr;
    // Zero passes along with the powers of two; any other value, or one above kMaxAlign, gets
    // null.
    if (align & (align - 1) || align > kMaxAlign) return nullptr;
    const bool locked = needsLock();
    if (locked) mLock.enter();
    void* p = allocLocked(size, align);
    if (locked) mLock.leave();
    // Done after leaving the lock, since the block already belongs to this caller alone.
    if (p && (mAttr & ATTR_ZERO_FILL)) __builtin_memset(p, 0, size);
    return p;
}

void* KxHeapAllocator::alloc(size_t size, uint32_t align, uint32_t, uint32_t) { return alloc(size, align); }
void* KxHeapAllocator::alloc(size_t size, uint32_t align, uint32_t) { return alloc(size, align); }

// The header of a block handed out and not yet freed, or kNil: the
// predecessor must link to it and end where its units begin.
QD7_NO_ASAN uint32_t KxHeapAllocator::headerOf(const void* block) const {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    // The first possible block lies behind two headers, the region's first one and its own.
    if (!mpRegion || p < mpRegion + 2 * kHeaderBytes || p >= mpRegion + mRegionSize) return kNil;
    const uint32_t at = uint32_t(p - mpRegion) - kHeaderBytes;
    if (at & (kUnit - 1)) return kNil;
    const uint32_t* h = node(at);
    const uint32_t prev = h[kPhysPrev];
    // A freed header has kNil as its predecessor, which fails the first test; this is how a second
    // free is recognised.
    if (prev >= at || (prev & (kUnit - 1)) || h[kUsed] < KxHeapAllocator::kHeaderUnits) return kNil;
    const uint32_t* q = node(prev);
    if (q[kPhysNext] != at) return kNil;
    // The predecessor's units, counted from its gap, must end exactly where this block's units
    // begin.
    if (uint64_t(prev) - gapOf(q) + (uint64_t(q[kUsed]) + q[kFree]) * kUnit != uint64_t(at) - gapOf(h)) return kNil;
    return at;
}

// The predecessor takes over the used and free units: a block with 4 used and 3 free adds 7 to it.
// Both headers leave the free list first, because the new total can belong to another class.
QD7_NO_ASAN void KxHeapAllocator::freeLocked(uint32_t at) {
    uint32_t* h = node(at);
    const uint32_t prev = h[kPhysPrev];
    uint32_t* q = node(prev);
    const bool wasFiled = q[kFree] != 0;
    if (h[kFree]) unlink(at);
    if (wasFiled) unlink(prev);
    q[kFree] += h[kUsed] + h[kFree];
    q[kPhysNext] = h[kPhysNext];
    if (h[kPhysNext] != kNil) node(h[kPhysNext])[kPhysPrev] = prev;
    mUsedSize -= h[kUsed] * kUnit;
    const uint32_t start = at - gapOf(h);
    const uint32_t bytes = (h[kUsed] + h[kFree]) * kUnit;
    // Marks the header as freed for headerOf.
    h[kPhysPrev] = h[kPhysNext] = kNil;
    file(prev, sizeClass(q[kFree]));
    // Covers the block's gap, header, data, slack and trailing free units, so a late access
    // through the old pointer is reported.
    plat::poisonMemory(mpRegion + start, bytes);
}

void KxHeapAllocator::free(void* block) {
    if (!block || !mpRegion) return;
    const bool locked = needsLock();
    if (locked) mLock.enter();
    // A foreign address, or one freed before, is ignored.
    const uint32_t at = headerOf(block);
    if (at != kNil) freeLocked(at);
    if (locked) mLock.leave();
}

QD7_NO_ASAN uint32_t KxHeapAllocator::getSize(void* block) {
    if (!block) return 0;
    const uint32_t at = headerOf(block);
    if (at == kNil) return 0;
    const uint32_t* h = node(at);
    return h[kUsed] * kUnit - slackOf(h);
}

// ---- views ----

QD7_NO_ASAN uint32_t KxHeapAllocator::getChain(HeaderView* out, uint32_t max) const {
    if (!mpRegion) return 0;
    uint32_t count = 0;
    for (uint32_t at = 0; at != kNil; at = node(at)[kPhysNext]) {
        const uint32_t* h = node(at);
        if (out && count < max)
            out[count] = {at, h[kUsed], h[kFree], uint16_t(gapOf(h)), uint16_t(slackOf(h)), h[kCall]};
        ++count;
    }
    return count;
}

QD7_NO_ASAN uint32_t KxHeapAllocator::getFreeList(uint32_t* out, uint32_t max) const {
    uint32_t count = 0;
    for (uint32_t id = kSentinelBase; id != kNil; id = node(id)[kListNext]) {
        // Sentinels are reported as kNil minus their class number, to stand apart from region
        // offsets.
        if (out && count < max) out[count] = isSentinel(id) ? kNil - (id - kSentinelBase) : id;
        ++count;
    }
    return count;
}

QD7_NO_ASAN uint32_t KxHeapAllocator::getCalledNo() const { return mpRegion ? node(0)[kCall] : 0; }

void KxHeapAllocator::createPropertyList(KxPropertyList* list) {
    KxAllocator::createPropertyList(list);
    list->addField(this, PT_U32, "mRealSize", &mRealSize, PF_READONLY);
    list->addField(this, PT_U32, "mBreakNo", &mBreakNo, PF_READONLY);
    // The count lives in the region's first header and not in a member, so it needs a getter;
    // without a region it reads 0.
    list->addAccessor(this, PT_U32, "CalledNo",
                      +[](void* o, uint32_t) -> uint32_t { return static_cast<KxHeapAllocator*>(o)->getCalledNo(); },
                      nullptr, PF_READONLY | PF_ACCESSOR);
}
