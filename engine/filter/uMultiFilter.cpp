/*
 * Keeps a fixed store of entries and each frame draws the few that rank highest. Derived kinds
 * supply the storage, weight, depth and drawing of an entry, while the base allocates, ranks and
 * loops. Capacity is set first, entries are then added up to it, and draw puts those with a
 * positive weight through a four-place sorted list. The radial blur kind also holds one counted
 * reference per slot to a mask texture, which has to be dropped before the storage goes.
 */
#include "engine/filter/uMultiFilter.h"

#include "engine/app/cResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_ABSTRACT_FLAGS(uMultiFilter, uFilter, "uMultiFilter", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(uMultiBlurFilter, uMultiFilter, "uMultiBlurFilter", KxDTI::FLAG_HIDDEN)

// ---- the base ----

void uMultiFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addField(this, PT_U32, "mDrawNum", &mDrawNum);
    list->addField(this, PT_U32, "mDrawMax", &mDrawMax);
    list->addField(this, PT_U32, "mEntry", &mEntry);
}

uint32_t uMultiFilter::allocEntries(uint32_t) { return 0; }
void uMultiFilter::freeEntries() {}

// The same capacity returns at once and keeps the entries. Otherwise the old slots are freed while
// mDrawNum still holds their count, which the blur kind's freeEntries walks. mDrawNum then takes
// what was really allocated, 0 on failure.
void uMultiFilter::setEntryCapacity(uint32_t count) {
    if (count == mDrawNum) return;
    freeEntries();
    mDrawNum = allocEntries(count);
    mEntry = 0;
}

uint32_t uMultiFilter::allocStorage(const KxDTI& owner, uint32_t count, size_t recordSize) {
    KxAllocator* a = owner.getAllocator();
    // Multiplied in 64 bits so that a large count cannot wrap to a small size and pass the limit
    // test.
    const uint64_t bytes = uint64_t(count) * recordSize;
    if (!a || !count || bytes > KxAllocator::kMaxBlock) return 0;
    void* p = a->alloc(size_t(bytes), 16, owner.getClassId());
    if (!p) return 0;   // no storage, no capacity: every entry is refused
    // The zero fill matters to the blur kind: a null mask in an unused slot tells addEntry and
    // freeEntries that there is nothing to release.
    std::memset(p, 0, size_t(bytes));
    mpEntries = p;
    return count;
}

// The owner must be the class given to allocStorage, since its allocator takes the block back.
void uMultiFilter::freeStorage(const KxDTI& owner) {
    if (mpEntries)
        if (KxAllocator* a = owner.getAllocator()) a->free(mpEntries);
    mpEntries = nullptr;
}

void uMultiFilter::clearCandidates(Candidate* list) {
    // An index of -1 alone marks a place as empty; ranksBefore tests it first, so the other values
    // are not compared.
    for (uint32_t i = 0; i < kCandidates; ++i) list[i] = {-1, 0, 0, 0xFFFF, {0, 0, 0}, 1.0f};
}

// Keys are compared in turn, and a later one counts only when all before it are equal. Nearer
// depth wins, while for the other keys the larger value does. Full equality returns false, so the
// entry inserted earlier keeps its place.
bool uMultiFilter::ranksBefore(const Candidate& e, const Candidate& c) {
    if (c.index < 0) return true;
    if (e.primary != c.primary) return e.primary > c.primary;
    if (e.secondary != c.secondary) return e.secondary > c.secondary;
    if (e.depth != c.depth) return e.depth < c.depth;
    if (!(e.weight == c.weight)) return e.weight > c.weight;   // NaN: not before
    for (int i = 0; i < 3; ++i)
        if (e.tie[i] != c.tie[i]) return e.tie[i] > c.tie[i];
    return false;
}

void uMultiFilter::insertCandidate(Candidate* list, const Candidate& e) {
    uint32_t p = 0;
    while (p < kCandidates && !ranksBefore(e, list[p])) ++p;
    if (p == kCandidates) return;
    // Shifts from the back so that no place is overwritten before it is copied. With primaries 9,
    // 5, 3, 1 and a new 4, p is 2, the 1 drops out and the list becomes 9, 5, 4, 3.
    for (uint32_t i = kCandidates - 1; i > p; --i) list[i] = list[i - 1];
    list[p] = e;
}

int32_t uMultiFilter::depthOf(const float* plane, const float* point) {
    const float d = std::fabs(plane[0] * point[0] + plane[1] * point[1] + plane[2] * point[2] + plane[3]);
    // The limit is 2 to the power 31, the first value an int32_t cannot hold; converting it would
    // be undefined.
    if (!(d == d) || d >= 2147483648.0f) return INT32_MAX;   // NaN ranks farthest
    return int32_t(d);
}

void uMultiFilter::draw(cDraw* draw) {
    if (!draw || !mpEntries || mEntry == 0) return;
    float plane[4] = {0, 0, 0, 0};
    // The negated third column of the view matrix, so the plane's product with a world point is
    // minus its view-space z. Without a view matrix the plane stays zero and depth no longer
    // separates entries at finite positions.
    if (const float* m = draw->getViewMatrix()) plane[0] = -m[2], plane[1] = -m[6], plane[2] = -m[10], plane[3] = -m[14];
    Candidate list[kCandidates];
    clearCandidates(list);
    // mEntry can be set through the property list, so it is held to the number of slots.
    const uint32_t n = mEntry < mDrawNum ? mEntry : mDrawNum;
    for (uint32_t i = 0; i < n; ++i) {
        const void* e = getEntry(i);
        if (!e) continue;
        const float w = getEntryWeight(draw, e);
        // Written this way round so that a NaN weight is dropped too.
        if (!(w > 0.0f)) continue;
        EntryKeys k;
        // Relies on each kind's record beginning with EntryKeys.
        std::memcpy(&k, e, sizeof k);
        insertCandidate(list, {int32_t(i), k.mPrimary, k.mSecondary, getEntryDepth(plane, i),
                               {k.mTie[0], k.mTie[1], k.mTie[2]}, w});
    }
    if (list[0].index < 0) return;
    // The property list stores any value; the list has four places.
    const uint32_t m = mDrawMax < kCandidates ? mDrawMax : kCandidates;
    // Runs from the lowest rank to the highest, so the best entry lands on top. Places left empty
    // are skipped, and an mDrawMax of 0 draws nothing.
    for (uint32_t k = m; k-- > 0;)
        if (list[k].index >= 0) drawEntry(draw, uint32_t(list[k].index));
}

// ---- the radial blur entries ----

uMultiBlurFilter::~uMultiBlurFilter() { uMultiBlurFilter::freeEntries(); }

uint32_t uMultiBlurFilter::allocEntries(uint32_t count) { return allocStorage(DTI, count, sizeof(Entry)); }

void uMultiBlurFilter::freeEntries() {
    if (Entry* e = entries())
        for (uint32_t i = 0; i < mDrawNum; ++i)
            if (cResource*& r = e[i].mParam.mpMaskTexture) r->release(), r = nullptr;
    freeStorage(DTI);
}

const void* uMultiBlurFilter::getEntry(uint32_t index) const {
    return entries() && index < mDrawNum ? &entries()[index] : nullptr;
}

bool uMultiBlurFilter::addEntry(const Entry& entry, cResource* mask) {
    if (mEntry >= mDrawNum || !entries()) return false;
    Entry& slot = entries()[mEntry];
    if (mask) mask->addRef();   // before the old goes, in case they are one
    // A slot filled in an earlier round still owns that round's mask, which is released only now,
    // when the slot is used again.
    if (slot.mParam.mpMaskTexture) slot.mParam.mpMaskTexture->release();
    // The copy brings the caller's mask pointer with it, which is not counted for this slot; the
    // next line replaces it with the one that is.
    std::memcpy(static_cast<void*>(&slot), &entry, sizeof slot);
    slot.mParam.mpMaskTexture = mask;
    ++mEntry;
    return true;
}

float uMultiBlurFilter::getEntryWeight(cDraw* draw, const void* entry) {
    if (!entry) return 0.0f;
    const auto* e = static_cast<const Entry*>(entry);
    // Only the low ten bits count: 0x6 against a draw view of 0x4 passes, while a mask of 0x400
    // alone does not.
    if (!(e->mKeys.mViewMask & getDrawView() & 0x3FFu)) return 0.0f;
    const RadialBlurParam& p = e->mParam;
    if (p.mMode > 5) return 0.0f;
    RadialBlurView v;
    // World positions need the camera; screen positions only the centre.
    if (!radialBlurView(draw, &v) && p.mMode != 0 && p.mMode != 3) return 0.0f;
    return computeRadialBlur(p, v).fade;
}

int32_t uMultiBlurFilter::getEntryDepth(const float* plane, uint32_t index) {
    const auto* e = static_cast<const Entry*>(getEntry(index));
    // Modes 0 and 3 have no world position to measure, so they count as depth 0, the nearest
    // possible among entries with equal primary and secondary keys.
    if (!e || !plane || e->mParam.mMode == 0 || e->mParam.mMode == 3) return 0;
    return depthOf(plane, e->mParam.mWPos);
}

void uMultiBlurFilter::drawEntry(cDraw* draw, uint32_t index) {
    const auto* e = static_cast<const Entry*>(getEntry(index));
    if (e && draw && draw->mpScene) drawRadialBlur(draw, this, e->mParam);
}
