#include "engine/world/rMetaSet.h"

#include "engine/app/cUnit.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rMetaSet, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rMetaSet::InitProperty, KxObject, "rMetaSet::InitProperty", 0)
KX_IMPLEMENT_CLASS_FLAGS(rMetaSet::ObjectRecord, KxObject, "rMetaSet::ObjectRecord", 0)
KX_IMPLEMENT_CLASS(rMetaSetXml, rMetaSet)
KX_IMPLEMENT_CLASS_FLAGS(rMetaSetXml::Member, KxObject, "rMetaSetXml::Member", 0)
KX_IMPLEMENT_CLASS_FLAGS(rMetaSetXml::Collected, KxObject, "rMetaSetXml::Collected", 0)
KX_IMPLEMENT_CLASS_FLAGS(rMetaSetXml::ObjectData, KxObject, "rMetaSetXml::ObjectData", 0)

namespace {

// An object of a concrete class, created through its record; null for an
// unknown or abstract class.
KxObject* createById(uint32_t classId) {
    if (classId == 0) return nullptr;
    const KxDTI* record = KxDTI::findById(classId);
    return record ? record->newInstance() : nullptr;
}

bool isMarker(uint16_t type) {
    return type == PT_GROUP || type == PT_GROUPEND || type == PT_PAGEBEGIN || type == PT_PAGEEND ||
           type == PT_EVENT || type == PT_EVENT32 || type == PT_UNDEFINED;
}

// The object held by the object's class property of that name.
KxObject* memberObject(KxObject* object, const char* name) {
    if (!object) return nullptr;
    KxPropertyList list;
    object->createPropertyList(&list);
    KxPropertyNode* n = list.findByTypeAndName(PT_CLASS, name);
    if (!n) n = list.findByTypeAndName(PT_CLASSREF, name);
    return n ? n->getObject() : nullptr;
}

// A new initial value of that type and name at the end of the list.
rMetaSet::InitProperty* addInitTo(KxArray& list, uint16_t type, const char* name) {
    auto* p = new rMetaSet::InitProperty;
    if (!p) return nullptr;
    p->mType = type;
    p->mName = KxString(name ? name : "");
    list.add(p);
    return p;
}

} // namespace

// ---- values ----

KxPropertyNode rMetaSet::InitProperty::valueNode() {
    KxPropertyNode n;
    n.initField(this, mType, mName.c_str(), mType == PT_STRING ? static_cast<void*>(&mText) : mValue, 0);
    return n;
}

void rMetaSet::InitProperty::setU32(uint32_t v) { std::memcpy(mValue, &v, 4); }
void rMetaSet::InitProperty::setS32(int32_t v) { std::memcpy(mValue, &v, 4); }
void rMetaSet::InitProperty::setF32(float v) { std::memcpy(mValue, &v, 4); }
void rMetaSet::InitProperty::setBool(bool v) { mValue[0] = v ? 1 : 0; }
void rMetaSet::InitProperty::setVector3(const vector3& v) { std::memcpy(mValue, &v, sizeof v); }
void rMetaSet::InitProperty::setString(const char* text) { mText = KxString(text ? text : ""); }

void rMetaSet::applyValues(const KxArray& values, KxObject* object) {
    if (!object) return;
    KxPropertyList list;
    object->createPropertyList(&list);
    for (uint32_t i = 0; i < values.getLength(); ++i) {
        auto* v = kxCast<InitProperty>(values.getElement(i));
        if (!v) continue;
        KxPropertyNode* target = list.findByTypeAndName(v->mType, v->mName.c_str());
        if (!target || (target->mFlags & PF_READONLY)) continue;
        KxPropertyNode::copyValue(*target, v->valueNode());
    }
}

// ---- plain set ----

rMetaSet::ObjectRecord::ObjectRecord() { mInitPropertyList.mAutoDelete = true; }

rMetaSet::InitProperty* rMetaSet::ObjectRecord::addInit(uint16_t type, const char* name) {
    return addInitTo(mInitPropertyList, type, name);
}

rMetaSet::rMetaSet() { mRecords.mAutoDelete = true; }

rMetaSet::ObjectRecord* rMetaSet::addRecord(uint32_t classId) {
    auto* r = new ObjectRecord;
    if (!r) return nullptr;
    r->mDTI = classId;
    mRecords.add(r);
    return r;
}

void rMetaSet::createObjects(KxArray* list) {
    if (!list) return;
    for (uint32_t i = 0; i < mRecords.getLength(); ++i) {
        auto* r = kxCast<ObjectRecord>(mRecords.getElement(i));
        KxObject* o = r ? createById(r->mDTI) : nullptr;
        if (o) applyValues(r->mInitPropertyList, o);
        list->add(o);
    }
}

// ---- XML set ----

rMetaSetXml::Member::~Member() { delete mpData; }

rMetaSetXml::ObjectData::ObjectData() {
    mInitPropertyList.mAutoDelete = true;
    mMembers.mAutoDelete = true;
    mCollected.mAutoDelete = true;
}

rMetaSet::InitProperty* rMetaSetXml::ObjectData::addInit(uint16_t type, const char* name) {
    return addInitTo(mInitPropertyList, type, name);
}

rMetaSetXml::ObjectData* rMetaSetXml::ObjectData::addMember(const char* name, uint32_t classId) {
    auto* m = new Member;
    auto* d = new ObjectData;
    if (!m || !d) {
        delete m;
        delete d;
        return nullptr;
    }
    m->mName = KxString(name ? name : "");
    d->mDTI = classId;
    m->mpData = d;
    mMembers.add(m);
    return d;
}

void rMetaSetXml::ObjectData::applyProperties(KxObject* object) {
    if (!object) return;
    if (object->getDTI()->getClassId() == mDTI) applyValues(mInitPropertyList, object);
    for (uint32_t i = 0; i < mMembers.getLength(); ++i) {
        auto* m = kxCast<Member>(mMembers.getElement(i));
        if (m && m->mpData) m->mpData->applyProperties(memberObject(object, m->mName.c_str()));
    }
}

void rMetaSetXml::ObjectData::bindObject(KxObject* object) {
    mpBound = object;
    for (uint32_t i = 0; i < mInitPropertyList.getLength(); ++i)
        if (auto* v = kxCast<InitProperty>(mInitPropertyList.getElement(i))) v->mpBound = object;
    for (uint32_t i = 0; i < mMembers.getLength(); ++i) {
        auto* m = kxCast<Member>(mMembers.getElement(i));
        if (m && m->mpData) m->mpData->bindObject(memberObject(object, m->mName.c_str()));
    }
}

void rMetaSetXml::ObjectData::collectProperties() {
    if (!mCollectedOnce && mpBound) {
        mCollectedOnce = true;
        KxPropertyList list;
        mpBound->createPropertyList(&list);
        for (const KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
            if (isMarker(n->mType) || (n->mFlags & mFilterFlags)) continue;
            auto* c = new Collected;
            if (!c) break;
            c->mType = n->mType;
            c->mName = KxString(n->mName ? n->mName : "");
            mCollected.add(c);
        }
    }
    for (uint32_t i = 0; i < mMembers.getLength(); ++i) {
        auto* m = kxCast<Member>(mMembers.getElement(i));
        if (m && m->mpData) m->mpData->collectProperties();
    }
}

rMetaSetXml::rMetaSetXml() { mObjectData.mAutoDelete = true; }

rMetaSetXml::ObjectData* rMetaSetXml::addObjectData(uint32_t classId, uint32_t moveLine, bool autoCreation) {
    auto* d = new ObjectData;
    if (!d) return nullptr;
    d->mIndex = mObjectData.getLength();
    d->mDTI = classId;
    d->mMoveLine = moveLine;
    d->mAutoCreation = autoCreation;
    mObjectData.add(d);
    return d;
}

rMetaSetXml::ObjectData* rMetaSetXml::getObjectData(uint32_t index) const {
    return kxCast<ObjectData>(mObjectData.getElement(index));
}

void rMetaSetXml::createObjects(KxArray* list) {
    if (!list) return;
    const uint32_t first = list->getLength();
    for (uint32_t i = 0; i < mObjectData.getLength(); ++i) {
        ObjectData* d = getObjectData(i);
        if (!d || !d->mAutoCreation) continue;
        KxObject* o = createById(d->mDTI);
        if (auto* u = kxCast<cUnit>(o)) {
            sUnit* units = IUnit();
            // A unit no manager takes would belong to nobody.
            if (!units || !units->addUnit(d->mMoveLine, u, nullptr)) {
                delete u;
                o = nullptr;
            }
        }
        list->add(o);
    }
    uint32_t at = first;
    for (uint32_t i = 0; i < mObjectData.getLength(); ++i) {
        ObjectData* d = getObjectData(i);
        if (!d || !d->mAutoCreation) continue;
        KxObject* o = list->getElement(at++);
        d->applyProperties(o);
        d->bindObject(o);
        d->collectProperties();
    }
}
