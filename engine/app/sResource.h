// The resource manager: knows every resource class with its extension,
// keeps one shared instance per resource in a table keyed by a 64-bit key
// (class id and the CRC of the lower-cased path), loads resources at once
// or on its loader thread, counts references and deletes a resource when
// the last one goes. The archive reader block and the inflate threads of
// archives loaded in the parallel form live here too (sResourceArchive.cpp).
#pragma once
#include "engine/app/cResource.h"
#include "engine/app/cSystem.h"
#include "engine/core/KxString.h"

#include <cstdint>

class KxStream;
class rArchive;

namespace plat {
class Event;
struct Thread;
} // namespace plat

class sResource : public cSystem {
    KX_DECLARE_CLASS(sResource, cSystem)
public:
    static constexpr uint32_t kMaxTypes = 1024;
    static constexpr uint32_t kBucketCount = 2048;
    static constexpr uint32_t kSlotsPerBucket = 4;
    static constexpr uint32_t kProbeShifts = 17;
    static constexpr uint32_t kQueueSize = 1024;
    static constexpr uint32_t kMaxArchiveThreads = 3;
    static constexpr uint32_t kMaxArchiveEntries = 4096;
    static constexpr uint32_t kChunkSize = 128 * 1024;
    static constexpr uint32_t kFileNameSize = 260;

    // getResource flags.
    enum : uint32_t {
        FLAG_NOW = 0x1,
        FLAG_QUEUE = 0x2,
        FLAG_CACHE = 0x4,
        FLAG_SEQUENTIAL = 0x20,
        FLAG_DEFAULT = 0x40,
        FLAG_LOOKUP = 0x80,
        FLAG_KEEP = 0x100,
        FLAG_REGISTER = 0x200,
        FLAG_QUALITY0 = 0x1000,
        FLAG_QUALITY1 = 0x2000,
        FLAG_QUALITY3 = 0x4000,
        FLAG_QUALITY4 = 0x8000,
    };

    class TypeInfo : public KxObject {
        KX_DECLARE_CLASS(TypeInfo, KxObject)
    public:
        TypeInfo() = default;
        void createPropertyList(KxPropertyList* list) override;

        uint32_t mAttr = 0;
        const char* mExt = kxEmptyText;
        KxDTI* mpDTI = nullptr;
        char mExtText[16] = {};   // the sample's extension, kept after the sample is gone
    };

    class RemoteInfo : public KxObject {
        KX_DECLARE_CLASS(RemoteInfo, KxObject)
    public:
        static constexpr uint32_t kTextSize = 64;
        RemoteInfo() = default;
        void createPropertyList(KxPropertyList* list) override;
        void setPCName(const char* text);
        void setFolderName(const char* text);

        bool mEnable = false;
        char mPCName[kTextSize] = {};
        uint32_t mPCNameLength = 0;
        char mFolderName[kTextSize] = {};
        uint32_t mFolderNameLength = 0;
    };

    // Inflates one archive entry out of the reader's ring (parallel form).
    class DecompressStream;

    explicit sResource(uint32_t workSize = 0x100000);
    ~sResource() override;

    void createPropertyList(KxPropertyList* list) override;

    virtual void frameStart();
    virtual cResource* findResourceByKey(uint64_t key);
    virtual cResource* loadFromStream(KxStream* stream, KxDTI* type, const char* path, uint32_t quality);
    virtual cResource* getResource(KxDTI* type, const char* path, uint32_t flags);
    virtual cResource* getResourceByFilePath(const char* fileName, KxDTI* type, uint32_t flags);
    virtual void releaseResource(cResource* resource);

    void addRefResource(cResource* resource);
    // "%s\%s.%s" into a buffer of kFileNameSize bytes; false (nothing
    // written) when the class is unknown or the name does not fit.
    bool makeFilePath(char* buffer, KxDTI* type, const char* path);
    bool makeFilePath(char* buffer, cResource* resource);
    void stopThreads();
    void buildArchive();

    // Archive reading in the parallel form (sResourceArchive.cpp).
    void beginArchive(KxStream* stream, uint32_t dataSize);
    cResource* addArchiveEntry(const char* path, KxDTI* type, uint32_t offset, uint32_t compressedSize,
                               uint32_t size, uint32_t quality);
    bool runArchive(rArchive* archive);
    uint32_t archiveThread(uint32_t index);
    // True when this caller may use the reader block (threads running, no
    // other archive in it); pair with releaseArchiveReader.
    bool acquireArchiveReader();
    void releaseArchiveReader();

    // Keys: class id high, CRC-32 of the lower-cased path low (ASCII letters
    // only; double-byte characters are kept as they are).
    static uint32_t pathCrc(const char* path);
    static uint64_t makeKey(const KxDTI* type, const char* path);
    static uint64_t makeKey(uint32_t classId, const char* path);
    // The record of a class id from a file: a concrete class below cResource,
    // or null.
    static KxDTI* findResourceClass(uint32_t classId);
    static uint32_t qualityFromFlags(uint32_t flags);

    const TypeInfo* findTypeInfo(const KxDTI* type) const;
    uint32_t getTypeCount() const { return mTypeCount; }
    const TypeInfo* getTypeInfo(uint32_t i) const { return i < mTypeCount ? &mTypeInfo[i] : nullptr; }
    uint32_t getArchiveThreadCount() const { return mArchiveThreadCount; }
    uint32_t getWorkSize() const { return mWorkSize; }
    uint32_t getQueueCount();
    bool isQuitting() const;
    void markLoaded(cResource* resource);
    void markFailed(cResource* resource);

    KxString mRootDirectory;
    KxString mResourcePath;
    KxString mNativePath;
    KxString mResourceFolder;
    KxString mNativeFolder;

    uint8_t mOptimizeEnable = 1;
    uint8_t mBuildComplete = 0;
    uint8_t mForceHDDCache = 0;
    uint8_t mForceBackGround = 0;
    uint8_t mAutoUpdate = 1;
    uint8_t mDiskCache = 0;
    uint8_t mRemoteConvert = 1;

private:
    // Look-ups share it; table changes and last releases have it alone,
    // taken inside the manager's critical section (which orders writers).
    class TableLock {
    public:
        void enterShared() {
            uint32_t s = mState.load(std::memory_order_relaxed);
            while ((s & kWriter) || !mState.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                                                  std::memory_order_relaxed)) {
                if (s & kWriter) {
                    mState.wait(s, std::memory_order_relaxed);
                    s = mState.load(std::memory_order_relaxed);
                }
            }
        }
        void leaveShared() {
            if (mState.fetch_sub(1, std::memory_order_release) == (kWriter | 1)) mState.notify_all();
        }
        void enter();
        void leave() {
            mState.fetch_and(~kWriter, std::memory_order_release);
            mState.notify_all();
        }

    private:
        static constexpr uint32_t kWriter = 0x80000000u;
        std::atomic<uint32_t> mState{0};   // the writer bit and the readers inside
    };
    class TableWrite;
    // The reader block of the parallel form and its entry records, known
    // only to the reader's own file.
    struct ArchiveEntry;
    struct ArchiveReader;
    // Over the work buffer; without a reader block archives load sequentially.
    void createArchiveReader();
    void destroyArchiveReader();
    bool isArchiveReaderBusy();

    struct ArchiveThread {
        sResource* mpOwner;
        uint32_t mIndex;
        plat::Thread* mpHandle;
        uint32_t mId;
        plat::Event* mpStart;
        plat::Event* mpDone;
    };

    static uint32_t loaderEntry(void* self);
    static uint32_t archiveEntry(void* record);
    uint32_t loaderThread();

    // Table operations; the caller holds the table lock (shared for finds).
    cResource* tableFind(uint64_t key);
    bool tableInsert(cResource* resource);
    void tableRemove(cResource* resource);
    // A hit that is neither failed nor stale; a failed or stale one leaves the table.
    cResource* tableTake(uint64_t key);
    // These take the lock: the live resource of key with one more
    // reference, or null; and the registration of a resource made outside
    // the lock, unless its key was registered meanwhile, when that one is
    // returned with one more reference (else null).
    cResource* takeReference(uint64_t key);
    cResource* registerUnlessRaced(cResource* resource, uint64_t key);

    cResource* createInstance(KxDTI* type, const char* path, uint64_t key, uint32_t quality);
    cResource* loadNow(KxDTI* type, const char* path, uint64_t key, uint32_t flags);
    cResource* queueRequest(KxDTI* type, const char* path, uint64_t key, uint32_t flags);
    // created: the instance is new, not a hit.
    cResource* registerOnly(KxDTI* type, const char* path, uint64_t key, uint32_t quality, uint32_t size,
                            bool* created);
    void buildTypeTable(KxDTI* record);

    TypeInfo mTypeInfo[kMaxTypes];
    uint32_t mTypeCount = 0;
    cResource* mTable[kBucketCount][kSlotsPerBucket] = {};
    uint64_t mTableKeys[kBucketCount][kSlotsPerBucket] = {};   // beside the pointers: probes touch no resource
    // Entries that probed on past each bucket: a search stops at a bucket
    // that none passed, so a missing key costs no more than a hit.
    uint16_t mPassed[kBucketCount] = {};
    mutable TableLock mTableLock;

    plat::Thread* mpLoaderThread = nullptr;
    uint32_t mLoaderThreadId = 0;
    uint8_t mQuit = 0;
    cResource* mQueue[kQueueSize] = {};
    uint32_t mQueueCount = 0;

    ArchiveReader* mpReader = nullptr;
    uint8_t* mpWork = nullptr;
    uint32_t mWorkSize = 0;

    uint32_t mArchiveThreadCount = 1;
    uint32_t mLoadCounter = 1;
    ArchiveThread mArchiveThreads[kMaxArchiveThreads] = {};
};

sResource* IResource();
