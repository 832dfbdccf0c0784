/*
 * Gives a collision node a list of geometry entries, each wrapping one shape and its box, and
 * tests two nodes for contact pair by pair. Boxes flow upward: an entry's update measures its
 * shape, the node's update merges the entry boxes into one bound, and testContact and addNode rely
 * on those stored results without refreshing them, so update must run first. Records nest the same
 * way, each read consuming fields in the order its write emits them. Ownership of shapes and user
 * objects is a flag beside the pointer, so pointer and flag must change in the right order.
 */
#include "engine/collision/sCollisionNode.h"

#include "engine/collision/KxCollisionRead.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxMinkowski.h"
#include "engine/collision/cGeomConvexHull.h"
#include "engine/collision/nCollisionUtil.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"

#include <atomic>
#include <cfloat>
#include <vector>

namespace nCollision {
KX_IMPLEMENT_CLASS_FLAGS(cObjectBase, KxObject, "nCollision::cObjectBase", 0)
KX_IMPLEMENT_CLASS_FLAGS(cGeometry, cObjectBase, "nCollision::cGeometry", 0)
KX_IMPLEMENT_CLASS_FLAGS(cGeometryExpansion, cGeometry, "nCollision::cGeometryExpansion", 0)
KX_IMPLEMENT_CLASS_FLAGS(cCollisionNode, cObjectBase, "nCollision::cCollisionNode", 0)
KX_IMPLEMENT_CLASS_FLAGS(cCollisionNodeObject, cCollisionNode, "nCollision::cCollisionNodeObject", 0)
KX_IMPLEMENT_CLASS_FLAGS(cCollisionNodeGroup, KxObject, "nCollision::cCollisionNodeGroup", 0)
} // namespace nCollision
KX_IMPLEMENT_CLASS_FLAGS(sCollision::Node, nCollision::cCollisionNodeObject, "sCollision::Node", 0)

namespace nCollision {

namespace {

// The user objects of records are serialiser blocks with this tag.
constexpr uint16_t kUserObjectTag = 1;
// Handed to KxSerializer for loading and saving alike, so both directions work under the same
// limit.
constexpr uint32_t kUserObjectMaxObjects = 4096;
// Slots one call may place; an index past it is a caller's mistake.
constexpr uint32_t kMaxSlots = KxCollisionUtil::KxArrayCustom::kMaxFileLength;

// Eight floats of 4 bytes make the 32 checked here. The check comes before the first read, so a
// short stream leaves the output box untouched.
bool readBox(KxDataReader& r, aabb* out) {
    if (bytesLeft(r) < 32) return false;
    float v[8];
    for (float& f : v) f = r.readF32();
    out->minpos = {v[0], v[1], v[2], v[3]};
    out->maxpos = {v[4], v[5], v[6], v[7]};
    return true;
}

// Writes the w components too, so the layout is eight floats, minimum first, exactly as readBox
// takes them.
void writeBox(KxDataWriter& w, const aabb& b) {
    const float v[8] = {b.minpos.x, b.minpos.y, b.minpos.z, b.minpos.w, b.maxpos.x, b.maxpos.y, b.maxpos.z, b.maxpos.w};
    for (float f : v) w.writeF32(f);
}

// A stored shape: a concrete geometry class, never a solver's Minkowski
// difference (it refers to shapes it does not hold).
KxDTI* shapeClass(uint32_t id) {
    KxDTI* d = KxDTI::findById(id);
    if (!d || d->isAbstract() || d->isRetired() || !d->isKindOf(&KxGeometry::DTI)) return nullptr;
    if (d->isKindOf(&KxGeomMinkowskiDiffBase::DTI)) return nullptr;
    return d;
}

// The user object of a record, as the object serialiser reads it; null
// when the class is refused or the block does not load.
bool readUserObject(KxDataReader& r, KxObject** out) {
    return readSerialisedObject(r, out, kUserObjectTag, kUserObjectMaxObjects);
}

// Uses the same tag and object limit as readUserObject; change them together or saved user objects
// will not load.
bool writeUserObject(KxDataWriter& w, KxObject* o) {
    return writeSerialisedObject(w, o, kUserObjectTag, kUserObjectMaxObjects);
}

// The tail an entry record and a node record both end with: the attribute,
// a user word, the delete switch and the user object.
struct UserTail {
    uint32_t attribute = 0;
    uint32_t word = 0;
    bool autoDelete = false;
    KxObject* user = nullptr;
};

// The 9 bytes are two 32-bit words and one flag byte; the user object checks its own length.
// Callers read into a local UserTail and copy it out after success, so a failure here leaves their
// own fields as they were.
bool readUserTail(KxDataReader& r, UserTail* t) {
    if (bytesLeft(r) < 9) return false;
    t->attribute = r.readU32();
    t->word = r.readU32();
    const bool autoDelete = r.readU8() != 0;
    if (!readUserObject(r, &t->user)) return false;
    // An object the read made belongs to the holder.
    t->autoDelete = autoDelete || t->user;
    return true;
}

// The order of fields is fixed by readUserTail. The failure flag is looked at last so that it also
// covers the three plain writes above it.
bool writeUserTail(KxDataWriter& w, uint32_t attribute, uint32_t word, bool autoDelete, KxObject* user) {
    w.writeU32(attribute);
    w.writeU32(word);
    w.writeU8(autoDelete ? 1 : 0);
    return writeUserObject(w, user) && !w.hasWriteFailed();
}

// A plain cGeometry has no attribute of its own and answers with every bit set, so it matches a
// node whose attribute has at least one bit.
uint32_t entryAttribute(const cGeometry* e) {
    const auto* x = e->isKindOf(&cGeometryExpansion::DTI) ? static_cast<const cGeometryExpansion*>(e) : nullptr;
    return x ? x->mAttribute : 0xFFFFFFFFu;
}

vector3 offsetPoint(const float3& c, float dx, float dy, float dz) { return {c.x + dx, c.y + dy, c.z + dz, 0.0f}; }

} // namespace

namespace {

// A binary serialiser block: a 16-byte header whose last word is the size
// of the class layouts, the layouts, then the root's word; with its body
// bit (bit 0) a body size counting itself and what follows.
bool takeSerialisedBlock(KxDataReader& r, std::vector<uint8_t>* block) {
    // A stream of unknown size still gets a bound.
    const uint32_t left = r.getStream() && r.getStream()->getSize() ? bytesLeft(r) : KxSerializer::kPoolBytes;
    // Appends n bytes to the block, but refuses before resizing when the total would pass the
    // bound taken at the start. With 100 bytes left and 60 already held, asking for 50 gives 110
    // and fails, so a corrupt length cannot cause a huge allocation.
    auto take = [&](uint32_t n) {
        if (n > left || block->size() + n > left) return false;
        const size_t at = block->size();
        block->resize(at + n);
        return readBytes(r, block->data() + at, n);
    };
    // Assembles a little-endian word byte by byte, which needs no alignment and does not depend on
    // the host's byte order.
    auto word = [&](size_t at) {
        const uint8_t* p = block->data() + at;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    // The || chain fixes the order: word(12) is evaluated after the 16 header bytes have arrived.
    // With 40 bytes of layouts the block is 16 + 40 + 4 = 60 bytes at this point, and its last
    // four bytes are the root's word.
    if (!take(16) || !take(word(12)) || !take(4)) return false;
    if (!(word(block->size() - 4) & 1)) return true;
    if (!take(4)) return false;
    const uint32_t body = word(block->size() - 4);
    // The body size counts its own 4 bytes, which are already taken. A size of 100 therefore reads
    // 96 more, and a size below 4 is refused because the subtraction would wrap around.
    return body >= 4 && take(body - 4);
}

} // namespace

// An id of 0 stands for no object and succeeds with null in the output, so callers must tell
// "nothing stored" from failure by the return value. A negative tag means the property version of
// the new object is used as the tag.
bool readSerialisedObject(KxDataReader& r, KxObject** out, int32_t tag, uint32_t maxObjects) {
    *out = nullptr;
    if (bytesLeft(r) < 4) return false;
    const uint32_t id = r.readU32();
    if (id == 0) return true;
    KxDTI* d = KxDTI::findById(id);
    if (!nCollisionUtil::isUserObjectClass(d)) return false;
    // The block is taken whole from the reader by its own lengths and loaded
    // from memory: the serialiser reads ahead and seeks back, which an
    // archive's entry stream (forward only) cannot do.
    std::vector<uint8_t> block;
    if (!takeSerialisedBlock(r, &block)) return false;
    KxObject* o = d->newInstance();
    if (!o) return false;
    KxMemoryStream m(block.data(), uint32_t(block.size()), KxMemoryStream::FLAG_READ);
    KxSerializer s(maxObjects);
    // Loading must also end exactly at the end of the block; leftover bytes mean that the lengths
    // and the contents disagree. The object is then deleted and the output stays null, though the
    // reader has already moved past the block.
    if (!s.loadBinary(&m, tag < 0 ? getPropertyVersion(o) : uint16_t(tag), o) || m.tell() != block.size()) {
        delete o;
        return false;
    }
    *out = o;
    return true;
}

// Counterpart of readSerialisedObject: a class id, then the serialiser block, or a lone 0 for
// null. The tag must follow the same rule on both sides, negative meaning the property version.
bool writeSerialisedObject(KxDataWriter& w, KxObject* o, int32_t tag, uint32_t maxObjects) {
    if (!o) {
        w.writeU32(0);
        return true;
    }
    w.writeU32(o->getDTI()->getClassId());
    // The serialiser writes straight to the stream beneath the writer. Without this flush the
    // class id could still sit in the writer's buffer and land after the block.
    w.flushBuffer();
    KxSerializer s(maxObjects);
    return s.saveBinary(w.getStream(), tag < 0 ? getPropertyVersion(o) : uint16_t(tag), o, 0, o->getDTI());
}

// ---- cObjectBase ----

void cObjectBase::createPropertyList(KxPropertyList* list) { list->addField(this, PT_BOOL, "Active", &mActive); }

bool cObjectBase::read(KxDataReader& r) {
    if (bytesLeft(r) < 1) return false;
    mActive = r.readU8() != 0;
    return true;
}

bool cObjectBase::write(KxDataWriter& w) {
    w.writeU8(mActive ? 1 : 0);
    return !w.hasWriteFailed();
}

// The kind check leaves this object unchanged when the source is of a foreign class; the overrides
// below repeat it with their own class before casting.
void cObjectBase::copyFrom(const cObjectBase& source) {
    if (!source.isKindOf(&cObjectBase::DTI)) return;
    mActive = source.mActive;
}

// ---- cGeometry ----

cGeometry::~cGeometry() { dropGeometry(); }

// Frees the shape if it is owned, otherwise just lets go of it. Both fields are reset, so calling
// it again does nothing and a borrowed pointer set afterwards starts out as not owned.
void cGeometry::dropGeometry() {
    if (mLocalAllocate) delete mpGeometry;
    mpGeometry = nullptr;
    mLocalAllocate = false;
}

uint32_t cGeometry::getType() const { return mpGeometry ? mpGeometry->mType : 0; }

// With copy false the entry borrows the shape, and the caller must keep it alive for as long as
// the entry points to it. With copy true the entry ends up with its own duplicate. Null empties
// the entry in both modes.
void cGeometry::setGeometry(KxGeometry* geometry, bool copy) {
    if (!geometry) {
        dropGeometry();
        return;
    }
    if (!copy) {
        // Passing the shape already held, without copy, gives up ownership: the pointer stays and
        // the entry will no longer delete it. Going through dropGeometry here would free the very
        // shape being set.
        if (geometry == mpGeometry) {
            mLocalAllocate = false;
            return;
        }
        dropGeometry();
        mpGeometry = geometry;
        return;
    }
    // An owned shape of the same class is overwritten in place, which saves an allocation and
    // keeps its address valid for whoever holds it.
    if (mLocalAllocate && mpGeometry && mpGeometry != geometry && mpGeometry->getDTI() == geometry->getDTI()) {
        mpGeometry->copyFrom(*geometry);
        return;
    }
    if (mLocalAllocate && mpGeometry == geometry) return;   // already its own copy
    KxObject* made = geometry->getDTI()->newInstance();
    auto* shape = made && made->isKindOf(&KxGeometry::DTI) ? static_cast<KxGeometry*>(made) : nullptr;
    if (!shape) {
        delete made;
        return;
    }
    // The copy is made before the old shape is dropped, because the source may be the shape now
    // held. If no instance could be made, the method has already returned and the old shape
    // remains.
    shape->copyFrom(*geometry);
    dropGeometry();
    mpGeometry = shape;
    mLocalAllocate = true;
    onGeometryChanged();
}

// Swaps the shape for an owned one of the given type, sized from the bounding sphere of the old
// shape so it keeps its place and rough size. An owned shape of that type is left as it is, while
// a borrowed one is replaced even when the type matches.
void cGeometry::setType(uint32_t type) {
    if (mLocalAllocate && mpGeometry && mpGeometry->mType == type) return;
    // Used when there is no shape to measure: centre at the origin, radius 50. The measuring must
    // precede dropGeometry, which may free the old shape.
    sphere s = {{0.0f, 0.0f, 0.0f}, 50.0f};
    if (mpGeometry) mpGeometry->getSphere(s);
    const float3 c = s.pos;
    const float r = s.r;
    // The factory makes no hull (it has no default data): an entry gets an
    // empty one, which a resource fills.
    KxGeometry* g = type == GEOM_CONVEXHULL ? new cGeomConvexHull : createGeometry(type);
    if (g) {
        switch (type) {
        case GEOM_LINESEGMENT:
            static_cast<KxGeomLineSegment*>(g)->mLineSegment =
                linesegment(offsetPoint(c, 0, r, 0), offsetPoint(c, 0, -r, 0));
            break;
        case GEOM_SPHERE: static_cast<KxGeomSphere*>(g)->mSphere = {c, r}; break;
        case GEOM_CAPSULE:
        // The two share one case because both are handled through KxGeomCapsule. The end points
        // lie r above and below the centre and the radius is r as well, so with centre 0 and r 50
        // the axis runs from y -50 to 50 and the round ends reach -100 and 100.
        case GEOM_LINESWEPTSPHERE: {
            capsule& k = static_cast<KxGeomCapsule*>(g)->mCapsule;
            k.p0 = offsetPoint(c, 0, r, 0);
            k.p1 = offsetPoint(c, 0, -r, 0);
            k.r = r;
            break;
        }
        case GEOM_CYLINDER: {
            cylinder& k = static_cast<KxGeomCylinder*>(g)->mCylinder;
            k.p0 = offsetPoint(c, 0, r, 0);
            k.p1 = offsetPoint(c, 0, -r, 0);
            k.r = r;
            break;
        }
        case GEOM_AABB:
            // A cube of half size r around the centre: centre (1, 2, 3) with r 5 gives (-4, -3,
            // -2) to (6, 7, 8).
            static_cast<KxGeomAABB*>(g)->mAABB = {offsetPoint(c, -r, -r, -r), offsetPoint(c, r, r, r)};
            break;
        case GEOM_OBB: {
            obb& b = static_cast<KxGeomOBB*>(g)->mOBB;
            // Identity rotation with the centre in row 3, where this matrix keeps its translation.
            // The extent is a half size, so the box matches the one made for GEOM_AABB.
            b.coord.setIdentity();
            b.coord.m[3][0] = c.x;
            b.coord.m[3][1] = c.y;
            b.coord.m[3][2] = c.z;
            b.extent = {r, r, r, 0.0f};
            break;
        }
        case GEOM_TRIANGLE: {
            triangle& t = static_cast<KxGeomTriangle*>(g)->mTriangle;
            t.p0 = offsetPoint(c, r, 0, 0);
            t.p1 = offsetPoint(c, 0, r, 0);
            t.p2 = offsetPoint(c, 0, 0, r);
            break;
        }
        default: break;   // the factory's default shape of the number
        }
    }
    // Reached with g null too, when the factory makes nothing for the number: the entry then ends
    // up empty and not owning.
    dropGeometry();
    mpGeometry = g;
    mLocalAllocate = g != nullptr;
    onGeometryChanged();
}

// Without a shape the last box is kept. The w components are cleared because writeBox stores them,
// and whatever a shape leaves there would otherwise reach the record.
void cGeometry::updateAABB() {
    if (!mpGeometry) return;
    mpGeometry->getAABB(mGeometryAABB);
    mGeometryAABB.minpos.w = 0.0f;
    mGeometryAABB.maxpos.w = 0.0f;
}

// An inactive entry keeps the box from its last refresh, and the node still merges that box into
// its bound.
void cGeometry::update() {
    if (mActive) updateAABB();
}

// Reads the active flag, a class id (0 for no shape), the shape's own data and the box. The old
// shape is dropped before the new class is checked, so a failed read can leave the entry empty.
bool cGeometry::read(KxDataReader& r) {
    if (!cObjectBase::read(r)) return false;
    if (bytesLeft(r) < 4) return false;
    const uint32_t id = r.readU32();
    dropGeometry();
    if (id) {
        KxDTI* d = shapeClass(id);
        if (!d) return false;
        KxObject* made = d->newInstance();
        if (!made) return false;
        auto* g = static_cast<KxGeometry*>(made);
        g->read(r);
        mpGeometry = g;
        mLocalAllocate = true;
    }
    // A shape cut short has read to the end, where the box is missing.
    if (!readBox(r, &mGeometryAABB)) return false;
    onGeometryChanged();
    return true;
}

// Refreshes the box first, even for an inactive entry, so that the stored box belongs to the
// stored shape.
bool cGeometry::write(KxDataWriter& w) {
    updateAABB();
    if (!cObjectBase::write(w)) return false;
    w.writeU32(mpGeometry ? mpGeometry->getDTI()->getClassId() : 0u);
    if (mpGeometry) mpGeometry->write(w);
    writeBox(w, mGeometryAABB);
    return !w.hasWriteFailed();
}

void cGeometry::copyFrom(const cObjectBase& source) {
    if (!source.isKindOf(&cGeometry::DTI)) return;
    const auto& s = static_cast<const cGeometry&>(source);
    mActive = s.mActive;
    // An owned shape is duplicated, a borrowed one shared.
    setGeometry(s.mpGeometry, s.mLocalAllocate);
    mGeometryAABB = s.mGeometryAABB;
}

namespace {
cGeometry* asEntry(void* o) { return static_cast<cGeometry*>(o); }
uint32_t propGetType(void* o, uint32_t) { return asEntry(o)->getType(); }
void propSetType(void* o, uint32_t v, uint32_t) { asEntry(o)->setType(v); }
KxObject* propGetShape(void* o, uint32_t) { return asEntry(o)->mpGeometry; }
// An object that is not a KxGeometry is treated as null and clears the slot. Setting the shape
// already held returns early, since an owned one would otherwise be deleted and then stored again.
void propSetShape(void* o, KxObject* v, uint32_t) {
    cGeometry* e = asEntry(o);
    auto* g = v && v->isKindOf(&KxGeometry::DTI) ? static_cast<KxGeometry*>(v) : nullptr;
    if (g == e->mpGeometry) return;
    // The slot keeps its ownership: an owned shape is replaced by the one given.
    const bool own = e->mLocalAllocate;
    if (own) delete e->mpGeometry;
    e->mpGeometry = g;
    e->mLocalAllocate = own && g;
    e->onGeometryChanged();
}
} // namespace

// Adds Active itself instead of calling the base, which places Type ahead of it. Whether Geometry
// is listed as owning or as a reference is decided from mLocalAllocate when the list is built, so
// a list made earlier does not follow a later change of ownership.
void cGeometry::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_U32, "Type", &propGetType, &propSetType, PF_NOSAVE);
    list->addField(this, PT_BOOL, "Active", &mActive);
    list->addField(this, PT_BOOL, "LocalAllocate", &mLocalAllocate, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_AABB, "GeometryAABB", &mGeometryAABB);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "Geometry", &propGetShape, &propSetShape,
                                                  mLocalAllocate ? PF_OWNING : PF_REFONLY),
                                &KxGeometry::DTI);
}

// ---- cGeometryExpansion ----

cGeometryExpansion::~cGeometryExpansion() {
    if (mAutoDelete) delete mpUserPtr;
    mpUserPtr = nullptr;
}

// Whether the old object is deleted depends on mAutoDelete as it stands now. A caller changing
// both must set the pointer first and the flag second, or the new flag would decide the fate of
// the old object.
void cGeometryExpansion::setUserPtr(KxObject* object) {
    if (object == mpUserPtr) return;
    if (mAutoDelete) delete mpUserPtr;
    mpUserPtr = object;
}

bool cGeometryExpansion::read(KxDataReader& r) {
    if (!cGeometry::read(r)) return false;
    UserTail t;
    if (!readUserTail(r, &t)) return false;
    mAttribute = t.attribute;
    mUserID = t.word;
    // The flag is assigned after the pointer so that the previous user object is released under
    // its own flag.
    setUserPtr(t.user);
    mAutoDelete = t.autoDelete;
    return true;
}

bool cGeometryExpansion::write(KxDataWriter& w) {
    return cGeometry::write(w) && writeUserTail(w, mAttribute, mUserID, mAutoDelete, mpUserPtr);
}

void cGeometryExpansion::copyFrom(const cObjectBase& source) {
    if (!source.isKindOf(&cGeometryExpansion::DTI)) return;
    cGeometry::copyFrom(source);
    const auto& s = static_cast<const cGeometryExpansion&>(source);
    mAttribute = s.mAttribute;
    mUserID = s.mUserID;
    setUserPtr(s.mpUserPtr);   // shared, not duplicated
}

namespace {
cGeometryExpansion* asExpansion(void* o) { return static_cast<cGeometryExpansion*>(o); }
uint64_t propUserAddress(void* o, uint32_t) { return reinterpret_cast<uintptr_t>(asExpansion(o)->mpUserPtr); }
} // namespace

void cGeometryExpansion::createPropertyList(KxPropertyList* list) {
    cGeometry::createPropertyList(list);
    list->addMarker(PT_GROUP, "AttributeGroup", 6);
    list->addField(this, PT_U32, "Attribute", &mAttribute);
    list->addField(this, PT_U32, "Attribute(Bit)", &mAttribute, PF_NOSAVE);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_GROUP, "UserData", 6);
    // The address is pointer-width on this build.
    list->addAccessor(this, PT_U64, "UserPtrAddr", &propUserAddress, nullptr, PF_READONLY | PF_NOSAVE);
    list->addClassRef<KxObject>(this, "mpUserPtr", &mpUserPtr, mAutoDelete ? PF_OWNING : PF_REFONLY);
    list->addField(this, PT_U32, "UserID", &mUserID);
    list->addField(this, PT_BOOL, "AutoDelete", &mAutoDelete, PF_NOLOAD);
    list->addMarker(PT_GROUPEND, "");
}

// ---- cCollisionNode ----

cCollisionNode::cCollisionNode(KxDTI* entryType) {
    mpEditDTI = entryType && entryType->isKindOf(&cGeometry::DTI) ? entryType : nullptr;
    mGeometryArray.mAutoDelete = true;
    if (mpEditDTI) {
        // The array names its element class, so a document can place nothing else there.
        if (auto* holder = new KxCollisionUtil::KxDtiObject) {
            holder->mpDTI = mpEditDTI;
            mGeometryArray.mpElementClass = holder;
        }
    }
}

// Makes an entry of the node's own entry class, or null if there is none. The result belongs to
// the caller until it is placed in the array, which is why the add methods delete it when the
// array refuses it.
cGeometry* cCollisionNode::newEntry() const {
    if (!mpEditDTI) return nullptr;
    KxObject* o = mpEditDTI->newInstance();
    if (o && !o->isKindOf(&cGeometry::DTI)) {
        delete o;
        return nullptr;
    }
    return static_cast<cGeometry*>(o);
}

// Returns null for an empty slot and also for an object of another class. Callers that must tell
// the two apart look at mpArray directly, as addGeometryAt does.
cGeometry* cCollisionNode::getGeometry(uint32_t index) const {
    KxObject* o = static_cast<const KxArray&>(mGeometryArray).getElement(index);
    return o && o->isKindOf(&cGeometry::DTI) ? static_cast<cGeometry*>(o) : nullptr;
}

int32_t cCollisionNode::addGeometry(KxGeometry* geometry, bool copy) {
    cGeometry* e = newEntry();
    if (!e) return -1;
    e->setGeometry(geometry, copy);
    KxArray& a = mGeometryArray;
    // Holes left by removeGeometry are filled before the array grows. With slots A, empty, C the
    // new entry goes into slot 1 and 1 is returned, so indices do not follow the order of adding.
    for (uint32_t i = 0; i < a.mLength; ++i)
        if (!a.mpArray[i]) {
            a.mpArray[i] = e;
            return int32_t(i);
        }
    const uint32_t i = a.add(e);
    if (i == 0xFFFFFFFFu) {
        delete e;
        return -1;
    }
    return int32_t(i);
}

// Places a shape at a chosen index: an entry already there is reused with its other fields
// unchanged, an empty slot gets a new entry, and an index past the end grows the array. Returns
// the index, or -1 on failure.
int32_t cCollisionNode::addGeometryAt(KxGeometry* geometry, uint32_t index, bool copy) {
    if (!mpEditDTI || index >= kMaxSlots) return -1;
    KxArray& a = mGeometryArray;
    if (index < a.mLength) {
        if (cGeometry* e = getGeometry(index)) {
            e->setGeometry(geometry, copy);
            return int32_t(index);
        }
        if (a.mpArray[index]) return -1;   // a slot of another class is left alone
        cGeometry* e = newEntry();
        if (!e) return -1;
        e->setGeometry(geometry, copy);
        a.mpArray[index] = e;
        return int32_t(index);
    }
    // Pads with empty entries so that the following add lands exactly on the index. With length 2
    // and index 5, fillers take slots 2, 3 and 4 and the shape goes to 5.
    while (a.mLength < index) {
        cGeometry* filler = newEntry();
        if (!filler) return -1;
        if (a.add(filler) == 0xFFFFFFFFu) {
            delete filler;
            return -1;
        }
    }
    cGeometry* e = newEntry();
    if (!e) return -1;
    e->setGeometry(geometry, copy);
    if (a.add(e) == 0xFFFFFFFFu) {
        delete e;
        return -1;
    }
    return int32_t(index);
}

KxGeometry* cCollisionNode::getGeometryObject(uint32_t index) const {
    const cGeometry* e = getGeometry(index);
    return e ? e->mpGeometry : nullptr;
}

// Empties the slot without closing the gap, so the indices of the other entries stay valid. The
// slot is cleared before the delete, so the array no longer refers to the entry while its
// destructor runs.
bool cCollisionNode::removeGeometry(uint32_t index) {
    if (index >= mGeometryArray.mLength || !mGeometryArray.mpArray[index]) return false;
    KxObject* e = mGeometryArray.mpArray[index];
    mGeometryArray.mpArray[index] = nullptr;
    delete e;
    return true;
}

void cCollisionNode::clearGeometry() { mGeometryArray.deleteAll(); }

// Does nothing for a plain cGeometry, which has no such fields. The flag is set after setUserPtr
// so that the former user object is released or kept by its former flag.
void cCollisionNode::setEntryParams(uint32_t index, uint32_t attribute, uint32_t userId, KxObject* userObject,
                                    bool autoDelete) {
    cGeometry* g = getGeometry(index);
    if (!g || !g->isKindOf(&cGeometryExpansion::DTI)) return;
    auto* e = static_cast<cGeometryExpansion*>(g);
    e->mAttribute = attribute;
    e->mUserID = userId;
    e->setUserPtr(userObject);
    e->mAutoDelete = autoDelete;
}

// If the entry class is not cGeometryExpansion, the shape is still added and its index returned,
// but the parameters are dropped.
int32_t cCollisionNode::addGeometryWithParam(KxGeometry* geometry, uint32_t attribute, uint32_t userId,
                                             KxObject* userObject, bool copy, bool autoDelete) {
    const int32_t i = addGeometry(geometry, copy);
    if (i >= 0) setEntryParams(uint32_t(i), attribute, userId, userObject, autoDelete);
    return i;
}

int32_t cCollisionNode::setGeometryWithParamAt(KxGeometry* geometry, uint32_t index, uint32_t attribute,
                                               uint32_t userId, KxObject* userObject, bool copy, bool autoDelete) {
    const int32_t i = addGeometryAt(geometry, index, copy);
    if (i >= 0) setEntryParams(uint32_t(i), attribute, userId, userObject, autoDelete);
    return i;
}

// Recomputes the boxes regardless of the active flags, unlike update. The return value is the
// number of slots, with empty ones included.
uint32_t cCollisionNode::updateBoundingAABB() {
    // Starts inverted, minimum above maximum, so that the first box merged in replaces it whole. A
    // node without entries keeps this inverted box as its bound.
    aabb box = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
    const uint32_t n = mGeometryArray.mLength;
    for (uint32_t i = 0; i < n; ++i) {
        cGeometry* e = getGeometry(i);
        if (!e) continue;
        e->updateAABB();
        sCollision::mergeAABB(&box, box, e->mGeometryAABB);
    }
    mBoundingAABB = box;
    return n;
}

// An inactive node keeps its old bound and its entries are not refreshed either. Entries switched
// off one by one still add their last box to the bound.
void cCollisionNode::update() {
    if (!mActive) return;
    aabb box = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
    for (uint32_t i = 0; i < mGeometryArray.mLength; ++i) {
        cGeometry* e = getGeometry(i);
        if (!e) continue;
        e->update();
        sCollision::mergeAABB(&box, box, e->mGeometryAABB);
    }
    mBoundingAABB = box;
}

// Reopens the node for a new pass. The relaxed store orders nothing else, so it has to happen
// before the threads of that pass begin to claim nodes.
void cCollisionNode::clearCounter() { std::atomic_ref<uint8_t>(mSetupDone).store(0, std::memory_order_relaxed); }

bool cCollisionNode::claimSetup() {
    std::atomic_ref<uint8_t> done(mSetupDone);
    // Cheap look first: most nodes of a pass are set up by then.
    if (done.load(std::memory_order_relaxed)) return false;
    // The exchange decides the race: if two threads both saw 0 above, one gets 0 back and wins,
    // and the other gets the 1 just stored and returns false.
    return done.exchange(1, std::memory_order_acq_rel) == 0;
}

bool cCollisionNode::isSetupDone() const {
    // atomic_ref is bound to a non-const byte here, hence the cast; the value is loaded and not
    // modified.
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(mSetupDone)).load(std::memory_order_relaxed) != 0;
}

bool cCollisionNode::read(KxDataReader& r) {
    if (!mpEditDTI) return false;
    if (!cObjectBase::read(r)) return false;
    if (bytesLeft(r) < 4) return false;
    const uint32_t n = r.readU32();
    // Each slot takes at least its present flag, and the box follows them.
    const uint32_t left = bytesLeft(r);
    // The test for 32 comes first because left - 32 is unsigned and would wrap. With 40 bytes
    // left, 32 are for the box and at most 8 slots can follow, so a corrupt count is refused
    // before the old entries are cleared.
    if (left < 32 || n > left - 32 || n > kMaxSlots) return false;
    clearGeometry();
    if (n) {
        mGeometryArray.setCapacity(n);
        // Checking the capacity once here is what lets the loop below add entries without looking
        // at the result.
        if (mGeometryArray.mCapacity < n) return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        cGeometry* e = newEntry();
        if (!e) return false;
        mGeometryArray.add(e);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (bytesLeft(r) < 1) return false;
        // A slot whose flag is 0 keeps the fresh entry made above. A slot that was null when
        // written thus comes back as an entry without a shape, and its index is preserved.
        if (r.readU8() && !getGeometry(i)->read(r)) return false;
    }
    return readBox(r, &mBoundingAABB);
}

// Brings the bound up to date first, then writes a present flag before each slot so that empty
// slots keep their position in the record.
bool cCollisionNode::write(KxDataWriter& w) {
    updateBoundingAABB();
    if (!cObjectBase::write(w)) return false;
    const uint32_t n = mGeometryArray.mLength;
    w.writeU32(n);
    for (uint32_t i = 0; i < n; ++i) {
        cGeometry* e = getGeometry(i);
        w.writeU8(e ? 1 : 0);
        if (e && !e->write(w)) return false;
    }
    writeBox(w, mBoundingAABB);
    return !w.hasWriteFailed();
}

void cCollisionNode::copyFrom(const cObjectBase& source) {
    if (!source.isKindOf(&cCollisionNode::DTI)) return;
    const auto& s = static_cast<const cCollisionNode&>(source);
    if (&s == this) return;
    mActive = s.mActive;
    mpEditDTI = s.mpEditDTI;
    // The array's element class must follow mpEditDTI, or the array would still name the old class
    // while newEntry makes the new one.
    if (mGeometryArray.mpElementClass) mGeometryArray.mpElementClass->mpDTI = mpEditDTI;
    KxArray& a = mGeometryArray;
    while (a.mLength < s.mGeometryArray.mLength) {
        cGeometry* e = newEntry();
        if (a.add(e) == 0xFFFFFFFFu) {
            delete e;
            break;
        }
    }
    for (uint32_t i = 0; i < s.mGeometryArray.mLength && i < a.mLength; ++i) {
        const cGeometry* from = s.getGeometry(i);
        if (!from) continue;
        cGeometry* to = getGeometry(i);
        // Entries are copied in place when the classes match. Otherwise the slot gets a new
        // instance of the source entry's class, because copyFrom ignores a source it is not
        // related to and would skip the fields of a more derived one.
        if (!to || to->getDTI()->getClassId() != from->getDTI()->getClassId()) {
            delete a.mpArray[i];
            a.mpArray[i] = nullptr;
            KxObject* made = from->getDTI()->newInstance();
            to = made ? static_cast<cGeometry*>(made) : nullptr;
            a.mpArray[i] = to;
        }
        if (to) to->copyFrom(*from);
    }
    mBoundingAABB = s.mBoundingAABB;
    mColor = s.mColor;
    mSetupDone = s.mSetupDone;
}

namespace {
cCollisionNode* asNode(void* o) { return static_cast<cCollisionNode*>(o); }
const char* propEditName(void* o, uint32_t) {
    const KxDTI* d = asNode(o)->mpEditDTI;
    return d ? d->getName() : "NoRegist";
}
} // namespace

void cCollisionNode::createPropertyList(KxPropertyList* list) {
    cObjectBase::createPropertyList(list);
    list->addAccessor(this, PT_STRING, "EditDTI", &propEditName, nullptr, PF_READONLY | PF_NOSAVE);
    list->addMarker(PT_GROUP, "GeometryArrayGroup", 6);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "GeometryArray", &mGeometryArray),
                                &KxCollisionUtil::KxArrayCustom::DTI);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_PAGEBEGIN, "BoundingAABBPage");
    list->addMarker(PT_GROUP, "BoundingAABBGroup", 6);
    list->addField(this, PT_AABB, "BoundingAABB", &mBoundingAABB);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_PAGEEND, "");
}

// ---- cCollisionNodeObject ----

cCollisionNodeObject::cCollisionNodeObject(KxDTI* entryType) : cCollisionNode(entryType) {}

cCollisionNodeObject::~cCollisionNodeObject() {
    if (mAutoDelete) delete mpUserDataPtr;
    mpUserDataPtr = nullptr;
}

// Claims the node first, so of several callers in one pass a single one runs the setup. True means
// this call won the claim, even when there is no owner or callback to run.
bool cCollisionNodeObject::callSetup() {
    if (!claimSetup()) return false;
    const SetupFn fn = mSetup;
    if (mpOwner && fn) (mpOwner->*fn)();
    return true;
}

// Follows the rule of the entry's setUserPtr: the old object is deleted under the current flag, so
// set mAutoDelete afterwards.
void cCollisionNodeObject::setUserDataPtr(KxObject* object) {
    if (object == mpUserDataPtr) return;
    if (mAutoDelete) delete mpUserDataPtr;
    mpUserDataPtr = object;
}

// Gives 0 for a missing or plain entry, whereas entryAttribute in the contact test treats a plain
// entry as having every bit set.
uint32_t cCollisionNodeObject::getEntryAttribute(uint32_t index) const {
    const cGeometry* e = getGeometry(index);
    return e && e->isKindOf(&cGeometryExpansion::DTI) ? static_cast<const cGeometryExpansion*>(e)->mAttribute : 0;
}

uint32_t cCollisionNodeObject::getEntryUserID(uint32_t index) const {
    const cGeometry* e = getGeometry(index);
    return e && e->isKindOf(&cGeometryExpansion::DTI) ? static_cast<const cGeometryExpansion*>(e)->mUserID : 0;
}

KxObject* cCollisionNodeObject::getEntryUserPtr(uint32_t index) const {
    const cGeometry* e = getGeometry(index);
    return e && e->isKindOf(&cGeometryExpansion::DTI) ? static_cast<const cGeometryExpansion*>(e)->mpUserPtr
                                                       : nullptr;
}

bool cCollisionNodeObject::getEntryAutoDelete(uint32_t index) const {
    const cGeometry* e = getGeometry(index);
    return e && e->isKindOf(&cGeometryExpansion::DTI) && static_cast<const cGeometryExpansion*>(e)->mAutoDelete;
}

bool cCollisionNodeObject::read(KxDataReader& r) {
    if (!cCollisionNode::read(r)) return false;
    UserTail t;
    if (!readUserTail(r, &t)) return false;
    mAttribute = t.attribute;
    mUserValue = t.word;
    // As in the entry's read, the old object is released under its old flag before the flag just
    // read replaces it.
    setUserDataPtr(t.user);
    mAutoDelete = t.autoDelete;
    return true;
}

bool cCollisionNodeObject::write(KxDataWriter& w) {
    return cCollisionNode::write(w) && writeUserTail(w, mAttribute, mUserValue, mAutoDelete, mpUserDataPtr);
}

void cCollisionNodeObject::copyFrom(const cObjectBase& source) {
    if (!source.isKindOf(&cCollisionNodeObject::DTI)) return;
    const auto& s = static_cast<const cCollisionNodeObject&>(source);
    if (&s == this) return;
    cCollisionNode::copyFrom(source);
    // A copy shares the user objects; one owner deletes them, so the copy
    // never owns what it shares.
    for (uint32_t i = 0; i < s.mGeometryArray.mLength && i < mGeometryArray.mLength; ++i) {
        const cGeometry* from = s.getGeometry(i);
        cGeometry* to = getGeometry(i);
        if (!from || !to || !from->isKindOf(&cGeometryExpansion::DTI) || !to->isKindOf(&cGeometryExpansion::DTI))
            continue;
        const auto* f = static_cast<const cGeometryExpansion*>(from);
        auto* t = static_cast<cGeometryExpansion*>(to);
        t->mAttribute = f->mAttribute;
        t->mUserID = f->mUserID;
        t->setUserPtr(f->mpUserPtr);
        // After setUserPtr both entries hold the same pointer, so the comparison is false and the
        // copied entry does not own the object.
        t->mAutoDelete = f->mAutoDelete && f->mpUserPtr != t->mpUserPtr;
    }
    mGroup = s.mGroup;
    mAttribute = s.mAttribute;
    mMoveVector = s.mMoveVector;
    mUserValue = s.mUserValue;
    setUserDataPtr(s.mpUserDataPtr);
    // Cleared after setUserDataPtr, so that a different object owned until now is still deleted
    // there and the shared one is left to the source.
    mAutoDelete = false;
    mpOwner = s.mpOwner;
    mSetup = s.mSetup;
}

namespace {
cCollisionNodeObject* asObject(void* o) { return static_cast<cCollisionNodeObject*>(o); }
uint8_t propHasSetup(void* o, uint32_t) { return asObject(o)->mSetup ? 1 : 0; }
uint64_t propUserDataAddress(void* o, uint32_t) { return reinterpret_cast<uintptr_t>(asObject(o)->mpUserDataPtr); }
} // namespace

void cCollisionNodeObject::createPropertyList(KxPropertyList* list) {
    cCollisionNode::createPropertyList(list);
    list->addClassRef<KxObject>(this, "Owner", &mpOwner, PF_REFONLY | PF_NOSAVE);
    list->addMarker(PT_GROUP, "CallbackRegist", 6);
    list->addAccessor(this, PT_BOOL, "setup", &propHasSetup, nullptr, PF_READONLY | PF_NOSAVE);
    addCallbackProperties(list);
    list->addMarker(PT_GROUP, "FilterParam[Group]", 6);
    list->addField(this, PT_U32, "Group", &mGroup);
    list->addField(this, PT_U32, "Group(Bit)", &mGroup, PF_NOSAVE);
    list->addMarker(PT_GROUP, "FilterParam[Attribute]", 6);
    list->addField(this, PT_U32, "Attribute", &mAttribute);
    list->addField(this, PT_U32, "Attribute(Bit)", &mAttribute, PF_NOSAVE);
    list->addMarker(PT_GROUP, "UserData", 6);
    list->addAccessor(this, PT_U64, "KxObject* ", &propUserDataAddress, nullptr, PF_READONLY | PF_NOSAVE);
    list->addClassRef<KxObject>(this, "mpUserDataPtr", &mpUserDataPtr, mAutoDelete ? PF_OWNING : PF_REFONLY);
    list->addField(this, PT_U32, "u32 ", &mUserValue);
    list->addField(this, PT_BOOL, "AutoDelete", &mAutoDelete, PF_NOLOAD);
    list->addMarker(PT_GROUPEND, "");
}

// The pair test. Both entries need a shape and overlapping boxes; an entry
// of this node outside the node's attribute ends the test.
void cCollisionNodeObject::testContact(ContactResult* result, cCollisionNodeObject* other, uint32_t contactType,
                                       KxObject* context, PairFn pairCallback, void* userData) {
    if (!result) return;
    *result = {};
    // Nodes of the same group do not test against each other. The result has already been reset,
    // so its passed flags show how far the test got: group, then attribute, then box.
    if (!other || other == this || !context || !pairCallback || mGroup == other->mGroup) return;
    result->groupPassed = 1;
    if ((mAttribute & other->mAttribute) == 0) return;
    result->attributePassed = 1;
    if (!boxesOverlap(mBoundingAABB, other->mBoundingAABB)) return;
    result->boxPassed = 1;
    const uint32_t n = mGeometryArray.mLength;
    const uint32_t m = other->mGeometryArray.mLength;
    for (uint32_t i = 0; i < n; ++i) {
        const cGeometry* a = getGeometry(i);
        if (!a) continue;
        // Returning keeps the counts gathered so far but skips the remaining entries of this node.
        // With a node attribute of 6 and an entry attribute of 1 the AND is 0 and the test ends
        // here.
        if ((entryAttribute(a) & mAttribute) == 0) return;
        for (uint32_t j = 0; j < m; ++j) {
            const cGeometry* b = other->getGeometry(j);
            // Checking the boxes first spares the shape test, and pairs dropped here are not
            // counted in tests.
            if (!b || !b->mActive || !boxesOverlap(a->mGeometryAABB, b->mGeometryAABB)) continue;
            const KxGeometry* ga = a->mpGeometry;
            const KxGeometry* gb = b->mpGeometry;
            if (!ga || !gb) continue;
            // Made anew for each pair so that the callback sees no values left over from an
            // earlier one.
            KxHitInfo hit = freshHitInfo();
            bool touched = false;
            switch (contactType) {
            case 0: touched = ga->isHitGeom(*gb); break;
            case 1: touched = ga->isHitInfoGeom(*gb, &hit); break;
            case 2: touched = ga->isHitPushOutXZGeom(*gb, &hit); break;
            // Sweeps this node's shape by its own move vector and ignores the other node's motion;
            // case 4 passes both vectors.
            case 3: touched = ga->isHitCastGeom(*gb, mMoveVector, &hit); break;
            case 4: {
                // Receives the partner's side of the hit, which is not passed on: the callback
                // gets this node's hit.
                KxHitInfo partner = freshHitInfo();
                touched = ga->isHitCastBothGeom(*gb, mMoveVector, other->mMoveVector, &hit, &partner);
                break;
            }
            default: break;
            }
            // The counter stops at 0xFFFF instead of wrapping to 0. A contactType outside 0 to 4
            // tests nothing but is still counted here.
            if (result->tests != 0xFFFF) ++result->tests;
            if (!touched) continue;
            // Saturates like tests. The callback then runs at once, on the calling thread, with
            // the entry indices of both nodes.
            if (result->hits != 0xFFFF) ++result->hits;
            (context->*pairCallback)(this, other, i, j, &hit, userData);
        }
    }
}

// ---- cCollisionNodeGroup ----

cCollisionNodeGroup::cCollisionNodeGroup() {
    mAreaAABB = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
}

// The first node sets the area; later ones must overlap it and then extend it, so the order of
// adding matters. If the area spans 0 to 10 on x, a node at 20 to 30 is refused, but it would
// overlap once a node at 8 to 22 had joined.
bool cCollisionNodeGroup::addNode(cCollisionNode* node) {
    if (!node) return false;
    const aabb& box = *node->getBoundingAABB();
    if (mGroupNodeArray.mLength) {
        if (!boxesOverlap(box, mAreaAABB)) return false;
        sCollision::mergeAABB(&mAreaAABB, mAreaAABB, box);
    } else {
        mAreaAABB = box;
    }
    return mGroupNodeArray.add(node) != 0xFFFFFFFFu;
}

// Forgets the nodes without deleting them. Setting the length to 0 is also what makes the next
// addNode start a new area.
void cCollisionNodeGroup::reset() {
    mAreaAABB = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
    // The block stays for the next pass: the steady state allocates nothing.
    mGroupNodeArray.mLength = 0;
}

void cCollisionNodeGroup::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_AABB, "mAreaAABB", &mAreaAABB);
    list->addField(this, PT_CLASS, "mGroupNodeArray", &mGroupNodeArray, PF_NOSAVE);
}

} // namespace nCollision

// ---- sCollision::Node ----

uint32_t sCollision::Node::nextDefaultGroup() {
    // Unique per node in 0x80000000-0xFFFFFFFE: a 64-bit address cannot be
    // the default Group, and games set small values and station bits.
    static std::atomic<uint32_t> next{0};
    // The remainder runs from 0 to 0x7FFFFFFE, so the result stays within the range above and
    // 0xFFFFFFFF is not produced. Counter 0 gives 0x80000000, 0x7FFFFFFE gives 0xFFFFFFFE, and
    // 0x7FFFFFFF starts again at 0x80000000.
    return 0x80000000u + next.fetch_add(1, std::memory_order_relaxed) % 0x7FFFFFFFu;
}

sCollision::Node::Node(KxGeometry* geometry, uint32_t attribute, uint32_t userId, KxObject* userObject)
    : nCollision::cCollisionNodeObject(&nCollision::cGeometryExpansion::DTI) {
    // The shape is borrowed and the user object not owned, as both flags are false, so the caller
    // must keep them alive while the node uses them. A null geometry leaves the node without
    // entries.
    if (geometry) setGeometryWithParamAt(geometry, 0, attribute, userId, userObject, false, false);
    // Since testContact skips nodes of equal group, a distinct default lets new nodes meet each
    // other until a group is assigned.
    mGroup = nextDefaultGroup();
}

void* sCollision::Node::allocate(size_t size, uint32_t alignment) {
    KxAllocator* a = DTI.getAllocator();
    return a ? a->alloc(size, alignment, DTI.getClassId()) : nullptr;
}

// A source that is not a Node copies nothing at all, not even the base fields.
void sCollision::Node::copyFrom(const nCollision::cObjectBase& source) {
    if (!source.isKindOf(&Node::DTI)) return;
    nCollision::cCollisionNodeObject::copyFrom(source);
    mContact = static_cast<const Node&>(source).mContact;
}

bool sCollision::Node::notifyContact(uint32_t kind, Node* partner, uint32_t sendParam, KxHitInfo* hit, uint32_t,
                                     int32_t selfEntry, int32_t partnerEntry, uint32_t) {
    const ContactFn fn = mContact;
    if (!mpOwner || !fn) return false;
    // The unnamed parameters are not passed on; the callback receives 0 in those places. Its
    // answer is reduced to whether it is nonzero, and a node without owner or callback reports
    // false.
    return (mpOwner->*fn)(kind, this, partner, hit, sendParam, 0, selfEntry, partnerEntry, 0) != 0;
}
