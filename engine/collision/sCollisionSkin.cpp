/*
 * Manages the height field entries and the skinned bodies of the collision system. Registered
 * units are advanced together by update, which runs their stages in passes with job runs between
 * them and then refits each unit's leaf in the tree. Registering and unregistering act at once on
 * thread slot 0 outside multithreaded work; otherwise they are queued per thread slot.
 * applySkinRequests later carries the queued requests out and frees the blocks they hold, while
 * dropSkinRequests takes one unit out of the queues.
 */
#include "engine/collision/sCollisionSkin.h"

#include "engine/app/cSystem.h"
#include "engine/app/sMain.h"
#include "engine/collision/rCollisionHeightField.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_CLASS_FLAGS(sCollision::cSbcHeightFieldEntry, KxObject, "sCollision::cSbcHeightField::cHeightField", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::cSbcHeightField, KxObject, "sCollision::cSbcHeightField", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::cSbcSkinMesh, KxObject, "sCollision::cSbcSkinMesh", 0)

// ---- height fields ----

sCollision::cSbcHeightFieldEntry::~cSbcHeightFieldEntry() { setResource(nullptr); }

// The entry owns one reference to its resource. Attaching one also activates the entry; detaching
// leaves mActive as it is.
void sCollision::cSbcHeightFieldEntry::setResource(rCollisionHeightField* r) {
    // The new reference first: setting the held resource again must not
    // drop its last reference on the way.
    if (r) r->addRef();
    if (mpHeightField) mpHeightField->release();
    mpHeightField = r;
    if (r) mActive = true;
}

namespace {
sCollision::cSbcHeightFieldEntry* asField(void* o) { return static_cast<sCollision::cSbcHeightFieldEntry*>(o); }
KxObject* fieldGet(void* o, uint32_t) { return asField(o)->mpHeightField; }
// An object of another class is ignored and the current resource stays.
void fieldSet(void* o, KxObject* v, uint32_t) {
    if (!v) asField(o)->setResource(nullptr);
    else if (auto* r = kxCast<rCollisionHeightField>(v)) asField(o)->setResource(r);
}
} // namespace

void sCollision::cSbcHeightFieldEntry::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "Active", &mActive);
    addU32PropertyPair(&mFilter, list, this, "mType", "mGroup");
    KxPropertyNode res;
    res.initCustomAccessor(this, "mpHeightField", "resource", kxPropFn(&fieldGet), kxPropFn(&fieldSet), 0x80, nullptr,
                           nullptr);
    list->addProperty(res);
}

void sCollision::cSbcHeightField::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "登録ハイトフィールド一覧", 6);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mHeightFieldArray", &mHeightFieldArray),
                                &KxArray::DTI);
    list->addMarker(PT_GROUPEND, "");
}

sCollision::cSbcHeightFieldEntry* sCollision::getHeightField(uint32_t i) const {
    return mpHeightField ? mpHeightField->get(i) : nullptr;
}

// ---- skinned meshes ----

bool sCollision::cSbcSkinMesh::isListed(const uDynamicSbc* unit) const {
    for (uint32_t i = 0; i < mDynamicSbcArray.mLength; ++i)
        if (mDynamicSbcArray.mpArray[i] == unit) return true;
    return false;
}

void sCollision::cSbcSkinMesh::registerDynamicSbc(KxObject* unit) {
    // The exact class: a derived unit has stages of its own this loop does not know.
    if (!unit || unit->getDTI() != &uDynamicSbc::DTI) return;
    auto* u = static_cast<uDynamicSbc*>(unit);
    if (!isListed(u)) mDynamicSbcArray.add(u);
}

// Takes the unit out of the tree as well as the list. Clearing mpSkinLeaf matters if the unit is
// registered again: update then inserts a new leaf instead of refitting a removed one.
void sCollision::cSbcSkinMesh::unregisterDynamicSbc(KxObject* unit) {
    if (!unit || unit->getDTI() != &uDynamicSbc::DTI) return;
    auto* u = static_cast<uDynamicSbc*>(unit);
    if (u->mpSkinLeaf) mTree.remove(u->mpSkinLeaf);
    u->mpSkinLeaf = nullptr;
    mDynamicSbcArray.remove(u);
}

// Each stage is run for all units before the next one starts, so the job run in between serves the
// whole list at once. Without a main object the stages still run, just with no job runs between
// them.
void sCollision::cSbcSkinMesh::update() {
    const uint32_t n = mDynamicSbcArray.mLength;
    sMain* main = IMain();
    for (uint32_t i = 0; i < n; ++i) {
        uDynamicSbc* u = get(i);
        u->mFlgMultiThread = true;
        u->runStages(1, 0, 0, 0);
    }
    if (main) main->runJobs(sMain::JOB_VALUE);
    for (uint32_t i = 0; i < n; ++i) {
        uDynamicSbc* u = get(i);
        u->mFlgMultiThread = true;
        u->runStages(0, 1, 0, 0);
    }
    if (main) main->runJobs(sMain::JOB_VALUE);
    for (uint32_t i = 0; i < n; ++i) {
        uDynamicSbc* u = get(i);
        u->mFlgMultiThread = true;
        u->runStages(0, 0, 1, 0);
        // Registration adds no leaf, so a new unit enters the tree at its first update. The bounds
        // are read after the third stage has run.
        if (u->mpSkinLeaf) mTree.update(u->getBoundingAABB(), u->mpSkinLeaf, 2);
        else u->mpSkinLeaf = mTree.insert(u->getBoundingAABB(), u);
    }
}

void sCollision::cSbcSkinMesh::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "登録スキンメッシュコリジョン一覧", 6);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mDynamicSbcArray", &mDynamicSbcArray, PF_NOSAVE),
                                &KxArray::DTI);
    list->addMarker(PT_GROUPEND, "");
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "動的BVH", &mTree, PF_READONLY | PF_NOSAVE),
                                &cDynamicBVHCollision::DTI);
}

// ---- requests of skinned bodies ----

bool sCollision::mustDefer() { return getThreadSlot() != 0 || getMultiThreadFlag(); }

void sCollision::registerDynamicSbc(uDynamicSbc* unit) {
    if (!unit || !mpSkinMesh) return;
    if (mustDefer()) queueSkinRequest(unit, SKIN_REGISTER, nullptr);
    else mpSkinMesh->registerDynamicSbc(unit);
}

void sCollision::unregisterDynamicSbc(uDynamicSbc* unit) {
    if (!unit || !mpSkinMesh) return;
    if (mustDefer()) queueSkinRequest(unit, SKIN_UNREGISTER, nullptr);
    else mpSkinMesh->unregisterDynamicSbc(unit);
}

// Each thread slot appends to a queue of its own, so threads in different slots do not share one.
// Null blocks leave the request with its default mBlocks.
void sCollision::queueSkinRequest(uDynamicSbc* unit, uint32_t op, const DynamicSbcBlocks* blocks) {
    if (!unit || !mpQueues) return;
    StaticQueues::SkinRequest r;
    r.mpUnit = unit;
    r.mOp = op;
    if (blocks) r.mBlocks = *blocks;
    // Without room for the request its blocks are lost rather than freed
    // under a running query.
    mpQueues->skins[getThreadSlot()].push(r);
}

// Works through the slots in ascending order and each queue in the order of its requests, so a
// register followed by an unregister from one thread ends unregistered.
void sCollision::applySkinRequests() {
    if (!mpQueues || !mpSkinMesh) return;
    for (uint32_t s = 0; s < kThreadSlots; ++s) {
        ReserveQueue<StaticQueues::SkinRequest>& q = mpQueues->skins[s];
        for (uint32_t i = 0; i < q.mCount; ++i) {
            StaticQueues::SkinRequest& r = q.mpItems[i];
            if (r.mOp == SKIN_REGISTER) mpSkinMesh->registerDynamicSbc(r.mpUnit);
            else mpSkinMesh->unregisterDynamicSbc(r.mpUnit);
            // Copied before the free, so the unit is told the block values as they were queued.
            // The unregister above has already taken the unit out of the tree by then.
            const DynamicSbcBlocks freed = r.mBlocks;
            uDynamicSbc::freeBlocks(r.mBlocks);
            r.mpUnit->onBlocksFreed(freed);
        }
        q.mCount = 0;
    }
}

// Removes a unit's requests from all queues without carrying them out, but still frees their
// blocks. A unit already listed stays listed; that is the job of unregisterDynamicSbc.
void sCollision::dropSkinRequests(uDynamicSbc* unit) {
    if (!mpQueues) return;
    for (uint32_t s = 0; s < kThreadSlots; ++s) {
        ReserveQueue<StaticQueues::SkinRequest>& q = mpQueues->skins[s];
        uint32_t kept = 0;
        for (uint32_t i = 0; i < q.mCount; ++i) {
            StaticQueues::SkinRequest& r = q.mpItems[i];
            if (r.mpUnit == unit) {
                const DynamicSbcBlocks freed = r.mBlocks;
                uDynamicSbc::freeBlocks(r.mBlocks);
                unit->onBlocksFreed(freed);
            }
            else q.mpItems[kept++] = r;
        }
        q.mCount = kept;
    }
}
