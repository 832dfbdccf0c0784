/*
 * Tests that recorded draw items are packed, bounded, shared out and merged correctly, and that
 * the primitive system keeps its sections per recorder. The recording tests work on one 200-item
 * array, halved by begin: the main context writes to the first half, split carves the shares of
 * the sub-contexts out of the second, and merge appends those to the first. Commands are bare
 * addresses in a static block, so only offsets and sort words matter. The section tests build an
 * sPrimitive directly and drive it with plain contexts, whose thread number picks the recorder.
 */
#include "engine/app/sMain.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sPrimitive.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Stand-ins for recorded commands, in a block of their own.
alignas(16) uint8_t gBlock[16 * 65];
// Slot 0 is skipped, so cmd(0) lies 16 bytes past the base and no command sits at offset 0; that
// lets a zero mOffset mean an item nobody wrote. The block has room for i from 0 to 63.
const void* cmd(int i) { return gBlock + 16 * (i + 1); }

struct Context : testing::Test {
    std::vector<cDraw::CommandItem> items = std::vector<cDraw::CommandItem>(200);
    cDraw main;
    void SetUp() override {
        main.begin(items.data(), static_cast<uint32_t>(items.size()));
        // Items hold offsets that getCommand resolves against this base, so it must point at
        // gBlock before anything is added.
        main.mpCommandBase = gBlock;
    }
};

TEST_F(Context, BeginHalvesTheBufferAndStartsTheState) {
    EXPECT_EQ(main.mpItems, items.data());
    EXPECT_EQ(main.mpScratch, items.data() + 100);
    EXPECT_EQ(main.mMaxTag, 100u);
    EXPECT_EQ(main.mItemCapacity, 100u);
    EXPECT_EQ(main.mTagNum, 0u);
    EXPECT_EQ(main.mThreadNo, 0u);
    EXPECT_EQ(main.getPass(), 11u);
    EXPECT_EQ(main.mGroupMask, 1);
    EXPECT_EQ(main.mView, 0);
}

TEST_F(Context, ItemsCarryPassAndKeyAndStopAtTheLimit) {
    struct Case {
        uint32_t sortPass, key, word;
    } const cases[] = {
        {11, 5, (11u << 27) + 5},
        {11 | (3u << 5), 5, (11u << 27) + 8},          // the bias adds to the key
        {31, 0x7FFFFFF, (31u << 27) | 0x7FFFFFF},
        {2, 0x8000001, (2u << 27) | 1},                 // the key keeps 27 bits
        // The largest bias sorts last whatever the key; a sum past 27 bits
        // stops there instead of wrapping to the front of the pass.
        {22 | (0x7FFFFFFu << 5), 5, (22u << 27) | 0x7FFFFFF},
        {16 | (0xA000u << 5), 0x7FFE000, (16u << 27) | 0x7FFFFFF},
    };
    // The low five bits of mSortPass are the pass and the bits above are the bias. In the second
    // case bias 3 and key 5 make 8, placed below pass 11. In the last, 0x7FFE000 + 0xA000 =
    // 0x8008000 needs more than 27 bits, so it is held at 0x7FFFFFF.
    for (const Case& c : cases) {
        main.mSortPass = c.sortPass;
        main.mSortKey = c.key;
        ASSERT_TRUE(main.addItem(cmd(0)));
        EXPECT_EQ(main.mpItems[main.mTagNum - 1].mSortWord, c.word);
        EXPECT_EQ(main.getCommand(main.mpItems[main.mTagNum - 1]), cmd(0));
    }
    while (main.mTagNum < main.mMaxTag) ASSERT_TRUE(main.addItem(cmd(1)));
    EXPECT_FALSE(main.addItem(cmd(2)));
    EXPECT_EQ(main.mTagNum, 100u);
    EXPECT_EQ(items[100].mOffset, 0u);   // the scratch half is untouched

    // Without begin a context has no capacity, so it must refuse the item.
    cDraw empty;
    EXPECT_FALSE(empty.addItem(cmd(0)));
}

TEST_F(Context, SplitSharesTheFreeSpaceAndCopiesTheState) {
    for (int i = 0; i < 10; ++i) main.addItem(cmd(i));
    main.mView = 8;
    main.mGroupMask = 0x30;
    main.mSortPass = 12 | (1u << 5);
    main.mSortKey = 77;
    cDraw subs[4];
    subs[2].mTagNum = 9;   // leftovers of an earlier split
    // The two items left over from 90 / 4 go to nobody, and main's own count does not move until a
    // merge.
    main.split(subs, 4);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(subs[i].mThreadNo, i);
        EXPECT_EQ(subs[i].mTagNum, 0u);
        EXPECT_EQ(subs[i].mMaxTag, 22u);   // (100 - 10) / 4
        EXPECT_EQ(subs[i].mpItems, main.mpScratch + i * 22);
        EXPECT_EQ(subs[i].mView, 8);
        EXPECT_EQ(subs[i].mGroupMask, 0x30);
        EXPECT_EQ(subs[i].mSortPass, main.mSortPass);
        EXPECT_EQ(subs[i].mSortKey, 77u);
    }
    EXPECT_EQ(main.mTagNum, 10u);
}

TEST_F(Context, MergeAppendsInSubContextOrderAndAlwaysFits) {
    main.addItem(cmd(0));
    cDraw subs[3];
    main.split(subs, 3);   // 33 each
    // Sub 2 records first, sub 0 last: the merge order is the sub order.
    for (int i = 0; i < 2; ++i) subs[2].addItem(cmd(20 + i));
    // The share is (100 - 1) / 3 = 33, so the last seven of these calls are refused.
    for (int i = 0; i < 40; ++i) subs[1].addItem(cmd(10 + (i % 5)));   // fills its share
    subs[0].addItem(cmd(1));
    EXPECT_EQ(subs[1].mTagNum, 33u);
    main.merge(subs, 3);
    ASSERT_EQ(main.mTagNum, 1u + 1u + 33u + 2u);
    EXPECT_EQ(main.getCommand(main.mpItems[0]), cmd(0));
    EXPECT_EQ(main.getCommand(main.mpItems[1]), cmd(1));
    for (int i = 0; i < 33; ++i) EXPECT_EQ(main.getCommand(main.mpItems[2 + i]), cmd(10 + (i % 5)));
    EXPECT_EQ(main.getCommand(main.mpItems[35]), cmd(20));
    EXPECT_EQ(main.getCommand(main.mpItems[36]), cmd(21));
    EXPECT_LE(main.mTagNum, main.mMaxTag);
}

// With nothing free each share is zero, so merge has nothing to append. A count of 0 and a null
// array must leave main as it was.
TEST_F(Context, SplitOfAFullContextGivesNoSpace) {
    while (main.addItem(cmd(0))) {}
    cDraw subs[2];
    main.split(subs, 2);
    EXPECT_FALSE(subs[0].addItem(cmd(1)));
    EXPECT_FALSE(subs[1].addItem(cmd(1)));
    main.merge(subs, 2);
    EXPECT_EQ(main.mTagNum, 100u);
    main.split(subs, 0);   // nothing to share among
    main.merge(nullptr, 2);
    EXPECT_EQ(main.mTagNum, 100u);
}

// ---- the primitive system's sections ----

TEST(Primitive, ConstructionAndTheGlobalAccessor) {
    EXPECT_EQ(IPrimitive(), nullptr);
    {
        // The accessor follows the object's lifetime, hence the inner scope. The capacity rounds
        // down to whole commands: 0x400000 / 48 gives 87381.
        sPrimitive p(0x600000, 0x400000);
        EXPECT_EQ(IPrimitive(), &p);
        EXPECT_EQ(p.getVertexPoolSize(), 0x600000u);
        EXPECT_EQ(p.getCommandCapacity(), 0x400000u / 48);
        p.beginFrame();   // no main system: the update thread's recorder only
        EXPECT_EQ(p.getActiveRecorderCount(), 1u);
    }
    EXPECT_EQ(IPrimitive(), nullptr);
}

TEST(Primitive, FrameStartPreparesARecorderPerActiveJobThread) {
    plat::setProcessorCountForTest(4);   // three threads take part in job runs
    std::unique_ptr<sMain> main(new sMain);
    sPrimitive p(0x600000, 0x400000);
    cDraw context;
    // Opened before the frame starts, so that the zero depth below shows beginFrame dropping it.
    p.pushTag(&context, nullptr, false, 0);
    p.beginFrame();
    EXPECT_EQ(p.getActiveRecorderCount(), 3u);
    EXPECT_EQ(p.getSectionDepth(0), 0u);
    main.reset();
    plat::setProcessorCountForTest(0);
}

TEST(Primitive, SectionsOpenOnTheContextsRecorderOrOnAll) {
    sPrimitive p(0x600000, 0x400000);
    cDraw context, subs[4];
    context.mThreadNo = 3;
    EXPECT_EQ(p.pushTag(&context, nullptr, false, 0), 0u);
    EXPECT_EQ(p.getSectionDepth(3), 1u);
    EXPECT_EQ(p.getSectionDepth(0), 0u);
    // Passing true opens the section on every recorder, on top of the one recorder 3 already has.
    EXPECT_EQ(p.pushTag(&context, nullptr, true, 1), 0u);
    for (uint32_t r = 0; r < sPrimitive::kRecorderCount; ++r) EXPECT_EQ(p.getSectionDepth(r), r == 3 ? 2u : 1u);
    EXPECT_EQ(p.flush(&context, subs, 4), 0u);
    EXPECT_EQ(p.flush(&context, nullptr, 0), 0u);
    for (uint32_t r = 0; r < sPrimitive::kRecorderCount; ++r) EXPECT_EQ(p.getSectionDepth(r), 0u);
}

// A refused pushTag returns 9 and a refused flush 10, against 0 for success. Since beginFrame
// empties the sections, the flush after it finds nothing to close.
TEST(Primitive, SectionLimitsAndFrameStart) {
    sPrimitive p(1, 1);
    cDraw context;
    for (uint32_t i = 0; i < sPrimitive::kMaxSections; ++i) EXPECT_EQ(p.pushTag(&context, nullptr, false, 0), 0u);
    EXPECT_EQ(p.pushTag(&context, nullptr, false, 0), 9u);
    EXPECT_EQ(p.getSectionDepth(0), sPrimitive::kMaxSections);
    p.beginFrame();
    EXPECT_EQ(p.getSectionDepth(0), 0u);
    EXPECT_EQ(p.flush(&context, nullptr, 0), 10u);
    context.mThreadNo = 16;   // no such recorder
    EXPECT_EQ(p.pushTag(&context, nullptr, false, 0), 9u);
    EXPECT_EQ(p.flush(&context, nullptr, 0), 10u);
    EXPECT_EQ(p.pushTag(nullptr, nullptr, false, 0), 9u);
}

} // namespace
