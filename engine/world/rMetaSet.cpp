/*
 * Creates objects from stored descriptions and gives them their initial property values, from two
 * forms of the same data. The compact form keeps the file as one image and follows offsets in it,
 * matching properties by type, count and name CRC. The XML form keeps a tree of ObjectData entries
 * that can be bound to live objects, captured from them and saved; convert writes it in the
 * compact layout. Both share createObjectOf and placeUnit, and both end in
 * cMetaSetPropertyData::apply. createAll runs in two passes, so that the object list given to the
 * values is complete before one is applied.
 */
#include "engine/world/rMetaSet.h"

#include "engine/app/cResource.h"
#include "engine/app/cSystem.h"
#include "engine/app/cUnit.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxCrc.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/world/cMetaSetPropertyData.h"

#include <cstring>
#include <algorithm>

KX_IMPLEMENT_CLASS(rMetaSet, cResource)
KX_IMPLEMENT_CLASS(rMetaSetXml, rMetaSet)
KX_IMPLEMENT_CLASS_FLAGS(rMetaSetXml::ObjectData, KxObject, "rMetaSetXml::ObjectData", 0)

namespace {

// Inner records nest no deeper than XML entries may.
constexpr uint32_t kMaxRecordDepth = rMetaSetXml::ObjectData::kMaxDepth;
constexpr uint32_t kPropertyEntryCategory = 9;

// A single value counts as one element, so index 0 is its only valid index.
uint32_t liveCountOf(const KxPropertyNode& n) { return n.isArray() ? n.getCount() : 1; }

// A value fits a property when the counts agree: an array's current count,
// or 1 for a single value.
bool countFits(const KxPropertyNode& n, uint32_t count) {
    return n.isArray() ? n.getCount() == count : count == 1;
}

} // namespace

// ---- creation shared by both forms ----

uint32_t rMetaSet::nameCrc(const char* name) { return crc32Update(name ? name : "", 0xFFFFFFFFu); }

KxObject* rMetaSet::createObjectOf(uint32_t classId) {
    const KxDTI* record = KxDTI::findById(classId);
    // Callers must expect null: an unknown or abstract class gives none, and neither does a system
    // or a resource, even if the file names one.
    if (!record || record->isAbstract()) return nullptr;
    if (record->isKindOf(&cSystem::DTI) || record->isKindOf(&cResource::DTI)) return nullptr;
    return record->newInstance();
}

// True leaves a non-unit with the caller untouched. False means the object has already been
// deleted, so the caller must drop its pointer.
bool rMetaSet::placeUnit(KxObject* object, uint32_t moveLine) {
    auto* unit = kxCast<cUnit>(object);
    if (!unit) return true;
    sUnit* units = IUnit();
    if (units && units->addUnit(moveLine, unit, nullptr)) return true;
    delete unit;   // nobody would own it
    return false;
}

// ---- compact form ----

rMetaSet::rMetaSet() { mAttr = 18; }

rMetaSet::~rMetaSet() {
    if (mpImage)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpImage);
    mpImage = nullptr;
}

// Reads one word of the image. Offsets come from the file, so the sum is formed in 64 bits:
// 0xFFFFFFFE + 4 would wrap to 2 in 32 bits and pass. On failure *out keeps its value, which is
// why callers preset theirs.
bool rMetaSet::word(uint64_t offset, uint32_t* out) const {
    if (!mpImage || offset + 4 > mImageSize) return false;
    // Copied bytewise, because an offset from the file need not be aligned.
    std::memcpy(out, static_cast<const uint8_t*>(mpImage) + offset, 4);
    return true;
}

uint32_t rMetaSet::recordAt(uint32_t i) const {
    uint32_t r = 0;
    // Offset 0 is the header and can hold no record, so 0 serves as the answer for none.
    if (i >= mObjectNum || !word(kHeaderSize + uint64_t(i) * 4, &r)) return 0;
    return r;
}

// A record is seven words: flag or member-name CRC, id, group, class, move line, value count and
// inner count. The offsets of the values follow it, then those of the inner records.
bool rMetaSet::recordFits(uint32_t record, uint32_t* p, uint32_t* c) const {
    if (!record || uint64_t(record) + kRecordSize > mImageSize) return false;
    word(record + 20ull, p);
    word(record + 24ull, c);
    const uint64_t room = mImageSize - (uint64_t(record) + kRecordSize);
    // Both offset tables must lie inside the image: 3 values and 2 inner records need 20 bytes
    // after the record. The 64-bit sum keeps two huge counts from wrapping to a small one.
    return (uint64_t(*p) + *c) * 4 <= room;
}

bool rMetaSet::load(KxStream* stream) {
    KxAllocator* a = DTI.getAllocator();
    // The old image goes first, so a failed load leaves the set empty.
    if (mpImage && a) a->free(mpImage);
    mpImage = nullptr;
    mObjectNum = 0;
    mImageSize = 0;
    if (!stream || !a) return false;
    const uint32_t size = stream->getSize();
    if (size < kHeaderSize) return false;
    void* image = a->alloc(size, 16);
    if (!image) return false;
    KxDataReader reader(stream, 4096);
    const uint32_t got = reader.read(image, size);
    uint32_t magic, version, n;
    std::memcpy(&magic, image, 4);
    std::memcpy(&version, static_cast<uint8_t*>(image) + 4, 4);
    std::memcpy(&n, static_cast<uint8_t*>(image) + 8, 4);
    // A short read is refused outright, so mImageSize describes bytes that really arrived.
    if (got != size || magic != kMagic || version != 0) {
        a->free(image);
        return false;
    }
    mpImage = image;
    mImageSize = size;
    // The offset table cannot hold more than the image has room for.
    const uint32_t room = (size - kHeaderSize) / 4;
    // The header is three words, so a 52-byte file has room for (52 - 12) / 4 = 10 offsets, and a
    // stored count of 1000 becomes 10.
    mObjectNum = n < room ? n : room;
    return true;
}

bool rMetaSet::save(KxStream* stream) {
    if (!mpImage || !stream) return false;
    KxDataWriter writer(stream, 4096);
    // The image goes out as it was loaded; creating objects reads it and does not change it.
    writer.write(mpImage, mImageSize);
    writer.flushBuffer();
    return !writer.hasWriteFailed();
}

// Remembers name CRCs by position in one property list, so that many stored values can be matched
// without hashing the same names again. It must not be carried over to another object's list.
struct rMetaSet::NameCrcs {
    static constexpr uint32_t kHeld = 64;
    uint32_t crc[kHeld];
    uint64_t known = 0;
    // The CRC of the k-th node from the first declared.
    uint32_t of(const KxPropertyNode* n, uint32_t k) {
        // known has one bit per held slot, so nodes from the 65th on are hashed at each call; a
        // shift by 64 or more would be undefined.
        if (k >= kHeld) return nameCrc(n->mName);
        if (!(known >> k & 1)) {
            crc[k] = nameCrc(n->mName);
            known |= uint64_t(1) << k;
        }
        return crc[k];
    }
};

void rMetaSet::applyRecordProperty(const KxPropertyList& list, NameCrcs& crcs, uint32_t property,
                                   KxArray* objects) const {
    uint32_t crc, type, count, size;
    // A property starts with four words: name CRC, type, count and data size. Offset 0 stands for
    // no property.
    if (!property || !word(property, &crc) || !word(property + 4ull, &type) || !word(property + 8ull, &count) ||
        !word(property + 12ull, &size))
        return;
    const uint64_t data = uint64_t(property) + kPropertyHeaderSize;
    if (data + size > mImageSize) return;   // outside the image: absent
    uint32_t k = 0;
    for (const KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer, ++k) {
        // The cheap comparisons come first, so a name is hashed only when type and count already
        // agree. A value stored for 4 elements is skipped when the live array has 3.
        if (n->mType != type || !countFits(*n, count) || crcs.of(n, k) != crc) continue;
        // Read in place: the image outlives the value, and apply only reads it.
        cMetaSetPropertyData value(cMetaSetPropertyData::InPlace{}, type, count,
                                   static_cast<const uint8_t*>(mpImage) + data, size);
        // The list is null when a single object or a group is created from the compact form.
        value.setObjectList(objects);
        value.apply(*n);
        return;
    }
}

void rMetaSet::applyRecord(KxObject* object, uint32_t record, KxArray* objects, uint32_t depth) const {
    uint32_t p = 0, c = 0;
    // Inner offsets come from the file and could lead back to this very record; the depth bound
    // ends such a chain.
    if (!object || depth > kMaxRecordDepth || !recordFits(record, &p, &c)) return;
    KxPropertyList list;
    // One list serves the values and the inner records, and the CRC cache is valid for exactly
    // this list.
    object->createPropertyList(&list);
    NameCrcs crcs;
    const uint64_t table = uint64_t(record) + kRecordSize;
    for (uint32_t i = 0; i < p; ++i) {
        uint32_t at = 0;
        if (word(table + 4ull * i, &at)) applyRecordProperty(list, crcs, at, objects);
    }
    for (uint32_t i = 0; i < c; ++i) {
        uint32_t at = 0, crc = 0;
        // The inner offsets follow the p value offsets. The first word of an inner record is the
        // CRC of the member's name, where a top record has its creation flag.
        if (!word(table + 4ull * (p + i), &at) || !word(at, &crc)) continue;
        uint32_t k = 0;
        for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer, ++k) {
            if (n->mType != PT_CLASS || crcs.of(n, k) != crc) continue;
            // A copy takes the index, so the list's own node stays as it was. The compact record
            // carries no element index, so element 0 of a member array is used.
            KxPropertyNode first = *n;
            first.mIndex = 0;
            if (KxObject* member = first.getObject()) applyRecord(member, at, objects, depth + 1);
            break;
        }
    }
}

void rMetaSet::createAll(KxArray& out) {
    if (out.getCapacity() < mObjectNum) out.setCapacity(mObjectNum);
    // The caller's array may already hold objects; record i ends up at first + i.
    const uint32_t first = out.getLength();
    uint32_t flag = 0, cls = 0;
    for (uint32_t i = 0; i < mObjectNum; ++i) {
        const uint32_t r = recordAt(i);
        KxObject* o = nullptr;
        if (word(r, &flag) && flag && word(r + 12ull, &cls) && uint64_t(r) + kRecordSize <= mImageSize)
            o = createObjectOf(cls);
        // Null is added as well, so that positions in the list keep matching record numbers.
        out.add(o);
    }
    for (uint32_t i = 0; i < mObjectNum; ++i) {
        KxObject* o = out.getElement(first + i);
        if (!o) continue;
        const uint32_t r = recordAt(i);
        applyRecord(o, r, &out, 0);
        uint32_t line = 0;
        // placeUnit deletes a unit it cannot place, so that slot is set to null and the other
        // positions stay put.
        word(r + 16ull, &line);
        // A unit after its initial values: its own default groups apply.
        if (!placeUnit(o, line)) out.setElement(nullptr, first + i);
    }
}

KxObject* rMetaSet::createById(uint32_t id, bool addToMoveLine) {
    for (uint32_t i = 0; i < mObjectNum; ++i) {
        const uint32_t r = recordAt(i);
        uint32_t v = 0, cls = 0, line = 0;
        if (!word(r + 4ull, &v) || v != id) continue;
        // The first record with the id decides: if it is cut off, the search does not go on to a
        // later one.
        if (uint64_t(r) + kRecordSize > mImageSize) return nullptr;
        word(r + 12ull, &cls);
        word(r + 16ull, &line);
        KxObject* o = createObjectOf(cls);
        // A class that could not be created gives null, which applyRecord ignores.
        applyRecord(o, r, nullptr, 0);
        if (o && addToMoveLine && !placeUnit(o, line)) return nullptr;
        return o;
    }
    return nullptr;
}

void rMetaSet::createByGroup(KxArray* out, uint32_t group, bool addToMoveLine) {
    for (uint32_t i = 0; i < mObjectNum; ++i) {
        const uint32_t r = recordAt(i);
        uint32_t g = 0, cls = 0, line = 0;
        if (!word(r + 8ull, &g) || g != group || uint64_t(r) + kRecordSize > mImageSize) continue;
        word(r + 12ull, &cls);
        word(r + 16ull, &line);
        KxObject* o = createObjectOf(cls);
        if (!o) continue;
        applyRecord(o, r, nullptr, 0);
        // The unit is already deleted at this point, so it must not reach out.
        if (addToMoveLine && !placeUnit(o, line)) continue;
        if (out) out->add(o);
        // Nobody else would hold it.
        else if (!kxCast<cUnit>(o) || !addToMoveLine) delete o;
    }
}

// ---- XML form: entries ----

void* rMetaSetXml::PropertyEntry::operator new(size_t n) noexcept {
    // Falls back to the default allocator when the category has none. With noexcept a null result
    // makes the new expression yield null, which listProperties tests.
    KxAllocator* a = kxGetAllocator(kPropertyEntryCategory);
    if (!a) a = kxGetDefaultAllocator();
    return a ? a->alloc(n, 16) : nullptr;
}

void rMetaSetXml::PropertyEntry::operator delete(void* p) noexcept {
    if (!p) return;
    // Repeats the choice made in operator new, so that the block returns to the allocator it came
    // from.
    KxAllocator* a = kxGetAllocator(kPropertyEntryCategory);
    if (!a) a = kxGetDefaultAllocator();
    if (a) a->free(p);
}

using ObjectData = rMetaSetXml::ObjectData;

ObjectData::ObjectData() {
    mInitPropertyList.mAutoDelete = true;
    mInnerClass.mAutoDelete = true;
    mPropertyEntries.mAutoDelete = true;
}

ObjectData::~ObjectData() {
    mPropertyEntries.deleteAll();
    mClassName = KxString();
    mInnerClass.deleteAll();
    mComment = KxString();
    mInitPropertyList.deleteAll();
}

namespace {
const char* dtiNameGet(void* o, uint32_t) { return static_cast<ObjectData*>(o)->getDTIName(); }
// The name is derived from mDTI, so writing it has no effect.
void dtiNameSet(void*, KxString*, uint32_t) {}

template <class T>
T* elementAs(const KxArray& a, uint32_t i) {
    // An array filled from a file can hold objects of another class; these come out as null and
    // callers skip them.
    return kxCast<T>(a.getElement(i));
}

// The class member of that name and the object at its element.
KxObject* memberAt(KxPropertyList& list, const KxString& name, uint32_t index) {
    KxPropertyNode* n = list.findByTypeAndName(PT_CLASS, name.c_str());
    if (!n) return nullptr;
    if (index >= liveCountOf(*n)) return nullptr;
    // getObject returns the element that mIndex selects, so the index is checked against the live
    // count first. This changes the node, which is fine because callers build the list for
    // themselves.
    n->mIndex = index;
    return n->getObject();
}
} // namespace

void ObjectData::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_BOOL, "mAutoCreation", &mAutoCreation);
    list->addField(this, PT_U32, "mID", &mID);
    list->addField(this, PT_U32, "mGroup", &mGroup);
    list->addField(this, PT_U32, "mDTI", &mDTI);
    list->addAccessor(this, PT_STRING, "DTIName", &dtiNameGet, &dtiNameSet, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_CLASS, "mInitPropertyList", &mInitPropertyList);
    list->addField(this, PT_U32, "mMoveLine", &mMoveLine);
    list->addField(this, PT_STRING, "mComment", &mComment);
    list->addField(this, PT_CLASS, "mInnerClass", &mInnerClass);
    list->addField(this, PT_STRING, "mClassName", &mClassName);
    list->addField(this, PT_U32, "mClassIndex", &mClassIndex);
}

const char* ObjectData::getDTIName() const {
    const KxDTI* d = KxDTI::findById(mDTI);
    return d && d->getName() ? d->getName() : "";
}

cMetaSetPropertyData* ObjectData::addValue(uint32_t type, const char* name, uint32_t count) {
    auto* v = new cMetaSetPropertyData;
    if (!v) return nullptr;
    v->mName = KxString(name ? name : "");
    v->mType = type;
    v->mCount = count;
    // The entry's array owns the value from here. It has no storage yet, so it carries a name,
    // type and count but no data.
    mInitPropertyList.add(v);
    return v;
}

ObjectData* ObjectData::addInner(const char* className, uint32_t classId, uint32_t classIndex) {
    auto* d = new ObjectData;
    if (!d) return nullptr;
    d->mClassName = KxString(className ? className : "");
    d->mDTI = classId;
    d->mClassIndex = classIndex;
    mInnerClass.add(d);
    return d;
}

void ObjectData::apply(KxObject* object) {
    if (!object) return;
    KxPropertyList list;
    object->createPropertyList(&list);
    // Values are set when the class is exactly the one stored; a derived class does not count.
    // Inner entries are tried either way, since a member of that name may still exist.
    if (object->getDTI()->getClassId() == mDTI) {
        for (uint32_t i = 0; i < mInitPropertyList.getLength(); ++i) {
            auto* v = elementAs<cMetaSetPropertyData>(mInitPropertyList, i);
            if (!v) continue;
            KxPropertyNode* n = list.findByTypeAndName(uint16_t(v->mType), v->getName());
            if (n && countFits(*n, v->mCount)) v->apply(*n);
        }
    }
    for (uint32_t i = 0; i < mInnerClass.getLength(); ++i)
        if (auto* inner = elementAs<ObjectData>(mInnerClass, i))
            inner->apply(memberAt(list, inner->mClassName, inner->mClassIndex));
}

// Ties the entry tree to a live object and its members, or unties it when given null. The pointers
// are plain ones, so the tree has to be unbound before the object goes away.
void ObjectData::bind(KxObject* object) {
    mpObject = object;
    for (uint32_t i = 0; i < mInitPropertyList.getLength(); ++i)
        if (auto* v = elementAs<cMetaSetPropertyData>(mInitPropertyList, i)) v->bind(object);
    KxPropertyList list;
    if (object) object->createPropertyList(&list);
    for (uint32_t i = 0; i < mInnerClass.getLength(); ++i)
        if (auto* inner = elementAs<ObjectData>(mInnerClass, i))
            inner->bind(object ? memberAt(list, inner->mClassName, inner->mClassIndex) : nullptr);
}

bool rMetaSetXml::isListedProperty(const KxPropertyNode& n) {
    if (n.mFlags & PF_READONLY) return false;
    switch (n.mType) {
    case PT_CLASS: case PT_STRING: case PT_GROUP: case PT_PAGEBEGIN: case PT_PAGEEND: case PT_GROUPEND: return false;
    default: return true;
    }
}

void ObjectData::listProperties() {
    // A list once filled is kept, even if the entry is later bound to another object, and the
    // inner entries are not visited again.
    if (mPropertyEntries.getLength() > 0) return;
    KxPropertyList list;
    if (mpObject) {
        mpObject->createPropertyList(&list);
        for (const KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
            if (!isListedProperty(*n)) continue;
            auto* e = new PropertyEntry;
            if (!e) break;
            e->mpOwner = this;
            e->mPropType = n->mType;
            e->mPropName = KxString(n->mName);
            mPropertyEntries.add(e);
        }
    }
    for (uint32_t i = 0; i < mInnerClass.getLength(); ++i)
        if (auto* inner = elementAs<ObjectData>(mInnerClass, i)) inner->listProperties();
}

void ObjectData::setObjectList(KxArray* objects) {
    // The array is not copied; it has to outlive this use or be cleared with a null list.
    mpObjectList = objects;
    for (uint32_t i = 0; i < mInitPropertyList.getLength(); ++i)
        if (auto* v = elementAs<cMetaSetPropertyData>(mInitPropertyList, i)) v->setObjectList(objects);
    for (uint32_t i = 0; i < mInnerClass.getLength(); ++i)
        if (auto* inner = elementAs<ObjectData>(mInnerClass, i)) inner->setObjectList(objects);
}

void ObjectData::captureValues() {
    // An unbound entry keeps the values it has, so saving without live objects writes them back as
    // they were.
    if (mpObject)
        for (uint32_t i = 0; i < mInitPropertyList.getLength(); ++i)
            if (auto* v = elementAs<cMetaSetPropertyData>(mInitPropertyList, i)) v->captureFromBound();
    for (uint32_t i = 0; i < mInnerClass.getLength(); ++i)
        if (auto* inner = elementAs<ObjectData>(mInnerClass, i)) inner->captureValues();
}

// ---- XML form: the resource ----

rMetaSetXml::rMetaSetXml() {
    mAttr = 14;
    mObjectArray.mAutoDelete = true;
}

rMetaSetXml::~rMetaSetXml() { mObjectArray.deleteAll(); }

void rMetaSetXml::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_CLASS, "mObjectArray", &mObjectArray);
}

rMetaSetXml::ObjectData* rMetaSetXml::addObjectData(uint32_t classId, uint32_t moveLine, bool autoCreation) {
    auto* d = new ObjectData;
    if (!d) return nullptr;
    // The length before the add is the position the entry is about to take.
    d->mIndex = int32_t(mObjectArray.getLength());
    d->mDTI = classId;
    d->mMoveLine = moveLine;
    d->mAutoCreation = autoCreation;
    mObjectArray.add(d);
    return d;
}

rMetaSetXml::ObjectData* rMetaSetXml::getObjectData(uint32_t index) const {
    return elementAs<ObjectData>(mObjectArray, index);
}

// Has to run before the created objects or the array given to createAll disappear, since the
// entries keep plain pointers to both.
void rMetaSetXml::unbindAll() {
    for (uint32_t i = 0; i < mObjectArray.getLength(); ++i)
        if (ObjectData* d = getObjectData(i)) {
            d->bind(nullptr);
            d->setObjectList(nullptr);
        }
}

namespace {

// Every object below the entry arrays, no deeper than entries may nest;
// false when deeper, or for a value whose count no storage may hold.
bool collect(KxArray& entries, KxArray& all, uint32_t depth) {
    if (depth > ObjectData::kMaxDepth) return false;
    // A failure is remembered and the walk goes on, because load deletes a broken tree from this
    // flat list and needs the siblings in it.
    bool ok = true;
    for (uint32_t i = 0; i < entries.getLength(); ++i) {
        KxObject* o = entries.getElement(i);
        if (!o) continue;
        all.add(o);
        auto* d = kxCast<ObjectData>(o);
        if (!d) continue;
        for (uint32_t k = 0; k < d->mInitPropertyList.getLength(); ++k) {
            KxObject* v = d->mInitPropertyList.getElement(k);
            if (!v) continue;
            all.add(v);
            if (auto* value = kxCast<cMetaSetPropertyData>(v); value && !value->countFits()) ok = false;
        }
        if (!collect(d->mInnerClass, all, depth + 1)) ok = false;
    }
    return ok;
}

void emptyWithoutDeleting(KxArray& a) {
    // With auto-delete off, emptying the array leaves its elements to load, which deletes them one
    // by one.
    a.mAutoDelete = false;
    a.setLength(0);
    a.mAutoDelete = true;
}

// Empties the entry arrays without deleting anything.
void detach(KxArray& entries, uint32_t depth) {
    // Inner arrays are emptied on the way back up, so an entry that contains itself would be
    // entered again and again without the depth bound.
    for (uint32_t i = 0; depth <= ObjectData::kMaxDepth + 1 && i < entries.getLength(); ++i) {
        auto* d = kxCast<ObjectData>(entries.getElement(i));
        if (!d) continue;
        emptyWithoutDeleting(d->mInitPropertyList);
        detach(d->mInnerClass, depth + 1);
        emptyWithoutDeleting(d->mInnerClass);
    }
    emptyWithoutDeleting(entries);
}

// The entries own their arrays, whatever the file said.
void ownAll(KxArray& entries) {
    // The file can set this flag too. The recursion has no bound of its own, so the tree must have
    // passed the checks in load first.
    entries.mAutoDelete = true;
    for (uint32_t i = 0; i < entries.getLength(); ++i)
        if (auto* d = kxCast<ObjectData>(entries.getElement(i))) {
            d->mInitPropertyList.mAutoDelete = true;
            ownAll(d->mInnerClass);
        }
}

} // namespace

bool rMetaSetXml::load(KxStream* stream) {
    mObjectArray.deleteAll();
    if (!stream) return false;
    bool ok;
    {
        cResourceKeepState keep(*this);   // the file describes entries, not this resource
        KxSerializer s(0x10000);
        ok = s.loadXml(stream, "MetaSet", this, 0, false) != nullptr;
    }
    // An object reachable twice, or nested too deep, fails the load: apply,
    // bind and destruction would recurse for ever or free twice.
    KxArray all;
    // Runs even when the serialiser failed, since a partial tree must be known to be sound before
    // it can be deleted in the ordinary way.
    bool sound = collect(mObjectArray, all, 1);
    KxObject** p = all.data();
    const uint32_t n = all.getLength();
    // Sorting the addresses brings duplicates side by side: A, B, A becomes A, A, B, and one pass
    // over neighbours finds the repeat.
    if (n) std::sort(p, p + n);
    for (uint32_t i = 1; i < n; ++i)
        if (p[i] == p[i - 1]) sound = false;
    if (!sound) {
        // The arrays are emptied first, so that no destructor frees an object that the loop below
        // deletes as well; that loop takes a repeated address once.
        detach(mObjectArray, 1);
        for (uint32_t i = 0; i < n; ++i)
            if (i == 0 || p[i] != p[i - 1]) delete p[i];
        all.setLength(0);
        return false;
    }
    all.setLength(0);
    ownAll(mObjectArray);
    if (!ok) {
        mObjectArray.deleteAll();
        return false;
    }
    for (uint32_t i = 0; i < mObjectArray.getLength(); ++i)
        if (ObjectData* d = getObjectData(i)) d->mIndex = int32_t(i);
    return true;
}

bool rMetaSetXml::save(KxStream* stream) {
    if (!stream) return false;
    // Bound entries take over the live objects' current values first, so that the file holds what
    // the objects show now.
    for (uint32_t i = 0; i < mObjectArray.getLength(); ++i)
        if (ObjectData* d = getObjectData(i)) d->captureValues();
    KxSerializer s(0x10000);
    return s.saveXml(stream, "MetaSet", this, 0, false);
}

void rMetaSetXml::writeRecord(KxDataWriter& w, ObjectData* entry, bool top, uint32_t depth) {
    const uint32_t values = entry->mInitPropertyList.getLength();
    const uint32_t inner = entry->mInnerClass.getLength();
    // The first word depends on the level: createAll tests it as the creation flag of a top
    // record, applyRecord compares it with member names for an inner one.
    w.writeU32(top ? (entry->mAutoCreation ? 1u : 0u) : nameCrc(entry->mClassName.c_str()));
    w.writeU32(entry->mID);
    w.writeU32(entry->mGroup);
    // An unknown class is written as the id itself.
    const KxDTI* d = KxDTI::findById(entry->mDTI);
    w.writeU32(d ? d->getClassId() : entry->mDTI);
    w.writeU32(entry->mMoveLine);
    w.writeU32(values);
    w.writeU32(inner);
    // These references stand for objects written further on, so each one needs its defineObject
    // below. Values come before inner records, as applyRecord expects.
    for (uint32_t i = 0; i < values; ++i) w.writeObjectRef(entry->mInitPropertyList.getElement(i));
    for (uint32_t i = 0; i < inner; ++i) w.writeObjectRef(entry->mInnerClass.getElement(i));
    static const uint8_t kZeros[64] = {};
    for (uint32_t i = 0; i < values; ++i) {
        KxObject* o = entry->mInitPropertyList.getElement(i);
        // The four header words take 16 bytes, so the data behind them starts on a 16-byte
        // boundary too: a property at 0x40 has its data at 0x50.
        w.alignTo(16);
        w.defineObject(o);
        auto* v = kxCast<cMetaSetPropertyData>(o);
        const uint32_t size = v ? v->getDataSize() : 0;
        w.writeU32(nameCrc(v ? v->getName() : ""));
        w.writeU32(v ? v->getType() : 0);
        w.writeU32(v ? v->getCount() : 0);
        w.writeU32(size);
        // Strings and resources have no meaning in a file: zeros.
        const bool noBytes = v && (v->storage() == cMetaSetPropertyData::STORE_STRINGS ||
                                   v->storage() == cMetaSetPropertyData::STORE_RESOURCES);
        if (v && size && !noBytes) w.write(v->getData(), size);
        // The stored size stays true although the content is blank: 150 bytes go out as 64, 64 and
        // 22 zeros.
        for (uint32_t left = noBytes ? size : 0; left;) {
            const uint32_t n = left < sizeof kZeros ? left : uint32_t(sizeof kZeros);
            w.write(kZeros, n);
            left -= n;
        }
    }
    // Value data can end at any byte, while the records that follow consist of words.
    w.alignTo(4);
    for (uint32_t i = 0; i < inner; ++i) {
        KxObject* o = entry->mInnerClass.getElement(i);
        w.defineObject(o);
        if (auto* in = kxCast<ObjectData>(o); in && depth < ObjectData::kMaxDepth) writeRecord(w, in, false, depth + 1);
        else {
            for (int k = 0; k < 7; ++k) w.writeU32(0);   // an empty record keeps the reference valid
        }
    }
}

// Writes the header, offset table and records that rMetaSet::load reads. Values go out as last
// captured; unlike save, this does not ask the bound objects first.
bool rMetaSetXml::convert(KxStream* stream) {
    if (!stream) return false;
    KxDataWriter w(stream, 4096, 0x100000);
    const uint32_t n = mObjectArray.getLength();
    w.writeU32(kMagic);
    w.writeU32(0);
    w.writeU32(n);
    for (uint32_t i = 0; i < n; ++i) w.writeObjectRef(mObjectArray.getElement(i));
    for (uint32_t i = 0; i < n; ++i) {
        KxObject* o = mObjectArray.getElement(i);
        w.defineObject(o);
        // An element that is no entry becomes seven zero words. Its flag of 0 makes the compact
        // createAll add null for it, so the record numbers still match.
        if (auto* d = kxCast<ObjectData>(o)) writeRecord(w, d, true, 1);
        else
            for (int k = 0; k < 7; ++k) w.writeU32(0);
    }
    return true;
}

void rMetaSetXml::createAll(KxArray& out) {
    const uint32_t first = out.getLength();
    for (uint32_t i = 0; i < mObjectArray.getLength(); ++i) {
        ObjectData* d = getObjectData(i);
        // An entry that is not created automatically adds nothing, so positions in out can differ
        // from entry numbers here, unlike in the compact form.
        if (!d || !d->mAutoCreation) continue;
        KxObject* o = createObjectOf(d->mDTI);
        // On its line before any value is set.
        if (o && !placeUnit(o, d->mMoveLine)) o = nullptr;
        out.add(o);
    }
    uint32_t k = first;
    for (uint32_t i = 0; i < mObjectArray.getLength(); ++i) {
        ObjectData* d = getObjectData(i);
        if (!d || !d->mAutoCreation) continue;
        // k advances under the same test as in the first loop, and the two must stay alike. With
        // entries 0, 1 and 2 of which 1 is not automatic, entry 2 finds its object at first + 1.
        KxObject* o = out.getElement(k++);
        // The entry keeps the address of out after this call returns, so out must live on until
        // unbindAll.
        d->setObjectList(&out);
        if (!o) continue;
        d->apply(o);
        // Binding is what lets a later save capture changes made to the live object; createById
        // and createByGroup do not bind.
        d->bind(o);
        d->listProperties();
    }
}

KxObject* rMetaSetXml::createById(uint32_t id, bool addToMoveLine) {
    for (uint32_t i = 0; i < mObjectArray.getLength(); ++i) {
        ObjectData* d = getObjectData(i);
        if (!d || d->mID != id) continue;
        KxObject* o = createObjectOf(d->mDTI);
        // No object list is set here, so the values use the one an earlier createAll left, or
        // none.
        d->apply(o);
        if (o && addToMoveLine && !placeUnit(o, d->mMoveLine)) return nullptr;
        return o;
    }
    return nullptr;
}

void rMetaSetXml::createByGroup(KxArray* out, uint32_t group, bool addToMoveLine) {
    for (uint32_t i = 0; i < mObjectArray.getLength(); ++i) {
        ObjectData* d = getObjectData(i);
        if (!d || d->mGroup != group) continue;
        KxObject* o = createObjectOf(d->mDTI);
        if (!o) continue;
        d->apply(o);
        if (addToMoveLine && !placeUnit(o, d->mMoveLine)) continue;
        // With out the caller receives the object. Without it, a unit on its move line stays alive
        // and anything else is deleted.
        if (out) out->add(o);
        else if (!kxCast<cUnit>(o) || !addToMoveLine) delete o;
    }
}
