/*
 * Keeps moving and still collision units findable by box: each unit owns a list of collider
 * shapes, folds them into one bounding box and holds a leaf in one of two trees, for moving or for
 * stopped units. Setters mostly just reserve a matrix or raise an update flag. The work happens in
 * refreshCollision, which checks the owner, follows its pose, applies the reserved matrix,
 * rebuilds the box and moves the leaf, in that order. The registry adds a unit when it starts,
 * drives refreshes through updateAll and drops the unit in its destructor. The handle stored in
 * the unit ties it to its leaf.
 */
#include "engine/collision/uScrollCollision.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometry.h"
#include "engine/core/KxPropertyList.h"

#include <cfloat>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_ABSTRACT_FLAGS(uScrollCollision, cUnit, "uScrollCollision", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::SbcObject, KxObject, "sCollision::SbcObject", 0)
KX_IMPLEMENT_CLASS_FLAGS(uScrollCollisionGeometry, uScrollCollision, "uScrollCollisionGeometry", 0)
KX_IMPLEMENT_CLASS_FLAGS(uScrollCollisionGeometry::cGeometryInfo, KxObject, "uScrollCollisionGeometry::cGeometryInfo",
                         0)

namespace {
// Inverted on purpose, minimum above maximum, so it is the neutral start of a merge: the first
// real box merged into it comes out unchanged. A zero box would instead drag the origin into every
// result.
constexpr aabb kEmptyGeometryBox = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};

// Merges into a local, so a caller may assign the result back to one of the arguments, as
// updateBounds does while it accumulates.
aabb merged(const aabb& a, const aabb& b) {
    aabb out;
    sCollision::mergeAABB(&out, a, b);
    return out;
}

bool nearIdentity(const matrix44& m) {
    // The test is written as "not within tolerance" so that a NaN element also counts as different
    // from the identity. The tolerance is one float step at 1: the next float above 1 still
    // passes, 1.000001 does not.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(m.m[r][c] - (r == c ? 1.0f : 0.0f)) <= FLT_EPSILON)) return false;
    return true;
}
} // namespace

// ---- registry ----

sCollision::SbcObject::SbcObject() { mRegistGeometryArray.mAutoDelete = false; }

// An index past the end gives null, which lets the loops below survive a list that shrinks while
// they walk it.
uScrollCollisionGeometry* sCollision::SbcObject::getGeometryUnit(uint32_t i) const {
    return i < getGeometryNum() ? static_cast<uScrollCollisionGeometry*>(mRegistGeometryArray.mpArray[i]) : nullptr;
}

// Adds the unit to the list and to the tree that fits its current motion. It does not look for
// duplicates, so the caller must check the handle first, as start does. A null unit yields an
// unregistered handle.
sCollision::SbcObject::GeometryHandle sCollision::SbcObject::registerGeometry(uScrollCollisionGeometry* unit) {
    GeometryHandle h;
    if (!unit) return h;
    h.mRegistered = 1;
    h.mpUnit = unit;
    // The box must be current before the insert below, because the leaf is created from it.
    unit->updateBounds();
    if (mRegistGeometryArray.getLength() == mRegistGeometryArray.getCapacity())
        mRegistGeometryArray.setCapacity(mRegistGeometryArray.getCapacity() + 16);
    mRegistGeometryArray.add(unit);
    const bool moving = unit->isMoving();
    h.mpLeaf = (moving ? mMoveTree : mStopTree).insert(*unit->getBoundingAABB(), unit);
    h.mTreeNo = moving ? 1 : 0;
    return h;
}

// Brings the leaf in line with the unit's box and motion state. It does not compute the box, so
// updateBounds has to run first. An unregistered handle is ignored, which makes a refresh before
// start harmless to the trees.
void sCollision::SbcObject::updateGeometry(uScrollCollisionGeometry* unit, GeometryHandle* h) {
    if (!unit || !h || !h->mRegistered) return;
    const aabb& box = *unit->getBoundingAABB();
    const bool moving = unit->isMoving();
    cDynamicBVHCollision& from = h->mTreeNo == 1 ? mMoveTree : mStopTree;
    cDynamicBVHCollision& to = moving ? mMoveTree : mStopTree;
    const int32_t want = moving ? 1 : 0;
    // Same tree as before: the leaf is kept and only its box changes.
    if (h->mpLeaf && h->mTreeNo == want) {
        to.update(box, h->mpLeaf, 2);
        return;
    }
    // The motion state changed, so the leaf leaves its old tree before a new one is made in the
    // other. For example, a unit that stops goes from tree 1 to tree 0. The handle must take the
    // new leaf, as the old one is no longer valid.
    if (h->mpLeaf && (h->mTreeNo == 0 || h->mTreeNo == 1)) from.remove(h->mpLeaf);
    h->mpLeaf = to.insert(box, unit);
    h->mTreeNo = want;
}

// Returns 1 when the unit was removed and 0 when there was nothing to remove. Clearing mRegistered
// makes a second call a no-op, and tree number -1 matches neither tree.
uint32_t sCollision::SbcObject::unregisterGeometry(GeometryHandle* h) {
    if (!h || !h->mRegistered) return 0;
    mRegistGeometryArray.remove(h->mpUnit);
    if (h->mpLeaf && h->mTreeNo == 0) mStopTree.remove(h->mpLeaf);
    if (h->mpLeaf && h->mTreeNo == 1) mMoveTree.remove(h->mpLeaf);
    h->mpLeaf = nullptr;
    h->mTreeNo = -1;
    h->mRegistered = 0;
    return 1;
}

void sCollision::SbcObject::updateAll() {
    // A unit's refresh may unregister it (its kill): walk by index.
    for (uint32_t i = 0; i < getGeometryNum(); ++i)
        if (uScrollCollisionGeometry* u = getGeometryUnit(i)) u->refreshCollision();
}

// Puts all registered units at p and keeps the rest of their matrices. Both the current and the
// old matrix get the same translation, so no travel from the former place remains between them,
// while a difference in rotation is preserved.
void sCollision::SbcObject::setAllTranslation(const vector3& p) {
    for (uint32_t i = 0; i < getGeometryNum(); ++i) {
        uScrollCollisionGeometry* u = getGeometryUnit(i);
        if (!u) continue;
        // Both matrices are taken as copies before anything is applied, because the refreshes
        // below change the slots they come from.
        matrix44 now = u->mScrMatrix.getMatrix(nCollision::cScrCollisionMoveMatrix::SLOT_NOW);
        matrix44 old = u->mScrMatrix.getMatrix(nCollision::cScrCollisionMoveMatrix::SLOT_OLD);
        for (matrix44* m : {&now, &old}) {
            m->m[3][0] = p.x;
            m->m[3][1] = p.y;
            m->m[3][2] = p.z;
            m->m[3][3] = 1.0f;
        }
        // A unit has room for only one reserved matrix, so the old one must be applied by a
        // refresh of its own before the current one is reserved. Without that refresh the second
        // reservation would overwrite the first.
        if (u->isMoving()) {
            u->reserveMatrix(old, false);
            u->refreshCollision();
            u->reserveMatrix(now, false);
        } else {
            // A still unit needs no earlier pose, so its matrix is applied once, as a reset.
            u->reserveMatrix(now, true);
        }
        u->refreshCollision();
    }
}

void sCollision::SbcObject::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "mFlgActive", &mFlgActive);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "RegistGeometryArray", &mRegistGeometryArray, 1),
                                &KxArray::DTI);
    list->addField(this, PT_CLASS, "DynamicBVH(Stop)", &mStopTree, 1);
    list->addField(this, PT_CLASS, "DynamicBVH(Move)", &mMoveTree, 1);
}

// Without a registry object there are no trees to update, and the call does nothing.
void sCollision::updateGeometry(uScrollCollisionGeometry* unit, ScrGeometryHandle* handle) {
    if (mpSbcObject) mpSbcObject->updateGeometry(unit, handle);
}

uint32_t sCollision::unregisterGeometry(ScrGeometryHandle* handle) {
    return mpSbcObject ? mpSbcObject->unregisterGeometry(handle) : 0;
}

// ---- collider entries ----

using Info = uScrollCollisionGeometry::cGeometryInfo;

// A new entry begins as a sphere of radius 100 at the origin, so it has a shape from the start.
// The material comes from the collision system when one exists, otherwise from a fixed default.
Info::cGeometryInfo(uScrollCollisionGeometry* owner, uint32_t index) : mpOwner(owner), mElementIndex(index) {
    auto* s = new KxGeomSphere;
    if (s) s->mSphere = {{0.0f, 0.0f, 0.0f}, 100.0f};
    mpGeometry = s;
    const sCollision* sys = sCollision::get();
    mAttributes.mAttribute = sys ? sys->mDefaultMaterial : 0x3FFFFFFFu;
}

Info::~cGeometryInfo() { delete mpGeometry; }

uint32_t Info::getType() const { return mpGeometry ? mpGeometry->mType : 0; }

// Takes ownership of g and deletes the former shape. Setting the shape already held must return
// early, or the entry would delete it and keep a dangling pointer. Null leaves the entry without a
// shape, which getType reports as 0.
void Info::setGeometry(KxGeometry* g) {
    if (g == mpGeometry) return;
    delete mpGeometry;
    mpGeometry = g;
}

// Changes the kind of shape but keeps roughly its place and size, using the bounding sphere of the
// old shape as the measure. An unknown type leaves the entry as it is.
void Info::setType(uint32_t t) {
    if (t == getType()) return;
    // An entry without a shape has no sphere to ask for, so the new shape is then built at the
    // origin with size zero.
    sphere s = {{0.0f, 0.0f, 0.0f}, 0.0f};
    if (mpGeometry) mpGeometry->getSphere(s);
    const float3 c = s.pos;
    const float r = s.r;
    KxGeometry* g = nullptr;
    switch (t) {
    case GEOM_SPHERE: {
        auto* n = new KxGeomSphere;
        if (n) n->mSphere = {c, r};
        g = n;
        break;
    }
    case GEOM_CAPSULE: {
        auto* n = new KxGeomCapsule;
        // The segment is r long and centred on c, with the full radius around it. With c at the
        // origin and r = 100, the ends lie at y = -50 and y = 50, and the capsule reaches from y =
        // -150 to y = 150.
        if (n) n->mCapsule = {{c.x, c.y - r / 2, c.z, 0.0f}, {c.x, c.y + r / 2, c.z, 0.0f}, r};
        g = n;
        break;
    }
    case GEOM_AABB: {
        auto* n = new KxGeomAABB;
        // A cube around the sphere: r = 100 at the origin gives corners from -100 to 100 on each
        // axis.
        if (n) n->mAABB = {{c.x - r, c.y - r, c.z - r, 0.0f}, {c.x + r, c.y + r, c.z + r, 0.0f}};
        g = n;
        break;
    }
    case GEOM_OBB: {
        auto* n = new KxGeomOBB;
        if (n) {
            n->mOBB.coord.setIdentity();
            n->mOBB.coord.m[3][0] = c.x, n->mOBB.coord.m[3][1] = c.y, n->mOBB.coord.m[3][2] = c.z;
            n->mOBB.extent = {r, r, r, 0.0f};
        }
        g = n;
        break;
    }
    case GEOM_TRIANGLE: {
        auto* n = new KxGeomTriangle;
        if (n)
            n->mTriangle = {{c.x + r, c.y, c.z, 0.0f}, {c.x, c.y + r, c.z, 0.0f}, {c.x, c.y, c.z + r, 0.0f}};
        g = n;
        break;
    }
    default: return;
    }
    if (!g) return;
    // The old shape is deleted only now, after the new one exists, so an early return above never
    // leaves the entry empty.
    delete mpGeometry;
    mpGeometry = g;
}

// Makes this entry's shape a copy of source, which stays with the caller. The shape setType
// derives from the bounding sphere only provides an object of the right class; copyFrom then
// overwrites its values.
void Info::setGeometryFrom(const KxGeometry* source) {
    if (!source) return;
    setType(source->mType);
    // A shape the table cannot make takes a copy of the source's class.
    if (!mpGeometry || mpGeometry->getDTI() != source->getDTI()) {
        KxObject* made = source->getDTI()->newInstance();
        if (!made) return;
        setGeometry(static_cast<KxGeometry*>(made));
    }
    mpGeometry->copyFrom(*source);
}

// Expects five consecutive words: the attribute first, then the four user attributes. The caller
// must supply all five, since no length is passed.
void Info::setAttributes(const uint32_t* block) {
    if (!block) return;
    mAttributes.mAttribute = block[0];
    for (int i = 0; i < 4; ++i) mAttributes.mUserAttr[i] = block[1 + i];
}

namespace {
Info* asInfo(void* o) { return static_cast<Info*>(o); }
uint32_t infoGetType(void* o, uint32_t) { return asInfo(o)->getType(); }
void infoSetType(void* o, uint32_t v, uint32_t) { asInfo(o)->setType(v); }
uint8_t infoGetActive(void* o, uint32_t) { return asInfo(o)->mActive; }
void infoSetActive(void* o, uint8_t v, uint32_t) { asInfo(o)->setActive(v != 0); }
KxObject* infoGetShape(void* o, uint32_t) { return asInfo(o)->mpGeometry; }
void infoSetShape(void* o, KxObject* v, uint32_t) {
    // The entry becomes the owner of the object given here. An object that is not a geometry is
    // treated as null, so it also removes the current shape.
    asInfo(o)->setGeometry(v && v->isKindOf(&KxGeometry::DTI) ? static_cast<KxGeometry*>(v) : nullptr);
}
} // namespace

void Info::createPropertyList(KxPropertyList* list) {
    list->addClassRef<uScrollCollisionGeometry>(this, "mpOwner", &mpOwner);
    list->addField(this, PT_U32, "mElementIndex", &mElementIndex, 1);
    // Type goes through an accessor because a new value has to rebuild the shape through setType;
    // writing a number alone would not.
    list->addAccessor(this, PT_U32, "Type", &infoGetType, &infoSetType);
    list->addAccessor(this, PT_BOOL, "Active", &infoGetActive, &infoSetActive);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "Geometry", &infoGetShape, &infoSetShape, 0x84),
                                &KxGeometry::DTI);
    list->addField(this, PT_U32, "Attribute", &mAttributes.mAttribute);
    static const char* const kUser[4] = {"UserAttr0", "UserAttr1", "UserAttr2", "UserAttr3"};
    static const char* const kUserList[4] = {"UserAttr0(List)", "UserAttr1(List)", "UserAttr2(List)",
                                             "UserAttr3(List)"};
    for (int i = 0; i < 4; ++i) list->addField(this, PT_U32, kUser[i], &mAttributes.mUserAttr[i]);
    // The attributes are listed a second time under other names for this page. Both sets point at
    // the same storage, so an edit in one shows in the other.
    list->addMarker(PT_PAGEBEGIN, "ListUI", 2);
    list->addField(this, PT_U32, "Attribute(List)", &mAttributes.mAttribute, 2);
    for (int i = 0; i < 4; ++i) list->addField(this, PT_U32, kUserList[i], &mAttributes.mUserAttr[i], 2);
    list->addMarker(PT_PAGEEND, "", 2);
    list->addMarker(PT_GROUP, "OwnerInformation", 6);
    list->addClassRef<uScrollCollisionGeometry>(this, "mpOwner", &mpOwner, 2);
    list->addMarker(PT_GROUPEND, "", 2);
}

// ---- geometry unit ----

uScrollCollisionGeometry::uScrollCollisionGeometry() {
    // The collider entries belong to the unit, unlike the units in the registry's array, which are
    // only referenced there.
    mColliderGeometryArray.mAutoDelete = true;
    mColliderGeometryArray.add(new Info(this, 0));
    mReserveMatrix.setIdentity();
    mUnitFlags &= ~uint32_t(0x800);
}

uScrollCollisionGeometry::~uScrollCollisionGeometry() {
    // The registry and its tree hold plain pointers to this unit, so they must let go of it before
    // its parts are freed.
    if (mHandle.mRegistered)
        if (sCollision* sys = sCollision::get()) sys->unregisterGeometry(&mHandle);
    mColliderGeometryArray.deleteAll();
    if (mpPrevOwnerPos) DTI.getAllocator()->free(mpPrevOwnerPos);
    if (mpPrevOwnerQuat) DTI.getAllocator()->free(mpPrevOwnerQuat);
}

// Registers once: a unit that already has a handle keeps it, since a second registration would
// replace the handle and lose track of the first leaf.
void uScrollCollisionGeometry::start() {
    sCollision* sys = sCollision::get();
    if (sys && sys->getSbcObject() && !mHandle.mRegistered) mHandle = sys->getSbcObject()->registerGeometry(this);
}

void uScrollCollisionGeometry::setOwner(cUnit* o) {
    // Null only ends the following of the pose, as autoSync requires mOwnerIsCoord. The former
    // owner stays in mpOwner and still decides in refreshCollision how long this unit lives.
    if (!o) {
        mOwnerIsCoord = 0;
        return;
    }
    mFlgEnableOwner = 1;
    mpOwner = o;
    mOwnerIsCoord = o->isKindOf(&uCoord::DTI) ? 1 : 0;
    mOwnerIsUnit = o->isKindOf(&cUnit::DTI) ? 1 : 0;
}

// Stores the matrix for the next refresh instead of applying it. A later call before that refresh
// replaces it, and also cancels a pending "no matrix" request. The update flag is needed, or
// refreshCollision could return before it applies the reservation.
void uScrollCollisionGeometry::reserveMatrix(const matrix44& m, bool reset) {
    mFlgReserveMatrixSet = 1;
    mFlgReserveNoMatrix = 0;
    mFlgUpdateOnce = 1;
    std::memcpy(&mReserveMatrix, &m, sizeof m);
    mFlgReserveResetSet = reset ? 1 : 0;
}

int32_t uScrollCollisionGeometry::applyReservedMatrix() {
    if (!mFlgReserveMatrixSet) return 0;
    const int32_t code = mScrMatrix.setMatrix(mFlgReserveNoMatrix ? nullptr : &mReserveMatrix, mFlgReserveResetSet,
                                              mFlgStopSetControl);
    // Remembers the mode last applied; setMoveMatrix reuses it, so editing the matrix does not
    // switch the unit between reset and movement.
    mFlgStopSet = mFlgReserveResetSet;
    mFlgReserveMatrixSet = 0;
    mFlgReserveNoMatrix = 0;
    return code;
}

// Acts on the matrices at once and leaves any reservation pending. The box and the tree leaf
// follow only at a refresh that gets past the update flags.
void uScrollCollisionGeometry::resetMatrix() { mScrMatrix.setMatrix(nullptr, 1, 1); }

void uScrollCollisionGeometry::getMoveMatrix(matrix44* out) const {
    if (out) *out = mScrMatrix.getMatrix(nCollision::cScrCollisionMoveMatrix::SLOT_NOW);
}

// The identity means no matrix: reserved as such, so the unit goes back to
// its shapes' own coordinates at the next refresh.
void uScrollCollisionGeometry::setMoveMatrix(const matrix44& m) {
    if (!nearIdentity(m)) {
        reserveMatrix(m, mFlgStopSet != 0);
        return;
    }
    std::memcpy(&mReserveMatrix, &m, sizeof m);
    mFlgReserveMatrixSet = 1;
    mFlgReserveNoMatrix = 1;
    mFlgReserveResetSet = 1;
    mFlgUpdateOnce = 1;
}

// Turning it on allocates the record of the owner's last pose, once; turning it off keeps that
// record until the destructor. It starts at the origin without rotation, so an owner standing
// exactly there counts as unmoved on the first check.
void uScrollCollisionGeometry::setAutoSync(bool on) {
    mFlgAutoSync = on ? 1 : 0;
    if (!on) return;
    KxAllocator* a = DTI.getAllocator();
    if (!mpPrevOwnerPos)
        if (void* p = a->alloc(sizeof(vector4), 16)) mpPrevOwnerPos = new (p) vector4{0.0f, 0.0f, 0.0f, 0.0f};
    if (!mpPrevOwnerQuat)
        if (void* p = a->alloc(sizeof(quaternion), 16)) mpPrevOwnerQuat = new (p) quaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

// Grows or shrinks the list at its end, so the entries that remain keep their index. New entries
// are default spheres numbered by their position.
void uScrollCollisionGeometry::setGeometryNum(uint32_t n) {
    mFlgUpdateOnce = 1;
    while (getGeometryNum() > n) mColliderGeometryArray.removeAt(getGeometryNum() - 1);
    while (getGeometryNum() < n) {
        auto* e = new Info(this, getGeometryNum());
        // An entry the array did not accept has no other owner and is deleted here. The loop then
        // stops, so the count can end up below n.
        if (!e || mColliderGeometryArray.add(e) == 0xFFFFFFFFu) {
            delete e;
            break;
        }
    }
}

Info* uScrollCollisionGeometry::getGeometryInfo(uint32_t i) const {
    return i < getGeometryNum() ? static_cast<Info*>(mColliderGeometryArray.mpArray[i]) : nullptr;
}

// Use this access to change an entry: it raises the update flag, so the next refresh picks up the
// edit. The plain getter does not, and a change made through it may not reach the box or the tree.
Info* uScrollCollisionGeometry::getGeometryInfoForEdit(uint32_t i) {
    Info* e = getGeometryInfo(i);
    if (e) mFlgUpdateOnce = 1;
    return e;
}

KxGeometry* uScrollCollisionGeometry::getGeometry(uint32_t i) const {
    const Info* e = getGeometryInfo(i);
    return e ? e->mpGeometry : nullptr;
}

KxGeometry* uScrollCollisionGeometry::getGeometryForEdit(uint32_t i) {
    Info* e = getGeometryInfoForEdit(i);
    return e ? e->mpGeometry : nullptr;
}

// The box is in the shape's own coordinates, before the move matrix, and dates from the last
// updateBounds in which the entry was active.
const aabb* uScrollCollisionGeometry::getGeometryAABB(uint32_t i) const {
    const Info* e = getGeometryInfo(i);
    return e ? &e->mBox : nullptr;
}

bool uScrollCollisionGeometry::isGeometryActive(uint32_t i) const {
    const Info* e = getGeometryInfo(i);
    return e && e->isActive();
}

const uScrollCollisionGeometry::Attributes* uScrollCollisionGeometry::getGeometryAttributes(uint32_t i) const {
    const Info* e = getGeometryInfo(i);
    return e ? &e->mAttributes : nullptr;
}

// Builds the unit's box in two steps: the union of the active entries in their own coordinates,
// then that union carried through the move matrix. With no active entry and no move matrix the
// result stays the inverted empty box.
void uScrollCollisionGeometry::updateBounds() {
    aabb box = kEmptyGeometryBox;
    for (uint32_t i = 0; i < getGeometryNum(); ++i) {
        Info* e = getGeometryInfo(i);
        if (!e || !e->isActive()) continue;
        if (e->mpGeometry) {
            e->mpGeometry->getAABB(e->mBox);
            e->mBox.minpos.w = e->mBox.maxpos.w = 0.0f;
        }
        box = merged(box, e->mBox);
    }
    if (mScrMatrix.isMoveEnabled()) {
        const matrix44& m = mScrMatrix.getMatrix(nCollision::cScrCollisionMoveMatrix::SLOT_NOW);
        aabb out = kEmptyGeometryBox;
        // The three low bits of k pick minimum or maximum per axis; k = 5 takes maximum x, minimum
        // y, maximum z. All eight corners are needed because a rotation can make any of them the
        // extreme. A box 2 wide in x and 1 high in y becomes 1 wide and 2 high after a quarter
        // turn about z.
        for (int k = 0; k < 8; ++k) {
            const vector3 p = {(k & 1) ? box.maxpos.x : box.minpos.x, (k & 2) ? box.maxpos.y : box.minpos.y,
                               (k & 4) ? box.maxpos.z : box.minpos.z, 0.0f};
            const vector3 q = transformPoint(p, m);
            out = merged(out, {q, q});
        }
        box = out;
    }
    mBoundingAABB = box;
}

// Copies the owner's pose into the move matrix when it differs from the last one recorded. It
// needs an owner that is a uCoord and both pose records, so it does nothing if an allocation in
// setAutoSync failed.
void uScrollCollisionGeometry::autoSync() {
    if (!mFlgAutoSync || !mpOwner || !mOwnerIsCoord || !mpPrevOwnerPos || !mpPrevOwnerQuat) return;
    const auto* c = static_cast<const uCoord*>(mpOwner);
    const vector3 p = c->mPos;
    const quaternion q = c->mQuat;
    const vector4& pp = *mpPrevOwnerPos;
    const quaternion& pq = *mpPrevOwnerQuat;
    const bool moved = std::fabs(p.x - pp.x) > FLT_EPSILON || std::fabs(p.y - pp.y) > FLT_EPSILON ||
                       std::fabs(p.z - pp.z) > FLT_EPSILON;
    const bool turned = std::fabs(q.x - pq.x) > FLT_EPSILON || std::fabs(q.y - pq.y) > FLT_EPSILON ||
                        std::fabs(q.z - pq.z) > FLT_EPSILON || std::fabs(q.w - pq.w) > FLT_EPSILON;
    if (!moved && !turned) {
        // An unmoved owner exactly at the origin without rotation needs no matrix, so the shapes
        // keep their own coordinates.
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f) {
            mScrMatrix.setMatrix(nullptr, 0, 1);
            mFlgUpdateOnce = 1;
        } else if (!mScrMatrix.mFlgMatResetSet) {
            mScrMatrix.mFlgMatResetSet = 1;
            mFlgUpdateOnce = 1;
        }
        return;
    }
    matrix44 m;
    m.setIdentity();
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Rotation matrix of a unit quaternion for row vectors, with the translation in the last row.
    // A quarter turn about z has z = w = 0.7071, so the first row becomes 0, 1, 0 and the x axis
    // turns to y.
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                           {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                           {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = r[i][j];
    m.m[3][0] = p.x, m.m[3][1] = p.y, m.m[3][2] = p.z, m.m[3][3] = 1.0f;
    // The reserve matrix serves only as storage here. mFlgReserveMatrixSet is not raised, so this
    // step does not itself cause applyReservedMatrix to set the same matrix a second time.
    mReserveMatrix = m;
    mFlgUpdateOnce = 1;
    // Unless movement is enabled for auto sync, each new pose is set as a reset rather than as a
    // move from the previous pose.
    mFlgReserveResetSet = mFlgAutoSyncEnableMove ? 0 : 1;
    *mpPrevOwnerPos = {p.x, p.y, p.z, 0.0f};
    *mpPrevOwnerQuat = q;
    mScrMatrix.setMatrix(&mReserveMatrix, mFlgReserveResetSet, 1);
}

void uScrollCollisionGeometry::refreshCollision() {
    // The owner comes first, because autoSync reads its pose. A unit tied to an owner ends itself
    // when the owner is missing or has reached the kill state, and does no further collision work.
    if (mFlgEnableOwner) {
        if (!mpOwner) {
            kill();
            return;
        }
        if (mOwnerIsUnit && mpOwner->getBeFlag() >= cUnit::BE_KILL) {
            kill();
            return;
        }
    }
    // Must run before the flag test below, since it raises mFlgUpdateOnce when the owner has
    // moved.
    autoSync();
    if (!mFlgUpdateOnce && !mFlgAlwayUpdate) return;
    const int32_t code = applyReservedMatrix();
    (void)code;
    // The box depends on the matrix just applied, and the tree leaf depends on the box, so these
    // steps cannot change places.
    updateBounds();
    if (sCollision* sys = sCollision::get()) sys->updateGeometry(this, &mHandle);
    mFlgUpdateOnce = 0;
}

namespace {
uScrollCollisionGeometry* asScr(void* o) { return static_cast<uScrollCollisionGeometry*>(o); }
uint32_t scrGetType(void* o, uint32_t) { return asScr(o)->mFilter.mType; }
void scrSetType(void* o, uint32_t v, uint32_t) { asScr(o)->setScrollType(v); }
void scrReset(void* o) { asScr(o)->resetMatrix(); }
uint8_t scrGetAutoSync(void* o, uint32_t) { return asScr(o)->mFlgAutoSync; }
void scrSetAutoSync(void* o, uint8_t v, uint32_t) { asScr(o)->setAutoSync(v != 0); }
// The matrix is written to the caller's scratch buffer, which must hold a whole matrix44; the
// returned pointer is that buffer.
const void* scrGetMove(void* o, void* scratch, uint32_t) {
    asScr(o)->getMoveMatrix(static_cast<matrix44*>(scratch));
    return scratch;
}
// A written matrix is only reserved, so reading the property still returns the applied one until
// the next refresh.
void scrSetMove(void* o, const void* v, uint32_t) {
    matrix44 m;
    std::memcpy(&m, v, sizeof m);
    asScr(o)->setMoveMatrix(m);
}
} // namespace

void uScrollCollisionGeometry::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_PAGEBEGIN, "ParentUI", 2);
    cUnit::createPropertyList(list);
    list->addMarker(PT_PAGEEND, "", 2);
    list->addMarker(PT_GROUP, "OwnerInformation", 6);
    list->addField(this, PT_BOOL, "mFlgEnableOwner", &mFlgEnableOwner);
    list->addClassRef<cUnit>(this, "mpOwner", &mpOwner, 0x10);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_GROUP, "PlusDataInformation", 6);
    list->addClassRef<KxObject>(this, "mpPlusData", &mpPlusData);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_GROUP, "Flag", 6);
    list->addField(this, PT_BOOL, "mFlgAlwayUpdate", &mFlgAlwayUpdate);
    list->addField(this, PT_BOOL, "mFlgUpdateOnce", &mFlgUpdateOnce);
    list->addField(this, PT_BOOL, "mFlgStopSet", &mFlgStopSet);
    list->addField(this, PT_BOOL, "mFlgStopSetControl", &mFlgStopSetControl);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_GROUP, "GeometryArray", 6);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mColliderGeometryArray", &mColliderGeometryArray),
                                &KxArray::DTI);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_GROUP, "ScrollCollisionFilter", 6);
    list->addField(this, PT_U32, "ScrollType", &mFilter.mType);
    list->addField(this, PT_U32, "ScrollGroup", &mFilter.mGroup);
    // The same value as ScrollType above, but writes go through setScrollType instead of straight
    // to the field.
    list->addAccessor(this, PT_U32, "ScrollType(Bit)", &scrGetType, &scrSetType, 0x82);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addEvent(this, "MatrixReset", &scrReset)->mFlags = 0x0A;
    list->addMarker(PT_PAGEBEGIN, "AutoSyncMode", 6);
    // An accessor, since switching this on must also allocate the pose records; with the flag
    // alone autoSync would return at once.
    list->addAccessor(this, PT_BOOL, "mFlgAutoSync", &scrGetAutoSync, &scrSetAutoSync);
    list->addField(this, PT_BOOL, "mFlgAutoSyncEnableMove", &mFlgAutoSyncEnableMove);
    list->addMarker(PT_PAGEEND, "", 2);
    list->addMarker(PT_PAGEBEGIN, "Matrix", 6);
    list->addMarker(PT_GROUP, "ReserveMatrixInfoFlags", 6);
    list->addField(this, PT_BOOL, "mFlgReserveMatrixSet", &mFlgReserveMatrixSet);
    list->addField(this, PT_BOOL, "mFlgReserveResetSet", &mFlgReserveResetSet);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addField(this, PT_MATRIX44, "mReserveMatrix", &mReserveMatrix);
    list->addMarker(PT_GROUP, "NowMatrix", 6);
    list->addAccessor(this, PT_MATRIX44, "MoveMatrix", &scrGetMove, &scrSetMove, 0x80);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addField(this, PT_CLASS, "mScrMatrix", &mScrMatrix);
    list->addMarker(PT_PAGEEND, "", 2);
}
