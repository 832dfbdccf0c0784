/*
 * Hands out memory by category and keeps track of the allocators behind it. A caller looks a
 * category up in a table whose entries all start at one constant-initialised default allocator
 * over malloc, so allocation works before any dynamic initialiser runs. Allocators enter a
 * registry through init and leave it in their destructor; one lock guards the registry, writes to
 * the table and the list of released regions. At teardown the table is pointed at a sink before
 * the registered allocators are deleted, so late frees still find a live target. The last part
 * gives class records their category by matching names against a map.
 */
#include "engine/core/KxAllocator.h"

#include "engine/core/KxNoDestroy.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/Thread.h"

#include <cstdlib>
#include <cstring>

KX_IMPLEMENT_ABSTRACT(KxAllocator, KxObject)
KX_IMPLEMENT_CLASS(KxDefaultAllocator, KxAllocator)

namespace {

// Forwards to the default allocator, but ignores blocks inside heaps that
// have already been given back. Not registered, so nothing destroys it.
class KxSinkAllocator final : public KxAllocator {
public:
    // Copies byte by byte because the constinit instance needs a constructor that runs at compile
    // time. sizeof n is 5 here, so the ending zero is copied too.
    constexpr KxSinkAllocator() {
        const char n[] = "Sink";
        for (unsigned i = 0; i < sizeof n; ++i) mNameStorage[i] = n[i];
    }
    void* alloc(size_t size, uint32_t align, uint32_t, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align) override { return kxGetDefaultAllocator()->alloc(size, align); }
    void free(void* block) override;
    uint32_t getSize(void* block) override;
};

struct Range {
    uintptr_t start, end;
};

constinit KxNoDestroy<KxDefaultAllocator> gDefault;
constinit KxNoDestroy<KxSinkAllocator> gSink;
constinit KxNoDestroy<plat::CriticalSection> gRegistryLock;

constexpr KxAllocator* defaultPtr() { return &gDefault.value; }

struct Table {
    KxAllocator* entry[kAllocatorCategories];
    constexpr Table() : entry{} {
        for (auto& e : entry) e = defaultPtr();
    }
};
constinit Table gTable;
constinit KxAllocator* gStringAllocator = defaultPtr();

struct Registry {
    KxAllocator* slot[kMaxAllocators];
    uint32_t count;
    constexpr Registry() : slot{}, count(1) { slot[0] = defaultPtr(); }
};
constinit Registry gRegistry;

constexpr uint32_t kMaxRanges = 64;
// A ring of the last 64 released regions: the 65th overwrites the oldest. Unused entries are {0,
// 0}, and as the end is exclusive they match no address.
constinit Range gReleased[kMaxRanges] = {};
constinit uint32_t gReleasedNext = 0;

constexpr const char* kEngineCategoryNames[] = {"DEFAULT", "GLOBAL", "STRING", "ARRAY",
                                                "COLLISION", "TEMPORARY", "DEVELOP", "UI"};

// Filled at compile time, so names exist before any initialiser runs.
struct CategoryNames {
    char name[kAllocatorCategories][64];
    uint32_t count;
    // The names are zeroed first, so the copy can stop before the terminator and still leave a
    // terminated string. The count is 9 for 8 given names: entry 8 counts as in use and has an
    // empty name.
    constexpr CategoryNames() : name{}, count(9) {
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t k = 0; kEngineCategoryNames[i][k]; ++k) name[i][k] = kEngineCategoryNames[i][k];
    }
};
constinit CategoryNames gNames;

constinit uint8_t gMultiThread = 0;
constinit bool gTornDown = false;

bool inReleasedRange(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (const Range& r : gReleased)
        if (a >= r.start && a < r.end) return true;
    return false;
}

// A block inside a noted region went with its heap, so nothing is done. Any other block is taken
// for one of the default allocator's, whose free reads a header in front of it; a block from a
// heap that is still live must not come here.
void KxSinkAllocator::free(void* block) {
    if (!block || inReleasedRange(block)) return;
    kxGetDefaultAllocator()->free(block);
}

uint32_t KxSinkAllocator::getSize(void* block) {
    if (!block || inReleasedRange(block)) return 0;
    return kxGetDefaultAllocator()->getSize(block);
}

} // namespace

// ---- KxAllocator ----

KxAllocator::~KxAllocator() { unregisterAllocator(this); }

void KxAllocator::setMultiThreadFlag(bool on) { plat::interlockedStore(gMultiThread, uint8_t(on ? 1 : 0)); }
bool KxAllocator::getMultiThreadFlag() { return plat::interlockedLoad(gMultiThread) != 0; }

// ATTR_LOCK locks whatever the global flag says, ATTR_LOCK_MT only while it is set. The answer can
// change between two calls, so an operation must ask once and use that answer for both enter and
// leave.
bool KxAllocator::needsLock() const { return (mAttr & ATTR_LOCK) || ((mAttr & ATTR_LOCK_MT) && getMultiThreadFlag()); }

// Keeps at most 31 characters; the cleared last byte ends the string. A null name gives an empty
// one.
void KxAllocator::setName(const char* name) {
    std::memset(mNameStorage, 0, sizeof mNameStorage);
    if (name) std::strncpy(mNameStorage, name, sizeof mNameStorage - 1);
    mName = mNameStorage;
}

// Sets up the bookkeeping only: the size is not used and no memory is taken here. The counts
// restart at zero, so it must run before the first allocation.
bool KxAllocator::init(const char* name, uint16_t type, size_t, uint16_t attributes) {
    registerAllocator(this);
    setName(name);
    mType = type;
    mAttr = attributes;
    mUsedSize = mMaxUsedSize = mTotalSize = 0;
    mThreadId = plat::currentThreadId();
    mOwnsMemory = 1;
    return true;
}

namespace {
uint32_t allocTotal(void* o, uint32_t) { return static_cast<KxAllocator*>(o)->getTotalSize(); }
uint32_t allocUsed(void* o, uint32_t) { return static_cast<KxAllocator*>(o)->getUsedSize(); }
uint32_t allocAvail(void* o, uint32_t) {
    auto* a = static_cast<KxAllocator*>(o);
    // For the default allocator this is always 0, because it raises and lowers both counts by the
    // same amount.
    return a->getTotalSize() - a->getUsedSize();
}
void setNothing(void*, uint32_t, uint32_t) {}
} // namespace

void KxAllocator::createPropertyList(KxPropertyList* list) {
    KxPropertyNode n;
    n.initField(this, PT_CSTRING, "mName", &mName, PF_READONLY | PF_NOSAVE);
    list->addProperty(n);
    n.initField(this, PT_U16, "mType", &mType, PF_READONLY);
    list->addProperty(n);
    n.initField(this, PT_U16, "mAttr", &mAttr, 0);
    list->addProperty(n);
    n.initField(this, PT_U32, "mTotalSize", &mTotalSize, PF_READONLY);
    list->addProperty(n);
    n.initField(this, PT_U32, "mUsedSize", &mUsedSize, PF_READONLY);
    list->addProperty(n);
    n.initField(this, PT_U32, "mMaxUsedSize", &mMaxUsedSize, PF_READONLY);
    list->addProperty(n);
    KxPropertyNode a;
    a.initAccessor(this, PT_U32, "Total", kxPropFn(&allocTotal), nullptr, PF_READONLY, nullptr, nullptr);
    list->addProperty(a);
    a.initAccessor(this, PT_U32, "Used", kxPropFn(&allocUsed), nullptr, PF_READONLY, nullptr, nullptr);
    list->addProperty(a);
    a.initAccessor(this, PT_U32, "Avail", kxPropFn(&allocAvail), nullptr, PF_READONLY, nullptr, nullptr);
    list->addProperty(a);
    a.initAccessor(this, PT_U32, "Map", kxPropFn(&allocUsed), kxPropFn(&setNothing), PF_READONLY, nullptr, nullptr);
    list->addProperty(a);
}

// ---- KxDefaultAllocator ----
// Each block is preceded by the raw heap address (8 bytes, 8-aligned) and
// the requested size (the word just before the block).

namespace {
constexpr uint32_t kDefaultHeader = 16;
}

// Over-allocates, then rounds up to leave room for the header. With raw at 0x1010 and align 64,
// the sum is 0x1060 and the block 0x1040; the raw address goes to 0x1030 and the size to 0x103C.
// Size 0 still gives a block of its own.
void* KxDefaultAllocator::alloc(size_t size, uint32_t align) {
    // The limit lets the size fit the 32-bit header word and keeps the sum passed to malloc from
    // wrapping.
    if (size > kMaxBlock) return nullptr;
    if (align < 8) align = 8;   // the raw address needs an 8-byte slot
    // The mask below rounds correctly only for powers of two. For 24, 24 & 23 is 16, so it is
    // refused.
    if (align & (align - 1)) return nullptr;
    const bool locked = needsLock();
    if (locked) mLock.enter();
    void* raw = std::malloc(size + align + kDefaultHeader);
    void* block = nullptr;
    if (raw) {
        const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t b = (r + align + kDefaultHeader) & ~static_cast<uintptr_t>(align - 1);
        block = reinterpret_cast<void*>(b);
        const uint32_t sz = static_cast<uint32_t>(size);
        std::memcpy(reinterpret_cast<void*>(b - 16), &raw, sizeof raw);
        std::memcpy(reinterpret_cast<void*>(b - 4), &sz, sizeof sz);
        mUsedSize += sz;
        mTotalSize += sz;
        if (mUsedSize > mMaxUsedSize) mMaxUsedSize = mUsedSize;
    }
    if (locked) mLock.leave();
    return block;
}

void* KxDefaultAllocator::alloc(size_t size, uint32_t align, uint32_t, uint32_t) { return alloc(size, align); }
void* KxDefaultAllocator::alloc(size_t size, uint32_t align, uint32_t) { return alloc(size, align); }

// The C library must get back the address malloc returned, which is never the block itself, so it
// is read from the header. The stored size is exactly what alloc added to the counts.
void KxDefaultAllocator::free(void* block) {
    if (!block) return;
    const uintptr_t b = reinterpret_cast<uintptr_t>(block);
    void* raw;
    uint32_t sz;
    std::memcpy(&raw, reinterpret_cast<void*>(b - 16), sizeof raw);
    std::memcpy(&sz, reinterpret_cast<void*>(b - 4), sizeof sz);
    const bool locked = needsLock();
    if (locked) mLock.enter();
    mUsedSize -= sz;
    mTotalSize -= sz;
    std::free(raw);
    if (locked) mLock.leave();
}

uint32_t KxDefaultAllocator::getSize(void* block) {
    if (!block) return 0;
    uint32_t sz;
    std::memcpy(&sz, static_cast<char*>(block) - 4, sizeof sz);
    return sz;
}

KxAllocator* kxGetDefaultAllocator() { return &gDefault.value; }

// ---- table, string allocator ----

KxAllocator* kxGetAllocator(uint32_t category) { return category < kAllocatorCategories ? gTable.entry[category] : nullptr; }

void kxSetAllocator(uint32_t category, KxAllocator* allocator) {
    if (category >= kAllocatorCategories) return;
    plat::ScopedLock lock(gRegistryLock.value);
    gTable.entry[category] = allocator;
}

KxAllocator* kxGetStringAllocator() { return gStringAllocator; }
void kxSetStringAllocator(KxAllocator* allocator) { gStringAllocator = allocator; }

// ---- category names ----

void initAllocatorCategoryNames() {
    // Wipes all 64 slots, so names set earlier for other categories are lost as well.
    std::memset(gNames.name, 0, sizeof gNames.name);
    for (uint32_t i = 0; i < 8; ++i) setAllocatorCategoryName(i, kEngineCategoryNames[i]);
    gNames.count = 9;
}

void setAllocatorCategoryName(uint32_t category, const char* name) {
    if (category >= kAllocatorCategories) return;
    // Clearing the whole slot drops the tail of a longer old name and ends one cut at 63
    // characters. A null name leaves the slot empty.
    std::memset(gNames.name[category], 0, 64);
    if (name) std::strncpy(gNames.name[category], name, 63);
}

void setAllocatorCategoryCount(uint32_t count) { gNames.count = count; }

const char* getAllocatorCategoryName(uint32_t category) {
    return category < kAllocatorCategories ? gNames.name[category] : "";
}

uint32_t getAllocatorCategoryCount() { return gNames.count; }

// ---- registry ----

plat::CriticalSection& kxAllocatorRegistryLock() { return gRegistryLock.value; }

// Registering twice is harmless: the second call returns true and changes nothing. Holes left by
// removed allocators are reused before the list grows, and the search starts at 1 because slot 0
// belongs to the default allocator.
bool registerAllocator(KxAllocator* allocator) {
    plat::ScopedLock lock(gRegistryLock.value);
    for (uint32_t i = 0; i < gRegistry.count; ++i)
        if (gRegistry.slot[i] == allocator) return true;
    uint32_t index = gRegistry.count;
    for (uint32_t i = 1; i < gRegistry.count; ++i) {
        if (!gRegistry.slot[i]) {
            index = i;
            break;
        }
    }
    if (index >= kMaxAllocators) return false;
    gRegistry.slot[index] = allocator;
    // Only an append raises the count; filling a hole lies below it already.
    if (index == gRegistry.count) ++gRegistry.count;
    allocator->mRegistryIndex = index;
    return true;
}

// The slot is checked against the pointer, so an allocator that was never registered, or was
// removed before, takes nobody else's place.
void unregisterAllocator(KxAllocator* allocator) {
    plat::ScopedLock lock(gRegistryLock.value);
    const uint32_t i = allocator->mRegistryIndex;
    if (i < gRegistry.count && gRegistry.slot[i] == allocator) {
        // Other allocators keep their index, so a hole may stay. With slots 0 to 3 filled,
        // removing 2 leaves the count at 4; removing 3 then drops it to 2.
        gRegistry.slot[i] = nullptr;
        while (gRegistry.count > 1 && !gRegistry.slot[gRegistry.count - 1]) --gRegistry.count;
    }
    allocator->mRegistryIndex = 0xFFFFFFFFu;
}

KxAllocator* getRegisteredAllocator(uint32_t index) {
    plat::ScopedLock lock(gRegistryLock.value);
    return index < gRegistry.count ? gRegistry.slot[index] : nullptr;
}

// One past the highest slot in use, not the number of live allocators: getRegisteredAllocator can
// return null below it.
uint32_t getRegisteredAllocatorCount() { return gRegistry.count; }

void kxNoteReleasedRegion(const void* start, size_t size) {
    plat::ScopedLock lock(gRegistryLock.value);
    const uintptr_t s = reinterpret_cast<uintptr_t>(start);
    gReleased[gReleasedNext] = {s, s + size};
    gReleasedNext = (gReleasedNext + 1) % kMaxRanges;
}

KxAllocator* kxGetSinkAllocator() { return &gSink.value; }

// Under the registry lock, so that no allocator goes meanwhile; a sample
// takes no lock of its own, so the registry lock stays the innermost.
void kxSampleAllocatorUsage() {
    plat::ScopedLock lock(gRegistryLock.value);
    // Slot 0 is skipped because the default allocator raises its peak in alloc itself.
    for (uint32_t i = 1; i < gRegistry.count; ++i)
        if (KxAllocator* a = gRegistry.slot[i]) a->sampleUsage();
}

bool kxAllocatorsTornDown() { return gTornDown; }

void destroyAllAllocators() {
    {
        // The flag and the table change before the first delete, so destructors already see the
        // teardown and their frees by category reach the sink instead of a heap that is gone.
        // Entry 0 stays on the default allocator.
        plat::ScopedLock lock(gRegistryLock.value);
        gTornDown = true;
        for (uint32_t i = 1; i < kAllocatorCategories; ++i) gTable.entry[i] = &gSink.value;
        gStringAllocator = &gSink.value;
    }
    // Destroy outside the lock's bookkeeping: each destructor unregisters.
    for (uint32_t i = gRegistry.count; i-- > 1;) {
        KxAllocator* a = getRegisteredAllocator(i);
        if (a) delete a;
    }
    plat::ScopedLock lock(gRegistryLock.value);
    for (uint32_t i = 1; i < kMaxAllocators; ++i) gRegistry.slot[i] = nullptr;
    gRegistry.count = 1;   // not 0: slot 0 keeps the default allocator, and a later registration must not take it
}

// ---- category map ----

KxAllocatorCategoryMap::~KxAllocatorCategoryMap() {
    // Entries were taken from table entry 0 and go back through it, so that entry must not be
    // switched to another allocator while a map holds names.
    KxAllocator* a = kxGetAllocator(0);
    for (int i = 0; i < mCount; ++i) {
        a->free(mEntries[i]->name);
        a->free(mEntries[i]);
    }
}

// Returns the new index, or -1 when the map is full or memory runs out; a failed name allocation
// gives the entry back, so the map is unchanged. The extra byte keeps the name terminated when the
// caller fills all of length.
int KxAllocatorCategoryMap::addBlank(uint32_t length, uint32_t category) {
    if (mCount >= kMaxEntries) return -1;
    KxAllocator* a = kxGetAllocator(0);
    auto* e = static_cast<Entry*>(a->alloc(sizeof(Entry), 16));
    if (!e) return -1;
    e->name = static_cast<char*>(a->alloc(size_t(length) + 1, 16));
    if (!e->name) {
        a->free(e);
        return -1;
    }
    std::memset(e->name, 0, size_t(length) + 1);
    e->length = length;
    e->category = category;
    mEntries[mCount] = e;
    return mCount++;
}

// The name must not be null. It is copied without its terminator, since addBlank has zeroed the
// byte after it.
int KxAllocatorCategoryMap::add(const char* name, uint32_t category) {
    const uint32_t len = static_cast<uint32_t>(std::strlen(name));
    const int i = addBlank(len, category);
    if (i >= 0) std::memcpy(mEntries[i]->name, name, len);
    return i;
}

// Of two entries with the same name, the one added first wins.
uint32_t KxAllocatorCategoryMap::find(const char* name) const {
    for (int i = 0; i < mCount; ++i)
        if (std::strcmp(mEntries[i]->name, name) == 0) return mEntries[i]->category;
    return kNotFound;
}

char* KxAllocatorCategoryMap::getName(int index) const {
    return (index >= 0 && index < mCount) ? mEntries[index]->name : nullptr;
}

// ---- assigning categories ----

namespace {

// The first listed name among the record and its ancestors below KxObject.
uint32_t findInLineage(const KxAllocatorCategoryMap& map, const KxDTI* r) {
    // Starts at the record itself, so the nearest listed class wins over a more distant ancestor.
    // A null record gives kNotFound, which lets callers pass on a failed name lookup.
    for (; r && r != &KxObject::DTI && r != KxDTI::root(); r = r->getParent()) {
        if (!r->getName()) break;
        const uint32_t c = map.find(r->getName());
        if (c != KxAllocatorCategoryMap::kNotFound) return c;
    }
    return KxAllocatorCategoryMap::kNotFound;
}

// Cuts the name at its last "::" outside angle brackets; false when none.
bool cutScope(char* name) {
    // Scans from the end, counting brackets, so a "::" inside template arguments is passed over.
    // "a::B<c::D>::E" becomes "a::B<c::D>", and the next call makes it "a".
    int depth = 0;
    for (size_t i = std::strlen(name); i-- > 1;) {
        const char ch = name[i];
        if (ch == '>') ++depth;
        else if (ch == '<') --depth;
        else if (depth == 0 && ch == ':' && name[i - 1] == ':') {
            name[i - 1] = 0;
            return true;
        }
    }
    return false;
}

// Tries a class's own lineage first, then its enclosing scopes from the inside out, each by its
// listed name and then by the lineage of the class so named. One scratch buffer serves every depth
// because its text is finished with before the recursion.
void assignBelow(const KxAllocatorCategoryMap& map, KxDTI* record, char* scratch, size_t scratchSize) {
    for (KxDTI* r = record->getChild(); r; r = r->getNext()) {
        uint32_t c = findInLineage(map, r);
        if (c == KxAllocatorCategoryMap::kNotFound && r->getName()) {
            std::strncpy(scratch, r->getName(), scratchSize - 1);
            scratch[scratchSize - 1] = 0;
            while (c == KxAllocatorCategoryMap::kNotFound && cutScope(scratch)) {
                c = map.find(scratch);
                if (c == KxAllocatorCategoryMap::kNotFound)
                    c = findInLineage(map, KxDTI::findByName(scratch, KxDTI::root()));
            }
        }
        if (c != KxAllocatorCategoryMap::kNotFound) {
            // Set before the recursion below, so a match found for a descendant is written later
            // and stands.
            r->setCategory(c);
            KxDTI::propagateAllocatorCategory(r);
        }
        assignBelow(map, r, scratch, scratchSize);
    }
}

} // namespace

void assignAllocatorCategories(const KxAllocatorCategoryMap& map) {
    KxAllocator* a = kxGetAllocator(0);
    constexpr size_t kScratch = 512;
    char* scratch = static_cast<char*>(a->alloc(kScratch, 16));
    if (!scratch) return;
    // findInLineage stops short of KxObject, so its entry is applied here. It goes first so that
    // the more specific matches written by assignBelow replace it.
    const uint32_t own = map.find("KxObject");
    if (own != KxAllocatorCategoryMap::kNotFound) {
        KxObject::DTI.setCategory(own);
        KxDTI::propagateAllocatorCategory(&KxObject::DTI);
    }
    assignBelow(map, &KxObject::DTI, scratch, kScratch);
    a->free(scratch);
}
