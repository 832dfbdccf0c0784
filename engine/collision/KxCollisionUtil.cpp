// The collision utility containers.
#include "engine/collision/KxCollisionUtil.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>
#include <functional>
#include <unordered_set>
#include <vector>

namespace KxCollisionUtil {

KX_IMPLEMENT_CLASS_FLAGS(KxArrayCustom, KxArray, "KxCollisionUtil::KxArrayCustom", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxDataBuffer, KxObject, "KxCollisionUtil::KxDataBuffer", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxFuncBase, KxObject, "KxCollisionUtil::KxFuncBase", 0)
// The derived function objects name KxObject as their parent record.
KX_IMPLEMENT_CLASS_FLAGS(KxFunc, KxObject, "KxCollisionUtil::KxFunc", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxFunc32, KxObject, "KxCollisionUtil::KxFunc32", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxFunc32X2, KxObject, "KxCollisionUtil::KxFunc32X2", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxFuncPtr, KxObject, "KxCollisionUtil::KxFuncPtr", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxFuncPtr32, KxObject, "KxCollisionUtil::KxFuncPtr32", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxDtiObject, KxObject, "KxCollisionUtil::KxDtiObject", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxDtiSelecter, KxObject, "KxCollisionUtil::KxDtiSelecter", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxDtiArray, KxObject, "KxCollisionUtil::KxDtiArray", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxDtiArray::KxDtiSave, KxObject, "KxCollisionUtil::KxDtiArray::KxDtiSave", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxListElement, KxObject, "KxCollisionUtil::KxListElement", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxList, KxObject, "KxCollisionUtil::KxList", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxTreeElement, KxObject, "KxCollisionUtil::KxTreeElement", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxTree, KxObject, "KxCollisionUtil::KxTree", 0)
KX_IMPLEMENT_CLASS_FLAGS(KxTreeDTI, KxTree, "KxCollisionUtil::KxTreeDTI", 0)

namespace {
constexpr uint16_t kAccessorRo = PF_ACCESSOR | PF_READONLY;           // 0x81
constexpr uint16_t kAccessorRoNs = PF_ACCESSOR | PF_READONLY | PF_NOSAVE;   // 0x83
} // namespace

// ---- KxArrayCustom ----

KxArrayCustom::~KxArrayCustom() { delete mpElementClass; }

// Only the slot changes: the element it held before is not deleted, even with mAutoDelete set, and
// remains the caller's concern.
void KxArrayCustom::setElement(uint32_t index, KxObject* element) {
    if (index < mLength) mpArray[index] = element;
}

KxObject* KxArrayCustom::getElement(uint32_t index) { return index < mLength ? mpArray[index] : nullptr; }

// Shrinking with mAutoDelete deletes the dropped elements from the end backwards; shrinking
// without it just lowers the length. Growing fills the new slots with fresh instances or with
// null, as mCreateOnGrow and mpElementClass decide.
bool KxArrayCustom::setLength(uint32_t n) {
    const uint32_t length = mLength;
    if (mAutoDelete && n < length) {
        for (uint32_t i = length; i-- > n;) {
            KxObject* e = mpArray[i];
            // Cleared before the delete, so that code run by the element's destructor cannot find
            // the dying object in the array.
            mpArray[i] = nullptr;
            delete e;
        }
        mLength = n;
        return true;
    }
    if (n <= length) {
        mLength = n;
        return true;
    }
    // Both the switch and a chosen class are needed for creation; if either is missing, the new
    // slots are null.
    KxDTI* record = (mCreateOnGrow && mpElementClass) ? mpElementClass->mpDTI : nullptr;
    // The block is had before anything is created, so a failure leaves the
    // array as it was. Creation grows it by 16 entries at a time.
    uint32_t capacity = mCapacity;
    // From a capacity of 0, growing to 20 with creation reserves 32 entries (16, then 32); without
    // creation it reserves exactly 20. If adding 16 would wrap round, the loop goes straight to n.
    if (record) {
        while (capacity < n) capacity = capacity + 16 < capacity ? n : capacity + 16;
    } else if (capacity < n) {
        capacity = n;
    }
    if (capacity > mCapacity) {
        setCapacity(capacity);
        // The outcome of setCapacity is read from mCapacity. At this point neither the length nor
        // a slot has been touched.
        if (mCapacity < capacity) return false;
    }
    // The slots are written in full, since after an earlier shrink they may still hold old
    // pointers. The length rises only once they are filled.
    for (uint32_t i = length; i < n; ++i) mpArray[i] = record ? record->newInstance() : nullptr;
    mLength = n;
    return true;
}

const char* KxArrayCustom::getArrayDTIName() const {
    if (!mLength || !mpArray[0]) return "";
    return mpArray[0]->getDTI()->getName();
}

namespace {
uint8_t customGetAutoDelete(void* o, uint32_t) { return static_cast<KxArrayCustom*>(o)->mAutoDelete; }
void customSetAutoDelete(void* o, uint8_t v, uint32_t) { static_cast<KxArrayCustom*>(o)->mAutoDelete = v != 0; }
uint32_t customGetLength(void* o, uint32_t) { return static_cast<KxArrayCustom*>(o)->mLength; }
// Both the mLength property and the resize callback of mpArray come through here, so one limit
// covers both. A length of 0x10000 is accepted; 0x10001 is ignored and the array keeps its present
// length.
void customResize(void* o, uint32_t n) {
    // A length from a file is refused past the object table.
    if (n > KxArrayCustom::kMaxFileLength) return;
    static_cast<KxArrayCustom*>(o)->setLength(n);
}
void customSetLength(void* o, uint32_t n, uint32_t) { customResize(o, n); }
const char* customGetDTIName(void* o, uint32_t) { return static_cast<KxArrayCustom*>(o)->getArrayDTIName(); }
// Does nothing: the name shown follows from the first element and cannot be set by itself.
void customSetDTIName(void*, KxString*, uint32_t) {}
// Element access goes through the virtual getElement and setElement, so a derived array's
// overrides and the range checks apply to properties too.
KxObject* customGetElement(void* o, uint32_t i) { return static_cast<KxArrayCustom*>(o)->getElement(i); }
void customSetElement(void* o, KxObject* v, uint32_t i) { static_cast<KxArrayCustom*>(o)->setElement(i, v); }
uint32_t customCount(void* o) { return static_cast<KxArrayCustom*>(o)->mLength; }
} // namespace

void KxArrayCustom::createPropertyList(KxPropertyList* list) {
    // Ownership is the owner's, never a file's (as for every array).
    list->addAccessor(this, PT_BOOL, "mAutoDelete", &customGetAutoDelete, &customSetAutoDelete, PF_NOLOAD);
    list->addAccessor(this, PT_U32, "mLength", &customGetLength, &customSetLength, kAccessorRoNs);
    list->addAccessor(this, PT_STRING, "ArrayDTI", &customGetDTIName, &customSetDTIName, kAccessorRoNs);
    list->addMarker(PT_GROUP, "Array Element", 6);
    // The elements are of the class the array was made for.
    const KxDTI* element = mpElementClass && mpElementClass->mpDTI ? mpElementClass->mpDTI : &KxObject::DTI;
    // The owning flag is taken from mAutoDelete at the moment the list is built; a list made
    // earlier does not follow a later change.
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "mpArray", &customGetElement, &customSetElement,
                          static_cast<uint16_t>(PF_ARRAY | (mAutoDelete ? PF_OWNING : 0)), &customCount, &customResize),
        element);
    list->addMarker(PT_GROUPEND, "", 2);
}

// ---- KxDataBuffer ----

KxDataBuffer::~KxDataBuffer() {
    // Whoever fills mpData must allocate it from this same class allocator, because the block is
    // returned there.
    if (mpData) DTI.getAllocator()->free(mpData);
    mpData = nullptr;
}

// ---- the function objects ----

KxFuncBase::~KxFuncBase() { setName(nullptr); }

// Keeps its own copy of the text. The old name is freed before text is read, so text must not
// point into the present name. Null or empty text, or a failed allocation, leaves mpName null,
// which getName reports as an empty string.
void KxFuncBase::setName(const char* text) {
    // Named explicitly as the base's allocator, so a name set through a derived function object
    // and freed by the base destructor uses the same one.
    KxAllocator* a = KxFuncBase::DTI.getAllocator();
    if (mpName) a->free(mpName);
    mpName = nullptr;
    if (!text || !*text) return;
    const size_t n = std::strlen(text) + 1;
    if (auto* p = static_cast<char*>(a->alloc(n, 1))) {
        std::memcpy(p, text, n);
        mpName = p;
    }
}

namespace {
const char* funcGetName(void* o, uint32_t) { return static_cast<KxFuncBase*>(o)->getName(); }
void funcSetName(void* o, KxString* v, uint32_t) { static_cast<KxFuncBase*>(o)->setName(v ? v->c_str() : nullptr); }
} // namespace

void KxFuncBase::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_STRING, "name", &funcGetName, &funcSetName, PF_ACCESSOR);
    // The owner is only referred to: the function object does not delete it.
    list->addClassRef(this, "mpOwner", &mpOwner, PF_REFONLY);
}

// Through std::invoke: a direct call of the member pointer, under the
// sanitizers, makes GCC 12 warn of an uninitialised temporary
// (-Wmaybe-uninitialized) that is not there.
void KxFunc::call() {
    // A missing owner or function makes the call do nothing. The member pointer is typed on
    // KxObject, so a derived class's member has to be cast to it, and mpOwner must then really be
    // of that class.
    const Member f = mFunc;
    if (mpOwner && f) std::invoke(f, mpOwner);
}
void KxFunc32::call(uint32_t a) {
    // The value passed on is the argument; the stored mWord plays no part in the call.
    const Member f = mFunc;
    if (mpOwner && f) std::invoke(f, mpOwner, a);
}
void KxFunc32X2::call(uint32_t a, uint32_t b) {
    const Member f = mFunc;
    if (mpOwner && f) std::invoke(f, mpOwner, a, b);
}

// ---- type-record holders ----

namespace {
const char* dtiName(const KxDTI* d) { return d && d->getName() ? d->getName() : ""; }

const char* holderGetName(void* o, uint32_t) { return dtiName(static_cast<KxDtiObject*>(o)->mpDTI); }
// A null string clears the choice here, whereas selSetName below leaves the selection as it is.
void holderSetName(void* o, KxString* v, uint32_t) {
    static_cast<KxDtiObject*>(o)->mpDTI = v ? KxDTI::findByName(v->c_str(), KxDTI::root()) : nullptr;
}
uint32_t holderGetId(void* o, uint32_t) {
    const KxDTI* d = static_cast<KxDtiObject*>(o)->mpDTI;
    return d ? d->getClassId() : 0;
}
void holderSetId(void* o, uint32_t id, uint32_t) { static_cast<KxDtiObject*>(o)->mpDTI = KxDTI::findById(id); }

uint32_t selGetId(void* o, uint32_t) {
    const KxDTI* d = static_cast<KxDtiSelecter*>(o)->mpDTI;
    return d ? d->getClassId() : 0;
}
void selSetId(void* o, uint32_t id, uint32_t) { static_cast<KxDtiSelecter*>(o)->select(KxDTI::findById(id)); }
// No selection reads as "-", so it can be told from a record whose name is missing, which reads as
// an empty string.
const char* selGetName(void* o, uint32_t) {
    const KxDTI* d = static_cast<KxDtiSelecter*>(o)->mpDTI;
    return d ? dtiName(d) : "-";
}
void selSetName(void* o, KxString* v, uint32_t) {
    if (v) static_cast<KxDtiSelecter*>(o)->select(KxDTI::findByName(v->c_str(), KxDTI::root()));
}
} // namespace

// Both properties are views of the single mpDTI pointer. The id carries PF_NOSAVE and the name
// does not, so the name is what can stand for the record in saved data.
void KxDtiObject::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_STRING, "DtiName", &holderGetName, &holderSetName, kAccessorRo);
    list->addAccessor(this, PT_U32, "DtiID", &holderGetId, &holderSetId, kAccessorRoNs);
}

void KxDtiSelecter::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_U32, "DtiDropDownList", &selGetId, &selSetId, PF_ACCESSOR | PF_NOSAVE);
    list->addMarker(PT_GROUP, "EditDTIInfo", 6);
    list->addAccessor(this, PT_STRING, "EditDtiName", &selGetName, &selSetName, kAccessorRo);
    list->addAccessor(this, PT_U32, "EditDtiID", &selGetId, &selSetId, kAccessorRoNs);
    list->addMarker(PT_GROUPEND, "", 2);
}

KxDtiArray::KxDtiSave::~KxDtiSave() {
    if (mpName) kxGetAllocator(kGlobalCategory)->free(mpName);
    mpName = nullptr;
}

// With n = 2 and "ab" the block is 5 bytes: two spaces, the two letters and the closing zero.
// Unlike KxFuncBase::setName, empty text still gets a block of its own. The old name is freed
// first, so text must not point into it.
void KxDtiArray::KxDtiSave::setName(uint32_t n, const char* text) {
    KxAllocator* a = kxGetAllocator(kGlobalCategory);
    if (mpName) a->free(mpName);
    mpName = nullptr;
    if (!text) text = "";
    const size_t length = std::strlen(text);
    // Compared by subtraction, so for text shorter than kMaxBlock a huge n is refused before the
    // sum in the allocation could wrap. The name is then left null, which saveGetName shows as an
    // empty string.
    if (n > KxAllocator::kMaxBlock - length - 1) return;
    auto* p = static_cast<char*>(a->alloc(n + length + 1, 16));
    if (!p) return;
    std::memset(p, ' ', n);
    std::memcpy(p + n, text, length + 1);
    mpName = p;
}

namespace {
const char* saveGetName(void* o, uint32_t) {
    const char* t = static_cast<KxDtiArray::KxDtiSave*>(o)->mpName;
    return t ? t : "";
}
void saveSetName(void* o, KxString* v, uint32_t) {
    static_cast<KxDtiArray::KxDtiSave*>(o)->setName(0, v ? v->c_str() : "");
    if (v) *v = nullptr;   // the passed string is released
}
} // namespace

void KxDtiArray::KxDtiSave::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_STRING, "Name", &saveGetName, &saveSetName, kAccessorRo);
}

// ---- lists and trees ----
// A file can make an element reachable twice (a cycle, a shared next or
// child); each is deleted once. A detached element's own destructor then
// finds nothing more to delete.

KxListElement::~KxListElement() {
    // With the flag off, neither the object nor the next element belongs to this one, and both are
    // left alone.
    if (!mFlgAutoDelete) return;
    std::vector<KxListElement*> chain;
    // Objects and elements share one set, and it starts with this element, so a chain that loops
    // back to its head ends there instead of deleting it again.
    std::unordered_set<const void*> seen{this};
    KxListElement* e = this;
    // Objects first, in chain order, as the chain's own deletion would.
    while (e) {
        if (e->mFlgAutoDelete) {
            KxObject* o = e->mpObject;
            e->mpObject = nullptr;
            if (o && seen.insert(o).second) delete o;
        }
        // Ownership stops at the first element whose flag is off. In a chain A, B, C with B's flag
        // off, deleting A also deletes B, but B's object and C stay.
        KxListElement* next = e->mFlgAutoDelete ? e->mpNext : nullptr;
        e->mpNext = nullptr;
        // Clearing the flag makes this element's own destructor return at its first test when the
        // loop below deletes it; otherwise each delete would walk the chain again.
        e->mFlgAutoDelete = false;
        if (next && !seen.insert(next).second) next = nullptr;
        if (next) chain.push_back(next);
        e = next;
    }
    for (size_t i = chain.size(); i-- > 0;) delete chain[i];
}

void KxListElement::createPropertyList(KxPropertyList* list) {
    const uint16_t own = mFlgAutoDelete ? PF_OWNING : 0;
    list->addClassRef<KxObject>(this, "mpObject", &mpObject, own);
    // Ownership is the owner's, never a file's.
    list->addField(this, PT_BOOL, "mFlgAutoDelete", &mFlgAutoDelete, PF_NOLOAD);
    // Only the forward link can own. An owning mpBack as well would give each inner element two
    // owners.
    list->addClassRef(this, "mpNext", &mpNext, own);
    list->addClassRef(this, "mpBack", &mpBack, PF_REFONLY);
}

KxList::~KxList() {
    // Deleting the root is enough, since its destructor follows the chain as far as the flags
    // allow. mpTail is not deleted here, being only a reference into that chain.
    if (mFlgAutoDelete) delete mpRoot;
}

void KxList::createPropertyList(KxPropertyList* list) {
    list->addClassRef(this, "mpRoot", &mpRoot, mFlgAutoDelete ? PF_OWNING : 0);
    list->addClassRef(this, "mpTail", &mpTail, PF_REFONLY);
    list->addField(this, PT_BOOL, "mFlgAutoDelete", &mFlgAutoDelete, PF_NOLOAD);
}

KxTreeElement::~KxTreeElement() {
    // The recursion's order with a work list: an element's object, then its
    // next, then its child; each element freed after all it owns.
    if (!(mDeleteObject && mpObject) && !(mDeleteNext && mpNext) && !(mDeleteChild && mpChild)) return;
    struct Frame {
        KxTreeElement* e;
        int stage;
    };
    // Each frame is an element and the next step due for it. For a root R with next N and child C,
    // the objects go in the order R, N, C; then N is freed before C's turn, and R is left to the
    // running destructor.
    std::vector<Frame> work{{this, 0}};
    std::unordered_set<const void*> seen{this};
    // Detaches a link and queues its target if the flag says it is owned and it has not been met
    // before. The link and flag are cleared in either case, so nothing can follow them a second
    // time.
    auto take = [&](KxTreeElement*& p, uint8_t& flag) {
        KxTreeElement* q = flag ? p : nullptr;
        p = nullptr;
        flag = 0;
        if (q && seen.insert(q).second) work.push_back({q, 0});
    };
    while (!work.empty()) {
        Frame& f = work.back();
        // Copied out because take may grow the work list and move its frames, after which f is no
        // longer valid. The stage is advanced in the switch for the same reason, before a step can
        // push.
        KxTreeElement* e = f.e;
        switch (f.stage++) {
        case 0:
            if (e->mDeleteObject) {
                KxObject* o = e->mpObject;
                e->mpObject = nullptr;
                if (o && seen.insert(o).second) delete o;
            }
            e->mDeleteObject = 0;
            take(e->mpNext, e->mDeleteNext);
            break;
        case 1:
            take(e->mpChild, e->mDeleteChild);
            break;
        default:
            work.pop_back();
            // The element this destructor runs for is already being destroyed and must not be
            // deleted here. The others have lost their links and flags by now, so their
            // destructors return at the first test.
            if (e != this) delete e;
            break;
        }
    }
}

// The three delete flags are not properties themselves; they show only as the owning flag on the
// links, read when the list is built. Parent and back links are plain references, which keeps
// ownership running one way.
void KxTreeElement::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_STRING, "mName", &mName);
    list->addClassRef<KxObject>(this, "mpObject", &mpObject, mDeleteObject ? PF_OWNING : 0);
    list->addMarker(PT_GROUP, "Parent_Child", 6);
    list->addClassRef(this, "mpParent", &mpParent, PF_REFONLY);
    list->addClassRef(this, "mpChild", &mpChild, mDeleteChild ? PF_OWNING : 0);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_GROUP, "Slibing", 6);
    list->addClassRef(this, "mpBack", &mpBack, PF_REFONLY);
    list->addClassRef(this, "mpNext", &mpNext, mDeleteNext ? PF_OWNING : 0);
    list->addMarker(PT_GROUPEND, "", 2);
}

KxTree::~KxTree() {
    // A tree owns its root unless told otherwise, while a KxList starts out not owning. Clear
    // mDeleteRoot when the root belongs to someone else.
    if (mDeleteRoot) delete mpRoot;
}

void KxTree::createPropertyList(KxPropertyList* list) {
    list->addClassRef(this, "mpRoot", &mpRoot, mDeleteRoot ? PF_OWNING : 0);
}

} // namespace KxCollisionUtil
