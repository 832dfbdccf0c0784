/*
 * Gives resources their default operations, packed state word and reference counting. Quality and
 * tag share that word with the status bits, so their setters replace only their own bits in a
 * compare-and-swap loop and leave what the loading threads set intact. References go through the
 * sResource manager while it exists and through the bare counter otherwise. cResourceKeepState
 * saves the bookkeeping fields when built and writes them back when destroyed.
 */
#include "engine/app/cResource.h"

#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cResource, KxObject)

namespace {

cResource* asResource(void* o) { return static_cast<cResource*>(o); }

const char* propGetPath(void* o, uint32_t) { return asResource(o)->mPath; }
uint32_t propGetTag(void* o, uint32_t) { return asResource(o)->getTag(); }
void propSetTag(void* o, uint32_t v, uint32_t) { asResource(o)->setTag(v); }
uint32_t propGetQuality(void* o, uint32_t) { return asResource(o)->getQuality(); }
void propSetQuality(void* o, uint32_t v, uint32_t) { asResource(o)->setQuality(v); }

} // namespace

cResource::cResource() = default;

// Only three bits are kept: 5 is stored as 0x500, while 9 shifts to 0x900, is masked to 0x100 and
// reads back as 1.
void cResource::setQuality(uint32_t q) {
    uint32_t old = getState();
    for (;;) {
        const uint32_t next = (old & ~uint32_t(STATE_QUALITY_MASK)) | ((q << STATE_QUALITY_SHIFT) & STATE_QUALITY_MASK);
        // A failed exchange loads the current word into old, so the next round works from fresh
        // bits.
        if (std::atomic_ref<uint32_t>(mState).compare_exchange_weak(old, next)) return;
    }
}

void cResource::setTag(uint32_t tag) {
    uint32_t old = getState();
    for (;;) {
        // Tag 3 over state 0x201 gives 0x1A01. The tag has 21 bits, and higher ones are shifted
        // out.
        const uint32_t next = (old & STATE_LOW_MASK) | (tag << STATE_TAG_SHIFT);
        if (std::atomic_ref<uint32_t>(mState).compare_exchange_weak(old, next)) return;
    }
}

void cResource::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    constexpr uint16_t RO = PF_READONLY;
    list->addAccessor(this, PT_CSTRING, "mPath", &propGetPath, nullptr, RO);
    list->addMarker(PT_GROUP, "Desc");
    list->addField(this, PT_U64, "mID", &mID, RO);
    list->addField(this, PT_S32, "mRefCount", &mRefCount, RO);
    list->addField(this, PT_U32, "mSize", &mSize, RO);
    list->addField(this, PT_U32, "mAttr", &mAttr, RO);
    list->addAccessor(this, PT_U32, "mTag", &propGetTag, &propSetTag, RO);
    list->addField(this, PT_U32, "mState", &mState, RO);
    list->addAccessor(this, PT_U32, "mQuality", &propGetQuality, &propSetQuality, PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
}

uint64_t cResource::getFileInfo(const char* path) {
    KxFile::FileInfo info;
    // Zero stands for a null path or a file that was not found.
    if (!path || !info.find(path)) return 0;
    // mAttr must be set before the call, since it picks which file time is returned.
    const KxTime& t = (mAttr & ATTR_NATIVE) ? info.mCreation : info.mLastWrite;
    return static_cast<uint64_t>(t.value);
}

const char* cResource::getExtension() { return kxEmptyText; }
bool cResource::isQueryFlag() { return false; }
bool cResource::createDefault() { return false; }
bool cResource::onLoaded() { return true; }
bool cResource::load(KxStream*) { return false; }
bool cResource::save(KxStream*) { return false; }
bool cResource::convert(uint32_t a) { return convertEx(a, 0); }
bool cResource::convertEx(uint32_t, uint32_t) { return false; }
void cResource::unload() {}

void cResource::addRef() {
    if (sResource* m = IResource()) m->addRefResource(this);
    else std::atomic_ref<int32_t>(mRefCount).fetch_add(1);
}

// Without a manager there is no table to leave: the last reference deletes.
void cResource::release() {
    if (sResource* m = IResource()) {
        m->releaseResource(this);
        return;
    }
    // fetch_sub returns the count before the drop, so 1 means this caller held the last reference.
    if (std::atomic_ref<int32_t>(mRefCount).fetch_sub(1) == 1) delete this;
}

cResourceKeepState::cResourceKeepState(cResource& r)
    : mR(r), mRefs(r.getRefCount()), mAttr(r.mAttr), mState(r.getState()), mSize(r.mSize), mId(r.mID) {
    std::memcpy(mPath, r.mPath, sizeof mPath);
}

// Changes made to these fields during the scope are lost, so a state bit meant to last has to be
// set after it ends.
cResourceKeepState::~cResourceKeepState() {
    std::memcpy(mR.mPath, mPath, sizeof mPath);
    std::atomic_ref<int32_t>(mR.mRefCount).store(mRefs);
    mR.mAttr = mAttr;
    mR.setState(mState);
    mR.mSize = mSize;
    mR.mID = mId;
}
