#include "engine/render/cDraw.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cDraw, KxObject)

namespace {
constexpr uint32_t kDefaultPass = 11;
}

void cDraw::reset() {
    mpItems = nullptr;
    mTagNum = 0;
    mMaxTag = 0;
    mItemCapacity = 0;
    mpScratch = nullptr;
    mThreadNo = 0;
}

void cDraw::begin(CommandItem* items, uint32_t count) {
    reset();
    const uint32_t half = items ? count / 2 : 0;
    mpItems = half ? items : nullptr;
    mpScratch = half ? items + half : nullptr;
    mMaxTag = half;
    mItemCapacity = half;
    mSortPass = kDefaultPass;
    mView = 0;
    mGroupMask = 1;
    mSortKey = 0;
}

// The limit is checked: a full context drops items rather than write past
// its share.
bool cDraw::addItem(const void* command) {
    if (!mpItems || mTagNum >= mMaxTag) return false;
    const uint32_t word = (getPass() << 27) | (((mSortPass >> 5) + mSortKey) & 0x7FFFFFFu);
    mpItems[mTagNum++] = {word, command};
    return true;
}

void cDraw::copyStateFrom(const cDraw& other) {
    mSortPass = other.mSortPass;
    mView = other.mView;
    mGroupMask = other.mGroupMask;
    mSortKey = other.mSortKey;
}

// The shares are cut from the free space only (mMaxTag - mTagNum), so that
// what the merge appends always fits below mMaxTag.
void cDraw::splitForThreads(cDraw* subContexts, uint32_t count) {
    if (!subContexts || count == 0) return;
    const uint32_t free = mMaxTag > mTagNum ? mMaxTag - mTagNum : 0;
    const uint32_t per = mpScratch ? free / count : 0;
    for (uint32_t i = 0; i < count; ++i) {
        cDraw& sub = subContexts[i];
        sub.reset();
        sub.mpItems = per ? mpScratch + size_t(i) * per : nullptr;
        sub.mMaxTag = per;
        sub.mItemCapacity = per;
        sub.mThreadNo = i;
        sub.copyStateFrom(*this);
    }
}

void cDraw::mergeThreads(cDraw* subContexts, uint32_t count) {
    if (!subContexts) return;
    for (uint32_t i = 0; i < count; ++i) {
        cDraw& sub = subContexts[i];
        uint32_t n = sub.mTagNum;
        const uint32_t room = mMaxTag > mTagNum ? mMaxTag - mTagNum : 0;
        if (n > room) n = room;
        if (n && mpItems && sub.mpItems) {
            std::memmove(mpItems + mTagNum, sub.mpItems, size_t(n) * sizeof(CommandItem));
            mTagNum += n;
        }
    }
}
