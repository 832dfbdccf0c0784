#include "engine/app/cResource.h"

#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_CLASS(cResource, KxObject)

namespace {

cResource* asResource(void* o) { return static_cast<cResource*>(o); }

const char* propGetPath(void* o, uint32_t) { return asResource(o)->mPath; }
uint32_t propGetTag(void* o, uint32_t) { return asResource(o)->getTag(); }
void propSetTag(void* o, uint32_t v, uint32_t) { asResource(o)->setTag(v); }
uint32_t propGetQuality(void* o, uint32_t) { return asResource(o)->getQuality(); }
void propSetQuality(void* o, uint32_t v, uint32_t) { asResource(o)->setQuality(v); }

void addField(KxPropertyList* list, void* owner, uint16_t type, const char* name, void* field, uint16_t flags) {
    KxPropertyNode n;
    n.initField(owner, type, name, field, flags);
    list->addProperty(n);
}

template <class G, class S>
void addAccessor(KxPropertyList* list, void* owner, uint16_t type, const char* name, G get, S set, uint16_t flags) {
    KxPropertyNode n;
    n.initAccessor(owner, type, name, kxPropFn(get), set ? kxPropFn(set) : nullptr, flags, nullptr, nullptr);
    list->addProperty(n);
}

void addMarker(KxPropertyList* list, uint16_t type, const char* name) {
    KxPropertyNode n;
    n.initMarker(type, name, PF_NOSAVE);
    list->addProperty(n);
}

} // namespace

cResource::cResource() = default;

void cResource::setQuality(uint32_t q) {
    uint32_t old = getState();
    for (;;) {
        const uint32_t next = (old & ~uint32_t(STATE_QUALITY_MASK)) | ((q << STATE_QUALITY_SHIFT) & STATE_QUALITY_MASK);
        if (std::atomic_ref<uint32_t>(mState).compare_exchange_weak(old, next)) return;
    }
}

void cResource::setTag(uint32_t tag) {
    uint32_t old = getState();
    for (;;) {
        const uint32_t next = (old & STATE_LOW_MASK) | (tag << STATE_TAG_SHIFT);
        if (std::atomic_ref<uint32_t>(mState).compare_exchange_weak(old, next)) return;
    }
}

void cResource::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    constexpr uint16_t RO = PF_READONLY;
    addAccessor(list, this, PT_CSTRING, "mPath", &propGetPath, KxPropAccess::SetCString(nullptr), RO);
    addMarker(list, PT_GROUP, "Desc");
    addField(list, this, PT_U64, "mID", &mID, RO);
    addField(list, this, PT_S32, "mRefCount", &mRefCount, RO);
    addField(list, this, PT_U32, "mSize", &mSize, RO);
    addField(list, this, PT_U32, "mAttr", &mAttr, RO);
    addAccessor(list, this, PT_U32, "mTag", &propGetTag, &propSetTag, RO);
    addField(list, this, PT_U32, "mState", &mState, RO);
    addAccessor(list, this, PT_U32, "mQuality", &propGetQuality, &propSetQuality, PF_NOSAVE);
    addMarker(list, PT_GROUPEND, nullptr);
}

uint64_t cResource::getFileInfo(const char* path) {
    KxFile::FileInfo info;
    if (!path || !info.find(path)) return 0;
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
    if (std::atomic_ref<int32_t>(mRefCount).fetch_sub(1) == 1) delete this;
}
