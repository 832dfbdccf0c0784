/*
 * Provides a growable array of object pointers and a map from 32-bit keys to pointers. The array
 * may own its elements: mAutoDelete decides whether removing, resizing through setLength,
 * assigning or destroying deletes them. Growth goes through setCapacity, which reports failure
 * only by leaving the capacity as it was, so callers check it again. The maps chain their nodes in
 * one bucket table, and each also lists its own nodes in insertion order for getAt and clear.
 */
#include "engine/core/KxArray.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>

KX_IMPLEMENT_CLASS(KxArray, KxObject)
KX_IMPLEMENT_CLASS(KxHeapArray, KxArray)
KX_IMPLEMENT_CLASS(KxMap, KxObject)

// ---- KxArray ----
// The pointer block always comes from KxArray's own record, whatever the
// class of the array object.

KxArray::~KxArray() {
    if (mAutoDelete) deleteAll();
    freeBlock();
}

// Leaves a null pointer behind, so calling it again, as the destructor does after deleteAll, is
// harmless.
void KxArray::freeBlock() {
    if (mpArray) KxArray::DTI.getAllocator()->free(mpArray);
    mpArray = nullptr;
    mLength = mCapacity = 0;
}

// Never goes below the length, so no element is cut off. Zero on an empty array just frees the
// block.
void KxArray::setCapacity(uint32_t n) {
    if (n < mLength) n = mLength;
    KxObject** block = nullptr;
    if (n) {
        block = static_cast<KxObject**>(KxArray::DTI.getAllocator()->alloc(size_t(n) * sizeof(KxObject*), 16));
        if (!block) return;   // keep the old block: the array stays as it was
        std::memset(block, 0, size_t(n) * sizeof(KxObject*));
        if (mLength) std::memcpy(block, mpArray, size_t(mLength) * sizeof(KxObject*));
    }
    if (mpArray) KxArray::DTI.getAllocator()->free(mpArray);
    mpArray = block;
    mCapacity = n;
}

// Grows in steps of 16: the 17th element added to a fresh array takes the capacity from 16 to 32.
uint32_t KxArray::add(KxObject* element) {
    if (mLength >= mCapacity) {
        setCapacity(mCapacity + 16);
        if (mLength >= mCapacity) return 0xFFFFFFFFu;   // no memory: nothing added
    }
    mpArray[mLength] = element;
    return mLength++;
}

void KxArray::resize(uint32_t n) {
    if (n > mCapacity) {
        setCapacity(n);
        if (n > mCapacity) return;
    }
    // Shrinking leaves old pointers above the length, so growing again must clear them: going from
    // 5 to 2 to 4 nulls slots 2 and 3.
    for (uint32_t i = mLength; i < n; ++i) mpArray[i] = nullptr;
    mLength = n;
}

// An owning array loses all its elements, not just those past n, and ends with n nulls. Otherwise
// those below n stay.
void KxArray::setLength(uint32_t n) {
    if (mAutoDelete) deleteAll();
    resize(n);
}

KxArray& KxArray::assign(const KxArray& source) {
    if (&source == this) return *this;
    // The copy is built before anything old is dropped, so running out of memory leaves this array
    // intact.
    KxObject** block = nullptr;
    if (source.mCapacity) {
        block = static_cast<KxObject**>(
            KxArray::DTI.getAllocator()->alloc(size_t(source.mCapacity) * sizeof(KxObject*), 16));
        if (!block) return *this;
        std::memset(block, 0, size_t(source.mCapacity) * sizeof(KxObject*));
        if (source.mLength) std::memcpy(block, source.mpArray, size_t(source.mLength) * sizeof(KxObject*));
    }
    if (mAutoDelete) deleteAll();
    freeBlock();
    mpArray = block;
    mLength = source.mLength;
    mCapacity = source.mCapacity;
    mAutoDelete = false;   // one owner: the source keeps its elements
    return *this;
}

bool KxArray::insert(KxObject* element, uint32_t index) {
    const uint32_t length = mLength;
    if (index > length) return false;
    // An empty slot is filled in place, without a shift: X at 1 in [A, null, C] gives [A, X, C],
    // while X at 0 gives [X, A, null, C].
    if (index < length && !mpArray[index]) {
        mpArray[index] = element;
        return true;
    }
    if (add(nullptr) == 0xFFFFFFFFu) return false;
    for (uint32_t i = length; i > index; --i) mpArray[i] = mpArray[i - 1];
    mpArray[index] = element;
    return true;
}

void KxArray::removeAt(uint32_t index) {
    if (index >= mLength) return;
    KxObject* e = mpArray[index];
    if (mAutoDelete && e) delete e;
    std::memmove(mpArray + index, mpArray + index + 1, size_t(mLength - index - 1) * sizeof(KxObject*));
    // The move leaves the last pointer in two slots, so the spare one is cleared.
    mpArray[--mLength] = nullptr;
}

void KxArray::remove(KxObject* element) {
    for (uint32_t i = 0; i < mLength; ++i) {
        if (mpArray[i] == element) {
            removeAt(i);
            return;
        }
    }
}

void KxArray::deleteAll() {
    for (uint32_t i = 0; i < mLength; ++i) {
        KxObject* e = mpArray[i];
        // Cleared before the delete, so a destructor that looks through the array does not find
        // the dying object.
        mpArray[i] = nullptr;
        if (e) delete e;
    }
    freeBlock();
}

// A Shell sort with gaps such as 5, 2, 1 for ten elements; equal elements may change order.
// compare(x, y) must return true when x may stand after y, so x >= y sorts upwards. Nulls are
// passed to it too.
void KxArray::sort(Compare compare, void* user) {
    if (mLength < 2) return;
    for (uint32_t gap = mLength / 2; gap > 0; gap /= 2) {
        for (uint32_t i = gap; i < mLength; ++i) {
            KxObject* x = mpArray[i];
            uint32_t j = i;
            while (j >= gap && !compare(x, mpArray[j - gap], user)) {
                mpArray[j] = mpArray[j - gap];
                j -= gap;
            }
            mpArray[j] = x;
        }
    }
}

namespace {
KxObject* arrayGet(void* o, uint32_t i) { return static_cast<KxArray*>(o)->getElement(i); }
void arraySet(void* o, KxObject* v, uint32_t i) { static_cast<KxArray*>(o)->setElement(v, i); }
uint32_t arrayCount(void* o) { return static_cast<KxArray*>(o)->getLength(); }
void arrayResize(void* o, uint32_t n) { static_cast<KxArray*>(o)->setLength(n); }
} // namespace

void KxArray::createPropertyList(KxPropertyList* list) {
    KxPropertyNode n;
    // Ownership is the owner's, never a file's: the flag is written so that
    // stored files keep their bytes, and never loaded.
    n.initBoolField(this, "mAutoDelete", &mAutoDelete, PF_NOLOAD, 0);
    list->addProperty(n);
    n.initField(this, PT_U32, "mLength", &mLength, PF_READONLY | PF_NOSAVE);
    list->addProperty(n);
    n.initAccessor(this, PT_CLASSREF, "mpArray", kxPropFn(&arrayGet), kxPropFn(&arraySet),
                   static_cast<uint16_t>(PF_ARRAY | (mAutoDelete ? PF_OWNING | PF_CLEARS : 0)), &arrayCount, &arrayResize);
    n.mpPointee = &KxObject::DTI;
    list->addProperty(n);
}

// ---- KxMap ----
// All maps share one table of 256 buckets. Each node names its map, so a
// key held by two maps is found in each, and clearing one map leaves the
// nodes of the others in place.

struct KxMap::Node {
    uint32_t hash;
    void* value;
    Node* next;
    const KxMap* owner;
};

namespace {
constinit KxMap::Node* gMapBuckets[256] = {};

// Nodes keep only this hash, not the key. CRC-32 gives different 4-byte keys different values, so
// comparing hashes is enough.
uint32_t hashKey(uint32_t key) {
    unsigned char b[4];
    std::memcpy(b, &key, 4);
    return crc32UpdateBytes(b, 4, 0xFFFFFFFFu);
}
} // namespace

KxMap::~KxMap() { clear(); }

bool KxMap::insert(uint32_t key, void* value) {
    const uint32_t h = hashKey(key);
    for (Node* n = gMapBuckets[h & 0xFF]; n; n = n->next)
        if (n->owner == this && n->hash == h) return true;   // the first value stays
    // Checked after the search, so a key already present succeeds even in a full map.
    if (mCount >= kMaxEntries) return false;
    auto* n = static_cast<Node*>(kxGetAllocator(1)->alloc(sizeof(Node), 16));
    if (!n) return false;
    n->hash = h;
    n->value = value;
    n->owner = this;
    n->next = gMapBuckets[h & 0xFF];
    gMapBuckets[h & 0xFF] = n;
    mPositions[mCount++] = n;
    return true;
}

void* KxMap::find(uint32_t key) const {
    const uint32_t h = hashKey(key);
    for (Node* n = gMapBuckets[h & 0xFF]; n; n = n->next)
        if (n->owner == this && n->hash == h) return n->value;
    // A stored null value looks the same as a missing key.
    return nullptr;
}

void* KxMap::getAt(uint32_t position) const { return position < mCount ? mPositions[position]->value : nullptr; }

void KxMap::clear() {
    for (uint32_t i = 0; i < mCount; ++i) {
        Node* n = mPositions[i];
        // Walks the links rather than the nodes, so the bucket's head needs no special case.
        for (Node** p = &gMapBuckets[n->hash & 0xFF]; *p; p = &(*p)->next) {
            if (*p == n) {
                *p = n->next;
                break;
            }
        }
        // After teardown entry 1 is the sink, which ignores nodes whose heap was given back.
        kxGetAllocator(1)->free(n);
        mPositions[i] = nullptr;
    }
    mCount = 0;
}
