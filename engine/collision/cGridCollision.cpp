/*
 * Keeps item numbers in a grid of cells laid over the x and z axes and passes a box or segment
 * query the items of the cells it selects. Cells own growable lists or, in a packed grid, share
 * one item array through a table of ranges; read and write handle both forms. setup or read fixes
 * the layout before any walk, and clear leaves a grid without cells. The traverse methods all go
 * through walk, which chooses cells with walkRect or walkSegment and ORs the callback results.
 * Walks update counters kept per slot in the grid, so a query changes the object.
 */
#include "engine/collision/cGridCollision.h"

#include "engine/collision/KxCollisionRead.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

KX_IMPLEMENT_CLASS(cGridCollision, KxObject)

namespace {


KxAllocator* gridCollisionAllocator() { return kxGetAllocator(nCollision::kCollisionCategory); }
KxAllocator* gridAllocator() { return cGridCollision::DTI.getAllocator(); }

// NaN fails the first comparison and infinity the second, so both are refused along with zero and
// negative values.
bool gridPositiveFinite(float v) { return v > 0.0f && v <= FLT_MAX; }

// A cell number from a grid coordinate, clamped as a float before it
// becomes an integer: capped at the last cell, raised to 0.
uint32_t gridCellOf(float v, float inverse, uint32_t cells) {
    float c = v * inverse;
    // Written as a negated test so that NaN lands in cell 0 together with the negatives. cells
    // must be at least 1, or cells - 1 would wrap. With v = 37, inverse = 0.1 and 3 cells, 3.7 is
    // capped to 2; converting a float that is out of the integer's range would be undefined.
    if (!(c >= 0.0f)) return 0;
    const float last = float(cells - 1);
    if (c > last) c = last;
    return uint32_t(c);
}
// The double version serves walkSegment, whose clipped ends and boundary crossings are computed in
// double precision.
uint32_t gridCellOf(double v, double inverse, uint32_t cells) {
    double c = v * inverse;
    if (!(c >= 0.0)) return 0;
    if (c > double(cells - 1)) c = double(cells - 1);
    return uint32_t(c);
}

} // namespace

// ---- cell lists and elements ----

cGridCollision::CellList::~CellList() {
    if (mpItems) gridCollisionAllocator()->free(mpItems);
}

// Grows the storage to at least capacity items and never shrinks it. The old block is freed only
// after the new one exists, so a failed allocation leaves the list usable. narrow must be the same
// for every call on one list, since the items already stored are copied at that width.
bool cGridCollision::CellList::reserve(uint32_t capacity, bool narrow) {
    if (capacity <= mCapacity) return true;
    KxAllocator* a = gridCollisionAllocator();
    const size_t width = narrow ? 2 : 4;
    void* p = a ? a->alloc(size_t(capacity) * width, 16) : nullptr;
    if (!p) return false;
    if (mpItems) {
        std::memcpy(p, mpItems, size_t(mCount) * width);
        a->free(mpItems);
    }
    mpItems = p;
    mCapacity = capacity;
    return true;
}

bool cGridCollision::CellList::append(uint32_t item, bool narrow) {
    // Doubling plus two lets growth start from an empty list: the capacities run 0, 2, 6, 14.
    if (mCount == mCapacity && !reserve(mCapacity * 2 + 2, narrow)) return false;
    // Only the low 16 bits are kept here, so a narrow list needs item numbers of at most 65535.
    if (narrow) static_cast<uint16_t*>(mpItems)[mCount++] = uint16_t(item);
    else static_cast<uint32_t*>(mpItems)[mCount++] = item;
    return true;
}

cGridCollision::Element::Element() {
    mMin[0] = mMin[1] = mMin[2] = 0.0f;
    mMax[0] = mMax[1] = mMax[2] = 0.0f;
    mItemIndex = kNoItem;
    mUnused = 0;
    std::memset(mMarks, 0, sizeof mMarks);
}

bool cGridCollision::Element::read(KxDataReader& r) {
    uint8_t b[kElementBytes];
    // Reading into a local buffer first means a short stream leaves the element as it was.
    if (!nCollision::readBytes(r, b, kElementBytes)) return false;
    for (int k = 0; k < 3; ++k) {
        // The item index lies between the two corners: minimum at bytes 0 to 11, index at 12,
        // maximum from 16. write emits the same order, so the two must change together.
        mMin[k] = loadLE<float>(b + 4 * k);
        mMax[k] = loadLE<float>(b + 16 + 4 * k);
    }
    mItemIndex = loadLE<uint32_t>(b + 12);
    std::memset(mMarks, 0, sizeof mMarks);
    return true;
}

void cGridCollision::Element::write(KxDataWriter& w) const {
    for (float f : mMin) w.writeF32(f);
    w.writeU32(mItemIndex);
    for (float f : mMax) w.writeF32(f);
}

aabb cGridCollision::Element::getBox() const {
    return {{mMin[0], mMin[1], mMin[2], 0.0f}, {mMax[0], mMax[1], mMax[2], 0.0f}};
}

// ---- life ----

cGridCollision::cGridCollision() {
    mGridSize = {1.0f, 1.0f, 1.0f, 0.0f};
    mGridSizeInv = {1.0f, 1.0f, 1.0f, 0.0f};
    mOffset = {1.0f, 1.0f, 1.0f, 0.0f};
}

cGridCollision::~cGridCollision() { clear(); }

void cGridCollision::clear() {
    if (mpCellLists) {
        // The list count comes from the grid dimensions, so they may be zeroed only after this
        // loop. The lists were built with placement new and need explicit destructor calls before
        // their block is freed.
        const uint32_t n = uint32_t(mGridNumX) * mGridNumZ;
        for (uint32_t i = 0; i < n; ++i) mpCellLists[i].~CellList();
        gridCollisionAllocator()->free(mpCellLists);
        mpCellLists = nullptr;
    }
    // The packed table and item array come from the class's own allocator, the cell lists from the
    // collision one. Each block has to go back to the allocator it came from.
    KxAllocator* a = gridAllocator();
    if (mpCellTable) a->free(mpCellTable);
    if (mpItems) a->free(mpItems);
    mpCellTable = nullptr;
    mpItems = nullptr;
    mItemCount = 0;
    // No cells without their storage: a walk of a cleared grid visits nothing.
    mGridNumX = 0;
    mGridNumZ = 0;
}

void cGridCollision::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "VersionInfo", 6);
    list->addField(this, PT_U32, "mMagic", &mMagic);
    list->addField(this, PT_U32, "mVersion", &mVersion);
    list->addMarker(PT_GROUP, "GridInfo", 6);
    list->addField(this, PT_AABB, "mBoundingAABB", &mBoundingAABB);
    list->addField(this, PT_VECTOR3, "mGridSize", &mGridSize);
    list->addField(this, PT_VECTOR3, "mGridSizeInv", &mGridSizeInv);
    list->addField(this, PT_VECTOR3, "mOffset", &mOffset);
    list->addField(this, PT_U16, "mGridNumX", &mGridNumX);
    list->addField(this, PT_U16, "mGridNumZ", &mGridNumZ);
    list->addMarker(PT_GROUP, "GridElementInfo", 6);
    list->addField(this, PT_U8, "mCellMode", &mCellMode);
    list->addMarker(PT_GROUPEND, "");
}

bool cGridCollision::setup(const aabb& box, uint32_t x, uint32_t z, uint8_t mode) {
    // clear leaves mPacked alone, and read depends on that: it sets the flag before calling setup,
    // which uses it below to decide whether to build cell lists.
    clear();
    mMagic = kMagic;
    mVersion = kVersion;
    mGridNumX = 0;
    mGridNumZ = 0;
    // The size of one cell: a box from 0 to 100 in x split into 10 columns gives a width of 10 and
    // an inverse of 0.1. The reciprocals are checked as well, because a tiny positive width can
    // have one that overflows to infinity. A count of 0 skips the division and fails the test
    // below.
    const float width = x ? (box.maxpos.x - box.minpos.x) / float(x) : 0.0f;
    const float depth = z ? (box.maxpos.z - box.minpos.z) / float(z) : 0.0f;
    // Cells are numbered by dividing by their size: a grid needs at least
    // one cell each way and a size that is positive and finite.
    if (x == 0 || z == 0 || x > 0xFFFF || z > 0xFFFF || !gridPositiveFinite(width) || !gridPositiveFinite(depth) ||
        !gridPositiveFinite(1.0f / width) || !gridPositiveFinite(1.0f / depth))
        return false;
    // The y size stays 0 because cells are columns without a height; only getCellRange looks at
    // the box's y extent.
    mGridSize = {width, 0.0f, depth, 0.0f};
    mGridSizeInv = {1.0f / width, 0.0f, 1.0f / depth, 0.0f};
    mOffset = {box.minpos.x, box.minpos.y, box.minpos.z, 0.0f};
    mGridNumX = uint16_t(x);
    mGridNumZ = uint16_t(z);
    mBoundingAABB = box;
    mBoundingAABB.minpos.w = mBoundingAABB.maxpos.w = 0.0f;
    std::memset(mStamp, 0, sizeof mStamp);
    std::memset(mDepth, 0, sizeof mDepth);
    mCellMode = mode;
    // A packed grid gets its table from read, and modes past MODE_U16 keep no items, so neither
    // needs lists.
    if (mPacked || mode > MODE_U16) return true;
    // Both counts are at most 65535, so the product, at most 4294836225, still fits 32 bits.
    const uint32_t n = x * z;
    KxAllocator* a = gridCollisionAllocator();
    void* p = a ? a->alloc(size_t(n) * sizeof(CellList), 16) : nullptr;
    if (!p) {
        // With the counts back at 0, walks and range queries stop at once instead of reaching for
        // lists that were never made.
        mGridNumX = mGridNumZ = 0;
        return false;
    }
    mpCellLists = static_cast<CellList*>(p);
    // Each list must be constructed before anything else happens, because clear runs the
    // destructor on every one of them.
    for (uint32_t i = 0; i < n; ++i) new (&mpCellLists[i]) CellList;
    return true;
}

bool cGridCollision::read(KxDataReader& r) {
    clear();
    uint8_t h[46];
    // The magic number and the version are checked one at a time, so a foreign stream is turned
    // down before the rest of the header is read.
    if (!nCollision::readBytes(r, h, 4) || loadLE<uint32_t>(h) != kMagic) return false;
    if (!nCollision::readBytes(r, h + 4, 4) || loadLE<uint32_t>(h + 4) != kVersion) return false;
    if (!nCollision::readBytes(r, h + 8, 38)) return false;
    aabb box;
    // Each corner takes 16 bytes in the stream, and its fourth float, at bytes 20 and 36, is
    // skipped and set to 0.
    box.minpos = {loadLE<float>(h + 8), loadLE<float>(h + 12), loadLE<float>(h + 16), 0.0f};
    box.maxpos = {loadLE<float>(h + 24), loadLE<float>(h + 28), loadLE<float>(h + 32), 0.0f};
    const uint32_t x = loadLE<uint16_t>(h + 40), z = loadLE<uint16_t>(h + 42);
    const uint8_t mode = h[44];
    // The cell data that follows must fit the stream before any list or
    // table is made for it.
    const uint64_t cells = uint64_t(x) * z;
    // This has to be set before the call to setup, which makes no cell lists for a packed grid.
    mPacked = h[45];
    if (mPacked) {
        // A packed cell takes 8 bytes, an unpacked one at least the 4 bytes of its item count, so
        // an oversized grid is rejected before memory is requested.
        if (!nCollision::fitsLeft(r, cells, 8)) return false;
    } else if (mode <= MODE_U16) {
        if (!nCollision::fitsLeft(r, cells, 4)) return false;
    }
    if (!setup(box, x, z, mode)) return false;
    const bool narrow = mode == MODE_U16;
    const uint32_t width = narrow ? 2 : 4;
    KxAllocator* a = gridAllocator();
    if (mPacked) {
        mpCellTable = static_cast<CellEntry*>(a->alloc(size_t(cells) * sizeof(CellEntry), 16));
        // From here on a failure clears the half-filled grid before returning, so the caller is
        // left with no cells rather than some of them.
        if (!mpCellTable) return clear(), false;
        uint8_t e[8];
        for (uint32_t i = 0; i < cells; ++i) {
            if (!nCollision::readBytes(r, e, 8)) return clear(), false;
            mpCellTable[i].count = loadLE<uint16_t>(e);
            // These two bytes are carried along uninterpreted so that write can put them back
            // unchanged.
            std::memcpy(mpCellTable[i].unread, e + 2, 2);
            mpCellTable[i].first = loadLE<uint32_t>(e + 4);
        }
        uint8_t c[4];
        if (!nCollision::readBytes(r, c, 4)) return clear(), false;
        mItemCount = loadLE<uint32_t>(c);
        // Without an item width there is no item array to load; the table and the count are still
        // kept, and write stores them again.
        if (mode > MODE_U16) return true;
        if (!nCollision::fitsLeft(r, mItemCount, width)) return clear(), false;
        // Every cell's items lie inside the item array.
        for (uint32_t i = 0; i < cells; ++i)
            if (uint64_t(mpCellTable[i].first) + mpCellTable[i].count > mItemCount) return clear(), false;
        if (mItemCount) {
            mpItems = a->alloc(size_t(mItemCount) * width, 16);
            if (!mpItems || !nCollision::readBytes(r, mpItems, mItemCount * width)) return clear(), false;
            // The bytes are little-endian items: this build's own order.
        }
        return true;
    }
    if (mode > MODE_U16) return true;
    uint8_t c[4];
    for (uint32_t cx = 0; cx < x; ++cx) {
        for (uint32_t cz = 0; cz < z; ++cz) {
            if (!nCollision::readBytes(r, c, 4)) return clear(), false;
            const uint32_t n = loadLE<uint32_t>(c);
            if (!nCollision::fitsLeft(r, n, width)) return clear(), false;
            // The stream runs down each column, z fastest, while memory is indexed x + z * X. In a
            // grid 3 columns wide the first two records go to lists 0 and 3. write walks in the
            // same order; the packed table is stored in plain memory order instead.
            CellList& list = mpCellLists[cx + cz * x];
            if (!list.reserve(n, narrow)) return clear(), false;
            if (n && !nCollision::readBytes(r, list.mpItems, n * width)) return clear(), false;
            // The count is set last, after the items have arrived, and reserve itself does not
            // change it.
            list.mCount = n;
        }
    }
    return true;
}

bool cGridCollision::write(KxDataWriter& w, bool headerOnly) {
    mMagic = kMagic;
    mVersion = kVersion;
    w.writeU32(mMagic);
    w.writeU32(mVersion);
    const float box[8] = {mBoundingAABB.minpos.x, mBoundingAABB.minpos.y, mBoundingAABB.minpos.z, mBoundingAABB.minpos.w,
                          mBoundingAABB.maxpos.x, mBoundingAABB.maxpos.y, mBoundingAABB.maxpos.z, mBoundingAABB.maxpos.w};
    for (float f : box) w.writeF32(f);
    w.writeU16(mGridNumX);
    w.writeU16(mGridNumZ);
    w.writeU8(mCellMode);
    w.writeU8(mPacked);
    if (headerOnly && mPacked) return true;
    const uint32_t cells = uint32_t(mGridNumX) * mGridNumZ;
    const bool narrow = mCellMode == MODE_U16;
    if (mPacked) {
        for (uint32_t i = 0; i < cells; ++i) {
            // A missing table is written as empty entries, so the stream still has one record for
            // every cell that the header announces.
            const CellEntry e = mpCellTable ? mpCellTable[i] : CellEntry{0, {0, 0}, 0};
            w.writeU16(e.count);
            w.write(e.unread, 2);
            w.writeU32(e.first);
        }
        w.writeU32(mItemCount);
        if (mCellMode <= MODE_U16 && mpItems) w.write(mpItems, mItemCount * (narrow ? 2 : 4));
        return true;
    }
    if (mCellMode > MODE_U16) return true;
    for (uint32_t x = 0; x < mGridNumX; ++x)
        for (uint32_t z = 0; z < mGridNumZ; ++z) {
            // Same rule as for the packed table: without lists, each cell is written with a count
            // of 0.
            const CellList* l = mpCellLists ? &mpCellLists[x + z * mGridNumX] : nullptr;
            const uint32_t n = l ? l->mCount : 0;
            w.writeU32(n);
            if (n) w.write(l->mpItems, n * (narrow ? 2 : 4));
        }
    return true;
}

// ---- cells ----

cGridCollision::CellList* cGridCollision::getCellList(int32_t x, int32_t z) const {
    // The coordinates are signed so that a caller may step off any side, to x = -1 for instance,
    // and get null instead of a wrapped index.
    if (!mpCellLists || x < 0 || z < 0 || x >= mGridNumX || z >= mGridNumZ) return nullptr;
    return &mpCellLists[uint32_t(x) + uint32_t(z) * mGridNumX];
}

const cGridCollision::CellEntry* cGridCollision::getCellEntry(int32_t x, int32_t z) const {
    if (!mpCellTable || x < 0 || z < 0 || x >= mGridNumX || z >= mGridNumZ) return nullptr;
    return &mpCellTable[uint32_t(x) + uint32_t(z) * mGridNumX];
}

// Does no bounds check: k must be below cell.count. For tables loaded by read, the range check
// there then keeps first + k inside the item array.
uint32_t cGridCollision::getCellItem(const CellEntry& cell, uint32_t k) const {
    switch (mCellMode) {
    case MODE_U32: return static_cast<const uint32_t*>(mpItems)[cell.first + k];
    case MODE_U16: return static_cast<const uint16_t*>(mpItems)[cell.first + k];
    default: return 0;
    }
}

bool cGridCollision::itemsBelow(uint32_t limit) const {
    // Such a grid passes kNoItem for each cell instead of a real number, so the answer is true
    // only when it has no cells to visit.
    if (mCellMode == MODE_NONE) return uint32_t(mGridNumX) * mGridNumZ == 0;
    if (mCellMode > MODE_NONE) return true;   // such a grid visits nothing
    const bool narrow = mCellMode == MODE_U16;
    if (mPacked) {
        // The whole array is scanned rather than each cell's range. read has made sure that every
        // range lies inside it, so no reachable item is missed.
        for (uint32_t i = 0; i < mItemCount; ++i)
            if ((narrow ? static_cast<const uint16_t*>(mpItems)[i] : static_cast<const uint32_t*>(mpItems)[i]) >= limit)
                return false;
        return true;
    }
    const uint32_t cells = uint32_t(mGridNumX) * mGridNumZ;
    for (uint32_t i = 0; mpCellLists && i < cells; ++i)
        for (uint32_t k = 0; k < mpCellLists[i].mCount; ++k)
            if (mpCellLists[i].get(k, narrow) >= limit) return false;
    return true;
}

// Turns a box into an inclusive range of cells, or returns false with the outputs untouched when
// the box misses the grid. The comparisons are strict, so a box that just touches the grid's
// bounds counts. With 10 columns of width 10 starting at 0, a box from x = -5 to 25 gives columns
// 0 to 2.
bool cGridCollision::getCellRange(const aabb& b, uint32_t* x0, uint32_t* z0, uint32_t* x1, uint32_t* z1) const {
    if (!mGridNumX || !mGridNumZ) return false;
    const float v[6] = {b.minpos.x, b.minpos.y, b.minpos.z, b.maxpos.x, b.maxpos.y, b.maxpos.z};
    for (float f : v)
        if (std::isnan(f)) return false;   // a NaN query visits nothing
    const aabb& g = mBoundingAABB;
    if (b.maxpos.x < g.minpos.x || b.minpos.x > g.maxpos.x || b.maxpos.y < g.minpos.y || b.minpos.y > g.maxpos.y ||
        b.maxpos.z < g.minpos.z || b.minpos.z > g.maxpos.z)
        return false;
    *x0 = gridCellOf(std::fmax(b.minpos.x - mOffset.x, 0.0f), mGridSizeInv.x, mGridNumX);
    *z0 = gridCellOf(std::fmax(b.minpos.z - mOffset.z, 0.0f), mGridSizeInv.z, mGridNumZ);
    *x1 = gridCellOf(b.maxpos.x - mOffset.x, mGridSizeInv.x, mGridNumX);
    *z1 = gridCellOf(b.maxpos.z - mOffset.z, mGridSizeInv.z, mGridNumZ);
    return true;
}

int32_t cGridCollision::forEachCell(uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1, CellVisitor visitor, void* user,
                                    bool stop) const {
    if (!visitor) return 0;
    // The corners go through as given, without clamping to the grid, so the caller has to supply a
    // range that fits, such as one from getCellRange.
    return walkRect(x0, z0, x1, z1, [&](uint32_t x, uint32_t z) { return visitor(user, x, z); }, stop);
}

template <class Cell>
int32_t cGridCollision::walkRect(uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1, const Cell& cell, bool stop) const {
    int32_t result = 0;
    // Both corners are included, and a range whose end lies before its start visits nothing and
    // returns 0.
    for (uint32_t x = x0; x <= x1; ++x)
        for (uint32_t z = z0; z <= z1; ++z) {
            result |= cell(x, z);
            if (stop && result) return result;
        }
    return result;
}

// Finds where the segment from s first meets the rectangle; a start already inside is its own
// answer. Otherwise it intersects the distance intervals of the two axes. From (-10, 5) to (10, 5)
// against 0 to 20 both ways, the x axis gives 10 to 30 and the point is (0, 5).
bool cGridCollision::clipSegmentXZ(const double s[2], const double e[2], const double lo[2], const double hi[2],
                                   double out[2]) {
    if (s[0] >= lo[0] && s[0] <= hi[0] && s[1] >= lo[1] && s[1] <= hi[1]) {
        out[0] = s[0], out[1] = s[1];
        return true;
    }
    double d[2] = {e[0] - s[0], e[1] - s[1]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // Rejects a zero length, and NaN with it, before the division.
    if (!(length > 0.0)) return false;
    d[0] /= length, d[1] /= length;
    double enter = -double(FLT_MAX), leave = double(FLT_MAX);
    for (int k = 0; k < 2; ++k) {
        // A segment parallel to this pair of sides has no usable crossing distance, so it either
        // lies between them for its whole length or misses the rectangle.
        if (std::fabs(d[k]) < double(FLT_EPSILON)) {
            if (s[k] < lo[k] || s[k] > hi[k]) return false;
            continue;
        }
        double t0 = (lo[k] - s[k]) / d[k], t1 = (hi[k] - s[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) enter = t0;
        if (t1 < leave) leave = t1;
    }
    // d has unit length, so enter is a distance that can be compared with length directly. A
    // negative value puts the rectangle behind the start, and one above length puts it past the
    // end.
    if (enter > leave || enter < 0.0 || enter > length) return false;
    out[0] = s[0] + enter * d[0];
    out[1] = s[1] + enter * d[1];
    return true;
}

template <class Cell>
int32_t cGridCollision::walkSegment(const linesegment& seg, const Cell& cell, bool stop) const {
    const uint32_t X = mGridNumX, Z = mGridNumZ;
    const float sx = seg.p0.x - mOffset.x, sz = seg.p0.z - mOffset.z;
    const float ex = seg.p1.x - mOffset.x, ez = seg.p1.z - mOffset.z;
    if (std::isnan(sx) || std::isnan(sz) || std::isnan(ex) || std::isnan(ez)) return 0;
    // End cells before any clamping (integer parts, kept as floats).
    const float csx = std::trunc(sx * mGridSizeInv.x), csz = std::trunc(sz * mGridSizeInv.z);
    const float cex = std::trunc(ex * mGridSizeInv.x), cez = std::trunc(ez * mGridSizeInv.z);
    auto clampCell = [](float c, uint32_t n) {
        if (!(c >= 0.0f)) return 0u;
        return c > float(n - 1) ? n - 1 : uint32_t(c);
    };
    // Ends in the same column or row need no tracing, since the covered cells form a strip one
    // cell wide. That strip is visited in ascending order whichever way the segment points, and
    // clamping moves coordinates outside the grid to its edge cells.
    if (csx == cex || csz == cez) {
        return walkRect(clampCell(std::fmin(csx, cex), X), clampCell(std::fmin(csz, cez), Z),
                        clampCell(std::fmax(csx, cex), X), clampCell(std::fmax(csz, cez), Z), cell, stop);
    }
    // The rest in double precision: an infinite end has no place to clip to.
    const double s[2] = {sx, sz}, e[2] = {ex, ez};
    if (!std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(e[0]) || !std::isfinite(e[1])) return 0;
    const double size[2] = {mGridSize.x, mGridSize.z}, inv[2] = {mGridSizeInv.x, mGridSizeInv.z};
    const double lo[2] = {0.0, 0.0}, hi[2] = {size[0] * X, size[1] * Z};
    double a[2], b[2];
    if (!clipSegmentXZ(s, e, lo, hi, a)) return 0;
    // The second clip runs backwards from e to the entry point and so finds the exit. If it finds
    // none, e itself is used, and gridCellOf clamps its cell.
    if (!clipSegmentXZ(e, a, lo, hi, b)) b[0] = e[0], b[1] = e[1];
    const uint32_t n[2] = {X, Z};
    uint32_t c0[2] = {gridCellOf(a[0], inv[0], X), gridCellOf(a[1], inv[1], Z)};
    const uint32_t c1[2] = {gridCellOf(b[0], inv[0], X), gridCellOf(b[1], inv[1], Z)};
    // Puts the running and the stepping coordinate back into x, z order, so that the loops below
    // can serve either axis.
    auto at = [&](int axis, uint32_t v, uint32_t other) { return axis == 0 ? cell(v, other) : cell(other, v); };
    int32_t result = 0;
    // A straight run: every cell of one column or row, in the segment's direction.
    for (int run = 0; run < 2; ++run) {
        const int fixed = 1 - run;
        if (c0[fixed] != c1[fixed]) continue;
        const int32_t step = c1[run] >= c0[run] ? 1 : -1;
        for (int64_t v = c0[run];; v += step) {
            result |= at(run, uint32_t(v), c0[fixed]);
            // The end test comes before the step, so a run down to cell 0 ends there and never
            // goes below it.
            if (uint32_t(v) == c1[run]) break;
        }
        return result;
    }
    // In runs: step along the axis with fewer cells crossed (columns when
    // the counts are equal) and run along the other.
    const uint32_t crossed[2] = {c0[0] > c1[0] ? c0[0] - c1[0] : c1[0] - c0[0], c0[1] > c1[1] ? c0[1] - c1[1] : c1[1] - c0[1]};
    // From cell (0, 0) to cell (2, 8) the counts are 2 and 8, so S is 0: three runs along z, one
    // per column. Neither count can be 0 here, because the straight case has already returned.
    const int S = crossed[0] > crossed[1] ? 1 : 0;   // the stepping axis
    const int R = 1 - S;
    const int32_t stepS = c1[S] > c0[S] ? 1 : -1;
    const int32_t stepR = c1[R] > c0[R] ? 1 : -1;
    uint32_t cur = c0[R];
    uint32_t line = c0[S];
    for (uint32_t k = 0; k <= crossed[S]; ++k) {
        uint32_t last;
        if (line == c1[S]) {
            last = c1[R];
        } else {
            // Where the segment reaches the next boundary of the stepping axis.
            const double boundary = double(stepS > 0 ? line + 1 : line) * size[S];
            // With unit cells, a = (0.5, 0.5) and b = (2.5, 8.5), the boundary x = 1 gives t =
            // 0.25 and z = 2.5, so the first run covers rows 0 to 2. The next boundary gives z =
            // 6.5, and the runs go on with rows 2 to 6 and 6 to 8.
            const double t = (boundary - a[S]) / (b[S] - a[S]);
            last = gridCellOf(a[R] + t * (b[R] - a[R]), inv[R], n[R]);
        }
        // Never behind the run's start, never past the end cell.
        if (stepR > 0) last = last < cur ? cur : (last > c1[R] ? c1[R] : last);
        else last = last > cur ? cur : (last < c1[R] ? c1[R] : last);
        // This loop ends on equality alone, so last must equal cur or lie ahead of it in the
        // direction of stepR. The clamp just above ensures that, even when rounding moves a
        // crossing.
        for (int64_t v = cur;; v += stepR) {
            result |= at(R, uint32_t(v), line);
            if (uint32_t(v) == last) break;
        }
        if (line == c1[S]) break;
        // The next run starts in the row where this one ended, because the segment crosses the
        // boundary there.
        cur = last;
        line = uint32_t(int64_t(line) + stepS);
    }
    return result;
}

// The common core of the traverse methods: checks the query, takes a nesting level on the slot and
// sends every item of the selected cells to visit. An item listed in several cells arrives once
// for each, as no repeats are dropped here. Visits must not clear, set up or reload this grid,
// since the loops hold references into its cell storage.
template <class Visit>
int32_t cGridCollision::walk(const KxGeometry* query, uint32_t slot, bool stop, const Visit& visit) {
    if (!query || slot >= kSlots || !mGridNumX || !mGridNumZ || mCellMode > MODE_NONE) return 0;
    if (mCellMode != MODE_NONE && (mPacked ? !mpCellTable : !mpCellLists)) return 0;
    // Both the type number and the class are checked, because the static casts below rely on the
    // query being exactly that shape.
    const bool isBox = query->mType == GEOM_AABB && query->isKindOf(&KxGeomAABB::DTI);
    const bool isSegment = query->mType == GEOM_LINESEGMENT && query->isKindOf(&KxGeomLineSegment::DTI);
    if (!isBox && !isSegment) return 0;
    uint32_t x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    if (isBox && !getCellRange(static_cast<const KxGeomAABB*>(query)->mAABB, &x0, &z0, &x1, &z1)) return 0;
    const uint32_t depth = mDepth[slot];
    if (depth >= kDepths) return 0;   // a third nested walk on one slot is refused unwalked
    // The stamp is counted separately for each slot and depth, so a nested walk leaves the outer
    // walk's number alone. Counting before use makes the first stamp after setup 1, not the 0 that
    // setup stores.
    const VisitMark mark = {++mStamp[slot][depth], slot, depth};
    // Paired with the decrement after the walk. A return added between them would leave the level
    // taken, and the slot would refuse every walk once kDepths is reached.
    ++mDepth[slot];
    const bool narrow = mCellMode == MODE_U16;
    auto cell = [&](uint32_t x, uint32_t z) -> int32_t {
        int32_t r = 0;
        // A grid without item lists reports each selected cell once, with kNoItem in place of an
        // item number.
        if (mCellMode == MODE_NONE) return visit(x, z, kNoItem, mark);
        if (mPacked) {
            const CellEntry& e = mpCellTable[x + z * mGridNumX];
            for (uint32_t k = 0; k < e.count; ++k) {
                r |= visit(x, z, getCellItem(e, k), mark);
                if (stop && r) return r;
            }
        } else {
            const CellList& l = mpCellLists[x + z * mGridNumX];
            for (uint32_t k = 0; k < l.mCount; ++k) {
                r |= visit(x, z, l.get(k, narrow), mark);
                if (stop && r) return r;
            }
        }
        return r;
    };
    const int32_t result = isBox ? walkRect(x0, z0, x1, z1, cell, stop)
                                 : walkSegment(static_cast<const KxGeomLineSegment*>(query)->mLineSegment, cell, stop);
    --mDepth[slot];
    return result;
}

int32_t cGridCollision::traverse(const KxGeometry* query, KxObject* owner, ItemCallback callback, void* user,
                                 uint32_t slot, bool stop) {
    if (!owner || !callback) return 0;
    // Results are combined with OR, so callbacks returning 1 and 4 make 5. This form also tells
    // the callback which cell the item came from, which the two leaf forms below leave out.
    return walk(query, slot, stop, [&](uint32_t x, uint32_t z, uint32_t item, const VisitMark& m) {
        return (owner->*callback)(x, z, item, user, &m);
    });
}

int32_t cGridCollision::traverseAll(const KxGeometry* query, KxObject* owner, nCollision::LeafCallback callback,
                                    void* user, uint32_t slot) {
    if (!owner || !callback) return 0;
    return walk(query, slot, false, [&](uint32_t, uint32_t, uint32_t item, const VisitMark& m) {
        return (owner->*callback)(user, item, &m);
    });
}

int32_t cGridCollision::traverseFirst(const KxGeometry* query, KxObject* owner, nCollision::LeafCallback callback,
                                      void* user, uint32_t slot) {
    if (!owner || !callback) return 0;
    return walk(query, slot, true, [&](uint32_t, uint32_t, uint32_t item, const VisitMark& m) {
        return (owner->*callback)(user, item, &m);
    });
}
