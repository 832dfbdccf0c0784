/*
 * Turns a model's geometry set into static-world collision that follows the model. The single form
 * takes shapes from a geometry unit and copies them each move into a collision unit, which setup
 * creates once and reuses. Building waits until the owner is known, so resource and owner may be
 * set in either order. The group form owns one group unit, lends its geometry units to the members
 * and runs it before them in every pass. When the owner is killed or dead, move lets go of it and
 * ends the unit.
 */
#include "engine/collision/uScrollCollisionModel.h"

#include "engine/app/sUnit.h"
#include "engine/collision/cScrGeometryParam.h"
#include "engine/collision/rGeometry2Group.h"
#include "engine/collision/uGeometry2.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uModel.h"

KX_IMPLEMENT_CLASS_FLAGS(uScrollCollisionGeometryModel, uScrollCollision, "uScrollCollisionGeometryModel", 0)
KX_IMPLEMENT_CLASS_FLAGS(uScrollCollisionGeometryGroupModel, uScrollCollision, "uScrollCollisionGeometryGroupModel",
                         0)

// ---- single model ----

uScrollCollisionGeometryModel::uScrollCollisionGeometryModel() { mDrawMode = 1; }

uScrollCollisionGeometryModel::~uScrollCollisionGeometryModel() {
    // The collision unit stays with the unit manager and goes at its next
    // refresh, its owner missing.
    if (mpCollision) mpCollision->clearOwner();
    mpCollision = nullptr;
    // A member's geometry unit is lent by the group unit and is not deleted here. A single model's
    // own one goes before the resource it was given is released.
    if (!mGroupMode) deleteGeometryUnit();
    if (mpResource) mpResource->release();
    mpResource = nullptr;
}

void uScrollCollisionGeometryModel::deleteGeometryUnit() {
    delete mpGeometryUnit;
    mpGeometryUnit = nullptr;
}

bool uScrollCollisionGeometryModel::acceptsOwner(const uModel* owner) const {
    return owner && owner->getMoveLine() < getMoveLine();
}

bool uScrollCollisionGeometryModel::setResource(rGeometry2* r) {
    // The new reference first: setting the resource held alone again would
    // otherwise delete it. Held in group mode too, so nothing leaks.
    if (r) r->addRef();
    if (mpResource) mpResource->release();
    mpResource = r;
    setup();
    return true;
}

void uScrollCollisionGeometryModel::setOwnerModel(uModel* m) {
    if (!acceptsOwner(m)) return;
    // Stays set after the pointer is dropped, which lets move tell an owner that was lost from one
    // that has not been given yet.
    mOwnerRegistered = 1;
    mpOwnerModel = m;
    setup();
}

// The mode and the lent unit are stored before setOwnerModel, because that call runs setup, which
// would otherwise treat this as a single model and look for its own resource.
void uScrollCollisionGeometryModel::setGroupMember(uModel* owner, cUnit* parent, uGeometry2* unit) {
    mpParentUnit = parent;
    mGroupMode = 1;
    mpGeometryUnit = unit;
    setOwnerModel(owner);
}

// Runs after every accepted change and can be repeated: existing units are kept and only refilled
// with the owner, resource, filter and attributes.
void uScrollCollisionGeometryModel::setup() {
    if (!mpOwnerModel) return;
    if (!mGroupMode) {
        if (!mpResource) {
            deleteGeometryUnit();
            return;
        }
        if (!mpGeometryUnit) {
            mpGeometryUnit = new uGeometry2;
            if (!mpGeometryUnit) return;
        }
        mpGeometryUnit->setOwner(mpOwnerModel);
        mpGeometryUnit->setResource(mpResource);
    }
    if (!mpGeometryUnit) return;
    if (!mpCollision) {
        auto* c = new uScrollCollisionGeometry;
        if (!c) {
            if (!mGroupMode) deleteGeometryUnit();
            return;
        }
        const cUnit* lineOf = mGroupMode && mpParentUnit ? mpParentUnit : this;
        sUnit* units = IUnit();
        // A refused hand-over leaves no unit behind and no half setup.
        if (!units || !units->addUnit(lineOf->getMoveLine() + 1, c, nullptr)) {
            delete c;
            return;
        }
        c->setOwner(this);
        // From here the unit manager holds the unit; this pointer only refers to it, which is why
        // the destructor does not delete it.
        mpCollision = c;
    }
    KxObject* group = mpGeometryUnit->getGroupParam();
    // The class must match exactly, which makes the cast valid; an object of a derived class is
    // passed over too. Without a match the collision unit keeps the filter it has.
    if (group && group->getDTI() == &nCollision::cScrGeometryGroupParam::DTI)
        mpCollision->setFilter(static_cast<nCollision::cScrGeometryGroupParam*>(group)->mFilter);
    const uint32_t n = mpGeometryUnit->getGeometryCount();
    // Slot i of the collision unit stands for shape i of the geometry unit; the attribute loop and
    // the copy in move both depend on this pairing.
    mpCollision->setGeometryNum(n);
    for (uint32_t i = 0; i < n; ++i) {
        KxObject* p = mpGeometryUnit->getGeometryParam(i);
        if (!p || p->getDTI() != &nCollision::cScrGeometryParam::DTI) continue;
        // The address of mAttribute is the start of the word block that setAttributes reads, so
        // the parameter's user attributes must follow it directly.
        if (uScrollCollisionGeometry::cGeometryInfo* e = mpCollision->getGeometryInfo(i))
            e->setAttributes(&static_cast<nCollision::cScrGeometryParam*>(p)->mAttribute);
    }
    mpCollision->setStopSetControl(false);
    // The shapes arrive in world space from getWorldGeometry, so the unit's own matrix has to be
    // the identity; the owner's matrix here would place them twice.
    mpCollision->reserveMatrix(kIdentityMatrix, false);
}

void uScrollCollisionGeometryModel::move() {
    if (!mpGeometryUnit) return;
    // In a group the group unit has moved the geometry unit already: a
    // second move would end every sweep where it starts.
    if (!mGroupMode) mpGeometryUnit->move();
    if (!mpOwnerModel) {
        // Only a single model ends itself here; a member leaves that decision to its group, which
        // checks the owner before it moves any member.
        if (!mGroupMode && mOwnerRegistered) kill();
        return;
    }
    const uint32_t state = mpOwnerModel->getBeFlag();
    // A single model ends as soon as its owner is killed. A member reacts only to a dead owner,
    // since its group already stops at both states.
    if ((!mGroupMode && state == BE_KILL) || state == BE_DEAD) {
        mpOwnerModel = nullptr;
        kill();
        return;
    }
    // A collision unit killed elsewhere is forgotten while it is still valid.
    if (mpCollision && mpCollision->getBeFlag() >= BE_KILL) mpCollision = nullptr;
    if (!mpCollision) return;
    if (!mpGeometryUnit->isActive()) {
        // The shapes stay as last copied while the geometry unit is inactive; only the collision
        // unit's own move is switched off.
        mpCollision->setBits(FLAG_MOVE, false);
        return;
    }
    // Set again on each active frame, so clearing this flag from outside does not last; the
    // geometry unit's active state is the switch to use.
    mpCollision->setBits(FLAG_MOVE, true);
    for (uint32_t i = 0; i < mpGeometryUnit->getGeometryCount(); ++i)
        if (uScrollCollisionGeometry::cGeometryInfo* e = mpCollision->getGeometryInfoForEdit(i))
            e->setGeometryFrom(mpGeometryUnit->getWorldGeometry(i));
}

void uScrollCollisionGeometryModel::sync() {
    if (mpGeometryUnit) mpGeometryUnit->sync();
}

namespace {
// The cast is unchecked. It holds because the accessors below are registered with this, so o is an
// object of this class.
uScrollCollisionGeometryModel* asScrModel(void* o) { return static_cast<uScrollCollisionGeometryModel*>(o); }
uint8_t scrModelGetActive(void* o, uint32_t) {
    const uGeometry2* g = asScrModel(o)->getGeometryUnit();
    return g && g->isActive() ? 1 : 0;
}
// Without a geometry unit the value is lost, and the getter goes on reporting inactive.
void scrModelSetActive(void* o, uint8_t v, uint32_t) {
    if (uGeometry2* g = asScrModel(o)->getGeometryUnit()) g->setActive(v != 0);
}
uint8_t scrModelGetDraw(void* o, uint32_t) {
    const uScrollCollisionGeometry* c = asScrModel(o)->getCollisionUnit();
    return c && c->isDrawable() ? 1 : 0;
}
// Drawing is switched on the collision unit and not on this one, so the value cannot be set before
// setup has made that unit.
void scrModelSetDraw(void* o, uint8_t v, uint32_t) {
    if (uScrollCollisionGeometry* c = asScrModel(o)->getCollisionUnit()) c->setBits(cUnit::FLAG_DRAW, v != 0);
}
KxObject* scrModelGetResource(void* o, uint32_t) { return asScrModel(o)->getResource(); }
void scrModelSetResource(void* o, KxObject* v, uint32_t) { asScrModel(o)->setResource(kxCast<rGeometry2>(v)); }
KxObject* scrModelGetOwner(void* o, uint32_t) { return asScrModel(o)->getOwnerModel(); }
// A null or refused model changes nothing: setOwnerModel returns before it touches the current
// owner.
void scrModelSetOwner(void* o, KxObject* v, uint32_t) { asScrModel(o)->setOwnerModel(kxCast<uModel>(v)); }
uint32_t scrModelGetShapes(void* o, uint32_t) {
    const uScrollCollisionGeometry* c = asScrModel(o)->getCollisionUnit();
    return c ? c->getGeometryNum() : 0;
}
// The count comes from the geometry unit in setup, so a written value is ignored.
void scrModelSetShapes(void*, uint32_t, uint32_t) {}
} // namespace

void uScrollCollisionGeometryModel::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "基本スクロールコリジョン情報", 6);
    list->addAccessor(this, PT_BOOL, "アクティブ", &scrModelGetActive, &scrModelSetActive, 0x82);
    list->addAccessor(this, PT_BOOL, "描画", &scrModelGetDraw, &scrModelSetDraw, 0x82);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_GROUP, "グループ情報", 6);
    list->addField(this, PT_BOOL, "グループモード", &mGroupMode, 1);
    list->addClassRef<cUnit>(this, "親ユニット", &mpParentUnit, 0x11);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addField(this, PT_BOOL, "オーナー登録", &mOwnerRegistered, 1);
    // Goes through the accessors so that a change keeps the reference count right and runs setup;
    // a plain field would replace the pointer alone.
    addCollisionResourceItem(list, this, "ジオメトリリソース(.geo2)", kxPropFn(&scrModelGetResource),
                             kxPropFn(&scrModelSetResource), 0x80);
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "オーナーモデル(uModel)", &scrModelGetOwner, &scrModelSetOwner, 0x90),
        &uModel::DTI);
    list->addClassRef<uGeometry2>(this, "ジオメトリユニット", &mpGeometryUnit);
    list->addClassRef<uScrollCollisionGeometry>(this, "基本SCRユニット", &mpCollision, 0x10);
    list->addAccessor(this, PT_U32, "形状数", &scrModelGetShapes, &scrModelSetShapes, 0x82);
}

// ---- group model ----

uScrollCollisionGeometryGroupModel::uScrollCollisionGeometryGroupModel() {
    mDrawMode = 1;
    mModelList.mAutoDelete = true;
    mModelList.mCreateOnGrow = true;
    // Tells the list which class its elements have. resizeMembers creates members from this entry,
    // and without it the new slots stay null.
    if (auto* holder = new KxCollisionUtil::KxDtiObject) {
        holder->mpDTI = &uScrollCollisionGeometryModel::DTI;
        mModelList.mpElementClass = holder;
    }
}

uScrollCollisionGeometryGroupModel::~uScrollCollisionGeometryGroupModel() {
    // The resource is held aside until the members and the group unit that was given it are gone,
    // and released last.
    rGeometry2Group* held = mpResource;
    mpResource = nullptr;
    // Members first: they refer to the group unit's geometry units.
    mModelList.deleteAll();
    deleteGroupUnit();
    if (held) held->release();
}

void uScrollCollisionGeometryGroupModel::deleteGroupUnit() {
    delete mpGroupUnit;
    mpGroupUnit = nullptr;
}

// Null has two meanings: an index past the end, or a slot whose member could not be created.
// Callers therefore test the result even inside the range.
uScrollCollisionGeometryModel* uScrollCollisionGeometryGroupModel::getMember(uint32_t i) const {
    return i < mModelList.getLength() ? static_cast<uScrollCollisionGeometryModel*>(mModelList.mpArray[i]) : nullptr;
}

bool uScrollCollisionGeometryGroupModel::setResource(rGeometry2Group* r) {
    // As the single model: the new reference before the old one goes.
    if (r) r->addRef();
    if (mpResource) mpResource->release();
    mpResource = r;
    setup();
    return true;
}

void uScrollCollisionGeometryGroupModel::setOwnerModel(uModel* m) {
    if (!m || m->getMoveLine() >= getMoveLine()) return;
    mOwnerRegistered = 1;
    mpOwnerModel = m;
    setup();
}

// Brings the list to n slots while keeping the members already there. Going from 2 to 4 fills
// slots 2 and 3; going from 4 to 2 removes slot 3, then slot 2.
void uScrollCollisionGeometryGroupModel::resizeMembers(uint32_t n) {
    KxArray& a = mModelList;
    while (a.getLength() > n) a.removeAt(a.getLength() - 1);
    const KxDTI* element = mModelList.mpElementClass ? mModelList.mpElementClass->mpDTI : nullptr;
    if (a.getCapacity() < n) a.setCapacity(n);
    // The capacity test ends the loop when setCapacity could not provide the room; without it the
    // write below would run past the array.
    while (a.getLength() < n && a.getCapacity() >= n) {
        KxObject* o = element ? element->newInstance() : nullptr;
        if (o && !o->isKindOf(&uScrollCollisionGeometryModel::DTI)) {
            delete o;
            o = nullptr;
        }
        // A failed member still takes a slot as null, so slot j keeps matching unit j of the
        // group. Others belong to the list from here on.
        a.mpArray[a.mLength++] = o;
    }
}

void uScrollCollisionGeometryGroupModel::setup() {
    // Losing the resource clears everything even when no owner is set. The members go first,
    // because they point at geometry units of the group unit.
    if (!mpResource) {
        mModelList.deleteAll();
        deleteGroupUnit();
        return;
    }
    if (!mpGroupUnit) {
        mpGroupUnit = new uGeometry2Group;
        if (!mpGroupUnit) return;
    }
    if (!mpOwnerModel) return;
    mpGroupUnit->setOwner(mpOwnerModel);
    mpGroupUnit->setResource(mpResource);
    const uint32_t end = mpResource->getGeometryNum();
    resizeMembers(end);
    // Run again for members that already exist, so each one gets the unit that now stands at its
    // index.
    for (uint32_t j = 0; j < end; ++j)
        if (uScrollCollisionGeometryModel* m = getMember(j)) m->setGroupMember(mpOwnerModel, this, mpGroupUnit->getUnit(j));
}

bool uScrollCollisionGeometryGroupModel::drivesMembers() const { return mpGroupUnit && mpGroupUnit->getUnitNum() > 0; }

void uScrollCollisionGeometryGroupModel::move() {
    if (!mpOwnerModel) {
        if (mOwnerRegistered) kill();
        return;
    }
    const uint32_t state = mpOwnerModel->getBeFlag();
    if (state == BE_KILL || state == BE_DEAD) {
        mpOwnerModel = nullptr;
        // Returning here means the members are not moved with an owner that is going away.
        kill();
        return;
    }
    if (!drivesMembers()) return;
    // The group unit moves first: members do not move their geometry units themselves and copy the
    // world shapes as they find them.
    mpGroupUnit->move();
    for (uint32_t j = 0; j < getMemberNum(); ++j)
        if (uScrollCollisionGeometryModel* m = getMember(j)) m->move();
}

// Keeps the order of move, the group unit before its members, but does not look at the owner's
// state.
void uScrollCollisionGeometryGroupModel::moveAfter() {
    if (!drivesMembers()) return;
    mpGroupUnit->moveAfter();
    for (uint32_t j = 0; j < getMemberNum(); ++j)
        if (uScrollCollisionGeometryModel* m = getMember(j)) m->moveAfter();
}

void uScrollCollisionGeometryGroupModel::sync() {
    if (!drivesMembers()) return;
    mpGroupUnit->sync();
    for (uint32_t j = 0; j < getMemberNum(); ++j)
        if (uScrollCollisionGeometryModel* m = getMember(j)) m->sync();
}

namespace {
uScrollCollisionGeometryGroupModel* asScrGroup(void* o) { return static_cast<uScrollCollisionGeometryGroupModel*>(o); }
KxObject* scrGroupGetResource(void* o, uint32_t) { return asScrGroup(o)->getResource(); }
void scrGroupSetResource(void* o, KxObject* v, uint32_t) { asScrGroup(o)->setResource(kxCast<rGeometry2Group>(v)); }
KxObject* scrGroupGetOwner(void* o, uint32_t) { return asScrGroup(o)->getOwnerModel(); }
// A null is ignored by setOwnerModel, whereas a null resource in the setter above empties the
// group.
void scrGroupSetOwner(void* o, KxObject* v, uint32_t) { asScrGroup(o)->setOwnerModel(kxCast<uModel>(v)); }
} // namespace

void uScrollCollisionGeometryGroupModel::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_BOOL, "オーナー登録", &mOwnerRegistered, 1);
    addCollisionResourceItem(list, this, "ジオメトリグループリソース(.geo2g)", kxPropFn(&scrGroupGetResource),
                             kxPropFn(&scrGroupSetResource), 0x80);
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "オーナーモデル(uModel)", &scrGroupGetOwner, &scrGroupSetOwner, 0x90),
        &uModel::DTI);
    list->addClassRef<uGeometry2Group>(this, "ジオメトリグループユニット", &mpGroupUnit);
    list->addMarker(PT_GROUP, "ジオメトリユニットリスト(Frame)", 6);
    list->addField(this, PT_CLASS, "ジオメトリユニットリスト", &mModelList, 1);
    list->addMarker(PT_GROUPEND, "", 2);
}
