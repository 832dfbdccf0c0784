// The liner tree container: the visit skips null entries and calls once
// per entry with 0, nothing without a callback; clearing frees every block
// and cell (the sanitizers watch) and is harmless twice.
#include "engine/collision/KxLinerTree.h"
#include "engine/core/KxAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using KxCollisionUtil::KxLinerTree;
using KxCollisionUtil::LinerTreeCell;

class Receiver : public KxObject {
public:
    void onEntry(KxObject* e, uint32_t arg) {
        seen.push_back(e);
        args.push_back(arg);
    }
    std::vector<KxObject*> seen;
    std::vector<uint32_t> args;
};

// Zeroing matters: a cell that a test never fills has a null entry list and a count of 0, so the
// visit has nothing to do there. Cell 1 of the test below stays that way.
LinerTreeCell* makeCells(uint32_t n) {
    void* p = kxGetAllocator(4)->alloc(sizeof(LinerTreeCell) * n, 16);
    std::memset(p, 0, sizeof(LinerTreeCell) * n);
    return static_cast<LinerTreeCell*>(p);
}

// The array has exactly as many slots as the list, nulls included, so the caller must set the
// cell's count to the same number.
KxObject** makeEntries(std::initializer_list<KxObject*> e) {
    auto** p = static_cast<KxObject**>(kxGetAllocator(4)->alloc(sizeof(KxObject*) * e.size(), 16));
    size_t i = 0;
    for (KxObject* o : e) p[i++] = o;
    return p;
}

TEST(LinerTree, VisitAndClear) {
    KxObject* o = KxLinerTree::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    auto* tree = static_cast<KxLinerTree*>(o);
    EXPECT_EQ(tree->mSetting, 0u);
    EXPECT_EQ(tree->mpCells, nullptr);
    KxObject a, b, c;
    tree->mpCells = makeCells(3);
    tree->mCellCount = 3;
    // Three cells hold {a, null, b}, nothing and {null, c}, so a full visit must report a, b, c in
    // that order: a null first, a null in the middle and an empty cell are each covered.
    tree->mpCells[0].entries = makeEntries({&a, nullptr, &b});
    tree->mpCells[0].count = 3;
    tree->mpCells[2].entries = makeEntries({nullptr, &c});
    tree->mpCells[2].count = 2;
    tree->mpBlock1 = KxLinerTree::DTI.getAllocator()->alloc(64, 16);
    tree->mpBlock6 = KxLinerTree::DTI.getAllocator()->alloc(32, 16);

    Receiver r;
    tree->visitCells(tree->mpCells, 3);   // no callback yet: nothing
    EXPECT_TRUE(r.seen.empty());
    tree->mpCallbackOwner = &r;
    // The cast turns a member of Receiver into a member of its base, which is valid only while
    // mpCallbackOwner really points to a Receiver.
    tree->mCallback = static_cast<KxLinerTree::Callback>(&Receiver::onEntry);
    tree->visitCells(tree->mpCells, 3);
    EXPECT_EQ(r.seen, (std::vector<KxObject*>{&a, &b, &c}));
    EXPECT_EQ(r.args, (std::vector<uint32_t>{0, 0, 0}));
    r.seen.clear();
    // The visit takes any run of cells, not just the whole array: starting at cell 2 with a length
    // of 1 reports c alone.
    tree->visitCells(tree->mpCells + 2, 1);
    EXPECT_EQ(r.seen, (std::vector<KxObject*>{&c}));

    tree->clear();
    EXPECT_EQ(tree->mpCells, nullptr);
    EXPECT_EQ(tree->mpBlock1, nullptr);
    EXPECT_EQ(tree->mCount, 0u);
    // A cleared tree differs from a new one here: mSetting goes from 0 to 3, and the second clear
    // leaves it at 3.
    EXPECT_EQ(tree->mSetting, 3u);
    tree->clear();   // twice: null blocks are skipped
    EXPECT_EQ(tree->mSetting, 3u);
    delete o;

    KxObject* info = KxLinerTree::cRegistReserveInfo::DTI.newInstance();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(static_cast<KxLinerTree::cRegistReserveInfo*>(info)->mState, 0u);
    EXPECT_STREQ(KxLinerTree::DTI.getName(), "KxCollisionUtil::KxLinerTree");
    delete info;
}

} // namespace
