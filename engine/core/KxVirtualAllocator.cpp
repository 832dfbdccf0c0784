/*
 * Serves blocks of memory from one contiguous address range and commits its pages only as they are
 * needed, within a page budget. The range is divided without gaps into stretches that each begin
 * with a header; the headers are chained in address order, and the free ones are also listed in
 * bins by size. Allocation takes the first free stretch that fits and splits off the rest, while
 * freeing merges with free neighbours and gives back whole inner pages. A bitmap records which
 * pages are committed and is consulted before a header is read from an address passed in by a
 * caller. setUp must have succeeded before blocks can be had, and the Locked functions expect
 * their caller to hold mLock where needsLock asks for it.
 */
#include "engine/core/KxVirtualAllocator.h"

#include "engine/core/KxRegionMemory.h"
#include "platform/base/VirtualMemory.h"

KX_IMPLEMENT_CLASS(KxVirtualAllocator, KxAllocator)

// Header words. Physical links are offsets from the range start; list
// links are node ids: an offset, or kHeadBase + k for bin k's head (the
// bins are chained one after another, ending at the end sentinel). A free
// header's free units are its units less the header; an allocation's are 0.
// The word before each block holds the distance back to its header (for a
// block right after its header, that is the header's last word).
//
// Committed pages are poisoned for AddressSanitizer, apart from the blocks
// handed out; the functions that touch headers are uninstrumented.
namespace {

// kDistance has to stay last: for a block without alignment padding, the word just before it is
// this very field.
enum : uint32_t { kPhysPrev, kPhysNext, kListPrev, kListNext, kTotal, kFree, kReserved, kDistance };

constexpr uint32_t kNil = KxVirtualAllocator::kNil;
constexpr uint32_t kUnit = KxVirtualAllocator::kUnit;
constexpr uint32_t kPage = KxVirtualAllocator::kPage;
constexpr uint32_t kHeaderBytes = KxVirtualAllocator::kHeaderUnits * kUnit;
constexpr uint32_t kHeadBase = 0xFFFFFF00u;
constexpr uint32_t kEnd = kHeadBase + KxVirtualAllocator::kBins;
constexpr uint32_t kMinRemainder = 3;   // units of a free header worth keeping
// With pages of 64 KiB this is 0xFFFF0000, so an offset in the range stays below kHeadBase. That
// is what lets offsets and bin heads share one 32-bit id without clashing.
constexpr size_t kMaxRange = size_t(kHeadBase) & ~size_t(kPage - 1);
constexpr size_t kBitmapPerByte = size_t(8) * kPage;   // 512 KiB of the range per bitmap byte

// kNil is excluded by name, so it is not turned into an index into mHead.
constexpr bool isHead(uint32_t id) { return id >= kHeadBase && id != kNil; }

} // namespace

uint32_t KxVirtualAllocator::bin(uint32_t units) {
    // Finds the smallest k with 2^k >= units, capped at 15: 5 units give bin 3, 8 also give 3, and
    // 9 give 4. A bin therefore mixes sizes, and a stretch found in it can still be too small for
    // the request.
    uint32_t k = 0;
    while (k < 15 && (uint64_t(1) << k) < units) ++k;
    return k;
}

QD7_NO_ASAN uint32_t* KxVirtualAllocator::node(uint32_t id) const {
    // Bin heads use the same link words as real headers, so list code can follow an id without
    // asking which kind it is.
    if (isHead(id)) return const_cast<uint32_t*>(mHead[id - kHeadBase]);
    return reinterpret_cast<uint32_t*>(mpRange + id);
}

QD7_NO_ASAN void KxVirtualAllocator::unlink(uint32_t id) {
    // The bin need not be known: both neighbours are reached by id, and one of them may be a bin
    // head.
    uint32_t* h = node(id);
    if (h[kListPrev] != kNil) node(h[kListPrev])[kListNext] = h[kListNext];
    if (h[kListNext] != kNil) node(h[kListNext])[kListPrev] = h[kListPrev];
    h[kListPrev] = h[kListNext] = kNil;
}

// At the front of its bin.
QD7_NO_ASAN void KxVirtualAllocator::fileFree(uint32_t offset) {
    // kFree must be set before the call, since it picks the bin. The next link of a bin head is
    // not kNil, because the chain of bins runs on to the end sentinel.
    uint32_t* h = node(offset);
    const uint32_t head = kHeadBase + bin(h[kFree]);
    uint32_t* b = node(head);
    h[kListPrev] = head;
    h[kListNext] = b[kListNext];
    node(b[kListNext])[kListPrev] = offset;
    b[kListNext] = offset;
}

bool KxVirtualAllocator::isPageCommitted(uint32_t page) const {
    // Page 10 is bit 2 of byte 1. A page beyond the bitmap, or any page before set-up, counts as
    // not committed.
    return mpBitmap && page / 8 < mBitmapSize && (mpBitmap[page / 8] >> (page % 8) & 1);
}

// ---- initialisation ----

bool KxVirtualAllocator::init(const char* name, uint16_t type, size_t size, uint16_t attributes) {
    return setUp(name, type, size, kDefaultReserve, nullptr, attributes);
}

bool KxVirtualAllocator::initEx(const char* name, uint16_t type, size_t size, size_t reserveSize) {
    return setUp(name, type, size, reserveSize, nullptr, 0);
}

bool KxVirtualAllocator::initWithMemory(const char* name, uint16_t, size_t size, size_t reserveSize, void* memory) {
    return setUp(name, 0, size, reserveSize, memory, ATTR_LOCK_MT);
}

QD7_NO_ASAN bool KxVirtualAllocator::setUp(const char* name, uint16_t type, size_t size, size_t reserveSize,
                                           void* memory, uint16_t attributes) {
    // A second initialisation first gives back the earlier range and bitmap, which would otherwise
    // leak.
    releaseRange();
    KxAllocator::init(name, type, size, attributes);
    for (uint32_t k = 0; k <= kBins; ++k) {
        for (uint32_t& w : mHead[k]) w = 0;
        // Empty bins are linked straight to one another, so a search that starts in one bin walks
        // on into the larger ones by itself until it meets kEnd.
        mHead[k][kListPrev] = k ? kHeadBase + k - 1 : kNil;
        mHead[k][kListNext] = k < kBins ? kHeadBase + k + 1 : kNil;
    }
    mLowest = kNil;
    mCommittedPages = 0;
    size_t range = (reserveSize + kPage - 1) & ~size_t(kPage - 1);
    uint8_t* start = nullptr;
    if (memory) {
        mOwnsMemory = 0;
        // Caller memory: whole 16-byte units from its first aligned byte.
        const uintptr_t s = reinterpret_cast<uintptr_t>(memory);
        const uintptr_t first = (s + kUnit - 1) & ~uintptr_t(kUnit - 1);
        // The bytes skipped for alignment are taken off before rounding down: 100 bytes starting 8
        // past a 16-byte boundary leave 92, of which 80 are used.
        range = reserveSize > first - s ? (reserveSize - (first - s)) & ~size_t(kUnit - 1) : 0;
        if (range > kMaxRange) range = kMaxRange;
        start = range >= kHeaderBytes ? reinterpret_cast<uint8_t*>(first) : nullptr;
    } else if (range && range <= kMaxRange) {
        plat::ScopedLock lock(kxAllocatorRegistryLock());
        start = static_cast<uint8_t*>(plat::reserve(range));
    }
    if (!start) return false;
    const size_t pages = (range + kPage - 1) / kPage;
    const size_t bitmap = (pages + 7) / 8;
    {
        plat::ScopedLock lock(kxAllocatorRegistryLock());
        mpBitmap = static_cast<uint8_t*>(plat::reserveCommit(bitmap));
    }
    if (!mpBitmap) {
        if (!memory) {
            plat::ScopedLock lock(kxAllocatorRegistryLock());
            plat::release(start, range);
        }
        return false;
    }
    mpRange = start;
    mRangeSize = range;
    mOwnsRange = memory ? 0 : 1;
    mBitmapSize = bitmap;
    mBudgetPages = uint32_t((size + kPage - 1) / kPage);
    mTotalSize = uint32_t(size_t(mBudgetPages) * kPage > 0xFFFFFFFFu ? 0xFFFFFFFFu : size_t(mBudgetPages) * kPage);
    if (mOwnsRange) plat::registerRootRegion(start, range);
    // The first header's page must be committed before node(0) is written. A size of 0 gives a
    // budget of 0 pages, so this fails and so does the initialisation.
    if (!commitRange(0, kHeaderBytes)) {
        releaseRange();
        return false;
    }
    uint32_t* h = node(0);
    h[kPhysPrev] = h[kPhysNext] = kNil;
    // The whole range starts as one free stretch, most of it not yet committed. Used size counts
    // headers, so it begins at one header instead of 0.
    h[kTotal] = uint32_t(range / kUnit);
    h[kFree] = h[kTotal] - KxVirtualAllocator::kHeaderUnits;
    h[kReserved] = 0;
    h[kDistance] = 0;
    fileFree(0);
    mUsedSize = mMaxUsedSize = kHeaderBytes;
    return true;
}

void KxVirtualAllocator::releaseRange() {
    if (mpBitmap) {
        plat::ScopedLock lock(kxAllocatorRegistryLock());
        plat::release(mpBitmap, mBitmapSize);
    }
    mpBitmap = nullptr;
    mBitmapSize = 0;
    // Unpoisoned before unmapping: the addresses may come back as a thread
    // stack, which would inherit the poison.
    if (mpRange) kxGiveBackRegion(mpRange, mRangeSize, mOwnsRange != 0);
    mpRange = nullptr;
    mRangeSize = 0;
    mOwnsRange = 0;
    mCommittedPages = mBudgetPages = 0;
    mTotalSize = 0;
}

KxVirtualAllocator::~KxVirtualAllocator() { releaseRange(); }

// ---- pages ----

// Commits the pages of [from, to) not yet committed; false when the budget
// would be exceeded (nothing is committed then) or the system refuses (the
// pages committed before stay committed and counted).
bool KxVirtualAllocator::commitRange(uint32_t from, uint32_t to) {
    const uint32_t first = from / kPage, last = (to - 1) / kPage;
    uint32_t missing = 0;
    // Counting before committing is what allows a refusal on budget to leave all pages as they
    // were.
    for (uint32_t p = first; p <= last; ++p) missing += !isPageCommitted(p);
    if (!missing) return true;
    if (uint64_t(mCommittedPages) + missing > mBudgetPages) return false;
    for (uint32_t p = first; p <= last; ++p) {
        if (isPageCommitted(p)) continue;
        uint8_t* at = mpRange + size_t(p) * kPage;
        // The last page can be shorter than kPage when the caller supplied the memory, as its size
        // is a multiple of 16 bytes only.
        const size_t bytes = size_t(p) * kPage + kPage <= mRangeSize ? kPage : mRangeSize - size_t(p) * kPage;
        if (mOwnsRange && !plat::commit(at, bytes)) return false;
        plat::poisonMemory(at, bytes);
        mpBitmap[p / 8] |= uint8_t(1u << (p % 8));
        ++mCommittedPages;
    }
    return true;
}

// ---- allocation ----

QD7_NO_ASAN void* KxVirtualAllocator::allocLocked(size_t size, uint32_t align) {
    // A size of 0 is treated as 1, so it still gets a block of its own. The size is rounded up to
    // the alignment: 20 bytes at alignment 16 become 32, or 2 units, and at alignment 64 they
    // become 64, or 4 units.
    const uint64_t rounded = (uint64_t(size ? size : 1) + align - 1) & ~uint64_t(align - 1);
    const uint64_t need64 = (rounded + kUnit - 1) / kUnit;
    if (need64 > mRangeSize / kUnit) return nullptr;
    const uint32_t need = uint32_t(need64);
    const uintptr_t base = reinterpret_cast<uintptr_t>(mpRange);
    // No fitting stretch is missed by starting here: one with at least this many free units is
    // filed in the same bin or a later one.
    for (uint32_t id = mHead[bin(need)][kListNext]; id != kEnd; id = node(id)[kListNext]) {
        if (isHead(id)) continue;
        uint32_t* h = node(id);
        const uintptr_t data = base + id + kHeaderBytes;
        // Units to skip so that the data is aligned. With a 32-byte header at a 64-byte boundary
        // and alignment 64, the data would start at 32, so 2 units are skipped.
        const uint32_t pad = uint32_t((((data + align - 1) & ~uintptr_t(align - 1)) - data) / kUnit);
        if (h[kFree] < uint64_t(need) + pad) continue;
        uint32_t units = KxVirtualAllocator::kHeaderUnits + pad + need;
        const uint32_t rest = h[kTotal] - units;
        // A rest too small for a header and some space is given to the block: out of 10 units, a
        // request using 8 leaves 2, so the block takes all 10.
        if (rest < kMinRemainder) units = h[kTotal];
        const uint32_t end = id + units * kUnit;
        // The allocation's pages, and the next header's when one is written.
        if (!commitRange(id, rest >= kMinRemainder ? end + kHeaderBytes : end)) return nullptr;
        // The chain and bins are first touched here, after the commit, so a refused commit leaves
        // both unchanged.
        unlink(id);
        if (rest >= kMinRemainder) {
            uint32_t* r = node(end);
            r[kPhysPrev] = id;
            r[kPhysNext] = h[kPhysNext];
            if (h[kPhysNext] != kNil) node(h[kPhysNext])[kPhysPrev] = end;
            h[kPhysNext] = end;
            r[kTotal] = rest;
            r[kFree] = rest - KxVirtualAllocator::kHeaderUnits;
            r[kReserved] = r[kDistance] = 0;
            fileFree(end);
        }
        h[kTotal] = units;
        h[kFree] = 0;
        uint8_t* p = mpRange + id + kHeaderBytes + pad * kUnit;
        h[kDistance] = kHeaderBytes;
        // Lets headerOf find the header from the block alone, whatever the padding. Without
        // padding this writes the same word as the line before.
        reinterpret_cast<uint32_t*>(p)[-1] = kHeaderBytes + pad * kUnit;
        if (mLowest == kNil || id < mLowest) mLowest = id;
        mUsedSize += units * kUnit;
        if (mUsedSize > mMaxUsedSize) mMaxUsedSize = mUsedSize;
        // Only the requested bytes are opened, so AddressSanitizer reports a write into the
        // rounding behind them.
        plat::unpoisonMemory(p, size);
        return p;
    }
    return nullptr;
}

void* KxVirtualAllocator::alloc(size_t size, uint32_t align) {
    if (!mpRange || size > kMaxBlock) return nullptr;
    if (align < kUnit) align = kUnit;
    if (align & (align - 1) || align > kPage) return nullptr;
    const bool locked = needsLock();
    if (locked) mLock.enter();
    void* p = allocLocked(size, align);
    if (locked) mLock.leave();
    // The block already belongs to this caller, so it can be cleared after the lock is released.
    if (p && (mAttr & ATTR_ZERO_FILL)) __builtin_memset(p, 0, size);
    return p;
}

void* KxVirtualAllocator::alloc(size_t size, uint32_t align, uint32_t, uint32_t) { return alloc(size, align); }
void* KxVirtualAllocator::alloc(size_t size, uint32_t align, uint32_t) { return alloc(size, align); }

// The header of a block in use, or kNil. Only committed pages are read.
QD7_NO_ASAN uint32_t KxVirtualAllocator::headerOf(const void* block) const {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    if (!mpRange || p < mpRange + kHeaderBytes || p >= mpRange + mRangeSize) return kNil;
    const uint32_t at = uint32_t(p - mpRange);
    // The distance word lies 4 bytes before the block and may be on the previous page, so that
    // page is the one tested before the word is read.
    if ((at & (kUnit - 1)) || !isPageCommitted((at - 4) / kPage)) return kNil;
    const uint32_t distance = reinterpret_cast<const uint32_t*>(p)[-1];
    if (distance < kHeaderBytes || distance > at || (distance & (kUnit - 1))) return kNil;
    const uint32_t h = at - distance;
    if (!isPageCommitted(h / kPage) || !isPageCommitted((h + kHeaderBytes - 1) / kPage)) return kNil;
    const uint32_t* n = node(h);
    if (n[kFree] != 0 || n[kTotal] < kMinRemainder || uint64_t(h) + uint64_t(n[kTotal]) * kUnit > mRangeSize)
        return kNil;
    if (uint64_t(distance) + kUnit > uint64_t(n[kTotal]) * kUnit) return kNil;
    // Only the header at offset 0 has no predecessor. Any other must be confirmed by the one
    // before it, whose link and length both have to lead exactly here.
    if (n[kPhysPrev] == kNil) return h == 0 ? h : kNil;
    const uint32_t prev = n[kPhysPrev];
    if (prev >= h || (prev & (kUnit - 1)) || !isPageCommitted(prev / kPage) ||
        !isPageCommitted((prev + kHeaderBytes - 1) / kPage))
        return kNil;
    const uint32_t* q = node(prev);
    if (q[kPhysNext] != h || uint64_t(prev) + uint64_t(q[kTotal]) * kUnit != h) return kNil;
    return h;
}

QD7_NO_ASAN void KxVirtualAllocator::freeLocked(uint32_t at) {
    uint32_t* h = node(at);
    // Taken off before merging, while kTotal is still the block's own size and matches what
    // allocation added.
    mUsedSize -= h[kTotal] * kUnit;
    const bool wasLowest = at == mLowest;
    const uint32_t next = h[kPhysNext];
    // The following stretch is absorbed first, so a merge into the preceding one then carries
    // both. Two free stretches thus do not stay side by side.
    if (next != kNil && node(next)[kFree]) {
        uint32_t* s = node(next);
        unlink(next);
        h[kTotal] += s[kTotal];
        h[kPhysNext] = s[kPhysNext];
        if (s[kPhysNext] != kNil) node(s[kPhysNext])[kPhysPrev] = at;
    }
    if (h[kPhysPrev] != kNil && node(h[kPhysPrev])[kFree]) {
        const uint32_t prev = h[kPhysPrev];
        uint32_t* q = node(prev);
        unlink(prev);
        q[kTotal] += h[kTotal];
        q[kPhysNext] = h[kPhysNext];
        if (h[kPhysNext] != kNil) node(h[kPhysNext])[kPhysPrev] = prev;
        // With a total of 0 the old header fails the checks in headerOf, so freeing the same block
        // again is ignored.
        h[kFree] = h[kTotal] = 0;   // no longer a header
        at = prev;
        h = q;
    }
    h[kFree] = h[kTotal] - KxVirtualAllocator::kHeaderUnits;
    const size_t end = size_t(at) + size_t(h[kTotal]) * kUnit;
    plat::poisonMemory(mpRange + at + kHeaderBytes, end - at - kHeaderBytes);
    // The pages strictly between the last that its header touches (a header
    // may cross a page boundary) and the last of the free space, which may
    // hold the next header.
    const uint32_t first = (at + kHeaderBytes - 1) / kPage, last = uint32_t((end - 1) / kPage);
    // A free stretch covering pages 0 to 3 gives back 1 and 2. For caller memory only the bit and
    // the count change, which returns the pages to the budget.
    for (uint32_t p = first + 1; p < last; ++p) {
        if (!isPageCommitted(p)) continue;
        if (mOwnsRange) plat::decommit(mpRange + size_t(p) * kPage, kPage);
        mpBitmap[p / 8] &= uint8_t(~(1u << (p % 8)));
        --mCommittedPages;
    }
    fileFree(at);
    if (wasLowest) {
        mLowest = kNil;
        // Everything below the lowest allocation is free, so the search for the new lowest can
        // start behind the merged stretch.
        for (uint32_t id = h[kPhysNext]; id != kNil; id = node(id)[kPhysNext])
            if (node(id)[kFree] == 0) {
                mLowest = id;
                break;
            }
    }
}

void KxVirtualAllocator::free(void* block) {
    if (!block || !mpRange) return;
    const bool locked = needsLock();
    if (locked) mLock.enter();
    // A foreign address, or one freed before, is ignored.
    const uint32_t at = headerOf(block);
    if (at != kNil) freeLocked(at);
    if (locked) mLock.leave();
}

QD7_NO_ASAN uint32_t KxVirtualAllocator::getSize(void* block) {
    if (!block) return 0;
    const uint32_t at = headerOf(block);
    // This is the room behind the header, alignment padding and rounding included: a 20-byte
    // request normally reports 32.
    return at == kNil ? 0 : node(at)[kTotal] * kUnit - kHeaderBytes;
}

QD7_NO_ASAN uint32_t KxVirtualAllocator::getChain(HeaderView* out, uint32_t max) const {
    if (!mpRange) return 0;
    uint32_t count = 0;
    // The count goes on past max, so a call with a null array tells how many entries are needed.
    for (uint32_t at = 0; at != kNil; at = node(at)[kPhysNext]) {
        const uint32_t* h = node(at);
        if (out && count < max) out[count] = {at, h[kTotal], h[kFree]};
        ++count;
    }
    return count;
}
