// The least of the engine's network layer that the development units
// reach: the network system with the owner object its network objects
// register with, and the storage object, whose operations are not
// implemented and answer 0x800A0003.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxString.h"

#include <cstdint>

class KxNetObject;

// Keeps the network objects registered with it.
class KxNetObjectOwner : public KxObject {
    KX_DECLARE_CLASS(KxNetObjectOwner, KxObject)
public:
    ~KxNetObjectOwner() override;
    uint32_t getCount() const { return mCount; }

private:
    friend class KxNetObject;
    KxNetObject* mpFirst = nullptr;
    uint32_t mCount = 0;
};

class KxNetObject : public KxObject {
    KX_DECLARE_CLASS(KxNetObject, KxObject)
public:
    explicit KxNetObject(KxNetObjectOwner* owner = nullptr);
    ~KxNetObject() override;
    KxNetObjectOwner* getOwner() const { return mpOwner; }

private:
    friend class KxNetObjectOwner;
    KxNetObjectOwner* mpOwner = nullptr;
    KxNetObject* mpNext = nullptr;
};

class KxNetStorage : public KxNetObject {
    KX_DECLARE_CLASS(KxNetStorage, KxNetObject)
public:
    static constexpr uint32_t kNotImplemented = 0x800A0003u;
    struct Result {
        int32_t mProgress;
        int32_t mValue;
    };

    KxNetStorage() = default;
    KxNetStorage(KxNetObjectOwner* owner, int32_t type, int32_t accessTo, const char* fileName);

    uint32_t getResult(Result* out);
    uint32_t write(const void* buffer, uint32_t length);
    uint32_t read(void* buffer);

    uint32_t mError = 0;
    // Calls of each operation, which change nothing else.
    uint32_t mResultCalls = 0, mWriteCalls = 0, mReadCalls = 0;
    int32_t mType = 0;
    int32_t mAccessTo = 0;
    KxString mFileName;
};

class sNetwork : public cSystem {
    KX_DECLARE_CLASS(sNetwork, cSystem)
public:
    sNetwork();
    ~sNetwork() override;

    KxNetObjectOwner mStorageOwner;
};

// Null unless a scene has created the network system.
sNetwork* INetwork();
