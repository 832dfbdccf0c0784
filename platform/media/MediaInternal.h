// Shared by the media services: the trace, the failures and the count of
// live objects.
#pragma once
#include "platform/media/Media.h"

#include <atomic>
#include <cstdio>

namespace plat::media {

void traceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A failure set for this call: its code, else S_OK.
Result faultFor(const char* name);
bool compressorChoiceCancelled();
extern std::atomic<uint32_t> gLiveObjects;

// The reference count every object of these services shares.
template <class Base>
class Counted : public Base {
public:
    Counted() { gLiveObjects.fetch_add(1); }
    uint32_t AddRef() override { return mRefs.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t n = mRefs.fetch_sub(1) - 1;
        if (n == 0) delete this;
        return n;
    }
    Result QueryInterface(Iid iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        AddRef();
        *out = this;
        return S_OK;
    }

protected:
    ~Counted() override { gLiveObjects.fetch_sub(1); }

private:
    std::atomic<uint32_t> mRefs{1};
};

// A media type held as an object; stored() sees each type set.
template <class Base>
class HeldType : public Counted<Base> {
public:
    HeldType() = default;
    explicit HeldType(const MediaType& type) : mType(type) {}
    Result GetType(uint32_t* major) override {
        if (!major) return E_POINTER;
        *major = mType.majortype;
        return S_OK;
    }
    Result GetMediaType(MediaType* out) override {
        if (!out) return E_POINTER;
        *out = mType;
        return S_OK;
    }
    Result SetMediaType(const MediaType* type) override {
        if (!type) return E_POINTER;
        mType = *type;
        stored(*type);
        return S_OK;
    }
    MediaType mType{};

protected:
    virtual void stored(const MediaType&) {}
};

} // namespace plat::media
