#include "engine/app/uMetaSet.h"

#include "engine/core/KxPropertyList.h"
#include "engine/world/rMetaSet.h"

#include <cstdint>

KX_IMPLEMENT_CLASS(uMetaSet, cUnit)
KX_IMPLEMENT_CLASS_FLAGS(uMetaSet::Instance, KxObject, "uMetaSet::Instance", 0)

namespace {

bool isUnit(const KxObject* o) { return o && o->getDTI()->isKindOf(&cUnit::DTI); }

// A plain set's object that nobody else holds: a plain object, or a unit
// that no move line took.
bool ownedBySet(KxObject* o) {
    if (!o) return false;
    const auto* u = kxCast<cUnit>(o);
    return !u || u->getMoveLine() == cUnit::kNoLine;
}

bool deadUnit(KxObject* o) {
    auto* u = kxCast<cUnit>(o);
    if (!u) return false;
    const uint32_t s = u->getBeFlag();
    return s != cUnit::BE_NEW && s != cUnit::BE_ACTIVE;
}

} // namespace

uMetaSet::uMetaSet() { mInstances.mAutoDelete = true; }

uMetaSet::~uMetaSet() {
    unbind();
    if (mpResource) mpResource->release();
    mpResource = nullptr;
    // Plain objects end with the unit; units stay with the unit manager.
    for (uint32_t i = 0; i < mInstances.getLength(); ++i) {
        auto* r = kxCast<Instance>(mInstances.getElement(i));
        if (r && r->mPlain) delete r->mpObject;
    }
    mInstances.deleteAll();
    if (mPlainSet)
        for (uint32_t i = 0; i < mObjects.getLength(); ++i)
            if (KxObject* o = mObjects.getElement(i); ownedBySet(o)) delete o;
    mObjects.setLength(0);
}

void uMetaSet::setResource(rMetaSet* resource) {
    if (resource == mpResource) return;
    unbind();
    if (mpResource) mpResource->release();
    mpResource = resource;
    if (!resource) return;
    resource->addRef();
    instantiate();
}

// No entry may reach an object of ours, or our list, once they go.
void uMetaSet::unbind() {
    if (auto* xml = kxCast<rMetaSetXml>(mpResource)) xml->unbindAll();
}

void uMetaSet::clear() {
    unbind();
    for (uint32_t i = 0; i < mInstances.getLength(); ++i) {
        auto* r = kxCast<Instance>(mInstances.getElement(i));
        if (!r || !r->mpObject) continue;
        if (r->mPlain) delete r->mpObject;
        else static_cast<cUnit*>(r->mpObject)->kill();
        r->mpObject = nullptr;
    }
    mInstances.deleteAll();
    // A plain set's objects have no records and nobody else holds them,
    // except units that a move line took: those stay with the manager.
    if (mPlainSet)
        for (uint32_t i = 0; i < mObjects.getLength(); ++i)
            if (KxObject* o = mObjects.getElement(i); ownedBySet(o)) delete o;
    mObjects.setLength(0);
    mPlainSet = false;
}

void uMetaSet::rebuildObjects() {
    mObjects.setLength(0);
    for (uint32_t i = 0; i < mInstances.getLength(); ++i) {
        auto* r = kxCast<Instance>(mInstances.getElement(i));
        mObjects.add(r ? r->mpObject : nullptr);
    }
}

void uMetaSet::instantiate() {
    clear();
    mpResource->createAll(mObjects);
    auto* xml = kxCast<rMetaSetXml>(mpResource);
    if (!xml) {
        mPlainSet = true;
        return;
    }
    uint32_t next = 0;
    for (uint32_t i = 0; i < xml->getObjectDataCount(); ++i) {
        rMetaSetXml::ObjectData* d = xml->getObjectData(i);
        if (!d || !d->mAutoCreation) continue;
        auto* r = new Instance;
        if (!r) break;
        r->mpObject = mObjects.getElement(next++);
        r->mPlain = r->mpObject && !isUnit(r->mpObject);
        r->mIndex = int32_t(d->mIndex);
        mInstances.add(r);
    }
    // Each record meets its own entry again: entries not created
    // automatically would shift a pairing by position.
    for (uint32_t i = 0; i < mInstances.getLength(); ++i) {
        auto* r = kxCast<Instance>(mInstances.getElement(i));
        rMetaSetXml::ObjectData* d = r && r->mIndex >= 0 ? xml->getObjectData(uint32_t(r->mIndex)) : nullptr;
        if (!d) continue;
        d->setObjectList(&mObjects);
        d->apply(r->mpObject);
        d->bind(r->mpObject);
        d->listProperties();
    }
    rebuildObjects();
}

void uMetaSet::move() {
    if (!mpResource) return;
    if (auto* xml = kxCast<rMetaSetXml>(mpResource); xml && !mPlainSet) {
        bool any = false;
        for (uint32_t i = 0; i < mInstances.getLength(); ++i) {
            auto* r = kxCast<Instance>(mInstances.getElement(i));
            if (r && r->mpObject && !r->mPlain && deadUnit(r->mpObject)) {
                if (auto* d = xml->getObjectData(uint32_t(r->mIndex))) d->bind(nullptr);
                r->mIndex = -1;
                r->mpObject = nullptr;
                any = true;
            }
        }
        if (!any) return;
        // By entry index, the dead (-1) last; the sort keeps an element
        // after one that may stand before it.
        mInstances.sort(
            +[](KxObject* a, KxObject* before, void*) {
                auto key = [](KxObject* o) {
                    const int32_t i = static_cast<Instance*>(o)->mIndex;
                    return i < 0 ? INT64_MAX : int64_t(i);
                };
                return key(before) <= key(a);
            },
            nullptr);
        while (mInstances.getLength() > 0) {
            auto* last = kxCast<Instance>(mInstances.getElement(mInstances.getLength() - 1));
            if (last && last->mIndex >= 0) break;
            mInstances.removeAt(mInstances.getLength() - 1);   // the array owns and deletes it
        }
        rebuildObjects();
        return;
    }
    for (uint32_t i = 0; i < mObjects.getLength(); ++i) {
        KxObject* o = mObjects.getElement(i);
        if (!deadUnit(o)) continue;
        if (ownedBySet(o)) delete o;   // no manager will free it
        mObjects.setElement(nullptr, i);
    }
}

void uMetaSet::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    KxPropertyNode n;
    n.initCustomAccessor(
        this, "mpResource", "resource",
        kxPropFn(+[](void* o, uint32_t) -> KxObject* { return static_cast<uMetaSet*>(o)->getResource(); }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t) { static_cast<uMetaSet*>(o)->setResource(kxCast<rMetaSet>(v)); }),
        0, nullptr, nullptr);
    list->addProperty(n);
}
