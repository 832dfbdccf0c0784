/*
 * Units that hold collision shapes and make them follow an owner. A uGeometry2 copies the shapes
 * of one rGeometry2 into its own array and updates them on each move(). A uGeometry2Group creates
 * one such unit per set in its rGeometry2Group, passes owner and calls on to them, and can spread
 * move() over the delay-job threads. Sets embedded in a group resource are not counted by the
 * units that use them, so the group must hold its resource until those units have let go. Both
 * kinds kill themselves in move() once their owner is no longer alive.
 */
#include "engine/collision/uGeometry2.h"

#include "engine/app/sMain.h"
#include "engine/collision/rGeometry2Group.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/uModel.h"
#include "platform/base/Time.h"

#include <cstdio>
#include <cstdlib>

KX_IMPLEMENT_ABSTRACT_FLAGS(uGeometry2Base, cUnit, "uGeometry2Base", 0)
KX_IMPLEMENT_CLASS_FLAGS(uGeometry2, uGeometry2Base, "uGeometry2", 0)
KX_IMPLEMENT_CLASS_FLAGS(uGeometry2Group, uGeometry2Base, "uGeometry2Group", 0)

// ---- geometry unit ----

uGeometry2::~uGeometry2() {
    // A set with a parent resource lives and dies with that parent, so the unit took no reference
    // on it and gives none back.
    if (mpResource && !mpResource->hasParentResource()) mpResource->release();
    mpResource = nullptr;
}

// The owner may be any object; one that is not a uModel gives null here, and the shapes then have
// no model to follow.
uModel* uGeometry2::ownerModel() const {
    KxObject* o = mOwnerSystem.mpOwner;
    return o && o->isKindOf(&uModel::DTI) ? static_cast<uModel*>(o) : nullptr;
}

void uGeometry2::move() {
    // Tested before the update, so the shapes are not moved by an owner that is gone.
    if (!isCollisionOwnerAlive(&mOwnerSystem)) {
        kill();
        return;
    }
    mGeometryArray.update();
}

void uGeometry2::setOwner(cUnit* owner) {
    setCollisionOwner(&mOwnerSystem, owner);
    mGeometryArray.setOwner(ownerModel());
    if (mpResource) mGeometryArray.resetSweep();
    mGeometryArray.update();
}

// With null the reference is dropped but reload() returns at once, so shapes copied earlier stay
// in the array.
bool uGeometry2::setResource(rGeometry2* resource) {
    // The new reference first: setting the held resource again keeps it alive.
    if (resource && !resource->hasParentResource()) resource->addRef();
    if (mpResource && !mpResource->hasParentResource()) mpResource->release();
    mpResource = resource;
    reload();
    return true;
}

void uGeometry2::reload() {
    if (!mpResource || !mpResource->mpGeometry) return;
    // The unit works on its own copy, so units that share a resource can follow different owners.
    // The owner is set after the copy so that the new shapes get it, and the sweep is reset before
    // the first update.
    mGeometryArray.copyFrom(*mpResource->mpGeometry);
    mGeometryArray.setOwner(ownerModel());
    mGeometryArray.resetSweep();
    mGeometryArray.update();
}

namespace {
uGeometry2* asUnit(void* o) { return static_cast<uGeometry2*>(o); }
KxObject* unitGetResource(void* o, uint32_t) { return asUnit(o)->getResource(); }
void unitSetResource(void* o, KxObject* v, uint32_t) {
    // An object of another class counts as null and so clears the resource.
    asUnit(o)->setResource(v && v->isKindOf(&rGeometry2::DTI) ? static_cast<rGeometry2*>(v) : nullptr);
}
uint8_t unitGetActive(void* o, uint32_t) { return asUnit(o)->isActive() ? 1 : 0; }
void unitSetActive(void* o, uint8_t v, uint32_t) { asUnit(o)->setActive(v != 0); }
// "Disp" reads as 0 and ignores writes. "Num" below is read-only too: its setter is empty.
uint8_t unitGetDisp(void*, uint32_t) { return 0; }
void unitSetDisp(void*, uint8_t, uint32_t) {}
uint32_t unitGetNum(void* o, uint32_t) { return asUnit(o)->getGeometryCount(); }
void unitSetNum(void*, uint32_t, uint32_t) {}
} // namespace

// The owner, the array and the resource are each listed twice, with other names and flags. Both
// resource entries use the same accessors, so either one goes through setResource() and reloads
// the shapes.
void uGeometry2::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_CLASS, "OwnerInfo", &mOwnerSystem, 6);
    addCollisionResourceItem(list, this, "rGeometry2", kxPropFn(&unitGetResource), kxPropFn(&unitSetResource), 130);
    list->addField(this, PT_CLASS, "Geometry", &mGeometryArray, 6);
    list->addClassRef<uGeometry2Group>(this, "Parent", &mpParent, 17);
    list->addMarker(PT_PAGEBEGIN, "Serialize Property", 2);
    list->addField(this, PT_CLASS, "mGeometryArray", &mGeometryArray, 0);
    list->addField(this, PT_CLASS, "mOwnerSystem", &mOwnerSystem, 0);
    addCollisionResourceItem(list, this, "mpRGeometry2", kxPropFn(&unitGetResource), kxPropFn(&unitSetResource), 128);
    list->addClassRef<uGeometry2Group>(this, "mpGeometryGroupUnit", &mpParent, 0);
    list->addMarker(PT_PAGEEND, "", 2);
    list->addMarker(PT_PAGEBEGIN, "ListUI", 2);
    list->addAccessor(this, PT_BOOL, "Active", &unitGetActive, &unitSetActive, 130);
    list->addAccessor(this, PT_BOOL, "Disp", &unitGetDisp, &unitSetDisp, 130);
    list->addAccessor(this, PT_U32, "Num", &unitGetNum, &unitSetNum, 130);
    list->addMarker(PT_PAGEEND, "", 2);
}

// ---- group unit ----

uGeometry2Group::uGeometry2Group() {
    // With this set the array owns its units, and removing one deletes it. mCreateOnGrow lets
    // reload() make units for added sets.
    mGeometryGroupArray.mAutoDelete = true;
    mGeometryGroupArray.mCreateOnGrow = true;
    if (auto* holder = new KxCollisionUtil::KxDtiObject) {
        holder->mpDTI = &uGeometry2::DTI;
        mGeometryGroupArray.mpElementClass = holder;
    }
    // The class reload() instantiates for a new slot.
    mElementClass.select(&uGeometry2::DTI);
}

// The units go before the resource is released, because they point at its embedded sets without
// holding references.
uGeometry2Group::~uGeometry2Group() {
    rGeometry2Group* held = mpResource;
    mpResource = nullptr;
    mGeometryGroupArray.deleteAll();
    if (held) held->release();
    if (mpTickets) DTI.getAllocator()->free(mpTickets);
    mpTickets = nullptr;
}

// Gives null for an index past the end, an empty slot or an object of another class, so callers
// have to test the result.
uGeometry2* uGeometry2Group::getUnit(uint32_t index) const {
    if (index >= mGeometryGroupArray.getLength()) return nullptr;
    KxObject* o = mGeometryGroupArray.mpArray[index];
    return o && o->isKindOf(&uGeometry2::DTI) ? static_cast<uGeometry2*>(o) : nullptr;
}

void uGeometry2Group::moveUnitJob(void* object, uint32_t value) {
    auto* g = static_cast<uGeometry2Group*>(object);
    if (uGeometry2* u = g->getUnit(value)) u->move();
    // Counts even when the slot was empty, or the wait in moveParallel() would not reach its
    // total. The release order pairs with the acquire loads there, so the unit's results are
    // visible once the count is.
    g->mDone.fetch_add(1, std::memory_order_release);
}

// The ring clears an entry when a thread takes it, before its callback
// runs; so the wait counts finished jobs instead of watching the ring.
void uGeometry2Group::moveParallel(uint32_t n) {
    // move() has already checked that the main object exists and that there are at least n
    // tickets.
    sMain* main = IMain();
    // Reset before the first push, since a job can finish while the loop is still pushing. No job
    // of an earlier call is left, because each call waits for its own.
    mDone.store(0, std::memory_order_relaxed);
    uint32_t pushed = 0;
    mLastParallelMoves = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t ticket = main->pushDelayJob(this, &moveUnitJob, i);
        mpTickets[i] = ticket;
        // Only units that got a ticket count towards the total. With 10 units and 3 refusals,
        // pushed is 7 and the wait ends at mDone = 7.
        if (ticket) {
            ++pushed;
            continue;
        }
        // A full ring: this unit moves here.
        if (uGeometry2* u = getUnit(i)) u->move();
    }
    // A short spin first: a frame's jobs usually end within microseconds,
    // far below the 1 ms steps of the bounded wait.
    for (uint32_t spin = 0; spin < kSpinPolls && mDone.load(std::memory_order_acquire) != pushed; ++spin)
        plat::spinPause();
    for (uint32_t waited = 0; mDone.load(std::memory_order_acquire) != pushed; ++waited) {
        // An unfinished job still holds a pointer to this group and may use it later, so returning
        // is not an option and the process stops.
        if (waited >= kWaitLimitMs) {
            std::fprintf(stderr, "uGeometry2Group: %u of %u unit moves never finished\n",
                         mDone.load(std::memory_order_relaxed), pushed);
            std::abort();
        }
        plat::sleepMs(1);
    }
    mLastParallelMoves = pushed;
}

void uGeometry2Group::move() {
    if (!isCollisionOwnerAlive(&mOwnerSystem)) {
        kill();
        return;
    }
    const uint32_t n = getUnitNum();
    sMain* main = IMain();
    // Without threads to run them, or without a ticket for every unit, the
    // move stays on this thread.
    const bool parallel = mMultiThread && n > mMinGroupNum && main && main->getDelayJobThreadNum() > 0 &&
                          mpTickets && mTicketNum >= n;
    // Cleared here so that a serial move reports 0.
    mLastParallelMoves = 0;
    // The minimum itself still runs serially: with mMinGroupNum at 4, four units move on this
    // thread and five go to the job threads.
    if (parallel) {
        moveParallel(n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (uGeometry2* u = getUnit(i)) u->move();
}

// This, sync() and draw() run on the calling thread whatever mMultiThread says.
void uGeometry2Group::moveAfter() {
    for (uint32_t i = 0; i < getUnitNum(); ++i)
        if (uGeometry2* u = getUnit(i)) u->moveAfter();
}

void uGeometry2Group::sync() {
    for (uint32_t i = 0; i < getUnitNum(); ++i)
        if (uGeometry2* u = getUnit(i)) u->sync();
}

void uGeometry2Group::draw(cDraw* d) {
    for (uint32_t i = 0; i < getUnitNum(); ++i)
        if (uGeometry2* u = getUnit(i)) u->draw(d);
}

// Reaches the units that exist now; those made later get the owner in reload().
void uGeometry2Group::setOwner(cUnit* owner) {
    setCollisionOwner(&mOwnerSystem, owner);
    for (uint32_t i = 0; i < getUnitNum(); ++i)
        if (uGeometry2* u = getUnit(i)) u->setOwner(owner);
}

// Old tickets are not carried over, since they matter only during one moveParallel() call. If the
// allocation fails, mTicketNum stays 0 and move() runs serially.
void uGeometry2Group::resizeTickets() {
    if (mpTickets) DTI.getAllocator()->free(mpTickets);
    mpTickets = nullptr;
    mTicketNum = 0;
    const uint32_t n = getUnitNum();
    if (!n) return;
    mpTickets = static_cast<uint64_t*>(DTI.getAllocator()->alloc(sizeof(uint64_t) * n, 16));
    if (mpTickets) mTicketNum = n;
}

bool uGeometry2Group::setResource(rGeometry2Group* resource) {
    rGeometry2Group* previous = mpResource;
    // Taken before the previous resource is released at the end, so setting the same one again
    // keeps it alive.
    if (resource) resource->addRef();
    mpResource = resource;
    reload();
    // reload() does nothing without a resource, so the units are removed here.
    if (!resource) mGeometryGroupArray.deleteAll();
    resizeTickets();
    // Last: the units no longer refer to its embedded sets.
    if (previous) previous->release();
    return true;
}

// Matches the units to the sets by index: m sets are wanted and k units exist. Units below both
// counts are kept and only given their new set.
void uGeometry2Group::reload() {
    if (!mpResource) return;
    KxArray& a = mGeometryGroupArray;
    const uint32_t m = mpResource->getGeometryNum();
    const uint32_t k = a.getLength();
    if (m == 0) {
        if (a.mAutoDelete)
            for (uint32_t i = k; i-- > 0;) a.removeAt(i);
        // For an array that does not own its units, the loop above is skipped and this alone
        // empties it.
        a.mLength = 0;
        resizeTickets();
        return;
    }
    // Going from 3 units to 5 creates slots 3 and 4; going from 5 to 3 removes 4, then 3, from the
    // back so that the remaining indices do not shift.
    if (m != k) {
        if (m < k && a.mAutoDelete)
            for (uint32_t i = k; i-- > m;) a.removeAt(i);
        if (m > k && mGeometryGroupArray.mCreateOnGrow && mElementClass.mpDTI) {
            for (uint32_t i = k; i < m; ++i) {
                KxObject* o = mElementClass.mpDTI->newInstance();
                // The selected class may produce something else. That object is deleted and null
                // is added in its place, so later units keep the index of their set.
                if (o && !o->isKindOf(&uGeometry2::DTI)) {
                    delete o;
                    o = nullptr;
                }
                if (a.getLength() == a.getCapacity()) a.setCapacity(a.getCapacity() + 16);
                // 0xFFFFFFFF means the array did not take the object, so it is still ours to
                // delete.
                if (a.add(o) == 0xFFFFFFFFu) {
                    delete o;
                    break;
                }
            }
        }
        // Slots that could not be made stay empty.
        if (a.getCapacity() < m) a.setCapacity(m);
        while (a.getLength() < m && a.getCapacity() >= m) a.mpArray[a.mLength++] = nullptr;
        // Only new slots are visited. Parent and owner are set before the sets are handed out
        // below, so the reload inside setResource() already finds the owner.
        for (uint32_t i = k; i < a.getLength(); ++i) {
            if (uGeometry2* u = getUnit(i)) {
                u->setParent(this);
                KxObject* owner = mOwnerSystem.mpOwner;
                if (owner && owner->isKindOf(&cUnit::DTI)) u->setOwner(static_cast<cUnit*>(owner));
            }
        }
    }
    // The second test matters when the array could not grow to m slots.
    for (uint32_t i = 0; i < m && i < a.getLength(); ++i) {
        uGeometry2* u = getUnit(i);
        rGeometry2* g = mpResource->getGeometry(i);
        if (u && g) u->setResource(g);
    }
    // A reload with more sets than tickets would move serially; keep one each.
    if (mTicketNum != getUnitNum()) resizeTickets();
}

namespace {
uGeometry2Group* asGroup(void* o) { return static_cast<uGeometry2Group*>(o); }
KxObject* groupGetResource(void* o, uint32_t) { return asGroup(o)->getResource(); }
void groupSetResource(void* o, KxObject* v, uint32_t) {
    // An object of another class counts as null, which drops the resource and removes the units.
    asGroup(o)->setResource(v && v->isKindOf(&rGeometry2Group::DTI) ? static_cast<rGeometry2Group*>(v) : nullptr);
}
void groupReload(void* o) { asGroup(o)->reload(); }
// "Disp" of the units takes nothing, so the two events change nothing.
void groupDispOn(void*) {}
void groupDispOff(void*) {}
} // namespace

void uGeometry2Group::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_CLASS, "OwnerInfo", &mOwnerSystem, 6);
    addCollisionResourceItem(list, this, "Resource", kxPropFn(&groupGetResource), kxPropFn(&groupSetResource), 130);
    list->addEvent(this, "描画ON", &groupDispOn)->mFlags = 10;
    list->addEvent(this, "描画OFF", &groupDispOff)->mFlags = 10;
    list->addEvent(this, "リロード", &groupReload)->mFlags = 10;
    list->addMarker(PT_GROUP, "マルチスレッドグループ", 6);
    // This switch and the minimum below are read on each move(), so a change applies from the next
    // one.
    list->addField(this, PT_BOOL, "マルチスレッドON/OFF", &mMultiThread);
    list->addField(this, PT_U32, "最小グループ数", &mMinGroupNum);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_GROUP, "GeometryGroup[List]", 6);
    list->addField(this, PT_CLASS, "GeometryGroup", &mGeometryGroupArray, 6);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_PAGEBEGIN, "Serialize Property", 2);
    // Bound straight to the array, so a change made here does not pass through resizeTickets(). If
    // the units then outnumber the tickets, move() runs serially until the tickets are resized.
    list->addField(this, PT_CLASS, "mGeometryGroupArray", &mGeometryGroupArray, 0);
    list->addField(this, PT_CLASS, "mOwnerSystem", &mOwnerSystem, 0);
    addCollisionResourceItem(list, this, "Resource", kxPropFn(&groupGetResource), kxPropFn(&groupSetResource), 128);
    list->addMarker(PT_PAGEEND, "", 2);
}
