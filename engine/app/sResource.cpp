/*
 * Finds, loads and shares the engine's resources, each known by a 64-bit key made from its class
 * and path. A request looks in a hash table first; a miss is loaded on the caller's thread, queued
 * for the loader thread or just registered, as the flags ask. The table holds no reference of its
 * own: a resource leaves it at its last release, or at a look-up that finds it failed or stale.
 * Look-ups share the table lock, while changes take the manager's critical section and then that
 * lock alone.
 */
#include "engine/app/sResource.h"

#include "engine/app/sMain.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxCrc.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "platform/base/Sync.h"
#include "platform/base/System.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"
#include "platform/fs/File.h"
#include "platform/fs/PathMap.h"

#include <cstdio>
#include <cstring>
#include <new>

// Created with its work size by the main system; the record makes none.
KX_IMPLEMENT_ABSTRACT(sResource, cSystem)
KX_IMPLEMENT_CLASS_FLAGS(sResource::TypeInfo, KxObject, "sResource::TypeInfo", 0)
KX_IMPLEMENT_CLASS_FLAGS(sResource::RemoteInfo, KxObject, "sResource::RemoteInfo", 0)

namespace {

constinit sResource* gResource = nullptr;

constexpr uint32_t kMaxPathLength = cResource::kPathSize - 1;

// Counts no further than limit + 1, so a text of exactly limit characters is told from a longer
// one without walking all of it: with limit 3, "abc" gives 3 and "abcdef" gives 4.
size_t boundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n <= limit && text[n]) ++n;
    return n;
}

// A file that KxFile can open: its open failure would be fatal, while a
// missing resource must only fail.
bool isPlainFile(const char* name) {
    const uint32_t a = plat::getFileAttributes(name);
    return a != plat::kInvalidFileAttributes && (a & plat::kAttributeDirectory) == 0;
}

bool startsWithNoCase(const char* text, const char* prefix, size_t* length) {
    const size_t n = std::strlen(prefix);
    if (n == 0 || boundedLength(text, n) < n || !plat::sameNameNoCase(text, n, prefix, n)) return false;
    *length = n;
    return true;
}

bool equalsNoCase(const char* a, const char* b) {
    const size_t n = std::strlen(a);
    const size_t m = std::strlen(b);
    return plat::sameNameNoCase(a, n, b, m);
}

// Copies at most 63 characters, cut before a double-byte character that
// would not fit whole.
uint32_t copyText(char* dest, uint32_t destSize, const char* text) {
    uint32_t n = 0;
    if (text) {
        while (text[n]) {
            const uint32_t c = static_cast<uint32_t>(plat::sjisCharLength(text + n));
            // The >= keeps one byte for the terminator. With destSize 4 and "ab" already taken, a
            // two-byte character would need 2 + 2 bytes and is left out whole.
            if (n + c >= destSize) break;
            n += c;
        }
        std::memcpy(dest, text, n);
    }
    dest[n] = 0;
    return n;
}

// The custom property type "resource": a reflected member that holds a
// resource reference, written as its class name and path.
class ResourcePropertyType final : public KxCustomPropertyType {
public:
    constexpr ResourcePropertyType() = default;
    const char* getName() override { return "resource"; }

    int toFields(const KxPropertyNode* node, const char** pairs) override {
        cResource* r = kxCast<cResource>(node ? node->getObject() : nullptr);
        pairs[0] = "rtype";
        pairs[1] = r ? r->getDTI()->getName() : "null";
        pairs[2] = "path";
        pairs[3] = r ? r->mPath : kxEmptyText;
        return 2;
    }

    // Fields come by name from the text form and by position (empty names)
    // from the binary form.
    void fromFields(const KxPropertyNode* node, const char* const* pairs, int pairCount) override {
        if (!node) return;
        const char* type = nullptr;
        const char* path = nullptr;
        for (int i = 0; i < pairCount; ++i) {
            const char* name = pairs[2 * i] ? pairs[2 * i] : kxEmptyText;
            const char* value = pairs[2 * i + 1] ? pairs[2 * i + 1] : kxEmptyText;
            if (std::strcmp(name, "rtype") == 0 || (!name[0] && i == 0)) type = value;
            else if (std::strcmp(name, "path") == 0 || (!name[0] && i == 1)) path = value;
        }
        cResource* r = nullptr;
        sResource* m = IResource();
        if (m && type && path && std::strcmp(type, "null") != 0) {
            if (KxDTI* t = KxDTI::findByName(type, &cResource::DTI))
                r = m->getResource(t, path, (node->mFlags & PF_RESOURCE_EXTRA) ? 0x41 : 0x1);
        }
        if (node->isAccessor()) {
            node->setPointer(r);   // the setter takes its own reference
            if (r) r->release();
            return;
        }
        // The member takes over the reference getResource returned. The new resource is fetched
        // before the old one is released, so naming the same one again does not drop its count to
        // zero and load it anew.
        if (cResource* old = kxCast<cResource>(node->getObject())) old->release();
        node->setPointer(r);
    }
};

constinit ResourcePropertyType gResourceType;

sResource::TypeInfo* asTypeInfo(void* o) { return static_cast<sResource::TypeInfo*>(o); }
const char* typeName(void* o, uint32_t) {
    const KxDTI* d = asTypeInfo(o)->mpDTI;
    return d && d->getName() ? d->getName() : kxEmptyText;
}
const char* typeSuper(void* o, uint32_t) {
    const KxDTI* d = asTypeInfo(o)->mpDTI;
    return d && d->getParent() && d->getParent()->getName() ? d->getParent()->getName() : kxEmptyText;
}
uint32_t typeSize(void* o, uint32_t) {
    const KxDTI* d = asTypeInfo(o)->mpDTI;
    return d ? (d->getPacked() & 0x7FFFFF) : 0;
}

sResource::RemoteInfo* asRemote(void* o) { return static_cast<sResource::RemoteInfo*>(o); }
const char* remotePC(void* o, uint32_t) { return asRemote(o)->mPCName; }
void remoteSetPC(void* o, const char* v, uint32_t) { asRemote(o)->setPCName(v); }
const char* remoteFolder(void* o, uint32_t) { return asRemote(o)->mFolderName; }
void remoteSetFolder(void* o, const char* v, uint32_t) { asRemote(o)->setFolderName(v); }

void buildArchiveEvent(void* o) { static_cast<sResource*>(o)->buildArchive(); }

} // namespace

sResource* IResource() { return gResource; }

// ---- TypeInfo and RemoteInfo ----

void sResource::TypeInfo::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "mAttr", &mAttr, PF_READONLY);
    list->addField(this, PT_CSTRING, "mExt", &mExt, PF_READONLY);
    list->addAccessor(this, PT_CSTRING, "mName", &typeName, nullptr, PF_READONLY);
    list->addAccessor(this, PT_CSTRING, "mSuper", &typeSuper, nullptr, PF_READONLY);
    list->addAccessor(this, PT_U32, "mSize", &typeSize, nullptr, PF_READONLY);
}

void sResource::RemoteInfo::setPCName(const char* text) { mPCNameLength = copyText(mPCName, kTextSize, text); }
void sResource::RemoteInfo::setFolderName(const char* text) {
    mFolderNameLength = copyText(mFolderName, kTextSize, text);
}

void sResource::RemoteInfo::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_BOOL, "mEnable", &mEnable, 0);
    list->addAccessor(this, PT_CSTRING, "mPCName", &remotePC, &remoteSetPC, 0);
    list->addAccessor(this, PT_CSTRING, "mFolderName", &remoteFolder, &remoteSetFolder, 0);
}

// ---- keys and classes ----

// Lower-cased a chunk at a time into a buffer, whose CRC then runs eight
// bytes a step.
uint32_t sResource::pathCrc(const char* path) {
    // Only ASCII capitals are folded and separators stay as written, so "UI\Title" and "ui\title"
    // share a CRC while "ui/title" has another.
    uint32_t crc = 0xFFFFFFFFu;
    if (!path) return crc;
    unsigned char chunk[64];
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p;) {
        // Keeps room for a two-byte character, so the chunk goes out at 63 or 64 bytes. The CRC
        // carries over, and the place of the split does not alter the result.
        if (n + 2 > sizeof chunk) {
            crc = crc32UpdateBytes(chunk, n, crc);
            n = 0;
        }
        // The second byte of a Shift-JIS character can have the value of a capital letter, so both
        // bytes go in unchanged. Testing p[1] keeps a lone lead byte at the end from stepping past
        // the terminator.
        if (plat::isShiftJisLead(*p) && p[1]) {
            chunk[n++] = p[0];
            chunk[n++] = p[1];
            p += 2;
            continue;
        }
        chunk[n++] = (*p >= 'A' && *p <= 'Z') ? static_cast<unsigned char>(*p + ('a' - 'A')) : *p;
        ++p;
    }
    return crc32UpdateBytes(chunk, n, crc);
}

uint64_t sResource::makeKey(uint32_t classId, const char* path) {
    // The class fills the upper half and the path CRC the lower: class 0x12345678 and CRC
    // 0x9ABCDEF0 give 0x123456789ABCDEF0. The same path under two class ids therefore names two
    // resources.
    return (static_cast<uint64_t>(classId) << 32) | pathCrc(path);
}

uint64_t sResource::makeKey(const KxDTI* type, const char* path) { return makeKey(type ? type->getClassId() : 0, path); }

KxDTI* sResource::findResourceClass(uint32_t classId) {
    KxDTI* r = KxDTI::findById(classId);
    if (!r || r == &cResource::DTI || r->isAbstract() || r->isRetired() || !r->isKindOf(&cResource::DTI))
        return nullptr;
    return r;
}

uint32_t sResource::qualityFromFlags(uint32_t flags) {
    // The first flag found in this order wins, so QUALITY4 with QUALITY0 gives 4; with none set
    // the quality is 2.
    if (flags & FLAG_QUALITY4) return 4;
    if (flags & FLAG_QUALITY3) return 3;
    if (flags & FLAG_QUALITY1) return 1;
    if (flags & FLAG_QUALITY0) return 0;
    return 2;
}

// ---- construction ----

sResource::sResource(uint32_t workSize) {
    mOwnLock = 1;
    // Set before the type table is built, so that resource constructors run by buildTypeTable
    // already find the manager through IResource.
    gResource = this;

    const sMain* main = IMain();
    const uint32_t processors = main ? main->mCPULogicalProcessorNum : plat::processorCount();
    // Leaves one processor to other threads, within the limits of one worker and
    // kMaxArchiveThreads: one or two processors give 1, four give 3 if the maximum allows it.
    mArchiveThreadCount = processors < 2 ? 1 : (processors - 1 < kMaxArchiveThreads ? processors - 1 : kMaxArchiveThreads);
    mForceBackGround = processors == 1 ? 1 : 0;

    if (KxAllocator* a = DTI.getAllocator()) mpWork = static_cast<uint8_t*>(a->alloc(workSize, 16));
    mWorkSize = mpWork ? workSize : 0;
    createArchiveReader();

    char directory[kFileNameSize + 1];
    const uint32_t n = plat::getCurrentDirectory(directory, sizeof directory);
    if (n == 0 || n >= sizeof directory) directory[0] = 0;
    const size_t length = std::strlen(directory);
    if (length && directory[length - 1] == '\\') directory[length - 1] = 0;
    mRootDirectory = directory;
    mResourceFolder = "resource";
    mNativeFolder = "nativePC";
    mResourcePath.format("%s\\%s", mRootDirectory.c_str(), mResourceFolder.c_str());
    mNativePath.format("%s\\%s", mRootDirectory.c_str(), mNativeFolder.c_str());
    setBaseDirectory(mResourcePath.c_str());

    // One handler for the program: managers made again (tests) find it registered.
    if (findCustomPropertyType("resource") != &gResourceType) registerCustomPropertyType(&gResourceType);

    buildTypeTable(&cResource::DTI);

    mpLoaderThread = plat::createThread(&loaderEntry, this, 0, &mLoaderThreadId);
    if (mpLoaderThread) plat::setThreadIdealProcessor(mpLoaderThread, 3);
    for (uint32_t i = 0; i < mArchiveThreadCount; ++i) {
        // A thread is created only if both events exist; otherwise mpHandle stays null, and the
        // code that resumes and stops threads passes over the entry.
        ArchiveThread& t = mArchiveThreads[i];
        t = ArchiveThread{this, i, nullptr, 0, nullptr, nullptr};
        t.mpStart = new (std::nothrow) plat::Event(false, false);
        t.mpDone = new (std::nothrow) plat::Event(false, false);
        if (t.mpStart && t.mpDone) t.mpHandle = plat::createThread(&archiveEntry, &t, 0, &t.mId);
    }
    if (mpLoaderThread) plat::resumeThread(mpLoaderThread);
    for (uint32_t i = 0; i < mArchiveThreadCount; ++i)
        if (mArchiveThreads[i].mpHandle) plat::resumeThread(mArchiveThreads[i].mpHandle);
}

// Walks the class tree depth first, a class before its children. An abstract or retired class gets
// an entry too, with the extension and attributes of the nearest ancestor that can be
// instantiated. Once kMaxTypes entries are used, further classes are left out and findTypeInfo
// gives null for them.
void sResource::buildTypeTable(KxDTI* record) {
    for (KxDTI* c = record->getChild(); c; c = c->getNext()) {
        if (mTypeCount < kMaxTypes) {
            TypeInfo& ti = mTypeInfo[mTypeCount++];
            ti.mpDTI = c;
            // Points into the entry's own text, so a copied entry would still refer to this one.
            ti.mExt = ti.mExtText;
            KxDTI* maker = c;
            while (maker && (maker->isAbstract() || maker->isRetired())) maker = maker->getParent();
            KxObject* sample = maker && maker->isKindOf(&cResource::DTI) ? maker->newInstance() : nullptr;
            if (cResource* r = kxCast<cResource>(sample)) {
                copyText(ti.mExtText, sizeof ti.mExtText, r->getExtension());
                ti.mAttr = r->mAttr;
            }
            delete sample;   // never entered in the table
        }
        buildTypeTable(c);
    }
}

sResource::~sResource() {
    // Waits for the threads to end, so that none is still using the events when they are deleted
    // just after.
    stopThreads();
    for (ArchiveThread& t : mArchiveThreads) {
        delete t.mpStart;
        delete t.mpDone;
        t.mpStart = t.mpDone = nullptr;
    }
    if (mpWork)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpWork);
    mpWork = nullptr;
    destroyArchiveReader();
    if (gResource == this) gResource = nullptr;
    mTypeCount = 0;
}

const sResource::TypeInfo* sResource::findTypeInfo(const KxDTI* type) const {
    if (!type) return nullptr;
    for (uint32_t i = 0; i < mTypeCount; ++i)
        if (mTypeInfo[i].mpDTI == type) return &mTypeInfo[i];
    return nullptr;
}

// ---- the table ----

void sResource::TableLock::enter() {
    // The writer bit goes up first, then the loop waits for the rest of the state to reach zero.
    // With two readers s is 2; the state already differs by the bit, so the first wait returns at
    // once and the reload sees both. An earlier writer's bit is not tested: the critical section
    // that TableWrite takes first keeps writers apart.
    uint32_t s = mState.fetch_or(kWriter, std::memory_order_acquire);
    while (s & ~kWriter) {
        mState.wait(s, std::memory_order_acquire);
        s = mState.load(std::memory_order_acquire);
    }
}

// The manager's critical section, then the table lock alone: what every
// change of the table and every last release holds.
class sResource::TableWrite {
public:
    explicit TableWrite(sResource* m) : mSystem(m), mTable(m->mTableLock) { mTable.enter(); }
    ~TableWrite() { mTable.leave(); }
    TableWrite(const TableWrite&) = delete;
    TableWrite& operator=(const TableWrite&) = delete;

private:
    // Declared in locking order: the critical section is taken before the table lock and, as
    // members are destroyed after the destructor's body, given back after it. Taking the two the
    // other way round elsewhere could deadlock.
    cSystemLock mSystem;
    TableLock& mTable;
};

// Needs the table lock, shared or alone. Each probe shifts the key one bit further and masks it,
// so kBucketCount must be a power of two. With eight buckets, for instance, key 45 would try
// buckets 5, 6 and 3.
cResource* sResource::tableFind(uint64_t key) {
    for (uint32_t s = 0; s < kProbeShifts; ++s) {
        const uint32_t b = (key >> s) & (kBucketCount - 1);
        // tableRemove clears the pointer but leaves the key behind, so a matching key alone proves
        // no entry.
        for (uint32_t k = 0; k < kSlotsPerBucket; ++k)
            if (mTableKeys[b][k] == key && mTable[b][k]) return mTable[b][k];
        if (mPassed[b] == 0) break;   // no entry probed on beyond this bucket
    }
    return nullptr;
}

// Does not look for an entry that already has the key; callers run tableTake first under the same
// TableWrite. False means that all the probed buckets were full.
bool sResource::tableInsert(cResource* resource) {
    const uint64_t key = resource->mID;
    for (uint32_t s = 0; s < kProbeShifts; ++s) {
        const uint32_t b = (key >> s) & (kBucketCount - 1);
        for (uint32_t k = 0; k < kSlotsPerBucket; ++k) {
            if (!mTable[b][k]) {
                mTable[b][k] = resource;
                mTableKeys[b][k] = key;
                // The full buckets passed on the way count this entry, so that tableFind knows to
                // look further: an entry placed at shift 2 raises the counters at shifts 0 and 1.
                // tableRemove takes the same steps back.
                for (uint32_t i = 0; i < s; ++i) ++mPassed[(key >> i) & (kBucketCount - 1)];
                return true;
            }
        }
    }
    return false;
}

// Matches by pointer, so releasing a resource already replaced in the table cannot take out the
// newer entry with the same key; one that is not in the table changes nothing. mID must stay as it
// was at insertion, since the probe order is worked out from it again.
void sResource::tableRemove(cResource* resource) {
    const uint64_t key = resource->mID;
    for (uint32_t s = 0; s < kProbeShifts; ++s) {
        cResource** bucket = mTable[(key >> s) & (kBucketCount - 1)];
        for (uint32_t k = 0; k < kSlotsPerBucket; ++k) {
            if (bucket[k] == resource) {
                bucket[k] = nullptr;
                for (uint32_t i = 0; i < s; ++i) --mPassed[(key >> i) & (kBucketCount - 1)];
                return;
            }
        }
    }
}

// Needs the table held alone, as it may remove entries. What it drops is not deleted: its holders
// keep it, and their last release finds it gone from the table already.
cResource* sResource::tableTake(uint64_t key) {
    while (cResource* r = tableFind(key)) {
        if (!(r->getState() & (cResource::STATE_FAILED | cResource::STATE_STALE))) return r;
        tableRemove(r);
    }
    return nullptr;
}

// ---- references ----
// A count changes atomically. It reaches zero only under the table lock
// held alone, together with the entry's removal, so a look-up under the
// shared lock never finds a resource that is going.

namespace {
void addReference(cResource* r) { std::atomic_ref<int32_t>(r->mRefCount).fetch_add(1, std::memory_order_relaxed); }
} // namespace

void sResource::addRefResource(cResource* resource) {
    if (!resource) return;
    // The caller holds a reference, so the count cannot reach zero meanwhile.
    const int32_t before = std::atomic_ref<int32_t>(resource->mRefCount).fetch_add(1, std::memory_order_relaxed);
    if (before <= 0) raiseFatalError("Reference to a released resource. %s %d\n", resource->mPath, before);
}

void sResource::releaseResource(cResource* resource) {
    if (!resource) return;
    std::atomic_ref<int32_t> count(resource->mRefCount);
    // Not the last reference: the table does not change.
    for (int32_t n = count.load(std::memory_order_relaxed); n > 1;)
        if (count.compare_exchange_weak(n, n - 1, std::memory_order_release, std::memory_order_relaxed)) return;
    bool last;
    {
        TableWrite lock(this);
        // The count may have risen again before the lock was gained: if a look-up made it 2, this
        // leaves 1 and the resource lives on.
        last = count.fetch_sub(1, std::memory_order_acq_rel) == 1;
        if (last) tableRemove(resource);
    }
    // Deleted after the lock is left, so that a destructor which releases other resources does not
    // run inside it. By now no look-up can find this one.
    if (last) delete resource;
}

// Replaces LOADING with LOADED and puts a running load number in the upper bits. When another
// thread changes the state meanwhile, the exchange is retried from the new value, so that low bits
// set by others are not lost.
void sResource::markLoaded(cResource* resource) {
    const uint32_t tag = plat::interlockedIncrement(mLoadCounter);
    uint32_t old = resource->getState();
    for (;;) {
        const uint32_t next = (old & cResource::STATE_LOW_MASK & ~uint32_t(cResource::STATE_LOADING)) |
                              cResource::STATE_LOADED | (tag << cResource::STATE_TAG_SHIFT);
        if (std::atomic_ref<uint32_t>(resource->mState).compare_exchange_weak(old, next)) return;
    }
}

void sResource::markFailed(cResource* resource) {
    // FAILED goes in before LOADING comes out, so no other thread sees a moment with neither bit.
    resource->orState(cResource::STATE_FAILED);
    resource->clearState(cResource::STATE_LOADING);
}

// ---- file names ----

namespace {
bool formatName(char* buffer, const char* base, const char* path, const char* ext) {
    const int n = std::snprintf(buffer, sResource::kFileNameSize, "%s\\%s.%s", base, path, ext ? ext : "");
    // snprintf returns the length the whole name would have, so kFileNameSize or more means it was
    // cut. The name is then emptied, lest a shortened one open some other file.
    if (n < 0 || n >= static_cast<int>(sResource::kFileNameSize)) {
        buffer[0] = 0;
        return false;
    }
    return true;
}
} // namespace

bool sResource::makeFilePath(char* buffer, KxDTI* type, const char* path) {
    const TypeInfo* ti = findTypeInfo(type);
    if (!ti || !buffer || !path) return false;
    return formatName(buffer, (ti->mAttr & cResource::ATTR_NATIVE) ? mNativePath.c_str() : mResourcePath.c_str(), path,
                      ti->mExt);
}

bool sResource::makeFilePath(char* buffer, cResource* resource) {
    if (!buffer || !resource) return false;
    return formatName(buffer,
                      (resource->mAttr & cResource::ATTR_NATIVE) ? mNativePath.c_str() : mResourcePath.c_str(),
                      resource->mPath, resource->getExtension());
}

// ---- finding and loading ----

cResource* sResource::takeReference(uint64_t key) {
    {
        // The common path: look-up and reference are both done under the shared lock, so threads
        // can search side by side and none gets a resource whose last reference is going.
        mTableLock.enterShared();
        cResource* r = tableFind(key);
        const bool live = r && !(r->getState() & (cResource::STATE_FAILED | cResource::STATE_STALE));
        if (live) addReference(r);
        mTableLock.leaveShared();
        if (live || !r) return r;
    }
    // A failed or stale entry leaves the table: that needs the table alone.
    TableWrite lock(this);
    // The lock was dropped in between, so another thread may have put a live resource under the
    // key; tableTake therefore looks again instead of relying on the entry seen before.
    cResource* r = tableTake(key);
    if (r) addReference(r);
    return r;
}

cResource* sResource::registerUnlessRaced(cResource* resource, uint64_t key) {
    // On a null result the caller goes on with its own resource. Otherwise another thread came
    // first: its resource comes back with a reference added, and the caller must delete its own
    // copy.
    TableWrite lock(this);
    cResource* hit = tableTake(key);
    if (hit) addReference(hit);
    else tableInsert(resource);   // a full probe sequence leaves it unregistered, with its holder
    return hit;
}

cResource* sResource::findResourceByKey(uint64_t key) { return takeReference(key); }

cResource* sResource::createInstance(KxDTI* type, const char* path, uint64_t key, uint32_t quality) {
    if (!type || !type->isKindOf(&cResource::DTI)) return nullptr;
    KxObject* o = type->newInstance();
    cResource* r = kxCast<cResource>(o);
    if (!r) {
        delete o;
        return nullptr;
    }
    r->mID = key;
    r->setQuality(quality);
    copyText(r->mPath, sizeof r->mPath, path);
    return r;
}

// Returns a reference that the caller must release, or null. A resource already in the table is
// returned as it is, whatever the quality or load flags say and whether or not its load has ended.
// On a miss LOOKUP goes before REGISTER, that before NOW, and NOW before QUEUE; with none of them
// nothing is created.
cResource* sResource::getResource(KxDTI* type, const char* path, uint32_t flags) {
    // A longer path would not fit the resource's field: it names no resource.
    if (!type || !path || boundedLength(path, kMaxPathLength) > kMaxPathLength) return nullptr;
    const uint64_t key = makeKey(type, path);
    cResource* r = takeReference(key);
    if (!r) {
        if (flags & FLAG_LOOKUP) return nullptr;
        if (mForceHDDCache) flags |= FLAG_CACHE;
        if (flags & FLAG_REGISTER) {
            r = registerOnly(type, path, key, qualityFromFlags(flags), 0, nullptr);
        } else {
            if (mForceBackGround) flags |= FLAG_SEQUENTIAL;
            if (flags & FLAG_NOW) r = loadNow(type, path, key, flags);
            else if (flags & FLAG_QUEUE) r = queueRequest(type, path, key, flags);
        }
    }
    if (r && (flags & FLAG_KEEP)) r->mAttr |= cResource::ATTR_KEPT;
    return r;
}

// Loads on the caller's thread without holding the table, so two threads may load the same path at
// once. The one that registers second deletes its copy and returns the other's.
cResource* sResource::loadNow(KxDTI* type, const char* path, uint64_t key, uint32_t flags) {
    cResource* r = createInstance(type, path, key, qualityFromFlags(flags));
    if (!r) return nullptr;
    char name[kFileNameSize];
    bool ok = false;
    if (makeFilePath(name, r) && isPlainFile(name)) {
        KxFile file;
        file.open(name, KxFile::MODE_READ);
        KxFileStream stream(&file);
        r->mSize = stream.getSize();
        ok = r->mSize != 0 && r->load(&stream) && r->onLoaded();
        file.close();
    } else if ((r->mAttr & cResource::ATTR_DEFAULT) && (flags & FLAG_DEFAULT)) {
        // A default that could not be built is no loaded resource.
        ok = r->createDefault();
    }
    if (!ok) {
        delete r;
        return nullptr;
    }
    markLoaded(r);
    cResource* hit = registerUnlessRaced(r, key);
    if (!hit) return r;
    delete r;
    return hit;
}

cResource* sResource::queueRequest(KxDTI* type, const char* path, uint64_t key, uint32_t flags) {
    if (isQuitting() || !mpLoaderThread) return nullptr;   // no loader thread will serve it
    cResource* r = createInstance(type, path, key, qualityFromFlags(flags));
    if (!r) return nullptr;
    if (flags & FLAG_CACHE) r->mAttr |= cResource::ATTR_CACHE;
    if (flags & FLAG_SEQUENTIAL) r->mAttr |= cResource::ATTR_SEQUENTIAL;
    cResource* result = r;
    {
        // Look-up, queue test and insertion share one lock, so a key cannot be queued twice in
        // between. stopThreads sets mQuit under the same critical section, so no request can join
        // once the loader may have left.
        TableWrite lock(this);
        if (cResource* hit = tableTake(key)) {
            addReference(hit);
            result = hit;
        } else if (mQueueCount >= kQueueSize || mQuit) {
            // A full queue fails the request: nothing is registered.
            result = nullptr;
        } else {
            tableInsert(r);
            mQueue[mQueueCount++] = r;
            // One reference is the caller's and one the queue's, which loaderThread gives back. A
            // plain store will do, as other threads cannot reach the resource until the lock is
            // left.
            r->mRefCount = 2;
            return r;
        }
    }
    delete r;
    return result;
}

cResource* sResource::registerOnly(KxDTI* type, const char* path, uint64_t key, uint32_t quality, uint32_t size,
                                   bool* created) {
    // Nothing is loaded here: the size is the caller's word. created turns true just when this
    // call made the entry, which tells a new resource from one that was already there.
    if (created) *created = false;
    if (cResource* hit = takeReference(key)) return hit;
    cResource* r = createInstance(type, path, key, quality);
    if (!r) return nullptr;
    r->mAttr |= cResource::ATTR_REGISTERED;
    r->mSize = size;
    cResource* hit = registerUnlessRaced(r, key);
    if (!hit) {
        if (created) *created = true;
        return r;
    }
    delete r;
    return hit;
}

cResource* sResource::loadFromStream(KxStream* stream, KxDTI* type, const char* path, uint32_t quality) {
    if (!stream || !type || !path || boundedLength(path, kMaxPathLength) > kMaxPathLength) return nullptr;
    const uint64_t key = makeKey(type, path);
    if (cResource* hit = takeReference(key)) return hit;
    cResource* r = createInstance(type, path, key, quality);
    if (!r) return nullptr;
    r->mSize = stream->getSize();
    r->mAttr |= cResource::ATTR_REGISTERED;
    r->orState(cResource::STATE_LOADING);   // claimed before anyone can find it
    cResource* hit = registerUnlessRaced(r, key);
    if (hit) {
        delete r;
        return hit;
    }
    if (r->mSize == 0 || !r->load(stream) || !r->onLoaded()) {
        // Whoever found it meanwhile sees it failed.
        markFailed(r);
        // Released, not deleted as in loadNow: since registration other threads may have taken
        // references, and the resource must last until they let go.
        releaseResource(r);
        return nullptr;
    }
    markLoaded(r);
    return r;
}

void sResource::frameStart() {}

uint32_t sResource::getQueueCount() {
    cSystemLock lock(this);
    return mQueueCount;
}

bool sResource::isQuitting() const { return plat::interlockedLoad(const_cast<uint8_t&>(mQuit)) != 0; }

// ---- the loader thread ----

uint32_t sResource::loaderEntry(void* self) { return static_cast<sResource*>(self)->loaderThread(); }

// Serves requests in the order they came. The quit flag counts only once the queue is empty, so
// the remaining requests are still taken out and the queue's references released.
uint32_t sResource::loaderThread() {
    for (;;) {
        cResource* r = nullptr;
        {
            cSystemLock lock(this);
            if (mQueueCount) {
                r = mQueue[0];
                // With three requests waiting, two pointers move down and slot 2 is cleared.
                std::memmove(mQueue, mQueue + 1, (mQueueCount - 1) * sizeof mQueue[0]);
                mQueue[--mQueueCount] = nullptr;
            } else if (mQuit) {
                break;
            }
        }
        if (!r) {
            // No event wakes this thread: it looks again after about a millisecond, which is also
            // how it notices mQuit.
            plat::sleepMs(1);
            continue;
        }
        if (r->claimLoading()) {
            char name[kFileNameSize];
            // Requests that stopThreads marked stale fail here before the disk is touched, so
            // shutdown does not wait for the whole queue to load.
            if (r->isStale() || !makeFilePath(name, r) || !isPlainFile(name)) {
                markFailed(r);
            } else {
                KxFile file;
                file.open(name, KxFile::MODE_SECTOR_READ);
                KxFileStream stream(&file);
                r->mSize = stream.getSize();
                if (r->mSize != 0 && r->load(&stream) && r->onLoaded()) markLoaded(r);
                else markFailed(r);
                file.close();
            }
        }
        // Gives back the queue's reference, also when the claim was refused. If the requester has
        // let go meanwhile, this is the last one and the resource is deleted on this thread.
        releaseResource(r);
    }
    return 0;
}

void sResource::stopThreads() {
    bool any = mpLoaderThread != nullptr;
    for (const ArchiveThread& t : mArchiveThreads) any = any || t.mpHandle;
    if (!any) return;
    {
        cSystemLock lock(this);
        plat::interlockedStore(mQuit, uint8_t(1));
        // The critical section keeps writers out, so the slots cannot change during the walk. Once
        // marked, a resource is no longer handed out by look-ups.
        for (auto& bucket : mTable)
            for (cResource* r : bucket)
                if (r) r->orState(cResource::STATE_STALE);
    }
    // A parallel load holding the reader ends failed on the quit flag. The
    // inflate threads are ended only once it is over: started after their
    // end, they would never signal the done events it waits for.
    while (isArchiveReaderBusy()) plat::sleepMs(1);
    // The workers are all woken before the first wait below, so that they end side by side.
    for (ArchiveThread& t : mArchiveThreads)
        if (t.mpHandle) t.mpStart->set();
    for (ArchiveThread& t : mArchiveThreads) {
        if (!t.mpHandle) continue;
        plat::waitThread(t.mpHandle, plat::kInfinite);
        plat::closeThread(t.mpHandle);
        t.mpHandle = nullptr;
    }
    if (mpLoaderThread) {
        uint32_t code = 0;
        while (!plat::getThreadExitCode(mpLoaderThread, &code)) plat::sleepMs(1);
        plat::closeThread(mpLoaderThread);
        mpLoaderThread = nullptr;
    }
}

// ---- file names from outside ----

cResource* sResource::getResourceByFilePath(const char* fileName, KxDTI* type, uint32_t flags) {
    if (!fileName) return nullptr;
    char relative[kFileNameSize];
    uint32_t folderKind = 0;
    size_t n = 0;
    const size_t nameLength = std::strlen(fileName);
    // The character after the prefix must be a separator, so that a folder "resource2" beside
    // "resource" is not taken for it. A remainder too long for the buffer is refused.
    auto take = [&](size_t prefix) {
        const char* rest = fileName + prefix;
        if (*rest != '\\' && *rest != '/') return false;
        return std::snprintf(relative, sizeof relative, "%s", rest + 1) < static_cast<int>(sizeof relative);
    };
    if (startsWithNoCase(fileName, mResourcePath.c_str(), &n) && n < nameLength && take(n)) {
        folderKind = 0;
    } else if (startsWithNoCase(fileName, mNativePath.c_str(), &n) && n < nameLength && take(n)) {
        folderKind = cResource::ATTR_NATIVE;
    } else {
        const char* base = fileName;
        // Steps by whole characters, because the second byte of a Shift-JIS character can equal a
        // backslash.
        for (const char* p = fileName; *p; p += plat::sjisCharLength(p))
            if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
        if (!*base) return nullptr;
        char folder[kFileNameSize];
        char target[kFileNameSize];
        const int a = std::snprintf(folder, sizeof folder, "%s\\temp", mResourcePath.c_str());
        const int b = std::snprintf(target, sizeof target, "%s\\temp\\%s", mResourcePath.c_str(), base);
        const int c = std::snprintf(relative, sizeof relative, "temp\\%s", base);
        if (a < 0 || b < 0 || c < 0 || a >= int(sizeof folder) || b >= int(sizeof target) || c >= int(sizeof relative))
            return nullptr;
        // A file from elsewhere is copied below the resource folder so that an ordinary resource
        // path can name it: "D:\work\a.tex" becomes "temp\a" with the extension "tex".
        if (!fileExists(folder)) createDirectory(folder);
        if (!copyFile(fileName, target)) return nullptr;
    }
    if (!relative[0]) return nullptr;
    // The path runs to the first dot, the extension after it.
    const char* ext = kxEmptyText;
    for (char* p = relative; *p; p += plat::sjisCharLength(p)) {
        // For "map\st01.arc.xml" the path is "map\st01" and the extension "arc.xml".
        if (*p == '.') {
            *p = 0;
            ext = p + 1;
            break;
        }
    }
    KxDTI* chosen = nullptr;
    KxDTI* secondary = nullptr;
    for (uint32_t i = 0; i < mTypeCount && !chosen; ++i) {
        const TypeInfo& ti = mTypeInfo[i];
        // folderKind is 0 or ATTR_NATIVE, so it compares directly with the masked bit, and a class
        // is matched only within its own folder.
        if ((ti.mAttr & cResource::ATTR_NATIVE) != folderKind) continue;
        if (type && !ti.mpDTI->isKindOf(type)) continue;
        if (!equalsNoCase(ti.mExt, ext)) continue;
        // The first match without ATTR_SECONDARY ends the search. A secondary class serves just
        // when there is none, and of several the last one seen is used.
        if (ti.mAttr & cResource::ATTR_SECONDARY) secondary = ti.mpDTI;
        else chosen = ti.mpDTI;
    }
    if (!chosen) chosen = secondary;
    return chosen ? getResource(chosen, relative, flags) : nullptr;
}

// ---- "Build Archive" ----

void sResource::buildArchive() {
    static constexpr uint32_t kMaxFolders = 512;
    static constexpr uint32_t kMaxFiles = 1024;
    mBuildComplete = 0;
    KxString* folders = new (std::nothrow) KxString[kMaxFolders];
    KxString* files = new (std::nothrow) KxString[kMaxFiles];
    if (folders && files) {
        // folders is a stack of folders still to be listed. A folder's files are gathered first
        // and loaded after its listing has ended, and the files array is then used again for the
        // next folder.
        uint32_t depth = 0;
        folders[depth++] = mResourceFolder;
        KxDTI* archiveType = KxDTI::findByName("rArchive", &cResource::DTI);
        while (depth) {
            KxString folder = folders[--depth];
            folders[depth] = KxString();
            // The folder relative to the resource folder, without its leading part.
            const char* inner = folder.c_str() + mResourceFolder.length();
            if (*inner == '\\') ++inner;
            KxString pattern;
            pattern.format("%s\\%s\\*", mRootDirectory.c_str(), folder.c_str());
            uint32_t fileCount = 0;
            KxFile::FileInfo info;
            for (bool more = info.find(pattern.c_str()); more; more = info.find(nullptr)) {
                const char* name = info.mName.c_str();
                // Passes over "." and "..", which would send the walk round in circles, along with
                // other names that start with a dot.
                if (name[0] == '.') continue;
                if (info.mAttr & KxFile::FileInfo::ATTR_DIRECTORY) {
                    if (depth < kMaxFolders) folders[depth++].format("%s\\%s", folder.c_str(), name);
                    continue;
                }
                const char* dot = nullptr;
                for (const char* p = name; *p; p += plat::sjisCharLength(p))
                    if (*p == '.') {
                        dot = p;
                        break;
                    }
                if (!dot || !equalsNoCase(dot + 1, "arc.xml") || fileCount >= kMaxFiles) continue;
                KxString stem;
                // For "st01.arc.xml" in "resource\stage" the stem is "st01" and the resource path
                // "stage\st01"; in the resource folder itself inner is empty and the stem stands
                // alone.
                stem.format("%.*s", static_cast<int>(dot - name), name);
                if (*inner) files[fileCount++].format("%s\\%s", inner, stem.c_str());
                else files[fileCount++] = stem;
            }
            for (uint32_t i = 0; i < fileCount; ++i) {
                if (archiveType)
                    if (cResource* r = getResource(archiveType, files[i].c_str(), FLAG_NOW)) r->release();
                files[i] = KxString();
            }
        }
    }
    delete[] folders;
    delete[] files;
    mBuildComplete = 1;
}

// ---- property page ----

void sResource::createPropertyList(KxPropertyList* list) {
    constexpr uint16_t FIXED = PF_READONLY | PF_NOSAVE;
    list->addMarker(PT_GROUP, "Load");
    list->addField(this, PT_BOOL, "mAutoUpdate", &mAutoUpdate, 0);
    list->addField(this, PT_BOOL, "mOptimizeEnable", &mOptimizeEnable, 0);
    list->addField(this, PT_BOOL, "mForceHDDCache", &mForceHDDCache, 0);
    list->addField(this, PT_BOOL, "mForceBackGround", &mForceBackGround, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "BuildResource");
    list->addEvent(this, "Build Archive", &buildArchiveEvent);
    list->addField(this, PT_BOOL, "mBuildComplete", &mBuildComplete, PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
    // Fixed at construction: a loaded page must not send loads elsewhere.
    list->addMarker(PT_GROUP, "Path");
    list->addField(this, PT_STRING, "mRootDirectory", &mRootDirectory, FIXED);
    list->addField(this, PT_STRING, "mResourceFolder", &mResourceFolder, FIXED);
    list->addField(this, PT_STRING, "mNativeFolder", &mNativeFolder, FIXED);
    list->addField(this, PT_STRING, "mResourcePath", &mResourcePath, FIXED);
    list->addField(this, PT_STRING, "mNativePath", &mNativePath, FIXED);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "RemotePC");
    list->addField(this, PT_BOOL, "mRemoteConvert", &mRemoteConvert, 0);
    list->addMarker(PT_GROUP, "RemoteResourceConvert");
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "TypeInfo");
    // Lists just the filled entries, by the count at the time of the call, so buildTypeTable has
    // to have run before.
    list->addField(this, PT_CLASS, "mTypeInfo", mTypeInfo, PF_ARRAY | FIXED, mTypeCount);
    list->addMarker(PT_GROUPEND, nullptr);
}
