/*
 * Holds the elements, grid and listeners of a zone layout, and exposes them as property lists that
 * loaders and copies work through. Elements live in one raw block that is rebuilt on a resize, and
 * they reach their contents by an index into a shared pool rather than by pointer. Copying takes
 * two routes: contents are cloned generically by matching properties, while elements copy chosen
 * fields and clone their shape. Descriptions and contents are owned by their holders, so a setter
 * deletes what it replaces. Set an element's pool before its pool index or group, because the
 * setters check against the pool when there is one.
 */
#include "engine/world/zone/cZoneLayout.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxVectorOps.h"
#include "engine/world/zone/nZoneShape.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

KX_IMPLEMENT_CLASS(cZoneContents, KxObject)
KX_IMPLEMENT_CLASS(cZoneLayout, KxObject)
KX_IMPLEMENT_CLASS_FLAGS(cZoneLayout::cListener, KxObject, "cZoneLayout::cListener", 0)
KX_IMPLEMENT_CLASS_FLAGS(cZoneLayout::cListenerList, KxObject, "cZoneLayout::cListenerList", 0)
KX_IMPLEMENT_CLASS_FLAGS(nZone::cContentsPool, KxObject, "nZone::cContentsPool", 0)
KX_IMPLEMENT_CLASS_FLAGS(nZone::cContentsPool::cContentsList, KxObject, "nZone::cContentsPool::cContentsList", 0)
KX_IMPLEMENT_CLASS_FLAGS(nZone::cZoneShape, KxObject, "nZone::cZoneShape", 0)
KX_IMPLEMENT_CLASS_FLAGS(nZone::cLayoutElement, KxObject, "nZone::cLayoutElement", 0)
KX_IMPLEMENT_CLASS_FLAGS(nZone::Grid, KxObject, "nZone::Grid", 0)
KX_IMPLEMENT_CLASS_FLAGS(nZone::Grid::Cell, KxObject, "nZone::Grid::Cell", 0)

namespace {

using nZone::cLayoutElement;

// The objects of a list that deletes them itself, whatever its flag says.
void deleteObjectsOf(KxArray& a) {
    for (uint32_t i = 0; i < a.mLength; ++i) {
        delete a.mpArray[i];
        a.mpArray[i] = nullptr;
    }
    // With the length at zero, the array's own destructor finds no elements left to delete a
    // second time.
    a.mLength = 0;
}

// ---- copyObjectProperties

constexpr int kCopyDepth = 16;

// The pairs now being copied, outermost first. It is a stack and not a record of everything
// visited: a pair met again inside itself ends the recursion, but one reached by two separate
// routes is copied both times.
struct CopyPath {
    std::vector<std::pair<KxObject*, KxObject*>> pairs;
    bool has(KxObject* d, KxObject* s) const {
        for (const auto& p : pairs)
            if (p.first == d && p.second == s) return true;
        return false;
    }
};

void copyInto(KxObject* dst, KxObject* src, CopyPath& path) {
    // A null on either side copies nothing, so a reference the destination has not filled stays
    // null. With a limit of 16, a seventeenth nested pair is left as it was.
    if (!dst || !src || path.pairs.size() >= size_t(kCopyDepth) || path.has(dst, src)) return;
    path.pairs.push_back({dst, src});
    KxPropertyList from, to;
    src->createPropertyList(&from);
    dst->createPropertyList(&to);
    for (KxPropertyNode* s = from.getFirst(); s; s = s->mpNewer) {
        // Properties pair up by type and name, so the two objects may be of different classes;
        // what the destination lacks is skipped.
        KxPropertyNode* d = to.findByTypeAndName(s->mType, s->mName);
        if (!d) continue;
        uint32_t count = 1;
        if (s->isArray()) {
            count = s->getCount();
            // A destination that resizes takes the source's count; one that
            // cannot takes as many as both have.
            if (d->isAccessor() && d->mResize) d->setCount(count);
            // Read back after the resize, since the destination may have fewer slots than asked
            // for: a source of 5 and a destination of 3 copy entries 0 to 2.
            if (d->isArray() && d->getCount() < count) count = d->getCount();
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Both nodes must point at the same entry before any read or write, as the accessors
            // receive this index.
            s->mIndex = i;
            d->mIndex = i;
            if (s->mType == PT_CLASS || s->mType == PT_CLASSREF) {
                // The values are copied into the object the destination already refers to; the
                // reference itself is not replaced, so the two sides never come to share an object
                // here.
                copyInto(d->getObject(), s->getObject(), path);
                if (s->mType == PT_CLASS) break;   // the embedded pair, once
            } else {
                KxPropertyNode::copyValue(*d, *s);
            }
        }
    }
    path.pairs.pop_back();
}

// A new object of the same class, its properties copied from the original.
cZoneContents* cloneContents(const cZoneContents* original) {
    // The instance comes from the original's runtime class, so a derived contents class keeps its
    // own type and properties. The caller owns the result, which is null when the new object is
    // not a zone contents.
    KxObject* made = original->getDTI()->newInstance();
    auto* c = kxCast<cZoneContents>(made);
    if (!c) {
        delete made;
        return nullptr;
    }
    c->copyFrom(original);
    return c;
}

// Same scheme as cloneContents, except that the description copies itself through its own
// copyFrom. The caller owns the result.
nZone::ShapeInfoBase* cloneShape(const nZone::ShapeInfoBase* original) {
    KxObject* made = original->getDTI()->newInstance();
    auto* s = kxCast<nZone::ShapeInfoBase>(made);
    if (!s) {
        delete made;
        return nullptr;
    }
    s->copyFrom(*original);
    return s;
}

// ---- accessors

// The plain base a new element holds reads as no description, so that a
// loader puts the document's description in its place (it fills only an
// object of the document's own class).
KxObject* elementShapeGet(void* o, uint32_t) {
    nZone::ShapeInfoBase* s = static_cast<cLayoutElement*>(o)->mShape.mpShapeInfo;
    // The test is for the exact base class, so a derived description is returned as it is.
    return s && s->getDTI() == &nZone::ShapeInfoBase::DTI ? nullptr : s;
}
void elementShapeSet(void* o, KxObject* v, uint32_t) {
    auto* s = kxCast<nZone::ShapeInfoBase>(v);
    if (!s && v) return;   // not a description: nothing is taken
    // The element takes ownership of the description and deletes its previous one; a null clears
    // it.
    static_cast<cLayoutElement*>(o)->mShape.setShapeInfo(s);
}
// Signed values travel through the unsigned accessor type bit for bit: -1 is handed out as
// 0xFFFFFFFF and the setter turns it back into -1.
uint32_t elementPoolIdGet(void* o, uint32_t) { return uint32_t(static_cast<cLayoutElement*>(o)->mContentsPoolID); }
void elementPoolIdSet(void* o, uint32_t v, uint32_t) { static_cast<cLayoutElement*>(o)->setContentsPoolID(int32_t(v)); }
uint32_t elementGroupGet(void* o, uint32_t) { return uint32_t(static_cast<cLayoutElement*>(o)->GNo); }
void elementGroupSet(void* o, uint32_t v, uint32_t) { static_cast<cLayoutElement*>(o)->setGroupNo(int32_t(v)); }

KxObject* layoutElementGet(void* o, uint32_t i) { return static_cast<cZoneLayout*>(o)->getElement(i); }
void layoutElementSet(void* o, KxObject* v, uint32_t i) {
    // The element is copied by value into slot i, so the caller keeps its object. An object of
    // another class changes nothing.
    if (auto* e = kxCast<cLayoutElement>(v)) static_cast<cZoneLayout*>(o)->setElement(i, *e);
}
uint32_t layoutElementCount(void* o) { return static_cast<cZoneLayout*>(o)->getElementCount(); }
// A resize discards the present elements, even when the count stays the same, so it has to come
// before the elements are set.
void layoutElementResize(void* o, uint32_t n) { static_cast<cZoneLayout*>(o)->resizeElements(n); }

uint32_t cellGet(void* o, uint32_t i) { return uint32_t(static_cast<nZone::Grid::Cell*>(o)->get(i)); }
void cellSet(void* o, uint32_t v, uint32_t i) { static_cast<nZone::Grid::Cell*>(o)->set(i, int32_t(v)); }
uint32_t cellCount(void* o) { return static_cast<nZone::Grid::Cell*>(o)->mLayoutIDCount; }
void cellResize(void* o, uint32_t n) { static_cast<nZone::Grid::Cell*>(o)->resize(n); }

// Only listeners may be linked: anything else a document names reads as null.
KxObject* listenerTopGet(void* o, uint32_t) { return static_cast<cZoneLayout::cListenerList*>(o)->mpTop; }
void listenerTopSet(void* o, KxObject* v, uint32_t) {
    static_cast<cZoneLayout::cListenerList*>(o)->mpTop = kxCast<cZoneLayout::cListener>(v);
}
KxObject* listenerBottomGet(void* o, uint32_t) { return static_cast<cZoneLayout::cListenerList*>(o)->mpBottom; }
void listenerBottomSet(void* o, KxObject* v, uint32_t) {
    static_cast<cZoneLayout::cListenerList*>(o)->mpBottom = kxCast<cZoneLayout::cListener>(v);
}
KxObject* listenerNextGet(void* o, uint32_t) { return static_cast<cZoneLayout::cListener*>(o)->mpNext; }
void listenerNextSet(void* o, KxObject* v, uint32_t) {
    static_cast<cZoneLayout::cListener*>(o)->mpNext = kxCast<cZoneLayout::cListener>(v);
}
KxObject* listenerPrevGet(void* o, uint32_t) { return static_cast<cZoneLayout::cListener*>(o)->mpPrev; }
void listenerPrevSet(void* o, KxObject* v, uint32_t) {
    static_cast<cZoneLayout::cListener*>(o)->mpPrev = kxCast<cZoneLayout::cListener>(v);
}

} // namespace

void copyObjectProperties(KxObject* destination, KxObject* source) {
    // Each outside call starts with an empty path, so the depth limit counts from the pair given
    // here.
    CopyPath path;
    copyInto(destination, source, path);
}

// ---- contents

void cZoneContents::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_STRING, "mName", &mName, 0x01);
    list->addField(this, PT_STRING, "mCategoryName", &mCategoryName, 0x01);
}

void cZoneContents::copyFrom(const cZoneContents* other) {
    // The cast is needed because createPropertyList is not a const method; the copy reads the
    // source through the nodes it makes.
    copyObjectProperties(this, const_cast<cZoneContents*>(other));
}

namespace nZone {

// ---- pool

cContentsPool::cContentsList::~cContentsList() { deleteObjectsOf(mZoneContentsArray); }

void cContentsPool::cContentsList::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mZoneContentsArray", &mZoneContentsArray, 0x00),
                                &KxArray::DTI);
    list->addField(this, PT_S32, "mGroupID", &mGroupID, 0x00);
}

void cContentsPool::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mContentsListArray", &mContentsListArray, 0x00),
                                &KxArray::DTI);
}

cContentsPool::cContentsList* cContentsPool::getList(int32_t index) const {
    // The sign is tested first, because -1 cast to unsigned would be a huge index. The null
    // returned for a bad index is what lets elements hold an unchecked pool index.
    if (index < 0 || uint32_t(index) >= mContentsListArray.mLength) return nullptr;
    return kxCast<cContentsList>(mContentsListArray.mpArray[index]);
}

// ---- shape holder

cZoneShape::cZoneShape() : mpShapeInfo(new ShapeInfoBase) {}
cZoneShape::~cZoneShape() { delete mpShapeInfo; }

void cZoneShape::setShapeInfo(ShapeInfoBase* shape) {
    // Setting the description already held must do nothing; otherwise it would be deleted and then
    // kept as a dangling pointer.
    if (shape == mpShapeInfo) return;
    delete mpShapeInfo;
    mpShapeInfo = shape;
}

void cZoneShape::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addClassRef(this, "mpShapeInfo", &mpShapeInfo, 0x00);
}

// ---- element

cLayoutElement::cLayoutElement() = default;

// The contents and the extension object belong to the element, and the shape holder deletes the
// description. The pool is merely referred to and is not deleted.
cLayoutElement::~cLayoutElement() {
    deleteObjectsOf(mContents);
    delete mpExtendObj;
    mpExtendObj = nullptr;
}

void cLayoutElement::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_S32, "mPriority", &mPriority, 0x00);
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "mpShapeInfo", &elementShapeGet, &elementShapeSet, 0x84),
        &ShapeInfoBase::DTI);
    list->addClassRef(this, "mpContentsPool", &mpContentsPool, 0x00);
    list->addAccessor(this, PT_S32, "mContentsPoolID", &elementPoolIdGet, &elementPoolIdSet, 0x80);
    list->addAccessor(this, PT_S32, "GNo", &elementGroupGet, &elementGroupSet, 0x80);
    list->addField(this, PT_BOOL, "mIsEnable", &mIsEnable, 0x00);
    list->addField(this, PT_BOOL, "mIsDynamic", &mIsDynamic, 0x02);
    list->addField(this, PT_U32, "mIndex", &mIndex, 0x03);
    list->addClassRef(this, "mpNextLayoutElement", &mpNextLayoutElement, 0x03);
    list->addClassRef(this, "mpPrevLayoutElement", &mpPrevLayoutElement, 0x03);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mContents", &mContents, 0x00), &KxArray::DTI);
    list->addClassRef(this, "mpExtendObj", &mpExtendObj, 0x02);
}

// Counts the pool's list chosen by mContentsPoolID, not the element's own mContents. Without a
// pool, or with an index outside it, the count is 0.
uint32_t cLayoutElement::getContentsCount() const {
    const cContentsPool::cContentsList* l = mpContentsPool ? mpContentsPool->getList(mContentsPoolID) : nullptr;
    return l ? l->mZoneContentsArray.mLength : 0;
}

cZoneContents* cLayoutElement::getContents(uint32_t index) const {
    const cContentsPool::cContentsList* l = mpContentsPool ? mpContentsPool->getList(mContentsPoolID) : nullptr;
    return l ? kxCast<cZoneContents>(l->mZoneContentsArray.getElement(index)) : nullptr;
}

void cLayoutElement::setContentsPoolID(int32_t id) {
    // With a pool of 3 lists, 0 to 2 are accepted, and 3 or -1 leave the old index in place.
    // Without a pool there is nothing to check against, so the value is stored as given.
    if (mpContentsPool && (id < 0 || uint32_t(id) >= mpContentsPool->mContentsListArray.mLength)) return;
    mContentsPoolID = id;
}

// Keeps the group and the pool index in step: both change together or, when no list has the group,
// neither does. The first match wins, so with list groups 4, 7, 7 a request for 7 selects index 1.
// Without a pool just the group is stored.
void cLayoutElement::setGroupNo(int32_t g) {
    if (!mpContentsPool) {
        GNo = g;
        return;
    }
    const KxArray& lists = mpContentsPool->mContentsListArray;
    for (uint32_t i = 0; i < lists.mLength; ++i) {
        const auto* l = kxCast<cContentsPool::cContentsList>(lists.mpArray[i]);
        if (l && l->mGroupID == g) {
            GNo = g;
            mContentsPoolID = int32_t(i);
            return;
        }
    }
}

// Copies settings and contents while this element keeps its own pool index and group. The contents
// are cloned into the pool list this element uses, so other elements on that list see the change
// too.
void cLayoutElement::copyFrom(const cLayoutElement* other) {
    if (!other) return;
    mPriority = other->mPriority;
    mIsEnable = other->mIsEnable;
    // The clone is finished before setShapeInfo deletes the old description, so this holds even
    // when other is this element.
    if (other->mShape.mpShapeInfo) mShape.setShapeInfo(cloneShape(other->mShape.mpShapeInfo));
    // Both lists come from this element's pool.
    cContentsPool::cContentsList* from = mpContentsPool ? mpContentsPool->getList(other->mContentsPoolID) : nullptr;
    cContentsPool::cContentsList* to = mpContentsPool ? mpContentsPool->getList(mContentsPoolID) : nullptr;
    // When both use one list, emptying the target would destroy the source before it is copied.
    if (!from || !to || from == to) return;
    deleteObjectsOf(to->mZoneContentsArray);
    for (uint32_t i = 0; i < from->mZoneContentsArray.mLength; ++i) {
        const auto* c = kxCast<cZoneContents>(from->mZoneContentsArray.mpArray[i]);
        // An entry that cannot be cloned is left out, so later ones move up and the copy may be
        // shorter than the source.
        if (cZoneContents* copy = c ? cloneContents(c) : nullptr) to->mZoneContentsArray.add(copy);
    }
}

// Unlike copyFrom, this takes over the pool index and group, written directly without the setters'
// checks, and leaves pool contents alone. The pool pointer, sibling links, mContents and extension
// object are not copied.
void cLayoutElement::assignFrom(const cLayoutElement& source) {
    if (&source == this) return;
    mPriority = source.mPriority;
    if (source.mShape.mpShapeInfo) mShape.setShapeInfo(cloneShape(source.mShape.mpShapeInfo));
    mContentsPoolID = source.mContentsPoolID;
    GNo = source.GNo;
    mIsEnable = source.mIsEnable;
    mIsDynamic = source.mIsDynamic;
    mIndex = source.mIndex;
}

// ---- grid

bool Grid::Cell::resize(uint32_t n) {
    // The old list goes first and its values are not carried over, so a refused size leaves the
    // cell empty rather than unchanged.
    if (mpLayoutIDList) kxFreeInstance(DTI, mpLayoutIDList);
    mpLayoutIDList = nullptr;
    mLayoutIDCount = 0;
    if (n == 0) return true;
    // The byte size must fit in 32 bits: 0x3FFFFFFF entries of 4 bytes pass, 0x40000000 are
    // refused.
    if (uint64_t(n) * sizeof(int32_t) > 0xFFFFFFFFull) return false;
    auto* block = static_cast<int32_t*>(kxAllocInstance(DTI, size_t(n) * sizeof(int32_t)));
    if (!block) return false;
    // Entries start at -1, so an unset one cannot be mistaken for index 0.
    for (uint32_t i = 0; i < n; ++i) block[i] = -1;
    mpLayoutIDList = block;
    mLayoutIDCount = n;
    return true;
}

void Grid::Cell::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addAccessor(this, PT_S32, "mLayoutIDList", &cellGet, &cellSet, 0xA0, &cellCount, &cellResize);
}

void Grid::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mMinGridPos", &mMinGridPos, 0x00);
    list->addField(this, PT_VECTOR3, "mMaxGridPos", &mMaxGridPos, 0x00);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mCell", mCell, 0x20, kCells), &Cell::DTI);
}

} // namespace nZone

// ---- listeners

void cZoneLayout::cListener::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpNext", &listenerNextGet, &listenerNextSet, 0x81),
                                &cListener::DTI);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpPrev", &listenerPrevGet, &listenerPrevSet, 0x81),
                                &cListener::DTI);
}

void cZoneLayout::cListenerList::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpTop", &listenerTopGet, &listenerTopSet, 0x81),
                                &cListener::DTI);
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "mpBottom", &listenerBottomGet, &listenerBottomSet, 0x81),
        &cListener::DTI);
}

// Unlinks the listeners without deleting them. The set of visited nodes stops the walk on a ring,
// which loaded links could form, and the size limit bounds a very long chain.
void cZoneLayout::cListenerList::clear() {
    std::unordered_set<cListener*> seen;
    for (cListener* n = mpTop; n && seen.size() < 65536 && seen.insert(n).second; n = n->mpNext) {
        // Neighbours are joined around n, but its own mpNext stays, since the loop steps on
        // through it. For A then B, removing A makes B the top, and removing B empties both ends.
        if (n->mpPrev) n->mpPrev->mpNext = n->mpNext;
        else mpTop = n->mpNext;
        if (n->mpNext) n->mpNext->mpPrev = n->mpPrev;
        else mpBottom = n->mpPrev;
    }
    // A walk cut short by a ring or the limit may leave the ends pointing at listeners, so they
    // are reset regardless.
    mpTop = nullptr;
    mpBottom = nullptr;
}

// ---- layout

cZoneLayout::~cZoneLayout() {
    // The elements sit in a raw block and need this call to run their destructors and free it.
    resizeElements(0);
    for (nZone::Grid::Cell& c : mGrid.mCell) c.resize(0);
    mListenerList.clear();
}

void cZoneLayout::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "mHandle", &mHandle, 0x01);
    list->addField(this, PT_STRING, "mCategoryName", &mCategoryName, 0x01);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mContentsPool", &mContentsPool, 0x00),
                                &nZone::cContentsPool::DTI);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASS, "mLayoutElementArray", &layoutElementGet,
                                                  &layoutElementSet, 0xA0, &layoutElementCount, &layoutElementResize),
                                &nZone::cLayoutElement::DTI);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mGrid", &mGrid, 0x01), &nZone::Grid::DTI);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mListenerList", &mListenerList, 0x01),
                                &cListenerList::DTI);
}

// Rebuilds the block with n default elements; nothing is kept from the old ones, and pointers from
// getElement become invalid. On false the layout is left with no elements.
bool cZoneLayout::resizeElements(uint32_t n) {
    for (uint32_t i = 0; i < mElementCount; ++i) mpElements[i].~cLayoutElement();
    if (mpElements) kxFreeInstance(nZone::cLayoutElement::DTI, mpElements);
    mpElements = nullptr;
    mElementCount = 0;
    if (n == 0) return true;
    const uint64_t bytes = uint64_t(n) * sizeof(nZone::cLayoutElement);
    if (bytes > 0xFFFFFFFFull) return false;
    void* block = kxAllocInstance(nZone::cLayoutElement::DTI, size_t(bytes));
    if (!block) return false;
    mpElements = static_cast<nZone::cLayoutElement*>(block);
    for (uint32_t i = 0; i < n; ++i) new (&mpElements[i]) nZone::cLayoutElement;
    // The count is set once every element is constructed, so it never covers raw memory.
    mElementCount = n;
    return true;
}

void cZoneLayout::setElement(uint32_t i, const nZone::cLayoutElement& source) {
    if (i >= mElementCount) return;
    mpElements[i].assignFrom(source);
    // assignFrom brings the source's index along, so the slot number is put back: a source with
    // index 7 stored in slot 2 ends with 2.
    mpElements[i].mIndex = i;
}

// Moves the grid bounds and the shapes by the same offset, so they keep their relative positions
// and the cell lists can stay as they are. Elements without a description are passed over.
void cZoneLayout::shift(const vector3& offset) {
    mGrid.mMinGridPos = kxv::add(mGrid.mMinGridPos, offset);
    mGrid.mMaxGridPos = kxv::add(mGrid.mMaxGridPos, offset);
    for (uint32_t i = 0; i < mElementCount; ++i)
        if (nZone::ShapeInfoBase* s = mpElements[i].mShape.mpShapeInfo) s->translate(offset);
}
