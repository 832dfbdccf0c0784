/*
 * Loads and owns AI performance settings: a list of entries, each with its own list of LOD
 * entries. Both levels keep arrays of owning pointers through resizeOwned and setOwned, and the
 * property lists publish small functions that lead to the same two helpers. Values set through the
 * properties therefore obey the same rules as those set by code: one owner per object within a
 * list, deleted on resize or destruction.
 */
#include "engine/world/ai/rAI.h"

#include "engine/app/cResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rAI, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rAI::TaskPerformanceInfo, KxObject, "rAI::TaskPerformanceInfo", 0)
KX_IMPLEMENT_CLASS_FLAGS(rAI::TaskPerformanceInfo::LOD, KxObject, "rAI::TaskPerformanceInfo::LOD", 0)

using Info = rAI::TaskPerformanceInfo;

namespace {

// Owning pointer arrays: each entry once, null where it would be twice.
template <class T>
bool resizeOwned(T**& list, uint32_t& count, const KxDTI& owner, uint32_t n) {
    // Nothing is carried over, even when the size grows, so entries must be set again after a
    // resize. On failure the list is null and the count 0, so getters give null and setters do
    // nothing.
    for (uint32_t i = 0; i < count; ++i) delete list[i];
    KxAllocator* a = owner.getAllocator();
    if (list && a) a->free(list);
    list = nullptr;
    count = 0;
    if (!n) return true;
    if (!a || n > 0x100000) return false;
    list = static_cast<T**>(a->alloc(sizeof(T*) * n, 16));
    if (!list) return false;
    std::memset(static_cast<void*>(list), 0, sizeof(T*) * n);
    count = n;
    return true;
}

// With A in slot 0, setting slot 2 to A deletes what slot 2 held and leaves null there, so A is
// deleted only once. An index past the end changes nothing.
template <class T>
void setOwned(T** list, uint32_t count, uint32_t i, KxObject* o) {
    if (i >= count) return;
    T* v = kxCast<T>(o);
    for (uint32_t k = 0; v && k < count; ++k)
        if (list[k] == v && k != i) v = nullptr;   // owned once already
    // Setting a slot to the object it already holds must stop here, or the delete below would
    // destroy the object about to be stored.
    if (list[i] == v) return;
    delete list[i];
    list[i] = v;
}

rAI* asAI(void* o) { return static_cast<rAI*>(o); }
uint32_t aiCount(void* o) { return asAI(o)->getCount(); }
void aiResize(void* o, uint32_t n) { asAI(o)->resize(n); }
KxObject* aiGet(void* o, uint32_t i) { return asAI(o)->getEntry(i); }
void aiSet(void* o, KxObject* v, uint32_t i) { asAI(o)->setEntry(i, v); }

Info* asInfo(void* o) { return static_cast<Info*>(o); }
uint32_t lodCount(void* o) { return asInfo(o)->mLODCount; }
void lodResize(void* o, uint32_t n) { asInfo(o)->resize(n); }
KxObject* lodGet(void* o, uint32_t i) { return asInfo(o)->getLOD(i); }
void lodSet(void* o, KxObject* v, uint32_t i) { asInfo(o)->setLOD(i, v); }

} // namespace

rAI::rAI() { mAttr = 18; }
rAI::~rAI() { resize(0); }

bool rAI::resize(uint32_t count) { return resizeOwned(mpList, mCount, DTI, count); }
void rAI::setEntry(uint32_t i, KxObject* entry) { setOwned(mpList, mCount, i, entry); }

void rAI::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_F32, "mTaskPerformanceIndicator", &mTaskPerformanceIndicator);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpTaskPerformanceInfoList", &aiGet, &aiSet,
                                                  PF_ARRAY | PF_SET0, &aiCount, &aiResize),
                                &Info::DTI);
}

// setOwned guards one list at a time, so load also compares LOD entries across lists. If entry 0
// holds {A, B} and entry 1 holds {B, C}, entry 1 ends as {null, C}; otherwise both destructors
// would delete B. The comparison runs even when reading failed, since whatever was filled in is
// destroyed the same way.
bool rAI::load(KxStream* stream) {
    if (!stream || !stream->isReadable()) return false;
    bool ok;
    {
        cResourceKeepState keep(*this);   // the file describes the settings, not this resource
        KxSerializer s(65536);
        ok = s.loadBinary(stream, 0, this) != nullptr;
    }
    // A LOD entry in two lists is owned by the first only.
    for (uint32_t i = 0; i < mCount; ++i)
        for (uint32_t k = 0; mpList[i] && k < mpList[i]->mLODCount; ++k)
            for (uint32_t j = 0; j < i; ++j)
                for (uint32_t m = 0; mpList[j] && m < mpList[j]->mLODCount; ++m)
                    if (mpList[j]->mpLOD[m] && mpList[j]->mpLOD[m] == mpList[i]->mpLOD[k]) mpList[i]->mpLOD[k] = nullptr;
    return ok;
}

// The LOD entries go with their owner, so deleting an entry from the list in rAI frees both
// levels.
Info::~TaskPerformanceInfo() { resize(0); }

bool Info::resize(uint32_t count) { return resizeOwned(mpLOD, mLODCount, Info::DTI, count); }
void Info::setLOD(uint32_t i, KxObject* lod) { setOwned(mpLOD, mLODCount, i, lod); }

void Info::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_STRING, "mDTIName", &mDTIName);
    list->addField(this, PT_F32, "mPerformanceIndicator", &mPerformanceIndicator);
    list->addField(this, PT_F32, "mAllowTime", &mAllowTime);
    list->addField(this, PT_U32, "mOverloadManageType", &mOverloadManageType);
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "mpLODList", &lodGet, &lodSet, PF_ARRAY, &lodCount, &lodResize),
        &LOD::DTI);
}

void Info::LOD::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_BOOL, "mEnablePerformanceManage", &mEnablePerformanceManage);
    list->addField(this, PT_F32, "mPerformanceIndicator", &mPerformanceIndicator);
    list->addField(this, PT_U32, "mOverloadManageType", &mOverloadManageType);
}
