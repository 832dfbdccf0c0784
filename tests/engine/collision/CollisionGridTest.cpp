// Grids alone: the cells a segment visits and their order against
// grid_walk_golden.py, box ranges up to the maximum edge, NaN queries,
// nested walks on one slot, grids that cannot be walked, and mutated
// blocks.
#include "CollisionWalkSupport.h"
#include "content/GrcoWriter.h"
#include "engine/collision/cGridCollision.h"

#include <gtest/gtest.h>

#include <utility>

namespace gridtest {

using namespace walktest;
using Cells = std::vector<std::pair<uint32_t, uint32_t>>;

// Keeps a walk's callbacks in call order, so a test can compare both which cells were reported and
// in what sequence. A log is never cleared, so a test that needs the result of one walk makes a
// fresh log for it.
class CellLog : public KxObject {
public:
    // Records the call before asking onItem, so the item that ends a walk is in the log too. The
    // return value steers the walk: 0 lets it go on, while a nonzero value such as 2 ends it and
    // comes back from traverseItems.
    int32_t item(uint32_t x, uint32_t z, uint32_t item, void*, const nCollision::VisitMark* mark) {
        cells.push_back({x, z});
        items.push_back(item);
        if (onItem) return onItem(item, mark);
        return 0;
    }
    // The cast turns a CellLog member pointer into the grid's callback type, so the result may
    // only be called on an object that really is a CellLog.
    static cGridCollision::ItemCallback callback() { return static_cast<cGridCollision::ItemCallback>(&CellLog::item); }
    Cells cells;
    std::vector<uint32_t> items;
    std::function<int32_t(uint32_t, const nCollision::VisitMark*)> onItem;
};

// 6 x 4 cells of 2 x 3 at (-3, 5), as the script has them.
content::GrcoGrid scriptGrid(uint8_t mode, bool packed) {
    content::GrcoGrid g;
    g.bounds = box(-3, -1, 5, 9, 1, 17);
    g.cellsX = 6, g.cellsZ = 4;
    g.mode = mode;
    g.packed = packed;
    g.cells.resize(24);
    // Each cell lists one item, its own index x + 6 * z, so a reported item tells which cell it
    // came from: cell (2, 1) holds 8. Mode 2 leaves all 24 lists empty.
    for (uint32_t i = 0; i < 24 && mode < 2; ++i) g.cells[i] = {i};
    return g;
}

bool loadGrid(cGridCollision& grid, const std::vector<uint8_t>& bytes) {
    ByteReader r(bytes);
    return grid.read(*r.reader);
}

TEST(CollisionGrid, SegmentsVisitTheScriptsCellsInItsOrder) {
    struct Golden {
        float x0, z0, x1, z1;
        Cells cells;
    };
    const Golden golden[] = {
#include "grid_walk_golden.inc"
    };
    for (uint8_t mode : {0, 1, 2})
        for (bool packed : {true, false}) {
            cGridCollision grid;
            ASSERT_TRUE(loadGrid(grid, content::writeGrco(scriptGrid(mode, packed))));
            // One set of expected cells serves all six pairs of mode and packing, so neither may
            // change which cells are visited or their order.
            for (const Golden& g : golden) {
                CellLog log;
                // The height runs from 0 to 0.5, inside the bounds of -1 to 1, so only x and z
                // decide which cells are met.
                KxGeomLineSegment s = segment(g.x0, 0.0f, g.z0, g.x1, 0.5f, g.z1);
                EXPECT_EQ(grid.traverseItems(&s, &log, CellLog::callback(), nullptr, 0), 0);
                EXPECT_EQ(log.cells, g.cells) << g.x0 << " " << g.z0 << " mode " << int(mode) << " packed " << packed;
                // In mode 2 there are no lists to read, yet each visited cell still gets a
                // callback, with kNoItem in place of an item.
                for (size_t k = 0; k < log.items.size(); ++k)
                    EXPECT_EQ(log.items[k], mode == 2 ? cGridCollision::kNoItem : log.cells[k].first + 6 * log.cells[k].second);
            }
        }
}

TEST(CollisionGrid, AGridWritesBackTheBytesItRead) {
    for (uint8_t mode : {0, 1, 2})
        for (bool packed : {true, false}) {
            content::GrcoGrid g = scriptGrid(mode, packed);
            // Three items out of numeric order in one cell: a reader or writer that sorted them or
            // kept only one would change the bytes.
            if (mode < 2) g.cells[7] = {3, 9, 1};
            const std::vector<uint8_t> file = content::writeGrco(g);
            cGridCollision grid;
            ASSERT_TRUE(loadGrid(grid, file));
            KxMemoryStream out;
            {
                // The inner block ends the writer's life before the stream is read, so nothing it
                // does on destruction can be missed.
                KxDataWriter w(&out);
                EXPECT_TRUE(grid.write(w));
            }
            EXPECT_EQ(writtenBytes(out), file) << int(mode) << " " << packed;
        }
}

TEST(CollisionGrid, BoxesMapToCellRangesUpToTheMaximumEdge) {
    cGridCollision grid;
    // Mode 2 makes one callback per visited cell, so the number of logged calls below equals the
    // number of cells in the range.
    ASSERT_TRUE(loadGrid(grid, content::writeGrco(scriptGrid(2, true))));
    struct Case {
        const char* what;
        aabb q;
        uint32_t x0, z0, x1, z1;
        bool hit;
    } cases[] = {
        {"the maximum edge only", box(9, 0, 17, 12, 0, 20), 5, 3, 5, 3, true},
        {"the minimum edge only", box(-5, 0, 2, -3, 0, 5), 0, 0, 0, 0, true},
        {"inside", box(0.5f, 0, 9, 3.5f, 0, 12.5f), 1, 1, 3, 2, true},
        {"everything", box(-100, -100, -100, 100, 100, 100), 0, 0, 5, 3, true},
        {"past x", box(9.001f, 0, 6, 10, 0, 7), 0, 0, 0, 0, false},
        {"above", box(0, 1.5f, 6, 1, 2, 7), 0, 0, 0, 0, false},
        {"NaN", box(NAN, 0, 6, 1, 0, 7), 0, 0, 0, 0, false},
    };
    // Cells are 2 wide from x = -3 and 3 deep from z = 5. For "inside", x 0.5 gives 3.5 / 2,
    // column 1, and x 3.5 gives 6.5 / 2, column 3; z 9 and 12.5 give rows 1 and 2. On the maximum
    // edge x = 9 gives 12 / 2 = 6, which has to be held to the last column, 5.
    for (const Case& c : cases) {
        // 9 is no valid column or row here, so a result left unwritten on a hit cannot pass for a
        // right one.
        uint32_t x0 = 9, z0 = 9, x1 = 9, z1 = 9;
        EXPECT_EQ(grid.getCellRange(c.q, &x0, &z0, &x1, &z1), c.hit) << c.what;
        if (c.hit) {
            EXPECT_EQ((std::vector<uint32_t>{x0, z0, x1, z1}), (std::vector<uint32_t>{c.x0, c.z0, c.x1, c.z1})) << c.what;
        }
        CellLog log;
        KxGeomAABB g(c.q);
        grid.traverseItems(&g, &log, CellLog::callback(), nullptr, 0);
        // Both ends of the range are inclusive, hence the + 1: "inside" gives 3 * 2 = 6 calls.
        EXPECT_EQ(log.cells.size(), c.hit ? size_t(c.x1 - c.x0 + 1) * (c.z1 - c.z0 + 1) : 0u) << c.what;
        if (c.hit) {
            EXPECT_EQ(log.cells.front(), std::make_pair(c.x0, c.z0)) << c.what;
        }
    }
    // NaN and infinite segments visit nothing.
    for (float bad : {NAN, INFINITY}) {
        CellLog log;
        // The start point (0, 6) lies within the grid, so looking at the start alone would not be
        // enough to turn the segment away.
        KxGeomLineSegment s = segment(0, 0, 6, bad, 0, 15);
        grid.traverseItems(&s, &log, CellLog::callback(), nullptr, 0);
        EXPECT_TRUE(log.cells.empty()) << bad;
    }
}

TEST(CollisionGrid, TwoWalksNestOnASlotWithTheirOwnStampsAndAThirdIsRefused) {
    cGridCollision grid;
    ASSERT_TRUE(loadGrid(grid, content::writeGrco(scriptGrid(0, true))));
    KxGeomAABB one = boxQuery(-2, 0, 6, -1, 0, 7);
    CellLog inner, third, outer;
    uint32_t innerStamp = 0, outerStamp = 0;
    int32_t refused = -1;
    // Runs at depth 1, inside the outer walk's callback. The third walk it tries on slot 7 must
    // return 0 without calling back, and its own 2 then ends the inner walk.
    inner.onItem = [&](uint32_t, const nCollision::VisitMark* m) {
        innerStamp = m->stamp;
        EXPECT_EQ(m->depth, 1u);
        refused = grid.traverseItems(&one, &third, CellLog::callback(), nullptr, 7);
        return 2;
    };
    // Hands the inner walk's result on as its own, so the 2 from the innermost callback also ends
    // the outer walk.
    outer.onItem = [&](uint32_t, const nCollision::VisitMark* m) {
        outerStamp = m->stamp;
        EXPECT_EQ(m->depth, 0u);
        EXPECT_EQ(m->slot, 7u);
        return grid.traverseItems(&one, &inner, CellLog::callback(), nullptr, 7);
    };
    EXPECT_EQ(grid.traverseItems(&one, &outer, CellLog::callback(), nullptr, 7), 2);
    // The stamps stay readable after the walks end, one per slot and depth, and the refused third
    // walk must have left both alone.
    EXPECT_EQ(outerStamp, grid.getStamp(7, 0));
    EXPECT_EQ(innerStamp, grid.getStamp(7, 1));
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(third.cells.empty());
    EXPECT_EQ(grid.getDepth(7), 0u);
    // First hits stop inside a cell.
    cGridCollision listed;
    content::GrcoGrid g = scriptGrid(0, true);
    g.cells[0] = {4, 5, 6};
    ASSERT_TRUE(loadGrid(listed, content::writeGrco(g)));
    class Leaves : public KxObject {
    public:
        int32_t leaf(void*, uint32_t item, const nCollision::VisitMark*) {
            seen.push_back(item);
            return item == 5 ? 9 : 0;
        }
        std::vector<uint32_t> seen;
    } leaves;
    // Item 5 returns 9, which ends the walk and becomes its result, so item 6 of the same list is
    // never offered.
    EXPECT_EQ(listed.traverseFirst(&one, &leaves, static_cast<nCollision::LeafCallback>(&Leaves::leaf), nullptr, 0), 9);
    EXPECT_EQ(leaves.seen, (std::vector<uint32_t>{4, 5}));
}

TEST(CollisionGrid, GridsWithoutCellsOrCellSizeFailAndMutationsLoadOrFailCleanly) {
    cGridCollision grid;
    const std::vector<uint8_t> good = content::writeGrco(scriptGrid(0, true));
    // Each case changes one byte of a good file. Byte 27 is the top byte of the maximum x: 0x41 to
    // 0xC1 flips the sign, turning 9 into -9, which is below the minimum of -3.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"no columns", 40, 0}, {"no rows", 42, 0},     {"a negative x extent", 27, 0xC1},
        {"the magic", 3, 'p'}, {"the version", 7, 0}, {"a cell past the items", 44 + 2 + 8 * 23 + 4, 200},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        // The counts are two bytes wide, so the second byte is cleared too and the count is zero
        // as a whole.
        if (c.at == 40 || c.at == 42) bad[c.at + 1] = 0;
        EXPECT_FALSE(loadGrid(grid, bad)) << c.what;
    }
    // The max x of the bounds (offset 24) equal to its min: cells of no width.
    std::vector<uint8_t> flat = good;
    std::copy(flat.begin() + 8, flat.begin() + 12, flat.begin() + 24);
    EXPECT_FALSE(loadGrid(grid, flat));
    // A fixed seed repeats the same mutations on each run, so a failure can be reproduced.
    std::mt19937 rng(104);
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t mode : {0, 1})
        for (bool packed : {true, false}) seeds.push_back(content::writeGrco(scriptGrid(mode, packed)));
    int loaded = 0;
    KxGeomAABB q = boxQuery(-100, -100, -100, 100, 100, 100);
    KxGeomLineSegment s = segment(-2.2f, 0, 5.3f, 8.7f, 0, 16.1f);
    for (int k = 0; k < 3000; ++k) {
        const std::vector<uint8_t> m = mutated(seeds[size_t(k) % seeds.size()], rng, 46);
        // Refusing a mutated file is a valid outcome; only a grid that did load has to stand up to
        // being walked.
        if (!loadGrid(grid, m)) continue;
        ++loaded;
        CellLog log;
        grid.traverseItems(&q, &log, CellLog::callback(), nullptr, 0);
        grid.traverseItems(&s, &log, CellLog::callback(), nullptr, 0);
        // A mutation may change the cell counts, so the visited cells are held against the grid's
        // own counts and not against 6 and 4.
        for (auto [x, z] : log.cells) {
            EXPECT_LT(x, grid.mGridNumX);
            EXPECT_LT(z, grid.mGridNumZ);
        }
    }
    // Keeps the loop from passing emptily: if nearly all mutated files were refused, the walks
    // above would hardly be tested.
    EXPECT_GT(loaded, 100);
}

} // namespace gridtest
