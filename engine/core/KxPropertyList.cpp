/*
 * Keeps reflected members as a doubly linked list whose nodes come from one fixed pool shared by
 * all lists. mpHead is the newest node: additions go there, while getFirst() walks to the oldest,
 * so that following mpNewer from it gives the order of addition. clear() puts nodes on a free
 * list, and allocNode() takes from that before it touches unused pool slots. The lock guards the
 * pool and the free list; the links of a list in use are changed without it.
 */
#include "engine/core/KxPropertyList.h"

#include "engine/core/KxFatal.h"
#include "engine/core/KxNoDestroy.h"
#include "platform/base/Sync.h"

#include <cstring>

namespace {

constinit KxPropertyNode gPool[KxPropertyList::kPoolSize];
// Slots handed out at least once. Freed nodes go to gFreeHead instead, so this never falls.
constinit uint32_t gPoolUsed = 0;
constinit KxPropertyNode* gFreeHead = nullptr;
// Never destroyed, because a list destroyed at exit still locks it in clear().
constinit KxNoDestroy<plat::CriticalSection> gPoolLock;

// Copies everything but the two links, which belong to the list.
void copyContents(KxPropertyNode* dst, const KxPropertyNode& src) {
    KxPropertyNode* newer = dst->mpNewer;
    KxPropertyNode* older = dst->mpOlder;
    *dst = src;
    dst->mpNewer = newer;
    dst->mpOlder = older;
}

} // namespace

KxPropertyList::~KxPropertyList() { clear(); }

// A reused node comes back with its old contents and links; callers must overwrite both.
KxPropertyNode* KxPropertyList::allocNode() {
    plat::ScopedLock lock(gPoolLock.value);
    if (gFreeHead) {
        KxPropertyNode* n = gFreeHead;
        gFreeHead = n->mpOlder;
        if (gFreeHead) gFreeHead->mpNewer = nullptr;
        return n;
    }
    // An exhausted pool would be written past its end.
    if (gPoolUsed >= kPoolSize) raiseFatalError("Property node pool exhausted (%u nodes).", kPoolSize);
    return &gPool[gPoolUsed++];
}

void KxPropertyList::clear() {
    if (!mpHead) return;
    plat::ScopedLock lock(gPoolLock.value);
    KxPropertyNode* n = mpHead;
    while (n) {
        // Read before the link is reused for the free list.
        KxPropertyNode* older = n->mpOlder;
        n->mpNewer = nullptr;
        n->mpOlder = gFreeHead;
        if (gFreeHead) gFreeHead->mpNewer = n;
        gFreeHead = n;
        n = older;
    }
    mpHead = nullptr;
}

KxPropertyNode* KxPropertyList::addProperty(const KxPropertyNode& node) {
    KxPropertyNode* n = allocNode();
    *n = node;
    n->mpNewer = nullptr;
    n->mpOlder = mpHead;
    if (mpHead) mpHead->mpNewer = n;
    mpHead = n;
    return n;
}

KxPropertyNode* KxPropertyList::addField(void* owner, uint16_t type, const char* name, void* field, uint16_t flags,
                                         uint32_t count) {
    KxPropertyNode n;
    n.initField(owner, type, name, field, flags, count);
    return addProperty(n);
}

KxPropertyNode* KxPropertyList::addMarker(uint16_t type, const char* name, uint16_t flags) {
    KxPropertyNode n;
    n.initMarker(type, name, flags);
    return addProperty(n);
}

KxPropertyNode* KxPropertyList::addEvent(void* owner, const char* name, KxPropAccess::Event fn) {
    return addAccessor(owner, PT_EVENT, name, fn, nullptr, PF_NOSAVE);
}

KxPropertyNode* KxPropertyList::getFirst() const {
    KxPropertyNode* n = mpHead;
    if (!n) return nullptr;
    while (n->mpOlder) n = n->mpOlder;
    return n;
}

// Index 0 is the oldest node. Each call first walks the whole list to find it, so loop over
// mpNewer rather than over indices.
KxPropertyNode* KxPropertyList::getAt(uint32_t index) const {
    uint32_t i = 0;
    for (KxPropertyNode* n = getFirst(); n; n = n->mpNewer, ++i)
        if (i == index) return n;
    return nullptr;
}

uint32_t KxPropertyList::getCount() const {
    uint32_t c = 0;
    for (KxPropertyNode* n = mpHead; n; n = n->mpOlder) ++c;
    return c;
}

// Searches from the newest node, so of two nodes with the same name the newer one is found.
KxPropertyNode* KxPropertyList::findByName(const char* name) const {
    if (!name) return nullptr;
    for (KxPropertyNode* n = mpHead; n; n = n->mpOlder)
        if (n->mName && std::strcmp(n->mName, name) == 0) return n;
    return nullptr;
}

KxPropertyNode* KxPropertyList::findByTypeAndName(uint16_t type, const char* name) const {
    if (!name) return nullptr;
    for (KxPropertyNode* n = mpHead; n; n = n->mpOlder)
        if (n->mType == type && n->mName && std::strcmp(n->mName, name) == 0) return n;
    return nullptr;
}

KxPropertyNode* KxPropertyList::insertCopyAfter(const KxPropertyNode& node, KxPropertyNode* position) {
    KxPropertyNode* n = allocNode();
    n->mpNewer = n->mpOlder = nullptr;
    copyContents(n, node);
    if (!position) {
        // Becomes the new oldest node.
        KxPropertyNode* first = getFirst();
        n->mpOlder = nullptr;
        n->mpNewer = first;
        if (first) first->mpOlder = n;
        else mpHead = n;
        return n;
    }
    // "After" means on the newer side: X inserted at A in a list A, B (oldest first) gives A, X,
    // B. When position was the newest node, n becomes the head.
    n->mpOlder = position;
    n->mpNewer = position->mpNewer;
    if (position->mpNewer) position->mpNewer->mpOlder = n;
    else mpHead = n;
    position->mpNewer = n;
    return n;
}

// Each copy goes in after the one before it, which keeps the other list's order. An empty other
// list returns position.
KxPropertyNode* KxPropertyList::insertListCopyAfter(const KxPropertyList& other, KxPropertyNode* position) {
    KxPropertyNode* last = position;
    bool first = true;
    for (KxPropertyNode* n = other.getFirst(); n; n = n->mpNewer) {
        last = insertCopyAfter(*n, first ? position : last);
        first = false;
    }
    return last;
}

uint32_t KxPropertyList::getPoolUsedCount() {
    plat::ScopedLock lock(gPoolLock.value);
    return gPoolUsed;
}

const KxPropertyNode* KxPropertyList::getPoolBase() { return gPool; }
