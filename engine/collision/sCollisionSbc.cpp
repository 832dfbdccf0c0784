/*
 * Holds the static collision bodies, their parts and the broad-phase trees that lead to them.
 * registerSbc puts a mesh resource into a free array slot; setResource then takes a reference,
 * adds a leaf for the whole body and makes one part for each resource part. A part given a matrix
 * gets a leaf of its own in the stopped or moving part tree, and the body counts such parts so
 * that it can drop its own leaf once they all have one. Release clears the model pointer first,
 * then untracks the parts, then removes the body leaf; the emptied body keeps its slot for a later
 * registration.
 */
#include "engine/collision/sCollisionSbc.h"

#include "engine/collision/rCollision.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cfloat>

KX_IMPLEMENT_CLASS_FLAGS(sCollision::cColArray, KxCollisionUtil::KxArrayCustom, "sCollision::cColArray", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::cSbcArrayBP, sCollision::cColArray, "sCollision::cSbcArrayBP", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::cSbcMoveMatrix, nCollision::cScrCollisionMoveMatrix, "sCollision::cSbcMoveMatrix",
                         0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::Sbc, KxObject, "sCollision::Sbc", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::Sbc::Parts, KxObject, "sCollision::Sbc::Parts", 0)

namespace {

// The box is inside out, so the first point taken in sets both the minimum and the maximum on each
// axis.
constexpr aabb kEmptyBox = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};

// Turns a group number into a single bit: 5 gives 32. Numbers from 32 up fall back to bit 0,
// because shifting a 32-bit value by 32 or more is undefined.
uint32_t groupBitsOf(uint32_t groupNo) { return groupNo < 32 ? 1u << groupNo : 1u; }

// Widens out by the eight transformed corners of local, since a rotated box no longer lines up
// with the axes. It can only grow out, so the caller starts from kEmptyBox and may call it again
// to merge a second placement.
void growBoxByTransformed(aabb* out, const aabb& local, const matrix44& m) {
    for (uint32_t c = 0; c < 8; ++c) {
        // The low three bits of c pick minimum or maximum for x, y and z: c = 5 is binary 101 and
        // takes max x, min y, max z.
        const vector3 p = {c & 1 ? local.maxpos.x : local.minpos.x, c & 2 ? local.maxpos.y : local.minpos.y,
                           c & 4 ? local.maxpos.z : local.minpos.z, 0.0f};
        const vector3 q = transformPoint(p, m);
        out->minpos.x = std::min(out->minpos.x, q.x), out->maxpos.x = std::max(out->maxpos.x, q.x);
        out->minpos.y = std::min(out->minpos.y, q.y), out->maxpos.y = std::max(out->maxpos.y, q.y);
        out->minpos.z = std::min(out->minpos.z, q.z), out->maxpos.z = std::max(out->maxpos.z, q.z);
    }
}

} // namespace

// ---- parts ----

bool sCollision::Sbc::Parts::getResourceAABB(aabb* out) const {
    const rCollision* r = mpOwnerSbc ? mpOwnerSbc->mpScrollModel : nullptr;
    const rCollision::PartsInfo* info = r ? r->getPart(mPartsIndex) : nullptr;
    if (!info || !out) return false;
    *out = info->box;
    out->minpos.w = out->maxpos.w = 0.0f;
    return true;
}

uint32_t sCollision::Sbc::Parts::getResourcePartId() const {
    const rCollision* r = mpOwnerSbc ? mpOwnerSbc->mpScrollModel : nullptr;
    const rCollision::PartsInfo* info = r ? r->getPart(mPartsIndex) : nullptr;
    return info ? info->partId : 0xFFFFFFFFu;
}

// Gives the part a new matrix and files its leaf in the tree that fits its state; a null m takes
// the leaf out and resets the matrix instead. The result is the code of setMatrix, or 0 when an
// inactive part or a missing resource stops the move before anything changes.
int32_t sCollision::Sbc::Parts::move(const matrix44* m, cDynamicBVHCollision* movingTree,
                                     cDynamicBVHCollision* stoppedTree, uint8_t reset) {
    // Only real moves are refused here. A null m still passes for an inactive part, or its leaf
    // would stay in the tree after the part is gone.
    if (m && !isActive()) return 0;
    // The tree the leaf sits in is the one it leaves: the move matrix's
    // state may disagree with it after a dropped set.
    cDynamicBVHCollision* current = mTreeNo == 0 ? stoppedTree : mTreeNo == 1 ? movingTree : nullptr;
    // This branch never asks for the resource box, so it also works after the body has let go of
    // its model, which is the state during a release.
    if (!m) {
        if (mpLeaf && current) current->remove(mpLeaf);
        const bool counted = mTreeNo == 0 || mTreeNo == 1;
        mpLeaf = nullptr;
        mTreeNo = -1;
        if (counted && mpOwnerSbc) mpOwnerSbc->onPartUntracked();
        return mMatrixInfo.setMatrix(nullptr, reset, 1);
    }
    aabb local;
    if (!getResourceAABB(&local)) return 0;
    // The leaf box covers the part both where it is and where it is going. A part one unit wide at
    // x = 0 to 1 that moves by 5 gets a box from 0 to 6. The current matrix has to be read before
    // setMatrix takes the new one.
    aabb box = kEmptyBox;
    growBoxByTransformed(&box, local, *m);
    growBoxByTransformed(&box, local, mMatrixInfo.getMatrix(cSbcMoveMatrix::SLOT_NOW));
    const int32_t code = mMatrixInfo.setMatrix(m, reset, 1);
    // A dropped move leaves the leaf, its box and the body's count as they were.
    if (code < 0) return code;
    const bool stoppedNow = mMatrixInfo.isStopped();
    cDynamicBVHCollision* wanted = stoppedNow ? stoppedTree : movingTree;
    if (!wanted) return code;
    // A leaf that stays in its tree is only refitted, so the body's count is not touched.
    if (mpLeaf && current == wanted) {
        wanted->update(box, mpLeaf, 2);
        return code;
    }
    // Remembers whether the body already counts this part. A change from the stopped to the moving
    // tree replaces the leaf but must not count the part twice.
    const bool counted = mpLeaf != nullptr;
    if (mpLeaf && current) current->remove(mpLeaf);
    mpLeaf = wanted->insert(box, this);
    if (mpLeaf) {
        mTreeNo = stoppedNow ? 0 : 1;
        if (!counted && mpOwnerSbc) mpOwnerSbc->onPartTracked();
    } else {
        // No node for the leaf: the part is reached through the body again.
        mTreeNo = -1;
        if (counted && mpOwnerSbc) mpOwnerSbc->onPartUntracked();
    }
    return code;
}

namespace {
sCollision::Sbc::Parts* asPart(void* o) { return static_cast<sCollision::Sbc::Parts*>(o); }
uint8_t partGetActive(void* o, uint32_t) { return asPart(o)->isActive() ? 1 : 0; }
void partSetActive(void* o, uint8_t v, uint32_t) { asPart(o)->setActive(v ? 1 : 0); }
uint32_t partGetId(void* o, uint32_t) { return asPart(o)->getResourcePartId(); }
} // namespace

void sCollision::Sbc::Parts::createPropertyList(KxPropertyList* list) {
    constexpr uint16_t kShown = PF_READONLY | PF_NOSAVE;
    list->addAccessor(this, PT_BOOL, "mFlgActive", &partGetActive, &partSetActive);
    list->addClassRef(this, "mpOwnerSbc", &mpOwnerSbc, kShown);
    list->addField(this, PT_U32, "mPartsIndex", &mPartsIndex, kShown);
    list->addMarker(PT_GROUP, "Resource Info", 6);
    list->addAccessor(this, PT_U32, "RPartsID", &partGetId, nullptr, kShown);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mMatrixInfo", &mMatrixInfo, kShown),
                                &cSbcMoveMatrix::DTI);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_GROUP, "For List UI", 6);
    list->addField(this, PT_BOOL, "Move", &mMatrixInfo.mFlgMoveEnable, PF_NOSAVE);
    list->addAccessor(this, PT_BOOL, "Active", &partGetActive, &partSetActive, PF_NOSAVE);
    list->addField(this, PT_BOOL, "Reset", &mMatrixInfo.mFlgMatResetSet, PF_NOSAVE);
    list->addAccessor(this, PT_U32, "ID(Resource)", &partGetId, nullptr, kShown);
    list->addMarker(PT_GROUPEND, "");
}

// ---- bodies ----

sCollision::Sbc::Sbc() { mParts.mAutoDelete = true; }

// The model pointer goes to null before the parts do, because onPartUntracked would otherwise put
// the body leaf back while the parts are being removed.
sCollision::Sbc::~Sbc() {
    if (mpScrollModel) mpScrollModel->release();
    mpScrollModel = nullptr;
    resizeParts(0);
    removeBodyLeaf();
}

sCollision::cSbcArrayBP* sCollision::Sbc::trees() const {
    sCollision* sys = sCollision::get();
    return sys ? sys->getSbcArray() : nullptr;
}

// Does nothing if the body already has a leaf, has no model to take bounds from, or there is no
// body array, so callers may ask for the leaf repeatedly. Moved bodies do not use another tree:
// the whole-body leaf is put into STOP_SBC.
void sCollision::Sbc::insertBodyLeaf() {
    cSbcArrayBP* a = trees();
    if (!mpBodyLeaf && mpScrollModel && a) mpBodyLeaf = a->tree(cSbcArrayBP::STOP_SBC).insert(mpScrollModel->mHeader.bounds, this);
}

void sCollision::Sbc::removeBodyLeaf() {
    cSbcArrayBP* a = trees();
    if (mpBodyLeaf && a) a->tree(cSbcArrayBP::STOP_SBC).remove(mpBodyLeaf);
    mpBodyLeaf = nullptr;
}

// Once every part has its own leaf the body leaf is no longer needed. With three parts, the third
// one tracked makes the count 3 and removes it.
void sCollision::Sbc::onPartTracked() {
    ++mMovePartsNum;
    if (mMovePartsNum >= getPartsNum() && getPartsNum() > 0) removeBodyLeaf();
}

// The first part to lose its leaf can be reached only through the body again, so the body leaf
// comes back. Without a model, as during a release, it stays out.
void sCollision::Sbc::onPartUntracked() {
    if (mMovePartsNum) --mMovePartsNum;
    if (mMovePartsNum < getPartsNum() && mpScrollModel) insertBodyLeaf();
}

bool sCollision::Sbc::setResource(rCollision* r) {
    if (mpScrollModel) mpScrollModel->release();
    mpScrollModel = r;
    if (!r) {
        resizeParts(0);
        removeBodyLeaf();
        return true;
    }
    r->addRef();
    insertBodyLeaf();
    const bool resized = resizeParts(r->getPartsNum());
    // A body leaf is required unless all parts have leaves of their own. A fresh body with 4 parts
    // has a count of 0 and needs one; a body without parts needs one too.
    const bool leafWanted = getPartsNum() == 0 || mMovePartsNum < getPartsNum();
    if (!resized || (leafWanted && !mpBodyLeaf)) {
        // No half-built body: without its parts or its leaf it is cleared.
        clear();
        return false;
    }
    return true;
}

// The reference that takes the count from 1 to 0 clears the body, while a count of 2 only drops to
// 1. A count already at 0 is not wrapped round, and the body is cleared again.
void sCollision::Sbc::releaseRef() {
    const uint32_t was = mRefCount;
    if (was) --mRefCount;
    if (was < 2) clear();
}

// Empties the body but keeps the object, so the slot can be reused; a null mpScrollModel is what
// marks it free. The model must be dropped before the parts, or untracking them would insert the
// body leaf anew.
void sCollision::Sbc::clear() {
    if (mpScrollModel) mpScrollModel->release();
    mpScrollModel = nullptr;
    resizeParts(0);
    removeBodyLeaf();
    // The next body in this slot may belong to another owner.
    mOwnerKey = 0;
}

// Shrinks or grows the part list to n, keeping the parts below both lengths. When growing fails
// halfway it returns false with the parts made so far still listed; setResource answers that by
// clearing the body.
bool sCollision::Sbc::resizeParts(uint32_t n) {
    const uint32_t a = getPartsNum();
    if (n < a) {
        // Going from 5 parts to 2 visits 4, 3 and 2. Each part must leave its tree and the body's
        // count before setLength drops it, since its leaf refers to the part.
        for (uint32_t i = a; i-- > n;) {
            if (sCollision* sys = sCollision::get()) sys->moveSbcPartNow(this, i, nullptr, 1);
            else if (Parts* p = getPart(i)) p->move(nullptr, nullptr, nullptr, 1);
        }
        mParts.setLength(n);
        return true;
    }
    if (n > mParts.mCapacity) {
        // Capacity grows in steps of 16, so 17 parts ask for 32. The capacity is read again
        // afterwards to find out whether the array really grew.
        mParts.setCapacity((n + 15) & ~15u);
        if (n > mParts.mCapacity) return false;
    }
    for (uint32_t i = a; i < n; ++i) {
        auto* p = new Parts;
        if (!p) return false;
        p->mPartsIndex = i;
        p->mpOwnerSbc = this;
        mParts.add(p);
    }
    return true;
}

// Drops every part before making new ones, so none keeps an old matrix, leaf or active flag,
// unlike resizeParts, which keeps the parts it can.
bool sCollision::Sbc::rebuildParts(uint32_t n) {
    resizeParts(0);
    return resizeParts(n);
}

int32_t sCollision::Sbc::movePart(Parts* part, const matrix44* m, uint8_t reset) {
    if (!mpScrollModel || !isActive() || !part) return 0;
    cSbcArrayBP* a = trees();
    return part->move(m, a ? &a->tree(cSbcArrayBP::MOVE_PARTS) : nullptr,
                      a ? &a->tree(cSbcArrayBP::STOP_PARTS) : nullptr, reset);
}

// Unlike movePart this also runs without a model, even on an inactive body, so that clear and the
// destructor can untrack parts. While a model is set, an inactive body is left alone.
int32_t sCollision::Sbc::resetPartMove(uint32_t i) {
    Parts* part = getPart(i);
    if (!part || (mpScrollModel && !isActive())) return 0;
    cSbcArrayBP* a = trees();
    return part->move(nullptr, a ? &a->tree(cSbcArrayBP::MOVE_PARTS) : nullptr,
                      a ? &a->tree(cSbcArrayBP::STOP_PARTS) : nullptr, 1);
}

namespace {
sCollision::Sbc* asSbc(void* o) { return static_cast<sCollision::Sbc*>(o); }
uint8_t sbcGetActive(void* o, uint32_t) { return asSbc(o)->isActive() ? 1 : 0; }
void sbcSetActive(void* o, uint8_t v, uint32_t) { asSbc(o)->setActive(v ? 1 : 0); }
KxObject* sbcGetModel(void* o, uint32_t) { return asSbc(o)->mpScrollModel; }
// Null detaches the model. An object of another class is ignored and the current model stays.
void sbcSetModel(void* o, KxObject* v, uint32_t) {
    if (!v) asSbc(o)->setResource(nullptr);
    else if (auto* r = kxCast<rCollision>(v)) asSbc(o)->setResource(r);
}
uint32_t sbcPartsNum(void* o, uint32_t) { return asSbc(o)->getPartsNum(); }
KxObject* sbcGetPart(void* o, uint32_t i) { return asSbc(o)->getPart(i); }
uint32_t sbcPartCount(void* o) { return asSbc(o)->getPartsNum(); }
void sbcResizeParts(void* o, uint32_t n) { asSbc(o)->rebuildParts(n); }
// Switches the parts' own flags only; the active flag of the body is separate and keeps its value.
void sbcPartsAll(void* o, uint8_t on) {
    for (uint32_t i = 0; i < asSbc(o)->getPartsNum(); ++i) asSbc(o)->getPart(i)->setActive(on);
}
} // namespace

void sCollision::Sbc::createPropertyList(KxPropertyList* list) {
    constexpr uint16_t kShown = PF_READONLY | PF_NOSAVE;
    list->addMarker(PT_GROUP, "Sbc Header", 6);
    list->addAccessor(this, PT_BOOL, "Active", &sbcGetActive, &sbcSetActive);
    list->addField(this, PT_U32, "mSbcArrayIndex", &mSbcArrayIndex, kShown);
    list->addField(this, PT_U32, "mRefCount", &mRefCount);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_GROUP, "Parts Setting", 6);
    list->addEvent(this, "Enable Parts All", +[](void* o) { sbcPartsAll(o, 1); });
    list->addEvent(this, "Disable Parts All", +[](void* o) { sbcPartsAll(o, 0); });
    list->addMarker(PT_GROUPEND, "");
    list->addClassRef(this, "mpUserPtr", &mpUserPtr);
    list->addField(this, PT_BOOL, "mFlgUserPtrAutoDelete", &mFlgUserPtrAutoDelete);
    KxPropertyNode res;
    res.initCustomAccessor(this, "ScrollModel", "resource", kxPropFn(&sbcGetModel), kxPropFn(&sbcSetModel), 0x80,
                           nullptr, nullptr);
    list->addProperty(res);
    list->addAccessor(this, PT_U32, "PartsNum", &sbcPartsNum, nullptr, kShown);
    list->addField(this, PT_U32, "mMovePartsNum", &mMovePartsNum);
    list->addMarker(PT_GROUP, "Parts", 6);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASS, "Parts List", &sbcGetPart, nullptr, kShown,
                                                  &sbcPartCount),
                                &Parts::DTI);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_GROUP, "Parts Array", 6);
    // The same parts are listed a second time, here with a resize callback. Changing the length
    // goes through rebuildParts, so it replaces all parts rather than just the added or removed
    // ones.
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASS, "Parts", &sbcGetPart, nullptr, PF_NOSAVE,
                                                  &sbcPartCount, &sbcResizeParts),
                                &Parts::DTI);
    list->addMarker(PT_GROUPEND, "");
}

// ---- the body array ----

sCollision::cSbcArrayBP::~cSbcArrayBP() {
    // The bodies leave their trees before the trees go.
    if (mAutoDelete) deleteAll();
}

// The body learns its index even if the slot lies beyond the capacity and nothing is stored; this
// function does not grow the array.
void sCollision::cSbcArrayBP::setElement(uint32_t index, KxObject* element) {
    if (auto* body = kxCast<Sbc>(element)) body->mSbcArrayIndex = index;
    if (index < mCapacity) {
        mpArray[index] = element;
        if (index >= mLength) {
            // Slots skipped over are set to null so that getSbc never returns garbage: with length
            // 3, storing at 5 clears 3 and 4 and makes the length 6.
            for (uint32_t i = mLength; i < index; ++i) mpArray[i] = nullptr;
            mLength = index + 1;
        }
    }
}

void sCollision::cSbcArrayBP::createPropertyList(KxPropertyList* list) {
    KxCollisionUtil::KxArrayCustom::createPropertyList(list);
    constexpr uint16_t kShown = PF_READONLY | PF_NOSAVE;
    // The names follow the order of the Tree enum, because the same index picks the name and the
    // tree.
    static const char* const kNames[kTrees] = {"mDBVTStopSbc", "mDBVTMoveSbc", "mDBVTStopSbcParts",
                                               "mDBVTMoveSbcParts"};
    for (uint32_t t = 0; t < kTrees; ++t)
        KxPropertyList::withPointee(list->addField(this, PT_CLASS, kNames[t], &mTrees[t], kShown),
                                    &cDynamicBVHCollision::DTI);
}

// ---- the collision system's accessors ----

uint32_t sCollision::getSbcNum() const { return mpSbcArray ? mpSbcArray->mLength : 0; }

sCollision::Sbc* sCollision::getSbc(uint32_t index) const { return mpSbcArray ? mpSbcArray->getSbc(index) : nullptr; }

rCollision* sCollision::getSbcResource(uint32_t index) const {
    const Sbc* b = getSbc(index);
    return b ? b->mpScrollModel : nullptr;
}

void sCollision::setSbcActive(uint32_t index, uint8_t value) {
    if (Sbc* b = getSbc(index)) b->setActive(value);
}

void sCollision::setSbcType(uint32_t index, uint32_t mask) {
    if (Sbc* b = getSbc(index)) b->mFilter.mType = mask;
}

uint32_t sCollision::getSbcType(uint32_t index) const {
    const Sbc* b = getSbc(index);
    return b ? b->mFilter.mType : 0;
}

void sCollision::setSbcGroup(uint32_t index, uint8_t groupNo) {
    if (Sbc* b = getSbc(index)) b->mFilter.mGroup = groupBitsOf(groupNo);
}

uint32_t sCollision::getSbcGroupBits(uint32_t index) const {
    const Sbc* b = getSbc(index);
    return b ? b->mFilter.mGroup : 0;
}

void sCollision::setSbcPartActive(uint32_t index, uint32_t part, uint8_t value) {
    const Sbc* b = getSbc(index);
    if (Sbc::Parts* p = b ? b->getPart(part) : nullptr) p->setActive(value);
}

void sCollision::setSbcOwnerKey(uint32_t index, uintptr_t key) {
    if (Sbc* b = getSbc(index)) b->mOwnerKey = key;
}

uintptr_t sCollision::getSbcOwnerKey(uint32_t index) const {
    const Sbc* b = getSbc(index);
    return b ? b->mOwnerKey : 0;
}

// Copies the current matrix of one part. The index is checked against the model and then against
// the part list, and out is written only when true is returned.
bool sCollision::getSbcPartMatrix(uint32_t index, uint32_t part, matrix44* out) const {
    const Sbc* b = getSbc(index);
    if (!out || !b || !b->mpScrollModel || part >= b->mpScrollModel->getPartsNum()) return false;
    const Sbc::Parts* p = b->getPart(part);
    if (!p) return false;
    *out = p->mMatrixInfo.getMatrix(cSbcMoveMatrix::SLOT_NOW);
    return true;
}

// Translates a resource part id into an index and takes the first match. This works because part i
// of the body is built for part i of the resource.
bool sCollision::getSbcPartMatrixById(uint32_t index, uint32_t partId, matrix44* out) const {
    const Sbc* b = getSbc(index);
    if (!out || !b || !b->mpScrollModel) return false;
    for (uint32_t i = 0; i < b->mpScrollModel->getPartsNum(); ++i)
        if (b->mpScrollModel->getPart(i)->partId == partId) return getSbcPartMatrix(index, i, out);
    return false;
}

// Takes the first free slot, or appends one, and returns its index, or kNoSbc on failure.
// Registering the same resource twice gives two bodies, since occupied slots are never shared.
uint32_t sCollision::registerSbc(rCollision* r, uint32_t type, uint8_t groupNo) {
    if (!mpSbcArray || !r) return kNoSbc;
    uint32_t index = mpSbcArray->mLength;
    Sbc* body = nullptr;
    for (uint32_t i = 0; i < mpSbcArray->mLength; ++i) {
        Sbc* b = mpSbcArray->getSbc(i);
        // A slot is free if it is null or its body has no model. A body found there is reused; a
        // null slot leaves body null, so a new one is made for the same index.
        if (!b || !b->mpScrollModel) {
            index = i;
            body = b;
            break;
        }
    }
    if (!body) {
        body = new Sbc;
        if (!body) return kNoSbc;
        // A hole inside the array is filled in place; otherwise index equals the length and the
        // body is appended there.
        if (index < mpSbcArray->mLength) {
            mpSbcArray->setElement(index, body);
        } else if (mpSbcArray->add(body) == 0xFFFFFFFFu) {
            delete body;
            return kNoSbc;
        }
    }
    body->mFilter.mType = type;
    body->mSbcArrayIndex = index;
    body->mFilter.mGroup = groupBitsOf(groupNo);
    ++body->mRefCount;
    // A reused body may still be inactive, since clear does not touch the flag.
    body->setActive(1);
    if (!body->setResource(r)) {
        // Cleared, inactive and free for the next registration.
        body->mRefCount = 0;
        body->setActive(0);
        return kNoSbc;
    }
    return index;
}

void sCollision::setAllSbcDisplay(uint8_t value) {
    for (uint32_t i = 0; i < getSbcNum(); ++i)
        if (Sbc* b = getSbc(i)) b->mFlgDisplay = value;
}

void sCollision::setAllSbcActive(uint8_t value) {
    for (uint32_t i = 0; i < getSbcNum(); ++i)
        if (Sbc* b = getSbc(i)) b->setActive(value);
}

// Resets the static world: bodies first, while their trees still exist, then the trees, the height
// fields and the pending requests.
void sCollision::forceReleaseAllSbc() {
    if (mpSbcArray) {
        for (uint32_t i = 0; i < mpSbcArray->mLength; ++i) {
            if (Sbc* b = mpSbcArray->getSbc(i)) b->releaseRef();
        }
        mpSbcArray->deleteAll();
        mpSbcArray->tree(cSbcArrayBP::STOP_SBC).clear();
        mpSbcArray->tree(cSbcArrayBP::STOP_PARTS).clear();
        mpSbcArray->tree(cSbcArrayBP::MOVE_PARTS).clear();
    }
    if (mpHeightField) mpHeightField->clear();
    mThresholdRayLengthSq = 9000000.0f;
    // Skinned bodies released inside the passes give their blocks back now.
    applySkinRequests();
    // The queues go last. Emptied earlier, they would lose the skin requests that
    // applySkinRequests still has to carry out, along with the blocks those hold.
    if (mpQueues) mpQueues->clearAll();
}
