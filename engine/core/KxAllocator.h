// The allocator interface, the category table, the registry of live
// allocators, the default allocator and the assignment of categories to
// classes by name.
#pragma once
#include "engine/core/KxDTI.h"
#include "platform/base/Sync.h"

#include <cstddef>
#include <cstdint>

class KxAllocator : public KxObject {
    KX_DECLARE_CLASS(KxAllocator, KxObject)
public:
    enum : uint16_t {
        ATTR_LOCK = 0x2,         // lock on every operation
        ATTR_LOCK_MT = 0x4,      // lock while the global multithread flag is set
        ATTR_ZERO_FILL = 0x80,   // zero each new block
    };
    static constexpr uint32_t kMaxBlock = 0x7FFFFFFF;   // sizes are 32-bit counts

    constexpr KxAllocator() = default;
    ~KxAllocator() override;

    void createPropertyList(KxPropertyList* list) override;

    virtual bool init(const char* name, uint16_t type, size_t size, uint16_t attributes);
    virtual void* alloc(size_t size, uint32_t align, uint32_t classId, uint32_t extra) = 0;
    virtual void* alloc(size_t size, uint32_t align, uint32_t classId) = 0;
    virtual void* alloc(size_t size, uint32_t align) = 0;
    virtual void free(void* block) = 0;
    virtual uint32_t getSize(void* block) = 0;

    const char* getName() const { return mName; }
    uint16_t getType() const { return mType; }
    uint16_t getAttr() const { return mAttr; }
    void setAttr(uint16_t attributes) { mAttr = attributes; }
    virtual uint32_t getUsedSize() const { return mUsedSize; }
    virtual uint32_t getMaxUsedSize() const { return mMaxUsedSize; }
    // Raises max used to what used is now, for allocators that work used out
    // when it is read rather than on every operation. Takes no lock.
    virtual void sampleUsage() {}
    uint32_t getTotalSize() const { return mTotalSize; }
    uint32_t getRegistryIndex() const { return mRegistryIndex; }
    bool ownsMemory() const { return mOwnsMemory != 0; }

    // The allocators' copy of the global multithread flag.
    static void setMultiThreadFlag(bool on);
    static bool getMultiThreadFlag();

protected:
    bool needsLock() const;
    void setName(const char* name);
    // Holds the allocator's lock for a scope when it needs one.
    class LockScope {
    public:
        explicit LockScope(KxAllocator* a) : mp(a->needsLock() ? &a->mLock : nullptr) {
            if (mp) mp->enter();
        }
        ~LockScope() {
            if (mp) mp->leave();
        }
        LockScope(const LockScope&) = delete;
        LockScope& operator=(const LockScope&) = delete;

    private:
        plat::CriticalSection* mp;
    };
    void addUsed(uint32_t bytes) {
        mUsedSize += bytes;
        if (mUsedSize > mMaxUsedSize) mMaxUsedSize = mUsedSize;
    }
    // Zeroes a new block when the allocator's attributes ask for it.
    void zeroFill(void* block, size_t size) const {
        if (block && (mAttr & ATTR_ZERO_FILL)) __builtin_memset(block, 0, size);
    }

    uint32_t mUsedSize = 0;
    uint32_t mMaxUsedSize = 0;
    uint32_t mTotalSize = 0;
    uint8_t mOwnsMemory = 0;
    char mNameStorage[32] = {};
    char* mName = mNameStorage;
    uint16_t mType = 0;
    uint16_t mAttr = 0;
    uint32_t mThreadId = 0;
    plat::CriticalSection mLock;
    uint32_t mRegistryIndex = 0xFFFFFFFFu;

    friend bool registerAllocator(KxAllocator*);
    friend void unregisterAllocator(KxAllocator*);
    friend class KxDefaultAllocator;
};

// Over the run-time library's heap; the one static instance fills every
// table entry until the program installs its own heaps.
class KxDefaultAllocator final : public KxAllocator {
    KX_DECLARE_CLASS(KxDefaultAllocator, KxAllocator)
public:
    constexpr KxDefaultAllocator() {
        const char n[] = "Default";
        for (unsigned i = 0; i < sizeof n; ++i) mNameStorage[i] = n[i];
        mAttr = 0x46;
        mOwnsMemory = 1;
        mRegistryIndex = 0;
    }
    void* alloc(size_t size, uint32_t align, uint32_t classId, uint32_t extra) override;
    void* alloc(size_t size, uint32_t align, uint32_t classId) override;
    void* alloc(size_t size, uint32_t align) override;
    void free(void* block) override;
    uint32_t getSize(void* block) override;
};

KxAllocator* kxGetDefaultAllocator();

// The allocator table: 64 entries indexed by category.
constexpr uint32_t kAllocatorCategories = 64;
KxAllocator* kxGetAllocator(uint32_t category);
void kxSetAllocator(uint32_t category, KxAllocator* allocator);
// The categories of long-lived blocks and of short-lived work buffers.
constexpr uint32_t kGlobalCategory = 1;
constexpr uint32_t kTemporaryCategory = 5;
inline KxAllocator* kxGetTemporaryAllocator() { return kxGetAllocator(kTemporaryCategory); }

// The string allocator pointer (category 2 once the program sets it).
KxAllocator* kxGetStringAllocator();
void kxSetStringAllocator(KxAllocator* allocator);

// Category names: 64 slots of 63 characters and the count in use.
void initAllocatorCategoryNames();
void setAllocatorCategoryName(uint32_t category, const char* name);
void setAllocatorCategoryCount(uint32_t count);
const char* getAllocatorCategoryName(uint32_t category);
uint32_t getAllocatorCategoryCount();

// The registry of live allocators (at most 64). Its lock also serialises
// the taking and giving back of allocator regions.
constexpr uint32_t kMaxAllocators = 64;
bool registerAllocator(KxAllocator* allocator);
void unregisterAllocator(KxAllocator* allocator);
KxAllocator* getRegisteredAllocator(uint32_t index);
uint32_t getRegisteredAllocatorCount();
plat::CriticalSection& kxAllocatorRegistryLock();

// Samples every registered allocator's usage; the main loop calls it at
// every frame end.
void kxSampleAllocatorUsage();

// Destroys every registered allocator but the default one. Afterwards the
// table entries 1-63 and the string allocator point to a sink that frees
// default-allocator blocks and ignores blocks of released heaps, so frees
// that come later at exit do no harm.
void destroyAllAllocators();
// Heaps tell the sink which address ranges they gave back. During the
// final teardown a heap keeps its region mapped (the process is ending), so
// a late release that still touches a block's own words cannot fault.
void kxNoteReleasedRegion(const void* start, size_t size);
bool kxAllocatorsTornDown();
KxAllocator* kxGetSinkAllocator();

class KxAllocatorCategoryMap {
public:
    static constexpr int kMaxEntries = 256;
    static constexpr uint32_t kNotFound = 0x7FFFFFFF;

    KxAllocatorCategoryMap() = default;
    ~KxAllocatorCategoryMap();
    KxAllocatorCategoryMap(const KxAllocatorCategoryMap&) = delete;
    KxAllocatorCategoryMap& operator=(const KxAllocatorCategoryMap&) = delete;

    int add(const char* name, uint32_t category);
    int addBlank(uint32_t length, uint32_t category);   // a zero-filled name to fill
    uint32_t find(const char* name) const;
    char* getName(int index) const;
    int getCount() const { return mCount; }

private:
    struct Entry {
        char* name;
        uint32_t length;
        uint32_t category;
    };
    Entry* mEntries[kMaxEntries] = {};
    int mCount = 0;
};

void assignAllocatorCategories(const KxAllocatorCategoryMap& map);
