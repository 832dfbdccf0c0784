/*
 * Loads a triangle mesh cut into parts, checks the indices its walks and hits follow, and runs
 * spatial queries on it. loadData empties the object, reads the fixed-size records through the
 * alloc methods, builds a tree or grid for the parts and their leaves, and ends with
 * checkReferences. The alloc methods keep the counts in mHeader in step with the arrays, and
 * unload and the getters rely on those counts. traverseParts reports part numbers and traversePart
 * reports leaf numbers inside one part; getLeaf and the getters after it turn these into records.
 */
#include "engine/collision/rCollision.h"

#include "engine/collision/KxCollisionRead.h"
#include "engine/collision/KxGeometry.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rCollision, cResource)

namespace {


// Record arrays and materials are taken from and returned to this allocator. Grid elements go
// through the collision category instead, so a pointer must be freed by the helper that matches
// its origin.
KxAllocator* sbcAllocator() { return rCollision::DTI.getAllocator(); }

// Replaces the array instead of growing it: the old memory is freed first, so its contents are
// gone even when the new allocation fails. The pointer is then null, never dangling.
template <class T>
bool sbcAllocRecords(T*& array, uint32_t n, bool clear) {
    KxAllocator* a = sbcAllocator();
    if (array) a->free(array);
    array = nullptr;
    // Zero records count as success with a null array, so callers must not read null alone as a
    // failure.
    if (n == 0) return true;
    array = static_cast<T*>(a->alloc(size_t(n) * sizeof(T), 16));
    if (!array) return false;
    if (clear) std::memset(static_cast<void*>(array), 0, size_t(n) * sizeof(T));
    return true;
}

// Returns null only on failure, even for n = 0, which lets the loader test the pointer alone.
cGridCollision::Element* sbcAllocElements(uint32_t n) {
    KxAllocator* a = kxGetAllocator(nCollision::kCollisionCategory);
    // One element at least, so that an empty array is still an array.
    void* p = a ? a->alloc(size_t(n ? n : 1) * sizeof(cGridCollision::Element), 16) : nullptr;
    if (!p) return nullptr;
    auto* e = static_cast<cGridCollision::Element*>(p);
    // The allocator hands out raw memory, so each element is constructed in place before read or a
    // walk touches it.
    for (uint32_t i = 0; i < (n ? n : 1); ++i) new (&e[i]) cGridCollision::Element;
    return e;
}

void sbcFreeElements(cGridCollision::Element* e) {
    if (e) kxGetAllocator(nCollision::kCollisionCategory)->free(e);
}

// The count is tested against the bytes left first, so an oversized count fails before any element
// is read.
bool sbcReadElements(KxDataReader& r, cGridCollision::Element* e, uint32_t n) {
    if (!nCollision::fitsLeft(r, n, cGridCollision::kElementBytes)) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!e[i].read(r)) return false;
    return true;
}

// Takes 32 bytes: the minimum at offset 0 and the maximum at 16, four little-endian floats each.
// The w words are kept as they come; loadData clears them for the header bounds only.
aabb sbcReadBox(const uint8_t* p) {
    aabb b;
    b.minpos = {loadLE<float>(p), loadLE<float>(p + 4), loadLE<float>(p + 8), loadLE<float>(p + 12)};
    b.maxpos = {loadLE<float>(p + 16), loadLE<float>(p + 20), loadLE<float>(p + 24), loadLE<float>(p + 28)};
    return b;
}

// Reports an item without a walk, so there is no visit record to pass on: the callback must accept
// null as its third argument. A missing owner or callback counts as no hit.
int32_t sbcReportOne(KxObject* owner, nCollision::LeafCallback callback, void* user, uint32_t item) {
    return owner && callback ? (owner->*callback)(user, item, nullptr) : 0;
}

} // namespace

rCollision::rCollision() { mAttr = 18; }

// A virtual call from a destructor stays in this class, so this runs rCollision::unload even for a
// derived object.
rCollision::~rCollision() { unload(); }

void rCollision::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    // The values describe the loaded file and must agree with the arrays, so they can be looked at
    // but neither edited nor saved.
    constexpr uint16_t RO = PF_READONLY | PF_NOSAVE;
    list->addField(this, PT_U8, "mHeader.Id", mHeader.id, RO | PF_ARRAY, 4);
    list->addField(this, PT_U32, "mHeader.Version", &mHeader.version, RO);
    list->addField(this, PT_U32, "SpaceSplitType[Parts]", &mHeader.splitParts, RO);
    list->addField(this, PT_U32, "SpaceSplitType[Triangle]", &mHeader.splitTriangle, RO);
    list->addMarker(PT_GROUP, "Data Num", 6);
    list->addField(this, PT_U16, "PartsInfoNum", &mHeader.partsNum, RO);
    list->addField(this, PT_U16, "MaterialNum", &mHeader.materialNum, RO);
    list->addField(this, PT_U32, "PolygonNum", &mHeader.polygonNum, RO);
    list->addField(this, PT_U32, "VertexNum", &mHeader.vertexNum, RO);
    list->addField(this, PT_U32, "LeafNum", &mHeader.leafNum, RO);
    list->addField(this, PT_U32, "ModifyNum", &mHeader.modifyNum, RO);
    list->addMarker(PT_GROUPEND, "");
    list->addField(this, PT_AABB, "BoundingAABB", &mHeader.bounds, RO);
}

// ---- arrays ----

bool rCollision::allocParts(uint32_t n) {
    // The old partsNum tells how many records own blocks, so this loop has to run before the array
    // is freed and the count replaced. Clearing the pointers prevents a second delete if the array
    // outlives this call.
    for (uint32_t i = 0; mpParts && i < mHeader.partsNum; ++i) {
        PartsInfo& p = mpParts[i];
        delete p.mpBVH;
        delete p.mpGrid;
        sbcFreeElements(p.mpElements);
        p.mpBVH = nullptr;
        p.mpGrid = nullptr;
        p.mpElements = nullptr;
    }
    // partsNum has 16 bits: 65535 parts fit, while 65536 would be stored as 0. A larger count
    // fails before the array is touched. Zeroed records give null block pointers, which unload can
    // delete even if the load stops halfway.
    const bool ok = n <= 0xFFFF && sbcAllocRecords(mpParts, n, true);
    mHeader.partsNum = ok && mpParts ? uint16_t(n) : 0;
    return ok;
}

bool rCollision::allocLeaves(uint32_t n) {
    const bool ok = sbcAllocRecords(mpLeaves, n, true);
    // The count follows the outcome of the allocation, so after a failure it is 0 and matches the
    // null array.
    mHeader.leafNum = ok ? n : 0;
    return ok;
}

bool rCollision::allocPolygons(uint32_t n) {
    const bool ok = sbcAllocRecords(mpPolygons, n, true);
    mHeader.polygonNum = ok ? n : 0;
    return ok;
}

bool rCollision::allocVertices(uint32_t n) {
    // Not cleared, so the contents are undefined until the caller has written every vertex, as
    // loadData does.
    const bool ok = sbcAllocRecords(mpVertices, n, false);
    mHeader.vertexNum = ok ? n : 0;
    return ok;
}

// Unlike the alloc methods this one keeps existing entries. Going from 4 to 6 copies 4 and leaves
// the last 2 uninitialised; going from 6 to 4 drops the last 2.
bool rCollision::resizeMaterials(uint32_t n) {
    KxAllocator* a = sbcAllocator();
    Material* next = n ? static_cast<Material*>(a->alloc(size_t(n) * sizeof(Material), 16)) : nullptr;
    // The old array is still in place here, so a failed allocation changes nothing.
    if (n && !next) return false;
    const uint32_t keep = n < mHeader.materialNum ? n : mHeader.materialNum;
    if (keep) std::memcpy(next, mpMaterials, size_t(keep) * sizeof(Material));
    if (mpMaterials) a->free(mpMaterials);
    mpMaterials = next;
    mHeader.materialNum = n <= 0xFFFF ? uint16_t(n) : 0;
    return true;
}

// Can be called repeatedly and on a half-loaded object, because each step copes with null and
// leaves null behind. The split types, version and bounds in mHeader keep their last values; only
// the counts return to 0.
void rCollision::unload() {
    allocParts(0);
    allocLeaves(0);
    allocPolygons(0);
    allocVertices(0);
    resizeMaterials(0);
    delete mpPartsBVH;
    delete mpPartsGrid;
    sbcFreeElements(mpPartsElements);
    mpPartsBVH = nullptr;
    mpPartsGrid = nullptr;
    mpPartsElements = nullptr;
    mPartsElementNum = 0;
}

// ---- load ----

bool rCollision::load(KxStream* stream) {
    // A null stream is refused before loadData runs, so the mesh already loaded survives. Any
    // later failure leaves the object empty.
    if (!stream) return false;
    KxDataReader reader(stream, 4096);
    return loadData(reader);
}

// The read order is the file's order: header, parts, leaves, polygons, vertices, materials, one
// block per part, then the block over the parts. Nothing seeks, so no step can be moved or left
// out.
bool rCollision::loadData(KxDataReader& r) {
    unload();
    uint8_t h[kHeaderBytes];
    if (!nCollision::readBytes(r, h, kHeaderBytes)) return false;
    // The fourth byte of the id is not looked at.
    if (h[0] != 'S' || h[1] != 'B' || h[2] != 'C' || loadLE<uint32_t>(h + 4) != kVersion) return false;
    // The header is gathered in a local. Until the end, mHeader holds only the counts set by the
    // alloc methods, which is what unload needs after a failure.
    Header head;
    std::memcpy(head.id, h, 4);
    head.version = kVersion;
    head.splitParts = loadLE<uint32_t>(h + 8);
    head.splitTriangle = loadLE<uint32_t>(h + 12);
    head.partsNum = loadLE<uint16_t>(h + 16);
    head.materialNum = loadLE<uint16_t>(h + 18);
    head.leafNum = loadLE<uint32_t>(h + 20);
    head.polygonNum = loadLE<uint32_t>(h + 24);
    head.vertexNum = loadLE<uint32_t>(h + 28);
    head.modifyNum = loadLE<uint32_t>(h + 32);
    head.bounds = sbcReadBox(h + 48);
    head.bounds.minpos.w = head.bounds.maxpos.w = 0.0f;

    // The records must fit the bytes left before anything is allocated.
    const uint64_t recordBytes = uint64_t(head.partsNum) * kPartBytes + uint64_t(head.leafNum) * kLeafBytes +
                                 uint64_t(head.polygonNum) * kPolygonBytes + uint64_t(head.vertexNum) * kVertexBytes +
                                 uint64_t(head.materialNum) * kMaterialBytes;
    // The sum is made in 64 bits because a 32-bit leaf count times 10 bytes could wrap and pass as
    // small. The blocks after the records are not part of the sum.
    if (recordBytes > nCollision::bytesLeft(r)) return false;
    auto fail = [this] {
        unload();
        return false;
    };

    if (!allocParts(head.partsNum)) return fail();
    // The part record is the largest at 80 bytes, so this one buffer serves the other record kinds
    // too.
    uint8_t b[kPartBytes];
    for (uint32_t i = 0; i < head.partsNum; ++i) {
        if (!nCollision::readBytes(r, b, kPartBytes)) return fail();
        PartsInfo& p = mpParts[i];
        p.box = sbcReadBox(b);
        p.mpBVH = nullptr;
        p.mpGrid = nullptr;
        p.mpElements = nullptr;
        p.firstLeaf = loadLE<uint32_t>(b + 44);
        p.elementNum = loadLE<uint16_t>(b + 48);
        p.firstPolygon = loadLE<uint32_t>(b + 52);
        p.firstVertex = loadLE<uint32_t>(b + 60);
        p.partId = loadLE<uint32_t>(b + 68);
        // Stays 0 unless a block is built below. With a split type above 3 the part therefore
        // offers no leaves through getLeaf, and its walks return 0.
        p.leafNum = 0;
    }
    if (!allocLeaves(head.leafNum)) return fail();
    for (uint32_t i = 0; i < head.leafNum; ++i) {
        if (!nCollision::readBytes(r, b, kLeafBytes)) return fail();
        Leaf& l = mpLeaves[i];
        l.polygon[0] = loadLE<uint16_t>(b);
        l.polygon[1] = loadLE<uint16_t>(b + 2);
        std::memcpy(l.corner, b + 4, 4);
        l.material = loadLE<uint16_t>(b + 8);
    }
    if (!allocPolygons(head.polygonNum)) return fail();
    for (uint32_t i = 0; i < head.polygonNum; ++i) {
        if (!nCollision::readBytes(r, b, kPolygonBytes)) return fail();
        Polygon& p = mpPolygons[i];
        p.normal = {loadLE<float>(b), loadLE<float>(b + 4), loadLE<float>(b + 8), 0.0f};
        for (int k = 0; k < 3; ++k) {
            // The three vertex numbers are 16-bit and count from the part's firstVertex. For k = 2
            // they are read at offset 16, and the edge byte at 26.
            p.vertex[k] = loadLE<uint16_t>(b + 12 + 2 * k);
            p.edge[k] = b[24 + k];
        }
    }
    if (!allocVertices(head.vertexNum)) return fail();
    for (uint32_t i = 0; i < head.vertexNum; ++i) {
        if (!nCollision::readBytes(r, b, kVertexBytes)) return fail();
        mpVertices[i] = {loadLE<float>(b), loadLE<float>(b + 4), loadLE<float>(b + 8), 0.0f};
    }
    if (!resizeMaterials(head.materialNum)) return fail();
    for (uint32_t i = 0; i < head.materialNum; ++i) {
        if (!nCollision::readBytes(r, b, kMaterialBytes)) return fail();
        mpMaterials[i].mAttribute = loadLE<uint32_t>(b);
        std::memcpy(mpMaterials[i].mRest, b + 4, 28);
    }

    // Each part's block, whose items are leaf numbers inside the part.
    for (uint32_t i = 0; i < head.partsNum; ++i) {
        PartsInfo& p = mpParts[i];
        if (head.splitTriangle < kSplitGrid) {
            p.mpBVH = new cBVHCollision;
            if (!p.mpBVH || !p.mpBVH->load(r)) return fail();
            const uint32_t items = p.mpBVH->getItemCount();
            // Item numbers must lie below the item count, and the part's run of leaves must end
            // inside the array: with firstLeaf 10 and 5 items, leafNum has to be at least 15. The
            // 64-bit sum cannot wrap. getLeaf depends on this and does not test the total again.
            if (p.mpBVH->getItemBound() > items || uint64_t(p.firstLeaf) + items > head.leafNum) return fail();
            p.leafNum = items;
        } else if (head.splitTriangle == kSplitGrid) {
            p.mpGrid = new cGridCollision;
            if (!p.mpGrid || !p.mpGrid->read(r)) return fail();
            // The elements follow the grid in the file, and their number comes from the part
            // record rather than from the grid.
            if (!(p.mpElements = sbcAllocElements(p.elementNum)) || !sbcReadElements(r, p.mpElements, p.elementNum))
                return fail();
            // The grid's items index both the elements and the part's leaves, so both ranges are
            // checked before leafNum makes the leaves reachable.
            if (!p.mpGrid->itemsBelow(p.elementNum) || uint64_t(p.firstLeaf) + p.elementNum > head.leafNum)
                return fail();
            p.leafNum = p.elementNum;
        }
    }
    // The block over the parts, whose items are part numbers.
    if (head.splitParts < kSplitGrid) {
        mpPartsBVH = new cBVHCollision;
        // The items of this block are part numbers, so the bound is compared with partsNum and not
        // with the block's own count.
        if (!mpPartsBVH || !mpPartsBVH->load(r) || mpPartsBVH->getItemBound() > head.partsNum) return fail();
    } else if (head.splitParts == kSplitGrid) {
        mpPartsGrid = new cGridCollision;
        if (!mpPartsGrid || !mpPartsGrid->read(r)) return fail();
        if (!(mpPartsElements = sbcAllocElements(head.partsNum)) || !sbcReadElements(r, mpPartsElements, head.partsNum))
            return fail();
        mPartsElementNum = head.partsNum;
        if (!mpPartsGrid->itemsBelow(head.partsNum)) return fail();
    }
    // Must come before checkReferences, which takes its limits from mHeader. The counts are the
    // ones the alloc methods already set, so unload still works if the check fails.
    mHeader = head;
    if (!checkReferences()) return fail();
    return true;
}

bool rCollision::checkReferences() const {
    const Header& h = mHeader;
    // Every leaf's material is checked, including leaves that no part claims. The loop below
    // reaches only leaves inside a part's run.
    for (uint32_t i = 0; i < h.leafNum; ++i)
        if (mpLeaves[i].material >= h.materialNum) return false;
    for (uint32_t i = 0; i < h.partsNum; ++i) {
        const PartsInfo& p = mpParts[i];
        if (p.firstLeaf > h.leafNum || p.firstPolygon > h.polygonNum || p.firstVertex > h.vertexNum) return false;
        for (uint32_t k = 0; k < p.leafNum; ++k) {
            const Leaf& l = mpLeaves[p.firstLeaf + k];
            const bool two = l.polygon[1] != kNoPolygon;
            for (uint32_t t = 0; t < (two ? 2u : 1u); ++t) {
                // Polygon numbers are relative to the part: firstPolygon 100 and number 7 give
                // polygon 107, which needs polygonNum of at least 108. Vertex numbers are resolved
                // the same way from firstVertex.
                const uint64_t at = uint64_t(p.firstPolygon) + l.polygon[t];
                if (at >= h.polygonNum) return false;
                for (uint16_t v : mpPolygons[at].vertex)
                    if (uint64_t(p.firstVertex) + v >= h.vertexNum) return false;
            }
            // The corners index the six vertices of the two triangles (three
            // of a single one); the fourth corner of a single triangle is unused.
            for (uint32_t c = 0; c < (two ? 4u : 3u); ++c)
                if (l.corner[c] >= (two ? 6 : 3)) return false;
        }
    }
    return true;
}

// ---- hits ----

const rCollision::Leaf* rCollision::getLeaf(uint32_t part, uint32_t k) const {
    const PartsInfo* p = getPart(part);
    // k is tested against the part's own leaf count, since k is relative to firstLeaf and a larger
    // value could land in the next part.
    return p && k < p->leafNum ? &mpLeaves[p->firstLeaf + k] : nullptr;
}

const rCollision::Polygon* rCollision::getLeafPolygon(uint32_t part, const Leaf& leaf, uint32_t which) const {
    const PartsInfo* p = getPart(part);
    // Null for the second triangle is the normal answer for a leaf with a single one, so callers
    // must expect it.
    if (!p || which > 1 || leaf.polygon[which] == kNoPolygon) return nullptr;
    const uint64_t at = uint64_t(p->firstPolygon) + leaf.polygon[which];
    return at < mHeader.polygonNum ? &mpPolygons[at] : nullptr;
}

const vector3* rCollision::getPolygonVertex(uint32_t part, const Polygon& polygon, uint32_t corner) const {
    const PartsInfo* p = getPart(part);
    if (!p || corner > 2) return nullptr;
    const uint64_t at = uint64_t(p->firstVertex) + polygon.vertex[corner];
    return at < mHeader.vertexNum ? &mpVertices[at] : nullptr;
}

const rCollision::Material* rCollision::getLeafMaterial(const Leaf& leaf) const {
    return leaf.material < mHeader.materialNum ? &mpMaterials[leaf.material] : nullptr;
}

// ---- walks ----

int32_t rCollision::traverseSplitSpaceFirstHit(const cBVHCollision* block, KxGeometry* query, KxObject* owner,
                                               nCollision::LeafCallback callback, void* user, uint32_t slot) {
    // The tree walk needs the collision system; without it the result is 0, the same as no hit.
    sCollision* c = sCollision::get();
    return c ? c->traverseSplitSpaceFirstHit(block, query, owner, callback, user, slot) : 0;
}

int32_t rCollision::traversePart(uint32_t partIndex, KxGeometry* query, KxObject* owner,
                                 nCollision::LeafCallback callback, void* user, uint32_t slot) const {
    if (!query || partIndex >= mHeader.partsNum) return 0;
    const PartsInfo& p = mpParts[partIndex];
    // The loader builds at most one of the two blocks for a part, so the order of these tests does
    // not matter. A part with neither returns 0.
    if (p.mpBVH) return traverseSplitSpaceFirstHit(p.mpBVH, query, owner, callback, user, slot);
    if (p.mpGrid) return p.mpGrid->traverseFirst(query, owner, callback, user, slot);
    return 0;
}

int32_t rCollision::traversePartAllHits(uint32_t partIndex, KxGeometry* query, KxObject* owner,
                                        nCollision::LeafCallback callback, void* user, uint32_t slot) const {
    if (!query || partIndex >= mHeader.partsNum) return 0;
    const PartsInfo& p = mpParts[partIndex];
    // Takes the same choice of block as traversePart but calls the walks that do not stop at the
    // first hit.
    if (p.mpBVH) {
        sCollision* c = sCollision::get();
        return c ? c->traverseSplitSpace(p.mpBVH, query, owner, callback, user, slot) : 0;
    }
    if (p.mpGrid) return p.mpGrid->traverseAll(query, owner, callback, user, slot);
    return 0;
}

int32_t rCollision::traverseParts(KxGeometry* query, KxObject* owner, nCollision::LeafCallback callback, void* user,
                                  uint32_t slot) const {
    if (!query) return 0;
    // One part is reported by its box alone, whatever block the parts have.
    if (mHeader.partsNum == 1) return query->isHit(mpParts[0].box) ? sbcReportOne(owner, callback, user, 0) : 0;
    if (mpPartsBVH) {
        sCollision* c = sCollision::get();
        return c ? c->traverseSplitSpace(mpPartsBVH, query, owner, callback, user, slot) : 0;
    }
    // Part numbers go straight to the callback; the walk over a part's leaves is a separate call
    // to traversePart or traversePartAllHits.
    if (mpPartsGrid) return mpPartsGrid->traverseAll(query, owner, callback, user, slot);
    return 0;
}
