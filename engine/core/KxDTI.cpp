/*
 * Keeps the type records in two structures at once: a tree of parent, child and sibling links, and
 * a hash of 256 chains keyed by class id. Registrars insert records during static initialisation;
 * the lookups then walk one structure or the other. Instances are allocated and freed through the
 * allocator that their record's category selects.
 */
#include "engine/core/KxDTI.h"

#include "engine/core/KxAllocator.h"

#include <cstring>

namespace {

constinit KxDTI gRootRecord{};
constinit KxDTI* gBuckets[256] = {};

KxObject* createPlainObject() { return new KxObject; }

} // namespace

// KxObject's record is abstract, yet creates a plain KxObject when asked.
constinit KxDTI KxObject::DTI{"KxObject", nullptr, sizeof(KxObject), 0, KxDTI::FLAG_ABSTRACT, 0, &createPlainObject};

namespace {
KxDTIRegistrar gRootRegistrar{gRootRecord};   // only retires the root at exit
KxDTIRegistrar gObjectRegistrar{KxObject::DTI};
} // namespace

KxDTI* KxDTI::root() { return &gRootRecord; }

void KxDTI::registerRecord() {
    // Without this test the root would become its own parent and child, and walks over the tree
    // would not end.
    if (this == &gRootRecord) return;
    if (!mpParent) mpParent = &gRootRecord;
    // Append behind the parent's last child; never touch our own first-child
    // link, which subclasses registered earlier may already have set.
    if (KxDTI* c = mpParent->mpChild) {
        while (c->mpNext) c = c->mpNext;
        c->mpNext = this;
        mpNext = nullptr;
    } else {
        mpParent->mpChild = this;
    }
    // Ids with the same low byte share a chain, so 0x101 and 0x201 both land in bucket 1.
    // Registering one record twice would close its chain into a loop.
    KxDTI** slot = &gBuckets[mClassId & 0xFF];
    while (*slot) slot = &(*slot)->mpBucketNext;
    *slot = this;
}

KxDTI* KxDTI::findById(uint32_t classId) {
    for (KxDTI* r = gBuckets[classId & 0xFF]; r; r = r->mpBucketNext)
        if (r->mClassId == classId) return r;
    return nullptr;
}

KxDTI* KxDTI::findChildByName(KxDTI* record, const char* name) {
    if (!record || !name) return nullptr;
    for (KxDTI* c = record->mpChild; c; c = c->mpNext) {
        if (c->mName && std::strcmp(c->mName, name) == 0) return c;
        if (KxDTI* found = findChildByName(c, name)) return found;
    }
    return nullptr;
}

KxDTI* KxDTI::findByName(const char* name, KxDTI* start) {
    if (!name || !start) return nullptr;
    if (start->mName && std::strcmp(start->mName, name) == 0) return start;
    return findChildByName(start, name);
}

// Moves the smallest name to the tail of a new list until the old one is empty, then recurses. The
// pointers address links, not records, so the head is unhooked like any other.
void KxDTI::sortChildren(KxDTI* record) {
    KxDTI* sorted = nullptr;
    KxDTI** tail = &sorted;
    while (record->mpChild) {
        // Selection of the smallest name; the first of equal names wins.
        KxDTI** best = &record->mpChild;
        for (KxDTI** p = &(*best)->mpNext; *p; p = &(*p)->mpNext) {
            const unsigned char* a = reinterpret_cast<const unsigned char*>((*p)->mName ? (*p)->mName : "");
            const unsigned char* b = reinterpret_cast<const unsigned char*>((*best)->mName ? (*best)->mName : "");
            if (std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) < 0) best = p;
        }
        KxDTI* take = *best;
        *best = take->mpNext;
        take->mpNext = nullptr;
        *tail = take;
        tail = &take->mpNext;
    }
    record->mpChild = sorted;
    for (KxDTI* c = sorted; c; c = c->mpNext) sortChildren(c);
}

void KxDTI::sortAll() { sortChildren(&gRootRecord); }

void KxDTI::propagateAllocatorCategory(KxDTI* record) {
    for (KxDTI* c = record->mpChild; c; c = c->mpNext) {
        // Size and flags stay as they are. The child is set before the descent because its own
        // children copy from it.
        c->mPacked = (c->mPacked & ~uint32_t(kCategoryMask)) | (record->mPacked & kCategoryMask);
        propagateAllocatorCategory(c);
    }
}

bool KxDTI::isKindOf(const KxDTI* base) const {
    for (const KxDTI* r = this; r; r = r->mpParent)
        if (r == base) return true;
    return false;
}

KxAllocator* KxDTI::getAllocator() const { return kxGetAllocator(getCategory()); }

void* kxAllocInstance(const KxDTI& record, size_t size) noexcept {
    KxAllocator* a = record.getAllocator();
    return a ? a->alloc(size, 16, record.getClassId()) : nullptr;
}

// The allocator is looked up again from the current category, so that must not change while
// instances are alive.
void kxFreeInstance(const KxDTI& record, void* p) noexcept {
    if (!p) return;
    if (KxAllocator* a = record.getAllocator()) a->free(p);
}

void* KxObject::getReserved(void*) { return nullptr; }
bool KxObject::isValid() { return true; }
void KxObject::createPropertyList(KxPropertyList*) {}

// Category 1 is fixed here, not read from the record, whose category starts at 0; operator delete
// must name the same number.
void* KxObject::operator new(size_t n) noexcept {
    KxAllocator* a = kxGetAllocator(1);
    return a ? a->alloc(n, 16) : nullptr;
}

void KxObject::operator delete(void* p) noexcept {
    if (!p) return;
    if (KxAllocator* a = kxGetAllocator(1)) a->free(p);
}
