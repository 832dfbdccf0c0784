// A uniform grid in the horizontal XZ plane over a set of items (the
// leaves of a mesh part, the parts of a mesh, the cell groups of a height
// field): every cell lists the numbers of the items that touch it. Box and
// segment queries visit the items of the cells they cover; every walk takes
// a new per-thread stamp so that its leaves can skip an item met again in a
// later cell. Stored as "grco" blocks in "sbc" and "sbch" files.
#pragma once
#include "engine/collision/nCollisionLeaf.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxDataReader;
class KxDataWriter;
class KxGeometry;
class KxPropertyList;

class cGridCollision : public KxObject {
    KX_DECLARE_CLASS(cGridCollision, KxObject)
public:
    static constexpr uint32_t kMagic = 0x6F637267u;   // 'g', 'r', 'c', 'o'
    static constexpr uint32_t kVersion = 0x77C09C94u;
    static constexpr uint32_t kSlots = 25;
    static constexpr uint32_t kDepths = 2;
    static constexpr uint32_t kElementBytes = 28;   // an element in a file
    static constexpr uint32_t kNoItem = 0xFFFFFFFFu;

    enum CellMode : uint8_t { MODE_U32 = 0, MODE_U16 = 1, MODE_NONE = 2 };

    using VisitMark = nCollision::VisitMark;
    // (column, row, item, user record, visit mark) on the owner.
    using ItemCallback = int32_t (KxObject::*)(uint32_t x, uint32_t z, uint32_t item, void* user,
                                              const VisitMark* mark);

    // The items of one cell of an unpacked grid, u32 or u16 by the cell mode.
    class CellList {
    public:
        CellList() = default;
        ~CellList();
        CellList(const CellList&) = delete;
        CellList& operator=(const CellList&) = delete;
        // Grows to capacity * 2 + 2 when full; false when it cannot.
        bool append(uint32_t item, bool narrow);
        bool reserve(uint32_t capacity, bool narrow);
        uint32_t get(uint32_t k, bool narrow) const {
            return narrow ? static_cast<const uint16_t*>(mpItems)[k] : static_cast<const uint32_t*>(mpItems)[k];
        }
        uint32_t mCount = 0;
        uint32_t mCapacity = 0;
        void* mpItems = nullptr;
    };

    // One cell of a packed grid.
    struct CellEntry {
        uint16_t count;
        uint8_t unread[2];
        uint32_t first;   // index of the cell's first item in the item array
    };

    // The record an owner keeps per item beside its grid: its box, its
    // number and the visit marks of every thread slot's two walk depths.
    struct alignas(16) Element {
        Element();
        // 28 bytes: min, item index, max; the marks are cleared.
        bool read(KxDataReader& r);
        void write(KxDataWriter& w) const;
        aabb getBox() const;
        // True the first time the walk of mark meets the element: its stamp
        // is stored then.
        bool visit(const VisitMark& m) {
            uint32_t& s = mMarks[m.slot][m.depth];
            if (s == m.stamp) return false;
            s = m.stamp;
            return true;
        }
        bool isVisited(const VisitMark& m) const { return mMarks[m.slot][m.depth] == m.stamp; }

        float mMin[3];
        uint32_t mItemIndex;
        float mMax[3];
        uint32_t mUnused;
        uint32_t mMarks[kSlots][kDepths];
    };

    cGridCollision();
    ~cGridCollision() override;
    cGridCollision(const cGridCollision&) = delete;
    cGridCollision& operator=(const cGridCollision&) = delete;
    void createPropertyList(KxPropertyList* list) override;

    // One block; false on a wrong magic or version, on a grid without cells
    // or with a cell size that is not positive and finite, on a packed cell
    // outside the item array, and on a stream that ends inside the block.
    bool read(KxDataReader& r);
    bool write(KxDataWriter& w, bool headerOnly = false);
    // False (and an empty grid) for X or Z of 0 or a cell size that is not
    // positive and finite.
    bool setup(const aabb& box, uint32_t x, uint32_t z, uint8_t mode);
    void clear();

    CellList* getCellList(int32_t x, int32_t z) const;
    const CellEntry* getCellEntry(int32_t x, int32_t z) const;
    uint32_t getCellItem(const CellEntry& cell, uint32_t k) const;
    // Inclusive column and row ranges of a box; false when it misses the
    // bounds or holds a NaN.
    bool getCellRange(const aabb& box, uint32_t* x0, uint32_t* z0, uint32_t* x1, uint32_t* z1) const;
    // True when no cell lists an item at or above limit (a grid of mode 2
    // lists the item -1 in every cell).
    bool itemsBelow(uint32_t limit) const;

    // Calls visitor(user, x, z) for x from x0 to x1 and, inside, z from z0 to
    // z1; the OR of the results, or the first non-zero one with stop.
    using CellVisitor = int32_t (*)(void* user, uint32_t x, uint32_t z);
    int32_t forEachCell(uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1, CellVisitor visitor, void* user,
                        bool stop) const;

    // A box (type 7) or a segment (type 2) query; other shapes, a slot
    // outside 0-24 and a third walk nested on one slot visit nothing. With
    // stop, a cell's items end at the first non-zero result, and so do the
    // walks over rectangles of cells.
    int32_t traverse(const KxGeometry* query, KxObject* owner, ItemCallback callback, void* user, uint32_t slot,
                     bool stop);
    int32_t traverseItems(const KxGeometry* query, KxObject* owner, ItemCallback callback, void* user, uint32_t slot) {
        return traverse(query, owner, callback, user, slot, false);
    }
    // For leaf callbacks of the tree walks: the item and the visit mark.
    int32_t traverseAll(const KxGeometry* query, KxObject* owner, nCollision::LeafCallback callback, void* user,
                        uint32_t slot);
    int32_t traverseFirst(const KxGeometry* query, KxObject* owner, nCollision::LeafCallback callback, void* user,
                          uint32_t slot);
    // Where the segment, followed from start, enters the rectangle; false
    // when it never does. Grid coordinates (x and z of the vectors).
    static bool clipSegmentXZ(const double start[2], const double end[2], const double lo[2], const double hi[2],
                              double out[2]);

    uint32_t getStamp(uint32_t slot, uint32_t depth) const { return slot < kSlots && depth < kDepths ? mStamp[slot][depth] : 0; }
    uint32_t getDepth(uint32_t slot) const { return slot < kSlots ? mDepth[slot] : 0; }

    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    aabb mBoundingAABB = {};
    CellList* mpCellLists = nullptr;   // unpacked: X x Z, cell (x, z) at x + z * X
    vector3 mGridSize;
    vector3 mGridSizeInv;
    vector3 mOffset;
    uint16_t mGridNumX = 0;
    uint16_t mGridNumZ = 0;
    uint32_t mStamp[kSlots][kDepths] = {};
    uint8_t mDepth[kSlots] = {};
    uint8_t mCellMode = 0;
    uint8_t mPacked = 0;
    CellEntry* mpCellTable = nullptr;   // packed: X x Z
    uint32_t mItemCount = 0;
    void* mpItems = nullptr;   // packed: u32 or u16 by the cell mode

private:
    template <class Visit>
    int32_t walk(const KxGeometry* query, uint32_t slot, bool stop, const Visit& visit);
    template <class Cell>
    int32_t walkSegment(const linesegment& s, const Cell& cell, bool stop) const;
    template <class Cell>
    int32_t walkRect(uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1, const Cell& cell, bool stop) const;
};
