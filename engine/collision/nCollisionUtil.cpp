/*
 * Gives the collision code its shared helpers: filter words, property nodes, an owner link and, as
 * the largest part, a reflective deep copy. cloneInto creates an object and copyInto fills it by
 * walking the property lists of source and target; copyNode handles one pair of nodes and calls
 * back into either of them for nested objects. One CopyPath per outer call runs through the
 * recursion and bounds it. The owner link reports a loss only after setCollisionOwner has
 * registered an owner.
 */
#include "engine/collision/nCollisionUtil.h"

#include "engine/app/cResource.h"
#include "engine/app/cSystem.h"
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>

namespace nCollision {
KX_IMPLEMENT_CLASS_FLAGS(cAllocaterIntermediate, KxObject, "nCollision::cAllocaterIntermediate", 0)
} // namespace nCollision

namespace nCollisionUtil {
KX_IMPLEMENT_CLASS_FLAGS(cOwnerSystem, KxObject, "nCollisionUtil::cOwnerSystem", 0)
KX_IMPLEMENT_CLASS_FLAGS(cThreadFunc, KxThread, "nCollisionUtil::cThreadFunc", 0)
KX_IMPLEMENT_CLASS_FLAGS(cThreadFunc32, KxThread, "nCollisionUtil::cThreadFunc32", 0)
KX_IMPLEMENT_CLASS_FLAGS(cThreadFunc32X2, KxThread, "nCollisionUtil::cThreadFunc32X2", 0)
} // namespace nCollisionUtil

uint32_t ScrollCollisionFilter::getGroupNo() const {
    // Without this exit the loop below would find no set bit to stop at. A mask of 0x0C stops at
    // bit 2 and returns 2.
    if (!mGroup) return 0;
    uint32_t i = 0;
    while (!(mGroup & (1u << i))) ++i;
    return i;
}

void addU32PropertyPair(ScrollCollisionFilter* filter, KxPropertyList* list, KxObject* owner, const char* typeLabel,
                        const char* groupLabel) {
    if (!filter || !list) return;
    KxPropertyNode type;
    type.initField(owner, PT_U32, typeLabel, &filter->mType, 0);
    list->addProperty(type);
    KxPropertyNode group;
    group.initField(owner, PT_U32, groupLabel, &filter->mGroup, 0);
    list->addProperty(group);
}

namespace nCollisionUtil {

void cOwnerSystem::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "RegistOwner", &mRegistOwner);
}

// Each body stops its thread before the members it reads are gone.
cThreadFunc::~cThreadFunc() { stopAndWait(); }
cThreadFunc32::~cThreadFunc32() { stopAndWait(); }
cThreadFunc32X2::~cThreadFunc32X2() { stopAndWait(); }

void cThreadFunc::run(uint32_t) {
    if (mpFunc) mpFunc->call();
}
void cThreadFunc32::run(uint32_t) {
    if (mpFunc) mpFunc->call(mpFunc->mWord);
}
void cThreadFunc32X2::run(uint32_t) {
    if (mpFunc) mpFunc->call(mpFunc->mWord0, mpFunc->mWord1);
}

bool isUserObjectClass(const KxDTI* d) {
    if (!d || d->isAbstract() || d->isRetired()) return false;
    return !d->isKindOf(&cSystem::DTI) && !d->isKindOf(&cUnit::DTI) && !d->isKindOf(&cResource::DTI) &&
           !d->isKindOf(&KxThread::DTI);
}

} // namespace nCollisionUtil

void addCollisionResourceItem(KxPropertyList* list, void* owner, const char* name, void (*get)(), void (*set)(),
                              uint16_t flags) {
    KxPropertyNode n;
    n.initCustomAccessor(owner, name, "resource", get, set, flags, nullptr, nullptr);
    list->addProperty(n);
}

void setCollisionOwner(nCollisionUtil::cOwnerSystem* link, KxObject* owner) {
    if (!link || !owner) return;
    link->mpOwner = owner;
    link->mRegistOwner = true;
    // Settled at registration, so the alive check can cast to cUnit without asking for the class
    // again.
    link->mIsOwnerUnit = owner->isKindOf(&cUnit::DTI) ? 1 : 0;
}

bool isCollisionOwnerAlive(const nCollisionUtil::cOwnerSystem* link) {
    if (!link || !link->mRegistOwner) return true;
    KxObject* owner = link->mpOwner;
    if (!owner || !owner->isValid()) return false;
    if (link->mIsOwnerUnit) {
        const auto* u = static_cast<const cUnit*>(owner);
        // A unit on no move line skips the flag test and counts as alive.
        if (u->getMoveLine() != cUnit::kNoLine && u->getBeFlag() >= cUnit::BE_KILL) return false;
    }
    return true;
}

namespace {

constexpr uint32_t kMaxCopyDepth = 16;

// The sources being copied, outermost first.
struct CopyPath {
    const KxObject* objects[kMaxCopyDepth];
    uint32_t depth = 0;
    // Looks at the current path, not at everything copied so far: in A to B to A the second A is
    // refused, while an object reached from two siblings is entered both times.
    bool canEnter(const KxObject* o) const {
        if (depth >= kMaxCopyDepth) return false;
        for (uint32_t i = 0; i < depth; ++i)
            if (objects[i] == o) return false;
        return true;
    }
};

KxObject* copyInto(KxObject* source, KxObject* target, bool exact, CopyPath& path);

KxObject* cloneInto(KxObject* source, bool exact, CopyPath& path) {
    // A refused source gives null, so a reference that would close a circle is not cloned and its
    // empty slot stays empty.
    if (!source || !path.canEnter(source)) return nullptr;
    KxObject* o = source->getDTI()->newInstance();
    if (!o) return nullptr;
    copyInto(source, o, exact, path);
    return o;
}

bool isArrayObject(const KxObject* o, bool exact) {
    return exact ? o->getDTI() == &KxArray::DTI : o->isKindOf(&KxArray::DTI);
}

void copyNode(KxPropertyNode& t, KxPropertyNode& s, bool exact, CopyPath& path) {
    uint32_t count = 1;
    if (s.isArray()) {
        count = s.getCount();
        // Only a target array behind an accessor is resized; otherwise its own size caps the copy.
        // Five source elements into a fixed array of three copy the first three.
        if (t.isArray() && t.isAccessor() && t.getCount() != count) t.setCount(count);
        const uint32_t room = t.isArray() ? t.getCount() : 1;
        if (room < count) count = room;
    }
    for (uint32_t k = 0; k < count; ++k) {
        // The index selects the element the node calls act on, so both nodes advance together and
        // return to 0 after the loop.
        s.mIndex = k;
        t.mIndex = k;
        if (s.mType == PT_CLASS || s.mType == PT_CLASSREF) {
            KxObject* from = s.getObject();
            // A null source object does not clear the target: whatever it holds stays.
            if (!from) continue;
            KxObject* into = t.getObject();
            if (into == from) continue;   // one object: nothing to copy
            if (into) {
                copyInto(from, into, exact, path);
            } else if (t.mType == PT_CLASSREF) {
                // A reference-only slot shares the object: a clone there
                // would belong to no one.
                if (t.mFlags & PF_REFONLY) {
                    t.setPointer(from);
                } else if (KxObject* clone = cloneInto(from, false, path)) {
                    t.setPointer(clone);
                }
            }
        } else {
            KxPropertyNode::copyValue(t, s);
        }
    }
    s.mIndex = 0;
    t.mIndex = 0;
}

KxObject* copyInto(KxObject* source, KxObject* target, bool exact, CopyPath& path) {
    if (!source || !target) return nullptr;
    // Loaded objects can refer to each other in a circle: an object on the
    // path is not entered again, and the walk has a depth limit.
    if (!path.canEnter(source)) return target;
    // canEnter has just shown the depth to be below 16, so the index is in range. The decrement at
    // the end must match, or a sibling could not enter this object again.
    path.objects[path.depth++] = source;
    bool skipArrayMembers = false;
    if (isArrayObject(source, exact) && target->isKindOf(&KxArray::DTI)) {
        auto* s = static_cast<KxArray*>(source);
        auto* t = static_cast<KxArray*>(target);
        if (s->mAutoDelete) {
            t->mAutoDelete = true;
            for (uint32_t i = 0; i < s->mLength; ++i) {
                KxObject* e = s->mpArray[i];
                KxObject* copy = nullptr;
                // An element that is null, refused or not creatable is added as null, so the
                // elements after it keep their places.
                if (e && path.canEnter(e)) {
                    copy = e->getDTI()->newInstance();
                    if (copy) copyInto(e, copy, false, path);
                }
                // A failed add leaves the copy without an owner, so it is deleted here.
                if (t->add(copy) == 0xFFFFFFFFu) delete copy;
            }
            skipArrayMembers = true;
        } else {
            t->assign(*s);
        }
    }
    KxPropertyList targetList, sourceList;
    target->createPropertyList(&targetList);
    source->createPropertyList(&sourceList);
    KxPropertyNode* t = targetList.getFirst();
    // Finds the target's first property in the source; from there both lists advance in step, with
    // only the types compared. Target A, B against source X, A, B pairs A with A and B with B.
    // Without a match no property is copied.
    KxPropertyNode* s = t ? sourceList.findByTypeAndName(t->mType, t->mName) : nullptr;
    for (; t && s; t = t->mpNewer, s = s->mpNewer) {
        // Leaves out values that are derived or not saved, such as "Matrix Move" of
        // cScrCollisionMoveMatrix, which has no setter.
        if (t->mFlags & (PF_READONLY | PF_NOSAVE)) continue;
        // The loop above has already filled the array with clones, so these two members must not
        // be copied over it.
        if (skipArrayMembers && (std::strcmp(t->mName, "mAutoDelete") == 0 || std::strcmp(t->mName, "mpArray") == 0))
            continue;
        if (t->mType != s->mType) continue;
        copyNode(*t, *s, exact, path);
    }
    --path.depth;
    return target;
}

} // namespace

KxObject* cloneCollisionObject(KxObject* source, bool exactArray) {
    CopyPath path;
    return cloneInto(source, exactArray, path);
}

KxObject* copyCollisionObject(KxObject* source, KxObject* target, bool exactArray) {
    CopyPath path;
    return copyInto(source, target, exactArray, path);
}

uint16_t getPropertyVersion(KxObject* object) {
    if (!object) return 0;
    KxPropertyList list;
    object->createPropertyList(&list);
    const KxPropertyNode* first = list.getFirst();
    // A "ver" in any later place is ignored, and a result of 0 can mean either no version or a
    // stored 0.
    if (!first || first->mType != PT_U16 || !first->mName || std::strcmp(first->mName, "ver") != 0) return 0;
    return first->getU16();
}
