// cResource, the base of every resource class: an object loaded from a file
// of the resource folder, shared by everyone who asks for the same path and
// counted by references. The resource manager creates, finds and deletes
// resources; this class holds their common fields and operations.
#pragma once
#include "engine/core/KxDTI.h"
#include "platform/base/Sync.h"

#include <atomic>
#include <cstdint>

class KxStream;

class cResource : public KxObject {
    KX_DECLARE_CLASS(cResource, KxObject)
public:
    static constexpr uint32_t kPathSize = 64;

    // mAttr bits.
    enum : uint32_t {
        ATTR_DEFAULT = 0x4,       // a default may be built when the file is missing
        ATTR_NATIVE = 0x10,       // the file lies under the native folder
        ATTR_SECONDARY = 0x20,    // taken by extension only when no other class matches
        ATTR_CACHE = 0x40,        // disk-cache copy requested
        ATTR_REGISTERED = 0x80,   // registered without loading, or loaded from a stream
        ATTR_SEQUENTIAL = 0x200,  // background load in the sequential form
        ATTR_KEPT = 0x800,
    };
    // State word bits.
    enum : uint32_t {
        STATE_LOADED = 0x1,
        STATE_LOADING = 0x2,     // claimed by the one thread that loads it
        STATE_FAILED = 0x10,
        STATE_STALE = 0x40,
        STATE_QUALITY_SHIFT = 8,
        STATE_QUALITY_MASK = 0x700,
        STATE_TAG_SHIFT = 11,
        STATE_LOW_MASK = 0x7FF,
    };

    cResource();
    ~cResource() override = default;

    void createPropertyList(KxPropertyList* list) override;

    virtual uint64_t getFileInfo(const char* path);
    virtual const char* getExtension();
    // Its meaning is left to derived classes; the base answers false.
    virtual bool isQueryFlag();
    virtual bool createDefault();
    virtual bool onLoaded();
    virtual bool load(KxStream* stream);
    virtual bool save(KxStream* stream);
    virtual bool convert(uint32_t a);
    virtual bool convertEx(uint32_t a, uint32_t b);
    virtual void unload();

    void addRef();
    void release();

    // The state word is read and written by the loading threads and polled
    // by callers, so it moves through atomic operations.
    uint32_t getState() const { return std::atomic_ref<const uint32_t>(mState).load(); }
    void setState(uint32_t v) { std::atomic_ref<uint32_t>(mState).store(v); }
    void orState(uint32_t bits) { std::atomic_ref<uint32_t>(mState).fetch_or(bits); }
    void clearState(uint32_t bits) { std::atomic_ref<uint32_t>(mState).fetch_and(~bits); }
    // Taken by the one thread that will load the resource; false when it is
    // loaded, failed or being loaded already.
    bool claimLoading() {
        uint32_t old = getState();
        while (!(old & (STATE_LOADED | STATE_FAILED | STATE_LOADING)))
            if (std::atomic_ref<uint32_t>(mState).compare_exchange_weak(old, old | STATE_LOADING)) return true;
        return false;
    }
    bool isLoaded() const { return (getState() & STATE_LOADED) != 0; }
    bool isFailed() const { return (getState() & STATE_FAILED) != 0; }
    bool isStale() const { return (getState() & STATE_STALE) != 0; }
    // Loaded or failed: a poller may stop waiting.
    bool isDone() const { return (getState() & (STATE_LOADED | STATE_FAILED)) != 0; }
    uint32_t getQuality() const { return (getState() & STATE_QUALITY_MASK) >> STATE_QUALITY_SHIFT; }
    void setQuality(uint32_t q);
    uint32_t getTag() const { return getState() >> STATE_TAG_SHIFT; }
    void setTag(uint32_t tag);
    int32_t getRefCount() const { return std::atomic_ref<const int32_t>(mRefCount).load(); }

    char mPath[kPathSize] = {};
    int32_t mRefCount = 1;
    uint32_t mAttr = 0;
    uint32_t mState = 0x200;
    uint32_t mSize = 0;
    uint64_t mID = 0;
};

// What the object serialiser reads into a resource's own page (its path,
// reference count, state and the rest) is the manager's, not the file's:
// kept across the load and put back.
class cResourceKeepState {
public:
    explicit cResourceKeepState(cResource& r);
    ~cResourceKeepState();
    cResourceKeepState(const cResourceKeepState&) = delete;
    cResourceKeepState& operator=(const cResourceKeepState&) = delete;

private:
    cResource& mR;
    char mPath[cResource::kPathSize];
    int32_t mRefs;
    uint32_t mAttr, mState, mSize;
    uint64_t mId;
};
