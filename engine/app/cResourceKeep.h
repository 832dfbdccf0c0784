// What a serialiser reads into a resource's own page (its path, reference
// count, state and the rest) is the manager's, not the file's: kept for a
// scope and put back at its end.
#pragma once
#include "engine/app/cResource.h"

#include <atomic>
#include <cstring>

class cResourceKeepState {
public:
    explicit cResourceKeepState(cResource& r)
        : mR(r), mRefs(r.getRefCount()), mAttr(r.mAttr), mState(r.getState()), mSize(r.mSize), mId(r.mID) {
        std::memcpy(mPath, r.mPath, sizeof mPath);
    }
    ~cResourceKeepState() {
        std::memcpy(mR.mPath, mPath, sizeof mPath);
        std::atomic_ref<int32_t>(mR.mRefCount).store(mRefs);
        mR.mAttr = mAttr;
        mR.setState(mState);
        mR.mSize = mSize;
        mR.mID = mId;
    }
    cResourceKeepState(const cResourceKeepState&) = delete;
    cResourceKeepState& operator=(const cResourceKeepState&) = delete;

private:
    cResource& mR;
    char mPath[sizeof(cResource::mPath)];
    int32_t mRefs;
    uint32_t mAttr, mState, mSize;
    uint64_t mId;
};
